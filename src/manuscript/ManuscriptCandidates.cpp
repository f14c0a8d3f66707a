#include "manuscript/ManuscriptCandidates.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <vector>

#include <QFileInfo>
#include <QMutex>

#include "ai/review/DraftPlaceholder.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/NaturalOrder.h"
#include "app/ParallelFor.h"
#include "app/TextFile.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterOrdering.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/VaultSearchSources.h"
#include "manuscript/KeptPerVault.h"
#include "vault/ProjectVaultPaths.h"

namespace ProjectIntelligenceService {

namespace {

const QString kBody = QStringLiteral("正文");
const QString kOutline = QStringLiteral("细纲");
const QString kHandoff = QStringLiteral("交接记录");
const QString kDigest = QStringLiteral("资料总汇");
const QString kNotes = QStringLiteral("设定/笔记");
const QString kDocument = QStringLiteral("文档");
const QString kCandidate = QStringLiteral("候选稿");

// The reasons are literals: a decision per file allocates nothing.
InclusionDecision decided(bool included, QString reason)
{
    return {included, std::move(reason)};
}

// inclusionDecision of the candidate's role and path, and a body that is
// still its template stays out: the cards call it unwritten, and the book
// would print "本章字数/体量目标…正文从这里开始。" as a chapter.
void decideInclusion(ManuscriptCandidate &candidate, const ManuscriptBuildOptions &options)
{
    InclusionDecision decision = inclusionDecision(candidate.role, candidate.relativePath, options);
    if (decision.included && candidate.placeholderBody && candidate.role == kBody)
        decision = decided(false, QString::fromUtf16(kUnwrittenBodyReason));
    candidate.included = decision.included;
    candidate.reason = std::move(decision.reason);
}

} // namespace

InclusionDecision inclusionDecision(const QString &role, const QString &relativePath,
                                    const ManuscriptBuildOptions &options)
{
    if (role == kCandidate)
        return decided(false, QStringLiteral("候选稿不纳入成稿"));
    if (options.excludeDraftsAndArchived && isSetAsideName(relativePath))
        return decided(false, QStringLiteral("已按规则排除草稿/归档"));
    if (role == kBody)
        return decided(true, QStringLiteral("正文默认纳入"));
    if (role == kOutline)
        return options.includeOutlines ? decided(true, QStringLiteral("已勾选包含细纲"))
                                       : decided(false, QStringLiteral("未勾选细纲"));
    if (role == kHandoff)
        return options.includeHandoffs ? decided(true, QStringLiteral("已勾选包含交接记录"))
                                       : decided(false, QStringLiteral("未勾选交接记录"));
    if (role == kDigest)
        return options.includeResearchDigest ? decided(true, QStringLiteral("已勾选资料总汇"))
                                             : decided(false, QStringLiteral("未勾选资料总汇"));
    if (role == kNotes || role == kDocument)
        return options.includeNotes ? decided(true, QStringLiteral("已勾选设定/笔记"))
                                    : decided(false, QStringLiteral("未勾选设定/笔记"));
    return decided(false, QStringLiteral("非手稿构建范围"));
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
                                                  const QList<ManuscriptCandidate> &candidates,
                                                  const QList<std::optional<qint64>> *numbers)
{
    QHash<QString, QList<qsizetype>> groups;
    for (const qsizetype position : positions) {
        const QString &path = candidates.at(position).relativePath;
        if (!numbers)
            groups[chapterKey(path)].append(position);
        else if (const std::optional<qint64> &number = numbers->at(position))
            groups[binderChapterKey(path, *number)].append(position);
        else
            groups[path].append(position);
    }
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

namespace {

// The keys of a path the book order compares, kept between the builds of a
// book so that only new paths make theirs.
struct PathKeys {
    std::optional<qint64> number;
    QList<qint64> volumes;
    NaturalOrder::SortKey path;
};
using KeptPathKeys = QHash<QString, PathKeys>;

// sortCandidates, taking the keys of the paths `kept` holds and adding the
// others'. `numbers`, when given, holds each candidate's chapter number (by
// place) and receives them in the sorted order.
void sortCandidatesKeeping(QList<ManuscriptCandidate> &candidates, const BinderOrderIndex &index, KeptPathKeys *kept,
                           QList<std::optional<qint64>> *numbers = nullptr,
                           const QHash<QString, NaturalOrder::SortKey> *madeKeys = nullptr)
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
        bool madeNow = false;
    };
    std::vector<std::optional<Keyed>> made(size_t(candidates.size()));
    forEachIndexInParallel(candidates.size(), [&](qsizetype i) {
        const ManuscriptCandidate &candidate = candidates.at(i);
        const auto found = kept ? kept->constFind(candidate.relativePath) : KeptPathKeys::const_iterator();
        if (kept && found != kept->constEnd()) {
            made[size_t(i)] = Keyed{binderSortPosition(candidate.relativePath, candidate.role, found->number, index),
                                    found->number, found->volumes, found->path, i, false};
            return;
        }
        const std::optional<qint64> number = numbers ? numbers->at(i) : chapterNumber(candidate.relativePath);
        const auto madeKey = madeKeys ? madeKeys->constFind(candidate.relativePath)
                                      : QHash<QString, NaturalOrder::SortKey>::const_iterator();
        NaturalOrder::SortKey pathKey =
            madeKeys && madeKey != madeKeys->constEnd() ? *madeKey : NaturalOrder::sortKey(candidate.relativePath);
        made[size_t(i)] = Keyed{binderSortPosition(candidate.relativePath, candidate.role, number, index),
                                number,
                                folderNumberKey(candidate.relativePath),
                                std::move(pathKey),
                                i,
                                true};
    });
    if (kept) {
        for (const std::optional<Keyed> &entry : made) {
            if (entry->madeNow)
                kept->insert(candidates.at(entry->index).relativePath,
                             PathKeys{entry->number, entry->volumes, entry->path});
        }
    }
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
    if (numbers) {
        numbers->clear();
        numbers->reserve(qsizetype(keyed.size()));
        for (const Keyed &entry : keyed)
            numbers->append(entry.number);
    }
}

} // namespace

