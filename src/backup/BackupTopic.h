#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>

#include "app/AppError.h"
#include "app/Published.h"
#include "backup/BackupArchive.h"
#include "backup/BackupPolicy.h"
#include "backup/BackupRecords.h"
#include "backup/BackupRestore.h"
#include "bootstrap/BootstrapRecords.h"
#include "platform/ZipArchive.h"

struct BackupIncludeSources;
struct LegacyChapterRecognition;
struct LegacyManuscriptRead;
enum class LegacyTextEncoding;
struct BetaDiagnosticsFacts;
class CoreCharacterCounter;
class QJsonObject;
struct PromptHistoryEntry;
struct SkillProfile;
struct NORVELLESoftwarePreferencesPayload;
struct NORVELLEAIConfigMetadataPayload;
struct NORVELLESoftwareMigrationArchivePayload;
struct SoftwareMigrationPackageContents;
namespace DirectoryListing {
struct RecordedListings;
}

// Backups, migration packages, outside-vault import, legacy import and vault health.
class BackupTopic final : public Topic
{
    Q_OBJECT

public:
    explicit BackupTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(BackupTopic)

    // Backup policy and update continuity (start-up steps 2 and 4).
    void loadBackupSettings();
    void saveBackupSettings();
    void runUpdateContinuityCheck();
    // A vault opened after the check: its lines that said none was there
    // (none chosen yet, or the old folder gone) name the vault open now.
    void restateUpdateContinuityForOpenVault();
    // The machine-wide preferences as they stand now (src/backup/SoftwarePreferences.cpp).
    NORVELLESoftwarePreferencesPayload softwarePreferencesPayload() const;
    // Takes preferences brought from another machine (the retired glass
    // appearance becomes light, numbers into their ranges, the book settings
    // normalized), then saves the preferences.
    void applySoftwarePreferences(const NORVELLESoftwarePreferencesPayload &payload);

    // --- The software migration package (src/backup/SoftwareMigrationActions.cpp)

    // Asks for a save location, brings the built-in packs, the preferences,
    // the profiles and the queue files up to date, takes the payload here and
    // writes the ZIP on the pool; reports through softwareMigrationStatus,
    // migrationStatus, statusText and, on failure, promptText.
    void exportSoftwareMigrationPackage();
    // Everything the background writer needs, as values (memory and the
    // application folder's location only).
    NORVELLESoftwareMigrationArchivePayload makeSoftwareMigrationPayload(const QString &timestamp) const;
    // The export's main-thread part: the built-in packs installed, the
    // preferences, profiles and queue files written, then the payload.
    Result<NORVELLESoftwareMigrationArchivePayload> prepareSoftwareMigrationExport();
    // The AI configuration as the package carries it: profiles normalized,
    // base URLs without user information and redacted, no key anywhere.
    NORVELLEAIConfigMetadataPayload aiConfigMetadataPayload() const;
    // Asks for a package, unpacks, finds and decodes it and replaces the
    // rule packs and templates on the pool (isImportingSoftwareMigration
    // meanwhile), then takes the queue, preferences and AI configuration
    // here and reloads. A failure before anything was replaced changes nothing.
    void importSoftwareMigrationPackage();
    // The same steps on an unpacked package folder, all before it returns.
    Status applySoftwareMigrationPackage(const QString &packageRoot);
    // Reads and decodes the package, then replaces the application folder's
    // skills and NovelTemplates with its copies (the old ones kept as
    // <name>_backup_<stamp>). Touches only files: any thread.
    static Result<SoftwareMigrationPackageContents> prepareSoftwareMigrationImport(const QString &packageRoot);
    static Result<QString> replaceAppManagedSkills(const QString &packageSkills);
    static Result<QString> replacePersonalNovelTemplates(const QString &packageTemplates);
    // The main-thread rest: the queue (its old file backed up), the
    // preferences, the AI configuration, the built-in packs, the reloads.
    Status finishSoftwareMigrationImport(const SoftwareMigrationPackageContents &contents);
    // The same rest as steps in their order; the import runs one per turn of
    // the event loop, so no stretch of the main thread holds all of them.
    QList<std::function<Status()>> softwareImportSteps(const SoftwareMigrationPackageContents &contents);
    // Takes the AI configuration metadata: profiles, selection, providers,
    // WebDAV settings; the key and password fields emptied; status refreshed.
    void applyAIConfigMetadata(const NORVELLEAIConfigMetadataPayload &payload);
    // --- The project migration package (src/backup/ProjectMigration.cpp)
    //
    // Copying, zipping and unpacking run on the pool; panels, the rule-pack
    // installation, the editor's unsaved text and every status line stay on
    // the main thread. API keys and passwords never enter a package.

