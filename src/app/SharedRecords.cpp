/*
 * Chooses the title shown for a rule pack and instantiates the quality report's JSON codec.
 */
#include "app/SharedRecords.h"

#include <QFileInfo>

#include "app/JsonWriter.h"
#include "app/TextUnits.h"

QString skillDisplayTitle(const SkillProfile &profile)
{
    const QString declared = TextUnits::trimmed(profile.displayTitle);
    if (!declared.isEmpty())
        return declared;
    if (!profile.name.isEmpty())
        return profile.name;
    // For "/packs/noir/SKILL.md" the inner path is "/packs/noir", so the title is "noir".
    return QFileInfo(QFileInfo(profile.url).absolutePath()).fileName();
}

NV_JSON_CODEC_INSTANCE(DeAIQualityReport);
