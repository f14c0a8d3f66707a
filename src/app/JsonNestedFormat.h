#pragma once

#include <QByteArray>
#include <QJsonValue>

// For stores that format themselves item by item (each item's text kept
// while the item is unchanged) and hand the bytes to writeFormattedJson.
namespace json {

// The text json::format gives `value` as an element of a list that is a
// member of the top-level object (two levels, eight spaces, in), from its
// indent to its last character, without a separator or line break after it.
QByteArray formatNestedListElement(const QJsonValue &value);

} // namespace json
