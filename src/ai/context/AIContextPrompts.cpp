/*
 * Joins headed sections in a fixed order into two prompt texts, one for a chat turn and one for a
 * generation request. chatPrompt passes a selection question on first; otherwise it takes the body
 * for the snapshot's scope from authorizedContextContent, which may go on to the chapter's files,
 * and wraps the question, recall and rules around it. generationPrompt has no such dispatch and
 * calls the memory bridge and recall sections directly. The functions work only from the snapshot
 * they are given, the services and the files read on the way; the static rule lists do not change
 * once built.
 */
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/context/AIGenerationRequestSnapshot.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "intelligence/StoredSemanticIndex.h"
#include "storygraph/StorygraphQueryIntent.h"

namespace AIContextBackgroundBuilder {

namespace {

const QStringList &answerRules()
{
    // A local static is initialised once even when several pool threads arrive together, and later
    // calls only read it. The two adjacent literals of the second rule join into a single entry,
    // so it prints as one line.
    static const QStringList rules{
        QStringLiteral("- 可以讨论、分析、提出修订方案，也可以给出可复制的改写文本。"),
        QStringLiteral("- 如果用户是在问“下一步 / 接下来 / 该做什么”，只给诊断、目标章节、原因、风险和建议受控动作；"
                       "不要输出整章正文或假装已经开始生成。"),
        QStringLiteral("- 未经用户点击应用，不要声称已经修改文件。"),
        QStringLiteral("- Storygraph 是只读投影；涉及图谱更新时，只能提出 Storygraph Delta 建议。"),
        QStringLiteral("- 如果接入了章节智能队列，回答必须给出目标章、原因、风险和建议受控动作；不要要求用户自己去找队列。"),
        QStringLiteral("- 如果接入了 Director Runtime 恢复上下文，先判断上次停点，再给出最小下一步；不要新增按钮路径。"),
        QStringLiteral("- 如果用户要求改大纲，先说明你建议改哪几个文件或段落，再给出修订文本。"),
        QStringLiteral("- 如果上下文不够，明确说缺什么，不要假装读过未授权文件。"),
    };
    return rules;
}

const QStringList &outputRules()
{
    static const QStringList rules{
        QStringLiteral("- 只输出正文候选文本。"),
        QStringLiteral("- 不输出分析、解释、标题、清单或代码块。"),
        QStringLiteral("- 不擅自扩写未授权设定，不改动已建立的剧情事实。"),
        QStringLiteral("- 不用短句切片制造克制感。"),
        QStringLiteral("- 不用解释性、说教式旁白替读者归纳主题、情绪和设定；必须通过情节、对白、具体阻碍、选择和余波推动。"),
    };
    return rules;
}

QString promptChapterLabel(const std::optional<CurrentChapterContext> &chapter)
{
    return chapter ? chapter->chapterDisplayLabel() : QStringLiteral("未打开章节");
}

// The other scopes get no recall because their sentences in scopeSentence limit what the AI sees
// to the question, the selection or the picked items. Adding one of them here would make that
// sentence untrue.
bool scopeRecalls(AIChatScope scope)
{
    return scope == AIChatScope::currentEditor || scope == AIChatScope::currentChapter ||
           scope == AIChatScope::projectSettings;
}

} // namespace

QString scopeSentence(AIChatScope scope)
{
    // There is no default case, so a compiler that checks enum switches can point at a scope added
    // later without a sentence. The return after the switch only serves a value outside the
    // enumerators.
    switch (scope) {
    case AIChatScope::none:
        return QStringLiteral("AI 只看到你的问题、当前规则包和最近对话。");
    case AIChatScope::currentSelection:
        return QStringLiteral("AI 只读取当前打开文件里你选中的文字，以及选区前后少量上下文。");
    case AIChatScope::currentEditor:
        return QStringLiteral("AI 可以读取当前编辑区内容，但不会自动改文件。");
    case AIChatScope::currentChapter:
        return QStringLiteral("AI 可以读取当前章的正文、细纲和交接记录。");
    case AIChatScope::projectSettings:
        return QStringLiteral("AI 可以读取项目大纲、写作指南、设定库和当前章摘要。");
    case AIChatScope::selectedItems:
        return QStringLiteral("AI 只读取你手动选择的文件或文件夹。");
    }
    return {};
}

QString chatPrompt(const AIChatRequestSnapshot &snapshot, const AIContextRecallServices &services,
                   const FileReading &reading)
{
    // A currentSelection turn without a target does not leave here: it gets the sectioned prompt,
    // whose authorised content then says that no selection is available.
    if (snapshot.scope == AIChatScope::currentSelection && snapshot.selectionTarget)
        return selectionChatPrompt(snapshot, *snapshot.selectionTarget);

    const QString authorized = authorizedContextContent(snapshot, services, reading);
    const QString basis = taskBasisSection(snapshot.supplementalInstructionContext);
    const QString recall =
        scopeRecalls(snapshot.scope)
            ? autoContextRecallSection(snapshot.question, snapshot.scope, snapshot.projectRoot, snapshot.currentChapter,
                                       snapshot.selectedRelativePath, snapshot.editorText, snapshot.researchItems,
                                       snapshot.novelSettings, snapshot.chapterIndex,
                                       semanticIndexOf(snapshot.projectSemanticIndex, snapshot.storedSemanticIndex),
                                       kChatRecallItemLimit, services)
            : QString();
    // The queue and the Storygraph section depend on the wording of the question alone, not on the
    // scope, so they can appear even when the scope is none.
    const QString queue = isChapterQueueQuestion(snapshot.question)
                              ? chapterSmartQueueAnswer(snapshot.question, snapshot.chapterCollections,
                                                        snapshot.chapterCards, kQueueTargetLimit)
                              : QString();
    // The same test decides the chat's interaction-log entry, so the two agree.
    const QString storygraph = matchesStorygraphQueryIntent(snapshot.question)
                                   ? storygraphQuerySection(snapshot.question, snapshot.storygraph)
                                   : QString();

    QString prompt = QStringLiteral("### 本轮问题\n") + snapshot.question;
    prompt += QStringLiteral("\n\n### 已授权上下文范围\n") + rawValue(snapshot.scope) + u'\n' +
              scopeSentence(snapshot.scope) + u'\n' + snapshot.contextSummary;
    prompt += QStringLiteral("\n\n### 最近对话\n") +
              (snapshot.priorTranscript.isEmpty() ? QStringLiteral("暂无") : snapshot.priorTranscript) +
              QStringLiteral("\n\n");
    prompt += basis;
    prompt += QStringLiteral("\n\n### 授权上下文内容\n") + authorized + QStringLiteral("\n\n");
    // The separators are written even around empty sections. With all five empty, ten newlines
    // follow the authorised content, and the next heading adds two more.
    prompt += recall + QStringLiteral("\n\n") + queue + QStringLiteral("\n\n") + snapshot.manuscriptAssemblyContext +
              QStringLiteral("\n\n") + storygraph + QStringLiteral("\n\n") + snapshot.directorRecoveryContext;
    prompt += QStringLiteral("\n\n### 回答要求\n") + answerRules().join(u'\n');
    return prompt;
}

QString authorizedContextContent(const AIChatRequestSnapshot &snapshot, const AIContextRecallServices &services,
                                 const FileReading &reading)
{
    switch (snapshot.scope) {
    case AIChatScope::none:
        return QStringLiteral("当前项目：") + snapshot.projectName + QStringLiteral("\n当前本书规则包：") +
               (snapshot.effectiveSkillName.isEmpty() ? QStringLiteral("未选择") : snapshot.effectiveSkillName) +
               QStringLiteral("\n规则：主纲要 / 本书规则包 / Story Bible 优先；通用规则只作方法和审阅辅助。\n") +
               snapshot.genreGuardrail;
    case AIChatScope::currentSelection:
        // chatPrompt comes here only without a target, since it handles the other case itself; a
        // direct caller with a target gets the selection's content.
        if (!snapshot.selectionTarget)
            return QStringLiteral("当前没有可用选区。");
        return selectionContextContent(*snapshot.selectionTarget, promptChapterLabel(snapshot.currentChapter));
    case AIChatScope::currentEditor:
        // Keeps the head of the editor text, whereas generationPrompt keeps the tail. The cut
        // counts user-perceived characters, so it does not split one in the middle.
        return QStringLiteral("当前文件：") +
               (snapshot.selectedRelativePath.isEmpty() ? QStringLiteral("未打开文件") : snapshot.selectedRelativePath) +
               QStringLiteral("\n当前章：") + promptChapterLabel(snapshot.currentChapter) +
               QStringLiteral("\n\n### 当前编辑区内容\n") +
               TextUnits::graphemePrefix(snapshot.editorText, kEditorCharacterLimit);
    case AIChatScope::currentChapter:
        return currentChapterContextContent(snapshot, services, reading);
    case AIChatScope::projectSettings:
        return projectSettingsContextContent(snapshot);
    case AIChatScope::selectedItems:
        return selectedItemsContextContent(snapshot, reading);
    }
    return {};
}

QString currentChapterContextContent(const AIChatRequestSnapshot &snapshot, const AIContextRecallServices &services,
                                     const FileReading &reading)
{
    if (!snapshot.currentChapter)
        return QStringLiteral("当前没有打开章节。");
    const CurrentChapterContext &chapter = *snapshot.currentChapter;
    // Standardised paths already printed. They serve only the comparison; the file is read by the
    // path the chapter gave.
    QStringList kept;
    QStringList excerpts;
    // The order decides which entry survives a repeat. When the open file is the draft, currentURL
    // equals draftURL once standardised and is skipped, so the draft stands second and appears
    // once; an open file that is none of the other three comes last. At most four files of 7000
    // characters each are printed.
    for (const QString &url : {chapter.outlineURL, chapter.draftURL, chapter.handoffURL, chapter.currentURL}) {
        if (url.isEmpty())
            continue;
        const QString standardized = standardizedPath(url);
        if (kept.contains(standardized))
            continue;
        kept.append(standardized);
        excerpts.append(fileExcerptBlock(url, snapshot.projectRoot, kChapterFileCharacterLimit, reading));
    }
    QStringList research;
    // mid(0, 6) gives the whole list when it holds fewer than six items, so no size check is
    // needed.
    for (const ResearchItem &item : snapshot.researchItems.mid(0, kChapterResearchLimit))
        research.append(researchEvidenceBlock(item));
    return QStringLiteral("当前章：") + chapter.chapterDisplayLabel() + QStringLiteral("\n当前章类型：") +
           chapter.documentRole + QStringLiteral("\n当前章文件：") + chapter.relativePath + QStringLiteral("\n\n") +
           excerpts.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n### 当前章关联写作资料\n") +
           (research.isEmpty() ? QStringLiteral("暂无关联资料。") : research.join(QStringLiteral("\n\n"))) +
           QStringLiteral("\n\n") +
           chapterMemoryBridgeSection(snapshot.memory, snapshot.projectRoot, snapshot.question,
                                      snapshot.currentChapter, snapshot.selectedRelativePath, snapshot.editorText,
                                      snapshot.chapterIndex, snapshot.novelSettings, kMemoryBridgeLimit, services) +
           QStringLiteral("\n\n### Story Bible 工程护栏\n") + snapshot.storyBibleSummary;
}

QString generationPrompt(const AIGenerationRequestSnapshot &snapshot, const AIContextRecallServices &services)
{
    // Generation continues from the end of the text, so the last 2600 characters are kept. A blank
    // text is replaced by an instruction to write an opening, which leaves the section under its
    // heading never empty.
    const QString tail = TextUnits::isBlank(snapshot.currentPlainText)
                             ? QStringLiteral("当前正文为空，请根据章节定位写出可接续的开场。")
                             : TextUnits::graphemeSuffix(snapshot.currentPlainText, kGenerationTailLimit);
    // A generation request carries no scope of its own, but the recall section needs one, so it is
    // derived from whether a chapter is open.
    const AIChatScope scope = snapshot.currentChapter ? AIChatScope::currentChapter : AIChatScope::currentEditor;
    // The task text takes the place of the chat question here and in the recall below. Both get it
    // untrimmed; only the printed copy is trimmed.
    const QString bridge = chapterMemoryBridgeSection(
        snapshot.memory, snapshot.projectRoot, snapshot.prompt, snapshot.currentChapter, snapshot.currentPath,
        snapshot.currentPlainText, snapshot.chapterIndex, snapshot.novelSettings, kMemoryBridgeLimit, services);
    const QString recall = autoContextRecallSection(
        snapshot.prompt, scope, snapshot.projectRoot, snapshot.currentChapter, snapshot.currentPath,
        snapshot.currentPlainText, snapshot.researchItems, snapshot.novelSettings, snapshot.chapterIndex,
        semanticIndexOf(snapshot.projectSemanticIndex, snapshot.storedSemanticIndex), kGenerationRecallItemLimit,
        services);
    return QStringLiteral("### 用户任务 / 工作流指令\n") + TextUnits::trimmed(snapshot.prompt) +
           QStringLiteral("\n\n### 当前文件\n") + snapshot.currentPath + u'\n' + snapshot.chapterContext +
           QStringLiteral("\n\n### Story Bible（精简）\n") + snapshot.storyBible + QStringLiteral("\n\n") + bridge +
           QStringLiteral("\n\n") + recall + QStringLiteral("\n\n### 当前正文末段（精简）\n") + tail +
           QStringLiteral("\n\n### 输出要求\n") + outputRules().join(u'\n');
}

QString fileExcerptBlock(const QString &file, const QString &root, qsizetype limit, const FileReading &reading)
{
    // The limit counts the file's text only; the heading line comes on top of it.
    return QStringLiteral("### ") + vaultDisplayPath(file, root) + u'\n' + readFileTextForAI(file, limit, reading);
}

} // namespace AIContextBackgroundBuilder
