#include "app/Json.h"

namespace json {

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

Result<QJsonValue> parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return failure(
            AppError::Code::Decode,
            QStringLiteral("JSON 格式错误（第 %1 字节附近：%2）").arg(error.offset).arg(error.errorString()));
    }
    if (document.isArray())
        return QJsonValue(document.array());
    if (document.isObject())
        return QJsonValue(document.object());
    return failure(AppError::Code::Decode, QStringLiteral("JSON 顶层既不是对象也不是数组"));
}

QByteArray format(const QJsonValue &value)
{
    // QJsonObject keeps its keys sorted, and the indented writer leaves "/"
    // unescaped, which is the form every store is written in.
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    // Scalars cannot be top-level documents in QJsonDocument; wrap and unwrap.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2) + '\n';
}

} // namespace json
