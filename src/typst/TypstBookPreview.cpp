// The book preview of the open document: renderer switch, reset, triggers,
// the compile through the per-document queue, and the engine check.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "chapters/ChapterNames.h"
#include "editor/EditorTopic.h"
#include "typst/TypstBookSource.h"
#include "typst/TypstCompileQueue.h"
#include "typst/TypstCompiler.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

QString baseNameOf(const QString &url)
{
    // Only the last suffix goes, so "ch1.draft.md" gives "ch1.draft". A dot at position 0 doesn't
    // count, which keeps a name such as ".notes" from becoming empty.
    QString name = QFileInfo(url).fileName();
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
        name.truncate(dot);
    return name;
}

// The compiler refuses a file the source asks for whose real path lies
// outside the vault ("…: error: 文件的真实位置在项目文件夹之外，已拒绝读取：<path>");
// the status names that refusal, so the writer sees why nothing was made.
QString failedCompileStatus(const QString &diagnostics)
{
    static const QString marker = QStringLiteral("error: ");
    for (const QString &line : TextUnits::splitAtLineBreaks(diagnostics)) {
        // Cutting after the marker drops the location in front of the message. The first line
        // holding both the marker and the refusal text wins; other diagnostics give only the
        // general failure line.
        const qsizetype at = line.indexOf(marker);
        if (at >= 0 && line.contains(QStringLiteral("已拒绝读取：")))
            return QStringLiteral("书籍预览生成失败：") + line.mid(at + marker.size());
    }
    return QStringLiteral("书籍预览生成失败");
}

} // namespace

void TypstTopic::setEditorPreviewRenderer(EditorPreviewRenderer renderer)
{
    EditorTopic &editor = model().editor();
    // Choosing the renderer already set ends here, so it neither cancels a compile nor saves the
    // session.
    if (editor.editorPreviewRendererOverride() == renderer)
        return;
    // The observer brings the live text along with the assignment.
    if (editor.isPlainFileWithAutomaticRenderer())
        editor.editorText = editor.richTextBridge.plainText();
    editor.editorPreviewRendererOverride = renderer;
    editor.syncRichTextBridgeFromEditorText();
    // Must follow the assignment of the override, because the reset reads the effective renderer
    // to pick the URL and status.
    resetTypstPreviewForCurrentFile(true);
    editor.refreshEditorModeStatus();
    editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}

// Brings the preview fields in line with the current file and renderer. The renderer is optional,
// which gives three cases: Markdown, none, and Typst; only the last gets an output URL.
void TypstTopic::resetTypstPreviewForCurrentFile(bool compileIfRealtime)
{
    EditorTopic &editor = model().editor();
    // The earlier compile is cancelled before the fields are rewritten, as it belongs to the
    // previous file or renderer.
    typstCompileTask.cancel();
    const auto renderer = editor.effectivePreviewRenderer();
    if (renderer == EditorPreviewRenderer::markdown) {
        typstPreviewURL = QString();
        typstCompileStatus = QStringLiteral("Markdown 预览");
    } else if (!renderer) {
        typstPreviewURL = QString();
        typstCompileStatus = QStringLiteral("书籍预览未启用");
    } else {
        const QString document = editor.selectedURL();
        // The path is known before anything is compiled, so it may name a PDF of an earlier
        // compile or no file yet; the status says that a new one is still to be made.
        typstPreviewURL = typstPreviewOutputURL(document);
        typstCompileStatus = document.isEmpty() ? QStringLiteral("没有打开章节稿") : QStringLiteral("书籍预览待生成");
    }
    // The output path of a document stays the same between compiles, so the URL alone can't show
    // that the preview changed. The revision grows on each reset for that reason.
    typstCompileRevision = typstCompileRevision() + 1;
    if (renderer == EditorPreviewRenderer::typst && compileIfRealtime &&
        model().preferences().typstCompileTrigger() == TypstCompileTrigger::realtime)
        scheduleRealtimeTypstCompile();
}

QString TypstTopic::typstPreviewOutputURL(const QString &sourceURL) const
{
    if (sourceURL.isEmpty())
        return {};
    // The base name keeps the file recognizable and the key keeps it distinct: "a/ch1.md" and
    // "b/ch1.md" both start with "ch1_" but end in different keys.
    QString name = ChapterNames::sanitizedFileName(baseNameOf(sourceURL));
    if (name.isEmpty())
        name = QStringLiteral("document");
    // The same key as the document's auto-draft: its vault-relative path.
    return ProjectVaultPaths(model().vault().projectRoot()).typstPreviewFolder() + u'/' + name + u'_' +
           model().editor().autosaveKey(sourceURL) + QStringLiteral(".pdf");
}

QString TypstTopic::typstPreviewSourceText(const QString &text, const QString &title) const
{
    const EditorTopic &editor = model().editor();
    // A Typst document is compiled as it stands unless it uses the managed template, in which case
    // its text is wrapped first. Every other format is turned into a book of one chapter below.
    if (editor.openDocumentFormat() == EditorDocumentKind::typst)
        return currentTypstDocumentUsesManagedTemplate() ? managedChapterSource(text) : text;
    // The title page names the book when its name is known.
    std::optional<TypstBookFrontMatter> frontMatter;
    // A project name of nothing but whitespace counts as unknown and leaves the front matter
    // unset.
    if (const QString book = TextUnits::trimmed(model().vault().projectMetadata().projectName); !book.isEmpty())
        frontMatter = TypstBookFrontMatter{book, std::nullopt, std::nullopt};
    return typstBookSource({TypstBookChapter{title, text}}, typstBookSettings(), writersTypstTemplateCode(),
                           frontMatter);
}

