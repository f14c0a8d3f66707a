/*
 * Shows the four rule layers as numbered tiles and lights the ones that are in effect. The card
 * listens to five topics, and a change to one of six watched properties leads to refresh(), which
 * rewrites all four tiles from the model. Each tile passes its lit state on to its badge and its
 * surface, so the three change together. The first tile is always lit; the others depend on the
 * book's packs, its settings and the open chapter or file.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/SharedRecords.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "skills/views/SkillPanelCards.h"
#include "ui/AdaptiveGridLayout.h"
#include "vault/VaultTopic.h"

namespace {

// The layer's number on a circle: white on the accent when lit, else muted.
class IndexBadge final : public QLabel
{
public:
    IndexBadge(const QString &text, QWidget *parent)
        : QLabel(text, parent)
    {
        setFixedSize(22, 22);
        setAlignment(Qt::AlignCenter);
        QFont bold = font();
        bold.setBold(true);
        // One point below the inherited size, but at least 6: a size of 10 gives 9, and 6.5 gives
        // 6. A font sized in pixels reports -1 here and also ends at 6.
        bold.setPointSizeF(qMax(6.0, bold.pointSizeF() - 1));
        setFont(bold);
    }
    void setActive(bool active)
    {
        m_active = active;
        QPalette palette = this->palette();
        // QLabel draws its text in the WindowText colour, so the palette colours the number while
        // m_active decides the circle's fill in paintEvent().
        palette.setColor(QPalette::WindowText, active ? QColor(Qt::white) : toneColor(ToneColor::secondary));
        setPalette(palette);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_active ? toneColor(ToneColor::accent) : NORVELLEDesignTokens::raisedControlBackground());
        painter.drawEllipse(QRectF(rect()));
        // The circle is drawn first so that the number lies on top. This painter has to end before
        // QLabel opens its own on the same widget, as a paint device takes only one active painter
        // at a time.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    bool m_active = false;
};

} // namespace

RuleLayerTile::RuleLayerTile(const QString &index, const QString &title, const QString &symbol, QWidget *parent)
    : SurfaceFrame(parent)
{
    setObjectName(QStringLiteral("ruleLayerTile") + index);
    setMinimumHeight(74);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    m_badge = new IndexBadge(index, this);
    row->addWidget(m_badge, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(symbolLabel(symbol, ToneColor::primary, 14, this));
    titleRow->addWidget(toneLabel(title, ToneColor::primary, 0, true, this, QStringLiteral("ruleLayerTitle")), 1);
    column->addLayout(titleRow);
    m_detail = new MiddleElidedLabel(this, 2);
    m_detail->setObjectName(QStringLiteral("ruleLayerDetail"));
    styleText(m_detail, ToneColor::secondary, -1);
    column->addWidget(m_detail);
    column->addStretch(1);
    row->addLayout(column, 1);
    // Gives the tile a defined unlit look until its owner sets a layer. It uses m_badge and
    // m_detail, so it has to stay after their creation.
    setLayer(QString(), false);
}

// Changes the text and the lit state together, so that the field, the "active" property, the badge
// and the surface cannot disagree. The cast relies on the constructor having created m_badge as an
// IndexBadge.
void RuleLayerTile::setLayer(const QString &detail, bool active)
{
    m_active = active;
    setProperty("active", active);
    m_detail->setFullText(detail);
    static_cast<IndexBadge *>(m_badge)->setActive(active);
    skillpanel::setLitSurface(this, active, 0.08, 0.28);
}

QString RuleLayerTile::detail() const
{
    // Gives back the whole text that was set, even where the label shows it shortened.
    return m_detail->fullText();
}

RuleLayersCard::RuleLayersCard(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("ruleLayersCard"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    skillpanel::addStatusHeader(column, this, QStringLiteral("规则生效顺序"), QStringLiteral("square.stack.3d.up"),
                                QStringLiteral("ruleLayersHeader"), QStringLiteral("ruleLayersPriority"))
        ->setFullText(QStringLiteral("主纲要 / 本书规则优先"));

    auto *tiles = new QWidget(this);
    tiles->setObjectName(QStringLiteral("ruleLayerGrid"));
    m_grid = new AdaptiveGridLayout(170, 8, tiles);
    struct Layer {
        const char16_t *index;
        const char16_t *title;
        const char16_t *symbol;
    };
    // refresh() addresses the tiles by position, so the order here is fixed: index 0 is the app's
    // rules, 1 the book's pack, 2 the Story Bible and 3 the current task. A tile inserted between
    // them would shift the indexes used there.
    for (const Layer &layer : {Layer{u"1", u"App 通用规则", u"shield.fill"}, Layer{u"2", u"本书规则包", u"book.closed"},
                               Layer{u"3", u"Story Bible", u"brain"}, Layer{u"4", u"当前任务", u"scope"}}) {
        auto *tile = new RuleLayerTile(QString::fromUtf16(layer.index), QString::fromUtf16(layer.title),
                                       QString::fromUtf16(layer.symbol), tiles);
        m_grid->addWidget(tile);
        m_tiles.append(tile);
    }
    column->addWidget(tiles);
    column->addWidget(skillpanel::caption(
        QStringLiteral("Norvelle 只保留两套正式规则资产：App 通用规则由软件安装、生成或复制进项目；Story Bible "
                       "和本书规则包属于当前 vault。本书风格、去 AI 规则、本书规则和本书记忆都跟当前 vault 走；Codex 的 "
                       ".codex/skills 不会被读取或迁移。"),
        this, QStringLiteral("ruleLayersNote")));

    auto follow = [this](const PublishedBase *property) {
        const SkillsTopic &skills = m_model.skills();
        // One handler serves all five topics. Each property has its own address, so there is no
        // need to know which topic sent the signal.
        if (property == &skills.skills || property == &skills.selectedSkillID ||
            property == &m_model.novelSettings().novelSettings || property == &m_model.chapters().currentChapterContext ||
            property == &m_model.editor().selectedURL || property == &m_model.vault().projectRoot)
            refresh();
    };
    // The list type is spelled out because the pointers have different classes, from which the
    // compiler could not deduce a common element type.
    for (Topic *topic : std::initializer_list<Topic *>{&m_model.skills(), &m_model.novelSettings(), &m_model.chapters(),
                                                       &m_model.editor(), &m_model.vault()})
        connect(topic, &Topic::changed, this, follow);
    refresh();
}

void RuleLayersCard::refresh()
{
    const SkillsTopic &skills = m_model.skills();
    m_tiles.at(0)->setLayer(QStringLiteral("随软件安装/重建，题材中立"), true);

    // The vault's own pack only: an app-wide pack chosen in the picker never lights this layer.
    std::optional<SkillProfile> pack = skills.bookRulesSkillProfile();
    // The book's rules pack comes first and its style pack is only a fallback. If the book has
    // both, the tile shows the title of the rules pack; if it has neither, it shows a general text
    // and stays unlit.
    if (!pack)
        pack = skills.bookStyleSkillProfile();
    m_tiles.at(1)->setLayer(pack ? skillDisplayTitle(*pack) : QStringLiteral("本书规则 + 本书风格"), pack.has_value());

    // The text is fixed; only the light varies, and a single settings item is enough to switch it
    // on.
    m_tiles.at(2)->setLayer(QStringLiteral("本书记忆、伏笔、关系、时间线"),
                            !m_model.novelSettings().novelSettings().items.isEmpty());

    const std::optional<CurrentChapterContext> &context = m_model.chapters().currentChapterContext();
    // Text and light follow different conditions. With a chapter context the tile is lit and names
    // the chapter; with only a selected file it is lit but keeps the general text; with neither it
    // is unlit.
    m_tiles.at(3)->setLayer(context ? context->chapterDisplayLabel() : QStringLiteral("当前文件/选区/提示"),
                            context.has_value() || !m_model.editor().selectedURL().isEmpty());
}
