// Preparing a vault folder (standard folders, the blank book rule pack) and
// the light health check of every vault load with its fill-in. Members of
// BackupTopic, which holds the vault health state.

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/DirectoryListingStatus.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/ProjectFiles.h"
#include "chapters/ChaptersTopic.h"
#include "platform/UserPrompt.h"
#include "research/ResearchRecords.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingRecords.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillPackFolder.h"
#include "skills/SkillRecords.h"
#include "skills/SkillSlug.h"
#include "skills/SkillsTopic.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace {

// Compared with a strict greater-than: a text of exactly 2,097,152 bytes is not reported, one of
// 2,097,153 is.
constexpr qint64 kUnsplitTextLimit = 2'097'152;
// The walk for oversized texts stops at the eighth hit, so a vault full of them is not walked to
// its end; the health finding quotes just the first three.
constexpr int kOversizedPathLimit = 8;
// Caps the lines of the alert's text, not the report: findings past the cap still decide whether
// the fill-in button is offered.
constexpr int kAlertIssueLimit = 8;

// Paths relative to the vault root. The manuscript folder is not in the list because
// ensureProjectFolders adds it under a condition of its own.
const QStringList &standardFolders()
{
    static const QStringList folders{QStringLiteral("00_大纲与设定"), QStringLiteral("AI_指令集"),
                                     QStringLiteral(".norvelle/settings"), QStringLiteral(".norvelle/research/items"),
                                     QStringLiteral("skills")};
    return folders;
}

// Folders whose content the project scan never reads.
bool isProjectScanSkippedFolderName(const QString &name)
{
    // Matched whole and case-sensitively: "build" is skipped, "Build" is not. The caller tests the
    // name before the entry's type, so a plain file with one of these names is passed over as
    // well.
    static const QStringList names{QStringLiteral(".git"),         QStringLiteral(".norvelle"),
                                   QStringLiteral(".build"),       QStringLiteral("dist"),
                                   QStringLiteral("build"),        QStringLiteral("Backups"),
                                   QStringLiteral("Licenses"),     QStringLiteral("node_modules"),
                                   QStringLiteral("__pycache__"), QStringLiteral(".venv")};
    return names.contains(name);
}

// Returns the text of SKILL.md: front matter between the two --- lines, then the rules. Each empty
// QString becomes a blank line once joined, and since join puts breaks between items, the text
// ends without a newline.
QString blankRulePackSkill(const QString &bookName, const QString &identifier)
{
    return QStringList{QStringLiteral("---"),
                       QStringLiteral("name: ") + identifier,
                       QStringLiteral("description: ") + bookName +
                           QStringLiteral(" 项目级写作规则。外部导入内容需要先进入候选区，作者确认后再吸收。"),
                       QStringLiteral("---"),
                       QString(),
                       QStringLiteral("# ") + bookName + QStringLiteral(" 本书规则"),
                       QString(),
                       QStringLiteral("## 使用原则"),
                       QString(),
                       QStringLiteral("- 以当前 vault 的主纲要、Story Bible、章节细纲和交接记录为准。"),
                       QStringLiteral("- 外部项目导入的规则、风格、设定和 Skills 先作为候选，不直接覆盖本书规则。"),
                       QStringLiteral("- 定稿后的章节、卷或全书总结才适合抽取为正式记忆或 Skills 成长。"),
                       QString(),
                       QStringLiteral("## 待作者确认"),
                       QString(),
                       QStringLiteral("- 本书核心承诺："),
                       QStringLiteral("- 禁写项："),
                       QStringLiteral("- 文风边界："),
                       QStringLiteral("- 章节推进规则：")}
        .join(u'\n');
}

