#include "ai/runs/AIWorkflowFailureReview.h"

#include <QRegularExpression>

#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/Redactor.h"

QString redactAIWorkflowSecrets(const AppModel &model, const QString &text, KeyShapedRedaction form)
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression bearer(QStringLiteral(R"(Bearer\s+[A-Za-z0-9_\-\.=]{12,})"));
    // Not inside a word: "task-" + a UUID is an id, not a key.
    static const QRegularExpression keyShaped(QStringLiteral(R"((?<![A-Za-z0-9])sk-[A-Za-z0-9_\-]{12,})"));
    const QString placeholder = QStringLiteral("[已脱敏密钥]");
    const AIProviderTopic &provider = model.aiProvider();
    QString redacted = text;
    for (const QString &key : {provider.apiKey(), provider.braveSearchAPIKey()})
        redacted = Redactor::replaceSecret(redacted, key, placeholder);
    redacted.replace(bearer, QStringLiteral("Bearer ") + placeholder);
    redacted.replace(keyShaped, form == KeyShapedRedaction::taskCenter ? QStringLiteral("sk-[已脱敏]")
                                                                       : QStringLiteral("sk-") + placeholder);
    // The named placeholders first, so that the review keeps its own words;
    // the shared redactor then hides what the steps above do not know.
    return Redactor::redact(redacted);
}
