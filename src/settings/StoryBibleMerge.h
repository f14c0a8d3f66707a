#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "settings/NovelSettingRecords.h"

struct NovelSettingItemPayload;

// How an entry that reaches the Story Bible automatically (a confirmed AI
// candidate, a projection of confirmed memory) folds into the entry of the
// same kind and title: it can replace a field but never erase one. Pure
// functions of their arguments (plus the clock and a new id where said).

// The texts trimmed (Unicode whitespace and line breaks, U+3000 included),
// blanks dropped, and of texts equal after lower-casing only the first, in
// order and in its own spelling.
QStringList uniqueTrimmedStrings(const QStringList &texts);

// The incoming text trimmed when it is not blank, else the existing text exactly as it was.
QString preferNonEmptyText(const QString &incoming, const QString &existing);

// The existing entries, then the incoming ones, each trimmed; entries with
// both fields blank dropped, and later ones equal in lower-cased chapter and
// summary to an earlier one dropped.
QList<NovelStateHistoryEntry> mergeStateHistory(const QList<NovelStateHistoryEntry> &existing,
                                               const QList<NovelStateHistoryEntry> &incoming);

// The existing entry with its id, kind and title; every other text by
// preferNonEmptyText, the three text lists united (existing first, through
// uniqueTrimmedStrings), the state history merged, `updatedAt` now.
NovelSettingItem mergeNovelSettingItem(const NovelSettingItem &existing, const NovelSettingItem &incoming);

// The entry of one extracted payload, or none when its title is blank: a new
// id, the trimmed title, the payload's kind (else `requested`), its status
// (else "待确认"; a present empty status stays empty), the three text lists
// through uniqueTrimmedStrings, the history as received, every other text
// as received (absent: empty), `updatedAt` now.
std::optional<NovelSettingItem> novelSettingItemFromPayload(const NovelSettingItemPayload &payload,
                                                            NovelSettingKind requested);