void sortCandidates(QList<ManuscriptCandidate> &candidates, const BinderOrderIndex &index)
{
    sortCandidatesKeeping(candidates, index, nullptr);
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
    // The draft template's notes to the writer are no paragraph of the book.
    if (candidate.role == kBody)
        candidate.content = withoutDraftTemplateLines(candidate.content);
    candidate.metrics = countWordsAndCharacters(candidate.content);
    // The file as the cards read it, so the book and the counts take the same chapters.
    candidate.placeholderBody = candidate.role == kBody && isPlaceholderChapterDraft(candidate.rawContent);
    decideInclusion(candidate, options);
    candidate.title = documentTitle(candidate.rawContent, candidate.relativePath);
    return candidate;
}

namespace {

// Each candidate's chapter number, by place: the one `known` holds at that
// place, else made now.
QList<std::optional<qint64>> chapterNumbersOf(const QList<ManuscriptCandidate> &candidates,
                                              const std::vector<std::optional<std::optional<qint64>>> &known)
{
    QList<std::optional<qint64>> numbers(candidates.size());
    forEachIndexInParallel(candidates.size(), [&](qsizetype i) {
        numbers[i] = i < qsizetype(known.size()) && known[size_t(i)] ? *known[size_t(i)]
                                                                     : chapterNumber(candidates.at(i).relativePath);
    });
    return numbers;
}

// Of each chapter's included bodies only the preferred one stays in;
// `numbers` holds each candidate's chapter number, by place.
void excludeDuplicateBodies(QList<ManuscriptCandidate> &candidates, const QList<std::optional<qint64>> &numbers)
{
    // A body still holding its template takes no part: it never keeps the
    // chapter's written body out of the book.
    QList<qsizetype> bodies;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const ManuscriptCandidate &candidate = candidates.at(i);
        if (candidate.role == kBody && !candidate.placeholderBody && numbers.at(i))
            bodies.append(i);
    }
    const QHash<QString, QList<qsizetype>> groups = chapterKeyGroups(bodies, candidates, &numbers);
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
// stripMetadataLines: "3|<placeholder body 0/1>|<words>|<characters>|
// <digest>|<title>" (the title last, so it may hold "|"), or "0" for a file
// that cannot be read as UTF-8. The forms of earlier versions are read
// again: "1|…" knew no placeholder body, "2|…" counted a body with the draft
// template's instruction lines.
QStringView keptKind(const ManuscriptBuildOptions &options)
{
    return options.stripMetadataLines ? FileContentCache::kManuscriptSection
                                      : FileContentCache::kManuscriptSectionWithMetadata;
}

// makeCandidate's candidate with the digest of its content instead of the
// content, as the file cache keeps it.
std::optional<ManuscriptCandidate> digestedCandidate(const QString &file, const QString &root,
                                                     const ManuscriptBuildOptions &options)
{
    std::optional<ManuscriptCandidate> candidate = makeCandidate(file, root, options);
    if (candidate) {
        candidate->contentDigest = Hashing::sha256HexOfBytes(candidate->content.toUtf8());
        candidate->rawContent.clear();
        candidate->content.clear();
    }
    return candidate;
}

QString keptText(const std::optional<ManuscriptCandidate> &candidate)
{
    if (!candidate)
        return QStringLiteral("0");
    return QStringLiteral("3|%1|%2|%3|")
               .arg(candidate->placeholderBody ? 1 : 0)
               .arg(candidate->metrics.words)
               .arg(candidate->metrics.characters) +
           candidate->contentDigest + u'|' + candidate->title;
}

// The candidate of a file from its kept values: none when they say the file
// cannot be read; no value when the text is not one this version wrote.
// `number` receives the path's chapter number when the candidate is made.
std::optional<std::optional<ManuscriptCandidate>> fromKeptText(const QString &text, const QString &file,
                                                               const QString &root,
                                                               const ManuscriptBuildOptions &options,
                                                               std::optional<qint64> &number)
{
    if (text == u"0")
        return std::optional<ManuscriptCandidate>();
    // The first five fields end at a "|"; the title is the rest.
    std::array<QStringView, 5> parts;
    qsizetype from = 0;
    for (QStringView &part : parts) {
        const qsizetype bar = text.indexOf(u'|', from);
        if (bar < 0)
            return std::nullopt;
        part = QStringView(text).sliced(from, bar - from);
        from = bar + 1;
    }
    if (parts[0] != u"3" || (parts[1] != u"0" && parts[1] != u"1"))
        return std::nullopt;
    bool wordsOk = false;
    bool charactersOk = false;
    ManuscriptCandidate candidate;
    candidate.metrics.words = parts[2].toLongLong(&wordsOk);
    candidate.metrics.characters = parts[3].toLongLong(&charactersOk);
    if (!wordsOk || !charactersOk)
        return std::nullopt;
    candidate.contentDigest = parts[4].toString();
    candidate.title = text.sliced(from);
    candidate.url = file;
    candidate.relativePath = relativePathUnderRoot(file, root);
    number = chapterNumber(candidate.relativePath);
    candidate.role = roleLabel(candidate.relativePath, number);
    candidate.placeholderBody = candidate.role == kBody && parts[1] == u"1";
    decideInclusion(candidate, options);
    return std::optional<ManuscriptCandidate>(std::move(candidate));
}

} // namespace

