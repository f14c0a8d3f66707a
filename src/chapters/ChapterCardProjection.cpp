// What decides the memory status of chapter cards: the chapter commits, the
// finalized chapters and the text of the story memory files, gathered into
// one resolver and kept while none of those files changed.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/FinalizationEvidence.h"
#include "memory/FinalizedChapters.h"
#include "memory/ProjectMemoryRecords.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// The memory evidence runs to megabytes: one shared text is not compared.
bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// A chapter body with the handoff file that would finalize it.
struct ProjectionChapterFiles {
    QString body;
    QString handoff;
};

// The chapters to judge: the cards' own (their draft, else their file, with
// the handoff they show and the one beside the body), or without cards
// every chapter body of the vault that carries a chapter number.
// The cards' chapters (any thread; `currentHandoff` is the open chapter's handoff).
QList<ProjectionChapterFiles> cardChapterFiles(const QString &currentHandoff, const QList<ContainerCard> &cards)
{
    QList<ProjectionChapterFiles> files;
    for (const ContainerCard &card : cards) {
        const QString body = !card.draftURL.isEmpty() ? card.draftURL : card.primaryURL;
        if (!card.handoffURL.isEmpty())
            files.append({body, card.handoffURL});
        if (!body.isEmpty() && ChapterNames::chapterNumberFromFileName(body)) {
            const QString beside = chapterHandoffURL(currentHandoff, body);
            if (standardizedPath(beside) != standardizedPath(card.handoffURL))
                files.append({body, beside});
        }
    }
    return files;
}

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
    const auto &context = model.chapters().currentChapterContext();
    return cardChapterFiles(context ? context->handoffURL : QString(), cards);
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

QString evidenceFingerprintOf(const QString &root)
{
    const ProjectVaultPaths paths(root);
    return root + u'\n' +
           Hashing::fileSetFingerprint(
               {paths.memoryEpisodesFile(), paths.memoryEngramsFile(), paths.memoryHierarchyFile()});
}

// What the resolver is kept under: the memory files, the commit store and
// the handoffs watched, the chapters and the cards.
QString projectionKey(const QString &root, const QString &evidenceFingerprint,
                      const QList<ProjectionChapterFiles> &chapters, const QList<ContainerCard> &cards)
{
    QStringList watched{ProjectVaultPaths(root).chapterCommitsFile()};
    QStringList pairs;
    pairs.reserve(chapters.size());
    for (const ProjectionChapterFiles &chapter : chapters) {
        watched.append(chapter.handoff);
        pairs.append(chapter.body + u'\x1f' + chapter.handoff);
    }
    return evidenceFingerprint + u'\n' + Hashing::fileSetFingerprint(watched) + u'\n' + pairs.join(u'\x1e') + u'\n' +
           projectionCardsKey(cards);
}

// The handoffs that record a manual finalization, and their bodies; `text` reads a handoff.
void finalizedChapters(const QString &root, const QList<ProjectionChapterFiles> &chapters,
                       const std::function<std::optional<QString>(const QString &)> &text, QSet<QString> &sources,
                       QSet<QString> &handoffs)
{
    for (const ProjectionChapterFiles &chapter : chapters) {
        if (!QFileInfo(chapter.handoff).isFile())
            continue;
        const std::optional<QString> read = text(chapter.handoff);
        if (!read || !isManualFinalizationEvidence(*read))
            continue;
        handoffs.insert(standardizedPath(chapter.handoff));
        if (!chapter.body.isEmpty())
            sources.insert(vaultRelativePath(root, chapter.body));
    }
}

} // namespace

ChapterMemoryStatusResolver ChaptersTopic::chapterCardProjectionInputs(const QList<ContainerCard> &cards)
{
    const QString root = model().vault().projectRoot();
    const QList<ProjectionChapterFiles> chapters = projectionChapterFiles(model(), cards);
    const QString evidenceFingerprint = evidenceFingerprintOf(root);
    const QString key = projectionKey(root, evidenceFingerprint, chapters, cards);
    if (chapterCardProjectionCache && chapterCardProjectionCache->key == key)
        return chapterCardProjectionCache->resolver;

    QSet<QString> finalizedSources;
    QSet<QString> finalizedHandoffs;
    finalizedChapters(
        root, chapters, [this](const QString &handoff) { return containerFileText(*this, handoff); }, finalizedSources,
        finalizedHandoffs);
    ChapterMemoryStatusResolver resolver(loadChapterCommitStore().commits, std::move(finalizedSources),
                                         std::move(finalizedHandoffs), keptMemoryEvidence(evidenceFingerprint),
                                         root, cards);
    chapterCardProjectionCache = ChapterCardProjectionCache{key, resolver};
    ++chapterCardProjectionBuilds;
    return resolver;
}

