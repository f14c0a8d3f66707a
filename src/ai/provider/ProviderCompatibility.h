#pragma once

#include <QString>
#include <QStringList>

#include "ai/provider/AIProviderRecords.h"
#include "app/Json.h"

// What a connection check found out about the configured provider: the
// endpoints it answered on, a verdict, and the findings behind it. The latest
// report lives in the vault's interaction log (ai_interactions.json).

struct ProviderEndpointCapability {
    bool supportsResponses = false;
    bool supportsChatCompletions = false;
    // The system never streams; always false in the reports it makes.
    bool supportsStreaming = false;
    // The path a successful test actually used; empty while unconfirmed.
    QString confirmedEndpointPath;
    QStringList notes;
    friend bool operator==(const ProviderEndpointCapability &, const ProviderEndpointCapability &) = default;

    template <typename R = ProviderEndpointCapability>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("supportsResponses", &R::supportsResponses),
                          json::field("supportsChatCompletions", &R::supportsChatCompletions),
                          json::field("supportsStreaming", &R::supportsStreaming),
                          json::field("confirmedEndpointPath", &R::confirmedEndpointPath),
                          json::field("notes", &R::notes)};
    }
};

enum class ProviderCompatibilityStatus {
    compatible,
    needsConfiguration,
    unsupportedEndpoint,
    modelMismatch,
    authFailed,
    quotaOrRateLimited,
    networkFailed,
    unknown,
};

template <>
struct json::EnumTraits<ProviderCompatibilityStatus> {
    static constexpr std::array cases{
        EnumCase{ProviderCompatibilityStatus::compatible, u"compatible"},
        EnumCase{ProviderCompatibilityStatus::needsConfiguration, u"needsConfiguration"},
        EnumCase{ProviderCompatibilityStatus::unsupportedEndpoint, u"unsupportedEndpoint"},
        EnumCase{ProviderCompatibilityStatus::modelMismatch, u"modelMismatch"},
        EnumCase{ProviderCompatibilityStatus::authFailed, u"authFailed"},
        EnumCase{ProviderCompatibilityStatus::quotaOrRateLimited, u"quotaOrRateLimited"},
        EnumCase{ProviderCompatibilityStatus::networkFailed, u"networkFailed"},
        EnumCase{ProviderCompatibilityStatus::unknown, u"unknown"},
    };
};

// The label the summary line shows ("兼容", "需要配置", …).
QString providerCompatibilityStatusLabel(ProviderCompatibilityStatus status);

struct ProviderCompatibilityReport {
    AIProviderPreset preset = AIProviderPreset::openAI;
    QString baseURL;
    QString modelName;
    ProviderCompatibilityStatus status = ProviderCompatibilityStatus::unknown;
    ProviderEndpointCapability endpointCapability;
    // Where the key of the check came from, one line.
    QString keySource;
    // Advice about the model name for the preset, one line.
    QString modelHint;
    QStringList checks;
    QString fixSuggestion;
    // "yyyy-MM-dd HH:mm", zh_CN.
    QString updatedAt;
    friend bool operator==(const ProviderCompatibilityReport &, const ProviderCompatibilityReport &) = default;

    template <typename R = ProviderCompatibilityReport>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("preset", &R::preset),
                          json::field("baseURL", &R::baseURL),
                          json::field("modelName", &R::modelName),
                          json::field("status", &R::status),
                          json::field("endpointCapability", &R::endpointCapability),
                          json::field("keySource", &R::keySource),
                          json::field("modelHint", &R::modelHint),
                          json::field("checks", &R::checks),
                          json::field("fixSuggestion", &R::fixSuggestion),
                          json::field("updatedAt", &R::updatedAt)};
    }

    // "Provider：<preset> · <label> · 模型：<model> · endpoint：<path>", the
    // model and path parts only when they are not blank.
    QString summaryLine() const;
    // The summary, the base URL, key source, model hint, checks and advice,
    // one per line, blank lines left out.
    QString detailText() const;
};

// Codecs compiled once, in ProviderCompatibility.cpp.
NV_JSON_CODEC(ProviderCompatibilityReport);
