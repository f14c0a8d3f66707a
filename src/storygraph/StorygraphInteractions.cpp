// The jumps from a Storygraph node: into the Threadboard, to its source file,
// its evidence or its Story Bible entry, and to the assistant. None of them
// writes a file of its own or changes the graph.
//
// A stored path (the node's, an evidence reference's) comes from
// storygraph.json: it is resolved inside the vault and used only when it
// names a regular file there, so "../../.ssh/id_rsa" or a folder never opens.

#include "storygraph/StorygraphInteractions.h"

#include <QFileInfo>
#include <QStringList>

#include "ai/chat/ChatTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The trimmed text, its first `limit` characters and "..." when it is longer.
QString cut(const QString &text, qsizetype limit)
{
    const QString trimmed = TextUnits::trimmed(text);
    if (TextUnits::graphemeCount(trimmed) <= limit)
        return trimmed;
    return TextUnits::graphemePrefix(trimmed, limit) + u"..."_s;
}

QString sectionOf(const QStringList &lines)
{
    return lines.isEmpty() ? u"暂无"_s : lines.join(u'\n');
}

} // namespace

QString storygraphFocusText(const StorygraphNode &node, const QList<StorygraphNode> &neighbours,
                            const QList<StorygraphEdge> &edges)
{
    QStringList relations;
    for (const StorygraphEdge &edge : edges.mid(0, 8)) {
        const QString farID = edge.fromNodeID != node.id ? edge.fromNodeID : edge.toNodeID;
        QString farName = farID;
        for (const StorygraphNode &neighbour : neighbours) {
            if (neighbour.id == farID) {
                farName = neighbour.title;
                break;
            }
        }
        QString line = u"- "_s + node.title + u" -> "_s + farName + u"："_s +
                       (TextUnits::isBlank(edge.label) ? edge.kind : edge.label);
        if (!edge.status.isEmpty())
            line += u"｜"_s + cut(edge.status, 70);
        relations.append(line);
    }
    QStringList neighbourLines;
    for (const StorygraphNode &neighbour : neighbours.mid(0, 8)) {
        QString line = u"- "_s + rawValue(neighbour.kind) + u"："_s + neighbour.title;
        if (!neighbour.summary.isEmpty())
            line += u"｜"_s + cut(neighbour.summary, 90);
        neighbourLines.append(line);
    }
    QList<StorygraphEvidenceRef> evidence = node.evidenceRefs;
    for (const StorygraphEdge &edge : edges) {
        if (evidence.size() >= 10)
            break;
        evidence += edge.evidenceRefs;
    }
    QStringList evidenceLines;
    for (const StorygraphEvidenceRef &ref : evidence.mid(0, 10)) {
        QString line = u"- "_s + (TextUnits::isBlank(ref.label) ? ref.kind : ref.label);
        const QString path = TextUnits::trimmed(ref.relativePath);
        if (!path.isEmpty())
            line += u"｜"_s + path;
        evidenceLines.append(line);
    }
    return u"请基于当前 Storygraph 聚焦做判断，不要直接修改正文、Story Bible、Memory 或 "
           u"canon；如果需要更新图谱，只提出 "
           u"Storygraph Delta 建议。\n\n### 聚焦节点\n类型："_s +
           rawValue(node.kind) + u"\n标题："_s + node.title + u"\n副标题："_s +
           TextUnits::orWhenEmpty(node.subtitle, u"无"_s) + u"\n状态："_s +
           TextUnits::orWhenEmpty(node.status, u"无"_s) + u"\n摘要："_s +
           (node.summary.isEmpty() ? u"无"_s : cut(node.summary, 500)) + u"\n来源："_s +
           (node.relativePath.isEmpty() ? u"未绑定直接来源"_s : node.relativePath) + u"\n\n### 邻接关系\n"_s +
           sectionOf(relations) + u"\n\n### 相邻节点\n"_s + sectionOf(neighbourLines) + u"\n\n### 证据引用\n"_s +
           sectionOf(evidenceLines) +
           u"\n\n### 我想让你判断\n请检查这个节点在当前全书结构中的作用、风险、遗漏证据，以及下一步写作或图谱更新建议。"_s;
}

