/*
 * Writes the indent separately, then the value at the same depth, 2.
 */
#include "app/JsonNestedFormat.h"

#include "app/JsonWriter.h"

namespace json {

QByteArray formatNestedListElement(const QJsonValue &value)
{
    QByteArray text;
    appendIndent(text, 2);
    appendValue(text, value, 2);
    return text;
}

} // namespace json
