#include "tasks/TaskCenterTopic.h"

#include <QRegularExpression>

#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Redactor.h"
#include "app/TextUnits.h"
#include "tasks/SmokeTestSuite.h"

TaskCenterTopic::TaskCenterTopic(AppModel &model)
    : Topic(model)
    , m_smokeServices(std::make_unique<SmokeTestServices>(builtInSmokeTestServices()))
{
    registerRetryHandler(QStringLiteral("smokeTest"), [this](const NORVELLETaskRecord &) {
        runLocalSmokeTest();
        return std::optional<QString>();
    });
}

// The saves handed to the background writer use this topic's formatter.
TaskCenterTopic::~TaskCenterTopic()
{
    BackgroundWriter::flushAll();
}

QString TaskCenterTopic::processIDPayloadKey()
{
    return QStringLiteral("appInstanceID");
}

QString TaskCenterTopic::redactSecrets(const QString &text) const
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression bearer(QStringLiteral(R"(Bearer\s+[A-Za-z0-9_\-\.=]{12,})"));
    static const QRegularExpression keyShaped(QStringLiteral(R"(sk-[A-Za-z0-9_\-]{12,})"));
    QString masked = text;
    const AIProviderTopic &provider = model().aiProvider();
    for (const QString &field : {provider.apiKey(), provider.braveSearchAPIKey()}) {
        // Also where a provider echoed it escaped or percent-encoded.
        masked = Redactor::replaceSecret(masked, field, QStringLiteral("[已脱敏密钥]"));
    }
    masked.replace(bearer, QStringLiteral("Bearer [已脱敏密钥]"));
    masked.replace(keyShaped, QStringLiteral("sk-[已脱敏]"));
    return Redactor::redact(masked);
}
