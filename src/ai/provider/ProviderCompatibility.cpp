/*
 * Turns a compatibility report into display text and holds the instance of its JSON codec. Both
 * text methods gather their parts in a list and pass it through one joining helper, which drops
 * blank entries. The detail text opens with the summary line, so a change to the summary shows up
 * in both.
 */
#include "ai/provider/ProviderCompatibility.h"

#include "app/JsonWriter.h"
#include "app/TextUnits.h"

namespace {

QString joinNonBlank(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!TextUnits::isBlank(part))
            kept.append(part);
    }
    return kept.join(separator);
}

} // namespace

QString providerCompatibilityStatusLabel(ProviderCompatibilityStatus status)
{
    switch (status) {
    case ProviderCompatibilityStatus::compatible:
        return QStringLiteral("兼容");
    case ProviderCompatibilityStatus::needsConfiguration:
        return QStringLiteral("需要配置");
    case ProviderCompatibilityStatus::unsupportedEndpoint:
        return QStringLiteral("Endpoint 不兼容");
    case ProviderCompatibilityStatus::modelMismatch:
        return QStringLiteral("模型名不匹配");
    case ProviderCompatibilityStatus::authFailed:
        return QStringLiteral("鉴权失败");
    case ProviderCompatibilityStatus::quotaOrRateLimited:
        return QStringLiteral("额度或限流");
    case ProviderCompatibilityStatus::networkFailed:
        return QStringLiteral("网络失败");
    case ProviderCompatibilityStatus::unknown:
        break;
    }
    // Reached by unknown and by a value outside the enum, so the label is never empty.
    return QStringLiteral("待确认");
}

QString ProviderCompatibilityReport::summaryLine() const
{
    QStringList parts{QStringLiteral("Provider：") + rawValue(preset), providerCompatibilityStatusLabel(status)};
    // Tested before the prefix goes on: "模型：" with nothing after it is not blank, so joinNonBlank
    // would keep it.
    if (!TextUnits::isBlank(modelName))
        parts.append(QStringLiteral("模型：") + modelName);
    if (!TextUnits::isBlank(endpointCapability.confirmedEndpointPath))
        parts.append(QStringLiteral("endpoint：") + endpointCapability.confirmedEndpointPath);
    return joinNonBlank(parts, QStringLiteral(" · "));
}

QString ProviderCompatibilityReport::detailText() const
{
    QStringList lines{summaryLine()};
    if (!TextUnits::isBlank(baseURL))
        lines.append(QStringLiteral("Base URL：") + baseURL);
    // These two carry no prefix, so they can be added untested; joinNonBlank drops them when
    // blank.
    lines.append(keySource);
    lines.append(modelHint);
    if (!checks.isEmpty())
        lines.append(QStringLiteral("检查：") + checks.join(QStringLiteral("；")));
    if (!TextUnits::isBlank(fixSuggestion))
        lines.append(QStringLiteral("建议：") + fixSuggestion);
    return joinNonBlank(lines, QStringLiteral("\n"));
}

NV_JSON_CODEC_INSTANCE(ProviderCompatibilityReport);
