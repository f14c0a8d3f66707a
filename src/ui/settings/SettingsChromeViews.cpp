/*
 * Supplies the shared parts of the settings window: the sidebar, the title block, the done button,
 * the stepper, the segmented picker and the small builders for cards, captions and buttons. The
 * widgets do not store settings themselves. User input leaves through callbacks or signals, and
 * the owner pushes the resulting state back in with setters such as setSelectedPage, setValue and
 * setCurrentIndex, which do not report back. That one-way split keeps a model refresh from looking
 * like a user's change.
 */
#include "ui/settings/SettingsChromeViews.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "backup/UpdateContinuity.h"
#include "ui/DesignComponents.h"
#include "ui/PaintBands.h"
#include "ui/SymbolIcons.h"
#include "ui/WrappedLabel.h"

// The switch has no default, so a compiler with switch warnings on can point out a page added to
// the enum without a text here. A value outside the enum gives an empty string.
QString settingsPageSubtitle(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
        return QStringLiteral("启动、保存和写作流程的基础偏好。");
    case SettingsPage::appearance:
        return QStringLiteral("主题、颜色和旧文件兼容版式。");
    case SettingsPage::editor:
        return QStringLiteral("Markdown 预览、Typst 出版模板和富文本兼容。");
    case SettingsPage::ai:
        return QStringLiteral("在线 AI 连接、模型、API Key 和输出限制。");
    case SettingsPage::personalization:
        return QStringLiteral("本书规则、本书风格和规则成长都放这里；高级模板工具只在需要时再展开。");
    case SettingsPage::project:
        return QStringLiteral("项目路径、自包含结构和跨电脑迁移。");
    case SettingsPage::backup:
        return QStringLiteral("本地 ZIP 快照、恢复预览和单章回退。");
    case SettingsPage::logs:
        return QStringLiteral("AI 运行记录、快照和安全边界。");
    }
    return {};
}

// Gives the symbol name that setPages hands to setSymbol. A new page needs a case here as well as
// in settingsPageSubtitle.
QString settingsPageSystemImage(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
        return QStringLiteral("gearshape");
    case SettingsPage::appearance:
        return QStringLiteral("sun.max");
    case SettingsPage::editor:
        return QStringLiteral("doc.text.magnifyingglass");
    case SettingsPage::ai:
        return QStringLiteral("sparkles");
    case SettingsPage::personalization:
        return QStringLiteral("puzzlepiece.extension");
    case SettingsPage::project:
        return QStringLiteral("shippingbox");
    case SettingsPage::backup:
        return QStringLiteral("externaldrive.badge.timemachine");
    case SettingsPage::logs:
        return QStringLiteral("list.bullet.rectangle");
    }
    return {};
}

