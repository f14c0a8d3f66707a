/*
 * Shows one folder's chapter cards as a card board, an outline table or a continuous reading page,
 * under a shared header, filter bar and footer. A load runs in two stages: a background task
 * prepares the cards, which adoptCards takes and rederive narrows by focus and filter for the
 * boards, then a second task brings snapshot and memory states. Each load takes a new
 * m_generation, and results carrying an older one are dropped. Mode, filter and focus live in the
 * model's topics; the view redraws when a topic reports a change.
 */
#include "ui/threadboard/ContainerWorkspaceViews.h"

#include <utility>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/MainThreadSteps.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardsPreparation.h"
#include "chapters/ThreadboardRequests.h"
#include "overview/BookStatusRecords.h"
#include "storygraph/StorygraphTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/threadboard/ContainerCardsBoard.h"
#include "ui/threadboard/ContainerChapterInspector.h"
#include "ui/threadboard/ContainerOutlineBoard.h"
#include "ui/threadboard/ContainerScriveningsBoard.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"
#include "ui/threadboard/ThreadboardStatusStrip.h"
#include "ui/threadboard/ThreadboardSupportViews.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// raw doubles as the segment's label, the tail of its object name and the footer's mode text,
// while longTitle appears only in the subtitle of a manuscript folder.
struct ModeRow {
    ContainerWorkspaceMode mode;
    QString raw;
    QString symbol;
    QString longTitle;
};

// The order here is the order of the picker's segments, and the first row is also what modeRow
// falls back to. The list is built once and handed out by reference, so modeRow can return a
// reference to a row.
const QList<ModeRow> &modeRows()
{
    static const QList<ModeRow> rows{
        {ContainerWorkspaceMode::cards, QStringLiteral("Threadboard"), QStringLiteral("rectangle.grid.2x2"),
         QStringLiteral("Threadboard（章节工程板）")},
        {ContainerWorkspaceMode::outline, QStringLiteral("Outliner"), QStringLiteral("tablecells"),
         QStringLiteral("Outliner（大纲总览）")},
        {ContainerWorkspaceMode::scrivenings, QStringLiteral("连读"), QStringLiteral("doc.text.magnifyingglass"),
         QStringLiteral("连读")},
    };
    return rows;
}

const ModeRow &modeRow(ContainerWorkspaceMode mode)
{
    for (const ModeRow &row : modeRows()) {
        if (row.mode == mode)
            return row;
    }
    return modeRows().first();
}

// What the snapshot safety job reads: the index kept by the history topic
// while its file is unchanged, else the file read on the pool.
struct SnapshotSafetyOutcome {
    ContainerSnapshotSafety safety;
    // Filled only when the job itself read the file and the read succeeded. Together with the
    // fingerprint taken before that read, it lets the main thread keep the index for later loads.
    std::optional<FileSnapshotIndex> readIndex;
    QString indexFingerprint;
    // The memory status inputs of a manuscript folder's cards.
    std::optional<ChaptersTopic::ChapterCardProjectionPreparation> memory;
};

} // namespace

