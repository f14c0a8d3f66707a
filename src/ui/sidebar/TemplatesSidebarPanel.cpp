#include "ui/sidebar/TemplatesSidebarPanel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/VaultFromTemplate.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "ui/settings/SettingsChromeViews.h"
#include "ui/sidebar/SidebarPanelParts.h"
#include "ui/sidebar/SidebarRows.h"

namespace {

constexpr int kShownTags = 4;
constexpr int kShownAssets = 6;

QLabel *wrappedCaption(const QString &text, int sizeStep, QWidget *parent)
{
    auto *label = new WrappedLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    styleText(label, ToneColor::secondary, sizeStep);
    return label;
}

// A caption with a symbol in front; `lines` 2 for a two-line cut, else one line.
QWidget *symbolCaption(const QString &symbol, const QString &text, bool twoLines, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(symbolLabel(symbol, ToneColor::secondary, 12, row), 0, Qt::AlignTop);
    QLabel *label = twoLines ? static_cast<QLabel *>(new TwoLineLabel(text, row)) : new QLabel(text, row);
    label->setTextFormat(Qt::PlainText);
    styleText(label, ToneColor::secondary, -2);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

QString novelTemplateTagLine(const NovelTemplateManifest &manifest)
{
    return manifest.tags.mid(0, kShownTags).join(QStringLiteral(" · "));
}

QString personalTemplatesFolderHelp()
{
    QString folder = QDir::cleanPath(SkillsTopic::personalNovelTemplatesFolder());
    const QString home = QDir::cleanPath(QDir::homePath());
    if (folder == home || folder.startsWith(home + u'/'))
        folder = QStringLiteral("~") + folder.mid(home.size());
    return QStringLiteral("个人模板保存在 ") + folder + QStringLiteral("，重装 App 后继续读取");
}

NovelTemplateCard::NovelTemplateCard(const NovelTemplateManifest &manifest, QWidget *parent)
    : QAbstractButton(parent)
    , m_id(manifest.id)
{
    setObjectName(QStringLiteral("template.card.") + manifest.id);
    setToolTip(manifest.longDescription);
    setAccessibleName(manifest.displayName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const bool available = manifest.isAvailable();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    QLabel *tile = symbolLabel(available ? QStringLiteral("globe.asia.australia") : QStringLiteral("clock"),
                               available ? ToneColor::accent : ToneColor::secondary, 15, this);
    tile->setFixedSize(22, 22);
    tile->setAlignment(Qt::AlignCenter);
    const QColor tileFill = withOpacity(toneColor(available ? ToneColor::accent : ToneColor::secondary), 0.1);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(tileFill.name(QColor::HexArgb)));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    QLabel *name = toneLabel(manifest.displayName, ToneColor::primary, -1, true, this);
    name->setTextFormat(Qt::PlainText);
    header->addWidget(name, 1);
    m_badge = toneLabel(available ? QStringLiteral("可用") : QStringLiteral("排期"),
                        available ? ToneColor::green : ToneColor::secondary, -2, false, this);
    m_badge->setObjectName(QStringLiteral("templateBadge"));
    header->addWidget(m_badge, 0, Qt::AlignRight);
    column->addLayout(header);
    auto *summary = new TwoLineLabel(manifest.summary, this);
    styleText(summary, ToneColor::secondary, -2);
    column->addWidget(summary);
    m_tags = new QLabel(this);
    m_tags->setTextFormat(Qt::PlainText);
    m_tags->setObjectName(QStringLiteral("templateTags"));
    styleText(m_tags, ToneColor::accent, -2);
    m_tags->setText(novelTemplateTagLine(manifest));
    column->addWidget(m_tags);
    row->addLayout(column, 1);
    for (QLabel *label : findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString NovelTemplateCard::badgeText() const
{
    return m_badge->text();
}

QString NovelTemplateCard::tagLine() const
{
    return m_tags->text();
}

void NovelTemplateCard::setSelectedCard(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize NovelTemplateCard::sizeHint() const
{
    return layout()->sizeHint();
}

void NovelTemplateCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QColor accent = toneColor(ToneColor::accent);
    painter.fillPath(shape, m_selected ? withOpacity(accent, 0.1)
                                       : withOpacity(NORVELLEDesignTokens::sectionBackground(), 0.62));
    painter.setPen(QPen(m_selected ? withOpacity(accent, 0.3) : NORVELLEDesignTokens::hairline(), 1));
    painter.drawPath(shape);
}

TemplatesSidebarPanel::TemplatesSidebarPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("templatesSidebarPanel"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    AppModel *m = &model;
    SkillsTopic &skills = model.skills();

    QVBoxLayout *gallery = nullptr;
    SurfaceFrame *galleryCard =
        sidebarPanelCard(QStringLiteral("globe.asia.australia"), QStringLiteral("小说星球"), this, &gallery);
    gallery->addWidget(
        wrappedCaption(QStringLiteral("像代码编辑器的扩展市场一样管理写作起点：在这里发现模板、查看模板的 Manifest，"
                                      "并用一个模板生成完整的小说 vault。"),
                       -2, galleryCard));
    m_filter = new QLineEdit(skills.novelTemplateFilterText(), galleryCard);
    m_filter->setObjectName(QStringLiteral("templateFilter"));
    m_filter->setPlaceholderText(QStringLiteral("搜索类型、标签或场景"));
    m_filter->setClearButtonEnabled(true);
    QFont small = m_filter->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    m_filter->setFont(small);
    connect(m_filter, &QLineEdit::textChanged, this, [m](const QString &text) {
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
    SkillsTopic &skills = m_model.skills();
    if (property == &skills.novelTemplates) {
        rebuildCards();
    } else if (property == &skills.novelTemplateFilterText) {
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
    qDeleteAll(m_cards);
    m_cards.clear();
    QWidget *gallery = m_filter->parentWidget();
    AppModel *m = &m_model;
    for (const NovelTemplateManifest &manifest : m_model.skills().novelTemplates()) {
        auto *card = new NovelTemplateCard(manifest, gallery);
        const QString id = manifest.id;
        connect(card, &QAbstractButton::clicked, this, [m, id] { m->skills().selectNovelTemplate(id); });
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
    m_shownSelection = QStringLiteral("\n");
    applyFilter();
    refreshSelection();
}

void TemplatesSidebarPanel::applyFilter()
{
    QSet<QString> shown;
    for (const NovelTemplateManifest &manifest : m_model.skills().filteredNovelTemplates())
        shown.insert(manifest.id);
    for (NovelTemplateCard *card : std::as_const(m_cards))
        card->setHidden(!shown.contains(card->templateID()));
    m_empty->setHidden(!shown.isEmpty());
}

void TemplatesSidebarPanel::refreshSelection()
{
    const QString &selectedID = m_model.skills().selectedNovelTemplateID();
    for (NovelTemplateCard *card : std::as_const(m_cards))
        card->setSelectedCard(card->templateID() == selectedID);
    const std::optional<NovelTemplateManifest> selected = m_model.skills().selectedNovelTemplate();
    m_create->setEnabled(selected && selected->isAvailable());
    const QString key = selected ? selected->id : QString();
    if (key != m_shownSelection)
        rebuildSelectedCards();
}

void TemplatesSidebarPanel::rebuildSelectedCards()
{
    delete m_manifest;
    delete m_hint;
    m_manifest = nullptr;
    m_hint = nullptr;
    const std::optional<NovelTemplateManifest> selected = m_model.skills().selectedNovelTemplate();
    m_shownSelection = selected ? selected->id : QString();
    if (!selected)
        return;
    const NovelTemplateManifest &t = *selected;

    QVBoxLayout *manifest = nullptr;
    SurfaceFrame *manifestCard =
        sidebarPanelCard(QStringLiteral("doc.badge.gearshape"), QStringLiteral("Manifest"), this, &manifest);
    manifestCard->setObjectName(QStringLiteral("templateManifest"));
    QLabel *name = toneLabel(t.displayName, ToneColor::primary, -1, true, manifestCard);
    name->setTextFormat(Qt::PlainText);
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
    const struct {
        const QStringList &list;
        const char16_t *lead;
        const char16_t *symbol;
    } layers[] = {
        {t.commonRuleLayers, u"通用：", u"square.stack.3d.up"},
        {t.templateRuleLayers, u"专属：", u"slider.horizontal.3"},
        {t.requiredUserInputs, u"待补：", u"questionmark.bubble"},
    };
    for (const auto &layer : layers)
        if (!layer.list.isEmpty())
            manifest->addWidget(symbolCaption(QString::fromUtf16(layer.symbol),
                                              QString::fromUtf16(layer.lead) + layer.list.first(), true, manifestCard));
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
