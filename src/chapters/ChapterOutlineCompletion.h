#pragma once

#include <QString>

struct ChapterSpec;

// The outline completion asks the model to fill in one chapter's outline and
// stops at a pending proposal that targets the outline file alone: nothing is
// written before the writer accepts it. The start is
// `ChaptersTopic::startChapterOutlineCompletion`; the prompts are here.

// How a start ended. Every case but `started` leaves no task and sends nothing.
enum class ChapterOutlineCompletionOutcome {
    started,
    refusedAtPreflight, // online AI off, no key, connection unconfirmed, the open file changed on disk
    refusedAtAdmission, // the lane cools down or is busy
    proposalPending,    // another proposal waits for the writer
    outlineUnreadable,  // not UTF-8, binary, over the size cap, not a regular file
    outlineTooLong,     // more than the model may read and the answer would replace
};

struct ChapterOutlineCompletionStart {
    ChapterOutlineCompletionOutcome outcome = ChapterOutlineCompletionOutcome::started;
    // The line that says why the start was refused, as shown; empty when started.
    QString refusal;

    bool started() const { return outcome == ChapterOutlineCompletionOutcome::started; }
};

// The most user-perceived characters of an outline the model is given. Its
// answer replaces the whole outline, so a longer one is refused rather than cut.
inline constexpr qsizetype kChapterOutlineCompletionReadableLength = 3000;

// The user prompt: the writer's instruction, the chapter, its place in the
// master outline, its target length, the current outline (at most the
// readable length) and the output rules. Pure.
QString chapterOutlineCompletionPrompt(const ChapterSpec &spec, const QString &baseText, const QString &instruction);

// The system prompt around the book's instruction-priority block and its rule
// layers (taken without a priority block of their own). Pure.
QString chapterOutlineCompletionSystemPrompt(const QString &instructionPriorityBlock, const QString &ruleLayersBlock);