// A walk of the vault folder `root` for the health check, through the
// listings of `listed` where it holds them (the file tree's: every entry
// that is not a folder carries its status). The entries `wanted` picks
// carry their status.
void walkVault(const QString &root, const DirectoryListing::RecordedListings *listed,
               const DirectoryListing::StatusWanted &wanted, const DirectoryListing::StatusVisitor &visit)
{
    // Null listings mean a walk without recorded ones. Both branches pass on the same filter and
    // visitor, so callers need not care which one ran.
    if (listed)
        DirectoryListing::walkWithStatus(root, *listed, wanted, visit);
    else
        DirectoryListing::walkWithStatus(root, wanted, visit);
}

// Serves both as the filter that asks for a status and as the test in the visitor, so the files
// counted are the ones whose stamp was requested.
bool isTypstName(const QString &name)
{
    const QString extension = lowerPathExtension(name);
    return extension == u"typ" || extension == u"typst";
}

// Adds one warning for the whole count and nothing for zero. presentVaultHealthAlertIfNeeded
// relies on this: it compares the number of issues before and after the call to see whether the
// report changed.
void addLegacyTypstIssue(VaultHealthReport &report, int legacy)
{
    if (legacy <= 0)
        return;
    VaultHealthIssue issue;
    issue.severity = VaultHealthSeverity::warning;
    issue.title = QStringLiteral("发现旧 Typst 模板");
    issue.detail = QString::number(legacy) + QStringLiteral(" 个文件可能使用旧模板；打开后会按当前出版模板预览。");
    report.issues.append(issue);
}

} // namespace

// ---------------------------------------------------------------- preparing a vault

Status BackupTopic::ensureProjectFolders()
{
    ChaptersTopic &chapters = model().chapters();
    // The roots of the folder as it is now, not of the vault looked at before.
    chapters.manuscriptRootDirectoriesCache.clear();
    // Asked before anything is created. A vault that already has a manuscript or volume folder
    // gets no second one beside it.
    const bool withManuscriptFolder = chapters.manuscriptRootDirectories().isEmpty();
    const Status made = ensureProjectFolders(model().vault().projectRoot(), withManuscriptFolder);
    // The list cached two steps above may say "none" although the manuscript folder now exists. It
    // is dropped on failure too, since part of the folders may have been made.
    chapters.manuscriptRootDirectoriesCache.clear();
    return made;
}

// Works from its arguments, without the open vault. It stops at the first error and leaves the
// folders made so far in place; the stores come last, once every folder is there.
Status BackupTopic::ensureProjectFolders(const QString &root, bool withManuscriptFolder)
{
    for (const QString &folder : standardFolders()) {
        if (Status made = VaultFiles::ensureFolder(root, folder); !made)
            return made;
    }
    if (withManuscriptFolder) {
        if (Status made = VaultFiles::ensureFolder(root, ProjectVaultPaths(root).manuscriptFolder()); !made)
            return made;
    }
    return ensureBaseStores(root);
}

namespace {

// The store written empty where no file is; an existing file is never read or changed.
template <typename Store>
Status writeStoreIfMissing(const QString &file)
{
    // exists() follows a link and is false when its target is gone. The second test keeps such a
    // dangling link from being taken for a missing file and written through.
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
        return {};
    // A default-constructed Store is what "empty" means here, so its default values decide what a
    // new vault starts with.
    if (auto written = writeJSONFile(Store{}, file); !written)
        return failure(written.error());
    return {};
}

} // namespace

Status BackupTopic::ensureBaseStores()
{
    return ensureBaseStores(model().vault().projectRoot());
}

// The template argument picks the empty content for each path, so type and path must stay paired.
// The first failure returns at once and leaves the remaining stores unwritten.
Status BackupTopic::ensureBaseStores(const QString &root)
{
    const ProjectVaultPaths paths(root);
    if (Status made = writeStoreIfMissing<NovelSettingsStore>(paths.novelSettingsFile()); !made)
        return made;
    if (Status made = writeStoreIfMissing<ResearchLibraryStore>(paths.researchIndexFile()); !made)
        return made;
    return writeStoreIfMissing<SkillGrowthQueue>(paths.skillGrowthQueueFile());
}

Status BackupTopic::writeBlankBookRulePack(const QString &bookName)
{
    return writeBlankBookRulePack(model().vault().projectRoot(), bookName);
}

