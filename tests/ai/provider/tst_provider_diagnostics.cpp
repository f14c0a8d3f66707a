/*
 * Checks how a provider configuration and an error text become a verdict, a list of findings and a
 * sentence for the writer. Record tests work on one fixed report and compare its summary, detail
 * and JSON; diagnostic tests fill an AIProviderTopic and ask it for a report; message tests call
 * the classifying functions directly. Many rows match more than one rule, so they pin which rule
 * wins as much as what each rule says. The last test is the exception to this pure checking:
 * describing an error there also changes the state of the running request.
 */
#include <QTest>

#include "ai/gateway/GatewayError.h"
#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/ProviderCompatibility.h"
#include "ai/provider/ProviderErrors.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "support/RuntimeFixture.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

// The compatibility report of a configuration, its texts and JSON form, and
// the writer's sentence for a failed model request.
namespace {

using Verdict = ProviderCompatibilityStatus;

// Fills every member with a visible value, so that a text or JSON key that gets dropped shows up.
// Tests clear single members of their own copy.
ProviderCompatibilityReport sampleReport()
{
    ProviderCompatibilityReport report;
    report.preset = AIProviderPreset::deepSeek;
    report.baseURL = u"https://api.deepseek.com/v1"_s;
    report.modelName = u"deepseek-chat"_s;
    report.status = Verdict::compatible;
    // These values are positional, so reordering the capability's members would shift them without
    // a compile error wherever the types still fit.
    report.endpointCapability = {false, true, false, u"/chat/completions"_s, {u"说明"_s}};
    report.keySource = u"当前鉴权来源：Norvelle 钥匙串"_s;
    report.modelHint = u"DeepSeek 常见模型名是 deepseek-chat / deepseek-reasoner。"_s;
    report.checks = {u"DeepSeek Host 已匹配"_s};
    report.fixSuggestion = u"当前组合已通过自动测试。"_s;
    report.updatedAt = u"2025-05-01 12:00"_s;
    return report;
}

// Member order matters: the tests build this with braces, and those that leave out the last two
// get a present key and online AI.
struct Configuration {
    AIProviderPreset preset;
    QString baseURL;
    QString model;
    bool key = true;
    bool online = true;
};

// Unlike inference from the URL, the preset is set outright and last, so a row can pair a preset
// with a host that does not belong to it.
void configure(AIProviderTopic &ai, const Configuration &c)
{
    ai.onlineAIEnabled = c.online;
    ai.baseURL = c.baseURL;
    ai.modelName = c.model;
    ai.apiKey = c.key ? u"sk-test-Diagnostics0123456789abcd"_s : QString();
    ai.selectedAIProviderPreset = c.preset;
}

} // namespace

// Lets the test tables carry these enums as column values. The macro has to stand outside any
// namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(AIProviderPreset)

