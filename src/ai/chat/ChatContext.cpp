/*
 * Collects project state into the values one chat turn shows and sends. Earlier messages are
 * clipped into transcript entries, the user's bubble gets a short preview of a sent selection, and
 * the request snapshot brings together editor text, chapter data, research, memory and story
 * graph. The caller passes in the scope, the selection and the transcript as a single string; the
 * rest is read from the model's topics. Chapter collections and cards come from memory first and
 * from their store files when the lists in memory are empty.
 */
#include "ai/chat/ChatContext.h"

#include <algorithm>

#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/SessionRecords.h"
#include "app/SharedRecords.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptContext.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/GenreGuardrails.h"
#include "memory/MemoryBridge.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// The note in aiChatUserMessageText spells out the same 1800 in its text, so the two have to
// change together.
constexpr qsizetype kSelectionPreviewLimit = 1800;
constexpr qsizetype kStoryBibleSummaryLimit = 5000;

// Slashes are trimmed first: "/home/me/novel/" gives "novel", while without the trim the part
// after the last slash would be empty.
QString lastNameInPath(const QString &path)
{
    const QString trimmed = TextUnits::trimmedOf(path, u"/");
    return trimmed.section(u'/', -1);
}

// The member pointer picks the list inside the store type, so one function serves collections and
// cards. An empty list in memory cannot be told from one not yet loaded, so in that state each
// call reads the file.
template <typename Store, typename Item>
QList<Item> storeListOrFile(const QList<Item> &loaded, const QString &path, QList<Item> Store::*list)
{
    if (!loaded.isEmpty())
        return loaded;
    StoreRead<Store> read = readJsonStore<Store>(path);
    return read.loaded() ? read.value.*list : QList<Item>{};
}

QString storyBibleSummaryForPrompt(AppModel &model, int limit)
{
    return model.novelSettings().storyBibleSummaryForPrompt(limit);
}

} // namespace

QString clipAIChatTranscriptText(const QString &text, bool isUser)
{
    const QString trimmed = TextUnits::trimmed(text);
    const qsizetype limit = isUser ? 1200 : 900;
    // The same 1000 characters stay whole when the user wrote them and are cut to 900 when the AI
    // did.
    if (TextUnits::graphemeCount(trimmed) <= limit)
        return trimmed;
    // The cut can fall right after a space or line break, hence the second trim. The omission note
    // comes on top of the limit, so a clipped entry is somewhat longer than 1200 or 900
    // characters.
    return TextUnits::trimmed(TextUnits::graphemePrefix(trimmed, limit)) + QStringLiteral("\n\n[已省略较长") +
           (isUser ? QStringLiteral("用户输入") : QStringLiteral("AI 输出")) +
           QStringLiteral("，完整内容保留在对话记录或待审提案中]");
}

QStringList aiChatPriorTranscript(const QList<AIChatMessage> &messages)
{
    QStringList entries;
    // The size is signed, so a short conversation gives a negative start that is raised to 0: 3
    // messages start at 0, 14 start at 4.
    const qsizetype first = std::max<qsizetype>(messages.size() - kAIChatTranscriptMessages, 0);
    for (qsizetype i = first; i < messages.size(); ++i) {
        const AIChatMessage &message = messages.at(i);
        // Any role other than "user" is labelled as the AI and gets the shorter limit.
        const bool isUser = message.role == u"user";
        entries.append((isUser ? QStringLiteral("用户") : QStringLiteral("AI")) + QStringLiteral("：\n") +
                       clipAIChatTranscriptText(message.text, isUser));
    }
    return entries;
}

QString aiChatSelectionPreview(const QString &text, qsizetype limit)
{
    const QString trimmed = TextUnits::trimmed(text);
    if (TextUnits::graphemeCount(trimmed) <= limit)
        return trimmed;
    return TextUnits::trimmed(TextUnits::graphemePrefix(trimmed, limit)) + QStringLiteral("...");
}

QString aiChatUserMessageText(const QString &question, AIChatScope scope,
                              const std::optional<EditorSelectionSnapshot> &selection)
{
    const QString trimmed = TextUnits::trimmed(question);
    // A selection scope without a snapshot leaves just the question, so the bubble does not claim
    // that a selection was sent.
    if (scope != AIChatScope::currentSelection || !selection)
        return trimmed;
    const QString preview = aiChatSelectionPreview(selection->text, kSelectionPreviewLimit);
    // The size counts the full, untrimmed selection, not the preview that follows it.
    QString text = trimmed + QStringLiteral("\n\n---\n已发送当前选区：") + selection->relativePath + u':' +
                   selection->lineRangeLabel() + QStringLiteral(" · ") +
                   QString::number(TextUnits::graphemeCount(selection->text)) + QStringLiteral(" 字\n\n") + preview;
    // An uncut preview equals the trimmed selection, so a difference means that text was left out.
    // Comparing with the untrimmed selection would add the note for mere surrounding whitespace.
    if (preview != TextUnits::trimmed(selection->text))
        text += QStringLiteral("\n\n（这里只预览前 1800 字；实际请求已发送完整选区。）");
    return text;
}

