// Whether online AI may be used now, and with which key: the readiness
// gates every AI feature passes before it sends, their refusals, and the
// way between the assistant and the AI settings.

#include "ai/chat/ChatTopic.h"
#include "ai/gateway/ModelCall.h"
#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIConnectionPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/ProviderErrors.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "platform/Keychain.h"
#include "platform/UserPrompt.h"
#include "settings/SettingsNavigation.h"

// Keeps the key together with the id of the profile selected at this moment, so that
// rememberedAPIKey can withhold it from another profile. The text is trimmed first: " k1 " is kept
// as "k1".
void AIProviderTopic::rememberConfirmedAPIKey(const QString &key)
{
    m_confirmedAPIKey = TextUnits::trimmed(key);
    m_confirmedAPIKeyProfileID = selectedAIProfileID();
}

QString AIProviderTopic::rememberedAPIKey() const
{
    // Both conditions must hold. With a key remembered for profile A and profile B selected, the
    // answer is empty, and so it is for A itself once A is no longer listed as having a stored
    // key. Callers take the empty text as "look elsewhere".
    if (m_confirmedAPIKeyProfileID != selectedAIProfileID() || !isProfileListedWithAPIKey(selectedAIProfileID()))
        return QString();
    return m_confirmedAPIKey;
}

void AIProviderTopic::forgetConfirmedAPIKey()
{
    m_confirmedAPIKey.clear();
    m_confirmedAPIKeyProfileID.clear();
}

// Completes the round trip begun by openAIConfigurationFromAssistant, which sets the pending flag.
// Without that flag the method changes nothing, so a test started from settings opened another way
// does not move the writer.
void AIProviderTopic::returnToAssistantAfterAIConfirmation()
{
    ShellTopic &shell = model().shell();
    if (!shell.pendingAIConfigurationReturnToAssistant())
        return;
    // Cleared before the panel is shown, so one visit to the settings brings the writer back once
    // and a later successful test leaves the view alone.
    shell.pendingAIConfigurationReturnToAssistant = false;
    shell.showRightPanel(RightPanelMode::takeover, QString());
    shell.isRightPanelCollapsed = false;
    ChatTopic &chat = model().chat();
    // An input of spaces counts as blank and gets the invitation to ask a question; otherwise the
    // writer is told that the earlier text is still there to send.
    chat.aiChatStatus = TextUnits::isBlank(chat.aiChatInput())
                            ? QStringLiteral("AI 连接已确认；可以在右侧输入问题继续")
                            : QStringLiteral("AI 连接已确认；刚才的输入已保留，可继续发送");
    shell.statusText = QStringLiteral("AI 连接已确认，已回到右侧 AI");
}

// ---------------------------------------------------------------- refusals

namespace {

// The sentence every refusal ends with: what still works without AI.
const QString kLocalWork = QStringLiteral(" 本地写作、章节管理、资料库、备份和导出不受影响。");
// The advice after a keyring read that failed.
const QString kKeyringAdvice = QStringLiteral("请打开 AI 服务设置，重新输入 Key 后保存并测试；本地写作不受影响。");
// Starts with a space because it is appended directly to a reason sentence in
// refuseIfAIUnavailable.
const QString kNewKeyAdvice = QStringLiteral(" 输入新 Key 会替换旧 Key；暂不配置时不会影响本地写作。");
const QString kNoKeyReason = QStringLiteral("当前 API 配置没有可用 Key。");
const QString kOnlineOffReason = QStringLiteral("当前已关闭在线 AI。启用并通过连接测试后，AI 才会调用云端模型。");
const QString kDiskChanged = QStringLiteral("当前文件磁盘版本已变化，请先处理重新加载或未保存内容");

// The handler is optional for callers of the gates. Calling an empty std::function throws
// std::bad_function_call, so status lines meant for it go through this check.
void tell(const AIStatusHandler &handler, const QString &text)
{
    if (handler)
        handler(text);
}

} // namespace

bool AIProviderTopic::lastConnectionTestFailed() const
{
    // The last failure counts only while its text is still the one on display. If the failure text
    // was "F" and connectionTestResult has since become "G", this is false; with no recorded
    // failure it is false even when both texts are empty.
    return !m_failedConnectionTestResult.isEmpty() && m_failedConnectionTestResult == connectionTestResult();
}

