/*
 * Decides which paths, search hits and index entries count as hard canon. The normalizing
 * functions turn declared paths into clean, unique relative ones. isRuleOrStyleFilePath tests a
 * path against such a set and some fixed folders, and both the hit filter and the index filter
 * rely on it for file sources. Inputs are left unchanged, except for the `seen` set.
 */
#include "vault/HardCanon.h"

#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"

std::optional<QString> normalizedVaultRelativePath(const QString &root, const QString &path, QSet<QString> &seen)
{
    QString item = TextUnits::trimmed(path);
    if (item.isEmpty())
        return std::nullopt;
    if (item.startsWith(root))
        item = vaultRelativePath(root, item);
    item.replace(u'\\', u'/');
    // The app's own stores are never canon, also when the trim below took
    // the leading dot off ".norvelle/".
    const bool internal = item.startsWith(u".norvelle/");
    item = TextUnits::trimmedOf(item, u"/.\n\t");
    if (item.isEmpty() || internal || item.startsWith(u".norvelle/") || seen.contains(item))
        return std::nullopt;
    // `seen` belongs to the caller, so passing one set through several calls also drops repeats
    // between lists.
    seen.insert(item);
    return item;
}

QStringList normalizedVaultRelativePaths(const QString &root, const QStringList &paths, QSet<QString> &seen)
{
    QStringList result;
    for (const QString &path : paths) {
        if (auto cleaned = normalizedVaultRelativePath(root, path, seen))
            result.append(*cleaned);
    }
    return result;
}

bool isRuleOrStyleFilePath(const QString &path, const QSet<QString> &explicitPaths)
{
    QString cleaned = TextUnits::trimmed(path);
    cleaned.replace(u'\\', u'/');
    // Dots are not trimmed here, so "/.norvelle/x" becomes ".norvelle/x" and the next test still
    // rejects it, even when the path is declared explicitly.
    cleaned = TextUnits::trimmedOf(cleaned, u"/ \n\t");
    if (cleaned.isEmpty() || cleaned.startsWith(u".norvelle/"))
        return false;
    if (explicitPaths.contains(cleaned))
        return true;
    if (cleaned.startsWith(u"skills/") || cleaned.startsWith(u"AI_指令集/"))
        return true;
    if (!cleaned.startsWith(u"00_大纲与设定/"))
        return false;
    // Only the last segment is searched: "00_大纲与设定/Style-guide.md" passes,
    // "00_大纲与设定/style/plot.md" does not.
    const QString fileName = cleaned.section(u'/', -1);
    for (const QString &word :
         {QStringLiteral("去AI"), QStringLiteral("写作风格"), QStringLiteral("style"), QStringLiteral("voice")}) {
        if (fileName.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QList<ProjectContextSearchResult> filterHitsToHardCanon(const QList<ProjectContextSearchResult> &hits,
                                                        const QSet<QString> &paths, HardCanonHitRule rule)
{
    static const QString cardPrefix = QStringLiteral("chapter-card/");
    QList<ProjectContextSearchResult> kept;
    for (const ProjectContextSearchResult &hit : hits) {
        bool keep = false;
        switch (hit.source) {
        case ProjectContextSearchSource::file:
            keep = isRuleOrStyleFilePath(hit.sourceID, paths);
            break;
        case ProjectContextSearchSource::storygraph:
            // The prefix is cut off so that the chapter path is tested: "chapter-card/skills/a.md"
            // is judged as "skills/a.md".
            if (hit.sourceID.startsWith(cardPrefix))
                keep = isRuleOrStyleFilePath(hit.sourceID.mid(cardPrefix.size()), paths);
            else if (hit.sourceID.startsWith(u"chapter-collection/"))
                keep = rule.keepsChapterCollections;
            else
                keep = rule.keepsOtherStorygraphHits;
            break;
        case ProjectContextSearchSource::storyBible:
        case ProjectContextSearchSource::research:
        case ProjectContextSearchSource::memory:
        case ProjectContextSearchSource::hierarchicalMemory:
            keep = rule.keepsRecalledHits;
            break;
        }
        if (keep)
            kept.append(hit);
    }
    return kept;
}

QList<ProjectContextSearchResult> filterHardCanonContextHits(const QList<ProjectContextSearchResult> &hits,
                                                             const QSet<QString> &paths)
{
    // The flags not named here stay false, which drops recalled hits and other Storygraph hits.
    return filterHitsToHardCanon(hits, paths, HardCanonHitRule{.keepsChapterCollections = true});
}

ProjectSemanticIndex restrictSemanticIndexToHardCanon(const ProjectSemanticIndex &index,
                                                      const std::optional<QSet<QString>> &explicitPaths)
{
    // No declared paths means no restriction, not an empty index.
    if (!explicitPaths || explicitPaths->isEmpty())
        return index;
    ProjectSemanticIndex restricted = index;
    restricted.entries.clear();
    QSet<QString> vocabulary;
    for (const ProjectSemanticIndexEntry &entry : index.entries) {
        // Storygraph entries all stay, whatever their sourceID; the hit filter above is stricter
        // with them.
        const bool keep =
            entry.source == ProjectContextSearchSource::storygraph ||
            (entry.source == ProjectContextSearchSource::file && isRuleOrStyleFilePath(entry.sourceID, *explicitPaths));
        if (!keep)
            continue;
        restricted.entries.append(entry);
        // Both counts must describe the kept entries, so terms are collected again. The set counts
        // a shared term once: entries with terms {a, b} and {b, c} give 3.
        for (const SparseTermVector::TermView term : entry.vector)
            vocabulary.insert(term.term.toString());
    }
    restricted.entryCount = int(restricted.entries.size());
    restricted.vocabularyCount = int(vocabulary.size());
    return restricted;
}
