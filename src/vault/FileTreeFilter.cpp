#include "vault/FileTreeFilter.h"

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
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

FileNodeKeysOf fileNodeKeysOf(const AppModel &model)
{
    const AppModel *m = &model;
    return [m](const FileNode &node) {
        return FileNodeFilterKeys{node.name, m->vault().vaultRelativePath(node.url),
                                  node.isDirectory ? QString() : m->chapters().fileRoleLabel(node.url)};
    };
}
