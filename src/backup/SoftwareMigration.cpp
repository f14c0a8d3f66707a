// The software migration package's records and file steps (no model state).

#include "backup/SoftwareMigration.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/Redactor.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "backup/PackageFiles.h"
#include "backup/PackageNames.h"
#include "backup/UpdateContinuity.h"
#include "backup/WebDAVClient.h"
#include "chapters/ChapterNames.h"
#include "platform/ZipArchive.h"
#include "skills/SkillRecords.h"

using namespace Qt::StringLiterals;

NV_JSON_CODEC_INSTANCE(NORVELLESoftwareMigrationManifest);
NV_JSON_CODEC_INSTANCE(NORVELLEAIConfigMetadataPayload);

NORVELLESoftwareMigrationManifest NORVELLESoftwareMigrationManifest::current()
{
    NORVELLESoftwareMigrationManifest manifest;
    manifest.schemaVersion = 1;
    manifest.packageType = expectedPackageType();
    manifest.appVersion = appShortVersionString();
    manifest.generatedAt = displayTimestampNow();
    // Each entry carries the file or folder name as it stands in the package. The export searches
    // these texts for "skill_growth_queue.json" and "novel_templates/" to drop what is absent, so
    // a rewording must keep both names intact.
    manifest.contains = {u"App 托管规则包目录 skills/"_s, u"App 通用成长队列 skill_growth_queue.json"_s,
                         u"个人小说星球模板目录 novel_templates/"_s, u"界面、编辑、备份和出版偏好 preferences.json"_s,
                         u"AI 配置元数据 ai_config.json"_s};
    manifest.excludes = {
        u"API Key"_s,          u"Brave Search API Key"_s,        u"WebDAV 密码"_s,          u"当前小说 vault"_s,
        u"小说正文和资料库"_s, u"AI prompt/input/output 全文"_s, u"Codex ~/.codex/skills"_s};
    return manifest;
}

QString softwareMigrationPackageFileName()
{
    // The version becomes part of a file name, so it goes through the same sanitizer as other
    // names before it is joined.
    return u"Norvelle-v"_s + ChapterNames::sanitizedFileName(appShortVersionString()) + u"-软件迁移包-"_s +
           packageTimestamp() + u".zip"_s;
}

QString softwareMigrationReadme()
{
    // The export splits this text at line breaks and removes bullets by their content. The lines
    // for the growth queue and the templates must therefore keep their leading "- " and the exact
    // item name, each on a line of its own.
    static const QStringList lines{
        u"# Norvelle 软件迁移包"_s,
        QString(),
        u"这个包用于把 Norvelle 的本机软件层搬到另一台电脑。"_s,
        QString(),
        u"正常在同一台电脑安装新版 Norvelle 不需要导入这个包。App 首次以新版本启动时会自动做更新连续性检查，记录 `update_continuity/latest.json`，并继续读取旧偏好、App 托管 Skills、最近打开的 vault、AI 运行记录、任务中心、Story Bible、Memory Delta 和写作会话。"_s,
        QString(),
        u"包含："_s,
        QString(),
        u"- App 托管规则包：`skills/`"_s,
        u"- App 通用成长队列：`skill_growth_queue.json`"_s,
        u"- 个人小说星球模板：`novel_templates/`"_s,
        u"- 界面、编辑、备份和出版偏好：`preferences.json`"_s,
        u"- AI 配置元数据：`ai_config.json`"_s,
        QString(),
        u"不包含："_s,
        QString(),
        u"- 任意小说 vault、正文、资料库或 Story Bible"_s,
        u"- API Key、Brave Search API Key、WebDAV 密码"_s,
        u"- AI 运行记录全文"_s,
        u"- Codex `~/.codex/skills`"_s,
        QString(),
        u"换电脑的完整顺序建议："_s,
        QString(),
        u"1. 在旧电脑导出“软件迁移包”。"_s,
        u"2. 每本小说分别导出“项目迁移包”或直接复制整个 vault。"_s,
        u"3. 在新电脑先安装 Norvelle，再导入软件迁移包。"_s,
        u"4. 导入或打开各个 vault。"_s,
        u"5. 在本机钥匙串重新填写 API Key、Brave Key 和 WebDAV 密码。"_s,
    };
    return lines.join(u'\n');
}