    // "<book>-Norvelle-v<version>-迁移包-<stamp>[-<8 hex digits>].zip"; the
    // book is the vault folder's file-safe name ("NorvelleProject" when
    // nothing is left), the suffix only in the unique form.
    QString projectMigrationPackageFileName(bool unique) const;
    // The vault folder `source` into `destination` without the excluded
    // names (projectMigrationExcludedNames of hiddenNames), links and special
    // files; stops at the first failure. Touches only files.
    Status copyVaultForPackage(const QString &source, const QString &destination) const;
    // Saves the project metadata with the novel settings, installs the
    // selected rule pack into the vault when it lies elsewhere, takes the
    // editor's unsaved text here and writes the ZIP `archive` on the pool
    // straight from the vault's files (nothing staged). `done` gets the
    // outcome on the main thread; a failed save arrives before this returns.
    void buildProjectMigrationPackage(const QString &archive, std::function<void(Status)> done);
    // "导出 Norvelle 迁移包": the save panel, then the build; reports in
    // migrationStatus and statusText. An earlier file at the chosen path
    // stays as it was when the build fails.
    void exportProjectMigrationPackage();
    // "导入 Norvelle 迁移包": the package and the place asked, the vault
    // unpacked beside the others on the pool (isImportingProjectMigration
    // meanwhile) under a free name taken only when complete, then opened
    // through switchVault (which asks about unsaved edits).
    void importProjectMigrationPackage();
    // "上传迁移包": the WebDAV settings saved, the package built into the
    // temporary folder under its unique name on the pool, the dry run
    // ("迁移包副本"), then one PUT into the remote folder. The temporary ZIP
    // goes on every way out, the decline included.
    // Reports in webDAVStatus, migrationStatus and statusText. A call while
    // isUploadingMigrationCopy holds does nothing.
    void uploadProjectMigrationCopyToWebDAV();

    // --- Preparing a vault and its light health check (src/bootstrap/VaultBootstrap.cpp)

