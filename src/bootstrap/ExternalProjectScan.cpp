/*
 * Walks an outside project folder and describes what it finds as candidates with a category, a
 * reason and a size, copying nothing. In scanExternalProject an entry first meets
 * isIgnoredExternalPath; what passes and is a file or document package goes to
 * classifyExternalFile, whose tests run in a fixed order with the first hit deciding. The list is
 * then sorted by category label and path, and the import follows that order when it numbers its
 * copies. The import also calls isOversizedTextFile again to decide which texts to split.
 */
#include "bootstrap/ExternalProjectScan.h"

#include <algorithm>
#include <vector>

#include <QRegularExpression>

#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/DirectoryListingStatus.h"
#include "app/NaturalOrder.h"
#include "app/VaultRelativePath.h"

using namespace Qt::StringLiterals;
using Category = ExternalVaultImportCategory;

namespace {

// 2 MiB, compared with a strict "greater than": a file of exactly this size is not oversized.
constexpr qint64 kOversizedTextLimit = 2'097'152;

QString fileBaseName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The search is case-sensitive, so callers pass text already in lower case and the needles must be
// written in lower case too.
bool containsAny(const QString &text, std::initializer_list<const char16_t *> needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&text](const char16_t *needle) { return text.contains(QStringView(needle)); });
}

