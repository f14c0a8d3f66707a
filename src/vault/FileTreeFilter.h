#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringView>

#include "app/SharedRecords.h"

class AppModel;

// What the file-name filter compares of one node: its name, its
// vault-relative path and, for a file, its role label ("正文", "设定", …).
struct FileNodeFilterKeys {
    QString name;
    QString relativePath;
    QString roleLabel;
};

using FileNodeKeysOf = std::function<FileNodeFilterKeys(const FileNode &)>;

// The one per-node test: the name, the path or the role label contains the
// query (already trimmed, not empty), without regard to case (Unicode case
// folding).
bool fileNodeFilterMatches(const FileNodeFilterKeys &keys, QStringView query);

// The node cut down to what matches: a matching file as it is, a matching
// folder with all its children, another folder with its matching
// descendants (none left: no node), a file that does not match: none.
std::optional<FileNode> filteredFileNode(const FileNode &node, const QString &query, const FileNodeKeysOf &keysOf);
// The nodes that remain, in their order; the tree given is never changed.
QList<FileNode> filteredFileNodes(const QList<FileNode> &nodes, const QString &query, const FileNodeKeysOf &keysOf);

// The keys of a node of the vault at `vaultRoot`: the path relative to it,
// the role label of the chapter classification for files. Any thread.
FileNodeFilterKeys fileNodeFilterKeysIn(const QString &vaultRoot, const FileNode &node);
// The same for the open vault's nodes.
FileNodeKeysOf fileNodeKeysOf(const AppModel &model);
