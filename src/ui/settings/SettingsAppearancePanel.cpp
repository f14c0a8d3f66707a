/*
 * Builds the appearance page of the settings and keeps it in step with the stored preferences. The
 * constructor lays out three cards, for the theme mode, the accent colour and the rich-text
 * defaults, and gives each control a handler that writes straight into the model's
 * PreferencesTopic. The way back is separate: when the topic signals a change, refresh() reads the
 * stored values into the controls. The accent swatches are buttons that paint themselves and show
 * as selected only what refresh() tells them.
 */
#include "ui/settings/SettingsAppearancePanel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "platform/widgets/EditorFonts.h"
#include "ui/DesignComponents.h"
#include "ui/FlowLayout.h"
#include "ui/Theme.h"
#include "ui/settings/SettingsChromeViews.h"
#include "vault/PreferencesTopic.h"

using namespace SettingsParts;

namespace {

// Position is meaning here: the theme picker reports a segment index and refresh() turns a mode
// back into one, so this order must match the picker's segments. Index 2, for example, is the
// third segment and stands for `system`.
const QList<NORVELLEAppearanceMode> kModes{NORVELLEAppearanceMode::light, NORVELLEAppearanceMode::dark,
                                           NORVELLEAppearanceMode::system};

} // namespace

AccentThemeSwatch::AccentThemeSwatch(NORVELLEAccentTheme theme, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    // The raw value is the button's text, so sizeHint() measures and paintEvent() draws the same
    // string.
    setText(rawValue(theme));
    setObjectName(QStringLiteral("settings.accent.") + rawValue(theme));
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(94);
}

// Selection is kept apart from the button's checked state: a click alone doesn't change it. The
// mark moves when refresh() compares the swatch's theme with the stored one.
void AccentThemeSwatch::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QSize AccentThemeSwatch::sizeHint() const
{
    QFont f = font();
    f.setWeight(QFont::Medium);
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    // Left inset, dot, gap, text and right inset, held between 94 and 140. A text 60 wide gives 10
    // + 16 + 8 + 60 + 10 = 104; one 30 wide would give 74 and is raised to 94; one 120 wide would
    // give 164 and is cut to 140, which leaves 96 for the text. The height follows the taller of
    // dot and font.
    return {qBound(94, 10 + 16 + 8 + textWidth + 10, 140), qMax(16, QFontMetrics(f).height()) + 14};
}

void AccentThemeSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = Theme::accent(m_theme);
    QPainterPath path;
    // The half-pixel inset centres the 1-wide outline on whole pixels, so it stays sharp under
    // antialiasing and isn't cut off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), NORVELLEDesignTokens::sectionRadius,
                        NORVELLEDesignTokens::sectionRadius);
    painter.fillPath(path, m_selected ? withOpacity(color, 0.14) : NORVELLEDesignTokens::raisedControlBackground());
    painter.setPen(QPen(m_selected ? withOpacity(color, 0.45) : NORVELLEDesignTokens::hairline(), 1));
    // The painter has no brush yet, so this strokes the outline only. Setting the dot's brush
    // earlier would flood the background just filled.
    painter.drawPath(path);
    const int dotY = (height() - 16) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRect(10, dotY, 16, 16));
    QFont f = font();
    f.setWeight(QFont::Medium);
    painter.setFont(f);
    painter.setPen(palette().color(QPalette::WindowText));
    // 34 is the inset, dot and gap (10 + 16 + 8), and 44 adds the right inset of 10. These numbers
    // and the Medium weight must change together with sizeHint().
    painter.drawText(QRect(34, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

SettingsAppearancePanel::SettingsAppearancePanel(AppModel &model, const QStringList &fontFamilies, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settings.appearancePanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    // The handlers below capture the object this reference is bound to, not the local name, so
    // they stay valid after the constructor returns, for as long as the model lives.
    PreferencesTopic &preferences = m_model.preferences();

    QVBoxLayout *layout = nullptr;
    // card() points `layout` at the new card's own layout. The variable is reused for each card,
    // so the card widget is fetched right after the call, before the next one replaces it.
    outer->addWidget(card(this, layout, 10));
    QWidget *themeCard = layout->parentWidget();
    layout->addWidget(cardHeader(QStringLiteral("主题"), QStringLiteral("paintpalette"), themeCard));
    m_theme = new SettingsSegmentedPicker(QStringLiteral("主题模式"),
                                          {{QStringLiteral("浅色"), QStringLiteral("sun.max")},
                                           {QStringLiteral("深色"), QStringLiteral("moon")},
                                           {QStringLiteral("跟随系统"), QStringLiteral("macwindow")}},
                                          themeCard);
    connect(m_theme, &SettingsSegmentedPicker::chosen, this,
            [&preferences](int index) { preferences.appearanceMode = kModes.value(index); });
    layout->addWidget(m_theme);
    layout->addWidget(caption(QStringLiteral("浅色和深色是同一套中性配色的明暗两面；暖橙强调色只留给关键操作。"), themeCard));

    outer->addWidget(card(this, layout, 10));
    QWidget *accentCard = layout->parentWidget();
    layout->addWidget(cardHeader(QStringLiteral("主题色"), QStringLiteral("eyedropper"), accentCard));
    auto *grid = new QWidget(accentCard);
    auto *flow = new FlowLayout(grid, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (NORVELLEAccentTheme theme : allCases<NORVELLEAccentTheme>()) {
        auto *swatch = new AccentThemeSwatch(theme, grid);
        connect(swatch, &QAbstractButton::clicked, this, [&preferences, theme] {
            preferences.accentTheme = theme;
            preferences.savePreferences();
        });
        flow->addWidget(swatch);
        // The list is for refresh() to walk; the swatches belong to `grid` as their parent.
        m_swatches.append(swatch);
    }
    layout->addWidget(grid);

    outer->addWidget(card(this, layout, 12));
    QWidget *richCard = layout->parentWidget();
    layout->addWidget(cardHeader(QStringLiteral("旧文件兼容版式"), QStringLiteral("textformat.size"), richCard));
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(new QLabel(QStringLiteral("字体"), richCard));
    m_font = new QComboBox(richCard);
    m_font->setObjectName(QStringLiteral("settings.fontFamily"));
    m_font->addItems(fontFamilies);
    // `activated` comes only from a user's choice, so the index refresh() sets, -1 included, never
    // overwrites the stored family.
    connect(m_font, &QComboBox::activated, this,
            [this, &preferences](int index) { preferences.richFontFamily = m_font->itemText(index); });
    fontRow->addWidget(m_font);
    fontRow->addStretch(1);
    layout->addLayout(fontRow);
    m_fontInUse = caption(QString(), richCard);
    m_fontInUse->setObjectName(QStringLiteral("settings.fontInUse"));
    layout->addWidget(m_fontInUse);

    auto *steppers = new NORVELLEAdaptiveButtonGroup(8, richCard);
    m_size = new SettingsStepper(QStringLiteral("textformat.size"), 11, 36, 1,
                                 [](double v) -> QString { return QStringLiteral("字号 ") + QString::number(qint64(v)); }, steppers);
    m_size->setObjectName(QStringLiteral("settings.fontSize"));
    // One decimal in the label hides the binary drift of adding 0.1 repeatedly: 1.2000000000000002
    // still reads 1.2.
    m_lineSpacing = new SettingsStepper(
        QStringLiteral("line.3.horizontal"), 1.0, 3.0, 0.1,
        [](double v) -> QString { return QStringLiteral("行距 ") + QString::asprintf("%.1f", v) + QStringLiteral("倍"); }, steppers);
    m_lineSpacing->setObjectName(QStringLiteral("settings.lineSpacing"));
    steppers->addControl(m_size);
    steppers->addControl(m_lineSpacing);
    layout->addWidget(steppers);
    m_indent = new SettingsStepper(QStringLiteral("increase.indent"), 0, 64, 2,
                                   [](double v) -> QString { return QStringLiteral("首行缩进 ") + QString::number(qint64(v)); },
                                   richCard);
    m_indent->setObjectName(QStringLiteral("settings.firstLineIndent"));
    layout->addWidget(m_indent);
    connect(m_size, &SettingsStepper::valueStepped, this, [&preferences](double v) { preferences.richFontSize = v; });
    connect(m_lineSpacing, &SettingsStepper::valueStepped, this,
            [&preferences](double v) { preferences.richLineSpacing = v; });
    connect(m_indent, &SettingsStepper::valueStepped, this,
            [&preferences](double v) { preferences.richFirstLineIndent = v; });

    m_alignment = new SettingsSegmentedPicker(QStringLiteral("默认对齐"),
                                              {{QStringLiteral("左"), QStringLiteral("text.alignleft")},
                                               {QStringLiteral("中"), QStringLiteral("text.aligncenter")},
                                               {QStringLiteral("右"), QStringLiteral("text.alignright")},
                                               {QStringLiteral("齐"), QStringLiteral("text.justify")}},
                                              richCard);
    connect(m_alignment, &SettingsSegmentedPicker::chosen, this, [&preferences](int index) {
        // The segment index is a position in allCases, and refresh() uses the same list in
        // reverse. Reordering the enum's cases or the segments alone would store a different
        // alignment from the one shown.
        preferences.richTextAlignment = allCases<RichTextAlignment>().value(index);
    });
    layout->addWidget(m_alignment);
    layout->addWidget(caption(
        QStringLiteral("这些只用于 `.txt`、`.rtf`、`.rtfd` 富文本兼容模式；Markdown 与 Typst 各自使用编辑设置和模板设置。"),
        richCard));

    connect(&preferences, &Topic::changed, this, [this] { refresh(); });
    // Must come last: refresh() dereferences every control created above, and this first call
    // gives them their initial values, the empty font caption included.
    refresh();
}

void SettingsAppearancePanel::refresh()
{
    const PreferencesTopic &preferences = m_model.preferences();
    m_theme->setCurrentIndex(int(kModes.indexOf(preferences.appearanceMode())));
    for (AccentThemeSwatch *swatch : m_swatches)
        swatch->setSelected(swatch->theme() == preferences.accentTheme());
    {
        // A family outside the list selects nothing; the stored name stays.
        const QSignalBlocker blocker(m_font);
        // findText() returns -1 for a family that isn't listed, which leaves the box without a
        // selection.
        m_font->setCurrentIndex(m_font->findText(preferences.richFontFamily()));
    }
    const QString preferred = preferences.richFontFamily();
    const QString shown = EditorFonts::displayedFamily(preferred);
    QString inUse = QStringLiteral("实际显示：") + shown;
    // The note appears when the family in use differs from the stored one: stored A but displayed
    // B reads “实际显示：B（本机没有安装 A）”. The comparison is exact, so a difference in letter case counts
    // too.
    if (shown != preferred)
        inUse += QStringLiteral("（本机没有安装 ") + preferred + QStringLiteral("）");
    m_fontInUse->setText(inUse);
    m_size->setValue(preferences.richFontSize());
    m_lineSpacing->setValue(preferences.richLineSpacing());
    m_indent->setValue(preferences.richFirstLineIndent());
    m_alignment->setCurrentIndex(int(allCases<RichTextAlignment>().indexOf(preferences.richTextAlignment())));
}
