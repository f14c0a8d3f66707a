/*
 * Sorts a request by keyword rules into a mode, a scope and an action, and corrects a verdict that
 * does not fit the wording or the window. The rules work on two values, the SupervisorText and the
 * RoutingFacts, and change no window state; the overloads taking an AppModel gather those values
 * and call the same rules. Mode is inferred first, scope follows from it, and
 * localRoutePreJudgment combines both with more specific tests into a verdict. applyRouteOverrides
 * then passes a verdict through numbered steps, each seeing the result of the one before. In these
 * functions the first matching rule wins, so moving a test changes the outcome. The editor
 * commands at the end form no verdict here: they set mode and scope themselves and call the work
 * directly, or hand the input to sendAssistantRequest.
 */
#include "ai/supervisor/SupervisorLocalChecks.h"

#include "ai/chat/ChatBoundaries.h"
#include "ai/chat/ChatContextFiles.h"
#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/AssistantLines.h"
#include "ai/chat/PromptIntent.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/CurrentFileProposal.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorServices.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterMemoryDelta.h"
#include "research/ResearchTopic.h"
#include "skills/DeAIRadar.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"

namespace {

// Stamped on each verdict built here. applyRouteOverrides compares the source with "AI 判定", so
// this text must stay different from that one or local verdicts would be checked as if the model
// had made them.
const QString kSupervisorLocalVerdictSource = QStringLiteral("本地兜底");
// Goes with the chapter bar's prefilled question. It states the read-only rule in words to the
// model, in addition to the readOnly flag the command sends with.
const QString kSupervisorNextStepInstruction =
    QStringLiteral("只读判断当前章下一步：核对正文、细纲、交接记录、候选稿、提案差异和 Memory 状态；判断是补细纲、"
                   "生成正文候选、审校、定稿交接、抽取记忆，还是只做人工检查。只回答建议，不执行生成，不直接改正文。");

// Wording about the chapter queue can also be an order to draft the next chapter. Such an order is
// left out here, so that it is not answered with a plan.
bool supervisorOpensQueueQuestion(const SupervisorText &text)
{
    return matchesChapterQueueIntent(text.trimmed) && !asksForNextChapterDraft(text.lowered);
}

// Mode and scope inference both use this test, which keeps them in agreement: a whole-book request
// becomes agent work on the project, even while a chapter is open.
bool supervisorNamesWholeBook(const SupervisorText &text, const RoutingFacts &facts)
{
    return isStorygraphUpdateRequest(text) || isManuscriptExportRequest(text, facts) ||
           isManuscriptReadinessQuestion(text);
}

// The fields are filled by position. Reason and source are both strings, so swapping them in the
// struct would still compile and silently exchange the two texts.
AISupervisorRouteDecision supervisorLocalVerdict(AISupervisorMode mode, AIChatScope scope, AISupervisorRouteAction action,
                                       double confidence, const QString &reason)
{
    return AISupervisorRouteDecision{mode, scope, action, confidence, reason, kSupervisorLocalVerdictSource};
}

// Changes the mode only. Commands that need a scope set it themselves, and the others leave the
// scope as it was.
void supervisorSetChapterAgent(AppModel &model)
{
    model.chat().aiSupervisorMode = AISupervisorMode::agent;
}

} // namespace

// ---------------------------------------------------------------- over a request

AISupervisorMode inferSupervisorMode(const SupervisorText &text, const RoutingFacts &facts)
{
    const QString &l = text.lowered;
    // Comes first so that a ban on writing outweighs any action words in the same sentence. Blank
    // input also counts as a question.
    if (text.trimmed.isEmpty() || forbidsWriting(text, facts))
        return AISupervisorMode::ask;
    if (supervisorNamesWholeBook(text, facts))
        return AISupervisorMode::agent;
    // A queue question that also speaks of this chapter is not about the whole queue, so it goes
    // on to the chapter and wording tests below.
    if (supervisorOpensQueueQuestion(text) && !mentionsRoutingPhrase(RoutingPhrases::thisChapterWords, l))
        return AISupervisorMode::plan;
    // Both halves are needed. Workflow wording without a chapter to work on falls through and may
    // still count as an edit, a plan or a question.
    if (isChapterWorkflowRequest(text, facts) && isChapterTargetAvailable(text, facts))
        return AISupervisorMode::agent;
    // Edit words are tried before plan words, so a request holding both is read as an edit.
    if (asksToRewriteText(text.trimmed) || mentionsRoutingPhrase(RoutingPhrases::editWords, l))
        return AISupervisorMode::edit;
    if (mentionsRoutingPhrase(RoutingPhrases::planWords, l))
        return AISupervisorMode::plan;
    // Loose chapter words mean chapter work only while a chapter is current; without one the
    // request stays a question.
    if (!facts.hasCurrentChapter)
        return AISupervisorMode::ask;
    return mentionsRoutingPhrase(RoutingPhrases::chapterWorkWords, l) ? AISupervisorMode::agent : AISupervisorMode::ask;
}

