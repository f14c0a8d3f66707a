// The book style package: the pure steps (BookStylePackage.h) and the two
// actions of the rules page. The ZIP work runs on the pool; what reaches
// the vault (style files, queue, the rebuilt pack) is written on the main
// thread once the package was read and checked whole.

#include "skills/BookStylePackage.h"

#include <algorithm>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/PackageNames.h"
#include "backup/UpdateContinuity.h"
#include "chapters/ChapterNames.h"
#include "platform/UserPrompt.h"
#include "platform/ZipArchive.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillRecords.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- the pure steps

QString bookStylePackageFolderName(const QString &stamp)
{
    return u"Norvelle-本书风格包-"_s + stamp;
}

QString defaultBookStylePackageFileName(const QString &version, const QString &stamp)
{
    // Only the version passes through sanitizedFileName; the stamp is inserted as given, so
    // callers must pass one that already suits a file name.
    return u"Norvelle-v"_s + ChapterNames::sanitizedFileName(version) + u"-本书风格包-"_s + stamp + u".zip"_s;
}

QByteArray bookStylePackageManifestData(const QString &appVersion, const QString &generatedAt,
                                        const QStringList &contains)
{
    const QJsonObject manifest{
        {u"schemaVersion"_s, 1},
        {u"packageType"_s, u"norvelle-project-style"_s},
        {u"appVersion"_s, appVersion},
        {u"generatedAt"_s, generatedAt},
        {u"contains"_s, QJsonArray::fromStringList(contains)},
    };
    return json::format(manifest);
}

QString bookStylePackageReadme(const QString &stylePackName)
{
    // The list in this text is fixed and does not follow what was packed; the manifest's
    // `contains` names the files really added. Adjacent literals join before the suffix applies,
    // so one _s at the end covers them.
    return u"# Norvelle 本书风格包\n\n"
           u"这个包用于在不同电脑之间迁移当前小说的风格资产：\n\n"
           u"- 本书写作风格\n"
           u"- 本书去 AI 化规则\n"
           u"- 本书长文风格与逻辑\n"
           u"- 本书人工样本\n"
           u"- 当前 vault 的 Skills 自动成长队列\n\n"
           u"它不包含：\n\n"
           u"- 其他小说 vault\n"
           u"- API Key\n"
           u"- WebDAV 密码\n"
           u"- AI 运行记录全文\n\n"
           u"导入后，Norvelle 会重建当前 vault 的 `skills/"_s +
           stylePackName + u"`。"_s;
}

