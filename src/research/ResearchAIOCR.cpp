// AI OCR of a research card's PDF or picture: up to six page images go to
// the configured model as one foreground request; any failure but Stop falls
// back to the local recognition of the same file. The reply, or the local
// text, becomes the card's extracted text through the shared write-back.

#include <QFileInfo>
#include <QPointer>

#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/ProviderErrors.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/MarkdownFence.h"
#include "app/Redactor.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "research/LocalTextExtraction.h"
#include "research/ResearchTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kOperation = u"AI OCR"_s;
const QString kOcrStopped = u"用户已停止 AI OCR"_s;
const QString kOcrHistoryAction = u"资料库/AI OCR"_s;
const QString kHistoryPrompt = u"识别图片或扫描版 PDF 中的文字"_s;
const QString kNothingToSend = u"没有可发送给 AI OCR 的图片页面。"_s;
const QString kBlankReply = u"AI OCR 未返回文字"_s;

const QString kOcrSystemPrompt =
    u"你是 Norvelle 的 OCR 转写器。任务是识别图片或扫描版 PDF 页面中的文字。\n\n规则：\n"
    u"- 只输出识别到的正文文字，不输出说明、评价、总结或 Markdown 代码块。\n"
    u"- 尽量保留原有段落、标题、项目符号和表格含义。\n- 中文、英文、数字、专名、网址和日期要尽量准确。\n"
    u"- 看不清的地方用 `[无法辨认]` 标记，不要编造。\n- 如果是多页 PDF，可以用 `## 第 N 页` 分隔页面。"_s;

// Pictures cannot be prepared without the window's encoder.
struct MissingEncoder final : JpegImageEncoder {
    Encoded jpegOfImageFile(const QString &, int) const override { return unexpected(Error::make(2)); }
};

} // namespace

QString ResearchTopic::aiOCRUserPrompt(const ResearchItem &item, const QString &originalFile)
{
    return u"### 任务\n请识别附件图片中的文字，作为写作资料库的“提取文本”。\n\n### 写入边界\nAI OCR "
           u"输出只进入资料库提取文本，是 research evidence，不是 canon、Story Bible 真源或 Memory 真源。\n\n"
           u"### 资料卡\n标题："_s +
           item.title + u"\n类型："_s + rawValue(item.sourceType) + u"\n来源文件："_s +
           QFileInfo(originalFile).fileName() + u"\n标签："_s + TextUnits::orWhenEmpty(item.tags, u"暂无"_s) +
           u"\n关联章节或设定："_s + TextUnits::orWhenEmpty(item.relatedChapter, u"暂无"_s);
}

QString ResearchTopic::aiOCRHistoryInput(const ResearchItem &item, qsizetype imageCount)
{
    return u"资料："_s + item.title + u"\n类型："_s + rawValue(item.sourceType) + u"\n附件页/图数量："_s +
           QString::number(imageCount) + u"\n说明：隐私模式下不记录图片 data URL。"_s;
}

