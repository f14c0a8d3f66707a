#include <cerrno>

#include <sys/stat.h>

#include <QFileInfo>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/TextExcerpt.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillPackFolder.h"
#include "skills/SkillPackText.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectStore.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// `folder` and the missing folders above it made inside the vault, unsynced;
// each one made is added to `made`.
Status makeUnsyncedFolder(const QString &root, const QString &folder, QStringList &made)
{
    if (auto inside = VaultFiles::resolve(root, folder); !inside)
        return failure(inside.error());
    QStringList missing;
    for (QString path = folder; !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
         path = deletingLastPathComponent(path))
        missing.prepend(path);
    for (const QString &path : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
            return failure(AppError::fromErrno(errno, u"创建文件夹"_s, path));
        made.append(path);
    }
    return {};
}

// The text a style file stands for in the style pack when it cannot be read.
QString styleFileFallback(const QString &name)
{
    if (name == u"用户写作风格.md")
        return u"# 用户写作风格\n"_s;
    if (name == u"去AI化规则.md")
        return u"# 去 AI 化规则\n"_s;
    if (name == u"长文风格与逻辑.md")
        return defaultLongFormStyleText();
    return u"# 用户写作风格样本\n"_s;
}

QString bookStyleSkillSheet(const QString &packName, const QString &bookName)
{
    return u"---\nname: "_s + packName + u"\ndescription: \""_s + bookName +
           u" writing style, de-AI rules, and long-form argumentative/speculative prose logic. Project-level skill; "
           u"use only inside this vault.\"\n---\n\n# "_s +
           bookName + u" Project Style\n\n"_s + bookStyleSkillFixedLines();
}

} // namespace

QString SkillGrowthTopic::bookStyleSkillFolderURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).skillsFolder() + u'/' +
           model().skills().bookStylePackName();
}

Status SkillGrowthTopic::ensureBookStyleFiles()
{
    return ensureBookStyleFilesIn(model().vault().projectRoot());
}

Status SkillGrowthTopic::ensureBookStyleFilesIn(const QString &root, QStringList *unsyncedWrites)
{
    const QString folder = ProjectVaultPaths(root).outlineAndSettingsFolder();
    if (Status made = unsyncedWrites ? makeUnsyncedFolder(root, folder, *unsyncedWrites)
                                     : VaultFiles::ensureFolder(root, folder);
        !made)
        return made;
    const std::pair<QString, QString> defaults[] = {
        {u"用户写作风格.md"_s, defaultUserWritingStyleText()},
        {u"去AI化规则.md"_s, defaultBookDeAIRulesText()},
        {u"长文风格与逻辑.md"_s, defaultLongFormStyleText()},
    };
    TextFile::WriteOptions options;
    options.syncToDisk = unsyncedWrites == nullptr;
    for (const auto &[name, text] : defaults) {
        const QString path = folder + u'/' + name;
        // Whatever stands at the path is the writer's, a link or an unreadable file included.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        auto written = VaultFiles::writeUtf8Atomically(root, path, text, options);
        if (!written)
            return failure(written.error());
        if (unsyncedWrites)
            unsyncedWrites->append(path);
        // Written after the open's outline pass looked at the folder.
        VaultTopic::keepOutlineScoreOnceSettled(root, path);
    }
    return {};
}

