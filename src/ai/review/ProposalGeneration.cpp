/*
 * Carries one request from the prompt box to a candidate ready for review. startProposalGeneration
 * locks what the request depends on (instruction, editor text and hash, target, contract, context
 * snapshot), opens a model run and gives both to a ProposalGenerationRun. That object builds the
 * context prompt on the pool, asks the model in one call or in segments, has a chapter candidate
 * judged against its contract and passes the result on with the locked baseline. Its endings close
 * the model run as answered, partial, failed or cancelled and then call done(), which schedules
 * the object's deletion.
 */
#include "ai/review/ProposalGeneration.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/gateway/GatewayError.h"
#include "ai/gateway/ModelCall.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIGenerationServices.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ChapterCandidateGate.h"
#include "ai/review/ChapterCandidateParsing.h"
#include "ai/review/ChapterDraftChunking.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "memory/MemoryBridge.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Names the model request and its prompt history entries, and is also the source action of a whole
// candidate. A candidate cut short carries the other constant, so the two can be told apart in the
// review.
const QString kTitle = u"生成提案到审阅"_s;
const QString kPartialSourceAction = u"生成提案到审阅（部分候选）"_s;

qsizetype nonBlankCount(const QString &text)
{
    return TextUnits::nonBlankCharacterCount(text);
}

// Gives an empty string for a file that is not on disk, so a chapter whose outline or handoff has
// not been created yet passes no path to the contract or its checkpoints.
QString vaultRelativeIfExists(AppModel &model, const QString &url)
{
    if (url.isEmpty() || !QFileInfo::exists(url))
        return {};
    return model.vault().vaultRelativePath(url);
}

} // namespace

// ---- Prompts, target label and snapshot

QString chapterDraftTaskInstruction(const ChapterSpec &spec)
{
    // A blank summary and a missing target length are each replaced by a sentence telling the
    // model how to proceed, so the instruction has no empty field.
    const QString summary = TextUnits::trimmed(spec.summary);
    return u"任务：围绕"_s + ChapterText::numberedChapterTitle(spec.number, spec.title) +
           u"继续生成可审阅正文候选。\n本章定位："_s +
           (summary.isEmpty() ? u"按主纲要、当前正文和章节线索继续推进。"_s : summary) + u"\n本章字数 / 体量目标："_s +
           (spec.hasTargetLength()
                ? TextUnits::trimmed(spec.targetLength)
                : u"总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。"_s) +
           u"\n开写前先按当前启用的 Skills、项目规则、主纲/章节任务和风格/去 AI 文件校准本章。\n"
           u"不要写短句切片，不要向读者解释主题、情绪和设定；通过情节、对白、具体阻碍、选择和余波推进。\n"
           u"只输出可直接写入正文的小说文本，不输出解释、标题或清单。"_s;
}

QString candidateGenerationSystemPrompt(AppModel &model)
{
    // Built on the first call and reused; the skill and rule blocks below are read from the model
    // each time, so a changed rule pack shows in the next prompt.
    static const QStringList rules = {
        u"只生成一份可直接审阅的正文候选，不输出多版本说明。"_s,
        u"如果任务是完整章节初稿，按目标体量拆成连续场面推进，不要只写摘要、开头片段或展示稿。"_s,
        u"开始新章节或完整章节时，先遵守当前启用的 Skills、项目规则、主纲/章节任务和风格/去 AI 文件。"_s,
        u"优先具体动作、感官、关系压力、对话冲突、公共系统反馈和场景钩子，不写设定论文。"_s,
        u"不用短句切片制造克制感；普通叙述用自然段承载动作、观察、误判和后果。"_s,
        u"不向读者解释主题、情绪和设定；把解释转成情节推进、对白来回、人物选择和余波。"_s,
        u"遇到信息不足时，用最稳妥的剧情延续，不要中断输出。"_s,
    };
    QStringList items;
    for (const QString &rule : rules)
        items.append(u"- "_s + rule);
    SkillsTopic &skills = model.skills();
    return u"你是 Norvelle 的 AI 写作协作者。本轮目标是快速返回一份可审阅候选，优先保证时限内返回和剧情连续性。\n\n"_s +
           skills.instructionPriorityPromptBlock() + u"\n\n"_s + skills.ruleLayersPromptBlock(1800, 700, false) +
           u"\n\n### 候选生成规则\n"_s + items.join(u'\n');
}

