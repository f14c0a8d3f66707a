#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "settings/NovelSettingRecords.h"

// How the item editor shows the list fields of a setting item as text, one
// entry a line, and reads them back. Pure.

// The entries joined by line feeds.
QString lineListText(const QStringList &entries);
// One entry a line, each trimmed; blank lines dropped, duplicates kept.
QStringList applyLineListText(QStringView text);

// "chapter | summary" a line.
QString stateHistoryText(const QList<NovelStateHistoryEntry> &history);
// The chapter before the first "|", the rest (its "|" kept) as the summary,
// both trimmed; a blank line gives no entry.
std::optional<NovelStateHistoryEntry> parseStateHistoryLine(QStringView line);
QList<NovelStateHistoryEntry> applyStateHistoryText(QStringView text);

// A foreshadowing hook's type as the writer reads it: the Chinese label of
// one of the values the model is told to write ("desire" → "欲望", any case),
// any other text as it is.
QString hookTypeText(const QString &stored);
// What the editor stores for a typed hook type: the value behind one of
// those labels, any other text as typed.
QString applyHookTypeText(const QString &text);
