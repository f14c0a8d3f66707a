#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include "app/SessionRecords.h"

namespace Theme {

inline QColor toColor(const RgbColor &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

inline QColor accent(NORVELLEAccentTheme theme)
{
    return toColor(accentColor(theme));
}

// Whether the palette is a dark one.
bool isDark(const QPalette &palette);

// The UI font: CJK punctuation needs the CJK face named explicitly.
QFont interfaceFont();

} // namespace Theme
