#include "editor/EditorTopic.h"

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "platform/UserPrompt.h"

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

// ---------------------------------------------------------------- not built yet
// The document operations below do the least their callers need until the
// editor's documents, saving and renaming are built.

bool EditorTopic::openFile(const QString &path, const QString &returnContainer)
{
    auto text = TextFile::readUtf8(path);
    if (!text) {
        model().shell().statusText = QStringLiteral("打开失败");
        model().shell().promptText = text.error().message;
        return false;
    }
    model().chapters().editorReturnContainerURL = returnContainer;
    selectedURL = standardizedPath(path);
    cachedFileContent = *text;
    savedFileBaselineContent = *text;
    editorText = *text;
    isDirty = false;
    model().shell().statusText = QStringLiteral("已打开");
    return true;
}

void EditorTopic::resetEditorWorkspace()
{
    autosaveTask.cancel();
    autosaveTask = {};
    ++workspaceTransitionGeneration;
    selectedURL = QString();
    model().chapters().selectedContainerURL = QString();
    model().chapters().editorReturnContainerURL = QString();
    editorText = QString();
    cachedFileContent.clear();
    savedFileBaselineContent.clear();
    isDirty = false;
    currentFileDiskStatus = QStringLiteral("磁盘版本已同步");
    currentFileHasExternalChanges = false;
}

bool EditorTopic::confirmSaveBeforeSwitching(const QString &target)
{
    Q_UNUSED(target);
    if (!isDirty())
        return true;
    const int answer = model().userPrompt().alert(UserPrompt::Alert{
        QStringLiteral("当前文件未保存"), QStringLiteral("切换文件或容器前，可以先保存当前内容。"),
        {QStringLiteral("保存并打开"), QStringLiteral("不保存"), QStringLiteral("取消")}, UserPrompt::AlertStyle::Warning});
    // Saving is not built yet: only "不保存" lets the caller go on.
    return answer == 1;
}

void EditorTopic::renameFile(const QString &path)
{
    Q_UNUSED(path);
    model().shell().statusText = QStringLiteral("重命名失败");
}
