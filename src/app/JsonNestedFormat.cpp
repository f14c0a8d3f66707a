#include "app/JsonNestedFormat.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace json {

QByteArray formatNestedListElement(const QJsonValue &value)
{
    // Qt's writer puts an array element one level (four spaces) in; one more
    // level goes before every line. String values carry their line breaks
    // escaped, so every raw line break in the text is structure.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Indented);
    // "[\n" + the element at one level + "\n]\n"
    const QByteArrayView element = QByteArrayView(wrapped).sliced(2, wrapped.size() - 2 - 3);
    QByteArray text;
    text.reserve(element.size() + (element.count('\n') + 1) * 4);
    text += "    ";
    qsizetype start = 0;
    for (qsizetype end = element.indexOf('\n'); end >= 0; start = end + 1, end = element.indexOf('\n', start)) {
        text += element.sliced(start, end + 1 - start);
        text += "    ";
    }
    text += element.sliced(start);
    return text;
}

} // namespace json
