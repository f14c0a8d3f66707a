#pragma once

// How far a chapter's content has travelled towards the book's long-term
// memory: ten kinds, each with a short text, a detail sentence and a
// memory-boundary sentence, decided for a chapter card from plain values
// (its chapter commits, the finalized handoffs and the memory stores' text).
// Computed on demand, never stored; everything here is pure and callable
// from any thread.

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "ai/director/ChapterCommitRecords.h"
#include "app/Json.h"

struct ContainerCard;

enum class ChapterMemoryStatusKind {
    noDraft,           // no prose yet
    missing,           // prose, but neither a finalized handoff nor a memory delta
    handoffPending,    // a handoff not confirmed as final
    handoffFinalized,  // the finalized handoff is confirmed; extraction is due
    pendingReview,     // the chapter candidate is still a proposal under review
    pendingProjection, // the prose is accepted; the memory delta waits for the writer
    projected,         // memory is settled (confirmed delta, or memory or engram evidence)
    skipped,           // the chapter commit did not write memory
    blocked,           // the memory delta needs manual handling
    failed,            // projecting the memory delta failed
};

// The raw values are the case names; the kind has no JSON form of its own.
template <>
struct json::EnumTraits<ChapterMemoryStatusKind> {
    static constexpr std::array cases{
        json::EnumCase{ChapterMemoryStatusKind::noDraft, u"noDraft"},
        json::EnumCase{ChapterMemoryStatusKind::missing, u"missing"},
        json::EnumCase{ChapterMemoryStatusKind::handoffPending, u"handoffPending"},
        json::EnumCase{ChapterMemoryStatusKind::handoffFinalized, u"handoffFinalized"},
        json::EnumCase{ChapterMemoryStatusKind::pendingReview, u"pendingReview"},
        json::EnumCase{ChapterMemoryStatusKind::pendingProjection, u"pendingProjection"},
        json::EnumCase{ChapterMemoryStatusKind::projected, u"projected"},
        json::EnumCase{ChapterMemoryStatusKind::skipped, u"skipped"},
        json::EnumCase{ChapterMemoryStatusKind::blocked, u"blocked"},
        json::EnumCase{ChapterMemoryStatusKind::failed, u"failed"},
    };
};

// The sentence the chapter inspector shows under the memory badge, one per
// kind ("记忆边界：…").
QString memoryBoundaryText(ChapterMemoryStatusKind kind);
// Whether a chapter in this state still asks for memory work: everything
// but no prose yet, settled memory and a commit that wrote none.
bool memoryNeedsAttention(ChapterMemoryStatusKind kind);

struct ChapterMemoryStatus {
    ChapterMemoryStatusKind kind = ChapterMemoryStatusKind::noDraft;
    QString text;   // the short label on the card
    QString detail; // the sentence beside or below it

    friend bool operator==(const ChapterMemoryStatus &, const ChapterMemoryStatus &) = default;
};
size_t qHash(const ChapterMemoryStatus &status, size_t seed = 0);

// The statuses decided without a commit, with their fixed texts: `noDraft`,
// `missing`, `handoffPending`, `handoffFinalized` and `projected` (memory
// evidence found). Another kind gives its commit text with an empty detail.
ChapterMemoryStatus chapterMemoryStatusWithoutCommit(ChapterMemoryStatusKind kind);

// --- Which commits belong to a chapter file.

// The form a commit's target and a chapter's path are compared in: the path
// relative to the vault, cleaned of "." and ".." pieces. An absolute path is
// taken relative to `vaultRoot`; a blank path, one outside the vault (or the
// vault folder itself) and one that climbs out of it give "", which matches
// nothing.
QString chapterCommitPathKey(const QString &vaultRoot, const QString &path);
// Whether the commit's target is the chapter file `path` (vault-relative or
// absolute): both keys non-empty and equal. A bare "第1章.md" is the file at
// the vault root, not every volume's chapter 1.
bool chapterCommitTargetsPath(const ChapterCommitRecord &commit, const QString &vaultRoot, const QString &path);
// The latest of the commits: the later `updatedAt`, then the later
// `createdAt` (both compared as texts), the first of equals; null for none.
const ChapterCommitRecord *latestChapterCommit(const QList<ChapterCommitRecord> &commits);

// Decides a chapter card's memory status. Built once for the cards on show:
// the commits are indexed by their target's key, and the evidence text is
// searched once, without regard to letter case, for every card's path and
// title; `status` then costs a few lookups per card.
class ChapterMemoryStatusResolver
{
public:
    ChapterMemoryStatusResolver();
    // `cards` are the chapters on show: their paths and titles are looked
    // for in the evidence in one pass, and a chapter number that two of them
    // share (volumes numbered from 1 each) never finds a commit by number.
    ChapterMemoryStatusResolver(QList<ChapterCommitRecord> commits, QSet<QString> finalizedSourceRelativePaths,
                                QSet<QString> finalizedHandoffAbsolutePaths, QString memoryEvidenceText,
                                QString vaultRoot, const QList<ContainerCard> &cards);

    const QList<ChapterCommitRecord> &commits() const;
    const QSet<QString> &finalizedSourceRelativePaths() const;
    const QSet<QString> &finalizedHandoffAbsolutePaths() const;
    const QString &memoryEvidenceText() const;
    const QString &vaultRoot() const;

    // The commits whose target is the file `path` (vault-relative or absolute), in order.
    QList<ChapterCommitRecord> matchingCommits(const QString &path) const;
    // latestChapterCommit of the list (a copy); none for an empty list.
    static std::optional<ChapterCommitRecord> latestCommit(const QList<ChapterCommitRecord> &commits);
    // The card's latest commit by its path; else, when the card has a chapter
    // number of at least 1 that no other card shares, the latest of the
    // commits of that number that name no target; else none. Points into
    // commits().
    const ChapterCommitRecord *latestCommitForCard(const ContainerCard &card) const;
    // The status a commit gives, by its memory projection and, while that is
    // pending, by its review state.
    static ChapterMemoryStatus statusFromCommit(const ChapterCommitRecord &commit);
    // The first memory delta, trimmed, unless it is blank; else the trimmed
    // projection note unless blank; else `fallback`.
    static QString memoryDetail(const ChapterCommitRecord &commit, const QString &fallback);
    // The card's trimmed path, else its trimmed title when longer than three
    // characters, found in the evidence text without regard to letter case.
    bool hasMemoryEvidence(const ContainerCard &card) const;
    ChapterMemoryStatus status(const ContainerCard &card) const;

    // Made of the same commits, paths, evidence and vault (whatever cards).
    friend bool operator==(const ChapterMemoryStatusResolver &a, const ChapterMemoryStatusResolver &b);
    // A copy of the same resolver (nothing compared): gives the same statuses.
    bool isCopyOf(const ChapterMemoryStatusResolver &other) const { return m_data == other.m_data; }

private:
    struct Data;
    bool evidenceContains(const QString &lowered) const;
    std::shared_ptr<const Data> m_data;
};