// The outline page and the reading board are not made here but when first needed. The connections
// come after the widgets they redraw, and setContainerURL comes last because it refreshes the
// header, the boards and the footer.
ContainerWorkspaceView::ContainerWorkspaceView(AppModel &model, const QString &containerURL, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("containerWorkspace.root"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 8);
    column->setSpacing(8);

    // Header: icon, title block, mode picker, chip.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new NORVELLEGlassIconTile(QStringLiteral("folder.fill"), 34, toneColor(ToneColor::accent), false,
                                                18.0 / 34.0, this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new MiddleElidedLabel(this);
    m_title->setObjectName(QStringLiteral("containerTitle"));
    styleText(m_title, ToneColor::primary, 2, true);
    m_subtitle = new MiddleElidedLabel(this);
    m_subtitle->setObjectName(QStringLiteral("containerSubtitle"));
    styleText(m_subtitle, ToneColor::secondary, 0, false);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    // The title row and the controls side by side, or the controls under the title when narrow.
    m_headerBox = new QBoxLayout(QBoxLayout::LeftToRight);
    m_headerBox->setSpacing(8);
    m_headerBox->addLayout(header, 1);
    auto *controls = new QHBoxLayout;
    controls->setSpacing(10);
    m_headerBox->addLayout(controls);

    auto *picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("containerWorkspace.modePicker"));
    picker->setAccessibleName(QStringLiteral("容器视图"));
    picker->setAccessibleDescription(QStringLiteral("切换容器视图只改变当前文件夹的查看方式，不会修改正文"));
    picker->setToolTip(QStringLiteral("切换容器视图：Threadboard 看章节卡片，Outliner 看逐章状态表，连读看正文预览。"
                                      "切换只改变视图，不改正文。"));
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_modes = new QButtonGroup(this);
    m_modes->setExclusive(true);
    for (const ModeRow &row : modeRows()) {
        auto *segment = new QToolButton(picker);
        segment->setObjectName(QStringLiteral("containerWorkspace.mode.") + row.raw);
        segment->setText(row.raw);
        segment->setIcon(symbolIcon(row.symbol));
        segment->setProperty("symbol", row.symbol);
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segments->addWidget(segment);
        // The mode's integer value is the button id, which the click handler, modeButton and
        // refreshHeader use to get from a button to a mode and back.
        m_modes->addButton(segment, int(row.mode));
    }
    picker->setFixedWidth(260);
    m_picker = picker;
    controls->addWidget(picker);
    // Only the topic is written here; the redraw comes back through its change signal. idClicked
    // fires for clicks and not for setChecked, so refreshHeader can check a button without setting
    // the mode again.
    connect(m_modes, &QButtonGroup::idClicked, this,
            [this](int id) { m_model.chapters().containerWorkspaceMode = ContainerWorkspaceMode(id); });
    m_chip = new ContainerInfoChip(this);
    m_chip->setObjectName(QStringLiteral("containerWorkspace.chip"));
    controls->addWidget(m_chip);
    controls->addStretch(0);
    column->addLayout(m_headerBox);

    // The status strip and the filter bar of a manuscript folder go above and below the banner.
    m_statusStrip = new ThreadboardStatusStrip(model, this);
    m_statusStrip->hide();
    column->addWidget(m_statusStrip);
    m_banner = new StorygraphThreadboardFocusBanner(model, this);
    m_banner->hide();
    column->addWidget(m_banner);
    // The batch actions ask their questions first: the composer's, the order rewrite's.
    ContainerChapterFilterBar::Actions actions;
    // The action lambdas hold the model by reference, so it has to outlive the filter bar. The
    // worklist and the memory batch take the filtered cards and so act on what the filter lets
    // through.
    actions.worklist = [&model](const ContainerChapterFilterBar::Inputs &in, ContainerChapterFilter filter) {
        handOffFilteredWorklist(model, in.filteredCards, filter, in.resolver);
    };
    actions.batchMemory = [&model](const ContainerChapterFilterBar::Inputs &in) {
        handOffBatchMemory(model, in.filteredCards, in.resolver);
    };
    actions.lockOrder = [&model](const ContainerChapterFilterBar::Inputs &in) {
        rewriteBinderOrderAfterAsking(model, BinderOrderRewriteKind::lockToThreadboard, in.containerURL, in.allCards);
    };
    actions.calibrate = [&model](const ContainerChapterFilterBar::Inputs &in) {
        rewriteBinderOrderAfterAsking(model, BinderOrderRewriteKind::calibrateByChapterNumber, in.containerURL,
                                      in.allCards);
    };
    m_filterBar = new ContainerChapterFilterBar(model, std::move(actions), this);
    m_filterBar->hide();
    column->addWidget(m_filterBar);

    // The loading state goes in first and so is the page the stack shows at the start. The outline
    // page and the reading board join the stack when their mode is first shown.
    m_content = new QStackedWidget(this);
    m_loadingState = new ContainerLoadingState(m_content);
    m_content->addWidget(m_loadingState);
    // The cast is unchecked and holds because makeModeBoard returns a ContainerCardsBoard for the
    // cards mode; a change to that branch has to be matched here.
    m_board = static_cast<ContainerCardsBoard *>(makeModeBoard(model, ContainerWorkspaceMode::cards, m_content));
    m_content->addWidget(m_board);
    column->addWidget(m_content, 1);
    // The id is only recorded; rederive and refreshOutline hand it to the boards the next time
    // they run.
    connect(m_board, &ContainerCardsBoard::selectionChanged, this, [this](const QString &id) { m_selected = id; });
    connect(m_board, &ContainerCardsBoard::moveRequested, this, &ContainerWorkspaceView::moveCard);

    auto *footer = new QHBoxLayout;
    m_footer = footer;
    footer->setSpacing(12);
    m_words =
        toneLabel(QString(), ToneColor::secondary, 0, false, this, QStringLiteral("containerWorkspace.wordCount"));
    m_status = toneLabel(QString(), ToneColor::secondary, 0, false, this, QStringLiteral("containerWorkspace.status"));
    // Ignored keeps a long status text from forcing the row wider. The label takes the stretch
    // room, and refreshFooter shortens the text to fit it.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_footerMode =
        toneLabel(QString(), ToneColor::secondary, 0, false, this, QStringLiteral("containerWorkspace.mode"));
    m_footerMode->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->addWidget(symbolLabel(QStringLiteral("textformat.size"), ToneColor::secondary, 11, this));
    footer->addWidget(m_words);
    m_statusIcon = symbolLabel(QStringLiteral("checkmark.circle"), ToneColor::secondary, 11, this);
    footer->addWidget(m_statusIcon);
    footer->addWidget(m_status, 1);
    footer->addWidget(m_footerMode);
    column->addLayout(footer);

    // The signal carries the address of the changed property, and the handler picks the cheapest
    // sufficient answer: a new revision may need a load, a filter change only a new derivation
    // from m_allCards, a mode change only the parts that depend on the mode.
    connect(&model.chapters(), &Topic::changed, this, [this](const PublishedBase *property) {
        const ChaptersTopic &chapters = m_model.chapters();
        if (property == &chapters.containerWorkspaceRevision) {
            reloadIfKeyChanged();
        } else if (property == &chapters.containerWorkspaceMode) {
            // The outline is fed before refreshContent raises its page, so the page does not come
            // up with the inputs of an earlier visit.
            refreshOutline();
            refreshInspector();
            refreshHeader();
            refreshContent();
            refreshFooter();
        } else if (property == &chapters.containerChapterFilter) {
            rederive();
        } else if (property == &chapters.binderOrderWriteRunning) {
            m_board->setMoveBusy(chapters.binderOrderWriteRunning());
        } else if (property == &chapters.binderOrderWritten) {
            placeCardsByTheWrittenOrder();
        }
    });
    // The snapshot revision is part of the load key, so a new one leads to a full load and not
    // only to a second safety task.
    connect(&model.history(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.history().snapshotRevision)
            reloadIfKeyChanged();
    });
    connect(&model.storygraph(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.storygraph().storygraphMatrixFocus)
            rederive();
    });
    connect(&model.shell(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.shell().statusText)
            refreshFooter();
    });
    // The view is not visible yet inside its constructor, so this fills the widgets but starts no
    // load; showEvent starts the first one.
    setContainerURL(containerURL);
}