AIChatScope inferSupervisorScope(const SupervisorText &text, const RoutingFacts &facts,
                                 std::optional<AISupervisorMode> mode)
{
    // A mode passed in is used as given. That spares a second inference and lets a caller ask
    // which scope another mode would get, as the ban on writing does with ask.
    const AISupervisorMode inferred = mode ? *mode : inferSupervisorMode(text, facts);
    const QString &l = text.lowered;
    // Chosen files stay in scope only if they were the published scope, some are still chosen and
    // the text refers to them. Tested before the mode, so it holds for an edit or a plan as well.
    if (facts.publishedScope == AIChatScope::selectedItems && facts.hasChosenFiles &&
        mentionsRoutingPhrase(RoutingPhrases::chosenItemsWords, l))
        return AIChatScope::selectedItems;
    // The same condition yields plan in inferSupervisorMode. Change the two together, or a queue
    // question gets a scope that does not suit its mode.
    if (supervisorOpensQueueQuestion(text) && !mentionsRoutingPhrase(RoutingPhrases::thisChapterWords, l))
        return AIChatScope::projectSettings;
    const AIChatScope openFileOrNone = facts.hasOpenFile ? AIChatScope::currentEditor : AIChatScope::none;
    switch (inferred) {
    case AISupervisorMode::edit:
        // An edit without a selection gets the editor scope even when no file is open; hasOpenFile
        // is not consulted on this branch.
        return facts.hasEditorSelection ? AIChatScope::currentSelection : AIChatScope::currentEditor;
    case AISupervisorMode::ask:
        // Having a selection is not enough, the text must refer to it. Otherwise a general
        // question would be narrowed to whatever happens to be marked.
        if (facts.hasEditorSelection && mentionsEditorSelection(text, facts))
            return AIChatScope::currentSelection;
        if (isGreetingOrConnectionCheck(text))
            return AIChatScope::none;
        // From here the choice is between chapter and open file. With a current chapter, blank
        // input or chapter wording picks the chapter; anything else picks the open file, or none
        // if no file is open.
        if (!facts.hasCurrentChapter)
            return openFileOrNone;
        if (text.trimmed.isEmpty() || mentionsRoutingPhrase(RoutingPhrases::chapterScopeWords, l))
            return AIChatScope::currentChapter;
        return openFileOrNone;
    case AISupervisorMode::agent:
        if (supervisorNamesWholeBook(text, facts))
            return AIChatScope::projectSettings;
        return isChapterTargetAvailable(text, facts) ? AIChatScope::currentChapter : AIChatScope::projectSettings;
    case AISupervisorMode::plan:
        break;
    }
    return AIChatScope::projectSettings;
}

bool isChapterTargetAvailable(const SupervisorText &text, const RoutingFacts &facts)
{
    // True does not imply that a chapter is current. With none open, a request naming chapter 5
    // gives true, and so does a container selected in the manuscript root.
    return facts.hasCurrentChapter || text.namedChapter.has_value() || facts.selectedContainerInManuscriptRoot;
}

bool mentionsEditorSelection(const SupervisorText &text, const RoutingFacts &facts)
{
    // Judges the wording only; whether a selection exists is for the caller to test, as
    // inferSupervisorScope does.
    if (text.trimmed.isEmpty())
        return false;
    if (mentionsRoutingPhrase(RoutingPhrases::selectionWords, text.lowered))
        return true;
    if (isGreetingOrConnectionCheck(text))
        return false;
    // Words about textual detail are weak evidence, so they count only when the request has no
    // wider subject. Explicit selection words were accepted above without that condition.
    return mentionsRoutingPhrase(RoutingPhrases::textDetailWords, text.lowered) && !mentionsWiderSubject(text, facts);
}

