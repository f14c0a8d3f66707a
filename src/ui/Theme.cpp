/*
 * Tells dark palettes from light ones by the window colour and builds the interface font with its
 * fallback families.
 */
#include "ui/Theme.h"

#include <QFontDatabase>

namespace Theme {

bool isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so 127 is dark and 128 light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QFont interfaceFont()
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("Sans Serif")});
    font.setPointSizeF(10.5);
    return font;
}

} // namespace Theme
