// Opening a folder of the vault as the container workspace (the chapter boards).

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterNames.h"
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
    // The board first: the editor column it covers then lets go of its
    // document without making a surface for no document.
    selectedContainerURL = container;
    editor.selectedURL = QString();
    editorReturnContainerURL = QString();
    refreshCurrentChapterContext(QString());

    editor.editorText = QString();
    editor.cachedFileContent.clear();
    editor.richContentChangedSinceSave = false;
    editor.richTextBridge.loadPlainText(QString(), editor.richTextAttributes());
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

namespace {

// The file whose text a card shows: its draft, else its primary file.
QString cardBodyFile(const ContainerCard &card)
{
    return !card.draftURL.isEmpty() ? card.draftURL : card.primaryURL;
}

} // namespace

QString ChaptersTopic::containerCardBodyText(const ContainerCard &card)
{
    const QString file = cardBodyFile(card);
    if (file.isEmpty())
        return QString();
    const std::optional<QString> text = containerFileText(*this, file);
    return text ? TextUnits::trimmed(*text) : QString();
}

QString ChaptersTopic::readContainerCardBodyText(const ContainerCard &card)
{
    const QString file = cardBodyFile(card);
    if (file.isEmpty())
        return QString();
    auto text = TextFile::readUtf8(file);
    return text ? TextUnits::trimmed(*text) : QString();
}

namespace {

// The manuscript folder test of the creation actions: a manuscript root or a
// folder below one (never the vault folder itself).
bool receivesChapters(ChaptersTopic &chapters, const VaultTopic &vault, const QString &folder)
{
    return standardizedPath(folder) != standardizedPath(vault.projectRoot()) &&
           chapters.isManuscriptContainerURL(folder);
}

} // namespace

void ChaptersTopic::createChapterInContainer(const QString &folder)
{
    if (!receivesChapters(*this, model().vault(), folder)) {
        model().shell().statusText = QStringLiteral("只有正文目录或卷目录可以新建章节");
        return;
    }
    (void)createNextChapter(false, standardizedPath(folder));
}

bool ChaptersTopic::containerHasChapterDraft(qint64 number, const QString &folder) const
{
    return ChapterIndexBuild::holdsChapterBody(model().vault().projectRoot(), folder, number);
}

bool ChapterIndexBuild::holdsChapterBody(const QString &vaultRoot, const QString &folder, qint64 number)
{
    const QString root = standardizedPath(vaultRoot);
    const QString container = standardizedPath(folder);
    // A folder that leads out of the vault is not looked into.
    if (container != root && resolveStoredVaultPath(root, vaultRelativePath(root, container)).isEmpty())
        return false;
    bool found = false;
    DirectoryListing::walkUntilStopped(container, [&](const DirectoryListing::Entry &entry, const QString &) {
        if (entry.isDirectory)
            return DirectoryListing::Step::descend;
        if (!entry.isRegularFile)
            return DirectoryListing::Step::skip;
        if (ChapterNames::isChapterBodyPath(vaultRelativePath(root, entry.path), VaultTopic::textExtensions) &&
            ChapterNames::chapterNumberFromFileName(entry.name) == number) {
            found = true;
            return DirectoryListing::Step::stop;
        }
        return DirectoryListing::Step::skip;
    });
    return found;
}

bool ChaptersTopic::canBackfillFirstChapter(const QString &folder)
{
    // A chapter 1 in another volume is the book's: creating it would open that
    // one, so the button would promise what it cannot do.
    return receivesChapters(*this, model().vault(), folder) && !containerHasChapterDraft(1, folder) &&
           latestChapterNumber() > 1 && !indexHoldsChapterBody(1);
}

void ChaptersTopic::backfillFirstChapterInContainer(const QString &folder)
{
    if (!receivesChapters(*this, model().vault(), folder)) {
        model().shell().statusText = QStringLiteral("只有正文目录或卷目录可以补建第一章");
        return;
    }
    selectedContainerURL = standardizedPath(folder);
    createFirstChapter();
}