bool mentionsWiderSubject(const SupervisorText &text, const RoutingFacts &facts)
{
    return supervisorNamesWholeBook(text, facts) || matchesChapterQueueIntent(text.trimmed) ||
           isChapterWorkflowRequest(text, facts) || mentionsRoutingPhrase(RoutingPhrases::widerSubjectWords, text.lowered);
}

bool hasActionableWording(const SupervisorText &text, const RoutingFacts &facts)
{
    // Tested before the positive rules: a sentence that forbids an action usually contains the
    // word for it, and would otherwise count as asking for it.
    if (forbidsWriting(text, facts))
        return false;
    if (supervisorNamesWholeBook(text, facts) || isSkillFeedbackRequest(text) || isStoryIdeaRequest(text) ||
        isProjectEngineeringRequest(text) || isChapterWorkflowRequest(text, facts) ||
        matchesChapterQueueIntent(text.trimmed))
        return true;
    return mentionsRoutingPhrase(RoutingPhrases::actionWords, text.lowered);
}

bool isDecisiveLocalVerdict(const AISupervisorRouteDecision &verdict)
{
    using A = AISupervisorRouteAction;
    switch (verdict.action) {
    case A::generateChapterDraft:
    case A::openChapterOutline:
    case A::openChapterDraft:
    case A::openChapterHandoff:
    case A::finalizeChapter:
    case A::extractChapterMemory:
    case A::prepareNextChapter:
    case A::openChapterResearch:
    case A::openNovelSettings:
        // Confidence plays no part for chapter actions; mode and scope must both fit. The same
        // action with project scope is not decisive.
        return verdict.mode == AISupervisorMode::agent && verdict.scope == AIChatScope::currentChapter;
    case A::inspectManuscriptReadiness:
    case A::exportManuscript:
        // The local verdicts for export (0.86) and readiness (0.84) pass this bar, while one
        // carrying the fallback confidence of 0.45 would not.
        return verdict.confidence >= 0.7;
    default:
        // Storygraph updates, preferences, story ideas and the rest are not decisive, however
        // confident the verdict is. A newly added action lands here until it is listed above.
        return false;
    }
}

bool isFastPathQuestion(const SupervisorText &text, const AISupervisorRouteDecision &verdict,
                        const RoutingFacts &facts)
{
    // A chat verdict alone does not make a plain question, since chat is also the fallback when no
    // rule fits. The text must hold no actionable wording either.
    return verdict.action == AISupervisorRouteAction::chat && verdict.mode == AISupervisorMode::ask &&
           !isDecisiveLocalVerdict(verdict) && !hasActionableWording(text, facts);
}

