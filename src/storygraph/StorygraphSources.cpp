/*
 * Decides which project files, chapters, tags and references may feed the Storygraph, and reads
 * the text of those that do. The constructor settles the hard canon paths first, then whether the
 * whitelist is active, then the facts of each file; the const methods afterwards only look these
 * up. With the whitelist active, anything outside the hard canon paths is refused. Admitted files
 * are ordered by a rank (role or priority) and then by path. Chapter mentions in free text are
 * turned into numbers under a cap and from there into the ids of chapter nodes.
 */
#include "storygraph/StorygraphSources.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QRegularExpression>

#include "app/KeptSortKeys.h"
#include "app/NaturalOrder.h"
#include "app/Regex.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "vault/HardCanon.h"

namespace {

// Counts files picked for reading, before unreadable and empty ones drop out.
constexpr qsizetype kMaxDocuments = 80;
constexpr qsizetype kExcerptLines = 8;
// A floor, so that a project with few chapters can still refer to later, planned ones.
constexpr qint64 kMinimumChapterCap = 200;
// The difference between the two ends, so a range may cover up to 13 chapters.
constexpr qint64 kMaxRangeSpan = 12;

// A run of ASCII digits as a number; none for any other digit.
std::optional<qint64> asciiNumber(QStringView digits)
{
    // There is no overflow check: the digits come from pattern groups of at most four characters,
    // so the value stays at or below 9999.
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

QStringList normalizedPaths(const QString &root, const QStringList &paths)
{
    QSet<QString> seen;
    return normalizedVaultRelativePaths(root, paths, seen);
}

// The one path a single text normalises to, empty when it normalises to none.
QString normalizedPath(const QString &root, const QString &path)
{
    QSet<QString> seen;
    return normalizedVaultRelativePath(root, path, seen).value_or(QString());
}

// The natural-order keys of the indexed files' paths, kept from one build to
// the next (the seed files and the documents are sorted by them).
KeptSortKeys &pathKeys()
{
    static KeptSortKeys keys(30000);
    return keys;
}

// The files at `indices` by rank, then by path in the natural order, stably
// (as one stable sort of all of them would order them); the first `limit`
// when it is not negative. Only the files of the ranks that reach into the
// first `limit` need their paths' keys.
template <typename RankOf>
std::vector<qsizetype> sortedByRankThenPath(std::vector<qsizetype> indices, const QList<ProjectIndexedFile> &files,
                                            RankOf rankOf, qsizetype limit)
{
    // A first pass by rank alone, which needs no path keys and shows which ranks can reach the
    // result.
    std::stable_sort(indices.begin(), indices.end(), [&](qsizetype a, qsizetype b) { return rankOf(a) < rankOf(b); });
    if (limit >= 0 && limit < qsizetype(indices.size())) {
        qsizetype end = limit;
        // The cut must not split a rank, because the paths have not been compared yet. With limit
        // 3 and ranks 0 0 1 1 1 2, `end` moves from 3 to 5: all three files of rank 1 stay in the
        // running and the one of rank 2 goes. A limit of 0 keeps nothing.
        if (limit > 0) {
            const int last = rankOf(indices[size_t(limit - 1)]);
            while (end < qsizetype(indices.size()) && rankOf(indices[size_t(end)]) == last)
                ++end;
        }
        indices.resize(size_t(end));
    }
    QStringList paths;
    paths.reserve(qsizetype(indices.size()));
    for (const qsizetype i : indices)
        paths.append(files[i].relativePath);
    const std::vector<NaturalOrder::SortKey> keys = pathKeys().keysOf(paths);
    // Positions are sorted instead of `indices` itself, because keys[k] belongs to indices[k] and
    // moving the indices would break that pairing.
    std::vector<size_t> order(indices.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int rankA = rankOf(indices[a]);
        const int rankB = rankOf(indices[b]);
        if (rankA != rankB)
            return rankA < rankB;
        return NaturalOrder::keyLess(keys[a], keys[b]);
    });
    // Now that paths have decided within the last rank, the surplus kept above can go.
    if (limit >= 0 && limit < qsizetype(order.size()))
        order.resize(size_t(limit));
    std::vector<qsizetype> sorted;
    sorted.reserve(order.size());
    for (const size_t k : order)
        sorted.push_back(indices[k]);
    return sorted;
}

} // namespace

