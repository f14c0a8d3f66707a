// Copying the selected rule pack into the vault's skills folder, so that the
// book carries its rules when the vault moves.

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/SharedRecords.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "skills/SkillSlug.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Serves both as the target of the pre-copy backup and as the test after the copy for whether the
// sheet still has to be written.
const QString kPackSheetFile = u"SKILL.md"_s;

// A folder an earlier installation moved aside: "<name>.bak-yyyyMMdd-HHmmss[-n]".
bool isMovedAsideName(const QString &name)
{
    // Only the end of the name is tested, so whatever stands before ".bak-" does not matter. The
    // stamp must be eight digits, a hyphen and six digits; "rules.bak-old" does not match and is
    // copied like a normal item.
    static const QRegularExpression pattern(u"\\.bak-\\d{8}-\\d{6}(-\\d+)?$"_s);
    return pattern.match(name).hasMatch();
}

// Asked only for the items directly inside the pack folder. copyFolderInto does not consult it, so
// these names are not filtered deeper down.
bool isSkippedPackItem(const QString &name)
{
    return name == u".DS_Store"_s || name.endsWith(u".bak"_s) || isMovedAsideName(name);
}

// Used by both copy loops, which stop on an item of unknown type rather than treat it as a link.
AppError unreadableType(const QString &relative)
{
    return AppError::make(AppError::Code::Io, u"无法读取规则包中 %1 的类型"_s.arg(relative));
}

// Moves the vault folder `relative` aside to "<name>.bak-<time>" beside it.
Status moveFolderAside(const QString &root, const QString &relative)
{
    const Result<QString> from = VaultFiles::resolve(root, relative);
    if (!from)
        return failure(from.error());
    // The stamp is taken once for all attempts, so only the number changes: "x.bak-<stamp>", then
    // "x.bak-<stamp>-2", up to "-50". isMovedAsideName recognises both forms, so the two must
    // change together.
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    for (int attempt = 1; attempt <= 50; ++attempt) {
        QString aside = relative + u".bak-"_s + stamp;
        if (attempt > 1)
            aside += u'-' + QString::number(attempt);
        const Result<QString> to = VaultFiles::resolve(root, aside);
        if (!to)
            return failure(to.error());
        Status moved = TextFile::moveWithoutReplacing(*from, *to);
        // Only a name already taken leads to another attempt. Success and every other error return
        // at once, since a new name would not cure them.
        if (moved || moved.error().code != AppError::Code::AlreadyExists)
            return moved;
    }
    return failure(AppError::Code::AlreadyExists, u"无法为 %1 找到备份名称"_s.arg(relative));
}

// Copies the real folder `source` to the vault folder `relative`: regular
// files and real folders only, links named in `skippedLinks`.
Status copyFolderInto(const QString &root, const QString &source, const QString &relative, QStringList &skippedLinks)
{
    // The walk below reports nothing that is checked here, so an unreadable source has to be
    // caught first, before the target folder is created.
    if (!DirectoryListing::list(source, 0))
        return failure(AppError::Code::Io, u"无法读取规则包文件夹 %1"_s.arg(source));
    if (Status made = VaultFiles::ensureFolder(root, relative); !made)
        return made;
    // Shared with the callback by reference: it holds the first failure, and the value returned at
    // the end is the outcome of the whole walk.
    Status result;
    DirectoryListing::walk(
        source,
        [&](const DirectoryListing::Entry &entry, const QString &below) {
            // Once something has failed, later entries turn back here, so nothing more is copied
            // and the first error is not overwritten.
            if (!result)
                return false;
            const QString target = relative + u'/' + below;
            // Tested before the kind of entry, because an unknown type could otherwise pass for a
            // link and be skipped without an error.
            if (!entry.typeKnown) {
                result = failure(unreadableType(target));
                return false;
            }
            if (entry.isDirectory) {
                result = VaultFiles::ensureFolder(root, target);
                return bool(result);
            }
            // Catches whatever is neither a folder nor a regular file. It is listed under its
            // target path and the copy goes on, so a skipped entry is not a failure.
            if (!entry.isRegularFile) {
                skippedLinks.append(target);
                return false;
            }
            result = VaultFiles::copyInto(root, target, entry.path);
            return false;
        },
        DirectoryListing::Hidden::include);
    return result;
}

} // namespace

QString SkillsTopic::rulePackFolderSlug(const QString &name)
{
    return skillSlugCore(name);
}

