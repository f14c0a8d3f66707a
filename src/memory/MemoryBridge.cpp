/*
 * Turns the state of the open chapter into memory text for prompts: recall queries, a chapter
 * card, a memory status and the bridge section that joins them. Model state is read once into a
 * MemoryContextSnapshot; the later steps work from that snapshot and from vault files, which lets
 * makeCurrentChapterMemoryBridge run them in a detached task. The card is built in two stages, a
 * frame that needs no file and then the facts taken from the text, and it feeds both the wider
 * query and the status. The recalled blocks come from service callbacks passed in by the caller,
 * each paired with a fixed text for no result.
 */
#include "memory/MemoryBridge.h"

#include <algorithm>

#include "ai/chat/AssistantPresentation.h"
#include "ai/chat/ChatTopic.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/context/ContextPack.h"
#include "ai/review/DraftPlaceholder.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/NaturalOrder.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardFacts.h"
#include "editor/EditorTopic.h"
#include "memory/FinalizationEvidence.h"
#include "memory/HierarchyIds.h"
#include "memory/MemorySkills.h"
#include "memory/ProjectMemoryRecords.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleOrder.h"
#include "settings/StoryBibleTrust.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// All four limits count graphemes. The editor text is cut to its end, the other three texts to
// their beginning.
constexpr qsizetype kEditorTailCharacters = 1200;
constexpr qsizetype kHandoffExcerptCharacters = 2400;
constexpr qsizetype kSummaryCharacters = 180;
constexpr qsizetype kOutlineValueCharacters = 80;

const QStringList kPovLabels{u"POV"_s, u"视角"_s, u"视角人物"_s, u"叙述视角"_s};
const QStringList kCoreEventLabels{u"核心事件"_s, u"本章核心事件"_s, u"事件"_s, u"本章事件"_s};
const QStringList kThemeLabels{u"主题"_s, u"本章主题"_s, u"情绪主题"_s};
const QStringList kForeshadowingLabels{u"伏笔"_s, u"埋点"_s, u"钩子"_s, u"回收"_s};

// Some callers pass an already joined chapter query as one term and add more terms to it, so a
// query can go through here twice.
QString joinedTerms(const QStringList &terms)
{
    return normalizedUniqueStrings(terms).join(u' ');
}

// The text of a vault file named by an absolute path, read only when the path
// stays inside the vault and names a regular UTF-8 file; else empty.
QString vaultFileText(const QString &root, const QString &file)
{
    if (file.isEmpty() || root.isEmpty())
        return {};
    // The absolute path is made relative and resolved again, so the stored-path check decides what
    // may be read; an empty result means it refused.
    const QString resolved = resolveStoredVaultPath(root, vaultRelativePath(root, file));
    if (resolved.isEmpty())
        return {};
    // A failed read looks the same to callers as an empty file, so a missing outline or handoff
    // simply adds nothing.
    const Result<QString> text = TextFile::readUtf8(resolved);
    return text ? *text : QString();
}

QString kindShortLabel(NovelSettingKind kind)
{
    switch (kind) {
    case NovelSettingKind::characters:
        return u"人物"_s;
    case NovelSettingKind::relationships:
        return u"关系"_s;
    case NovelSettingKind::foreshadows:
        return u"埋点"_s;
    case NovelSettingKind::mainArcs:
        return u"主线"_s;
    case NovelSettingKind::subArcs:
        return u"支线"_s;
    case NovelSettingKind::timeline:
        return u"时间线"_s;
    case NovelSettingKind::world:
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enum. There is no default case, so a compiler can warn when a new kind has no label.
        break;
    }
    return u"地点/组织"_s;
}

QString chapterTerm(qint64 number)
{
    // The number is not padded: 3 gives "第3章".
    return u"第"_s + QString::number(number) + u"章"_s;
}

// The chapter spec of the open chapter or file as the outline's parsed plans
// give it. The snapshot reads no file: while the plans are not parsed yet (or
// the outline cannot be read) the spec is the default one of the number, as
// it is then for every caller.
ChapterSpec snapshotChapterSpec(AppModel &model, const std::optional<CurrentChapterContext> &chapter,
                                const QString &openFile)
{
    if (model.chapters().chapterSpecOutlinePlans)
        return model.skills().currentChapterSpec();
    // The chapter's own number comes first, then one read from the open file's name, then 1. With
    // no chapter and a file name that holds no number, the spec is therefore number 1 with the
    // title "第1章".
    std::optional<qint64> number = chapter ? chapter->chapterNumber : std::nullopt;
    if (!number && !openFile.isEmpty())
        number = ChapterNames::chapterNumberFromFileName(lastPathComponent(openFile));
    const qint64 chapterNumber = number.value_or(1);
    return ChapterSpec{chapterNumber, chapterTerm(chapterNumber), {}, {}};
}

