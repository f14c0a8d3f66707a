#pragma once

// The written agreement a chapter-draft candidate is held to. Built once on
// the main thread when a chapter-draft request is locked, then handed by
// value to drafting, chunked drafting and the candidate gate; it never
// changes afterwards, so every check runs against the request's own terms
// even when the vault's files change meanwhile.

#include <algorithm>
#include <optional>

#include <QString>
#include <QStringList>

// A closed range of non-blank characters (lower ≤ upper).
struct TargetLengthRange {
    qint64 lower = 0;
    qint64 upper = 0;

    qint64 middle() const { return std::max<qint64>(1, (lower + upper) / 2); }
    bool contains(qint64 count) const { return lower <= count && count <= upper; }
    friend bool operator==(const TargetLengthRange &, const TargetLengthRange &) = default;
};

struct ChapterCandidateContract {
    QString chapterLabel; // 第N章
    QString chapterTitle; // untrimmed, may be empty
    QString targetLength; // the length target as the writer reads it
    // The range `targetLength` states, kept beside it so every check reads
    // the very bounds the text promises (none when it names no number).
    std::optional<TargetLengthRange> targetLengthRange;
    QString userPrompt;
    QStringList requiredBeats;  // at most 12
    QStringList forbiddenMoves; // at most 12
    QString canonSnapshot;
    QString styleSnapshot;
    QString storyBibleSnapshot;
    QString currentExcerpt;
    QString fewShotSnapshot;
    QString createdAt;

    friend bool operator==(const ChapterCandidateContract &, const ChapterCandidateContract &) = default;

    // The contract block of the drafting, validation and repair prompts.
    QString promptMarkdown() const;
    // 第N章《title》, or 第N章 alone when the title is blank.
    QString chapterDisplayLabel() const;
};

// What a contract is built from, gathered on the main thread
// (`makeChapterCandidateContract`, ChapterCandidateGate.h).
struct ChapterContractSources {
    qint64 chapterNumber = 1;
    QString chapterTitle;
    QString chapterSummary;
    QString specTargetLength;
    QString outlineText; // empty when unknown or unreadable
    QString handoffText; // the same
    QString storyBibleText;
    QString canonText; // instruction priority, "\n\n", rule layers
    // The book's style memory; none when the vault has no book style pack.
    std::optional<QString> styleMemoryText;
    QString fewShotBlock;
    QString prompt;
    QString currentText;
    QString createdAt;
};

ChapterCandidateContract buildChapterCandidateContract(const ChapterContractSources &sources);
// The trimmed non-empty lines holding one of `keywords`, the first `limit`
// of them, each cut to 220 characters.
QStringList extractContractLines(const QString &text, const QStringList &keywords, qsizetype limit);
// Each item behind "- " on its own line; `whenEmpty` for no item.
QString dashedLines(const QStringList &items, const QString &whenEmpty);
QStringList contractBeatKeywords();
QStringList contractProhibitionKeywords();