AISupervisorRouteDecision localRoutePreJudgment(const SupervisorText &text, const RoutingFacts &facts)
{
    using A = AISupervisorRouteAction;
    using M = AISupervisorMode;
    using S = AIChatScope;
    // Used by the later rules and the fallback only. The specific rules between write their own
    // mode and scope into the verdict, whatever was inferred here.
    const M mode = inferSupervisorMode(text, facts);
    const S scope = inferSupervisorScope(text, facts, mode);
    const QString &l = text.lowered;

    if (isManuscriptExportRequest(text, facts))
        return supervisorLocalVerdict(M::agent, S::projectSettings, A::exportManuscript, 0.86,
                            QStringLiteral("用户明确要求导出手稿，打开保存面板并由本地导出链路生成产物"));
    if (isManuscriptReadinessQuestion(text))
        return supervisorLocalVerdict(M::agent, S::projectSettings, A::inspectManuscriptReadiness, 0.84,
                            QStringLiteral("用户要求检查成书、发布或导出 readiness，先刷新只读编排清单并给出下一步"));
    // This and the neighbouring rules stand before the ban on writing, so a preference phrased as
    // a ban is still read as a preference. applyRouteOverrides tests the wording again before
    // anything is dispatched.
    if (isSkillFeedbackRequest(text))
        return supervisorLocalVerdict(M::agent, S::projectSettings, A::captureSkillFeedback, 0.82,
                            QStringLiteral("用户要求记住偏好或写作禁区，转为 Skills 成长候选"));
    if (isStoryIdeaRequest(text))
        return supervisorLocalVerdict(M::plan, S::projectSettings, A::bootstrapNovelFromIdea, 0.78,
                            QStringLiteral("用户给出故事 IDEA 或从零成书诉求，转为主纲候选和第一章施工入口"));
    if (isProjectEngineeringRequest(text))
        return supervisorLocalVerdict(M::agent, S::projectSettings, A::previewProjectEngineering, 0.8,
                            QStringLiteral("用户要求落实主纲或生成项目工程，先打开工程化预览并保持写入确认"));
    if (forbidsWriting(text, facts)) {
        // Chat-only wording drops the context altogether. Other read-only requests get the scope a
        // question would have, such as the selection or the current chapter.
        const S askScope = asksForChatOnlyAnswer(text.trimmed) ? S::none : inferSupervisorScope(text, facts, M::ask);
        return supervisorLocalVerdict(M::ask, askScope, A::chat, 0.72,
                            QStringLiteral("本地安全兜底检测到否定写入或只读询问，本轮只聊天不生成提案"));
    }
    // Only exclusion wording stops this rule. The verdict is a project plan even if the words also
    // mention this chapter and the inferred mode was another.
    if (supervisorOpensQueueQuestion(text) && !mentionsChapterQueueExclusion(l))
        return supervisorLocalVerdict(M::plan, S::projectSettings, A::planProject, 0.84,
                            QStringLiteral("用户询问下一步写什么或章节缺口，先读取章节智能队列、章节卡片和主纲计划，"
                                           "再给目标章、原因、风险和受控动作"));
    if (isReadOnlyNextStepQuestion(text.trimmed)) {
        const QString reason = QStringLiteral("用户询问下一步，默认只给规划和风险判断；不会重新生成当前章正文");
        // Without a chapter the question can only be answered from the project, so it becomes a
        // plan. With one it is a chat on that chapter. Neither branch leads to a draft.
        if (!facts.hasCurrentChapter)
            return supervisorLocalVerdict(M::plan, S::projectSettings, A::planProject, 0.86, reason);
        return supervisorLocalVerdict(M::ask, S::currentChapter, A::chat, 0.86, reason);
    }
    if (isStorygraphUpdateRequest(text))
        return supervisorLocalVerdict(M::agent, S::projectSettings, A::updateStorygraph, 0.78,
                            QStringLiteral("用户要求整理或更新全书 Storygraph，生成待审 Delta 提案"));
    const bool target = isChapterTargetAvailable(text, facts);
    // Clear workflow wording is accepted whatever mode was inferred, but only with a chapter to
    // act on. The exact action comes from classifyChapterRouteAction.
    if (target && isChapterWorkflowRequest(text, facts))
        return supervisorLocalVerdict(M::agent, S::currentChapter, classifyChapterRouteAction(text, facts), 0.82,
                            QStringLiteral("用户明确要求章节工作流动作，先进入受控章节 handler；需要模型时再提示 AI 配置"));
    if (mode == M::agent && scope == S::currentChapter && target) {
        const A action = classifyChapterRouteAction(text, facts);
        // superviseChapter is the general answer, with no specific step recognised. It is not
        // worth 0.78, so it drops to the low-confidence fallback below.
        if (action != A::superviseChapter)
            return supervisorLocalVerdict(M::agent, S::currentChapter, action, 0.78,
                                QStringLiteral("用户输入已被判为章节 Agent，且本地关键词能解析出受控章节动作；先执行本地 handler"));
    }
    // Reached when no specific rule fitted. For example, with a current chapter and loose chapter
    // words, the mode is agent and the classifier may say superviseChapter; the verdict is then
    // superviseChapter at 0.45, which isDecisiveLocalVerdict does not accept.
    A action = A::chat;
    switch (mode) {
    case M::ask:
        break;
    case M::edit:
        action = facts.hasEditorSelection ? A::editSelection : A::editCurrentFile;
        break;
    case M::agent:
        action = classifyChapterRouteAction(text, facts);
        break;
    case M::plan:
        action = A::planProject;
        break;
    }
    return supervisorLocalVerdict(mode, scope, action, 0.45, QStringLiteral("本地关键词预判，仅作 AI Router 失败时的兜底"));
}

