/*
 * Turns the vault's main outline into the project's files, either as a preview that lists what
 * would happen to each file or as a build that writes them. Both first save the outline if it is
 * open with edits, then read it from disk and derive the same title and document list. The preview
 * compares each document with the vault; the build checks every target, then writes documents,
 * settings, skill pack and metadata in that order and stops at the first failure. Results are
 * reported through the vault and shell status lines, not return values. The rules in
 * previewFileEntry and writeEngineeringFileIn must agree, or the preview announces something the
 * build does not do.
 */
#include "bootstrap/MainOutlineEngineering.h"

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/EngineeringDocuments.h"
#include "bootstrap/OutlineExtraction.h"
#include "bootstrap/OutlineSettingCandidates.h"
#include "bootstrap/ProjectSkillPack.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kSummaryLimit = 240;

// Names of a folder that holds projects rather than of one novel; engineeringProjectTitle passes
// them over when the outline has a title. The comparison is case-sensitive.
bool isGenericProjectsFolderName(const QString &name)
{
    return name == u"NorvelleProjects" || name == u"NORVELLEProjects" ||
           name == lastPathComponent(defaultProjectsFolder());
}

QString vaultFolderName(const AppModel &model)
{
    return TextUnits::trimmed(lastPathComponent(standardizedPath(model.vault().projectRoot())));
}

QString outlineTitleOf(const AppModel &model, const QString &outline)
{
    return TextUnits::trimmed(outlineDocumentTitle(outline, vaultFolderName(model)));
}

// The open outline saved when it has edits; false when it still has them.
bool saveOpenOutline(AppModel &model, const QString &outlineURL)
{
    EditorTopic &editor = model.editor();
    // Nothing to save counts as success, an empty URL included, so callers must test for a missing
    // outline themselves. Both paths are standardized so that two spellings of one file still
    // match.
    if (outlineURL.isEmpty() || editor.selectedURL().isEmpty() ||
        standardizedPath(editor.selectedURL()) != standardizedPath(outlineURL) || !editor.isDirty())
        return true;
    editor.saveCurrentFile();
    // The dirty flag is the measure of success. Callers read the outline from disk next, so edits
    // that stayed in the editor would be left out of the result.
    return !editor.isDirty();
}

QString readFailureText(const AppError &error)
{
    return error.code == AppError::Code::NotUtf8 ? u"文件不是 UTF-8 文本"_s : error.message;
}

} // namespace

// The vault's own name wins over the outline's title. A vault folder "长夜" with an outline titled
// "长夜总纲" gives "长夜"; a folder "NorvelleProjects" gives "长夜总纲", and its own name only if the
// outline has no title.
QString engineeringProjectTitle(const AppModel &model, const QString &outline)
{
    const QString vaultName = vaultFolderName(model);
    const QString outlineTitle = outlineTitleOf(model, outline);
    if (!vaultName.isEmpty() && !isGenericProjectsFolderName(vaultName))
        return vaultName;
    return outlineTitle.isEmpty() ? vaultName : outlineTitle;
}

// Empty when either title is blank or both are equal. When the outline's title was itself taken as
// the project title the two match, so no note claims that the vault name was used.
QString engineeringTitleNote(const QString &projectTitle, const QString &outlineTitle)
{
    const QString project = TextUnits::trimmed(projectTitle);
    const QString outline = TextUnits::trimmed(outlineTitle);
    if (project.isEmpty() || outline.isEmpty() || project == outline)
        return {};
    return u" · 检测到主纲要标题与 vault 名不同，已按 vault 名生成"_s;
}

// Foretells what writeEngineeringFileIn would do with this document, without writing anything.
OutlineEnrichmentPreviewFile previewFileEntry(const AppModel &model, const EngineeringDocument &document)
{
    OutlineEnrichmentPreviewFile entry;
    entry.relativePath = document.relativePath;
    const QString root = model.vault().projectRoot();
    const QString target = vaultPathByText(root, document.relativePath);
    // QFileInfo::exists follows links and is false for a dangling one; the second test makes such
    // a link count as present. The writer uses the same test.
    const bool present = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    if (!present) {
        entry.operation = u"新建"_s;
    } else {
        // A file that cannot be read as UTF-8 counts as empty here, so it is normally listed as
        // different and due for a backup and overwrite.
        const QString old = VaultFiles::readUtf8(root, document.relativePath).valueOr(QString());
        // Space at either end is ignored, because the writer trims the content and adds a line
        // break of its own.
        const bool same = TextUnits::trimmedView(old) == TextUnits::trimmedView(document.content);
        if (!same && document.writeOnlyWhenMissing) {
            // The handoff record grows with every finalized chapter; the build keeps it.
            entry.operation = u"保留现有"_s;
            entry.note = u"已有交接记录由定稿流程续写，构建不会覆盖。"_s;
            return entry;
        }
        entry.operation = same ? u"无变化"_s : u"备份后覆盖"_s;
    }
    // The note depends on finding either of these exact wordings in the content. If the generated
    // wording changes, these strings have to follow, or a placeholder is announced as extracted
    // text.
    const bool placeholder = document.content.contains(u"主纲中没有明确抽取到这一类规则"_s) ||
                             document.content.contains(u"主纲要中没有明确抽取到这一类规则"_s);
    entry.note = placeholder ? u"主纲要信息不足，会生成待补占位。"_s : u"将写入主纲要抽取内容。"_s;
    return entry;
}

