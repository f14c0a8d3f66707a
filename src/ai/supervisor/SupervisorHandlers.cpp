/*
 * Carries out a route verdict: runSupervisorActionHandler picks one case by the verdict's action,
 * sets the chat scope or status line that step needs, and calls the chat topic's
 * SupervisorOperations. The standard operations forward to the functions and topics that own the
 * work, and several of them take the request out of the composer only once the step reports
 * success. The two next-step questions end in a chat turn and prefill a blank composer first.
 * Separately, chapterStateGateMessage looks at the review, the commit records and the body on
 * disk, and answers with a reason to hold back a new draft or with nothing. What they share is the
 * composer's input, scope and status in ChatTopic, so the request text is copied before a step
 * that may change it.
 */
#include "ai/supervisor/SupervisorHandlers.h"

#include <QFileInfo>

#include "ai/chat/AssistantLines.h"
#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/ChapterPostAcceptLoop.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/CurrentFileProposal.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/supervisor/IdeaBootstrap.h"
#include "ai/supervisor/RoutingKeywordRules.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorServices.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/ChapterMemoryDelta.h"
#include "research/ResearchTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace {

// Binds the operations to one AppModel. It keeps no state besides that reference, so each call
// acts on whatever the composer, editor and chapters hold at that moment.
class StandardSupervisorOperations final : public SupervisorOperations
{
public:
    explicit StandardSupervisorOperations(AppModel &model)
        : m_model(model)
    {
    }
    void sendChat() override { m_model.chat().supervisorRouting->sendChat(); }
    void prefillChat(const QString &prompt, const QString &instruction, AIChatScope scope) override
    {
        prefillAIChat(m_model, prompt, instruction, scope);
    }
    void enterChapterRange(const QString &request) override
    {
        m_model.chat().supervisorDirector->enterChapterRange(request);
    }
    // The leading :: is needed here and below: inside the class the plain name finds the member,
    // whose parameters do not fit these arguments.
    void bootstrapNovelFromIdea(const QString &idea) override { ::bootstrapNovelFromIdea(m_model, idea); }
    void rewriteSelection() override { aiRewriteCurrentSelection(m_model); }
    void proposeCurrentFile(const std::optional<QString> &instruction) override
    {
        // The text is copied into the callback, so takeAIChatRequest is given the request as it
        // stood at dispatch, even if the composer holds something else when the callback runs.
        const QString request = m_model.chat().aiChatInput();
        generateCurrentFileProposal(m_model, instruction, [this, request] { takeAIChatRequest(m_model, request); });
    }
    // Only hands the request on. Unlike the steps wrapped in takingRequest, nothing here removes
    // it from the composer.
    void generateChapterDraft(std::optional<qint64> chapter, const QString &request) override
    {
        ::generateChapterDraft(m_model, chapter, request);
    }
    void openChapterOutline(const QString &request, bool fill) override
    {
        ::openChapterOutline(m_model, request, fill);
    }
    // The writer's request these take is the composer's text when dispatched:
    // carried out, it leaves the composer; refused, it stays to be sent again.
    void openChapterDraft() override { takingRequest([this] { return ::openChapterDraft(m_model); }); }
    void openChapterHandoff() override { takingRequest([this] { return ::openChapterHandoff(m_model); }); }
    void finalizeChapter() override { takingRequest([this] { return ::finalizeChapter(m_model); }); }
    void requestChapterMemoryDelta() override
    {
        takingRequest([this] { return ::requestChapterMemoryDelta(m_model); });
    }
    void prepareNextChapter() override { takingRequest([this] { return ::prepareNextChapter(m_model); }); }
    void refreshChapterResearch() override { m_model.research().refreshCurrentChapterResearch(); }
    void captureSkillPreference(const QString &preference, const QString &workflowRunID) override
    {
        // Capturing by reference is enough, because takingRequest runs the step before it returns
        // and does not keep it.
        takingRequest([&] { return m_model.skillGrowth().captureSkillPreference(preference, workflowRunID); });
    }
    void previewMainOutlineEngineering() override { ::previewMainOutlineEngineering(m_model); }
    void proposeStorygraphDelta(const QString &source, bool showStorygraph) override
    {
        takingRequest([&] { return m_model.storygraph().proposeStorygraphDelta(source, showStorygraph); });
    }
    void inspectManuscriptReadiness() override { m_model.manuscript().inspectManuscriptReadiness(); }
    void runManuscriptExportCommand() override { m_model.manuscript().runExportManuscriptChatCommand(); }

private:
    // Runs a step whose result converts to bool and takes the request out of the composer only on
    // true. A false result leaves the composer as the step left it.
    template <typename Step>
    void takingRequest(const Step &step)
    {
        // Read before the step runs: a step that changes the composer would otherwise have the
        // wrong text taken afterwards.
        const QString request = m_model.chat().aiChatInput();
        if (step())
            takeAIChatRequest(m_model, request);
    }

