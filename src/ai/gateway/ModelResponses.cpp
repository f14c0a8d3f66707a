/*
 * Reads the answer body of either endpoint form into plain text, and for web searches also into a
 * list of sources. `readModelAnswer` tries the known places for text in a fixed order and takes
 * the first that yields some; failing that, it tells an API answer without text from an object of
 * unknown shape. `readWebSearchAnswer` runs that reader and then collects citations from its own
 * parse of the same body. The helpers pass over values of an unexpected type instead of failing,
 * and no state is kept between calls.
 */
#include "ai/gateway/ModelResponses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include "app/Json.h"
#include "app/Redactor.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"

namespace {

// The elements of `value` when it is an array whose every element is an object.
std::optional<QList<QJsonObject>> arrayOfObjects(const QJsonValue &value)
{
    // An empty array gives an empty list, not none; a single element that is no object rejects the
    // whole array.
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QList<QJsonObject> objects;
    objects.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

// From each part in order its "text" when a string, else its "content" when
// a string; none when no part had either.
std::optional<QString> joinedPartTexts(const QList<QJsonObject> &parts)
{
    // Parts are joined without a separator, as pieces of one text: "Hel" and "lo" give "Hello". An
    // empty string still counts as found, so the result can be present and empty.
    std::optional<QString> joined;
    for (const QJsonObject &part : parts) {
        const QJsonValue text = part.value(QLatin1String("text"));
        const QJsonValue content = part.value(QLatin1String("content"));
        if (text.isString())
            joined = joined.value_or(QString()) + text.toString();
        else if (content.isString())
            joined = joined.value_or(QString()) + content.toString();
    }
    return joined;
}

// Bytes that cannot be decoded count as empty text, which `diagnosedNonJsonBody` then reports as
// `invalidResponse`.
QString utf8OrEmpty(const QByteArray &body)
{
    return TextFile::decodeUtf8(body).value_or(QString());
}

AIError diagnosedNonJsonBody(const QByteArray &body)
{
    const QString trimmed = TextUnits::trimmed(utf8OrEmpty(body));
    if (trimmed.isEmpty())
        return AIError::make(AIError::Case::invalidResponse);
    // Hidden before the cut: a cut key would leave its start in the excerpt.
    const QString excerpt = TextUnits::graphemePrefix(Redactor::redact(trimmed), 300);
    // Only the comparison uses the lowered copy; the excerpt keeps its own case. Leading white
    // space is already trimmed, so the prefix tests still hit.
    const QString lowered = trimmed.toLower();
    if (lowered.startsWith(QLatin1String("<!doctype html")) || lowered.startsWith(QLatin1String("<html")) ||
        lowered.contains(QLatin1String("<body"))) {
        return AIError::invalidResponseBody(
            QStringLiteral("接口返回了 HTML 页面。Base URL 很可能填成了官网地址，请使用服务商提供的 API 地址，"
                           "例如带 /v1 的 OpenAI-compatible 地址。返回片段：") +
            excerpt);
    }
    return AIError::invalidResponseBody(
        QStringLiteral("接口返回了非 JSON 文本。请检查 Base URL 是否为 API 地址。返回片段：") + excerpt);
}

std::optional<QString> textOfOutputItems(const QJsonValue &output)
{
    const auto items = arrayOfObjects(output);
    if (!items)
        return std::nullopt;
    QStringList kept;
    for (const QJsonObject &item : *items) {
        // An item without a usable "content" array, such as a tool call, is skipped so that the
        // texts of the other items survive.
        const auto parts = arrayOfObjects(item.value(QLatin1String("content")));
        if (!parts)
            continue;
        if (const auto text = joinedPartTexts(*parts))
            kept.append(*text);
    }
    // Separate items are set on separate lines, unlike the parts within one item.
    const QString joined = kept.join(u'\n');
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

std::optional<QString> textOfChoices(const QJsonValue &choices)
{
    const auto objects = arrayOfObjects(choices);
    if (!objects)
        return std::nullopt;
    QStringList texts;
    for (const QJsonObject &choice : *objects) {
        // `readChatChoice` gives no blank texts, so `joined` is empty just when no choice had
        // text.
        if (const auto text = readChatChoice(choice).text)
            texts.append(*text);
    }
    const QString joined = texts.join(u'\n');
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

QString stringOrEmpty(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// Walks output, content and annotations; a level of the wrong shape drops that branch, not the
// sources found elsewhere.
QList<WebSearchCitation> citationsOf(const QJsonObject &answer)
{
    QList<WebSearchCitation> citations;
    QSet<QString> seen;
    const auto items = arrayOfObjects(answer.value(QLatin1String("output")));
    if (!items)
        return citations;
    for (const QJsonObject &item : *items) {
        const auto parts = arrayOfObjects(item.value(QLatin1String("content")));
        if (!parts)
            continue;
        for (const QJsonObject &part : *parts) {
            const auto annotations = arrayOfObjects(part.value(QLatin1String("annotations")));
            if (!annotations)
                continue;
            for (const QJsonObject &annotation : *annotations) {
                // Two forms are read: the fields in a nested "url_citation" object, or directly in
                // an annotation of that type. The nested one is tried first, because its outer
                // object need not hold the URL itself.
                const QJsonValue nested = annotation.value(QLatin1String("url_citation"));
                QJsonObject source;
                if (nested.isObject())
                    source = nested.toObject();
                else if (stringOrEmpty(annotation, QLatin1String("type")) == QLatin1String("url_citation"))
                    source = annotation;
                else
                    continue;
                const QString title = TextUnits::trimmed(stringOrEmpty(source, QLatin1String("title")));
                const QString url = TextUnits::trimmed(stringOrEmpty(source, QLatin1String("url")));
                if (url.isEmpty())
                    continue;
                // Duplicates are found without regard to case, and the first spelling is kept.
                // "Docs" and "docs" with one URL give one entry; the same URL under another title
                // gives a second.
                const QString key = title.toLower() + u'|' + url.toLower();
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                citations.append({title, url});
            }
        }
    }
    return citations;
}

} // namespace

Expected<QString, AIError> readModelAnswer(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A JSON array at the top level takes this way too, since the text is looked up by key.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return unexpected(diagnosedNonJsonBody(body));

    const QJsonObject answer = document.object();
    const QJsonValue outputText = answer.value(QLatin1String("output_text"));
    if (outputText.isString() && !outputText.toString().isEmpty())
        return outputText.toString();
    // The type test matters: /responses answers can hold an object of format settings under
    // "text", which is not the answer.
    const QJsonValue text = answer.value(QLatin1String("text"));
    if (text.isString() && !TextUnits::isBlank(text.toString()))
        return text.toString();
    if (auto itemsText = textOfOutputItems(answer.value(QLatin1String("output"))))
        return *itemsText;
    if (auto choicesText = textOfChoices(answer.value(QLatin1String("choices"))))
        return *choicesText;

    // One of these keys marks an API answer that simply holds no text, so showing its raw JSON as
    // the answer would mislead.
    for (QLatin1String key :
         {QLatin1String("choices"), QLatin1String("output"), QLatin1String("id"), QLatin1String("object")}) {
        if (answer.contains(key))
            return unexpected(AIError::make(AIError::Case::invalidResponse));
    }
    // An object of unknown shape is handed back whole: {"reply":"Hi"} comes out as that same JSON
    // text.
    return utf8OrEmpty(body);
}

// Looks in the message's content, as a string and then as parts, and last in the choice's own
// "text". Blank text counts as missing at each step, but a text that is found keeps its outer
// white space.
ChatChoiceText readChatChoice(const QJsonObject &choice)
{
    ChatChoiceText result;
    const QJsonValue messageValue = choice.value(QLatin1String("message"));
    bool reasoning = false;
    if (messageValue.isObject()) {
        const QJsonObject message = messageValue.toObject();
        const QJsonValue content = message.value(QLatin1String("content"));
        if (content.isString() && !TextUnits::isBlank(content.toString())) {
            result.text = content.toString();
            return result;
        }
        if (const auto parts = arrayOfObjects(content)) {
            const QString joined = joinedPartTexts(*parts).value_or(QString());
            if (!TextUnits::isBlank(joined)) {
                result.text = joined;
                return result;
            }
        }
        const QJsonValue reasoningContent = message.value(QLatin1String("reasoning_content"));
        // Only noted for now, because the choice's "text" may still hold an answer. With empty
        // content and no "text", filled reasoning ends as `reasoningOnly` true and no text.
        reasoning = reasoningContent.isString() && !TextUnits::isBlank(reasoningContent.toString());
    }
    const QJsonValue text = choice.value(QLatin1String("text"));
    if (text.isString() && !TextUnits::isBlank(text.toString())) {
        result.text = text.toString();
        return result;
    }
    result.reasoningOnly = reasoning;
    return result;
}

Expected<WebSearchAnswer, GatewayError> readWebSearchAnswer(const QByteArray &body)
{
    // Parsing here first lets broken JSON surface as the parser's own message instead of the HTML
    // or non-JSON diagnosis of `readModelAnswer`.
    auto parsed = json::parse(body);
    if (!parsed)
        return unexpected(GatewayError(JsonError{parsed.error().message}));
    // Valid JSON that is no object, such as an array, becomes the answer text as it stands;
    // `readModelAnswer` would turn it into an error.
    if (!parsed->isObject())
        return WebSearchAnswer{utf8OrEmpty(body), {}};
    auto text = readModelAnswer(body);
    if (!text)
        return unexpected(GatewayError(text.error()));
    return WebSearchAnswer{*text, citationsOf(parsed->toObject())};
}