// Common end of the gates' refusals: status texts, report, interaction event, workflow state, then
// the notice. A handler is called twice, first with the refusal's handlerText and last with the
// full notice from markAINotReady.
void AIProviderTopic::refuseAIRequest(const QString &operationName, const AIRefusal &refusal,
                                      const AIStatusHandler &handler)
{
    ShellTopic &shell = model().shell();
    // An absent optional leaves the current text in place for now. Both texts last only until the
    // end of this method, where markAINotReady writes its own aiStatus and statusText.
    if (refusal.aiStatus)
        aiStatus = *refusal.aiStatus;
    if (refusal.statusText)
        shell.statusText = *refusal.statusText;
    tell(handler, refusal.handlerText);

    const ProviderCompatibilityReport report = makeProviderCompatibilityReport(
        {}, refusal.errorText, refusal.reportStatus, refusal.fixSuggestion, refusal.networkFailure);
    storeProviderCompatibilityReport(report);
    // The detail goes into both the interaction event and the workflow record, so it is redacted
    // once here, before either of them receives it.
    const QString detail = Redactor::redact(report.detailText());
    AIRunsTopic &runs = model().aiRuns();
    runs.recordAIInteractionEvent(AIInteractionEventKind::waitingConfig, operationName + refusal.titleSuffix, detail,
                                  QStringLiteral("ProviderCompatibilityMatrix"), QString(), QString(), QString());
    runs.recordAIWorkflowNeedsConfiguration(operationName, detail, QString());
    // With reasonWithFix the advice comes from the finished report, not from the refusal, so the
    // notice shows the same suggestion as the stored report. For example, reason "R。" and report
    // advice "F" give "R。F".
    markAINotReady(operationName, refusal.reasonWithFix ? refusal.reason + report.fixSuggestion : refusal.reason,
                   handler);
}

void AIProviderTopic::markAINotReady(const QString &operationName, const QString &reason,
                                     const AIStatusHandler &handler)
{
    ChatTopic &chat = model().chat();
    // A new refusal withdraws an earlier "not now" answer. Code that wants to record a dismissal
    // must therefore do so after the refusal, as showAIConfigurationNeeded does.
    chat.assistantAIConfigurationDismissed = false;
    // Redaction covers the assembled sentence, because the reason can carry a provider's error
    // message. For operation "X" without a key the notice reads "X 需要 AI 连接；当前 API 配置没有可用 Key。"
    // followed by the local work sentence.
    const QString notice = Redactor::redact(operationName + QStringLiteral(" 需要 AI 连接；") + reason + kLocalWork);
    aiStatus = aiConnectionSummary();
    chat.aiChatStatus = notice;
    model().shell().statusText = QStringLiteral("AI 未就绪，本地功能可继续使用");
    tell(handler, notice);
}

// Both gates come here when the key is already confirmed, so no test request is sent. Remembering
// the key lets the next gate skip the keyring while rememberedAPIKey still accepts it.
void AIProviderTopic::acceptConfirmedKey(const QString &key)
{
    rememberConfirmedAPIKey(key);
    storeProviderCompatibilityReport(makeProviderCompatibilityReport());
}

// ---------------------------------------------------------------- the gates

bool AIProviderTopic::refuseIfAIUnavailable(const QString &operationName, const AIStatusHandler &handler)
{
    // This looks only at the switch and at whether a key is usable. It does not ask whether the
    // connection was confirmed, so passing here does not replace preflightOnlineAIRequest or
    // ensureAIConnectionReady.
    if (onlineAIEnabled() && hasUsableAPIKey())
        return false;
    AIRefusal refusal;
    // The switch decides which texts are used: with online AI off, the refusal speaks of the
    // switch even if a key is also missing. Only with it on is the missing key named.
    refusal.statusText = onlineAIEnabled() ? QStringLiteral("AI 未配置，本地写作可继续")
                                           : QStringLiteral("在线 AI 未启用，本地写作可继续");
    refusal.aiStatus = onlineAIEnabled() ? QStringLiteral("AI 未配置：请先填写 API Key")
                                         : QStringLiteral("在线 AI 已关闭：请先启用在线 AI");
    refusal.handlerText = *refusal.aiStatus;
    refusal.reportStatus = ProviderCompatibilityStatus::needsConfiguration;
    refusal.reason = onlineAIEnabled() ? kNoKeyReason : kOnlineOffReason;
    refusal.fixSuggestion = refusal.reason + kNewKeyAdvice;
    refusal.titleSuffix = QStringLiteral(" 等待 AI 配置");
    refuseAIRequest(operationName, refusal, handler);
    return true;
}

