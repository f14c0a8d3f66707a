#include "manuscript/ManuscriptCandidates.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QFileInfo>

#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/NaturalOrder.h"
#include "app/ParallelFor.h"
#include "app/TextFile.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterOrdering.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/VaultSearchSources.h"

namespace ProjectIntelligenceService {

namespace {

const QString kBody = QStringLiteral("正文");
const QString kOutline = QStringLiteral("细纲");
const QString kHandoff = QStringLiteral("交接记录");
const QString kDigest = QStringLiteral("资料总汇");
const QString kNotes = QStringLiteral("设定/笔记");
const QString kDocument = QStringLiteral("文档");
const QString kCandidate = QStringLiteral("候选稿");

InclusionDecision decided(bool included, const char16_t *reason)
{
    return {included, QString::fromUtf16(reason)};
}

} // namespace

InclusionDecision inclusionDecision(const QString &role, const QString &relativePath,
                                    const ManuscriptBuildOptions &options)
{
    if (role == kCandidate)
        return decided(false, u"候选稿不纳入成稿");
    if (options.excludeDraftsAndArchived && isSetAsideName(relativePath))
        return decided(false, u"已按规则排除草稿/归档");
    if (role == kBody)
        return decided(true, u"正文默认纳入");
    if (role == kOutline)
        return options.includeOutlines ? decided(true, u"已勾选包含细纲") : decided(false, u"未勾选细纲");
    if (role == kHandoff)
        return options.includeHandoffs ? decided(true, u"已勾选包含交接记录") : decided(false, u"未勾选交接记录");
    if (role == kDigest)
        return options.includeResearchDigest ? decided(true, u"已勾选资料总汇") : decided(false, u"未勾选资料总汇");
    if (role == kNotes || role == kDocument)
        return options.includeNotes ? decided(true, u"已勾选设定/笔记") : decided(false, u"未勾选设定/笔记");
    return decided(false, u"非手稿构建范围");
}

QSet<QString> authorizedRoles(const ManuscriptBuildOptions &options)
{
    QSet<QString> roles{kBody};
    if (options.includeOutlines)
        roles.insert(kOutline);
    if (options.includeHandoffs)
        roles.insert(kHandoff);
    if (options.includeResearchDigest)
        roles.insert(kDigest);
    if (options.includeNotes) {
        roles.insert(kNotes);
        roles.insert(kDocument);
    }
    return roles;
}

QString chapterKey(const QString &relativePath)
{
    const std::optional<qint64> number = chapterNumber(relativePath);
    return number ? binderChapterKey(relativePath, *number) : relativePath;
}

QHash<QString, QList<qsizetype>> chapterKeyGroups(const QList<qsizetype> &positions,
                                                  const QList<ManuscriptCandidate> &candidates)
{
    QHash<QString, QList<qsizetype>> groups;
    for (const qsizetype position : positions)
        groups[chapterKey(candidates.at(position).relativePath)].append(position);
    return groups;
}

QList<ManuscriptCandidate> includedCandidates(const QList<ManuscriptCandidate> &candidates)
{
    QList<ManuscriptCandidate> included;
    for (const ManuscriptCandidate &candidate : candidates) {
        if (candidate.included)
            included.append(candidate);
    }
    return included;
}

QList<ManuscriptBuildPreviewItem> includedPreviewItems(const QList<ManuscriptBuildPreviewItem> &items)
{
    QList<ManuscriptBuildPreviewItem> included;
    for (const ManuscriptBuildPreviewItem &item : items) {
        if (item.included)
            included.append(item);
    }
    return included;
}

void sortCandidates(QList<ManuscriptCandidate> &candidates, const BinderOrderIndex &index)
{
    // Each candidate's keys, made once and in parallel: they are most of the
    // work (a sort key, a chapter number, a volume key and a Binder lookup
    // per path); the sort itself only compares them.
    struct Keyed {
        std::optional<qint64> position;
        std::optional<qint64> number;
        QList<qint64> volumes;
        NaturalOrder::SortKey path;
        qsizetype index = 0;
    };
    std::vector<std::optional<Keyed>> made(size_t(candidates.size()));
    forEachIndexInParallel(candidates.size(), [&](qsizetype i) {
        const ManuscriptCandidate &candidate = candidates.at(i);
        const std::optional<qint64> number = chapterNumber(candidate.relativePath);
        made[size_t(i)] = Keyed{binderSortPosition(candidate.relativePath, candidate.role, number, index), number,
                                folderNumberKey(candidate.relativePath),
                                NaturalOrder::sortKey(candidate.relativePath), i};
    });
    std::vector<Keyed> keyed;
    keyed.reserve(made.size());
    for (std::optional<Keyed> &entry : made)
        keyed.push_back(std::move(*entry));
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.position && b.position) {
            if (*a.position != *b.position)
                return *a.position < *b.position;
        } else if (a.position || b.position) {
            return a.position.has_value();
        }
        if (a.number && b.number) {
            if (const int byVolume = compareFolderNumberKeys(a.volumes, b.volumes))
                return byVolume < 0;
        }
        constexpr qint64 unnumbered = std::numeric_limits<qint64>::max();
        const qint64 numberA = a.number.value_or(unnumbered);
        const qint64 numberB = b.number.value_or(unnumbered);
        if (numberA != numberB)
            return numberA < numberB;
        return NaturalOrder::keyLess(a.path, b.path);
    });
    QList<ManuscriptCandidate> sorted;
    sorted.reserve(candidates.size());
    for (const Keyed &entry : keyed)
        sorted.append(std::move(candidates[entry.index]));
    candidates = std::move(sorted);
}

