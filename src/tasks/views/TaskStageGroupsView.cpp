/*
 * Shows the journal's stage groups and the workflow replay as foldable sections whose body is
 * built when it is first opened. The checked state of the toggle button is the single record of
 * whether a section is open: header clicks, calls from code and the button itself all run through
 * its toggled signal, which shows or hides the body and then tells the listeners. The stage and
 * replay views supply a header and a function that makes the body. They read the starting state
 * from a set owned by the caller and write changes back to it, so that set must outlive them.
 */
#include "tasks/views/TaskStageGroupsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/views/TaskCenterStyle.h"
#include "ui/DesignComponents.h"

namespace {

// Upper limit of rows in one opened section, for journal entries and replay items alike, counted
// from the end of the list.
constexpr qsizetype kShownStageRows = 10;

QLabel *text(const QString &value, ToneColor tone, int sizeStep, bool semibold, QWidget *parent,
             const QString &name = QString())
{
    return toneLabel(value, tone, sizeStep, semibold, parent, name);
}

// A small capsule with a label, as the rows show their phase or source.
QLabel *capsule(const QString &value, ToneColor tone, QWidget *parent, const QString &name)
{
    QLabel *label = text(value, tone, -1, true, parent, name);
    const QColor fill = withOpacity(toneColor(tone), 0.12);
    // Numbers contain no % sign, so the chained arg calls fill %1 to %4 one after the other
    // without touching text already inserted.
    label->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 7px; padding: 2px 6px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alphaF()));
    return label;
}

} // namespace

// Takes over the header, which becomes a child of this widget through the layout. The function for
// the body is stored and run at once if the group starts open, otherwise at the first opening, so
// whatever it captures must stay valid until then.
DisclosureGroup::DisclosureGroup(QWidget *header, std::function<QWidget *()> makeContent, bool expanded,
                                 QWidget *parent)
    : QWidget(parent)
    , m_makeContent(std::move(makeContent))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("disclosureToggle"));
    m_toggle->setCheckable(true);
    m_toggle->setAutoRaise(true);
    // Set before toggled is connected, so the starting state sends no expandedChanged and the
    // caller's set isn't written while the view is being built.
    m_toggle->setChecked(expanded);
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    row->addWidget(header, 1);
    layout->addLayout(row);
    // eventFilter compares the watched object with this pointer, so it is set before the filter is
    // installed.
    m_header = header;
    // Clicks on the header's labels reach the header itself.
    header->installEventFilter(this);
    header->setCursor(Qt::PointingHandCursor);
    // The connection isn't there yet, so the starting state has to be applied by hand.
    showContent(expanded);
    // The arrow and the body are brought up to date before the signal goes out, so listeners find
    // the group already in its new state.
    connect(m_toggle, &QToolButton::toggled, this, [this](bool on) {
        m_toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        showContent(on);
        Q_EMIT expandedChanged(on);
    });
}

// Makes the whole header act as a button: a left press is taken, and the release toggles if it
// happens over the header. Returning true stops the event here, while false lets Qt deliver it as
// usual, which is what the other mouse buttons get.
bool DisclosureGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_header)
        return QWidget::eventFilter(watched, event);
    // A double click arrives as press, release, double click, release. Taking the double click
    // like a press means the second release toggles too, so two quick clicks bring the group back
    // to where it was.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // Taken here, so the release comes back to the header.
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The position is relative to the header, as is rect(). Dragging off the header before
        // letting go cancels the click, and the release is still consumed.
        if (m_header->rect().contains(mouse->position().toPoint()))
            m_toggle->toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Builds the body at most once; later calls just show or hide the same widget, so nested state
// survives folding. Closing a group that was never opened has no body to hide, and an empty
// function leaves a header without a body.
void DisclosureGroup::showContent(bool shown)
{
    if (shown && !m_content && m_makeContent) {
        m_content = m_makeContent();
        // The function returns a widget without a parent, and this call takes ownership. It must
        // not return null. Changing the parent leaves a widget hidden, so the setVisible below is
        // needed for it to appear.
        m_content->setParent(this);
        layout()->addWidget(m_content);
    }
    if (m_content)
        m_content->setVisible(shown);
}

bool DisclosureGroup::isExpanded() const
{
    return m_toggle->isChecked();
}

void DisclosureGroup::setExpanded(bool expanded)
{
    // Goes through the button, so a real change also shows or hides the body and emits
    // expandedChanged, just as a click would. Setting the state it already has emits nothing.
    m_toggle->setChecked(expanded);
}