// Can be run again for the same book: the name leads to the same folder, and files already there
// keep their content. A name whose slug is "my-book" goes to skills/my-book-project-skill.
Status BackupTopic::writeBlankBookRulePack(const QString &root, const QString &bookName)
{
    // The same suffix as in writeTemplateVault, so a blank pack and a template pack for one book
    // name share a folder. Changing it in one place would split them.
    const QString identifier = skillSlug(bookName) + QStringLiteral("-project-skill");
    // Inside the vault: a skills folder linked out of it is refused.
    const QString relativeFolder = QStringLiteral("skills/") + identifier;
    if (Status made = VaultFiles::ensureFolder(root, relativeFolder); !made)
        return made;
    // Resolved after ensureFolder, when the folder exists; the resulting path is the one the files
    // are looked up in and written to.
    const Result<QString> folder = VaultFiles::resolve(root, relativeFolder);
    if (!folder)
        return failure(folder.error());
    const QDir pack(*folder);
    const std::pair<QString, QString> files[] = {
        {QStringLiteral("SKILL.md"), blankRulePackSkill(bookName, identifier)},
        {QStringLiteral("Synopsis.md"),
         QStringLiteral("# ") + bookName + QStringLiteral(" 主纲要同步\n\n待从主纲要确认后同步。\n")},
        {QStringLiteral("检查清单.md"),
         QStringLiteral("# 检查清单\n\n- 是否遵守本书 canon。\n- 是否越界吸收外部导入候选。\n- 是否保留人物状态和章节继承关系。\n")},
    };
    // Only what is missing, and a new pack arrives whole, in one step.
    QList<SkillPackFolder::File> missing;
    for (const auto &[name, text] : files) {
        const QString path = pack.filePath(name);
        // As in writeStoreIfMissing, a dangling link counts as present and is left alone.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            missing.append({name, text.toUtf8()});
    }
    // A complete pack is a success, and the writer is not called with an empty list.
    if (missing.isEmpty())
        return {};
    if (auto written = SkillPackFolder::write(*folder, missing); !written)
        return failure(written.error());
    return {};
}

// ---------------------------------------------------------------- the health check

bool BackupTopic::vaultHasOwnRulePack() const
{
    const SkillsTopic &skills = model().skills();
    // Judged by the skills loaded in memory, not by a look at the disk. After a pack is written,
    // loadSkills has to run before this turns true; with no skills loaded the answer is false.
    return std::any_of(skills.skills().cbegin(), skills.skills().cend(),
                       [&skills](const SkillProfile &skill) { return skills.isInsideVaultSkillsFolder(skill); });
}

// Takes the list worked out while the open was prepared, if there is one, and otherwise walks the
// vault now on the calling thread.
QStringList BackupTopic::oversizedUnsplitTextFiles() const
{
    const VaultTopic &vault = model().vault();
    if (const PreparedVaultOpen *prepared = vault.preparedOpen())
        return prepared->oversizedTextFiles;
    return oversizedUnsplitTextFilesIn(vault.projectRoot(), vault.openTreeListings());
}

// Returns vault-relative paths in the order the walk meets them, eight at most. It uses no topic
// state, just the root and the listings passed in.
QStringList BackupTopic::oversizedUnsplitTextFilesIn(const QString &root, const DirectoryListing::RecordedListings *listed)
{
    using DirectoryListing::Step;
    QStringList found;
    const auto files = [](const DirectoryListing::Entry &entry) { return !entry.isDirectory; };
    walkVault(root, listed, files, [&](const DirectoryListing::EntryWithStatus &item, const QString &) {
        const DirectoryListing::Entry &entry = item.entry;
        // Comes before the folder test, so the walk does not enter these folders at all.
        if (isProjectScanSkippedFolderName(entry.name))
            return Step::skip;
        // An entry whose type is not known is not entered; it goes on to the extension test like a
        // file.
        if (entry.typeKnown && entry.isDirectory)
            return Step::descend;
        static const QStringList textKinds{QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("typ"),
                                           QStringLiteral("typst"), QStringLiteral("txt")};
        if (!textKinds.contains(lowerPathExtension(entry.name)))
            return Step::skip;
        // A file whose size could not be had counts as 0 bytes and is therefore not reported.
        if (item.size.value_or(0) > kUnsplitTextLimit) {
            found.append(::vaultRelativePath(root, entry.path));
            if (found.size() >= kOversizedPathLimit)
                return Step::stop;
        }
        return Step::skip;
    });
    return found;
}