std::optional<ManuscriptCandidate> makeCandidate(const QString &file, const QString &root,
                                                 const ManuscriptBuildOptions &options)
{
    Result<QString> text = TextFile::readUtf8(file, VaultSearchSources::kMaxFileBytes);
    if (!text)
        return std::nullopt;
    ManuscriptCandidate candidate;
    candidate.url = file;
    candidate.rawContent = std::move(text).value();
    candidate.relativePath = relativePathUnderRoot(file, root);
    candidate.role = roleLabel(candidate.relativePath);
    candidate.content = documentBodyText(candidate.rawContent, candidate.relativePath, options.stripMetadataLines);
    candidate.metrics = countWordsAndCharacters(candidate.content);
    const InclusionDecision decision = inclusionDecision(candidate.role, candidate.relativePath, options);
    candidate.included = decision.included;
    candidate.reason = decision.reason;
    candidate.title = documentTitle(candidate.rawContent, candidate.relativePath);
    return candidate;
}

namespace {

// Of each chapter's included bodies only the preferred one stays in.
void excludeDuplicateBodies(QList<ManuscriptCandidate> &candidates)
{
    QList<qsizetype> bodies;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (candidates.at(i).role == kBody && chapterNumber(candidates.at(i).relativePath))
            bodies.append(i);
    }
    const QHash<QString, QList<qsizetype>> groups = chapterKeyGroups(bodies, candidates);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (it->size() < 2)
            continue;
        struct Ranked {
            int preference;
            NaturalOrder::SortKey path;
            qsizetype position;
        };
        std::vector<Ranked> ranked;
        ranked.reserve(size_t(it->size()));
        for (const qsizetype position : *it) {
            const QString &path = candidates.at(position).relativePath;
            ranked.push_back({candidatePreference(path), NaturalOrder::sortKey(path), position});
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
            if (a.preference != b.preference)
                return a.preference > b.preference;
            return NaturalOrder::keyLess(a.path, b.path);
        });
        for (size_t i = 1; i < ranked.size(); ++i) {
            ManuscriptCandidate &duplicate = candidates[ranked[i].position];
            if (!duplicate.included)
                continue;
            duplicate.included = false;
            duplicate.reason = QString::fromUtf16(kDuplicateBodyReason);
        }
    }
}

} // namespace

