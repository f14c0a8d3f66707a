#include "research/views/ResearchMiniPanel.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchBoundaryStrip.h"
#include "research/views/ResearchRow.h"
#include "research/views/ResearchWorkbenchListPane.h"
#include "settings/NovelSettingsTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kLinkedSubtitle = u"这些资料已关联当前章。"_s;
const QString kRecentSubtitle = u"还没有资料明确关联当前章，先显示最近资料。"_s;
// Without a linked card the panel shows this many of the research list.
constexpr qsizetype kRecentCount = 6;
constexpr int kRowGap = 8;

// The panel's list: as tall as its rows, which span its width, 8 px apart;
// the right panel scrolls, not the list. Its height follows each layout of
// the rows (a new list, a new width).
class FittedList final : public QListView
{
public:
    explicit FittedList(QWidget *parent)
        : QListView(parent)
    {
        setObjectName(u"researchMiniPanel.rows"_s);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setUniformItemSizes(false);
        setResizeMode(QListView::Adjust);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setFrameShape(QFrame::NoFrame);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setCursor(Qt::PointingHandCursor);
        setAutoScroll(false);
        viewport()->setAutoFillBackground(false);
        // The list stops at the last row; the gap under it lies beyond, so
        // the rows never scroll inside it.
        setViewportMargins(0, 0, 0, -kRowGap);
    }
    QSize sizeHint() const override { return {QListView::sizeHint().width(), m_height}; }
    QSize minimumSizeHint() const override { return {0, m_height}; }
    // Lays the rows out now rather than at the next turn of the event loop,
    // so the panel is laid out once with the list's new height.
    void layoutRowsNow() { executeDelayedItemsLayout(); }
    // The right panel brings a row into view, not the list.
    void scrollTo(const QModelIndex &, ScrollHint) override {}

protected:
    void updateGeometries() override
    {
        QListView::updateGeometries();
        // The last row's gap is not needed below the list.
        int height = 0;
        if (model() && model()->rowCount() > 0) {
            height = qMax(0, contentsSize().height() - kRowGap);
        }
        if (height != m_height) {
            m_height = height;
            updateGeometry();
        }
    }

private:
    int m_height = 0;
};

} // namespace

ResearchMiniPanel::ResearchMiniPanel(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setObjectName(u"researchMiniPanel"_s);
    setSurface(NORVELLEDesignTokens::sectionBackground(), 9, NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    m_header = new NORVELLESectionHeader(u"当前章资料"_s, kRecentSubtitle, u"books.vertical"_s, this);
    m_header->setObjectName(u"researchMiniPanel.header"_s);
    column->addWidget(m_header);

    m_strip = new ResearchBoundaryStrip({}, this);
    column->addWidget(m_strip);

    m_cards = new ResearchListModel(u"researchMiniPanel.row."_s, this);
    m_list = new FittedList(this);
    m_list->setModel(m_cards);
    auto *delegate = new ResearchRowDelegate(m_list);
    delegate->setRowGap(kRowGap);
    m_list->setItemDelegate(delegate);
    column->addWidget(m_list);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { onCurrentChanged(current); });
    // A press on the row already current selects its card again: after a
    // draft that failed to save kept the selection elsewhere.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { onCurrentChanged(index); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        if (!index.isValid())
            return;
        if (QMenu *menu = makeRowMenu(index.data(ResearchListModel::CardIDRole).toString())) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_list->viewport()->mapToGlobal(at));
        }
    });

    m_empty = new NORVELLEEmptyState(u"暂无写作资料"_s, QString(), u"books.vertical"_s, toneColor(ToneColor::secondary),
                                     this);
    m_empty->setMinimumHeight(160);
    if (auto *message = m_empty->findChild<QLabel *>(u"emptyState.message"_s))
        message->hide();
    column->addWidget(m_empty);

    auto *commands = new NORVELLEAdaptiveButtonGroup(8, this);
    commands->setObjectName(u"researchMiniPanel.commands"_s);
    m_link = new QPushButton(u"关联当前章"_s, commands);
    m_link->setObjectName(u"researchMiniPanel.link"_s);
    m_analyze = new QPushButton(symbolIcon(u"sparkles"_s), u"AI 理解"_s, commands);
    m_analyze->setObjectName(u"researchMiniPanel.analyze"_s);
    m_analyze->setProperty("symbol", u"sparkles"_s);
    commands->addButton(m_link);
    commands->addButton(m_analyze);
    column->addWidget(commands);

    QLabel *footnote = toneLabel(u"完整导入、网页读取、转候选设定从左侧“资料库”进入。"_s, ToneColor::secondary, 0,
                                 false, this, u"researchMiniPanel.footnote"_s);
    footnote->setWordWrap(true);
    column->addWidget(footnote);

    ResearchTopic &research = model.research();
    connect(m_link, &QPushButton::clicked, this, [&research] { research.linkSelectedResearchItemToCurrentChapter(); });
    connect(m_analyze, &QPushButton::clicked, this, [&research] { research.analyzeSelectedResearch(); });

    // A cooldown ends without any change being announced: while blocked the
    // button looks again each second.
    m_blockTimer = new QTimer(this);
    m_blockTimer->setInterval(1000);
    connect(m_blockTimer, &QTimer::timeout, this, &ResearchMiniPanel::refreshAnalyzeButton);

    // The topic drops its kept chapter evidence on the same announcements the
    // panel follows; asking once first connects it ahead of the panel, so the
    // panel never reads a list about to be dropped.
    research.currentChapterResearchEvidence();
    connect(&research, &Topic::changed, this, &ResearchMiniPanel::onResearchChanged);
    ChaptersTopic &chapters = model.chapters();
    connect(&chapters, &Topic::changed, this, [this, &chapters](const PublishedBase *property) {
        if (property == &chapters.currentChapterContext)
            rebuild();
    });
    NovelSettingsTopic &settings = model.novelSettings();
    connect(&settings, &Topic::changed, this, [this, &settings](const PublishedBase *property) {
        if (property == &settings.novelSettings)
            rebuild();
    });
    connect(&model.aiRuns(), &Topic::changed, this, &ResearchMiniPanel::refreshAnalyzeButton);

    rebuild();
    refreshAnalyzeButton();
}

