/*
 * Keeps two skill packs in the application's own skills folder by handing named UTF-8 texts to
 * SkillPackFolder::write. One installer passes its whole pack on every call, while the other
 * passes just the files that are absent and does nothing when none are. Both return the write's
 * error unchanged.
 */
#include "skills/BundledSkillPacks.h"

#include <QFileInfo>

#include "prompts/BuiltInRuleTexts.h"
#include "skills/SkillPackFolder.h"
#include "skills/SkillsTopic.h"

using namespace Qt::StringLiterals;

Status installAppManagedDeAICoreSkill()
{
    const QString folder = SkillsTopic::appManagedSkillsFolder() + u"/norvelle-deai-core"_s;
    auto written = SkillPackFolder::write(folder, {{u"SKILL.md"_s, deAICoreSkillSheet().toUtf8()},
                                                   {u"去AI化基础规则.md"_s, deAIBaseRulesText().toUtf8()}});
    if (!written)
        return failure(written.error());
    return {};
}

Status installAppManagedCommonGrowthSkill()
{
    const QString folder = SkillsTopic::appManagedSkillsFolder() + u"/norvelle-common-growth"_s;
    // Only what is missing: the rules published into the pack stay.
    QList<SkillPackFolder::File> missing;
    for (const auto &[name, text] : {std::pair{u"SKILL.md"_s, commonGrowthSkillSheet()},
                                     std::pair{u"通用成长规则.md"_s, commonGrowthRulesText()}}) {
        const QString path = folder + u'/' + name;
        // exists() follows links, so a link with a missing target reads as absent. The isSymLink
        // test keeps such a link from being replaced by the built-in text.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            missing.append({name, text.toUtf8()});
    }
    if (missing.isEmpty())
        return {};
    auto written = SkillPackFolder::write(folder, missing);
    if (!written)
        return failure(written.error());
    return {};
}
