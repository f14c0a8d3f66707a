#include "ui/Theme.h"

#include <QFontDatabase>

namespace Theme {

QFont interfaceFont()
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("Sans Serif")});
    font.setPointSizeF(10.5);
    return font;
}

} // namespace Theme