void TypstTopic::scheduleRealtimeTypstCompile()
{
    if (model().editor().effectivePreviewRenderer() != EditorPreviewRenderer::typst)
        return;
    typstCompileStatus = QStringLiteral("书籍预览排队中...");
    // The waiting task and the compile share typstCompileTask, so a reset or a direct compile also
    // withdraws a wait. The argument false compiles without saving the file.
    restartDelayedTask(typstCompileTask, this, kRealtimeCompileDelay, [this] { compileBookPreview(false); });
}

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
    // A document still dirty after the save means that the save didn't complete, so the request
    // ends without compiling or touching the preview's status.
    if (saveFirst && editor.isDirty()) {
        editor.saveCurrentFile();
        if (editor.isDirty())
            return;
    }
    const QString document = editor.selectedURL();
    const ProjectVaultPaths paths(model().vault().projectRoot());
    TypstRenderRequest request;
    request.sourceURL = document;
    // The live text is used rather than the file on disk, so a realtime compile includes edits not
    // yet saved.
    request.sourceText = typstPreviewSourceText(editor.liveEditorText, baseNameOf(document));
    request.outputURL = typstPreviewOutputURL(document);
    request.projectRoot = model().vault().projectRoot();
    request.fontPaths = typstFontPaths();
    request.packageDirectory = paths.typstPackagesFolder();
    request.packageCacheDirectory = paths.typstCacheFolder();

    // The old handle is cancelled before the field takes the new one. When the realtime delay led
    // here, that old handle is the delay's own.
    typstCompileTask.cancel();
    typstCompileStatus = QStringLiteral("正在生成书籍预览...");
    // Read at submission and captured, so changing the preference during a compile affects only
    // later ones.
    const TypstFailurePreviewPolicy policy = model().preferences().typstFailurePreviewPolicy();
    const TaskHandle task(std::make_shared<TaskHandle::State>());
    // The field and the queue hold the same handle, which lets a later reset or compile cancel
    // this one through the field.
    typstCompileTask = task;
    m_compileQueue->submit(std::move(request), task, [this, task, policy](TypstCompileQueue::Outcome outcome) {
        task.state()->finished.store(true);
        if (outcome) {
            typstPreviewURL = outcome->outputURL;
            typstCompileStatus = outcome->message;
            // A compile can succeed and still have error output; that text then takes the place of
            // the engine line.
            typstCompilerStatus = outcome->errorOutput.isEmpty()
                                      ? QStringLiteral("内置排版引擎可用 · ") + outcome->compilerInfo.summaryText()
                                      : outcome->errorOutput;
            typstCompileRevision = typstCompileRevision() + 1;
            return;
        }
        // Under any other policy the URL and revision stay as they were, so a failed compile
        // leaves the last preview in place.
        if (policy == TypstFailurePreviewPolicy::clear) {
            typstPreviewURL = QString();
            typstCompileRevision = typstCompileRevision() + 1;
        }
        typstCompileStatus = outcome.error().kind == TypstError::Kind::timedOut
                                 ? QStringLiteral("书籍预览超时，已停止排版")
                                 : failedCompileStatus(outcome.error().description);
        // The compile status above holds a short line, while the full diagnostics are kept here.
        typstCompilerStatus = outcome.error().description;
    });
}

QString typstPreviewEntryTitle(EditorDocumentKind kind)
{
    switch (kind) {
    case EditorDocumentKind::typst:
        return QStringLiteral("Typst 书籍预览");
    case EditorDocumentKind::markdown:
        return QStringLiteral("Typst 书籍预览（转换 Markdown）");
    case EditorDocumentKind::plain:
        break;
    }
    return QStringLiteral("Typst 书籍预览（转换文本）");
}

void TypstTopic::requestBookPreview()
{
    // The compile reports its early exits in typstCompileStatus only. The same two conditions are
    // tested again below to explain them in the shell's status text, with the menu entry to
    // choose.
    compileBookPreview(true);
    EditorTopic &editor = model().editor();
    ShellTopic &shell = model().shell();
    if (editor.selectedURL().isEmpty()) {
        shell.statusText = QStringLiteral("没有打开章节稿，无法生成书籍预览");
    } else if (editor.effectivePreviewRenderer() != EditorPreviewRenderer::typst) {
        const EditorDocumentKind kind = model().vault().documentFormat(editor.selectedURL());
        shell.statusText = QStringLiteral("当前文件没有使用书籍预览：在编辑区工具栏的「更多」里选「") +
                           typstPreviewEntryTitle(kind) + QStringLiteral("」后再生成");
    }
}

void TypstTopic::checkTypstEngine()
{
    typstCompilerStatus = QStringLiteral("正在检查内置排版引擎...");
    startDetachedTask<TypstResult<TypstCompilerInfo>>(
        this,
        [](const TaskHandle &) -> TypstResult<TypstCompilerInfo> {
            const auto command = locateTypstCommand();
            // The locating error is passed on unchanged, so a command not found and a failed probe
            // reach the same message below.
            if (!command)
                return Unexpected<TypstError>{command.error()};
            return probeTypstCompilerInfo(*command);
        },
        [this](TypstResult<TypstCompilerInfo> info) {
            typstCompilerStatus = info ? QStringLiteral("内置排版引擎可用 · ") + info->summaryText()
                                       : QStringLiteral("内置排版引擎不可用：") + info.error().description;
        });
}
