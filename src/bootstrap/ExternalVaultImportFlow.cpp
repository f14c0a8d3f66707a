// The interactive import of an outside project: the questions, the statuses
// and the switch on the main thread, the scan and the copy on the pool.
// Member of BackupTopic, which holds the import's state.

#include <QDir>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/ExternalImportReport.h"
#include "bootstrap/ExternalProjectImport.h"
#include "bootstrap/ExternalProjectScan.h"
#include "platform/UserPrompt.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Runs the import of an outside project as a chain of stages, each started by the one before it.
// The chosen folder is scanned, the scan's report is shown and confirmed, the importable files are
// copied into a new vault, and the app then switches to that vault if the writer still agrees. The
// source path, the report and the destination are handed from stage to stage by value, because
// each background task outlives the call that starts it. One running flag spans the whole chain,
// so every path that ends the import has to clear it.
void BackupTopic::importExternalVault()
{
    if (m_externalImportRunning) {
        externalVaultImportStatus = u"外部项目正在导入，请稍候"_s;
        model().shell().statusText = u"外部项目正在导入，请稍候"_s;
        return;
    }
    const std::optional<QString> chosen = model().userPrompt().chooseFolderToOpen(
        u"导入外部 Vault / 工程化外部项目"_s, u"选择外部小说工程目录。Norvelle 会先预检分类，不会修改原目录。"_s,
        QDir::homePath());
    if (!chosen)
        return;
    const QString source = standardizedPath(*chosen);
    // Raised only once a folder is chosen, so a cancelled picker has nothing to undo. If a later
    // exit left it set, each further import would stop at the check above.
    m_externalImportRunning = true;
    externalVaultImportStatus = u"正在预检外部项目…"_s;
    startDetachedTask<ExternalVaultImportScanReport>(
        this, [source](const TaskHandle &) { return scanExternalProject(source); },
        [this, source](ExternalVaultImportScanReport report) { continueExternalVaultImport(source, report); },
        TaskPriority::userInitiated);
}

void BackupTopic::continueExternalVaultImport(const QString &source, const ExternalVaultImportScanReport &report)
{
    ShellTopic &shell = model().shell();
    // Stored before any question is asked, so the scan's result stays available even when the
    // writer cancels.
    lastExternalVaultImportReport = report;
    externalVaultImportStatus = u"外部项目预检完成"_s;
    shell.promptText = externalImportReportMarkdown(report, QString(), {});
    const QList<ExternalVaultImportCandidate> importable = importableCandidates(report);
    if (importable.isEmpty()) {
        externalVaultImportStatus = u"没有发现可导入文件"_s;
        shell.statusText = u"外部项目没有可导入内容"_s;
        m_externalImportRunning = false;
        return;
    }
    // The limit notes go in after the category counts, so a scan cut short at its entry limit is
    // announced before the writer confirms.
    QStringList body{u"Norvelle 不会修改原目录。确认后会复制到一个新的标准 Vault，并把外部规则 / Skills 放进候选区。"_s,
                     QString()};
    body += externalCategoryCountLines(report);
    body += report.limitNotes;
    UserPrompt &prompt = model().userPrompt();
    UserPrompt::Alert alert;
    alert.title = u"外部项目预检完成"_s;
    alert.message = body.join(u'\n');
    alert.buttons = {u"选择新 Vault 位置"_s, u"取消"_s};
    // The answer is the index of the button: 0 goes on to choose the location, anything else ends
    // the import.
    if (prompt.alert(alert) != 0) {
        m_externalImportRunning = false;
        return;
    }
    UserPrompt::SavePanel panel;
    panel.title = u"保存为新的 Norvelle Vault"_s;
    panel.message = u"默认会创建一个新的标准 Vault；原外部项目保持不变。"_s;
    // For a source /books/Novel the panel starts in /books and proposes Novel-NorvelleVault,
    // beside the original folder instead of inside it.
    panel.proposedName = lastPathComponent(source) + u"-NorvelleVault"_s;
    panel.canCreateFolders = true;
    panel.hidesExtension = true;
    panel.startFolder = deletingLastPathComponent(source);
    const std::optional<QString> chosen = prompt.chooseToSave(panel);
    if (!chosen || chosen->isEmpty()) {
        m_externalImportRunning = false;
        return;
    }
    // Asked before anything is written: a refused switch leaves no vault behind.
    if (!model().vault().confirmVaultSwitch()) {
        m_externalImportRunning = false;
        return;
    }
    const QString destination = standardizedPath(*chosen);
    const qsizetype total = importable.size();
    externalVaultImportStatus = u"正在复制外部项目：0/"_s + QString::number(total);
    shell.statusText = externalVaultImportStatus();
    // Becomes null if the topic is destroyed while the pool is still copying.
    QPointer<BackupTopic> self(this);
    // The copy's outcome with the new vault's open listed and scanned on the pool.
    using Copied = std::pair<Result<QString>, PreparedVaultOpen>;
    startDetachedTask<Copied>(
        this,
        [report, source, destination, self](const TaskHandle &) {
            Result<QString> copied = copyExternalProjectIntoNewVault(
                report, source, destination, [self](qsizetype done, qsizetype all) {
                    // Queued behind each other and before the result; `self` is read on the main thread only.
                    task_detail::postToMainThread([self, done, all] {
                        // The flag is tested as well, so a progress line cannot overwrite the
                        // status of an import that has ended.
                        if (self && self->m_externalImportRunning)
                            self->externalVaultImportStatus =
                                u"正在复制外部项目："_s + QString::number(done) + u'/' + QString::number(all);
                    });
                });
            // Runs after the copy so that the listing includes the copied files; a failed copy
            // gets an empty placeholder, which the completion below does not use.
            PreparedVaultOpen prepared = copied ? VaultTopic::prepareVaultOpen(destination) : PreparedVaultOpen();
            return Copied(std::move(copied), std::move(prepared));
        },
        [this, destination, report](Copied outcome) {
            // Handed over before the finish step, which may switch to this destination. Only the
            // second half of the pair is moved from, so the copy's result is still intact for the
            // call below.
            if (outcome.first)
                model().vault().usePreparedVaultOpen(std::move(outcome.second));
            finishExternalVaultImport(destination, report, outcome.first);
        },
        TaskPriority::userInitiated);
}

