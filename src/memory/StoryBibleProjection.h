#pragma once

// What the memory pipeline writes into the Story Bible on its own: the
// timeline entry of a finalized chapter, and the projection of a confirmed
// Memory Delta (INSERT and UPDATE only; every other operation stays an audit
// record). New entries go through the Story Bible merge, so a second run
// over the same chapter updates the same entries. Main thread.

#include <optional>

#include <QString>
#include <QStringList>

class AppModel;
enum class MemoryDeltaOperationKind; // memory/MemoryDeltaParser.h
struct MemoryDeltaParse;

// "定稿章节快照": a timeline entry titled with the chapter's display title,
// status "已定稿", the first 260 characters of the chapter's text on one line
// (the editor's text while the chapter is open), the characters it names.
void recordFinalizedChapterSnapshot(AppModel &model, const QString &chapterURL);

// What a projection could not write; each failure was reported already.
struct MemoryDeltaProjection {
    bool engramWritten = true;
    bool storyBibleSaved = true;
};

// Writes the engram of the confirmed delta, then, for INSERT and UPDATE,
// upgrades the chapter's timeline entry and brings the characters,
// relationships and hooks the delta names up to date (placeholders where
// none matches); SKIP, CONFLICT and DELETE become a hard case and one
// agent-log line instead. An empty delta does nothing. The engram takes
// `operationTaken` when given (the word a confirmation took before its first
// write), else the word resolved now. Each text kept is clipped
// (keptMemoryText). `parsed`, when given, is the parse of the delta text
// (fence and blanks stripped, the chapter as its source) the caller made
// already: it is used, and its hard case filed, instead of parsing again.
MemoryDeltaProjection
projectConfirmedMemoryDelta(AppModel &model, const QString &deltaText, const QString &chapterURL,
                            std::optional<MemoryDeltaOperationKind> operationTaken = std::nullopt,
                            const MemoryDeltaParse *parsed = nullptr);

// INSERT or UPDATE, in any case, blanks around it ignored.
bool isProjectableMemoryOperation(const QString &operation);
// The trimmed titles of the Story Bible's characters that `text` names
// (without regard to case), in the Story Bible order, each once.
QStringList mentionedCharacterNames(const AppModel &model, const QString &text);
// The first clause of the hook (up to "，。；：,.!?！？" or a line break), at
// most 24 characters; the whole text's first 24 when that clause is empty;
// "新钩子" for a blank hook.
QString derivedHookTitle(const QString &hook);
