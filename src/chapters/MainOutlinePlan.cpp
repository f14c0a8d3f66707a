/*
 * Turns the text of a master outline into chapter cards, one table row at a time.
 * mainOutlinePlanCards splits the text into lines, takes the number and title from a row's first
 * two cells, and has the helpers build the summary and foreshadowing from the rest. Cells pass
 * through cleanOutlineCell before they are shown, and clippedText bounds the long ones. Nothing is
 * read from disk and no state is kept between calls, so the result depends on the arguments alone.
 */
#include "chapters/MainOutlinePlan.h"

#include <algorithm>
#include <optional>

#include <QSet>

#include "app/ChapterText.h"
#include "app/MarkdownTable.h"
#include "app/TextUnits.h"

namespace {

const QString kPending = QStringLiteral("待细纲确认");

// An optional sign then decimal digits only; none on anything else or an overflow.
std::optional<qint64> plainInteger(const QString &cell)
{
    qsizetype start = (cell.startsWith(u'+') || cell.startsWith(u'-')) ? 1 : 0;
    // True for an empty cell (0 == 0) and for a lone sign (1 == 1).
    if (start == cell.size())
        return std::nullopt;
    // toLongLong alone would also accept surrounding whitespace, so each character is checked
    // first; what is left for it to refuse is a value beyond 64 bits.
    for (qsizetype i = start; i < cell.size(); ++i) {
        if (cell.at(i) < u'0' || cell.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = cell.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QString cleanOutlineCell(const QString &cell)
{
    QString cleaned = cell;
    cleaned.remove(QStringLiteral("**"));
    cleaned.replace(u'"', u'\'');
    return cleaned.trimmed();
}

QString clippedText(const QString &text, qsizetype limit)
{
    const QString trimmed = text.trimmed();
    if (TextUnits::graphemeCount(trimmed) <= limit)
        return trimmed;
    // Cutting by graphemes keeps combined characters whole. The second trim avoids a space before
    // the ellipsis, which comes on top of the limit: a cut text can have limit + 1 characters.
    return TextUnits::graphemePrefix(trimmed, limit).trimmed() + QStringLiteral("…");
}

QString outlinePlanSummary(const QStringList &cells)
{
    QStringList kept;
    // Cells 0 and 1 are the number and the title. The cells 3, 雨夜, A, (empty), B, C give "A / B":
    // empty cells do not count towards the two.
    for (qsizetype i = 2; i < cells.size() && kept.size() < 2; ++i) {
        const QString cell = cleanOutlineCell(cells.at(i));
        if (!cell.isEmpty() && !cell.startsWith(QStringLiteral("---")))
            kept.append(cell);
    }
    return clippedText(kept.join(QStringLiteral(" / ")), 220);
}

QString outlinePlanForeshadowing(const QStringList &cells)
{
    // In a row of three cells this is the same cell the summary starts from, so one text can fill
    // both fields.
    const QString last = cells.isEmpty() ? QString() : cleanOutlineCell(cells.constLast());
    static const QStringList kWords{QStringLiteral("伏笔"), QStringLiteral("埋点"), QStringLiteral("推进"),
                                    QStringLiteral("章末"), QStringLiteral("回收")};
    const bool marked = std::any_of(kWords.cbegin(), kWords.cend(), [&last](const QString &word) {
        return last.contains(word);
    });
    return !last.isEmpty() && marked ? clippedText(last, 180) : QStringLiteral("未标注");
}

QList<ChapterCardRecord> mainOutlinePlanCards(const QString &outlineText, const QString &outlineRelativePath,
                                              qint64 limit, const QString &updatedAt)
{
    QList<ChapterCardRecord> cards;
    QSet<qint64> taken;
    const QStringList lines = TextUnits::splitAtLineBreaks(outlineText);
    for (const QString &line : lines) {
        const QStringList cells = markdownTableRowCells(line);
        if (cells.size() < 3)
            continue;
        const std::optional<qint64> number = plainInteger(cells.at(0));
        // Header and separator rows drop out here, as their first cell is no plain number. A limit
        // below 1 yields no cards.
        if (!number || *number < 1 || *number > limit || taken.contains(*number))
            continue;
        // Claimed before the title is checked: if the first row for 5 has an empty title, a later
        // row for 5 with a title still gives no card.
        taken.insert(*number);
        const QString title = cleanOutlineCell(cells.at(1));
        if (title.isEmpty() || title == QStringLiteral("标题"))
            continue;
        const QString summary = outlinePlanSummary(cells);
        ChapterCardRecord card;
        card.title = ChapterText::chapterListLabel(number, title);
        card.summary = summary.isEmpty() ? QStringLiteral("主纲已规划，待生成细纲或正文候选。") : summary;
        // The number makes the path unique within the outline, as in "大纲.md#第3章". arg() applies to
        // the literal only, so a percent sign in the outline's path is left alone.
        card.relativePath = outlineRelativePath + QStringLiteral("#第%1章").arg(*number);
        card.outlineRelativePath = outlineRelativePath;
        card.wordCount = 0;
        card.status = QStringLiteral("主纲计划");
        card.updatedAt = updatedAt;
        card.chapterNumber = number;
        card.pov = kPending;
        card.coreEvent = summary.isEmpty() ? kPending : summary;
        card.theme = kPending;
        card.foreshadowing = outlinePlanForeshadowing(cells);
        card.aiReviewState = QStringLiteral("未审阅");
        card.projectionSource = QStringLiteral("main_outline");
        cards.append(std::move(card));
    }
    std::stable_sort(cards.begin(), cards.end(), [](const ChapterCardRecord &a, const ChapterCardRecord &b) {
        // The dereference is safe because each card got its number above.
        return *a.chapterNumber < *b.chapterNumber;
    });
    return cards;
}
