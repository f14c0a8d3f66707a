/*
 * Finds the chapters whose handoff file records a manual finalization and gathers their number,
 * volume and texts into records. The main outline is parsed once per listing into chapter rows and
 * volume ranges. Body files come from the chapter index and from a walk of the manuscript folders,
 * and are merged and sorted before each one has its handoff checked. A volume is looked up in the
 * outline first and in the folder layout second. No list or table is kept here between calls.
 */
#include "memory/FinalizedChapters.h"

#include <algorithm>
#include <vector>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/DirectoryListing.h"
#include "app/MarkdownTable.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/FinalizationEvidence.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kUnassignedVolume = u"未分卷"_s;

// A cell as a volume name: "**" removed, double quotes made apostrophes,
// trimmed; empty unless it holds "卷".
QString volumeNameOfCell(const QString &cell)
{
    QString text = cell;
    text.remove(u"**"_s);
    text.replace(u'"', u'\'');
    text = TextUnits::trimmed(text);
    return text.contains(u'卷') ? text : QString();
}

bool isLongformBodyCandidate(AppModel &model, const QString &path)
{
    static const QSet<QString> extensions{u"md"_s, u"txt"_s, u"typ"_s, u"typst"_s};
    // The file name must yield a chapter number, since a record cannot be made without one.
    if (!extensions.contains(lowerPathExtension(path)) || !ChapterNames::chapterNumberFromFileName(path))
        return false;
    return model.chapters().fileRoleLabel(path) == u"正文" || QFileInfo(path).completeBaseName().contains(u"正文");
}

// Sorted by chapter number (none last), then by path in the natural order.
template <typename T, typename NumberOf, typename PathOf>
void sortByChapterNumberAndPath(QList<T> &items, NumberOf numberOf, PathOf pathOf)
{
    // Sort keys are made once per item instead of in every comparison; the index leads back to the
    // item.
    struct Keyed {
        std::optional<qint64> number;
        NaturalOrder::SortKey path;
        qsizetype index;
    };
    std::vector<Keyed> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.push_back({numberOf(items.at(i)), NaturalOrder::sortKey(pathOf(items.at(i))), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        // When the numbers differ and b has none, a must have one and goes first. The plain "<" of
        // std::optional would put the items without a number in front instead.
        if (a.number != b.number)
            return b.number ? (a.number && *a.number < *b.number) : bool(a.number);
        return NaturalOrder::keyLess(a.path, b.path);
    });
    QList<T> sorted;
    sorted.reserve(items.size());
    // Each index occurs once in the keys, so no item is moved from twice, and the emptied list is
    // then replaced.
    for (const Keyed &key : keys)
        sorted.append(std::move(items[key.index]));
    items = std::move(sorted);
}

} // namespace

std::optional<ChapterRange> chapterRangeFromText(const QString &text)
{
    QString normalized = text;
    // The dash forms and "至" / "到" become "-", so "1至30" reaches the pair pattern as "1-30".
    for (const QString &dash : {u"\u2014"_s, u"\u2013"_s, u"\uFF0D"_s, u"至"_s, u"到"_s})
        normalized.replace(dash, u"-"_s);
    // The ends may come in either order: "30-1" gives 1 to 30.
    const auto range = [](qint64 a, qint64 b) { return ChapterRange{std::min(a, b), std::max(a, b)}; };
    static const QRegularExpression pair(u"(\\d{1,4})\\s*[-~]\\s*(\\d{1,4})"_s);
    if (const QRegularExpressionMatch match = pair.match(normalized); match.hasMatch()) {
        bool firstOK = false;
        bool secondOK = false;
        const qint64 a = match.captured(1).toLongLong(&firstOK);
        const qint64 b = match.captured(2).toLongLong(&secondOK);
        if (firstOK && secondOK)
            return range(a, b);
    }
    // Reached when other text stands between the numbers: "第1章至第30章" is now "第1章-第30章", which the
    // pair pattern misses, and the first two numbers found give 1 to 30.
    static const QRegularExpression number(u"\\d{1,4}"_s);
    QList<qint64> numbers;
    for (QRegularExpressionMatchIterator it = number.globalMatch(normalized); it.hasNext() && numbers.size() < 2;) {
        bool ok = false;
        const qint64 value = it.next().captured(0).toLongLong(&ok);
        if (ok)
            numbers.append(value);
    }
    if (numbers.size() >= 2)
        return range(numbers.at(0), numbers.at(1));
    // A single number is a range of one chapter: "第12章" gives 12 to 12.
    if (numbers.size() == 1)
        return range(numbers.at(0), numbers.at(0));
    return std::nullopt;
}