AISupervisorRouteDecision applyRouteOverrides(const AISupervisorRouteDecision &verdict, const SupervisorText &text,
                                              const RoutingFacts &facts, const ChapterStateGate &chapterStateGate)
{
    using A = AISupervisorRouteAction;
    using M = AISupervisorMode;
    using S = AIChatScope;
    const QString &l = text.lowered;
    // The steps change this copy, while verdict keeps the judge's original for the source test in
    // step 7. Each correction appends to reason and, in most steps, to source, so the published
    // status shows what changed the verdict.
    AISupervisorRouteDecision working = verdict;
    // Done before step 1, using the judge's own mode. Steps that change the mode therefore set or
    // recompute the scope themselves.
    working.scope = availableChatScope(verdict.scope, verdict.mode, text, facts);
    const bool forbids = forbidsWriting(text, facts);
    const bool nextStepQuestion = isReadOnlyNextStepQuestion(l);

    // 1. A clear chapter request the judge took for a chat gets the local verdict.
    if (!forbids && !nextStepQuestion && isChapterWorkflowRequest(text, facts)) {
        // Replaces the whole verdict, but only to turn a non-writing action into a writing one; a
        // writing action the judge chose is never swapped for another. The source then reads
        // "本地兜底+章节强规则", and the later steps still apply to the new action.
        const AISupervisorRouteDecision local = localRoutePreJudgment(text, facts);
        if (isWriteClassAction(local.action) && !isWriteClassAction(working.action)) {
            working = local;
            working.reason += QStringLiteral("；本地强规则检测到明确章节写作/正文候选请求，覆盖聊天路由");
            working.source += QStringLiteral("+章节强规则");
        }
    }
    // 2. Wording that forbids writing stops every write.
    if (forbids && isWriteClassAction(working.action)) {
        // The scope becomes the open file or nothing, not the chapter or the selection. The
        // confidence of the stopped verdict is left as it was.
        working.mode = M::ask;
        working.scope = asksForChatOnlyAnswer(text.trimmed) ? S::none
                        : facts.hasOpenFile                 ? S::currentEditor
                                                            : S::none;
        working.action = A::chat;
        working.reason += QStringLiteral("；本地安全层检测到否定写入意图，已转为只读对话");
        working.source += QStringLiteral("+本地安全");
    }
    // 3. A question about the next step never drafts.
    if (nextStepQuestion && !classifyPromptIntent(l) && !asksForNextChapterDraft(l) &&
        isWriteClassAction(working.action)) {
        // Reached only if the wording holds no recognised prompt intent and no order for the next
        // chapter's draft; those two let a writing action stand although the text also asks about
        // the next step.
        if (facts.hasCurrentChapter) {
            working.mode = M::ask;
            working.scope = S::currentChapter;
            working.action = A::chat;
        } else {
            working.mode = M::plan;
            working.scope = S::projectSettings;
            working.action = A::planProject;
        }
        working.reason += QStringLiteral("；本地安全层检测到“下一步”只读判断意图，已阻止自动生成正文");
        working.source += QStringLiteral("+本地安全");
    }
    // 4. Continuing the open text is a proposal for that file, not a new chapter.
    if (working.action == A::generateChapterDraft && isAppendContinuationRequest(text, facts)) {
        // Has to run before step 5. Once the action is editCurrentFile the chapter gate is not
        // asked, and an existing body, which a continuation builds on, cannot block it.
        working.mode = M::edit;
        working.scope = facts.hasOpenFile ? S::currentEditor : S::none;
        working.action = A::editCurrentFile;
        working.reason += QStringLiteral("；本地检测到当前正文末尾续写/追加意图，改为当前文件提案，避免重写整章");
        working.source += QStringLiteral("+续写追加");
    }
    // 5. The chapter's state may forbid a new draft.
    if (working.action == A::generateChapterDraft && chapterStateGate) {
        // The gate may be an empty callable, in which case this step is skipped. It is asked only
        // for drafts that survived the earlier steps; with chapterStateGateMessage that avoids
        // loading records and reading the body for other actions. Its message reaches the writer
        // through the reason.
        if (const std::optional<QString> message = chapterStateGate(l)) {
            working.mode = M::ask;
            working.scope = S::currentChapter;
            working.action = A::chat;
            working.reason += QStringLiteral("；") + *message;
            working.source += QStringLiteral("+章节状态门禁");
        }
    }
    // 6. Without a selection there is only the open file to propose for.
    if (working.action == A::editSelection && !facts.hasEditorSelection) {
        // Mode and scope stay as they are: the handler for editCurrentFile sets the editor scope
        // itself before it proposes.
        working.action = A::editCurrentFile;
        working.reason += QStringLiteral("；当前没有选区，改为当前文件提案");
    }
    // 7. The model alone never finalizes a chapter, prepares the next one or
    // records a preference: the local rules must read the same in the text.
    const bool localWrite = working.action == A::finalizeChapter || working.action == A::prepareNextChapter ||
                            working.action == A::captureSkillFeedback;
    // Compares the judge's original source. working.source may already carry a tag such as
    // "+章节强规则" and would no longer be equal. Local verdicts skip this test, since the same rules
    // produced them.
    if (localWrite && verdict.source == QStringLiteral("AI 判定")) {
        // A preference is no chapter action, so it has its own test. For the others the classifier
        // must name the very same action: if the model says finalizeChapter and the text yields
        // superviseChapter, the turn becomes a chat.
        const bool agrees = working.action == A::captureSkillFeedback
                                ? isSkillFeedbackRequest(text)
                                : classifyChapterRouteAction(text, facts) == working.action;
        if (!agrees) {
            working.mode = M::ask;
            working.action = A::chat;
            // Worked out again because the mode has just changed to ask, and the scope was
            // resolved for the earlier one.
            working.scope = availableChatScope(working.scope, M::ask, text, facts);
            working.reason += QStringLiteral("；本地安全层：AI 判定的本地写入动作缺少明确用户指令，已转为只读对话");
            working.source += QStringLiteral("+本地安全");
        }
    }
    return working;
}