namespace {

// The style files in the order a package names them.
const QStringList &packageStyleNames()
{
    // Import and export share this list, and import compares names exactly, so a renamed entry
    // would no longer be found in older packages. A local static is initialised thread-safely,
    // which matters because the import reads it on the pool while the export uses it on the main
    // thread.
    static const QStringList names{u"用户写作风格.md"_s, u"去AI化规则.md"_s, u"长文风格与逻辑.md"_s,
                                   u"用户写作风格样本.md"_s};
    return names;
}

QString childPath(const QString &folder, QStringView name)
{
    // An empty folder stands for the archive root: without this case "manifest.json" would become
    // "/manifest.json" and match no entry path.
    return folder.isEmpty() ? name.toString() : folder + u'/' + name;
}

QString parentPath(const QString &path)
{
    // "a/b/c" gives "a/b", and "a" gives an empty string, which ends the upward walk in
    // findImportedStyleFolder.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

bool isHiddenArchivePath(const QString &path)
{
    // One dotted part anywhere is enough: "a/.b/c" is hidden, "a.b/c" is not.
    for (const QStringView part : QStringView(path).split(u'/')) {
        if (part.startsWith(u'.'))
            return true;
    }
    return false;
}

} // namespace

bool containsBookStyleFiles(const QSet<QString> &files, const QString &folder)
{
    const QStringList &names = packageStyleNames();
    return std::any_of(names.cbegin(), names.cend(),
                       [&](const QString &name) { return files.contains(childPath(folder, name)); });
}

// Collects the listing into a set of files and a set of folders, then tries candidate folders in a
// fixed order. The first match wins, and style files spread over several folders are not combined.
// It works on the listing alone and reads no entry.
Result<BookStylePackagePlan> findImportedStyleFolder(const QList<ZipEntryInfo> &entries)
{
    // Folder entries count too; exactly 10,000 entries still pass.
    if (entries.size() > kMaxBookStylePackageEntries)
        return failure(AppError::Code::TooLarge, u"压缩包条目超过 %1 个"_s.arg(kMaxBookStylePackageEntries));
    QSet<QString> files;
    QSet<QString> folderSet;
    for (const ZipEntryInfo &entry : entries) {
        if (!entry.isFolder)
            files.insert(entry.path);
        // An archive need not list its folders, so they are derived from the file paths as well:
        // "P/user_style/x.md" adds "P/user_style" and then "P". Without this walk, a ZIP holding
        // only file entries would offer no folder to search.
        for (QString folder = entry.isFolder ? entry.path : parentPath(entry.path); !folder.isEmpty();
             folder = parentPath(folder))
            folderSet.insert(folder);
    }
    const auto planFor = [&](const QString &styleFolder) {
        BookStylePackagePlan plan;
        plan.styleFolder = styleFolder;
        for (const QString &name : packageStyleNames()) {
            if (files.contains(childPath(styleFolder, name)))
                plan.styleNames.append(name);
        }
        // The package's own items lie beside user_style (or beside the style files).
        const QString top = lastPathComponent(styleFolder) == u"user_style" ? parentPath(styleFolder) : styleFolder;
        // A package without a queue is accepted; queueEntry then stays empty and the later steps
        // skip the queue.
        if (const QString queue = childPath(top, kBookStylePackageQueueName); files.contains(queue))
            plan.queueEntry = queue;
        // These are the paths that do not count as left behind. A path may be in the set without
        // being in the package, since the set is only used to filter the files found.
        QSet<QString> taken{childPath(top, u"manifest.json"), childPath(top, u"说明.md")};
        if (!plan.queueEntry.isEmpty())
            taken.insert(plan.queueEntry);
        for (const QString &name : std::as_const(plan.styleNames))
            taken.insert(childPath(styleFolder, name));
        // Counts files, not folders, and a path listed twice counts once because `files` is a set.
        // With two style files, the queue, the manifest, the readme and one picture in the
        // package, the result is 1.
        plan.otherFileCount = std::count_if(files.cbegin(), files.cend(),
                                            [&taken](const QString &file) { return !taken.contains(file); });
        return plan;
    };
    if (containsBookStyleFiles(files, u"user_style"_s))
        return planFor(u"user_style"_s);
    // QSet has no defined order, so without the sort a package with two style folders could yield
    // a different one from run to run.
    QStringList folders(folderSet.cbegin(), folderSet.cend());
    // A walk below the root in path order: a folder before what it holds.
    std::sort(folders.begin(), folders.end());
    for (const QString &folder : std::as_const(folders)) {
        // Folders below a hidden one are skipped too, because the test looks at each part of the
        // path.
        if (isHiddenArchivePath(folder))
            continue;
        // The inner folder is tried first, so "P/user_style" wins over style files lying loose in
        // "P". For an exported package this hits at its top folder, and planFor then finds the
        // queue and manifest beside user_style.
        if (const QString inner = folder + u"/user_style"_s; containsBookStyleFiles(files, inner))
            return planFor(inner);
        if (containsBookStyleFiles(files, folder))
            return planFor(folder);
    }
    return failure(AppError::Code::NotFound, u"没有在压缩包里找到本书风格文件。"_s);
}

QList<SkillGrowthItem> mergedSkillGrowthItems(const QList<SkillGrowthItem> &current,
                                              const QList<SkillGrowthItem> &incoming, qsizetype *changed)
{
    QList<SkillGrowthItem> merged = current;
    // Maps an id to its index in `merged`. The indexes hold because the loop below only appends or
    // replaces in place; sorting has to wait until the loop is done.
    QHash<QString, qsizetype> byID;
    for (qsizetype i = 0; i < merged.size(); ++i)
        byID.insert(merged.at(i).id, i);
    qsizetype count = 0;
    for (const SkillGrowthItem &item : incoming) {
        // An item without an id cannot be matched, so each import would add it again. Only
        // incoming items are filtered; the current ones are kept as they are.
        if (item.destination == SkillGrowthDestination::commonSkill || item.id.isEmpty())
            continue;
        const auto known = byID.constFind(item.id);
        if (known == byID.cend()) {
            // The size before the append is the index the new item gets. Recording it also lets a
            // repeated id within the package meet its first copy: x with time 5, then x with time
            // 7, is added, then replaced, and counts as 2 changes.
            byID.insert(item.id, merged.size());
            merged.append(item);
            ++count;
        } else if (item.updatedAt > merged.at(*known).updatedAt) {
            // The whole item is replaced, not merged field by field. Equal times keep the current
            // item, so importing the same package twice yields no changes the second time.
            merged[*known] = item;
            ++count;
        }
    }
    // The stable sort keeps items equal in both times in their order so far, current ones before
    // added ones.
    std::stable_sort(merged.begin(), merged.end(), [](const SkillGrowthItem &a, const SkillGrowthItem &b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.createdAt > b.createdAt;
    });
    if (changed)
        *changed = count;
    return merged;
}

// ---------------------------------------------------------------- the actions

namespace {

// beginTask stores this name with the task and registerRetryHandlers binds the handler to it; both
// must use the same value or a retry finds no handler.
const QString kExportRetryAction = u"exportBookStylePackage"_s;
// Written into the task's payload at the start of an export and read back by the retry handler.
const QString kExportPathKey = u"path"_s;

AppError zipFailure(const ZipArchiveError &error)
{
    return AppError::make(AppError::Code::Io, error.description);
}

} // namespace

// Touches neither the vault nor the topics, so it can run on the pool; everything the main thread
// needs comes back in the result.
Result<BookStylePackageContent> readBookStylePackage(const QString &archive)
{
    // The headers are listed (and refused on a name that leaves the folder,
    // a link or a device) before any entry's bytes are read.
    auto listing = listZipArchive(archive);
    if (!listing)
        return failure(zipFailure(listing.error()));
    // The whole listing is passed, including files the import would leave behind. The limit is 200
    // MiB (209,715,200 bytes), and a refusal is reported as TooLarge rather than as the Io error
    // zipFailure gives.
    if (ZipStatus within = checkZipUnpackBudget(*listing, archive,
                                                ZipUnpackBudget::capped(u"本书风格包"_s, kMaxBookStylePackageBytes));
        !within)
        return failure(AppError::Code::TooLarge, within.error().description);
    auto plan = findImportedStyleFolder(*listing);
    if (!plan)
        return failure(plan.error());
    BookStylePackageContent content;
    content.plan = std::move(*plan);
    for (const QString &name : std::as_const(content.plan.styleNames)) {
        // A failed read, or a file over 64 MiB, refuses the whole package, whereas a file with the
        // wrong encoding is merely left out.
        auto bytes = readZipEntry(archive, childPath(content.plan.styleFolder, name), kMaxBookStylePackageFileBytes);
        if (!bytes)
            return failure(zipFailure(bytes.error()));
        if (TextFile::isValidUtf8(*bytes))
            content.styleFiles.append({name, std::move(*bytes)});
        else
            content.notUtf8.append(name);
    }
    // The plan names at least one style file, so an empty list here means that all of them failed
    // the UTF-8 test. Past this point styleFiles is never empty, which installImportedStyleFiles
    // relies on when it takes the first one.
    if (content.styleFiles.isEmpty())
        return failure(AppError::Code::NotUtf8,
                       u"包内本书风格文件不是 UTF-8 文本："_s + content.notUtf8.join(u"、"_s));
    if (!content.plan.queueEntry.isEmpty()) {
        auto bytes = readZipEntry(archive, content.plan.queueEntry, kMaxBookStylePackageFileBytes);
        if (!bytes)
            return failure(zipFailure(bytes.error()));
        if (!TextFile::isValidUtf8(*bytes))
            return failure(AppError::Code::NotUtf8, kBookStylePackageQueueName + u" 不是 UTF-8 文本"_s);
        // Decoded here rather than during the install, so that a malformed queue stops the import
        // before any style file is replaced.
        auto queue = json::fromJsonBytes<SkillGrowthQueue>(*bytes);
        if (!queue)
            return failure(AppError::Code::Decode,
                           kBookStylePackageQueueName + u" 无法读取："_s + queue.error().message);
        content.queueItems = std::move(queue->items);
    }
    return content;
}

namespace {

QString withZipSuffix(const QString &path)
{
    return path.endsWith(u".zip"_s, Qt::CaseInsensitive) ? path : path + u".zip"_s;
}

} // namespace

void SkillsTopic::exportBookStylePackage()
{
    const std::optional<QString> chosen = model().userPrompt().chooseZipToSave(
        u"导出 Norvelle 本书风格包"_s, defaultBookStylePackageFileName(appShortVersionString(), packageTimestamp()));
    if (!chosen)
        return;
    exportBookStylePackageTo(withZipSuffix(standardizedPath(*chosen)));
}

// Kept apart from the save dialog so that a retry can run it with the stored path. The vault is
// prepared and the entries collected first; only the archive writing goes to the detached task.
void SkillsTopic::exportBookStylePackageTo(const QString &destination)
{
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    // Captures locals by reference, so it may only be used before this function returns; the
    // completion callback below reports its errors itself.
    const auto failed = [&](const QString &description) {
        personalStyleStatus = u"导出本书风格包失败："_s + description;
        app.shell().promptText = description;
    };
    // The root is tested on disk as well, since a configured folder may have been moved or
    // deleted.
    if (!vault.hasProjectRootConfigured() || !QFileInfo(vault.projectRoot()).isDir())
        return failed(u"尚未选择小说 Vault"_s);

    // The package carries the files as they are now: the style files made
    // where missing, the queue written, the style pack brought in step.
    const SkillFileReads::Scope reads;
    SkillGrowthTopic &growth = app.skillGrowth();
    if (Status ensured = growth.ensureBookStyleFiles(); !ensured)
        return failed(ensured.error().message);
    if (auto written = growth.writeSkillGrowthQueueFiles(); !written)
        return failed(written.error().message);
    if (Status synced = growth.ensureBookStyleSkillPack(); !synced)
        return failed(synced.error().message);

    const QString root = vault.projectRoot();
    const ProjectVaultPaths paths(root);
    // The explicit folder entry puts user_style into the archive even when no style file is added.
    QList<ZipEntrySource> entries{ZipEntrySource::folderEntry(u"user_style"_s)};
    QStringList contains;
    // Adds one vault file under its archive path and notes its plain name for the manifest. A
    // missing file counts as success and is not noted.
    const auto add = [&](const QString &file, const QString &entry, const QString &name) -> Status {
        // exists() follows links and is false for a broken one; the second test sends such a link
        // on to be resolved instead of passing it over as missing.
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
            return {};
        // A file (or a folder on its way) leading out of the vault is refused;
        // the archive layer refuses a link itself.
        auto resolved = VaultFiles::resolve(root, file);
        if (!resolved)
            return failure(resolved.error());
        entries.append(ZipEntrySource::fileEntry(entry, *resolved));
        contains.append(name);
        return {};
    };
    for (const QString &name : packageStyleNames()) {
        if (Status added = add(paths.outlineAndSettingsFolder() + u'/' + name, u"user_style/"_s + name, name);
            !added)
            return failed(added.error().message);
    }
    const QString queueName = kBookStylePackageQueueName.toString();
    if (Status added = add(paths.skillGrowthQueueFile(), queueName, queueName); !added)
        return failed(added.error().message);
    // One clock reading serves both the manifest and the top folder's name, so the two agree.
    const QDateTime now = Clock::now();
    // Has to come after the add calls, because the manifest takes `contains` as it stands now.
    entries.append(ZipEntrySource::bytesEntry(
        u"manifest.json"_s, bookStylePackageManifestData(appShortVersionString(), displayTimestamp(now), contains)));
    entries.append(ZipEntrySource::bytesEntry(u"说明.md"_s, bookStylePackageReadme(bookStylePackName()).toUtf8()));
    const QString top = bookStylePackageFolderName(formatTimestamp(now, u"yyyyMMdd_HHmmss"_s));

    TaskCenterTopic &center = app.taskCenter();
    // The payload carries the destination so that a retry can export to the same place without
    // asking again.
    const QString taskID = center.beginTask(NORVELLETaskKind::other, u"导出本书风格包"_s, QString(), QString(),
                                            kExportRetryAction, {{kExportPathKey, destination}});
    personalStyleStatus = u"正在后台导出本书风格包..."_s;
    // The archive is written beside the chosen file and takes its name only
    // when complete: a failure leaves an earlier file there as it was.
    startDetachedTask<Status>(
        this,
        [top, entries, destination](const TaskHandle &) -> Status {
            if (ZipStatus zipped = makeZipArchive(top, entries, destination); !zipped)
                return failure(zipFailure(zipped.error()));
            return {};
        },
        [this, destination, taskID](const Status &outcome) {
            TaskCenterTopic &tasks = model().taskCenter();
            if (!outcome) {
                personalStyleStatus = u"导出本书风格包失败："_s + outcome.error().message;
                model().shell().promptText = outcome.error().message;
                tasks.failTask(taskID, outcome.error().message, std::nullopt);
                return;
            }
            personalStyleStatus = u"已导出本书风格包："_s + lastPathComponent(destination);
            // Reads the status back so that the task list and the rules page show the same text.
            tasks.completeTask(taskID, personalStyleStatus());
        },
        TaskPriority::userInitiated);
}

void SkillsTopic::importBookStylePackage()
{
    const std::optional<QString> chosen = model().userPrompt().chooseZipToOpen(u"导入 Norvelle 本书风格包"_s);
    if (!chosen)
        return;
    importBookStylePackageFrom(standardizedPath(*chosen));
}

void SkillsTopic::importBookStylePackageFrom(const QString &archive)
{
    VaultTopic &vault = model().vault();
    // Captures `this` by value, not locals by reference, because a copy goes into the completion
    // callback, which runs after this function has returned.
    const auto failed = [this](const QString &description) {
        personalStyleStatus = u"导入本书风格包失败："_s + description;
        model().shell().promptText = description;
    };
    if (!vault.hasProjectRootConfigured() || !QFileInfo(vault.projectRoot()).isDir())
        return failed(u"尚未选择小说 Vault"_s);
    // A copy of the root as it is now, compared in the callback with the root open by then.
    const QString root = vault.projectRoot();
    personalStyleStatus = u"正在读取本书风格包..."_s;
    startDetachedTask<Result<BookStylePackageContent>>(
        this, [archive](const TaskHandle &) { return readBookStylePackage(archive); },
        [this, root, failed](const Result<BookStylePackageContent> &content) {
            if (!content)
                return failed(content.error().message);
            // The package was chosen for the vault open then.
            if (model().vault().projectRoot() != root)
                return failed(u"Vault 已切换，未导入"_s);
            if (Status installed = installImportedStyleFiles(*content); !installed)
                return failed(installed.error().message);
        },
        TaskPriority::userInitiated);
}

// Writes the style files, merges the queue, then brings the style pack and the views in step. An
// error returns at once and earlier steps are not rolled back: files already written stay, with
// the differing versions they replaced in the history.
Status SkillsTopic::installImportedStyleFiles(const BookStylePackageContent &content)
{
    AppModel &app = model();
    const QString root = app.vault().projectRoot();
    const QString folder = ProjectVaultPaths(root).outlineAndSettingsFolder();
    SkillGrowthTopic &growth = app.skillGrowth();

    for (const auto &[name, bytes] : content.styleFiles) {
        const QString path = folder + u'/' + name;
        auto resolved = VaultFiles::resolveForWriting(root, path);
        if (!resolved)
            return failure(resolved.error());
        // The book's own version stays recoverable.
        if (QFileInfo::exists(*resolved) && VaultFiles::readBytes(root, path).valueOr(QByteArray()) != bytes) {
            // A failed backup stops the import before this file is overwritten. Identical content
            // needs no backup; a file that cannot be read compares as empty and so differs from
            // any non-empty import.
            if (auto kept = app.history().backupBeforeOverwrite(*resolved, u"导入本书风格包前"_s); !kept)
                return failure(kept.error());
        }
        if (auto written = VaultFiles::writeAtomically(root, path, bytes); !written)
            return failure(written.error());
    }
    if (!content.queueItems.isEmpty()) {
        qsizetype changed = 0;
        QList<SkillGrowthItem> merged =
            mergedSkillGrowthItems(growth.skillGrowthQueue().items, content.queueItems, &changed);
        // With nothing added or replaced, the queue and its files stay untouched, even if the
        // merge sorted the items differently.
        if (changed > 0) {
            // A copy for the rollback below; it must be taken before modify() replaces the items.
            const SkillGrowthQueue before = growth.skillGrowthQueue();
            growth.skillGrowthQueue.modify([&merged](SkillGrowthQueue &queue) { queue.items = std::move(merged); });
            // Not written: the queue stays what its files hold.
            if (auto written = growth.writeSkillGrowthQueueFiles(); !written) {
                growth.skillGrowthQueue = before;
                return failure(written.error());
            }
            growth.skillGrowthQueueLoadSignature = growth.skillGrowthQueueSignature();
        }
    }
    {
        // The block limits the read scope to these steps, so it has ended before the file tree is
        // refreshed.
        const SkillFileReads::Scope reads;
        // Runs after the import's own writes, so only style files that neither the package nor the
        // vault supplied are created; the pack is then synced with the complete set.
        if (Status ensured = growth.ensureBookStyleFiles(); !ensured)
            return ensured;
        if (Status synced = growth.ensureBookStyleSkillPack(); !synced)
            return synced;
        growth.loadSkillGrowthQueue(true);
        loadSkills();
    }
    // Replaced files leave the listing as it was: only what follows their
    // content is refreshed then, else the whole tree.
    app.vault().refreshFileTreeAfterSaving(folder + u'/' + content.styleFiles.constFirst().first);

    QString status = u"已导入本书风格包（%1 个风格文件）"_s.arg(content.styleFiles.size());
    // Style files left out for their encoding are not in this number, as the plan counts them as
    // taken; they are named separately below. The pack has been rebuilt in both cases, but the
    // text mentions it only when no other files were left behind.
    status += content.plan.otherFileCount > 0
                  ? u"，包内其他 %1 个文件未导入"_s.arg(content.plan.otherFileCount)
                  : u"，并重建本书风格规则包"_s;
    if (!content.notUtf8.isEmpty())
        status += u"；"_s + content.notUtf8.join(u"、"_s) + u" 不是 UTF-8 文本，未导入"_s;
    personalStyleStatus = status;
    return {};
}

void SkillsTopic::registerRetryHandlers(TaskCenterTopic &center)
{
    // A returned text says why the retry could not start. An empty optional only means the export
    // was handed on: exportBookStylePackageTo reports its own outcome and, once its checks pass,
    // begins a new task.
    center.registerRetryHandler(kExportRetryAction, [this](const NORVELLETaskRecord &task) -> std::optional<QString> {
        const QString destination = task.payload.value(kExportPathKey);
        if (destination.isEmpty())
            return u"无法重试：缺少导出位置"_s;
        exportBookStylePackageTo(destination);
        return std::nullopt;
    });
}