// Makes one disclosure per group, in the order given. The set is not kept as a member; the
// handlers below capture it by reference and write to it for as long as the view lives.
TaskStageGroupsView::TaskStageGroupsView(AppModel &model, const QList<TaskStageGroup> &groups,
                                         QSet<QString> &expandedStages, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("stageGroups"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const TaskStageGroup &group : groups) {
        auto *header = new QWidget(this);
        auto *headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        headerLayout->setSpacing(8);
        headerLayout->addWidget(symbolLabel(TaskCenterStyle::phaseSymbol(group.phase),
                                            TaskCenterStyle::phaseTone(group.phase), 16, header));
        headerLayout->addWidget(text(group.stage, ToneColor::primary, 0, true, header, QStringLiteral("stageName")));
        // Counts all entries of the stage, although the body stops at the last ten: a stage with
        // 25 entries shows "25 条" above 10 rows.
        headerLayout->addWidget(text(QString::number(group.entries.size()) + QStringLiteral(" 条"),
                                     ToneColor::secondary, -1, false, header, QStringLiteral("entryCount")));
        headerLayout->addStretch(1);
        headerLayout->addSpacing(4);
        headerLayout->addWidget(text(rawValue(group.highestLevel), TaskCenterStyle::levelTone(group.highestLevel), -1,
                                     false, header, QStringLiteral("highestLevel")));

        // The lambda carries its own copy of the group, since the list passed in may be a
        // temporary and the body may be built much later. Capturing this is sound because the
        // disclosure is a child of the view.
        auto *disclosure = new DisclosureGroup(
            header, [this, group] { return groupContent(group); }, expandedStages.contains(group.stage), this);
        disclosure->setObjectName(QStringLiteral("stageGroup"));
        disclosure->setProperty("stage", group.stage);
        disclosure->setProperty("symbol", TaskCenterStyle::phaseSymbol(group.phase));
        // The stage name by itself is the key, without a task ID, so any view given the same set
        // opens its group of that name.
        const QString stage = group.stage;
        connect(disclosure, &DisclosureGroup::expandedChanged, this, [&expandedStages, stage](bool on) {
            if (on)
                expandedStages.insert(stage);
            else
                expandedStages.remove(stage);
        });
        // The list holds borrowed pointers; each disclosure is owned by this view as its parent.
        m_groups.append(disclosure);
        layout->addWidget(disclosure);
    }
}

// Returns the body without a parent, as DisclosureGroup expects, because it adopts the widget
// right after the call.
QWidget *TaskStageGroupsView::groupContent(const TaskStageGroup &group)
{
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 4, 0, 0);
    contentLayout->setSpacing(6);
    // With 25 entries first is 15 and rows 15 to 24 are made; with 4 the difference of -6 is
    // raised to 0 and all are shown.
    const qsizetype first = qMax<qsizetype>(0, group.entries.size() - kShownStageRows);
    for (qsizetype i = first; i < group.entries.size(); ++i)
        contentLayout->addWidget(entryRow(group.entries.at(i), content));
    return content;
}