QString migrationSafeURL(const QString &url)
{
    // The user info is cut out of the URL first, then the redactor works on what remains.
    return Redactor::redact(urlWithoutUserInfo(url));
}

// ---------------------------------------------------------------- the export

namespace {

// The value is encoded completely before the file is touched, so one that cannot be encoded leaves
// nothing at the path.
template <typename T>
Status writeJSONInto(const QString &path, const T &value)
{
    const Result<QJsonValue> encoded = json::toJsonValue(value);
    if (!encoded)
        return failure(encoded.error());
    // The parent folder has to exist already; a missing one is an error here instead of being
    // created.
    const TextFile::WriteOptions options{.createParentFolders = false, .skipIdentical = false};
    if (auto written = TextFile::writeAtomically(path, json::format(*encoded), options); !written)
        return failure(written.error());
    return {};
}

bool isRealFolder(const QString &path)
{
    // isDir() follows links, so a link to a folder would pass without the second test.
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

bool isRealFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

} // namespace

// On success the scratch folder stays on disk and its path is returned, so removing it falls to
// the caller. On failure it is removed here and the error is returned instead.
Result<QString> writeSoftwareMigrationArchive(const NORVELLESoftwareMigrationArchivePayload &payload,
                                              const QString &destination)
{
    const QString scratch = scratchFolderURL(u"NorvelleSoftwareMigration"_s);
    const QString folder = scratch + u"/Norvelle-软件迁移-"_s + payload.packageTimestamp;
    // Failures after this point return through this lambda, so none of them leaves the scratch
    // folder behind. A new step that can fail has to do the same.
    const auto fail = [&scratch](AppError error) -> Result<QString> {
        removeScratchFolder(scratch);
        return failure(std::move(error));
    };
    // errno is read while the argument is built, before the cleanup in fail can change it.
    if (!QDir().mkpath(folder))
        return fail(AppError::fromErrno(errno, u"创建"_s, folder));
    if (auto copied = copyFolderReplacingIfPresent(payload.skillsDirectory, folder + u"/skills"_s); !copied)
        return fail(copied.error());
    // A missing queue is normal and skipped. A link in its place is skipped too, so its target
    // does not end up in the package.
    if (isRealFile(payload.skillGrowthQueueURL)) {
        if (auto copied = copyFileIntoScratch(payload.skillGrowthQueueURL, folder + u"/skill_growth_queue.json"_s);
            !copied)
            return fail(copied.error());
    }
    if (auto copied = copyFolderReplacingIfPresent(payload.novelTemplatesDirectory, folder + u"/novel_templates"_s);
        !copied)
        return fail(copied.error());
    // The manifest and the readme name only what the package holds: a
    // machine without a growth queue or personal templates gives neither.
    QStringList absent;
    // The copies in the scratch folder are tested, not their sources, so the lists describe what
    // is really about to be packed.
    if (!isRealFile(folder + u"/skill_growth_queue.json"_s))
        absent.append(u"skill_growth_queue.json"_s);
    if (!isRealFolder(folder + u"/novel_templates"_s))
        absent.append(u"novel_templates/"_s);
    // A plain substring test. Without a queue, absent holds "skill_growth_queue.json", and the
    // manifest entry "App 通用成长队列 skill_growth_queue.json" matches and goes; with nothing absent,
    // no line matches.
    const auto named = [&absent](const QString &line) {
        return std::any_of(absent.cbegin(), absent.cend(),
                           [&line](const QString &name) { return line.contains(name); });
    };
    NORVELLESoftwareMigrationManifest manifest = payload.manifest;
    manifest.contains.removeIf(named);
    QStringList readmeLines = payload.readme.split(u'\n');
    // Only bullets are candidates, so a sentence that mentions an absent item would stay. Without
    // templates, the bullet with `novel_templates/` goes and the other bullets remain.
    readmeLines.removeIf([&named](const QString &line) { return line.startsWith(u"- "_s) && named(line); });
    if (auto written = writeJSONInto(folder + u"/manifest.json"_s, manifest); !written)
        return fail(written.error());
    if (auto written = writeJSONInto(folder + u"/preferences.json"_s, payload.preferences); !written)
        return fail(written.error());
    if (auto written = writeJSONInto(folder + u"/ai_config.json"_s, payload.aiConfig); !written)
        return fail(written.error());
    const TextFile::WriteOptions options{.createParentFolders = false, .skipIdentical = false};
    if (auto written = TextFile::writeUtf8Atomically(folder + u"/说明.md"_s, readmeLines.join(u'\n'), options);
        !written)
        return fail(written.error());
    // The archive takes the destination's name only once complete: an
    // earlier file there stays as it was when anything fails.
    if (const ZipStatus zipped = makeZipArchive(folder, destination); !zipped)
        return fail(AppError::make(AppError::Code::Io, zipped.error().description));
    return scratch;
}

// ---------------------------------------------------------------- the import

namespace {

AppError notFoundError()
{
    return AppError::make(AppError::Code::NotFound, u"压缩包里没有找到 Norvelle 软件迁移清单。"_s);
}

template <typename T>
Result<T> decodePackageFile(const QString &path)
{
    // An unreadable file keeps the error of the read, while a missing one becomes NotFound with
    // just the file name, so a message does not show the temporary unpack path.
    StoreRead<QByteArray> bytes = readStoreBytes(path);
    if (bytes.unreadable())
        return failure(bytes.error);
    if (bytes.missing())
        return failure(
            AppError::make(AppError::Code::NotFound, QStringLiteral("“%1”不存在").arg(QFileInfo(path).fileName())));
    return decodeStoreBytes<T>(bytes.value, path);
}

// Tells whether a folder is a package root. A linked, unreadable or malformed manifest and one of
// another type all mean no, not an error, so the search can go on past an unrelated manifest.json.
bool holdsPackageManifest(const QString &folder)
{
    const QString manifest = folder + u"/manifest.json"_s;
    if (!isRealFile(manifest))
        return false;
    const Result<NORVELLESoftwareMigrationManifest> decoded =
        decodePackageFile<NORVELLESoftwareMigrationManifest>(manifest);
    return decoded && decoded->packageType == NORVELLESoftwareMigrationManifest::expectedPackageType();
}

// Depth first in name order; hidden entries and links are never entered.
std::optional<QString> findPackageFolder(const QString &folder)
{
    // A followed link could lead out of the unpacked tree or back to a folder above and keep the
    // recursion from ending. Sorting by name makes the choice repeatable when several folders
    // qualify.
    const QStringList children =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &child : children) {
        const QString path = folder + u'/' + child;
        // A child is tested before its own subfolders, and these before its next sibling. With
        // manifests in a/x and b, a fails the test, a/x is found below it, and b is never looked
        // at.
        if (holdsPackageManifest(path))
            return path;
        if (std::optional<QString> found = findPackageFolder(path))
            return found;
    }
    return std::nullopt;
}

} // namespace

