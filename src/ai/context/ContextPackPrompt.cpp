// The context pack of the prompt box and of generations from an empty box.
//
// Everything runs on the main thread over the vault as it is on disk, so a
// pack reads only the head of each file it cuts from (the prefix reader, never
// a whole file), and each file once: the excerpt and the source declaration of
// a planning file come from the same head, and the main outline's own
// declaration is read once for all candidates.

#include <algorithm>
#include <limits>

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "ai/chat/ChatTopic.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/context/ContextPack.h"
#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/HierarchicalMemorySelection.h"
#include "memory/MemoryBridge.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The first `limit` characters of `text`. Text seldom needs more than two
// UTF-16 units per character, so the characters are first counted in a window
// of that size (a boundary before the window's end is the same as in the whole
// text); only a window that holds too few looks at the rest.
QString firstCharacters(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    const qsizetype window = 2 * limit + 16;
    if (window < text.size()) {
        if (const auto cut = TextUnits::graphemeHeadAndTail(QStringView(text).left(window), limit, 0, limit))
            return text.left(cut->headEnd);
    }
    return TextUnits::graphemePrefix(text, limit);
}

struct FileHead {
    QString text;
    bool wholeFile = false;
};

// The heads of the files one pack reads, each read once.
class PackFileReads
{
public:
    explicit PackFileReads(qsizetype characters)
        : m_characters(std::max(characters, ContextPack::kDeclarationHeadCharacters))
    {}

    // The editor's copy of the file it has open, as last read from or saved
    // to disk: the pack takes it instead of reading that file once more.
    void knowEditorFile(const EditorTopic &editor)
    {
        const QString url = editor.selectedURL();
        const QString extension = lowerPathExtension(url);
        if (url.isEmpty() || extension == u"rtf" || extension == u"rtfd" || editor.currentFileHasExternalChanges())
            return;
        const qsizetype budget = m_characters * 8 + 16; // what a read of the file would take
        const QString &text = editor.savedFileBaselineContent;
        m_heads.insert(standardizedPath(url), FileHead{text.left(budget), text.size() <= budget});
    }

    std::optional<FileHead> head(const QString &path)
    {
        if (path.isEmpty())
            return std::nullopt;
        const QString key = standardizedPath(path);
        if (const auto found = m_heads.constFind(key); found != m_heads.cend())
            return *found;
        // The bytes the longest cut can take, decoded whole: each cut below
        // measures characters over only the part it needs.
        std::optional<FileHead> head;
        if (auto bytes = TextFile::readPrefixBytes(path, m_characters, TextFile::PrefixScope::prefixOnly)) {
            const bool wholeFile = bytes->wholeFile;
            if (auto text = TextFile::decodePrefix(std::move(*bytes), std::numeric_limits<qsizetype>::max()))
                head = FileHead{std::move(*text), wholeFile};
        }
        m_heads.insert(key, head);
        return head;
    }

    // The first `limit` characters; none when the file cannot be read as UTF-8.
    std::optional<QString> text(const QString &path, qsizetype limit)
    {
        const std::optional<FileHead> read = head(path);
        if (!read)
            return std::nullopt;
        return firstCharacters(read->text, limit);
    }

    // The file's source declaration, judged on its complete lines only.
    std::optional<QString> declaration(const QString &path)
    {
        const std::optional<FileHead> read = head(path);
        if (!read)
            return std::nullopt;
        if (read->wholeFile)
            return declaredSourceOutline(read->text);
        const qsizetype lastBreak = std::max(read->text.lastIndexOf(u'\n'), read->text.lastIndexOf(u'\r'));
        return declaredSourceOutline(QStringView(read->text).left(std::max<qsizetype>(lastBreak, 0)));
    }

private:
    qsizetype m_characters;
    QHash<QString, std::optional<FileHead>> m_heads;
};

// The main outline when it lies inside the vault (also past any link on the way).
QString packMainOutline(const AppModel &app)
{
    const QString outline = app.vault().mainOutlineURL();
    if (outline.isEmpty())
        return {};
    const QString root = app.vault().projectRoot();
    const QString resolved = resolveStoredVaultPath(root, vaultRelativePath(root, outline));
    return !resolved.isEmpty() && standardizedPath(resolved) == standardizedPath(outline) ? resolved : QString();
}