// Either task may still be working when the view goes. Cancelling lets a job that checks its
// handle stop early, since nobody is left to receive its result.
ContainerWorkspaceView::~ContainerWorkspaceView()
{
    m_loadTask.cancel();
    m_safetyTask.cancel();
}

// Callers cast the cards and outline boards to their concrete types without a check, so those
// branches must keep returning them. The return after the switch covers a value outside the
// enumerators, which is possible because the click handler makes the mode from a plain integer.
QWidget *ContainerWorkspaceView::makeModeBoard(AppModel &model, ContainerWorkspaceMode mode, QWidget *parent)
{
    switch (mode) {
    case ContainerWorkspaceMode::cards:
        return new ContainerCardsBoard(model, parent);
    case ContainerWorkspaceMode::outline:
        return new ContainerOutlineBoard(model, parent);
    case ContainerWorkspaceMode::scrivenings:
        // Starts with no folder and no cards; refreshContent hands both over whenever it shows
        // this board.
        return new ContainerScriveningsBoard(model, QString(), {}, 4200, parent);
    }
    return new ContainerCardsBoard(model, parent);
}

// The path is brought to a standard form first, because the comparison with the root and the load
// key treat paths as plain strings. m_manuscript governs the focus, the filter, the status strip
// and the memory resolver, so it has to be settled before rederive runs.
void ContainerWorkspaceView::setContainerURL(const QString &containerURL)
{
    m_containerURL = standardizedPath(containerURL);
    const VaultTopic &vault = m_model.vault();
    const QString root = standardizedPath(vault.projectRoot());
    // The vault folder itself and folders outside it are never manuscript folders.
    const QString relative = vault.vaultRelativePath(m_containerURL);
    m_manuscript = !root.isEmpty() && m_containerURL != root && isSameOrBelowPath(m_containerURL, root) &&
                   !relative.isEmpty() && m_model.chapters().liesInManuscriptRoot(relative);
    refreshHeader();
    rederive();
    refreshStatusStrip();
    // A hidden view skips the load, and showEvent makes up for it.
    if (isVisible())
        reloadIfKeyChanged();
}

// Identifies the state a load reads. For /book/one at workspace revision 3 and snapshot revision 7
// the key is "/book/one::3::7"; when the snapshot revision moves to 8 the key differs, and that
// calls for a new load.
QString ContainerWorkspaceView::cardsLoadKey() const
{
    return m_containerURL + QStringLiteral("::") + QString::number(m_model.chapters().containerWorkspaceRevision()) +
           QStringLiteral("::") + QString::number(m_model.history().snapshotRevision());
}

// A nullopt clears the selection. The id may belong to a card that is not shown; selectedCard then
// finds nothing and the inspector stays hidden.
void ContainerWorkspaceView::setSelectedCardID(const std::optional<QString> &id)
{
    m_selected = id;
    rederive();
}

QLabel *ContainerWorkspaceView::titleLabel() const
{
    return m_title;
}

QLabel *ContainerWorkspaceView::subtitleLabel() const
{
    return m_subtitle;
}

QToolButton *ContainerWorkspaceView::modeButton(ContainerWorkspaceMode mode) const
{
    return qobject_cast<QToolButton *>(m_modes->button(int(mode)));
}