// The card's fields that need no file: which file it is, its title, path,
// number and companions.
std::optional<ChapterMemoryCard> chapterMemoryCardFrame(const MemoryContextSnapshot &snapshot)
{
    // The body file is preferred over the chapter's current file, which may be another of its
    // documents. Without a chapter the open file is taken, and with neither there is no card.
    const auto &chapter = snapshot.chapter;
    const QString primary =
        chapter ? (chapter->draftURL.isEmpty() ? chapter->currentURL : chapter->draftURL) : snapshot.openFile;
    if (primary.isEmpty())
        return std::nullopt;
    const QString root = snapshot.projectRoot;
    // Both paths are standardized before comparing, so two spellings of one path count as the same
    // file.
    const bool primaryIsOpen =
        !snapshot.openFile.isEmpty() && standardizedPath(primary) == standardizedPath(snapshot.openFile);
    ChapterMemoryCard card;
    // currentChapterMemoryCard compares this id with the standardized open path, so it has to stay
    // in that form.
    card.id = standardizedPath(primary);
    card.title = chapter ? chapter->chapterDisplayLabel()
                         : (primaryIsOpen ? snapshot.openFileTitle : lastPathComponent(primary));
    if (chapter)
        card.relativePath =
            chapter->draftURL.isEmpty() ? chapter->relativePath : vaultRelativePath(root, chapter->draftURL);
    else
        card.relativePath = vaultRelativePath(root, primary);
    card.primaryURL = primary;
    // Falls back to the primary file and so is never empty on a card. It cannot tell whether a
    // body exists; hasDraft is worked out from the text later.
    card.draftURL = chapter && !chapter->draftURL.isEmpty() ? chapter->draftURL : primary;
    card.outlineURL = chapter ? chapter->outlineURL : QString();
    card.handoffURL = chapter ? chapter->handoffURL : QString();
    card.updatedAt = snapshot.now;
    // Stays empty when neither the chapter nor the file name gives a number; unlike the chapter
    // spec, the card does not fall back to 1.
    card.chapterNumber = chapter && chapter->chapterNumber
                             ? chapter->chapterNumber
                             : ChapterNames::chapterNumberFromFileName(lastPathComponent(primary));
    card.hasOutline = !card.outlineURL.isEmpty();
    card.hasHandoff = !card.handoffURL.isEmpty();
    card.aiReviewState = snapshot.reviewPending ? u"待复核"_s : u"未审阅"_s;
    return card;
}

} // namespace

QList<NovelSettingItem> currentChapterRelatedNovelSettings(const std::optional<CurrentChapterContext> &chapter,
                                                           const NovelSettingsStore &settings)
{
    if (!chapter)
        return {};
    QList<NovelSettingItem> related =
        AIContextBackgroundBuilder::settingsMatchingChapter(settings.items, currentChapterMatchTerms(*chapter));
    // A candidate (from research material or the outline) is no setting of
    // the chapter until the writer confirms it.
    related.removeIf(isUnconfirmedSettingCandidate);
    // Ordered by descending update time. The order carries over into the terms of the recall query
    // and the setting lines of the skill section.
    NaturalOrder::sortListByDescending(related, [](const NovelSettingItem &item) { return item.updatedAt; });
    return related;
}

QStringList currentChapterMatchTerms(const CurrentChapterContext &chapter)
{
    QStringList terms{chapter.chapterDisplayLabel(), chapter.chapterLabel, chapter.relativePath};
    if (chapter.chapterNumber)
        terms.append(chapterTerm(*chapter.chapterNumber));
    // Blank terms are dropped because a substring test finds an empty string in every text, which
    // would make each setting look related.
    QStringList kept;
    for (const QString &term : std::as_const(terms)) {
        if (QString trimmed = TextUnits::trimmed(term); !trimmed.isEmpty())
            kept.append(std::move(trimmed));
    }
    return kept;
}