// Without a prepared open this reads Typst files on the calling thread. runVaultHealthCheck sends
// the same work to the pool instead.
int BackupTopic::legacyTypstTemplateFileCount() const
{
    const VaultTopic &vault = model().vault();
    if (const PreparedVaultOpen *prepared = vault.preparedOpen())
        return prepared->legacyTypstTemplateFiles;
    return legacyTypstTemplateFileCountIn(vault.projectRoot(), vault.openTreeListings());
}

// Runs on the pool as well as on the calling thread, so it must not touch the model. The per-vault
// cache keeps "1" or "0" for each file, which spares unchanged files a second read.
int BackupTopic::legacyTypstTemplateFileCountIn(const QString &root, const DirectoryListing::RecordedListings *listed)
{
    using DirectoryListing::Step;
    const std::shared_ptr<FileContentCache> cache = FileContentCache::forVault(root);
    const QString kind = FileContentCache::kLegacyTypstTemplate.toString();
    const auto typstFiles = [](const DirectoryListing::Entry &entry) {
        return !entry.isDirectory && isTypstName(entry.name);
    };
    int count = 0;
    walkVault(root, listed, typstFiles, [&](const DirectoryListing::EntryWithStatus &item, const QString &) {
        const DirectoryListing::Entry &entry = item.entry;
        // This walk goes by the vault's hidden names, not by the scan's skipped folders, so it may
        // enter folders the oversized-text walk leaves out, and the other way round.
        if (VaultTopic::hiddenNames.contains(entry.name))
            return Step::skip;
        if (entry.typeKnown && entry.isDirectory)
            return Step::descend;
        if (!isTypstName(entry.name))
            return Step::skip;
        // The answer kept for the stamp the walk saw; else the file is read
        // (under a stamp of its own, taken before the read).
        const QString relative = ::vaultRelativePath(root, entry.path);
        // Without a stamp from the walk there is nothing to match a kept answer against, and the
        // file goes to the cache's computing path below.
        std::optional<QString> legacy = item.stamp ? cache->keptResult(relative, *item.stamp, kind) : std::nullopt;
        if (!legacy) {
            legacy = cache->value(relative, entry.path, kind, [&entry]() -> std::optional<QString> {
                // A file that cannot be read becomes an empty text, finds neither marker and
                // yields "0": it is not counted as legacy.
                const QString text = TextFile::readUtf8(entry.path).valueOr(QString());
                // Legacy means page setup without the template marker. A file with both strings
                // gives "0", one with "#set page(" alone gives "1", and one with neither gives
                // "0".
                const bool old = text.contains(u"#set page(") && !text.contains(u"norvelle-template-start");
                return old ? QStringLiteral("1") : QStringLiteral("0");
            });
        }
        if (legacy == u"1")
            ++count;
        return Step::skip;
    });
    (void)cache->saveIfChanged();
    // The result of the save above is dropped on purpose of the count: it is complete whether or
    // not the answers could be kept for the next check.
    return count;
}

// The complete report in one blocking call, Typst count included; nothing is published.
VaultHealthReport BackupTopic::buildVaultHealthReport()
{
    VaultHealthReport report = buildVaultHealthReportWithoutTypst();
    addLegacyTypstIssue(report, legacyTypstTemplateFileCount());
    return report;
}