// Sets texts only; the running flag is already cleared by finishExternalVaultImport, its caller.
void BackupTopic::failExternalVaultImport(const QString &reason)
{
    externalVaultImportStatus = u"外部项目导入失败："_s + reason;
    migrationStatus = u"外部项目导入失败"_s;
    model().shell().statusText = u"外部项目导入失败"_s;
    model().shell().promptText = reason;
}

void BackupTopic::finishExternalVaultImport(const QString &destination, const ExternalVaultImportScanReport &report,
                                            const Result<QString> &copied)
{
    // Cleared before any branch, so a failed copy or a declined switch still allows another
    // import.
    m_externalImportRunning = false;
    if (!copied) {
        failExternalVaultImport(copied.error().message);
        return;
    }
    VaultTopic &vault = model().vault();
    ShellTopic &shell = model().shell();
    lastExternalVaultImportReport = report;
    migrationStatus = u"外部项目已标准化导入"_s;
    // Edits made while the copy ran are asked about once more.
    if (!vault.confirmVaultSwitch()) {
        // Declining is not a failure: the new vault stays on disk, and the full path is shown so
        // the writer can find it.
        externalVaultImportStatus = u"外部项目已导入到 "_s + destination + u"，未切换 Vault"_s;
        shell.promptText = *copied;
        return;
    }
    // Relies on the confirmation just above having returned true.
    vault.switchToConfirmedVault(destination, u"已导入外部项目为标准 Vault"_s);
    vault.completeOnboardingIfVaultReady();
    // Assigned again after the switch, as is the migration status, so both hold whatever opening
    // the vault did to them.
    lastExternalVaultImportReport = report;
    externalVaultImportStatus = u"已导入外部项目："_s + lastPathComponent(destination);
    migrationStatus = u"外部项目已标准化导入"_s;
    shell.statusText = u"已生成标准 Norvelle Vault"_s;
    shell.promptText = *copied;
    model().userPrompt().revealInFileManager(QDir(destination).filePath(u".norvelle/import_report.md"_s));
}
