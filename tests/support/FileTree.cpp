/*
 * Takes a snapshot of a folder as a map sorted by path, so two trees can be compared with one
 * equality check.
 */
#include "support/FileTree.h"

#include <QFileInfo>

#include "app/BackgroundWriter.h"
#include "app/DirectoryListing.h"
#include "support/TestApp.h"

QMap<QString, QByteArray> fileTreeOf(const QString &root)
{
    // Writes handed to the background writer stand first, as readTestFile's do.
    BackgroundWriter::flushAll();
    QMap<QString, QByteArray> tree;
    if (!DirectoryListing::isDirectory(root)) {
        // exists() follows links, so a dangling link at the root gives an empty map, as a missing
        // path does.
        if (QFileInfo::exists(root))
            tree.insert(QString(), readTestFile(root));
        return tree;
    }
    DirectoryListing::walk(
        root,
        [&tree](const DirectoryListing::Entry &entry, const QString &relative) {
            tree.insert(relative, entry.isDirectory ? QByteArray("/") : readTestFile(entry.path));
            return entry.isDirectory;
        },
        DirectoryListing::Hidden::include);
    return tree;
}
