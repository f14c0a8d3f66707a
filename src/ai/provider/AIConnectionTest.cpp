// The connection test: one tiny request to the configured model; a passed
// test confirms the configuration and the key by their signatures. Also the
// texts derived from the last result.

#include <QPointer>

#include "ai/gateway/ModelCall.h"
#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIConfigurationKeys.h"
#include "ai/provider/AIConnectionPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/ProviderErrors.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "platform/PreferenceStore.h"

namespace Keys = AIConfigurationKeys;

namespace {

// Counted in graphemes, so the cut does not split a combined character.
constexpr qsizetype kReplyExcerptLength = 200;

// Lines come back trimmed and blank ones are dropped, so an indented line can still match a
// prefix.
QStringList meaningfulLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : TextUnits::splitLines(text)) {
        const QString trimmed = TextUnits::trimmed(line);
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

// The order of the prefixes outranks the order of the lines. Given prefixes "失败：" then "钥匙串", and
// text whose first line starts with "钥匙串" and second with "失败：", the second line is returned.
std::optional<QString> firstLineStartingWith(const QStringList &lines, std::initializer_list<QStringView> prefixes)
{
    for (QStringView prefix : prefixes) {
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                return line;
        }
    }
    return std::nullopt;
}

} // namespace

// Goes through the pack parser, so a pasted JSON block yields its key and not the whole text. A
// blank field gives none.
std::optional<QString> AIProviderTopic::currentTypedAPIKey() const
{
    const QString key = TextUnits::trimmed(parseAIConnectionPack(apiKey()).apiKey);
    return key.isEmpty() ? std::nullopt : std::optional(key);
}

// Compares signatures for one given key. Unlike isAIConnectionConfirmed, it looks neither at the
// online switch nor at the key field, and it has no shortcut for an empty key.
bool AIProviderTopic::isAIConnectionConfirmedForKey(const QString &key) const
{
    if (lastConfirmedAIConnectionSignature().isEmpty())
        return false;
    if (lastConfirmedAIConfigurationSignature() != aiConfigurationSignature())
        return false;
    return lastConfirmedAIConnectionSignature() == aiConnectionSignature(key);
}

// Both signatures are computed from the settings as they stand at this moment, not as they were
// when the request left. The caller must first make sure the two are the same, as
// continueAIConnectionTest does.
void AIProviderTopic::recordAIConnectionConfirmation(const QString &key, const QString &endpointPath)
{
    lastConfirmedAIConnectionSignature = aiConnectionSignature(key);
    lastConfirmedAIConfigurationSignature = aiConfigurationSignature();
    lastConfirmedAIEndpointPath = TextUnits::trimmed(endpointPath);
    PreferenceStore &store = model().preferenceStore();
    // Stores the three values that restoreAIConnectionConfirmation reads back.
    store.setValue(Keys::confirmedConnectionSignature, lastConfirmedAIConnectionSignature());
    store.setValue(Keys::confirmedConfigurationSignature, lastConfirmedAIConfigurationSignature());
    store.setValue(Keys::confirmedEndpointPath, lastConfirmedAIEndpointPath());
    rememberConfirmedAPIKey(key);
}

// The report is taken by value, so redaction changes this copy alone. The caller's report keeps
// its original text, and whatever is built from it needs its own redaction.
void AIProviderTopic::storeProviderCompatibilityReport(ProviderCompatibilityReport report)
{
    // A provider's words reach the report through the error text; whatever
    // it echoed of a key must not reach the file.
    for (QString *text : {&report.baseURL, &report.modelName, &report.keySource, &report.modelHint,
                          &report.fixSuggestion, &report.endpointCapability.confirmedEndpointPath})
        *text = Redactor::redact(*text);
    for (QString &check : report.checks)
        check = Redactor::redact(check);
    for (QString &note : report.endpointCapability.notes)
        note = Redactor::redact(note);
    AIRunsTopic &runs = model().aiRuns();
    runs.aiInteractionKernel.modify([&](AIInteractionKernelState &state) { state.lastProviderReport = report; });
    runs.saveAIInteractionKernel();
}

