// Which endpoint a model request tries first.

#include "ai/AIProviderTopic.h"
#include "app/TextUnits.h"

std::optional<QString> AIProviderTopic::preferredAIEndpointPath() const
{
    // The confirmed path is checked first, so it wins even for the official OpenAI endpoint; a
    // blank one counts as none.
    const QString confirmed = TextUnits::trimmed(lastConfirmedAIEndpointPath());
    if (!confirmed.isEmpty())
        return confirmed;
    if (isOfficialOpenAIEndpoint(selectedAIProviderPreset(), baseURL()))
        return std::nullopt;
    return QStringLiteral("/chat/completions");
}
