#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include "app/AppError.h"
#include "app/AppPaths.h"
#include "app/Published.h"
#include "app/SharedRecords.h"
#include "editor/EditorRecords.h"
#include "vault/OutlineRecords.h"
#include "vault/ProjectRecords.h"

struct ChapterCardRecord;
struct PreparedStoreRead;
struct PreparedVaultOpen;
namespace DirectoryListing {
struct RecordedListings;
}

// The open vault: its root, project metadata, main outline, file tree and file classification.
class VaultTopic final : public Topic
{
    Q_OBJECT

public:
    explicit VaultTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(VaultTopic)

    // Start-up step 3: the remembered vault (tovi.projectRoot).
    void loadProjectRootPreference();
    // A remembered vault whose folder is gone (a drive not mounted, a folder
    // renamed) is not opened, and nothing is made or written at its path:
    // the root goes back to the waiting state's default projects folder,
    // the path stays in `missingVaultRoot` and the preference keeps it for
    // the next start. True when the remembered folder was missing.
    bool setAsideMissingRememberedVault();
    // The line that names a missing remembered vault.
    static QString missingVaultLine(const QString &path);
    // Per-vault load steps 1, 3 and 9.
    void loadProjectMetadata();
    void writeVaultOpenMarker();
    // Rebuilds the file tree from disk and everything that follows a change of
    // the vault's files: the chapter caches are emptied, the chapter index
    // rebuilt, project intelligence refreshed in the background and the
    // editor's chapter workflow recomputed.
    void refreshFileTree();
    // The refresh after the file at `url` was saved: when the tree already
    // lists it (and the save left it listable) or never lists it (a store in
    // a hidden folder), and no listing changed since the last refresh, only
    // what follows its content (identities, workflow) is refreshed; anything
    // else takes the full refresh.
    void refreshFileTreeAfterSaving(const QString &url);
    // Whether the tree still lists the vault as it is after `file` (a
    // standardized path) was saved; the stamps of the folders listed again
    // are updated.
    bool savedFileLeftListingAsItWas(const QString &file);
    // Whether the tree leaves out a file at `relativePath` whatever its name
    // and size: it lies in a hidden or tool folder.
    bool treeNeverListsPath(const QString &relativePath) const;
    // The kept entries of `folder` (at `relativePath` inside the vault, empty
    // for the root; `depth` 0 for the root), sorted: folders first, then by
    // name in the natural order. Hidden and tool folders, non-text files,
    // files over 2 MiB and folders left empty are not listed.
    // Reads only the disk: any thread may call it.
    // With `recorded`, every folder listed is kept there with the status of
    // each entry that is not a folder.
    static QList<FileNode> buildFileTree(const QString &folder, const QString &relativePath, int depth,
                                         DirectoryListing::RecordedListings *recorded = nullptr);
    // A folder's stamp as the tree keeps it ("-" when it is gone).
    static QString folderStampOf(const QString &path);
    // Whether every folder of `stamps` (folder → folderStampOf) still has
    // its stamp (none given: false), and whether the newest change among
    // them lies far enough back that a change since would move a stamp.
    static bool folderStampsHold(const QMap<QString, QString> &stamps);
    static bool folderStampsSettled(const QMap<QString, QString> &stamps);
    // The first Markdown file of a tree, depth first.
    static std::optional<FileNode> firstMarkdownNode(const QList<FileNode> &nodes);
    // The node of a standardized path in a tree (folders or files); null when
    // the tree does not list it.
    static const FileNode *findFileNode(const QList<FileNode> &nodes, const QString &path);

    // The key under which stores and prompts name a file: its path relative to
    // the vault root; a file outside the vault (and the root itself) gives its
    // bare file name.
    QString vaultRelativePath(const QString &url) const;
    // How the file at `url` is edited, from its extension; no file is plain.
    EditorDocumentKind documentFormat(const QString &url) const;
    // The same for any thread.
    static EditorDocumentKind documentFormatOf(const QString &url);
    // --- vault lifecycle (VaultLifecycle.cpp)