void AIProviderTopic::showAIConfigurationNeeded(const QString &operationName, const AIStatusHandler &handler)
{
    QString notice;
    // Wraps the caller's handler to keep the last line it was told. A refusal reports its short
    // text first and the full notice last, so the notice is what the question shows. Capturing by
    // reference works because the wrapper is used only during the call below.
    const AIStatusHandler noting = [&notice, &handler](const QString &text) {
        notice = text;
        tell(handler, text);
    };
    // The refusal is completed before the question is asked, so its report and events exist
    // whatever the writer answers. When AI is usable, no question appears.
    if (!refuseIfAIUnavailable(operationName, noting))
        return;
    const QString openSettings = QStringLiteral("打开 AI 服务");
    UserPrompt::Alert question;
    question.title = QStringLiteral("需要 AI 连接");
    question.message = notice;
    question.buttons = {openSettings, QStringLiteral("暂不配置，继续本地写作")};
    // Button 0 is the settings button, matching the order of the list above; another answer counts
    // as a dismissal. The dismissal is stored only now because the refusal has just reset that
    // flag.
    if (model().userPrompt().alert(question) == 0)
        openAIConfigurationFromAssistant();
    else
        model().chat().assistantAIConfigurationDismissed = true;
}

AIProviderTopic::AIRefusal AIProviderTopic::onlineAIOffRefusal()
{
    AIRefusal refusal;
    refusal.aiStatus = QStringLiteral("在线 AI 已关闭：请先启用在线 AI");
    refusal.statusText = QStringLiteral("在线 AI 未启用，本地功能可继续使用");
    refusal.handlerText = *refusal.aiStatus;
    refusal.reportStatus = ProviderCompatibilityStatus::needsConfiguration;
    refusal.titleSuffix = QStringLiteral(" 等待 AI 配置");
    refusal.reason = kOnlineOffReason;
    return refusal;
}

// Leaves aiStatus and statusText unset, so refuseAIRequest keeps the previous texts until
// markAINotReady replaces them. The gates use it when a save failed and the key in hand cannot be
// used regardless.
AIProviderTopic::AIRefusal AIProviderTopic::notSavedRefusal()
{
    AIRefusal refusal;
    refusal.handlerText = QStringLiteral("AI 配置保存失败，请检查设置");
    refusal.reportStatus = ProviderCompatibilityStatus::needsConfiguration;
    refusal.fixSuggestion = QStringLiteral("新 Key 保存失败时不会替换旧 Key。请重新输入或检查钥匙串权限后再测试。");
    refusal.titleSuffix = QStringLiteral(" 配置保存失败");
    refusal.reason = QStringLiteral("当前 API 配置无法保存，通常是钥匙串或配置字段异常。");
    return refusal;
}

// The caller supplies the status text because the two gates word it differently; the same text
// goes to the handler. The notice's reason is the shared kNoKeyReason.
AIProviderTopic::AIRefusal AIProviderTopic::noKeyRefusal(const QString &aiStatusText)
{
    AIRefusal refusal;
    refusal.aiStatus = aiStatusText;
    refusal.statusText = QStringLiteral("请检查 AI 服务设置");
    refusal.handlerText = aiStatusText;
    refusal.reportStatus = ProviderCompatibilityStatus::needsConfiguration;
    refusal.titleSuffix = QStringLiteral(" 等待 API Key");
    refusal.reason = kNoKeyReason;
    return refusal;
}

// Used when lastAPIKeyReadFailure is declinedForOrigin: a stored key exists, but the writer kept
// it from the current address. The label is built from the working copy's base URL, so this must
// run before that URL changes.
AIProviderTopic::AIRefusal AIProviderTopic::declinedOriginRefusal()
{
    AIRefusal refusal;
    refusal.aiStatus =
        QStringLiteral("已保存的 API Key 未发送到 ") + aiOriginLabel(aiBaseURLOrigin(baseURL()));
    refusal.statusText = QStringLiteral("API Key 未发送到新地址，AI 未发送");
    refusal.handlerText = *refusal.aiStatus;
    refusal.reportStatus = ProviderCompatibilityStatus::needsConfiguration;
    refusal.fixSuggestion = QStringLiteral("为新地址输入 Key 后保存，或在询问时选择发送已保存的 Key。");
    refusal.titleSuffix = QStringLiteral(" 等待 API Key");
    refusal.reason = savedKeyOriginRefusalReason();
    return refusal;
}