Result<QString> locateSoftwareMigrationPackageRoot(const QString &unpacked)
{
    // The search below tests only children, so a package without a top folder has to be recognised
    // here.
    if (holdsPackageManifest(unpacked))
        return unpacked;
    if (std::optional<QString> found = findPackageFolder(unpacked))
        return *found;
    return failure(notFoundError());
}

// Reads and checks the package without changing anything outside it. The manifest is required;
// preferences, AI configuration and queue may be absent, but one that is present and cannot be
// decoded fails the whole read, so a caller learns of it before replacing any local data.
Result<SoftwareMigrationPackageContents> readSoftwareMigrationPackage(const QString &root)
{
    SoftwareMigrationPackageContents contents;
    contents.root = root;
    Result<NORVELLESoftwareMigrationManifest> manifest =
        decodePackageFile<NORVELLESoftwareMigrationManifest>(root + u"/manifest.json"_s);
    if (!manifest)
        return failure(manifest.error());
    // Tested again because root is just a path here and need not come from the search. A readable
    // manifest of another type gets its own message.
    if (manifest->packageType != NORVELLESoftwareMigrationManifest::expectedPackageType())
        return failure(AppError::make(AppError::Code::Other, u"这不是 Norvelle 软件迁移包。"_s));
    contents.manifest = std::move(*manifest);

    // An absent file leaves its field in contents as constructed, which is how a caller can tell
    // that the package did not bring it.
    if (const QString path = root + u"/preferences.json"_s; QFileInfo::exists(path)) {
        Result<NORVELLESoftwarePreferencesPayload> preferences =
            decodePackageFile<NORVELLESoftwarePreferencesPayload>(path);
        if (!preferences)
            return failure(preferences.error());
        contents.preferences = std::move(*preferences);
    }
    if (const QString path = root + u"/ai_config.json"_s; QFileInfo::exists(path)) {
        Result<NORVELLEAIConfigMetadataPayload> aiConfig = decodePackageFile<NORVELLEAIConfigMetadataPayload>(path);
        if (!aiConfig)
            return failure(aiConfig.error());
        contents.aiConfig = std::move(*aiConfig);
    }
    if (const QString path = root + u"/skill_growth_queue.json"_s; QFileInfo::exists(path)) {
        // Read as the queue store reads it, so a queue this machine could
        // not load never replaces a working one.
        if (!isRealFile(path))
            return failure(AppError::make(AppError::Code::NotAFile, u"“skill_growth_queue.json”不是文件"_s));
        // The decoded queue serves only as a test and is dropped; the caller receives the path of
        // the file.
        if (Result<SkillGrowthQueue> queue = decodePackageFile<SkillGrowthQueue>(path); !queue)
            return failure(queue.error());
        contents.skillGrowthQueueFile = path;
    }
    // Unlike a queue that is not a regular file, a link or plain file under either folder name is
    // no error: the part counts as absent.
    if (const QString path = root + u"/skills"_s; isRealFolder(path))
        contents.skillsFolder = path;
    if (const QString path = root + u"/novel_templates"_s; isRealFolder(path))
        contents.novelTemplatesFolder = path;
    return contents;
}