OutlineVolumeTable::OutlineVolumeTable(const QString &outlineText)
{
    for (const QString &line : outlineText.split(u'\n')) {
        const QStringList cells = markdownTableRowCells(line);
        if (cells.size() >= 4) {
            // A chapter row has the number in its first cell and the volume in its fourth. The
            // first row that names a volume wins; a row without one leaves the number free for a
            // later row.
            if (const std::optional<qint64> number = ChapterText::decimalInteger(cells.at(0));
                number && !m_chapterRows.contains(*number)) {
                if (const QString volume = volumeNameOfCell(cells.at(3)); !volume.isEmpty())
                    m_chapterRows.insert(*number, volume);
            }
        }
        // Not an alternative to the test above: a volume row may have four cells or more too, and
        // its first cell, being no number, fails there. "第一卷" followed by "1-30" adds the range 1
        // to 30.
        if (cells.size() >= 2) {
            const QString volume = volumeNameOfCell(cells.at(0));
            if (volume.isEmpty())
                continue;
            // A heading row whose first cell holds "卷" gets this far, but is dropped when its
            // second cell has no digits.
            if (const std::optional<ChapterRange> range = chapterRangeFromText(cells.at(1)))
                m_volumeRows.append({volume, *range});
        }
    }
}

OutlineVolumeTable OutlineVolumeTable::ofMainOutline(const AppModel &model)
{
    const QString outline = model.vault().mainOutlineURL();
    if (outline.isEmpty())
        return {};
    const Result<QString> text = TextFile::readUtf8(outline);
    // A missing or unreadable outline gives an empty table, so the volume lookup falls through to
    // the folders.
    return text ? OutlineVolumeTable(*text) : OutlineVolumeTable();
}

std::optional<QString> OutlineVolumeTable::volumeOf(qint64 chapterNumber) const
{
    // A chapter's own row outranks the ranges. Where ranges overlap, the one listed first wins:
    // with 1-30 before 20-60, chapter 25 belongs to the first.
    if (const auto row = m_chapterRows.constFind(chapterNumber); row != m_chapterRows.cend())
        return *row;
    for (const auto &[volume, range] : m_volumeRows) {
        if (range.contains(chapterNumber))
            return volume;
    }
    return std::nullopt;
}

QStringList longformChapterBodyFiles(AppModel &model)
{
    const QString root = model.vault().projectRoot();
    QStringList files;
    for (const ChapterIndexEntry &entry : model.chapters().chapterIndex()) {
        if (entry.role != u"正文")
            continue;
        // A stored path is used only inside the vault.
        const QString path = resolveStoredVaultPath(root, entry.relativePath);
        // An index entry counts only while its path is still a file on disk.
        if (!path.isEmpty() && QFileInfo(path).isFile())
            files.append(path);
    }
    for (const QString &manuscriptRoot : model.chapters().manuscriptRootDirectories()) {
        DirectoryListing::walk(manuscriptRoot, [&](const DirectoryListing::Entry &entry, const QString &) {
            if (!entry.typeKnown)
                return false;
            if (entry.isDirectory)
                return true;
            if (entry.isRegularFile && isLongformBodyCandidate(model, entry.path))
                files.append(entry.path);
            return false;
        });
    }
    // The index and the walk can both deliver the same file. Paths are compared as exact strings.
    QSet<QString> seen;
    QStringList unique;
    for (const QString &file : std::as_const(files)) {
        if (!seen.contains(file)) {
            seen.insert(file);
            unique.append(file);
        }
    }
    sortByChapterNumberAndPath(
        unique, [](const QString &path) { return ChapterNames::chapterNumberFromFileName(path); },
        [](const QString &path) { return path; });
    return unique;
}