    // Not owned. The model has to outlive this object, although the object itself is handed out as
    // a shared_ptr.
    AppModel &m_model;
};

// ---- the chapter state gate

// Whether a candidate's or a commit's target path (trimmed, not empty) is
// the target chapter's body: by the chapter number its file name names,
// else by the body path, either one a tail of the other.
bool pathNamesChapter(const QString &path, qint64 target, const QString &bodyPath)
{
    // A number in the file name settles the matter alone. With target 3, a file numbered 12 gives
    // false at once, and the path comparison below is not tried.
    if (const std::optional<qint64> number = ChapterReadiness::chapterNumberOfFile(path))
        return *number == target;
    // The added slash keeps the match on whole path segments: "book/body.md" matches the body path
    // "body.md", but "mybody.md" does not. Both directions are tried because either path may carry
    // more leading folders than the other.
    return path == bodyPath || path.endsWith(u'/' + bodyPath) || bodyPath.endsWith(u'/' + path);
}

// Either sign is enough: an open editing session of the chapter-draft kind, or a chapter gate
// report. A session of another kind does not rule the report out. Which chapter the candidate
// belongs to is left to the caller.
bool holdsChapterBodyCandidate(const AIGenerationReviewStore &review)
{
    if (review.editingSession && review.editingSession->kind == AIEditingSessionKind::chapterDraftCandidate)
        return true;
    return review.chapterGateReport.has_value();
}

} // namespace

// Builds a new object on each call. It holds the model by reference, so it must not be used after
// the model is gone.
std::shared_ptr<SupervisorOperations> standardSupervisorOperations(AppModel &model)
{
    return std::make_shared<StandardSupervisorOperations>(model);
}

void runSupervisorActionHandler(AppModel &model, const AISupervisorRouteDecision &verdict)
{
    using A = AISupervisorRouteAction;
    // supervisorOperations must be set before a verdict is dispatched, since it is dereferenced
    // without a test. The switch has no default, which lets a compiler that checks enum switches
    // report an action added without a handler.
    ChatTopic &chat = model.chat();
    ShellTopic &shell = model.shell();
    SupervisorOperations &operations = *chat.supervisorOperations;
    const QString request = TextUnits::trimmed(chat.aiChatInput());
    switch (verdict.action) {
    case A::chat:
        operations.sendChat();
        return;
    case A::bootstrapNovelFromIdea:
        operations.bootstrapNovelFromIdea(request);
        return;
    case A::editSelection:
        // Asked again at dispatch, because the verdict rests on facts gathered earlier and the
        // selection may have gone since. Without one the scope moves to the open file and the
        // proposal starts with no instruction.
        if (!hasEditorSelection(model)) {
            chat.aiChatStatus = QStringLiteral("AI 判定要改选区，但当前没有选区；已转为当前文件提案");
            chat.aiChatScope = AIChatScope::currentEditor;
            operations.proposeCurrentFile(std::nullopt);
            return;
        }
        chat.aiChatScope = AIChatScope::currentSelection;
        operations.rewriteSelection();
        return;
    case A::editCurrentFile:
        chat.aiChatScope = AIChatScope::currentEditor;
        operations.proposeCurrentFile(request);
        return;
    case A::superviseChapter:
        // Goes through the same function a direct caller would use, so scope, prefill and range
        // entry stay in one place. The function fetches the operations itself.
        askChapterNextStep(model);
        return;
    case A::planProject:
        askWhatToWriteNext(model);
        return;
    case A::generateChapterDraft:
        chat.aiChatScope = AIChatScope::currentChapter;
        // No chapter number is passed, which leaves the request text and the current state to
        // settle the chapter.
        operations.generateChapterDraft(std::nullopt, request);
        return;
    case A::openChapterOutline:
        // The wording check gets a lowered copy, while the operation receives the request with its
        // original letter case.
        operations.openChapterOutline(request, ChapterReadiness::asksToFillChapterOutline(request.toLower()));
        return;
    case A::openChapterDraft:
        operations.openChapterDraft();
        return;
    case A::openChapterHandoff:
        operations.openChapterHandoff();
        return;
    case A::finalizeChapter:
        operations.finalizeChapter();
        return;
    case A::extractChapterMemory:
        operations.requestChapterMemoryDelta();
        return;
    case A::prepareNextChapter:
        operations.prepareNextChapter();
        return;
    // A page shown is the request carried out: it leaves the composer.
    case A::openChapterResearch:
        operations.refreshChapterResearch();
        shell.showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
        takeAIChatRequest(model, request);
        return;
    case A::openNovelSettings:
        shell.showRightPanel(RightPanelMode::novelSettings, QString());
        takeAIChatRequest(model, request);
        return;
    case A::captureSkillFeedback:
        operations.captureSkillPreference(request, QString());
        return;
    case A::previewProjectEngineering: {
        operations.previewMainOutlineEngineering();
        VaultTopic &vault = model.vault();
        // The preview call returns nothing, so its outcome is read back from the vault. If the
        // preview shows, the request leaves the composer; if not, it stays there to be sent again
        // and the vault's outline status explains why.
        if (vault.showingOutlineEnrichmentPreview()) {
            takeAIChatRequest(model, request);
            chat.aiChatStatus = QStringLiteral("已打开主纲要工程化预览；确认后生成本书工程");
            shell.statusText = QStringLiteral("主纲要工程化预览已就绪");
        } else {
            chat.aiChatStatus = vault.mainOutlineStatus();
        }
        return;
    }
    case A::updateStorygraph:
        // This label marks a proposal that came from a verdict. The editor command passes "手动命令"
        // instead, so the two origins stay distinguishable.
        operations.proposeStorygraphDelta(QStringLiteral("AI Router"), true);
        return;
    case A::inspectManuscriptReadiness:
        operations.inspectManuscriptReadiness();
        return;
    case A::exportManuscript:
        operations.runManuscriptExportCommand();
        return;
    }
}