// The answer arrives later through done, which gets either the test result or the gateway error.
// URL, model and endpoint are read from the topic now, so a later edit does not alter this
// request.
void AIProviderTopic::sendAIConnectionTest(const QString &key, std::optional<double> timeoutSeconds,
                                           std::function<void(const ConnectionTestOutcome &)> done)
{
    OpenAIResponsesClient client;
    client.apiKey = key;
    client.baseURL = baseURL();
    client.model = modelName();
    // The prompt asks for nothing but "OK", so a small output limit is enough.
    client.maxOutputTokens = 256;
    client.maxResponseBytes = kConnectionTestAnswerBodyBytes;
    client.requestTimeoutOverride = timeoutSeconds;
    client.preferredEndpointPath = preferredAIEndpointPath();
    // Registered before the request starts, because reply and error texts are later passed through
    // Redactor::redact and may echo the key.
    Redactor::rememberSecret(key);
    ModelCall *call = client.testConnection(QStringLiteral("你是连接测试助手。只回复 OK。"),
                                            QStringLiteral("只回复 OK"), CancellationToken(), this);
    // With this topic as context object, the handler is disconnected if the topic is destroyed
    // first, so done does not run on a dead object.
    connect(call, &GatewayCall::finished, this, [call, done = std::move(done)] {
        // deleteLater, not delete, since the call is still emitting its signal. The reference to
        // its result stays valid while done runs, as the deletion waits for the event loop.
        call->deleteLater();
        const Expected<ModelAnswer, GatewayError> &result = call->result();
        if (result)
            done(result->connectionTestResult());
        else
            done(unexpected(result.error()));
    });
}

// Must begin with "成功：", which aiConnectionTestState and aiConnectionHeadline look for. With no
// save warning, a blank line remains before the reply; meaningfulLines skips it.
QString AIProviderTopic::connectionTestSuccessText(const ConnectionTestResult &result,
                                                   const ProviderCompatibilityReport &report,
                                                   const QString &saveWarning, bool automatic) const
{
    QString text = QStringLiteral("成功：") + endpointSummary(result.endpointPath, result.fallbackReason) + u'\n' +
                   report.summaryLine() + u'\n';
    if (automatic)
        text += report.modelHint + u'\n';
    // The reply is hidden before the cut: a cut key would leave its start.
    text += saveWarning + QStringLiteral("\n返回：") +
            TextUnits::graphemePrefix(Redactor::redact(result.text), kReplyExcerptLength);
    // The second pass covers the rest of the text: endpoint summary, fallback reason, report lines
    // and hint.
    return Redactor::redact(text);
}

// Call this only once the tested configuration is known to be unchanged, as it records the current
// one as confirmed. It does not set connectionTestResult; the returned report lets the caller
// compose that text.
ProviderCompatibilityReport AIProviderTopic::acceptPassedConnectionTest(const QString &key,
                                                                        const ConnectionTestResult &result)
{
    aiStatus = QStringLiteral("连接测试成功");
    recordAIConnectionConfirmation(key, result.endpointPath);
    const ProviderCompatibilityReport report = makeProviderCompatibilityReport(result.endpointPath);
    storeProviderCompatibilityReport(report);
    return report;
}

