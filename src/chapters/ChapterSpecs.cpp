// Chapter plans read from the main outline's chapter table.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Hashing.h"
#include "app/MarkdownTable.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Bold markers dropped, ASCII double quotes made apostrophes, trimmed.
QString cleanedCell(const QString &cell)
{
    QString text = cell;
    text.remove(QStringLiteral("**"));
    text.replace(u'"', u'\'');
    return TextUnits::trimmed(text);
}

ChapterSpec defaultSpec(qint64 number)
{
    return ChapterSpec{number, QStringLiteral("第%1章").arg(number), {}, {}};
}

// A row of the chapter table proper for `number`: number, title, function,
// a volume cell holding 卷, target length, ...
bool isChapterTableRow(const QStringList &cells, qint64 number)
{
    return cells.size() >= 5 && ChapterText::decimalInteger(cells[0]) == number &&
           cells[3].contains(u"卷", Qt::CaseInsensitive);
}

std::optional<ChapterSpec> volumeTableRow(const QStringList &cells, qint64 number)
{
    if (!isChapterTableRow(cells, number))
        return std::nullopt;
    const QString title = cleanedCell(cells[1]);
    if (title.isEmpty())
        return std::nullopt;
    return ChapterSpec{number, title, cleanedCell(cells[2]), cleanedCell(cells[4])};
}

// Any row of three or more cells naming the number in an integer cell: title and summary follow it.
std::optional<ChapterSpec> looseTableRow(const QStringList &cells, qint64 number)
{
    if (cells.size() < 3)
        return std::nullopt;
    const qsizetype last = cells.size() - 1;
    for (qsizetype k = 0; k <= last; ++k) {
        if (ChapterText::decimalInteger(cells[k]) != number)
            continue;
        const QString title = cleanedCell(cells[std::min(k + 1, last)]);
        if (title.isEmpty())
            return std::nullopt;
        return ChapterSpec{number, title, cleanedCell(cells[std::min(k + 2, last)]), QString()};
    }
    return std::nullopt;
}

} // namespace

QString ChaptersTopic::mainOutlinePath() const
{
    const VaultTopic &vault = model().vault();
    const QString relative = TextUnits::trimmed(vault.mainOutlineRelativePath());
    if (relative.isEmpty())
        return {};
    const QString path = resolveStoredVaultPath(vault.projectRoot(), relative);
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

ChapterSpec ChaptersTopic::chapterSpec(qint64 number)
{
    const ChapterSpec fallback = defaultSpec(number);
    const QString outline = mainOutlinePath();
    if (outline.isEmpty())
        return fallback;

    const QString signature = Hashing::fileSetFingerprint({outline});
    if (signature == chapterSpecCacheSignature) {
        if (const auto cached = chapterSpecCache.constFind(number); cached != chapterSpecCache.constEnd())
            return *cached;
    } else {
        chapterSpecCacheSignature = signature;
        chapterSpecCache.clear();
    }

    const Result<QString> text = TextFile::readUtf8(outline);
    if (!text)
        return fallback;
    const QStringList lines = TextUnits::splitLines(*text);

    std::optional<ChapterSpec> found;
    for (const QString &line : lines) {
        if ((found = volumeTableRow(markdownTableRowCells(line), number)))
            break;
    }
    if (!found) {
        for (const QString &line : lines) {
            if ((found = looseTableRow(markdownTableRowCells(line), number)))
                break;
        }
    }
    const ChapterSpec spec = found.value_or(fallback);
    chapterSpecCache.insert(number, spec);
    return spec;
}

std::optional<QString> ChaptersTopic::volumeNameForChapter(qint64 number) const
{
    const QString outline = mainOutlinePath();
    if (outline.isEmpty())
        return std::nullopt;
    const Result<QString> text = TextFile::readUtf8(outline);
    if (!text)
        return std::nullopt;
    for (const QString &line : TextUnits::splitLines(*text)) {
        const QStringList cells = markdownTableRowCells(line);
        if (!isChapterTableRow(cells, number))
            continue;
        const QString volume = cleanedCell(cells[3]);
        if (!volume.isEmpty())
            return volume;
    }
    return std::nullopt;
}