    // Creates 00_大纲与设定, AI_指令集, .norvelle/settings,
    // .norvelle/research/items, skills, and 01_正文卷 when the vault has no
    // manuscript folder (each inside the vault: a folder that is a link out
    // is refused), then the missing empty base stores. Stops at the first failure.
    Status ensureProjectFolders();
    // The same for the vault folder `root`, which need not be the open one
    // (01_正文卷 only `withManuscriptFolder`); touches only files: any thread.
    static Status ensureProjectFolders(const QString &root, bool withManuscriptFolder);
    // novel_settings.json (schema 2), the research index (2) and the skill
    // growth queue (3), each written empty only when missing, never read.
    Status ensureBaseStores();
    static Status ensureBaseStores(const QString &root);
    // The blank book rule pack skills/<slug>-project-skill: SKILL.md,
    // Synopsis.md and 检查清单.md, each written only when missing.
    Status writeBlankBookRulePack(const QString &bookName);
    static Status writeBlankBookRulePack(const QString &root, const QString &bookName);
    // Checks the vault at projectRoot, publishes the report and the status
    // line "<origin>：<summary>". Only reports; never changes the vault. The
    // count of old Typst templates (it reads the Typst files whose answer
    // the file cache does not hold) runs on the pool unless an open's
    // preparation has it: its finding joins the published report when it
    // comes back, so the returned report may lack it.
    VaultHealthReport runVaultHealthCheck(const QString &origin);
    VaultHealthReport buildVaultHealthReport();
    // Vault-relative paths of text files over 2 MiB (at most eight).
    QStringList oversizedUnsplitTextFiles() const;
    // Typst files with a page setting but without the current template's
    // marker. Each file's answer is kept in the vault's file cache by its
    // stamp: an unchanged file is not read again.
    int legacyTypstTemplateFileCount() const;
    // The two above for the vault folder `root`, from the disk alone; any
    // thread (the members take an open's preparation while it holds, else
    // the listings of its tree). With `listed`, the folders it holds (as the
    // file tree recorded them, still as they are) are not listed again.
    static QStringList oversizedUnsplitTextFilesIn(const QString &root,
                                                   const DirectoryListing::RecordedListings *listed = nullptr);
    static int legacyTypstTemplateFileCountIn(const QString &root,
                                              const DirectoryListing::RecordedListings *listed = nullptr);
    // After opening a vault: the findings of the last check in an alert that
    // offers to fill in what is missing.
    void presentVaultHealthAlertIfNeeded();
    // Creates only what is missing (folders, base stores, the blank rule pack), then checks again.
    void fillMissingVaultItems();
    // "准备项目骨架": the project folders, the three entry documents of
    // 00_大纲与设定 (世界与制度总表, 人物系统总表, 交接记录, each only when
    // missing), the project metadata with the novel settings, the selected
    // pack installed into the vault (its own status in skillStatus), then the
    // settings, research library and file tree reloaded. Reports in
    // migrationStatus and statusText.
    void prepareProjectSkeleton();
    // Whether a loaded rule pack lies in the vault's skills or .skills folder.
    bool vaultHasOwnRulePack() const;
    // After a save of the open document or the novel settings: the core
    // count on the pool (only changed files read), then, back here, the
    // policy's decision; a due backup runs in the background, its lines
    // ("已自动备份：", "自动备份失败：") come when it ends. Does nothing while
    // a backup is being made.
    void runAutomaticBackupCheck();
    // Tests: called with each decision the check reaches after its count.
    std::function<void(BackupPolicy::AutomaticBackupStep)> automaticCheckObserver{};
    // "选择备份文件夹": a folder outside the open vault, asked through the
    // user prompt, created when missing, then saved; reports in backupStatus.
    void chooseBackupFolder();

    // --- What a backup holds (src/backup/BackupStaging.cpp)

    // A file a backup may hold: not one of the excluded names, not ".bak",
    // no extension or a text extension.
    bool isBackupTextFile(const QString &path);
    // The manuscript folders of the open vault as "01_正文卷/", "第二卷/", ….
    QStringList coreFolderPrefixes();
    // The backup's include set of the open vault, vault-relative, in order:
    // the outline, manuscript and rule-pack folders (text files only), the
    // vault-root text files, the main outline, the chosen stores and the
    // research library (its index rewritten, as bytes). Links and paths
    // that leave the vault are left out. Fails when an entry's type cannot
    // be read. Staging, the backup writer and the preview share it.
    Result<QList<ZipEntrySource>> backupIncludeSet(bool includeResearchOriginals);
    // What the include set is walked from, as values (the walk itself,
    // backupIncludeSetOf in BackupIncludeSources.h, may run on the pool).
    std::shared_ptr<const BackupIncludeSources> backupIncludeSources(bool includeResearchOriginals);
    // Copies the include set into `destination` (made when missing); stops
    // at the first copy that fails (a file that cannot be read names it).
    Status stageBackupContents(const QString &destination, bool includeResearchOriginals);
    // The characters of the text files below the core folders of `root`
    // (the open vault or a staged copy); 0 when nothing can be read. A
    // count after a save reads only the files that changed.
    qint64 estimateCoreCharacters(const QString &root);
    // The counter behind it, for a count on the pool (prefixes taken on the
    // main thread: "00_大纲与设定/", … and coreFolderPrefixes()).
    const std::shared_ptr<CoreCharacterCounter> &coreCharacterCounter() const { return m_coreCharacters; }