AIProviderTopic::FailedConnectionTest AIProviderTopic::recordFailedConnectionTest(const GatewayError &error,
                                                                                  const QString &diagnostics)
{
    FailedConnectionTest failed;
    failed.message = describeAIProviderError(error);
    aiStatus = QStringLiteral("连接测试失败");
    // A failure also withdraws an earlier confirmation, in memory and in the preferences, so the
    // endpoint path remembered from it is no longer preferred either.
    clearAIConnectionConfirmation();
    failed.report = makeProviderCompatibilityReport({}, failed.message, std::nullopt, {}, isNetworkFailure(error));
    storeProviderCompatibilityReport(failed.report);
    // The prefix "失败：" is what aiConnectionFailureLine searches for first, and
    // aiConnectionTestState reads such text as failed.
    connectionTestResult = Redactor::redact(QStringLiteral("失败：") + failed.message + u'\n' + diagnostics + u'\n' +
                                            failed.report.detailText());
    // Copied from the property, so it equals the redacted text on display and not the raw message.
    m_failedConnectionTestResult = connectionTestResult();
    return failed;
}

// Guards run first, then the settings are saved, and only then is the test marked as running and
// the key obtained. The rest happens in continueAIConnectionTest, which has to lower the two
// running flags on each way out.
void AIProviderTopic::testAIConnection()
{
    ShellTopic &shell = model().shell();
    AIRunsTopic &runs = model().aiRuns();
    // A second test would confirm whichever configuration stands when it ends.
    if (isTestingAIConnection()) {
        // Changes the shell's status text alone, leaving aiStatus and the result to the test in
        // progress.
        shell.statusText = QStringLiteral("连接测试进行中，请等待本次结果");
        return;
    }
    if (const QString reason = runs.aiRequestBlockReason(AIModelRuntimePurpose::defaultGeneration, Clock::now());
        !reason.isEmpty()) {
        aiStatus = QStringLiteral("已有 AI 任务运行中");
        connectionTestResult = reason;
        shell.statusText = QStringLiteral("连接测试暂缓：已有 AI 任务运行中");
        return;
    }
    if (!onlineAIEnabled()) {
        aiStatus = QStringLiteral("在线 AI 已关闭");
        // The prefix "需要配置：" is one of those aiConnectionTestState maps to needsConfiguration, so
        // the text still reads correctly once online AI is switched on.
        connectionTestResult = QStringLiteral("需要配置：请先启用在线 AI，再测试连接。");
        shell.statusText = QStringLiteral("在线 AI 已关闭，本地写作可继续");
        return;
    }

    // Captured before the save: a verified save empties the key field.
    const QString typed = apiKeyFieldConnectionPack().apiKey;
    // Stays empty when the save succeeds. Otherwise it travels with the test and is shown only in
    // the success text.
    QString saveWarning;
    // A failed save ends the test if no key was typed. With a typed key the test can go on, using
    // the key from memory, provided that neither the key's shape nor the base URL is at fault.
    if (!saveAIConfiguration(!typed.isEmpty())) {
        if (typed.isEmpty())
            return;
        // A key that cannot be a key, or a base URL with a password in it,
        // is never sent; the save has said why.
        if (!apiKeyShapeProblem(typed).isEmpty() || !aiBaseURLCredentialProblem(baseURL()).isEmpty())
            return;
        saveWarning =
            QStringLiteral("保存提示：本轮已使用当前输入 Key 完成测试，但 Key 尚未确认写入钥匙串；重启后请重新保存。");
    }

    // Both flags go up before the task starts, so a second click while the key is still being read
    // meets the guard above.
    runs.isGenerating = true;
    isTestingAIConnection = true;
    aiStatus =
        typed.isEmpty() ? QStringLiteral("正在读取 API Key...") : QStringLiteral("正在使用当前输入 Key 测试连接...");
    // Emptied so that text found here after the key has been read must have been written in the
    // meantime; continueAIConnectionTest relies on that to explain a missing key.
    connectionTestResult = QString();
    // What is tested is the configuration as it stands now; a change while
    // the key is read or the request runs confirms nothing.
    const QString signature = aiConfigurationSignature();

    // The lambdas hold copies, because this function may have returned by the time the key
    // arrives. A typed key is used directly; otherwise resolveAPIKeyForRequest supplies one, and
    // an empty key is handled as a failed read.
    startTask(this, [this, typed, saveWarning, signature] {
        const auto withKey = [this, saveWarning, signature](const QString &key) {
            continueAIConnectionTest(key, saveWarning, signature);
        };
        if (!typed.isEmpty())
            withKey(typed);
        else
            resolveAPIKeyForRequest(withKey);
    });
}

