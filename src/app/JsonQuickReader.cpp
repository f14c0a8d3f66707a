#include "app/JsonQuickReader.h"

#include <unordered_set>

#include <charconv>
#include <cstring>

#include "app/BackgroundWriter.h"
#include "app/TextFile.h"
#include "vault/VaultFiles.h"

namespace json {

namespace {

// The UTF-16 of strict UTF-8 from `p` on, written from `o` on, up to a
// quote, a backslash or a control character, or `limit`: where it stopped
// and how far it wrote. It stops early, before `limit`, at a byte that does
// not begin a valid sequence whole before `limit`.
struct Decoded {
    const unsigned char *stop;
    char16_t *written;
};

Decoded decodeUtf8(const unsigned char *p, const unsigned char *const limit, char16_t *o)
{
    const auto continues = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    while (p < limit) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (lead == '"' || lead == '\\' || lead < 0x20)
                break;
            *o++ = lead;
            ++p;
            continue;
        }
        const qsizetype left = limit - p;
        if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED) { // most ideographs
            if (left < 3 || !continues(p[1]) || !continues(p[2]))
                break;
            *o++ = char16_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !continues(p[1]))
                break;
            *o++ = char16_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (lead == 0xE0 || lead == 0xED) {
            // No overlong form, no surrogate.
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xE0 ? 0xBF : 0x9F;
            if (left < 3 || p[1] < low || p[1] > high || !continues(p[2]))
                break;
            *o++ = char16_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // No overlong form, nothing above U+10FFFF.
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (left < 4 || p[1] < low || p[1] > high || !continues(p[2]) || !continues(p[3]))
                break;
            const char32_t c = char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                               char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F);
            *o++ = QChar::highSurrogate(c);
            *o++ = QChar::lowSurrogate(c);
            p += 4;
        } else {
            break;
        }
    }
    return {p, o};
}

// Whether the piece ended where decodeUtf8 stopped: at a quote, backslash
// or control character, or the end of the bytes.
bool endsThere(const unsigned char *stop, const unsigned char *end)
{
    return stop == end || *stop == '"' || *stop == '\\' || *stop < 0x20;
}

} // namespace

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