// The names a planning file may give as its source outline: the main
// outline's vault path and file name, and the source the outline itself declares.
QSet<QString> acceptedOutlineNames(const AppModel &app, const QString &outline, PackFileReads &reads)
{
    QSet<QString> names;
    if (outline.isEmpty())
        return names;
    names << app.vault().vaultRelativePath(outline) << lastPathComponent(outline);
    if (const auto declared = reads.declaration(outline))
        names << *declared << lastPathComponent(*declared);
    return names;
}

bool isStale(const QString &url, const QSet<QString> &acceptedNames, PackFileReads &reads)
{
    const std::optional<QString> declared = reads.declaration(url);
    return declared && !acceptedNames.contains(*declared);
}

QStringList coreFileURLs(const AppModel &app, const QStringList &referencedPaths, PackFileReads &reads)
{
    const QString root = app.vault().projectRoot();
    const QString outline = packMainOutline(app);
    QStringList urls;
    QSet<QString> seen;
    auto offer = [&urls, &seen](const QString &url) {
        if (url.isEmpty() || !QFileInfo(url).isFile())
            return;
        const QString key = standardizedPath(url);
        if (seen.contains(key))
            return;
        seen.insert(key);
        urls.append(url);
    };
    offer(outline);
    const QSet<QString> accepted = acceptedOutlineNames(app, outline, reads);
    const QStringList candidates =
        referencedPaths + ContextPack::fixedCoreFilePaths(lastPathComponent(standardizedPath(root)));
    for (const QString &relative : candidates) {
        // A path that leads out of the vault is left out like a missing file.
        const QString url = resolveStoredVaultPath(root, relative);
        if (url.isEmpty() || isStale(url, accepted, reads))
            continue;
        offer(url);
    }
    return urls;
}

QStringList fileExcerpts(const AppModel &app, const QStringList &urls, qsizetype limit, PackFileReads &reads)
{
    QStringList excerpts;
    for (const QString &url : urls)
        excerpts.append(QStringLiteral("### ") + app.vault().vaultRelativePath(url) + u'\n' +
                        reads.text(url, limit).value_or(QString()));
    return excerpts;
}

struct CurrentFile {
    QString label;
    QString text;
};

// The open chapter's file, else the selected file; an unreadable chapter
// file falls back to the selected file's text under the chapter's label.
CurrentFile currentFile(const AppModel &app, qsizetype limit, PackFileReads &reads)
{
    const auto &context = app.chapters().currentChapterContext();
    const QString selected = app.editor().selectedURL();
    CurrentFile file;
    if (context)
        file.label = context->relativePath;
    else
        file.label = selected.isEmpty() ? QStringLiteral("未打开文件") : app.vault().vaultRelativePath(selected);
    std::optional<QString> text;
    if (context)
        text = reads.text(context->currentURL, limit);
    if (!text)
        text = reads.text(selected, limit);
    file.text = text.value_or(QString());
    return file;
}

// The pack's three memory sections: recall, the hierarchy and the bridge. A
// function of the snapshot alone (any thread); they read the vault's memory
// and chapter files.
QString contextPackMemorySections(const MemoryContextSnapshot &memory, const ContextPack::Limits &limits,
                                             const AIContextRecallServices &recall)
{
    // The hierarchy and the bridge ask the hierarchy of one snapshot.
    const HierarchicalMemoryInputsScope inputsOnce;
    return recalledBlockOr(recalledMemoryNoHitBlock(), recall.recalledMemoryPromptBlock, memory.projectRoot,
                           ::currentChapterRecallQuery(memory), limits.recalledMemoryLimit) +
           QStringLiteral("\n\n") + currentChapterHierarchicalMemorySection(memory, limits.hierarchicalMemoryLimit, recall) +
           QStringLiteral("\n\n") +
           ::currentChapterMemoryBridgeText(memory, limits.bridgePurpose, limits.bridgeLimit, recall);
}

// The pack around its memory sections, and the snapshot those are made
// from; main thread.
struct ContextPackFrame {
    QString head;
    QString tail;
    MemoryContextSnapshot memory;
};

