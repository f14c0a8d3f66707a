// What a backup holds: the vault's writing core, chosen by one walker that
// staging, the backup writer and the preview's current index share, and the
// core character count that tells how much writing the vault holds.

#include <cerrno>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupIncludeSources.h"
#include "backup/BackupTopic.h"
#include "backup/CoreCharacterCount.h"
#include "backup/PackageFiles.h"
#include "chapters/ChaptersTopic.h"
#include "research/ResearchTopic.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Compares the bare name, whole and case-sensitive: "build" is skipped at whatever depth the text
// walker meets it, "build2" is not. The root listing, copyBackupFolderTree and isBackupTextFileOf
// ask here. The store selection and addWholeFolder do not, which is why
// .norvelle/ai_interactions.json goes in although the same name elsewhere is skipped.
bool isExcludedName(const QString &name)
{
    static const QSet<QString> names{
        u".DS_Store"_s,
        u".git"_s,
        u".build"_s,
        u"dist"_s,
        u"build"_s,
        u"Backups"_s,
        u"node_modules"_s,
        u"__pycache__"_s,
        u".venv"_s,
        u"NORVELLEMac"_s,
        u"prompt_history.jsonl"_s,
        u"task_center.json"_s,
        u"ai_interactions.json"_s,
        u"smoke_test_report.json"_s,
        u"semantic_index.json"_s,
    };
    // A sibling the atomic writer is writing (or a kill left): never the
    // book's, and renamed or gone by the time it would be read.
    return names.contains(name) || !TextFile::realFileOfTemporarySibling(name).isEmpty();
}

enum class Kind { missing, file, folder, other };

// What stands at `path` itself (a link is `other`, never followed).
Kind kindAt(const QString &path)
{
    struct stat status {
    };
    // A failed lstat of whatever cause counts as missing, so the callers pass over the item
    // instead of stopping the backup.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Kind::missing;
    if (S_ISREG(status.st_mode))
        return Kind::file;
    return S_ISDIR(status.st_mode) ? Kind::folder : Kind::other;
}

// A stored vault-relative path as a source: inside the vault (no link on
// the way leads out) and of the wanted kind itself; empty otherwise.
QString vaultSource(const QString &root, const QString &relative, Kind wanted)
{
    const QString path = resolveStoredVaultPath(root, relative);
    // The empty string answers alike for a refused path, a missing item and one of the wrong kind,
    // so callers need a single test before they add the source.
    return !path.isEmpty() && kindAt(path) == wanted ? path : QString();
}

// The callers have a path and no errno at hand, so a fixed EIO fills the cause.
AppError unreadableProperties(const QString &path)
{
    return AppError::fromErrno(EIO, u"读取"_s, path);
}

} // namespace

// The entries in order, each path once: a later file at a path taken
// replaces the earlier one (as a copy over it would), a folder is listed once.
struct BackupIncludeBuilder {
    QList<ZipEntrySource> entries;
    // Maps a path to its position in `entries`. Positions stay valid because entries are appended
    // or replaced in place, never removed or reordered; code that does either must rebuild this
    // map.
    QHash<QString, qsizetype> indexOf;

    void add(ZipEntrySource entry)
    {
        if (const auto found = indexOf.constFind(entry.path); found != indexOf.constEnd()) {
            // The replacement keeps the old position, so the folders listed ahead of the file
            // still precede it, as stageBackupContents needs. A folder offered at a taken path is
            // dropped, whatever stands there.
            if (entry.kind != ZipEntrySource::Kind::folder)
                entries[*found] = std::move(entry);
            return;
        }
        // The size before the append is the position the entry is about to get, and the path must
        // be read before the entry is moved from.
        indexOf.insert(entry.path, entries.size());
        entries.append(std::move(entry));
    }
    void addFolder(const QString &relative) { add(ZipEntrySource::folderEntry(relative)); }
    // The folders on the way to `relative`, then the file.
    void addFileWithFolders(const QString &relative, const QString &source)
    {
        const QStringList parts = relative.split(u'/');
        // "a/b/c.md" splits into three parts: i = 1 adds "a", i = 2 adds "a/b", and the file
        // follows after the loop. A bare "c.md" has one part and adds no folder.
        for (qsizetype i = 1; i < parts.size(); ++i)
            addFolder(parts.mid(0, i).join(u'/'));
        add(ZipEntrySource::fileEntry(relative, source));
    }
};