QList<OutlineEnrichmentPreviewFile> previewFileEntries(const AppModel &model,
                                                       const QList<EngineeringDocument> &documents)
{
    QList<OutlineEnrichmentPreviewFile> entries;
    entries.reserve(documents.size());
    for (const EngineeringDocument &document : documents)
        entries.append(previewFileEntry(model, document));
    return entries;
}

// Only reads and compares; the caller stores and shows the result. `outline` is expected trimmed
// and not empty, as previewMainOutlineEngineering passes it.
OutlineEnrichmentPreview makeOutlineEnrichmentPreview(const AppModel &model, const QString &outlineURL,
                                                      const QString &outline)
{
    OutlineEnrichmentPreview preview;
    preview.sourceRelativePath = model.vault().vaultRelativePath(outlineURL);
    preview.projectTitle = engineeringProjectTitle(model, outline);
    preview.skillSlug = projectSkillFolderName(model);
    preview.titleNote = engineeringTitleNote(preview.projectTitle, outlineTitleOf(model, outline));
    // The same three arguments the build passes to engineeringDocuments, so both work from one
    // list of files.
    preview.files = previewFileEntries(
        model, engineeringDocuments(outline, preview.sourceRelativePath, preview.projectTitle));
    for (const OutlineSettingCandidate &candidate : outlineSettingCandidates(outline)) {
        OutlineEnrichmentSettingPreview setting;
        setting.kind = candidate.kind;
        setting.title = candidate.title;
        // A candidate without an excerpt is still listed, so that the writer sees which settings
        // the outline does not cover yet.
        if (candidate.excerpt.isEmpty()) {
            setting.status = u"主纲要信息不足"_s;
            setting.summary = u"预览阶段未抽到明确内容；生成时不会写入空候选。"_s;
        } else {
            setting.status = u"有主纲要摘录"_s;
            setting.summary = TextUnits::graphemePrefix(candidate.excerpt, kSummaryLimit);
        }
        preview.settings.append(setting);
    }
    return preview;
}

void previewMainOutlineEngineering(AppModel &model)
{
    VaultTopic &vault = model.vault();
    ShellTopic &shell = model.shell();
    const QString url = vault.mainOutlineURL();
    // Saving comes first because the outline is read from disk below. With no outline chosen this
    // returns true and the next test reports it.
    if (!saveOpenOutline(model, url)) {
        vault.mainOutlineStatus = u"主纲要保存失败，未生成工程预览"_s;
        return;
    }
    if (url.isEmpty()) {
        vault.mainOutlineStatus = u"请先选择或创建主纲要 md"_s;
        shell.statusText = u"缺少主纲要"_s;
        return;
    }
    const Result<QString> read = TextFile::readUtf8(url);
    if (!read) {
        const QString reason = readFailureText(read.error());
        vault.mainOutlineStatus = u"主纲要预览失败："_s + reason;
        shell.statusText = u"主纲要预览失败"_s;
        shell.promptText = reason;
        return;
    }
    // Trimming first makes an outline of nothing but spaces and line breaks count as empty.
    const QString outline = TextUnits::trimmed(*read);
    if (outline.isEmpty()) {
        vault.mainOutlineStatus = u"主纲要还是空的，请先填入详细内容"_s;
        shell.statusText = u"主纲要为空"_s;
        return;
    }
    // The preview is stored before the flag that shows it, so the sheet does not open on an
    // earlier one.
    vault.outlineEnrichmentPreview = makeOutlineEnrichmentPreview(model, url, outline);
    vault.showingOutlineEnrichmentPreview = true;
    vault.mainOutlineStatus = u"主纲要工程化预览已生成"_s;
}

QString engineeringBackupLabel()
{
    return u"主纲要构建前"_s;
}

