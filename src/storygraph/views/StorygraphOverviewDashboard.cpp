/*
 * Builds the overview page in two stages: the constructor lays out the fixed parts, and rebuild()
 * replaces the stat cards and the signal panel whenever a frame brings another index or the
 * project snapshot changes. The index arrives through showFrame() and is kept in m_index, which
 * the rebuild, the status row and the signal clicks all read. A changed delta proposal refreshes
 * just the status row, which also works before the first frame. Clicks leave the graph data alone:
 * a card changes the saved view state, and a signal row asks the storygraph topic to open a node's
 * source.
 */
#include "storygraph/views/StorygraphOverviewDashboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "intelligence/IntelligenceTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "ui/AdaptiveGridLayout.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

// Caps the rows, not the count: with 12 signals the panel shows 8 rows while its heading still
// says 12.
constexpr int kOverviewSignalRows = 8;

// The tint colours a row's symbol, the symbol's square and the card's border, so one level reads
// the same in all three. The return after the switch covers a value outside the listed levels.
QColor storygraphSignalLevelTint(StorygraphSignalLevel level)
{
    switch (level) {
    case StorygraphSignalLevel::info:
        return toneColor(ToneColor::blue);
    case StorygraphSignalLevel::attention:
        return toneColor(ToneColor::orange);
    case StorygraphSignalLevel::urgent:
        return toneColor(ToneColor::red);
    }
    return toneColor(ToneColor::blue);
}

// Only the hook kind looks at the level as well: an urgent hook gets the filled pin, a hook of
// another level the outlined one.
QString storygraphSignalSymbol(const StorygraphSignal &signal)
{
    switch (signal.kind) {
    case StorygraphSignalKind::strandGap:
        return u"timeline.selection"_s;
    case StorygraphSignalKind::projectionHealth:
        return u"eye"_s;
    case StorygraphSignalKind::hookUrgency:
        return signal.level == StorygraphSignalLevel::urgent ? u"pin.fill"_s : u"pin"_s;
    }
    return u"eye"_s;
}