namespace {

// Decides by the name alone and opens nothing. "README" passes for having no extension,
// "notes.md.bak" is refused by its ending. The extension is lowered before the lookup, so the set
// has to hold lower-case extensions without the dot.
bool isBackupTextFileOf(const QString &path, const QSet<QString> &textExtensions)
{
    const QString name = lastPathComponent(path);
    if (isExcludedName(name) || name.endsWith(u".bak"))
        return false;
    const QString extension = lowerPathExtension(name);
    return extension.isEmpty() || textExtensions.contains(extension);
}

} // namespace

// Takes the extensions from the model at the time of the call. Walks that may run on the pool use
// isBackupTextFileOf with the set carried in BackupIncludeSources instead.
bool BackupTopic::isBackupTextFile(const QString &path)
{
    return isBackupTextFileOf(path, model().vault().textExtensions);
}

QStringList BackupTopic::coreFolderPrefixes()
{
    const QString root = model().vault().projectRoot();
    QStringList prefixes;
    // The closing slash marks a whole folder name: "第二卷/" is not a prefix of "第二卷旧稿/1.md", while
    // "第二卷" would be.
    for (const QString &folder : model().chapters().manuscriptRootDirectories())
        prefixes.append(vaultRelativePath(root, folder) + u'/');
    return prefixes;
}

