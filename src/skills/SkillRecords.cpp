#include "skills/SkillRecords.h"

QSet<QString> allSystemSkillModuleIDs()
{
    QSet<QString> ids;
    for (SystemSkillModule module : allCases<SystemSkillModule>())
        ids.insert(rawValue(module));
    return ids;
}