namespace {

// Stores the symbol's name as a property next to the icon, since a QIcon cannot be asked which
// symbol it was made from. Callers that want another icon colour must set their icon after this
// call.
void setSymbol(QAbstractButton *button, const QString &symbol)
{
    button->setProperty("symbol", symbol);
    button->setIcon(symbolIcon(symbol));
    button->setIconSize(QSize(14, 14));
}

// Writes the alpha as a fraction with three decimals, so an opacity of 0.14 ends in 0.140.
QString rgbaCss(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

QString sidebarRowStyle(bool selected)
{
    const QColor accent = toneColor(ToneColor::accent);
    // The unselected row has a transparent border of the same width and the same padding as the
    // selected one, so the text does not shift when the selection moves.
    if (!selected)
        return QStringLiteral("QPushButton { text-align: left; padding: 8px 10px; border: 1px solid transparent; "
                              "border-radius: 8px; background: transparent; }");
    return QStringLiteral("QPushButton { text-align: left; padding: 8px 10px; border-radius: 8px; "
                          "border: 1px solid %1; background: %2; font-weight: 600; }")
        .arg(rgbaCss(withOpacity(accent, 0.22)), rgbaCss(withOpacity(accent, 0.14)));
}

} // namespace

// Stacks the back button, the page rows, a stretch and the version and note lines. Both callbacks
// are called without a check and must therefore be set. A row click just calls navigate; the
// highlight moves when the owner calls setSelectedPage.
SettingsSidebar::SettingsSidebar(const QList<SettingsPage> &pages, SettingsPage selected, std::function<void()> close,
                                 std::function<void(SettingsPage)> navigate, QWidget *parent)
    : QWidget(parent)
    , m_close(std::move(close))
    , m_navigate(std::move(navigate))
{
    setObjectName(QStringLiteral("settings.sidebar"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);
    m_back = new QPushButton(QStringLiteral("回到应用"), this);
    m_back->setObjectName(QStringLiteral("settings.back"));
    m_back->setFlat(true);
    // In a dialog an auto-default button can be triggered by the Enter key; this keeps Enter from
    // leaving the settings.
    m_back->setAutoDefault(false);
    setSymbol(m_back, QStringLiteral("chevron.left"));
    m_back->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; color: %1; }")
                              .arg(rgbaCss(toneColor(ToneColor::secondary))));
    connect(m_back, &QPushButton::clicked, this, [this] { m_close(); });
    layout->addWidget(m_back);
    layout->addSpacing(12);
    // A layout of their own keeps the rows between the back button and the stretch, even when
    // setPages replaces them later.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(8);
    layout->addLayout(m_rowsLayout);
    layout->addStretch(1);
    QLabel *version = toneLabel(versionLine(), ToneColor::secondary, -1, false, this, QStringLiteral("settings.version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(version);
    QLabel *note = settingsWrapLabel(QStringLiteral("设置保留通用、外观、正文与预览、AI 服务、记录与安全。备份恢复、项目迁移在“同步与迁移”，"
                                                    "规则包和成长候选在左侧“规则库”。"),
                                     ToneColor::secondary, 0, this);
    layout->addWidget(note);
    // Comes last because it adds its rows to m_rowsLayout, which must exist by now.
    setPages(pages, selected);
}

// Makes the wrapping label that captions and subtitles build on; name becomes the object name by
// which it can be looked up.
QLabel *settingsWrapLabel(const QString &text, ToneColor tone, int sizeStep, QWidget *parent, const QString &name)
{
    auto *label = new WrappedLabel(parent);
    label->setText(text);
    label->setObjectName(name);
    styleText(label, tone, sizeStep, false);
    return label;
}

namespace {

// A wrapping status label that asks for the width of its whole text on one line. A plain wrapping
// QLabel suggests a narrower, taller shape, which would hide from a header whether the text fits
// beside the title.
class HeaderStatusLabel final : public QLabel
{
public:
    explicit HeaderStatusLabel(QWidget *parent)
        : QLabel(parent)
    {
        // Status text is shown literally, so characters such as angle brackets in a path or
        // message are not read as markup.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int frame = 2 * margin() + margins.left() + margins.right();
        // Two pixels of slack are added to the text and frame. Text 120 pixels wide without
        // margins asks for 122, and the height is then worked out for that width.
        const int oneLine = fontMetrics().horizontalAdvance(text()) + frame + 2;
        return {oneLine, heightForWidth(oneLine)};
    }
    // A minimum width of zero lets a layout squeeze the label below its one-line width, where the
    // text wraps.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
};

} // namespace

// Returns the label without text; the caller keeps the pointer and fills it when its status
// changes.
QLabel *settingsHeaderStatus(QWidget *parent, const QString &name)
{
    auto *label = new HeaderStatusLabel(parent);
    label->setObjectName(name);
    styleText(label, ToneColor::secondary, -1, false);
    return label;
}

// The version and the build fall back separately: a version of 1.2 with an empty build string
// still shows 1.2, followed by the built-in build number.
QString SettingsSidebar::versionLine()
{
    const QString version = appShortVersionString();
    const QString build = appBuildString();
    return QStringLiteral("Norvelle ") + (version.isEmpty() ? QStringLiteral("4.8.4") : version) +
           QStringLiteral(" · build ") + (build.isEmpty() ? QStringLiteral("40804") : build);
}

// Replaces the rows completely. Deleting the buttons also takes them out of m_rowsLayout, and the
// list is cleared because its pointers are then dangling.
void SettingsSidebar::setPages(const QList<SettingsPage> &pages, SettingsPage selected)
{
    qDeleteAll(m_rows);
    m_rows.clear();
    for (SettingsPage page : pages) {
        const QString title = rawValue(page);
        auto *row = new QPushButton(title, this);
        row->setObjectName(QStringLiteral("settings.page.") + title);
        row->setToolTip(title);
        row->setAutoDefault(false);
        row->setFlat(true);
        // The page travels with its row as an int, so setSelectedPage can match rows without a
        // second list.
        row->setProperty("settingsPage", int(page));
        setSymbol(row, settingsPageSystemImage(page));
        connect(row, &QPushButton::clicked, this, [this, page] { m_navigate(page); });
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    // New rows have no style sheet yet, so this call gives each of them its look, not just the
    // selected one.
    setSelectedPage(selected);
}

// Compares each row's stored page with the given one. A page without a row leaves no row
// highlighted.
void SettingsSidebar::setSelectedPage(SettingsPage page)
{
    for (QAbstractButton *row : m_rows) {
        const bool selected = row->property("settingsPage").toInt() == int(page);
        row->setProperty("selected", selected);
        // Setting a sheet polishes the row again, even when it is the same.
        const QString style = sidebarRowStyle(selected);
        if (row->styleSheet() != style)
            row->setStyleSheet(style);
    }
}

void SettingsSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole widget and not just the exposed region; the buttons and labels are child
    // widgets and paint themselves on top.
    fillRectInBands(painter, rect(), NORVELLEDesignTokens::floatingCardBackground());
}

SettingsTitleBlock::SettingsTitleBlock(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("settings.title"));
    QFont font = m_title->font();
    // Scales the label's inherited size, so a 10 point font becomes 14.5. This expects a font
    // sized in points: pointSizeF returns -1 for one set in pixels.
    font.setPointSizeF(font.pointSizeF() * 1.45);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    // Created empty; setTitle fills both labels when a page is shown.
    m_subtitle = settingsWrapLabel(QString(), ToneColor::secondary, 1, this, QStringLiteral("settings.subtitle"));
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
}

void SettingsTitleBlock::setTitle(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

QString SettingsTitleBlock::title() const
{
    return m_title->text();
}

SettingsDoneButton::SettingsDoneButton(std::function<void()> close, QWidget *parent)
    : QPushButton(QStringLiteral("完成"), parent)
{
    setObjectName(QStringLiteral("settings.done"));
    setAutoDefault(false);
    setSymbol(this, QStringLiteral("checkmark"));
    // Must follow setSymbol, which sets the property, the icon size and an icon in the default
    // colour. This replaces that icon with a white one that shows on the accent background.
    setIcon(symbolIcon(QStringLiteral("checkmark"), Qt::white));
    const QColor accent = toneColor(ToneColor::accent);
    setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 7px; padding: 5px 14px; }")
                      .arg(accent.name()));
    connect(this, &QPushButton::clicked, this, [close = std::move(close)] { close(); });
}

