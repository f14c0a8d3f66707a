/*
 * Runs the readiness check of the assembled book as a tracked task and answers it in the chat. A
 * check opens a task and a workflow run, rebuilds and publishes the preview, then reads level,
 * summary and counts from that preview's manifest; it passes no verdict of its own. The same
 * strings feed the status fields, the task's log and checkpoints, the run's artifact and the chat
 * report. A failed rebuild leaves early, after the task has been failed and the error shown. The
 * task must begin first, because its id ties the run and the later records together.
 */
#include <algorithm>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/supervisor/ManuscriptBuildWorkflow.h"
#include "app/AppModel.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "manuscript/ManuscriptContext.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "typst/TypstTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Names the task's target before the build has run; after a successful build the path it returned
// is used instead.
const QString kManifestPath = QStringLiteral(".norvelle/manuscript_assembly.json");
// Shared by the begun task and the failed outcome, so that both carry the same action name.
const QString kActionName = QStringLiteral("inspectManuscriptReadiness");
const QString kStage = QStringLiteral("成书检查");

} // namespace

// Has two ways out, and both close the task: failTask when the rebuild yields no path,
// completeTask otherwise. A book with blocking issues still takes the second way, since finding
// them is a result of the check and not its failure.
void ManuscriptTopic::inspectManuscriptReadiness()
{
    ChatTopic &chat = model().chat();
    ShellTopic &shell = model().shell();
    TaskCenterTopic &center = model().taskCenter();

    // Text waiting in the input is posted as the user's message, so the report below reads as its
    // answer. Blank input posts nothing.
    const QString pending = chat.aiChatInput().trimmed();
    if (!pending.isEmpty()) {
        chat.appendAIChatMessage(QStringLiteral("user"), pending, AIChatScope::projectSettings);
        // Compared again after the append: the field is cleared only while it still holds the
        // posted text, so different content found there by then is kept.
        if (chat.aiChatInput().trimmed() == pending)
            chat.aiChatInput = QString();
    }

    const ManuscriptBuildOptions options = manuscriptBuildOptions();
    const QString taskID = center.beginTask(NORVELLETaskKind::manuscriptBuild, QStringLiteral("检查成书状态"),
                                            kManifestPath, QStringLiteral("本机编排"), kActionName,
                                            {{QStringLiteral("format"), rawValue(options.format)},
                                             {QStringLiteral("typstPreset"), rawValue(model().typst().typstBookPreset())}});
    // The supervisor's run when the task was linked to it, else a run of its own.
    const QString runID = beginManuscriptBuildWorkflow(model(), taskID, options.format, kManifestPath);

    const std::optional<Result<QString>> written = publishRebuiltPreview();
    // Two failures meet here: an empty optional means no project is open, a Result without a value
    // brings its own message. The test order matters, as *written may only be read once the
    // optional is known to be filled. The double dereference further down relies on this return.
    if (!written || !*written) {
        const QString error = written ? written->error().message : QStringLiteral("没有打开的项目");
        const QString line = QStringLiteral("成书检查失败：") + error;
        manuscriptBuildPreviewStatus = line;
        manuscriptBuildStatus = line;
        chat.aiChatStatus = line;
        shell.statusText = QStringLiteral("成书检查失败");
        chat.appendLocalReport(line, AIChatScope::projectSettings);
        recordAIWorkflowOutcome(model().aiRuns(), AIWorkflowActionOutcomeStatus::failed, kActionName,
                                QStringLiteral("成书检查失败"), error, std::nullopt, taskID, runID);
        center.failTask(taskID, error, QStringLiteral("成书检查失败"));
        return;
    }
    const QString manifestPath = model().vault().vaultRelativePath(**written);
    // Copied after the rebuild, so the level, counts and issues reported below all come from one
    // state of the preview.
    const ManuscriptAssemblyManifest manifest = manuscriptBuildPreview().assemblyManifest;
    const QString level = manifest.readinessLevel;
    const QString summary = manifest.readinessSummary;
    const QString counts = manuscriptAssemblySummaryLine(manifest);
    // Only the number of blocking issues decides the log level and the second checkpoint; the text
    // of the level is not consulted.
    const bool blocking = manifest.blockingIssueCount > 0;

    const QString issueText = manifest.issues.isEmpty()
                                  ? QStringLiteral("无编排提示")
                                  : QString::number(manifest.issues.size()) + QStringLiteral(" 项提示/风险");
    const QString statusLine = QStringLiteral("成书检查：") + level + QStringLiteral(" · ") + counts +
                               QStringLiteral(" · ") + QString::number(manifest.wordCount) +
                               QStringLiteral(" 词/字 · ") + issueText;
    manuscriptBuildPreviewStatus = statusLine;
    manuscriptBuildStatus = statusLine;
    shell.statusText = QStringLiteral("成书状态已检查");

    center.appendTaskLog(taskID, QStringLiteral("成书检查完成：") + level + QStringLiteral(" · ") + summary, kStage,
                         blocking ? NORVELLETaskLogLevel::warning : NORVELLETaskLogLevel::success,
                         NORVELLETaskEventPhase::artifact, manifestPath);
    // Completed even for a blocked book, because the manifest has been written by now. Only the
    // next checkpoint, on whether the book can be delivered, depends on the blocking issues.
    center.appendTaskCheckpoint(taskID, QStringLiteral("编排清单已刷新"), kStage, QString(), manifestPath,
                                NORVELLETaskCheckpointStatus::completed, summary);
    center.appendTaskCheckpoint(taskID, QStringLiteral("交付边界已确认"), kStage, QString(), manifestPath,
                                blocking ? NORVELLETaskCheckpointStatus::failed
                                         : NORVELLETaskCheckpointStatus::completed,
                                manuscriptReadinessSummaryLine(manifest));
    recordManuscriptBuildArtifact(model(), runID, taskID, AIWorkflowArtifactKind::manuscriptAssembly,
                                  QStringLiteral("成书编排清单"), manifestPath,
                                  level + QStringLiteral("：") + summary + QStringLiteral(" · ") + counts,
                                  AIWorkflowArtifactStatus::ready, true);

    const QString done = QStringLiteral("成书检查：") + level + QStringLiteral(" · ") + summary;
    center.completeTask(taskID, done);
    center.recordTaskWorkflowEvent(taskID, AIWorkflowActionOutcomeStatus::producedArtifact,
                                   QStringLiteral("任务完成"), done);
    center.updateTaskSubtask(taskID, AIWorkflowSubtaskStatus::succeeded, done);
    // Assigned after the calls above, so it replaces whatever status they may have left.
    center.taskCenterStatus = QStringLiteral("任务完成：") + done;

    chat.appendLocalReport(manuscriptReadinessAnswer(manifest, manifestPath), AIChatScope::projectSettings);
    chat.aiChatStatus = QStringLiteral("成书检查完成 · ") + level;
    model().aiRuns().recordAIInteractionEvent(AIInteractionEventKind::producedArtifact,
                                              QStringLiteral("成书检查已完成"), level + QStringLiteral("：") + summary,
                                              QStringLiteral("ManuscriptReadiness"), QString(), QString(), QString());
}

