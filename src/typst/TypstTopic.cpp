/*
 * Connects the template functions with the open document, the stored preferences and one resident
 * compiler. The compile queue reaches that compiler through a callback, and the compiler is
 * stopped when the vault's root changes or the topic is destroyed. A new template is stored, saved
 * with the preferences and then applied to the open document, which schedules a compile or marks
 * the preview as out of date. Settings must be set before the template, because a template counts
 * as custom when it differs from the one the current settings generate.
 */
#include "typst/TypstTopic.h"

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "typst/TypstCompileQueue.h"
#include "typst/TypstResidentCompiler.h"
#include "platform/PreferenceStore.h"
#include "vault/VaultTopic.h"
#include "typst/TypstBookPreferences.h"
#include "vault/PreferencesTopic.h"

namespace {

const QString kTemplateCodeKey = QStringLiteral("tovi.typst.templateCode");
const QString kPreviousCustomTemplateKey = QStringLiteral("tovi.typst.templateCode.previousCustom");

// The template reaches the open document: it is a Typst source or previewed as a book.
bool templateReachesOpenDocument(const EditorTopic &editor)
{
    return editor.openDocumentFormat() == EditorDocumentKind::typst ||
           editor.effectivePreviewRenderer() == EditorPreviewRenderer::typst;
}

} // namespace

TypstTopic::TypstTopic(AppModel &model)
    : Topic(model)
    , m_compileQueue(std::make_unique<TypstCompileQueue>(this))
    , m_residentCompiler(std::make_shared<TypstResidentCompiler>())
{
    // The callback holds its own share of the compiler and does not touch the topic, so the
    // compiler lives at least as long as the callback.
    m_compileQueue->setCompile([resident = m_residentCompiler](const TypstRenderRequest &request) {
        return resident->compile(request);
    });
    // The compiler belongs to the vault it was started for: closing or
    // switching the vault ends it.
    VaultTopic &vault = model.vault();
    // Recorded before connecting, so that the first change signal already has a root to compare
    // with.
    m_residentVault = vault.projectRoot();
    connect(&vault, &Topic::changed, this, [this](const PublishedBase *property) {
        VaultTopic &current = this->model().vault();
        // The signal reports other vault properties too, and a root set again to the same folder
        // must not cost the warm child.
        if (property != &current.projectRoot || current.projectRoot() == m_residentVault)
            return;
        m_residentVault = current.projectRoot();
        // Waits until the child has ended, and a compile running at that moment fails. The next
        // request starts a child for the new folder.
        m_residentCompiler->stop();
    });
}

// Stopping is explicit because the queue's callback shares ownership: releasing this topic's
// pointer alone need not destroy the compiler.
TypstTopic::~TypstTopic()
{
    // No compiler outlives the program, even while a compile of it runs.
    m_residentCompiler->stop();
}

TypstTopic::NormalizedDocument TypstTopic::normalizeTypstDocument(const QString &text, const QString &title) const
{
    if (TextUnits::isBlank(text))
        return {defaultTypstDocument(title), true, true};
    const auto range = managedTemplateRange(text);
    // A source without a managed block is handed back untouched. The two flags tell whether the
    // text has a managed block and whether it differs from the input.
    if (!range)
        return {text, false, false};
    QString normalized = text;
    // Only the block's range is replaced, so the text around it survives. An older unmarked
    // template is exchanged for a marked block in the same step.
    normalized.replace(range->first, range->second - range->first, normalizedManagedTemplate(typstTemplateCode()));
    const bool changed = normalized != text;
    return {std::move(normalized), true, changed};
}

QString TypstTopic::defaultTypstDocument(const QString &title) const
{
    // The title is escaped because it lands in markup: "C#" becomes the heading "= C\#", where a
    // bare "#" would start Typst code.
    return normalizedManagedTemplate(typstTemplateCode()) + QStringLiteral("\n\n= ") + escapeTypstText(title) +
           QStringLiteral("\n\n雨水冲刷着街道，主角在小巷中狂奔。\n\n#scene-break()\n\n"
                          "审讯室内，灯光刺眼。警官推开门走了进来。");
}

QString TypstTopic::managedChapterSource(const QString &body) const
{
    return typstChapterDraftSource(body, typstTemplateCode());
}

