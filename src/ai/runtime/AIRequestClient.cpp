/*
 * Builds the client for one model request and hands it, or a sentence saying why there is none, to
 * the done callback. Online AI must be enabled before the key is asked for; the answer then passes
 * the key, profile and address checks in turn, and the first failure ends the attempt. Each path
 * calls done once for each answer.
 */
#include "ai/runtime/AIRequestClient.h"

#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIConnectionPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/TextUnits.h"

namespace {

// The output limit as typed; empty or not a number is the default.
qint64 outputTokenLimit(const QString &text)
{
    bool ok = false;
    const qint64 limit = TextUnits::trimmed(text).toLongLong(&ok);
    // "8000" gives 8000, while "4k" or a number too large for 64 bits gives 4000. Zero and
    // negative numbers pass as typed.
    return ok ? limit : 4000;
}

} // namespace

void resolveModelClientForRequest(AIProviderTopic &topic, std::function<void(AIRequestClient)> done)
{
    if (!topic.onlineAIEnabled()) {
        done(Unexpected<QString>{QStringLiteral("当前已关闭在线 AI。启用并通过连接测试后，AI 才会调用云端模型。")});
        return;
    }
    // Remembered before the key is read, so that a key read for one profile is never combined with
    // the address and model of another selected meanwhile.
    const QString profileID = topic.selectedAIProfileID();
    // The callback holds topic by reference, so the topic must outlive the key read.
    topic.resolveAPIKeyForRequest([&topic, profileID, done = std::move(done)](const QString &key) {
        if (key.isEmpty() && topic.lastAPIKeyReadFailure == AIKeyReadFailure::declinedForOrigin) {
            done(Unexpected<QString>{topic.savedKeyOriginRefusalReason()});
            return;
        }
        if (key.isEmpty()) {
            // A failed keyring read left its reason in the result text.
            const QString result = TextUnits::trimmed(topic.connectionTestResult());
            const bool keyringReason = result.startsWith(u"钥匙串") || result.startsWith(u"没有找到当前 API 配置");
            done(Unexpected<QString>{keyringReason ? result : QStringLiteral("当前 API 配置没有可用 Key。")});
            return;
        }
        if (topic.selectedAIProfileID() != profileID) {
            done(Unexpected<QString>{QStringLiteral("读取 API Key 期间已切换 API 配置，本轮 AI 未发送；请重新发送。")});
            return;
        }
        if (const QString problem = apiKeyShapeProblem(key); !problem.isEmpty()) {
            done(Unexpected<QString>{problem + QStringLiteral("。")});
            return;
        }
        if (const QString problem = aiBaseURLCredentialProblem(topic.baseURL()); !problem.isEmpty()) {
            done(Unexpected<QString>{problem + QStringLiteral("。")});
            return;
        }
        OpenAIResponsesClient client;
        client.apiKey = key;
        client.baseURL = normalizedAIBaseURL(topic.baseURL());
        client.model = TextUnits::trimmed(topic.modelName());
        client.maxOutputTokens = outputTokenLimit(topic.maxOutputTokens());
        client.preferredEndpointPath = topic.preferredAIEndpointPath();
        done(client);
    });
}
