#pragma once

#include <optional>

#include <QString>

#include "ai/review/AIReviewServices.h"

class AppModel;

// The most user-perceived characters an accepted Memory Delta may have: far
// more than a writer's chapter ever yields, far less than a runaway answer.
inline constexpr qsizetype kMemoryDeltaCharacterLimit = 200000;

// Why an accepted text cannot be confirmed at all ("记忆增量过大：…"), or none.
std::optional<QString> memoryDeltaRefusal(const QString &acceptedText);

// The one way a Memory Delta enters the book's memory, once the writer
// accepted its review: the text appended to the chapter's handoff record
// (heading "AI 记忆增量"), the book-wide entry, the engram and the Story
// Bible projection, a Storygraph Delta proposal, the file tree refreshed and
// the handoff record opened. None when nothing was written: no chapter (the
// text goes to the prompt box), a text over the limit ("记忆增量过大，未写入",
// the reason in the prompt box), or the journal or the handoff write failed
// (for the handoff a hard case, "交接记录写入失败", the reason and the text in
// the prompt box). A failed book-wide entry, engram or Story Bible save does
// not stop it; the record names them in `unfinished` and at the end of its
// summary. Main thread.
//
// Its several writes are one step: a journal (memory_delta_confirmation.json
// in .norvelle/memory, through the store writer) records the confirmation
// before the first write and is removed after the last, and every write is
// skipped when its record is there already (the handoff block and the
// book-wide entry by their text under any stamp, the engram and the growth
// audit by their ids), so the same text confirmed again adds nothing twice.
std::optional<MemoryDeltaConfirmationSummary> confirmMemoryDelta(AppModel &model, const QString &acceptedText,
                                                                 const QString &bodyURL, const QString &handoffURL);

// At a vault open: a confirmation the journal shows interrupted is finished
// (each write skipped when its record is there, the dated headings under the
// confirmation's own stamp), the journal removed. Gives the line for the
// status bar ("已补完上次中断的 Memory Delta 确认：…", or why it could not be
// finished, the text then in the prompt box); empty when none was pending.
QString finishInterruptedMemoryDeltaConfirmation(AppModel &model);

// The record of a confirmation with everything written.
MemoryDeltaConfirmationSummary memoryDeltaConfirmation(const AppModel &model, const QString &bodyURL,
                                                       const QString &handoffURL, const QString &operation,
                                                       const QString &memoryKey);
