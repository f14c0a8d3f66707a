#pragma once

#include <cmath>
#include <cstring>

#include <QByteArray>
#include <QJsonValue>
#include <QStringView>

#include "app/Json.h"

// The bytes of the stores' one JSON form, written straight into a buffer:
// four spaces per level, object keys sorted, "/" as is, UTF-8, exactly what
// Qt's indented writer gives for the same value (a test compares the two over
// a table and generated values). json::format is built on them, and so is
// the record writer below, which writeJSONFile uses: a record's bytes come
// from its fields without building its QJsonValue first.
namespace json {

// How a store's file is laid out. Indented is the form above. Unindented has
// the same lines without their indentation and with ":" alone between a key
// and its value: for a store whose bulk is millions of short members (the
// semantic index's term weights), where the indentation would be a third of
// the file.
enum class Layout { Indented, Unindented };

// The layout writeJSONFile gives a store of type T; a store that wants the
// unindented one specialises this beside its record.
template <typename T>
inline constexpr Layout storeLayout = Layout::Indented;

// Four spaces per level.
void appendIndent(QByteArray &out, int level);
// Four spaces per level when indented, nothing otherwise.
void appendIndent(QByteArray &out, int level, Layout layout);
// What goes between a key and its value: ": ", or ":" unindented.
void appendColon(QByteArray &out, Layout layout);

// A JSON string: `"`, `\` and the control characters escaped (\b \f \n \r
// \t, else \u00xx), a surrogate without its partner and a U+FEFF that starts
// the text as \uxxxx, everything else as UTF-8.
void appendString(QByteArray &out, QStringView text);
// The same for an ASCII text (a record's field name).
void appendString(QByteArray &out, const char *ascii);

void appendInteger(QByteArray &out, qint64 value);
// The shortest decimal that reads back as `value`; a non-finite one is
// written as null (callers refuse those before).
void appendDouble(QByteArray &out, double value);

// `value` whose first character goes where `out` ends, at nesting `level`:
// inner lines one level deeper, a closing bracket at `level`. Returns false
// when a number inside is NaN or infinite (written as null, as Qt does).
bool appendValue(QByteArray &out, const QJsonValue &value, int level, Layout layout = Layout::Indented);

// The positions of `count` ASCII keys in the byte order of their texts,
// equal keys in the order given (a record's fields, sorted once per record
// type without a sort generated for each).
void sortKeyOrder(const char *const *keys, size_t count, size_t *order);

// ---------------------------------------------------------------- records

// The encoder's context, and whether a value a codec encoded held a NaN or an
// infinity (written as null; the caller refuses the whole value).
struct WriteContext : EncodeContext {
    bool nonFinite = false;
    Layout layout = Layout::Indented;
};

// The direct form of a value of type T: write(out, value, level, context)
// appends what appendValue would give for Codec<T>::encode's value. The
// forms below follow the codecs of Json.h (records, enumerations by raw
// value, lists, sorted sets, maps, numbers, texts); any other type is encoded
// through its codec and that value written. A record or an enumeration that
// specialises json::Codec itself must specialise DirectWriter the same way.
template <typename T, typename Enable = void>
struct DirectWriter {
    static constexpr bool encodesFirst = true;
    static void write(QByteArray &out, const T &value, int level, WriteContext &c)
    {
        if (!appendValue(out, Codec<T>::encode(value, c), level, c.layout))
            c.nonFinite = true;
    }
};

template <typename T>
void writeValue(QByteArray &out, const T &value, int level, WriteContext &c);
template <typename T, typename KeyWriter>
void writeMember(QByteArray &out, const KeyWriter &writeKey, const T &value, int level, WriteContext &c,
                 bool &first);

template <>
struct DirectWriter<bool> {
    static void write(QByteArray &out, bool v, int, WriteContext &) { out += v ? "true" : "false"; }
};

template <typename I>
struct DirectWriter<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static void write(QByteArray &out, I v, int, WriteContext &) { appendInteger(out, qint64(v)); }
};