    // --- ZIP backups (src/backup/BackupArchive.cpp)

    using BackupCompletion = std::function<void(const BackupResult &archive)>;
    // Makes a backup ZIP of the open vault's writing core: the checks, the
    // document save and the store flush here, the ZIP written on the pool
    // straight from the vault files, then (back here) the latest backup
    // recorded, automatic backups pruned and the WebDAV copy started.
    // `completion` gets the ZIP's path or the error, on the main thread;
    // a refusal arrives before this returns.
    void createBackup(NORVELLEBackupKind kind, BackupCompletion completion = {});
    // "立即备份": a manual backup reported in backupStatus and statusText.
    void createManualBackup();
    // The trimmed backup folder (error 1 when blank).
    BackupResult backupFolderURL() const;
    // "<name>_<stamp>_<token>_<count>字.zip"; the name is the file-safe vault
    // name, "NorvelleProject" when nothing of it is left.
    static QString backupArchiveFileName(const QString &vaultFolderName, const QString &stamp, NORVELLEBackupKind kind,
                                         qint64 coreCharacters);
    // The file name in `folder`, or where something stands there already,
    // the name extended by "-2", then "-3" after that ("X-2-3.zip").
    static QString uniqueBackupArchiveURL(const QString &folder, const QString &fileName);
    // Keeps the newest `backupRetentionCount` automatic backups of the vault
    // named `vaultFolderName` in `folder` (by the stamp in their names);
    // `justWritten` is never removed. Other files are never touched.
    void pruneAutomaticBackups(const QString &folder, const QString &vaultFolderName, const QString &justWritten);
    // While a backup is being made (from the checks to the completion).
    bool isBackupRunning() const { return m_backupRunning; }

    // Tests: runs on the pool once the include set is listed, before the
    // ZIP is written (a JobLatch gate),
    // and on the finished ZIP before it is read back (a damage hook).
    std::function<void()> backupWorkerGate{};
    std::function<void(const QString &temporaryArchive)> backupReadBackHook{};

    // --- Previews and restores of a backup ZIP (src/backup/BackupRestore.cpp)
    //
    // Unpacking and copying run on the pool; isRestoreRunning is set and
    // restoreStatus reads "正在恢复备份..." meanwhile, and no other restore
    // starts. Panels, alerts and the status lines stay on the main thread.

    // A ZIP chosen through the user prompt, starting in the backup folder.
    std::optional<QString> chooseBackupArchive(const QString &title);
    // The folder that holds the open vault, where a new vault is put by
    // default; empty without a vault.
    QString folderBesideVault() const;
    // Unpacks the ZIP on the pool; `done` gets the unpacked backup or the
    // reason here (no scratch folder is left after a failure).
    void extractBackupArchive(const QString &archive, std::function<void(Expected<ExtractedBackup, QString>)> done);
    // The open vault's backup entries by path, read in place.
    Result<QHash<QString, NORVELLEBackupManifestFile>> currentBackupFileIndex(bool includeResearchOriginals);
    // The manifest against the open vault (its own research-originals scope).
    Result<NORVELLEBackupRestorePreview> makeBackupRestorePreview(const NORVELLEBackupManifest &manifest,
                                                                  const QString &archive);
    // "预览备份": the manifest read from the ZIP (nothing unpacked) against
    // the open vault; "已预览：" + the change summary, or "预览失败：".
    void previewBackupArchive();
    // "恢复为新项目": unpacked beside the chosen folder as
    // <name>_恢复_<stamp> (copied into a hidden sibling, renamed when
    // complete), then opened.
    void restoreBackupAsNewProject();
    // "覆盖当前项目（先备份）": preview, confirmation, then the ZIP unpacked
    // into the vault's incoming folder while the before-restore backup is
    // written, then applyBackupOverwrite and a reload.
    void overwriteProjectFromBackup();
    // Sets the open vault back to the backup unpacked into `incoming` on the
    // pool; only what the before-restore ZIP holds (its manifest, read back
    // first) of the current items goes. Reports and reloads the vault when it
    // ends; the replaced items go on the pool afterwards.
    void applyBackupOverwrite(const ExtractedBackup &backup, const QString &beforeRestoreArchive,
                              const QString &incoming);
    // "恢复单章/文件到审阅": the backup's version of one file as a
    // paragraph-diff proposal against the open file; written only when accepted.
    void restoreBackupFileToReview();
    // At a vault open, before any store is read: an overwrite a kill cut off
    // among its renames is finished or set back from its journal
    // (settleInterruptedOverwrite), its incoming folder removed on the pool.
    // Gives the line, also in restoreStatus; "" when none was pending.
    QString settleInterruptedOverwriteOfOpenVault();
    // Tests: runs before each item of an overwrite is put in place, and with
    // "" after the last.
    std::function<Status(const QString &relative)> restorePlaceHook{};
    // Tests: the hard link of a file an overwrite keeps (BackupOverwriteJob::hardLink).
    std::function<int(const QByteArray &source, const QByteArray &target)> restoreHardLink{};
    // Tests: runs on the pool before a confirmed overwrite unpacks its ZIP.
    std::function<void()> restoreUnpackGate{};