// The appended text is rendered from the same contract that later judges the candidate, so the
// model is asked for what it will be measured against.
QString appendLockedContractBlock(const QString &contextPrompt, const QString &contractPromptText)
{
    return contextPrompt + u"\n\n### 章节候选合约（生成前锁定）\n"_s + contractPromptText +
           u"\n\n### 合约执行要求\n必须按这份章节合约生成正文候选。生成后 Norvelle 会用同一份合约做自动验收；"
           u"验收失败只允许一次定向修复，不会无限重写。"_s;
}

// The length shown is that of the trimmed editor text in graphemes, spaces inside it included.
// Task messages about candidates use nonBlankCount instead, so "ab c" would be 4 here and 3 there,
// and the two figures should not be compared.
QString generationTargetLabel(AppModel &model, const QString &editorBaseline, const QString &targetPath)
{
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    QString label;
    if (chapter) {
        label = chapter->chapterDisplayLabel();
    } else {
        const QString open = model.editor().selectedURL();
        // With neither a chapter nor an open file the project root stands in, so a title is still
        // asked for.
        label = model.chapters().chapterDisplayTitle(open.isEmpty() ? model.vault().projectRoot() : open);
    }
    const QString target = TextUnits::isBlank(targetPath) ? u"未打开文件"_s : targetPath;
    return u"目标："_s + label + u" · "_s + target + u" · 当前正文 "_s +
           QString::number(TextUnits::graphemeCount(TextUnits::trimmed(editorBaseline))) + u" 字（含未保存编辑）"_s;
}

QString currentChapterContextPromptText(const CurrentChapterContext &context)
{
    return u"当前章："_s + context.chapterDisplayLabel() + u"\n当前章类型："_s + context.documentRole +
           u"\n当前章标签："_s + context.chapterLabel + u"\n当前章文件："_s + context.relativePath;
}

// Collects on the caller's thread what the context builder needs. The pool task is given this
// object and not the model, so anything the builder should use has to be copied in here.
AIGenerationRequestSnapshot makeGenerationRequestSnapshot(AppModel &model, const QString &instruction,
                                                          const QString &editorBaseline)
{
    AIGenerationServices &services = *model.aiReview().generationServices;
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    const QString open = model.editor().selectedURL();
    AIGenerationRequestSnapshot snapshot;
    snapshot.projectRoot = model.vault().projectRoot();
    snapshot.prompt = instruction;
    // The chapter's path comes first, then the open file's, then a fixed phrase, so the path is
    // worded even when nothing is open.
    if (chapter)
        snapshot.currentPath = chapter->relativePath;
    else
        snapshot.currentPath = open.isEmpty() ? u"未打开文件"_s : model.vault().vaultRelativePath(open);
    snapshot.chapterContext = chapter ? currentChapterContextPromptText(*chapter) : u"未打开章节"_s;
    snapshot.currentChapter = chapter;
    snapshot.chapterIndex = model.chapters().chapterIndex();
    // An open chapter narrows the research to the evidence chosen for it; without one the whole
    // library goes in.
    snapshot.researchItems =
        chapter ? services.currentChapterResearchEvidence() : model.research().researchLibrary().items;
    snapshot.novelSettings = model.novelSettings().novelSettingsForPrompts();
    snapshot.projectSemanticIndex = model.intelligence().projectSemanticIndex();
    snapshot.storedSemanticIndex = model.intelligence().storedProjectSemanticIndex;
    // The cut is made by grapheme, so a character built of several code units is not split at the
    // 1400 limit.
    snapshot.storyBible = TextUnits::graphemePrefix(services.storyBibleSummaryForPrompt(3), 1400);
    snapshot.memoryBridgeStatus =
        chapter ? chapter->chapterDisplayLabel() + u" · "_s + chapter->documentRole + u" · "_s + chapter->relativePath
                : u"未绑定章节"_s;
    snapshot.memory = memoryContextSnapshot(model);
    snapshot.currentPlainText = editorBaseline;
    return snapshot;
}