namespace {

// Lists one level and calls itself for each folder kept. `source` is where the files are read,
// `target` the vault-relative path they get. The folder is added ahead of its children and even
// when no child qualifies, so an empty folder survives a restore.
Status copyBackupFolderTree(const BackupIncludeSources &sources, const QString &source, const QString &target,
                            BackupIncludeBuilder &set)
{
    set.addFolder(target);
    const auto entries = DirectoryListing::list(source, -1, DirectoryListing::Hidden::include);
    for (const DirectoryListing::Entry &entry : entries.value_or(QList<DirectoryListing::Entry>())) {
        // Asked before the type, so an excluded entry whose type cannot be read does not fail the
        // backup. The ".bak" test here covers folders too, with everything below them.
        if (isExcludedName(entry.name) || entry.name.endsWith(u".bak"))
            continue;
        // An unknown type would match neither branch below and the entry would vanish from the
        // backup unnoticed, so the walk stops with an error naming it.
        if (!entry.typeKnown)
            return failure(unreadableProperties(entry.path));
        const QString child = target + u'/' + entry.name;
        if (entry.isDirectory) {
            if (Status copied = copyBackupFolderTree(sources, entry.path, child, set); !copied)
                return copied;
        } else if (entry.isRegularFile && isBackupTextFileOf(entry.path, sources.textExtensions)) {
            // What is neither a folder nor a regular file matches no branch and is left out.
            set.add(ZipEntrySource::fileEntry(child, entry.path));
        }
    }
    return {};
}

// A store folder copied whole: every folder and regular file below it,
// without the text filter; links and the atomic writer's siblings left out.
void addWholeFolder(const QString &source, const QString &target, BackupIncludeBuilder &set)
{
    set.addFolder(target);
    DirectoryListing::walk(
        source,
        [&set, &target](const DirectoryListing::Entry &entry, const QString &relative) {
            if (entry.isDirectory)
                set.addFolder(target + u'/' + relative);
            else if (entry.isRegularFile && TextFile::realFileOfTemporarySibling(entry.name).isEmpty())
                set.add(ZipEntrySource::fileEntry(target + u'/' + relative, entry.path));
            // True asks the walk to go on into a folder; a file has nothing below it.
            return entry.isDirectory;
        },
        DirectoryListing::Hidden::include);
}

// Declared ahead because stageBackupStore ends by calling it.
Status stageBackupResearch(const BackupIncludeSources &sources, BackupIncludeBuilder &set);

Status stageBackupStore(const BackupIncludeSources &sources, BackupIncludeBuilder &set)
{
    // An allow-list: a new store under .norvelle is not backed up until it is named here. The kind
    // must match what stands on disk, so a folder called project.json is skipped. The order here
    // is the order of the entries.
    static const QList<std::pair<QString, Kind>> selection{
        {u"project.json"_s, Kind::file},
        {u"template_manifest.json"_s, Kind::file},
        {u"chapter_index.json"_s, Kind::file},
        {u"binder_order.json"_s, Kind::file},
        {u"chapter_identity.json"_s, Kind::file},
        {u"chapter_cards.json"_s, Kind::file},
        {u"chapter_collections.json"_s, Kind::file},
        {u"outliner_batch_actions.json"_s, Kind::file},
        {u"skill_growth_queue.json"_s, Kind::file},
        {u"skill_optimizer.json"_s, Kind::file},
        {u"ai_workflows.json"_s, Kind::file},
        {u"ai_interactions.json"_s, Kind::file},
        {u"ai_workflows"_s, Kind::folder},
        {u"ai_runtime.json"_s, Kind::file},
        {u"story_runtime"_s, Kind::folder},
        {u"memory"_s, Kind::folder},
        {u"settings"_s, Kind::folder},
        {u"storygraph"_s, Kind::folder},
        {u"richtext"_s, Kind::folder},
    };
    const QString &root = sources.root;
    // The root walk passes .norvelle over unless it is named among the copied folders, so the
    // store's entries come from here. Its folder entry must precede them.
    set.addFolder(u".norvelle"_s);
    for (const auto &[name, kind] : selection) {
        const QString relative = u".norvelle/"_s + name;
        const QString source = vaultSource(root, relative, kind);
        // A vault need not have each of these stores; an absent one is no error.
        if (source.isEmpty())
            continue;
        if (kind == Kind::file)
            set.add(ZipEntrySource::fileEntry(relative, source));
        else
            addWholeFolder(source, relative, set);
    }
    return stageBackupResearch(sources, set);
}

// Builds the staged index from the file on disk where it can be read, and collects the items'
// files from the library held in memory. The index goes in as bytes because it may differ from the
// file it came from.
Status stageBackupResearch(const BackupIncludeSources &sources, BackupIncludeBuilder &set)
{
    const QString &root = sources.root;
    const bool includeResearchOriginals = sources.includeResearchOriginals;
    const QString index = vaultSource(root, u".norvelle/research/index.json"_s, Kind::file);
    // Without an index the research library is left out as a whole, item folders and originals
    // included.
    if (index.isEmpty())
        return {};
    set.addFolder(u".norvelle/research"_s);
    set.addFolder(u".norvelle/research/items"_s);

    const ResearchLibraryStore &held = sources.research;
    // The library in memory is the fallback: it stays when the index is unreadable or does not
    // decode. Being a copy, it can be edited below without touching `held`.
    ResearchLibraryStore library = held;
    if (const auto bytes = TextFile::readBytes(index, kStoreReadLimit)) {
        if (auto decoded = json::fromJsonBytes<ResearchLibraryStore>(*bytes))
            library = std::move(*decoded);
    }
    // With the originals left out, the staged index must not point at files the backup does not
    // carry, so their paths are emptied in it.
    if (!includeResearchOriginals) {
        for (ResearchItem &item : library.items)
            item.originalRelativePath.clear();
    }
    json::WriteContext context;
    const QByteArray staged = json::encodeBytes(library, context);
    // Encoding reports trouble through the context and not through its result, so this test has to
    // come before the bytes are added.
    if (context.error)
        return failure(*context.error);
    set.add(ZipEntrySource::bytesEntry(u".norvelle/research/index.json"_s, staged));

    for (const ResearchItem &item : held.items) {
        // An id that is not a plain name could reach outside the library.
        if (!ResearchLibraryFileStore::isPlainItemID(item.id))
            continue;
        const QString folder = u".norvelle/research/items/"_s + item.id;
        set.addFolder(folder);
        for (const QString &name : {u"extracted.txt"_s, u"ai_summary.md"_s, u"web_search.md"_s}) {
            // These texts are optional for an item; its folder entry stands even when none of them
            // exists.
            const QString source = vaultSource(root, folder + u'/' + name, Kind::file);
            if (!source.isEmpty())
                set.add(ZipEntrySource::fileEntry(folder + u'/' + name, source));
        }
        if (includeResearchOriginals && !item.originalRelativePath.isEmpty()) {
            // Outside the vault, or through a link: left out; the staged
            // index keeps the path as it was.
            const QString source = vaultSource(root, item.originalRelativePath, Kind::file);
            if (!source.isEmpty())
                set.add(ZipEntrySource::fileEntry(folder + u'/' + lastPathComponent(source), source));
        }
    }
    return {};
}

} // namespace

