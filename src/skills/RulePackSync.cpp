// Stand-ins for the book-style and project-rule operations of the rules page.

#include "skills/SkillsTopic.h"

void SkillsTopic::syncBookStyleSkill()
{
    personalStyleStatus = QStringLiteral("同步本书风格尚未接入，未改动文件");
}

void SkillsTopic::exportBookStylePackage()
{
    personalStyleStatus = QStringLiteral("导出本书风格包尚未接入，未写出文件");
}

void SkillsTopic::importBookStylePackage()
{
    personalStyleStatus = QStringLiteral("导入本书风格包尚未接入，未改动文件");
}

void SkillsTopic::syncProjectRulesIntoSelectedSkill()
{
    if (!selectedSkillProfile()) {
        skillStatus = QStringLiteral("请先选择规则包");
        return;
    }
    skillStatus = QStringLiteral("同步本书规则尚未接入，未改动规则包");
}