QString proposalGateTaskSummary(const ChapterCandidateGateReport &report, const QString &candidate)
{
    const QString count = QString::number(nonBlankCount(candidate));
    // Tested before `passed`, so that a candidate whose AI recheck was skipped is described as
    // waiting for a person even if its report says passed. finishProposalGeneration tests in the
    // same order; change both together, or the task summary and the headline will disagree.
    if (report.skippedAIRecheck() && report.acceptanceGateIssues().isEmpty())
        return u"本地硬检查未发现阻断："_s + count + u" 个非空白字符，等待人工审阅"_s;
    if (report.passed)
        return u"章节候选验收通过："_s + count + u" 个非空白字符"_s;
    return u"章节候选未通过自动验收："_s + count + u" 个非空白字符，等待人工复核"_s;
}

// ---- Set-up

QString lockChapterRuntimeContract(AppModel &model, const ChapterCandidateContract &contract,
                                   const QString &targetPath, const QString &taskCenterID)
{
    // Without a current chapter both paths stay empty, and the contract is still created for the
    // target path.
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    const QString outline = chapter ? vaultRelativeIfExists(model, chapter->outlineURL) : QString();
    const QString handoff = chapter ? vaultRelativeIfExists(model, chapter->handoffURL) : QString();
    return model.aiReview().generationServices->createStoryRuntimeContract(contract, targetPath, outline, handoff,
                                                                           taskCenterID);
}

