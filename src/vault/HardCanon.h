#pragma once

#include <optional>

#include <QSet>
#include <QString>

#include "intelligence/IntelligenceRecords.h"

// Which vault files count as allowed automatic-context sources when a book runs
// in hard-canon whitelist mode: the declared hard-canon files, every file of
// the vault's rule packs and AI instruction sheets, and the style and de-AI
// rule documents of the outline-and-settings folder. Never anything under
// .norvelle/. Pure; callable from any thread.
bool isRuleOrStyleFilePath(const QString &path, const QSet<QString> &explicitPaths);

// The hits an automatic recall may use in hard-canon whitelist mode, in
// order: files that pass isRuleOrStyleFilePath, chapter-card hits whose
// chapter path passes it, chapter-collection hits; no other Storygraph hit,
// and no setting, research or memory hit.
QList<ProjectContextSearchResult> filterHardCanonContextHits(const QList<ProjectContextSearchResult> &hits,
                                                             const QStringList &hardCanonPaths);

// The semantic index with only the entries hard-canon mode allows; unchanged
// when there are no explicit paths.
ProjectSemanticIndex restrictSemanticIndexToHardCanon(const ProjectSemanticIndex &index,
                                                      const std::optional<QSet<QString>> &explicitPaths);