Status SkillGrowthTopic::ensureBookStyleSkillPack()
{
    SkillsTopic &skills = model().skills();
    if (Status moved = skills.normalizeBookStyleSkillPack(); !moved)
        return moved;
    const QString pack = bookStyleSkillFolderURL();
    // The pack lies inside the vault: a skills folder or pack folder that
    // leads elsewhere is refused before anything is read or written.
    const QString root = model().vault().projectRoot();
    if (auto inside = VaultFiles::resolve(root, pack); !inside)
        return failure(inside.error());
    QList<SkillPackFolder::File> files;
    for (const QString &name : bookStyleFileNames()) {
        // Bytes, not texts: a long style file is compared without being decoded.
        const QByteArray text = readBookStyleFileBytes(name).value_or(styleFileFallback(name).toUtf8());
        const QString copy = pack + u'/' + name;
        const QFileInfo info(copy);
        if (info.exists() || info.isSymLink()) {
            if (info.isFile() && !info.isSymLink() && skillFileHoldsUtf8Bytes(copy, text))
                continue;
            // The copy follows the book's style file; what the writer may have
            // put into the copy itself stays recoverable.
            if (auto kept = model().history().backupBeforeOverwrite(copy, u"同步本书风格前"_s); !kept)
                return failure(kept.error());
        }
        files.append({name, text});
    }
    // The pack's SKILL.md is the writer's once it exists: only a missing one
    // is written (its name was set by the normalisation above).
    const QString sheetFile = pack + u"/SKILL.md"_s;
    if (!QFileInfo::exists(sheetFile) && !QFileInfo(sheetFile).isSymLink())
        files.append({u"SKILL.md"_s,
                      bookStyleSkillSheet(skills.bookStylePackName(), skills.currentProjectDisplayName()).toUtf8()});
    if (files.isEmpty())
        return {};
    if (Status made = VaultFiles::ensureFolder(root, pack); !made)
        return made;
    // All files of a rebuilt pack arrive in one step.
    auto written = SkillPackFolder::write(pack, files);
    if (!written)
        return failure(written.error());
    return {};
}

QStringList SkillGrowthTopic::writeBookStyleFilesForOpen(const QString &root, bool synced)
{
    QStringList unsynced;
    const ProjectStore::MetadataRead metadata = ProjectStore::readProjectMetadata(root);
    const QString bookName = metadata.outcome != ProjectMetadataReadOutcome::loaded
                                 ? QString()
                                 : TextUnits::trimmed(metadata.metadata.projectName);
    if (bookName.isEmpty() || !DirectoryListing::isDirectory(root))
        return unsynced;
    if (!ensureBookStyleFilesIn(root, synced ? nullptr : &unsynced))
        return unsynced;
    // The name SkillsTopic::bookStylePackName gives this book.
    const QString packName = SkillsTopic::projectSlugOf(root, bookName) + u"-user-style"_s;
    const ProjectVaultPaths paths(root);
    // Any style pack already there, under whatever name, is the open's to
    // move, rename or bring up to date.
    for (const QString &folder : {paths.skillsFolder(), paths.hiddenSkillsFolder()}) {
        if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink())
            continue;
        const auto entries = DirectoryListing::list(folder, -1, DirectoryListing::Hidden::include);
        if (!entries)
            return unsynced;
        for (const DirectoryListing::Entry &entry : *entries) {
            if (entry.name == packName || entry.name == u"norvelle-user-style" || entry.name.endsWith(u"-user-style"))
                return unsynced;
        }
    }
    const QString pack = paths.skillsFolder() + u'/' + packName;
    if (!VaultFiles::resolve(root, pack))
        return unsynced;
    const QString styleFolder = paths.outlineAndSettingsFolder();
    QList<SkillPackFolder::File> files;
    for (const QString &name : bookStyleFileNames()) {
        std::optional<QByteArray> text;
        if (auto path = VaultFiles::resolve(root, styleFolder + u'/' + name)) {
            if (Result<QByteArray> bytes = readSkillFileUtf8Bytes(*path))
                text = std::move(bytes).value();
        }
        files.append({name, text.value_or(styleFileFallback(name).toUtf8())});
    }
    files.append({u"SKILL.md"_s, bookStyleSkillSheet(packName, bookName).toUtf8()});
    if (synced) {
        if (VaultFiles::ensureFolder(root, pack))
            (void)SkillPackFolder::write(pack, files);
        return unsynced;
    }
    // A new folder of a vault not yet in place: no reader sees it half written.
    if (!makeUnsyncedFolder(root, pack, unsynced))
        return unsynced;
    TextFile::WriteOptions options;
    options.createParentFolders = false;
    options.syncToDisk = false;
    for (const SkillPackFolder::File &file : std::as_const(files)) {
        const QString path = pack + u'/' + file.name;
        if (!VaultFiles::writeAtomically(root, path, file.bytes, options))
            break;
        unsynced.append(path);
    }
    return unsynced;
}