// Returns false when the request is not admitted or the run does not open, and true once the job
// has been started. True says nothing of the outcome, which arrives later through the job's
// endings.
bool startProposalGeneration(AppModel &model, const QString &apiKey)
{
    // The set-up's task, checkpoints and plan lines reach the file in one write.
    TaskCenterTopic::SaveBatch saves(model.taskCenter());
    ShellTopic &shell = model.shell();
    EditorTopic &editor = model.editor();
    AIRunsTopic &runs = model.aiRuns();
    AIReviewTopic &review = model.aiReview();

    LockedGenerationRequest locked;
    // The blank test decides the branch, but the text is kept untrimmed, so the model gets the
    // instruction as the user typed it.
    const QString raw = shell.promptText();
    if (!TextUnits::isBlank(raw)) {
        locked.instruction = raw;
    } else {
        // The fallback states the chapter's length as its contract will.
        ChapterSpec spec = model.skills().currentChapterSpec();
        spec.targetLength = chapterTargetLengthText(TextUnits::trimmed(spec.targetLength), QString(),
                                                    currentChapterOutlineText(model))
                                .text;
        locked.instruction = chapterDraftTaskInstruction(spec);
        locked.fallbackInstructionUsed = true;
    }
    // Text and hash are taken together and travel with the proposal as its base. Edits made while
    // the model works do not alter them, so the proposal is compared with the text the model was
    // shown.
    locked.editorBaseline = editor.currentEditorPlainText();
    locked.baselineHash = Hashing::sha256Hex(locked.editorBaseline);
    locked.targetPath = model.vault().vaultRelativePath(editor.selectedURL());
    // The contract exists only for chapter candidates, and a full draft is looked for only among
    // those. Any other instruction leaves both unset, uses the quick proposal policy and ends
    // without a gate report.
    locked.chapterCandidate = shouldUseChapterCandidateGate(model, locked.instruction);
    if (locked.chapterCandidate) {
        locked.contract = makeChapterCandidateContract(model, locked.instruction, locked.editorBaseline);
        locked.fullDraftRequested = classifyPromptIntent(locked.instruction);
    }
    locked.editorHasText = !TextUnits::isBlank(locked.editorBaseline);
    const AIModelRuntimePurpose purpose =
        locked.fullDraftRequested ? AIModelRuntimePurpose::chapterDraftChunk : AIModelRuntimePurpose::quickProposal;

    // Asked before the run object is created, so a refusal has nothing to undo.
    if (!runs.admitAIModelRequest(purpose, kTitle))
        return false;
    locked.policy = runs.aiModelRuntimePolicy(purpose);
    locked.configuredMaxOutputTokens = runs.effectiveMaxOutputTokens();
    locked.targetLabel = generationTargetLabel(model, locked.editorBaseline, locked.targetPath);

    AIModelRunRequest request;
    request.purpose = purpose;
    request.title = kTitle;
    request.relatedPath = locked.targetPath;
    request.retryAction = u"generateToEditor"_s;
    request.cancelledMessage = u"用户已停止生成"_s;
    request.stoppedStatus = u"已停止生成提案"_s;
    request.failedTaskTitle = u"生成提案失败"_s;
    request.describesProviderErrors = true;
    // The run has no parent yet; the job adopts it in its constructor. Until then this function
    // owns it, which is why a failed open deletes it by hand.
    auto *run = new AIModelRun(model, std::move(request));
    if (!run->open(apiKey)) {
        delete run;
        return false;
    }
    // Built after the run has opened, so a request that cannot start skips this work. It is shared
    // as const because the pool task reads it while the job still holds it.
    locked.snapshot = std::make_shared<const AIGenerationRequestSnapshot>(
        makeGenerationRequestSnapshot(model, locked.instruction, locked.editorBaseline));
    if (locked.contract)
        locked.contractPromptText = locked.contract->promptMarkdown();

    model.aiProvider().aiStatus = u"AI 正在生成..."_s;
    shell.statusText = u"AI 正在后台准备生成上下文"_s;
    review.aiReviewStatus = u"正在后台准备生成上下文… "_s + locked.targetLabel + u"。若失败会在这里显示原因。"_s;
    shell.showRightPanel(RightPanelMode::aiReview, QString());

    const QString taskID = run->taskCenterID();
    // Uses the opened run's task ID to tie the contract and its checkpoints to this task. The
    // returned ID must be stored before `locked` is moved into the job below.
    if (locked.contract) {
        locked.runtimeContractID = lockChapterRuntimeContract(model, *locked.contract, locked.targetPath, taskID);
        const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
        recordChapterContractCheckpoints(model, taskID, *locked.contract, locked.targetPath,
                                         chapter ? vaultRelativeIfExists(model, chapter->outlineURL) : QString(),
                                         chapter ? vaultRelativeIfExists(model, chapter->handoffURL) : QString());
    }
    // The review topic is the job's parent, so the job outlives this function and goes with the
    // topic at the latest. `locked` is moved from here on and must not be read again.
    auto *job = new ProposalGenerationRun(model, std::move(locked), run, &review);
    review.proposalRun = run;
    job->runProposalGeneration();
    return true;
}

// ---- The run