// Lays out the symbol, the text and the two step buttons. The text stays empty and the buttons
// ignore the limits until the owner calls setValue, because the constructor does not call refresh.
// The label function must be set, as refresh calls it unchecked.
SettingsStepper::SettingsStepper(const QString &symbol, double minimum, double maximum, double step,
                                 std::function<QString(double)> label, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_label(std::move(label))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, ToneColor::secondary, 18, this));
    m_text = new QLabel(this);
    layout->addWidget(m_text);
    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("stepper.decrement"));
    m_down->setText(QStringLiteral("−"));
    m_down->setProperty("symbol", QStringLiteral("minus"));
    m_down->setIcon(symbolIcon(QStringLiteral("minus")));
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("stepper.increment"));
    m_up->setText(QStringLiteral("+"));
    m_up->setProperty("symbol", QStringLiteral("plus"));
    m_up->setIcon(symbolIcon(QStringLiteral("plus")));
    layout->addWidget(m_down);
    layout->addWidget(m_up);
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
}

// Takes the value as it is, without clamping or a signal. With a range of 15 to 1440, a stored 5
// is shown as 5 with the minus button disabled, and the next press of plus with step 15 gives 20.
void SettingsStepper::setValue(double value)
{
    m_value = value;
    refresh();
}

QString SettingsStepper::labelText() const
{
    return m_text->text();
}

// The direction is -1 or 1. The result is clamped, not snapped to a grid: 1435 plus a step of 15
// would be 1450 and becomes 1440.
void SettingsStepper::stepBy(int direction)
{
    double next = std::clamp(m_value + direction * m_step, m_minimum, m_maximum);
    // Whole steps from the lower bound, without the binary fraction's noise.
    next = std::round(next * 1e6) / 1e6;
    m_value = next;
    refresh();
    // Emitted last, so a listener that reads the stepper or sets it again finds the new value and
    // label in place.
    Q_EMIT valueStepped(next);
}

void SettingsStepper::refresh()
{
    m_text->setText(m_label(m_value));
    // The comparisons are strict, so a button is disabled when the value sits exactly on its
    // limit.
    m_down->setEnabled(m_value > m_minimum);
    m_up->setEnabled(m_value < m_maximum);
}

// Turns text between backticks into code tags. Splitting "a `b` c" gives three parts, and the ones
// with an odd index lay inside backticks, so the result is "a <code>b</code> c". An unpaired
// backtick marks the rest of the text as code.
QString SettingsParts::inlineCodeHtml(const QString &text)
{
    // The split keeps empty parts, and the odd and even rule depends on it: text that starts with
    // a backtick has an empty part 0 and its code in part 1.
    const QStringList parts = text.split(u'`');
    QString html;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Each part is escaped before the tags are added, so markup characters in the text show
        // literally while the tags still work.
        const QString escaped = parts[i].toHtmlEscaped();
        html += (i % 2 == 1) ? QStringLiteral("<code>") + escaped + QStringLiteral("</code>") : escaped;
    }
    return html;
}