// Collects the metadata's hard canon list and both main outlines, the input's and the metadata's.
// Everything is stored in normalised form, so a path has to be normalised the same way before it
// is looked up here.
QSet<QString> storygraphDeclaredHardCanonPaths(const StorygraphBuildInput &input)
{
    const QStringList declared =
        normalizedPaths(input.projectRoot, input.metadata.hardCanonRelativePaths.value_or(QStringList{}));
    QSet<QString> paths(declared.cbegin(), declared.cend());
    // Either outline may be blank, and both may name the same file; the set then holds it once.
    for (const QString &outline :
         {input.mainOutlineRelativePath, input.metadata.mainOutlineRelativePath.value_or(QString())}) {
        const QString trimmed = TextUnits::trimmed(outline);
        if (trimmed.isEmpty())
            continue;
        if (const QString path = normalizedPath(input.projectRoot, trimmed); !path.isEmpty())
            paths.insert(path);
    }
    return paths;
}

// The highest chapter number, but at least 200: an index that ends at 60 gives 200, one that ends
// at 340 gives 340. Numbers above the cap are not taken as chapter references.
qint64 storygraphChapterNumberCap(const QList<ChapterIndexEntry> &chapterIndex)
{
    qint64 cap = kMinimumChapterCap;
    for (const ChapterIndexEntry &entry : chapterIndex)
        cap = std::max(cap, entry.number);
    return cap;
}

// Looks first for numbers marked with 章, then, if allowed, for bare numbers and ranges. Both
// passes fill one set, so a number found twice counts once.
QSet<qint64> chapterNumbersReferenced(const QString &text, bool allowBareNumbers, qint64 cap)
{
    // A marked number must not continue a longer digit run ("第1150章" is 1150, not 150).
    static const QRegularExpression marked =
        Regex::compile(QStringLiteral("第\\s*0?(\\d{1,4})\\s*章|(?<!\\d)0?(\\d{1,4})\\s*章"));
    // The lookarounds refuse a number that touches a digit or a dot, so "3.5" and a run such as
    // "12345" give nothing, not even a part of themselves.
    static const QRegularExpression bare =
        Regex::compile(QStringLiteral("(?<![\\d.])0?(\\d{1,4})(?:\\s*(?:-|—|–|至|~|～)\\s*0?(\\d{1,4}))?(?![\\d.])"));
    QSet<qint64> numbers;
    const auto accept = [cap](QStringView digits) -> std::optional<qint64> {
        const auto value = asciiNumber(digits);
        // With a cap of 200, "1999章" is dropped here, which keeps years and other large figures
        // from passing as chapters.
        return value && *value <= cap ? value : std::nullopt;
    };
    for (auto it = marked.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The pattern's two alternatives have a group each and only one takes part in a match; the
        // other has a start of -1.
        for (const int group : {1, 2}) {
            if (match.capturedStart(group) < 0)
                continue;
            if (const auto value = accept(match.capturedView(group)))
                numbers.insert(*value);
        }
    }
    if (!allowBareNumbers)
        return numbers;
    for (auto it = bare.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto first = accept(match.capturedView(1));
        if (!first)
            continue;
        // None both when there is no range and when its end lies above the cap; in either case the
        // first number stands alone.
        const auto second = match.capturedStart(2) >= 0 ? accept(match.capturedView(2)) : std::nullopt;
        // "3-6" gives 3, 4, 5 and 6, and "6-3" gives the same through min and max. "1-13" is still
        // a range, while "1-14" spans 13 and gives only 1.
        if (second && std::abs(*second - *first) <= kMaxRangeSpan) {
            for (qint64 n = std::min(*first, *second); n <= std::max(*first, *second); ++n)
                numbers.insert(n);
        } else {
            numbers.insert(*first);
        }
    }
    return numbers;
}