    // Save panel for a new vault folder; prepares it and switches to it.
    void createNewVault();
    // Open panel for an existing vault folder; switches and shows the health findings.
    void openVault();
    // The switch every flow ends in: asks about unsaved edits first (false
    // when refused, "已取消切换 Vault"), then remembers the folder, clears the
    // open document, loads every store of the folder, sets `message` and
    // asks for a main outline when none is saved (promptVaultOutlineIfNeeded).
    bool switchVault(const QString &folder, const QString &message);
    // Prepares the default projects folder as a vault and switches to it.
    void createQuickTryOutVault();
    // The recorded last opened file when it still exists; empty otherwise.
    QString lastOpenedFileURL() const;
    // Opens the last opened file, else the main outline, else the first Markdown file.
    bool openInitialDocument();
    // Saves the edited book fields of projectMetadata.
    void saveCurrentBookInfo();
    // Open panel for a cover image; imports it and records it in project metadata.
    void chooseBookCover();
    // No cover in project metadata, saved as saveCurrentBookInfo saves; the
    // copied image stays in .norvelle/assets.
    void clearBookCover();
    // Copies an image (checked by content) to .norvelle/assets/cover.<ext>;
    // the vault-relative path of the copy.
    Result<QString> importBookCover(const QString &source);

    // --- project metadata (.norvelle/project.json)
    // Fills the blanks of a loaded record: name, id, model profile, source
    // mode; cleans the hard-canon list.
    NORVELLEProjectMetadata normalizeLoadedProjectMetadata(NORVELLEProjectMetadata metadata) const;
    // Builds the record from projectMetadata and the live state and writes it.
    // On success projectMetadata becomes the record and the status says so;
    // on failure nothing changes. With the flag the novel settings are saved too.
    Status saveProjectMetadata(bool alsoSaveNovelSettings);
    // Cleans vault-relative paths (hard-canon lists): trimmed, made relative,
    // "/" separators, no ".norvelle/" entries, no duplicates across `seen`.
    QStringList normalizeVaultRelativePaths(const QStringList &paths, QSet<QString> &seen) const;
    std::optional<QString> normalizeVaultRelativePath(const QString &path, QSet<QString> &seen) const;

    // --- the advisory open marker (.norvelle/project.lock.json)
    QString vaultOpenMarkerURL() const;
    // The recovery line of the project settings page.
    QString vaultOpenMarkerSummary() const;

    // --- the main outline
    // The recorded outline when its file exists, else the detected one; empty when none.
    QString mainOutlineURL() const;
    QString detectMainOutline() const;
    // The Markdown file that most clearly declares itself the single final outline (score above 79).
    QString bestMainOutlineCandidate() const;
    // The two above for the vault at `projectRoot`: they read only the disk
    // and the vault's file cache, so any thread may call them.
    // With `listed`, the folders it holds are walked from there (the open's
    // tree listings), any other from the disk.
    static QString detectMainOutlineIn(const QString &projectRoot,
                                       const DirectoryListing::RecordedListings *listed = nullptr);
    static QString bestMainOutlineCandidateIn(const QString &projectRoot);
    // How many of their walks in this process listed the vault from the
    // disk rather than from the open's tree listings (tests).
    static qint64 outlineWalksOfTheDisk();
    // For a Markdown file the app has just written and the open's outline
    // pass did not see (the style files of a first open): its authority score
    // is kept at the run's end, so the next launch's pass reads nothing new.
    static void keepOutlineScoreOnceSettled(const QString &projectRoot, const QString &file);
    int mainOutlineAuthorityScore(const QString &file) const;
    int mainOutlineContentScore(const QString &file) const;
    int mainOutlineNameScore(const QString &file) const;
    bool shouldReplaceMainOutline(const QString &current, const QString &candidate) const;
    // During the metadata load: the recorded outline, a detected one, or an
    // automatic switch away from a weaker synced copy (in memory only).
    void applyMainOutlineFromMetadata();
    // Makes `file` the main outline; a file from outside the vault is copied
    // into 00_大纲与设定 first (a file it replaces is backed up). Returns
    // false, with the reason in mainOutlineStatus, when a step failed.
    bool setMainOutline(const QString &file);
    // Whether `path` is the open vault's folder or lies below it, by the
    // standardized paths or by the real ones (links resolved); never without a vault.
    bool isInsideVault(const QString &path) const;
    // 00_大纲与设定/Synopsis.md from the template, written only when missing.
    Result<QString> ensureDefaultMainOutline();
    // The default outline of the vault folder `root` titled after
    // `projectName`, written only when missing; any thread.
    static Result<QString> ensureDefaultMainOutline(const QString &root, const QString &projectName);
    QString defaultMainOutlineTemplate() const;
    // "新建官方主纲要模板" of the file menu: createOfficialMainOutlineTemplate.
    void createMainOutline();
    void chooseMainOutline();
    bool hasStoredMainOutline() const;

