#pragma once

// What follows the acceptance of a chapter draft: the chapter stays in its
// post-accept loop until its handoff is done and its memory and Storygraph
// projections are done or skipped. Which accepted commit the writer works on
// and the lines the assistant, the chapter workflow, the memory bridge and
// the status bar show for it; nothing here projects anything. Main thread
// (every call reads the commit store through its load signature).

#include <optional>

#include <QList>
#include <QString>

#include "ai/director/ChapterCommitRecords.h"

class AppModel;
struct AIGenerationReviewStore;

// Applied, and the handoff not done or the memory or Storygraph projection
// neither done nor skipped (a skipped handoff still counts as open).
bool isPostAcceptOpen(const ChapterCommitRecord &commit);
// Newest first: the later `updatedAt`, then the later `createdAt`; stable.
void sortChapterCommitsNewestFirst(QList<ChapterCommitRecord> &commits);

// The open commit the writer works on: of the open file (the shared
// commit-to-chapter matcher), else of the current chapter's number, else the
// newest open one; none without an open commit.
std::optional<ChapterCommitRecord> currentChapterCommit(AppModel &model);

// The line right after a chapter candidate was accepted: "<chapter> 已接受为
// 正文。下一步：…当前闭环：交接 … · Memory … · Storygraph …。"; none for a
// review that was no chapter candidate.
std::optional<QString> chapterAcceptedStatusLine(AppModel &model, const AIGenerationReviewStore &review);
// Shows that line in the review and chat status, the status bar's short
// form, and reports the open loop into the workflow run.
void startChapterPostAcceptLoop(AppModel &model, const AIGenerationReviewStore &review);

// "<chapter> · 接受后闭环", or "章节闭环：暂无待处理章节".
QString chapterPostAcceptLoopStatusLine(AppModel &model);
// The projection line, the chapter summary and the note (one to three lines).
QString chapterPostAcceptLoopDetail(AppModel &model);
// What the current commit needs next, as a "下一步：" line.
QString chapterPostAcceptNextStep(AppModel &model);
