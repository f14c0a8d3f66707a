#include "app/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The widest a UTF-16 unit can become: an escape "\uxxxx".
constexpr qsizetype kWidestUnit = 6;
// Plain text: ASCII one byte a unit, other BMP characters up to three, a
// surrogate pair four for its two units.
constexpr qsizetype kPlainUnit = 3;

char *escapeUnit(char *cursor, char16_t u)
{
    *cursor++ = '\\';
    *cursor++ = 'u';
    *cursor++ = kHex[(u >> 12) & 0xF];
    *cursor++ = kHex[(u >> 8) & 0xF];
    *cursor++ = kHex[(u >> 4) & 0xF];
    *cursor++ = kHex[u & 0xF];
    return cursor;
}

} // namespace

void appendIndent(QByteArray &out, int level)
{
    out.append(qsizetype(level) * 4, ' ');
}

void appendIndent(QByteArray &out, int level, Layout layout)
{
    if (layout == Layout::Indented)
        appendIndent(out, level);
}

void appendColon(QByteArray &out, Layout layout)
{
    out += layout == Layout::Indented ? ": " : ":";
}

void appendString(QByteArray &out, QStringView text)
{
    const char16_t *src = text.utf16();
    const char16_t *const end = src + text.size();
    // Room for every unit written plainly; an escape makes sure of its own.
    qsizetype used = out.size();
    out.resize(used + 2 + text.size() * kPlainUnit);
    char *base = out.data();
    char *cursor = base + used;
    *cursor++ = '"';
    // Keeps the plain budget of the units after this one.
    const auto makeRoomForAnEscape = [&] {
        const qsizetype room = (out.size() - (cursor - base)) - (end - src) * kPlainUnit - 1;
        if (room < kWidestUnit) {
            used = cursor - base;
            out.resize(out.size() + kWidestUnit);
            base = out.data();
            cursor = base + used;
        }
    };
    // Qt's reader drops a U+FEFF that starts a string written plainly and
    // keeps one written as an escape: a leading one is escaped, so the text
    // reads back as it was.
    if (src < end && *src == 0xFEFF) {
        makeRoomForAnEscape();
        cursor = escapeUnit(cursor, *src++);
    }
    while (src < end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *cursor++ = char(u);
                continue;
            }
            makeRoomForAnEscape();
            switch (u) {
            case u'"':
                *cursor++ = '\\';
                *cursor++ = '"';
                break;
            case u'\\':
                *cursor++ = '\\';
                *cursor++ = '\\';
                break;
            case 0x8:
                *cursor++ = '\\';
                *cursor++ = 'b';
                break;
            case 0xC:
                *cursor++ = '\\';
                *cursor++ = 'f';
                break;
            case 0xA:
                *cursor++ = '\\';
                *cursor++ = 'n';
                break;
            case 0xD:
                *cursor++ = '\\';
                *cursor++ = 'r';
                break;
            case 0x9:
                *cursor++ = '\\';
                *cursor++ = 't';
                break;
            default:
                cursor = escapeUnit(cursor, u);
            }
        } else if (u < 0x800) {
            *cursor++ = char(0xC0 | (u >> 6));
            *cursor++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && src < end && QChar::isLowSurrogate(*src)) {
            const char32_t c = QChar::surrogateToUcs4(u, *src++);
            *cursor++ = char(0xF0 | (c >> 18));
            *cursor++ = char(0x80 | ((c >> 12) & 0x3F));
            *cursor++ = char(0x80 | ((c >> 6) & 0x3F));
            *cursor++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            makeRoomForAnEscape();
            cursor = escapeUnit(cursor, u);
        } else {
            *cursor++ = char(0xE0 | (u >> 12));
            *cursor++ = char(0x80 | ((u >> 6) & 0x3F));
            *cursor++ = char(0x80 | (u & 0x3F));
        }
    }
    *cursor++ = '"';
    out.resize(cursor - base);
}

