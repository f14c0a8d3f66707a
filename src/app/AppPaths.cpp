/*
 * Works out where the program's folders are: the default projects folder, its own data folder and
 * the folders that may hold shipped resources. A resource lookup turns the running executable's
 * path into an ordered list of roots, then into one candidate per root and subfolder, and the
 * first candidate that is a directory wins. The data folder lookup can also rename a folder on
 * disk, so it is more than a query.
 */
#include "app/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "BuildPaths.h"

QString defaultProjectsFolder()
{
    static const QString folder = QDir(QDir::homePath()).filePath(QStringLiteral("NorvelleProjects"));
    return folder;
}

QString appSupportDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir(QDir::homePath()).filePath(QStringLiteral(".local/share"));
    const QString current = QDir(base).filePath(QStringLiteral("Norvelle"));
    const QString legacy = QDir(base).filePath(QStringLiteral("NORVELLE"));
    // On a file system that ignores letter case the old folder already answers here.
    if (QFileInfo::exists(current))
        return current;
    if (QFileInfo::exists(legacy)) {
        // A failed rename hands back the old folder, so its contents stay in use, and the next
        // call tries the move again. An existing new folder has returned above, so the two are not
        // merged.
        if (QDir().mkpath(base) && QDir().rename(legacy, current))
            return current;
        return legacy;
    }
    return current;
}

namespace {

// The program's own resource folder: in the build tree the sources' resources/,
// in an installed layout <prefix>/share/norvelle/resources.
QString programResourceFolder(const QString &executableFolder)
{
#ifdef NORVELLE_BUILD_TREE_DIR
    const QString buildTree = QDir::cleanPath(QStringLiteral(NORVELLE_BUILD_TREE_DIR));
    // The added slash keeps a sibling from matching: with the build tree /src/build,
    // /src/build/bin counts as inside but /src/build2 does not.
    if (executableFolder == buildTree || executableFolder.startsWith(buildTree + u'/'))
        return QDir::cleanPath(QStringLiteral(NORVELLE_SOURCE_DIR) + QStringLiteral("/resources"));
#endif
    return QDir::cleanPath(executableFolder + QStringLiteral("/../share/norvelle/resources"));
}

QString runningExecutable()
{
    // The kernel's link names the real binary whatever the working directory or argv[0]. If it
    // cannot be read the result is empty, and the search then has no roots.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

} // namespace

QStringList resourceSearchRootsFor(const QString &executablePath)
{
    QStringList candidates;
    QString executableFolder;
    if (!executablePath.isEmpty())
        executableFolder = QDir::cleanPath(QFileInfo(executablePath).absolutePath());
    if (!executableFolder.isEmpty()) {
        const QString resources = programResourceFolder(executableFolder);
        candidates << resources << resources + QStringLiteral("/Resources");
    }
    if (!executableFolder.isEmpty()) {
        candidates << executableFolder + QStringLiteral("/Resources")
                   << executableFolder + QStringLiteral("/../Resources");
    }
    QStringList roots;
    QStringList seen;
    for (const QString &candidate : std::as_const(candidates)) {
        // Duplicates are compared in cleaned form, so "/opt/app/bin/../Resources" equals
        // "/opt/app/Resources", but the root is kept as it was spelled.
        const QString standardized = QDir::cleanPath(candidate);
        if (seen.contains(standardized))
            continue;
        seen.append(standardized);
        roots.append(candidate);
    }
    return roots;
}

QStringList resourceSearchRoots()
{
    return resourceSearchRootsFor(runningExecutable());
}

QStringList candidateFileURLs(const QStringList &bases, const QStringList &subpaths, const QString &fileName)
{
    QStringList candidates;
    candidates.reserve(bases.size() * subpaths.size());
    // Bases outrank subpaths: bases A, B with subpaths "", "x" give A/f, A/x/f, B/f, B/x/f.
    for (const QString &base : bases) {
        for (const QString &subpath : subpaths)
            candidates.append(subpath.isEmpty() ? QString(base + u'/' + fileName)
                                                : QString(base + u'/' + subpath + u'/' + fileName));
    }
    return candidates;
}

std::optional<QString> locateBundledResource(const QString &name, const QStringList &subfolders,
                                             const QStringList &roots)
{
    for (const QString &candidate : candidateFileURLs(roots, subfolders, name)) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

std::optional<QString> locateBundledResource(const QString &name, const QStringList &subfolders)
{
    return locateBundledResource(name, subfolders, resourceSearchRoots());
}