ProposalGenerationRun::ProposalGenerationRun(AppModel &model, LockedGenerationRequest request, AIModelRun *run,
                                             QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_request(std::move(request))
    , m_run(run)
    , m_taskID(run->taskCenterID())
{
    // Makes the run a child of the job, so that both are deleted together.
    m_run->setParent(this);
}

ProposalGenerationRun::~ProposalGenerationRun() = default;

// Covers Stop and a closed vault, the two reasons to abandon work between steps. A superseded run
// is not covered; the endings that publish something test isSuperseded themselves.
bool ProposalGenerationRun::isStopped() const
{
    return m_run->token().isCancelled() || m_run->belongsToClosedVault();
}

void ProposalGenerationRun::log(const QString &stage, const QString &message, NORVELLETaskEventPhase phase)
{
    m_model.taskCenter().appendTaskLog(m_taskID, message, stage, NORVELLETaskLogLevel::info, phase, QString());
}

void ProposalGenerationRun::runProposalGeneration()
{
    // Taken once, before the context is prepared, and used for each history entry of this run, so
    // the entries share one start that includes the preparation.
    m_runStart = m_model.history().promptRunStart();
    const auto plan = NORVELLETaskEventPhase::plan;
    log(u"上下文准备"_s, u"正在后台整理当前章、Story Bible、Memory 和自动上下文。"_s, plan);
    if (m_request.editorHasText)
        log(u"安全策略"_s, u"检测到当前文件已有内容，本轮生成只进入提案差异，不直接覆盖正文。"_s, plan);
    if (m_request.fallbackInstructionUsed)
        log(u"上下文策略"_s, u"本轮使用快速候选指令，优先保证在服务商时限内返回。"_s, plan);
    log(u"目标文件"_s, u"已锁定 "_s + m_request.targetLabel, plan);
    if (m_request.chapterCandidate)
        log(u"章节合约"_s, u"已生成章节合约：生成前锁定字数、canon、Story Bible、本书规则、风格 / 去 AI 和 few-shot。"_s,
            plan);
    log(u"输出策略"_s,
        m_request.policy.note + u" 输出上限："_s + QString::number(m_request.policy.maxOutputTokens) +
            u" token（配置值："_s + QString::number(m_request.configuredMaxOutputTokens) + u"）"_s,
        plan);

    // One turn of the event loop, so the new state is drawn, then the
    // context prompt on the pool.
    startTask(this, [this] {
        // Stop may have been pressed, or the vault closed, during the turn of the event loop.
        if (isStopped())
            return endAsCancelled();
        // Shared, because the completion callback reads the timer long after this lambda has
        // returned.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        // A local copy lets the pool lambda capture the snapshot alone. Capturing `this` there
        // would tie the pool thread to an object that the main thread may delete.
        const std::shared_ptr<const AIGenerationRequestSnapshot> snapshot = m_request.snapshot;
        startDetachedTask<QString>(
            this,
            [snapshot](const TaskHandle &) { return AIContextBackgroundBuilder::generationPrompt(*snapshot); },
            [this, timer](QString prompt) { contextPrepared(prompt, timer->elapsed()); }, TaskPriority::utility);
    });
}

void ProposalGenerationRun::contextPrepared(const QString &contextPrompt, qint64 elapsedMs)
{
    // The pool task is not interrupted by Stop here, so its result can arrive after one. Without
    // this test a stopped request would still be sent.
    if (isStopped())
        return endAsCancelled();
    // Kept as a member because the history entries of the later endings record it as well.
    m_userPrompt = m_request.contract ? appendLockedContractBlock(contextPrompt, m_request.contractPromptText)
                                      : contextPrompt;
    m_model.shell().statusText = u"AI 正在生成"_s;
    m_model.aiReview().aiReviewStatus =
        u"正在生成提案… "_s + m_request.targetLabel + u"。若失败会在这里显示原因。"_s;
    log(u"上下文准备"_s, u"上下文已在后台准备完成，用时 "_s + QString::number(elapsedMs) + u"ms。"_s,
        NORVELLETaskEventPhase::checkpoint);
    log(u"生成请求"_s, u"已发送请求到 "_s + m_model.aiProvider().modelName(), NORVELLETaskEventPhase::execute);

    // The chunked run is given the contract, not the user prompt, and writes its own prompts per
    // segment. On this path m_userPrompt serves the history entries only.
    if (m_request.fullDraftRequested && m_request.contract) {
        m_chunked = new ChunkedChapterDraftRun(m_model, *m_request.contract, m_run->client(), m_run->token(),
                                               m_taskID, m_runStart, this);
        // Connected before start(), so an ending reached inside start() would not be missed.
        connect(m_chunked, &ChunkedChapterDraftRun::finished, this, &ProposalGenerationRun::chunkedDraftEnded);
        m_chunked->start();
        return;
    }
    ModelCall *call =
        m_run->client().send(candidateGenerationSystemPrompt(m_model), m_userPrompt, m_run->token(), this);
    connect(call, &ModelCall::finished, this, [this, call] {
        // A copy, so it does not depend on the call, which is released on the next line.
        const Expected<ModelAnswer, GatewayError> result = call->result();
        call->deleteLater();
        // A cancelled request can also come back as an error. Both forms end as cancelled, so Stop
        // is not reported to the user as a provider failure.
        if (isStopped() || (!result && isCancellationError(result.error(), m_run->token())))
            return endAsCancelled();
        if (!result)
            return handleProposalGenerationFailure(result.error());
        outputReceived(result->text);
    });
}

void ProposalGenerationRun::chunkedDraftEnded()
{
    // `partial` is handled before any test for Stop: a draft stopped after its first segments has
    // text worth keeping, and that text goes to review. A `failed` draft has none, so it remains
    // to tell a cancellation from a real error.
    switch (m_chunked->ending()) {
    case ChunkedChapterDraftRun::Ending::completed:
        return outputReceived(m_chunked->text());
    case ChunkedChapterDraftRun::Ending::partial:
        return endWithPartialCandidate(m_chunked->errorMessage(), m_chunked->partialText());
    case ChunkedChapterDraftRun::Ending::failed:
    case ChunkedChapterDraftRun::Ending::running:
        break;
    }
    if (isStopped() || isCancellationError(m_chunked->error(), m_run->token()))
        return endAsCancelled();
    handleProposalGenerationFailure(m_chunked->error());
}

void ProposalGenerationRun::outputReceived(const QString &output)
{
    // The token is not asked here. A chapter that the chunked run reported as completed goes on to
    // review even if Stop came at the last moment; a closed vault or a newer run discards it.
    if (m_run->belongsToClosedVault() || m_run->isSuperseded())
        return endAsCancelled();
    HistoryTopic &history = m_model.history();
    if (TextUnits::isBlank(output)) {
        // Nothing to review: a blank answer is a failed run, never a proposal.
        const QString message = u"AI 返回为空，无法审阅"_s;
        history.appendPromptHistory(kTitle, m_request.instruction, m_userPrompt, QString(), message, m_runStart);
        return endAsFailed([this, message] { m_run->endFailed(message); });
    }
    // An answer past the candidates' bound is refused as it arrives: it is
    // neither validated nor offered for review.
    if (const std::optional<QString> refusal = oversizedCandidateRefusal(output)) {
        history.appendPromptHistory(kTitle, m_request.instruction, m_userPrompt, QString(), *refusal, m_runStart);
        return endAsFailed([this, message = *refusal] { m_run->endFailed(message); });
    }
    if (m_request.contract) {
        m_model.taskCenter().appendTaskCheckpoint(
            m_taskID, u"正文候选已生成"_s, u"正文候选"_s, m_request.contract->chapterDisplayLabel(), QString(),
            NORVELLETaskCheckpointStatus::completed,
            u"AI 已产出 "_s + QString::number(nonBlankCount(output)) +
                u" 个非空白字符；候选尚未写入正文，下一步进入章节验收门。"_s);
    }
    // Recorded before validation, so the history holds the model's own answer even when the gate
    // goes on to change the text.
    history.appendPromptHistory(kTitle, m_request.instruction, m_userPrompt, output, QString(), m_runStart);
    if (!m_request.contract)
        return finishProposalGeneration(output, std::nullopt);
    // A full draft gets its report directly from the text and the contract, without a gate run. A
    // length repair that failed is passed along, so the report can take it into account.
    if (m_request.fullDraftRequested) {
        return finishProposalGeneration(
            output, chunkedChapterCandidateGateReport(output, *m_request.contract,
                                                      m_chunked ? m_chunked->lengthRepairFailure() : QString()));
    }
    // Other chapter candidates go through the gate run, which shares this request's client and
    // token, so Stop reaches it too. What is proposed afterwards is the gate's final text, not
    // `output`.
    m_gate = new ChapterCandidateGateRun(m_model, output, *m_request.contract, m_run->client(), m_run->token(),
                                         m_taskID, this);
    connect(m_gate, &ChapterCandidateGateRun::finished, this, &ProposalGenerationRun::gateEnded);
    m_gate->start();
}

void ProposalGenerationRun::gateEnded()
{
    if (m_gate->wasStopped()) {
        // Stop during the validation: the candidate is kept as the pending
        // proposal (its report says it was stopped), then the run ends as
        // stopped. Nothing is lost and Stop still reads as Stop.
        if (!m_run->belongsToClosedVault() && !m_run->isSuperseded())
            prepareProposal(kTitle, m_gate->finalText(), m_gate->report());
        return endAsCancelled();
    }
    finishProposalGeneration(m_gate->finalText(), m_gate->report());
}

void ProposalGenerationRun::prepareProposal(const QString &sourceAction, const QString &text,
                                            const std::optional<ChapterCandidateGateReport> &report)
{
    AIGenerationReviewInput input;
    input.sourceAction = sourceAction;
    // The locked text, not what the editor holds now; it must match the hash set below.
    input.baseText = m_request.editorBaseline;
    input.output = text;
    input.baseDocumentHash = m_request.baselineHash;
    input.targetFilePath = m_request.targetPath;
    input.showQuickSheet = true;
    input.chapterGateReport = report;
    input.offerAppendPreview = true;
    // The ID is empty when no contract was locked; the field is then left unset, and no chapter
    // commit is registered further down.
    if (!m_request.runtimeContractID.isEmpty())
        input.storyRuntimeContractID = m_request.runtimeContractID;
    input.taskCenterID = m_taskID;
    m_model.aiReview().prepareAIGenerationReview(input);
    // Runs after the review has been prepared, since the commit is registered for that review.
    if (!m_request.runtimeContractID.isEmpty())
        m_model.aiReview().generationServices->registerChapterCommitForReview(m_request.runtimeContractID, m_taskID);
}

void ProposalGenerationRun::finishProposalGeneration(const QString &candidate,
                                                     const std::optional<ChapterCandidateGateReport> &report)
{
    // Both batches last to the end of the function, so the proposal's checkpoint and the run's
    // ending are covered by them. Work added here should stay within their scope.
    TaskCenterTopic::SaveBatch saves(m_model.taskCenter());
    AIRunsTopic::SaveBatch runSaves(m_model.aiRuns());
    if (m_run->belongsToClosedVault() || m_run->isSuperseded())
        return endAsCancelled();
    // The validation's repair is an answer too.
    if (const std::optional<QString> refusal = oversizedCandidateRefusal(candidate))
        return endAsFailed([this, message = *refusal] { m_run->endFailed(message); });
    prepareProposal(kTitle, candidate, report);
    const qsizetype count = nonBlankCount(candidate);
    if (m_request.contract && report) {
        m_model.taskCenter().appendTaskCheckpoint(
            m_taskID, u"提案差异等待审阅"_s, u"提案差异"_s, m_request.contract->chapterDisplayLabel(), QString(),
            NORVELLETaskCheckpointStatus::pending,
            report->summaryLine(count) + u" 作者接受前不改正文、Memory、Storygraph 或章节顺序。"_s);
    }
    // No report means that no contract applied. With a report, the skipped recheck comes before
    // `passed`: a report with the recheck skipped, no gate issues and passed set reads as waiting
    // for a person, not as accepted.
    QString headline;
    QString status;
    if (!report) {
        headline = u"已生成提案，等待审阅"_s;
        status = u"请在弹窗接受提案，或打开提案差异继续处理"_s;
    } else if (report->skippedAIRecheck() && report->acceptanceGateIssues().isEmpty()) {
        headline = u"本地硬检查未发现阻断，待人工审阅"_s;
        status = u"提案已进入提案差异；深审未自动通过，接受前请人工确认"_s;
    } else if (report->passed) {
        headline = report->repairedOnce ? u"修复后通过章节验收"_s : u"已通过章节验收"_s;
        status = u"提案已过验收，请审阅后应用"_s;
    } else {
        headline = u"提案未通过自动验收"_s;
        status = u"提案已进入提案差异，请人工复核后再应用"_s;
    }
    m_model.aiProvider().aiStatus = headline;
    m_model.shell().statusText = status;
    const QString summary = report ? proposalGateTaskSummary(*report, candidate)
                                   : u"已生成 "_s + QString::number(count) + u" 个非空白字符提案，等待提案差异"_s;
    m_run->endAnswered(summary);
    done();
}

void ProposalGenerationRun::handleProposalGenerationFailure(const GatewayError &error)
{
    // Logged before the ending, with an empty answer and the error's text, so the instruction and
    // prompt of a failed request can still be found.
    m_model.history().appendPromptHistory(kTitle, m_request.instruction, m_userPrompt, QString(),
                                          error.displayText(), m_runStart);
    endAsFailed([this, error] { m_run->endFailed(error); });
}

// `failRun` fails the request and the task; the status lines follow with the
// message it gave.
void ProposalGenerationRun::endAsFailed(const std::function<void()> &failRun)
{
    TaskCenterTopic::SaveBatch saves(m_model.taskCenter());
    // A run that has been replaced, or whose vault is gone, must not write its failure over status
    // lines that now belong to something else.
    if (m_run->belongsToClosedVault() || m_run->isSuperseded())
        return endAsCancelled();
    // Has to come first: failureMessage() is read right after it, and the status lines below
    // repeat that message.
    failRun();
    const QString message = m_run->failureMessage();
    m_model.aiProvider().aiStatus = message;
    m_model.shell().statusText = u"AI 调用失败（已保留当前指令）"_s;
    AIReviewTopic &review = m_model.aiReview();
    review.aiReviewStatus = u"本轮提案生成失败："_s + message + u' ' + m_request.targetLabel;
    m_model.shell().showRightPanel(RightPanelMode::aiReview, QString());
    review.showingAIReviewQuickSheet = false;
    // A proposal still pending keeps the supervisor's plan; with nothing pending the plan is
    // emptied.
    if (!review.aiReview().isPending())
        m_model.chat().aiSupervisorPlan = AISupervisorActionPlan::empty();
    done();
}

void ProposalGenerationRun::endWithPartialCandidate(const QString &message, const QString &partialText)
{
    TaskCenterTopic::SaveBatch saves(m_model.taskCenter());
    if (m_run->belongsToClosedVault() || m_run->isSuperseded())
        return endAsCancelled();
    if (const std::optional<QString> refusal = oversizedCandidateRefusal(partialText))
        return endAsFailed([this, message = *refusal] { m_run->endFailed(message); });
    // The entry records the interruption with an empty answer; the text written so far is kept in
    // the proposal instead.
    m_model.history().appendPromptHistory(kTitle, m_request.instruction, m_userPrompt, QString(), message,
                                          m_runStart);
    // The contract can be dereferenced because this ending is reached from the chunked run alone,
    // and that run is created only when there is a contract.
    prepareProposal(kPartialSourceAction, partialText,
                    partialChapterCandidateGateReport(message, partialText, *m_request.contract));
    m_model.aiProvider().aiStatus = u"已保留部分正文候选"_s;
    m_model.shell().statusText = u"分段生成中断，已把已完成部分放入提案差异"_s;
    m_model.aiReview().aiReviewStatus =
        u"分段生成中断，已保留可审阅部分候选："_s + message + u' ' + m_request.targetLabel;
    m_run->endPartial(u"分段生成中断，已保留 "_s + QString::number(nonBlankCount(partialText)) +
                          u" 个非空白字符部分候选"_s,
                      message);
    done();
}

void ProposalGenerationRun::endAsCancelled()
{
    TaskCenterTopic::SaveBatch saves(m_model.taskCenter());
    // Read before endCancelled(), so the answer reflects the run as it was while active. The run
    // is closed in either case, but only one that still owns the ending updates the status lines.
    const bool ownsTheEnding = !m_run->belongsToClosedVault() && !m_run->isSuperseded();
    m_run->endCancelled();
    if (ownsTheEnding) {
        m_model.aiProvider().aiStatus = u"AI 请求已取消"_s;
        m_model.shell().statusText = u"已停止生成提案"_s;
    }
    done();
}

void ProposalGenerationRun::done()
{
    // Lets an ending be reached twice without harm. Deletion is deferred to the event loop, so
    // callers further up the stack can still return through this object; its children, among them
    // the model run, the chunked draft and the gate, are deleted with it.
    if (m_ended)
        return;
    m_ended = true;
    deleteLater();
}