QWidget *ContainerWorkspaceView::loadingState() const
{
    return m_loadingState;
}

// Null means that the loading page is up, not that a board has yet to be made.
QWidget *ContainerWorkspaceView::currentBoard() const
{
    return m_content->currentWidget() == m_loadingState ? nullptr : m_content->currentWidget();
}

void ContainerWorkspaceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Under 760 points: tighter margins, the narrow picker, the controls
    // under the title and the footer without the status line.
    const bool compact = width() < 760;
    layout()->setContentsMargins(compact ? QMargins(10, 6, 10, 6) : QMargins(14, 10, 14, 8));
    m_picker->setFixedWidth(compact ? 210 : 260);
    // Three labels with their symbols do not fit in 210 points: the narrow
    // picker shows the labels alone (the symbols stay in the wide one).
    for (QAbstractButton *segment : m_modes->buttons()) {
        if (auto *tool = qobject_cast<QToolButton *>(segment))
            tool->setToolButtonStyle(compact ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    }
    m_headerBox->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_status->setVisible(!compact);
    m_statusIcon->setVisible(!compact);
    // Without the status line its room goes to the mode name, drawn at the row's end.
    m_footer->setStretchFactor(m_footerMode, compact ? 1 : 0);
    // The inspector sits beside the Outliner only while the workspace is wide enough.
    refreshInspector();
}

// hideEvent clears m_runningKey, so coming back on screen starts a load even when neither revision
// has moved.
void ContainerWorkspaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // On screen again: the cards are read again (from the caches while nothing changed).
    if (m_runningKey != cardsLoadKey())
        startLoad();
}

void ContainerWorkspaceView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The next show counts as new, and its load again waits for a first paint.
    m_framed = false;
    // A load still waiting for its first frame has no task to ask, so it is recognised by
    // m_loadAfterFrame matching the current generation. Raising the generation makes a late
    // result, or a turn already posted by paintEvent, fail its check and do nothing.
    if (m_loadTask.isRunning() || m_safetyTask.isRunning() || (m_loadAfterFrame && m_loadAfterFrame == m_generation)) {
        m_loadTask.cancel();
        m_safetyTask.cancel();
        ++m_generation;
        m_runningKey.clear();
        m_loading = false;
    }
    // With m_loadedKey empty, placeCardsByTheWrittenOrder leaves the cards alone until another
    // load is adopted. m_allCards is kept, so the next show has cards to draw while it reads
    // again.
    m_loadedKey.clear();
    m_runningKey.clear();
}

void ContainerWorkspaceView::reloadIfKeyChanged()
{
    if (!isVisible())
        return;
    const QString key = cardsLoadKey();
    // m_runningKey stays set after its load has ended, so a repeated signal with unchanged
    // revisions starts nothing, whether that load is still running, was adopted or gave up.
    if (key == m_runningKey)
        return;
    startLoad();
}

void ContainerWorkspaceView::startLoad()
{
    m_loadTask.cancel();
    m_safetyTask.cancel();
    // Cancelling alone does not cover a job that has finished and whose result is already on its
    // way; the new number is what rules that result out.
    const int generation = ++m_generation;
    m_runningKey = cardsLoadKey();
    ++m_loadsStarted;
    m_loading = true;
    // These read m_loading: the chip turns to the hourglass, while refreshContent leaves cards
    // that are already there on screen.
    refreshHeader();
    refreshContent();
    refreshStatusStrip();
    // Just shown: the job starts after the first frame, which shows the
    // loading state (on one core it would share the processor with the
    // turns that make and paint the board).
    if (!m_framed) {
        m_loadAfterFrame = generation;
        return;
    }
    startCardsJob(generation);
}

void ContainerWorkspaceView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // exchange marks the view as framed and returns the earlier value, so only the first paint
    // after a show gets past this line. The generation test leaves out a waiting load that has
    // since been replaced.
    if (std::exchange(m_framed, true) || !m_loadAfterFrame || m_loadAfterFrame != m_generation)
        return;
    runInTurnOfItsOwn(this, [this, generation = m_generation] {
        // Checked again because a hide or a newer load may have come before this turn. Either one
        // raises m_generation, and a job started for the old number would only produce a result
        // that adoptCards drops.
        if (generation == m_generation && m_loadAfterFrame == generation && m_loading)
            startCardsJob(generation);
    });
}