// Collects every finding but the Typst count, the one that may need file contents read, so that
// runVaultHealthCheck can publish at once. The order of the checks is the order in the alert,
// whose text is cut after eight lines.
VaultHealthReport BackupTopic::buildVaultHealthReportWithoutTypst()
{
    VaultTopic &vault = model().vault();
    const QString root = vault.projectRoot();
    VaultHealthReport report;
    report.checkedAt = displayTimestampNow();
    report.vaultPath = root;
    auto add = [&report](VaultHealthSeverity severity, const QString &title, const QString &detail) {
        VaultHealthIssue issue;
        issue.severity = severity;
        issue.title = title;
        issue.detail = detail;
        report.issues.append(issue);
    };

    // Each of these is also in standardFolders. That is what justifies "repairable": the fill-in
    // creates it and the next check no longer reports it.
    static const QStringList checkedFolders{QStringLiteral("00_大纲与设定"), QStringLiteral("skills"),
                                            QStringLiteral(".norvelle/settings"),
                                            QStringLiteral(".norvelle/research/items")};
    for (const QString &folder : checkedFolders) {
        // A file standing where the folder belongs counts as missing too.
        if (!DirectoryListing::isDirectory(QDir(root).filePath(folder)))
            add(VaultHealthSeverity::repairable, QStringLiteral("缺少目录 ") + folder,
                QStringLiteral("可一键补齐标准 Norvelle 目录。"));
    }
    // Repairable because ensureProjectFolders creates the manuscript folder under exactly this
    // condition.
    if (model().chapters().manuscriptRootDirectories().isEmpty())
        add(VaultHealthSeverity::repairable, QStringLiteral("缺少正文或卷目录"),
            QStringLiteral("可补齐标准 01_正文卷；已有卷目录不会被强行迁移。"));
    // A warning, not repairable: the fill-in does not choose an outline for the writer.
    if (vault.mainOutlineURL().isEmpty())
        add(VaultHealthSeverity::warning, QStringLiteral("未确认主纲要"),
            QStringLiteral("打开已有 Vault 不会强行迁移；建议选择或新建主纲要。"));
    if (!vaultHasOwnRulePack())
        add(VaultHealthSeverity::repairable, QStringLiteral("缺少项目级规则包"),
            QStringLiteral("可补一个空白本书规则模板；不会覆盖外部规则。"));
    if (model().chapters().chapterIndex().isEmpty())
        add(VaultHealthSeverity::info, QStringLiteral("章节索引为空"), QStringLiteral("刷新文件树或创建章节后会自动建立。"));
    // mid(0, 3) copes with shorter lists: with five paths found the first three are quoted, with
    // one just that one.
    if (const QStringList oversized = oversizedUnsplitTextFiles(); !oversized.isEmpty())
        add(VaultHealthSeverity::warning, QStringLiteral("发现超大文本未拆章"),
            QStringList(oversized.mid(0, 3)).join(u"；") +
                QStringLiteral(" 会被项目扫描跳过；建议走旧稿导入向导拆成章节正文。"));
    return report;
}

