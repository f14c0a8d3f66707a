#include "storygraph/StorygraphSources.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QRegularExpression>

#include "app/CaseInsensitiveNeedle.h"
#include "app/NaturalOrder.h"
#include "app/Regex.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "vault/HardCanon.h"

namespace {

using Words = std::initializer_list<const char16_t *>;

// Files that seed a node of their own.
constexpr Words kSeedKeywords = {u"纲",      u"设定",      u"交接",  u"人物",     u"角色", u"世界", u"地点", u"组织",
                                 u"时间线",  u"伏笔",      u"埋点",  u"主线",     u"支线", u"计划", u"规则", u"outline",
                                 u"setting", u"character", u"world", u"timeline", u"hook", u"plot"};
// Documents read whole for their tables and headings.
constexpr Words kDocumentKeywords = {u"主纲", u"总纲",     u"总细纲",    u"细纲",    u"设定",   u"设定集",
                                     u"交接", u"人物",     u"角色",      u"势力",    u"世界",   u"地点",
                                     u"组织", u"时间线",   u"伏笔",      u"埋点",    u"主线",   u"支线",
                                     u"章级", u"timeline", u"character", u"outline", u"setting"};
// Rule, style and prompt sheets, never mined as documents.
constexpr Words kDocumentExclusions = {u"去AI", u"去 ai", u"风格", u"提示词", u"检查清单"};
constexpr Words kDocumentExtensions = {u"md", u"txt", u"typ", u"typst"};

struct PriorityRow {
    Words words;
    int priority;
};
const PriorityRow kPriorities[] = {
    {{u"主纲", u"总控"}, 0},
    {{u"总细纲", u"总纲"}, 1},
    {{u"设定集", u"世界", u"宇宙", u"文明", u"星球", u"地点", u"组织"}, 2},
    {{u"交接记录"}, 3},
    {{u"细纲"}, 4},
};
constexpr int kChapterFilePriority = 5;
constexpr int kOtherPriority = 9;

constexpr qsizetype kMaxDocuments = 80;
constexpr qsizetype kExcerptLines = 8;
constexpr qint64 kMinimumChapterCap = 200;
constexpr qint64 kMaxRangeSpan = 12;

// A word list as needles, made once per list: every indexed file is tested
// against each list, and a needle rules out most files by their units alone.
class WordNeedles
{
public:
    explicit WordNeedles(Words words)
    {
        for (const char16_t *word : words)
            m_needles.emplace_back(QString::fromUtf16(word));
    }
    // Whether `text` (with its folded units) holds any of the words, as
    // TextUnits::containsCaseInsensitive tests each.
    bool anyIn(QStringView text, const CaseFoldedUnits &units) const
    {
        return std::any_of(m_needles.cbegin(), m_needles.cend(),
                           [&](const CaseInsensitiveNeedle &needle) { return needle.isIn(text, units); });
    }

private:
    std::vector<CaseInsensitiveNeedle> m_needles;
};

const WordNeedles &seedNeedles()
{
    static const WordNeedles needles(kSeedKeywords);
    return needles;
}

const WordNeedles &documentNeedles()
{
    static const WordNeedles needles(kDocumentKeywords);
    return needles;
}

const WordNeedles &exclusionNeedles()
{
    static const WordNeedles needles(kDocumentExclusions);
    return needles;
}

// The rows of kPriorities as needles, in their order.
const std::vector<std::pair<WordNeedles, int>> &priorityNeedles()
{
    static const std::vector<std::pair<WordNeedles, int>> rows = [] {
        std::vector<std::pair<WordNeedles, int>> made;
        for (const PriorityRow &row : kPriorities)
            made.emplace_back(WordNeedles(row.words), row.priority);
        return made;
    }();
    return rows;
}

bool startsWithAny(QStringView text, Words prefixes)
{
    for (const char16_t *prefix : prefixes) {
        if (text.startsWith(QStringView(prefix)))
            return true;
    }
    return false;
}

// A run of ASCII digits as a number; none for any other digit.
std::optional<qint64> asciiNumber(QStringView digits)
{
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

} // namespace

QSet<QString> storygraphDeclaredHardCanonPaths(const StorygraphBuildInput &input)
{
    const QStringList declared =
        normalizedPaths(input.projectRoot, input.metadata.hardCanonRelativePaths.value_or(QStringList{}));
    QSet<QString> paths(declared.cbegin(), declared.cend());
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

qint64 storygraphChapterNumberCap(const QList<ChapterIndexEntry> &chapterIndex)
{
    qint64 cap = kMinimumChapterCap;
    for (const ChapterIndexEntry &entry : chapterIndex)
        cap = std::max(cap, entry.number);
    return cap;
}

QSet<qint64> chapterNumbersReferenced(const QString &text, bool allowBareNumbers, qint64 cap)
{
    // A marked number must not continue a longer digit run ("第1150章" is 1150, not 150).
    static const QRegularExpression marked =
        Regex::compile(QStringLiteral("第\\s*0?(\\d{1,4})\\s*章|(?<!\\d)0?(\\d{1,4})\\s*章"));
    static const QRegularExpression bare =
        Regex::compile(QStringLiteral("(?<![\\d.])0?(\\d{1,4})(?:\\s*(?:-|—|–|至|~|～)\\s*0?(\\d{1,4}))?(?![\\d.])"));
    QSet<qint64> numbers;
    const auto accept = [cap](QStringView digits) -> std::optional<qint64> {
        const auto value = asciiNumber(digits);
        return value && *value <= cap ? value : std::nullopt;
    };
    for (auto it = marked.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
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
        const auto second = match.capturedStart(2) >= 0 ? accept(match.capturedView(2)) : std::nullopt;
        if (second && std::abs(*second - *first) <= kMaxRangeSpan) {
            for (qint64 n = std::min(*first, *second); n <= std::max(*first, *second); ++n)
                numbers.insert(n);
        } else {
            numbers.insert(*first);
        }
    }
    return numbers;
}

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
    if (m_hardCanonPaths.isEmpty() && !input.mainOutlineURL.isEmpty())
        m_hardCanonPaths.insert(vaultRelativePath(input.projectRoot, input.mainOutlineURL));
    const bool whitelistMode = input.metadata.storySystemSourceMode == StorySystemSourceMode::hardCanonWhitelist;
    m_whitelistActive = whitelistMode && !m_hardCanonPaths.isEmpty();
    if (whitelistMode) {
        const QStringList declared =
            normalizedPaths(input.projectRoot, input.metadata.hardCanonRelativePaths.value_or(QStringList{}));
        if (!declared.isEmpty())
            m_activeHardCanonPaths = QSet<QString>(declared.cbegin(), declared.cend());
    }
    for (qsizetype i = 0; i < input.chapterIndex.size(); ++i)
        m_indexPositionsByNumber[input.chapterIndex[i].number].append(i);
    m_fileFacts.reserve(input.files.size());
    for (const ProjectIndexedFile &file : input.files)
        m_fileFacts.append(factsOf(file));
}

bool StorygraphSourceSelection::isStorygraphHardCanonPath(const QString &path) const
{
    const QString normalized = normalizedPath(m_input.projectRoot, path);
    return !normalized.isEmpty() && m_hardCanonPaths.contains(normalized);
}

QList<StorySystemSourceRef> StorygraphSourceSelection::storygraphSourceOfTruthRefs() const
{
    QList<StorySystemSourceRef> refs = m_whitelistActive ? QList<StorySystemSourceRef>() : defaultSourceOfTruthRefs();
    QStringList paths(m_hardCanonPaths.cbegin(), m_hardCanonPaths.cend());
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

StorygraphSourceSelection::FileFacts StorygraphSourceSelection::factsOf(const ProjectIndexedFile &file) const
{
    FileFacts facts;
    facts.trimmedPath = TextUnits::trimmed(file.relativePath);
    facts.lowerPath = facts.trimmedPath.toLower();
    const QString head = file.title + u' ' + file.role + u' ';
    facts.sourceText = QString(head + facts.trimmedPath).normalized(QString::NormalizationForm_C);
    facts.sourceUnits = CaseFoldedUnits(facts.sourceText);
    if (facts.trimmedPath == file.relativePath) {
        facts.storedSourceText = facts.sourceText;
        facts.storedSourceUnits = facts.sourceUnits;
    } else {
        facts.storedSourceText = QString(head + file.relativePath).normalized(QString::NormalizationForm_C);
        facts.storedSourceUnits = CaseFoldedUnits(facts.storedSourceText);
    }
    facts.isHardCanon = !facts.trimmedPath.isEmpty() && isStorygraphHardCanonPath(facts.trimmedPath);
    return facts;
}

bool StorygraphSourceSelection::isManuscriptChapterPath(const QString &trimmedPath) const
{
    const QString relative = vaultRelativePath(m_input.projectRoot, m_input.projectRoot + u'/' + trimmedPath);
    if (relative.isEmpty())
        return false;
    const bool inRoot =
        std::any_of(m_input.manuscriptRootRelativePaths.cbegin(), m_input.manuscriptRootRelativePaths.cend(),
                    [&](const QString &root) { return isSameOrBelowPath(relative, root); });
    return inRoot && ChapterNames::isChapterBodyPath(relative, m_input.textExtensions);
}

bool StorygraphSourceSelection::isSeedSource(const ProjectIndexedFile &file, const FileFacts &facts) const
{
    if (facts.trimmedPath.isEmpty() || file.characterCount < 20)
        return false;
    if (startsWithAny(facts.lowerPath, {u".norvelle/", u"skills/", u"导出/"}) || facts.lowerPath.contains(u"/导出/"))
        return false;
    if (facts.isHardCanon)
        return true;
    // The word test first: it rules out most files at the cost of a few
    // bit tests, the chapter-file test walks the path.
    if (m_whitelistActive || !seedNeedles().anyIn(facts.sourceText, facts.sourceUnits))
        return false;
    return !isManuscriptChapterPath(facts.trimmedPath);
}

bool StorygraphSourceSelection::isMarkdownSource(const ProjectIndexedFile &file, const FileFacts &facts) const
{
    return markdownSourcePriority(file, facts).has_value();
}

std::optional<int> StorygraphSourceSelection::markdownSourcePriority(const ProjectIndexedFile &file,
                                                                    const FileFacts &facts) const
{
    // The chapter number of the file name, looked up at most once for both
    // tests while the stored path needs no trimming.
    std::optional<std::optional<qint64>> trimmedChapterNumber;
    const auto namesChapter = [&] {
        if (!trimmedChapterNumber)
            trimmedChapterNumber = ChapterNames::chapterNumberFromFileName(facts.trimmedPath);
        return trimmedChapterNumber->has_value();
    };
    if (facts.trimmedPath.isEmpty() || file.characterCount < 40)
        return std::nullopt;
    if (startsWithAny(facts.lowerPath, {u".norvelle/", u"skills/", u"导出/"}))
        return std::nullopt;
    for (const QStringView part : {u"/导出/", u"/_施工备份/", u"改写前备份", u"候选版"}) {
        if (facts.lowerPath.contains(part))
            return std::nullopt;
    }
    if (!facts.isHardCanon) {
        if (m_whitelistActive)
            return std::nullopt;
        const QString extension = lowerPathExtension(facts.trimmedPath);
        if (std::none_of(kDocumentExtensions.begin(), kDocumentExtensions.end(),
                         [&](const char16_t *known) { return extension == QStringView(known); }))
            return std::nullopt;
        if (exclusionNeedles().anyIn(facts.sourceText, facts.sourceUnits))
            return std::nullopt;
        if (!documentNeedles().anyIn(facts.sourceText, facts.sourceUnits) && !namesChapter())
            return std::nullopt;
    }
    if (file.relativePath.endsWith(u"主纲.md"))
        return 0;
    for (const auto &[needles, priority] : priorityNeedles()) {
        if (needles.anyIn(facts.storedSourceText, facts.storedSourceUnits))
            return priority;
    }
    const bool chapterFile = facts.trimmedPath == file.relativePath
                                 ? namesChapter()
                                 : ChapterNames::chapterNumberFromFileName(file.relativePath).has_value();
    return chapterFile ? kChapterFilePriority : kOtherPriority;
}

int StorygraphSourceSelection::sourcePriority(const ProjectIndexedFile &file, const FileFacts &facts) const
{
    if (file.relativePath.endsWith(u"主纲.md"))
        return 0;
    for (const auto &[needles, priority] : priorityNeedles()) {
        if (needles.anyIn(facts.storedSourceText, facts.storedSourceUnits))
            return priority;
    }
    return ChapterNames::chapterNumberFromFileName(file.relativePath) ? kChapterFilePriority : kOtherPriority;
}

bool StorygraphSourceSelection::isStorygraphSeedSourceFile(const ProjectIndexedFile &file) const
{
    return isSeedSource(file, factsOf(file));
}

bool StorygraphSourceSelection::isStorygraphMarkdownSourceFile(const ProjectIndexedFile &file) const
{
    return isMarkdownSource(file, factsOf(file));
}

int StorygraphSourceSelection::storygraphSourcePriority(const ProjectIndexedFile &file) const
{
    return sourcePriority(file, factsOf(file));
}

QList<ProjectIndexedFile> StorygraphSourceSelection::storygraphSeedSourceFiles() const
{
    struct Keyed {
        NaturalOrder::SortKey role;
        NaturalOrder::SortKey path;
        qsizetype index;
    };
    std::vector<Keyed> admitted;
    for (qsizetype i = 0; i < m_input.files.size(); ++i) {
        const ProjectIndexedFile &file = m_input.files[i];
        if (isSeedSource(file, m_fileFacts[i]))
            admitted.push_back({NaturalOrder::sortKey(file.role), NaturalOrder::sortKey(file.relativePath), i});
    }
    std::stable_sort(admitted.begin(), admitted.end(), [](const Keyed &a, const Keyed &b) {
        if (NaturalOrder::keyLess(a.role, b.role))
            return true;
        if (NaturalOrder::keyLess(b.role, a.role))
            return false;
        return NaturalOrder::keyLess(a.path, b.path);
    });
    QList<ProjectIndexedFile> files;
    files.reserve(qsizetype(admitted.size()));
    for (const Keyed &entry : admitted)
        files.append(m_input.files[entry.index]);
    return files;
}

QList<StorygraphMarkdownDocument> StorygraphSourceSelection::storygraphMarkdownSourceDocuments() const
{
    struct Keyed {
        int priority;
        NaturalOrder::SortKey path;
        qsizetype index;
    };
    std::vector<Keyed> admitted;
    for (qsizetype i = 0; i < m_input.files.size(); ++i) {
        const ProjectIndexedFile &file = m_input.files[i];
        if (const std::optional<int> priority = markdownSourcePriority(file, m_fileFacts[i]))
            admitted.push_back({*priority, NaturalOrder::sortKey(file.relativePath), i});
    }
    std::stable_sort(admitted.begin(), admitted.end(), [](const Keyed &a, const Keyed &b) {
        if (a.priority != b.priority)
            return a.priority < b.priority;
        return NaturalOrder::keyLess(a.path, b.path);
    });
    if (qsizetype(admitted.size()) > kMaxDocuments)
        admitted.erase(admitted.begin() + kMaxDocuments, admitted.end());
    QList<StorygraphMarkdownDocument> documents;
    for (const Keyed &entry : admitted) {
        const ProjectIndexedFile &file = m_input.files[entry.index];
        std::optional<QString> text = readVaultText(file.relativePath);
        if (text && !text->isEmpty())
            documents.append({file.relativePath, file.title, file.role, std::move(*text)});
    }
    return documents;
}

std::optional<QString> StorygraphSourceSelection::storygraphSourceExcerpt(const QString &relativePath,
                                                                          qsizetype limit) const
{
    const std::optional<QString> text = readVaultText(relativePath);
    if (!text)
        return std::nullopt;
    QStringList kept;
    for (const QString &rawLine : TextUnits::splitAtLineBreaks(*text)) {
        QString line = TextUnits::trimmed(rawLine);
        if (line.startsWith(u'#'))
            line = TextUnits::trimmedOf(line, u"# \t");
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
    if (TextUnits::graphemeCount(excerpt) <= limit)
        return excerpt;
    return TextUnits::graphemePrefix(excerpt, limit) + QStringLiteral("...");
}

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
        if (!isStorygraphBackupPath(entry.relativePath) && passesHardCanonWhitelist(entry.relativePath))
            entries.append(entry);
    }
    return entries;
}

QList<ProjectTagEntry> StorygraphSourceSelection::hardCanonFilteredTags(const QList<ProjectTagEntry> &tags) const
{
    QList<ProjectTagEntry> kept;
    for (const ProjectTagEntry &tag : tags) {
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

QStringList StorygraphSourceSelection::chapterNodeIDsOfNumbers(const QSet<qint64> &numbers) const
{
    if (numbers.isEmpty())
        return {};
    QList<qsizetype> positions;
    for (const qint64 number : numbers)
        positions.append(m_indexPositionsByNumber.value(number));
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