// Composes the chat report line by line; an empty string in the list becomes a blank line when
// joined. The freshness is worked out first because the action hint is derived from it, and the
// hint supplies both the action line and the closing next step.
QString ManuscriptTopic::manuscriptReadinessAnswer(const ManuscriptAssemblyManifest &manifest,
                                                   const QString &manifestPath)
{
    const ManuscriptDeliveryFreshness freshness = currentManuscriptDeliveryFreshness(manifest);
    const ManuscriptDeliveryActionHint hint = manuscriptDeliveryActionHint(manifest, freshness);
    const ManuscriptCompileProvenance &provenance = manifest.compileProvenance;

    QStringList issueLines;
    // QList::first(n) requires n to be no larger than the list, hence the minimum: 3 issues give
    // first(3), 8 give first(5). The risk and advisory counts further down are the manifest's own
    // and are not cut to five.
    for (const ManuscriptAssemblyIssue &issue : manifest.issues.first(std::min<qsizetype>(5, manifest.issues.size())))
        issueLines.append(manuscriptIssueBulletLine(issue));
    // Keeps the heading of the issue list from standing over nothing.
    if (issueLines.isEmpty())
        issueLines.append(QStringLiteral("- 暂无明显问题。"));

    QStringList lines{
        QStringLiteral("成书检查完成：") + manifest.readinessLevel,
        QString(),
        manifest.readinessSummary,
        QString(),
        QStringLiteral("- 纳入文档：") + QString::number(manifest.includedCount),
        QStringLiteral("- 排除文档：") + QString::number(manifest.excludedCount),
        QStringLiteral("- 候选隔离：") + QString::number(isolatedCandidateSectionCount(manifest)),
        QStringLiteral("- 字词：") + QString::number(manifest.wordCount),
        QStringLiteral("- 风险/提示：") + QString::number(manifest.blockingIssueCount) + QStringLiteral(" 项风险 · ") +
            QString::number(manifest.advisoryIssueCount) + QStringLiteral(" 项提示"),
        QStringLiteral("- 成书模板：") + (manifest.templateSnapshot.isEmpty() ? QStringLiteral("当前格式不使用 PDF 模板")
                                                                          : manifest.templateSnapshot.summaryLine()),
        QStringLiteral("- Compile 可信度：") + provenance.binderOrderStatusLine(),
        QStringLiteral("- Binder Order：") + provenance.binderOrderSummary(),
        QStringLiteral("- Binder 操作：") + provenance.lastBinderOperationLine(),
        QStringLiteral("- 章节身份：") + provenance.chapterIdentityLine(),
        QStringLiteral("- ") + provenance.includedPathDigestLine(),
        QStringLiteral("- 交稿新鲜度：") + manuscriptDeliveryFreshnessSummary(freshness),
        QStringLiteral("- 交稿动作：") + hint.status + QStringLiteral("：") + hint.title,
        QStringLiteral("- 清单：") + manifestPath,
        QStringLiteral("- 上次导出：") + latestManuscriptExportArtifactLine(),
        QString(),
        QStringLiteral("主要提示："),
    };
    lines += issueLines;
    lines += {QString(), QStringLiteral("下一步：") + hint.detail};
    return lines.join(u'\n');
}