// Matches anywhere in the path, so a marked folder excludes everything below it.
bool isStorygraphBackupPath(QStringView relativePath)
{
    return relativePath.contains(u"_施工备份") || relativePath.contains(u"改写前备份");
}

// ---------------------------------------------------------------- the selection

StorygraphSourceSelection::StorygraphSourceSelection(const StorygraphBuildInput &input)
    : m_input(input)
    , m_hardCanonPaths(storygraphDeclaredHardCanonPaths(input))
    , m_chapterNumberCap(storygraphChapterNumberCap(input.chapterIndex))
{
    // The outline's URL is the last resort, used when no path was declared. It has to come before
    // the whitelist is decided, since it can be the one entry that makes the whitelist active.
    if (m_hardCanonPaths.isEmpty() && !input.mainOutlineURL.isEmpty())
        m_hardCanonPaths.insert(vaultRelativePath(input.projectRoot, input.mainOutlineURL));
    const bool whitelistMode = input.metadata.storySystemSourceMode == StorySystemSourceMode::hardCanonWhitelist;
    // Without any hard canon path the mode stays without effect; an active whitelist over an empty
    // set would refuse every source.
    m_whitelistActive = whitelistMode && !m_hardCanonPaths.isEmpty();
    if (whitelistMode) {
        // Only the metadata's own list goes in here, without the outlines that m_hardCanonPaths
        // also holds.
        const QStringList declared =
            normalizedPaths(input.projectRoot, input.metadata.hardCanonRelativePaths.value_or(QStringList{}));
        if (!declared.isEmpty())
            m_activeHardCanonPaths = QSet<QString>(declared.cbegin(), declared.cend());
    }
    // Two index entries may share a number, so each number keeps a list of positions, in index
    // order.
    for (qsizetype i = 0; i < input.chapterIndex.size(); ++i)
        m_indexPositionsByNumber[input.chapterIndex[i].number].append(i);
    m_fileContext = {input.projectRoot, input.manuscriptRootRelativePaths, input.textExtensions};
    // Runs last because isHardCanon reads m_hardCanonPaths. Later loops pair m_fileFacts[i] with
    // the input's files[i], so both lists must keep the same order and length.
    const QList<StorygraphFileFacts> kept = keptStorygraphFileFacts(input.files, m_fileContext);
    m_fileFacts.reserve(kept.size());
    for (const StorygraphFileFacts &facts : kept)
        m_fileFacts.append({facts, isHardCanon(facts)});
}

bool StorygraphSourceSelection::isStorygraphHardCanonPath(const QString &path) const
{
    const QString normalized = normalizedPath(m_input.projectRoot, path);
    return !normalized.isEmpty() && m_hardCanonPaths.contains(normalized);
}

// Lists what counts as the source of truth: the default references unless the whitelist is active,
// then one reference per hard canon path, and the rule package at the end only when the whitelist
// is active.
QList<StorySystemSourceRef> StorygraphSourceSelection::storygraphSourceOfTruthRefs() const
{
    QList<StorySystemSourceRef> refs = m_whitelistActive ? QList<StorySystemSourceRef>() : defaultSourceOfTruthRefs();
    QStringList paths(m_hardCanonPaths.cbegin(), m_hardCanonPaths.cend());
    // A QSet has no fixed order, so without sorting the references could change places from run to
    // run.
    NaturalOrder::sort(paths);
    const QString metadataOutline = m_input.metadata.mainOutlineRelativePath.value_or(QString());
    for (const QString &path : std::as_const(paths)) {
        if (path == m_input.mainOutlineRelativePath || path == metadataOutline)
            refs.append({newUpperUuidString(), StorySystemSourceKind::mainOutline, path, QStringLiteral("主纲"),
                         StorySystemDataLayer::sourceOfTruth,
                         QStringLiteral("主纲是所有小说项目的最低真源锚点；没有额外设定集时，Storygraph "
                                        "也应能从主纲启动。")});
        else
            refs.append({newUpperUuidString(), StorySystemSourceKind::hardCanon, path,
                         QStringLiteral("项目硬 canon 文件"), StorySystemDataLayer::sourceOfTruth,
                         QStringLiteral("该文件由项目声明为硬 canon；历史交接、旧章节和旧图谱不能反向覆盖它。")});
    }
    if (m_whitelistActive)
        refs.append({newUpperUuidString(), StorySystemSourceKind::projectRules, QStringLiteral("skills/"),
                     QStringLiteral("当前 vault 本书规则包"), StorySystemDataLayer::sourceOfTruth,
                     QStringLiteral("规则包只约束写作和检索行为；旧 Story Bible、Memory、交接记录和 Storygraph "
                                    "缓存不能在硬 canon 白名单下自动升格。")});
    return refs;
}