// Merges the pack into `destination` one top-level item at a time; existing files with no
// counterpart in the source stay. The first failure returns at once, and items already copied
// remain in place.
Status SkillsTopic::copySkillFolderContents(const QString &source, const QString &destination,
                                            QStringList &skippedLinks)
{
    AppModel &app = model();
    const QString root = app.vault().projectRoot();
    if (Status made = VaultFiles::ensureFolder(root, destination); !made)
        return made;
    const std::optional<QList<DirectoryListing::Entry>> items = DirectoryListing::list(source);
    if (!items)
        return failure(AppError::Code::Io, u"无法读取规则包文件夹 %1"_s.arg(source));
    for (const DirectoryListing::Entry &item : *items) {
        if (isSkippedPackItem(item.name))
            continue;
        const QString target = destination + u'/' + item.name;
        if (!item.typeKnown)
            return failure(unreadableType(target));
        // Decided before the target is looked at, so a skipped link causes no backup or move of
        // what stands under its name.
        if (!item.isDirectory && !item.isRegularFile) {
            skippedLinks.append(target);
            continue;
        }
        const Result<QString> resolved = VaultFiles::resolve(root, target);
        if (!resolved)
            return failure(resolved.error());
        // What stands at the target is kept: a folder moved aside whole, a
        // file in the backups (a replaced file is replaced atomically).
        if (DirectoryListing::isDirectory(*resolved)) {
            // Applies whether the incoming item is a folder or a file. After the move the name is
            // free, so old and new contents never mix inside one folder.
            if (Status moved = moveFolderAside(root, target); !moved)
                return moved;
        } else if (QFileInfo(*resolved).exists() || QFileInfo(*resolved).isSymLink()) {
            // Reached for a dangling link too: QFileInfo::exists() follows links and is false for
            // one, hence the added isSymLink() test.
            if (auto kept = app.history().backupBeforeOverwrite(*resolved, u"覆盖项目Skill附件前"_s); !kept)
                return failure(kept.error());
            // A folder cannot be created where a file stands, so the file goes once its backup has
            // succeeded. An incoming file needs no removal, as copyInto replaces it.
            if (item.isDirectory) {
                if (Status removed = VaultFiles::remove(root, target); !removed)
                    return removed;
            }
        }
        Status copied = item.isDirectory ? copyFolderInto(root, item.path, target, skippedLinks)
                                         : VaultFiles::copyInto(root, target, item.path);
        if (!copied)
            return copied;
    }
    return {};
}

void SkillsTopic::installSelectedRulePackIntoProject()
{
    AppModel &app = model();
    const std::optional<SkillProfile> pack = selectedSkillProfile();
    if (!pack) {
        skillStatus = u"请先选择规则包"_s;
        return;
    }
    const QString slug = rulePackFolderSlug(pack->name.isEmpty() ? skillDisplayTitle(*pack) : pack->name);
    if (slug.isEmpty()) {
        skillStatus = u"Skill 名称无法生成项目目录"_s;
        return;
    }
    // Puts the fixed short status and the detailed reason in two different places. It returns
    // void, which lets the checks below write `return failed(...)`.
    const auto failed = [&](const QString &description) {
        skillStatus = u"本书规则包安装失败"_s;
        app.shell().promptText = description;
    };
    const QString root = app.vault().projectRoot();
    if (!app.vault().hasProjectRootConfigured() || !DirectoryListing::isDirectory(root))
        return failed(u"尚未选择小说 Vault"_s);

    // The same folder in two forms: `folder` is vault-relative for VaultFiles, `destination` is
    // absolute for the comparison with `source` and for selectSkill.
    const QString folder = u"skills/"_s + slug;
    const QString destination = standardizedPath(root) + u'/' + folder;
    const QString source = standardizedPath(QFileInfo(pack->url).absolutePath());
    const QString shown = folder + u'/';
    // Copying a folder onto itself would move its subfolders aside just before reading them, so an
    // installed pack is only selected. Both paths are standardized first, as the comparison is by
    // text.
    if (source == destination) {
        selectSkill(destination + u'/' + kPackSheetFile);
        skillStatus = u"当前规则包已在项目内："_s + shown;
        return;
    }

    const Result<QString> sheet = VaultFiles::resolve(root, folder + u'/' + kPackSheetFile);
    if (!sheet)
        return failed(sheet.error().message);
    if (QFileInfo::exists(*sheet)) {
        if (auto kept = app.history().backupBeforeOverwrite(*sheet, u"覆盖项目Skill前"_s); !kept)
            return failed(kept.error().message);
    }
    QStringList skippedLinks;
    if (Status copied = copySkillFolderContents(source, folder, skippedLinks); !copied)
        return failed(copied.error().message);
    // Still absent when the source folder has no regular SKILL.md to copy and none stood here
    // before; the body held by the selected profile is written then.
    if (!QFileInfo::exists(*sheet)) {
        if (auto written = VaultFiles::writeUtf8Atomically(root, folder + u'/' + kPackSheetFile, pack->body); !written)
            return failed(written.error().message);
    }
    // The list is reloaded before the selection, so that the new copy can be found by its path.
    loadSkills();
    selectSkill(destination + u'/' + kPackSheetFile);
    app.vault().refreshFileTree();
    skillStatus = u"已完整复制到项目："_s + shown;
    // A link could point at a private file: it is never copied, and named.
    if (!skippedLinks.isEmpty())
        app.shell().promptText = u"规则包中的链接未复制："_s + skippedLinks.join(u"、"_s);
}
