#pragma once

// What the fuzz targets share: a failed check ends the run at once (libFuzzer
// keeps the input), naming the check; a store value must write and read back
// as itself.

#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "app/JsonStore.h"

[[noreturn]] inline void fuzzFailure(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "%s:%d: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fuzzFailure(__FILE__, __LINE__, what);                                                                     \
    } while (false)

// The bytes a decoded store value is written as (writeJSONFile's, in the
// store's layout) are those of its JSON value, read back through the stores'
// decoder as an equal value, and that value writes the same bytes again.
// Returns the bytes; empty when the value holds a number that is not finite
// (the writer refuses it).
template <typename T>
QByteArray checkStoreRoundTrip(const T &value)
{
    json::WriteContext context;
    const QByteArray bytes = json::encodeBytes(value, context);
    FUZZ_CHECK(!context.error, "a decoded value does not encode");
    if (context.nonFinite)
        return {};
    const Result<QJsonValue> encoded = json::toJsonValue(value);
    FUZZ_CHECK(encoded, "a decoded value has no JSON value");
    QByteArray viaValue;
    json::appendValue(viaValue, *encoded, 0, json::storeLayout<T>);
    viaValue += '\n';
    FUZZ_CHECK(viaValue == bytes, "the record writer and the JSON value give different bytes");
    FUZZ_CHECK(TextFile::isValidUtf8(bytes), "written bytes are not UTF-8");
    const Result<T> again = decodeStoreBytes<T>(bytes, QStringLiteral("store.json"));
    FUZZ_CHECK(again, "written bytes of a decoded value do not read back");
    FUZZ_CHECK(*again == value, "a value read back differs from what was written");
    json::WriteContext second;
    FUZZ_CHECK(json::encodeBytes(*again, second) == bytes, "equal values give different bytes");
    return bytes;
}

// The text of fuzz bytes as a model or a file gives it: UTF-8, where every
// ill-formed sequence (U+FFFD) may also stand for a lone surrogate, which
// QString holds after a JSON "\ud800" escape. `surrogates` picks that form.
inline QString fuzzText(const QByteArray &bytes, bool surrogates)
{
    QString text = QString::fromUtf8(bytes);
    if (surrogates)
        text.replace(QChar(0xFFFD), QChar(0xD800));
    return text;
}
