#include "skills/BundledSkillPacks.h"

#include <QFileInfo>

#include "app/TextFile.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillsTopic.h"

using namespace Qt::StringLiterals;

namespace {

Status writeMissing(const QString &path, const QString &text)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return {};
    auto written = TextFile::writeUtf8Atomically(path, text);
    if (!written)
        return failure(written.error());
    return {};
}

Status writeAlways(const QString &path, const QString &text)
{
    auto written = writeSkillFileIfChanged(text, path);
    if (!written)
        return failure(written.error());
    return {};
}

} // namespace

Status installBundledDeAICoreSkill()
{
    const QString folder = SkillsTopic::appManagedSkillsFolder() + u"/norvelle-deai-core"_s;
    if (Status made = TextFile::ensureFolder(folder); !made)
        return made;
    if (Status sheet = writeAlways(folder + u"/SKILL.md"_s, deAICoreSkillSheet()); !sheet)
        return sheet;
    return writeAlways(folder + u"/去AI化基础规则.md"_s, deAIBaseRulesText());
}

Status installBundledCommonGrowthSkill()
{
    const QString folder = SkillsTopic::appManagedSkillsFolder() + u"/norvelle-common-growth"_s;
    if (Status made = TextFile::ensureFolder(folder); !made)
        return made;
    if (Status sheet = writeMissing(folder + u"/SKILL.md"_s, commonGrowthSkillSheet()); !sheet)
        return sheet;
    return writeMissing(folder + u"/通用成长规则.md"_s, commonGrowthRulesText());
}
