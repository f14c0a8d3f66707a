// Until the keyring access and the online AI preflight are built, a request
// takes the key typed into the AI settings' key field.

#include "ai/AIRequestKey.h"

#include <QObject>
#include <QPointer>

#include "ai/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"

void requestAPIKeyForModelRequest(AppModel &model, QObject *context,
                                  std::function<void(Expected<QString, QString>)> deliver)
{
    const QPointer<QObject> guard(context);
    const QString key = TextUnits::trimmed(model.aiProvider().apiKey());
    if (!guard)
        return;
    if (key.isEmpty()) {
        const QString reason = QStringLiteral("AI 未连接：请先配置 API Key");
        model.aiProvider().aiStatus = reason;
        model.shell().statusText = QStringLiteral("请检查 AI 服务设置");
        deliver(unexpected(reason));
        return;
    }
    Redactor::rememberSecret(key);
    deliver(key);
}