MemoryContextSnapshot memoryContextSnapshot(AppModel &model)
{
    MemoryContextSnapshot snapshot;
    snapshot.projectRoot = model.vault().projectRoot();
    // The chapter and the open file are read first because the chapter spec, the related settings
    // and the card frame below are worked out from them.
    snapshot.chapter = model.chapters().currentChapterContext();
    EditorTopic &editor = model.editor();
    snapshot.openFile = editor.selectedURL();
    // With no open file the title, relative path and editor text stay empty, and the query
    // builders then skip them.
    if (!snapshot.openFile.isEmpty()) {
        snapshot.openFileTitle = model.chapters().chapterDisplayTitle(snapshot.openFile);
        snapshot.openFileRelative = model.vault().vaultRelativePath(snapshot.openFile);
        snapshot.editorText = editor.currentEditorPlainText();
    }
    snapshot.chapterSpec = snapshotChapterSpec(model, snapshot.chapter, snapshot.openFile);
    snapshot.chapterIndex = model.chapters().chapterIndex();
    snapshot.novelSettings = model.novelSettings().novelSettingsForPrompts();
    // Needs both the chapter and the settings already stored in the snapshot, so it has to follow
    // them.
    snapshot.relatedSettings = currentChapterRelatedNovelSettings(snapshot.chapter, snapshot.novelSettings);
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    snapshot.reviewPending = review.isPending();
    snapshot.reviewSourceAction = review.sourceAction;
    snapshot.chapterCommits = model.chapters().loadChapterCommitStore().commits;
    // The resolver is made for the card's path and title (no file is read
    // for them) and kept while what it is made of is unchanged.
    if (const std::optional<ChapterMemoryCard> frame = chapterMemoryCardFrame(snapshot))
        snapshot.memoryStatusResolver =
            model.chapters().chapterCardProjectionInputs({containerCardOfMemoryCard(*frame)});
    snapshot.composerText = model.chat().aiChatInput();
    const QList<AIChatMessage> &messages = model.chat().aiChatMessages();
    // Walks from the newest message back and stops at the first match; if none matches, the field
    // stays empty.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (isAssistantWriterRole(it->role)) {
            snapshot.lastUserMessage = it->text;
            break;
        }
    }
    snapshot.now = displayTimestampNow();
    return snapshot;
}

// Builds a snapshot from plain values, without the model. Review state, chapter commits, chat
// texts and the status resolver keep their defaults, so currentChapterMemoryStatus has to build a
// resolver of its own for it.
MemoryContextSnapshot memoryContextSnapshot(const QString &projectRoot,
                                            const std::optional<CurrentChapterContext> &chapter,
                                            const QString &openRelativePath, const QString &editorText,
                                            const QList<ChapterIndexEntry> &chapterIndex,
                                            const NovelSettingsStore &novelSettings)
{
    MemoryContextSnapshot snapshot;
    snapshot.projectRoot = projectRoot;
    snapshot.chapter = chapter;
    const QString relative = TextUnits::trimmed(openRelativePath);
    // "未打开文件" is taken as the sign that no file is open, not as a path. The editor text is then
    // left out too.
    if (!relative.isEmpty() && relative != u"未打开文件") {
        snapshot.openFile = standardizedPath(projectRoot + u'/' + relative);
        snapshot.openFileRelative = relative;
        // The chapter label is used only when the open file is the chapter's current document; any
        // other file goes by its own name.
        snapshot.openFileTitle =
            chapter && chapter->relativePath == relative ? chapter->chapterLabel : lastPathComponent(relative);
        snapshot.editorText = editorText;
    }
    // Only number and title are known here, so summary and target length stay empty; a chapter
    // without a number counts as 1.
    if (chapter) {
        snapshot.chapterSpec.number = chapter->chapterNumber.value_or(1);
        snapshot.chapterSpec.title = chapter->chapterTitle;
    }
    snapshot.chapterIndex = chapterIndex;
    snapshot.novelSettings = novelSettings;
    snapshot.relatedSettings = currentChapterRelatedNovelSettings(chapter, novelSettings);
    snapshot.now = displayTimestampNow();
    return snapshot;
}

// Built from the snapshot alone, with no file read. The wider query, the hierarchical section and
// the skill section all start from it.
QString currentChapterRecallQuery(const MemoryContextSnapshot &snapshot)
{
    QStringList terms;
    if (const auto &chapter = snapshot.chapter) {
        terms << chapter->chapterDisplayLabel() << chapter->chapterLabel << chapter->relativePath;
        if (chapter->chapterNumber)
            terms << chapterTerm(*chapter->chapterNumber);
    }
    if (!snapshot.openFile.isEmpty())
        terms << snapshot.openFileTitle << snapshot.openFileRelative;
    // Names and aliases of the related settings let recall find memories that mention a character
    // but not the chapter.
    for (const NovelSettingItem &item : snapshot.relatedSettings) {
        terms << item.title << item.subtitle << item.links << item.fromCharacter << item.toCharacter;
        terms << item.aliases << item.participants << item.affectedCharacters;
    }
    return joinedTerms(terms);
}