QString AIProviderTopic::keyForSynchronousRequest()
{
    // Reset first, because the caller reads this value when the key comes back empty. A refusal
    // left over from an earlier request would otherwise be reported as the cause of this one.
    lastAPIKeyReadFailure = AIKeyReadFailure::none;
    // Reading the field also applies a connection pack typed into it, which can change the base
    // URL and the model. It must come before the origin check below, which depends on the base
    // URL.
    const QString typed = apiKeyFieldConnectionPack().apiKey;
    if (!typed.isEmpty())
        return typed;
    // After a successful test or readiness check in this process, or the
    // start-up read of a restored confirmation, its key stands in for the
    // keyring, which this gate cannot wait for.
    if (const QString remembered = rememberedAPIKey(); !remembered.isEmpty())
        return keyClearedForCurrentOrigin(remembered, selectedAIProfileID());
    return typedAPIKeyOrSavedKeyHint();
}

// Answers at once with a key or nothing and sends no test itself. The order is switch, key, save,
// open file, confirmation; the first one that fails ends the gate.
std::optional<QString> AIProviderTopic::preflightOnlineAIRequest(const QString &operationName,
                                                                 const AIStatusHandler &handler)
{
    ShellTopic &shell = model().shell();
    if (!onlineAIEnabled()) {
        refuseAIRequest(operationName, onlineAIOffRefusal(), handler);
        return std::nullopt;
    }
    const QString key = keyForSynchronousRequest();
    // After the key: a key typed when asked for one counts as typed.
    const bool typed = currentTypedAPIKey().has_value();
    // An empty key has two causes that need different advice: the writer refused to send a stored
    // key to this address, or there is no key at hand.
    if (key.isEmpty()) {
        refuseAIRequest(operationName,
                        lastAPIKeyReadFailure == AIKeyReadFailure::declinedForOrigin
                            ? declinedOriginRefusal()
                            : noKeyRefusal(QStringLiteral("AI 未连接：请先配置 API Key")),
                        handler);
        return std::nullopt;
    }
    // Only a typed key is passed on for storing; a remembered one is saved configuration only. If
    // the save fails, the request can go on solely with a typed key whose shape and base URL show
    // no problem. For a remembered key, !typed alone ends the gate.
    if (!saveAIConfiguration(typed)) {
        if (!typed || !sendableKeyAndURL(key)) {
            refuseAIRequest(operationName, notSavedRefusal(), handler);
            return std::nullopt;
        }
        aiStatus = QStringLiteral("Key 保存未确认，本轮仍使用当前输入继续");
        shell.statusText = aiStatus();
        tell(handler, aiStatus());
    }
    // A changed file ends the gate with a status line and a handler call only. No refusal is
    // recorded, because the AI configuration is not the cause.
    if (!model().editor().checkDiskVersion(true, operationName)) {
        aiStatus = kDiskChanged;
        tell(handler, kDiskChanged);
        return std::nullopt;
    }
    if (isAIConnectionConfirmedForKey(key)) {
        acceptConfirmedKey(key);
        return key;
    }
    // Read before refuseAIRequest runs, then used for both the wording and the report status: a
    // recent failed test gives "unknown", while a configuration with no such failure gives
    // "needsConfiguration".
    const bool failed = lastConnectionTestFailed();
    const QString state =
        failed ? QStringLiteral("AI 未连接：最近一次连接测试失败") : QStringLiteral("AI 未连接：请先确认 AI 连接");
    AIRefusal refusal;
    refusal.aiStatus = state;
    refusal.statusText = QStringLiteral("请确认 AI 连接");
    refusal.handlerText = state;
    refusal.reportStatus =
        failed ? ProviderCompatibilityStatus::unknown : ProviderCompatibilityStatus::needsConfiguration;
    refusal.fixSuggestion = QStringLiteral("当前功能会调用 AI，必须先确认 Base URL、模型名和 API Key "
                                           "可用；输入新 Key 会在保存成功后替换旧 Key。");
    refusal.titleSuffix = QStringLiteral(" 等待连接确认");
    refusal.reason = state + QStringLiteral("。");
    // The notice then explains what must be confirmed. With no failed test it reads "AI 未连接：请先确认
    // AI 连接。" followed by the report's advice.
    refusal.reasonWithFix = true;
    refuseAIRequest(operationName, refusal, handler);
    return std::nullopt;
}