    // --- the outline prompt of a vault switch
    // With a saved main outline (one the load only detected does not count):
    // the project built from it while no loaded
    // rule pack lies in the vault's skills folders, else (or when nothing was
    // built) `status` as the status line. Without one: the detected outline
    // to confirm ("等待确认主纲要") or the missing outline ("等待创建或选择主纲要"),
    // in vaultOutlinePrompt, with showingVaultOutlinePrompt set.
    void promptVaultOutlineIfNeeded(const QString &status);
    // "确认这是主纲要": hides the prompt; the detected file becomes the main
    // outline, then the project is built when the prompt says so, else
    // "已确认主纲要". An empty path: "没有可确认的主纲要".
    void confirmDetectedMainOutline();
    // "不是这个，重新选择" / "选择现有主纲要文件": hides the prompt, asks for the
    // file (chooseMainOutline); the project is built when the prompt says so
    // and an outline is saved now. A cancelled panel changes nothing else.
    void chooseOtherMainOutline();
    // 00_大纲与设定/Synopsis.md from the template when missing (an existing
    // file is kept), made the main outline and opened: "已创建主纲要", true.
    // A failure: "创建主纲要失败：…" in mainOutlineStatus, "创建主纲要失败" as
    // the status line (a failed setMainOutline keeps its own lines), false.
    bool createOfficialMainOutlineTemplate();
    // The project engineering files and the book's rule pack from the main
    // outline, through projectBootstrap: false when nothing was built. Not
    // while there is no main outline or a loaded rule pack lies in the
    // vault's skills folders.
    bool bootstrapProjectFromMainOutline();
    // The build behind bootstrapProjectFromMainOutline, set by the model;
    // empty: nothing is built (false).
    std::function<bool()> projectBootstrap{};

    // --- onboarding
    bool isProjectRootAvailable() const;
    // Ends the onboarding once a usable vault with a main outline exists.
    bool completeOnboardingIfVaultReady();
    void finishOnboarding();

    // The three steps of a switch for flows that write the new vault before
    // loading it (a vault made from a template).
    //
    // Makes `folder` the root (and, with `remember`, tovi.projectRoot) before it is prepared or loaded.
    void pointAtVaultFolder(const QString &folder, bool remember);
    // The unsaved-changes question of a switch; false (and "已取消切换 Vault") when refused.
    bool confirmVaultSwitch();
    // The switch once the writer agreed: the old vault's foreground AI run
    // stopped while that vault is still open, then the folder loaded.
    void switchToConfirmedVault(const QString &folder, const QString &message);
    // Where a save panel for a new vault starts: Documents, else the home folder.
    static QString documentsFolder();
    // Where a file panel opens when its caller names no folder (or one that
    // is gone): the 导出 folder of the book at `vaultRoot` when it is a folder
    // inside that vault, else the documents folder; never where the last
    // panel was left, which may lie inside another book.
    static QString panelStartFolder(const QString &vaultRoot);

