/*
 * Keeps the mirrors of the editor text in step, settles which renderer the open document uses and
 * fills the prompt to suit the selected file. The effective renderer also decides where the
 * current text lives: without one it is in the rich-text bridge, with one in the live text, and
 * the readers of the current text follow that choice. Prompts for known file roles are set at
 * once, while the context pack arrives through a callback and is checked again before use.
 */
#include "editor/EditorTopic.h"

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "chapters/ChaptersTopic.h"
#include "skills/SkillsTopic.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

EditorTopic::EditorTopic(AppModel &model)
    : Topic(model)
{
    editorText.setObserver([this] { syncLiveEditorText(); });
}

void EditorTopic::syncLiveEditorText()
{
    liveEditorText = editorText();
    // Counted in UTF-16 units, so a character outside the basic plane, such as an emoji, adds 2 to
    // both counts.
    liveEditorTextUTF16Count = int(liveEditorText.size());
    editorTextCharacterCount = liveEditorTextUTF16Count;
}

EditorDocumentKind EditorTopic::openDocumentFormat() const
{
    return model().vault().documentFormat(selectedURL());
}

// An explicit override wins over the file's own format. No value means a plain document with an
// automatic renderer, the case the rich-text editor handles.
std::optional<EditorPreviewRenderer> EditorTopic::effectivePreviewRenderer() const
{
    const EditorPreviewRenderer override = editorPreviewRendererOverride();
    if (override != EditorPreviewRenderer::automatic)
        return override;
    switch (openDocumentFormat()) {
    case EditorDocumentKind::markdown:
        return EditorPreviewRenderer::markdown;
    case EditorDocumentKind::typst:
        return EditorPreviewRenderer::typst;
    case EditorDocumentKind::plain:
        break;
    }
    return std::nullopt;
}

bool EditorTopic::isPlainFileWithAutomaticRenderer() const
{
    return openDocumentFormat() == EditorDocumentKind::plain &&
           editorPreviewRendererOverride() == EditorPreviewRenderer::automatic;
}

QString EditorTopic::currentEditorSourceText() const
{
    // Goes by the file's format, not by the renderer, so a Markdown file shown through Typst is
    // not wrapped in the managed template.
    if (openDocumentFormat() == EditorDocumentKind::typst && model().typst().currentTypstDocumentUsesManagedTemplate())
        return model().typst().managedChapterSource(currentEditorPlainText());
    return currentEditorPlainText();
}

QString EditorTopic::currentEditorPlainText() const
{
    // Reading the bridge may first have to build the text of a pending edit.
    if (!effectivePreviewRenderer())
        return richTextBridge.plainText();
    return liveEditorText;
}

RichTextAttributes EditorTopic::richTextAttributes() const
{
    const PreferencesTopic &preferences = model().preferences();
    RichTextAttributes attributes;
    attributes.character.fontFamily = preferences.richFontFamily();
    attributes.character.pointSize = preferences.richFontSize();
    attributes.paragraph.lineHeightMultiple = preferences.richLineSpacing();
    attributes.paragraph.firstLineHeadIndent = preferences.richFirstLineIndent();
    attributes.paragraph.headIndent = 0;
    switch (preferences.richTextAlignment()) {
    case RichTextAlignment::left:
        attributes.paragraph.alignment = RichText::Alignment::Left;
        break;
    case RichTextAlignment::center:
        attributes.paragraph.alignment = RichText::Alignment::Center;
        break;
    case RichTextAlignment::right:
        attributes.paragraph.alignment = RichText::Alignment::Right;
        break;
    case RichTextAlignment::justified:
        attributes.paragraph.alignment = RichText::Alignment::Justified;
        break;
    }
    return attributes;
}

void EditorTopic::loadPlainTextIntoRichTextEditor(const QString &text)
{
    richTextBridge.loadPlainText(text, richTextAttributes());
}

// `expected` must have its pictures written as text lines, as the bridge's plain text does. After
// a failed read or a mismatch the bridge keeps its content, and the caller has to load the text
// another way.
bool EditorTopic::loadAttributedTextIfMatching(const Result<RichText::AttributedText> &read, const QString &expected)
{
    if (!read || RichText::plainTextReplacingAttachments(*read) != expected)
        return false;
    richTextBridge.loadAttributedText(*read);
    return true;
}

// True means there is no document, the status line already says so, and the caller should stop.
bool EditorTopic::reportIfNoDocument()
{
    if (!selectedURL().isEmpty())
        return false;
    model().shell().statusText = QStringLiteral("没有打开文件");
    return true;
}

void EditorTopic::reportFailure(const QString &label, const AppError &error)
{
    model().shell().statusText = label;
    model().shell().promptText = error.message;
}

void EditorTopic::refreshPromptForSelectedFile()
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    const SkillsTopic &skills = app.skills();
    const QString open = selectedURL();
    const QString outlinePromptID = QStringLiteral("chapter-outline");
    // Raised on every path, even where the prompt stays as it is, so that a context pack requested
    // for an earlier selection is dropped when it arrives.
    ++promptFillGeneration;
    if (open.isEmpty()) {
        if (shell.promptText().isEmpty())
            shell.promptText = skills.promptTemplateTextOrChapterOutline(outlinePromptID, skills.currentChapterSpec());
        return;
    }
    const QString role = ChapterText::chapterFileRole(open);
    // The three role branches replace whatever prompt is there; the last one only fills an empty
    // prompt.
    if (role == u"细纲")
        shell.promptText = skills.promptTemplateTextOrChapterOutline(outlinePromptID, skills.currentChapterSpec());
    else if (app.chapters().isChapterBodyFile(open))
        shell.promptText =
            skills.promptTemplateTextOrChapterDraft(QStringLiteral("chapter-draft"), skills.currentChapterSpec());
    else if (role == u"交接记录")
        shell.promptText = skills.memoryDeltaSkillPrompt();
    else if (shell.promptText().isEmpty())
        fillEmptyPromptWithContextPack();
}

void EditorTopic::fillEmptyPromptWithContextPack()
{
    // The vault and file are remembered as they are at the time of the request, for comparison
    // when the pack arrives.
    const QString root = model().vault().projectRoot();
    const QString open = selectedURL();
    model().chat().makeContextPackPrompt(
        this, whileGenerationIs<QString>(promptFillGeneration, [this, root, open](const QString &pack) {
            ShellTopic &shell = model().shell();
            // The generation alone is not enough: the prompt may have been filled meanwhile, and
            // that text must not be overwritten.
            if (shell.promptText().isEmpty() && selectedURL() == open && model().vault().projectRoot() == root)
                shell.promptText = pack;
        }));
}