    // --- The testers' diagnostics package (src/backup/BetaDiagnostics.cpp)

    // Asks for a save location, builds both summaries here, then writes and
    // zips the package on the pool; reports through betaDiagnosticsStatus,
    // migrationStatus, statusText and, on failure, promptText.
    void exportBetaDiagnosticsPackage();
    // The Markdown summary ("诊断摘要.md") of the current state.
    QString betaDiagnosticsSummaryMarkdown() const;
    // The JSON summary ("diagnostic-summary.json"): indented, keys sorted;
    // fails when the object cannot be serialised.
    Result<QByteArray> betaDiagnosticsSummaryJSON() const;
    // The bodies of the summary's last two sections.
    QString betaDiagnosticsRecentAIRuns() const;
    QString betaDiagnosticsSupervisorLog() const;
    // A status line as the package may carry it: secrets hidden, the vault's
    // path "当前 vault", the WebDAV user name "已填写的账号", line feeds " / ",
    // trimmed, "无" when empty, over `limit` characters cut with "...".
    QString diagnosticsSanitizedText(const QString &text, qsizetype limit) const;
    // Where the selected rule pack lives, in words.
    QString selectedSkillLocationLabel() const;
    // One run of the history as the JSON summary lists it (texts and paths left out).
    QJsonObject diagnosticsAIRunRecord(const PromptHistoryEntry &entry) const;
    // The background part of the export: writes the archive on the pool,
    // removes its scratch folder and reports back on the main thread.
    void finishBetaDiagnosticsExport(const QString &destination, const QString &timestamp, const QString &markdown,
                                     const QByteArray &json, const QString &feedbackForm, const QString &privacyNote);
    // Changes the JSON summary's object before it is serialised (tests make it fail).
    void setBetaDiagnosticsJSONAdjuster(std::function<void(QJsonObject &)> adjuster)
    {
        m_betaDiagnosticsJSONAdjuster = std::move(adjuster);
    }

    // --- Backup copies on WebDAV (src/backup/BackupCopyUpload.cpp)

    // Sends one finished backup ZIP to <remote folder>/Backups, after the
    // dry-run confirmation when `askConfirmation` is set. Returns once the
    // upload has started or stopped; its outcome arrives in webDAVStatus.
    // The local ZIP is never touched. A call while isUploadingBackupCopy
    // holds does nothing.
    void uploadBackupCopy(const QString &zipPath, bool askConfirmation);
    // "上传最近备份": the latest backup again, always after the confirmation.
    void uploadLatestBackupCopy();
    void reportBackupCopyUploaded(const QString &fileName);
    void reportBackupCopyUploadFailed(const QString &message);

    // --- Reading an old manuscript into chapter candidates (src/bootstrap/LegacyManuscriptImport.cpp)
    //
    // Reading and splitting run on the pool; legacyImportStatus says
    // "正在读取旧稿…" meanwhile and isLegacyImportRunning is set. A second
    // load or re-split while one runs does nothing. A text file that is not
    // UTF-8 is asked about on the main thread between the read and the decode.