// Publishes a report at once and, without a prepared open, lets the pool add the Typst finding
// later. The returned report is the early one and does not receive that addition.
VaultHealthReport BackupTopic::runVaultHealthCheck(const QString &origin)
{
    VaultHealthReport report = buildVaultHealthReportWithoutTypst();
    // Makes a count still running from an earlier check out of date, so its result cannot be added
    // to this report, which may belong to another vault.
    ++m_legacyTypstCheckGeneration;
    m_legacyTypstCheckPending = false;
    const VaultTopic &vault = model().vault();
    if (const PreparedVaultOpen *prepared = vault.preparedOpen()) {
        addLegacyTypstIssue(report, prepared->legacyTypstTemplateFiles);
    } else {
        // The Typst files are read on the pool, through the open's listings while they hold.
        m_legacyTypstCheckPending = true;
        const QString root = vault.projectRoot();
        // Shared ownership keeps the listings alive for the task even if the vault lets go of its
        // own reference meanwhile.
        std::shared_ptr<const DirectoryListing::RecordedListings> listed = vault.sharedOpenTreeListings();
        startDetachedTask<int>(
            this,
            [root, listed = std::move(listed)](const TaskHandle &) {
                return legacyTypstTemplateFileCountIn(root, listed.get());
            },
            whileGenerationIs<int>(m_legacyTypstCheckGeneration,
                                   [this, origin](int legacy) {
                                       // Cleared before the test for zero: a count without
                                       // findings is finished as well.
                                       m_legacyTypstCheckPending = false;
                                       if (legacy <= 0)
                                           return;
                                       // Starts from the published report, so the Typst finding
                                       // joins the ones already shown. The summary below must be
                                       // made before the move, which gives the issues away.
                                       VaultHealthReport counted = lastVaultHealthReport();
                                       addLegacyTypstIssue(counted, legacy);
                                       vaultHealthStatus =
                                           origin + QStringLiteral("：") + vaultHealthSummary(counted.issues);
                                       lastVaultHealthReport = std::move(counted);
                                   }),
            TaskPriority::utility);
    }
    lastVaultHealthReport = report;
    vaultHealthStatus = origin + QStringLiteral("：") + vaultHealthSummary(report.issues);
    // Kept for presentVaultHealthAlertIfNeeded, which rewrites the status line and has no origin
    // of its own.
    m_lastVaultHealthOrigin = origin;
    return report;
}

// Shows the last published report without running a new check, and stays silent when that report
// has no findings.
void BackupTopic::presentVaultHealthAlertIfNeeded()
{
    // The alert shows every finding: a count still on the pool is taken here.
    if (m_legacyTypstCheckPending) {
        // Retires the pool's count before counting here; otherwise the same finding could be
        // appended twice.
        ++m_legacyTypstCheckGeneration;
        m_legacyTypstCheckPending = false;
        VaultHealthReport counted = lastVaultHealthReport();
        const qsizetype before = counted.issues.size();
        addLegacyTypstIssue(counted, legacyTypstTemplateFileCount());
        // Published again only if a finding was added, so observers are not told of a change that
        // did not happen.
        if (counted.issues.size() != before) {
            vaultHealthStatus = m_lastVaultHealthOrigin + QStringLiteral("：") + vaultHealthSummary(counted.issues);
            lastVaultHealthReport = std::move(counted);
        }
    }
    const QList<VaultHealthIssue> &issues = lastVaultHealthReport().issues;
    if (issues.isEmpty())
        return;
    QStringList lines;
    bool repairable = false;
    for (const VaultHealthIssue &issue : issues) {
        // Looks at every issue, also those past the line cap, so the fill-in is offered even when
        // its reason is not among the lines shown.
        repairable = repairable || issue.severity == VaultHealthSeverity::repairable;
        if (lines.size() < kAlertIssueLimit)
            lines.append(QStringLiteral("- ") + issue.title + QStringLiteral("：") + issue.detail);
    }
    // The position in this list is the answer's number: 0 acknowledges, 1 fills in. New buttons
    // belong after these two.
    QStringList buttons{QStringLiteral("知道了")};
    if (repairable)
        buttons.append(QStringLiteral("一键补缺"));
    const int answer = model().userPrompt().alert(UserPrompt::Alert{
        QStringLiteral("Vault 健康检查"),
        QStringLiteral("打开已有 Vault 只做轻量检查：提醒和补缺，不会强行迁移。\n\n") + lines.join(u'\n'), buttons,
        UserPrompt::AlertStyle::Informational});
    if (repairable && answer == 1)
        fillMissingVaultItems();
}

