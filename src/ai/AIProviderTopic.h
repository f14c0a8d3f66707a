#pragma once

#include <optional>

#include <QList>

#include "ai/AIProviderRecords.h"
#include "app/Published.h"

// AI provider configuration, profiles, connection status and web search.
class AIProviderTopic final : public Topic
{
    Q_OBJECT

public:
    explicit AIProviderTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(AIProviderTopic)

    void loadAIConfigurationDefaults();
    void restoreSelectedAIProfile();
    void refreshAIConfigStatus(const QString &message = QString());
    // The endpoint every model request prefers (AIProviderEndpoint.cpp): the
    // confirmed one, else none for OpenAI's own API (responses first, chat
    // completions as the fallback), else "/chat/completions".
    std::optional<QString> preferredAIEndpointPath() const;

    NV_PUBLISHED(bool, onlineAIEnabled, true);
    NV_PUBLISHED(QString, apiKey);
    NV_PUBLISHED(QString, baseURL, openAIDefaultBaseURL());
    NV_PUBLISHED(QString, modelName, QStringLiteral("gpt-5.2"));
    NV_PUBLISHED(QString, maxOutputTokens, QStringLiteral("4000"));
    NV_PUBLISHED(QList<AIProviderProfile>, aiProfiles);
    NV_PUBLISHED(QString, selectedAIProfileID, QStringLiteral("default-openai"));
    NV_PUBLISHED(AIProviderPreset, selectedAIProviderPreset, AIProviderPreset::openAI);
    NV_PUBLISHED(bool, isTestingAIConnection);
    NV_PUBLISHED(QString, aiStatus, QStringLiteral("AI 未配置"));
    NV_PUBLISHED(QString, connectionTestResult);
    NV_PUBLISHED(QString, lastConfirmedAIConnectionSignature);
    NV_PUBLISHED(QString, lastConfirmedAIConfigurationSignature);
    NV_PUBLISHED(QString, lastConfirmedAIEndpointPath);
    NV_PUBLISHED(WebSearchProvider, webSearchProvider, WebSearchProvider::automatic);
    NV_PUBLISHED(QString, braveSearchAPIKey);
    NV_PUBLISHED(QString, webSearchConfigStatus, QStringLiteral("联网检索未配置"));
};