void TypstTopic::applyTypstTemplateToCurrentDocument()
{
    EditorTopic &editor = model().editor();
    ShellTopic &shell = model().shell();
    const bool isTypst = editor.openDocumentFormat() == EditorDocumentKind::typst;
    const bool hasTypstPreview = editor.effectivePreviewRenderer() == EditorPreviewRenderer::typst;
    const bool realtime = model().preferences().typstCompileTrigger() == TypstCompileTrigger::realtime;
    if (!templateReachesOpenDocument(editor))
        return;
    // The document is not Typst source but is previewed through Typst, so its text stays as it is
    // and only the preview has to follow.
    if (!isTypst) {
        shell.statusText = QStringLiteral("Typst 模板已同步到预览");
    } else if (currentTypstDocumentUsesManagedTemplate()) {
        const QString source = editor.currentEditorSourceText();
        if (source == editor.cachedFileContent) {
            shell.statusText = QStringLiteral("Typst 模板已同步");
        } else {
            // Nothing is written to disk here; the new text is put in the cache and the document
            // marked as changed, which leaves the writing to a save.
            editor.cachedFileContent = source;
            editor.richContentChangedSinceSave = true;
            editor.isDirty = true;
            shell.statusText = QStringLiteral("Typst 模板已同步，保存后写入当前文件");
        }
        if (!hasTypstPreview)
            return;
    } else {
        // The writer's own source is never rewritten. It returns early, so without realtime
        // compiling the status and revision below stay as they were.
        shell.statusText = QStringLiteral("当前 Typst 主文档未接管 Norvelle 出版模板；源码保持原样");
        if (hasTypstPreview && realtime)
            scheduleRealtimeTypstCompile();
        return;
    }
    if (realtime) {
        scheduleRealtimeTypstCompile();
    } else {
        typstCompileStatus = QStringLiteral("排版设置已更新，生成预览后生效");
        // Counting up gives a new value each time, even when the status text is the same as
        // before.
        typstCompileRevision = typstCompileRevision() + 1;
    }
}

void TypstTopic::applyTypstBookPreset(TypstBookPreset preset)
{
    if (preset == TypstBookPreset::custom)
        return;
    PreferenceStore &store = model().preferenceStore();
    // A template that is not the one the settings generate was edited by
    // hand; it is kept before the preset's template replaces it.
    const bool replacesCustom = normalizedManagedTemplate(typstTemplateCode()) !=
                                normalizedManagedTemplate(managedTypstTemplate(typstBookSettings()));
    // Has to happen before the assignments below overwrite the template. There is a single backup
    // slot, so a later backup replaces this one.
    if (replacesCustom)
        store.setValue(kPreviousCustomTemplateKey, typstTemplateCode());
    typstBookPreset = preset;
    typstBookSettings = presetSettings(preset);
    // While this is set, commitTypstTemplateCode does not switch the preset to custom. It is
    // cleared at the very end, so a return added in between would leave later hand edits unmarked.
    isApplyingTypstBookPreset = true;
    typstTemplateCode = managedTypstTemplate(typstBookSettings());
    saveTypstBookSettings(store, typstBookSettings());
    saveTypstTemplateCode();
    model().preferences().savePreferences();
    QString status = QStringLiteral("已应用成书模板：") + rawValue(preset);
    if (replacesCustom)
        status += QStringLiteral("；原自定义模板已备份为 ") + kPreviousCustomTemplateKey;
    model().shell().statusText = status;
    if (templateReachesOpenDocument(model().editor()))
        applyTypstTemplateToCurrentDocument();
    isApplyingTypstBookPreset = false;
}

void TypstTopic::resetTypstBookSettings()
{
    typstBookPreset = TypstBookPreset::readingCopy;
    typstBookSettings = presetSettings(TypstBookPreset::readingCopy);
    // Generated from the settings just assigned, so the commit below finds them equal and keeps
    // the preset. Unlike applyTypstBookPreset, no backup of the former template is made.
    typstTemplateCode = managedTypstTemplate(typstBookSettings());
    saveTypstBookSettings(model().preferenceStore(), typstBookSettings());
    commitTypstTemplateCode();
}

void TypstTopic::commitTypstTemplateCode()
{
    commitTypstTemplateCode(PreferenceSaveReport::announce);
}

void TypstTopic::commitTypstTemplateCode(PreferenceSaveReport report)
{
    // Compares the raw text without normalizing, so even an added blank line makes the preset
    // custom.
    if (!isApplyingTypstBookPreset && typstTemplateCode() != managedTypstTemplate(typstBookSettings()))
        typstBookPreset = TypstBookPreset::custom;
    saveTypstTemplateCode();
    model().preferences().savePreferences(report);
    if (templateReachesOpenDocument(model().editor()))
        applyTypstTemplateToCurrentDocument();
}

void TypstTopic::saveTypstTemplateCode()
{
    // Reaches the store only; both callers follow it with savePreferences.
    model().preferenceStore().setValue(kTemplateCodeKey, typstTemplateCode());
}

QString TypstTopic::typstBookPresetDescription() const
{
    return rawValue(typstBookPreset()) + QStringLiteral("：") + typstBookPresetSummary(typstBookPreset());
}


std::optional<QString> TypstTopic::writersTypstTemplateCode() const
{
    // An empty result means the template is blank or generated. Otherwise the writer's code is
    // returned as typed, without markers added.
    if (isGeneratedTypstTemplate(typstTemplateCode(), typstBookSettings()))
        return std::nullopt;
    return typstTemplateCode();
}
