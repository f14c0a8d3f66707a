#pragma once

// The run-record file, prompt_history.jsonl: one JSON record per line,
// only ever appended to, read from its end.

#include <QByteArray>
#include <QList>
#include <QString>

#include "app/AppError.h"
#include "prompts/PromptHistoryRecords.h"

namespace PromptHistoryFile {

// Appends one record line in a single write. A file whose last byte is not a
// line feed (a write cut off in mid-line) gets one first, so the new record
// never joins a partial one. A missing file is created atomically; its folder
// must exist.
Status appendLine(const QString &path, const QByteArray &line);

// The newest `limit` records that decode, newest first. The file is read
// backwards in blocks and only as far as needed; lines that are not UTF-8
// or not a whole record are skipped.
Result<QList<PromptHistoryEntry>> readNewest(const QString &path, int limit);

} // namespace PromptHistoryFile