namespace {

// The style file's path inside the vault; none when it leads out of it.
std::optional<QString> bookStyleFilePath(const AppModel &model, const QString &name)
{
    const QString root = model.vault().projectRoot();
    auto path = VaultFiles::resolve(root, ProjectVaultPaths(root).outlineAndSettingsFolder() + u'/' + name);
    if (!path)
        return std::nullopt;
    return std::move(path).value();
}

} // namespace

std::optional<QByteArray> SkillGrowthTopic::readBookStyleFileBytes(const QString &name) const
{
    const auto path = bookStyleFilePath(model(), name);
    if (!path)
        return std::nullopt;
    Result<QByteArray> bytes = readSkillFileUtf8Bytes(*path);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

std::optional<QString> SkillGrowthTopic::bookStyleFileExcerpt(const QString &name, qsizetype head,
                                                              qsizetype tail) const
{
    const std::optional<QByteArray> bytes = readBookStyleFileBytes(name);
    if (!bytes)
        return std::nullopt;
    return TextUnits::headTailExcerptOfUtf8(*bytes, head, tail);
}

namespace {

constexpr qsizetype kShortestStyleSample = 21;
constexpr qsizetype kStyleSampleLength = 8000;

QString styleSampleBlock(const QString &sample)
{
    return u"\n---\n\n## 样本 "_s + displayTimestampNow() + u"\n\n- 证据类型：人工样本\n- 证据权重："_s +
           QString::number(1.0, 'f', 2) + u"/1.00\n- 证据 ID："_s + Hashing::sha256Hex(sample).left(16) +
           u"\n- 反漂移：人工样本优先；AI 只能学习本书的句子节奏、动作密度、留白和判断方式，不能把样本剧情直接升格为 "
           u"canon。\n\n"_s +
           TextUnits::graphemePrefix(sample, kStyleSampleLength);
}

} // namespace

void SkillGrowthTopic::recordUserStyleSample(const QString &text)
{
    const QString sample = TextUnits::trimmed(text);
    if (TextUnits::graphemeCount(sample) < kShortestStyleSample)
        return;
    AIReviewTopic &review = model().aiReview();
    const QString prefix = u"风格样本保存失败："_s;
    VaultTopic &vault = model().vault();
    const QString root = vault.projectRoot();
    if (!vault.hasProjectRootConfigured() || !DirectoryListing::isDirectory(root)) {
        review.comparisonStatus = prefix + u"尚未选择小说 Vault"_s;
        return;
    }
    if (Status ensured = ensureBookStyleFiles(); !ensured) {
        review.comparisonStatus = prefix + ensured.error().message;
        return;
    }
    const QString name = u"用户写作风格样本.md"_s;
    const QString file = ProjectVaultPaths(root).outlineAndSettingsFolder() + u'/' + name;
    const QFileInfo info(file);
    // A new file starts with its heading; an existing one keeps every byte it has.
    const bool fresh = !info.exists() && !info.isSymLink();
    const QString addition = (fresh ? u"# 用户写作风格样本\n"_s : QString()) + styleSampleBlock(sample);
    if (Status appended = VaultFiles::appendText(root, file, addition); !appended) {
        const QString reason = appended.error().code == AppError::Code::NotUtf8
                                   ? QString(name + u" 不是 UTF-8 文本，未追加"_s)
                                   : appended.error().message;
        review.comparisonStatus = prefix + reason;
        return;
    }
    vault.refreshFileTree();
    model().skills().personalStyleStatus = u"已记录人工风格样本"_s;
}