// Adds the focus, chapter spec, card facts and the end of the editor text to the chapter query.
// Building the card can read vault files, so this costs more than currentChapterRecallQuery.
QString memoryRecallQuery(const MemoryContextSnapshot &snapshot, const QString &focus)
{
    QStringList terms{currentChapterRecallQuery(snapshot), focus};
    const ChapterSpec &spec = snapshot.chapterSpec;
    terms << chapterTerm(spec.number) << spec.title << spec.summary << spec.targetLength;
    if (const std::optional<ChapterMemoryCard> card = currentChapterMemoryCard(snapshot))
        terms << card->title << card->summary << card->relativePath << card->pov << card->coreEvent << card->theme
              << card->foreshadowing;
    // Only the last 1200 characters go in; a shorter text goes in whole, and a blank one adds no
    // term.
    const QString editor = TextUnits::trimmed(snapshot.editorText);
    if (!editor.isEmpty())
        terms << TextUnits::graphemeSuffix(editor, kEditorTailCharacters);
    return joinedTerms(terms);
}

std::optional<ChapterMemoryCard> currentChapterMemoryCard(const MemoryContextSnapshot &snapshot)
{
    std::optional<ChapterMemoryCard> card = chapterMemoryCardFrame(snapshot);
    if (!card)
        return std::nullopt;
    const auto &chapter = snapshot.chapter;
    const QString root = snapshot.projectRoot;
    // The open file's text comes from the snapshot, so edits not yet saved are counted; other
    // files are read from the vault.
    const bool primaryIsOpen = !snapshot.openFile.isEmpty() && card->id == standardizedPath(snapshot.openFile);
    const QString primaryText = primaryIsOpen ? snapshot.editorText : vaultFileText(root, card->primaryURL);
    // A chapter without a body file has no body text: its outline's words are not a body's.
    const QString body = chapter && chapter->draftURL.isEmpty() ? QString() : primaryText;
    const QString outline = chapter ? vaultFileText(root, chapter->outlineURL) : QString();
    // Taken from the primary text and not from the body, so a chapter without a body file is still
    // summed up from its current document.
    card->summary = chapterSummaryLine(primaryText, chapter ? chapter->chapterTitle : card->title);
    // The card's own rules: its 字数, and written when not a draft placeholder.
    card->wordCount = cardWordCount(body);
    card->hasDraft = !isPlaceholderChapterDraft(body);
    card->status = card->hasDraft ? u"有正文"_s : u"待起稿"_s;
    // Without a chapter or a readable outline the text is empty, and all four values come out as
    // "未标注".
    card->pov = outlineLabelledValue(outline, kPovLabels);
    card->coreEvent = outlineLabelledValue(outline, kCoreEventLabels);
    card->theme = outlineLabelledValue(outline, kThemeLabels);
    card->foreshadowing = outlineLabelledValue(outline, kForeshadowingLabels);
    return card;
}

// Copies field by field so that the status resolver, which works on container cards, can judge a
// memory card. A field added to the card has to be copied here as well, or the resolver will not
// see it.
ContainerCard containerCardOfMemoryCard(const ChapterMemoryCard &card)
{
    ContainerCard container;
    container.id = card.id;
    container.title = card.title;
    container.summary = card.summary;
    container.relativePath = card.relativePath;
    container.primaryURL = card.primaryURL;
    container.draftURL = card.draftURL;
    container.outlineURL = card.outlineURL;
    container.handoffURL = card.handoffURL;
    container.wordCount = card.wordCount;
    container.status = card.status;
    container.updatedAt = card.updatedAt;
    container.chapterNumber = card.chapterNumber;
    container.hasDraft = card.hasDraft;
    container.hasOutline = card.hasOutline;
    container.hasHandoff = card.hasHandoff;
    container.pov = card.pov;
    container.coreEvent = card.coreEvent;
    container.theme = card.theme;
    container.foreshadowing = card.foreshadowing;
    container.aiReviewState = card.aiReviewState;
    return container;
}