template <>
struct DirectWriter<double> {
    static void write(QByteArray &out, double v, int, WriteContext &c)
    {
        if (!std::isfinite(v)) {
            c.fail(QStringLiteral("数值不是有限数"));
            v = 0;
        }
        // A whole number up to 2^53 is an integer in a QJsonValue, so the
        // value path writes it with its digits: the same bytes here
        // (1800000000, not 1.8e+09).
        if (std::trunc(v) == v && std::abs(v) <= 9007199254740992.0) {
            appendInteger(out, qint64(v));
            return;
        }
        appendDouble(out, v);
    }
};

template <>
struct DirectWriter<QString> {
    static void write(QByteArray &out, const QString &v, int, WriteContext &) { appendString(out, v); }
};

// Undefined is null here; as a member it is left out (writeMember).
template <>
struct DirectWriter<QJsonValue> {
    static void write(QByteArray &out, const QJsonValue &v, int level, WriteContext &c)
    {
        if (!appendValue(out, v, level, c.layout))
            c.fail(QStringLiteral("数值不是有限数"));
    }
};

template <>
struct DirectWriter<QJsonObject> {
    static void write(QByteArray &out, const QJsonObject &v, int level, WriteContext &c)
    {
        if (!appendValue(out, v, level, c.layout))
            c.fail(QStringLiteral("数值不是有限数"));
    }
};

// The raw value as a view of the table's text (empty for a value not listed).
template <Enumeration E>
QStringView rawValueView(E value)
{
    for (const auto &c : EnumTraits<E>::cases) {
        if (c.value == value)
            return QStringView(c.raw);
    }
    return {};
}

template <typename E>
struct DirectWriter<E, std::enable_if_t<Enumeration<E>>> {
    static void write(QByteArray &out, E v, int, WriteContext &) { appendString(out, rawValueView(v)); }
};

template <typename T>
struct DirectWriter<QList<T>> {
    static void write(QByteArray &out, const QList<T> &v, int level, WriteContext &c)
    {
        out += "[\n";
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (i > 0)
                out += ",\n";
            appendIndent(out, level + 1, c.layout);
            c.path.pushIndex(i);
            writeValue(out, v[i], level + 1, c);
            c.path.pop();
        }
        if (!v.isEmpty())
            out += '\n';
        appendIndent(out, level, c.layout);
        out += ']';
    }
};

template <>
struct DirectWriter<QSet<QString>> {
    static void write(QByteArray &out, const QSet<QString> &v, int level, WriteContext &c)
    {
        QStringList sorted(v.begin(), v.end());
        std::sort(sorted.begin(), sorted.end());
        DirectWriter<QStringList>::write(out, sorted, level, c);
    }
};

// QMap's order of keys is the one QJsonObject keeps them in.
template <typename T>
struct DirectWriter<QMap<QString, T>> {
    static void write(QByteArray &out, const QMap<QString, T> &v, int level, WriteContext &c)
    {
        out += "{\n";
        bool first = true;
        for (auto it = v.cbegin(); it != v.cend(); ++it) {
            c.path.pushKey(it.key());
            writeMember(
                out, [&key = it.key()](QByteArray &o) { appendString(o, key); }, it.value(), level + 1, c, first);
            c.path.pop();
        }
        if (!first)
            out += '\n';
        appendIndent(out, level, c.layout);
        out += '}';
    }
};

template <typename T>
struct DirectWriter<T, std::enable_if_t<Record<T>>> {
    static void write(QByteArray &out, const T &value, int level, WriteContext &c)
    {
        out += "{\n";
        bool first = true;
        for (const FieldWriter &writer : sortedFieldWriters())
            writer.write(out, value, writer.quotedKey, level + 1, c, first);
        if (!first)
            out += '\n';
        appendIndent(out, level, c.layout);
        out += '}';
    }

private:
    struct FieldWriter {
        const char *key;
        QByteArray quotedKey;
        void (*write)(QByteArray &, const T &, const QByteArray &, int, WriteContext &, bool &);
    };
    static constexpr size_t kFieldCount = std::tuple_size_v<decltype(T::jsonFields())>;