    // Opens the import sheet (a vault must be open); resumes a session that
    // has a source or candidates, else "请选择旧稿文件后开始分章".
    void beginLegacyImport();
    // The open panel "导入旧小说原稿", then loadLegacyManuscript; cancelled: nothing.
    void chooseLegacyManuscript();
    // Reads the file whole into a fresh session and splits it with the
    // built-in patterns; a file without readable text leaves the session as it was.
    void loadLegacyManuscript(const QString &path);
    // Recognises the chapters of `text` here and now and stores them with
    // the warnings (the 120-chapter preview warning among them) and the status.
    void applyLegacyChapterSplit(const QString &text, const QString &manualPattern);
    // Reads the session's source again and splits it with its manual
    // pattern; the candidates are rebuilt from scratch.
    void resplitLegacyManuscript();
    // The recognition, the fallback chapter named after the session's source.
    LegacyChapterRecognition legacyChapterCandidates(const QString &text, const QString &manualPattern) const;
    // A vault switch: the session, its source, its status and report belong
    // to the book that closes; a read still running is dropped when it ends.
    void clearLegacyImportForVaultSwitch();

    // --- Writing the ticked candidates as chapters (src/bootstrap/LegacyChapterImport.cpp)
    //
    // "导入到当前 Vault": the ticked candidates with a body, in source order,
    // become chapters S, S + 1, … after the vault's last one (outline, draft
    // and handoff file each). A book whose only chapter is an unwritten
    // chapter 1 (its body a draft placeholder: a template's starter chapter)
    // has that chapter's files replaced by the first imported chapter (snapshots
    // first, the files journaled with their text); a written one is kept
    // and the import follows it. legacyImportPlanLine says which, and which
    // vault the import writes into. The plan is made here from the session as it
    // is; the files are written on the pool ("正在写入第 k/N 章…",
    // isLegacyImportRunning set), each as a new file: when any target path
    // is taken nothing is written, and a chapter cut off by a failure leaves
    // no file of its own. The file tree, overview, first chapter, next-chapter
    // plan and the migration report follow on the main thread.
    // The batch is journaled (.norvelle/legacy_import_journal.json) before its
    // first chapter file and the journal removed after its last; a source
    // whose bytes this vault imported before is named with that import
    // ("这份旧稿已导入过：…") and asked about first.
    void importLegacyChapters();
    // At a vault's open, before anything is read: a batch a kill cut off is
    // finished when all its files stand, else its files (those still as the
    // batch wrote them) and the folders it made are removed. The status line
    // of what was done; empty when no batch was left.
    QString settleInterruptedLegacyImport();
    // Works legacyImportPlanLine out again for the open vault (the sheet's
    // opening, a new split, a finished import).
    void refreshLegacyImportPlanLine();

    // --- Importing an outside project (src/bootstrap/ExternalVaultImportFlow.cpp)
    //
    // The open panel, the pre-scan on the pool ("外部项目预检完成", the report
    // in the prompt box), the alert and the save panel, the unsaved-changes
    // question, then the copy into a new standard vault on the pool
    // ("正在复制外部项目：k/N"), the switch and the report's folder shown.
    // A second import while one runs: "外部项目正在导入，请稍候".
    void importExternalVault();
    bool isExternalVaultImportRunning() const { return m_externalImportRunning; }

