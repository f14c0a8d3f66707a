// AI refinement of the writing-material digest: the mechanical digest is
// written first, so an offline digest is there whatever happens; one
// background model request then tidies it, and only a usable answer replaces
// the file.

#include <QFileInfo>

#include "ai/gateway/GatewayError.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/MarkdownFence.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "research/ResearchTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kTitle = u"AI 精炼资料总汇"_s;
const QString kRefineRetryAction = u"refineResearchDigest"_s;
const QString kRefineHistoryAction = u"资料库/AI精炼总汇"_s;
const QString kTaskLine = u"把当前机械版写作资料总汇精炼为更适合作者和 AI 使用的《写作资料总汇.md》。"_s;
const QString kRefineStopped = u"用户已停止资料总汇精炼"_s;
const QString kOffline = u"已生成离线资料总汇"_s;
const QString kBlank = u"AI 返回为空，已保留离线资料总汇"_s;
const QString kRefined = u"AI 已精炼资料总汇"_s;
// A larger prompt is one large paid request: the writer archives cards first.
constexpr qsizetype kPromptBudget = 120000;

// The title and the no-code-block rule asked for here are also enforced on the answer:
// strippedAnswer unwraps an outer fence, and normalizedRefinedResearchDigest puts a title block in
// front of text that has no first-level heading.
const QString kSystemPrompt =
    u"你是 Norvelle 的写作资料总汇编辑器。只整理用户已经放入资料库的内容，不编造事实，不把参考资料自动升格为 "
    u"canon、Story Bible 真源或 Memory。\n\n输出要求：\n- 只输出一份完整 Markdown 文档，不要包裹代码块。\n- "
    u"文档标题必须是 `# 写作资料总汇`。\n- 保留“资料库不是 canon”的原则。\n- 明确 MarkItDown、AI OCR、AI "
    u"资料理解和资料总汇都是 research evidence。\n- 按状态整理：待整理、可参考、候选设定、已吸收、暂存。\n- "
    u"每条资料尽量保留标题、类型、来源、标签、关联章节/设定和用途判断。\n- "
    u"提炼“可转化为正文的动作、制度、物件、感官、冲突”，避免说明文式照搬。\n- "
    u"对不确定、待确认、可能侵犯 canon 或只能作为 Memory 排雷的问题明确标注。\n- "
    u"不删除原始资料线索；需要看全文时提醒回到 `.norvelle/research/` 原件。"_s;

// Ends with an empty line so that the answer appended to it starts its own Markdown block. It
// restates that the library is not canon, because an answer that dropped the title may have
// dropped that notice as well.
const QString kTitleBlock =
    u"# 写作资料总汇\n\n> AI 精炼输出未包含标题，Norvelle 已补标题。资料库不是 canon；MarkItDown、AI OCR、AI "
    u"资料理解和资料总汇都是 research evidence。只有作者确认并写入主纲要、Story "
    u"Bible、交接记录或正文的内容，才算进入小说或 Memory。\n\n"_s;

// The first trim puts an outer fence at the very edge of the text, where it can be recognised; the
// second removes blank lines that were inside the fence. The blank test in
// finishResearchDigestRefinement and the normaliser both go through here, so they agree on what
// counts as an empty answer.
QString strippedAnswer(const QString &answer)
{
    return TextUnits::trimmed(stripOuterCodeFence(TextUnits::trimmed(answer)));
}

} // namespace

// Only the last component of the vault path goes into the prompt, not the full path. The digest is
// appended whole, so its length is what mostly decides whether the caller's budget check passes.
QString ResearchTopic::researchDigestRefinementPrompt(const QString &digest) const
{
    return u"### 项目\n"_s + QFileInfo(model().vault().projectRoot()).fileName() + u"\n\n### 任务\n"_s + kTaskLine +
           u"\n\n### 机械版资料总汇\n"_s + digest;
}

// A blank answer gives back `mechanical`. Text starting with "# " is kept as it is, whatever the
// heading says; anything else gets the title block. For example "# 资料" passes unchanged, while "##
// 待整理" does not match "# " at its start and is prefixed.
QString ResearchTopic::normalizedRefinedResearchDigest(const QString &answer, const QString &mechanical)
{
    const QString text = strippedAnswer(answer);
    if (text.isEmpty())
        return mechanical;
    if (text.startsWith(u"# "_s))
        return text;
    return kTitleBlock + text;
}

