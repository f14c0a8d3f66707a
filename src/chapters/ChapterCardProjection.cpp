// What decides the memory status of chapter cards: the chapter commits, the
// finalized chapters and the text of the story memory files, gathered into
// one resolver and kept while none of those files changed.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/FinalizationEvidence.h"
#include "memory/FinalizedChapters.h"
#include "memory/ProjectMemoryRecords.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// A chapter body with the handoff file that would finalize it.
struct ProjectionChapterFiles {
    QString body;
    QString handoff;
};

// The chapters to judge: the cards' own (their draft, else their file, with
// the handoff they show and the one beside the body), or without cards
// every chapter body of the vault that carries a chapter number.
QList<ProjectionChapterFiles> projectionChapterFiles(AppModel &model, const QList<ContainerCard> &cards)
{
    QList<ProjectionChapterFiles> files;
    if (cards.isEmpty()) {
        for (const QString &body : longformChapterBodyFiles(model)) {
            if (ChapterNames::chapterNumberFromFileName(body))
                files.append({body, chapterHandoffURL(model, body)});
        }
        return files;
    }
    for (const ContainerCard &card : cards) {
        const QString body = !card.draftURL.isEmpty() ? card.draftURL : card.primaryURL;
        if (!card.handoffURL.isEmpty())
            files.append({body, card.handoffURL});
        if (!body.isEmpty() && ChapterNames::chapterNumberFromFileName(body)) {
            const QString beside = chapterHandoffURL(model, body);
            if (standardizedPath(beside) != standardizedPath(card.handoffURL))
                files.append({body, beside});
        }
    }
    return files;
}

// The cards' part of the resolver's key: what its evidence search and its
// number lookup were made for.
QString projectionCardsKey(const QList<ContainerCard> &cards)
{
    QStringList parts;
    parts.reserve(cards.size());
    for (const ContainerCard &card : cards)
        parts.append(card.relativePath + u'\x1f' + card.title + u'\x1f' +
                     (card.chapterNumber ? QString::number(*card.chapterNumber) : QString()));
    return parts.join(u'\x1e');
}

} // namespace

ChapterMemoryStatusResolver ChaptersTopic::chapterCardProjectionInputs(const QList<ContainerCard> &cards)
{
    const QString root = model().vault().projectRoot();
    const ProjectVaultPaths paths(root);
    const QList<ProjectionChapterFiles> chapters = projectionChapterFiles(model(), cards);
    const QString evidenceFingerprint =
        root + u'\n' +
        Hashing::fileSetFingerprint(
            {paths.memoryEpisodesFile(), paths.memoryEngramsFile(), paths.memoryHierarchyFile()});
    QStringList watched{paths.chapterCommitsFile()};
    QStringList pairs;
    pairs.reserve(chapters.size());
    for (const ProjectionChapterFiles &chapter : chapters) {
        watched.append(chapter.handoff);
        pairs.append(chapter.body + u'\x1f' + chapter.handoff);
    }
    const QString key = evidenceFingerprint + u'\n' + Hashing::fileSetFingerprint(watched) + u'\n' +
                        pairs.join(u'\x1e') + u'\n' + projectionCardsKey(cards);
    if (chapterCardProjectionCache && chapterCardProjectionCache->key == key)
        return chapterCardProjectionCache->resolver;

    QSet<QString> finalizedSources;
    QSet<QString> finalizedHandoffs;
    for (const ProjectionChapterFiles &chapter : chapters) {
        if (!QFileInfo(chapter.handoff).isFile())
            continue;
        const std::optional<QString> text = containerFileText(*this, chapter.handoff);
        if (!text || !isManualFinalizationEvidence(*text))
            continue;
        finalizedHandoffs.insert(standardizedPath(chapter.handoff));
        if (!chapter.body.isEmpty())
            finalizedSources.insert(vaultRelativePath(root, chapter.body));
    }
    // The memory files run to megabytes: read again only when one changed.
    if (!memoryEvidenceCache || memoryEvidenceCache->fingerprint != evidenceFingerprint) {
        memoryEvidenceCache = MemoryEvidenceCache{evidenceFingerprint, memoryEvidenceText(root)};
        ++memoryEvidenceReads;
    }
    ChapterMemoryStatusResolver resolver(loadChapterCommitStore().commits, std::move(finalizedSources),
                                         std::move(finalizedHandoffs), memoryEvidenceCache->text, root, cards);
    chapterCardProjectionCache = ChapterCardProjectionCache{key, resolver};
    ++chapterCardProjectionBuilds;
    return resolver;
}