    // The fields in the order QJsonObject keeps their keys (the byte order
    // of their ASCII names), made once per record type.
    static const std::array<FieldWriter, kFieldCount> &sortedFieldWriters()
    {
        static const std::array<FieldWriter, kFieldCount> writers = [] {
            const auto list = makeFieldWriters(std::make_index_sequence<kFieldCount>{});
            std::array<const char *, kFieldCount> keys{};
            for (size_t i = 0; i < kFieldCount; ++i)
                keys[i] = list[i].key;
            std::array<size_t, kFieldCount> order{};
            sortKeyOrder(keys.data(), kFieldCount, order.data());
            std::array<FieldWriter, kFieldCount> sorted{};
            for (size_t i = 0; i < kFieldCount; ++i)
                sorted[i] = list[order[i]];
            return sorted;
        }();
        return writers;
    }

    template <size_t... I>
    static std::array<FieldWriter, kFieldCount> makeFieldWriters(std::index_sequence<I...>)
    {
        [[maybe_unused]] const auto fields = T::jsonFields();
        [[maybe_unused]] const auto quoted = [](const char *key) {
            QByteArray text;
            appendString(text, key);
            return text;
        };
        return {FieldWriter{std::get<I>(fields).key, quoted(std::get<I>(fields).key), &writeFieldAt<I>}...};
    }

    template <size_t I>
    static void writeFieldAt(QByteArray &out, const T &value, const QByteArray &quotedKey, int level,
                             WriteContext &c, bool &first)
    {
        const auto field = std::get<I>(T::jsonFields());
        const auto &member = value.*(field.member);
        using F = std::remove_cvref_t<decltype(member)>;
        const auto key = [&quotedKey](QByteArray &o) { o += quotedKey; };
        c.path.pushField(field.key);
        if constexpr (IsOptional<F>::value) {
            if (member)
                writeMember(out, key, *member, level, c, first);
        } else {
            writeMember(out, key, member, level, c, first);
        }
        c.path.pop();
    }
};

template <typename T>
void writeValue(QByteArray &out, const T &value, int level, WriteContext &c)
{
    DirectWriter<T>::write(out, value, level, c);
}

// A member of an object: ",\n" unless `first`, the indent, the key (by
// `writeKey`), ": " and the value. A value that encodes to undefined is left
// out, as QJsonObject leaves it out.
template <typename T, typename KeyWriter>
void writeMember(QByteArray &out, const KeyWriter &writeKey, const T &value, int level, WriteContext &c,
                 bool &first)
{
    const auto open = [&] {
        if (!first)
            out += ",\n";
        first = false;
        appendIndent(out, level, c.layout);
        writeKey(out);
        appendColon(out, c.layout);
    };
    if constexpr (std::is_same_v<T, QJsonValue>) {
        if (value.isUndefined())
            return;
        open();
        DirectWriter<QJsonValue>::write(out, value, level, c);
    } else if constexpr (requires { DirectWriter<T>::encodesFirst; }) {
        const QJsonValue encoded = Codec<T>::encode(value, c);
        if (encoded.isUndefined())
            return;
        open();
        if (!appendValue(out, encoded, level, c.layout))
            c.nonFinite = true;
    } else {
        open();
        DirectWriter<T>::write(out, value, level, c);
    }
}

// The bytes of `value` in the context's layout, written straight from the
// value: indented, what format(*toJsonValue(value)) gives. Check `context`
// afterwards: its error, or `nonFinite` (a NaN or an infinity inside a value
// a codec encoded), makes the bytes worthless.
template <typename T>
QByteArray encodeLaidOut(const T &value, WriteContext &context)
{
    QByteArray out;
    out.reserve(4096);
    writeValue(out, value, 0, context);
    out += '\n';
    return out;
}

// The bytes of a store file: `value` in its store's layout (storeLayout).
template <typename T>
QByteArray encodeBytes(const T &value, WriteContext &context)
{
    context.layout = storeLayout<T>;
    return encodeLaidOut(value, context);
}

// The indented bytes as a result: fails where toJsonValue fails, and on a
// NaN or an infinity anywhere inside.
template <typename T>
Result<QByteArray> toJsonBytes(const T &value, Layout layout = Layout::Indented)
{
    WriteContext context;
    context.layout = layout;
    QByteArray bytes = encodeLaidOut(value, context);
    if (context.error)
        return failure(*context.error);
    if (context.nonFinite)
        return failure(AppError::Code::Encode, QStringLiteral("无法编码：数值不是有限数"));
    return bytes;
}

} // namespace json