QString supervisorModeLabel(AISupervisorMode mode)
{
    switch (mode) {
    case AISupervisorMode::ask:
        // Leaves the switch for the shared return at the end, which also answers for a value
        // outside the enum.
        break;
    case AISupervisorMode::edit:
        return QStringLiteral("改");
    case AISupervisorMode::agent:
        return QStringLiteral("落实");
    case AISupervisorMode::plan:
        return QStringLiteral("规划");
    }
    return QStringLiteral("问");
}

// ---------------------------------------------------------------- over the window's state

RoutingFacts routingFacts(AppModel &model)
{
    const ChatTopic &chat = model.chat();
    ChaptersTopic &chapters = model.chapters();
    // A snapshot: later changes to the selection, the open file or the chapter do not reach it.
    // Gather the facts again after changing any of these.
    RoutingFacts facts;
    facts.hasCurrentChapter = chapters.currentChapterContext().has_value();
    facts.hasOpenFile = !model.editor().selectedURL().isEmpty();
    facts.hasEditorSelection = hasEditorSelection(model);
    facts.hasChosenFiles = !chat.aiChatSelectedURLs().isEmpty();
    facts.publishedScope = chat.aiChatScope();
    const QString container = chapters.selectedContainerURL();
    facts.selectedContainerInManuscriptRoot = !container.isEmpty() && isInsideManuscriptRoot(model, container);
    return facts;
}

bool isInsideManuscriptRoot(AppModel &model, const QString &url)
{
    return model.chapters().isManuscriptContainerURL(url);
}

bool isChapterTargetAvailable(AppModel &model)
{
    // These overloads read the composer and the window anew on each call. Code that needs several
    // answers about one input should gather text and facts once and use the rule functions, as
    // supervisorPreJudgmentLabel does.
    return isChapterTargetAvailable(SupervisorText::of(model.chat().aiChatInput()), routingFacts(model));
}

AISupervisorMode inferSupervisorMode(AppModel &model)
{
    return inferSupervisorMode(SupervisorText::of(model.chat().aiChatInput()), routingFacts(model));
}

