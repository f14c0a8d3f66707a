#pragma once

#include <memory>
#include <optional>

#include <QSet>
#include <QString>

#include "app/AppError.h"
#include "app/Published.h"
#include "intelligence/IntelligenceRecords.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"

class StoredSemanticIndex;
namespace VaultSearchSources {
class SharedWalk;
}

// The steps the index refresh, the rebuild and the workbench search share.
// Pure apart from the index file; any thread.
namespace SemanticIndexRefresh {

inline constexpr auto kIndexFileName = u"semantic_index.json";

// The index of a vault that is not there: no entries, the root's folder name.
ProjectSemanticIndex emptyIndex(const QString &root);
// Whether the root is an existing folder.
bool vaultIsPresent(const QString &root);

// The vault's index narrowed to the hard-canon paths (unchanged without
// them): what is published and written, never the unscoped build.
ProjectSemanticIndex buildScopedIndex(const QString &root, const ResearchLibraryStore &research,
                                      const NovelSettingsStore &settings,
                                      const std::optional<QSet<QString>> &hardCanonPaths);
// Writes the index to .norvelle/semantic_index.json through the one JSON
// writer; a damaged file there is set aside first.
Status writeIndexFile(const QString &root, const ProjectSemanticIndex &index);

// What a scoped build reads, as one hash: the vault's searchable files
// with their stamps, the Story Bible and research items, the research
// texts' stamps, the hard-canon set and the root's name. Equal inputs give
// an equal index (the entries' ids and the build time aside). Reads only
// file metadata. `settled`, when given, tells whether every file stamped
// was changed long enough ago that a later change must move its stamp.
// With `walk` (for `root`) the files are its list.
QString indexInputs(const QString &root, const ResearchLibraryStore &research, const NovelSettingsStore &settings,
                    const std::optional<QSet<QString>> &hardCanonPaths, bool *settled = nullptr,
                    VaultSearchSources::SharedWalk *walk = nullptr);

// The stored index when the vault's file cache says the index file, as it
// stands, was written from `inputs`; none otherwise or when it cannot be
// read. Its header alone with the file's handle, whose entries are read
// when first asked for, while the cache keeps the header; the whole index
// read now (and its header noted for the next time) when it does not.
struct StoredIndex {
    ProjectSemanticIndex index; // no entries while `file` is set
    std::shared_ptr<StoredSemanticIndex> file;
};
std::optional<StoredIndex> storedIndexFor(const QString &root, const QString &inputs);
// Writes the index to its file and, once written, notes in the file cache
// that the file holds the index of `inputs` (when `settled`). Writes of
// concurrent refreshes and their notes take turns, so a note always
// describes the file it names.
Status writeIndexFileFrom(const QString &root, const ProjectSemanticIndex &index, const QString &inputs,
                          bool settled);

// Replaces the published index with `index` and lets the pool free the
// one it held: a book's index has about a million vector terms, whose
// freeing would hold the main thread for tens of milliseconds.
void publishIndex(Published<ProjectSemanticIndex> &published, ProjectSemanticIndex index);

// "N 条上下文 · M 个词元 · semantic_index.json · <tail>".
QString writtenLine(const ProjectSemanticIndex &index, const QString &tail);

} // namespace SemanticIndexRefresh
