#pragma once

#include <optional>

#include <QString>

#include "ai/director/ChapterCommitRecords.h"

class AppModel;
struct AIGenerationReviewStore;

// Where the chapter the assistant works on stands in its chain (outline,
// draft candidate, gate, proposal diff, chapter commit), worded for the
// assistant's views. Read-only computations over published state and the
// chapter files; they change nothing.

// Whether the assistant works on a chapter at all: an open chapter, a
// selected manuscript folder, a chapter named in the input or the next
// chapter asked for, a planned chapter draft, a chapter candidate or gate
// report in review, or an open chapter commit.
bool isChapterWorkContextActive(AppModel &model);
// Whether the review's editing session is a chapter draft candidate.
bool isChapterDraftCandidate(const AIGenerationReviewStore &review);

// "当前章候选链路：第N章《title》 · " + where the target chapter stands; the
// open chapter commit's line instead while no proposal is pending.
QString currentChapterCandidateChainStatus(AppModel &model);

// The target chapter's four summary lines joined on one line, then a line
// on the candidate's gate verdict or on what comes next.
QString chapterCandidateGateStatusNote(AppModel &model);

// --- Chapter commits the writer accepted and whose projection is not finished.

// An applied commit whose handoff is not done, or whose memory or Storygraph
// projection is neither done nor skipped.
bool isOpenChapterCommit(const ChapterCommitRecord &commit);
// The open commit of the open file (by its vault-relative path), else of the
// open chapter's number, else the newest open commit; none when there is none.
std::optional<ChapterCommitRecord> currentChapterCommit(AppModel &model);
// The current commit's chapter + " · 接受后闭环"; "需受控确认。" without one.
QString chapterCommitStatusLine(AppModel &model);
// What the current commit still needs; "暂无已接受且待闭合的 Chapter Commit。" without one.
QString chapterCommitClosureNote(AppModel &model);

// What the current open commit needs next, as a "下一步：" line: the handoff,
// then the Memory Delta, then the Storygraph Delta, then the export
// readiness; the writing queue without an open commit.
QString chapterCommitNextStepHint(AppModel &model);