    // --- an open prepared off the main thread (PreparedVaultOpen.h)
    //
    // What the open of the vault folder `root` would otherwise work out on
    // the main thread from the disk alone: for a flow that has just written
    // that folder on the pool and switches to it next. Any thread.
    static PreparedVaultOpen prepareVaultOpen(const QString &root);
    // Its file tree part alone (the tree and the folder stamps; none when
    // the folders did not settle): for a flow that wrote into the open vault
    // and refreshes the tree next. Any thread.
    // With `recorded`, the folders of the tree are kept there as listed.
    static PreparedVaultOpen prepareFileTree(const QString &root,
                                             DirectoryListing::RecordedListings *recorded = nullptr);
    // Adds to a preparation with its tree the chapter index rebuild and the
    // card projection (PreparedChapterIndex), titled from `outline` and
    // projected from `cards`: the refresh taking the tree unchanged applies
    // them while they hold. None when its tree is missing or a folder it
    // scanned has not settled. Any thread.
    static void prepareChapterIndex(PreparedVaultOpen &prepared, const QString &outline,
                                    const QList<ChapterCardRecord> &cards);
    // refreshFileTree taking the tree of prepareFileTree: the folders whose
    // stamps moved since are listed again; another folder's tree is ignored.
    void refreshFileTree(PreparedVaultOpen preparedTree);
    // Hands a preparation to the next open of its folder: that open takes it
    // when the folders it listed are as they were (their stamps), and works
    // everything out itself otherwise. Any open drops it.
    void usePreparedVaultOpen(PreparedVaultOpen prepared);
    // The preparation the open under way takes; null outside an open or
    // without one that still holds.
    const PreparedVaultOpen *preparedOpen() const { return m_openingPrepared.get(); }
    // Called by the per-vault load at its start and its end.
    void beginPreparedOpen();
    void endPreparedOpen();
    // At the start of an open without a preparation: the file tree listed
    // once for the whole open, its listings kept under the folders' stamps
    // (openTreeListings) for the outline detection and the health check, and
    // the tree taken by the open's refresh as a prepared tree is (the folders
    // whose stamps moved since listed again). Nothing is kept while a folder
    // had not settled; the refresh then lists the vault itself.
    void listFileTreeForOpen();
    // At the same start: the chapter stores read on the pool
    // (readChapterStoresAhead) while the main thread lists the vault, for
    // their loads to take while each file still has the stamp it was read
    // at. A load that asks before the read began reads the file itself.
    void readOpenStoresAhead();
    // That read of `path` (waiting for it while it runs); null when there
    // is none, outside an open, or when it had not begun.
    const PreparedStoreRead *storeReadAhead(const QString &path) const;
    // The listings of the open's own full tree refresh, for the open's later
    // walks of the vault: null outside an open, and once a folder of the tree
    // changed since (or had not settled when it was listed).
    const DirectoryListing::RecordedListings *openTreeListings() const;
    // The same listings, kept alive for work on the pool that walks them
    // after the open (null when openTreeListings is).
    std::shared_ptr<const DirectoryListing::RecordedListings> sharedOpenTreeListings() const;

private:
    // The outline of the last load was found by the detection, not recorded
    // in the project metadata (a save during the load records it): the
    // outline prompt still asks the writer to confirm it.
    bool m_mainOutlineOnlyDetected = false;
    // Handed in for the next open, and taken by the open under way.
    std::shared_ptr<PreparedVaultOpen> m_preparedOpen;
    std::shared_ptr<PreparedVaultOpen> m_openingPrepared;
    // The tree handed to the refresh under way (refreshFileTree(PreparedVaultOpen)).
    std::shared_ptr<PreparedVaultOpen> m_refreshPrepared;
    // The tree listFileTreeForOpen listed, until the open's refresh takes it.
    std::shared_ptr<PreparedVaultOpen> m_openListedTree;
    // readOpenStoresAhead's read (FileTree.cpp).
    struct StoreReadsAhead;
    std::shared_ptr<StoreReadsAhead> m_storeReadsAhead;
    // Between beginPreparedOpen and endPreparedOpen: a full tree refresh keeps
    // its listings with the stamps they were taken under (FileTree.cpp).
    struct OpenTreeListings;
    bool m_keepOpenTreeListings = false;
    std::shared_ptr<const OpenTreeListings> m_openTreeListings;
    // Standard folders, the blank rule pack and the default main outline (its path).
    Result<QString> prepareVaultFolder();
    // Creates and prepares `folder`, switches to it and opens its main
    // outline; a failure is reported under `failureLabel`.
    void prepareAndOpenVault(const QString &folder, bool remember, const QString &switchMessage,
                             const QString &failureLabel, const QString &doneMessage);

public:
    NV_PUBLISHED(QList<FileNode>, tree);
    NV_PUBLISHED(QString, selectedRootText, defaultProjectsFolder());
    NV_PUBLISHED(QString, projectOpenPipelineStatus, QStringLiteral("未打开 vault"));
    NV_PUBLISHED(QString, projectMetadataStatus, QStringLiteral("未加载项目元数据"));
    NV_PUBLISHED(QString, projectVaultSafetyStatus, QStringLiteral("未写入 vault 打开标记"));
    NV_PUBLISHED(QString, projectPreferredModelProfile, QStringLiteral("默认 OpenAI"));
    NV_PUBLISHED(QString, mainOutlineRelativePath);
    NV_PUBLISHED(QString, mainOutlineStatus, QStringLiteral("未选择主纲要"));
    NV_PUBLISHED(OutlineEnrichmentPreview, outlineEnrichmentPreview);
    NV_PUBLISHED(bool, showingOutlineEnrichmentPreview);
    NV_PUBLISHED(VaultOutlinePromptState, vaultOutlinePrompt);
    NV_PUBLISHED(bool, showingVaultOutlinePrompt);
    NV_PUBLISHED(bool, hasProjectRootConfigured);
    // The remembered vault this start found missing; empty once a vault is chosen.
    NV_PUBLISHED(QString, missingVaultRoot);
    NV_PUBLISHED(QString, projectRoot, defaultProjectsFolder());
    NV_PUBLISHED(NORVELLEProjectMetadata, projectMetadata,
                 NORVELLEProjectMetadata::create(QFileInfo(defaultProjectsFolder()).fileName()));

