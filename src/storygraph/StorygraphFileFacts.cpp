#include "storygraph/StorygraphFileFacts.h"

#include <algorithm>
#include <vector>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include "app/CaseInsensitiveNeedle.h"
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

// At most this many files' facts stay between builds (three times a long
// book with its companion files); one vault's at a time.
constexpr qsizetype kKeptFiles = 30000;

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
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const char16_t *prefix) { return text.startsWith(QStringView(prefix)); });
}

bool containsAnyPart(QStringView text, Words parts)
{
    return std::any_of(parts.begin(), parts.end(), [&](const char16_t *part) { return text.contains(QStringView(part)); });
}

bool isManuscriptChapterPath(const StorygraphFileContext &context, const QString &trimmedPath)
{
    const QString relative = vaultRelativePath(context.projectRoot, context.projectRoot + u'/' + trimmedPath);
    if (relative.isEmpty())
        return false;
    const bool inRoot =
        std::any_of(context.manuscriptRootRelativePaths.cbegin(), context.manuscriptRootRelativePaths.cend(),
                    [&](const QString &root) { return isSameOrBelowPath(relative, root); });
    return inRoot && ChapterNames::isChapterBodyPath(relative, context.textExtensions);
}

// Title, role and a path, in NFC, with their folded units.
struct SourceText {
    QString text;
    CaseFoldedUnits units;
};

SourceText sourceTextOf(const QString &head, const QString &path)
{
    SourceText source;
    source.text = QString(head + path).normalized(QString::NormalizationForm_C);
    source.units = CaseFoldedUnits(source.text);
    return source;
}

struct Kept {
    QString title;
    QString role;
    StorygraphFileFacts facts;
    quint64 lastUse = 0;
};

struct KeptFacts {
    QMutex mutex;
    StorygraphFileContext context;
    QHash<QString, Kept> byPath; // by the path as stored
    quint64 use = 0;
};

KeptFacts &keptFacts()
{
    static KeptFacts kept;
    return kept;
}

} // namespace

StorygraphFileFacts storygraphFileFacts(const ProjectIndexedFile &file, const StorygraphFileContext &context)
{
    StorygraphFileFacts facts;
    facts.trimmedPath = TextUnits::trimmed(file.relativePath);
    const QString lowerPath = facts.trimmedPath.toLower();
    const QString head = file.title + u' ' + file.role + u' ';
    const SourceText source = sourceTextOf(head, facts.trimmedPath);
    const SourceText stored = facts.trimmedPath == file.relativePath ? source : sourceTextOf(head, file.relativePath);
    if (!facts.trimmedPath.isEmpty()) {
        QSet<QString> seen;
        facts.canonPath = normalizedVaultRelativePath(context.projectRoot, facts.trimmedPath, seen).value_or(QString());
    }
    const bool excludedFolder = startsWithAny(lowerPath, {u".norvelle/", u"skills/", u"导出/"});
    facts.seedPathExcluded = excludedFolder || lowerPath.contains(u"/导出/");
    facts.documentPathExcluded =
        excludedFolder || containsAnyPart(lowerPath, {u"/导出/", u"/_施工备份/", u"改写前备份", u"候选版"});
    facts.seedWords = seedNeedles().anyIn(source.text, source.units);
    // The chapter-file test walks the path: only for a file the words admit.
    if (facts.seedWords && !facts.seedPathExcluded && !facts.trimmedPath.isEmpty())
        facts.manuscriptChapter = isManuscriptChapterPath(context, facts.trimmedPath);
    const QString extension = lowerPathExtension(facts.trimmedPath);
    facts.documentExtension = std::any_of(kDocumentExtensions.begin(), kDocumentExtensions.end(),
                                          [&](const char16_t *known) { return extension == QStringView(known); });
    facts.excludedSheet = exclusionNeedles().anyIn(source.text, source.units);
    facts.documentWords = documentNeedles().anyIn(source.text, source.units);
    facts.namesChapter = ChapterNames::chapterNumberFromFileName(facts.trimmedPath).has_value();

    if (file.relativePath.endsWith(u"主纲.md")) {
        facts.priority = 0;
        return facts;
    }
    for (const auto &[needles, priority] : priorityNeedles()) {
        if (needles.anyIn(stored.text, stored.units)) {
            facts.priority = priority;
            return facts;
        }
    }
    const bool chapterFile = facts.trimmedPath == file.relativePath
                                 ? facts.namesChapter
                                 : ChapterNames::chapterNumberFromFileName(file.relativePath).has_value();
    facts.priority = chapterFile ? kChapterFilePriority : kOtherPriority;
    return facts;
}

QList<StorygraphFileFacts> keptStorygraphFileFacts(const QList<ProjectIndexedFile> &files,
                                                   const StorygraphFileContext &context)
{
    KeptFacts &kept = keptFacts();
    QList<StorygraphFileFacts> facts(files.size());
    QList<qsizetype> missing;
    quint64 use = 0;
    {
        QMutexLocker lock(&kept.mutex);
        if (!(kept.context == context)) {
            kept.byPath.clear();
            kept.context = context;
        }
        use = ++kept.use;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const ProjectIndexedFile &file = files[i];
            const auto it = kept.byPath.find(file.relativePath);
            if (it == kept.byPath.end() || it->title != file.title || it->role != file.role) {
                missing.append(i);
                continue;
            }
            it->lastUse = use;
            facts[i] = it->facts;
        }
    }
    if (missing.isEmpty())
        return facts;
    for (const qsizetype i : std::as_const(missing))
        facts[i] = storygraphFileFacts(files[i], context);

    QMutexLocker lock(&kept.mutex);
    if (!(kept.context == context))
        return facts; // another vault's build came in between: its facts stay
    for (const qsizetype i : std::as_const(missing)) {
        const ProjectIndexedFile &file = files[i];
        kept.byPath.insert(file.relativePath, Kept{file.title, file.role, facts[i], use});
    }
    if (kept.byPath.size() > kKeptFiles) {
        // Keeps this build's files (and any a build since has taken).
        for (auto it = kept.byPath.begin(); it != kept.byPath.end();)
            it = it->lastUse < use ? kept.byPath.erase(it) : std::next(it);
    }
    return facts;
}

void clearStorygraphFileFacts()
{
    KeptFacts &kept = keptFacts();
    QMutexLocker lock(&kept.mutex);
    kept.byPath.clear();
    kept.context = StorygraphFileContext{};
}