// Gives the cover's file, or empty when the record is blank, has no picture extension, or names
// something that is not a regular file in the vault. The extension test keeps a record that names
// another sort of file from bringing it in as a cover.
QString bookCoverSource(const QString &root, const QString &relative)
{
    static const QSet<QString> pictures{u"png"_s, u"jpg"_s,  u"jpeg"_s, u"gif"_s, u"webp"_s,
                                        u"bmp"_s, u"tif"_s,  u"tiff"_s, u"heic"_s, u"avif"_s};
    const QString trimmed = TextUnits::trimmed(relative);
    if (trimmed.isEmpty() || !pictures.contains(lowerPathExtension(trimmed)))
        return {};
    return vaultSource(root, trimmed, Kind::file);
}

// Copies what the walk needs out of the model, so backupIncludeSetOf can run on the pool without
// reading the model there. Later changes to the settings or the library do not reach a snapshot
// already taken.
std::shared_ptr<const BackupIncludeSources> BackupTopic::backupIncludeSources(bool includeResearchOriginals)
{
    auto sources = std::make_shared<BackupIncludeSources>();
    sources->root = model().vault().projectRoot();
    sources->manuscriptFolders = model().chapters().manuscriptRootDirectories();
    sources->mainOutline = model().vault().mainOutlineRelativePath();
    // No recorded cover becomes an empty string, which bookCoverSource turns away.
    sources->coverImage = model().vault().projectMetadata().coverImageRelativePath.value_or(QString());
    sources->textExtensions = model().vault().textExtensions;
    sources->research = model().research().researchLibrary();
    sources->includeResearchOriginals = includeResearchOriginals;
    return sources;
}

Result<QList<ZipEntrySource>> BackupTopic::backupIncludeSet(bool includeResearchOriginals)
{
    return backupIncludeSetOf(*backupIncludeSources(includeResearchOriginals));
}