bool AIProviderTopic::sendableKeyAndURL(const QString &key) const
{
    // Both checks answer with a description of the problem, so an empty text means none was found.
    // They stand in for the successful save that did not happen.
    return apiKeyShapeProblem(key).isEmpty() && aiBaseURLCredentialProblem(baseURL()).isEmpty();
}

// Finds a key, then hands over to continueAIConnectionReadiness. The key may arrive during this
// call or later from the keyring, so callers must continue in `done` and not after the call.
void AIProviderTopic::ensureAIConnectionReady(const QString &operationName, AIStatusHandler handler,
                                              std::function<void(std::optional<QString>)> done)
{
    ShellTopic &shell = model().shell();
    if (!onlineAIEnabled()) {
        refuseAIRequest(operationName, onlineAIOffRefusal(), handler);
        done(std::nullopt);
        return;
    }
    // Raised while the key is sought. Paths that end the check lower it before they call `done`,
    // so a new early exit must do the same or the state stays "testing".
    isTestingAIConnection = true;
    lastAPIKeyReadFailure = AIKeyReadFailure::none;
    const QString typed = apiKeyFieldConnectionPack().apiKey;
    aiStatus = typed.isEmpty() ? QStringLiteral("正在读取本机钥匙串中的 API Key...")
                               : QStringLiteral("正在使用当前输入的 API Key 校验配置...");
    shell.statusText = aiStatus();
    tell(handler, aiStatus());

    // Typed when it is the key field's: also a key the writer typed when
    // asked for one for a new address.
    const auto withKey = [this, operationName, handler, done, profileID = selectedAIProfileID()](const QString &key) {
        // A key read for one profile never goes out with another one's address.
        if (selectedAIProfileID() != profileID) {
            isTestingAIConnection = false;
            refuseAIRequest(operationName, noConfirmationAfterChange(), handler);
            done(std::nullopt);
            return;
        }
        // An empty key never counts as typed. A stored key does not either while the field is
        // empty, so saving the configuration does not write it to the keyring again.
        continueAIConnectionReadiness(operationName, handler, done, key,
                                      !key.isEmpty() && currentTypedAPIKey() == key);
    };
    if (!typed.isEmpty()) {
        withKey(typed);
        return;
    }
    // The key of this process's last successful check needs no keyring read.
    if (const QString remembered = rememberedAPIKey(); !remembered.isEmpty()) {
        // The writer may refuse this address, which yields an empty key. That still goes through
        // withKey, so the refusal is reported in one place along with the other missing keys.
        withKey(keyClearedForCurrentOrigin(remembered, selectedAIProfileID()));
        return;
    }
    resolveAPIKeyForRequest(withKey);
}

