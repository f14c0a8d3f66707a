#include "ui/Theme.h"

#include <QFontDatabase>

namespace Theme {

QColor editorPaperColor(bool dark)
{
    return dark ? QColor::fromRgbF(0.078f, 0.078f, 0.078f, 0.96f) : QColor::fromRgbF(0.969f, 0.969f, 0.957f, 0.94f);
}

QColor previewPaperColor(bool dark)
{
    return dark ? QColor::fromRgbF(0.086f, 0.084f, 0.078f, 0.94f) : QColor::fromRgbF(0.969f, 0.969f, 0.957f, 0.86f);
}

QColor glassPanelColor(bool dark)
{
    return dark ? QColor::fromRgbF(0.118f, 0.114f, 0.100f, 0.72f) : QColor::fromRgbF(0.969f, 0.969f, 0.957f, 0.70f);
}

bool isDark(const QPalette &palette)
{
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
