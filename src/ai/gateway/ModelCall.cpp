/*
 * Runs one model call as a chain of at most three POST requests and ends it with one answer or one
 * error. The first request goes to /responses or straight to chat completions; a refused
 * /responses may fall back to chat, and a refused token parameter may cause one more chat request.
 * Each answer handler either finishes the call or sends the next request, so requests never
 * overlap. The handlers rely on members that the sending steps set: the current URL, the token
 * parameter and the status that caused the fallback. Every ending goes through finishWith.
 */
#include "ai/gateway/ModelCall.h"

#include <QNetworkRequest>

#include "ai/gateway/HttpTransfer.h"
#include "app/Clock.h"
#include "app/Redactor.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"

namespace {

QString responsesPath()
{
    return QStringLiteral("/responses");
}

// Used both to build the URL and as the endpoint named in the ModelAnswer, so the two cannot
// differ.
QString chatCompletionsPath()
{
    return QStringLiteral("/chat/completions");
}

// The fallback tries this name first. chatAnswered compares against it to know whether a retry is
// still left.
QString maxCompletionTokens()
{
    return QStringLiteral("max_completion_tokens");
}

QString maxTokens()
{
    return QStringLiteral("max_tokens");
}

// The error of an answer outside 2xx; a rate limit carries the wait its
// Retry-After asked for.
AIError httpError(int status, const QString &message, const HttpTransferOutcome &outcome)
{
    AIError error = AIError::httpError(status, message);
    // A Retry-After of "30" gives 30.0, and a date is counted from now. An absent or unreadable
    // header leaves the wait empty; other statuses, such as 503, do not carry one.
    if (status == 429)
        error.retryAfterSeconds = retryAfterSeconds(outcome.retryAfter, Clock::now());
    return error;
}

} // namespace

// Only stores the inputs; the first request leaves from start(). Images given with another
// operation are kept but not sent, see imageInputs().
ModelCall::ModelCall(const OpenAIResponsesClient &client, Operation operation, QString instructions, QString input,
                     QList<OpenAIResponsesClient::ImageInput> images, const CancellationToken &token, QObject *parent)
    : GatewayCall(token, parent)
    , m_client(client)
    , m_operation(operation)
    , m_instructions(std::move(instructions))
    , m_input(std::move(input))
    , m_images(std::move(images))
{}

void ModelCall::start()
{
    if (finishIfCancelled())
        return;
    auto base = m_client.endpointURL();
    if (!base) {
        finishWith(unexpected(GatewayError(base.error())));
        return;
    }
    // Must be set before the first post, because sendRequest builds each URL of the chain from it.
    m_baseURL = *base;
    // A web search goes to /responses whatever the client prefers, since only that body takes the
    // search flag. The direct chat route starts with max_tokens, which rules out a retry.
    if (m_operation != Operation::searchWeb && m_client.prefersChatCompletions())
        postChatCompletions(maxTokens());
    else
        postResponses();
}

ImageInputs ModelCall::imageInputs() const
{
    // The operation decides, not the list: sendWithImages with an empty list still returns a list,
    // while the other operations return none.
    if (m_operation == Operation::sendWithImages)
        return m_images;
    return std::nullopt;
}

// An empty result means the call is already finished and the caller must return at once. A 404 is
// an answer and comes back as a status; a failed, cancelled or status-less exchange finishes the
// call here.
std::optional<int> ModelCall::statusOrFinish(const HttpTransferOutcome &outcome)
{
    auto status = answeredStatus(outcome, AIError::make(AIError::Case::invalidResponse));
    if (!status) {
        finishWith(unexpected(status.error()));
        return std::nullopt;
    }
    return *status;
}

// True means the call has just been finished with a CancellationError, so the caller must send
// nothing more.
bool ModelCall::finishIfCancelled()
{
    if (!token().isCancelled())
        return false;
    finishWith(unexpected(GatewayError(CancellationError{})));
    return true;
}

void ModelCall::sendRequest(const QString &endpointPath, const QByteArray &body, void (ModelCall::*done)())
{
    // Kept because the error messages quote the path of the request that was refused.
    m_currentURL = endpointURLFor(m_baseURL, endpointPath);
    const double timeout = m_client.requestTimeout();
    const QNetworkRequest request = makeJSONRequest(m_currentURL, timeout, m_client);
    // Worked out anew for each request, so time spent on a refused request is not taken off the
    // next one.
    const HttpTransferLimits limits = transferLimits(timeout, m_client);
    startTransfer(request, "POST", body, limits, [this, done] { (this->*done)(); });
}

// The build function may run on a pool thread, so it must own all it reads. Both callers capture
// copies and never this.
void ModelCall::postBuilt(const QString &endpointPath, std::function<QByteArray()> build, void (ModelCall::*done)())
{
    if (m_operation != Operation::sendWithImages) {
        sendRequest(endpointPath, build(), done);
        return;
    }
    // Page images make a body of megabytes of base64 in JSON: it is written
    // on the pool and sent from here once it is there (a Stop meanwhile
    // sends nothing).
    startDetachedTask<QByteArray>(
        this, [build = std::move(build)](const TaskHandle &) { return build(); },
        [this, endpointPath, done](QByteArray body) {
            if (finishIfCancelled())
                return;
            sendRequest(endpointPath, body, done);
        },
        TaskPriority::userInitiated);
}