void ContainerWorkspaceView::startCardsJob(int generation)
{
    // Zero means that no load is waiting for a frame.
    m_loadAfterFrame = 0;
    // The kept texts are gathered only when the folder's files changed (the adoption then asks again).
    std::function<ContainerCardsPreparation(const TaskHandle &)> prepare =
        m_model.chapters().containerCardsPreparation(m_containerURL, false);
    // The first function runs in the task and captures no pointer to the view, only the
    // preparation made above and the gate, which runs first when one is set. The second receives
    // the result and is the one that may use the view.
    m_loadTask = startDetachedTask<ContainerCardsPreparation>(
        this,
        [prepare = std::move(prepare), gate = m_gate](const TaskHandle &handle) {
            if (gate)
                gate();
            return prepare(handle);
        },
        [this, generation](ContainerCardsPreparation prepared) { adoptCards(std::move(prepared), generation, false); },
        TaskPriority::userInitiated);
}

// There are three ways out. Adopted cards are shown and the second stage starts; a first stale
// result is prepared once more under the same generation; any other outcome, a second stale one
// included, ends the load. The retried flag keeps a folder that goes on changing from looping
// here.
void ContainerWorkspaceView::adoptCards(ContainerCardsPreparation prepared, int generation, bool retried)
{
    if (generation != m_generation)
        return;
    AdoptedContainerCards adopted = m_model.chapters().adoptContainerCards(std::move(prepared));
    if (adopted.outcome == AdoptedContainerCards::Outcome::stale && !retried) {
        // The folder's files changed, or the kept cards it counted on went meanwhile: prepared
        // again with the kept texts, built this time.
        std::function<ContainerCardsPreparation(const TaskHandle &)> prepare =
            m_model.chapters().containerCardsPreparation(m_containerURL);
        m_loadTask = startDetachedTask<ContainerCardsPreparation>(
            this,
            [prepare = std::move(prepare), gate = m_gate](const TaskHandle &handle) {
                if (gate)
                    gate();
                return prepare(handle);
            },
            [this, generation](ContainerCardsPreparation again) { adoptCards(std::move(again), generation, true); },
            TaskPriority::userInitiated);
        return;
    }
    if (adopted.outcome != AdoptedContainerCards::Outcome::adopted) {
        // The cards of the previous load stay in place. m_runningKey stays too, so the next
        // attempt comes with a changed key or the next show, not with a repeated signal.
        m_loading = false;
        refreshHeader();
        refreshContent();
        refreshStatusStrip();
        return;
    }
    m_allCards = std::move(adopted.cards);
    m_offersBackfill = adopted.canBackfillFirstChapter;
    // This is the key from the start of the load, not one built now, so it names the state the
    // cards were asked for.
    m_loadedKey = m_runningKey;
    m_loading = false;
    // Until the memory inputs are in, the cards keep the last load's resolver.
    if (!m_manuscript)
        m_resolver = ChapterMemoryStatusResolver();
    rederive();
    refreshStatusStrip();
    // Started once the cards are up, so that reading the snapshot index does not hold them back.
    startSnapshotSafety(generation);
}

// Second stage of a load. What the job needs is gathered here first, the task works out snapshot
// states and memory inputs, and the last function hands both to the board without deriving the
// card list again, unless a chapter filter is on.
void ContainerWorkspaceView::startSnapshotSafety(int generation)
{
    HistoryTopic &history = m_model.history();
    const QString root = standardizedPath(m_model.vault().projectRoot());
    const QString indexPath = ProjectVaultPaths(root).fileSnapshotIndexFile();
    // Taken before the file is read, so that a write during the read shows as a different
    // fingerprint when the result arrives.
    const QString fingerprint = Hashing::fileSetFingerprint({indexPath});
    std::optional<FileSnapshotIndex> kept;
    // The kept index counts only while the fingerprint it was loaded under still matches the file;
    // otherwise kept stays empty and the job reads the file.
    if (fingerprint == history.fileSnapshotIndexLoadSignature && history.fileSnapshotIndexCache)
        kept = history.fileSnapshotIndexCache;
    std::function<ChaptersTopic::ChapterCardProjectionPreparation()> memory;
    // An empty function tells the job to skip the memory inputs: a plain folder does not use them,
    // and without cards there is nothing to prepare.
    if (m_manuscript && !m_allCards.isEmpty())
        memory = m_model.chapters().chapterCardProjectionPreparation(m_allCards);
    m_safetyTask = startDetachedTask<SnapshotSafetyOutcome>(
        this,
        [root, indexPath, fingerprint, kept, cards = m_allCards, gate = m_gate,
         memory = std::move(memory)](const TaskHandle &handle) {
            if (gate)
                gate();
            SnapshotSafetyOutcome outcome;
            if (memory)
                outcome.memory = memory();
            FileSnapshotIndex index;
            if (kept) {
                index = *kept;
            } else {
                // A damaged index is left to the history's own loader, which sets it aside.
                StoreRead<FileSnapshotIndex> read = readJsonStore<FileSnapshotIndex>(indexPath);
                if (read.loaded()) {
                    index = read.value;
                    outcome.readIndex = read.value;
                    outcome.indexFingerprint = fingerprint;
                }
            }
            // After a failed read the index is still a default one, and the check runs against
            // that. The lambda lets the pass end early when a newer load or a hide cancels the
            // task.
            outcome.safety = containerSnapshotSafety(root, index, cards, [handle] { return handle.isCancelled(); });
            return outcome;
        },
        [this, generation](SnapshotSafetyOutcome outcome) {
            if (generation != m_generation)
                return;
            HistoryTopic &historyTopic = m_model.history();
            // The index is kept only if the topic still has none and the file has the same
            // fingerprint as before the read. Without these tests a late job could replace a newer
            // index or store an old one as current. The states computed from it are used below
            // either way.
            if (outcome.readIndex && !historyTopic.fileSnapshotIndexCache &&
                Hashing::fileSetFingerprint(
                    {ProjectVaultPaths(m_model.vault().projectRoot()).fileSnapshotIndexFile()}) ==
                    outcome.indexFingerprint) {
                historyTopic.fileSnapshotIndexCache = std::move(outcome.readIndex);
                historyTopic.fileSnapshotIndexLoadSignature = outcome.indexFingerprint;
            }
            m_safety = std::move(outcome.safety.byCardID);
            m_projectSnapshotCount = outcome.safety.projectSnapshotCount;
            if (m_manuscript) {
                ChaptersTopic &chapters = m_model.chapters();
                std::optional<ChapterMemoryStatusResolver> resolver;
                if (outcome.memory)
                    resolver = chapters.adoptChapterCardProjection(std::move(*outcome.memory));
                // What the preparation counted on went meanwhile: made here (rare).
                m_resolver = resolver ? std::move(*resolver) : chapters.chapterCardProjectionInputs(m_allCards);
                // With the filter at all, memory states have no say in which cards are shown, so
                // the lighter redraw further down is enough.
                if (chapters.containerChapterFilter() != ContainerChapterFilter::all) {
                    // A memory filter may admit other cards now.
                    rederive();
                    refreshStatusStrip();
                    return;
                }
            }
            // The cards stay: the statuses and snapshot lines of those on screen are drawn again.
            m_board->setMemoryAndSnapshotSafety(m_resolver, m_safety);
            refreshStatusStrip();
        },
        TaskPriority::userInitiated);
}

