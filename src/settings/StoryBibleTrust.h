#pragma once

#include <initializer_list>

#include <QList>
#include <QString>
#include <QStringList>

#include "settings/NovelSettingRecords.h"

// How far an item of the Story Bible (or an AI candidate) can be trusted:
// whether it says what it rests on and whether it may contradict the text.
// Pure tests of one item.

// Whether `text` holds any of `words`, as plain substrings (case as given):
// the word tests of the trust and health checks.
bool mentionsAnyOf(QStringView text, std::initializer_list<QStringView> words);

// The status of a setting candidate made from research material; it stays
// until the writer changes it in the settings editor.
inline constexpr char16_t kResearchCandidateStatus[] = u"待确认资料候选";
// Whether the item is such a candidate (its trimmed status is exactly that):
// unconfirmed outside material, which no reader of the canon may take for
// confirmed Story Bible.
bool isUnconfirmedResearchCandidate(const NovelSettingItem &item);
// The items without those candidates (the same list, shared, when it holds none).
QList<NovelSettingItem> withoutUnconfirmedResearchCandidates(const QList<NovelSettingItem> &items);

// The subtitle and the start of the notes of a candidate taken from the
// master outline without a model (its keyword excerpt, for the writer to
// split into items).
inline constexpr char16_t kOutlineCandidateSubtitle[] = u"从主纲要自动抽取，等待人工拆分";
inline constexpr char16_t kOutlineCandidateNotesStart[] = u"由“预览并生成项目工程”生成。";
// Whether the item is such a candidate still awaiting confirmation (trimmed
// status "待确认"): an excerpt of the outline, in a template's vault the
// template's own placeholder text, never a setting of the book.
bool isUnconfirmedOutlineCandidate(const NovelSettingItem &item);
// Either kind of unconfirmed candidate: what no prompt takes for the book's settings.
bool isUnconfirmedSettingCandidate(const NovelSettingItem &item);
// The items without them (the same list, shared, when it holds none).
QList<NovelSettingItem> withoutUnconfirmedSettingCandidates(const QList<NovelSettingItem> &items);

// Any text other than `id`, `status` and `updatedAt` not blank, or any list not empty.
bool novelSettingItemHasContent(const NovelSettingItem &item);
// Has content, and its trimmed `sourceOfTruth` is empty or says 待确认 / 不确定.
bool isNovelSettingSourceMissing(const NovelSettingItem &item);
// Its status, notes, source and summary (lower-cased) name a conflict.
bool hasNovelSettingConflictRisk(const NovelSettingItem &item);

struct NovelSettingTrustBadge {
    QString label; // "冲突待审", "来源待补", "资料证据", "可确认"
    QString detail;
    QString systemImage;
    QString tint; // "red", "orange" or "green"
    friend bool operator==(const NovelSettingTrustBadge &, const NovelSettingTrustBadge &) = default;
};

// By the trimmed source, notes and status, first match wins: a conflict
// word, a missing or uncertain source, a research word, else confirmable.
// Unlike the conflict-risk test it does not read `summary`.
NovelSettingTrustBadge novelSettingTrustBadge(const NovelSettingItem &item);
QStringList novelSettingTrustBadgeLabels(const QList<NovelSettingItem> &items);

// "候选：<status> · 来源：<source> · 风险已记录 · 确认前不是 canon" with the
// fall-backs for empty fields.
QString novelSettingCandidateLine(const NovelSettingItem &item);
