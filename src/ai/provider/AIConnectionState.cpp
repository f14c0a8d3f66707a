// The connection state behind the AI status line: the preset of the base
// URL, the preferred endpoint, the confirmed-connection signatures and the
// test state read from the last result.

#include <QUrl>

#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIConfigurationKeys.h"
#include "ai/provider/AIConnectionPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/TextUnits.h"
#include "platform/PreferenceStore.h"
#include "vault/VaultTopic.h"

namespace Keys = AIConfigurationKeys;

AIProviderPreset AIProviderTopic::inferAIProviderPreset() const
{
    // The leading :: picks the free function; without it the name would resolve to this member,
    // which takes no argument.
    return ::inferAIProviderPreset(baseURL());
}

bool AIProviderTopic::usesOfficialOpenAIEndpoint() const
{
    return isOfficialOpenAIEndpoint(selectedAIProviderPreset(), normalizedAIBaseURL(baseURL()));
}

// A path proven by a passed test wins. Otherwise the official endpoint gets no preference, and
// other base URLs start with chat completions. sendAIConnectionTest hands the result to the
// client.
std::optional<QString> AIProviderTopic::preferredAIEndpointPath() const
{
    const QString confirmed = TextUnits::trimmed(lastConfirmedAIEndpointPath());
    if (!confirmed.isEmpty())
        return confirmed;
    if (usesOfficialOpenAIEndpoint())
        return std::nullopt;
    return QStringLiteral("/chat/completions");
}

// Identifies what is configured without the key, so a stored confirmation can be checked before
// any key is read. The URL is normalised and the model trimmed, so a stray space around the model
// name does not void a confirmation.
QString AIProviderTopic::aiConfigurationSignature() const
{
    return Hashing::sha256Hex(selectedAIProfileID() + u'|' + normalizedAIBaseURL(baseURL()) + u'|' +
                              TextUnits::trimmed(modelName()));
}

// The same three parts plus the key's own hash. Changing just the key alters this signature and
// leaves aiConfigurationSignature as it was.
QString AIProviderTopic::aiConnectionSignature(const QString &key) const
{
    return Hashing::sha256Hex(selectedAIProfileID() + u'|' + normalizedAIBaseURL(baseURL()) + u'|' +
                              TextUnits::trimmed(modelName()) + u'|' + Hashing::sha256Hex(TextUnits::trimmed(key)));
}

bool AIProviderTopic::isAIConnectionConfirmed() const
{
    if (!onlineAIEnabled() || !hasUsableAPIKey() || lastConfirmedAIConnectionSignature().isEmpty())
        return false;
    if (lastConfirmedAIConfigurationSignature() != aiConfigurationSignature())
        return false;
    // An empty field means the key in use is not at hand here, so the matching configuration
    // signature is enough. Once a key is typed, its connection signature must match too: typing a
    // different key makes the connection unconfirmed, and emptying the field restores it.
    const QString typed = TextUnits::trimmed(parseAIConnectionPack(apiKey()).apiKey);
    return typed.isEmpty() || lastConfirmedAIConnectionSignature() == aiConnectionSignature(typed);
}

// The state is derived from the opening words of connectionTestResult, so code that writes that
// text must keep these prefixes. Non-blank text with no known prefix counts as failed.
AIConnectionTestState AIProviderTopic::aiConnectionTestState() const
{
    if (!onlineAIEnabled())
        return AIConnectionTestState::disabled;
    // Asked before the text is read, because testAIConnection empties the result when it starts
    // and the state would otherwise be notTested.
    if (isTestingAIConnection())
        return AIConnectionTestState::testing;
    const QString result = TextUnits::trimmed(connectionTestResult());
    if (result.isEmpty())
        return AIConnectionTestState::notTested;
    if (result.startsWith(u"需要配置：") || result.startsWith(u"钥匙串") || result.startsWith(u"没有找到当前 API 配置"))
        return AIConnectionTestState::needsConfiguration;
    if (result.startsWith(u"成功："))
        return AIConnectionTestState::succeeded;
    return AIConnectionTestState::failed;
}

