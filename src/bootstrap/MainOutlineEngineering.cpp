#include "bootstrap/MainOutlineEngineering.h"

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "bootstrap/EngineeringDocuments.h"
#include "bootstrap/OutlineExtraction.h"
#include "bootstrap/OutlineSettingCandidates.h"
#include "bootstrap/ProjectSkillPack.h"
#include "editor/EditorTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kSummaryLimit = 240;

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
    if (outlineURL.isEmpty() || editor.selectedURL().isEmpty() ||
        standardizedPath(editor.selectedURL()) != standardizedPath(outlineURL) || !editor.isDirty())
        return true;
    editor.saveCurrentFile();
    return !editor.isDirty();
}

QString readFailureText(const AppError &error)
{
    return error.code == AppError::Code::NotUtf8 ? u"文件不是 UTF-8 文本"_s : error.message;
}

} // namespace

QString engineeringProjectTitle(const AppModel &model, const QString &outline)
{
    const QString vaultName = vaultFolderName(model);
    const QString outlineTitle = outlineTitleOf(model, outline);
    if (!vaultName.isEmpty() && !isGenericProjectsFolderName(vaultName))
        return vaultName;
    return outlineTitle.isEmpty() ? vaultName : outlineTitle;
}

QString engineeringTitleNote(const QString &projectTitle, const QString &outlineTitle)
{
    const QString project = TextUnits::trimmed(projectTitle);
    const QString outline = TextUnits::trimmed(outlineTitle);
    if (project.isEmpty() || outline.isEmpty() || project == outline)
        return {};
    return u" · 检测到主纲要标题与 vault 名不同，已按 vault 名生成"_s;
}

OutlineEnrichmentPreviewFile previewFileEntry(const AppModel &model, const EngineeringDocument &document)
{
    OutlineEnrichmentPreviewFile entry;
    entry.relativePath = document.relativePath;
    const QString root = model.vault().projectRoot();
    const QString target = vaultPathByText(root, document.relativePath);
    const bool present = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    if (!present) {
        entry.operation = u"新建"_s;
    } else if (document.writeOnlyWhenMissing) {
        entry.operation = u"保留现有"_s;
        entry.note = u"已有交接记录由定稿流程续写，构建不会覆盖。"_s;
        return entry;
    } else {
        const QString old = VaultFiles::readUtf8(root, document.relativePath).valueOr(QString());
        entry.operation =
            TextUnits::trimmedView(old) == TextUnits::trimmedView(document.content) ? u"无变化"_s : u"备份后覆盖"_s;
    }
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

OutlineEnrichmentPreview makeOutlineEnrichmentPreview(const AppModel &model, const QString &outlineURL,
                                                      const QString &outline)
{
    OutlineEnrichmentPreview preview;
    preview.sourceRelativePath = model.vault().vaultRelativePath(outlineURL);
    preview.projectTitle = engineeringProjectTitle(model, outline);
    preview.skillSlug = projectSkillFolderName(model);
    preview.titleNote = engineeringTitleNote(preview.projectTitle, outlineTitleOf(model, outline));
    preview.files = previewFileEntries(
        model, engineeringDocuments(outline, preview.sourceRelativePath, preview.projectTitle));
    for (const OutlineSettingCandidate &candidate : outlineSettingCandidates(outline)) {
        OutlineEnrichmentSettingPreview setting;
        setting.kind = candidate.kind;
        setting.title = candidate.title;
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
    const QString outline = TextUnits::trimmed(*read);
    if (outline.isEmpty()) {
        vault.mainOutlineStatus = u"主纲要还是空的，请先填入详细内容"_s;
        shell.statusText = u"主纲要为空"_s;
        return;
    }
    vault.outlineEnrichmentPreview = makeOutlineEnrichmentPreview(model, url, outline);
    vault.showingOutlineEnrichmentPreview = true;
    vault.mainOutlineStatus = u"主纲要工程化预览已生成"_s;
}

void buildMainOutlineEngineering(AppModel &model)
{
    // Until the project engineering is built nothing is written; the preview
    // stays open, as after a build that failed.
    model.vault().mainOutlineStatus = QStringLiteral("项目工程构建尚未接入");
    model.shell().statusText = QStringLiteral("项目工程构建尚未接入，未写入任何文件");
}