const QString &ChaptersTopic::keptMemoryEvidence(const QString &evidenceFingerprint)
{
    // The memory files run to megabytes: read again only when one changed.
    if (!memoryEvidenceCache || memoryEvidenceCache->fingerprint != evidenceFingerprint) {
        memoryEvidenceCache = MemoryEvidenceCache{evidenceFingerprint, memoryEvidenceText(model().vault().projectRoot())};
        ++memoryEvidenceReads;
    }
    return memoryEvidenceCache->text;
}

bool ChaptersTopic::chapterHasMemoryEvidence(const ContainerCard &card)
{
    const QString root = model().vault().projectRoot();
    const QString &evidence = keptMemoryEvidence(evidenceFingerprintOf(root));
    if (evidence.isEmpty())
        return false;
    return ChapterMemoryStatusResolver({}, {}, {}, evidence, root, {card}).hasMemoryEvidence(card);
}

std::function<ChaptersTopic::ChapterCardProjectionPreparation()>
ChaptersTopic::chapterCardProjectionPreparation(const QList<ContainerCard> &cards)
{
    const QString root = model().vault().projectRoot();
    const auto &context = currentChapterContext();
    const QString currentHandoff = context ? context->handoffURL : QString();
    const QString keptKey = chapterCardProjectionCache ? chapterCardProjectionCache->key : QString();
    const QString keptEvidence = memoryEvidenceCache ? memoryEvidenceCache->fingerprint : QString();
    const QString keptEvidenceText = memoryEvidenceCache ? memoryEvidenceCache->text : QString();
    // The resolver is made on the pool from these; the adoption takes it
    // while the commits and the evidence are still the ones it was made from.
    const QList<ChapterCommitRecord> commits = loadChapterCommitStore().commits;
    return [root, currentHandoff, keptKey, keptEvidence, keptEvidenceText, commits, cards] {
        ChapterCardProjectionPreparation made;
        made.root = root;
        made.cards = cards;
        const QList<ProjectionChapterFiles> chapters = cardChapterFiles(currentHandoff, cards);
        made.evidenceFingerprint = evidenceFingerprintOf(root);
        made.key = projectionKey(root, made.evidenceFingerprint, chapters, cards);
        if (made.key == keptKey)
            return made;
        made.built = true;
        finalizedChapters(
            root, chapters,
            [](const QString &handoff) -> std::optional<QString> {
                if (auto text = TextFile::readUtf8(handoff))
                    return *text;
                return std::nullopt;
            },
            made.finalizedSources, made.finalizedHandoffs);
        if (made.evidenceFingerprint != keptEvidence)
            made.evidenceText = memoryEvidenceText(root);
        made.commits = commits;
        made.evidence = made.evidenceText ? *made.evidenceText : keptEvidenceText;
        made.resolver.emplace(made.commits, made.finalizedSources, made.finalizedHandoffs, made.evidence, root,
                              made.cards);
        return made;
    };
}

std::optional<ChapterMemoryStatusResolver>
ChaptersTopic::adoptChapterCardProjection(ChapterCardProjectionPreparation prepared)
{
    if (prepared.root != model().vault().projectRoot())
        return std::nullopt;
    if (!prepared.built) {
        if (chapterCardProjectionCache && chapterCardProjectionCache->key == prepared.key)
            return chapterCardProjectionCache->resolver;
        return std::nullopt;
    }
    if (prepared.evidenceText) {
        memoryEvidenceCache = MemoryEvidenceCache{prepared.evidenceFingerprint, std::move(*prepared.evidenceText)};
        ++memoryEvidenceReads;
    } else if (!memoryEvidenceCache || memoryEvidenceCache->fingerprint != prepared.evidenceFingerprint) {
        return std::nullopt;
    }
    const QList<ChapterCommitRecord> commits = loadChapterCommitStore().commits;
    // Made on the pool from the same commits and evidence: taken as it is.
    ChapterMemoryStatusResolver resolver =
        prepared.resolver && prepared.commits == commits && sameText(prepared.evidence, memoryEvidenceCache->text)
            ? std::move(*prepared.resolver)
            : ChapterMemoryStatusResolver(commits, std::move(prepared.finalizedSources),
                                          std::move(prepared.finalizedHandoffs), memoryEvidenceCache->text,
                                          prepared.root, prepared.cards);
    chapterCardProjectionCache = ChapterCardProjectionCache{prepared.key, resolver};
    ++chapterCardProjectionBuilds;
    return resolver;
}
