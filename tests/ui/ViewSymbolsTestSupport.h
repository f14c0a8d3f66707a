#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "ui/SymbolIcons.h"

// The symbols a view names (the "symbol" property of its widgets), each
// once, sorted. Widget tests only (header-only).
inline QStringList sortedSymbols(const QWidget &view)
{
    QStringList names;
    for (const QWidget *child : view.findChildren<QWidget *>()) {
        const QString name = child->property("symbol").toString();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    names.sort();
    return names;
}

// Symbols of the view that are not drawn from the bundled set: no icon for
// the name, a symbol label without its picture, or a symbol button without an icon.
inline QStringList symbolsMissingTheirIcon(const QWidget &view)
{
    QStringList missing;
    for (const QWidget *child : view.findChildren<QWidget *>()) {
        const QString name = child->property("symbol").toString();
        if (name.isEmpty())
            continue;
        bool drawn = !symbolIcon(name).isNull();
        if (const auto *label = qobject_cast<const QLabel *>(child))
            drawn = drawn && !label->pixmap().isNull();
        if (const auto *button = qobject_cast<const QAbstractButton *>(child))
            drawn = drawn && !button->icon().isNull();
        if (!drawn)
            missing.append(name);
    }
    return missing;
}
