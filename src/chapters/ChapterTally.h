#pragma once

#include <optional>
#include <set>

#include <QList>
#include <QString>

// The book's chapters as every count of them sees them: the sidebar's
// statistics line and the boards' status strip take theirs from here, and
// the compile keeps the same rules, so the three say the same numbers.
//
// A chapter is its number, counted once however many files or folders
// carry it (an unnumbered file is a chapter of its own). It is written when
// one of its bodies is written (isPlaceholderChapterDraft says no
// placeholder, and it has 字); a candidate draft (isCandidateDraftPath) is
// never a written chapter, and two written bodies of one chapter in one
// folder are one, as the compile takes one body per chapter there.
struct ChapterTallyItem {
    QString relativePath;
    std::optional<qint64> number;
    bool written = false; // a written body with a positive 字数
    qint64 wordCount = 0;
};

struct ChapterTally {
    int written = 0;
    qint64 writtenWords = 0; // 字 of the written chapters, one body each
    int chapters = 0;        // never fewer than the written ones
};

// `otherNumbers` are chapter numbers other sources know (the compile's
// sections, the chapter index), counted with the items' own.
ChapterTally tallyChapters(const QList<ChapterTallyItem> &items, const std::set<qint64> &otherNumbers = {});

struct ChapterCardRecord;
struct ContainerCard;
// The tally of chapter cards (the projection's, the board's): a card's body
// is written when it is no draft placeholder (hasDraft) and has 字.
ChapterTally tallyChapterCards(const QList<ChapterCardRecord> &cards, const std::set<qint64> &otherNumbers = {});
ChapterTally tallyChapterCards(const QList<ContainerCard> &cards);
