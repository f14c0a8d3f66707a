/*
 * Cuts a file tree down to the nodes that match a query. filteredFileNodes and filteredFileNode
 * call each other down the tree and get each node's keys through the function passed in, so the
 * recursion itself needs no model. fileNodeKeysOf builds that function for the open vault.
 */
#include "vault/FileTreeFilter.h"

#include "app/AppModel.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIndexBuild.h"
#include "vault/VaultTopic.h"

bool fileNodeFilterMatches(const FileNodeFilterKeys &keys, QStringView query)
{
    return keys.name.contains(query, Qt::CaseInsensitive) || keys.relativePath.contains(query, Qt::CaseInsensitive) ||
           keys.roleLabel.contains(query, Qt::CaseInsensitive);
}

std::optional<FileNode> filteredFileNode(const FileNode &node, const QString &query, const FileNodeKeysOf &keysOf)
{
    if (fileNodeFilterMatches(keysOf(node), query))
        return node;
    if (!node.isDirectory)
        return std::nullopt;
    QList<FileNode> children = filteredFileNodes(node.children, query, keysOf);
    // Nothing below matched, and the folder's own keys failed above, so the folder goes too.
    if (children.isEmpty())
        return std::nullopt;
    FileNode kept{node.id, node.name, node.url, true, std::move(children)};
    return kept;
}

QList<FileNode> filteredFileNodes(const QList<FileNode> &nodes, const QString &query, const FileNodeKeysOf &keysOf)
{
    QList<FileNode> kept;
    for (const FileNode &node : nodes) {
        if (std::optional<FileNode> filtered = filteredFileNode(node, query, keysOf))
            kept.append(std::move(*filtered));
    }
    return kept;
}

FileNodeFilterKeys fileNodeFilterKeysIn(const QString &vaultRoot, const FileNode &node)
{
    return FileNodeFilterKeys{node.name, vaultRelativePath(vaultRoot, node.url),
                              node.isDirectory ? QString() : ChapterIndexBuild::roleLabel(vaultRoot, node.url)};
}

FileNodeKeysOf fileNodeKeysOf(const AppModel &model)
{
    const QString root = model.vault().projectRoot();
    // Captures the root by value: the function never touches the model again, and keeps this root
    // even if another vault is opened later.
    return [root](const FileNode &node) { return fileNodeFilterKeysIn(root, node); };
}