void ModelCall::postResponses()
{
    if (finishIfCancelled())
        return;
    postBuilt(
        responsesPath(),
        [client = m_client, instructions = m_instructions, input = m_input, images = imageInputs(),
         search = m_operation == Operation::searchWeb] {
            return responsesRequestBody(client, instructions, input, images, search);
        },
        &ModelCall::responsesAnswered);
}

// Does not check the token itself: each caller does so before coming here.
void ModelCall::postChatCompletions(const QString &tokenParameter)
{
    m_chatTokenParameter = tokenParameter;
    postBuilt(
        chatCompletionsPath(),
        [client = m_client, instructions = m_instructions, input = m_input, images = imageInputs(), tokenParameter] {
            return chatCompletionsRequestBody(client, instructions, input, images, tokenParameter);
        },
        &ModelCall::chatAnswered);
}

void ModelCall::responsesAnswered()
{
    const HttpTransferOutcome &outcome = currentTransfer()->outcome();
    // Checked once the answer is in, before it is read: a cancel that came
    // with the answer sends no fallback either.
    if (finishIfCancelled())
        return;
    const std::optional<int> answered = statusOrFinish(outcome);
    if (!answered)
        return;
    const int status = *answered;
    // Any 2xx settles the call. An unreadable body ends it as an error and does not lead to the
    // chat fallback.
    if (status >= 200 && status <= 299) {
        if (m_operation == Operation::searchWeb) {
            auto answer = readWebSearchAnswer(outcome.body);
            if (!answer) {
                finishWith(unexpected(answer.error()));
                return;
            }
            finishWith(ModelAnswer{answer->text, answer->citations, responsesPath(), std::nullopt});
            return;
        }
        auto text = readModelAnswer(outcome.body);
        if (!text) {
            finishWith(unexpected(GatewayError(text.error())));
            return;
        }
        finishWith(ModelAnswer{*text, {}, responsesPath(), std::nullopt});
        return;
    }

    // The provider's body stays whole here: the fallback test reads it.
    const QString body = TextFile::decodeUtf8(outcome.body).value_or(QString());
    // For a URL path of /v1/responses the text starts "endpoint=/v1/responses
    // tokenParameter=max_output_tokens body=".
    const QString message = QStringLiteral("endpoint=") + m_currentURL.path() +
                            QStringLiteral(" tokenParameter=max_output_tokens body=") + body;
    // The test gets the bare body, not the message, so our own labels cannot sway it. A web search
    // has no chat form and ends here.
    if (m_operation == Operation::searchWeb || !shouldFallBackToChatCompletions(status, body)) {
        finishWith(unexpected(GatewayError(httpError(status, message, outcome))));
        return;
    }
    // Also marks the chat request as a fallback: 404 here later becomes a reason starting "HTTP
    // 404" in the answer.
    m_responsesStatus = status;
    postChatCompletions(maxCompletionTokens());
}

void ModelCall::chatAnswered()
{
    const HttpTransferOutcome &outcome = currentTransfer()->outcome();
    const std::optional<int> answered = statusOrFinish(outcome);
    if (!answered)
        return;
    const int status = *answered;
    if (status >= 200 && status <= 299) {
        auto text = readModelAnswer(outcome.body);
        if (!text) {
            finishWith(unexpected(GatewayError(text.error())));
            return;
        }
        std::optional<QString> reason;
        // Empty when chat completions was the first choice, so such an answer carries no fallback
        // reason.
        if (m_responsesStatus) {
            reason = QStringLiteral("HTTP ") + QString::number(*m_responsesStatus) +
                     QStringLiteral("，服务商不支持或拒绝 /responses");
        }
        finishWith(ModelAnswer{*text, {}, chatCompletionsPath(), reason});
        return;
    }

    // A body that is not valid UTF-8 counts as empty; the status still reaches the error.
    const QString body = TextFile::decodeUtf8(outcome.body).value_or(QString());
    const QString message = m_operation == Operation::sendWithImages
                                ? body
                                : QStringLiteral("endpoint=") + m_currentURL.path() +
                                      QStringLiteral(" tokenParameter=") + m_chatTokenParameter +
                                      QStringLiteral(" body=") + body;
    // The retry belongs to the fallback only: a provider that was asked
    // straight for chat completions already got "max_tokens".
    if (m_chatTokenParameter == maxCompletionTokens() && shouldRetryWithMaxTokens(status, message)) {
        // A cancel while the first chat request ran sends nothing more.
        if (finishIfCancelled())
            return;
        // The chain ends with this request, since its parameter no longer matches the retry
        // condition. m_responsesStatus stays set, so a good answer still tells why /responses was
        // left.
        postChatCompletions(maxTokens());
        return;
    }
    finishWith(unexpected(GatewayError(httpError(status, message, outcome))));
}

void ModelCall::finishWith(Expected<ModelAnswer, GatewayError> result)
{
    // The first result wins: a later one is dropped and no second signal goes out.
    if (m_result)
        return;
    // Every answer of every purpose passes here once: whatever the peer
    // echoed of a key (plain, escaped, percent-encoded, in pieces) is hidden
    // before any feature stores, shows or parses the text.
    if (result) {
        // Only answers are changed here. An error keeps the provider's whole text, which
        // GatewayError::displayText() redacts when it is shown.
        result->text = Redactor::redact(result->text);
        for (WebSearchCitation &citation : result->citations) {
            citation.title = Redactor::redact(citation.title);
            citation.url = Redactor::redact(citation.url);
        }
    }
    // Stored before the signal, so that a receiver can already read the redacted result.
    m_result.emplace(std::move(result));
    emitFinished();
}