// Second half of the test, entered with both flags up. It ends in one of three ways: no key, a
// configuration that changed, or a request whose outcome is recorded.
void AIProviderTopic::continueAIConnectionTest(const QString &key, const QString &saveWarning, const QString &signature)
{
    ShellTopic &shell = model().shell();
    AIRunsTopic &runs = model().aiRuns();
    if (key.isEmpty()) {
        runs.isGenerating = false;
        isTestingAIConnection = false;
        // The stored key was withheld because of the address, so the status names that origin and
        // connectionTestResult is left as it is.
        if (lastAPIKeyReadFailure == AIKeyReadFailure::declinedForOrigin) {
            aiStatus = QStringLiteral("已保存的 API Key 未发送到 ") + aiOriginLabel(aiBaseURLOrigin(baseURL()));
            shell.statusText = QStringLiteral("AI 连接测试未开始：已保存的 Key 未发送到新地址");
            return;
        }
        // What the key read left behind explains the failure better than a general text, so it is
        // kept. Mention of "钥匙串" in it selects the keyring status; with nothing left, the default
        // text begins with "需要配置：" and reads as needsConfiguration.
        const QString left = TextUnits::trimmed(connectionTestResult());
        aiStatus = left.contains(u"钥匙串") ? QStringLiteral("钥匙串无法读取 API Key")
                                            : QStringLiteral("请先填写或保存 API Key");
        connectionTestResult = left.isEmpty() ? QStringLiteral("需要配置：没有可用于测试的 API Key。请输入新 Key，"
                                                               "或确认当前配置已有可读取的已保存 Key。")
                                              : left;
        shell.statusText = QStringLiteral("AI 连接测试未开始：缺少可读取的 API Key");
        return;
    }
    // Compared before sending, so a key obtained for one configuration is not sent with another.
    // If the model was edited while the key was being read, the signatures differ and no request
    // is made.
    if (aiConfigurationSignature() != signature) {
        finishChangedConnectionTest();
        return;
    }
    // Built before the request, so it describes the key and settings at sending time. It is used
    // only if the test fails.
    const QString diagnostics = apiKeyDiagnosticsLine(key);
    aiStatus = QStringLiteral("正在测试连接...");
    // No timeout override is given here. The callback holds copies of key and texts, as it runs
    // after this function has returned.
    sendAIConnectionTest(
        key, std::nullopt, [this, key, saveWarning, signature, diagnostics](const ConnectionTestOutcome &outcome) {
            // Lowered before the outcome is looked at, so each return below leaves them down and
            // the state no longer reads as testing.
            model().aiRuns().isGenerating = false;
            isTestingAIConnection = false;
            // Only a passed test is compared again, since only that would store signatures. If the
            // model changed from A to B during the request, A's success must not confirm B.
            if (outcome && aiConfigurationSignature() != signature) {
                finishChangedConnectionTest();
                return;
            }
            if (outcome) {
                // Runs first because the success text needs the report it returns.
                const ProviderCompatibilityReport report = acceptPassedConnectionTest(key, *outcome);
                connectionTestResult = connectionTestSuccessText(*outcome, report, saveWarning, false);
                returnToAssistantAfterAIConfirmation();
                return;
            }
            const FailedConnectionTest failed = recordFailedConnectionTest(outcome.error(), diagnostics);
            model().shell().statusText =
                QStringLiteral("AI 连接测试失败：") + providerCompatibilityStatusLabel(failed.report.status);
        });
}