// Ties writeEngineeringFileIn to the open vault and to its history, where the old version is kept
// under the backup label. Only an error of the backup is passed on; its value is not needed.
Status writeEngineeringFile(AppModel &model, const EngineeringDocument &document, QStringList &written)
{
    return writeEngineeringFileIn(
        model.vault().projectRoot(), document, written, [&model](const QString &path) -> Status {
            if (auto kept = model.history().backupBeforeOverwrite(path, engineeringBackupLabel()); !kept)
                return failure(kept.error());
            return Status();
        });
}

// Writes one document unless the vault already has it. A path enters `written` only after a real
// write, so a kept or unchanged file returns success without being counted. It knows only the root
// and the callback, so it can run without an AppModel.
Status writeEngineeringFileIn(const QString &root, const EngineeringDocument &document, QStringList &written,
                              const KeepBeforeReplacing &keep)
{
    const Result<QString> target = VaultFiles::resolveForWriting(root, document.relativePath);
    if (!target)
        return failure(target.error());
    const bool present = QFileInfo::exists(*target) || QFileInfo(*target).isSymLink();
    // Tested before the content is compared: such a file is left alone once it exists, whatever it
    // holds.
    if (present && document.writeOnlyWhenMissing)
        return {};
    // The file ends in exactly one line break, however the document's content ended.
    const QString content = TextUnits::trimmed(document.content) + u'\n';
    if (present) {
        const QString old = VaultFiles::readUtf8(root, document.relativePath).valueOr(QString());
        // Without this, each rebuild from an unchanged outline would back up and rewrite every
        // file.
        if (TextUnits::trimmedView(old) == TextUnits::trimmedView(content))
            return {};
        // The old version is kept before it is replaced. If keeping it fails, the function returns
        // here and the file is untouched.
        if (Status kept = keep(*target); !kept)
            return kept;
    }
    if (auto wrote = VaultFiles::writeUtf8Atomically(root, document.relativePath, content); !wrote)
        return failure(wrote.error());
    written.append(document.relativePath);
    return {};
}

namespace {

// Every folder the build writes into, and every file it writes, checked
// before anything is written: a folder or a file reached through a link that
// leads out of the vault, or a folder standing where a file goes, stops the
// build. (A link inside the vault at a file is replaced by the atomic write.)
Status checkBuildTargets(const AppModel &model, const QList<EngineeringDocument> &documents,
                         const QString &packFolder)
{
    const QString root = model.vault().projectRoot();
    // Fixed folders of the build; the parents of each document are added to them below.
    QStringList folders{u"00_大纲与设定"_s, u"AI_指令集"_s, u".norvelle"_s, u".norvelle/settings"_s,
                        u".norvelle/research"_s, u".norvelle/research/items"_s, u"skills"_s, packFolder};
    QStringList files;
    for (const EngineeringDocument &document : documents) {
        files.append(document.relativePath);
        // Walks up from the file to the root: "a/b/c.md" adds "a/b", then "a", and stops at the
        // empty path.
        for (QString folder = relativeFolderPath(document.relativePath); !folder.isEmpty();
             folder = relativeFolderPath(folder)) {
            if (!folders.contains(folder))
                folders.append(folder);
        }
    }
    // The files of the skill pack, which are not among the documents. A file added to the pack has
    // to be added here too, or it is written without this check.
    for (const QString &name : {u"SKILL.md"_s, u"Synopsis.md"_s, u"工作流.md"_s, u"提示词库.md"_s, u"检查清单.md"_s,
                                u"参考资料.md"_s})
        files.append(packFolder + u'/' + name);
    for (const QString &folder : std::as_const(folders)) {
        if (!VaultFiles::resolve(root, folder))
            return failure(AppError::Code::PermissionDenied, folder + u" 经链接指向 vault 外，未写入"_s);
    }
    for (const QString &file : std::as_const(files)) {
        if (!VaultFiles::resolve(root, file))
            return failure(AppError::Code::PermissionDenied, file + u" 经链接指向 vault 外，未写入"_s);
        // isDir follows links, so a link to a folder inside the vault stops the build as well.
        if (QFileInfo(vaultPathByText(root, file)).isDir())
            return failure(AppError::Code::NotAFile, file + u" 是文件夹，未写入"_s);
    }
    return {};
}

} // namespace