AIChatScope inferSupervisorScope(AppModel &model, std::optional<AISupervisorMode> mode)
{
    return inferSupervisorScope(SupervisorText::of(model.chat().aiChatInput()), routingFacts(model), mode);
}

AISupervisorRouteDecision localRoutePreJudgment(AppModel &model, const QString &request)
{
    // The text comes from the caller, not from the composer, but the facts are still those of the
    // window.
    return localRoutePreJudgment(SupervisorText::of(request), routingFacts(model));
}

QString supervisorPreJudgmentLabel(AppModel &model)
{
    const SupervisorText text = SupervisorText::of(model.chat().aiChatInput());
    const RoutingFacts facts = routingFacts(model);
    // Passed on to the scope below, so both halves of the label come from one snapshot and cannot
    // contradict each other. The label shows the keyword guess, not the verdict that will be
    // applied.
    const AISupervisorMode mode = inferSupervisorMode(text, facts);
    return QStringLiteral("AI 判定优先 · 预判：") + supervisorModeLabel(mode) + QStringLiteral(" · ") +
           rawValue(inferSupervisorScope(text, facts, mode));
}

QString assistantConnectionHint(AppModel &model)
{
    AIProviderTopic &provider = model.aiProvider();
    // The first state that applies is shown, from what is happening now to what is still to be set
    // up. With online AI off and no key, for instance, the hint speaks of online AI being off.
    if (model.aiRuns().isAIRequestRunning())
        return model.aiRuns().aiRuntimeStatusLine();
    if (provider.isTestingAIConnection())
        return QStringLiteral("正在确认 AI 连接");
    if (!provider.onlineAIEnabled())
        return QStringLiteral("在线 AI 已关闭，本地写作可继续");
    if (!provider.hasUsableAPIKey())
        return QStringLiteral("AI 未配置，本地写作可继续");
    if (!provider.isAIConnectionConfirmed())
        return QStringLiteral("首次发送会先测试连接");
    // The chat's own status appears only once nothing above applies, so a status set while the
    // connection is unconfirmed is hidden by the hint before it.
    const QString status = TextUnits::trimmed(model.chat().aiChatStatus());
    return status.isEmpty() ? QStringLiteral("等待提问") : status;
}

void askAboutEditorSelection(AppModel &model, const QString &question, bool rewrite)
{
    ChatTopic &chat = model.chat();
    // Without a selection only the two status lines change; mode, scope and the composer's text
    // stay as they were.
    if (!hasEditorSelection(model)) {
        chat.aiChatStatus = QStringLiteral("请先在当前编辑区选中一段文字");
        model.shell().statusText = QStringLiteral("没有可交给 AI 的选区");
        return;
    }
    const QString trimmed = TextUnits::trimmed(question);
    chat.aiChatScope = AIChatScope::currentSelection;
    if (rewrite) {
        chat.aiSupervisorMode = AISupervisorMode::edit;
        // Set even when the question is blank, so text left from an earlier request does not
        // remain in the composer during the rewrite.
        chat.aiChatInput = trimmed;
        aiRewriteCurrentSelection(model);
        return;
    }
    chat.aiSupervisorMode = AISupervisorMode::ask;
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
    if (!trimmed.isEmpty()) {
        chat.aiChatInput = trimmed;
        // Sent straight to the chat without a verdict: the caller has already decided that this is
        // a question about the selection.
        chat.sendAIChat();
        return;
    }
    // With no question there is nothing to send yet. The composer is filled and the turn waits for
    // the writer, as the status line says.
    prefillAIChat(model, QStringLiteral("看这段"), QStringLiteral("基于当前选区回答：先抓关键事实，再给可执行建议。"),
                  AIChatScope::currentSelection);
    chat.aiChatStatus = QStringLiteral("已装入选区提问，可在右侧补一句问题后发送");
    model.shell().statusText = QStringLiteral("选区已进入 AI 对话上下文");
}

