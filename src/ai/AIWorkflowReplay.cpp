/*
 * Turns a workflow run into things a person can read: a timeline, a one-line summary and a
 * six-part explanation. All three functions only read the run and build new values, so they need
 * no order of calls and share no state. The timeline gathers items from each part of the run first
 * and sorts them at the end; the helpers above it choose severity levels and replace blank texts.
 */
#include "ai/AIWorkflowReplay.h"

#include <algorithm>

#include <QMap>
#include <QStringList>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"

namespace {

// Only a failed subtask stands out; no status gives a warning.
AIWorkflowEventLevel subtaskLevel(AIWorkflowSubtaskStatus status)
{
    return status == AIWorkflowSubtaskStatus::failed ? AIWorkflowEventLevel::error : AIWorkflowEventLevel::info;
}

AIWorkflowEventLevel outcomeLevel(AIWorkflowActionOutcomeStatus status)
{
    switch (status) {
    case AIWorkflowActionOutcomeStatus::failed:
        return AIWorkflowEventLevel::error;
    case AIWorkflowActionOutcomeStatus::rejected:
    case AIWorkflowActionOutcomeStatus::waitingReview:
        return AIWorkflowEventLevel::warning;
    // Any other status, including one added to the enum later, is shown as info without a compiler
    // hint.
    default:
        return AIWorkflowEventLevel::info;
    }
}

// Returns the trimmed text, or the fallback exactly as given: " a " gives "a", and "  " gives the
// fallback. The fallback is not checked, so the result is empty when both are.
QString orNone(const QString &text, const QString &none)
{
    const QString trimmed = TextUnits::trimmed(text);
    return trimmed.isEmpty() ? none : trimmed;
}

} // namespace

QList<AIWorkflowTimelineItem> workflowReplayTimeline(const AIWorkflowRun &run)
{
    using Source = AIWorkflowReplaySource;
    QList<AIWorkflowTimelineItem> items;
    items.append({run.id, Source::run, AIWorkflowEventLevel::info, QStringLiteral("Workflow：") + rawValue(run.status),
                  run.instruction, run.createdAt, run.id});
    // An empty runID marks a manifest that was never filled in, which gets no item.
    if (!run.manifest.runID.isEmpty()) {
        items.append({run.id + QStringLiteral("-manifest"), Source::manifest, AIWorkflowEventLevel::info,
                      orNone(run.manifest.actionTitle, QStringLiteral("Run Manifest")), run.manifest.writeBoundary,
                      run.manifest.generatedAt, run.id});
    }
    for (const AIWorkflowActionRecord &action : run.actions) {
        items.append({action.id, Source::action, AIWorkflowEventLevel::info, orNone(action.title, action.actionName),
                      action.summary, action.updatedAt, action.id});
        // An action that has not been executed contributes its own item only; the dereference
        // below relies on this check.
        if (!action.actionExecution)
            continue;
        const AIWorkflowActionExecution &execution = *action.actionExecution;
        // The execution has no id of its own in use here, so one is derived from the action to
        // stay distinct from the action's item.
        items.append({action.id + QStringLiteral("-executor"), Source::executor,
                      execution.phase == AIWorkflowExecutorPhase::blocked ? AIWorkflowEventLevel::warning
                                                                          : AIWorkflowEventLevel::info,
                      QStringLiteral("执行器：") + rawValue(execution.phase), execution.statusLine, execution.startedAt,
                      action.id});
        for (const AIWorkflowActionOutcome &outcome : execution.outcomes) {
            // Outcomes share the executor source, but refer to their task center task instead of
            // the action.
            items.append({outcome.id, Source::executor, outcomeLevel(outcome.status), outcome.title, outcome.detail,
                          outcome.createdAt, outcome.taskCenterID});
        }
        for (const AIWorkflowSubtaskRecord &subtask : execution.subtasks) {
            items.append({subtask.id, Source::subtask, subtaskLevel(subtask.status),
                          subtask.role + QStringLiteral("：") + rawValue(subtask.status), subtask.summary,
                          subtask.updatedAt, subtask.taskCenterID});
        }
    }
    for (const AIWorkflowEvent &event : run.events)
        items.append({event.id, Source::event, event.level, event.title, event.detail, event.createdAt, event.id});
    for (const AIWorkflowArtifact &artifact : run.artifacts) {
        items.append({artifact.id, Source::artifact, AIWorkflowEventLevel::info,
                      orNone(artifact.title, rawValue(artifact.kind)), artifact.summary, artifact.createdAt,
                      artifact.id});
    }
    // Sorts by time and then by title, both as texts in natural order. Being stable, it leaves
    // items equal in both in the order they were appended, so an action still precedes its
    // outcomes.
    std::stable_sort(items.begin(), items.end(), [](const AIWorkflowTimelineItem &a, const AIWorkflowTimelineItem &b) {
        const int byTime = NaturalOrder::compare(a.createdAt, b.createdAt);
        if (byTime != 0)
            return byTime < 0;
        return NaturalOrder::less(a.title, b.title);
    });
    return items;
}