// Runs the local checks from cheap to costly: digest written, library not empty, key present,
// prompt within budget, request admitted. Every return after the digest is written leaves that
// digest in place. Only then is a run opened and the request sent; the rest happens in the
// callback, which ends in finishResearchDigestRefinement or failResearchDigestRefinement.
void ResearchTopic::refineResearchDigest()
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    QString digest;
    const std::optional<QString> file = writeMechanicalResearchDigest(&digest);
    if (!file)
        return;
    // With no cards the digest has still been written, but there is nothing for a model to tidy,
    // so no key is asked for and no request is made.
    if (researchLibrary().items.isEmpty()) {
        researchStatus = u"暂无资料，已生成离线写作资料总汇"_s;
        shell.statusText = u"资料总汇已更新"_s;
        return;
    }
    // The callback puts the preflight's own explanation into researchStatus, which is why the
    // refusal branch below sets only the shell's status.
    const std::optional<QString> key =
        app.aiProvider().preflightOnlineAIRequest(kTitle, [this](const QString &line) { researchStatus = line; });
    if (!key) {
        shell.statusText = kOffline;
        return;
    }
    // What was just written is what goes out.
    const QString prompt = researchDigestRefinementPrompt(digest);
    // Counts the user prompt with its headings, not the system prompt. A prompt of exactly 120000
    // characters passes and 120001 is refused. The test comes before admission, so a refused
    // prompt leaves no run or task behind.
    if (const qsizetype size = TextUnits::graphemeCount(prompt); size > kPromptBudget) {
        researchStatus = u"资料总汇过长（"_s + QString::number(size) + u" 字），已保留离线资料总汇；请先归档部分资料再精炼"_s;
        shell.statusText = kOffline;
        return;
    }
    // No run exists yet at this point, so a refused admission has nothing to undo.
    if (!app.aiRuns().admitAIModelRequest(AIModelRuntimePurpose::researchDigest, kTitle))
        return;

    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::researchDigest;
    request.title = kTitle;
    request.instructions = kSystemPrompt;
    request.input = prompt;
    request.taskKind = NORVELLETaskKind::researchAI;
    request.relatedPath = app.vault().vaultRelativePath(*file);
    request.retryAction = kRefineRetryAction;
    request.cancelledMessage = kRefineStopped;
    request.stoppedStatus = u"已停止 AI 精炼资料总汇"_s;
    request.failedTaskTitle = u"资料总汇精炼失败"_s;
    request.describesProviderErrors = true;

    // The run outlives this function. Once opened it is released by the `finished` handler; if
    // opening fails it is deleted directly below.
    auto *run = new AIModelRun(app, std::move(request), this);
    connect(run, &AIModelRun::finished, this, [this, run] {
        // The slot is cleared only if it still holds this run, so a late `finished` cannot wipe
        // out a newer one. deleteLater keeps the object alive for code still on the stack: the
        // answer callback reads errorText() and ending() after it has ended the run.
        if (researchDigestRefinementRun == run)
            researchDigestRefinementRun = nullptr;
        run->deleteLater();
    });
    // The run is opened and the call made here: a blank answer and a failed
    // write end the task as failed, which a plain answer handler cannot do.
    if (!run->open(*key)) {
        // The message has to be read before the run is deleted. With an empty message,
        // researchStatus keeps what it already says.
        if (!run->errorText().isEmpty())
            researchStatus = run->errorText();
        // The slot has not been set yet, so deleting here leaves no dangling pointer in it.
        delete run;
        return;
    }
    // Set only after a successful open, so cancelResearchDigestRefinementBeforeVaultSwitch finds a
    // run that has a request and a task to cancel.
    researchDigestRefinementRun = run;
    // Taken before the request leaves and copied into the callback, so whichever history entry
    // closes this run refers to the same start.
    const PromptRunStart start = app.history().promptRunStart();
    AIRunsTopic &runs = app.aiRuns();
    runs.recordAIModelRequestHeartbeat(run->requestID(), u"后台资料总汇精炼已注册"_s);
    app.aiProvider().aiStatus = u"AI 正在精炼资料总汇..."_s;
    researchStatus = u"AI 正在精炼写作资料总汇"_s;
    shell.statusText = u"AI 正在精炼资料总汇"_s;
    app.taskCenter().appendTaskLog(run->taskCenterID(), u"已发送资料总汇精炼请求"_s, u"资料总汇"_s,
                                   NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute, QString());
    // The run's token goes out with the call, and the callback asks the same token whether the run
    // was stopped. `prompt` and `start` are captured by value because this function has returned
    // by the time the answer comes.
    ModelCall *call = run->client().send(kSystemPrompt, prompt, run->token(), run);
    connect(call, &ModelCall::finished, this, [this, run, call, prompt, start] {
        const Expected<ModelAnswer, GatewayError> result = call->result();
        call->deleteLater();
        // An answer that arrives after Stop, or for a vault closed meanwhile, is dropped.
        if (run->belongsToClosedVault() || run->token().isCancelled() ||
            (!result && isCancellationError(result.error(), run->token())))
            return failResearchDigestRefinement(*run, std::nullopt, prompt, start);
        // Cancellation was ruled out above, so this is a real provider or network failure.
        // endFailed must come first: failResearchDigestRefinement checks that the run's ending is
        // `failed`, and the text passed to it is read from the ended run.
        if (!result) {
            run->endFailed(result.error());
            return failResearchDigestRefinement(*run, run->errorText(), prompt, start);
        }
        finishResearchDigestRefinement(*run, result->text, prompt, start);
    });
}

