// Opening a folder of the vault as the container workspace (the chapter boards).

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/LocalCheckTopic.h"
#include "vault/VaultTopic.h"

void ChaptersTopic::openContainer(const QString &folder)
{
    EditorTopic &editor = model().editor();
    ShellTopic &shell = model().shell();
    if (!editor.confirmSaveBeforeSwitching(QString()))
        return;
    editor.autosaveTask.cancel();
    editor.autosaveTask = {};
    // Delayed workspace actions scheduled before the switch drop themselves.
    ++editor.workspaceTransitionGeneration;
    shell.isSettingsWorkspaceVisible = false;
    shell.pendingAIConfigurationReturnToAssistant = false;

    const QString container = standardizedPath(folder);
    editor.selectedURL = QString();
    selectedContainerURL = container;
    editorReturnContainerURL = QString();
    refreshCurrentChapterContext(QString());

    editor.editorText = QString();
    editor.cachedFileContent.clear();
    editor.richContentChangedSinceSave = false;
    editor.richTextBridge.loadAttributedText(RichText::AttributedText{});
    editor.richTextDocumentRevision = editor.richTextDocumentRevision() + 1;
    editor.richTextStatus = QStringLiteral("容器视图");
    editor.isDirty = false;
    model().localCheck().issues = QList<CheckIssue>();

    containerWorkspaceMode = defaultContainerWorkspaceMode(container);
    containerChapterFilter = ContainerChapterFilter::all;
    editor.lastSavedInfo = model().vault().vaultRelativePath(container);
    shell.statusText = QStringLiteral("已打开容器");
}

QString ChaptersTopic::containerDisplayName(const QString &folder) const
{
    const VaultTopic &vault = model().vault();
    if (vault.vaultRelativePath(folder).isEmpty())
        return lastPathComponent(vault.projectRoot());
    return lastPathComponent(folder);
}

ContainerWorkspaceMode ChaptersTopic::defaultContainerWorkspaceMode(const QString &folder)
{
    // The vault folder itself has no relative path (vaultRelativePath would
    // give its bare name, which may look like one of the folders below).
    if (standardizedPath(folder) == standardizedPath(model().vault().projectRoot()))
        return ContainerWorkspaceMode::cards;
    const QString relative = model().vault().vaultRelativePath(folder);
    if (isManuscriptContainerURL(folder))
        return ContainerWorkspaceMode::cards;
    for (const char16_t *outlined : {u"00_大纲与设定", u"AI_指令集", u"skills"}) {
        if (isSameOrBelowPath(relative, QStringView(outlined)))
            return ContainerWorkspaceMode::outline;
    }
    return ContainerWorkspaceMode::cards;
}