ChapterMemoryStatus currentChapterMemoryStatus(const MemoryContextSnapshot &snapshot, const ChapterMemoryCard &card)
{
    const ContainerCard container = containerCardOfMemoryCard(card);
    // The resolver prepared with the snapshot is used when there is one; the rest of the function
    // serves snapshots made without it and reads vault files.
    if (snapshot.memoryStatusResolver)
        return snapshot.memoryStatusResolver->status(container);
    const QString root = snapshot.projectRoot;
    QSet<QString> finalizedHandoffs;
    // A handoff file that merely exists is not enough: its text must pass the manual finalization
    // check. The set holds standardized paths.
    if (!card.handoffURL.isEmpty() && isManualFinalizationEvidence(vaultFileText(root, card.handoffURL)))
        finalizedHandoffs.insert(standardizedPath(card.handoffURL));
    // Made for this one card, from the snapshot's commits and the evidence text read from the
    // vault.
    const ChapterMemoryStatusResolver resolver(snapshot.chapterCommits, {}, std::move(finalizedHandoffs),
                                               memoryEvidenceText(root), root, {container});
    return resolver.status(container);
}

QString memoryBridgeWriteBoundary()
{
    // Starts with two line breaks because the bridge text puts it straight after the last recalled
    // block.
    return u"\n\n写入边界：以上 Memory / 层级记忆只用于保持连续性、排雷和生成候选；不得直接写正文、Story Bible、"
           u"Memory 或 Storygraph canon。若召回内容与当前正文、细纲、交接记录或本书规则包冲突，以当前项目真源为准，"
           u"并把冲突写成待审问题。"_s;
}

QString currentChapterMemoryBridgeText(const MemoryContextSnapshot &snapshot, const QString &focus, int limit,
                                       const AIContextRecallServices &services)
{
    const QString root = snapshot.projectRoot;
    const QString query = memoryRecallQuery(snapshot, focus);
    // Card and status go together: without a card there is no status, and the text below says that
    // no chapter is bound.
    const std::optional<ChapterMemoryCard> card = currentChapterMemoryCard(snapshot);
    const std::optional<ChapterMemoryStatus> status =
        card ? std::optional(currentChapterMemoryStatus(snapshot, *card)) : std::nullopt;
    QString chapterLine;
    // A chapter gives label, document role and path; a file outside any chapter gives title and
    // path.
    if (const auto &chapter = snapshot.chapter)
        chapterLine =
            chapter->chapterDisplayLabel() + u" · "_s + chapter->documentRole + u" · "_s + chapter->relativePath;
    else if (!snapshot.openFile.isEmpty())
        chapterLine = snapshot.openFileTitle + u" · "_s + snapshot.openFileRelative;
    else
        chapterLine = u"未打开章节"_s;
    // Holds the limit between 3 and 6 for the hierarchical and growth blocks: 2 becomes 3, 5 stays
    // 5 and 10 becomes 6. The recalled memory block gets the caller's limit unchanged.
    const int held = std::max(std::min(limit, 6), 3);
    return u"### 当前章记忆桥\n当前章："_s + chapterLine + u"\nMemory 状态："_s +
           (status ? status->text : u"未绑定章节"_s) + u"\n状态原因："_s +
           (status ? status->detail : u"当前没有可稳定绑定的章节文件。"_s) + u"\n召回查询："_s + query + u"\n\n"_s +
           recalledBlockOr(recalledMemoryNoHitBlock(), services.recalledMemoryPromptBlock, root, query, limit) +
           u"\n\n"_s +
           recalledBlockOr(hierarchicalMemoryNoHitBlock(), services.hierarchicalMemoryPromptBlock, root, query,
                           snapshot.chapterIndex, snapshot.novelSettings, held) +
           u"\n\n"_s + recalledBlockOr(memoryGrowthNoRecordBlock(), services.memoryGrowthAuditBlock, root, held) +
           memoryBridgeWriteBoundary();
}

void makeCurrentChapterMemoryBridge(AppModel &model, QObject *context, const QString &focus, int limit,
                                    std::function<void(const QString &bridge)> then)
{
    // Taken before the task starts, since the worker must not touch the model. The worker shares a
    // const snapshot, so what happens in the editor meanwhile does not change the text being
    // built.
    const auto snapshot = std::make_shared<const MemoryContextSnapshot>(memoryContextSnapshot(model));
    // A copy of the callbacks, moved into the task so that they live as long as the work does.
    AIContextRecallServices services = model.chat().contextPackSources().recall;
    startDetachedTask<QString>(
        context,
        [snapshot, focus, limit, services = std::move(services)](const TaskHandle &) {
            return currentChapterMemoryBridgeText(*snapshot, focus, limit, services);
        },
        [then = std::move(then)](QString bridge) { then(bridge); }, TaskPriority::userInitiated);
}

