// Provider diagnostics: the compatibility report of the current
// configuration, with its checks, model hint and advice, and the sentence
// that says which endpoint a request tries.

#include <algorithm>

#include <QUrl>

#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/ProviderCompatibility.h"
#include "app/Clock.h"
#include "app/TextUnits.h"

namespace {

using Verdict = ProviderCompatibilityStatus;

// The match is case-sensitive and by substring, so the text must already be lower-cased and the
// words written in lower case. A word also matches inside a longer one: "model" is found in
// "models".
bool mentionsAnyWord(const QString &text, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(), [&](QStringView word) { return text.contains(word); });
}

// One row of the error table: any single word is enough to select it, and it then supplies both
// the line added to the checks and the verdict.
struct ErrorGroup {
    std::initializer_list<QStringView> words;
    QStringView check;
    Verdict status;
};

// The groups an error text is sorted into; the first that matches decides.
const std::array<ErrorGroup, 5> &errorGroups()
{
    // Row order is part of the logic. "429 for this model" holds words of the first and third rows
    // and counts as a quota problem; "unsupported model" stops at the third row and never reaches
    // the fourth. The network row must stay last, because the report builder fetches its check
    // line with back().
    static const std::array<ErrorGroup, 5> groups{{
        {{u"429", u"quota", u"insufficient", u"rate limit", u"too many requests", u"balance", u"billing", u"额度",
          u"余额", u"欠费", u"限流"},
         u"服务返回额度不足或限流",
         Verdict::quotaOrRateLimited},
        {{u"401", u"403", u"unauthorized", u"forbidden", u"invalid api key", u"invalidtoken", u"invalid token",
          u"token invalid", u"expired token", u"无效token", u"无效的token", u"令牌验证失败", u"鉴权失败", u"认证失败"},
         u"服务返回鉴权失败",
         Verdict::authFailed},
        {{u"model", u"not found", u"404"}, u"服务返回模型或路径不存在", Verdict::modelMismatch},
        {{u"unsupported", u"responses"},
         u"服务可能不支持 /responses，需要确认 chat/completions 回退",
         Verdict::unsupportedEndpoint},
        {{u"network", u"timed out", u"timeout", u"cannot connect", u"could not connect"},
         u"网络连接失败或服务不可达",
         Verdict::networkFailed},
    }};
    return groups;
}

// Used when the caller gives no advice of its own. hasEndpoint matters only for compatible: it
// separates a combination with a known endpoint path from one where nothing has yet been found
// wrong.
QString defaultFixSuggestion(Verdict status, bool hasEndpoint)
{
    switch (status) {
    case Verdict::compatible:
        return hasEndpoint ? QStringLiteral("当前组合已通过自动测试。")
                           : QStringLiteral("发送时会自动测试；成功后记录实际 endpoint。");
    case Verdict::needsConfiguration:
        return QStringLiteral("打开 AI 服务设置，补齐并保存 API Key、Base URL 和模型名。输入新 Key 会替换旧 Key。");
    case Verdict::unsupportedEndpoint:
        return QStringLiteral(
            "确认服务商是否支持 OpenAI-compatible /chat/completions；若不支持 /responses，Norvelle 会回退。");
    case Verdict::modelMismatch:
        return QStringLiteral(
            "按当前服务商规则修改模型名或切换预设，尤其检查 OpenRouter 是否需要 provider/model 格式。");
    case Verdict::authFailed:
        return QStringLiteral("输入新 Key 后保存并测试；新 Key 成功保存前不会覆盖旧 Key。");
    case Verdict::quotaOrRateLimited:
        return QStringLiteral(
            "检查服务商余额、套餐额度、模型权限或限流策略；可以切换到另一组可用 API 配置后重新测试。");
    case Verdict::networkFailed:
        return QStringLiteral("检查网络、代理、Base URL 是否可访问；本地服务需先启动。");
    case Verdict::unknown:
        break;
    }
    return QStringLiteral("查看服务商错误信息，优先核对 Base URL、模型名和 token 额度。");
}

} // namespace