namespace {

// What the last collection of kept values of a vault found, for the next
// one: each listed file's stamp, whether its export receipt lay beside it
// and its candidate before duplicate bodies were set aside; the listing's
// paths in order; the binder order file's stamp and store; the collection
// made; the sort keys of its paths. A file whose stamp was settled then and
// is the same now, its receipt as it was, keeps its candidate without a
// look at the file cache. A listing of the same paths, each a candidate or
// not as before, under the same binder order file keeps the collection's
// order and duplicate choices: only the changed files' values are taken.
struct KeptFile {
    std::optional<FileStamp> stamp;
    bool settled = false;
    bool earlierExport = false;
    std::optional<ManuscriptCandidate> candidate;
};
struct KeptCollection {
    QString root;
    ManuscriptBuildOptions options;
    std::weak_ptr<FileContentCache> cache; // the values came from this one
    QStringList paths;                     // the listing's, in its order
    QHash<QString, KeptFile> files;
    std::optional<FileStamp> binderStamp;
    CandidateCollection collection;
    QHash<QString, qsizetype> positionByPath; // in collection.candidates
    KeptPathKeys keys;
    QHash<QString, ListedVaultFile> listed;
};
KeptPerVault<KeptCollection> &keptCollections()
{
    static auto *const kept = new KeptPerVault<KeptCollection>; // outlives pool threads at exit
    return *kept;
}

// The kept collection of `root` taken out, when it was made with `options`
// from `cache`'s values (a build running beside this one finds none and
// starts from the file cache).
std::optional<KeptCollection> takeKeptCollection(const QString &root, const ManuscriptBuildOptions &options,
                                                 const std::shared_ptr<FileContentCache> &cache)
{
    std::optional<KeptCollection> taken = keptCollections().take(root);
    if (taken && (taken->options != options || taken->cache.lock() != cache))
        return std::nullopt;
    return taken;
}

// The sort keys of paths made while the scan orders its listing, each at a
// place that stays while more are made (the scan may take them from any
// thread), then looked up by path.
class ScanKeys
{
public:
    const NaturalOrder::SortKey *made(const QString &path)
    {
        NaturalOrder::SortKey key = NaturalOrder::sortKey(path);
        QMutexLocker lock(&m_mutex);
        m_made.emplace_back(path, std::move(key));
        return &m_made.back().second;
    }
    // By path; call once the scan has ended.
    QHash<QString, NaturalOrder::SortKey> byPath()
    {
        QHash<QString, NaturalOrder::SortKey> keys;
        keys.reserve(qsizetype(m_made.size()));
        for (auto &[path, key] : m_made)
            keys.insert(path, std::move(key));
        m_made.clear();
        return keys;
    }

private:
    QMutex m_mutex;
    std::deque<std::pair<QString, NaturalOrder::SortKey>> m_made;
};

// A binder order file's stamp that lets its earlier reading stand.
bool sameSettledStamp(const std::optional<FileStamp> &earlier, const std::optional<FileStamp> &now)
{
    return earlier ? now && *earlier == *now && earlier->isSettled() : !now;
}

} // namespace

