#pragma once

#include <optional>

#include <QString>

#include "ai/review/AIReviewServices.h"

class AppModel;

// The one way a Memory Delta enters the book's memory, once the writer
// accepted its review: the text appended to the chapter's handoff record
// (heading "AI 记忆增量"), the book-wide entry, the engram and the Story
// Bible projection, a Storygraph Delta proposal, the file tree refreshed and
// the handoff record opened. None when nothing was written: no chapter (the
// text goes to the prompt box), or the handoff write failed (a hard case,
// "交接记录写入失败", the reason and the text in the prompt box). A failed
// book-wide entry, engram or Story Bible save does not stop it; the record
// names them in `unfinished` and at the end of its summary. Main thread.
std::optional<MemoryDeltaConfirmationSummary> confirmMemoryDelta(AppModel &model, const QString &acceptedText,
                                                                 const QString &bodyURL, const QString &handoffURL);

// The record of a confirmation with everything written.
MemoryDeltaConfirmationSummary memoryDeltaConfirmation(const AppModel &model, const QString &bodyURL,
                                                       const QString &handoffURL, const QString &operation,
                                                       const QString &memoryKey);
