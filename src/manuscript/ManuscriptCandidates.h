#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "chapters/ChapterIdentity.h"
#include "chapters/ChapterRecords.h"
#include "manuscript/ManuscriptRecords.h"

struct BinderOrderIndex;
namespace VaultSearchSources {
class SharedWalk;
}

// The book's candidates: which vault files may enter the book and why, one
// formal body per chapter, and the book order (the manual Binder Order,
// then volumes and chapter numbers, then paths). Stateless; any thread.
namespace ProjectIntelligenceService {

struct InclusionDecision {
    bool included = false;
    QString reason;
    friend bool operator==(const InclusionDecision &, const InclusionDecision &) = default;
};

// Whether a file of `role` at `relativePath` enters the book with `options`,
// and the reason shown beside it. A candidate draft never does; with
// excludeDraftsAndArchived a set-aside path (isSetAsideName) stays out
// before its role is looked at.
InclusionDecision inclusionDecision(const QString &role, const QString &relativePath,
                                    const ManuscriptBuildOptions &options);
// The roles `options` let into the book: 正文 always, the others by their toggles.
QSet<QString> authorizedRoles(const ManuscriptBuildOptions &options);

// The chapter key of a path: "<folder>#chapter-<n>" for a numbered path,
// else the path itself.
QString chapterKey(const QString &relativePath);
// The given positions of `candidates` by their chapter keys, each list in
// the given order. `numbers`, when given, holds each candidate's chapter
// number by place (chapterNumber of its path), so none is made again.
QHash<QString, QList<qsizetype>> chapterKeyGroups(const QList<qsizetype> &positions,
                                                  const QList<ManuscriptCandidate> &candidates,
                                                  const QList<std::optional<qint64>> *numbers = nullptr);

QList<ManuscriptCandidate> includedCandidates(const QList<ManuscriptCandidate> &candidates);
QList<ManuscriptBuildPreviewItem> includedPreviewItems(const QList<ManuscriptBuildPreviewItem> &items);

// Puts the candidates in book order, stably: a Binder Order position (with
// the candidate's role) first, smaller first; then, between two numbered
// candidates, their volume numbers (folderNumberKey) when they decide; then
// the chapter number (unnumbered last); then the path in the natural order.
void sortCandidates(QList<ManuscriptCandidate> &candidates, const BinderOrderIndex &index);

// The candidate of one vault file: its text read (strict UTF-8, a regular
// file of at most 2 MiB), its role, cleaned text, counts, inclusion and
// title; a body still holding only its template stays out
// (kUnwrittenBodyReason). None when the file cannot be read as UTF-8.
std::optional<ManuscriptCandidate> makeCandidate(const QString &file, const QString &root,
                                                 const ManuscriptBuildOptions &options);

struct CandidateCollection {
    QList<ManuscriptCandidate> candidates; // in book order
    // chapterNumber of each candidate's path, by place in `candidates`.
    QList<std::optional<qint64>> chapterNumbers;
    QStringList unreadablePaths;           // vault-relative, in the scan's order: not UTF-8 or unreadable
    QSet<QString> knownPaths;              // every scanned file, candidate or not
    // The one reading of binder_order.json that ordered the candidates (none:
    // missing or undecodable).
    std::optional<BinderOrderStore> binderOrder;
    qsizetype readFiles = 0; // files whose text this collection read
    // Every scanned file by its relative path, with the stamp the scan took.
    QHash<QString, ListedVaultFile> listedFiles;
};

// What a collection needs of the files' texts.
enum class CandidateTexts {
    // Every file is read; each candidate carries its text.
    Read,
    // No candidate carries a text, but each has its contentDigest. A file
    // whose stamp is the one of the vault's last such collection is not read
    // again: its title, counts and digest (per stripMetadataLines) are kept
    // in the vault's file cache (the caller saves it, so they also outlast
    // the session). The collection also starts from the vault's last one in
    // this process: its unchanged files' candidates and, while the listing
    // keeps its shape and the binder order file its stamp, its order.
    KeptWhereUnchanged,
};

// The reason set on a second body of a chapter that has its preferred one.
inline constexpr char16_t kDuplicateBodyReason[] = u"同章已有标准正文文件，已跳过重复文稿";
// The reason set on a chapter body that is still a draft placeholder
// (isPlaceholderChapterDraft, the cards' test of a written chapter): the book
// prints none of its template's lines, and the build card lists it as 未起稿.
inline constexpr char16_t kUnwrittenBodyReason[] = u"未起稿：正文仍是模板，不进书";

// Every scanned text file of the vault as a candidate, in book order: read,
// cleaned and counted in parallel; of several included bodies of one chapter
// only the preferred one (candidatePreference, then the path) stays in; the
// order from the vault's binder_order.json (none when it is missing or
// undecodable). A file beside which its export receipt lies (as the scan's
// folder listings show it) is an earlier export, not a part of the book, and
// gives no candidate.
// `stopped`, when given, is asked before each file: once it says so, the
// files left are not read and the collection is empty. With `walk` (for
// `root`, noting the export receipts) the scan is its list.
CandidateCollection collectCandidates(const QString &root, const ManuscriptBuildOptions &options,
                                      CandidateTexts texts = CandidateTexts::Read,
                                      const std::function<bool()> &stopped = {},
                                      VaultSearchSources::SharedWalk *walk = nullptr);

} // namespace ProjectIntelligenceService
