/*
 * Builds a task-center store in memory, filling each task's fixed fields first and then adding its
 * journal lines and closing checkpoint through TaskCenterTopic before the task joins the store.
 * Ids are drawn anew on every call, so two stores have the same shape but not the same ids.
 */
#pragma once

#include "tasks/TaskCenterTopic.h"

// 200 finished tasks of `lines` journal lines each and one checkpoint, like
// the task center of a long-used vault.
inline NORVELLETaskCenterStore benchTaskCenterStore(int lines)
{
    NORVELLETaskCenterStore store;
    for (int i = 0; i < 200; ++i) {
        NORVELLETaskRecord task;
        task.id = newUpperUuidString();
        // Even i are builds and odd i are generations, 100 of each.
        task.kind = i % 2 ? NORVELLETaskKind::aiGeneration : NORVELLETaskKind::manuscriptBuild;
        task.status = NORVELLETaskStatus::succeeded;
        task.title = QStringLiteral("AI 生成第%1章正文").arg(i + 1);
        task.relatedPath = QStringLiteral("01_正文卷/第%1章_正文.md").arg(i + 1);
        task.createdAt = task.updatedAt = task.startedAt = task.finishedAt = QStringLiteral("2025-05-01 12:00");
        task.model = QStringLiteral("gpt-5.2");
        task.payload.insert(TaskCenterTopic::processIDPayloadKey(), newUpperUuidString());
        for (int line = 0; line < lines; ++line)
            TaskCenterTopic::appendLogEntry(
                task, QStringLiteral("模型请求进度 %1：已生成约 %2 字，正在整理段落与对话").arg(line).arg(line * 120),
                QStringLiteral("执行"), NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute, QString());
        TaskCenterTopic::appendCheckpointEntry(task, QStringLiteral("任务完成"), QStringLiteral("完成"), QString(),
                                               QString(), NORVELLETaskCheckpointStatus::completed,
                                               QStringLiteral("候选正文已进入提案差异"));
        store.tasks.append(task);
    }
    return store;
}
