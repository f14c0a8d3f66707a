#include "app/SharedRecords.h"

#include "app/TextUnits.h"

#include <QFileInfo>

QString skillDisplayTitle(const SkillProfile &profile)
{
    const QString declared = TextUnits::trimmed(profile.displayTitle);
    if (!declared.isEmpty())
        return declared;
    if (!profile.name.isEmpty())
        return profile.name;
    return QFileInfo(QFileInfo(profile.url).absolutePath()).fileName();
}