void runEditorAssistantCommand(AppModel &model, EditorAssistantCommand command)
{
    using C = EditorAssistantCommand;
    ChatTopic &chat = model.chat();
    ShellTopic &shell = model.shell();
    switch (command) {
    case C::send:
        // The only case that leaves the switch, to reach the send at the end. Every other case has
        // to return, or its command would also send the composer's input.
        break;
    case C::chapterAgent:
        // Only mode and scope are switched. Nothing is sent, so the writer's next input can be
        // typed with the chapter already in scope.
        chat.aiChatScope = AIChatScope::currentChapter;
        supervisorSetChapterAgent(model);
        return;
    case C::chooseContextFiles:
        chat.chooseAIChatContextFiles();
        return;
    case C::rewriteSelection:
        chat.aiSupervisorMode = AISupervisorMode::edit;
        chat.aiChatScope = AIChatScope::currentSelection;
        aiRewriteCurrentSelection(model);
        return;
    case C::proposeCurrentFile:
        chat.aiSupervisorMode = AISupervisorMode::edit;
        generateCurrentFileProposal(model);
        return;
    case C::showReview:
        shell.showRightPanel(RightPanelMode::aiReview, QString());
        return;
    case C::generateChapterDraft:
        supervisorSetChapterAgent(model);
        chat.aiChatScope = AIChatScope::currentChapter;
        generateChapterDraft(model, std::nullopt, chat.aiChatInput());
        return;
    case C::finalizeChapter:
        supervisorSetChapterAgent(model);
        finalizeChapter(model);
        return;
    case C::extractChapterMemory:
        supervisorSetChapterAgent(model);
        requestChapterMemoryDelta(model);
        return;
    case C::openChapterOutline:
        supervisorSetChapterAgent(model);
        // Given neither a request nor a fill decision. The route handler, by contrast, works out
        // the fill flag from the wording.
        openChapterOutline(model, QString(), std::nullopt);
        return;
    case C::openChapterDraft:
        supervisorSetChapterAgent(model);
        openChapterDraft(model);
        return;
    case C::openChapterHandoff:
        supervisorSetChapterAgent(model);
        openChapterHandoff(model);
        return;
    case C::deAIRewrite: {
        // The text the writer sees: a rich-text picture is its "[图片：…]" line.
        chat.aiSupervisorMode = AISupervisorMode::edit;
        const QString document = model.editor().currentEditorPlainText();
        // generateReplacingEditor takes no arguments, so the prompt must be in place before it is
        // called. The radar is appended for the text on screen now, which ties the prompt to this
        // document.
        shell.promptText = appendLocalDeAIRadar(model.skills().promptTemplateTextOrDeAIRewrite(), document);
        model.aiReview().generateReplacingEditor();
        return;
    }
    case C::prepareNextChapter:
        supervisorSetChapterAgent(model);
        prepareNextChapter(model);
        return;
    case C::chapterNextStep:
        supervisorSetChapterAgent(model);
        chat.aiChatScope = AIChatScope::currentChapter;
        shell.showRightPanel(RightPanelMode::takeover, QString());
        // Text already in the composer is kept, and the readOnly flag below covers it.
        if (TextUnits::isBlank(chat.aiChatInput()))
            prefillAIChat(model, QStringLiteral("本章下一步"), kSupervisorNextStepInstruction, AIChatScope::currentChapter);
        // The bar asks for a judgement: whatever the input holds (an earlier
        // step's request included) is answered, never carried out.
        sendAssistantRequest(model, SupervisorSend::readOnly);
        return;
    case C::showTakeover:
        supervisorSetChapterAgent(model);
        chat.aiChatScope = AIChatScope::currentChapter;
        shell.showRightPanel(RightPanelMode::takeover, QString());
        return;
    case C::openChapterResearch:
        // A page command leaves the assistant's mode and scope alone, and the composer too, since
        // the request did not come from there.
        model.research().refreshCurrentChapterResearch();
        shell.showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
        return;
    case C::openNovelSettings:
        shell.showRightPanel(RightPanelMode::novelSettings, QString());
        return;
    case C::proposeStorygraphDelta:
        supervisorSetChapterAgent(model);
        chat.aiChatScope = AIChatScope::projectSettings;
        model.storygraph().proposeStorygraphDelta(QStringLiteral("手动命令"), true);
        return;
    }
    // Reached by the send command alone. The input then takes the normal routed path, with the
    // mode and scope left for the verdict to decide.
    sendAssistantRequest(model);
}