namespace {

// The kept values of a file in the vault's file cache, one kind per
// stripMetadataLines: "1|<words>|<characters>|<digest>|<title>" (the title
// last, so it may hold "|"), or "0" for a file that cannot be read as UTF-8.
QStringView keptKind(const ManuscriptBuildOptions &options)
{
    return options.stripMetadataLines ? FileContentCache::kManuscriptSection
                                      : FileContentCache::kManuscriptSectionWithMetadata;
}

QString keptText(const std::optional<ManuscriptCandidate> &candidate)
{
    if (!candidate)
        return QStringLiteral("0");
    return QStringLiteral("1|%1|%2|").arg(candidate->metrics.words).arg(candidate->metrics.characters) +
           candidate->contentDigest + u'|' + candidate->title;
}

// The candidate of a file from its kept values: none when they say the file
// cannot be read; no value when the text is not one this version wrote.
std::optional<std::optional<ManuscriptCandidate>> fromKeptText(const QString &text, const QString &file,
                                                               const QString &root,
                                                               const ManuscriptBuildOptions &options)
{
    if (text == u"0")
        return std::optional<ManuscriptCandidate>();
    const QStringList parts = text.split(u'|');
    if (parts.size() < 5 || parts.at(0) != u"1")
        return std::nullopt;
    bool wordsOk = false;
    bool charactersOk = false;
    ManuscriptCandidate candidate;
    candidate.metrics.words = parts.at(1).toLongLong(&wordsOk);
    candidate.metrics.characters = parts.at(2).toLongLong(&charactersOk);
    if (!wordsOk || !charactersOk)
        return std::nullopt;
    candidate.contentDigest = parts.at(3);
    candidate.title = text.sliced(parts.at(0).size() + parts.at(1).size() + parts.at(2).size() + parts.at(3).size() + 4);
    candidate.url = file;
    candidate.relativePath = relativePathUnderRoot(file, root);
    candidate.role = roleLabel(candidate.relativePath);
    const InclusionDecision decision = inclusionDecision(candidate.role, candidate.relativePath, options);
    candidate.included = decision.included;
    candidate.reason = decision.reason;
    return std::optional<ManuscriptCandidate>(std::move(candidate));
}

} // namespace

CandidateCollection collectCandidates(const QString &root, const ManuscriptBuildOptions &options,
                                      CandidateTexts texts, const std::function<bool()> &stopped)
{
    const QList<VaultSearchSources::StampedSearchableFile> files = scanVaultTextFiles(root);
    const std::shared_ptr<FileContentCache> kept =
        texts == CandidateTexts::KeptWhereUnchanged ? FileContentCache::forVault(root) : nullptr;
    const QStringView kind = keptKind(options);
    struct Read {
        std::optional<ManuscriptCandidate> candidate;
        bool earlierExport = false;
        bool readNow = false;
    };
    std::vector<Read> reads = mappedInParallel<std::vector<Read>>(
        files, [&](const VaultSearchSources::StampedSearchableFile &file) {
            if (stopped && stopped())
                return Read{std::nullopt, true, false};
            if (QFileInfo::exists(exportReceiptPath(file.file.path)))
                return Read{std::nullopt, true, false};
            if (!kept)
                return Read{makeCandidate(file.file.path, root, options), false, true};
            if (file.stamp) {
                if (const std::optional<QString> text = kept->keptResult(file.file.relativePath, *file.stamp, kind)) {
                    if (auto candidate = fromKeptText(*text, file.file.path, root, options))
                        return Read{std::move(*candidate), false, false};
                }
            }
            // The stamp was taken before the read: a change in between leaves
            // the kept stamp behind the file's, so the values are read again.
            std::optional<ManuscriptCandidate> candidate = makeCandidate(file.file.path, root, options);
            if (candidate) {
                candidate->contentDigest = Hashing::sha256HexOfBytes(candidate->content.toUtf8());
                candidate->rawContent.clear();
                candidate->content.clear();
            }
            if (file.stamp && file.stamp->isSettled())
                kept->store(file.file.relativePath, *file.stamp, kind, keptText(candidate));
            return Read{std::move(candidate), false, true};
        });
    CandidateCollection collection;
    if (stopped && stopped())
        return collection;
    collection.candidates.reserve(files.size());
    collection.knownPaths.reserve(files.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        collection.knownPaths.insert(files.at(qsizetype(i)).file.relativePath);
        collection.readFiles += reads[i].readNow ? 1 : 0;
        if (reads[i].candidate)
            collection.candidates.append(std::move(*reads[i].candidate));
        else if (!reads[i].earlierExport)
            collection.unreadablePaths.append(files.at(qsizetype(i)).file.relativePath);
    }
    excludeDuplicateBodies(collection.candidates);
    collection.binderOrder = loadBinderOrderStore(root);
    sortCandidates(collection.candidates, buildBinderOrderIndex(collection.binderOrder));
    return collection;
}

} // namespace ProjectIntelligenceService