// Serves both checks in continueAIConnectionTest, before and after the request. The first arrives
// with the flags still up, so they are lowered here. Signatures from an earlier confirmation are
// not touched.
void AIProviderTopic::finishChangedConnectionTest()
{
    model().aiRuns().isGenerating = false;
    isTestingAIConnection = false;
    aiStatus = QStringLiteral("配置在测试期间已变更，请重新测试");
    connectionTestResult = QStringLiteral("需要配置：配置在测试期间已变更，请重新测试");
    model().shell().statusText = QStringLiteral("AI 连接测试未确认：配置在测试期间已变更");
}

// ---------------------------------------------------------------- texts

std::optional<QString> AIProviderTopic::aiConnectionFailureLine() const
{
    // "失败：" comes first, so the failure message is preferred to a keyring line that stands above
    // it in the text.
    return firstLineStartingWith(meaningfulLines(connectionTestResult()),
                                 {u"失败：", u"钥匙串", u"没有找到当前 API 配置"});
}

QString AIProviderTopic::aiConnectionSummary() const
{
    if (!onlineAIEnabled())
        return QStringLiteral("在线 AI 已关闭：本地写作可继续，需要 AI 时请启用。");
    if (!hasUsableAPIKey())
        return QStringLiteral("AI 未配置：可以继续本地写作，需要 AI 时再配置。");
    const AIConnectionTestState state = aiConnectionTestState();
    // aiConnectionTestState also returns failed for text with no known prefix. No failure line is
    // found in that case, and the general sentence is used.
    if (state == AIConnectionTestState::failed)
        return aiConnectionFailureLine().value_or(QStringLiteral("AI 连接测试失败：请展开详情查看服务商返回信息。"));
    if (state == AIConnectionTestState::succeeded && !isAIConnectionConfirmed())
        return QStringLiteral("AI 配置已变更：发送时会自动测试，也可以手动测试。");
    return QStringLiteral("AI 已配置但未确认：发送时会自动测试，也可以点“测试并继续”。");
}

QString AIProviderTopic::aiConnectionStateLine() const
{
    const AIConnectionTestState state = aiConnectionTestState();
    // Must precede the switch, which knows only the last result: a success whose signatures no
    // longer match would otherwise be shown as current.
    if (hasUsableAPIKey() && state == AIConnectionTestState::succeeded && !isAIConnectionConfirmed())
        return QStringLiteral("连接状态：配置已变更，需重新测试");
    switch (state) {
    case AIConnectionTestState::disabled:
        return QStringLiteral("连接状态：在线 AI 已关闭");
    case AIConnectionTestState::notTested:
        return QStringLiteral("连接状态：尚未测试");
    case AIConnectionTestState::testing:
        return QStringLiteral("连接状态：正在测试");
    case AIConnectionTestState::needsConfiguration:
        return QStringLiteral("连接状态：需要配置");
    case AIConnectionTestState::succeeded:
        return QStringLiteral("连接状态：最近一次测试成功");
    case AIConnectionTestState::failed:
        break;
    }
    return QStringLiteral("连接状态：最近一次测试失败");
}

// Picks one line in three steps: first a line with a known prefix, then the first line that
// mentions a key, token, quota or balance, and finally the endpoint explanation, which also serves
// when there is no result yet.
QString AIProviderTopic::aiConnectionHeadline() const
{
    if (!onlineAIEnabled())
        return QStringLiteral("启用在线 AI 后再保存或测试连接；本地写作不受影响。");
    const QStringList lines = meaningfulLines(connectionTestResult());
    if (const std::optional<QString> line = firstLineStartingWith(lines, {u"成功：", u"失败：", u"需要配置："}))
        return *line;
    for (const QString &line : lines) {
        // Only the last test ignores case: "invalidtoken" matches it, though the plain "Token"
        // test would miss it.
        if (line.contains(u"钥匙串") || line.contains(u"API Key") || line.contains(u"Token") ||
            line.contains(u"额度") || line.contains(u"余额") || line.contains(u"InvalidToken", Qt::CaseInsensitive))
            return line;
    }
    return aiEndpointExplanation();
}