QLabel *SettingsParts::caption(const QString &text, QWidget *parent, int sizeStep)
{
    // Created empty so that the format can be set before the rich text goes in.
    QLabel *label = settingsWrapLabel(QString(), ToneColor::secondary, sizeStep, parent);
    if (text.contains(u'`')) {
        label->setTextFormat(Qt::RichText);
        label->setText(inlineCodeHtml(text));
    } else {
        label->setText(text);
    }
    return label;
}

QWidget *SettingsParts::symbolText(const QString &symbol, const QString &text, QWidget *parent, int sizeStep)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Aligned to the top so the symbol stays beside the first line when the caption wraps.
    layout->addWidget(symbolLabel(symbol, ToneColor::secondary, 16, row), 0, Qt::AlignTop);
    QLabel *label = caption(text, row, sizeStep);
    layout->addWidget(label, 1);
    return row;
}

// Returns the frame and sets layout to a new layout that the frame owns. Whatever the caller's
// pointer held before is overwritten.
SurfaceFrame *SettingsParts::card(QWidget *parent, QVBoxLayout *&layout, int spacing)
{
    SurfaceFrame *frame = makeSectionCard(parent);
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(NORVELLEDesignTokens::sectionPadding, NORVELLEDesignTokens::sectionPadding,
                               NORVELLEDesignTokens::sectionPadding, NORVELLEDesignTokens::sectionPadding);
    layout->setSpacing(spacing);
    return frame;
}

QWidget *SettingsParts::cardHeader(const QString &title, const QString &symbol, QWidget *parent)
{
    // The null status makes the other overload leave out the right-hand label.
    return cardHeader(title, symbol, nullptr, parent);
}

QWidget *SettingsParts::cardHeader(const QString &title, const QString &symbol, QLabel *status, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, ToneColor::primary, 18, row), 0, Qt::AlignVCenter);
    layout->addWidget(toneLabel(title, ToneColor::primary, 2, true, row), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (status) {
        // The row takes ownership of the status label, so it is deleted with the header; the
        // caller's pointer is valid just as long.
        status->setParent(row);
        status->setWordWrap(true);
        status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(status, 0, Qt::AlignVCenter);
    }
    return row;
}

QPushButton *SettingsParts::button(const QString &title, const QString &symbol, QWidget *parent, bool prominent)
{
    auto *button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    setSymbol(button, symbol);
    if (prominent) {
        // Replaces the icon that setSymbol has just set, so this order matters. The style sheet
        // also needs its own disabled rule, with the accent at 40 percent, because the fixed
        // background would otherwise look the same when the button is disabled.
        button->setIcon(symbolIcon(symbol, Qt::white));
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: %1; border-radius: 7px; padding: 4px 12px; }"
                           "QPushButton:disabled { background: %2; }")
                .arg(toneColor(ToneColor::accent).name(), rgbaCss(withOpacity(toneColor(ToneColor::accent), 0.4))));
    }
    return button;
}

// Each option is a pair of text and symbol name, and an empty symbol gives a button with text
// alone. The position in options is the index used by chosen, setCurrentIndex and currentIndex.
SettingsSegmentedPicker::SettingsSegmentedPicker(const QString &label, const QList<QPair<QString, QString>> &options,
                                                 QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(label, this));
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    m_group = group;
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (qsizetype i = 0; i < options.size(); ++i) {
        auto *option = new QToolButton(this);
        option->setText(options[i].first);
        option->setObjectName(QStringLiteral("option.") + options[i].first);
        option->setCheckable(true);
        option->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (!options[i].second.isEmpty()) {
            option->setProperty("symbol", options[i].second);
            option->setIcon(symbolIcon(options[i].second));
        }
        // The explicit id makes the group report the option's index; ids that QButtonGroup assigns
        // itself are negative.
        group->addButton(option, int(i));
        segments->addWidget(option);
        m_options.append(option);
    }
    layout->addLayout(segments);
    layout->addStretch(1);
    // idClicked follows user clicks and not setChecked, so setCurrentIndex does not emit chosen. A
    // click on the current option is reported too.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT chosen(id); });
}

// An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while the
// states are set. With three options, an index of -1 or 5 matches none and clears them all.
void SettingsSegmentedPicker::setCurrentIndex(int index)
{
    // No option matches the value: none is shown as chosen.
    m_group->setExclusive(false);
    for (qsizetype i = 0; i < m_options.size(); ++i)
        m_options[i]->setChecked(i == index);
    // Turned on again so that user clicks pick one option at a time; the group accepts having none
    // checked until then.
    m_group->setExclusive(true);
}

// Reads the answer from the buttons instead of a stored index, so it also follows user clicks. It
// returns -1 when none is checked, for instance before the first setCurrentIndex.
int SettingsSegmentedPicker::currentIndex() const
{
    for (qsizetype i = 0; i < m_options.size(); ++i)
        if (m_options[i]->isChecked())
            return int(i);
    return -1;
}
