#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

// The one table of the views' symbols: a symbol name (as the views and their
// tests know it, e.g. "text.book.closed") is drawn from a bundled SVG in one
// colour. Unknown names give a null icon.
QIcon symbolIcon(const QString &symbol);
// The symbol in `tint`; an invalid colour follows the palette's button text.
QIcon symbolIcon(const QString &symbol, const QColor &tint);
// The bundled file (without ".svg") a symbol is drawn from; empty when none.
QString symbolIconFile(const QString &symbol);
// Every entry of the table by its symbol name, sorted (a name written twice
// would be listed twice).
QStringList symbolIconNames();
