/*
 * Builds the detail card of one task from top to bottom in the constructor: each step appends its
 * section to the same vertical layout, and a section whose data is missing adds nothing. The task
 * is copied into the view, while the model and the two expansion sets are held by reference and
 * must outlive it. Sections are not updated in place, so changed data shows up in a newly built
 * view. Clicks go out through the model's topics, and the journal and the workflow replay are left
 * to child widgets that record their open state in the caller's sets.
 */
#include "tasks/views/TaskDetailView.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowPresentation.h"
#include "app/AppModel.h"
#include "manuscript/ManuscriptTopic.h"
#include "manuscript/views/ManuscriptDeliveryFreshnessView.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/TaskStageGroups.h"
#include "tasks/views/TaskCenterStyle.h"
#include "tasks/views/TaskStageGroupsView.h"
#include "ui/DesignComponents.h"

namespace {

QLabel *textLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent)
{
    return toneLabel(text, tone, sizeStep, semibold, parent);
}

// A label with a symbol in front, as the facts lines show them.
QWidget *symbolLine(const QString &symbol, const QString &text, ToneColor tone, QWidget *parent,
                    const QString &name = QString())
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(symbolLabel(symbol, tone, 14, row), 0, Qt::AlignTop);
    auto *label = textLabel(text, tone, -1, false, row);
    // The inner label has the same name in each such line, so it is found through the row, whose
    // own name tells the lines apart.
    label->setObjectName(QStringLiteral("text"));
    layout->addWidget(label, 1);
    return row;
}

// Fill and border are the same colour at two opacities; 0.055 and 0.18, for example, give a faint
// fill inside a clearer outline. The card comes back without a layout, and each caller installs
// its own.
SurfaceFrame *sectionCard(ToneColor tone, double backgroundOpacity, double borderOpacity, QWidget *parent)
{
    auto *card = new SurfaceFrame(parent);
    const QColor color = toneColor(tone);
    card->setSurface(withOpacity(color, backgroundOpacity), NORVELLEDesignTokens::sectionRadius,
                     withOpacity(color, borderOpacity), 1, 8);
    return card;
}

QWidget *pill(const QString &text, const QString &symbol, ToneColor tone, QWidget *parent)
{
    auto *frame = new SurfaceFrame(parent);
    frame->setObjectName(QStringLiteral("pill"));
    // Keeps the symbol's name readable on the frame next to the drawn icon.
    frame->setProperty("symbol", symbol);
    // The fill is the tone at a tenth of full opacity, and the border has width 0, so the pill
    // shows no outline.
    frame->setSurface(withOpacity(toneColor(tone), 0.1), 9, Qt::transparent, 0, std::nullopt);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(7, 3, 7, 3);
    layout->setSpacing(3);
    layout->addWidget(symbolLabel(symbol, tone, 12, frame));
    auto *label = textLabel(text, tone, -1, true, frame);
    label->setObjectName(QStringLiteral("pillText"));
    layout->addWidget(label);
    return frame;
}

} // namespace

// Stores references to the model and both sets, but a copy of the task, so the caller's record may
// change or go away while the view is shown. The order of the add calls is the order on screen.
TaskDetailView::TaskDetailView(AppModel &model, const NORVELLETaskRecord &task, QSet<QString> &expandedStages,
                               QSet<QString> &expandedWorkflowDetails, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_task(task)
    , m_expandedStages(expandedStages)
    , m_expandedWorkflowDetails(expandedWorkflowDetails)
{
    setObjectName(QStringLiteral("taskDetail"));
    // The layout has to be installed before the first add call, because the helpers reach it
    // through layout(), which returns null until then. It also has to stay a QVBoxLayout, since
    // addHeader and addActions cast to that type.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    addHeader();
    addFacts();
    addFailureClassification();
    addCheckpoints();
    addDeliveryFreshness();
    addActionBoundary();
    addFailureLocation();
    addActions();
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("logDivider"));
    layout->addWidget(divider);
    // Comes after the divider so that the journal stands below everything else, its actions
    // included.
    addStageGroups();
}