void appendString(QByteArray &out, const char *ascii)
{
    appendString(out, QString::fromLatin1(ascii));
}

void appendInteger(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

void appendDouble(QByteArray &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // QByteArray::number(value, 'g', FloatingPointShortest) spells it, at
    // twice the cost and two allocations a number (a QString on the way):
    // the shortest digits that read back as the value, in the plainer or the
    // exponent form, whichever is shorter (the plain one on a tie); a plain
    // form beyond the digits goes on with zeros; zero, also -0, is "0".
    if (value == 0) {
        out += '0';
        return;
    }
    char scientific[32];
    const char *const end =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const char *p = scientific;
    char spelled[48];
    char *r = spelled;
    if (*p == '-') {
        *r++ = '-';
        ++p;
    }
    char digits[20];
    int n = 0;
    digits[n++] = *p++;
    if (*p == '.') {
        ++p;
        while (*p != 'e')
            digits[n++] = *p++;
    }
    ++p; // 'e'
    const bool negativeExponent = *p++ == '-';
    const char *const exponentDigits = p;
    int exponent = 0;
    while (p < end)
        exponent = exponent * 10 + (*p++ - '0');
    if (negativeExponent)
        exponent = -exponent;
    const int exponentLength = int(end - exponentDigits);
    const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + exponentLength;
    const int plainLength = exponent >= 0 ? std::max(n + (n > exponent + 1 ? 1 : 0), exponent + 1) : 1 - exponent + n;
    if (plainLength <= scientificLength) {
        if (exponent < 0) {
            *r++ = '0';
            *r++ = '.';
            r = std::fill_n(r, -exponent - 1, '0');
            r = std::copy_n(digits, n, r);
        } else if (n <= exponent + 1) {
            r = std::copy_n(digits, n, r);
            r = std::fill_n(r, exponent + 1 - n, '0');
        } else {
            r = std::copy_n(digits, exponent + 1, r);
            *r++ = '.';
            r = std::copy_n(digits + exponent + 1, n - exponent - 1, r);
        }
    } else {
        *r++ = digits[0];
        if (n > 1) {
            *r++ = '.';
            r = std::copy_n(digits + 1, n - 1, r);
        }
        *r++ = 'e';
        *r++ = negativeExponent ? '-' : '+';
        r = std::copy_n(exponentDigits, exponentLength, r);
    }
    out.append(spelled, r - spelled);
}

void sortKeyOrder(const char *const *keys, size_t count, size_t *order)
{
    std::iota(order, order + count, size_t(0));
    std::stable_sort(order, order + count, [keys](size_t a, size_t b) { return std::strcmp(keys[a], keys[b]) < 0; });
}

bool appendValue(QByteArray &out, const QJsonValue &value, int level, Layout layout)
{
    bool finite = true;
    switch (value.type()) {
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double: {
        // The value keeps whether it was a whole number or a double; only
        // its CBOR form tells the two apart.
        const QCborValue number = QCborValue::fromJsonValue(value);
        if (number.isInteger()) {
            appendInteger(out, number.toInteger());
        } else {
            const double d = number.toDouble();
            finite = std::isfinite(d);
            appendDouble(out, d);
        }
        break;
    }
    case QJsonValue::String:
        appendString(out, value.toString());
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out += "[\n";
        bool first = true;
        for (const QJsonValue element : array) {
            if (!first)
                out += ",\n";
            first = false;
            appendIndent(out, level + 1, layout);
            finite = appendValue(out, element, level + 1, layout) && finite;
        }
        if (!first)
            out += '\n';
        appendIndent(out, level, layout);
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out += "{\n";
        bool first = true;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!first)
                out += ",\n";
            first = false;
            appendIndent(out, level + 1, layout);
            appendString(out, it.key());
            appendColon(out, layout);
            finite = appendValue(out, it.value(), level + 1, layout) && finite;
        }
        if (!first)
            out += '\n';
        appendIndent(out, level, layout);
        out += '}';
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    }
    return finite;
}

} // namespace json