ResearchMiniPanel::~ResearchMiniPanel() = default;

void ResearchMiniPanel::onResearchChanged(const PublishedBase *property)
{
    ResearchTopic &research = m_model.research();
    if (property == &research.researchLibrary || property == &research.researchFilterText) {
        rebuild();
    } else if (property == &research.selectedResearchID) {
        refreshSelection();
        refreshLines();
    } else if (property == &research.markItDownJobCount) {
        refreshLines();
    }
}

void ResearchMiniPanel::rebuild()
{
    ++m_rebuilds;
    ResearchTopic &research = m_model.research();
    const QList<ResearchItem> evidence = research.currentChapterResearchEvidence();
    const bool linked = !evidence.isEmpty();
    const QList<ResearchItem> cards = linked ? evidence : research.visibleResearchItems().mid(0, kRecentCount);

    if (auto *subtitle = m_header->findChild<QLabel *>(u"sectionSubtitle"_s)) {
        const QString &text = linked ? kLinkedSubtitle : kRecentSubtitle;
        if (subtitle->text() != text)
            subtitle->setText(text);
    }

    // A card listed twice under one id keeps its first row.
    QList<ResearchItem> rows;
    rows.reserve(cards.size());
    QStringList order;
    order.reserve(cards.size());
    QSet<QString> listed;
    listed.reserve(cards.size());
    for (const ResearchItem &card : cards) {
        if (listed.contains(card.id))
            continue;
        listed.insert(card.id);
        order.append(card.id);
        rows.append(card);
    }
    // The model changes only what moved: the same cards in the same order
    // are drawn again where they changed, another list resets the rows (the
    // list view is never deleted, so a row's own menu may change the library).
    m_cards->setCards(rows);
    m_order = order;
    m_list->setHidden(order.isEmpty());
    m_empty->setHidden(!order.isEmpty());
    static_cast<FittedList *>(m_list)->layoutRowsNow();
    refreshSelection();
    refreshLines();
}

void ResearchMiniPanel::refreshSelection()
{
    const std::optional<QString> &selected = m_model.research().selectedResearchID();
    const int row = selected ? m_cards->rowOf(*selected) : -1;
    QItemSelectionModel *selection = m_list->selectionModel();
    const QModelIndex target = row >= 0 ? m_cards->index(row) : QModelIndex();
    if (selection->currentIndex() == target && (row < 0 || selection->isSelected(target)))
        return;
    m_syncing = true;
    if (target.isValid())
        selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    else
        selection->clear();
    m_syncing = false;
}

void ResearchMiniPanel::onCurrentChanged(const QModelIndex &current)
{
    if (m_syncing || !current.isValid())
        return;
    if (!selectResearchCardOfRow(m_model.research(), current))
        QMetaObject::invokeMethod(this, &ResearchMiniPanel::refreshSelection, Qt::QueuedConnection);
}

void ResearchMiniPanel::refreshLines()
{
    const ResearchTopic &research = m_model.research();
    m_strip->setLines({researchEvidenceBoundaryText(), research.researchLocalReadRouteLine(), research.researchAIReadRouteLine(),
                       research.researchMarkItDownRouteLine()});
}

void ResearchMiniPanel::refreshAnalyzeButton()
{
    const QString reason = m_model.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::researchAnalysis, Clock::now());
    const bool free = reason.isEmpty();
    if (m_analyze->isEnabled() != free)
        m_analyze->setEnabled(free);
    if (m_analyze->toolTip() != reason)
        m_analyze->setToolTip(reason);
    if (free)
        m_blockTimer->stop();
    else if (!m_blockTimer->isActive())
        m_blockTimer->start();
}

QStringList ResearchMiniPanel::rowIDs() const
{
    return m_order;
}

QString ResearchMiniPanel::subtitle() const
{
    const auto *label = m_header->findChild<QLabel *>(u"sectionSubtitle"_s);
    return label ? label->text() : QString();
}

QModelIndex ResearchMiniPanel::rowIndex(const QString &id) const
{
    const int row = m_cards->rowOf(id);
    return row >= 0 ? m_cards->index(row) : QModelIndex();
}

QMenu *ResearchMiniPanel::makeRowMenu(const QString &id)
{
    if (m_cards->rowOf(id) < 0)
        return nullptr;
    auto *menu = new QMenu(m_list);
    menu->setObjectName(u"researchRowMenu"_s);
    AppModel &model = m_model;
    // Each entry looks the card up again when chosen: the library may have
    // changed while the menu was open.
    const auto card = [&model, id]() -> std::optional<ResearchItem> {
        if (const ResearchItem *stored = model.research().researchCard(id))
            return *stored;
        return std::nullopt;
    };
    QAction *open = menu->addAction(symbolIcon(u"sidebar.right"_s), u"打开资料详情"_s);
    connect(open, &QAction::triggered, menu, [&model, card] {
        const std::optional<ResearchItem> item = card();
        if (!item)
            return;
        model.research().selectResearchItem(*item);
        model.shell().showRightPanel(RightPanelMode::research, u"已打开资料面板"_s);
    });
    addResearchRowLinkAndDeleteActions(menu, model, id);
    return menu;
}
