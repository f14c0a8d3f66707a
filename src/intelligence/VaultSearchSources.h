#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include "app/FileContentCache.h"
#include "app/TaskHandle.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"

// What the keyword context search and the semantic index look at, under one
// set of rules: the vault's text files, the Story Bible's items and the
// research cards, their titles, searchable texts and meta lines. Pure; any
// thread (the walk and the reads only touch the file system).
namespace VaultSearchSources {

// The largest file searched or indexed; a file of exactly this size still is.
inline constexpr qint64 kMaxFileBytes = 2'097'152;

struct SearchableFile {
    QString path;         // absolute
    QString relativePath; // below the vault root, "/"-separated
    friend bool operator==(const SearchableFile &, const SearchableFile &) = default;
};

// The vault's text files (.md, .typ, .typst, .txt, extension in any case) of
// at most kMaxFileBytes, depth first, each folder's entries in code-point
// order. The walk never follows a link, leaves out hidden names and every
// excluded name (isExcludedName) with all below it, and keeps only entries
// that are regular files themselves (no link, FIFO or device). A root that
// cannot be listed gives none.
QList<SearchableFile> vaultSearchableFiles(const QString &root);
// The same walk by the folders' listings alone, with no status call per
// file: a file over kMaxFileBytes is among them (a read refuses it). For a
// reader that takes each file's stamp from its read.
QList<SearchableFile> vaultSearchableFilesListed(const QString &root);

// A searchable file with the stamp of the status call that tested its size
// (none when the status could not be read or the entry is no regular file).
struct StampedSearchableFile {
    SearchableFile file;
    std::optional<FileStamp> stamp;
};

// The entries of a walk whose names end with `suffix`, of any kind, that
// QFileInfo::exists would find (a link only when its target exists): their
// paths below the root, taken from the folders' listings, with no call of
// their own but for a link.
struct SuffixedEntries {
    QString suffix;
    QSet<QString> relativePaths;
};

// vaultSearchableFiles(root), each file with its stamp: one status call per
// file, read relative to its listed folder. Once `cancellation` is cancelled
// the walk stops at its next folder or file and the list is incomplete.
// `suffixed`, when given, also gets the entries the walk lists in the folders
// it looks into whose names end with its suffix.
QList<StampedSearchableFile> vaultSearchableFilesWithStamps(const QString &root,
                                                            const TaskHandle &cancellation = {},
                                                            SuffixedEntries *suffixed = nullptr);

// One walk of a vault (vaultSearchableFilesWithStamps, the entries of
// `suffix` noted) for several refreshes asked for together, the open's:
// each takes its list from here instead of walking itself. The walk waits
// until release() says that all of them were asked for, so it sees every
// change made before any was; the first to want the list then walks, on
// its own thread and to the end (no refresh's cancellation stops it), and
// the others wait for it. Every caller gets the same list.
class SharedWalk
{
public:
    SharedWalk(QString root, QString suffix);
    ~SharedWalk();
    SharedWalk(const SharedWalk &) = delete;
    SharedWalk &operator=(const SharedWalk &) = delete;

    // The root as the refreshes name it (the walk's paths start with it).
    const QString &root() const { return m_root; }
    const QString &suffix() const { return m_suffix; }
    // Main thread, once every refresh that shares the walk was asked for.
    void release();
    // Any thread but the one that calls release(), before or after it: the
    // walk's files; `suffixed`, when given, also gets its entries of `suffix`.
    QList<StampedSearchableFile> files(QSet<QString> *suffixed = nullptr);
    // Keeps `alive` as long as the walk: until the last refresh that shares
    // it is done (the open's hold of the texts its readers read).
    void keepAlive(std::shared_ptr<const void> alive) { m_alive = std::move(alive); }

private:
    struct State;
    const QString m_root;
    const QString m_suffix;
    const std::unique_ptr<State> m_state;
    std::shared_ptr<const void> m_alive;
};

// ".git", ".norvelle", ".build", "dist", "build", "Backups", "Licenses",
// "node_modules", "__pycache__", ".venv", exactly (so "Build" is searched).
bool isExcludedName(QStringView name);

// A candidate draft (its file name without extension, lower-cased, holds
// "候选版", "候选稿" or "candidate", or ends in "_候选" with an optional
// number): searches and the index leave it out, the book never takes it, and
// no count of written chapters holds it.
bool isCandidateDraftPath(const QString &relativePath);

// The text of the first line that starts with "#", without its leading "#",
// "!" and spaces; none when no such line has anything left.
std::optional<QString> markdownHeadingTitle(QStringView text);

// The heading title of a file's text, else its file name without extension.
QString fileTitle(QStringView text, const QString &relativePath);

// A searchable file's text: strict UTF-8 of a regular file of at most
// kMaxFileBytes; none for anything else. Callers may hand in another reader
// (tests watch which files are opened).
using FileReader = std::function<std::optional<QString>(const QString &path)>;
std::optional<QString> readSearchableFile(const QString &path);

// The 42 text lines of a setting item, empty lines kept, joined with "\n".
QString settingItemSearchText(const NovelSettingItem &item);
// The item's title when it is not empty (untrimmed), else its kind's label.
QString settingDisplayTitle(const NovelSettingItem &item);
// Kind label, status, start and end chapter, the non-blank ones joined with " · ".
QString settingMetaLine(const NovelSettingItem &item);
// Source type label, status label and tags, the non-blank ones joined with " · ".
QString researchMetaLine(const ResearchItem &item);

} // namespace VaultSearchSources
