#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class AppModel;
struct ChapterCardRecord;
struct ChapterCollectionRecord;
struct ManuscriptAssemblySection;
struct ProjectIntelligenceSnapshot;

// The shared counts of the book status overview: what the metrics and the
// lines are computed from. Roles and states compare as exact texts; a body
// section is one whose role is "正文". Pure over the state they are given.

// What the counts read: the chapter cards and collections as loaded, the
// sections of the overview's manifest, the project index and the chapter
// numbers of the main outline's plans.
struct BookStatusSources {
    const QList<ChapterCardRecord> &cards;
    const QList<ChapterCollectionRecord> &collections;
    const QList<ManuscriptAssemblySection> &sections;
    const ProjectIntelligenceSnapshot &index;
    QList<qint64> plannedChapterNumbers;
};

// The larger of the written chapters of the cards (tallyChapters: a chapter
// number once, never a candidate draft) and the included body sections.
qint64 draftedChapterCount(const BookStatusSources &sources);
// The largest of: the cards' distinct chapter numbers (1 and up), the planned chapters' distinct
// numbers, the chapter keys of the body, candidate, outline and handoff
// sections, the index's chapter count.
qint64 estimatedChapterCount(const BookStatusSources &sources);
// The largest of: candidate sections, candidate index files, candidate cards.
qint64 candidateChapterCount(const BookStatusSources &sources);
// The larger number of distinct volume keys of the cards and of the
// sections; at least 1 when there is any card or section.
qint64 volumeCount(const BookStatusSources &sources);
qint64 outlineCount(const BookStatusSources &sources);
qint64 handoffCount(const BookStatusSources &sources);
// The members of the first collection with that id; none without one.
std::optional<qint64> chapterCollectionMemberCount(const QList<ChapterCollectionRecord> &collections,
                                                   const QString &id);
// Members of "needs-outline", else cards (or, without cards, body sections) without an outline.
qint64 chaptersNeedingOutlineCount(const BookStatusSources &sources);
// Members of "needs-handoff", else drafted cards (or, without cards, body
// sections) without a handoff.
qint64 chaptersNeedingHandoffCount(const BookStatusSources &sources);
// Members of "needs-review", else cards whose review state is not "已审阅".
qint64 chaptersNeedingReviewCount(const BookStatusSources &sources);

// A card counts as a candidate when its file is a candidate by name
// (VaultSearchSources::isCandidateDraftPath, as the tally and the compile
// read it) or its status says "候选"; a title that merely contains the word
// does not.
bool isCandidateChapterCard(const ChapterCardRecord &card);

// The volume a vault-relative path belongs to: the folder inside
// "01_正文卷" (with a deeper path), else the first folder; empty at the vault
// root, for hidden and "00_" folders and for an empty path.
QString manuscriptVolumeKey(const QString &relativePath);
// "<folder>#chapter-<n>" of each section whose role is in `roles` and whose
// chapter number is at least 1.
QSet<QString> sectionChapterKeys(const QList<ManuscriptAssemblySection> &sections, const QStringList &roles);
// The distinct values above 0.
qint64 distinctPositiveCount(const QList<qint64> &numbers);

// All counts at once, in the order the overview needs them; chapters is the
// larger of estimated chapters and drafted.
struct BookStatusCounts {
    qint64 drafted = 0;
    qint64 estimatedChapters = 0;
    qint64 chapters = 0;
    qint64 candidates = 0;
    qint64 volumes = 0;
    qint64 outlines = 0;
    qint64 handoffs = 0;
    qint64 needsOutline = 0;
    qint64 needsHandoff = 0;
    qint64 needsReview = 0;
    friend bool operator==(const BookStatusCounts &, const BookStatusCounts &) = default;
};
BookStatusCounts bookStatusCounts(const BookStatusSources &sources);

// The open review and the other pending proposals, each 1 or 0 but the
// setting extractions; pending total = other review + Storygraph delta +
// setting extractions.
struct BookStatusReviewFlags {
    qint64 reviewPending = 0;
    qint64 memoryReviewPending = 0;
    qint64 otherReviewPending = 0;
    qint64 storygraphDeltaPending = 0;
    qint64 settingExtractions = 0;
    qint64 pendingTotal = 0;
    friend bool operator==(const BookStatusReviewFlags &, const BookStatusReviewFlags &) = default;
};
// Main thread.
BookStatusReviewFlags bookStatusReviewFlags(AppModel &model);