void ContainerWorkspaceView::placeCardsByTheWrittenOrder()
{
    // A move's first change: the shown cards in the order just written, in
    // a turn of their own and from what is kept (the reload the revision
    // asks for afterwards reads the folder again).
    if (!isVisible() || !m_manuscript || m_loadedKey.isEmpty())
        return;
    // The key is captured so that the turn does nothing if a hide has cleared m_loadedKey, or a
    // load with another key has been adopted, before it runs.
    runInTurnOfItsOwn(this, [this, key = m_loadedKey] {
        if (!isVisible() || key != m_loadedKey)
            return;
        std::optional<QList<ContainerCard>> placed = m_model.chapters().keptContainerCardsInOrder(m_containerURL);
        // A list that shares its data with m_allCards is the one already held, so nothing has to
        // be derived again. A nullopt leaves the new order to the reload.
        if (!placed || placed->isSharedWith(m_allCards))
            return;
        m_allCards = std::move(*placed);
        rederive();
        refreshStatusStrip();
    });
}

void ContainerWorkspaceView::refreshHeader()
{
    m_title->setFullText(m_model.chapters().containerDisplayName(m_containerURL));
    const ModeRow &row = modeRow(m_model.chapters().containerWorkspaceMode());
    QString subtitle = m_manuscript ? row.longTitle : row.raw;
    const QString relative = m_model.vault().vaultRelativePath(m_containerURL);
    if (!relative.isEmpty())
        subtitle += QStringLiteral(" · ") + relative;
    m_subtitle->setFullText(subtitle);
    // The mode can change without a click in the picker, so the button follows the topic here; the
    // group is exclusive and unchecks the other one.
    if (QAbstractButton *button = m_modes->button(int(row.mode)); button && !button->isChecked())
        button->setChecked(true);
    // The chip counts the cards left by focus and filter: if 5 of 12 remain it reads "5 张". This
    // is why rederive calls refreshHeader only after filtering.
    if (m_loading)
        m_chip->setChip(QStringLiteral("加载中"), QStringLiteral("hourglass"), toneColor(ToneColor::secondary));
    else
        m_chip->setChip(QString::number(m_filteredCards.size()) + QStringLiteral(" 张"),
                        QStringLiteral("rectangle.stack"), toneColor(ToneColor::secondary));
}