QString chapterSupervisionPrompt(AppModel &model)
{
    // Built afresh on each call: the hint and the director's summary describe that moment, so a
    // stored copy would go stale once the chapter or the director moves on.
    return QStringLiteral("你是当前章节的写作主管。请读取当前章三件套和本书规则，先判断我现在处于哪一步，"
                          "再给出一个最小可执行动作。\n\n当前章状态提示：\n") +
           chapterNextStepHint(model) + QStringLiteral("\n\nDirector Runtime：\n") +
           model.chat().supervisorDirector->runtimeStatusSummary() +
           QStringLiteral("\n\n输出要求：\n1. 先用一句话判断当前阻塞点。\n"
                          "2. 给出下一步动作，必须能落到章控、提案差异、选区修改或资料补充中的一个。\n"
                          "3. 如果应该写正文或改正文，只输出可进入提案差异的写作指令，不要直接声称已经修改文件。");
}

QString projectPlanningPrompt(AppModel &model)
{
    // The hint depends on what the composer holds now. From askWhatToWriteNext this runs only
    // while the input is blank, and before the prefill, so there the hint is made from blank text.
    return QStringLiteral("你是本书的写作规划主管。请读取主纲、设定、当前章摘要和本书规则，给出下一步计划。"
                          "\n\n章节智能队列：\n") +
           chapterSmartQueueHint(model, model.chat().aiChatInput()) +
           QStringLiteral("\n\n输出要求：\n1. 当前最重要的风险或缺口。\n2. 接下来 3 个动作，按先后顺序排列。\n"
                          "3. 每个动作标注建议入口：编辑区章控、右侧 AI 输入框、提案差异、资料库、设定台、任务中心。\n"
                          "4. 不要写泛泛鼓励，只给能执行的判断。");
}

void askChapterNextStep(AppModel &model)
{
    // The scope is set before anything else, and the same value goes to the prefill, so the
    // question and its context agree. Without a current chapter the question is asked about the
    // project.
    ChatTopic &chat = model.chat();
    SupervisorOperations &operations = *chat.supervisorOperations;
    const AIChatScope scope =
        model.chapters().currentChapterContext() ? AIChatScope::currentChapter : AIChatScope::projectSettings;
    chat.aiChatScope = scope;
    // Text the writer already typed is kept and sent as it is; only a blank composer gets the
    // standard question.
    if (TextUnits::isBlank(chat.aiChatInput()))
        operations.prefillChat(QStringLiteral("本章下一步"), chapterSupervisionPrompt(model), scope);
    // The input is read again because the prefill may just have filled it. The director sees the
    // request before the chat turn is sent, and is skipped if the composer is still blank.
    if (const QString input = TextUnits::trimmed(chat.aiChatInput()); !input.isEmpty())
        operations.enterChapterRange(input);
    operations.sendChat();
}

