#pragma once

// The director never resumes on its own: when the writer comes back ("继续",
// "卡住了"), the router and the chat learn where the newest director run
// stands from three read-only texts made here: whether a request continues
// the director's work, the recovery block for such a request and the
// one-line status. The newest run is the first after a newest-first sort of
// a copy; the store is never reordered or changed.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/director/DirectorRuntimeRecords.h"

// The first run after a stable newest-first sort (the store's order breaks
// ties); null without runs.
const AIDirectorRuntimeRun *newestDirectorRun(const AIDirectorRuntimeStore &store);

// Whether the request, lower-cased as written, holds one of the 18
// continuation words ("继续", "卡住", "ai 总管", "director", …) while the
// newest run is not idle.
bool isDirectorContinuationRequest(const AIDirectorRuntimeStore &store, const QString &request);
// "\n### Director Runtime 恢复上下文（只读）\n- Run：…" with the newest run's
// state, queue, sessions, next step, artifacts, boundary, last 10
// checkpoints and the recovery rules; empty for another request or without runs.
QString directorRuntimeRecoveryContext(const AIDirectorRuntimeStore &store, const QString &request);
// "Director Runtime：等待审阅 · 第1章 / 第2章 -> 第2章 · 提案差异 / 待处理 · 下一步：…";
// "暂无 Director Runtime 记录。" without runs.
QString directorRuntimeStatusSummary(const AIDirectorRuntimeStore &store);

// "- 审校：已完成 · <summary, else hint>[ · 产物 <id>]".
QString directorRecoveryCheckpointLine(const AIDirectorRuntimeCheckpoint &checkpoint);
// "审校 / 已完成".
QString directorCheckpointShortLabel(const AIDirectorRuntimeCheckpoint &checkpoint);
// The artifacts' labels, in order ("提案差异", "章节提交", …).
QStringList directorArtifactKindLabels(const QList<AIWorkflowArtifactKind> &kinds);
// "第1章(已完成) / 第2章(阻塞) / 第3章 -> 第3章": the run's planned chapters
// ("未建立" for none) and its last chapter; none when it has neither.
std::optional<QString> directorQueueLine(const AIDirectorRuntimeRun &run);

// The same on the application's store, as the chat and the supervisor ask
// them, are declared with the chat's services (src/ai/chat/ChatServices.h).
