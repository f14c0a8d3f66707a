/*
 * Shows a gallery of novel templates as clickable cards with a text filter, and below it the
 * details of the selected template. Clicks and typing write to the skills topic, whose changed
 * signal comes back to onSkillsChanged() and refreshes the part that depends on the changed
 * property. A new catalogue rebuilds the cards, a new filter text hides or shows them, and a new
 * selection moves the highlight and rebuilds the two detail cards. m_shownSelection remembers
 * which template the detail cards were built for, which spares a rebuild while the id stays the
 * same.
 */
#include "ui/sidebar/TemplatesSidebarPanel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSet>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/VaultFromTemplate.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/WrappedLabel.h"
#include "ui/settings/SettingsChromeViews.h"
#include "ui/sidebar/SidebarPanelParts.h"
#include "ui/sidebar/SidebarRows.h"

namespace {

// Upper limits for the lists: of six tags the first four are shown, of nine assets the first six,
// and the rest is dropped without a mark.
constexpr int kShownTags = 4;
constexpr int kShownAssets = 6;

QLabel *wrappedCaption(const QString &text, int sizeStep, QWidget *parent)
{
    auto *label = new WrappedLabel(text, parent);
    // Plain text keeps angle brackets in template texts literal; with QLabel's automatic
    // detection, text that looks like HTML would be rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    styleText(label, ToneColor::secondary, sizeStep);
    return label;
}

// One line cut at its end when it does not fit (its minimum width is an ellipsis).
QLabel *oneLine(const QString &text, QWidget *parent)
{
    auto *label = new NORVELLECommandTextLabel(text, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, parent);
    // A minimum scale of 1.0 rules out shrinking, so a text that is too long is cut at full size.
    label->setMinimumScale(1.0);
    // The Ignored policy lets the layout give the label less width than its text asks for, so a
    // long name cannot widen the sidebar.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

// A caption with a symbol in front; `lines` 2 for a two-line cut, else one line.
QWidget *symbolCaption(const QString &symbol, const QString &text, bool twoLines, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // Aligned to the top so that the symbol stays level with the first line when the text runs to
    // two.
    layout->addWidget(symbolLabel(symbol, ToneColor::secondary, 12, row), 0, Qt::AlignTop);
    QLabel *label = twoLines ? static_cast<QLabel *>(new TwoLineLabel(text, row)) : oneLine(text, row);
    label->setTextFormat(Qt::PlainText);
    styleText(label, ToneColor::secondary, -2);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

QString novelTemplateTagLine(const NovelTemplateManifest &manifest)
{
    // mid() stops at the end of the list, so fewer than four tags are joined as they are and no
    // tags give an empty line.
    return manifest.tags.mid(0, kShownTags).join(QStringLiteral(" · "));
}

QString personalTemplatesFolderHelp()
{
    // Both paths are cleaned first, because a doubled or trailing slash would spoil the prefix
    // test.
    QString folder = QDir::cleanPath(SkillsTopic::personalNovelTemplatesFolder());
    const QString home = QDir::cleanPath(QDir::homePath());
    // The added slash keeps sibling folders out: with the home /home/u, /home/u/t becomes ~/t
    // while /home/u2/t stays whole. The equality test covers the home folder itself, which becomes
    // ~.
    if (folder == home || folder.startsWith(home + u'/'))
        folder = QStringLiteral("~") + folder.mid(home.size());
    return QStringLiteral("个人模板保存在 ") + folder + QStringLiteral("，重装 App 后继续读取");
}

namespace {

// measuredHeight() and paintEvent() both add up these values, and the two sums must stay the same
// or the last line is painted outside the card.
constexpr int kCardPadding = 8;
constexpr int kTile = 22;
constexpr int kCardSpacing = 4;

// `text` in at most two lines of `width`, the second cut with "…".
QStringList twoLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line's start and length are known only once its width is set, so this comes before
        // both uses below.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // All the text from the second line's start goes into the elision, not just that
            // line's share; this is what puts the ellipsis at its end when a third line would
            // follow.
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

} // namespace

// Copies the texts it paints out of the manifest and keeps no reference to it, so the card does
// not depend on the manifest's lifetime.
NovelTemplateCard::NovelTemplateCard(const NovelTemplateManifest &manifest, QWidget *parent)
    : QAbstractButton(parent)
    , m_id(manifest.id)
    , m_name(manifest.displayName)
    , m_summary(manifest.summary)
    , m_badge(manifest.isAvailable() ? QStringLiteral("可用") : QStringLiteral("排期"))
    , m_tags(novelTemplateTagLine(manifest))
    , m_available(manifest.isAvailable())
{
    setObjectName(QStringLiteral("template.card.") + manifest.id);
    setToolTip(manifest.longDescription);
    setAccessibleName(manifest.displayName);
    setCursor(Qt::PointingHandCursor);
    // The height is fixed to what sizeHint() reports, while the width stretches with the gallery.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont NovelTemplateCard::nameFont() const
{
    QFont f = font();
    // The floor of 6 also covers a font sized in pixels, for which pointSizeF() is -1: the
    // subtraction would give -3, which is no valid size.
    f.setPointSizeF(qMax(6.0, f.pointSizeF() - 2));
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont NovelTemplateCard::smallFont() const
{
    QFont f = font();
    // One point below the name: a 10 point font gives 7 here and 8 there, and an 8 point font
    // would give 5 and is held at 6.
    f.setPointSizeF(qMax(6.0, f.pointSizeF() - 3));
    return f;
}

void NovelTemplateCard::setSelectedCard(bool selected)
{
    // refreshSelection() calls this on each card, so the early return leaves repaints to the cards
    // whose state flips.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

int NovelTemplateCard::measuredHeight() const
{
    // A negative height means not measured yet. With a name height of 14 and a small font of 12
    // for both line spacing and height, the sum is 16 + 14 + 4 + 24 + 4 + 12 = 74.
    if (m_height < 0) {
        const QFontMetrics name(nameFont());
        const QFontMetrics small(smallFont());
        m_height =
            2 * kCardPadding + name.height() + kCardSpacing + 2 * small.lineSpacing() + kCardSpacing + small.height();
    }
    return m_height;
}

QSize NovelTemplateCard::sizeHint() const
{
    return {240, measuredHeight()};
}

QSize NovelTemplateCard::minimumSizeHint() const
{
    // Leaves 40 pixels beside the tile for text, 16 + 22 + 40 = 78 in all; the texts are elided to
    // whatever width there is.
    return {2 * kCardPadding + kTile + 40, measuredHeight()};
}

void NovelTemplateCard::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The cached height is dropped before updateGeometry(), which makes the layout ask for the
        // size again; in the other order it could still be given the old height.
        m_height = -1;
        updateGeometry();
    }
}

void NovelTemplateCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Moving the outline in by half a pixel puts a 1 pixel pen on pixel centres, so it stays sharp
    // and is not clipped at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QColor accent = toneColor(ToneColor::accent);
    const QColor secondary = toneColor(ToneColor::secondary);
    painter.fillPath(shape, m_selected ? withOpacity(accent, 0.1)
                                       : withOpacity(NORVELLEDesignTokens::sectionBackground(), 0.62));
    painter.setPen(QPen(m_selected ? withOpacity(accent, 0.3) : NORVELLEDesignTokens::hairline(), 1));
    painter.drawPath(shape);

    // The availability tile.
    const QRect tile(kCardPadding, kCardPadding, kTile, kTile);
    QPainterPath tileShape;
    tileShape.addRoundedRect(QRectF(tile), 6, 6);
    painter.fillPath(tileShape, withOpacity(m_available ? accent : secondary, 0.1));
    const QIcon icon = symbolIcon(m_available ? QStringLiteral("globe.asia.australia") : QStringLiteral("clock"),
                                  m_available ? accent : secondary);
    icon.paint(&painter, tile.adjusted(3, 3, -3, -3));

    // QRect::right() is the last pixel inside, hence the + 1: the tile covers 8 to 29 and the
    // texts start at 38.
    const int left = tile.right() + 1 + 8;
    // The local name shadows width(), so the widget's own is reached through this. A card 240 wide
    // leaves 240 - 38 - 8 = 194; the floor of 1 keeps a very narrow card from passing on a
    // negative width.
    const int width = qMax(1, this->width() - left - kCardPadding);
    const QFont name = nameFont();
    const QFont small = smallFont();
    const QFontMetrics nameMetrics(name);
    const QFontMetrics smallMetrics(small);
    int y = kCardPadding;
    // The badge at the far end, the name cut before it.
    const int badgeWidth = smallMetrics.horizontalAdvance(m_badge);
    painter.setFont(small);
    painter.setPen(m_available ? toneColor(ToneColor::green) : secondary);
    painter.drawText(QRect(left + width - badgeWidth, y, badgeWidth, nameMetrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, m_badge);
    painter.setFont(name);
    painter.setPen(toneColor(ToneColor::primary));
    painter.drawText(QRect(left, y, qMax(1, width - badgeWidth - 6), nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_name, Qt::ElideRight, qMax(1, width - badgeWidth - 6)));
    y += nameMetrics.height() + kCardSpacing;
    painter.setFont(small);
    painter.setPen(secondary);
    for (const QString &line : twoLines(m_summary, small, width)) {
        painter.drawText(QRect(left, y, width, smallMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += smallMetrics.lineSpacing();
    }
    // Counted from the top again, not carried on from the loop, so a summary of one line leaves a
    // blank second line and the tags keep their place.
    y = kCardPadding + nameMetrics.height() + kCardSpacing + 2 * smallMetrics.lineSpacing() + kCardSpacing;
    painter.setPen(withOpacity(accent, 0.86));
    painter.drawText(QRect(left, y, width, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     smallMetrics.elidedText(m_tags, Qt::ElideRight, width));
}

TemplatesSidebarPanel::TemplatesSidebarPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("templatesSidebarPanel"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    // The lambdas below hold this pointer by value, so the model has to outlive the panel.
    AppModel *m = &model;
    SkillsTopic &skills = model.skills();

    QVBoxLayout *gallery = nullptr;
    SurfaceFrame *galleryCard =
        sidebarPanelCard(QStringLiteral("globe.asia.australia"), QStringLiteral("小说星球"), this, &gallery);
    gallery->addWidget(
        wrappedCaption(QStringLiteral("像代码编辑器的扩展市场一样管理写作起点：在这里发现模板、查看模板的 Manifest，"
                                      "并用一个模板生成完整的小说 vault。"),
                       -2, galleryCard));
    // Starts with the topic's filter text, so a panel built later shows the filter already in
    // force.
    m_filter = new QLineEdit(skills.novelTemplateFilterText(), galleryCard);
    m_filter->setObjectName(QStringLiteral("templateFilter"));
    m_filter->setPlaceholderText(QStringLiteral("搜索类型、标签或场景"));
    m_filter->setClearButtonEnabled(true);
    QFont small = m_filter->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    m_filter->setFont(small);
    connect(m_filter, &QLineEdit::textChanged, this, [m](const QString &text) {
        // Ends the loop between field and topic: typing writes the topic, its signal reaches
        // onSkillsChanged(), and that finds the field already equal.
        if (text != m->skills().novelTemplateFilterText())
            m->skills().novelTemplateFilterText = text;
    });
    gallery->addWidget(m_filter);
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(6);
    gallery->addLayout(m_cardsLayout);
    m_empty =
        wrappedCaption(QStringLiteral("没有匹配的模板。可以直接问右侧 AI：我这个创意适合哪个星球？"), -2, galleryCard);
    m_empty->setObjectName(QStringLiteral("templatesEmpty"));
    gallery->addWidget(m_empty);
    m_status = sidebarStatusLine(skills.novelTemplateStatus(), galleryCard, QStringLiteral("novelTemplateStatus"));
    gallery->addWidget(m_status);
    m_folder = SettingsParts::button(QStringLiteral("打开个人模板目录"), QStringLiteral("folder"), galleryCard);
    m_folder->setObjectName(QStringLiteral("openPersonalTemplates"));
    m_folder->setToolTip(personalTemplatesFolderHelp());
    connect(m_folder, &QPushButton::clicked, this, [m] { m->skills().openPersonalNovelTemplatesFolder(); });
    gallery->addWidget(m_folder);
    m_create = SettingsParts::button(QStringLiteral("用模板新建 Vault"), QStringLiteral("plus"), galleryCard, true);
    m_create->setObjectName(QStringLiteral("createVaultFromTemplate"));
    m_create->setToolTip(QStringLiteral("生成主纲、设定、规则包、章节三件套、Storygraph 种子和项目元数据"));
    connect(m_create, &QPushButton::clicked, this, [m] { createVaultFromSelectedNovelTemplate(*m); });
    gallery->addWidget(m_create);
    m_layout->addWidget(galleryCard);

    // Comes after all the widgets above, because it goes on to applyFilter() and
    // refreshSelection(), which use the filter field, the empty text and the create button
    // unchecked.
    rebuildCards();
    connect(&skills, &Topic::changed, this, &TemplatesSidebarPanel::onSkillsChanged);
}

QList<NovelTemplateCard *> TemplatesSidebarPanel::shownCards() const
{
    QList<NovelTemplateCard *> shown;
    for (NovelTemplateCard *card : m_cards)
        if (!card->isHidden())
            shown.append(card);
    return shown;
}

void TemplatesSidebarPanel::onSkillsChanged(const PublishedBase *property)
{
    // A null property matches no branch here; the constructor does the first fill through
    // rebuildCards().
    SkillsTopic &skills = m_model.skills();
    if (property == &skills.novelTemplates) {
        rebuildCards();
    } else if (property == &skills.novelTemplateFilterText) {
        // Differs only when the filter was set from outside the field. Calling setText() while the
        // user types would move the cursor to the end.
        if (m_filter->text() != skills.novelTemplateFilterText())
            m_filter->setText(skills.novelTemplateFilterText());
        applyFilter();
    } else if (property == &skills.selectedNovelTemplateID) {
        refreshSelection();
    } else if (property == &skills.novelTemplateStatus) {
        m_status->setText(skills.novelTemplateStatus());
    }
}

void TemplatesSidebarPanel::rebuildCards()
{
    // A deleted widget leaves its layout by itself, so m_cardsLayout needs no clearing; m_cards
    // does, as its pointers are dangling from here on.
    qDeleteAll(m_cards);
    m_cards.clear();
    QWidget *gallery = m_filter->parentWidget();
    AppModel *m = &m_model;
    for (const NovelTemplateManifest &manifest : m_model.skills().novelTemplates()) {
        auto *card = new NovelTemplateCard(manifest, gallery);
        // The click comes long after the loop, so the lambda gets its own copy of the id.
        const QString id = manifest.id;
        connect(card, &QAbstractButton::clicked, this, [m, id] { m->skills().selectNovelTemplate(id); });
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
    // A marker that matches neither an id nor the empty string for no selection. It forces
    // refreshSelection() to rebuild the detail cards even when the same id is still selected,
    // since its manifest may have changed.
    m_shownSelection = QStringLiteral("\n");
    applyFilter();
    refreshSelection();
}

void TemplatesSidebarPanel::applyFilter()
{
    // The filter result serves for membership alone; the cards keep the order in which the
    // catalogue listed them.
    QSet<QString> shown;
    for (const NovelTemplateManifest &manifest : m_model.skills().filteredNovelTemplates())
        shown.insert(manifest.id);
    // One repaint of the gallery after all the cards changed, not one each.
    QWidget *gallery = m_filter->parentWidget();
    gallery->setUpdatesEnabled(false);
    for (NovelTemplateCard *card : std::as_const(m_cards)) {
        const bool hidden = !shown.contains(card->templateID());
        if (card->isHidden() != hidden)
            card->setHidden(hidden);
    }
    if (m_empty->isHidden() != !shown.isEmpty())
        m_empty->setHidden(!shown.isEmpty());
    // Turning updates back on also repaints what was held back, so no return may slip in between
    // the two calls or the gallery would stay frozen.
    gallery->setUpdatesEnabled(true);
}

void TemplatesSidebarPanel::refreshSelection()
{
    const QString &selectedID = m_model.skills().selectedNovelTemplateID();
    for (NovelTemplateCard *card : std::as_const(m_cards))
        card->setSelectedCard(card->templateID() == selectedID);
    const std::optional<NovelTemplateManifest> selected = m_model.skills().selectedNovelTemplate();
    // The click handler makes no check of its own, so the button stays off with no selection and
    // for a template that is not available.
    m_create->setEnabled(selected && selected->isAvailable());
    const QString key = selected ? selected->id : QString();
    // The highlight is set on each call, the detail cards are rebuilt just for another id.
    if (key != m_shownSelection)
        rebuildSelectedCards();
}

void TemplatesSidebarPanel::rebuildSelectedCards()
{
    // Deleting null does nothing, so the first run needs no test. Both pointers are cleared before
    // the early return below, because the getters hand them out and null tells callers that
    // nothing is selected.
    delete m_manifest;
    delete m_hint;
    m_manifest = nullptr;
    m_hint = nullptr;
    const std::optional<NovelTemplateManifest> selected = m_model.skills().selectedNovelTemplate();
    // Set before the early return as well, so that no selection is remembered as an empty string
    // and the next refresh finds nothing to do.
    m_shownSelection = selected ? selected->id : QString();
    if (!selected)
        return;
    const NovelTemplateManifest &t = *selected;

    QVBoxLayout *manifest = nullptr;
    SurfaceFrame *manifestCard =
        sidebarPanelCard(QStringLiteral("doc.badge.gearshape"), QStringLiteral("Manifest"), this, &manifest);
    manifestCard->setObjectName(QStringLiteral("templateManifest"));
    QLabel *name = oneLine(t.displayName, manifestCard);
    styleText(name, ToneColor::primary, -1, true);
    manifest->addWidget(name);
    manifest->addWidget(wrappedCaption(t.summary, -2, manifestCard));
    manifest->addWidget(symbolCaption(QStringLiteral("tag"), t.genre, false, manifestCard));
    manifest->addWidget(symbolCaption(QStringLiteral("number"), novelTemplateTagLine(t), true, manifestCard));
    manifest->addWidget(hairlineDivider(manifestCard));
    manifest->addWidget(toneLabel(QStringLiteral("包含资产"), ToneColor::primary, -1, true, manifestCard));
    for (const QString &asset : t.includedAssets.mid(0, kShownAssets)) {
        QWidget *line = symbolCaption(QStringLiteral("checkmark.circle"), asset, false, manifestCard);
        line->setObjectName(QStringLiteral("templateAsset"));
        manifest->addWidget(line);
    }
    manifest->addWidget(hairlineDivider(manifestCard));
    manifest->addWidget(toneLabel(QStringLiteral("规则分层"), ToneColor::primary, -1, true, manifestCard));
    // Holds references to the lists of the manifest in `selected`, so the table is valid no longer
    // than that local.
    const struct {
        const QStringList &list;
        const char16_t *lead;
        const char16_t *symbol;
    } layers[] = {
        {t.commonRuleLayers, u"通用：", u"square.stack.3d.up"},
        {t.templateRuleLayers, u"专属：", u"slider.horizontal.3"},
        {t.requiredUserInputs, u"待补：", u"questionmark.bubble"},
    };
    // Each layer is represented by its first entry. The emptiness test also guards first(), which
    // must not be called on an empty list.
    for (const auto &layer : layers)
        if (!layer.list.isEmpty())
            manifest->addWidget(symbolCaption(QString::fromUtf16(layer.symbol),
                                              QString::fromUtf16(layer.lead) + layer.list.first(), true, manifestCard));
    // Both cards are appended below the gallery, so the order of the two addWidget calls is the
    // order on screen.
    m_layout->addWidget(manifestCard);
    m_manifest = manifestCard;

    QVBoxLayout *hint = nullptr;
    SurfaceFrame *hintCard = sidebarPanelCard(QStringLiteral("sparkles"), QStringLiteral("AI 推荐方式"), this, &hint);
    hintCard->setObjectName(QStringLiteral("templateHint"));
    hint->addWidget(wrappedCaption(t.activationHint, -2, hintCard));
    hint->addWidget(wrappedCaption(
        QStringLiteral("右侧 AI 可以根据一句创意推荐星球；创建 vault 仍需要你确认目标文件夹。"), -2, hintCard));
    m_layout->addWidget(hintCard);
    m_hint = hintCard;
}
