/*
 * Holds the parts of the JSON layer that need no template: shared decoding failures, the search
 * for non-finite numbers, and the steps between bytes and QJsonValue. Incoming text passes through
 * parse before a codec sees it; outgoing values are laid out by format.
 */
#include "app/Json.h"

#include "app/JsonWriter.h"

namespace json {

// Like the two failures below, returns fail()'s false so that a codec can return the call
// directly. The context keeps only the first error, with the key path at that moment.
bool DecodeContext::missing()
{
    return fail(QStringLiteral("缺失"));
}

bool DecodeContext::outOfRange()
{
    return fail(QStringLiteral("数值超出范围"));
}

bool DecodeContext::unknownRawValue(const QString &raw)
{
    return fail(QStringLiteral("取值“") + raw + QStringLiteral("”无法识别"));
}

// Walks arrays and objects depth first and stops at the first hit: {"a": [1, inf]} descends
// through the object and the array to inf and returns true. An empty container gives false.
bool containsNonFinite(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return !std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue &v) { return containsNonFinite(v); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        return std::any_of(object.begin(), object.end(), [](const QJsonValue &v) { return containsNonFinite(v); });
    }
    default:
        return false;
    }
}

namespace {

// Qt's parse errors in the words a status line shows.
QString parseErrorText(QJsonParseError::ParseError error)
{
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("对象没有结束");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("键后缺少冒号");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("数组没有结束");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("值之间缺少逗号");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("无法识别的值");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("数字后文本意外结束");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("数字格式错误");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("转义序列无效");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("文本不是有效的 UTF-8");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("文本没有结束");
    case QJsonParseError::MissingObject:
        return QStringLiteral("缺少对象或数组");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("嵌套过深");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("文件过大");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("结尾有多余内容");
    case QJsonParseError::NoError:
        break;
    }
    // Reached for NoError and for any code the switch does not list, so the caller always has some
    // text to show.
    return QStringLiteral("无法解析");
}

} // namespace

Result<QJsonValue> parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Checked before the document is used, since a failed parse yields a null document that would
    // otherwise be reported as a wrong top level.
    if (error.error != QJsonParseError::NoError) {
        return failure(AppError::Code::Decode, QStringLiteral("JSON 格式错误（第 %1 字节附近：%2）")
                                                   .arg(error.offset)
                                                   .arg(parseErrorText(error.error)));
    }
    if (document.isArray())
        return QJsonValue(document.array());
    if (document.isObject())
        return QJsonValue(document.object());
    return failure(AppError::Code::Decode, QStringLiteral("JSON 顶层既不是对象也不是数组"));
}

QByteArray format(const QJsonValue &value)
{
    QByteArray out;
    out.reserve(4096);
    // Depth 0 makes this value the outermost level; the closing line break belongs to the file
    // form and is added only here, not by appendValue.
    appendValue(out, value, 0);
    out += '\n';
    return out;
}

} // namespace json
