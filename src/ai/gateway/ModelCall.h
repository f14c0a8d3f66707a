#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "ai/gateway/CancellationToken.h"
#include "ai/gateway/GatewayCall.h"
#include "ai/gateway/GatewayError.h"
#include "ai/gateway/ModelClient.h"
#include "ai/gateway/ModelResponses.h"
#include "app/Expected.h"

struct HttpTransferOutcome;

// What a connection test reports.
struct ConnectionTestResult {
    QString text;
    QString endpointPath; // "/responses" or "/chat/completions"
    // Present only when chat completions answered after /responses was refused.
    std::optional<QString> fallbackReason;
};

// The answer of a model call.
struct ModelAnswer {
    QString text;
    QList<WebSearchCitation> citations; // web searches only
    QString endpointPath;
    std::optional<QString> fallbackReason;

    ConnectionTestResult connectionTestResult() const { return {text, endpointPath, fallbackReason}; }
};

// One call of the model client: the request to /responses, the fallback to
// chat completions and the token retry, at most three requests. Its answer's
// texts (and the cited sources of a search) come back through `Redactor`:
// the one place every model text of every purpose passes.
class ModelCall final : public GatewayCall
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelCall)
public:
    enum class Operation { send, sendWithImages, testConnection, searchWeb };

    ModelCall(const OpenAIResponsesClient &client, Operation operation, QString instructions, QString input,
              QList<OpenAIResponsesClient::ImageInput> images, const CancellationToken &token,
              QObject *parent = nullptr);

    // Valid once finished.
    const Expected<ModelAnswer, GatewayError> &result() const { return *m_result; }

private:
    void start() override;
    void postResponses();
    void postChatCompletions(const QString &tokenParameter);
    // Sends the body `build` writes: for a call with images written on the pool.
    void postBuilt(const QString &endpointPath, std::function<QByteArray()> build, void (ModelCall::*done)());
    void sendRequest(const QString &endpointPath, const QByteArray &body, void (ModelCall::*done)());
    void responsesAnswered();
    void chatAnswered();
    ImageInputs imageInputs() const;
    // The HTTP status of an answered request; otherwise the call ends here.
    std::optional<int> statusOrFinish(const HttpTransferOutcome &outcome);
    bool finishIfCancelled();
    void finishWith(Expected<ModelAnswer, GatewayError> result);

    OpenAIResponsesClient m_client;
    Operation m_operation;
    QString m_instructions;
    QString m_input;
    QList<OpenAIResponsesClient::ImageInput> m_images;
    QUrl m_baseURL;
    QUrl m_currentURL;
    QString m_chatTokenParameter;
    std::optional<int> m_responsesStatus;
    std::optional<Expected<ModelAnswer, GatewayError>> m_result;
};