    NV_PUBLISHED(QString, migrationStatus, QStringLiteral("未导出迁移包"));
    NV_PUBLISHED(QString, softwareMigrationStatus,
                 QStringLiteral("正常软件更新会自动继承本机记录；迁移包只用于换电脑"));
    // While an import unpacks and replaces on the pool (the window shows a modal progress).
    NV_PUBLISHED(bool, isImportingSoftwareMigration);
    // While a project migration package is unpacked on the pool (the window shows a modal progress).
    NV_PUBLISHED(bool, isImportingProjectMigration);
    NV_PUBLISHED(QString, externalVaultImportStatus, QStringLiteral("未导入外部项目"));
    NV_PUBLISHED(ExternalVaultImportScanReport, lastExternalVaultImportReport);
    NV_PUBLISHED(QString, vaultHealthStatus, QStringLiteral("未检查 Vault"));
    NV_PUBLISHED(VaultHealthReport, lastVaultHealthReport);
    NV_PUBLISHED(QString, backupFolderPath);
    NV_PUBLISHED(bool, automaticBackupsEnabled, true);
    NV_PUBLISHED(int, backupIntervalMinutes, 60);
    NV_PUBLISHED(int, backupChangedCharacterThreshold, 10000);
    NV_PUBLISHED(int, backupRetentionCount, 10);
    NV_PUBLISHED(bool, includeResearchOriginalsInBackups);
    NV_PUBLISHED(bool, uploadBackupsToWebDAV);
    NV_PUBLISHED(QString, backupStatus, QStringLiteral("未创建备份"));
    NV_PUBLISHED(QString, restoreStatus, QStringLiteral("未选择备份"));
    NV_PUBLISHED(QString, latestBackupURL);
    NV_PUBLISHED(std::optional<QDateTime>, latestBackupAt);
    NV_PUBLISHED(int, lastBackupCoreCharacterCount);
    NV_PUBLISHED(std::optional<NORVELLEBackupRestorePreview>, backupRestorePreview);
    NV_PUBLISHED(bool, isRestoreRunning);
    NV_PUBLISHED(LegacyImportSession, legacyImportSession);
    NV_PUBLISHED(QString, legacyImportStatus, QStringLiteral("未加载旧稿导入会话"));
    NV_PUBLISHED(QString, legacyImportCompletionReport);
    NV_PUBLISHED(bool, showingLegacyImportSheet);
    NV_PUBLISHED(bool, isLegacyImportRunning);
    // The vault the import writes into and where its numbering starts
    // (a template placeholder replaced, a written chapter kept); empty
    // without an open vault.
    NV_PUBLISHED(QString, legacyImportPlanLine);
    NV_PUBLISHED(QString, betaDiagnosticsStatus, QStringLiteral("未导出内测诊断包"));
    // From the call of an upload until it was sent, declined or failed: the
    // migration package copy (its build included) and a backup ZIP copy.
    NV_PUBLISHED(bool, isUploadingMigrationCopy);
    NV_PUBLISHED(bool, isUploadingBackupCopy);

private:
    // What a pool read of a manuscript brings back to the main thread.
    struct LegacyLoadOutcome;
    static LegacyLoadOutcome prepareLegacyManuscript(LegacyManuscriptRead read, const QString &path,
                                                     const QString &manualPattern);
    void startLegacyLoad(const QString &path, std::function<LegacyManuscriptRead()> read,
                         std::optional<LegacyTextEncoding> encoding, const QString &previousStatus,
                         const QString &previousReport);
    void finishLegacyLoad(const QString &path, LegacyLoadOutcome outcome, std::optional<LegacyTextEncoding> encoding,
                          const QString &previousStatus, const QString &previousReport);
    // Stores candidates and warnings in `session`, adds the preview warning
    // above 120 candidates, publishes it and the recognition status.
    void storeLegacyRecognition(LegacyImportSession session, LegacyChapterRecognition recognition);
    // The writer's encoding for the session's source (kept for a re-split).
    std::optional<LegacyTextEncoding> m_legacyEncoding;
    // The SHA-256 of the session's source as loaded (the import history's key).
    QString m_legacySourceDigest;
    // Moved on by every vault switch: a read started before is dropped.
    quint64 m_legacySessionGeneration = 0;
    // Where an import into the open vault would start, worked out on the main thread.
    struct LegacyImportNumbering;
    LegacyImportNumbering legacyImportNumbering() const;
    // What importLegacyChapters plans and what its pool part brings back.
    struct LegacyChapterImportPlan;
    struct LegacyChapterImportOutcome;
    void finishLegacyChapterImport(std::shared_ptr<const LegacyChapterImportPlan> plan,
                                   std::shared_ptr<LegacyChapterImportOutcome> outcome);
    // The finish's steps after the file tree, each in a turn of its own: the
    // overview, the first chapter's opening, the plan line and the report.
    enum class LegacyImportFinishStep { overview, firstChapter, report };
    // Whether the vault of `plan` is no longer the open one (closed, switched or opened again).
    bool legacyImportVaultMovedOn(const LegacyChapterImportPlan &plan) const;
    // The end of an import whose vault is no longer open: its chapters stay where they went.
    void endLegacyImportInAnotherVault(const LegacyChapterImportPlan &plan, qsizetype written);
    void continueLegacyChapterImport(std::shared_ptr<const LegacyChapterImportPlan> plan,
                                     std::shared_ptr<LegacyChapterImportOutcome> outcome, LegacyImportFinishStep step);