class TestProviderDiagnostics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- the records

    void summaryAndDetail()
    {
        ProviderCompatibilityReport report = sampleReport();
        QCOMPARE(report.summaryLine(),
                 u"Provider：DeepSeek · 兼容 · 模型：deepseek-chat · endpoint：/chat/completions"_s);
        // The detail is built from the summary plus one line for each of URL, key source, model
        // hint, checks and advice, in this order.
        QCOMPARE(report.detailText(), report.summaryLine() + u"\nBase URL：https://api.deepseek.com/v1"_s +
                                          u"\n当前鉴权来源：Norvelle 钥匙串\n"_s + report.modelHint +
                                          u"\n检查：DeepSeek Host 已匹配\n建议：当前组合已通过自动测试。"_s);

        // An empty model and an endpoint of blanks both take their label and separator with them,
        // which leaves just the provider and the verdict in the summary.
        report.modelName.clear();
        report.endpointCapability.confirmedEndpointPath = u"  "_s;
        QCOMPARE(report.summaryLine(), u"Provider：DeepSeek · 兼容"_s);

        // Blank lines disappear; one empty check still keeps its prefix.
        report.keySource = u"   "_s;
        report.fixSuggestion = u"  "_s;
        // A list holding one empty string is not an empty list: the prefix for checks is printed
        // with nothing after it. Clearing the list, further down, removes the line.
        report.checks = {QString()};
        report.baseURL.clear();
        // Of the six parts, URL, key source and advice are now blank and vanish, so three lines
        // remain: summary, model hint and the bare prefix.
        QCOMPARE(report.detailText(), u"Provider：DeepSeek · 兼容\n"_s + report.modelHint + u"\n检查："_s);
        report.checks.clear();
        QVERIFY(!report.detailText().contains(u"检查："_s));
    }

    void reportJson_data()
    {
        // Each row changes one key of the encoded sample and says whether the result still
        // decodes. The rows pin a strict decoder: no defaults for missing members and no tolerance
        // for nearly right enum values.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: removed
        QTest::addColumn<bool>("decodes");
        QTest::newRow("as written") << u"status"_s << QJsonValue(u"compatible"_s) << true;
        QTest::newRow("without updatedAt") << u"updatedAt"_s << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("status with a trailing space") << u"status"_s << QJsonValue(u"compatible "_s) << false;
        // The label shown to the user is not the stored value: "compatible" decodes, its Chinese
        // label does not.
        QTest::newRow("status by its label") << u"status"_s << QJsonValue(u"兼容"_s) << false;
        QTest::newRow("preset with a trailing space") << u"preset"_s << QJsonValue(u"DeepSeek "_s) << false;
        // The nested object lacks just its notes, and that is enough to reject the whole report.
        QTest::newRow("capability without notes") << u"endpointCapability"_s
                                                  << QJsonValue(QJsonObject{{u"supportsResponses"_s, false},
                                                                            {u"supportsChatCompletions"_s, true},
                                                                            {u"supportsStreaming"_s, false},
                                                                            {u"confirmedEndpointPath"_s, u""_s}})
                                                  << false;
    }

    void reportJson()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        QJsonObject object = json::toJsonValue(sampleReport())->toObject();
        // Ten keys for ten members. A new member changes this number, and since decoding is
        // strict, reports stored earlier would then need thought as well.
        QCOMPARE(object.size(), 10);
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        auto decoded = json::fromJsonValue<ProviderCompatibilityReport>(object);
        QCOMPARE(bool(decoded), decodes);
        // The decoded value may be read just when decoding succeeded, so the comparison sits
        // behind the flag.
        if (decodes)
            QCOMPARE(*decoded, sampleReport());
    }

    void interactionLogKeepsTheReport()
    {
        AIInteractionKernelState state;
        // Puts the report inside the interaction state, the form in which the log keeps it, and
        // expects the round trip to give back an equal state.
        state.lastProviderReport = sampleReport();
        auto decoded = json::fromJsonValue<AIInteractionKernelState>(*json::toJsonValue(state));
        QVERIFY(decoded);
        QCOMPARE(*decoded, state);
        // Without a report the key is left out of the object altogether, not written as null.
        QVERIFY(!json::toJsonValue(AIInteractionKernelState{})->toObject().contains(u"lastProviderReport"_s));
    }

    // ---- diagnostics

    void report_data()
    {
        // The first five columns fill a Configuration, the next two are the failure being
        // diagnosed, and the last two are the expected verdict and findings. Findings are compared
        // in order, so they must be listed sorted.
        QTest::addColumn<AIProviderPreset>("preset");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("network");
        QTest::addColumn<Verdict>("status");
        QTest::addColumn<QStringList>("checks");

        const QString openAI = u"https://api.openai.com/v1"_s;
        QTest::newRow("official OpenAI") << AIProviderPreset::openAI << openAI << u"gpt-5.2"_s << true << true
                                         << QString() << false << Verdict::compatible
                                         << QStringList{u"OpenAI 官方 Host 已匹配"_s};
        // A key is present and online AI is on, so the foreign host alone decides the verdict.
        QTest::newRow("OpenAI preset on another host")
            << AIProviderPreset::openAI << u"https://proxy.example.com/v1"_s << u"gpt-5.2"_s << true << true
            << QString() << false << Verdict::modelMismatch << QStringList{u"OpenAI 预设通常应使用 api.openai.com"_s};
        // Both findings are listed, but the missing key outranks the foreign host in the verdict.
        QTest::newRow("another host without a key keeps needsConfiguration")
            << AIProviderPreset::openAI << u"https://proxy.example.com/v1"_s << u"gpt-5.2"_s << false << true
            << QString() << false << Verdict::needsConfiguration
            << QStringList{u"OpenAI 预设通常应使用 api.openai.com"_s, u"当前配置没有可用 API Key"_s};
        // The host matches, yet a model name without a vendor part and slash in front is reported
        // as a mismatch.
        QTest::newRow("OpenRouter model without a prefix")
            << AIProviderPreset::openRouter << u"https://openrouter.ai/api/v1"_s << u"gpt-5.2"_s << true << true
            << QString() << false << Verdict::modelMismatch
            << QStringList{u"OpenRouter Host 已匹配"_s, u"OpenRouter 模型名缺少供应商前缀"_s};
        // Same model as in the row before, but with online AI off the verdict becomes
        // needsConfiguration and the prefix finding is not listed.
        QTest::newRow("OpenRouter with online AI off")
            << AIProviderPreset::openRouter << u"https://openrouter.ai/api/v1"_s << u"gpt-5.2"_s << true << false
            << QString() << false << Verdict::needsConfiguration
            << QStringList{u"OpenRouter Host 已匹配"_s, u"在线 AI 当前关闭"_s};
        QTest::newRow("local host ending in .local")
            << AIProviderPreset::localCompatible << u"http://studio.local:1234/v1"_s << u"qwen"_s << true << true
            << QString() << false << Verdict::compatible << QStringList{u"本地 OpenAI-compatible Host 已匹配"_s};
        // An unexpected host is milder here than for the OpenAI preset: the hint is listed, but
        // the verdict stays compatible.
        QTest::newRow("local preset on a LAN address")
            << AIProviderPreset::localCompatible << u"http://192.168.1.5:1234/v1"_s << u"qwen"_s << true << true
            << QString() << false << Verdict::compatible
            << QStringList{u"本地兼容预设通常指向 localhost / 127.0.0.1"_s};
        // The sort goes by character code, so Latin text comes before Chinese: "Base", then
        // "OpenAI", then the empty model.
        QTest::newRow("blank URL and model, sorted")
            << AIProviderPreset::openAI << u"  "_s << u"  "_s << true << true << QString() << false
            << Verdict::needsConfiguration
            << QStringList{u"Base URL 不是有效地址"_s, u"OpenAI 预设通常应使用 api.openai.com"_s, u"模型名为空"_s};
        // The text contains both codes. The quota rule is tried first, so 401 adds neither a
        // verdict nor a finding.
        QTest::newRow("429 and 401: quota first")
            << AIProviderPreset::custom << u"https://llm.example.com/v1"_s << u"m"_s << true << true
            << u"HTTP 429 … 401"_s << false << Verdict::quotaOrRateLimited
            << QStringList{u"服务返回额度不足或限流"_s, u"自定义 OpenAI-compatible 服务"_s};
        // "response" must not be taken for the endpoint name "responses". No rule matches, so the
        // error yields unknown and adds no finding.
        QTest::newRow("response, not responses")
            << AIProviderPreset::custom << u"https://llm.example.com/v1"_s << u"m"_s << true << true
            << u"bad response body"_s << false << Verdict::unknown << QStringList{u"自定义 OpenAI-compatible 服务"_s};
        // The two kinds of evidence combine: the missing key stays in the findings while the
        // provider's 401 decides the verdict. The next row shows that an unrecognised text leaves
        // the verdict as it was.
        QTest::newRow("a matching error overrides needsConfiguration")
            << AIProviderPreset::custom << u"https://llm.example.com/v1"_s << u"m"_s << false << true
            << u"HTTP 401 Unauthorized"_s << false << Verdict::authFailed
            << QStringList{u"当前配置没有可用 API Key"_s, u"服务返回鉴权失败"_s, u"自定义 OpenAI-compatible 服务"_s};
        QTest::newRow("an unmatched error keeps needsConfiguration")
            << AIProviderPreset::custom << u"https://llm.example.com/v1"_s << u"m"_s << false << true << u"odd"_s
            << false << Verdict::needsConfiguration
            << QStringList{u"当前配置没有可用 API Key"_s, u"自定义 OpenAI-compatible 服务"_s};
        // The one row with the network flag set. The failure arrives as an already translated
        // sentence, so the flag tells the diagnosis what kind it was.
        QTest::newRow("a refused connection in Chinese")
            << AIProviderPreset::custom << u"http://127.0.0.1:9/v1"_s << u"m"_s << true << true
            << u"AI 暂时连不上服务器；本地功能不受影响。"_s << true << Verdict::networkFailed
            << QStringList{u"网络连接失败或服务不可达"_s, u"自定义 OpenAI-compatible 服务"_s};
        QTest::newRow("a model named in a 404")
            << AIProviderPreset::deepSeek << u"https://api.deepseek.com/v1"_s << u"deepseek-chat"_s << true << true
            << u"HTTP 404: model does not exist"_s << false << Verdict::modelMismatch
            << QStringList{u"DeepSeek Host 已匹配"_s, u"服务返回模型或路径不存在"_s};
    }

    void report()
    {
        QFETCH(AIProviderPreset, preset);
        QFETCH(QString, baseURL);
        QFETCH(QString, model);
        QFETCH(bool, key);
        QFETCH(bool, online);
        QFETCH(QString, error);
        QFETCH(bool, network);
        QFETCH(Verdict, status);
        QFETCH(QStringList, checks);

        // Fixed before the app exists and released after it is gone. The single-digit hour and
        // minute, 9:07, show that the report pads them to 09:07.
        Clock::Override clock(QDateTime(QDate(2025, 5, 1), QTime(9, 7)));
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        configure(ai, {preset, baseURL, model, key, online});
        // The empty arguments leave endpoint path, verdict and advice to the topic, so the row
        // tests what it works out by itself.
        const ProviderCompatibilityReport report = ai.makeProviderCompatibilityReport({}, error, {}, {}, network);
        QCOMPARE(report.status, status);
        QCOMPARE(report.checks, checks);
        QCOMPARE(report.preset, preset);
        QCOMPARE(report.updatedAt, u"2025-05-01 09:07"_s);
        QVERIFY(!report.endpointCapability.supportsStreaming);
        QVERIFY(report.endpointCapability.supportsChatCompletions);
        // The note is the topic's own explanation, compared with a live call; its wording is
        // pinned in endpointExplanation.
        QCOMPARE(report.endpointCapability.notes, QStringList{ai.aiEndpointExplanation()});
        QVERIFY(!report.fixSuggestion.isEmpty());
    }

    void reportEndpointAndAdvice()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        // The URL lacks its version path and the model has blanks around it. The report must show
        // both in the form used for requests: "/v1" appended and the name trimmed.
        configure(ai, {AIProviderPreset::deepSeek, u"https://api.deepseek.com"_s, u" deepseek-chat "_s});
        ProviderCompatibilityReport report = ai.makeProviderCompatibilityReport();
        QCOMPARE(report.baseURL, u"https://api.deepseek.com/v1"_s);
        QCOMPARE(report.modelName, u"deepseek-chat"_s);
        // With no error and no confirmed endpoint the advice promises a test on sending. Once a
        // path is confirmed, below, it changes to a success.
        QCOMPARE(report.fixSuggestion, u"发送时会自动测试；成功后记录实际 endpoint。"_s);
        QCOMPARE(report.keySource, u"当前鉴权来源：新输入（本轮优先使用，并尝试保存）"_s);
        QVERIFY(!report.endpointCapability.supportsResponses);

        // The confirmed path stands in for a missing one.
        ai.lastConfirmedAIEndpointPath = u" /responses "_s;
        report = ai.makeProviderCompatibilityReport();
        QCOMPARE(report.endpointCapability.confirmedEndpointPath, u"/responses"_s);
        // Support for this endpoint follows from the confirmed path: it was false a few lines
        // above and becomes true with the path alone.
        QVERIFY(report.endpointCapability.supportsResponses);
        QCOMPARE(report.fixSuggestion, u"当前组合已通过自动测试。"_s);

        // What the caller passes wins over what the topic knows: this path replaces the confirmed
        // "/responses", and the advice is kept as given, blanks included.
        report = ai.makeProviderCompatibilityReport(u"/chat/completions"_s, {}, Verdict::needsConfiguration,
                                                    u"  先保存  "_s);
        QCOMPARE(report.status, Verdict::needsConfiguration);
        QCOMPARE(report.fixSuggestion, u"  先保存  "_s);
        QCOMPARE(report.endpointCapability.confirmedEndpointPath, u"/chat/completions"_s);
    }

    void endpointExplanation()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        // The trailing slash must not double up in the addresses shown, which continue directly
        // with "/responses" and "/chat/completions".
        configure(ai, {AIProviderPreset::openAI, u"https://api.openai.com/v1/"_s, u"gpt-5.2"_s});
        QCOMPARE(ai.aiEndpointExplanation(), u"测试会先请求 https://api.openai.com/v1/responses；若服务商不支持，"
                                             u"会自动回退到 https://api.openai.com/v1/chat/completions。"_s);
        // An address without a scheme is shown with https. With a confirmed path the text also
        // changes from a plan with a fallback to the one endpoint that will be tried first.
        configure(ai, {AIProviderPreset::custom, u"llm.example.com/v1"_s, u"m"_s});
        ai.lastConfirmedAIEndpointPath = u"/chat/completions"_s;
        QCOMPARE(ai.aiEndpointExplanation(),
                 u"当前已确认 endpoint：/chat/completions。自定义/OpenAI-compatible 服务会优先请求 "
                 u"https://llm.example.com/v1/chat/completions，避免不兼容 /responses 的服务商返回误导错误。"_s);
    }

    void openAIHostCanPointAtALocalServer()
    {
        // The baseline: without the override this address counts as a local service.
        QCOMPARE(inferAIProviderPreset(u"http://127.0.0.1:8080/v1"_s), AIProviderPreset::localCompatible);
        {
            // The override lasts as long as this object, hence the inner braces. It replaces the
            // official host and does not add a second one, so the default URL stops being official
            // meanwhile.
            OpenAIAPIHostOverride host(u"127.0.0.1"_s);
            QCOMPARE(inferAIProviderPreset(u"http://127.0.0.1:8080/v1"_s), AIProviderPreset::openAI);
            QVERIFY(isOfficialOpenAIEndpoint(AIProviderPreset::openAI, u"http://127.0.0.1:8080/v1"_s));
            QVERIFY(!isOfficialOpenAIEndpoint(AIProviderPreset::openAI, openAIDefaultBaseURL()));
        }
        // The default host counts again once the override has gone out of scope; one that leaked
        // would disturb the tests that follow.
        QVERIFY(isOfficialOpenAIEndpoint(AIProviderPreset::openAI, openAIDefaultBaseURL()));
    }

    // ---- error messages

    void errorMessage_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        // The blanks are deliberate test data: the SSL row expects the URL back exactly as passed,
        // without trimming.
        const QString base = u" https://api.example.com/v1 "_s;
        // This prefix and the next three end by introducing the raw text, so their rows expect the
        // prefix plus the unchanged description.
        const QString quota =
            u"额度或限流问题：服务商返回余额不足、额度不足或请求过快。请检查服务商余额/套餐/模型权限，"
            u"或切换另一组 API 配置。原始信息："_s;
        const QString auth = u"认证失败：服务商明确返回 Key/Token 无效、过期或无权限。请重新输入新 Key "
                             u"并保存后再测试。原始信息："_s;
        const QString tokens = u"参数兼容问题：服务商不接受当前 token 上限参数。Norvelle 会自动改用 chat/completions "
                               u"兼容参数重试；如果仍失败，请检查模型是否支持 OpenAI-compatible 协议。原始信息："_s;
        const QString denied = u"认证或访问被拒绝：Key、服务商权限、模型权限或服务商风控可能有问题。原始信息："_s;
        QTest::newRow("429 with rate limit")
            << u"API 返回 HTTP 429：Rate limit reached"_s << quota + u"API 返回 HTTP 429：Rate limit reached"_s;
        // The text complains about both balance and key. Quota is checked first, so the user is
        // not told to replace a working key.
        QTest::newRow("quota before a key complaint")
            << u"余额不足 invalid api key"_s << quota + u"余额不足 invalid api key"_s;
        QTest::newRow("401 with unauthorized") << u"HTTP 401: Unauthorized"_s << auth + u"HTTP 401: Unauthorized"_s;
        // A status code alone gives the softer sentence about denied access; the firm one about an
        // invalid key also needs words such as "Unauthorized", as in the row above.
        QTest::newRow("bare 403") << u"HTTP 403: nope"_s << denied + u"HTTP 403: nope"_s;
        QTest::newRow("max_tokens unsupported") << u"HTTP 400: Unsupported parameter: 'max_tokens'"_s
                                                << tokens + u"HTTP 400: Unsupported parameter: 'max_tokens'"_s;
        // The parameter our request named is not the provider's complaint.
        const QString afterFallback = u"API 返回 HTTP 401：endpoint=/v1/chat/completions "
                                      u"tokenParameter=max_completion_tokens body={\"error\":\"bad key\"}"_s;
        QTest::newRow("401 after the fallback") << afterFallback << denied + afterFallback;
        // The counterpart: here the body itself complains about the parameter, so the token
        // sentence applies although the request's own parameter is named too.
        const QString namedByProvider = u"API 返回 HTTP 400：endpoint=/v1/chat/completions tokenParameter=max_tokens "
                                        u"body=Unsupported parameter: max_completion_tokens"_s;
        QTest::newRow("parameter named by the provider") << namedByProvider << tokens + namedByProvider;
        // Although the text holds a 403, the more specific code wins, and the sentence replaces
        // the original instead of quoting it.
        QTest::newRow("Cloudflare 1010") << u"HTTP 403: error code: 1010"_s
                                         << u"服务商返回 Cloudflare 1010：地址已连通，但服务商拦截了 API 请求。请确认 "
                                            u"Base URL 是否是服务商提供的“API 地址”，不是官网地址。"_s;
        QTest::newRow("SSL in any case") << u"TLS: SsL handshake failed"_s
                                         << u"SSL 错误：通常是 Base URL 拼错、代理证书异常，或地址不是 API 服务。"
                                            u"当前 Base URL："_s +
                                                base;
        // The SSL rule looks for those letters in any case. A certificate message without them
        // passes through unchanged.
        QTest::newRow("certificate without the three letters") << u"certificate expired"_s << u"certificate expired"_s;
        // The sentence speaks of the path and drops the model wording. The report table treats a
        // similar text as a model mismatch, so the two classifications must be kept apart.
        QTest::newRow("model not found as 404")
            << u"HTTP 404: model not found"_s
            << u"404：地址能连上，但这个服务商可能不支持当前接口路径。Norvelle 已尝试 Responses 和 chat/completions；"
               u"仍失败说明 Base URL 可能不是 API 地址。"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void errorMessage()
    {
        QFETCH(QString, description);
        QFETCH(QString, message);
        // The same text serves as both of the first two arguments, so the rows do not distinguish
        // between them.
        QCOMPARE(providerErrorMessage(description, description, u" https://api.example.com/v1 "_s), message);
    }

    void networkFailuresUseTheNetworkSentence()
    {
        // The 15 given here is the number of seconds printed in the sentence below.
        const GatewayError timeout(TransferError::timeout(TransferError::Limit::idle, 15));
        QCOMPARE(providerErrorMessage(timeout, QString()),
                 u"AI 请求超时：15 秒内没有收到服务器的数据。Norvelle 已停止等待，避免界面长时间卡住。"_s);
        QVERIFY(isNetworkFailure(timeout));
        // The English text handed in does not reach the writer; the kind of error selects the
        // sentence.
        const GatewayError refused(
            TransferError::fromNetworkError(QNetworkReply::ConnectionRefusedError, u"Connection refused"_s));
        QCOMPARE(providerErrorMessage(refused, QString()), u"AI 暂时连不上服务器；本地功能不受影响。"_s);
        // A 500 is an answer from a server, so it is no network failure, and with no rule
        // matching, its own display text is returned.
        const GatewayError http(AIError::httpError(500, u"boom"_s));
        QVERIFY(!isNetworkFailure(http));
        QCOMPARE(providerErrorMessage(http, QString()), http.displayText());
    }

    // describeAIProviderError receives no request id. It settles whichever request is active, so
    // calling it for its text alone would end a running request.
    void describingAnErrorEndsTheActiveRequest()
    {
        RuntimeFixture runtime;
        AIProviderTopic &ai = runtime.vault.model().aiProvider();
        const QString id = runtime.prepare(AIModelRuntimePurpose::quickChat, u"AI 对话"_s);
        QVERIFY(!id.isEmpty());
        const QString message = ai.describeAIProviderError(GatewayError(AIError::httpError(429, u"quota"_s)));
        QVERIFY(message.startsWith(u"额度或限流问题："_s));
        // Checked before the pointer is followed on the next line: the request must have moved to
        // the recent ones.
        QVERIFY(runtime.recent(id));
        QCOMPARE(runtime.recent(id)->status, AIModelRuntimeRequestStatus::failed);
        // The rate limit also starts a cooldown that reaches beyond the fixture's starting time.
        QVERIFY(runtime.state().cooldownUntilEpoch > RuntimeFixture::startEpoch());

        // Moves the fixture's clock on after the cooldown began, so that a second request can be
        // prepared; its id must again be non-empty.
        runtime.advance(60);
        const QString cancelledID = runtime.prepare(AIModelRuntimePurpose::quickChat, u"AI 对话"_s);
        QVERIFY(!cancelledID.isEmpty());
        // Cancelling goes through the same call but ends the request as cancelled, not failed,
        // with a short neutral sentence.
        QCOMPARE(ai.describeAIProviderError(GatewayError(CancellationError{})), u"请求已取消。"_s);
        QCOMPARE(runtime.recent(cancelledID)->status, AIModelRuntimeRequestStatus::cancelled);
    }
};

// No window system is needed; the macro supplies a QCoreApplication for the fixtures.
QTEST_GUILESS_MAIN(TestProviderDiagnostics)
#include "tst_provider_diagnostics.moc"