    // Plain working state: caches, signatures, counters and task handles.
    static inline const QSet<QString> hiddenNames{QStringLiteral(".DS_Store"),   QStringLiteral(".git"),
                                                  QStringLiteral(".norvelle"),   QStringLiteral("node_modules"),
                                                  QStringLiteral(".build"),      QStringLiteral("dist"),
                                                  QStringLiteral("build"),       QStringLiteral("_source_repos"),
                                                  QStringLiteral("__pycache__"), QStringLiteral(".venv")};
    static inline const QSet<QString> textExtensions{
        QStringLiteral("md"),   QStringLiteral("typ"),  QStringLiteral("typst"), QStringLiteral("txt"),
        QStringLiteral("rtf"),  QStringLiteral("rtfd"), QStringLiteral("json"),  QStringLiteral("toml"),
        QStringLiteral("yaml"), QStringLiteral("yml"),  QStringLiteral("swift"), QStringLiteral("py"),
        QStringLiteral("html"), QStringLiteral("css"),  QStringLiteral("js")};
    static inline const QSet<QString> sourceTextExtensions{
        QStringLiteral("json"), QStringLiteral("toml"),  QStringLiteral("yaml"),
        QStringLiteral("yml"),  QStringLiteral("swift"), QStringLiteral("py"),
        QStringLiteral("html"), QStringLiteral("css"),   QStringLiteral("js")};
    const QSet<QString> imageContextExtensions{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                               QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("webp"),
                                               QStringLiteral("tiff")};
    static constexpr qint64 kFileTreeSizeLimit = 2'097'152;
    static constexpr int kFileTreeDepthLimit = 6;
    // The stamps of the root and of every folder of `tree` at the last full
    // refresh (path -> stamp text): a folder's stamp changes with each entry
    // added, removed or renamed in it.
    QMap<QString, QString> treeFolderStamps{};
    int projectOpenPipelineGeneration{};
    int projectFilesRefreshGeneration{};
};