void ResearchTopic::runAIOCR()
{
    if (isOCRRunning() || isAIOCRRunning())
        return;
    const std::optional<ResearchItem> selected = selectedResearchItem();
    if (!selected) {
        researchStatus = u"请先选择一条资料"_s;
        return;
    }
    const ResearchItem item = *selected;
    if (item.sourceType != ResearchSourceType::image && item.sourceType != ResearchSourceType::pdf) {
        researchStatus = u"这类资料不需要 OCR。文本、网页和普通文件会直接提取文字。"_s;
        return;
    }
    AppModel &app = model();
    // Only the card's own copy inside the vault is sent: its source address
    // may name any file of this machine.
    const QString root = app.vault().projectRoot();
    const QString stored = TextUnits::trimmed(item.originalRelativePath);
    const auto original = stored.isEmpty() ? Result<QString>(failure(AppError::Code::NotFound, QString()))
                                           : VaultFiles::resolve(root, stored);
    if (!original || !QFileInfo(*original).isFile()) {
        researchStatus = u"没有找到可 OCR 的本地原件"_s;
        return;
    }
    const std::optional<QString> key =
        app.aiProvider().preflightOnlineAIRequest(kOperation, [this](const QString &line) { researchStatus = line; });
    if (!key)
        return;
    const QString title = u"AI OCR："_s + item.title;
    if (!app.aiRuns().admitAIModelRequest(AIModelRuntimePurpose::researchOCR, title))
        return;

    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::researchOCR;
    request.title = title;
    request.instructions = kOcrSystemPrompt;
    request.input = aiOCRUserPrompt(item, *original);
    request.operation = ModelCall::Operation::sendWithImages;
    request.taskKind = NORVELLETaskKind::ocr;
    request.relatedPath = item.originalRelativePath;
    request.retryAction = u"preferredOCR"_s;
    request.taskPayload = {{u"researchID"_s, item.id}};
    request.planLogs = {{u"OCR准备"_s, u"正在准备 OCR 图片输入"_s}};
    request.cancelledMessage = kOcrStopped;
    request.stoppedStatus = u"已停止 AI OCR"_s;
    request.failedTaskTitle = u"AI OCR 失败且本机 OCR 无结果"_s;
    request.describesProviderErrors = true;

    auto *run = new AIModelRun(app, std::move(request), this);
    connect(run, &AIModelRun::finished, this, [this, run] {
        if (aiOCRRun == run)
            aiOCRRun = nullptr;
        run->deleteLater();
    });
    if (!run->open(*key)) {
        if (!run->errorText().isEmpty())
            researchStatus = run->errorText();
        delete run;
        return;
    }
    aiOCRRun = run;
    isAIOCRRunning = true;
    app.aiProvider().aiStatus = u"AI OCR 正在识别资料..."_s;
    researchStatus = item.sourceType == ResearchSourceType::pdf ? u"AI OCR 正在识别 PDF..."_s
                                                                : u"AI OCR 正在识别图片..."_s;

    const PromptRunStart start = app.history().promptRunStart();
    const ResearchJobTicket ticket = researchJobTicket(item.id);
    ResearchOCRImagePreparation prepare = aiOCRImagePreparation;
    if (!prepare)
        prepare = [encoder = jpegImageEncoder](const QString &file, ResearchSourceType type)
            -> Expected<QList<OpenAIResponsesClient::ImageInput>, QString> {
            static const MissingEncoder missing;
            auto inputs = LocalTextExtractor{}.aiOCRImageInputs(file, type, encoder ? *encoder : missing);
            if (!inputs)
                return unexpected(inputs.error().description);
            return *std::move(inputs);
        };
    const QPointer<AIModelRun> guard(run);
    const auto fallBack = [this, guard, item, file = *original, start, ticket](const QString &aiError,
                                                                              std::optional<GatewayError> gateway) {
        if (!guard)
            return;
        model().taskCenter().appendTaskLog(guard->taskCenterID(), u"AI OCR 失败，开始本机 OCR 回退"_s,
                                           u"OCR回退"_s, NORVELLETaskLogLevel::warning,
                                           NORVELLETaskEventPhase::error, QString());
        // Once started, the fallback completes: Stop does not reach it.
        startDetachedTask<std::optional<QString>>(
            this,
            [recognize = localRecognition(), file, type = item.sourceType](const TaskHandle &) {
                return recognize(file, type);
            },
            [this, guard, item, aiError, gateway, start, ticket](std::optional<QString> text) {
                if (guard)
                    finishAIOCRAfterFallback(*guard, item, aiError, gateway, start, text, ticket);
            },
            TaskPriority::userInitiated);
    };
    // Cancelled: its own records closed, the status lines only while they are still its own.
    const auto cancelled = [this, guard] {
        if (!guard)
            return;
        isAIOCRRunning = false;
        const bool closed = guard->belongsToClosedVault();
        const bool replaced = guard->isSuperseded();
        guard->endCancelled();
        if (closed)
            return;
        if (!replaced)
            model().aiProvider().aiStatus = u"AI OCR 已取消"_s;
        researchStatus = u"已停止 AI OCR"_s;
        model().taskCenter().taskCenterStatus = kOcrStopped;
    };

    startDetachedTask<Expected<QList<OpenAIResponsesClient::ImageInput>, QString>>(
        this,
        [prepare = std::move(prepare), file = *original, type = item.sourceType](const TaskHandle &) {
            return prepare(file, type);
        },
        [this, guard, item, start, fallBack, cancelled](Expected<QList<OpenAIResponsesClient::ImageInput>, QString> images) {
            if (!guard)
                return;
            AIModelRun &current = *guard;
            if (current.belongsToClosedVault() || current.token().isCancelled())
                return cancelled();
            if (!images)
                return fallBack(images.error(), std::nullopt);
            if (images->isEmpty())
                return fallBack(kNothingToSend, std::nullopt);
            const qsizetype count = images->size();
            ModelCall *call = current.sendRequest(*std::move(images));
            connect(call, &ModelCall::finished, this, [this, guard, call, item, count, start, fallBack, cancelled] {
                call->deleteLater();
                if (!guard)
                    return;
                AIModelRun &answered = *guard;
                const Expected<ModelAnswer, GatewayError> &result = call->result();
                // A late answer of a stopped or replaced run writes nothing.
                if (answered.belongsToClosedVault() || answered.token().isCancelled() ||
                    (!result && isCancellationError(result.error(), answered.token())))
                    return cancelled();
                if (!result)
                    return fallBack(result.error().displayText(), result.error());
                // A reply with no text in it is a failed recognition, not an empty success.
                if (TextUnits::trimmed(stripOuterCodeFence(result->text)).isEmpty())
                    return fallBack(kBlankReply, std::nullopt);
                finishAIOCR(answered, result->text, item, count, start);
            });
        },
        TaskPriority::userInitiated);
}