QString aiChatMemoryBridgeStatus(AppModel &model)
{
    QString binding;
    if (const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext()) {
        // A bound chapter gives the most detail and comes first; the open file is used only
        // without one.
        binding = chapter->chapterDisplayLabel() + QStringLiteral(" · ") + chapter->documentRole +
                  QStringLiteral(" · ") + chapter->relativePath;
    } else if (const QString open = model.editor().selectedURL(); !open.isEmpty()) {
        binding =
            model.chapters().chapterDisplayTitle(open) + QStringLiteral(" · ") + model.vault().vaultRelativePath(open);
    } else {
        binding = QStringLiteral("未打开章节");
    }
    return binding + QStringLiteral("；后台请求只读取快照，不阻塞编辑器。");
}

QList<ChapterCollectionRecord> aiChatCollectionsSnapshot(AppModel &model)
{
    return storeListOrFile(model.chapters().chapterCollections(),
                           ProjectVaultPaths(model.vault().projectRoot()).chapterCollectionsFile(),
                           &ChapterCollectionStore::collections);
}

QList<ChapterCardRecord> aiChatCardsSnapshot(AppModel &model)
{
    return storeListOrFile(model.chapters().chapterCards(),
                           ProjectVaultPaths(model.vault().projectRoot()).chapterCardsFile(),
                           &ChapterCardProjectionStore::cards);
}

// Scope and selection come from the caller, while the context summary is worked out from the
// chat's present state. Optional sections are assigned only when their condition holds and
// otherwise keep the snapshot's defaults.
AIChatRequestSnapshot makeAIChatRequestSnapshot(AppModel &model, const QString &question, const QString &transcript,
                                                AIChatScope scope,
                                                const std::optional<EditorSelectionSnapshot> &selection,
                                                const QString &supplementalInstruction)
{
    EditorTopic &editor = model.editor();
    ChaptersTopic &chapters = model.chapters();
    AIChatRequestSnapshot snapshot;
    snapshot.editorText = editor.currentEditorPlainText();
    // A chapter turn takes the evidence gathered for that chapter; every other scope takes the
    // whole library further down. The two conditions are opposites, so exactly one assignment
    // runs.
    if (scope == AIChatScope::currentChapter)
        snapshot.researchItems = model.research().currentChapterResearchEvidence();
    // A settings turn asks for a summary with limit 8 instead of 4. The cut to 5000 characters
    // applies to both, so the higher limit cannot make this part grow without bound.
    snapshot.storyBibleSummary = TextUnits::graphemePrefix(
        storyBibleSummaryForPrompt(model, scope == AIChatScope::projectSettings ? 8 : 4), kStoryBibleSummaryLimit);
    snapshot.memoryBridgeStatus = aiChatMemoryBridgeStatus(model);
    snapshot.memory = memoryContextSnapshot(model);
    // The assembly section is built only for a question that matches the build intent.
    if (matchesManuscriptBuildIntent(question))
        snapshot.manuscriptAssemblyContext = model.manuscript().manuscriptAssemblyContextSection(8, 12);
    // A question that continues the director's run takes its recovery block.
    snapshot.directorRecoveryContext = directorRuntimeRecoveryContext(model, question);
    snapshot.projectRoot = model.vault().projectRoot();
    // Derived from the root assigned just above, so that assignment has to stay first.
    snapshot.projectName = lastNameInPath(snapshot.projectRoot);
    snapshot.question = TextUnits::trimmed(question);
    snapshot.priorTranscript = transcript;
    snapshot.scope = scope;
    snapshot.supplementalInstructionContext = TextUnits::trimmed(supplementalInstruction);
    snapshot.contextSummary = model.chat().aiChatContextSummary();
    snapshot.selectedURL = editor.selectedURL();
    if (!snapshot.selectedURL.isEmpty())
        snapshot.selectedRelativePath = model.vault().vaultRelativePath(snapshot.selectedURL);
    // A selection handed in with another scope is dropped, so the request cannot carry a target
    // that its scope does not cover.
    snapshot.selectionTarget = scope == AIChatScope::currentSelection ? selection : std::nullopt;
    snapshot.currentChapter = chapters.currentChapterContext();
    snapshot.selectedContextURLs = model.chat().aiChatSelectedURLs();
    if (scope != AIChatScope::currentChapter)
        snapshot.researchItems = model.research().researchLibrary().items;
    snapshot.novelSettings = model.novelSettings().novelSettingsForPrompts();
    snapshot.chapterIndex = chapters.chapterIndex();
    snapshot.chapterCollections = aiChatCollectionsSnapshot(model);
    snapshot.chapterCards = aiChatCardsSnapshot(model);
    snapshot.projectSemanticIndex = model.intelligence().projectSemanticIndex();
    snapshot.storedSemanticIndex = model.intelligence().storedProjectSemanticIndex;
    // The graph a query runs on: storygraph.json is read when the graph in
    // memory is empty and the file changed since it was last looked at.
    snapshot.storygraph = model.storygraph().storygraphForQuery();
    // Without a rule pack in the vault the skill name keeps its default.
    if (const std::optional<SkillProfile> pack = model.skills().vaultRulePackProfile())
        snapshot.effectiveSkillName = skillDisplayTitle(*pack);
    snapshot.genreGuardrail = genreGuardrailSummary(model.preferences().selectedGenreProfile());
    return snapshot;
}
