#pragma once

#include <QString>

class AppModel;

// The Memory Delta built on this machine when the model could not be asked:
// the handoff record's own sections (trimmed) where it has them, fixed
// placeholder sentences for the rest, the evidence weight 0.72 with the
// failure reason, and one UPDATE operation of class `chapter_timeline` under
// the chapter's memory key. It claims nothing the finalized chapter and its
// handoff do not say. The JSON block has one fixed form (sorted keys, four
// blanks of indent, "/" as is): the confirmed text feeds the engram's id.
// Parsing the handoff files its hard case as any chapter parse does. Main
// thread.
QString localFallbackMemoryDelta(AppModel &model, const QString &bodyURL, const QString &handoffURL,
                                 const QString &failureReason);
