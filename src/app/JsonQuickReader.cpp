#include "app/JsonQuickReader.h"

#include <charconv>
#include <cstring>

#include "app/BackgroundWriter.h"
#include "app/TextFile.h"
#include "vault/VaultFiles.h"

namespace json {

bool QuickReader::takeWord(const char *word)
{
    skipSpace();
    const auto length = qsizetype(std::strlen(word));
    if (m_end - m_p < length || std::memcmp(m_p, word, size_t(length)) != 0)
        return false;
    m_p += length;
    return true;
}

bool QuickReader::boolean(bool &out)
{
    if (takeWord("true")) {
        out = true;
        return true;
    }
    if (takeWord("false")) {
        out = false;
        return true;
    }
    return false;
}

bool QuickReader::plainKey(QByteArrayView &key)
{
    if (!take('"'))
        return false;
    const char *const start = m_p;
    while (m_p != m_end && *m_p != '"') {
        if (*m_p == '\\' || static_cast<unsigned char>(*m_p) < 0x20)
            return false;
        ++m_p;
    }
    if (m_p == m_end)
        return false;
    key = QByteArrayView(start, m_p - start);
    ++m_p;
    return take(':');
}

bool QuickReader::string(QString &out)
{
    out.clear();
    return appendString(out);
}

bool QuickReader::appendString(QString &out)
{
    if (!take('"'))
        return false;
    const char *const start = m_p;
    while (m_p != m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
        ++m_p;
    if (!appendPiece(out, start, m_p))
        return false;
    if (m_p != m_end && *m_p == '"') {
        ++m_p;
        return true;
    }
    return escapedRest(out);
}

bool QuickReader::integer(qint64 &out)
{
    const char *begin = nullptr;
    bool whole = false;
    if (!numberToken(begin, whole) || !whole)
        return false;
    const auto result = std::from_chars(begin, m_p, out);
    // The stores' decoder checks the range on the number as a double, where
    // the largest 64-bit numbers round up to 2^63, out of range.
    return result.ec == std::errc() && result.ptr == m_p && double(out) < 9223372036854775808.0;
}

bool QuickReader::number(double &out)
{
    const char *begin = nullptr;
    bool whole = false;
    if (!numberToken(begin, whole))
        return false;
    if (whole) {
        qint64 value = 0;
        const auto result = std::from_chars(begin, m_p, value);
        if (result.ec == std::errc() && result.ptr == m_p) {
            out = double(value);
            return true;
        }
    }
    const auto result = std::from_chars(begin, m_p, out);
    if (result.ec != std::errc() || result.ptr != m_p)
        return false;
    // The stores' decoder keeps a whole-valued number as an integer, so a
    // minus zero ("-0.0", "-0e3") comes out of it as plain zero.
    if (out == 0)
        out = 0;
    return true;
}

// RFC 8259's number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool QuickReader::numberToken(const char *&begin, bool &whole)
{
    skipSpace();
    const char *p = m_p;
    const char *const end = m_end;
    begin = p;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (p != end && *p == '-')
        ++p;
    if (p == end || !isDigit(*p))
        return false;
    if (*p == '0')
        ++p;
    else
        while (p != end && isDigit(*p))
            ++p;
    whole = true;
    if (p != end && *p == '.') {
        whole = false;
        if (++p == end || !isDigit(*p))
            return false;
        while (p != end && isDigit(*p))
            ++p;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        whole = false;
        if (++p != end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        while (p != end && isDigit(*p))
            ++p;
    }
    m_p = p;
    return true;
}

// A piece of a string without escapes or control characters, decoded onto
// `out`; false when its bytes are not strict UTF-8 as the stores' reader
// judges a file. A piece starts and ends at a quote or a backslash, which no
// valid sequence holds, so a piece of a valid file is valid on its own.
bool QuickReader::appendPiece(QString &out, const char *begin, const char *end)
{
    if (!TextFile::isValidUtf8(QByteArrayView(begin, end)))
        return false;
    // The piece's length in UTF-16: every byte but a continuation byte is one
    // unit, a four-byte sequence's lead one more. A text that starts here gets
    // exactly that much room (a file's thousands of texts each hold no more
    // than their characters).
    qsizetype units = 0;
    for (const char *c = begin; c != end; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    const qsizetype kept = out.size();
    if (kept == 0 && units > 0 && out.capacity() < units)
        out = QString(units, Qt::Uninitialized);
    else
        out.resize(kept + units);
    char16_t *o = reinterpret_cast<char16_t *>(out.data()) + kept;
    char16_t *const first = o;
    const auto *p = reinterpret_cast<const unsigned char *>(begin);
    const auto *const stop = reinterpret_cast<const unsigned char *>(end);
    while (p < stop) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            *o++ = lead;
            ++p;
        } else if (lead < 0xE0) {
            *o++ = char16_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (lead < 0xF0) {
            *o++ = char16_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else {
            const char32_t c = char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                               char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F);
            *o++ = QChar::highSurrogate(c);
            *o++ = QChar::lowSurrogate(c);
            p += 4;
        }
    }
    out.truncate(kept + (o - first));
    return true;
}

bool QuickReader::hexUnit(char16_t &unit)
{
    if (m_end - m_p < 4)
        return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *m_p++;
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= char16_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= char16_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= char16_t(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// The rest of a string from its first escape on.
bool QuickReader::escapedRest(QString &out)
{
    while (m_p != m_end) {
        const char c = *m_p;
        if (c == '"') {
            ++m_p;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            const char *const start = m_p;
            while (m_p != m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
                ++m_p;
            if (!appendPiece(out, start, m_p))
                return false;
            continue;
        }
        if (++m_p == m_end)
            return false;
        switch (*m_p++) {
        case '"':
            out += u'"';
            break;
        case '\\':
            out += u'\\';
            break;
        case '/':
            out += u'/';
            break;
        case 'b':
            out += u'\b';
            break;
        case 'f':
            out += u'\f';
            break;
        case 'n':
            out += u'\n';
            break;
        case 'r':
            out += u'\r';
            break;
        case 't':
            out += u'\t';
            break;
        case 'u': {
            char16_t unit = 0;
            if (!hexUnit(unit))
                return false;
            if (QChar::isHighSurrogate(unit)) {
                char16_t low = 0;
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    return false;
                m_p += 2;
                if (!hexUnit(low) || !QChar::isLowSurrogate(low))
                    return false;
                out += QChar(unit);
                out += QChar(low);
            } else if (QChar::isLowSurrogate(unit)) {
                return false;
            } else {
                out += QChar(unit);
            }
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

} // namespace json

std::optional<QByteArray> readStoreBytesUnchecked(const QString &path, qint64 maxBytes)
{
    // As the stores' reader: a write of this store still on its way lands first.
    BackgroundWriter::flush(path);
    if (!VaultFiles::resolveStore(path))
        return std::nullopt;
    Result<QByteArray> bytes = TextFile::readBytes(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

void noteStoreReadQuickly(const QString &path)
{
    forgetUnreadableStore(path);
}