// Repairs in order: folders and stores, rule pack, metadata, then reloads and a new check. The
// first error ends it with both status lines set; what was created before stays, and a later run
// finds it present.
void BackupTopic::fillMissingVaultItems()
{
    VaultTopic &vault = model().vault();
    auto fail = [this](const AppError &error) {
        vaultHealthStatus = QStringLiteral("Vault 补缺失败：") + error.message;
        model().shell().statusText = QStringLiteral("Vault 补缺失败");
    };
    if (Status made = ensureProjectFolders(); !made)
        return fail(made.error());
    if (!vaultHasOwnRulePack()) {
        // The book takes the name of the vault folder: /novels/Dawn gives Dawn.
        if (Status pack = writeBlankBookRulePack(QFileInfo(standardizedPath(vault.projectRoot())).fileName()); !pack)
            return fail(pack.error());
    }
    if (Status saved = vault.saveProjectMetadata(false); !saved)
        return fail(saved.error());
    // The topics still hold what they loaded before the repair. The skills in particular must be
    // reread before the check, or the new pack would be reported missing.
    model().skills().loadSkills();
    model().novelSettings().loadNovelSettings(true);
    model().research().loadResearchLibrary(true);
    vault.refreshFileTree();
    runVaultHealthCheck(QStringLiteral("已补缺"));
    model().shell().statusText = QStringLiteral("Vault 缺项已补齐");
}

// The migration counterpart of fillMissingVaultItems: it reports in migrationStatus, adds the
// entry documents and installs the selected rule pack, but runs no health check.
void BackupTopic::prepareProjectSkeleton()
{
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    const auto fail = [&](const AppError &error) {
        migrationStatus = QStringLiteral("准备项目骨架失败：") + error.message;
        app.shell().statusText = QStringLiteral("项目骨架准备失败");
    };
    // The folder is looked at only once a root is configured; a configured root that is no longer
    // a directory fails the same way.
    if (!vault.hasProjectRootConfigured() || !DirectoryListing::isDirectory(vault.projectRoot()))
        return fail(AppError::make(AppError::Code::NotFound, QStringLiteral("尚未选择小说 Vault")));
    if (Status made = ensureProjectFolders(); !made)
        return fail(made.error());
    // The entry documents migration expects, each written only when absent.
    const auto entryDocument = [](const QString &title, const QStringList &headings) {
        // Title T with headings A and B gives "# T", a blank line, "## A", a blank line, "## B"
        // and a final newline.
        QString text = QStringLiteral("# ") + title + u'\n';
        for (const QString &heading : headings)
            text += QStringLiteral("\n## ") + heading + u'\n';
        return text;
    };
    const std::pair<QString, QString> documents[] = {
        {QStringLiteral("00_大纲与设定/世界与制度总表.md"),
         entryDocument(QStringLiteral("世界与制度总表"), {QStringLiteral("世界规则"), QStringLiteral("社会制度与日常生活"),
                                                   QStringLiteral("正文调用规则")})},
        {QStringLiteral("00_大纲与设定/人物系统总表.md"),
         entryDocument(QStringLiteral("人物系统总表"),
                       {QStringLiteral("主要人物"), QStringLiteral("人物关系与弧光"), QStringLiteral("正文边界")})},
        {QStringLiteral("00_大纲与设定/交接记录.md"),
         entryDocument(QStringLiteral("交接记录"),
                       {QStringLiteral("已确认 canon"), QStringLiteral("未回收钩子"), QStringLiteral("下一步约束")})},
    };
    // The documents go into the outline folder that ensureProjectFolders has just made. An error
    // leaves the earlier ones in place.
    for (const auto &[path, text] : documents) {
        if (Status written = writeFileIfMissing(vault.projectRoot(), path, text); !written)
            return fail(written.error());
    }
    if (Status saved = vault.saveProjectMetadata(true); !saved)
        return fail(saved.error());
    // The installation reports in skillStatus on its own.
    if (app.skills().selectedSkillProfile())
        app.skills().installSelectedRulePackIntoProject();
    // The installation gives no result to test here, so the reloads and the final status follow it
    // either way.
    app.novelSettings().loadNovelSettings(true);
    app.research().loadResearchLibrary(true);
    vault.refreshFileTree();
    migrationStatus = QStringLiteral("项目骨架已准备");
    app.shell().statusText = QStringLiteral("项目已具备迁移结构");
}