// Ends the run in one of three ways: failed on a blank answer, failed on a digest that could not
// be written, or answered. Each way ends the run and sets the three status texts, so none is left
// saying that refinement is still going on.
void ResearchTopic::finishResearchDigestRefinement(AIModelRun &run, const QString &answer, const QString &prompt,
                                                   const PromptRunStart &start)
{
    AppModel &app = model();
    HistoryTopic &history = app.history();
    // An answer with nothing in it would put an empty-looking digest where the
    // offline one is: the offline digest stays and the run counts as failed.
    if (strippedAnswer(answer).isEmpty()) {
        // History gets the answer as it arrived, not the stripped text, so an answer made only of
        // whitespace can still be looked at there.
        history.appendPromptHistory(kRefineHistoryAction, kTaskLine, prompt, answer, kBlank, start);
        run.endFailed(kBlank);
        researchStatus = kBlank;
        app.aiProvider().aiStatus = u"资料总汇精炼失败"_s;
        app.shell().statusText = u"AI 精炼失败，离线总汇仍可用"_s;
        return;
    }
    // Recorded before the file is written, so the answer stays in the history even when the write
    // below fails. The empty fallback handed to the normaliser is never used, since blank answers
    // have already returned.
    history.appendPromptHistory(kRefineHistoryAction, kTaskLine, prompt, answer, QString(), start);
    // The writer may have opened the digest and typed into it meanwhile.
    const Result<QString> written =
        researchDigestOpenAndUnsaved()
            ? Result<QString>(failure(AppError::Code::AlreadyExists, u"资料总汇正在编辑且未保存，请先保存"_s))
            : ResearchLibraryFileStore(ProjectVaultPaths(app.vault().projectRoot()))
                  .writeResearchDigest(normalizedRefinedResearchDigest(answer, QString()), Clock::now());
    // An unsaved open digest was turned into a failed result of the same type as a write error, so
    // both are handled here. In either case the file on disk is not replaced by this answer.
    if (!written) {
        run.endFailed(written.error().message);
        researchStatus = u"AI 已返回，但写入资料总汇失败："_s + written.error().message;
        app.aiProvider().aiStatus = u"资料总汇写入失败"_s;
        app.shell().statusText = u"资料总汇写入失败"_s;
        return;
    }
    app.vault().refreshFileTree();
    run.endAnswered(kRefined);
    researchStatus = u"AI 已精炼写作资料总汇"_s;
    app.aiProvider().aiStatus = u"资料总汇精炼完成"_s;
    app.shell().statusText = kRefined;
}

// `error` selects the path: no value means the run was stopped or its vault closed, a text means
// it failed. For a failure the caller must already have ended the run; for a cancellation this
// method ends it.
void ResearchTopic::failResearchDigestRefinement(AIModelRun &run, const std::optional<QString> &error,
                                                 const QString &prompt, const PromptRunStart &start)
{
    AppModel &app = model();
    if (!error) {
        // Read before endCancelled, so the decision rests on the run's state before it was ended.
        const bool closed = run.belongsToClosedVault();
        run.endCancelled();
        // A run of a vault that closed writes nothing into the one now open.
        if (closed)
            return;
        researchStatus = u"已停止 AI 精炼资料总汇"_s;
        app.aiProvider().aiStatus = u"资料总汇精炼已取消"_s;
        app.shell().statusText = u"已停止 AI 精炼"_s;
        app.taskCenter().taskCenterStatus = kRefineStopped;
        return;
    }
    if (run.ending() != AIModelRun::Ending::failed)
        return; // its vault closed meanwhile: nothing of it is written
    // No usable answer arrived, so the answer field is empty and the error text carries the
    // outcome.
    app.history().appendPromptHistory(kRefineHistoryAction, kTaskLine, prompt, QString(), *error, start);
    researchStatus = run.failureMessage();
    app.aiProvider().aiStatus = u"资料总汇精炼失败"_s;
    app.shell().statusText = u"AI 精炼失败，离线总汇仍可用"_s;
}

// Has to run while the old vault is still the current one. The slot may be null, or hold a run
// that has already ended; only a run still in progress is cancelled, by its request and task ids.
void ResearchTopic::cancelResearchDigestRefinementBeforeVaultSwitch()
{
    if (researchDigestRefinementRun && researchDigestRefinementRun->ending() == AIModelRun::Ending::running)
        model().aiRuns().cancelBackgroundAIRuntimeTask(researchDigestRefinementRun->requestID(),
                                                       researchDigestRefinementRun->taskCenterID(),
                                                       u"切换 Vault 前已停止资料总汇精炼"_s);
}