void ResearchTopic::finishAIOCR(AIModelRun &run, const QString &reply, const ResearchItem &item, qsizetype imageCount,
                                const PromptRunStart &start)
{
    AppModel &app = model();
    app.taskCenter().appendTaskLog(run.taskCenterID(),
                                   u"AI OCR 返回 "_s + QString::number(TextUnits::graphemeCount(reply)) + u" 字符"_s,
                                   u"AI OCR"_s, NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::artifact,
                                   QString());
    app.history().appendPromptHistory(kOcrHistoryAction, kHistoryPrompt, aiOCRHistoryInput(item, imageCount), reply,
                                      QString(), start);
    isAIOCRRunning = false;
    const ResearchWriteBackOutcome outcome = applyRecognizedResearchText(reply, item, ResearchTextRoute::aiOCR);
    switch (outcome) {
    case ResearchWriteBackOutcome::written:
    case ResearchWriteBackOutcome::noText:
        run.endAnswered(u"AI OCR 完成："_s + item.title);
        app.aiProvider().aiStatus = u"AI OCR 完成"_s;
        return;
    case ResearchWriteBackOutcome::itemGone:
        run.endFailed(u"原资料卡已不存在"_s, u"AI OCR 结果未写入"_s);
        break;
    case ResearchWriteBackOutcome::saveFailed:
        run.endFailed(researchStatus(), u"AI OCR 结果保存失败"_s);
        break;
    }
    app.aiProvider().aiStatus = u"AI OCR 结果未写入"_s;
}

void ResearchTopic::finishAIOCRAfterFallback(AIModelRun &run, const ResearchItem &item, const QString &aiError,
                                             const std::optional<GatewayError> &gatewayError,
                                             const PromptRunStart &start, const std::optional<QString> &localText,
                                             const ResearchJobTicket &ticket)
{
    AppModel &app = model();
    isAIOCRRunning = false;
    if (run.belongsToClosedVault() || !researchJobTicketMatches(ticket)) {
        run.endCancelled();
        return;
    }
    app.history().appendPromptHistory(kOcrHistoryAction, kHistoryPrompt, aiOCRHistoryInput(item, 0), QString(), aiError,
                                      start);
    const bool replaced = run.isSuperseded();
    if (!replaced)
        app.aiProvider().aiStatus = u"AI OCR 失败，已尝试本机 OCR"_s;
    const QString text = TextUnits::trimmed(stripOuterCodeFence(localText.value_or(QString())));
    if (!text.isEmpty()) {
        const ResearchWriteBackOutcome outcome =
            applyRecognizedResearchText(text, item, ResearchTextRoute::localOCRFallback);
        switch (outcome) {
        case ResearchWriteBackOutcome::written:
        case ResearchWriteBackOutcome::noText:
            run.endPartial(u"AI OCR 失败，但本机 OCR 回退成功："_s + QString::number(TextUnits::graphemeCount(text)) +
                               u" 字"_s,
                           aiError);
            return;
        case ResearchWriteBackOutcome::itemGone:
            run.endFailed(u"原资料卡已不存在"_s, u"AI OCR 结果未写入"_s);
            return;
        case ResearchWriteBackOutcome::saveFailed:
            run.endFailed(researchStatus(), u"AI OCR 结果保存失败"_s);
            return;
        }
    }
    const QString description =
        gatewayError ? Redactor::cappedProviderErrorBody(providerErrorMessage(*gatewayError, app.aiProvider().baseURL()))
                     : aiError;
    researchStatus = u"AI OCR 失败："_s + description + u"；本机 OCR 也未识别到文字"_s;
    if (gatewayError)
        run.endFailed(*gatewayError);
    else
        run.endFailed(aiError);
}