// ---------------------------------------------------------------- the topic's jumps

QString StorygraphTopic::storygraphSourceFile(const QString &relativePath)
{
    const QString resolved = resolveStoredVaultPath(model().vault().projectRoot(), relativePath);
    if (resolved.isEmpty() || !QFileInfo(resolved).isFile() || isStorygraphStoreFile(relativePath))
        return {};
    return resolved;
}

bool StorygraphTopic::isStorygraphStoreFile(const QString &relativePath)
{
    // The stores have their own writers: an editor tab on one would be a
    // second writer, and a store opened as text is one keystroke from damage.
    const QString root = model().vault().projectRoot();
    const QString resolved = resolveStoredVaultPath(root, relativePath);
    if (resolved.isEmpty())
        return false;
    const QString stores = QFileInfo(root + u"/.norvelle"_s).canonicalFilePath();
    const QFileInfo file(resolved);
    const QString real = file.exists() ? file.canonicalFilePath() : standardizedPath(resolved);
    return !stores.isEmpty() && isSameOrBelowPath(real, stores);
}

bool StorygraphTopic::showStorygraphStoryBibleEntry(const QString &settingID, const QString &title)
{
    if (settingID.isEmpty())
        return false;
    NovelSettingsTopic &settings = model().novelSettings();
    settings.loadNovelSettings(true);
    for (const NovelSettingItem &item : settings.novelSettings().items) {
        if (item.id != settingID)
            continue;
        ShellTopic &shell = model().shell();
        settings.selectedNovelSettingKind = item.kind;
        settings.selectedNovelSettingID = item.id;
        settings.novelSettingDraft = item;
        shell.selectRightPanelMode(RightPanelMode::novelSettings, QString());
        shell.isRightPanelCollapsed = false;
        shell.statusText = u"已定位 Story Bible："_s + title;
        return true;
    }
    return false;
}

bool StorygraphTopic::jumpToStorygraphFile(const QString &file, const QString &message)
{
    ShellTopic &shell = model().shell();
    EditorTopic &editor = model().editor();
    ++editor.workspaceTransitionGeneration;
    shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
    shell.statusText = u"已回到编辑区"_s;
    // A file the editor could not open keeps the editor's own report.
    if (!editor.openFile(file))
        return false;
    shell.statusText = message;
    return true;
}

void StorygraphTopic::focusStorygraphNodeInThreadboard(const StorygraphNode &node, const StorygraphNode &chapter)
{
    ShellTopic &shell = model().shell();
    ChaptersTopic &chapters = model().chapters();
    storygraphMatrixFocus = StorygraphMatrixFocus{node.id,
                                                  node.title,
                                                  node.kind,
                                                  chapter.id,
                                                  chapter.subtitle.isEmpty() ? chapter.title : chapter.subtitle,
                                                  chapter.relativePath,
                                                  displayTimestampNow()};
    ++model().editor().workspaceTransitionGeneration;
    shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
    shell.statusText = u"已回到编辑区"_s;
    const QString folder = chapters.manuscriptFolderToOpen();
    if (folder.isEmpty()) {
        openStorygraphNodeSource(chapter);
        return;
    }
    chapters.openContainer(folder);
    // The writer kept unsaved text ("取消"): the board did not open.
    if (chapters.selectedContainerURL() != standardizedPath(folder))
        return;
    chapters.containerWorkspaceMode = ContainerWorkspaceMode::cards;
    shell.statusText = u"Threadboard 已聚焦："_s + node.title + u" × "_s + chapter.title;
}