// Works the facts out afresh, for callers that hold a file but not its position in the input; the
// loops over all files use the kept m_fileFacts instead.
StorygraphSourceSelection::FileFacts StorygraphSourceSelection::factsOf(const ProjectIndexedFile &file) const
{
    const StorygraphFileFacts facts = storygraphFileFacts(file, m_fileContext);
    return {facts, isHardCanon(facts)};
}

bool StorygraphSourceSelection::isHardCanon(const StorygraphFileFacts &facts) const
{
    return !facts.canonPath.isEmpty() && m_hardCanonPaths.contains(facts.canonPath);
}

// The length and path exclusions come first and bind hard canon files too. Past them, hard canon
// is always admitted, and any other file needs an inactive whitelist, seed words and a path that
// is not a manuscript chapter.
bool StorygraphSourceSelection::isSeedSource(const ProjectIndexedFile &file, const FileFacts &facts) const
{
    const StorygraphFileFacts &kept = facts.kept;
    if (kept.trimmedPath.isEmpty() || file.characterCount < 20 || kept.seedPathExcluded)
        return false;
    if (facts.isHardCanon)
        return true;
    return !m_whitelistActive && kept.seedWords && !kept.manuscriptChapter;
}

// Gives the sort priority of an admitted file and none for a refused one, so one call answers both
// questions.
std::optional<int> StorygraphSourceSelection::markdownSourcePriority(const ProjectIndexedFile &file,
                                                                    const FileFacts &facts) const
{
    const StorygraphFileFacts &kept = facts.kept;
    if (kept.trimmedPath.isEmpty() || file.characterCount < 40 || kept.documentPathExcluded)
        return std::nullopt;
    // Hard canon files skip the tests on extension, sheet and words, but not the 40 character
    // minimum or the excluded paths above.
    if (!facts.isHardCanon) {
        if (m_whitelistActive || !kept.documentExtension || kept.excludedSheet)
            return std::nullopt;
        if (!kept.documentWords && !kept.namesChapter)
            return std::nullopt;
    }
    return kept.priority;
}

bool StorygraphSourceSelection::isStorygraphSeedSourceFile(const ProjectIndexedFile &file) const
{
    return isSeedSource(file, factsOf(file));
}

bool StorygraphSourceSelection::isStorygraphMarkdownSourceFile(const ProjectIndexedFile &file) const
{
    return markdownSourcePriority(file, factsOf(file)).has_value();
}

// Makes no admission check: a file that markdownSourcePriority would refuse still gets a number
// here.
int StorygraphSourceSelection::storygraphSourcePriority(const ProjectIndexedFile &file) const
{
    return storygraphFileFacts(file, m_fileContext).priority;
}