// Signal text is shown literally: with QLabel's default format, a title such as "<b>x</b>" would
// be rendered as markup. The label also lets the mouse through, so that a press on the text counts
// as a press on the row's button.
QLabel *storygraphPlainLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent)
{
    QLabel *label = toneLabel(text, tone, sizeStep, semibold, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One signal: its symbol on a square of its level's colour, the title over
// the detail, on a card bordered in that colour. A flat button; disabled for
// a signal about the whole book.
class StorygraphSignalRow final : public QPushButton
{
public:
    // The button has no text or icon of its own; everything visible is child widgets in a layout.
    // That is why the size functions below answer from the layout, and why the children must not
    // take the mouse.
    StorygraphSignalRow(const StorygraphSignal &signal, QWidget *parent)
        : QPushButton(parent)
    {
        setObjectName(u"storygraph.signalRow"_s);
        setFlat(true);
        setMinimumHeight(84);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        const QColor tint = storygraphSignalLevelTint(signal.level);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *card = new SurfaceFrame(this);
        card->setStaticSurface(NORVELLEDesignTokens::sectionBackground(), 8, withOpacity(tint, 0.2), 1, 10);
        // This attribute covers the card's children too, so the symbol label needs no setting of
        // its own to let clicks reach the button.
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
        outer->addWidget(card);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(9);
        auto *mark = new QLabel(card);
        mark->setObjectName(u"storygraph.signalSymbol"_s);
        mark->setProperty("symbol", storygraphSignalSymbol(signal));
        mark->setFixedSize(22, 22);
        mark->setAlignment(Qt::AlignCenter);
        mark->setPixmap(symbolIcon(storygraphSignalSymbol(signal), tint).pixmap(14, 14));
        // HexArgb keeps the alpha in the style sheet colour; the default name() format drops it,
        // and the square would be painted in the full tint.
        mark->setStyleSheet(
            u"QLabel { background: %1; border-radius: 6px; }"_s.arg(withOpacity(tint, 0.12).name(QColor::HexArgb)));
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel *title = storygraphPlainLabel(signal.title, ToneColor::primary, 0, true, card);
        title->setObjectName(u"storygraph.signalTitle"_s);
        // Room for two lines and 2 pixels of slack: a line spacing of 16 gives 34. The detail
        // below gets three lines by the same sum, so a long text is cut off instead of stretching
        // the card.
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        QLabel *detail = storygraphPlainLabel(signal.detail, ToneColor::secondary, -1, false, card);
        detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 3 + 2);
        texts->addWidget(title);
        texts->addWidget(detail);
        texts->addStretch(1);
        row->addLayout(texts, 1);
        // A signal without a node id has no source to open. Disabling the row keeps clicked() from
        // being emitted, and the tool tip tells the two cases apart.
        setEnabled(!signal.nodeID.isEmpty());
        setToolTip(signal.nodeID.isEmpty() ? u"这是全书节奏信号"_s : u"跳转到信号来源"_s);
    }

    // QPushButton computes its hints from its text and icon, which are empty here, so without
    // these overrides the grid would give the row too little room. The floor of 84 matches the
    // minimum height set in the constructor.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(220, 84)); }
    QSize minimumSizeHint() const override { return layout()->minimumSize().expandedTo(QSize(0, 84)); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    // Wrapped labels grow taller as the row narrows, so the height is asked of the layout for the
    // given width. qMax also covers a layout that answers -1 because it has no height for width.
    int heightForWidth(int width) const override { return qMax(84, layout()->totalHeightForWidth(width)); }
};

} // namespace

StorygraphOverviewDashboard::StorygraphOverviewDashboard(StorygraphWorkspaceView &shell, QWidget *parent)
    : StorygraphWorkspaceContent(StorygraphViewKind::overview, shell, parent)
{
    setObjectName(u"storygraphOverviewDashboard"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"storygraph.overviewScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so the cards and signals reflow instead of needing
    // the horizontal bar that is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width constant. One that came and went with
    // the content's height would change the width and make the grids reflow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    m_column = new QVBoxLayout(page);
    // Below the zoom strip laid over the top-leading corner.
    m_column->setContentsMargins(18, 18 + 48, 18, 18);
    m_column->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(toneLabel(u"总览"_s, ToneColor::primary, 3, true, page));
    titles->addWidget(toneLabel(u"全书结构的只读仪表盘：先看内容分布、风险信号和可跳转入口。"_s, ToneColor::secondary,
                                0, false, page));
    header->addLayout(titles);
    header->addStretch(1);
    header->addWidget(symbolLabel(u"map"_s, ToneColor::secondary, 12, page), 0, Qt::AlignBottom);
    m_totals = toneLabel(QString(), ToneColor::secondary, 0, false, page, u"storygraph.overviewTotals"_s);
    header->addWidget(m_totals, 0, Qt::AlignBottom);
    m_column->addLayout(header);

    auto *status = new SurfaceFrame(page);
    status->setObjectName(u"storygraph.projectionStatusRow"_s);
    status->setStaticSurface(NORVELLEDesignTokens::controlBackground(), 8, NORVELLEDesignTokens::hairline(), 1, 10);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(10);
    statusRow->addWidget(symbolLabel(u"curlybraces.square"_s, ToneColor::secondary, 11, status));
    statusRow->addWidget(toneLabel(u"Storygraph 投影"_s, ToneColor::secondary, -1, false, status));
    m_seeds = toneLabel(QString(), ToneColor::secondary, -1, false, status, u"storygraph.autoSeeds"_s);
    m_proposal = toneLabel(QString(), ToneColor::secondary, -1, false, status, u"storygraph.proposalStatus"_s);
    statusRow->addWidget(m_seeds);
    statusRow->addWidget(m_proposal);
    statusRow->addStretch(1);
    m_column->addWidget(status);
    m_column->addWidget(toneLabel(u"只读投影：总览只回答“这本书现在是什么状态”。事实修改仍回到正文、交接记录、Memory "
                                  u"Delta 或 Story Bible 提案。"_s,
                                  ToneColor::secondary, -1, false, page));
    // The trailing stretch takes up spare height, so the sections stay packed at the top.
    // rebuild() inserts its panels before the status row and leaves this item last.
    m_column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    // Both topics report through one changed signal, so the handlers compare the published
    // member's address to react to the one value they show. With this as context, the connections
    // end when the dashboard is destroyed.
    AppModel &model = shell.model();
    connect(&model.storygraph(), &Topic::changed, this, [this, &model](const PublishedBase *p) {
        if (p == &model.storygraph().storygraphDeltaProposal)
            refreshStatusRow();
    });
    // The chapter card's subtitle comes from this snapshot, not from the index, so a new snapshot
    // needs a rebuild even when the graph is the same. The m_index check is required because
    // rebuild() dereferences it.
    connect(&model.intelligence(), &Topic::changed, this, [this, &model](const PublishedBase *p) {
        if (p == &model.intelligence().projectIntelligence && m_index)
            rebuild();
    });
    // No frame has arrived yet, so this shows 0 seeds next to the current proposal status.
    refreshStatusRow();
}

// Indexes are compared by pointer, not by content. A frame that carries the same shared index, for
// instance after a mere selection change, returns here and keeps the existing widgets.
void StorygraphOverviewDashboard::showFrame(const StorygraphWorkspaceFrame &frame)
{
    if (frame.index == m_index)
        return;
    m_index = frame.index;
    rebuild();
}

QString StorygraphOverviewDashboard::totalsText() const
{
    return m_totals->text();
}

// Without signals there is no count label, and the result is a null string.
QString StorygraphOverviewDashboard::signalCountText() const
{
    return m_signalCount ? m_signalCount->text() : QString();
}

QStringList StorygraphOverviewDashboard::statusRowTexts() const
{
    return {u"Storygraph 投影"_s, m_seeds->text(), m_proposal->text()};
}

void StorygraphOverviewDashboard::refreshStatusRow()
{
    const StorygraphTopic &graph = shell().model().storygraph();
    m_seeds->setText(u"AI 抽取候选 "_s + QString::number(m_index ? m_index->autoSeedCount : 0) + u" 个自动种子"_s);
    m_proposal->setText(u"StoryGraph 提案："_s + deltaReviewStatusText(graph.storygraphDeltaProposal()));
}

// Requires m_index to be set. Old widgets are deleted before new ones are made, and every pointer
// into them is cleared or reassigned in the same pass, so the accessors don't hand out deleted
// cards or rows.
void StorygraphOverviewDashboard::rebuild()
{
    const StorygraphWorkspaceIndex &index = *m_index;
    m_totals->setText(QString::number(index.nodes.size()) + u" 节点 · "_s + QString::number(index.edges.size()) +
                      u" 关系"_s);
    refreshStatusRow();
    // Deleting the panel also destroys its child cards and takes it out of m_column, which keeps
    // the insert positions 1 and 2 below valid. On the first run the pointer is null and delete
    // does nothing.
    delete m_cardPanel;
    m_cards.clear();
    delete m_signalPanel;
    // Unlike the card panel, this one may not be made again below, so its pointers have to be
    // reset here.
    m_signalPanel = nullptr;
    m_signalCount = nullptr;
    m_signalRows.clear();
    QWidget *page = m_column->parentWidget();

    auto *cards = new SurfaceFrame(page);
    cards->setObjectName(u"storygraph.overviewCards"_s);
    cards->setSurface(NORVELLEDesignTokens::floatingCardBackground(), 9, NORVELLEDesignTokens::hairline(), 1, 18, true);
    auto *grid = new AdaptiveGridLayout(210, 12, cards);
    grid->setContentsMargins(0, 0, 0, 0);
    const ProjectIntelligenceSnapshot &snapshot = shell().model().intelligence().projectIntelligence();
    struct Card {
        QString title;
        int value;
        QString subtitle;
        QString icon;
        StorygraphNodeKind tint;
        StorygraphViewKind view;
    };
    // The int() casts are needed because brace initialisation refuses to narrow a container's size
    // to int. Each entry ties a count to the view its card opens; the order here is the order on
    // screen.
    const QList<Card> table{
        {u"章节"_s, index.chapterNodeCount,
         QString::number(snapshot.handoffCount) + u" 份交接 · "_s + QString::number(snapshot.chapterCount) +
             u" 个索引项"_s,
         u"doc.text"_s, StorygraphNodeKind::chapter, StorygraphViewKind::chapterMatrix},
        {u"人物"_s, int(index.characterNodes.size()),
         QString::number(index.characterRelationEdges.size()) + u" 条关系"_s, u"person.2"_s,
         StorygraphNodeKind::character, StorygraphViewKind::characters},
        {u"情节线"_s, index.plotNodeCount, u"主线、支线、章级内容线"_s,
         u"point.topleft.down.curvedto.point.bottomright.up"_s, StorygraphNodeKind::plot, StorygraphViewKind::plot},
        {u"伏笔"_s, index.hookNodeCount, QString::number(index.hookUrgencySignalCount) + u" 条需关注"_s, u"pin"_s,
         StorygraphNodeKind::hook, StorygraphViewKind::hooks},
        {u"时间线"_s, index.eventNodeCount, index.eventNodeCount > 0 ? u"事件节点"_s : u"将回退显示章节顺序"_s,
         u"calendar"_s, StorygraphNodeKind::event, StorygraphViewKind::timeline},
        {u"世界观"_s, int(index.worldNodes.size()),
         QString::number(index.worldMaps.size()) + u" 张地图 · 地点、组织、制度、规则"_s, u"building.columns"_s,
         StorygraphNodeKind::world, StorygraphViewKind::world},
    };
    for (const Card &card : table) {
        // The action runs long after the loop, so it captures its own copy of the view kind rather
        // than the loop's reference to the card.
        const StorygraphViewKind view = card.view;
        auto *statCard = new NORVELLEStatCard(
            card.title, QString::number(card.value), card.subtitle, card.icon, storygraphKindColor(card.tint),
            [this, view] { openStorygraphViewFromOverview(view); }, cards);
        statCard->setObjectName(u"storygraph.overviewCard"_s);
        grid->addWidget(statCard);
        m_cards.append(statCard);
    }
    m_cardPanel = cards;
    // Position 1 is just below the header. With the signal panel at 2, the page reads header,
    // cards, signals, status row, note; without signals the status row follows the cards.
    m_column->insertWidget(1, cards);

    if (!index.signalList.isEmpty()) {
        auto *panel = new SurfaceFrame(page);
        panel->setObjectName(u"storygraph.signalPanel"_s);
        panel->setSurface(NORVELLEDesignTokens::floatingCardBackground(), 9, NORVELLEDesignTokens::hairline(), 1, 14,
                          true);
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto *heading = new QHBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(symbolLabel(u"waveform.path.ecg.rectangle"_s, ToneColor::accent, 14, panel));
        heading->addWidget(toneLabel(u"AI 可用图谱信号"_s, ToneColor::primary, 1, true, panel));
        heading->addStretch(1);
        m_signalCount = toneLabel(QString::number(index.signalList.size()) + u" 条"_s, ToneColor::secondary, 0, false,
                                  panel, u"storygraph.signalCount"_s);
        heading->addWidget(m_signalCount);
        column->addLayout(heading);
        auto *rows = new AdaptiveGridLayout(220, 10);
        rows->setTopAligned(true);
        // The explicit qsizetype lets std::min compare the int constant with the list's size.
        // Three signals give three rows, twenty give eight.
        for (qsizetype i = 0; i < std::min<qsizetype>(kOverviewSignalRows, index.signalList.size()); ++i) {
            // The signal is copied and captured by value, so a row's click does not depend on the
            // index it was built from staying alive.
            const StorygraphSignal signal = index.signalList[i];
            auto *row = new StorygraphSignalRow(signal, panel);
            connect(row, &QPushButton::clicked, this, [this, signal] { openStorygraphSignalSource(signal); });
            rows->addWidget(row);
            m_signalRows.append(row);
        }
        column->addLayout(rows);
        m_signalPanel = panel;
        m_column->insertWidget(2, panel);
    }
}

// The state is changed before the save, because the save call takes no argument and works from the
// topic's own state.
void StorygraphOverviewDashboard::openStorygraphViewFromOverview(StorygraphViewKind kind)
{
    StorygraphTopic &graph = shell().model().storygraph();
    graph.storygraphViewState.modify([kind](StorygraphViewState &state) { state.selectedView = kind; });
    graph.saveStorygraphViewState();
}

// The node is looked up in the current index at the moment of the click. An unknown id gives null,
// and the click then does nothing.
void StorygraphOverviewDashboard::openStorygraphSignalSource(const StorygraphSignal &signal)
{
    if (!m_index)
        return;
    if (const StorygraphNode *node = m_index->node(signal.nodeID))
        shell().model().storygraph().openStorygraphNodeSource(*node);
}