CandidateCollection collectCandidates(const QString &root, const ManuscriptBuildOptions &options, CandidateTexts texts,
                                      const std::function<bool()> &stopped, VaultSearchSources::SharedWalk *walk)
{
    const std::shared_ptr<FileContentCache> kept =
        texts == CandidateTexts::KeptWhereUnchanged ? FileContentCache::forVault(root) : nullptr;
    std::optional<KeptCollection> earlier =
        kept ? takeKeptCollection(root, options, kept) : std::optional<KeptCollection>();
    // The listing in its natural order, the paths seen before by their kept
    // keys; the keys made for the others are noted for the book order.
    VaultSearchSources::SuffixedEntries receipts{exportReceiptPath(QString()), {}};
    ScanKeys scanKeys;
    const QList<VaultSearchSources::StampedSearchableFile> files = scanVaultTextFiles(
        root, &receipts,
        [&earlier, &scanKeys](const QString &path) -> const NaturalOrder::SortKey * {
            if (earlier) {
                const auto found = earlier->keys.constFind(path);
                if (found != earlier->keys.constEnd())
                    return &found->path;
            }
            return scanKeys.made(path);
        },
        walk);
    const QStringView kind = keptKind(options);
    struct Read {
        std::optional<ManuscriptCandidate> candidate;
        bool earlierExport = false;
        bool readNow = false;
        bool changed = true;        // not as the kept collection had it
        bool fromFileCache = false; // its values are still to be taken from the file cache (or the file)
        std::optional<std::optional<qint64>> number; // the candidate path's chapter number, when made with it
    };
    // First what the kept collection has; the files it does not settle ask
    // the file cache all at once, then are made from its values or read.
    std::vector<Read> reads = mappedInParallel<std::vector<Read>>(
        files, [&](const VaultSearchSources::StampedSearchableFile &file) {
            if (stopped && stopped())
                return Read{std::nullopt, true, false};
            const QString &relativePath = file.file.relativePath;
            const bool earlierExport = !receipts.relativePaths.isEmpty() &&
                                       receipts.relativePaths.contains(exportReceiptPath(relativePath));
            if (earlier && file.stamp) {
                const auto found = earlier->files.constFind(relativePath);
                if (found != earlier->files.constEnd() && found->settled && found->stamp == file.stamp &&
                    found->earlierExport == earlierExport)
                    return Read{found->candidate, earlierExport, false, false};
            }
            if (earlierExport)
                return Read{std::nullopt, true, false};
            if (!kept)
                return Read{makeCandidate(file.file.path, root, options), false, true};
            return Read{std::nullopt, false, false, true, true};
        });
    QList<qsizetype> fromFileCache;
    QList<std::pair<QString, std::optional<FileStamp>>> asked;
    for (size_t i = 0; i < reads.size(); ++i) {
        if (!reads[i].fromFileCache)
            continue;
        fromFileCache.append(qsizetype(i));
        const VaultSearchSources::StampedSearchableFile &file = files.at(qsizetype(i));
        asked.append({file.file.relativePath, file.stamp});
    }
    const QList<std::optional<QString>> keptTexts = kept ? kept->keptResults(asked, kind) : QList<std::optional<QString>>();
    forEachIndexInParallel(fromFileCache.size(), [&](qsizetype k) {
        const VaultSearchSources::StampedSearchableFile &file = files.at(fromFileCache.at(k));
        Read &read = reads[size_t(fromFileCache.at(k))];
        if (stopped && stopped()) {
            read = Read{std::nullopt, true, false};
            return;
        }
        if (const std::optional<QString> &text = keptTexts.at(k)) {
            std::optional<qint64> number;
            if (auto candidate = fromKeptText(*text, file.file.path, root, options, number)) {
                read = Read{std::move(*candidate), false, false};
                read.number = number;
                return;
            }
        }
        // The stamp was taken before the read: a change in between leaves
        // the kept stamp behind the file's, so the values are read again.
        std::optional<ManuscriptCandidate> candidate = digestedCandidate(file.file.path, root, options);
        if (file.stamp && file.stamp->isSettled())
            kept->store(file.file.relativePath, *file.stamp, kind, keptText(candidate));
        else if (file.stamp)
            kept->computeOnceSettled(
                file.file.relativePath, file.file.path, kind, [path = file.file.path, root, options] {
                    return std::optional<QString>(keptText(digestedCandidate(path, root, options)));
                });
        read = Read{std::move(candidate), false, true};
    });
    CandidateCollection collection;
    if (stopped && stopped())
        return collection;
    const auto keptFile = [&files, &reads](size_t i) {
        const std::optional<FileStamp> &stamp = files.at(qsizetype(i)).stamp;
        return KeptFile{stamp, stamp && stamp->isSettled(), reads[i].earlierExport, reads[i].candidate};
    };
    const std::optional<FileStamp> binderStamp =
        kept ? fileStampOf(ProjectVaultPaths(root).binderOrderFile()) : std::nullopt;

    // The same files in the same places as the kept collection, under the
    // same binder order: its order and duplicate choices stand, the changed
    // files bring their values.
    const auto sameShape = [&] {
        if (!earlier || earlier->paths.size() != files.size() || !sameSettledStamp(earlier->binderStamp, binderStamp))
            return false;
        for (size_t i = 0; i < reads.size(); ++i) {
            const QString &path = files.at(qsizetype(i)).file.relativePath;
            if (earlier->paths.at(qsizetype(i)) != path)
                return false;
            if (!reads[i].changed)
                continue;
            const KeptFile &was = earlier->files.value(path);
            if (was.earlierExport != reads[i].earlierExport || was.candidate.has_value() != reads[i].candidate.has_value())
                return false;
            // A body written since, or back to its template, goes in or out
            // and takes part in the duplicate choices or not: they are made again.
            if (was.candidate && (was.candidate->included != reads[i].candidate->included ||
                                  was.candidate->placeholderBody != reads[i].candidate->placeholderBody))
                return false;
        }
        return true;
    };
    if (kept && sameShape()) {
        KeptCollection made = std::move(*earlier);
        made.collection.readFiles = 0;
        for (size_t i = 0; i < reads.size(); ++i) {
            made.collection.readFiles += reads[i].readNow ? 1 : 0;
            if (!reads[i].changed)
                continue;
            const VaultSearchSources::StampedSearchableFile &file = files.at(qsizetype(i));
            made.files.insert(file.file.relativePath, keptFile(i));
            made.listed.insert(file.file.relativePath, ListedVaultFile{file.file.path, file.stamp});
            if (!reads[i].candidate)
                continue;
            ManuscriptCandidate &candidate =
                made.collection.candidates[made.positionByPath.value(file.file.relativePath)];
            const ManuscriptCandidate &changed = *reads[i].candidate;
            candidate.title = changed.title;
            candidate.metrics = changed.metrics;
            candidate.contentDigest = changed.contentDigest;
            candidate.placeholderBody = changed.placeholderBody;
        }
        collection = made.collection;
        collection.listedFiles = made.listed;
        keptCollections().keep(std::move(made));
        return collection;
    }

    QHash<QString, ListedVaultFile> listedFiles;
    listedFiles.reserve(files.size());
    for (const VaultSearchSources::StampedSearchableFile &file : files)
        listedFiles.insert(file.file.relativePath, ListedVaultFile{file.file.path, file.stamp});
    KeptCollection made;
    const bool keeping = bool(kept);
    if (keeping) {
        made.root = root;
        made.options = options;
        made.cache = kept;
        made.binderStamp = binderStamp;
        made.paths.reserve(files.size());
        made.files.reserve(files.size());
        for (size_t i = 0; i < reads.size(); ++i) {
            made.paths.append(files.at(qsizetype(i)).file.relativePath);
            made.files.insert(files.at(qsizetype(i)).file.relativePath, keptFile(i));
        }
    }

    collection.candidates.reserve(files.size());
    collection.knownPaths.reserve(files.size());
    std::vector<std::optional<std::optional<qint64>>> knownNumbers; // by place among the candidates
    knownNumbers.reserve(size_t(files.size()));
    for (size_t i = 0; i < reads.size(); ++i) {
        collection.knownPaths.insert(files.at(qsizetype(i)).file.relativePath);
        collection.readFiles += reads[i].readNow ? 1 : 0;
        if (reads[i].candidate) {
            collection.candidates.append(std::move(*reads[i].candidate));
            knownNumbers.push_back(reads[i].number);
        } else if (!reads[i].earlierExport) {
            collection.unreadablePaths.append(files.at(qsizetype(i)).file.relativePath);
        }
    }
    collection.chapterNumbers = chapterNumbersOf(collection.candidates, knownNumbers);
    excludeDuplicateBodies(collection.candidates, collection.chapterNumbers);
    if (!keeping) {
        collection.binderOrder = loadBinderOrderStore(root);
        const QHash<QString, NaturalOrder::SortKey> madeKeys = scanKeys.byPath();
        sortCandidatesKeeping(collection.candidates, buildBinderOrderIndex(collection.binderOrder), nullptr,
                              &collection.chapterNumbers, &madeKeys);
        collection.listedFiles = std::move(listedFiles);
        return collection;
    }
    collection.binderOrder = earlier && sameSettledStamp(earlier->binderStamp, binderStamp)
                                 ? earlier->collection.binderOrder
                                 : loadBinderOrderStore(root);
    if (earlier)
        made.keys = std::move(earlier->keys);
    const QHash<QString, NaturalOrder::SortKey> madeKeys = scanKeys.byPath();
    sortCandidatesKeeping(collection.candidates, buildBinderOrderIndex(collection.binderOrder), &made.keys,
                          &collection.chapterNumbers, &madeKeys);
    made.collection = collection;
    made.positionByPath.reserve(collection.candidates.size());
    for (qsizetype i = 0; i < collection.candidates.size(); ++i)
        made.positionByPath.insert(collection.candidates.at(i).relativePath, i);
    made.listed = listedFiles;
    keptCollections().keep(std::move(made));
    collection.listedFiles = std::move(listedFiles);
    return collection;
}

} // namespace ProjectIntelligenceService