QString workflowReplaySummary(const AIWorkflowRun &run)
{
    // The last action is the last in the list, whatever its timestamps say.
    const QString lastAction = run.actions.isEmpty()
                                   ? QStringLiteral("无动作")
                                   : orNone(run.actions.constLast().actionName, QStringLiteral("无动作"));
    QString artifacts = QStringLiteral("无产物");
    if (!run.artifacts.isEmpty()) {
        // Kinds in their declared order, each with its count.
        QMap<int, int> byKind;
        // A missing kind starts at 0 before the increment. Artifacts of kinds 2, 0, 2 give {0: 1,
        // 2: 2}, and the map's key order puts kind 0 first in the text.
        for (const AIWorkflowArtifact &artifact : run.artifacts)
            ++byKind[int(artifact.kind)];
        QStringList parts;
        for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
            parts.append(rawValue(AIWorkflowArtifactKind(it.key())) + u' ' + QString::number(it.value()));
        artifacts = parts.join(QStringLiteral(" / "));
    }
    return rawValue(run.status) + QStringLiteral(" · ") + lastAction + QStringLiteral(" · ") +
           QString::number(run.events.size()) + QStringLiteral(" 个事件 · ") + artifacts;
}

QString workflowActionExplanation(const AIWorkflowRun &run)
{
    // Artifacts in any other status count toward neither number.
    int pending = 0, applied = 0;
    for (const AIWorkflowArtifact &artifact : run.artifacts) {
        pending += artifact.status == AIWorkflowArtifactStatus::pendingReview ? 1 : 0;
        applied += artifact.status == AIWorkflowArtifactStatus::applied ? 1 : 0;
    }
    QStringList risks;
    for (const AIWorkflowEvent &event : run.events) {
        // Warnings and errors both count as risks; repeated titles are kept, in event order.
        if (event.level != AIWorkflowEventLevel::info)
            risks.append(event.title);
    }
    // Without actions this stays empty, and the evidence line below then falls back to its own
    // text.
    const QString action =
        run.actions.isEmpty() ? QString() : orNone(run.actions.constLast().title, run.actions.constLast().actionName);
    QString next = QStringLiteral("无需操作。");
    // Pending artifacts take precedence over the run's status: a failed run with 2 of them advises
    // reviewing those 2, and the advice to check the logs appears only once none are pending.
    if (pending > 0)
        next = QStringLiteral("审阅 %1 个待审产物后再决定是否写入。").arg(pending);
    else if (run.status == AIWorkflowRunStatus::failed || run.status == AIWorkflowRunStatus::blocked)
        next = QStringLiteral("查看失败定位与日志，修正后重试。");
    return QStringList{
        QStringLiteral("意图：") + orNone(run.instruction, QStringLiteral("未记录指令")),
        QStringLiteral("读取范围：") + orNone(run.manifest.readBoundary, QStringLiteral("未记录")),
        QStringLiteral("证据边界：") + orNone(action, QStringLiteral("尚无动作")),
        QStringLiteral("写入状态：") + QStringLiteral("已写入 %1 · 待审 %2").arg(applied).arg(pending) +
            (run.manifest.writeBoundary.isEmpty() ? QString() : QStringLiteral(" · ") + run.manifest.writeBoundary),
        QStringLiteral("需要留意：") +
            (risks.isEmpty() ? QStringLiteral("当前没有阻塞风险。") : risks.join(QStringLiteral("；"))),
        QStringLiteral("下一步：") + next,
    }
        .join(u'\n');
}
