// The chapter outline completion: one model call, on a light chapter context,
// whose answer becomes a pending proposal for the outline file. Members of
// ChaptersTopic; the start and the endings run on the main thread, the call
// itself in the gateway.

#include "chapters/ChapterOutlineCompletion.h"

#include <QFileInfo>

#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

const QString kTitle = QStringLiteral("补齐章节细纲");
const QString kProposalSource = QStringLiteral("章节细纲补全提案");
// Serves both as the error given to the run for a blank answer and as the text the failed ending
// compares with, so both uses must share this constant.
const QString kBlankAnswer = QStringLiteral("AI 返回为空");
constexpr int kOutlineOutputCeiling = 2200;

// What the start fixed and the endings need besides the run's own records.
struct OutlineCompletionRun {
    qint64 chapterNumber = 0;
    // The outline exactly as it stood at the start, untrimmed; baseHash is taken over this same
    // text.
    QString baseText;
    QString baseHash;
    QString targetPath; // vault-relative
    // Why the base is not an executable outline: the review card says so
    // beside the proposal that is to mend it.
    QStringList baseGaps;
};

QString chapterNumberText(qint64 number)
{
    return QString::number(number);
}

} // namespace

// Builds the user message from fixed sections in a fixed order. A missing summary, target length
// or outline is replaced by a sentence saying so, so that no heading is left with nothing under
// it.
QString chapterOutlineCompletionPrompt(const ChapterSpec &spec, const QString &baseText, const QString &instruction)
{
    const QString summary = TextUnits::trimmed(spec.summary);
    const QString base = TextUnits::trimmed(baseText);
    QString prompt = QStringLiteral("### 用户指令\n") + TextUnits::trimmed(instruction);
    prompt += QStringLiteral("\n\n### 当前章\n") +
              ChapterText::numberedChapterTitle(spec.number, TextUnits::trimmed(spec.title)) +
              QStringLiteral("\n\n### 主纲定位\n");
    prompt += summary.isEmpty()
                  ? QStringLiteral("主纲未提供本章详细定位；请按本章标题、当前细纲和第一卷推进逻辑补出可执行细纲。")
                  : summary;
    prompt += QStringLiteral("\n\n### 体量目标\n");
    prompt += spec.hasTargetLength() ? TextUnits::trimmed(spec.targetLength)
                                     : QStringLiteral("总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密"
                                                      "度补出稳妥字数范围。");
    prompt += QStringLiteral("\n\n### 当前细纲\n");
    // The start refuses a trimmed outline longer than this same limit, so its text passes here
    // whole. The cut matters only to a caller that has not checked the length, and it counts
    // graphemes, so no visible character is split.
    prompt += base.isEmpty() ? QStringLiteral("当前细纲为空。")
                             : TextUnits::graphemePrefix(base, kChapterOutlineCompletionReadableLength);
    prompt += QStringLiteral(
        "\n\n### 输出要求\n只输出完整可写回的 Markdown 细纲，不写正文，不输出说明。\n必须包含：\n- 本章功能\n- "
        "体量目标与场景模块拆分\n- 连续钩子\n- 4-6 个场景模块\n每个场景模块包含：表面动作、真实冲突、信息投放、人物"
        "关系变化、身体状态/现场状态/公共余波变化、选择后果、结尾钩子、禁止发散。");
    return prompt;
}

// Places the instruction priorities and the rule layers before the fixed output rules. Both blocks
// come in as arguments, so the text can be built without an app model.
QString chapterOutlineCompletionSystemPrompt(const QString &instructionPriorityBlock, const QString &ruleLayersBlock)
{
    return QStringLiteral("你是 Norvelle 的章节细纲助手，只补齐可执行细纲。\n\n") + instructionPriorityBlock +
           QStringLiteral("\n\n") + ruleLayersBlock +
           QStringLiteral("\n\n规则：\n- 只输出 Markdown 细纲，不写正文，不解释工作过程。\n- "
                          "保留当前章号、章名和已给定位，不擅自扩展 canon。\n- "
                          "场景必须能指导后续正文生成，避免空泛主题、口号和设定论文。\n- "
                          "细纲要明确本章如何推进人物、信息、现场状态和下一章钩子。");
}