// Reads `sources` and the disk, nothing of the model. The order is the root's children, the main
// outline, the stores, then the cover; where two steps give the same path, the later file wins. A
// failure gives up the whole set, so callers never get a partial one.
Result<QList<ZipEntrySource>> backupIncludeSetOf(const BackupIncludeSources &sources)
{
    const QString &root = sources.root;
    // AI_指令集 holds what the engineering build wrote from the main outline.
    QSet<QString> copiedFolders{u"00_大纲与设定"_s, u"01_正文卷"_s, u"AI_指令集"_s, u".skills"_s, u"skills"_s};
    for (const QString &folder : sources.manuscriptFolders)
        copiedFolders.insert(lastPathComponent(folder));
    const QString &mainOutline = sources.mainOutline;

    BackupIncludeBuilder set;
    bool mainOutlineCopied = false;
    const auto children = DirectoryListing::list(root, -1, DirectoryListing::Hidden::include);
    for (const DirectoryListing::Entry &child : children.value_or(QList<DirectoryListing::Entry>())) {
        if (isExcludedName(child.name))
            continue;
        if (!child.typeKnown)
            return failure(unreadableProperties(child.path));
        if (child.isDirectory) {
            if (copiedFolders.contains(child.name)) {
                if (Status copied = copyBackupFolderTree(sources, child.path, child.name, set); !copied)
                    return failure(copied.error());
            }
        } else if (child.isRegularFile && isBackupTextFileOf(child.path, sources.textExtensions)) {
            set.add(ZipEntrySource::fileEntry(child.name, child.path));
            // Holds the bare name, so just an outline at the vault root sets this. One inside a
            // copied folder, such as "00_大纲与设定/总纲.md", is added again below, where the builder
            // finds its path taken and keeps one entry.
            mainOutlineCopied = mainOutlineCopied || child.name == mainOutline;
        }
    }
    // A main outline kept outside the copied folders still goes in, at its own path.
    if (!mainOutline.isEmpty() && !mainOutlineCopied) {
        const QString source = vaultSource(root, mainOutline, Kind::file);
        if (!source.isEmpty() && isBackupTextFileOf(source, sources.textExtensions))
            set.addFileWithFolders(QDir::cleanPath(mainOutline), source);
    }
    if (Status staged = stageBackupStore(sources, set); !staged)
        return failure(staged.error());
    // The cover the book's records point at (.norvelle/assets/cover.png as
    // the cover choice copies it), wherever in the vault it lies.
    if (const QString cover = bookCoverSource(root, sources.coverImage); !cover.isEmpty())
        set.addFileWithFolders(QDir::cleanPath(TextUnits::trimmed(sources.coverImage)), cover);
    return set.entries;
}

// Writes the entries in their order, which puts folders ahead of what they hold. What was copied
// before a failure stays in `destination`; removing it is left to the caller.
Status BackupTopic::stageBackupContents(const QString &destination, bool includeResearchOriginals)
{
    if (Status made = TextFile::ensureFolder(destination); !made)
        return made;
    const auto set = backupIncludeSet(includeResearchOriginals);
    if (!set)
        return failure(set.error());
    for (const ZipEntrySource &entry : *set) {
        const QString target = destination + u'/' + entry.path;
        switch (entry.kind) {
        case ZipEntrySource::Kind::folder:
            // mkdir makes one level, so a parent missing from the earlier entries would fail here.
            // EEXIST is accepted to let a folder already in `destination` be filled.
            if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0 && errno != EEXIST)
                return failure(AppError::fromErrno(errno, u"写入"_s, target));
            break;
        case ZipEntrySource::Kind::file:
            if (Status copied = copyFileIntoScratch(entry.file, target); !copied)
                return copied;
            break;
        case ZipEntrySource::Kind::bytes:
            if (auto written = TextFile::writeAtomically(target, entry.bytes); !written)
                return failure(written.error());
            break;
        }
    }
    return {};
}

// Counts on the calling thread. A staged copy can be counted with the open vault's prefixes
// because the include set keeps vault-relative paths. runAutomaticBackupCheck builds the same
// prefix list; change both together, or their counts stop being comparable.
qint64 BackupTopic::estimateCoreCharacters(const QString &root)
{
    QStringList prefixes{u"00_大纲与设定/"_s, u"01_正文卷/"_s, u".norvelle/settings/"_s, u".norvelle/research/"_s};
    prefixes += coreFolderPrefixes();
    return coreCharacterCounter()->count(root, prefixes, model().vault().textExtensions);
}
