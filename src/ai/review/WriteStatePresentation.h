#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

class AppModel;
struct AIGenerationReviewStore;
struct AIWorkflowRun;

// Whether anything the AI produced waits to be written, as one badge and two
// lines, with the review card's line under them. AIReviewTopic keeps the one
// current value (`aiWriteState`), computed again whenever what it is derived
// from changes; the card, the chapter bar's chip and the line all show it.
struct AIWriteStatePresentation {
    QString label;
    QString statusLine;
    QString detailLine;
    QString systemImage;
    bool needsAttention = false;
    // The line under the card: the review status while it speaks of the live
    // review (a proposal waiting, a run, a failure, a notice), else the
    // latest resolution of what is open ("已接受写入：…", "已拒绝本轮 AI
    // 候选，原文未改动"), else the idle status.
    QString reviewLine;

    friend bool operator==(const AIWriteStatePresentation &, const AIWriteStatePresentation &) = default;
};

// The first that holds: a pending review ("待审提案"), a pending Storygraph
// Delta with changes (the whole book's: "全书 Storygraph Delta"), chapter
// commits waiting for review (with a chapter open, only its own: the shared
// commit-to-chapter matcher, or its number for a commit naming no file;
// "待审提案"), all three needing attention; the latest resolution of what is open being an accepted write,
// or, with no resolution recorded there, a rollback of it within reach ("已接受
// 写入"); a running request, else idle ("只读回答"). What is open: the open
// file and, when it belongs to a chapter, that chapter's outline, draft and
// handoff; with nothing open, the whole vault. A rejected (or replaced)
// proposal after the accept ends the accepted state; a chapter no proposal
// touched has none. The resolution made last in this session
// (AIReviewTopic::lastResolution) counts as the latest of what it touched;
// before it, the runs' records (so a restart keeps the state).
AIWriteStatePresentation aiWriteStatePresentation(const AppModel &model);

// The latest accept or reject among the runs' proposal artifacts whose path
// `inScope` takes: in a run, by the order of its outcomes (artifacts without
// outcomes by their stamps); across runs by stamp, then by the run's own
// stamp, then `current` first and `stored` in their order.
struct AIReviewResolutionMark {
    bool accepted = false;
    QString title;
};
std::optional<AIReviewResolutionMark>
latestAIReviewResolution(const AIWorkflowRun &current, const QList<AIWorkflowRun> &stored,
                         const std::function<bool(const QString &)> &inScope);

// The one name of a pending proposal's kind, which every view of it shows
// (the write state's line, the assistant's card, the quick sheet): "Memory
// Delta", "章节细纲", "章节正文候选" (by session or gate report), else the
// session kind's label, else "待审提案".
QString pendingReviewKindLabel(const AIGenerationReviewStore &review);

// The review's target (trimmed) is a chapter outline ("_细纲.md", "_细纲.markdown").
bool isChapterOutlineReview(const AIGenerationReviewStore &review);

// Of `current` and then `stored`, those that are not idle or have actions,
// events or artifacts, the one with the greatest updatedAt (as text; on equal
// stamps the earlier one); null when none is left.
const AIWorkflowRun *latestRelevantWorkflowRun(const AIWorkflowRun &current, const QList<AIWorkflowRun> &stored);