// The sentence about the confirmed endpoint comes first and is left out when there is none. The
// rest depends only on whether the official OpenAI endpoint is in use: that one tries /responses
// first and falls back to /chat/completions, others start with /chat/completions.
QString AIProviderTopic::aiEndpointExplanation() const
{
    const QString base = normalizedAIBaseURL(baseURL());
    const QString confirmed = TextUnits::trimmed(lastConfirmedAIEndpointPath());
    QString text;
    if (!confirmed.isEmpty())
        text = QStringLiteral("当前已确认 endpoint：") + confirmed + QStringLiteral("。");
    if (usesOfficialOpenAIEndpoint()) {
        return text + QStringLiteral("测试会先请求 ") + base +
               QStringLiteral("/responses；若服务商不支持，会自动回退到 ") + base +
               QStringLiteral("/chat/completions。");
    }
    return text + QStringLiteral("自定义/OpenAI-compatible 服务会优先请求 ") + base +
           QStringLiteral("/chat/completions，避免不兼容 /responses 的服务商返回误导错误。");
}

// Builds the verdict in three passes whose order matters: the settings, then the preset's host and
// model rules, then the error text. A later pass may replace what an earlier one decided, while
// the check lines of all passes pile up. The status argument is only the starting verdict, not the
// final word.
ProviderCompatibilityReport
AIProviderTopic::makeProviderCompatibilityReport(const QString &endpointPath, const QString &errorText,
                                                 std::optional<ProviderCompatibilityStatus> status,
                                                 const QString &fixSuggestion, bool networkFailure) const
{
    const QString base = normalizedAIBaseURL(baseURL());
    const QString model = TextUnits::trimmed(modelName());
    QString endpoint = TextUnits::trimmed(endpointPath);
    // A blank path from the caller falls back to the last confirmed one, so a report made without
    // a fresh test can still name an endpoint.
    if (endpoint.isEmpty())
        endpoint = TextUnits::trimmed(lastConfirmedAIEndpointPath());
    const QUrl url(base);
    const QString host = url.isValid() ? url.host().toLower() : QString();
    const QString error = errorText.toLower();
    // Without a status the report starts as compatible, which here means that no problem has been
    // found so far, not that a request succeeded.
    Verdict verdict = status.value_or(Verdict::compatible);
    QStringList checks;

    // Overrides even a status passed by the caller. The four tests below are independent, so one
    // report can list several gaps: online AI switched off and an empty model name give two lines
    // and a single verdict.
    const auto needsConfiguration = [&](const QString &line) {
        checks.append(line);
        verdict = Verdict::needsConfiguration;
    };
    if (!onlineAIEnabled())
        needsConfiguration(QStringLiteral("在线 AI 当前关闭"));
    if (!hasUsableAPIKey())
        needsConfiguration(QStringLiteral("当前配置没有可用 API Key"));
    if (base.isEmpty() || !url.isValid() || host.isEmpty())
        needsConfiguration(QStringLiteral("Base URL 不是有效地址"));
    if (model.isEmpty())
        needsConfiguration(QStringLiteral("模型名为空"));

    // Adds exactly one line, whichever way the test goes. Only the OpenAI case uses the returned
    // value to change the verdict; for the other presets that call this, an unexpected host is
    // just a remark in the checks.
    const auto hostLine = [&](bool matched, const QString &yes, const QString &no) {
        checks.append(matched ? yes : no);
        return matched;
    };
    QString modelHint;
    switch (selectedAIProviderPreset()) {
    case AIProviderPreset::openAI: {
        const QString openAI = openAIAPIHost();
        const bool matched = hostLine(host.contains(openAI), QStringLiteral("OpenAI 官方 Host 已匹配"),
                                      QStringLiteral("OpenAI 预设通常应使用 ") + openAI);
        // Only a verdict that is still compatible is lowered, so a missing key or a status given
        // by the caller is not hidden behind the host mismatch.
        if (!matched && !host.isEmpty() && verdict == Verdict::compatible)
            verdict = Verdict::modelMismatch;
        modelHint = QStringLiteral("OpenAI 官方模型名通常类似 gpt-5.2，不需要供应商前缀。");
        break;
    }
    case AIProviderPreset::deepSeek:
        hostLine(host.contains(u"deepseek"), QStringLiteral("DeepSeek Host 已匹配"),
                 QStringLiteral("DeepSeek 预设通常应使用 ") + AIProviderHosts::deepSeek.toString());
        modelHint = QStringLiteral("DeepSeek 常见模型名是 deepseek-chat / deepseek-reasoner。");
        break;
    case AIProviderPreset::qwen:
        hostLine(host.contains(u"dashscope") || host.contains(u"aliyun"), QStringLiteral("通义千问兼容 Host 已匹配"),
                 QStringLiteral("通义千问兼容模式通常使用 ") + AIProviderHosts::dashScope.toString() +
                     QStringLiteral("/compatible-mode/v1"));
        modelHint = QStringLiteral("DashScope 兼容模式常见模型名是 qwen-plus、qwen-max 等。");
        break;
    case AIProviderPreset::moonshot:
        hostLine(host.contains(u"moonshot"), QStringLiteral("Moonshot Host 已匹配"),
                 QStringLiteral("Kimi 预设通常应使用 ") + AIProviderHosts::moonshot.toString());
        modelHint = QStringLiteral("Kimi 常见模型名是 moonshot-v1-8k / moonshot-v1-32k / moonshot-v1-128k。");
        break;
    case AIProviderPreset::openRouter:
        hostLine(host.contains(u"openrouter"), QStringLiteral("OpenRouter Host 已匹配"),
                 QStringLiteral("OpenRouter 预设通常应使用 ") + AIProviderHosts::openRouter.toString() +
                     QStringLiteral("/api/v1"));
        // With a verdict still at compatible, "gpt-5.2" has no slash and becomes a model mismatch,
        // while "openai/gpt-5.2" passes. If an earlier problem was found, neither the line nor the
        // verdict is added.
        if (verdict == Verdict::compatible && !model.toLower().contains(u'/')) {
            checks.append(QStringLiteral("OpenRouter 模型名缺少供应商前缀"));
            verdict = Verdict::modelMismatch;
        }
        modelHint = QStringLiteral("OpenRouter 模型名通常带供应商前缀，例如 openai/gpt-5.2。");
        break;
    case AIProviderPreset::localCompatible:
        hostLine(host == u"localhost" || host == u"127.0.0.1" || host == u"::1" || host.endsWith(u".local"),
                 QStringLiteral("本地 OpenAI-compatible Host 已匹配"),
                 QStringLiteral("本地兼容预设通常指向 localhost / 127.0.0.1"));
        modelHint = QStringLiteral(
            "本地兼容服务如果不校验 Key，可以填写占位 Key；Norvelle 仍会按 OpenAI-compatible 协议发起请求。");
        break;
    case AIProviderPreset::custom:
        checks.append(QStringLiteral("自定义 OpenAI-compatible 服务"));
        modelHint = QStringLiteral(
            "自定义 OpenAI-compatible 服务会优先测试 /chat/completions；官方 OpenAI Host 才优先使用 /responses。");
        break;
    }

    // With an empty error text this whole step is skipped, and networkFailure is not consulted
    // either.
    if (!error.isEmpty()) {
        const auto &groups = errorGroups();
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const ErrorGroup &candidate) {
            return mentionsAnyWord(error, candidate.words);
        });
        // Words in the text win over the networkFailure flag, and the matching row replaces any
        // verdict reached so far, needsConfiguration included. The check lines found earlier stay
        // in the list.
        if (group != groups.end()) {
            checks.append(group->check.toString());
            verdict = group->status;
        } else if (networkFailure) {
            // A refused, lost or timed-out connection is described in plain
            // Chinese, without the words above; the error itself says what it was.
            checks.append(errorGroups().back().check.toString());
            verdict = Verdict::networkFailed;
        } else if (verdict == Verdict::compatible) {
            // An unrecognised error only withdraws the compatible verdict; a more specific one
            // found earlier stands. No check line is added for it.
            verdict = Verdict::unknown;
        }
    }

    ProviderCompatibilityReport report;
    report.preset = selectedAIProviderPreset();
    report.baseURL = base;
    report.modelName = model;
    report.status = verdict;
    // Derived from the host in use or from the endpoint path, so a custom service counts as
    // supporting /responses only when that path is the one recorded.
    report.endpointCapability.supportsResponses = usesOfficialOpenAIEndpoint() || endpoint.contains(u"/responses");
    report.endpointCapability.supportsChatCompletions = true;
    report.endpointCapability.supportsStreaming = false;
    report.endpointCapability.confirmedEndpointPath = endpoint;
    report.endpointCapability.notes = {aiEndpointExplanation()};
    report.keySource = apiKeySourceLine();
    report.modelHint = modelHint;
    // Sorting compares the strings themselves, so the order in the report says nothing about which
    // problem was found first or weighs most.
    checks.removeDuplicates();
    std::sort(checks.begin(), checks.end());
    report.checks = checks;
    // Must come after the error step, since the default advice follows the final verdict. Advice
    // from the caller is kept unchanged unless it is blank.
    report.fixSuggestion =
        TextUnits::isBlank(fixSuggestion) ? defaultFixSuggestion(verdict, !endpoint.isEmpty()) : fixSuggestion;
    report.updatedAt = displayTimestampNow();
    return report;
}
