// The vault file tree of the sidebar and the refresh that follows every
// change of the vault's files.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/NaturalOrder.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "vault/VaultTopic.h"

void VaultTopic::refreshFileTree()
{
    ShellTopic &shell = model().shell();
    ChaptersTopic &chapters = model().chapters();
    shell.statusText = QStringLiteral("正在刷新文件树...");
    chapters.chapterSpecCacheSignature.clear();
    chapters.chapterSpecCache.clear();
    chapters.chapterSpecOutlinePlans.reset();
    chapters.manuscriptRootDirectoriesCache.clear();
    chapters.detectedOutlineCacheKey.clear();

    const QString root = standardizedPath(projectRoot());
    if (!root.isEmpty() && QFileInfo(root).isDir()) {
        tree = buildFileTree(root, QString(), 0);
        chapters.rebuildChapterIndex(tree());
        model().intelligence().refreshProjectIntelligenceInBackground(true);
        chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
        chapters.editorChapterWorkflowSnapshot = chapters.chapterWorkflowSnapshot();
        selectedRootText = projectRoot();
        shell.statusText = QStringLiteral("已刷新文件树");
    } else {
        tree = QList<FileNode>();
        chapters.chapterIndex = QList<ChapterIndexEntry>();
        chapters.editorChapterWorkflowSnapshot = ChapterWorkflowSnapshot::unavailable();
        chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
        selectedRootText = projectRoot();
        chapters.chapterIndexStatus = QStringLiteral("未选择 vault");
        shell.statusText = QStringLiteral("请选择或创建 vault");
    }
}

QList<FileNode> VaultTopic::buildFileTree(const QString &folder, const QString &relativePath, int depth) const
{
    if (depth > kFileTreeDepthLimit)
        return {};
    const auto entries = DirectoryListing::list(folder);
    if (!entries)
        return {};

    std::vector<FileNode> folders;
    std::vector<FileNode> files;
    for (const DirectoryListing::Entry &entry : *entries) {
        const QString &name = entry.name;
        if (hiddenNames.contains(name))
            continue;
        if ((relativePath.isEmpty() && name == u"Norvelle") || name == u"NORVELLEMac")
            continue;
        const bool isFolder = entry.typeKnown && entry.isDirectory;
        const QString childPath = relativePath.isEmpty() ? name : relativePath + u'/' + name;
        const QString extension = lowerPathExtension(name);

        // RTFD packages are folders on disk but documents to the writer.
        if (!isFolder || extension == u"rtfd") {
            if (!textExtensions.contains(extension))
                continue;
            if (!isFolder && entry.typeKnown) {
                const std::optional<qint64> size = DirectoryListing::fileSize(entry.path);
                if (size && *size > kFileTreeSizeLimit)
                    continue;
            }
            files.push_back(FileNode{entry.path, name, entry.path, false, {}});
            continue;
        }

        QList<FileNode> children = buildFileTree(entry.path, childPath, depth + 1);
        const bool keepEmpty = childPath.startsWith(u"00_") || childPath.startsWith(u"AI_") ||
                               childPath == u"skills" || ChapterNames::isVolumeFolderName(name);
        if (children.isEmpty() && !keepEmpty)
            continue;
        folders.push_back(FileNode{entry.path, name, entry.path, true, std::move(children)});
    }

    // Folders before files, each group in the natural order of names.
    const auto byName = [](const FileNode &node) { return node.name; };
    NaturalOrder::sortBy(folders, byName);
    NaturalOrder::sortBy(files, byName);

    QList<FileNode> nodes;
    nodes.reserve(qsizetype(folders.size() + files.size()));
    for (FileNode &node : folders)
        nodes.append(std::move(node));
    for (FileNode &node : files)
        nodes.append(std::move(node));
    return nodes;
}

std::optional<FileNode> VaultTopic::firstMarkdownNode(const QList<FileNode> &nodes)
{
    for (const FileNode &node : nodes) {
        if (node.isDirectory) {
            if (auto found = firstMarkdownNode(node.children))
                return found;
        } else if (lowerPathExtension(node.name) == u"md") {
            return node;
        }
    }
    return std::nullopt;
}