void StorygraphTopic::openStorygraphNodeSource(const StorygraphNode &node)
{
    if (!TextUnits::isBlank(node.relativePath)) {
        const QString file = storygraphSourceFile(node.relativePath);
        if (!file.isEmpty()) {
            jumpToStorygraphFile(file, u"已跳转："_s + node.title);
            return;
        }
    }
    for (const StorygraphEvidenceRef &ref : node.evidenceRefs) {
        if (ref.relativePath.isEmpty())
            continue;
        // Only the first reference that names a file is tried; a store
        // (a Story Bible item's evidence is novel_settings.json) gives way
        // to the entry.
        const QString file = storygraphSourceFile(ref.relativePath);
        if (!file.isEmpty()) {
            jumpToStorygraphFile(file, u"已跳转证据："_s + (ref.label.isEmpty() ? node.title : ref.label));
            return;
        }
        break;
    }
    showStorygraphStoryBibleEntry(node.sourceSettingID, node.title);
}

void StorygraphTopic::openStorygraphEvidence(const StorygraphEvidenceRef &evidence, const QString &fallbackTitle)
{
    ShellTopic &shell = model().shell();
    const QString path = TextUnits::trimmed(evidence.relativePath);
    if (path.isEmpty()) {
        shell.statusText = u"这条 Storygraph 证据还没有绑定来源文件"_s;
        return;
    }
    const QString label = TextUnits::trimmed(evidence.label);
    if (isStorygraphStoreFile(path)) {
        // A Story Bible reference's anchor is its item's id.
        if (!showStorygraphStoryBibleEntry(evidence.anchor, label.isEmpty() ? fallbackTitle : label))
            shell.statusText = u"Storygraph 证据来自程序的存储文件，不在编辑器中打开："_s + path;
        return;
    }
    const QString file = storygraphSourceFile(path);
    if (file.isEmpty()) {
        shell.statusText = u"未找到 Storygraph 证据来源："_s + path;
        return;
    }
    jumpToStorygraphFile(file, u"已跳转证据："_s + (label.isEmpty() ? fallbackTitle : label));
}

void StorygraphTopic::handStorygraphFocusToAI(const StorygraphNode &node, const QList<StorygraphNode> &neighbours,
                                              const QList<StorygraphEdge> &edges)
{
    ShellTopic &shell = model().shell();
    ChatTopic &chat = model().chat();
    const QString request = u"检查 Storygraph 节点"_s;
    const QString focus = TextUnits::trimmed(storygraphFocusText(node, neighbours, edges));
    // A hand-off waiting in the composer (a Threadboard worklist, a selection)
    // is its text and its task context together: the focus replaces both once
    // the writer says so, or neither. A question the writer is typing has no
    // context of its own: it stays and the focus becomes its context.
    const QString context = TextUnits::trimmed(chat.aiChatSupplementalInstructionContext());
    const bool handOffWaiting = !context.isEmpty() && context != focus;
    if (handOffWaiting &&
        !mayReplaceComposerInput(model(), request, u"AI 输入框里有未发送的请求，要替换为 Storygraph 聚焦吗？"_s)) {
        shell.statusText = u"已保留 AI 输入框里未发送的请求；Storygraph 聚焦未装入"_s;
        return;
    }
    chat.aiSupervisorMode = AISupervisorMode::ask;
    chat.aiChatScope = AIChatScope::projectSettings;
    shell.selectRightPanelMode(RightPanelMode::takeover, u"已把 Storygraph 聚焦交给右侧 AI"_s);
    shell.isRightPanelCollapsed = false;
    const QString held = TextUnits::trimmed(chat.aiChatInput());
    if (handOffWaiting || held.isEmpty() || held == request)
        chat.aiChatInput = request;
    chat.aiChatSupplementalInstructionContext = focus;
    chat.aiChatScope = AIChatScope::projectSettings;
    chat.aiChatStatus = u"已把 Storygraph 聚焦装入右侧 AI 输入框，等待你补充问题后发送"_s;
    shell.statusText = u"Storygraph 聚焦已交给 AI 输入框"_s;
}
