#pragma once

#include <QString>
#include <QStringList>

// The cells of one Markdown table row: the line split at every "|", each part
// trimmed, an empty first part and then an empty last part dropped; inner
// empty cells stay. A line without "|" is no row (empty list). "|" has no
// escape form, and separator rows (---) yield their dash cells.
QStringList markdownTableRowCells(const QString &line);
