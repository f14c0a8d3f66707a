#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

#include "intelligence/IntelligenceRecords.h"

// A vault-relative path as a hard-canon list keeps it: trimmed; made relative
// to `root` when it starts with it; "\\" turned into "/"; "/", ".", line feeds
// and tabs trimmed at both ends. None when that leaves nothing, when it lies
// in .norvelle/, or when `seen` already holds it (a kept path joins `seen`).
std::optional<QString> normalizedVaultRelativePath(const QString &root, const QString &path, QSet<QString> &seen);
// The same for a list, in order, the empty and repeated ones dropped.
QStringList normalizedVaultRelativePaths(const QString &root, const QStringList &paths, QSet<QString> &seen);

// Which vault files count as allowed automatic-context sources when a book runs
// in hard-canon whitelist mode: the declared hard-canon files, every file of
// the vault's rule packs and AI instruction sheets, and the style and de-AI
// rule documents of the outline-and-settings folder. Never anything under
// .norvelle/. Pure; callable from any thread.
bool isRuleOrStyleFilePath(const QString &path, const QSet<QString> &explicitPaths);

// What a hard-canon hit filter keeps besides the files that pass
// isRuleOrStyleFilePath and the chapter-card hits whose chapter passes it.
struct HardCanonHitRule {
    bool keepsRecalledHits = false;        // Story Bible, research, memory, hierarchical memory
    bool keepsChapterCollections = false;  // Storygraph hits of chapter collections
    bool keepsOtherStorygraphHits = false; // any other Storygraph hit
};
QList<ProjectContextSearchResult> filterHitsToHardCanon(const QList<ProjectContextSearchResult> &hits,
                                                        const QSet<QString> &paths, HardCanonHitRule rule);

// The hits an automatic recall may use in hard-canon whitelist mode, in
// order: files that pass isRuleOrStyleFilePath, chapter-card hits whose
// chapter path passes it, chapter-collection hits; no other Storygraph hit,
// and no setting, research or memory hit.
QList<ProjectContextSearchResult> filterHardCanonContextHits(const QList<ProjectContextSearchResult> &hits,
                                                             const QSet<QString> &hardCanonPaths);

// The semantic index with only the entries hard-canon mode allows; unchanged
// when there are no explicit paths.
ProjectSemanticIndex restrictSemanticIndexToHardCanon(const ProjectSemanticIndex &index,
                                                      const std::optional<QSet<QString>> &explicitPaths);