void TaskDetailView::addHeader()
{
    auto *row = new QHBoxLayout;
    row->addWidget(symbolLabel(TaskCenterStyle::kindSymbol(m_task.kind), ToneColor::primary, 18, this));
    row->addWidget(textLabel(QStringLiteral("任务详情"), ToneColor::primary, 2, true, this));
    row->addStretch(1);
    auto *status = textLabel(rawValue(m_task.status), TaskCenterStyle::statusTone(m_task.status), 0, true, this);
    status->setObjectName(QStringLiteral("detailStatus"));
    row->addWidget(status);
    // layout() returns a plain QLayout, which has no addLayout; the cast rests on the QVBoxLayout
    // made in the constructor.
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

// The title is added in any case; each other line depends on its own field, so an empty field
// leaves no gap.
void TaskDetailView::addFacts()
{
    auto *facts = new QWidget(this);
    facts->setObjectName(QStringLiteral("taskFacts"));
    auto *layout = new QVBoxLayout(facts);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *title = textLabel(m_task.title, ToneColor::primary, 1, true, facts);
    title->setObjectName(QStringLiteral("factTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);
    if (!m_task.summary.isEmpty()) {
        auto *summary = textLabel(m_task.summary, ToneColor::secondary, 0, false, facts);
        summary->setObjectName(QStringLiteral("factSummary"));
        summary->setWordWrap(true);
        layout->addWidget(summary);
    }
    if (!m_task.error.isEmpty()) {
        auto *error = textLabel(m_task.error, ToneColor::red, 0, false, facts);
        error->setObjectName(QStringLiteral("factError"));
        error->setWordWrap(true);
        // The error text can be selected with the mouse, so part of it can be copied without
        // taking the whole journal.
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(error);
    }
    if (!m_task.model.isEmpty())
        layout->addWidget(
            symbolLine(QStringLiteral("cpu"), m_task.model, ToneColor::secondary, facts, QStringLiteral("factModel")));
    if (!m_task.relatedPath.isEmpty())
        layout->addWidget(symbolLine(QStringLiteral("link"), m_task.relatedPath, ToneColor::secondary, facts,
                                     QStringLiteral("factRelatedPath")));
    // The line shows the first 12 characters of the run ID, and a shorter ID in full. It is for
    // display alone: addActionBoundary looks the run up by the complete ID.
    if (!m_task.workflowRunID.isEmpty())
        layout->addWidget(symbolLine(QStringLiteral("point.3.connected.trianglepath.dotted"),
                                     QStringLiteral("Workflow ") + m_task.workflowRunID.left(12), ToneColor::secondary,
                                     facts, QStringLiteral("factWorkflow")));
    // A task without a completed checkpoint gives an empty result here and gets no line. This
    // looks at the whole record, so the checkpoint named may be older than the six that
    // addCheckpoints lists.
    if (const auto checkpoint = TaskCenterTopic::lastCompletedCheckpoint(m_task)) {
        layout->addWidget(
            symbolLine(QStringLiteral("flag.checkered"),
                       QStringLiteral("最近检查点：") + checkpoint->stage + QStringLiteral(" · ") + checkpoint->label,
                       ToneColor::secondary, facts, QStringLiteral("factCheckpoint")));
    }
    layout->addStretch(0);
    // The local variable layout hides the member function of the same name, so this-> is needed to
    // reach the view's own layout. The other sections that name their layout the same way do
    // likewise.
    this->layout()->addWidget(facts);
}

void TaskDetailView::addFailureClassification()
{
    // The category alone decides whether the card appears. The task's status isn't checked, and a
    // hint without a category is not shown here.
    if (!m_task.failureCategory)
        return;
    const NORVELLETaskFailureCategory category = *m_task.failureCategory;
    const ToneColor tone = TaskCenterStyle::categoryTone(category);
    auto *card = sectionCard(tone, 0.055, 0.18, this);
    card->setObjectName(QStringLiteral("failureClassification"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(symbolLine(TaskCenterStyle::categorySymbol(category),
                                 QStringLiteral("失败分类：") + rawValue(category), tone, card,
                                 QStringLiteral("categoryLine")));
    // An empty hint is replaced by a line saying there is no further advice and that the log can
    // be copied, so the card has a second line in either case.
    auto *hint = textLabel(m_task.failureHint.isEmpty() ? QStringLiteral("没有进一步建议。可复制日志继续排查。")
                                                        : m_task.failureHint,
                           ToneColor::secondary, 0, false, card);
    hint->setObjectName(QStringLiteral("failureHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    this->layout()->addWidget(card);
}

void TaskDetailView::addCheckpoints()
{
    if (m_task.checkpoints.isEmpty())
        return;
    auto *card = sectionCard(ToneColor::orange, 0.045, 0.18, this);
    card->setObjectName(QStringLiteral("checkpoints"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(
        symbolLine(QStringLiteral("flag.checkered"), QStringLiteral("运行检查点"), ToneColor::primary, card));
    // Lists the last six checkpoints in their stored order. With 9 of them first is 3 and rows 3
    // to 8 are shown; with 4 the difference is -2, which qMax raises to 0, so all 4 appear. The
    // size is signed, so the subtraction can go below zero without wrapping.
    const qsizetype first = qMax<qsizetype>(0, m_task.checkpoints.size() - 6);
    for (qsizetype i = first; i < m_task.checkpoints.size(); ++i) {
        const NORVELLETaskCheckpoint &checkpoint = m_task.checkpoints.at(i);
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("checkpointRow"));
        // Lets a row be matched to its checkpoint by ID, since all rows share one object name.
        row->setProperty("checkpointID", checkpoint.id);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        rowLayout->addWidget(symbolLabel(TaskCenterStyle::checkpointSymbol(checkpoint.status),
                                         TaskCenterStyle::checkpointTone(checkpoint.status), 18, row),
                             0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *heading =
            textLabel(checkpoint.stage + QStringLiteral(" · ") + checkpoint.label, ToneColor::primary, 0, true, row);
        heading->setWordWrap(true);
        texts->addWidget(heading);
        // Empty parts are dropped before joining, so no separator is left hanging: with no chapter
        // label, a note "x" and a time "t" give "x · t", not " · x · t".
        QStringList meta;
        for (const QString &part : {checkpoint.chapterLabel, checkpoint.note, checkpoint.updatedAt}) {
            if (!part.isEmpty())
                meta.append(part);
        }
        auto *metaLabel = textLabel(meta.join(QStringLiteral(" · ")), ToneColor::secondary, -1, false, row);
        metaLabel->setWordWrap(true);
        texts->addWidget(metaLabel);
        if (!checkpoint.artifactPath.isEmpty()) {
            // The click comes long after this loop, so the lambda takes its own copy of the path.
            // It also holds this, which works because the link is a descendant of the view and is
            // destroyed with it.
            const QString path = checkpoint.artifactPath;
            texts->addWidget(TaskCenterStyle::artifactLink(
                path, row, [this, path] { m_model.taskCenter().openTaskArtifact(path); }));
        }
        rowLayout->addLayout(texts, 1);
        layout->addWidget(row);
    }
    this->layout()->addWidget(card);
}

void TaskDetailView::addDeliveryFreshness()
{
    ManuscriptTopic &manuscript = m_model.manuscript();
    // The manuscript topic decides whether the task has a delivery to judge; without a result the
    // section is left out.
    const auto freshness = manuscript.taskManuscriptDeliveryFreshness(m_task);
    if (!freshness)
        return;
    ManuscriptDeliveryFreshnessView::Options options;
    options.freshness = *freshness;
    options.detailLine = manuscript.manuscriptDeliveryFreshnessSummary(*freshness);
    options.openReceiptTitle = QStringLiteral("打开导出收据");
    options.openReceiptHelp =
        QStringLiteral("打开这条任务对应的 .norvelle-export.json，核对输出 hash、manifest hash 和正文内容摘要。");
    // The hint is worked out once, from the assembly manifest in the preview as it stands now. A
    // refresh made later reaches the text through a new view.
    options.actionHint =
        manuscript.manuscriptDeliveryActionHint(manuscript.manuscriptBuildPreview().assemblyManifest, *freshness);
    options.refreshTitle = QStringLiteral("刷新当前清单");
    options.refreshHelp =
        QStringLiteral("只刷新当前 `.norvelle/manuscript_assembly.json` 和交稿判断；不会导出文件，也不会修改正文。");
    // The handler captures the model and not this, so neither of its statements uses a member of
    // the view. The status text reports that a refresh was requested, not that it has finished;
    // the judgement shown here changes later.
    AppModel *model = &m_model;
    options.refreshManifest = [model] {
        model->manuscript().refreshManuscriptBuildPreview(true, true);
        model->taskCenter().taskCenterStatus =
            QStringLiteral("已请求刷新当前成书清单；后台完成后交稿判断会更新");
    };
    options.accessibilityIdentifier = QStringLiteral("taskCenter.manuscriptDeliveryFreshness");
    options.refreshAccessibilityIdentifier = QStringLiteral("taskCenter.manuscriptDeliveryFreshness.refreshManifest");
    // Taken out of freshness because that is a local value and the handler runs after this method
    // has returned.
    const QString receipt = freshness->receiptPath;
    options.openReceipt = [this, receipt] { m_model.taskCenter().openTaskArtifact(receipt); };
    layout()->addWidget(new ManuscriptDeliveryFreshnessView(options, this));
}

void TaskDetailView::addActionBoundary()
{
    // A task with no matching run, whether its run ID is empty or the run can't be found, gets no
    // AI section.
    const std::optional<AIWorkflowRun> run = m_model.aiRuns().findAIWorkflowRun(m_task.workflowRunID);
    if (!run)
        return;
    // The timeline is computed here, when the view is built, although its rows are created later,
    // once the replay is opened.
    const QList<AIWorkflowTimelineItem> replay = aiWorkflowTimeline(m_model, *run);
    auto *card = sectionCard(ToneColor::blue, 0.045, 0.15, this);
    card->setObjectName(QStringLiteral("actionBoundary"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(
        symbolLine(QStringLiteral("lock.shield"), QStringLiteral("AI 行动说明"), ToneColor::primary, card));
    auto *explanation = textLabel(aiWorkflowRunCard(*run), ToneColor::primary, -1, false, card);
    explanation->setObjectName(QStringLiteral("actionExplanation"));
    explanation->setWordWrap(true);
    explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(explanation);

    // Two statuses are counted, and other artifacts show up in the total alone. With five
    // artifacts, two pending review and one applied, the pills read 待审 2, 已写入 1 and 产物 5, so the
    // first two needn't add up to the third.
    int pending = 0, written = 0;
    for (const AIWorkflowArtifact &artifact : run->artifacts) {
        pending += artifact.status == AIWorkflowArtifactStatus::pendingReview ? 1 : 0;
        written += artifact.status == AIWorkflowArtifactStatus::applied ? 1 : 0;
    }
    auto *pills = new QWidget(card);
    pills->setObjectName(QStringLiteral("boundaryRow"));
    pills->setToolTip(QStringLiteral("AI 行动边界：状态、待审数量、已确认写入和产物数量。"));
    auto *pillLayout = new QHBoxLayout(pills);
    pillLayout->setContentsMargins(0, 0, 0, 0);
    pillLayout->setSpacing(6);
    pillLayout->addWidget(pill(rawValue(run->status), TaskCenterStyle::runStatusSymbol(run->status),
                               TaskCenterStyle::runStatusTone(run->status), pills));
    // A count of zero is put into words with a quieter tone and another symbol, so a coloured pill
    // means there is something to look at. The next pill works the same way for written artifacts.
    pillLayout->addWidget(
        pending == 0 ? pill(QStringLiteral("无待审"), QStringLiteral("checkmark.seal"), ToneColor::secondary, pills)
                     : pill(QStringLiteral("待审 ") + QString::number(pending),
                            QStringLiteral("person.crop.circle.badge.exclamationmark"), ToneColor::orange, pills));
    pillLayout->addWidget(written == 0
                              ? pill(QStringLiteral("未写入"), QStringLiteral("lock"), ToneColor::secondary, pills)
                              : pill(QStringLiteral("已写入 ") + QString::number(written),
                                     QStringLiteral("square.and.arrow.down"), ToneColor::green, pills));
    pillLayout->addWidget(pill(QStringLiteral("产物 ") + QString::number(run->artifacts.size()),
                               QStringLiteral("shippingbox"), ToneColor::blue, pills));
    pillLayout->addStretch(1);
    layout->addWidget(pills);
    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    // run and replay are locals that end with this method. The disclosure copies the items, the
    // status line and the run's ID, and holds on by reference to nothing but the expansion set,
    // which belongs to the caller.
    layout->addWidget(
        new WorkflowReplayDisclosure(*run, replay, aiWorkflowRunStatusLine(*run), m_expandedWorkflowDetails, card));
    this->layout()->addWidget(card);
}

void TaskDetailView::addFailureLocation()
{
    // Which entry marks the failure is decided by taskFailureLocation. When it finds none there is
    // no card, even if the task has an error text in its facts.
    const std::optional<NORVELLETaskLogEntry> entry = taskFailureLocation(m_task);
    if (!entry)
        return;
    auto *card = sectionCard(ToneColor::red, 0.045, 0.2, this);
    card->setObjectName(QStringLiteral("failureLocation"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(
        symbolLine(QStringLiteral("exclamationmark.triangle"), QStringLiteral("失败定位"), ToneColor::red, card));
    // Puts date and stage in brackets ahead of the message, as in "[10:15] [build] no space left".
    auto *text =
        textLabel(u'[' + entry->date + QStringLiteral("] [") + entry->stage + QStringLiteral("] ") + entry->message,
                  ToneColor::secondary, 0, false, card);
    text->setObjectName(QStringLiteral("failureText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    if (!entry->artifactPath.isEmpty()) {
        auto *open = new QPushButton(QStringLiteral("打开失败关联产物"), card);
        open->setObjectName(QStringLiteral("openFailureArtifact"));
        // entry is a local value, so the path is copied for the click handler.
        const QString path = entry->artifactPath;
        connect(open, &QPushButton::clicked, this, [this, path] { m_model.taskCenter().openTaskArtifact(path); });
        layout->addWidget(open, 0, Qt::AlignLeft);
    }
    this->layout()->addWidget(card);
}

void TaskDetailView::addActions()
{
    // The leading stretch pushes the button to the right edge.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("taskActions"));
    button->setText(QStringLiteral("任务动作"));
    button->setProperty("symbol", QStringLiteral("ellipsis.circle"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(symbolIcon(QStringLiteral("ellipsis.circle")));
    // The button has no action of its own, so a plain click opens the menu at once.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setToolTip(QStringLiteral("选中任务的上下文动作"));
    // QToolButton::setMenu doesn't take ownership, so the menu gets the button as its parent and
    // is freed with it. The member is a borrowed pointer for actionsMenu() and is valid as long as
    // the view lives.
    m_actionsMenu = new QMenu(button);
    button->setMenu(m_actionsMenu);
    // center refers to an object held by the model, so the lambdas may capture it by reference and
    // use it after this method returns.
    TaskCenterTopic &center = m_model.taskCenter();
    // The handlers capture this record by value, so they act on the task as it was when the view
    // was built. The enabled states below are likewise set once and don't follow later changes of
    // status.
    const NORVELLETaskRecord task = m_task;

    QAction *open =
        m_actionsMenu->addAction(symbolIcon(QStringLiteral("arrow.up.right.square")), QStringLiteral("打开关联项"));
    open->setEnabled(!task.relatedPath.isEmpty());
    connect(open, &QAction::triggered, this, [&center, task] { center.openTaskRelatedItem(task); });
    QAction *copy = m_actionsMenu->addAction(symbolIcon(QStringLiteral("doc.on.doc")), QStringLiteral("复制日志"));
    connect(copy, &QAction::triggered, this, [task] { copyTaskLogs(task); });
    m_actionsMenu->addSeparator();
    QAction *retry = m_actionsMenu->addAction(symbolIcon(QStringLiteral("arrow.clockwise")), QStringLiteral("重试"));
    // A retry needs a stored retry action and a task that isn't running. A queued task with such
    // an action can therefore be retried, and it can be cancelled as well.
    retry->setEnabled(!task.retryAction.isEmpty() && task.status != NORVELLETaskStatus::running);
    connect(retry, &QAction::triggered, this, [&center, task] { center.retryTask(task); });
    QAction *cancel = m_actionsMenu->addAction(symbolIcon(QStringLiteral("stop.circle")), QStringLiteral("标记取消"));
    // Cancelling makes sense for work that is running or still queued; for any other status the
    // entry is greyed out.
    cancel->setEnabled(task.status == NORVELLETaskStatus::running || task.status == NORVELLETaskStatus::queued);
    connect(cancel, &QAction::triggered, this, [&center, task] {
        // markSelectedTaskCancelled takes no argument and works on the current selection, so this
        // task has to be selected first. In the opposite order it would cancel whichever task was
        // selected before. When the selection already fits, the assignment is skipped.
        if (center.selectedTaskID() != task.id)
            center.selectedTaskID = task.id;
        center.markSelectedTaskCancelled();
    });
    row->addWidget(button);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

// The groups are computed from the copied record and passed as a temporary, so the child view must
// copy what it needs for later. The expansion set goes along by reference.
void TaskDetailView::addStageGroups()
{
    layout()->addWidget(new TaskStageGroupsView(m_model, taskStageGroups(m_task), m_expandedStages, this));
}

// Static and given the task as an argument, so the journal can be copied without a detail view;
// the menu entry uses the same path.
void TaskDetailView::copyTaskLogs(const NORVELLETaskRecord &task)
{
    // The clipboard object belongs to the application and must not be deleted here.
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(taskLogText(task));
}