    // Runs the import step `next` (after the pool part's `error`, none) and
    // queues the one after it; past the last, or at the first failure,
    // removes the scratch folder and gives the outcome lines.
    void continueSoftwareImport(std::shared_ptr<const QList<std::function<Status()>>> steps, qsizetype next,
                                const QString &scratch, const QString &error);

    // The pre-scan is back: the report published, then the questions and the copy.
    void continueExternalVaultImport(const QString &source, const ExternalVaultImportScanReport &report);
    // The copy is back: the switch, or the failure lines.
    void finishExternalVaultImport(const QString &destination, const ExternalVaultImportScanReport &report,
                                   const Result<QString> &copied);
    void failExternalVaultImport(const QString &reason);
    bool m_externalImportRunning = false;

    // The facts both diagnostics summaries show, read once.
    BetaDiagnosticsFacts betaDiagnosticsFacts() const;
    // Secrets hidden and the WebDAV user name replaced; the second only the latter.
    QString diagnosticsScrubbed(const QString &text) const;
    QString withoutWebDAVUser(const QString &text) const;
    void reportBetaDiagnosticsFailure(const QString &reason);

    // The ZIP's work on the pool has ended: record, prune, upload, report.
    void finishBackup(NORVELLEBackupKind kind, const QString &folder, const QString &vaultFolderName,
                      const BackupArchiveOutcome &written, const BackupCompletion &completion);

    // The automatic check's decision once the count of `root` is known.
    void decideAutomaticBackup(const QString &root, qint64 currentCount);

    // A restore's pool step: `work` there, `done` here; isRestoreRunning
    // holds in between.
    template <typename T>
    void runRestoreStep(std::function<T()> work, std::function<void(T)> done);
    // The backup's own vault-root names an overwrite takes and how many it skips.
    std::pair<QStringList, int> backupItemsToTake(const QString &backupRoot);
    void finishOverwrite(const QString &beforeRestoreName,
                         const Expected<BackupOverwriteApplied, BackupOverwriteFailure> &applied);
    // The confirmed overwrite's two pool steps side by side: the ZIP unpacked
    // into the vault's incoming folder and the before-restore backup.
    void unpackAndBackUpBeforeOverwrite(const QString &archive);

    std::shared_ptr<CoreCharacterCounter> m_coreCharacters;
    std::shared_ptr<BackupFileHashes> m_backupHashes;
    int m_skippedRestoreItems = 0;
    bool m_backupRunning = false;
    // The newest automatic check's count; an older one's is dropped.
    quint64 m_automaticCheckGeneration = 0;
    // The health check's count of old Typst templates, on the pool: the
    // newest check's only, and whether it is still under way.
    quint64 m_legacyTypstCheckGeneration = 0;
    bool m_legacyTypstCheckPending = false;
    QString m_lastVaultHealthOrigin;
    // The report of every check but the count of old Typst templates.
    VaultHealthReport buildVaultHealthReportWithoutTypst();
    // When the last automatic backup failed (kept for this run only).
    std::optional<QDateTime> m_lastAutomaticFailureAt;
    std::function<void(QJsonObject &)> m_betaDiagnosticsJSONAdjuster;
};
