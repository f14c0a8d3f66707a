#include "editor/EditorTopic.h"

#include "ai/ChatTopic.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "skills/SkillsTopic.h"

EditorTopic::EditorTopic(AppModel &model)
    : Topic(model)
{
    editorText.setObserver([this] { syncLiveEditorText(); });
}

void EditorTopic::syncLiveEditorText()
{
    liveEditorText = editorText();
    liveEditorTextUTF16Count = int(liveEditorText.size());
    editorTextCharacterCount = liveEditorTextUTF16Count;
}

void EditorTopic::restoreEditorSession() {}

void EditorTopic::refreshPromptForSelectedFile()
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    const SkillsTopic &skills = app.skills();
    const QString open = selectedURL();
    const QString outlinePromptID = QStringLiteral("chapter-outline");
    if (open.isEmpty()) {
        if (shell.promptText().isEmpty())
            shell.promptText = skills.promptTemplateTextOrChapterOutline(outlinePromptID, skills.currentChapterSpec());
        return;
    }
    const QString role = ChapterText::chapterFileRole(open);
    if (role == u"细纲")
        shell.promptText = skills.promptTemplateTextOrChapterOutline(outlinePromptID, skills.currentChapterSpec());
    else if (app.chapters().isChapterBodyFile(open))
        shell.promptText =
            skills.promptTemplateTextOrChapterDraft(QStringLiteral("chapter-draft"), skills.currentChapterSpec());
    else if (role == u"交接记录")
        shell.promptText = skills.memoryDeltaSkillPrompt();
    else if (shell.promptText().isEmpty())
        shell.promptText = app.chat().contextPackPrompt();
}