// A negative limit returns every admitted file. Roles decide first, in natural order of their
// names, then paths.
QList<ProjectIndexedFile> StorygraphSourceSelection::storygraphSeedSourceFiles(qsizetype limit) const
{
    // Each distinct role ranked once; the files by rank, and only those that
    // can be among the first `limit` get their paths' keys.
    QHash<QString, int> roleRanks;
    std::vector<qsizetype> admitted;
    for (qsizetype i = 0; i < m_input.files.size(); ++i) {
        if (isSeedSource(m_input.files[i], m_fileFacts[i])) {
            // The 0 is only a placeholder: the hash collects the distinct roles here and gets
            // their ranks once the roles are sorted.
            admitted.push_back(i);
            roleRanks.insert(m_input.files[i].role, 0);
        }
    }
    QStringList roles = roleRanks.keys();
    NaturalOrder::sort(roles);
    for (int rank = 0; rank < roles.size(); ++rank)
        roleRanks[roles[rank]] = rank;
    // Indexed by file position, like the input's list. Files that were not admitted keep 0, which
    // is never read because only admitted positions are sorted.
    std::vector<int> rankOf(size_t(m_input.files.size()));
    for (const qsizetype i : admitted)
        rankOf[size_t(i)] = roleRanks.value(m_input.files[i].role);
    const auto byRank = [&](qsizetype i) { return rankOf[size_t(i)]; };
    const std::vector<qsizetype> order = sortedByRankThenPath(std::move(admitted), m_input.files, byRank, limit);
    QList<ProjectIndexedFile> files;
    files.reserve(qsizetype(order.size()));
    for (const qsizetype i : order)
        files.append(m_input.files[i]);
    return files;
}

QList<StorygraphMarkdownDocument> StorygraphSourceSelection::storygraphMarkdownSourceDocuments() const
{
    std::vector<qsizetype> admitted;
    std::vector<int> priorityOf(size_t(m_input.files.size()));
    for (qsizetype i = 0; i < m_input.files.size(); ++i) {
        if (const std::optional<int> priority = markdownSourcePriority(m_input.files[i], m_fileFacts[i])) {
            admitted.push_back(i);
            priorityOf[size_t(i)] = *priority;
        }
    }
    const auto byPriority = [&](qsizetype i) { return priorityOf[size_t(i)]; };
    QList<StorygraphMarkdownDocument> documents;
    // The limit applies before any text is read, so at most 80 files are opened. Those that are
    // unreadable or empty are not replaced by the next in line, and the result can be shorter.
    for (const qsizetype i : sortedByRankThenPath(std::move(admitted), m_input.files, byPriority, kMaxDocuments)) {
        const ProjectIndexedFile &file = m_input.files[i];
        std::optional<QString> text = readVaultText(file.relativePath);
        if (text && !text->isEmpty())
            documents.append({file.relativePath, file.title, file.role, std::move(*text)});
    }
    return documents;
}

// Joins the first eight lines of running text with spaces and cuts the result to `limit`
// graphemes. Gives none when the file can't be read or no line qualifies.
std::optional<QString> StorygraphSourceSelection::storygraphSourceExcerpt(const QString &relativePath,
                                                                          qsizetype limit) const
{
    const std::optional<QString> text = readVaultText(relativePath);
    if (!text)
        return std::nullopt;
    QStringList kept;
    for (const QString &rawLine : TextUnits::splitAtLineBreaks(*text)) {
        QString line = TextUnits::trimmed(rawLine);
        // A heading keeps its words, so "## 主角" counts as "主角"; a line of marks alone becomes
        // empty and is skipped below.
        if (line.startsWith(u'#'))
            line = TextUnits::trimmedOf(line, u"# \t");
        // Of a fenced block only the fence lines are dropped, the text between them stays. A table
        // row has to both start and end with a bar to be skipped.
        if (line.isEmpty() || line.startsWith(u'@') || line.startsWith(QStringLiteral("```")) || line == u"---" ||
            (line.startsWith(u'|') && line.endsWith(u'|')))
            continue;
        kept.append(line);
        if (kept.size() == kExcerptLines)
            break;
    }
    const QString excerpt = kept.join(u' ');
    if (excerpt.isEmpty())
        return std::nullopt;
    // Counted in graphemes so that the cut can't split a character made of several code units. The
    // dots come on top of the limit: a limit of 100 gives up to 100 graphemes and three dots.
    if (TextUnits::graphemeCount(excerpt) <= limit)
        return excerpt;
    return TextUnits::graphemePrefix(excerpt, limit) + QStringLiteral("...");
}

