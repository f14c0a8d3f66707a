/*
 * Splits a table row at its bars, so that "| a || b |" gives "a", "" and "b".
 */
#include "app/MarkdownTable.h"

#include "app/TextUnits.h"

QStringList markdownTableRowCells(const QString &line)
{
    if (!line.contains(u'|'))
        return {};
    QStringList cells;
    for (const QStringView part : QStringView(line).split(u'|'))
        cells.append(TextUnits::trimmed(part));
    // One part at most goes from each end: "|" ends with no cells, "||" with one empty cell.
    if (!cells.isEmpty() && cells.first().isEmpty())
        cells.removeFirst();
    if (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    return cells;
}
