/*
 * Turns text pasted into the key field into separate key, base URL and model values.
 * parseAIConnectionPack first tries the span between the outermost braces as JSON, then fills each
 * field still unset by running regular expressions over the whole trimmed input. Pattern captures
 * lose surrounding quotes and punctuation, and model names also pass through normalizeAIModelName.
 * With no key found, the whole input stands as the key, so callers use apiKeyShapeProblem to turn
 * away prose.
 */
#include "ai/provider/AIConnectionPack.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/Regex.h"
#include "app/TextUnits.h"

namespace {

// Quotes, commas, full stops, semicolons and closing brackets that stick to
// a value copied out of prose or JSON.
constexpr QStringView kClosingPunctuation = u"\"'`，,。；;）)]}";

// The longest text still taken for a key: access tokens of some relays run
// to a few kilobytes, a pasted document does not stop there.
constexpr qsizetype kMaximumKeyLength = 4096;

// Works on both ends, so an opening quote goes as well: "gpt-4o", with its quotes and comma
// becomes gpt-4o. Text made up solely of such characters comes back empty.
QString trimmedOfClosingPunctuation(const QString &text)
{
    const auto strip = [](QChar c) { return TextUnits::isWhitespace(c.unicode()) || kClosingPunctuation.contains(c); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text.at(begin)))
        ++begin;
    while (end > begin && strip(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Needs at least 12 characters after "sk-", so a short mention such as "sk-abc" is not taken for a
// key. Compiled once, on first use, like the other patterns here.
const QRegularExpression &keyPattern()
{
    static const QRegularExpression pattern = Regex::compile(QStringLiteral(R"((sk-[A-Za-z0-9_\-]{12,}))"));
    return pattern;
}

// Stops at white space, quotes, commas and a closing brace. Other punctuation at the end, such as
// a full stop, is cut afterwards by firstPatternCapture.
const QRegularExpression &baseURLPattern()
{
    static const QRegularExpression pattern = Regex::compile(QStringLiteral(R"((https?://[^\s"'，,}]+))"));
    return pattern;
}

const QRegularExpression &labelledModelPattern()
{
    static const QRegularExpression pattern =
        Regex::compile(QStringLiteral(R"((?i)(?:model\s*id|model|模型|模型名)\s*[:：=]\s*([A-Za-z0-9._/\-]+))"));
    return pattern;
}

// Fallback for a model named without a label. It looks for known family prefixes, so it is tried
// after labelledModelPattern.
const QRegularExpression &modelFamilyPattern()
{
    static const QRegularExpression pattern =
        Regex::compile(QStringLiteral(R"((?i)\b((?:gpt|glm|claude|deepseek|qwen|moonshot)[A-Za-z0-9._/\-]*)\b)"));
    return pattern;
}

// The first of `names` whose value is a string that is not blank, trimmed.
std::optional<QString> firstStringValue(const QJsonObject &object, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        // A missing name yields an undefined value, which fails isString() like a number or null
        // does, and the next name is tried.
        const QJsonValue value = object.value(QLatin1StringView(name));
        if (value.isString() && !TextUnits::isBlank(value.toString()))
            return TextUnits::trimmed(value.toString());
    }
    return std::nullopt;
}

bool isModelNameCharacter(char32_t c)
{
    return TextUnits::isLetterMarkOrNumber(c) || c == u'-' || c == u'_' || c == u'.' || c == u'/';
}

} // namespace

std::optional<QString> firstPatternCapture(const QRegularExpression &pattern, const QString &text)
{
    if (!pattern.isValid() || pattern.captureCount() < 1)
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    // A group that took no part in the match has start -1. A group that did take part may still
    // trim down to an empty string, so callers must check for that.
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    return trimmedOfClosingPunctuation(match.captured(1));
}

QString normalizeAIModelName(const QString &text)
{
    QString name = trimmedOfClosingPunctuation(text);
    while (!name.isEmpty()) {
        const qsizetype last = name.size() - 1;
        // A symbol outside the basic plane, such as an emoji, takes two UTF-16 units. Both must be
        // classified and removed together, or half a pair would stay at the end of the name.
        const bool pair = last > 0 && name.at(last).isLowSurrogate() && name.at(last - 1).isHighSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(name.at(last - 1), name.at(last)) : name.at(last).unicode();
        if (isModelNameCharacter(c))
            break;
        name.chop(pair ? 2 : 1);
    }
    const QString lower = name.toLower();
    if (lower.startsWith(u"gpt-"))
        return lower;
    // Just the prefix changes case: "glm-4-Air" becomes "GLM-4-Air", while "GPT-4o" is lowered as
    // a whole to "gpt-4o".
    if (lower.startsWith(u"glm-"))
        return QStringLiteral("GLM-") + name.mid(4);
    return name;
}

AIConnectionPack parseAIConnectionPack(const QString &text)
{
    const QString input = TextUnits::trimmed(text);
    if (input.isEmpty())
        return {};

    std::optional<QString> key;
    std::optional<QString> baseURL;
    std::optional<QString> model;

    // The outermost braces are used so that prose before or after the JSON does not stop it from
    // parsing. If parsing fails, the three fields stay unset and the patterns take over.
    const qsizetype open = input.indexOf(u'{');
    const qsizetype close = input.lastIndexOf(u'}');
    if (open >= 0 && close > open) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(input.mid(open, close - open + 1).toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            const QJsonObject object = document.object();
            key = firstStringValue(object, {"key", "api_key", "apiKey", "token"});
            baseURL = firstStringValue(object, {"url", "base_url", "baseURL", "endpoint"});
            model = firstStringValue(object, {"model", "model_id", "modelID", "modelName"});
        }
    }
    // Each field falls back on its own: JSON that holds a key but no model keeps that key and
    // still has its model searched for in the text.
    if (!key)
        key = firstPatternCapture(keyPattern(), input);
    if (!baseURL)
        baseURL = firstPatternCapture(baseURLPattern(), input);
    if (!model) {
        model = firstPatternCapture(labelledModelPattern(), input);
        if (!model)
            model = firstPatternCapture(modelFamilyPattern(), input);
    }

    AIConnectionPack pack;
    pack.apiKey = TextUnits::trimmed(key.value_or(input));
    pack.hasConnectionDetails = pack.apiKey != input || baseURL.has_value() || model.has_value();
    if (baseURL) {
        const QString url = TextUnits::trimmed(*baseURL);
        if (!url.isEmpty())
            pack.baseURL = url;
    }
    if (model) {
        const QString name = normalizeAIModelName(*model);
        if (!name.isEmpty())
            pack.modelName = name;
    }
    return pack;
}

QString apiKeyShapeProblem(const QString &key)
{
    // The limit counts UTF-16 units, so 4096 passes and 4097 does not, while the message reports
    // graphemes and may show a smaller number. An empty key raises no problem here; callers test
    // for that themselves.
    if (key.size() > kMaximumKeyLength)
        return QStringLiteral("输入的内容太长（%1 个字符），不像 API Key。请只粘贴 "
                              "Key，或服务商给出的连接信息（Key、Base URL、模型名）")
            .arg(TextUnits::graphemeCount(key));
    // Format characters cover invisible ones such as the zero-width space, which survive a copy
    // and paste unnoticed.
    for (QChar c : key) {
        if (TextUnits::isWhitespace(c.unicode()) || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            return QStringLiteral("没有从输入中认出 API Key：Key 不会含有空格、换行或控制字符。请只粘贴 "
                                  "Key，或服务商给出的连接信息（Key、Base URL、模型名）");
    }
    return {};
}