// Narrows the cards in two steps, focus first and filter second, and passes the results on. It
// starts from m_allCards every time, so a wider filter brings cards back without a load. With 12
// cards, a focus matching 1 and a filter rejecting that one, m_focusedCards holds 1 card and
// m_filteredCards none.
void ContainerWorkspaceView::rederive()
{
    ChaptersTopic &chapters = m_model.chapters();
    const std::optional<StorygraphMatrixFocus> &focus = m_model.storygraph().storygraphMatrixFocus();
    m_focusedCards = m_allCards;
    if (m_manuscript && focus && !focus->chapterRelativePath.isEmpty()) {
        QList<ContainerCard> matching;
        for (const ContainerCard &card : std::as_const(m_allCards)) {
            if (card.relativePath == focus->chapterRelativePath)
                matching.append(card);
        }
        // The focus never empties the board.
        if (!matching.isEmpty())
            m_focusedCards = std::move(matching);
    }
    // The filter is kept in the topic and not per folder, so a plain folder has to bypass it here
    // or it would lose cards to a filter whose bar it does not show.
    m_filteredCards =
        m_manuscript ? chapters.filterContainerCards(m_focusedCards, chapters.containerChapterFilter(), &m_resolver)
                     : m_focusedCards;
    // Any focus brings up the banner in a manuscript folder, even when the focused chapter is not
    // among its cards and nothing was narrowed.
    m_banner->setVisible(m_manuscript && focus.has_value());
    m_filterBar->setVisible(m_manuscript);
    m_statusStrip->setVisible(m_manuscript);
    if (m_manuscript) {
        // The order's number check alone: the alignment's look-up of every
        // chapter file is the strip's, in a turn of its own.
        m_filterBar->setInputs({m_containerURL, m_focusedCards, m_filteredCards, m_resolver,
                                chapters.binderOrderNumberMismatchCount()});
    }
    if (focus)
        m_banner->setFocusValue(*focus);

    // refreshOutline fills the same fields for the Outliner, apart from focusedPath, so an input
    // that both boards need has to be added in both places.
    ContainerCardsBoard::Inputs inputs;
    inputs.containerURL = m_containerURL;
    inputs.cards = m_filteredCards;
    inputs.allCards = m_allCards;
    inputs.snapshotSafety = m_safety;
    inputs.resolver = m_resolver;
    inputs.manuscript = m_manuscript;
    inputs.offersBackfill = m_offersBackfill;
    if (m_manuscript && focus)
        inputs.focusedPath = focus->chapterRelativePath;
    m_board->setInputs(std::move(inputs));
    m_board->setMoveBusy(chapters.binderOrderWriteRunning());
    m_board->setSelectedCardID(m_selected);
    // These come last because they read m_filteredCards, for the outline's rows, the chip's count,
    // the reading page and the footer's word total.
    refreshOutline();
    refreshHeader();
    refreshContent();
    refreshFooter();
}

// Both refreshOutline and refreshContent call this before they use the page; the first call builds
// it and later ones return at once.
void ContainerWorkspaceView::ensureOutlinePage()
{
    if (m_outlinePage)
        return;
    AppModel &model = m_model;
    // The Outliner with the chapter inspector beside it, made when first
    // shown: the board in this turn, the inspector in a turn of its own after
    // the board's first frame (a step asked for now would take the turn
    // right behind that frame's paint, and the two one long turn).
    m_outlinePage = new QWidget(m_content);
    m_outlinePage->setObjectName(QStringLiteral("containerWorkspace.board.Outliner"));
    auto *outlineRow = new QHBoxLayout(m_outlinePage);
    outlineRow->setContentsMargins(0, 0, 0, 0);
    outlineRow->setSpacing(12);
    m_outline =
        static_cast<ContainerOutlineBoard *>(makeModeBoard(model, ContainerWorkspaceMode::outline, m_outlinePage));
    outlineRow->addWidget(m_outline, 1);
    m_content->addWidget(m_outlinePage);
    connect(
        m_outline, &ContainerOutlineBoard::firstFramePainted, this,
        [this, outlineRow] {
            // Until this turn runs m_inspector is null and refreshInspector returns at once, so
            // the call at the end catches up with a card selected in the meantime. The single-shot
            // connection keeps a second inspector from being made.
            runInTurnOfItsOwn(this, [this, outlineRow] {
                m_inspector = new ContainerChapterInspector(m_model, m_outlinePage);
                m_inspector->hide();
                outlineRow->addWidget(m_inspector);
                refreshInspector();
            });
        },
        Qt::SingleShotConnection);
    // The card board is given the selection as well, so that it is the same after a switch back to
    // the cards.
    connect(m_outline, &ContainerOutlineBoard::selectionChanged, this, [this](const QString &id) {
        m_selected = id;
        m_board->setSelectedCardID(m_selected);
        refreshInspector();
    });
    connect(m_outline, &ContainerOutlineBoard::moveRequested, this, &ContainerWorkspaceView::moveCard);
}

