#pragma once

// The chapter commits of the open vault (.norvelle/story_runtime/chapter_commits.json,
// newest first): one per chapter draft candidate that entered the proposal
// review, moved by the writer's accept, reject and restore and by the
// chapter's confirmed Memory Delta, and reported into the workflow run and
// the director. A commit writes no manuscript text, memory or Storygraph
// data. Main thread, synchronous, through the one JSON store writer; the
// store's load is ChaptersTopic::loadChapterCommitStore.

#include <optional>

#include <QList>
#include <QString>

#include "ai/director/ChapterCommitRecords.h"
#include "ai/runs/AIWorkflowRecords.h"

class AppModel;
struct AIGenerationReviewStore;

inline constexpr qsizetype kMaxChapterCommits = 240;

// The vault-relative path of the store, as task logs name it.
QString chapterCommitsLabel();

// "第12章《title》", the label or the title alone, else the target path, else "当前章".
QString chapterCommitDisplayLabel(const ChapterCommitRecord &commit);

// Whether nothing more will happen to the commit: rejected, or applied with
// its memory projection done or skipped. Only such commits leave a full store.
bool isResolvedChapterCommit(const ChapterCommitRecord &commit);
// Puts `commit` first (replacing one of its id), then drops resolved commits
// from the end while more than 240 are kept.
void insertChapterCommit(QList<ChapterCommitRecord> &commits, const ChapterCommitRecord &commit);

// Writes the store; on failure aiWorkflowStatus says why ("Chapter Commit 保存失败：…").
bool saveChapterCommitStore(AppModel &model, qint64 schemaVersion, const QList<ChapterCommitRecord> &commits);

// The stored commit the review names (its chapterCommitID, trimmed); none
// for a review without one.
std::optional<ChapterCommitRecord> chapterCommitForReview(AppModel &model, const AIGenerationReviewStore &review);

// The accepted chapter's text: its target file read inside the vault, else
// the editor's plain text (the rich-text view's for a document without a
// preview).
QString acceptedProseText(AppModel &model, const AIGenerationReviewStore &review);

// The commit of the candidate just put into the open review, stored first,
// named by the review and its editing session, logged on the task and
// reported as waiting for review. None, and nothing written, when the open
// review is not pending. Returned even when it could not be stored.
std::optional<ChapterCommitRecord> createChapterCommit(AppModel &model, const QString &runtimeContractID,
                                                       const QString &taskCenterID);
// The writer's decision on the review's commit: `applied` (accepted, after
// the candidate was written) or `skipped` (rejected); reported and fed to the
// director. Nothing for a review without a stored commit.
void resolveChapterCommitReview(AppModel &model, const AIGenerationReviewStore &review,
                                AIWorkflowArtifactStatus resolution);
// A rejected (or accepted) candidate back in review: the commit waits again.
void restoreChapterCommit(AppModel &model, const AIGenerationReviewStore &review);
// A confirmed Memory Delta from body `source` into handoff `target`: the
// commit the open review names, else the newest accepted commit of the
// delta's chapter (its number, else its body path), gets its handoff and
// memory projected; without one nothing changes and aiWorkflowStatus says so.
void projectChapterCommitMemory(AppModel &model, const QString &source, const QString &target,
                                const QString &summary);

// The Storygraph step of the accepted commits a Storygraph Delta decision or
// a sync covers: every applied commit whose Storygraph projection is pending
// and whose last change (its accept, or its Memory Delta, which asks for the
// Storygraph again) is no later than `coveredAt`, the moment the projection
// was built from the sources, becomes done with `note`. One save; none when
// nothing is covered. Returns how many commits moved.
qsizetype projectChapterCommitsStorygraph(AppModel &model, const QString &coveredAt, const QString &note);

// At vault open: a commit still waiting for a review that no longer exists
// (the open review does not name it) is applied when its chapter holds the
// candidate, else fails ("候选在重启后失效，请重新生成；…") and its director
// run gets a recovery checkpoint; a decided commit its run still waits on
// is recorded in the run again.
void recoverChapterCommitsAfterRestart(AppModel &model);
