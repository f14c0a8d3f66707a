/*
 * Builds the task center page once and then keeps it in step with the topic. Changes arrive
 * through onTaskCenterChanged: status texts go straight to their labels, while changes of the
 * store or the selection are gathered by scheduleRefresh into one refreshNow. refreshNow computes
 * a listing from tasks, filters and selection, updates counts and texts, and rebuilds rows or
 * detail only when what they show has changed. Clicks on rows and menu commands act on the topic
 * and come back as changes; filters are the panel's own and redraw at once. syncExpandedStages
 * decides which stages the next detail opens with.
 */
#include "tasks/views/TaskCenterPanel.h"

#include <chrono>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/TaskStageGroups.h"
#include "tasks/views/TaskCenterStyle.h"
#include "tasks/views/TaskDetailView.h"
#include "ui/DesignComponents.h"
#include "ui/FlowLayout.h"

namespace {

// Limits only the rows drawn; the counts are taken from the full lists.
constexpr qsizetype kShownRows = 12;

QLabel *caption(const QString &text, ToneColor tone, int sizeStep, QWidget *parent, const QString &name = QString())
{
    return toneLabel(text, tone, sizeStep, false, parent, name);
}

QWidget *headline(const QString &icon, const QString &title, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(icon, ToneColor::primary, 16, box));
    auto *label = new QLabel(title, box);
    styleText(label, ToneColor::primary, 2, true);
    layout->addWidget(label);
    return box;
}

// The prefix plus the chosen case, or "全部" when the filter is unset: "状态：" without a value reads
// "状态：全部".
template <typename E>
QString filterLabel(const QString &prefix, const std::optional<E> &value)
{
    return prefix + (value ? rawValue(*value) : QStringLiteral("全部"));
}

} // namespace

TaskCenterPanel::TaskCenterPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("taskCenterPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new NORVELLESectionHeader(
        QStringLiteral("持久任务中心"),
        QStringLiteral("记录 AI 生成、资料理解、OCR、手稿导出等长任务的状态、日志和失败原因。"),
        QStringLiteral("checklist"), this));
    buildSummaryCard(layout);
    buildListCard(layout);
    // Only an empty frame with a layout is made here; refreshNow puts a detail view into it and
    // hides the card when no task is selected.
    m_detailCard = makeSectionCard(this);
    m_detailCard->setObjectName(QStringLiteral("detailCard"));
    auto *detailLayout = new QVBoxLayout(m_detailCard);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(10);
    layout->addWidget(m_detailCard);
    // Takes up the spare height, so the cards stay at the top of a tall page.
    layout->addStretch(1);

    connect(&m_model.taskCenter(), &Topic::changed, this, &TaskCenterPanel::onTaskCenterChanged);
    // Must stay last: refreshNow writes to the labels, the four tile counts, the retry entry and
    // the filter buttons without null checks, so both build methods and the detail card have to
    // come first.
    refreshNow();
}