// Moves whatever stands at target aside, then copies source into its place. Returns the path of
// the backup, or an empty string when nothing stood there. The source is copied, not moved, so it
// is still there afterwards.
Result<QString> replaceFolderKeepingBackup(const QString &source, const QString &target, const QString &backupName)
{
    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent))
        return failure(AppError::fromErrno(errno, u"创建"_s, parent));
    QString backup;
    // A dangling link counts as well; the rename moves the link itself and leaves its target
    // alone.
    if (somethingStandsAt(target)) {
        // The backup sits beside the target, so the rename normally stays within one file system
        // and moves no data. For /data/skills and the name "skills-old" it is /data/skills-old.
        backup = parent + u'/' + backupName;
        const QByteArray from = QFile::encodeName(target);
        const QByteArray to = QFile::encodeName(backup);
        // RENAME_NOREPLACE: a backup of the same second is never overwritten.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            // Saved at once, since building the messages below may change errno.
            const int error = errno;
            if (error == EEXIST)
                return failure(AppError::make(AppError::Code::AlreadyExists,
                                              QStringLiteral("备份文件夹“%1”已存在").arg(backupName)));
            return failure(AppError::fromErrno(error, u"备份"_s, target));
        }
    }
    if (Status copied = copyItemReplacing(source, target); !copied) {
        // Puts the old folder back after a failed copy. The rename does not replace either, so if
        // part of the copy still stands at target, the old folder keeps its backup name. The
        // caller gets the error of the copy in both cases.
        if (!backup.isEmpty()) {
            const QByteArray from = QFile::encodeName(backup);
            const QByteArray to = QFile::encodeName(target);
            (void)::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        }
        return failure(copied.error());
    }
    return backup;
}