std::optional<FinalizedChapterRecord> finalizedChapterRecord(AppModel &model, const QString &bodyURL,
                                                             const OutlineVolumeTable &outline)
{
    const std::optional<qint64> number = ChapterNames::chapterNumberFromFileName(bodyURL);
    if (!number)
        return std::nullopt;
    // The model's overload is used so that the open chapter is checked against its own handoff
    // file.
    const QString handoff = chapterHandoffURL(model, bodyURL);
    if (!QFileInfo::exists(handoff))
        return std::nullopt;
    const Result<QString> handoffText = TextFile::readUtf8(handoff);
    // A handoff that cannot be read as UTF-8 counts as not finalized.
    if (!handoffText || !isManualFinalizationEvidence(*handoffText))
        return std::nullopt;
    FinalizedChapterRecord record;
    record.number = *number;
    record.displayTitle = model.chapters().chapterDisplayTitle(bodyURL);
    record.volume = resolvedVolumeName(model, bodyURL, outline).value_or(kUnassignedVolume);
    record.bodyURL = bodyURL;
    record.handoffURL = handoff;
    // An unreadable body does not drop the chapter: the record is still returned, without the
    // body's text.
    if (const Result<QString> body = TextFile::readUtf8(bodyURL))
        record.bodyText = *body;
    record.handoffText = *handoffText;
    return record;
}

QList<FinalizedChapterRecord> finalizedChapterRecords(AppModel &model)
{
    // Parsed once here and passed down, so the outline is not read again for each chapter.
    const OutlineVolumeTable outline = OutlineVolumeTable::ofMainOutline(model);
    QList<FinalizedChapterRecord> records;
    for (const QString &file : longformChapterBodyFiles(model)) {
        if (std::optional<FinalizedChapterRecord> record = finalizedChapterRecord(model, file, outline))
            records.append(std::move(*record));
    }
    sortByChapterNumberAndPath(
        records, [](const FinalizedChapterRecord &r) { return std::optional<qint64>(r.number); },
        [](const FinalizedChapterRecord &r) { return r.bodyURL; });
    return records;
}

std::optional<QString> resolvedVolumeName(AppModel &model, const QString &fileURL, const OutlineVolumeTable &outline)
{
    // A file without a chapter number, or with one the outline does not place, gets its volume
    // from the folders.
    if (const std::optional<qint64> number = ChapterNames::chapterNumberFromFileName(fileURL)) {
        if (std::optional<QString> volume = outline.volumeOf(*number))
            return volume;
    }
    return folderVolumeName(model, fileURL);
}

std::optional<QString> resolvedVolumeName(AppModel &model, const QString &fileURL)
{
    // Reads the outline on every call; a loop over files should build the table once and use the
    // overload above.
    return resolvedVolumeName(model, fileURL, OutlineVolumeTable::ofMainOutline(model));
}

// The first folder below the manuscript root names the volume, however deep the file lies. With
// the root "正文", "正文/第一卷/第3章.md" gives "第一卷", while "正文/第3章.md" gives the root's own name, "正文".
std::optional<QString> folderVolumeName(AppModel &model, const QString &fileURL)
{
    const VaultTopic &vault = model.vault();
    const QString relative = vault.vaultRelativePath(fileURL);
    const QString absolute = standardizedPath(fileURL);
    for (const QString &root : model.chapters().manuscriptRootDirectories()) {
        const QString rootPath = standardizedPath(root);
        // The added slash keeps a sibling such as "正文2" from passing as part of "正文".
        if (absolute != rootPath && !absolute.startsWith(rootPath + u'/'))
            continue;
        const QString prefix = vault.vaultRelativePath(root) + u'/';
        if (relative.startsWith(prefix)) {
            const QStringList pieces = relative.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
            // The last piece is the file itself, so a folder lies in between only when there are
            // two pieces or more.
            if (pieces.size() > 1)
                return pieces.first();
        }
        // The first root that holds the file decides; later roots are not tried.
        return lastPathComponent(rootPath);
    }
    // Outside the manuscript roots there is no volume, and finalizedChapterRecord puts "未分卷" in
    // its place.
    return std::nullopt;
}