struct QuickReader::TextTable {
    struct Hash {
        using is_transparent = void;
        size_t operator()(QStringView text) const noexcept { return qHash(text); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };
    std::unordered_set<QString, Hash, Equal> texts;
};

QuickReader::QuickReader(QByteArrayView bytes, SharedTexts shared)
    : m_p(bytes.data())
    , m_end(bytes.data() + bytes.size())
    , m_sharing(shared == SharedTexts::shortOnes)
{
}

QuickReader::~QuickReader() = default;

bool QuickReader::string(QString &out)
{
    // Texts up to this many bytes are shared: dates, roles, states, names
    // and paths; longer ones (summaries, bodies) seldom repeat.
    constexpr qsizetype kSharedBytes = 96;
    std::array<char16_t, kSharedBytes> room;
    qsizetype units = 0;
    if (m_sharing && plainString(room, units)) {
        if (units == 0) {
            out = QString();
            return true;
        }
        if (!m_shared)
            m_shared = std::make_unique<TextTable>();
        const QStringView text(room.data(), units);
        auto found = m_shared->texts.find(text);
        if (found == m_shared->texts.end())
            found = m_shared->texts.insert(text.toString()).first;
        out = *found;
        return true;
    }
    out.clear();
    return appendString(out);
}

// Qt's parser drops one byte order mark at the very start of a text (not
// after an escape, not an escaped one): such a text is left to it.
bool QuickReader::byteOrderMarkAt(const char *p) const
{
    return m_end - p >= 3 && p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF';
}

bool QuickReader::appendString(QString &out)
{
    if (!take('"') || byteOrderMarkAt(m_p) || !appendText(out))
        return false;
    if (m_p != m_end && *m_p == '"') {
        ++m_p;
        return true;
    }
    return escapedRest(out);
}

bool QuickReader::plainString(std::span<char16_t> room, qsizetype &units)
{
    if (!next('"') || byteOrderMarkAt(m_p + 1))
        return false;
    const auto *const start = reinterpret_cast<const unsigned char *>(m_p) + 1;
    const auto *const end = reinterpret_cast<const unsigned char *>(m_end);
    // A byte gives at most one UTF-16 unit: the room holds as many bytes.
    const qsizetype size = qsizetype(room.size());
    const Decoded decoded = decodeUtf8(start, end - start > size ? start + size : end, room.data());
    if (decoded.stop == end || *decoded.stop != '"')
        return false;
    units = decoded.written - room.data();
    m_p = reinterpret_cast<const char *>(decoded.stop) + 1;
    return true;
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
    if (shortDecimal(out))
        return true;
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

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits of the eight bytes at `p` as a number, when all eight are
// digits (eight at a time: the weights' fractions are eight to ten digits).
bool eightDigits(const char *p, quint64 &value)
{
    quint64 word;
    std::memcpy(&word, p, 8);
    if ((word & 0xF0F0F0F0F0F0F0F0) != 0x3030303030303030 ||
        ((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) != 0x3030303030303030)
        return false;
    word -= 0x3030303030303030;
    word = word * 10 + (word >> 8);
    value = quint32(((word & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
                     ((word >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
                    32);
    return true;
}

} // namespace

// The writer's decimals, nearly all of them, in one pass: at most 19 digits
// (leading zeros too) making at most 2^53, times a power of ten within
// 10^-22..10^22. Both are exact doubles, so one multiplication or division
// rounds to the value std::from_chars gives (Clinger's fast path); zero is
// plain zero, as number() gives it. False, with nothing taken, for any other
// number and for what is none; number() then reads it the general way.
bool QuickReader::shortDecimal(double &out)
{
    skipSpace();
    const char *p = m_p;
    const char *const end = m_end;
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    if (p == end || !isDigit(*p))
        return false;
    quint64 digits = 0; // wraps past 19 digits, which are not taken
    qsizetype count = 0;
    int exponent = 0;
    if (*p == '0') {
        ++p;
    } else {
        while (p != end && isDigit(*p)) {
            digits = digits * 10 + quint64(*p++ - '0');
            ++count;
        }
    }
    if (p != end && *p == '.') {
        if (++p == end || !isDigit(*p))
            return false;
        const char *const first = p;
        quint64 eight = 0;
        if (end - p >= 8 && eightDigits(p, eight)) {
            digits = digits * 100000000 + eight;
            p += 8;
        }
        while (p != end && isDigit(*p))
            digits = digits * 10 + quint64(*p++ - '0');
        count += p - first;
        exponent = -int(p - first);
    }
    if (count > 19)
        return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        bool below = false;
        if (++p != end && (*p == '+' || *p == '-'))
            below = *p++ == '-';
        if (p == end || !isDigit(*p))
            return false;
        int power = 0;
        for (int taken = 0; p != end && isDigit(*p); ++taken) {
            if (taken == 4)
                return false;
            power = power * 10 + (*p++ - '0');
        }
        exponent += below ? -power : power;
    }
    if (digits == 0) {
        out = 0;
    } else {
        if (digits > (quint64(1) << 53) || exponent < -22 || exponent > 22)
            return false;
        const double value = exponent < 0 ? double(digits) / kPowersOfTen[-exponent]
                                          : double(digits) * kPowersOfTen[exponent];
        out = negative ? -value : value;
    }
    m_p = p;
    return true;
}

// RFC 8259's number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool QuickReader::numberToken(const char *&begin, bool &whole)
{
    skipSpace();
    const char *p = m_p;
    const char *const end = m_end;
    begin = p;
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

// The piece of a string from here to its next quote, backslash or control
// character (or the end of the bytes), decoded onto `out` and checked as
// strict UTF-8 in the same pass, through a buffer. A piece longer than the
// buffer, or with a byte the pass does not take, is read again by
// appendPiece, which has the last word.
bool QuickReader::appendText(QString &out)
{
    const auto *const start = reinterpret_cast<const unsigned char *>(m_p);
    const auto *const end = reinterpret_cast<const unsigned char *>(m_end);
    // A byte gives at most one UTF-16 unit: the buffer holds as many bytes.
    constexpr qsizetype kBuffered = 1024;
    char16_t buffer[kBuffered];
    const Decoded decoded = decodeUtf8(start, end - start > kBuffered ? start + kBuffered : end, buffer);
    if (!endsThere(decoded.stop, end)) {
        while (m_p != m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
            ++m_p;
        return appendPiece(out, reinterpret_cast<const char *>(start), m_p);
    }
    // A text that starts here gets exactly its room, as in appendPiece.
    const qsizetype units = decoded.written - buffer;
    const auto *const chars = reinterpret_cast<const QChar *>(buffer);
    if (units > 0 && out.isEmpty() && out.capacity() < units)
        out = QString(chars, units);
    else
        out.append(chars, units);
    m_p = reinterpret_cast<const char *>(decoded.stop);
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

// The rest of a string from its first escape on. Its bytes to the closing
// quote bound what it adds (a character gives one unit, or two past the BMP,
// from more bytes or as many; an escape gives one from two or more): room
// for that is made once, where a text of many escapes (a kept record's
// JSON) grew with each piece.
bool QuickReader::escapedRest(QString &out)
{
    qsizetype bound = 0;
    for (const char *p = m_p; p != m_end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '"') {
            out.reserve(out.size() + bound);
            break;
        }
        if (byte == '\\' && ++p == m_end)
            break;
        bound += (byte & 0xC0) != 0x80;
        bound += byte >= 0xF0;
    }
    while (m_p != m_end) {
        const char c = *m_p;
        if (c == '"') {
            ++m_p;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            if (!appendText(out))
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