ContextPackFrame contextPackFrame(const ChatTopic &chat, AppModel &app, const ContextPack::Limits &limits)
{
    const auto &context = app.chapters().currentChapterContext();
    PackFileReads reads(std::max(limits.coreFileCharacters, limits.currentFileCharacters));
    reads.knowEditorFile(app.editor());

    // The pack the prompts name: the book's rule pack, else its style pack.
    const std::optional<SkillProfile> pack = app.skills().vaultRulePackProfile();
    const QString packName = pack ? skillDisplayTitle(*pack) : QStringLiteral("未选择");

    QStringList coreFiles = coreFileURLs(app, chat.bookRulePackReferencedPaths(), reads);
    if (limits.coreFileCount >= 0)
        coreFiles = coreFiles.mid(0, limits.coreFileCount);
    const CurrentFile current = currentFile(app, limits.currentFileCharacters, reads);
    const QString root = app.vault().projectRoot();

    ContextPackFrame frame;
    frame.head = QStringLiteral("使用当前本书规则包：") + packName + QStringLiteral("。\n\n项目路径：") + root +
                 QStringLiteral("\n当前文件：") + current.label + QStringLiteral("\n当前章：") +
                 (context ? context->chapterDisplayLabel() : QStringLiteral("未打开章节")) +
                 QStringLiteral("\n当前章类型：") + (context ? context->documentRole : QStringLiteral("未打开章节")) +
                 QStringLiteral("\n\n") +
                 app.skills().ruleLayersPromptBlock(limits.bookRulesLimit, limits.otherLayersLimit, true) +
                 QStringLiteral("\n\n") + limits.coreFilesHeading + u'\n' +
                 fileExcerpts(app, coreFiles, limits.coreFileCharacters, reads).join(QStringLiteral("\n\n")) +
                 QStringLiteral("\n\n");
    frame.tail = QStringLiteral("\n\n") + limits.currentFileHeading + u'\n' + current.text + QStringLiteral("\n\n") +
                 ContextPack::taskSection();
    // One snapshot for the three memory sections.
    frame.memory = memoryContextSnapshot(app);
    return frame;
}

} // namespace

QString ChatTopic::contextPackPrompt() const
{
    return assembleContextPack(ContextPack::fullLimits());
}

QString ChatTopic::compactContextPackPrompt() const
{
    return assembleContextPack(ContextPack::compactLimits());
}

QString ChatTopic::assembleContextPack(const ContextPack::Limits &limits) const
{
    ContextPackFrame frame = contextPackFrame(*this, model(), limits);
    return frame.head + contextPackMemorySections(frame.memory, limits, contextPackSources().recall) + frame.tail;
}

void ChatTopic::makeContextPackPrompt(QObject *context, std::function<void(const QString &pack)> then) const
{
    const ContextPack::Limits limits = ContextPack::fullLimits();
    ContextPackFrame frame = contextPackFrame(*this, model(), limits);
    const AIContextRecallServices recall = contextPackSources().recall;
    struct Made {
        QString pack;
    };
    startDetachedTask<Made>(
        context,
        [frame = std::move(frame), limits, recall](const TaskHandle &) {
            return Made{frame.head + contextPackMemorySections(frame.memory, limits, recall) + frame.tail};
        },
        [then = std::move(then)](Made made) { then(made.pack); },
        // Reads the start of every chapter on a cold start: its own pool,
        // never a core the window needs.
        TaskPriority::background);
}

QStringList ChatTopic::contextPackCoreFileURLs() const
{
    PackFileReads reads(0);
    return coreFileURLs(model(), bookRulePackReferencedPaths(), reads);
}

QStringList ChatTopic::contextPackFileExcerpts(const QStringList &urls, qsizetype limit) const
{
    PackFileReads reads(limit);
    return fileExcerpts(model(), urls, limit, reads);
}

QStringList ChatTopic::bookRulePackReferencedPaths() const
{
    const std::optional<SkillProfile> pack = model().skills().bookRulesSkillProfile();
    if (!pack)
        return {};
    return ContextPack::referencedPaths(pack->body, TextUnits::trimmed(model().vault().mainOutlineRelativePath()));
}

bool ChatTopic::isContextPackReferencePath(const QString &path) const
{
    return ContextPack::isReferencePath(path, TextUnits::trimmed(model().vault().mainOutlineRelativePath()));
}

bool ChatTopic::isStaleOutlineDerivedFile(const QString &url) const
{
    PackFileReads reads(0);
    return isStale(url, acceptedOutlineNames(model(), packMainOutline(model()), reads), reads);
}

QString ChatTopic::currentChapterRecallQuery() const
{
    return ::currentChapterRecallQuery(memoryContextSnapshot(model()));
}

QString ChatTopic::currentChapterHierarchicalMemoryBlock(int limit) const
{
    return currentChapterHierarchicalMemorySection(memoryContextSnapshot(model()), limit, contextPackSources().recall);
}

QString ChatTopic::currentChapterMemoryBridgeText(const QString &purpose, int limit) const
{
    return ::currentChapterMemoryBridgeText(memoryContextSnapshot(model()), purpose, limit,
                                            contextPackSources().recall);
}
