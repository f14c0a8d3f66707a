#pragma once

// The session family of a director run: five long-lived roles (Director,
// Writer, Reviewer, Memory Curator, Storygraph Curator), one session each,
// which the director moves as a side effect of every checkpoint it records.
// The family schedules nothing; its texts feed the recovery context and the
// failure review. Pure: `now` is the caller's display timestamp.

#include <QList>
#include <QString>

#include "ai/director/DirectorRuntimeRecords.h"

// The role each checkpoint kind moves.
AIDirectorAgentRole checkpointAgentRole(AIDirectorCheckpointKind kind);
// A role's fixed retry policy ("只调度一个受控动作；……" for the Director).
QString agentRoleRetryPolicy(AIDirectorAgentRole role);

// A session as a run's creation makes it: the Director running with its
// opening decision, the others idle; the role's duty as focus, the handoff
// "等待 Director 分派受控动作。", `lastCheckpointKind` chapterQueue.
AIDirectorAgentSession makeInitialAgentSession(AIDirectorAgentRole role, const QList<qint64> &chapterNumbers,
                                               qint64 currentChapterNumber, const QString &workflowRunID,
                                               const QString &taskCenterID, const QString &now);
// One initial session per role, in the order given.
QList<AIDirectorAgentSession> makeInitialAgentSessions(const QList<AIDirectorAgentRole> &roles,
                                                       const QList<qint64> &chapterNumbers, qint64 currentChapterNumber,
                                                       const QString &workflowRunID, const QString &taskCenterID,
                                                       const QString &now);
// A new family of the five initial sessions for `run` with `status`: the
// run's goal, queue chapters, chapter, workflow run and task.
AIDirectorSessionFamily makeNewSessionFamily(const AIDirectorRuntimeRun &run, AIDirectorRuntimeStatus status,
                                             const QString &now);

// Gaps of a session filled from its run: chapters normalized (the planned
// ones when none remain), the duty for a blank focus, the run's ids for
// blank ones.
AIDirectorAgentSession normalizedAgentSession(const AIDirectorAgentSession &session,
                                              const QList<qint64> &plannedChapters, const AIDirectorRuntimeRun &run);
// Sessions by role order; stable.
void sortAgentSessionsByRole(QList<AIDirectorAgentSession> &sessions);
// The run's family made whole: a new one when it has no sessions; else the
// run's status and chapters, the run's goal for a blank one, an idle session
// for every missing role, every session normalized, role order. The id,
// summary and `createdAt` of a kept family stay.
AIDirectorSessionFamily normalizedSessionFamily(const AIDirectorRuntimeRun &run, const QString &now);

// The chapter a checkpoint speaks of: the first chapter number named by its
// target, summary or hint, the run's label or the run's target (as a text,
// else by its file name); else the run's chapter.
qint64 checkpointChapterNumber(const AIDirectorRuntimeCheckpoint &checkpoint, const AIDirectorRuntimeRun &run);
AIDirectorAgentSessionStatus agentSessionStatus(NORVELLETaskCheckpointStatus status, AIDirectorCheckpointKind kind);
// The checkpoint's hint, else its summary (trimmed), else the role's duty.
QString agentSessionFocus(AIDirectorAgentRole role, const AIDirectorRuntimeCheckpoint &checkpoint);
// "从 <kind> 失败点重试；……" for a failed checkpoint, else the role's policy.
QString agentRetryPolicy(AIDirectorAgentRole role, const AIDirectorRuntimeCheckpoint &checkpoint);

// Moves the session of the checkpoint's role in the run's (normalized)
// family; the run's other fields stay.
void applyCheckpointToSessionFamily(AIDirectorRuntimeRun &run, const AIDirectorRuntimeCheckpoint &checkpoint,
                                    const QString &now);

// "Writer(运行中 · 第12章 · <focus>)"; "全局" without a chapter.
QString agentSessionSummaryLine(const AIDirectorAgentSession &session);
// The summary lines of the run's normalized family joined by " / ".
QString sessionFamilySummaryText(const AIDirectorRuntimeRun &run);
