/*
 * Replaces a family that is not installed, the empty name included, with the CJK serif, provided
 * that serif is installed itself.
 */
#include "platform/widgets/EditorFonts.h"

#include <QFontDatabase>

namespace EditorFonts {

QString cjkSerifFamily()
{
    return QStringLiteral("Noto Serif CJK SC");
}

bool isInstalled(const QString &family)
{
    return !family.isEmpty() && QFontDatabase::hasFamily(family);
}

QString displayedFamily(const QString &preferred)
{
    if (isInstalled(preferred) || !isInstalled(cjkSerifFamily()))
        return preferred;
    return cjkSerifFamily();
}

} // namespace EditorFonts