void ContainerWorkspaceView::refreshOutline()
{
    // Fed only while shown: switching to the Outliner feeds it then.
    if (m_model.chapters().containerWorkspaceMode() != ContainerWorkspaceMode::outline)
        return;
    ensureOutlinePage();
    ContainerOutlineBoard::Inputs inputs;
    inputs.containerURL = m_containerURL;
    inputs.cards = m_filteredCards;
    inputs.allCards = m_allCards;
    inputs.snapshotSafety = m_safety;
    inputs.resolver = m_resolver;
    inputs.manuscript = m_manuscript;
    inputs.offersBackfill = m_offersBackfill;
    m_outline->setInputs(std::move(inputs));
    m_outline->setSelectedCardID(m_selected);
    refreshInspector();
}

// Searches the filtered cards only. A selected card that the filter hides counts as not selected,
// but m_selected keeps its id, so it counts again once the filter lets it through.
std::optional<ContainerCard> ContainerWorkspaceView::selectedCard() const
{
    if (!m_selected)
        return std::nullopt;
    for (const ContainerCard &card : m_filteredCards) {
        if (card.id == *m_selected)
            return card;
    }
    return std::nullopt;
}

bool ContainerWorkspaceView::showsInspector() const
{
    return width() >= 760 && m_manuscript &&
           m_model.chapters().containerWorkspaceMode() == ContainerWorkspaceMode::outline && selectedCard();
}

void ContainerWorkspaceView::refreshInspector()
{
    if (!m_inspector)
        return;
    const std::optional<ContainerCard> card = showsInspector() ? selectedCard() : std::nullopt;
    // The contents are set before the widget is made visible, so it does not appear with the card
    // it showed last.
    if (card)
        m_inspector->setInspected(m_containerURL, *card, m_resolver.status(*card));
    m_inspector->setVisible(card.has_value());
}

// The strip's inputs are those of a load (its cards, flag, resolver, snapshot
// count), handed over when they change; a filter or focus change does not.
void ContainerWorkspaceView::refreshStatusStrip()
{
    // In a plain folder rederive hides the strip, so it is not fed there.
    if (m_manuscript)
        m_statusStrip->setInputs(m_allCards, m_loading, m_resolver, m_projectSnapshotCount);
}

void ContainerWorkspaceView::refreshContent()
{
    // The loading page is for a load that has nothing to show yet. During a reload the earlier
    // cards stay up, and the header's chip tells that a load is running.
    if (m_loading && m_allCards.isEmpty()) {
        m_content->setCurrentWidget(m_loadingState);
        return;
    }
    const ContainerWorkspaceMode mode = m_model.chapters().containerWorkspaceMode();
    if (mode == ContainerWorkspaceMode::cards) {
        m_content->setCurrentWidget(m_board);
        return;
    }
    if (mode == ContainerWorkspaceMode::outline) {
        ensureOutlinePage();
        m_content->setCurrentWidget(m_outlinePage);
        return;
    }
    // This is a reference into m_modeBoards, so the board made below is stored there and found
    // again on the next visit.
    QWidget *&board = m_modeBoards[int(mode)];
    if (!board) {
        board = makeModeBoard(m_model, mode, m_content);
        m_content->addWidget(board);
    }
    // The reading board gets its folder and cards nowhere else, so they are handed over on each
    // refresh while its mode is on.
    if (auto *reading = qobject_cast<ContainerScriveningsBoard *>(board))
        reading->setContainer(m_containerURL, m_filteredCards);
    m_content->setCurrentWidget(board);
}

void ContainerWorkspaceView::refreshFooter()
{
    // The written bodies' 字数 only, as the book's line in the sidebar counts
    // them: never an outline, a handoff, a settings file or a body that is
    // still a draft placeholder.
    qint64 words = 0;
    // The total follows the filter. A shown card with a draft of 3000 adds 3000, while one with a
    // wordCount of 500 and hasDraft false adds nothing.
    for (const ContainerCard &card : std::as_const(m_filteredCards)) {
        if (card.hasDraft && !card.draftURL.isEmpty())
            words += card.wordCount;
    }
    m_words->setText(QStringLiteral("字数 ") + QString::number(words));
    // The label may have little or no width before its first layout, so at least 40 pixels are
    // assumed: a width of 0 is elided as 40, a width of 300 as 300. The tooltip keeps the whole
    // text.
    m_status->setText(m_status->fontMetrics().elidedText(m_model.shell().statusText(), Qt::ElideRight,
                                                         std::max(40, m_status->width())));
    m_status->setToolTip(m_model.shell().statusText());
    m_footerMode->setText(modeRow(m_model.chapters().containerWorkspaceMode()).raw);
}

// The view changes nothing itself. The topic answers through binderOrderWriteRunning, which sets
// the board's busy state, and binderOrderWritten, on which placeCardsByTheWrittenOrder shows the
// new order ahead of the reload.
void ContainerWorkspaceView::moveCard(const ContainerCard &card, bool down)
{
    // Neighbours come from the container's whole list, not from what a filter or focus shows;
    // the order is written off the main thread.
    m_model.chapters().startMoveChapterInBinderOrder(card, m_containerURL, m_allCards, down);
}
