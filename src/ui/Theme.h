#pragma once

#include <QColor>
#include <QFont>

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

// The UI font: CJK punctuation needs the CJK face named explicitly.
QFont interfaceFont();

} // namespace Theme