void AIProviderTopic::continueAIConnectionReadiness(const QString &operationName, const AIStatusHandler &handler,
                                                    const std::function<void(std::optional<QString>)> &done,
                                                    const QString &key, bool typed)
{
    ShellTopic &shell = model().shell();
    // lastAPIKeyReadFailure separates the cases: none means no key was found, declinedForOrigin
    // means the writer held it back, and the remaining values mean that the keyring read failed or
    // timed out.
    if (key.isEmpty()) {
        isTestingAIConnection = false;
        if (lastAPIKeyReadFailure == AIKeyReadFailure::none) {
            refuseAIRequest(operationName, noKeyRefusal(QStringLiteral("AI 未配置：请先填写 API Key")), handler);
        } else if (lastAPIKeyReadFailure == AIKeyReadFailure::declinedForOrigin) {
            refuseAIRequest(operationName, declinedOriginRefusal(), handler);
        } else {
            // Holds the explanation shown when the read went wrong. It serves both as the reason
            // in the notice and, followed by a line break and the keyring advice, as the report's
            // suggestion.
            const QString left = connectionTestResult();
            AIRefusal refusal;
            refusal.aiStatus = (lastAPIKeyReadFailure == AIKeyReadFailure::timedOut
                                    ? QStringLiteral("钥匙串读取超时：本轮 AI 未发送")
                                    : QStringLiteral("钥匙串需要重新授权：本轮 AI 未发送")) +
                               QStringLiteral(" · ") + kKeyringAdvice;
            refusal.statusText = QStringLiteral("钥匙串未完成读取，AI 未发送；请重新保存 Key");
            refusal.handlerText = *refusal.aiStatus;
            refusal.reportStatus = ProviderCompatibilityStatus::needsConfiguration;
            refusal.fixSuggestion = left + u'\n' + kKeyringAdvice;
            refusal.titleSuffix = QStringLiteral(" 钥匙串未完成读取");
            refusal.reason = left;
            refuseAIRequest(operationName, refusal, handler);
        }
        done(std::nullopt);
        return;
    }

    aiStatus = QStringLiteral("正在校验 AI 配置...");
    shell.statusText = aiStatus();
    tell(handler, aiStatus());
    QString saveWarning;
    // Follows the same rule as the synchronous gate: a failed save stops the request unless the
    // key was typed and both key and address pass their checks. Here the warning is kept and added
    // to the success text of the test.
    if (!saveAIConfiguration(typed)) {
        if (!typed || !sendableKeyAndURL(key)) {
            isTestingAIConnection = false;
            refuseAIRequest(operationName, notSavedRefusal(), handler);
            done(std::nullopt);
            return;
        }
        saveWarning = QStringLiteral("保存提示：本轮已使用当前输入 Key 测试/发送，但 Key "
                                     "尚未确认写入钥匙串；重启后请重新保存。");
    }
    if (!model().editor().checkDiskVersion(true, operationName)) {
        isTestingAIConnection = false;
        aiStatus = kDiskChanged;
        tell(handler, kDiskChanged);
        done(std::nullopt);
        return;
    }
    // An already confirmed key ends the check here, without a test request. This comes after
    // saving, so the decision concerns the configuration that was just stored.
    if (isAIConnectionConfirmedForKey(key)) {
        isTestingAIConnection = false;
        acceptConfirmedKey(key);
        done(key);
        return;
    }

    const QString announce = lastConnectionTestFailed() ? QStringLiteral("正在重新测试 AI 连接，成功后继续发送")
                                                        : QStringLiteral("正在确认 AI 连接，成功后继续发送");
    aiStatus = announce;
    shell.statusText = announce;
    tell(handler, announce);
    const QString diagnostics = apiKeyDiagnosticsLine(key);
    // Taken just before the test starts and compared when it answers. It detects edits made while
    // the request was under way, which would make the result say nothing about the current
    // settings.
    const QString signature = aiConfigurationSignature();
    // Marks the run as busy during the test. The completion callback clears it before looking at
    // the outcome, so success, failure and a changed configuration all release it.
    model().aiRuns().isGenerating = true;
    isTestingAIConnection = true;
    aiStatus = operationName + QStringLiteral(" 正在测试 AI 连接...");
    shell.statusText = QStringLiteral("正在测试 AI 连接，成功后继续发送");
    tell(handler, shell.statusText());

    sendAIConnectionTest(key, automaticConnectionTestTimeoutSeconds,
                         [this, operationName, handler, done, key, saveWarning, diagnostics,
                          signature](const ConnectionTestOutcome &outcome) {
                             // The callback may run after this method has returned, so the topics
                             // are fetched again through the model, while the key, handler and
                             // texts were captured by value.
                             ShellTopic &shellNow = model().shell();
                             AIRunsTopic &runs = model().aiRuns();
                             runs.isGenerating = false;
                             isTestingAIConnection = false;
                             // Only a passed test is held to the signature. A failed one is
                             // reported as a failure below, even if the configuration changed
                             // meanwhile.
                             if (outcome && aiConfigurationSignature() != signature) {
                                 // The key was confirmed for another configuration than the
                                 // one the request would now go out with.
                                 finishChangedConnectionTest();
                                 refuseAIRequest(operationName, noConfirmationAfterChange(), handler);
                                 done(std::nullopt);
                                 return;
                             }
                             if (outcome) {
                                 // The confirmation is recorded before `done` receives the key, so
                                 // the caller's request starts with the key and answering endpoint
                                 // already confirmed.
                                 const ProviderCompatibilityReport report = acceptPassedConnectionTest(key, *outcome);
                                 runs.recordAIInteractionEvent(
                                     AIInteractionEventKind::running, operationName + QStringLiteral(" 已确认 AI 连接"),
                                     Redactor::redact(report.detailText()),
                                     QStringLiteral("ProviderCompatibilityMatrix"), QString(), QString(), QString());
                                 connectionTestResult = connectionTestSuccessText(*outcome, report, saveWarning, true);
                                 tell(handler, QStringLiteral("AI 连接已确认，继续发送"));
                                 shellNow.statusText = QStringLiteral("AI 连接已确认，继续发送");
                                 done(key);
                                 return;
                             }
                             // Clears the confirmation and yields the message and report used
                             // below. That report is already stored, so this path records its
                             // event and notice directly instead of going through refuseAIRequest,
                             // which would build and store another.
                             const FailedConnectionTest failed =
                                 recordFailedConnectionTest(outcome.error(), diagnostics);
                             const QString detail = Redactor::redact(failed.report.detailText());
                             runs.recordAIInteractionEvent(AIInteractionEventKind::waitingConfig,
                                                           operationName + QStringLiteral(" 连接测试失败"), detail,
                                                           QStringLiteral("ProviderCompatibilityMatrix"), QString(),
                                                           QString(), QString());
                             tell(handler, QStringLiteral("AI 连接测试失败：") + failed.message);
                             shellNow.statusText = QStringLiteral("AI 连接测试失败，请检查 AI 服务设置");
                             runs.recordAIWorkflowNeedsConfiguration(operationName, detail, QString());
                             // Comes last because it replaces the status texts set above. The
                             // handler has then heard the short failure line first and the full
                             // notice, with the report's advice, second.
                             markAINotReady(operationName,
                                            QStringLiteral("自动连接测试失败：") + failed.message +
                                                QStringLiteral("。") + failed.report.fixSuggestion,
                                            handler);
                             done(std::nullopt);
                         });
}

