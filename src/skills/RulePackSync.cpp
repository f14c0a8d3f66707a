// The book-style and project-rule operations of the rules page; the style
// package export and import and the project-rule sync are stand-ins that say
// so and write nothing.

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/ShellTopic.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

void SkillsTopic::syncBookStyleFiles()
{
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    const auto failed = [&](const QString &description) {
        personalStyleStatus = QStringLiteral("同步本书风格失败：") + description;
        app.shell().promptText = description;
    };
    if (!vault.hasProjectRootConfigured() || !DirectoryListing::isDirectory(vault.projectRoot()))
        return failed(QStringLiteral("尚未选择小说 Vault"));
    // The sync and the reload after it read each style and pack file once.
    const SkillFileReads::Scope reads;
    SkillGrowthTopic &growth = app.skillGrowth();
    if (Status ensured = growth.ensureBookStyleFiles(); !ensured)
        return failed(ensured.error().message);
    if (Status synced = growth.ensureBookStyleSkillPack(); !synced)
        return failed(synced.error().message);
    loadSkills();
    vault.refreshFileTree();
    personalStyleStatus = QStringLiteral("本书风格与去 AI 化规则已同步");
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