// Uses the narrow chapter query and passes the limit on as given, without the 3 to 6 range of the
// bridge.
QString currentChapterHierarchicalMemorySection(const MemoryContextSnapshot &snapshot, int limit,
                                                const AIContextRecallServices &services)
{
    return recalledBlockOr(hierarchicalMemoryNoHitBlock(), services.hierarchicalMemoryPromptBlock, snapshot.projectRoot,
                           currentChapterRecallQuery(snapshot), snapshot.chapterIndex, snapshot.novelSettings, limit);
}

QString chapterMemorySkillSection(const MemoryContextSnapshot &snapshot, const QString &chapterFile,
                                  const QString &handoffFile, int limit)
{
    const QString root = snapshot.projectRoot;
    QStringList terms{currentChapterRecallQuery(snapshot)};
    // The open file goes by its display title, any other by its file name; the relative path is
    // added in both cases.
    if (!chapterFile.isEmpty())
        terms << (standardizedPath(chapterFile) == standardizedPath(snapshot.openFile) ? snapshot.openFileTitle
                                                                                       : lastPathComponent(chapterFile))
              << vaultRelativePath(root, chapterFile);
    // The path and the first 2400 characters of the handoff go in; if the file cannot be read, the
    // path still does.
    if (!handoffFile.isEmpty())
        terms << vaultRelativePath(root, handoffFile)
              << TextUnits::graphemePrefix(vaultFileText(root, handoffFile), kHandoffExcerptCharacters);
    QStringList settingLines;
    for (const NovelSettingItem &item : snapshot.relatedSettings)
        settingLines.append(relatedSettingLine(item));
    return memorySkillControllerSection(joinedTerms(terms), settingLines.join(u'\n'), limit);
}

QString relatedSettingLine(const NovelSettingItem &item)
{
    // Empty fields are not dropped, so they leave extra blanks in the line while the field order
    // stays fixed.
    return QStringList{item.title,          item.subtitle,     kindShortLabel(item.kind),
                       item.summary,        item.currentState, item.publicState,
                       item.privateTension, item.payoffTarget, item.downstreamConstraint}
        .join(u' ');
}

QString chapterSummaryLine(const QString &text, const QString &fallback)
{
    // The first line that is not blank, a heading or a code fence mark is the summary. "# 第一章", a
    // blank line and "雨停了。" give "雨停了。". Only the fence marks are skipped, not the lines between
    // them.
    for (const QString &line : TextUnits::splitLines(text)) {
        const QString trimmed = TextUnits::trimmed(line);
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#') && !trimmed.startsWith(u"```"))
            return TextUnits::graphemePrefix(trimmed, kSummaryCharacters);
    }
    // Reached when no line qualifies, as with an empty text; the fallback title is held to the
    // same 180 characters.
    return TextUnits::graphemePrefix(fallback, kSummaryCharacters);
}

QString outlineLabelledValue(const QString &outline, const QStringList &labels)
{
    static const QStringList separators{u"："_s, u":"_s, u"-"_s, u"—"_s, u"="_s};
    // Lines are searched from the top and the labels in list order within each, so an earlier line
    // wins over an earlier label.
    for (const QString &line : TextUnits::splitLines(outline)) {
        const QString trimmed = TextUnits::trimmed(line);
        if (trimmed.isEmpty())
            continue;
        for (const QString &label : labels) {
            // The label may stand anywhere in the line, so a list mark before it does no harm: "-
            // 核心事件：夜袭粮仓" gives "夜袭粮仓".
            const qsizetype at = trimmed.indexOf(label, 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            QString value = TextUnits::trimmed(QStringView(trimmed).mid(at + label.size()));
            // Each separator is tried once in list order without stopping at the first hit, so
            // "主题：- 失去" loses the colon, then the hyphen, and yields "失去".
            for (const QString &separator : separators) {
                if (value.startsWith(separator)) {
                    value = TextUnits::trimmed(QStringView(value).mid(separator.size()));
                }
            }
            // A label with nothing after it does not end the search; the next label is tried, then
            // the next line.
            if (!value.isEmpty())
                return TextUnits::graphemePrefix(value, kOutlineValueCharacters);
        }
    }
    return u"未标注"_s;
}
