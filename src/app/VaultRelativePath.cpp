/*
 * Turns paths into a standard text form, takes them apart, and decides whether a stored relative
 * path stays inside the vault. That decision has two layers: vaultPathByText works on the text
 * alone, and resolveStoredVaultPath adds where links on disk lead. VaultPathResolver puts a
 * quicker route in front of the latter, keeping a verdict per folder and falling back to the full
 * check for links and unclean paths. Kept verdicts are not refreshed, so a resolver answers for
 * folders as they were when first asked about.
 */
#include "app/VaultRelativePath.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QFileInfo>

#include "app/DirectoryListingStatus.h"
#include "app/VaultPathResolver.h"

QString standardizedPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    // A relative path is taken from the process's current directory, so the result changes with
    // it. Links are not followed here.
    const QString absolute = QFileInfo(path).isRelative() ? QDir::current().absoluteFilePath(path) : path;
    return QDir::cleanPath(absolute);
}

QStringList uniqueByStandardizedPath(const QStringList &paths)
{
    QSet<QString> seen;
    QStringList unique;
    unique.reserve(paths.size());
    for (const QString &path : paths) {
        // The key only decides equality; the first spelling given is the one kept, so /a/./b
        // followed by /a/b leaves /a/./b.
        const QString key = standardizedPath(path);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(path);
    }
    return unique;
}

QString vaultRelativePath(const QString &root, const QString &file)
{
    QString rootPath = standardizedPath(root);
    if (!rootPath.endsWith(u'/'))
        rootPath += u'/';
    const QString filePath = standardizedPath(file);
    if (filePath.startsWith(rootPath))
        return filePath.mid(rootPath.size());
    // A file outside the root, or the root itself, gives just its last component.
    return lastPathComponent(file);
}

namespace {

qsizetype endWithoutTrailingSlashes(const QString &path)
{
    qsizetype end = path.size();
    // Stops at one character so that a lone "/" survives.
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return end;
}

} // namespace

QString lastPathComponent(const QString &path)
{
    const qsizetype end = endWithoutTrailingSlashes(path);
    if (end == 1 && path[0] == u'/')
        return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString deletingLastPathComponent(const QString &path)
{
    const qsizetype end = endWithoutTrailingSlashes(path);
    const qsizetype slash = end > 0 ? path.lastIndexOf(u'/', end - 1) : -1;
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    qsizetype cut = slash;
    // Repeated slashes before the name go too: a//b gives a, not a/.
    while (cut > 1 && path[cut - 1] == u'/')
        --cut;
    return path.left(cut);
}

QString relativeFolderPath(const QString &relativePath)
{
    const QString folder = deletingLastPathComponent(relativePath);
    return folder == u"." ? QString() : folder;
}

bool isSameOrBelowPath(QStringView path, QStringView folder)
{
    if (!path.startsWith(folder))
        return false;
    // /vault/ab starts with /vault/a but is not below it: the next character must be a slash,
    // unless the folder, such as /, already ends in one.
    return path.size() == folder.size() || path[folder.size()] == u'/' || folder.endsWith(u'/');
}

QString lowerPathExtension(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the start of a name begins no extension: .gitignore gives nothing, while a.tar.GZ
    // gives gz.
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

QString vaultPathByText(const QString &root, const QString &relativePath)
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath))
        return {};
    const QString cleanRoot = standardizedPath(root);
    if (cleanRoot.isEmpty())
        return {};
    const QString rootPrefix = cleanRoot.endsWith(u'/') ? cleanRoot : cleanRoot + u'/';
    const QString candidate = QDir::cleanPath(rootPrefix + relativePath);
    // For the root /vault, notes/../../x cleans to /x and is refused; so is a/.., which cleans to
    // /vault and lacks the prefix's closing slash.
    return candidate.startsWith(rootPrefix) ? candidate : QString();
}

QString resolveStoredVaultPath(const QString &root, const QString &relativePath)
{
    const QString candidate = vaultPathByText(root, relativePath);
    if (candidate.isEmpty())
        return {};
    const QString cleanRoot = standardizedPath(root);
    const QString canonicalRoot = QFileInfo(cleanRoot).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return {};
    // The deepest part of the path that exists (a dangling link counts, and
    // then resolves to nothing) must resolve inside the real root.
    QString probe = candidate;
    // exists() follows links and is false for a dangling one; without the isSymLink test the walk
    // would climb past it to a good folder and accept the path.
    while (probe.size() > cleanRoot.size() && !QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink())
        probe = deletingLastPathComponent(probe);
    const QString canonical = QFileInfo(probe).canonicalFilePath();
    if (canonical.isEmpty() || !isSameOrBelowPath(canonical, canonicalRoot))
        return {};
    return candidate;
}

VaultPathResolver::VaultPathResolver(QString root)
    : m_root(std::move(root))
{
    const QString clean = standardizedPath(m_root);
    if (!clean.isEmpty())
        m_rootPrefix = clean.endsWith(u'/') ? clean : clean + u'/';
}

bool VaultPathResolver::folderStaysInside(const QString &folder)
{
    const auto kept = m_folders.constFind(folder);
    if (kept != m_folders.cend())
        return *kept;
    // The root itself: resolveStoredVaultPath takes no empty path, but a
    // file at the root is inside exactly when the root resolves.
    const bool inside = folder.isEmpty() ? !QFileInfo(standardizedPath(m_root)).canonicalFilePath().isEmpty()
                                         : !resolveStoredVaultPath(m_root, folder).isEmpty();
    m_folders.insert(folder, inside);
    return inside;
}

QString VaultPathResolver::resolve(const QString &relativePath)
{
    std::optional<FileStamp> stamp;
    return resolve(relativePath, stamp);
}

QString VaultPathResolver::resolve(const QString &relativePath, std::optional<FileStamp> &stamp)
{
    stamp.reset();
    const auto inFull = [&] {
        const QString path = resolveStoredVaultPath(m_root, relativePath);
        if (!path.isEmpty())
            stamp = fileStampOf(path);
        return path;
    };
    if (m_rootPrefix.isEmpty() || relativePath.isEmpty() || QDir::isAbsolutePath(relativePath) ||
        QDir::cleanPath(relativePath) != relativePath || relativePath.startsWith(u"../") || relativePath == u"..")
        return inFull();
    const QString candidate = m_rootPrefix + relativePath;
    // A file that is a link (dangling or not) may lead anywhere; any other
    // file, or none, is where its folder is, and its own status is its stamp.
    struct stat info {
    };
    // lstat reports on the link itself, where stat would follow it and hide that it is one.
    const bool exists = ::lstat(QFile::encodeName(candidate).constData(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode))
        return inFull();
    // The folder is checked even when the file does not exist; the path is then returned without a
    // stamp.
    if (!folderStaysInside(relativeFolderPath(relativePath)))
        return {};
    if (exists)
        stamp = fileStampOfStatus(info);
    return candidate;
}
