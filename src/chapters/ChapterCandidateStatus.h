#pragma once

#include <QString>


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