void TaskCenterPanel::buildSummaryCard(QVBoxLayout *outer)
{
    SurfaceFrame *card = makeSectionCard(this);
    card->setObjectName(QStringLiteral("summaryCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->addWidget(headline(QStringLiteral("chart.bar"), QStringLiteral("任务概况"), card));
    header->addStretch(1);
    // The status line has a row of its own: beside the title, in a column this
    // narrow, a failure naming an address ran past its room.
    m_status = caption(QString(), ToneColor::secondary, 0, card, QStringLiteral("taskCenterStatus"));
    m_status->setWordWrap(true);
    // With the Ignored policy the text's own width does not count in the layout. The label takes
    // the width it is given and wraps within it, so a long message cannot widen the panel.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *menuButton = new QToolButton(card);
    menuButton->setObjectName(QStringLiteral("maintenanceMenu"));
    menuButton->setProperty("symbol", QStringLiteral("ellipsis.circle"));
    menuButton->setIcon(symbolIcon(QStringLiteral("ellipsis.circle")));
    menuButton->setText(QStringLiteral("⋯"));
    menuButton->setFixedSize(26, 26);
    menuButton->setAccessibleName(QStringLiteral("任务中心命令"));
    menuButton->setToolTip(QStringLiteral("任务中心维护命令"));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    m_maintenanceMenu = new QMenu(menuButton);
    menuButton->setMenu(m_maintenanceMenu);
    TaskCenterTopic &center = m_model.taskCenter();
    connect(m_maintenanceMenu->addAction(symbolIcon(QStringLiteral("arrow.clockwise")), QStringLiteral("刷新")),
            &QAction::triggered, this, &TaskCenterPanel::refreshCommand);
    m_retryEntry = m_maintenanceMenu->addAction(symbolIcon(QStringLiteral("arrow.clockwise.circle")),
                                                QStringLiteral("重试最近失败"));
    // The topic is captured by reference, while this as the context object ends the connection
    // when the panel is destroyed.
    connect(m_retryEntry, &QAction::triggered, this, [&center] { center.retryLatestFailedTask(); });
    m_maintenanceMenu->addSeparator();
    connect(m_maintenanceMenu->addAction(symbolIcon(QStringLiteral("checkmark.circle")), QStringLiteral("清理已结束")),
            &QAction::triggered, this, [&center] { center.clearFinishedTasks(); });
    connect(m_maintenanceMenu->addAction(symbolIcon(QStringLiteral("testtube.2")), QStringLiteral("运行本地烟测")),
            &QAction::triggered, this, [&center] { center.runLocalSmokeTest(); });
    connect(m_maintenanceMenu->addAction(symbolIcon(QStringLiteral("trash")), QStringLiteral("清空全部")),
            &QAction::triggered, this, &TaskCenterPanel::clearAllCommand);
    header->addWidget(menuButton);
    layout->addLayout(header);
    layout->addWidget(m_status);

    auto *tiles = new QGridLayout;
    tiles->setHorizontalSpacing(8);
    tiles->setVerticalSpacing(8);
    // The order is fixed: refreshNow writes the counts by index, 0 running, 1 succeeded, 2 failed,
    // 3 total. Moving a title here without changing it there would put numbers under the wrong
    // heading.
    const QList<std::pair<QString, ToneColor>> tileTitles{{QStringLiteral("运行中"), ToneColor::orange},
                                                          {QStringLiteral("成功"), ToneColor::green},
                                                          {QStringLiteral("失败"), ToneColor::red},
                                                          {QStringLiteral("总数"), ToneColor::secondary}};
    for (qsizetype i = 0; i < tileTitles.size(); ++i) {
        const auto &[title, tone] = tileTitles.at(i);
        auto *tile = new SurfaceFrame(card);
        // The four tiles share their object names; the title property tells them apart.
        tile->setObjectName(QStringLiteral("tile"));
        tile->setProperty("title", title);
        tile->setSurface(withOpacity(toneColor(tone), 0.055), NORVELLEDesignTokens::sectionRadius,
                         withOpacity(toneColor(tone), 0.15), 1, std::nullopt);
        auto *tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(10, 10, 10, 10);
        tileLayout->setSpacing(4);
        QLabel *count = caption(QStringLiteral("0"), tone, 3, tile, QStringLiteral("tileCount"));
        // Starts from the font that caption has set, so the larger size step is kept and only
        // weight and style hint change.
        QFont font = count->font();
        font.setWeight(QFont::DemiBold);
        font.setStyleHint(QFont::Monospace);
        count->setFont(font);
        tileLayout->addWidget(count);
        tileLayout->addWidget(caption(title, ToneColor::secondary, -1, tile, QStringLiteral("tileTitle")));
        m_tileCounts.append(count);
        // Fills two columns row by row: i = 0, 1, 2, 3 lands at (0,0), (0,1), (1,0), (1,1).
        tiles->addWidget(tile, int(i / 2), int(i % 2));
    }
    tiles->setColumnStretch(0, 1);
    tiles->setColumnStretch(1, 1);
    layout->addLayout(tiles);

    // The filters wrap onto a second line rather than run past the card.
    auto *filterBox = new QWidget(card);
    filterBox->setObjectName(QStringLiteral("filterBar"));
    auto *filterLayout = new FlowLayout(filterBox, 8, 6);
    filterLayout->setContentsMargins(0, 2, 0, 2);

    m_statusFilter = filterMenu(QStringLiteral("line.3.horizontal.decrease.circle"));
    m_statusFilter->setObjectName(QStringLiteral("statusFilter"));
    // Each filter action copies the current filters, changes its own field and passes the whole
    // set to setFilters, so the other two filters stay as they were.
    connect(m_statusFilter->menu()->addAction(QStringLiteral("全部状态")), &QAction::triggered, this, [this] {
        TaskCenterFilters f = m_filters;
        f.status.reset();
        setFilters(f);
    });
    m_statusFilter->menu()->addSeparator();
    for (NORVELLETaskStatus status : allCases<NORVELLETaskStatus>()) {
        // The status is captured by value because the action fires long after the loop variable is
        // gone. The kind and failure menus below do the same.
        connect(m_statusFilter->menu()->addAction(rawValue(status)), &QAction::triggered, this, [this, status] {
            TaskCenterFilters f = m_filters;
            f.status = status;
            setFilters(f);
        });
    }
    m_kindFilter = filterMenu(QStringLiteral("tray.full"));
    m_kindFilter->setObjectName(QStringLiteral("kindFilter"));
    connect(m_kindFilter->menu()->addAction(QStringLiteral("全部类型")), &QAction::triggered, this, [this] {
        TaskCenterFilters f = m_filters;
        f.kind.reset();
        setFilters(f);
    });
    m_kindFilter->menu()->addSeparator();
    for (NORVELLETaskKind kind : allCases<NORVELLETaskKind>()) {
        connect(m_kindFilter->menu()->addAction(rawValue(kind)), &QAction::triggered, this, [this, kind] {
            TaskCenterFilters f = m_filters;
            f.kind = kind;
            setFilters(f);
        });
    }
    m_failureFilter = filterMenu(QStringLiteral("exclamationmark.triangle"));
    m_failureFilter->setObjectName(QStringLiteral("failureFilter"));
    connect(m_failureFilter->menu()->addAction(QStringLiteral("全部失败类型")), &QAction::triggered, this, [this] {
        TaskCenterFilters f = m_filters;
        f.failure.reset();
        setFilters(f);
    });
    m_failureFilter->menu()->addSeparator();
    for (NORVELLETaskFailureCategory category : allCases<NORVELLETaskFailureCategory>()) {
        connect(m_failureFilter->menu()->addAction(rawValue(category)), &QAction::triggered, this, [this, category] {
            TaskCenterFilters f = m_filters;
            f.failure = category;
            setFilters(f);
        });
    }
    m_clearFilters = new QPushButton(QStringLiteral("清除筛选"), filterBox);
    m_clearFilters->setObjectName(QStringLiteral("clearFilters"));
    connect(m_clearFilters, &QPushButton::clicked, this, [this] { setFilters(TaskCenterFilters{}); });
    // filterMenu creates its buttons as children of the panel; they move into the filter bar here.
    // The casts give the list one element type, since the buttons are of two classes.
    for (QWidget *w : {static_cast<QWidget *>(m_statusFilter), static_cast<QWidget *>(m_kindFilter),
                       static_cast<QWidget *>(m_failureFilter), static_cast<QWidget *>(m_clearFilters)}) {
        w->setParent(filterBox);
        filterLayout->addWidget(w);
    }
    layout->addWidget(filterBox);

    m_smokeStatus = caption(QString(), ToneColor::secondary, 0, card, QStringLiteral("smokeTestStatus"));
    m_smokeStatus->setWordWrap(true);
    layout->addWidget(m_smokeStatus);
    outer->addWidget(card);
}

// Returns a button without text and with an empty menu that the button owns. The caller adds the
// actions; updateFilterLabels sets the text on the first refresh.
QToolButton *TaskCenterPanel::filterMenu(const QString &icon)
{
    auto *button = new QToolButton(this);
    button->setProperty("symbol", icon);
    button->setIcon(symbolIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(new QMenu(button));
    return button;
}

void TaskCenterPanel::buildListCard(QVBoxLayout *outer)
{
    SurfaceFrame *card = makeSectionCard(this);
    card->setObjectName(QStringLiteral("listCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(headline(QStringLiteral("list.bullet.rectangle"), QStringLiteral("最近任务"), card));
    header->addStretch(1);
    m_filteredCount = caption(QString(), ToneColor::secondary, -1, card, QStringLiteral("filteredCount"));
    header->addWidget(m_filteredCount);
    layout->addLayout(header);
    m_listText = caption(QString(), ToneColor::secondary, 0, card, QStringLiteral("listText"));
    m_listText->setWordWrap(true);
    layout->addWidget(m_listText);
    // The rows get a box and layout of their own, so refreshNow can replace or hide them without
    // touching the header or the text above.
    m_rowsBox = new QWidget(card);
    auto *rowsLayout = new QVBoxLayout(m_rowsBox);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(10);
    layout->addWidget(m_rowsBox);
    outer->addWidget(card);
}

// Redraws directly instead of through scheduleRefresh, so callers see the new rows and detail as
// soon as this returns.
void TaskCenterPanel::setFilters(const TaskCenterFilters &filters)
{
    m_filters = filters;
    refreshNow();
}

void TaskCenterPanel::updateFilterLabels()
{
    m_statusFilter->setText(filterLabel(QStringLiteral("状态："), m_filters.status));
    m_kindFilter->setText(filterLabel(QStringLiteral("类型："), m_filters.kind));
    m_failureFilter->setText(filterLabel(QStringLiteral("失败："), m_filters.failure));
    m_clearFilters->setVisible(m_filters.isActive());
}

// The changed property is recognised by its address. Both status texts are written at once and
// cost no redraw; the store and the selection lead to a scheduled one, and other properties are
// ignored.
void TaskCenterPanel::onTaskCenterChanged(const PublishedBase *property)
{
    const TaskCenterTopic &center = m_model.taskCenter();
    if (property == &center.taskCenterStatus) {
        m_status->setText(center.taskCenterStatus());
        return;
    }
    if (property == &center.smokeTestStatus) {
        m_smokeStatus->setText(center.smokeTestStatus());
        return;
    }
    if (property == &center.taskCenter || property == &center.selectedTaskID)
        scheduleRefresh();
}

void TaskCenterPanel::scheduleRefresh()
{
    // One operation changes the store, the selection and the status in a
    // row; the panel redraws once after them.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // A zero timer fires once control is back in the event loop, after the operation that made the
    // changes. With this as context, the call is dropped if the panel is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // A direct refreshNow may have run since the timer was set and cleared the flag; there is
        // then nothing left to draw.
        if (m_refreshPending)
            refreshNow();
    });
}

// Brings all parts of the page in line with the topic and may be called at any time after
// construction. Rows and detail are compared with what they show now, so a call without changes
// keeps the existing widgets. The order matters from the selection onward: stages are synced
// first, then the old detail is judged and removed, then a new one is built.
void TaskCenterPanel::refreshNow()
{
    // Cleared first, so a change that arrives during this redraw can schedule another one.
    m_refreshPending = false;
    const TaskCenterTopic &center = m_model.taskCenter();
    const QList<NORVELLETaskRecord> &tasks = center.taskCenter().tasks;
    const TaskCenterListing listing = taskCenterListing(tasks, m_filters, center.selectedTaskID());

    m_status->setText(center.taskCenterStatus());
    m_smokeStatus->setText(center.smokeTestStatus());
    // The tiles count the whole store, whatever the filters are.
    m_tileCounts[0]->setText(QString::number(taskCount(tasks, NORVELLETaskStatus::running)));
    m_tileCounts[1]->setText(QString::number(taskCount(tasks, NORVELLETaskStatus::succeeded)));
    m_tileCounts[2]->setText(QString::number(taskCount(tasks, NORVELLETaskStatus::failed)));
    m_tileCounts[3]->setText(QString::number(tasks.size()));
    m_retryEntry->setEnabled(hasRetryableFailedTask(tasks));
    updateFilterLabels();

    m_filteredCount->setVisible(m_filters.isActive());
    // Counts the matches, not the rows drawn: with 30 matching tasks it says 30 while 12 rows are
    // shown.
    m_filteredCount->setText(QStringLiteral("筛选后 ") + QString::number(listing.visibleTasks.size()) +
                             QStringLiteral(" 条"));
    // Stays empty, and so hides the label, as long as a task is visible. Otherwise the text tells
    // three cases apart: an empty store, filters that match nothing, and failures left out of the
    // list. With five stored tasks, none visible and hiddenAIFailureCount at 3, the third text is
    // shown with the number 3.
    QString listText;
    if (tasks.isEmpty())
        listText = QStringLiteral("还没有任务记录。运行 AI 生成、资料理解、OCR 或手稿导出后，这里会留下可追踪记录。");
    else if (listing.visibleTasks.isEmpty() && listing.hiddenAIFailureCount < 1)
        listText = QStringLiteral("当前筛选条件下没有任务。可以清除筛选，或切换状态、类型和失败分类。");
    else if (listing.visibleTasks.isEmpty())
        listText = QStringLiteral("已隐藏 ") + QString::number(listing.hiddenAIFailureCount) +
                   QStringLiteral(" 条 AI 失败记录，避免侧边栏堆积。需要排障时可用筛选查看失败任务。");
    m_listText->setText(listText);
    m_listText->setVisible(!listText.isEmpty());

    const std::optional<QString> &selectedID = center.selectedTaskID();
    const QList<NORVELLETaskRecord> shownRows = listing.visibleTasks.mid(0, kShownRows);
    // The selection is compared too, because the highlight is fixed when a row is built: moving it
    // needs new rows even when the records are equal.
    if (shownRows != m_shownRows || selectedID != m_rowsSelection || m_rows.size() != shownRows.size()) {
        // The rows are deleted on the spot, which also takes them out of the layout. A row's click
        // gets here through scheduleRefresh and its timer, not directly, so the button is not
        // destroyed inside its own clicked signal.
        qDeleteAll(m_rows);
        m_rows.clear();
        for (const NORVELLETaskRecord &task : shownRows) {
            QPushButton *row = taskRow(task, selectedID && *selectedID == task.id);
            m_rowsBox->layout()->addWidget(row);
            m_rows.append(row);
        }
        m_shownRows = shownRows;
        m_rowsSelection = selectedID;
    }
    m_rowsBox->setVisible(!m_rows.isEmpty());

    const std::optional<QString> shownID =
        listing.selectedTask ? std::optional(listing.selectedTask->id) : std::nullopt;
    // Only the ID is compared. A new log entry in the selected task changes its record but is no
    // move of the selection, so the stages are not synced again for it here.
    const bool selectionMoved = shownID != m_shownSelectedID;
    m_shownSelectedID = shownID;
    // On a hidden page this is left to showEvent, which syncs the stages itself.
    if (selectionMoved && isVisible())
        syncExpandedStages();
    // The detail is kept only if it exists, shows an equal record and no stage was opened since it
    // was built. The whole record is compared, so a new log entry or a changed status replaces the
    // view.
    const bool detailCurrent = m_detail && listing.selectedTask == m_shownDetailTask && !m_expansionChanged;
    if (!detailCurrent && m_detail) {
        // deleteLater frees the view only when control returns to the event loop. Hiding it at
        // once keeps the old detail from standing next to its replacement until then, and clearing
        // the pointer lets the code below build that replacement.
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    // Reset only after detailCurrent has used it; earlier, newly opened stages would not reach the
    // detail.
    m_expansionChanged = false;
    m_detailCard->setVisible(listing.selectedTask.has_value());
    m_shownDetailTask = listing.selectedTask;
    if (listing.selectedTask && !m_detail) {
        // Both expansion sets belong to the panel, so what they hold outlasts each replaced view.
        m_detail = new TaskDetailView(m_model, *listing.selectedTask, m_expandedStages, m_expandedWorkflowDetails,
                                      m_detailCard);
        m_detailCard->layout()->addWidget(m_detail);
    }
}

// The row is a flat button for the click, filled by a frame that carries the look and the labels.
// The selected state is fixed at creation; refreshNow builds new rows when it changes.
QPushButton *TaskCenterPanel::taskRow(const NORVELLETaskRecord &task, bool selected)
{
    auto *row = new QPushButton(m_rowsBox);
    row->setObjectName(QStringLiteral("taskRow"));
    row->setProperty("taskID", task.id);
    row->setProperty("selected", selected);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    auto *surface = new SurfaceFrame(row);
    // The frame covers the whole button and would otherwise take the clicks. The attribute holds
    // for its labels too, so presses reach the button below.
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (selected)
        surface->setSurface(withOpacity(toneColor(ToneColor::accent), 0.075), NORVELLEDesignTokens::sectionRadius,
                            withOpacity(toneColor(ToneColor::accent), 0.22), 1, std::nullopt);
    else
        surface->setSurface(NORVELLEDesignTokens::rowBackground(), NORVELLEDesignTokens::sectionRadius,
                            NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(surface);
    auto *layout = new QHBoxLayout(surface);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(
        symbolLabel(TaskCenterStyle::kindSymbol(task.kind), TaskCenterStyle::statusTone(task.status), 18, surface), 0,
        Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    QLabel *title = caption(task.title, ToneColor::primary, 0, surface, QStringLiteral("rowTitle"));
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    // Long titles and meta lines wrap inside the panel rather than widen it.
    title->setWordWrap(true);
    line->addWidget(title, 1);
    line->addWidget(caption(rawValue(task.status), TaskCenterStyle::statusTone(task.status), -1, surface,
                            QStringLiteral("rowStatus")));
    texts->addLayout(line);
    QLabel *meta = caption(taskRowMetaLine(task), ToneColor::secondary, -1, surface, QStringLiteral("rowMeta"));
    meta->setToolTip(meta->text());
    meta->setWordWrap(true);
    texts->addWidget(meta);
    layout->addLayout(texts, 1);
    // A push button takes its size hint from its own text and icon, not from a layout placed
    // inside it. Without this minimum the row would be too low for its labels.
    row->setMinimumHeight(surface->sizeHint().height());
    // The ID is copied because the record is only borrowed for this call, while the click comes
    // later.
    const QString id = task.id;
    connect(row, &QPushButton::clicked, this, [this, id] { m_model.taskCenter().selectedTaskID = id; });
    return row;
}

// Opens stages for the selected task and closes none. If no stage is open, the first two are
// opened; stages with an error are opened in either case. With stages A, B, C and an error in C,
// an empty set becomes A, B, C, while a set holding only A becomes A, C. The set is keyed by stage
// text alone, not by task.
void TaskCenterPanel::syncExpandedStages()
{
    // Computed afresh because showEvent and the delayed reload call this before refreshNow has
    // made its own listing.
    const TaskCenterListing listing =
        taskCenterListing(m_model.taskCenter().taskCenter().tasks, m_filters, m_model.taskCenter().selectedTaskID());
    if (!listing.selectedTask)
        return;
    const QList<TaskStageGroup> groups = taskStageGroups(*listing.selectedTask);
    const QSet<QString> before = m_expandedStages;
    if (m_expandedStages.isEmpty()) {
        // qMin covers a journal with fewer than two stages, including an empty one.
        for (qsizetype i = 0; i < qMin<qsizetype>(2, groups.size()); ++i)
            m_expandedStages.insert(groups.at(i).stage);
    }
    for (const TaskStageGroup &group : groups) {
        if (group.highestLevel == NORVELLETaskLogLevel::error)
            m_expandedStages.insert(group.stage);
    }
    // Keeps a change noted earlier that refreshNow has not yet used; a plain assignment could lose
    // it when two syncs follow each other.
    m_expansionChanged = m_expansionChanged || m_expandedStages != before;
}

void TaskCenterPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Before the redraw, so the detail is built with the right stages open rather than built
    // twice.
    syncExpandedStages();
    refreshNow();
    // Shortly after the page came up, the store is brought in line with the
    // file, unless the writer moved on to another page meanwhile.
    QPointer<TaskCenterPanel> panel(this);
    TaskCenterTopic &center = m_model.taskCenter();
    // The callback may run after the panel is gone: the QPointer is then null and only the reload
    // takes place. Otherwise stages and page are updated directly, and since refreshNow clears the
    // pending flag, a redraw the reload has queued finds nothing left to do.
    m_model.shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(80), [panel, &center] {
        center.reloadTaskCenterIfShown(false);
        if (panel) {
            panel->syncExpandedStages();
            panel->refreshNow();
        }
    });
}

void TaskCenterPanel::refreshCommand()
{
    TaskCenterTopic &center = m_model.taskCenter();
    // Set before the delay, so the message can be seen while the reload is still waiting.
    center.taskCenterStatus = QStringLiteral("正在刷新任务中心...");
    // Needs no guard for the panel, unlike the callback in showEvent: it uses only the topic, and
    // the page learns of the result through onTaskCenterChanged.
    m_model.shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(80),
                                                     [&center] { center.reloadTaskCenterIfShown(true); });
}

void TaskCenterPanel::clearAllCommand()
{
    // No rows are removed here; the page follows once the topic reports its change.
    m_model.taskCenter().clearAllTasks();
}