QWidget *TaskStageGroupsView::entryRow(const NORVELLETaskLogEntry &entry, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("logEntry"));
    // The rows share one object name, so the entry's ID is kept on the row to tell them apart.
    row->setProperty("entryID", entry.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(
        symbolLabel(TaskCenterStyle::levelSymbol(entry.level), TaskCenterStyle::levelTone(entry.level), 18, row), 0,
        Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *meta = new QHBoxLayout;
    meta->setSpacing(6);
    meta->addWidget(text(entry.date, ToneColor::secondary, -1, false, row));
    // Phase and level come from the entry itself, so a row can differ from the phase and highest
    // level shown in its group's header.
    meta->addWidget(
        capsule(rawValue(entry.phase), TaskCenterStyle::phaseTone(entry.phase), row, QStringLiteral("phaseLabel")));
    meta->addWidget(text(rawValue(entry.level), TaskCenterStyle::levelTone(entry.level), -1, false, row,
                         QStringLiteral("levelLabel")));
    meta->addStretch(1);
    texts->addLayout(meta);
    QLabel *message = text(entry.message, ToneColor::primary, 0, false, row, QStringLiteral("message"));
    message->setWordWrap(true);
    texts->addWidget(message);
    if (!entry.artifactPath.isEmpty()) {
        // Copied so that the link's handler doesn't depend on the entry reference, which is valid
        // just for this call.
        const QString path = entry.artifactPath;
        texts->addWidget(
            TaskCenterStyle::artifactLink(path, row, [this, path] { m_model.taskCenter().openTaskArtifact(path); }));
    }
    layout->addLayout(texts, 1);
    return row;
}

// A single foldable section for one run. Items and summary are fixed when it is built, so later
// progress of the run needs a new widget.
WorkflowReplayDisclosure::WorkflowReplayDisclosure(const AIWorkflowRun &run, const QList<AIWorkflowTimelineItem> &items,
                                                   const QString &summary, QSet<QString> &expandedWorkflowDetails,
                                                   QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("workflowReplay"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    headerLayout->addWidget(
        symbolLabel(QStringLiteral("point.3.connected.trianglepath.dotted"), ToneColor::primary, 16, header));
    headerLayout->addWidget(text(QStringLiteral("关联 Workflow 回放"), ToneColor::primary, 0, true, header));
    headerLayout->addStretch(1);

    // Captures copies and not this, because the function may run long after the constructor's
    // reference parameters are gone. The header argument is passed separately, so it shows before
    // any row exists.
    auto makeContent = [items, summary]() -> QWidget * {
        auto *content = new QWidget;
        auto *contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(0, 4, 0, 0);
        contentLayout->setSpacing(6);
        QLabel *summaryLine = text(summary, ToneColor::secondary, -1, false, content, QStringLiteral("replaySummary"));
        summaryLine->setWordWrap(true);
        contentLayout->addWidget(summaryLine);
        // The same cut as for journal entries: 12 items give first = 2 and leave out the two at
        // the front.
        const qsizetype first = qMax<qsizetype>(0, items.size() - kShownStageRows);
        for (qsizetype i = first; i < items.size(); ++i) {
            const AIWorkflowTimelineItem &item = items.at(i);
            auto *row = new QWidget(content);
            row->setObjectName(QStringLiteral("replayItem"));
            row->setProperty("itemID", item.id);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(8);
            // The symbol tells the source of the item and its tone tells the level, so one icon
            // carries both.
            rowLayout->addWidget(symbolLabel(TaskCenterStyle::replaySourceSymbol(item.source),
                                             TaskCenterStyle::replayLevelTone(item.level), 18, row),
                                 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(3);
            auto *meta = new QHBoxLayout;
            meta->setSpacing(6);
            meta->addWidget(text(item.createdAt, ToneColor::secondary, -1, false, row));
            meta->addWidget(capsule(TaskCenterStyle::replaySourceLabel(item.source), ToneColor::blue, row,
                                    QStringLiteral("sourceLabel")));
            meta->addWidget(text(TaskCenterStyle::replayLevelLabel(item.level),
                                 TaskCenterStyle::replayLevelTone(item.level), -1, false, row,
                                 QStringLiteral("replayLevel")));
            meta->addStretch(1);
            texts->addLayout(meta);
            QLabel *title = text(item.title, ToneColor::primary, 0, true, row, QStringLiteral("replayTitle"));
            title->setWordWrap(true);
            texts->addWidget(title);
            if (!item.detail.isEmpty()) {
                // The height limit below is worked out from this label's own font: at a line
                // spacing of 16 pixels it comes to 80. Longer text is cut off there, and shorter
                // text takes just the room it needs.
                QLabel *detail =
                    text(item.detail, ToneColor::secondary, -1, false, row, QStringLiteral("replayDetail"));
                detail->setWordWrap(true);
                // At most five lines.
                detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 5);
                texts->addWidget(detail);
            }
            rowLayout->addLayout(texts, 1);
            contentLayout->addWidget(row);
        }
        return content;
    };

    // If the set already holds this run's ID, the body is built during this call, so makeContent
    // has to be complete by now.
    m_group = new DisclosureGroup(header, makeContent, expandedWorkflowDetails.contains(run.id), this);
    // The handler outlives the run reference, so it keeps a copy of the ID. The set is captured by
    // reference, so that a view built later with the same set finds the replay as it was left.
    const QString id = run.id;
    connect(m_group, &DisclosureGroup::expandedChanged, this, [&expandedWorkflowDetails, id](bool on) {
        if (on)
            expandedWorkflowDetails.insert(id);
        else
            expandedWorkflowDetails.remove(id);
    });
    layout->addWidget(m_group);
}