// Serves two moments: the profile changed before the key arrived, or the configuration changed
// during the test. The handler is given whatever connectionTestResult holds when this is called;
// in the second case finishChangedConnectionTest has run before it.
AIProviderTopic::AIRefusal AIProviderTopic::noConfirmationAfterChange()
{
    AIRefusal refusal;
    refusal.handlerText = connectionTestResult();
    refusal.reportStatus = ProviderCompatibilityStatus::needsConfiguration;
    refusal.titleSuffix = QStringLiteral(" 等待连接确认");
    refusal.reason = QStringLiteral("配置在测试期间已变更，请重新测试。");
    return refusal;
}

// ---------------------------------------------------------------- the assistant and web search

void AIProviderTopic::openAIConfigurationFromAssistant()
{
    ChatTopic &chat = model().chat();
    ShellTopic &shell = model().shell();
    chat.assistantAIConfigurationDismissed = false;
    openSettingsPage(model(), SettingsPage::ai);
    // This flag is what returnToAssistantAfterAIConfirmation looks for after a successful test.
    // Opening the settings without it leaves the writer there.
    shell.pendingAIConfigurationReturnToAssistant = true;
    chat.aiChatStatus = QStringLiteral("已打开 AI 服务设置；保存并测试连接后会回到右侧 AI");
    shell.statusText = QStringLiteral("请在设置里配置并测试 AI 连接");
}

QString AIProviderTopic::braveSearchAPIKeyForRequest()
{
    const QString typed = TextUnits::trimmed(braveSearchAPIKey());
    // A key in the field wins and spares the keyring read. A field of spaces is empty after
    // trimming and falls through to the stored key.
    if (!typed.isEmpty())
        return typed;
    // This read is made directly and its result awaited, unlike the timed background read for the
    // AI key. An outcome other than a value, or a stored blank text, ends as an empty answer.
    const AIKeyReadOutcome outcome =
        model().keychain().readKeychainSecret(KeychainItems::braveSearchService(), KeychainItems::braveSearchAccount());
    const QString stored = outcome.kind == AIKeyReadOutcome::Kind::value ? TextUnits::trimmed(outcome.text) : QString();
    if (!stored.isEmpty()) {
        // The redactor learns the key before it is copied into the field. From then on the field
        // holds it, so the next call returns at the check above without reading the keyring.
        Redactor::rememberSecret(stored);
        braveSearchAPIKey = stored;
        webSearchConfigStatus = webSearchStatusLine();
    }
    return stored;
}