// "12_雾" fits the first pattern, "chapter-3" the second and "第十二章" the third, while 正文 may stand
// anywhere. A bare "12" fits none, as the first pattern wants a separator and at least one more
// character. The patterns are static, so they are built once and not for each file.
bool matchesChapterName(const QString &base)
{
    static const std::array patterns{
        QRegularExpression(QStringLiteral("^\\d{1,4}[_\\-\\s].+"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("^chapter[_\\-\\s]?\\d+"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("^第.{1,8}[章节回卷]"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("正文"), QRegularExpression::CaseInsensitiveOption)};
    return std::any_of(patterns.cbegin(), patterns.cend(),
                       [&base](const QRegularExpression &pattern) { return pattern.match(base).hasMatch(); });
}

QString cacheReason()
{
    return QStringLiteral("缓存、构建产物、临时文件或系统文件");
}

} // namespace

const QList<ExternalVaultImportCategory> &externalImportCategories()
{
    // Every category has to be listed: the scan derives its sort ranks from this list, and one
    // left out would keep rank 0 and mix with the first label.
    static const QList<Category> categories{Category::body,     Category::needsRename, Category::outline,
                                            Category::setting,  Category::research,    Category::rule,
                                            Category::skill,    Category::unknown,     Category::ignored};
    return categories;
}

QString externalImportCategoryLabel(ExternalVaultImportCategory category)
{
    // The label is both shown in the mapping lines and used as a sort key, so a changed label also
    // changes the order of the report.
    return rawValue(category);
}

const QStringList &textFileExtensions()
{
    // Lower case and without the dot, because they are compared with the result of
    // lowerPathExtension.
    static const QStringList extensions{u"md"_s,  u"markdown"_s, u"typ"_s,  u"typst"_s, u"txt"_s,
                                        u"rtf"_s, u"rtfd"_s,     u"docx"_s, u"doc"_s};
    return extensions;
}

const QStringList &researchFileExtensions()
{
    static const QStringList extensions{u"pdf"_s,  u"png"_s,  u"jpg"_s, u"jpeg"_s, u"gif"_s,
                                        u"heic"_s, u"webp"_s, u"tiff"_s, u"html"_s, u"htm"_s,
                                        u"csv"_s,  u"json"_s, u"xml"_s,  u"epub"_s};
    return extensions;
}

QString relativePathUnder(const QString &path, const QString &root)
{
    return vaultRelativePath(root, path);
}

bool isIgnoredExternalPath(const QString &relativePath, const QString &fileName)
{
    const QStringList components = relativePath.split(u'/', Qt::SkipEmptyParts);
    // A skills component anywhere in the path lifts the rule on dot names, so
    // .skills/draft/SKILL.md gets through although it starts with a dot. This comparison is
    // case-sensitive, and the name list further down still applies.
    const bool throughSkills = components.contains(QStringLiteral(".skills")) || components.contains(u"skills"_s);
    if (!throughSkills && std::any_of(components.cbegin(), components.cend(),
                                      [](const QString &component) { return component.startsWith(u'.'); }))
        return true;
    const QString path = relativePath.toLower();
    const QString name = fileName.toLower();
    static const QStringList names{u".ds_store"_s,    u".git"_s,        u"node_modules"_s,
                                   u".build"_s,       u"build"_s,       u"dist"_s,
                                   u"__pycache__"_s,  u".venv"_s,       u"deriveddata"_s,
                                   u".norvelle/import_candidates"_s,     u"thumbs.db"_s};
    // A listed name counts as the whole path, as the entry's own name or as a folder in the middle
    // of the path. The scan judges a folder before its contents, so turning down "dist" there
    // keeps out what lies in it.
    for (const QString &ignored : names) {
        if (path == ignored || name == ignored || path.contains(u'/' + ignored + u'/'))
            return true;
    }
    return path.endsWith(u".tmp"_s) || path.endsWith(u".log"_s) || path.endsWith(u".bak"_s);
}

bool isOversizedTextFile(const QString &fileName, std::optional<qint64> byteCount)
{
    static const QStringList kinds{u"md"_s, u"markdown"_s, u"typ"_s, u"typst"_s, u"txt"_s};
    // An unknown size is never oversized. The rich formats in textFileExtensions are absent here;
    // the import's split reads its source as plain UTF-8 text.
    return byteCount && *byteCount > kOversizedTextLimit && kinds.contains(lowerPathExtension(fileName));
}

// Takes the size from disk at the time of the call, so the import goes by the file as it is then
// and not by the size in the report.
bool isOversizedTextFile(const QString &path)
{
    return isOversizedTextFile(lastPathComponent(path), DirectoryListing::fileSize(path));
}

// The order of the tests is the rule: the first hit decides, and folder names count as much as the
// file name. So 设定/第1章.md is a setting, not a chapter, because the setting words are tried before
// the chapter patterns.
std::pair<ExternalVaultImportCategory, QString> classifyExternalFile(const QString &relativePath,
                                                                     std::optional<qint64> byteCount)
{
    const QString fileName = lastPathComponent(relativePath);
    const QString extension = lowerPathExtension(fileName);
    const QString path = relativePath.toLower();
    const bool text = textFileExtensions().contains(extension);
    if (extension == u"md"_s &&
        (fileName == u"SKILL.md"_s || path.contains(u"/skills/"_s) || path.contains(u"/.skills/"_s)))
        return {Category::skill, QStringLiteral("疑似项目级 Skill，先放入候选区")};
    // Has to follow the skill test, since the word "skill" also occurs in the paths that test is
    // meant to claim.
    if (containsAny(path, {u"skill", u"提示词", u"prompt", u"工作流", u"检查清单"}))
        return {Category::rule, QStringLiteral("疑似规则 / 提示词 / 工作流文档")};
    // The extension alone is enough, so 设定/地图.png is research even though its folder speaks of
    // settings.
    if (containsAny(path, {u"资料", u"research", u"reference"}) || researchFileExtensions().contains(extension))
        return {Category::research, QStringLiteral("疑似资料或附件，先进入资料候选")};
    if (containsAny(path, {u"设定", u"story bible", u"bible", u"人物", u"角色", u"世界", u"canon"}))
        return {Category::setting, QStringLiteral("疑似 Story Bible / 设定候选")};
    if (containsAny(path, {u"细纲", u"大纲", u"纲要", u"outline", u"synopsis"}))
        return {Category::outline, QStringLiteral("疑似主纲要或章节细纲")};
    // Stands after the word tests, so an unsupported format is dropped only when its path gave no
    // hint: 大纲/plan.xlsx is still an outline candidate.
    if (!text)
        return {Category::ignored, QStringLiteral("非写作工程文件或暂不支持的格式")};
    // Comes before the chapter patterns, so a 3 MB 第1章.txt is marked for splitting instead of
    // passing as a single chapter.
    if (isOversizedTextFile(fileName, byteCount))
        return {Category::needsRename, QStringLiteral("超大文本会在导入时尝试按章节拆入标准正文目录")};
    if (matchesChapterName(fileBaseName(fileName).toLower()))
        return {Category::body, QStringLiteral("文件名可识别为章节正文")};
    // Looks at the whole path where the patterns above saw only the base name: 正文/雾.md has no
    // chapter name but lies in a manuscript folder, so it lands here.
    if (containsAny(path, {u"正文", u"chapter", u"chapters", u"manuscript"}))
        return {Category::needsRename, QStringLiteral("疑似正文，但需要确认章节顺序和命名")};
    return {Category::unknown, QStringLiteral("可读取文本，但用途不明确")};
}

std::pair<ExternalVaultImportCategory, QString> classifyExternalFile(const QString &path, const QString &relativePath)
{
    return classifyExternalFile(relativePath, DirectoryListing::fileSize(path));
}

namespace {

ExternalVaultImportCandidate candidateOf(const QString &relativePath, ExternalVaultImportCategory category,
                                        const QString &reason, qint64 byteCount)
{
    const QString fileName = lastPathComponent(relativePath);
    return {relativePath, fileName, lowerPathExtension(fileName), category, reason, byteCount};
}

} // namespace

ExternalVaultImportCandidate makeExternalImportCandidate(const QString &path, const QString &relativePath,
                                                         ExternalVaultImportCategory category, const QString &reason)
{
    // A folder, such as a document package, is entered with 0 bytes, as is a file whose size
    // cannot be read.
    const qint64 size = DirectoryListing::isDirectory(path) ? 0 : DirectoryListing::fileSize(path).value_or(0);
    return candidateOf(relativePath, category, reason, size);
}

QString externalLinkOrSpecialFileReason()
{
    return QStringLiteral("链接或特殊文件，不会复制");
}

ExternalVaultImportScanReport scanExternalProject(const QString &sourceFolder, qsizetype entryLimit)
{
    ExternalVaultImportScanReport report;
    report.sourcePath = sourceFolder;
    report.generatedAt = displayTimestampNow();
    QList<ExternalVaultImportCandidate> &found = report.candidates;
    bool capped = false;
    // Returns false once the list is full, which the visitor turns into Step::stop. `capped` is
    // set only when one more entry turns up, so a project with exactly `entryLimit` entries gets
    // no note.
    const auto record = [&](ExternalVaultImportCandidate candidate) {
        if (found.size() >= entryLimit) {
            capped = true;
            return false;
        }
        found.append(std::move(candidate));
        return true;
    };
    using DirectoryListing::Step;
    DirectoryListing::walkWithStatus(
        sourceFolder, [](const DirectoryListing::Entry &entry) { return entry.isRegularFile || !entry.typeKnown; },
        [&](const DirectoryListing::EntryWithStatus &item, const QString &relativePath) {
            const DirectoryListing::Entry &entry = item.entry;
            // Tested before the type, so an ignored folder is left out whole and takes at most one
            // place in the list.
            if (isIgnoredExternalPath(relativePath, entry.name)) {
                // Ignored dot entries leave no trace in the report, while others, such as a build
                // folder, are recorded once so that the user sees what was left out.
                if (entry.name.startsWith(u'.'))
                    return Step::skip;
                const qint64 size = entry.isRegularFile ? item.size.value_or(0) : 0;
                return record(candidateOf(relativePath, Category::ignored, cacheReason(), size)) ? Step::skip
                                                                                                 : Step::stop;
            }
            bool recorded = true;
            if (entry.isDirectory) {
                // Ordinary folders are only entered, not recorded, so an empty one does not appear
                // in the report.
                if (lowerPathExtension(entry.name) != u"rtfd"_s)
                    return Step::descend;
                // A document package is one file; what is inside is its own business.
                const auto [category, reason] = classifyExternalFile(relativePath, std::nullopt);
                recorded = record(candidateOf(relativePath, category, reason, 0));
            } else if (entry.typeKnown && !entry.isRegularFile) {
                // A link may point anywhere (a key, a device); a FIFO would stall any reader.
                recorded = record(candidateOf(relativePath, Category::ignored, externalLinkOrSpecialFileReason(), 0));
            } else {
                // An entry of unknown type is treated like a file here; the import tests each
                // source again before it copies.
                const auto [category, reason] = classifyExternalFile(relativePath, item.size);
                recorded = record(candidateOf(relativePath, category, reason, item.size.value_or(0)));
            }
            // For a package, skip also keeps the walk out of its contents.
            return recorded ? Step::skip : Step::stop;
        },
        DirectoryListing::Hidden::include);
    if (capped)
        report.limitNotes.append(QStringLiteral("外部项目条目超过 %1 个：只预检了前 %1 个，其余不会列入，也不会复制。")
                                     .arg(entryLimit));

    // Labels first, then paths, each in natural order; the keys are made once.
    std::vector<std::pair<qsizetype, NaturalOrder::SortKey>> keys;
    keys.reserve(size_t(found.size()));
    // Indexed by the enum's value, one slot for each of the nine categories; a new category needs
    // a larger array as well as a place in externalImportCategories.
    std::array<int, 9> labelRank{};
    {
        // A copy, because the shared static list must keep its own order.
        QList<Category> byLabel = externalImportCategories();
        std::stable_sort(byLabel.begin(), byLabel.end(), [](Category a, Category b) {
            return NaturalOrder::less(externalImportCategoryLabel(a), externalImportCategoryLabel(b));
        });
        for (int rank = 0; rank < int(byLabel.size()); ++rank)
            labelRank[size_t(byLabel[rank])] = rank;
    }
    // Each key carries its candidate's index into `found`, so `found` must stay untouched until
    // the sort is done.
    for (qsizetype i = 0; i < found.size(); ++i)
        keys.emplace_back(i, NaturalOrder::sortKey(found[i].relativePath));
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        const int rankA = labelRank[size_t(found[a.first].category)];
        const int rankB = labelRank[size_t(found[b.first].category)];
        if (rankA != rankB)
            return rankA < rankB;
        return NaturalOrder::keyLess(a.second, b.second);
    });
    QList<ExternalVaultImportCandidate> sorted;
    sorted.reserve(found.size());
    // Each index occurs once in `keys`, so no candidate is moved from twice.
    for (const auto &key : keys)
        sorted.append(std::move(found[key.first]));
    // `found` is a reference to report.candidates, so this assignment puts the sorted list into
    // the report.
    found = std::move(sorted);
    return report;
}
