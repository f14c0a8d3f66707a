#pragma once

// Memory keys and the one operation word of a Memory Delta: every writer
// (the engram, the confirmation, the Story Bible projection, the volume and
// book records) asks here, so they agree on one key and one word per delta.

#include <QString>
#include <QStringList>

#include "memory/MemoryDeltaParser.h"

class AppModel;

// Lower-cased; split at every code point that is not a letter, mark or
// number; the pieces joined with "_" ("第12章《风起》" → "第12章_风起").
QString normalizedMemoryKeyComponent(const QString &text);
// prefix + ":" + the normalized text, or the first 10 hex digits of the raw
// text's SHA-256 when that normalizes to nothing.
QString makeMemoryKey(const QString &prefix, const QString &text);

// The model's own key (trimmed, not normalized), else the chapter key
// "chapter_delta:<display title>" (the vault path when the title is empty).
QString memoryDeltaKey(const QString &chapterDisplayTitle, const QString &chapterRelativePath,
                       const MemoryDelta &delta);
QString memoryDeltaKey(AppModel &model, const QString &chapterURL, const MemoryDelta &delta);

// The ids of the engrams of `key` (case ignored) that are still active, in
// record order. Reads the memory files (through the reader's cache), so an
// engram appended a moment earlier is counted.
QStringList activeEngramIDs(const QString &vaultRoot, const QString &key);

bool mentionsMemoryRevocation(const QString &text);
bool mentionsCanonConflict(const QString &text);
// A skip phrase, unless one of the six canon and state sections holds text.
bool isSkippableMemoryDelta(const QString &text, const MemoryDelta &delta);

// The delta's own overall operation; else DELETE, CONFLICT or SKIP by the
// phrases; else UPDATE when the key has active engrams, otherwise INSERT.
MemoryDeltaOperationKind resolveMemoryDeltaOperation(const QString &vaultRoot, const QString &key,
                                                     const MemoryDelta &delta, const QString &text);