void askWhatToWriteNext(AppModel &model)
{
    ChatTopic &chat = model.chat();
    SupervisorOperations &operations = *chat.supervisorOperations;
    chat.aiChatScope = AIChatScope::projectSettings;
    // As in askChapterNextStep, typed text wins over the standard question. No chapter range is
    // entered here, because the question is about the whole project.
    if (TextUnits::isBlank(chat.aiChatInput()))
        operations.prefillChat(QStringLiteral("下一步写什么"), projectPlanningPrompt(model),
                               AIChatScope::projectSettings);
    operations.sendChat();
}

std::optional<QString> chapterStateGateMessage(AppModel &model, const QString &request)
{
    // 1. Nothing to guard, or the writer asked for exactly this.
    const SupervisorText text = SupervisorText::of(request);
    // These tests need only the text and the window facts, so a request that passes here costs no
    // commit loading and no file read.
    const RoutingFacts facts = routingFacts(model);
    if (!isChapterTargetAvailable(text, facts) || isExplicitChapterRedraftRequest(text) ||
        isAppendContinuationRequest(text, facts))
        return std::nullopt;

    // 2–3. The anchor and the target chapter with its body file.
    ChaptersTopic &chapters = model.chapters();
    // One anchor serves the next-chapter test, the target number and the body path below, so all
    // three speak of the same place in the book.
    const QString anchor = chapters.chapterWorkflowAnchorURL();
    const bool asksForNext = chapters.nextChapterNumberRequested(text.trimmed, anchor).has_value();
    const qint64 target = chapters.resolveChapterNumber(text.trimmed, anchor);
    const QString body = chapters.chapterWorkflowFiles(target, anchor).draft;
    VaultTopic &vault = model.vault();
    const QString bodyPath = vault.vaultRelativePath(body);

    // 4. A candidate of this chapter waits in the review.
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    if (holdsChapterBodyCandidate(review)) {
        const QString path = TextUnits::trimmed(review.targetFilePath);
        // A candidate without a path is taken to be the chapter in work. It therefore blocks a
        // plain request, but not one that names a chapter or asks for the next one. With a path,
        // the path alone decides.
        const bool forThisChapter = path.isEmpty() ? !text.namedChapter && !asksForNext
                                                   : pathNamesChapter(path, target, bodyPath);
        if (forThisChapter)
            return QStringLiteral("章节状态门禁：当前章已有待审正文候选，先去提案差异接受或拒绝；不会重新生成同一章。");
    }

    // 5. An accepted candidate whose loop is still open.
    const ChapterCommitStore commits = chapters.loadChapterCommitStore();
    for (const ChapterCommitRecord &commit : commits.commits) {
        // Records whose follow-up is closed never block. The first open record that fits the
        // target ends the search.
        if (!isPostAcceptOpen(commit))
            continue;
        bool forThisChapter = false;
        // Numbers below 1 mean the record does not know its chapter, and only then is its path
        // consulted. A record for chapter 4 does not hold back a request for chapter 5, whatever
        // its path says.
        if (commit.chapterNumber >= 1) {
            forThisChapter = commit.chapterNumber == target;
        } else {
            const QString path = TextUnits::trimmed(commit.targetFilePath);
            forThisChapter = path.isEmpty() ? !text.namedChapter : pathNamesChapter(path, target, bodyPath);
        }
        if (forThisChapter)
            return QStringLiteral("章节状态门禁：当前章候选接受后的交接、Memory、Storygraph 或导出 readiness "
                                  "还未闭合，先处理闭环；不会重新生成同一章。");
    }

    // 6. A real body stands already.
    if (body.isEmpty() || !QFileInfo::exists(body))
        return std::nullopt;
    const Result<QString> read = VaultFiles::readUtf8(vault.projectRoot(), body);
    const QString existing = read ? TextUnits::trimmed(*read) : QString();
    // A file that is blank or holds just the placeholder text has nothing to protect, so a first
    // draft may still be generated over it.
    if (existing.isEmpty() || isPlaceholderChapterBody(existing))
        return std::nullopt;
    // The count leaves out blank characters, so it can be lower than the file's length. The
    // closing words tell the writer how to get past this gate, which lets explicit redraft wording
    // through in its first test.
    return QStringLiteral("章节状态门禁：第") + QString::number(target) + QStringLiteral("章正式正文已存在（约 ") +
           QString::number(TextUnits::nonBlankCharacterCount(existing)) + QStringLiteral(" 字）。") +
           chapterNextStepHint(model) +
           QStringLiteral(" 如需重来，请明确说“重新生成正文候选”或“重写本章正文候选”。");
}