// Lets everything through while the whitelist is inactive. While it is active, a path that
// normalises to nothing is refused like any path outside the set.
bool StorygraphSourceSelection::passesHardCanonWhitelist(const QString &path) const
{
    if (!m_whitelistActive)
        return true;
    const QString normalized = normalizedPath(m_input.projectRoot, path);
    return !normalized.isEmpty() && m_hardCanonPaths.contains(normalized);
}

QList<ChapterIndexEntry> StorygraphSourceSelection::projectedChapterEntries() const
{
    QList<ChapterIndexEntry> entries;
    for (const ChapterIndexEntry &entry : m_input.chapterIndex) {
        // Backup copies are left out whether or not the whitelist is active; otherwise a chapter's
        // copy could stand beside the chapter itself.
        if (!isStorygraphBackupPath(entry.relativePath) && passesHardCanonWhitelist(entry.relativePath))
            entries.append(entry);
    }
    return entries;
}

QList<ProjectTagEntry> StorygraphSourceSelection::hardCanonFilteredTags(const QList<ProjectTagEntry> &tags) const
{
    QList<ProjectTagEntry> kept;
    for (const ProjectTagEntry &tag : tags) {
        // A tag is judged by the file it was found in, not by its own text.
        if (passesHardCanonWhitelist(tag.sourceRelativePath))
            kept.append(tag);
    }
    return kept;
}

QList<ProjectReferenceEntry>
StorygraphSourceSelection::hardCanonFilteredReferences(const QList<ProjectReferenceEntry> &references) const
{
    QList<ProjectReferenceEntry> kept;
    for (const ProjectReferenceEntry &reference : references) {
        if (passesHardCanonWhitelist(reference.sourceRelativePath))
            kept.append(reference);
    }
    return kept;
}

QStringList StorygraphSourceSelection::chapterNodeIDsReferenced(const QString &text, bool allowBareNumbers) const
{
    return chapterNodeIDsOfNumbers(chapterNumbersReferenced(text, allowBareNumbers, m_chapterNumberCap));
}

// Goes from numbers to positions in the chapter index and then to node ids. One number can give
// several ids when entries share it.
QStringList StorygraphSourceSelection::chapterNodeIDsOfNumbers(const QSet<qint64> &numbers) const
{
    if (numbers.isEmpty())
        return {};
    QList<qsizetype> positions;
    // A number without a chapter yields an empty list and so adds nothing.
    for (const qint64 number : numbers)
        positions.append(m_indexPositionsByNumber.value(number));
    // The set hands out its numbers in no fixed order; sorting the positions puts the ids in the
    // order of the chapter index.
    std::sort(positions.begin(), positions.end());
    QStringList ids;
    for (const qsizetype position : std::as_const(positions)) {
        const ChapterIndexEntry &entry = m_input.chapterIndex[position];
        if (!isStorygraphBackupPath(entry.relativePath))
            ids.append(QStringLiteral("chapter::") + entry.relativePath);
    }
    return ids;
}

QString StorygraphSourceSelection::resolvedPath(const QString &relativePath) const
{
    return resolveStoredVaultPath(m_input.projectRoot, relativePath);
}

// None means that the path did not resolve or the read failed. An empty file is a successful read
// with empty text, so callers have to test for that themselves, as the document list and the
// excerpt do.
std::optional<QString> StorygraphSourceSelection::readVaultText(const QString &relativePath) const
{
    const QString path = resolvedPath(relativePath);
    if (path.isEmpty())
        return std::nullopt;
    auto text = TextFile::readUtf8(path);
    if (!text)
        return std::nullopt;
    return std::move(text).value();
}
