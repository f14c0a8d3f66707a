/*
 * Runs the follow-up of a finalized chapter as a fixed sequence of refreshes, logged under one
 * task id. Only the overview rebuild reports a result here; it adds a warning and picks the
 * closing texts, but no outcome ends the sequence early. The save batch is opened before the task
 * begins and lives to the end of the function, so it spans the closing updates too.
 */
#include "intelligence/FinalizationRefresh.h"

#include <QMap>

#include "app/AppModel.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/ShellTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

void refreshAfterChapterFinalization(AppModel &model, const QString &chapterURL)
{
    const QString path = model.vault().vaultRelativePath(chapterURL);
    TaskCenterTopic &center = model.taskCenter();
    // The task's lines reach the task center's file in one write.
    TaskCenterTopic::SaveBatch saves(center);
    const QString task = center.beginTask(NORVELLETaskKind::projectIndex, QStringLiteral("定稿后刷新项目状态"), path,
                                          QStringLiteral("本机索引"), QString(), {{QStringLiteral("sourcePath"), path}});
    // Fixes the level at info; the warning below therefore calls appendTaskLog itself.
    const auto step = [&](const QString &message, const QString &stage, NORVELLETaskEventPhase phase) {
        center.appendTaskLog(task, message, stage, NORVELLETaskLogLevel::info, phase, QString());
    };
    step(QStringLiteral("章节已定稿，开始刷新文件树和章节索引"), QStringLiteral("章节索引"),
         NORVELLETaskEventPhase::execute);
    model.vault().refreshFileTree();
    step(QStringLiteral("刷新项目总览、标签引用和健康检查"), QStringLiteral("项目总览"),
         NORVELLETaskEventPhase::execute);
    const bool overviewWritten = model.intelligence().rebuildProjectIntelligence();
    if (!overviewWritten) {
        // The overview is published all the same; only its cache file is old.
        const QString status = model.intelligence().projectIntelligenceStatus();
        const QString prefix = QStringLiteral("项目总览写入失败：");
        // The status may bring its own failure prefix, which is cut so the log line does not
        // announce the failure twice: "项目总览写入失败：X" is logged as "项目总览缓存写入失败：X". A status without
        // the prefix is used whole.
        const QString reason = status.startsWith(prefix) ? status.mid(prefix.size()) : status;
        center.appendTaskLog(task, QStringLiteral("项目总览缓存写入失败：") + reason, QStringLiteral("项目总览"),
                             NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::execute, QString());
    }
    step(QStringLiteral("刷新本地上下文索引，让下一次上下文检索包含最新定稿内容"), QStringLiteral("上下文索引"),
         NORVELLETaskEventPhase::execute);
    model.intelligence().refreshProjectSemanticIndexInBackground(QStringLiteral("章节定稿"));
    step(QStringLiteral("刷新手稿构建预览"), QStringLiteral("手稿预览"), NORVELLETaskEventPhase::artifact);
    model.manuscript().refreshManuscriptBuildPreview(true, false);

    // One text for the completion, the workflow event, the subtask and the center's status, so the
    // four agree.
    const QString summary =
        overviewWritten
            ? QStringLiteral("定稿后状态已刷新：章节索引和项目总览已更新，上下文索引和手稿预览已进入后台刷新。")
            : QStringLiteral("定稿后状态已刷新：章节索引已更新，项目总览缓存写入失败；上下文索引和手稿预览已进入后台刷新。");
    center.completeTask(task, summary);
    center.recordTaskWorkflowEvent(task, AIWorkflowActionOutcomeStatus::producedArtifact, QStringLiteral("任务完成"),
                                   summary);
    // Succeeded in both cases: a failed cache write shows in the summary and the warning line, not
    // in this status.
    center.updateTaskSubtask(task, AIWorkflowSubtaskStatus::succeeded, summary);
    center.taskCenterStatus = QStringLiteral("任务完成：") + summary;
    model.shell().statusText = overviewWritten
                                   ? QStringLiteral("已定稿；索引和手稿预览后台刷新中")
                                   : QStringLiteral("已定稿；项目总览缓存写入失败，索引和手稿预览后台刷新中");
}