QString ChaptersTopic::chapterOutlineCompletionSystemPrompt() const
{
    const SkillsTopic &skills = model().skills();
    // The leading :: is needed: inside the class the bare name finds this member, which takes no
    // arguments, and hides the free function.
    return ::chapterOutlineCompletionSystemPrompt(skills.instructionPriorityPromptBlock(),
                                                  skills.ruleLayersPromptBlock(1400, 500, false));
}

// Runs its checks before any request is built, and each refusal returns its own outcome with the
// line to show. Then it fixes the base text, launches the run and connects the ending, which turns
// the answer into a proposal. The outline file itself is not written here.
ChapterOutlineCompletionStart ChaptersTopic::startChapterOutlineCompletion(const ChapterWorkflowFiles &files,
                                                                          const QString &instruction)
{
    using Outcome = ChapterOutlineCompletionOutcome;
    AppModel &app = model();
    AIProviderTopic &provider = app.aiProvider();
    AIReviewTopic &review = app.aiReview();
    AIRunsTopic &runs = app.aiRuns();
    ShellTopic &shell = app.shell();
    EditorTopic &editor = app.editor();
    // Shows one line in the review panel and in the status bar and returns it to the caller. The
    // preflight and admission refusals do not use it; they pass on lines set elsewhere.
    const auto refuse = [&](Outcome outcome, const QString &line) {
        review.aiReviewStatus = line;
        shell.statusText = line;
        return ChapterOutlineCompletionStart{outcome, line};
    };

    QString preflightLine;
    // The callback keeps the line it is given so that a refusal can return it. When it was not
    // called, the shell's status text is returned instead.
    const std::optional<QString> key = provider.preflightOnlineAIRequest(kTitle, [&](const QString &line) {
        review.aiReviewStatus = line;
        preflightLine = line;
    });
    if (!key)
        return {Outcome::refusedAtPreflight, preflightLine.isEmpty() ? shell.statusText() : preflightLine};
    if (!runs.admitAIModelRequest(AIModelRuntimePurpose::chapterOutlineProposal, kTitle))
        return {Outcome::refusedAtAdmission, shell.statusText()};
    // Preparing a review replaces the pending one: the writer's proposal
    // would be dropped without a word.
    if (review.aiReview().isPending())
        return refuse(Outcome::proposalPending, QStringLiteral("已有待审提案：先接受或拒绝，再补齐细纲"));

    // The base is what the accepted text replaces and what the accept checks
    // its hash against: the live text when the outline is open (unsaved
    // edits included), else the file, else nothing. An outline that cannot
    // be read is never treated as empty: accepting would overwrite it.
    const QString outline = standardizedPath(files.outline);
    OutlineCompletionRun fixed;
    fixed.chapterNumber = files.spec.number;
    fixed.targetPath = app.vault().vaultRelativePath(outline);
    // The test for an empty selection keeps an editor with nothing open from being taken for the
    // outline. The comparison uses the standardized path, since a differently spelled path would
    // miss the open document and its unsaved edits.
    if (!editor.selectedURL().isEmpty() && editor.selectedURL() == outline) {
        fixed.baseText = editor.currentEditorPlainText();
    } else if (QFileInfo(outline).exists() || QFileInfo(outline).isSymLink()) {
        // A symbolic link whose target is gone comes here too, although exists() is false for it.
        // A failed read then refuses the start, where skipping it would have passed the outline
        // off as empty.
        const Result<QString> read = editor.readDocumentText(outline);
        if (!read)
            return refuse(Outcome::outlineUnreadable,
                          QStringLiteral("细纲文件无法按 UTF-8 读取，未发送补全请求：") + read.error().message);
        fixed.baseText = *read;
    }
    // Measured on the trimmed text, as the prompt sends it, so blank lines at the ends do not
    // count. A length exactly at the limit is accepted. The 3000 in the message is written out, so
    // it has to follow any change of the constant.
    const qsizetype length = TextUnits::graphemeCount(TextUnits::trimmed(fixed.baseText));
    if (length > kChapterOutlineCompletionReadableLength)
        return refuse(Outcome::outlineTooLong,
                      QStringLiteral("细纲已有 ") + QString::number(length) +
                          QStringLiteral(" 字，超过 AI 补全可读的 3000 字；请手动补齐剩余模板占位或拆分细纲"));
    // Hashes the full text, not the trimmed one that was measured above; trimming here would give
    // a different hash for an outline that ends in a line break.
    fixed.baseHash = Hashing::sha256Hex(fixed.baseText);
    // Found on the base before the call, so the ending can tell the writer what the present
    // outline lacks even if the file changes meanwhile.
    fixed.baseGaps = ChapterReadiness::chapterOutlineTextGaps(fixed.baseText);

    const int configured = runs.effectiveMaxOutputTokens();
    const int budget = std::min(configured, kOutlineOutputCeiling);
    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::chapterOutlineProposal;
    request.title = kTitle;
    request.instructions = chapterOutlineCompletionSystemPrompt();
    request.input = chapterOutlineCompletionPrompt(files.spec, fixed.baseText, instruction);
    request.taskKind = NORVELLETaskKind::aiGeneration;
    request.relatedPath = fixed.targetPath;
    request.retryAction = QStringLiteral("generateChapterOutline");
    request.cancelledMessage = QStringLiteral("用户已停止补齐细纲");
    request.stoppedStatus = QStringLiteral("已停止补齐细纲");
    request.historyAction = kProposalSource;
    request.historyPrompt = instruction;
    request.planLogs = {
        {QStringLiteral("上下文策略"), QStringLiteral("细纲未完成：本轮使用轻量章纲上下文，不进入正文候选链路。")},
        {QStringLiteral("输出策略"),
         QStringLiteral("章节细纲补全只读取轻量章纲上下文，先快速返回可审阅细纲。 输出上限：") +
             QString::number(budget) + QStringLiteral(" token（配置值：") + QString::number(configured) +
             QStringLiteral("）")},
        {QStringLiteral("目标文件"), QStringLiteral("已锁定目标：") + fixed.targetPath},
    };
    request.sentLog = {QStringLiteral("生成请求"),
                       QStringLiteral("已发送细纲补全请求到 ") + provider.modelName()};
    // This callback and the refusal below capture nothing, so they stay valid after this function
    // has returned and its locals are gone.
    request.completionSummary = [](const ModelAnswer &answer) {
        return QStringLiteral("已生成 %1 个非空白字符细纲提案，等待审阅")
            .arg(TextUnits::nonWhitespaceCharacterCount(answer.text));
    };
    request.blankAnswerError = kBlankAnswer;
    request.answerRefusal = [](const ModelAnswer &answer) { return oversizedCandidateRefusal(answer.text); };
    request.failedTaskTitle = QStringLiteral("细纲补全失败");
    request.describesProviderErrors = true;

    // The request is moved into the run and must not be read afterwards; what the ending needs is
    // kept in fixed. The parent owns the run until it is deleted below or by its ending.
    auto *run = new AIModelRun(app, std::move(request), this);
    // The task is opened and its plan lines written in this step: one save.
    std::optional<TaskCenterTopic::SaveBatch> batch(std::in_place, app.taskCenter());
    const bool launched = run->launch(*key);
    // Ends the batch here instead of at the end of the function, so the failure branch and the
    // status changes below run outside it.
    batch.reset();
    if (!launched) {
        // Copied before the delete, which takes the run's own text with it. Nothing is connected
        // to the run yet, so deleting it directly is enough.
        const QString line = run->errorText();
        delete run;
        return {Outcome::refusedAtAdmission, line};
    }
    // Set only after a successful launch, so it is never given the run deleted above.
    chapterOutlineCompletionRun = run;
    provider.aiStatus = QStringLiteral("AI 正在补齐细纲");
    shell.statusText =
        QStringLiteral("正在生成第") + chapterNumberText(fixed.chapterNumber) + QStringLiteral("章细纲补全提案");
    review.aiReviewStatus =
        QStringLiteral("正在生成细纲补全提案… 目标：") + fixed.targetPath + QStringLiteral("。接受前不会写正文。");
    shell.showRightPanel(RightPanelMode::aiReview, QString());

    // Connected after the launch, so this relies on finished not being emitted from within
    // launch(). The local fixed is captured by copy because it is gone by the time the answer
    // arrives, and passing this as context drops the connection if the topic is destroyed first.
    connect(run, &AIModelRun::finished, this, [this, run, fixed] {
        // Deferred because the run is still emitting its signal; its answer, errors and ending
        // stay readable for the rest of the handler.
        run->deleteLater();
        AppModel &current = model();
        AIProviderTopic &ai = current.aiProvider();
        AIReviewTopic &proposals = current.aiReview();
        ShellTopic &status = current.shell();
        const QString n = chapterNumberText(fixed.chapterNumber);
        switch (run->ending()) {
        case AIModelRun::Ending::answered: {
            AIGenerationReviewInput input;
            input.sourceAction = kProposalSource;
            input.baseText = fixed.baseText;
            input.output = run->answer().text;
            // The base text and its hash go in as they were at the start, not as they are now, so
            // an outline edited during the call no longer matches this hash.
            input.baseDocumentHash = fixed.baseHash;
            input.targetFilePath = fixed.targetPath;
            // Source and target are the same file, because the proposal rewrites the outline it
            // was made from.
            input.sourceFilePath = fixed.targetPath;
            input.taskCenterID = run->taskCenterID();
            proposals.prepareAIGenerationReview(input);
            ai.aiStatus = QStringLiteral("细纲补全提案已生成");
            // What the outline lacks comes first: the card shows two lines of it.
            proposals.aiReviewStatus =
                (fixed.baseGaps.isEmpty() ? QString()
                                          : QStringLiteral("第") + n + QStringLiteral("章细纲未完成：") +
                                                fixed.baseGaps.join(QStringLiteral("；")) + u'。') +
                QStringLiteral("细纲补全提案已生成；接受后只写入第") + n + QStringLiteral("章细纲，再继续正文候选。");
            status.statusText =
                fixed.baseGaps.isEmpty()
                    ? QStringLiteral("待审细纲提案已生成")
                    : QStringLiteral("待审细纲提案已生成；当前细纲未完成：") +
                          ChapterReadiness::chapterOutlineGapsLine(fixed.baseGaps);
            break;
        }
        case AIModelRun::Ending::failed: {
            const QString message = run->failureMessage();
            ai.aiStatus = message;
            // Trailing full stops are removed because the line below adds its own: "超时。" becomes
            // "细纲补全失败：超时。当前细纲未被改动。" with no doubled stop. The provider status above keeps the
            // message unchanged.
            QString sentence = message;
            while (sentence.endsWith(u'。'))
                sentence.chop(1);
            // Tests the run's raw error text, not the failure message shown to the writer, as that
            // is where the blank-answer constant is looked for.
            proposals.aiReviewStatus = run->errorText() == kBlankAnswer
                                           ? QStringLiteral("细纲补全返回为空；当前细纲未被改动。")
                                           : QStringLiteral("细纲补全失败：") + sentence +
                                                 QStringLiteral("。当前细纲未被改动。");
            status.statusText = QStringLiteral("细纲补全失败");
            setAIWorkflowArtifactStatus(current.aiRuns(), run->workflowArtifact, AIWorkflowArtifactStatus::skipped);
            break;
        }
        case AIModelRun::Ending::cancelled:
            // The run closed its own records; a run of a closed vault writes nothing.
            if (!run->belongsToClosedVault())
                setAIWorkflowArtifactStatus(current.aiRuns(), run->workflowArtifact,
                                            AIWorkflowArtifactStatus::skipped);
            break;
        // Neither ending leaves anything to hand over. A refused launch has already returned
        // above, before this handler was connected.
        case AIModelRun::Ending::running:
        case AIModelRun::Ending::refused:
            break;
        }
    });
    // A default-constructed result tells the caller that the run was launched; the answer comes
    // later through the handler.
    return {};
}