QString AIProviderTopic::aiConnectionShortLabel() const
{
    if (!onlineAIEnabled())
        return QStringLiteral("在线 AI 已关闭");
    if (!hasUsableAPIKey())
        return QStringLiteral("AI 未配置");
    // Comes before the switch, so the succeeded case below is reached only when the last test
    // passed but its signatures no longer fit the current settings or typed key.
    if (isAIConnectionConfirmed())
        return QStringLiteral("AI 连接已确认");
    switch (aiConnectionTestState()) {
    case AIConnectionTestState::disabled:
        return QStringLiteral("在线 AI 已关闭");
    case AIConnectionTestState::notTested:
        return QStringLiteral("AI 已配置，待自动测试");
    case AIConnectionTestState::testing:
        return QStringLiteral("AI 测试中");
    case AIConnectionTestState::needsConfiguration:
        return QStringLiteral("AI 未配置");
    case AIConnectionTestState::succeeded:
        return QStringLiteral("AI 配置已变更，待确认");
    case AIConnectionTestState::failed:
        break;
    }
    return QStringLiteral("AI 连接失败");
}

// Clears memory and preferences together; signatures left in the store could be picked up again by
// restoreAIConnectionConfirmation.
void AIProviderTopic::clearAIConnectionConfirmation()
{
    lastConfirmedAIConnectionSignature = QString();
    lastConfirmedAIConfigurationSignature = QString();
    lastConfirmedAIEndpointPath = QString();
    PreferenceStore &store = model().preferenceStore();
    store.remove(Keys::confirmedConnectionSignature);
    store.remove(Keys::confirmedConfigurationSignature);
    store.remove(Keys::confirmedEndpointPath);
}

// The selected profile, base URL and model must be in place before this runs, since the stored
// signature is compared with one computed from them. A mismatch does not merely skip the restore,
// it also deletes the stored values.
void AIProviderTopic::restoreAIConnectionConfirmation()
{
    const PreferenceStore &store = model().preferenceStore();
    const QString connection = TextUnits::trimmed(store.string(Keys::confirmedConnectionSignature).value_or(QString()));
    const QString configuration =
        TextUnits::trimmed(store.string(Keys::confirmedConfigurationSignature).value_or(QString()));
    if (connection.isEmpty() || configuration != aiConfigurationSignature()) {
        clearAIConnectionConfirmation();
        return;
    }
    lastConfirmedAIConnectionSignature = connection;
    lastConfirmedAIConfigurationSignature = configuration;
    // A missing path becomes empty, and preferredAIEndpointPath then uses its defaults.
    lastConfirmedAIEndpointPath = TextUnits::trimmed(store.string(Keys::confirmedEndpointPath).value_or(QString()));
    // The opening "成功：" makes aiConnectionTestState report succeeded. A result already present is
    // kept.
    if (TextUnits::isBlank(connectionTestResult()))
        connectionTestResult = QStringLiteral("成功：已恢复最近一次 AI 连接确认。");
}

void AIProviderTopic::refreshAIConfigStatus(const QString &prefix)
{
    QString name;
    // The name comes from the selected profile, else from the project's preferred profile if that
    // is not blank, else from a fixed default.
    if (const std::optional<qsizetype> index = selectedAIProfileIndex(aiProfiles()))
        name = aiProfiles().at(*index).name;
    else if (const QString &preferred = model().vault().projectPreferredModelProfile(); !TextUnits::isBlank(preferred))
        name = preferred;
    else
        name = QStringLiteral("默认 OpenAI");

    // With online AI off or no usable key, the status is fixed and the prefix is dropped.
    // Otherwise the parts read: prefix, connection label, profile name, model.
    if (!onlineAIEnabled()) {
        aiStatus = QStringLiteral("在线 AI 已关闭 · 本地写作可继续");
        return;
    }
    if (!hasUsableAPIKey()) {
        aiStatus = QStringLiteral("API 配置「") + name + QStringLiteral("」还没填 API Key");
        return;
    }
    const QString status =
        aiConnectionShortLabel() + QStringLiteral(" · ") + name + QStringLiteral(" · ") + modelName();
    aiStatus = prefix.isEmpty() ? status : prefix + QStringLiteral(" · ") + status;
}
