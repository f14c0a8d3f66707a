#include "backup/CoreCharacterCount.h"

#include <algorithm>

#include <QFileInfo>
#include <QMutexLocker>

#include "app/DirectoryListingStatus.h"
#include "app/ParallelFor.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kKeptRoots = 4;

// Folders whose files never count, wherever they lie.
bool isSkippedFolder(const QString &name)
{
    return name == u".git" || name == u"Backups" || name == u"dist" || name == u".build";
}

// The prefixes without those that lie below another one, so that no file is
// walked twice.
QStringList outermost(QStringList prefixes)
{
    prefixes.removeDuplicates();
    std::sort(prefixes.begin(), prefixes.end());
    QStringList kept;
    for (const QString &prefix : std::as_const(prefixes)) {
        if (kept.isEmpty() || !prefix.startsWith(kept.constLast()))
            kept.append(prefix);
    }
    return kept;
}

// Whether every folder of `relative` below `root` is a real folder (no link on the way).
bool isRealFolderPath(const QString &root, const QString &relative)
{
    QString path = root;
    for (const QStringView component : QStringView(relative).split(u'/', Qt::SkipEmptyParts)) {
        if (component == u"." || component == u"..")
            return false;
        path += u'/' + component;
        if (!DirectoryListing::isDirectory(path))
            return false;
    }
    return true;
}

struct File {
    QString path;
    FileStamp stamp;
    std::optional<qint64> characters;
};

qint64 charactersOf(const QString &path)
{
    const auto text = TextFile::readUtf8(path);
    return text ? qint64(TextUnits::graphemeCount(*text)) : 0;
}

} // namespace

bool CoreCharacterCounter::countsFile(QStringView relativePath, const QStringList &prefixes,
                                      const QSet<QString> &textExtensions)
{
    if (!std::any_of(prefixes.cbegin(), prefixes.cend(),
                     [relativePath](const QString &prefix) { return relativePath.startsWith(prefix); }))
        return false;
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    for (const QStringView folder : relativePath.left(qMax<qsizetype>(slash, 0)).split(u'/')) {
        if (isSkippedFolder(folder.toString()))
            return false;
    }
    return textExtensions.contains(lowerPathExtension(relativePath.toString()));
}

qint64 CoreCharacterCounter::charactersOfBytes(const QByteArray &bytes)
{
    const auto text = TextFile::decodeUtf8(bytes);
    return text ? qint64(TextUnits::graphemeCount(*text)) : 0;
}

void CoreCharacterCounter::setReadObserver(std::function<void(const QString &path)> observer)
{
    const QMutexLocker lock(&m_mutex);
    m_readObserver = std::move(observer);
}

qint64 CoreCharacterCounter::count(const QString &root, const QStringList &prefixes,
                                   const QSet<QString> &textExtensions)
{
    const QString base = standardizedPath(root);
    if (base.isEmpty() || !QFileInfo(base).isDir())
        return 0;

    // Each core folder is walked on its own thread where one is idle: the
    // walk is mostly status calls, one per file.
    const QStringList folders = outermost(prefixes);
    const auto walked = mappedInParallel<QList<QList<File>>>(folders, [&](const QString &prefix) {
        QList<File> found;
        if (!isRealFolderPath(base, prefix))
            return found;
        DirectoryListing::walkWithStatus(
            base + u'/' + TextUnits::trimmedOf(prefix, u"/"),
            [&textExtensions](const DirectoryListing::Entry &entry) {
                return entry.isRegularFile && textExtensions.contains(lowerPathExtension(entry.name));
            },
            [&found](const DirectoryListing::EntryWithStatus &item, const QString &) {
                if (item.entry.isDirectory)
                    return isSkippedFolder(item.entry.name) ? DirectoryListing::Step::skip
                                                            : DirectoryListing::Step::descend;
                if (item.stamp)
                    found.append(File{item.entry.path, *item.stamp, std::nullopt});
                return DirectoryListing::Step::skip;
            },
            DirectoryListing::Hidden::include);
        return found;
    });
    QList<File> files;
    for (const QList<File> &part : walked)
        files += part;

    std::function<void(const QString &)> observer;
    {
        const QMutexLocker lock(&m_mutex);
        observer = m_readObserver;
        const QHash<QString, Kept> &kept = m_kept[base];
        for (File &file : files) {
            if (const auto found = kept.constFind(file.path); found != kept.constEnd() && found->stamp == file.stamp)
                file.characters = found->characters;
        }
    }

    QList<qsizetype> unread;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!files[i].characters)
            unread.append(i);
    }
    forEachIndexInParallel(unread.size(), [&](qsizetype i) {
        File &file = files[unread[i]];
        if (observer)
            observer(file.path);
        file.characters = charactersOf(file.path);
    });

    qint64 total = 0;
    QHash<QString, Kept> keptNow;
    keptNow.reserve(files.size());
    for (const File &file : std::as_const(files)) {
        total += *file.characters;
        // A file changed in the same tick as its stamp could change again
        // without a new stamp: its count is not kept.
        if (file.stamp.isSettled())
            keptNow.insert(file.path, Kept{file.stamp, *file.characters});
    }
    const QMutexLocker lock(&m_mutex);
    m_kept.insert(base, std::move(keptNow));
    m_rootsByUse.removeAll(base);
    m_rootsByUse.append(base);
    while (m_rootsByUse.size() > kKeptRoots)
        m_kept.remove(m_rootsByUse.takeFirst());
    return total;
}