// Runs the whole build on the caller's thread. There is no rollback: a failure leaves the files
// already written in place, and the next run skips those whose content still matches.
void buildProjectFromMainOutline(AppModel &model)
{
    VaultTopic &vault = model.vault();
    ShellTopic &shell = model.shell();
    SkillsTopic &skills = model.skills();
    const QString url = vault.mainOutlineURL();
    if (!saveOpenOutline(model, url)) {
        vault.mainOutlineStatus = u"主纲要保存失败，未构建工程"_s;
        shell.statusText = u"主纲要构建失败"_s;
        return;
    }
    if (url.isEmpty()) {
        vault.mainOutlineStatus = u"请先选择或创建主纲要 md"_s;
        shell.statusText = u"缺少主纲要"_s;
        return;
    }
    // Returns void, so `return fail(...)` below reports the reason and leaves the build in one
    // statement.
    auto fail = [&vault, &shell](const QString &reason) {
        vault.mainOutlineStatus = u"从主纲要构建失败："_s + reason;
        shell.statusText = u"主纲要构建失败"_s;
        shell.promptText = reason;
    };
    const Result<QString> read = TextFile::readUtf8(url);
    if (!read)
        return fail(readFailureText(read.error()));
    const QString outline = TextUnits::trimmed(*read);
    if (outline.isEmpty()) {
        vault.mainOutlineStatus = u"主纲要还是空的，请先填入详细内容"_s;
        shell.statusText = u"主纲要为空"_s;
        return;
    }

    const QString sourcePath = vault.vaultRelativePath(url);
    // Set before the metadata is saved further down; a later failure does not put the old path
    // back.
    vault.mainOutlineRelativePath = sourcePath;
    const QString projectTitle = engineeringProjectTitle(model, outline);
    const QString outlineTitle = outlineTitleOf(model, outline);
    const QString folderName = projectSkillFolderName(model);
    const QList<EngineeringDocument> documents = engineeringDocuments(outline, sourcePath, projectTitle);

    // Has to come before ensureProjectFolders, the first step that may create something, so that a
    // refused target leaves the vault as it was.
    if (Status checked = checkBuildTargets(model, documents, u"skills/"_s + folderName); !checked)
        return fail(checked.error().message);
    if (Status made = model.backup().ensureProjectFolders(); !made)
        return fail(made.error().message);
    QStringList written;
    for (const EngineeringDocument &document : documents) {
        if (Status wrote = writeEngineeringFile(model, document, written); !wrote)
            return fail(wrote.error().message);
    }
    if (auto merged = mergeOutlineSettingCandidates(model.novelSettings(), outline); !merged)
        return fail(merged.error().message);
    // Gets the same `written` list, so the files it adds there are part of the number in the final
    // status line.
    if (Status pack = writeProjectSkillPack(model, folderName, projectTitle, outline, sourcePath, written); !pack)
        return fail(pack.error().message);
    if (Status saved = vault.saveProjectMetadata(false); !saved)
        return fail(saved.error().message);

    // Loaded again only now, when the pack is on disk; before that the list could not contain a
    // newly made one to select.
    skills.loadSkills();
    // The slashes on both sides keep a folder "novel" from matching "novel-2". The first skill
    // that matches by name or path is selected.
    const QString packPath = u"/skills/"_s + folderName + u'/';
    for (const SkillProfile &skill : skills.skills()) {
        if (skill.name == folderName || skill.url.contains(packPath)) {
            skills.selectSkill(skill.id);
            break;
        }
    }
    model.novelSettings().loadNovelSettings(true);
    model.research().loadResearchLibrary(true);
    vault.refreshFileTree();

    // autoBuildProjectFromDetectedOutline recognises success by the beginning of this line, so its
    // wording has to change in both places.
    vault.mainOutlineStatus = u"已从主纲要构建工程 · "_s + QString::number(written.size()) + u" 个文件"_s +
                              engineeringTitleNote(projectTitle, outlineTitle);
    skills.skillScaffoldStatus = u"已生成 vault 专属写作系统：skills/"_s + folderName;
    shell.statusText = u"小说工程已从主纲要构建"_s;
    // Reached only on success; after a failure an open preview stays open.
    vault.showingOutlineEnrichmentPreview = false;
}

// Returns whether a build was started, not whether it succeeded. A vault without a main outline,
// or with a rule pack of its own, is left alone.
bool autoBuildProjectFromDetectedOutline(AppModel &model)
{
    if (model.vault().mainOutlineURL().isEmpty() || model.backup().vaultHasOwnRulePack())
        return false;
    buildProjectFromMainOutline(model);
    // A failed build's status begins differently, for example with "从主纲要构建失败", so its own shell
    // message is not overwritten.
    if (model.vault().mainOutlineStatus().startsWith(u"已从主纲要构建工程"_s))
        model.shell().statusText = u"已检测到主纲要，并自动生成小说工程"_s;
    return true;
}
