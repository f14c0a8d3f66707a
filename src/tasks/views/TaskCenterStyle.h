/*
 * Maps the enum values of tasks, checkpoints, workflow runs and replay items to symbol names,
 * tones and a few labels, and builds one shared widget, the link to an artifact. The mappings
 * depend on nothing but their argument, so a view can call them in any order and as often as it
 * rebuilds. Symbol and tone come from separate switches, so a new enum value usually concerns two
 * of them. The symbol switches have no default and return a fallback after the last case, while
 * the tone switches name the values that stand out and send the others to secondary.
 */
#pragma once

// The symbols, colours and labels of the task center views, in one place.

#include <functional>

#include <QHBoxLayout>
#include <QLabel>
#include <QString>

#include "ai/runs/AIWorkflowRecords.h"
#include "ai/runs/AIWorkflowReplay.h"
#include "tasks/TaskRecords.h"
#include "ui/DesignComponents.h"

namespace TaskCenterStyle {

// An artifact the writer can open: its path as a link that wraps within the
// column (a button as wide as a long path widened the whole task column past
// its panel). `open` runs when the link is followed.
inline QWidget *artifactLink(const QString &path, QWidget *parent, const std::function<void()> &open)
{
    // The row is a child of the given parent, and the symbol and label are children of the row, so
    // Qt's parent ownership frees them together. The caller just places the returned row in a
    // layout.
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("artifactLink"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Top alignment keeps the paperclip beside the first line when a long path wraps.
    layout->addWidget(symbolLabel(QStringLiteral("paperclip"), ToneColor::accent, 14, row), 0, Qt::AlignTop);
    // The path ends up inside rich text, so characters such as & and < must become entities first.
    // The entities contain none of the four separators, so the loop below can't cut one in half.
    // For a/b_c.txt it puts a zero-width space after the slash, the underscore and the dot, which
    // lets the label break there without showing anything.
    QString shown = path.toHtmlEscaped();
    // A path may break after its separators too, not only between Chinese characters.
    for (const QChar mark : {u'/', u'_', u'-', u'.'})
        shown.replace(mark, QString(mark) + QChar(0x200B));
    // The two-argument form of arg fills both places in one pass, so a path that itself contains
    // %1 or %2 comes through unchanged; two chained calls would substitute into it. The href is a
    // fixed word that the handler ignores, since the target is already held by the callback.
    auto *link = new QLabel(QStringLiteral("<a href=\"open\" style=\"text-decoration: none; color: %1;\">%2</a>")
                                .arg(toneColor(ToneColor::accent).name(), shown),
                            row);
    link->setObjectName(QStringLiteral("artifactPath"));
    link->setTextFormat(Qt::RichText);
    link->setWordWrap(true);
    // Links can be followed by mouse or keyboard, but the text can't be selected, so the
    // zero-width marks don't get copied out along with the path.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Tooltip and accessible name get the raw path, without the entities and zero-width marks of
    // the label text.
    link->setToolTip(path);
    link->setAccessibleName(path);
    // QLabel emits linkActivated as long as openExternalLinks stays off, which is its default. The
    // lambda holds its own copy of the callback, because the reference parameter may be gone by
    // the time of the click, and whatever that callback captures must live as long as the label.
    QObject::connect(link, &QLabel::linkActivated, link, [open](const QString &) { open(); });
    layout->addWidget(link, 1);
    return row;
}

// With no default case, a compiler that warns about unhandled enum values can point at a kind
// added later. Until it is mapped, such a kind gets the same gear as other.
inline QString kindSymbol(NORVELLETaskKind kind)
{
    switch (kind) {
    case NORVELLETaskKind::aiGeneration:
        return QStringLiteral("sparkles");
    case NORVELLETaskKind::aiDirector:
        return QStringLiteral("wand.and.stars");
    case NORVELLETaskKind::researchAI:
        return QStringLiteral("books.vertical");
    case NORVELLETaskKind::ocr:
        return QStringLiteral("text.viewfinder");
    case NORVELLETaskKind::manuscriptBuild:
        return QStringLiteral("square.and.arrow.up");
    case NORVELLETaskKind::projectIndex:
        return QStringLiteral("chart.bar.doc.horizontal");
    case NORVELLETaskKind::smokeTest:
        return QStringLiteral("testtube.2");
    case NORVELLETaskKind::other:
        return QStringLiteral("gearshape");
    }
    return QStringLiteral("gearshape");
}

// States not named here, such as queued, take the secondary tone. The default also means that a
// new state compiles without a warning and simply shows no colour of its own.
inline ToneColor statusTone(NORVELLETaskStatus status)
{
    switch (status) {
    case NORVELLETaskStatus::running:
        return ToneColor::orange;
    case NORVELLETaskStatus::succeeded:
        return ToneColor::green;
    case NORVELLETaskStatus::failed:
        return ToneColor::red;
    default:
        return ToneColor::secondary;
    }
}

// The failure card uses this tone for its fill and border as well as for its heading, so a change
// here recolours the whole card. Cancelled and unknown fall to secondary.
inline ToneColor categoryTone(NORVELLETaskFailureCategory category)
{
    switch (category) {
    case NORVELLETaskFailureCategory::network:
        return ToneColor::orange;
    case NORVELLETaskFailureCategory::auth:
        return ToneColor::purple;
    case NORVELLETaskFailureCategory::configuration:
        return ToneColor::blue;
    case NORVELLETaskFailureCategory::input:
        return ToneColor::yellow;
    case NORVELLETaskFailureCategory::artifact:
        return ToneColor::red;
    default:
        return ToneColor::secondary;
    }
}

// Cancelled and unknown share a tone in categoryTone, so the symbol is what tells them apart.
inline QString categorySymbol(NORVELLETaskFailureCategory category)
{
    switch (category) {
    case NORVELLETaskFailureCategory::network:
        return QStringLiteral("network");
    case NORVELLETaskFailureCategory::auth:
        return QStringLiteral("key");
    case NORVELLETaskFailureCategory::configuration:
        return QStringLiteral("slider.horizontal.3");
    case NORVELLETaskFailureCategory::input:
        return QStringLiteral("doc.text.magnifyingglass");
    case NORVELLETaskFailureCategory::artifact:
        return QStringLiteral("shippingbox");
    case NORVELLETaskFailureCategory::cancelled:
        return QStringLiteral("xmark.circle");
    case NORVELLETaskFailureCategory::unknown:
        return QStringLiteral("questionmark.circle");
    }
    return QStringLiteral("questionmark.circle");
}

// An unmapped status is drawn like pending, as an empty circle, so it doesn't look finished.
inline QString checkpointSymbol(NORVELLETaskCheckpointStatus status)
{
    switch (status) {
    case NORVELLETaskCheckpointStatus::pending:
        return QStringLiteral("circle");
    case NORVELLETaskCheckpointStatus::running:
        return QStringLiteral("play.circle");
    case NORVELLETaskCheckpointStatus::completed:
        return QStringLiteral("checkmark.circle");
    case NORVELLETaskCheckpointStatus::failed:
        return QStringLiteral("xmark.octagon");
    case NORVELLETaskCheckpointStatus::skipped:
        return QStringLiteral("forward.end.circle");
    }
    return QStringLiteral("circle");
}

// Pending and skipped both end in secondary and differ by symbol alone.
inline ToneColor checkpointTone(NORVELLETaskCheckpointStatus status)
{
    switch (status) {
    case NORVELLETaskCheckpointStatus::running:
        return ToneColor::orange;
    case NORVELLETaskCheckpointStatus::completed:
        return ToneColor::green;
    case NORVELLETaskCheckpointStatus::failed:
        return ToneColor::red;
    default:
        return ToneColor::secondary;
    }
}

inline QString runStatusSymbol(AIWorkflowRunStatus status)
{
    switch (status) {
    case AIWorkflowRunStatus::idle:
        return QStringLiteral("circle");
    case AIWorkflowRunStatus::routing:
        return QStringLiteral("sparkles");
    case AIWorkflowRunStatus::dispatched:
        return QStringLiteral("arrow.triangle.branch");
    case AIWorkflowRunStatus::needsConfiguration:
        return QStringLiteral("key");
    case AIWorkflowRunStatus::completed:
        return QStringLiteral("checkmark.circle");
    case AIWorkflowRunStatus::blocked:
        return QStringLiteral("exclamationmark.triangle");
    case AIWorkflowRunStatus::failed:
        return QStringLiteral("xmark.octagon");
    case AIWorkflowRunStatus::cancelled:
        return QStringLiteral("stop.circle");
    }
    return QStringLiteral("circle");
}

// Three states share orange and are told apart by runStatusSymbol. Routing and dispatched fall to
// secondary, so a run in progress is not coloured here, whereas statusTone paints a running task
// orange.
inline ToneColor runStatusTone(AIWorkflowRunStatus status)
{
    switch (status) {
    case AIWorkflowRunStatus::needsConfiguration:
    case AIWorkflowRunStatus::blocked:
    case AIWorkflowRunStatus::cancelled:
        return ToneColor::orange;
    case AIWorkflowRunStatus::completed:
        return ToneColor::green;
    case AIWorkflowRunStatus::failed:
        return ToneColor::red;
    default:
        return ToneColor::secondary;
    }
}

// The stage group also stores this name in a property of its disclosure, so the returned text is
// used for more than drawing the icon.
inline QString phaseSymbol(NORVELLETaskEventPhase phase)
{
    switch (phase) {
    case NORVELLETaskEventPhase::plan:
        return QStringLiteral("list.bullet.clipboard");
    case NORVELLETaskEventPhase::execute:
        return QStringLiteral("gearshape.2");
    case NORVELLETaskEventPhase::checkpoint:
        return QStringLiteral("flag.checkered");
    case NORVELLETaskEventPhase::artifact:
        return QStringLiteral("shippingbox");
    case NORVELLETaskEventPhase::error:
        return QStringLiteral("exclamationmark.octagon");
    }
    return QStringLiteral("gearshape.2");
}

// Execute is left to the default, so the phases around it stand out from ordinary work.
inline ToneColor phaseTone(NORVELLETaskEventPhase phase)
{
    switch (phase) {
    case NORVELLETaskEventPhase::plan:
        return ToneColor::blue;
    case NORVELLETaskEventPhase::checkpoint:
        return ToneColor::orange;
    case NORVELLETaskEventPhase::artifact:
        return ToneColor::green;
    case NORVELLETaskEventPhase::error:
        return ToneColor::red;
    default:
        return ToneColor::secondary;
    }
}

inline QString levelSymbol(NORVELLETaskLogLevel level)
{
    switch (level) {
    case NORVELLETaskLogLevel::info:
        return QStringLiteral("info.circle");
    case NORVELLETaskLogLevel::success:
        return QStringLiteral("checkmark.circle");
    case NORVELLETaskLogLevel::warning:
        return QStringLiteral("exclamationmark.triangle");
    case NORVELLETaskLogLevel::error:
        return QStringLiteral("xmark.octagon");
    }
    return QStringLiteral("info.circle");
}

// Used for single journal entries and for the highest level of a whole stage group, so both follow
// the same colours.
inline ToneColor levelTone(NORVELLETaskLogLevel level)
{
    switch (level) {
    case NORVELLETaskLogLevel::success:
        return ToneColor::green;
    case NORVELLETaskLogLevel::warning:
        return ToneColor::orange;
    case NORVELLETaskLogLevel::error:
        return ToneColor::red;
    default:
        return ToneColor::secondary;
    }
}

// A source outside the list gives an empty string, not a substitute label, so its capsule would
// have no text.
inline QString replaySourceLabel(AIWorkflowReplaySource source)
{
    switch (source) {
    case AIWorkflowReplaySource::run:
        return QStringLiteral("Workflow");
    case AIWorkflowReplaySource::manifest:
        return QStringLiteral("Run Manifest");
    case AIWorkflowReplaySource::action:
        return QStringLiteral("动作");
    case AIWorkflowReplaySource::executor:
        return QStringLiteral("执行器");
    case AIWorkflowReplaySource::subtask:
        return QStringLiteral("子任务");
    case AIWorkflowReplaySource::event:
        return QStringLiteral("事件");
    case AIWorkflowReplaySource::artifact:
        return QStringLiteral("产物");
    }
    return QString();
}

inline QString replaySourceSymbol(AIWorkflowReplaySource source)
{
    switch (source) {
    case AIWorkflowReplaySource::run:
        return QStringLiteral("sparkles");
    case AIWorkflowReplaySource::manifest:
        return QStringLiteral("doc.badge.gearshape");
    case AIWorkflowReplaySource::action:
        return QStringLiteral("arrow.triangle.branch");
    case AIWorkflowReplaySource::executor:
        return QStringLiteral("gearshape.2");
    case AIWorkflowReplaySource::subtask:
        return QStringLiteral("list.bullet.indent");
    case AIWorkflowReplaySource::event:
        return QStringLiteral("list.bullet.rectangle");
    case AIWorkflowReplaySource::artifact:
        return QStringLiteral("shippingbox");
    }
    return QString();
}

// The replay's warning label is "注意", not the task log's "警告".
inline QString replayLevelLabel(AIWorkflowEventLevel level)
{
    switch (level) {
    case AIWorkflowEventLevel::info:
        return QStringLiteral("信息");
    case AIWorkflowEventLevel::warning:
        return QStringLiteral("注意");
    case AIWorkflowEventLevel::error:
        return QStringLiteral("错误");
    }
    return QString();
}

// No case for success exists here, unlike in levelTone, so a replay item is orange, red or
// secondary but not green.
inline ToneColor replayLevelTone(AIWorkflowEventLevel level)
{
    switch (level) {
    case AIWorkflowEventLevel::warning:
        return ToneColor::orange;
    case AIWorkflowEventLevel::error:
        return ToneColor::red;
    default:
        return ToneColor::secondary;
    }
}

} // namespace TaskCenterStyle
