/*
 * Asks the model for setting candidates of one kind and turns its answer into the batch that waits
 * for the writer's confirmation. The free functions build the prompt text and read an answer back
 * into items; the topic's methods start, retry and drop a run. A start passes its refusals, fixes
 * kind, prompt and vault in an ExtractionStart, opens an AIModelRun, waits for the memory bridge
 * and then sends the call. Whether the call succeeds, fails or is cancelled,
 * settingExtractionEnded closes the run. The vault may change during either wait, so the stored
 * root and the run's token are checked again after each one.
 */
#include "settings/SettingExtraction.h"

#include "ai/gateway/ModelCall.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIGenerationServices.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "prompts/PromptHistoryRecords.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleMerge.h"
#include "skills/BaseSystemPrompt.h"
#include "skills/PromptTemplateLibrary.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Asked for with every kind; novelSettingExtractionPrompt puts these lines ahead of the kind's own
// structuralFieldLines.
QStringList commonFieldLines()
{
    return {u"- title：名称"_s,
            u"- subtitle：一句话定位"_s,
            u"- status：草稿 / 进行中 / 已确认 / 已回收 / 待确认"_s,
            u"- links：关联人物、章节或设定，用中文顿号分隔"_s,
            u"- startChapter：首次出现或启动章节"_s,
            u"- endChapter：回收、结束或目标章节"_s,
            u"- summary：可直接放进设定库的摘要"_s,
            u"- notes：风险、边界或后续动作"_s,
            u"- sourceOfTruth：这条候选目前依据的正文、主纲、交接、已确认记忆或资料来源；不能确定时写“来源待确认”"_s};
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added; the empty list at the end serves only values outside the enum. Main and sub
// arcs share one set of fields.
QStringList structuralFieldLines(NovelSettingKind kind)
{
    switch (kind) {
    case NovelSettingKind::characters:
        return {u"- aliases：别名数组"_s,
                u"- identity：身份 / 职业 / 阵营"_s,
                u"- worldview：角色对世界和规则的基本看法"_s,
                u"- values：核心价值排序"_s,
                u"- desire：眼下最明确的目标"_s,
                u"- fear：最强烈的恐惧或回避"_s,
                u"- weakness：性格缺点 / 软肋"_s,
                u"- habit：口头禅 / 小习惯 / 条件反射"_s,
                u"- stressResponse：受压时最常见反应"_s,
                u"- backgroundDetail：成长经历或历史烙印"_s,
                u"- currentState：当前状态"_s,
                u"- stateHistory：数组，元素字段为 chapter、summary"_s};
    case NovelSettingKind::relationships:
        return {u"- fromCharacter：关系起点人物"_s,   u"- toCharacter：关系终点人物"_s,
                u"- relationType：关系类型"_s,        u"- publicState：表面关系"_s,
                u"- privateTension：私下张力或隐藏矛盾"_s, u"- relationHistory：关系历史"_s,
                u"- updatedInChapter：最近一次明确变化的章节"_s};
    case NovelSettingKind::foreshadows:
        // The common lines already name status; this one narrows it to the life cycle of a hook,
        // so a foreshadow prompt carries both.
        return {u"- status：优先使用 已埋 / 已提及 / 待回收 / 已回收 / 已放弃，便于 NORVELLEHookLifecycle 归一化"_s,
                u"- hookType：mystery / threat / promise / clue / relationship / power / emotion / choice / desire"_s,
                u"- lastMentionedIn：最近提及章节"_s,
                u"- payoffTarget：预期回收章节或条件"_s,
                u"- seedText：埋下钩子的原始画面或关键信息"_s,
                u"- resolutionNote：回收方式或已回收说明"_s};
    case NovelSettingKind::mainArcs:
    case NovelSettingKind::subArcs:
        return {u"- desire：这条线当前最核心的推进目标"_s,
                u"- fear：若失败会触发的主要代价"_s,
                u"- currentState：当前推进状态"_s,
                u"- participants：关联人物数组"_s,
                u"- cause：为什么会启动这条线"_s,
                u"- outcome：目前已产生的结果"_s,
                u"- downstreamConstraint：它给后文带来的约束"_s};
    case NovelSettingKind::timeline:
        return {u"- participants：参与人物数组"_s, u"- cause：事件起因"_s, u"- outcome：事件结果"_s,
                u"- downstreamConstraint：后续必须记住的约束"_s};
    case NovelSettingKind::world:
        return {u"- entityKind：地点 / 组织 / 制度 / 技术 / 物件 / 世界规则"_s,
                u"- boundary：适用边界或使用条件"_s,
                u"- cost：代价 / 成本 / 副作用"_s,
                u"- taboo：禁忌 / 红线"_s,
                u"- affectedCharacters：受影响人物数组"_s,
                u"- sourceOfTruth：该设定目前以哪份文件或哪段剧情为准"_s};
    }
    return {};
}

// The slice between the first `open` and the last `close`, when they stand in that order.
std::optional<QString> slice(const QString &text, QChar open, QChar close)
{
    const qsizetype first = text.indexOf(open);
    const qsizetype last = text.lastIndexOf(close);
    // Text such as "] then [" has both characters but in the wrong order, and is refused like text
    // with neither.
    if (first < 0 || last < 0 || last < first)
        return std::nullopt;
    // Both delimiters are kept, hence the + 1. The cut is outermost, not balanced: "a [1] b [2] c"
    // gives "[1] b [2]", which then fails as JSON.
    return text.mid(first, last - first + 1);
}

// True when the text holds a lone surrogate, which has no UTF-8 form.
bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate directly followed by a low one is a valid pair; the extra ++i steps
        // over its second half, which would otherwise be taken for a lone one below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

// One sentence on what to look for; the exact field names come from commonFieldLines and
// structuralFieldLines.
QString novelSettingExtractionFocus(NovelSettingKind kind)
{
    switch (kind) {
    case NovelSettingKind::characters:
        return u"人物、别名、身份、价值观、目标、恐惧、缺点、习惯、应激反应、当前状态、首次出现位置。"_s;
    case NovelSettingKind::relationships:
        return u"两个人物之间的关系类型、表面状态、私下张力、关系历史、最近变化发生在第几章。"_s;
    case NovelSettingKind::foreshadows:
        return u"伏笔、钩子类型、首次出现位置、最近提及位置、读者应感知的信息、回收计划、生命周期（已埋/已提及/待回收/已回收/已放弃）。"_s;
    case NovelSettingKind::mainArcs:
        return u"主线目标、阶段功能、核心冲突、当前进度、关联人物。"_s;
    case NovelSettingKind::subArcs:
        return u"副线名称、启动章节、关联人物、推动方式、回收章节和状态。"_s;
    case NovelSettingKind::timeline:
        return u"关键事件、发生章节或时间、参与人物、起因、结果和后续约束。"_s;
    case NovelSettingKind::world:
        return u"地点、组织、制度、技术或世界规则，以及它们的边界、代价、禁忌和影响人物。"_s;
    }
    return {};
}

QString novelSettingExtractionPrompt(NovelSettingKind kind, const QString &rulePackTitle)
{
    // The same raw value names the category in the task sentence and is the fixed value demanded
    // for the kind field, so the two cannot drift apart.
    const QString label = rawValue(kind);
    const QString pack = TextUnits::isBlank(rulePackTitle) ? u"未选择"_s : rulePackTitle;
    return u"使用当前本书规则包："_s + pack + u"。\n\n任务：从项目大纲、当前文件和当前编辑区内容中提取「"_s + label +
           u"」设定。\n\n提取重点：\n"_s + novelSettingExtractionFocus(kind) +
           u"\n\n只输出 JSON 数组，不输出解释。数组元素必须使用这些字段：\n- kind：固定为 \""_s + label + u"\"\n"_s +
           commonFieldLines().join(u'\n') + u"\n\n按当前分类补这些结构字段：\n"_s +
           structuralFieldLines(kind).join(u'\n') +
           u"\n\n边界：\n- 这些结果只能作为 Story Bible 候选；确认前不是 canon。\n"
           u"- 若来源只是资料库、网页、OCR、MarkItDown 或 AI 摘要，必须在 notes 标为“资料证据，待作者确认”。\n"
           u"- 若与正文、主纲、Story Bible、交接记录或已确认本书记忆冲突，status 写“待确认”，notes "
           u"写明冲突，不得静默覆盖旧设定。"_s;
}

QString extractJSONPayloadText(const QString &answer)
{
    // Models often wrap JSON in prose or a code fence, so only the bracketed part is kept. The
    // array is tried first: {"items":[{"title":"A"}]} comes back as [{"title":"A"}], already
    // without its envelope. Text with neither bracket pair is returned trimmed and left to the
    // parser to refuse.
    if (std::optional<QString> array = slice(answer, u'[', u']'))
        return *array;
    if (std::optional<QString> object = slice(answer, u'{', u'}'))
        return *object;
    return TextUnits::trimmed(answer);
}

// Yields the usable items, or a Decode or parse error whose message the ending shows to the
// writer. An empty array is a success with no items, not an error.
Result<QList<NovelSettingItem>> parseNovelSettingExtraction(const QString &answer, NovelSettingKind kind)
{
    const QString text = extractJSONPayloadText(answer);
    // Has to come before toUtf8, which cannot encode a lone surrogate and would hand the parser
    // altered text instead of an error.
    if (hasLoneSurrogate(text))
        return failure(AppError::Code::Decode, u"AI 输出不是可读取的结构化结果。"_s);
    Result<QJsonValue> parsed = json::parse(text.toUtf8());
    if (!parsed)
        return failure(parsed.error());
    QJsonArray payloads;
    if (TextUnits::trimmed(text).startsWith(u'{')) {
        const QJsonObject envelope = parsed->toObject();
        const auto items = envelope.constFind(u"items"_s);
        // An absent items and an explicit null get the same message; any other value that is not
        // an array, such as {"items":3}, gets the type message below.
        if (items == envelope.constEnd() || items->isNull())
            return failure(AppError::Code::Decode, u"缺少字段 items"_s);
        if (!items->isArray())
            return failure(AppError::Code::Decode, u"items 应为数组"_s);
        payloads = items->toArray();
    } else if (parsed->isArray()) {
        payloads = parsed->toArray();
    } else {
        return failure(AppError::Code::Decode, u"AI 输出不是可读取的结构化结果。"_s);
    }
    QList<NovelSettingItemPayload> decoded;
    json::DecodeContext context;
    // Decoding is all or nothing here: when it reports failure, no entry is kept, not even those
    // decoded before the bad one.
    if (!decodeNovelSettingEntries(payloads, decoded, context))
        return failure(*context.error);
    QList<NovelSettingItem> items;
    for (const NovelSettingItemPayload &payload : std::as_const(decoded)) {
        // An entry that decodes but yields no item is left out without an error, so the result may
        // be shorter than the answer's array, or empty.
        if (std::optional<NovelSettingItem> item = novelSettingItemFromPayload(payload, kind))
            items.append(std::move(*item));
    }
    return items;
}

// ---------------------------------------------------------------- the operation

namespace {

const QString kOperation = u"AI 提取小说设定"_s;
const QString kVaultSwitched = u"Vault 已切换，候选已丢弃"_s;
// How much of an answer that did not read as candidates the task log keeps.
constexpr qsizetype kKeptAnswerLength = 4000;

// What the extraction fixed when it started, for its ending.
struct ExtractionStart {
    // The kind is fixed here because the writer may select another while the call runs; the answer
    // must still be parsed, staged and labelled as what was asked for.
    NovelSettingKind kind = NovelSettingKind::characters;
    QString prompt;
    // Empty until the memory bridge is ready; extractNovelSettings then fills it in its own copy,
    // which travels on to the ending and into the prompt history.
    QString input;
    QString vaultRoot;
    PromptRunStart history;
};

// The ending of the call, back on the main thread.
void settingExtractionEnded(NovelSettingsTopic &topic, AIModelRun *run,
                            const Expected<ModelAnswer, GatewayError> &result, const ExtractionStart &start)
{
    AppModel &app = topic.model();
    // Shared by all three endings. The handle is cleared only if it still points to this run, so a
    // newer run is not forgotten, and deleteLater keeps the run alive until the callback that led
    // here has returned.
    const auto finish = [&topic, run] {
        if (topic.settingExtractionRun == run)
            topic.settingExtractionRun = nullptr;
        run->deleteLater();
    };
    // Another vault is open: its stores are the ones in memory now, and this
    // run's records were closed before the switch. Nothing is written.
    if (run->belongsToClosedVault() || app.vault().projectRoot() != start.vaultRoot || run->token().isCancelled()) {
        run->endCancelled();
        return finish();
    }
    // Both batches open only after the check above, so the cancelled path opens neither; they
    // close on whichever return follows.
    const TaskCenterTopic::SaveBatch saves(app.taskCenter());
    const AIRunsTopic::SaveBatch runSaves(app.aiRuns());
    const QString label = rawValue(start.kind);
    // Three states: no value means the call itself failed, a held error means an answer arrived
    // but could not be read, and a held list, possibly empty, means success.
    std::optional<Result<QList<NovelSettingItem>>> parsed;
    if (result)
        parsed = parseNovelSettingExtraction(result->text, start.kind);
    if (!parsed || !*parsed) {
        if (parsed) {
            // The answer stays where the writer can read it, the task log,
            // never over the prompt box's text.
            app.taskCenter().appendTaskLog(
                run->taskCenterID(),
                u"AI 原始回答（未能读成设定候选）：\n"_s + cutAfterGraphemes(result->text, kKeptAnswerLength),
                u"设定候选"_s, NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::error, QString());
            run->endFailed(u"AI 回答未能读成设定候选："_s + parsed->error().message +
                           u"；原始回答已记入任务日志"_s);
        } else {
            run->endFailed(result.error());
        }
        app.aiRuns().isGenerating = false;
        app.aiProvider().aiStatus = u"设定提取失败"_s;
        // Read after endFailed, which both branches have called by now, so the status line and the
        // workflow outcome carry the same text.
        const QString message = run->failureMessage();
        topic.novelSettingsStatus = message;
        recordAIWorkflowOutcome(app.aiRuns(), AIWorkflowActionOutcomeStatus::failed, u"extractNovelSettings"_s,
                                u"Story Bible 候选提取失败"_s, message, std::nullopt, run->taskCenterID());
        return finish();
    }
    QList<NovelSettingItem> &items = parsed->value();
    // Comes before the cut below and takes the raw answer, so the history keeps the entries that
    // are not staged.
    app.history().appendPromptHistory(u"小说设定/"_s + label, start.prompt, start.input, result->text, QString(),
                                      start.history);
    // A writer reviews candidates one by one: an answer of thousands is cut
    // to the first ones, and the lines say so.
    QString leftOut;
    if (items.size() > kNovelSettingCandidateLimit) {
        // The count is taken before resize; afterwards it would only repeat the limit. With three
        // items over the limit, the note names the full number and the last three are dropped.
        leftOut = u"；AI 返回 "_s + QString::number(items.size()) + u" 条，仅保留前 "_s +
                  QString::number(kNovelSettingCandidateLimit) + u" 条候选"_s;
        items.resize(kNovelSettingCandidateLimit);
    }
    topic.stageNovelSettingCandidates(items, start.kind);
    // Extends the status instead of replacing it, so the text standing there stays in front of the
    // note; leftOut is empty when nothing was cut.
    topic.novelSettingsStatus = topic.novelSettingsStatus() + leftOut;
    topic.recordNovelSettingCandidateOutcome(run->taskCenterID(), items, start.kind);
    app.aiRuns().isGenerating = false;
    app.aiProvider().aiStatus = u"设定提取完成"_s;
    // No candidates still ends the run as answered, since the model did its work. The QString
    // casts give both branches one type, as concatenation may otherwise yield differing builder
    // expressions.
    run->endAnswered(items.isEmpty() ? QString(u"AI 未提取到可确认的"_s + label + u"候选，Story Bible 未改动"_s)
                                     : QString(u"AI 已生成 "_s + QString::number(items.size()) + u" 条"_s + label +
                                               u"候选，等待作者确认写入 Story Bible"_s + leftOut));
    finish();
}

} // namespace


void NovelSettingsTopic::extractNovelSettings()
{
    AppModel &app = model();
    AIRunsTopic &runs = app.aiRuns();
    AIProviderTopic &provider = app.aiProvider();
    const auto tell = [this](const QString &text) { novelSettingsStatus = text; };
    // The refusals run from here to the preflight, all before a run exists. Two of them take tell
    // and report their own reason, which is why their returns say nothing; a refused admission
    // leaves its reason in the shell's status text.
    const QString blocked = runs.aiRequestBlockReason(AIModelRuntimePurpose::settingExtraction, Clock::now());
    if (!blocked.isEmpty())
        return tell(blocked);
    if (provider.refuseIfAIUnavailable(kOperation, tell))
        return;
    if (!runs.admitAIModelRequest(AIModelRuntimePurpose::settingExtraction, kOperation))
        return tell(app.shell().statusText());
    const std::optional<QString> apiKey = provider.preflightOnlineAIRequest(kOperation, tell);
    if (!apiKey)
        return;

    // Everything the ending needs is read now, before the first asynchronous step, because the
    // selection and the open vault can change afterwards.
    ExtractionStart start;
    start.kind = selectedNovelSettingKind();
    start.prompt = app.skills().promptTemplateTextOrSettingExtraction(std::nullopt, start.kind);
    start.vaultRoot = app.vault().projectRoot();
    start.history = app.history().promptRunStart();
    const QString label = rawValue(start.kind);

    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::settingExtraction;
    request.title = u"AI 提取"_s + label + u"设定候选"_s;
    request.instructions = baseSystemPrompt(app);
    // Still empty at this point; setInput supplies the real text once the bridge is ready.
    request.input = start.input;
    request.relatedPath = app.editor().selectedURL().isEmpty() ? QString()
                                                               : app.vault().vaultRelativePath(app.editor().selectedURL());
    // This name must equal the one given to registerRetryHandler, and the payload's kind must stay
    // a raw value that enumFromRawValue can read back, or a retry would not find its handler or
    // its category.
    request.retryAction = u"extractNovelSettings"_s;
    request.taskPayload = {{u"kind"_s, label}};
    request.outsideStop = true;
    request.historyAction = u"小说设定/"_s + label;
    request.historyPrompt = start.prompt;
    request.failedTaskTitle = u"AI 提取"_s + label + u"设定候选失败"_s;
    request.describesProviderErrors = true;
    auto *run = new AIModelRun(app, std::move(request), this);
    // On failure the error text is read before the run is deleted. The handle, isGenerating and
    // the status texts are set only after a successful open, so there is nothing to roll back.
    if (!run->open(*apiKey)) {
        tell(run->errorText());
        delete run;
        return;
    }
    settingExtractionRun = run;
    runs.isGenerating = true;
    provider.aiStatus = u"正在提取"_s + label + u"..."_s;
    novelSettingsStatus = u"AI 正在提取"_s + label;

    const QString taskID = run->taskCenterID();
    {
        // The inner scope closes the batch before the asynchronous part starts, so the checkpoint
        // and the start outcome do not wait for the model.
        const TaskCenterTopic::SaveBatch saves(app.taskCenter());
        app.taskCenter().appendTaskCheckpoint(
            taskID, u"Story Bible 写入边界已锁定"_s, u"设定门禁"_s, label, QString(),
            NORVELLETaskCheckpointStatus::completed,
            u"AI 只提取"_s + label + u"候选；作者确认前不写 Story Bible canon，不改正文、Memory 或 Storygraph。"_s);
        recordAIWorkflowOutcome(runs, AIWorkflowActionOutcomeStatus::started, u"extractNovelSettings"_s,
                                u"Story Bible 候选提取已开始"_s,
                                u"分类："_s + label + u"。候选确认前不写入 Story Bible canon。"_s, std::nullopt, taskID);
    }

    // The writing task's memory bridge is made on the pool, then the call goes
    // out; a run stopped or of a closed vault by then ends as cancelled.
    makeWritingTaskMemoryBridge(app, run, start.prompt, [this, run, start](const QString &bridge) mutable {
        // Same test as in settingExtractionEnded, made here so that no request goes out for a
        // vault no longer open. The cancelled result passed along is not looked at, as the ending
        // takes its own early branch.
        if (run->belongsToClosedVault() || model().vault().projectRoot() != start.vaultRoot ||
            run->token().isCancelled())
            return settingExtractionEnded(
                *this, run, Expected<ModelAnswer, GatewayError>(unexpected(GatewayError(CancellationError{}))), start);
        // The lambda is mutable so that it can change its copy of start; the finished handler
        // copies it later and so sees the filled input.
        start.input = model().aiReview().generationServices->writingTaskPrompt(start.prompt, bridge);
        run->setInput(start.input);
        OpenAIResponsesClient client = run->client();
        if (settingExtractionTimeoutOverride)
            client.requestTimeoutOverride = *settingExtractionTimeoutOverride;
        ModelCall *call = client.send(run->request().instructions, start.input, run->token(), run);
        // Connected after send has returned, so this relies on finished being emitted later and
        // not from within send.
        connect(call, &ModelCall::finished, this, [this, run, call, start] {
            // Held by value, since the call is scheduled for deletion before the ending uses the
            // result.
            const Expected<ModelAnswer, GatewayError> result = call->result();
            call->deleteLater();
            settingExtractionEnded(*this, run, result, start);
        });
    });
}

void NovelSettingsTopic::registerRetryHandlers(TaskCenterTopic &center)
{
    center.registerRetryHandler(u"extractNovelSettings"_s, [this](const NORVELLETaskRecord &task) {
        // A payload without a readable kind leaves the current selection in force. The kind is
        // assigned directly, without selectNovelSettingKind and its saving of the draft.
        if (const std::optional<NovelSettingKind> kind =
                enumFromRawValue<NovelSettingKind>(task.payload.value(u"kind"_s)))
            selectedNovelSettingKind = *kind;
        extractNovelSettings();
        // Returned whether or not the extraction started; a refusal shows in novelSettingsStatus.
        return std::optional<QString>();
    });
}

void NovelSettingsTopic::dropSettingExtractionBeforeVaultSwitch()
{
    AIModelRun *run = settingExtractionRun;
    // Nothing to close when no extraction was started or the last one has already ended, so
    // calling this before each switch is harmless.
    if (!run || run->ending() != AIModelRun::Ending::running)
        return;
    AIRunsTopic &runs = model().aiRuns();
    // Cancelled first, so that a bridge or call finishing later takes the early branch of
    // settingExtractionEnded and writes nothing into the next vault's stores. That ending also
    // clears the handle and deletes the run, which is why neither happens here.
    run->token().cancel();
    // Finished only while still admitted, so a request that was already closed does not get a
    // second ending.
    if (runs.isAIModelRequestAdmitted(run->requestID()))
        runs.finishAIModelRequest(run->requestID(), AIModelRuntimeRequestStatus::cancelled, kVaultSwitched);
    model().taskCenter().releaseAsCancelled(run->taskCenterID(), kVaultSwitched);
    runs.isGenerating = false;
}

NV_JSON_CODEC_INSTANCE(NovelSettingItemPayload);
