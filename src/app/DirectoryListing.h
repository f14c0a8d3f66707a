#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

// Folder listings for the vault scans and the file tree.
//
// Entries are never resolved through symbolic links: a link is reported as
// what it is (not a folder), so walks never descend through one and a link
// loop cannot trap them. Hidden entries (names beginning with ".") are left
// out unless a caller asks for them. Entries come in code-point order of their names, so results do not
// depend on the file system's own order. Names that are not valid UTF-8 are
// left out: no path built from them would reach the same file.
namespace DirectoryListing {

// Whether names beginning with "." are listed ("." and ".." never are).
enum class Hidden { skip, include };

struct Entry {
    QString name;
    QString path;             // folder + "/" + name
    bool isDirectory = false; // a real folder (not a link to one)
    bool isRegularFile = false; // a regular file itself (not a link to one)
    bool typeKnown = true;    // false when the entry's type could not be read
};

// The direct entries of `folder`; none when it cannot be listed. With a
// `readLimit` (≥ 0), only the first that many entries the file system gives
// are read (then ordered as always): a huge folder costs no more than that.
std::optional<QList<Entry>> list(const QString &folder, qsizetype readLimit = -1, Hidden hidden = Hidden::skip);

// True when `path` itself (not a link's target) is a folder.
bool isDirectory(const QString &path);

// The size in bytes of `path` itself; none when it cannot be read.
std::optional<qint64> fileSize(const QString &path);

// Visits every entry below `folder`, depth first, each folder's entries in
// listing order; `visit` returns whether to descend into a folder entry.
// `relativePath` is the entry's path below `folder`. Unlistable folders
// contribute nothing.
using Visitor = std::function<bool(const Entry &entry, const QString &relativePath)>;
void walk(const QString &folder, const Visitor &visit, Hidden hidden = Hidden::skip);

// The same walk, where the visitor may also end it at once.
enum class Step { skip, descend, stop };
using SteppingVisitor = std::function<Step(const Entry &entry, const QString &relativePath)>;
// With a `visitLimit` (≥ 0) the walk visits at most that many entries plus
// one, and lists no more of a folder than it could still visit; the visitor
// tells the one past the limit (and stops) by counting.
void walkUntilStopped(const QString &folder, const SteppingVisitor &visit, qsizetype visitLimit = -1);

} // namespace DirectoryListing
