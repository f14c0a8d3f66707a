#include "typst/TypstTopic.h"

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"

TypstTopic::TypstTopic(AppModel &model)
    : Topic(model)
{}

TypstTopic::NormalizedDocument TypstTopic::normalizeTypstDocument(const QString &text, const QString &title) const
{
    if (TextUnits::isBlank(text))
        return {defaultTypstDocument(title), true, true};
    const auto range = managedTemplateRange(text);
    if (!range)
        return {text, false, false};
    QString normalized = text;
    normalized.replace(range->first, range->second - range->first, normalizedManagedTemplate(typstTemplateCode()));
    const bool changed = normalized != text;
    return {std::move(normalized), true, changed};
}

QString TypstTopic::defaultTypstDocument(const QString &title) const
{
    return normalizedManagedTemplate(typstTemplateCode()) + QStringLiteral("\n\n= ") + escapeTypstText(title) +
           QStringLiteral("\n\n雨水冲刷着街道，主角在小巷中狂奔。\n\n#scene-break()\n\n"
                          "审讯室内，灯光刺眼。警官推开门走了进来。");
}

QString TypstTopic::managedChapterSource(const QString &body) const
{
    return typstChapterDraftSource(body, typstTemplateCode());
}

QString TypstTopic::typstBookPresetDescription() const
{
    return rawValue(typstBookPreset()) + QStringLiteral("：") + typstBookPresetPurpose(typstBookPreset());
}

// ---------------------------------------------------------------- not built yet
// The book preview compiler comes with the typesetting subsystem; until then
// the preview state is reset for each document and a compile request only
// reports what it would start.

void TypstTopic::refreshTypstPreviewState(bool initial)
{
    Q_UNUSED(initial);
    typstCompileTask.cancel();
    typstPreviewURL = QString();
    const auto renderer = model().editor().effectivePreviewRenderer();
    if (!renderer)
        typstCompileStatus = QStringLiteral("书籍预览未启用");
    else if (*renderer == EditorPreviewRenderer::markdown)
        typstCompileStatus = QStringLiteral("Markdown 预览");
    else
        typstCompileStatus = model().editor().selectedURL().isEmpty() ? QStringLiteral("没有打开章节稿")
                                                                      : QStringLiteral("书籍预览待生成");
    typstCompileRevision = typstCompileRevision() + 1;
}

void TypstTopic::scheduleTypstCompile() {}

void TypstTopic::compileBookPreview(bool saveFirst)
{
    EditorTopic &editor = model().editor();
    if (editor.selectedURL().isEmpty()) {
        typstCompileStatus = QStringLiteral("没有打开章节稿");
        return;
    }
    if (editor.effectivePreviewRenderer() != EditorPreviewRenderer::typst) {
        typstCompileStatus = QStringLiteral("当前文件没有使用书籍预览");
        return;
    }
    if (saveFirst && editor.isDirty()) {
        editor.saveCurrentFile();
        if (editor.isDirty())
            return;
    }
    typstCompileTask.cancel();
    typstCompileStatus = QStringLiteral("正在生成书籍预览...");
}
