// The book-style and project-rule operations of the rules page (the style
// package is in BookStylePackage.cpp).

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "skills/ProjectRuleFileSync.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillPackText.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace {

// The index of the vault's rule documents in their reading priority.
QString projectRulesBlockText()
{
    return QStringLiteral(
        "## Norvelle Vault Project Rules\n\n"
        "这些文件属于当前小说 vault，不属于 APP bundle。它们会随 vault 迁移，并覆盖通用写作模块。\n\n"
        "读取优先级：\n\n"
        "1. `00_大纲与设定/Synopsis.md` 或当前项目元数据记录的主纲要\n"
        "2. `00_大纲与设定/主纲要抽取总览.md`\n"
        "3. `00_大纲与设定/世界与制度总表.md`\n"
        "4. `00_大纲与设定/人物系统总表.md`\n"
        "5. `00_大纲与设定/交接记录.md`\n"
        "6. `AI_指令集/正文执行清单.md`\n"
        "7. `AI_指令集/章节监督清单.md`\n"
        "8. `AI_指令集/AI约束清单.md`\n"
        "9. 当次用户输入\n\n"
        "分层规则：\n\n"
        "- 这里保存单本小说的 canon、章节推进规则、终局兑现条件和防跑偏红线。\n"
        "- 主纲要更新后，应优先同步主纲、设定入口和交接记录，再让本书规则包和 AI 读取新的同步文件。\n"
        "- 本书写作风格、去 AI 化规则属于当前 vault 的本书规则包，不属于 App 通用层。\n"
        "- 不把 API Key、账号或其他小说设定写进本书规则包。");
}

} // namespace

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

void SkillsTopic::syncProjectRulesIntoSelectedSkill()
{
    AppModel &app = model();
    std::optional<SkillProfile> pack = selectedSkillProfile();
    if (!pack) {
        skillStatus = QStringLiteral("请先选择规则包");
        return;
    }
    // The index names this book's files: it goes only into a pack of this
    // vault, never into an application pack every other book reads. A pack
    // outside is installed first; when it is still outside afterwards (the
    // installation failed), its status stays and nothing else is written.
    if (!isInsideVaultSkillsFolder(*pack)) {
        installSelectedRulePackIntoProject();
        pack = selectedSkillProfile();
        if (!pack || !isInsideVaultSkillsFolder(*pack))
            return;
    }
    const auto failed = [&](const QString &description) {
        skillStatus = QStringLiteral("同步项目规则失败");
        app.shell().promptText = description;
    };
    if (Status made = app.backup().ensureProjectFolders(); !made)
        return failed(made.error().message);

    const QString root = app.vault().projectRoot();
    const QString vaultName = lastPathComponent(standardizedPath(root));
    const std::pair<QString, QStringList> legacyRules[] = {
        {QStringLiteral("AI_指令集/AI约束清单.md"),
         {vaultName + QStringLiteral("_ai约束清单.md"), vaultName + QStringLiteral("_AI约束清单.md"),
          vaultName + QStringLiteral("AI约束清单.md")}},
        {QStringLiteral("AI_指令集/正文执行清单.md"),
         {vaultName + QStringLiteral("_正文执行清单.md"), vaultName + QStringLiteral("正文执行清单.md")}},
    };
    QStringList written;
    for (const auto &[target, candidates] : legacyRules) {
        if (Status adopted = ProjectRuleFileSync::syncFirstExistingProjectRuleSource(app, candidates, target, written);
            !adopted)
            return failed(adopted.error().message);
    }

    const QString sheet = pack->url;
    QString text = TextFile::readUtf8(sheet).valueOr(pack->body);
    // Absolute vault paths become vault-relative, or a neutral name.
    const QString vaultRoot = standardizedPath(root);
    text.replace(vaultRoot + u'/', QString());
    text = replacingPathOccurrences(text, vaultRoot, QStringLiteral("当前 Norvelle vault"));
    const Result<QString> updated =
        ProjectRuleFileSync::upsertManagedBlock(text, ProjectRuleFileSync::kProjectRulesMarker, projectRulesBlockText());
    if (!updated)
        return failed(updated.error().message);
    if (QFileInfo::exists(sheet)) {
        if (auto kept = app.history().backupBeforeOverwrite(sheet, QStringLiteral("同步项目规则前")); !kept)
            return failed(kept.error().message);
    }
    if (auto saved = VaultFiles::writeUtf8Atomically(root, sheet, *updated); !saved)
        return failed(saved.error().message);

    loadSkills();
    selectSkill(pack->id);
    app.vault().refreshFileTree();
    skillStatus = written.isEmpty() ? QStringLiteral("项目规则索引已同步到当前规则包")
                                    : QStringLiteral("已同步项目规则：") + written.join(QStringLiteral("、"));
}
