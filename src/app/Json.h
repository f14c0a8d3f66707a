#pragma once

// How a record states its JSON form once.
//
// A record lists its fields in a static jsonFields() function:
//
//     struct DeAIIssueReport {
//         QString id;
//         int count = 0;
//         std::optional<QString> note;
//         template <typename R = DeAIIssueReport>
//         static constexpr auto jsonFields()
//         {
//             return std::tuple{json::field("id", &R::id), json::field("count", &R::count),
//                               json::field("note", &R::note)};
//         }
//     };
//
// The function is a template over the record only so that its tuple of
// fields is built where a codec is compiled: a plain member function's body
// is compiled in every file that includes the header, and the tuple of a
// record of many fields costs seconds there.
//
// and gets from that list its encoding (keys = the names given, optionals
// written only when they hold a value, never null, enumerations by raw value)
// and its decoding. Decoding comes in three styles, chosen per record with
// `static constexpr json::Decoding jsonDecoding`:
//   - Strict (the default): every non-optional key is required; a missing,
//     null or mistyped value fails the whole document; an unknown enumeration
//     raw value fails too.
//   - Tolerant: absent (or null) keys keep the value of the decoding base —
//     T{} or, when the record defines it, T::jsonDecodingBase(); a present
//     value of the wrong type still fails; an unknown enumeration raw value
//     leaves the base value (an optional one stays empty).
//   - Lenient: absent (or null) keys keep the decoding base's value as in
//     Tolerant, but a present value must be valid: a wrong type and an
//     unknown enumeration raw value fail, as in Strict. Inside a list or a
//     map an unknown raw value fails in both styles: an item has no default.
// A single field can be made tolerant in a strict record with .withDefault().
// Defaults that depend on other fields, or on whether a key was there at all,
// go into `static void jsonDidDecode(T &value, const QJsonObject &object)`,
// which runs after the fields were read (json::isAbsent tells a missing or
// null key).
// Keys not listed are ignored. A record that needs a form the generic rules
// cannot express specialises json::Codec<T> itself.
//
// Enumerations declare their raw values once in json::EnumTraits<E>:
//
//     template <> struct json::EnumTraits<RichEditorMode> {
//         static constexpr std::array cases{json::EnumCase{RichEditorMode::edit, u"编辑"},
//                                           json::EnumCase{RichEditorMode::preview, u"展示"}};
//     };
//
// which also gives rawValue(), enumFromRawValue<E>() and allCases<E>().

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include "app/AppError.h"

namespace json {

enum class Decoding { Strict, Tolerant, Lenient };

// ---------------------------------------------------------------- enumerations

template <typename E>
struct EnumCase {
    E value;
    const char16_t *raw;
};
template <typename E>
EnumCase(E, const char16_t *) -> EnumCase<E>;

template <typename E>
struct EnumTraits; // specialise with: static constexpr std::array cases{...};

template <typename E>
concept Enumeration = std::is_enum_v<E> && requires
{
    EnumTraits<E>::cases;
};

} // namespace json

template <json::Enumeration E>
QString rawValue(E value)
{
    for (const auto &c : json::EnumTraits<E>::cases) {
        if (c.value == value)
            return QString::fromUtf16(c.raw);
    }
    return {};
}

// Exact match only; anything else gives no value.
template <json::Enumeration E>
std::optional<E> enumFromRawValue(QStringView raw)
{
    for (const auto &c : json::EnumTraits<E>::cases) {
        if (raw == QStringView(c.raw))
            return c.value;
    }
    return std::nullopt;
}

// Sets `target` only when `raw` names a case; returns whether it did.
template <json::Enumeration E>
bool assignFromRawValue(E &target, QStringView raw)
{
    if (auto parsed = enumFromRawValue<E>(raw)) {
        target = *parsed;
        return true;
    }
    return false;
}

// Every case in declaration order (records that offer fewer choices say so
// with their own list).
template <json::Enumeration E>
QList<E> allCases()
{
    QList<E> result;
    for (const auto &c : json::EnumTraits<E>::cases)
        result.append(c.value);
    return result;
}

namespace json {

// ---------------------------------------------------------------- fields

template <typename Owner, typename T>
struct Field {
    const char *key;
    T Owner::*member;
    bool tolerant = false;

    // Absent or null keeps the decoding base's value even in a strict record.
    constexpr Field withDefault() const { return Field{key, member, true}; }
};

template <typename Owner, typename T>
constexpr Field<Owner, T> field(const char *key, T Owner::*member)
{
    return Field<Owner, T>{key, member, false};
}

template <typename T>
concept Record = requires
{
    T::jsonFields();
};

template <typename T>
constexpr Decoding decodingOf()
{
    if constexpr (requires { T::jsonDecoding; })
        return T::jsonDecoding;
    else
        return Decoding::Strict;
}

template <typename T>
T decodingBase()
{
    if constexpr (requires { T::jsonDecodingBase(); })
        return T::jsonDecodingBase();
    else
        return T{};
}

// ---------------------------------------------------------------- contexts

// Where an encoder or a decoder stands ("nodes.[12].sourceSettingID"): kept
// as segments that cost no allocation, spelled only when a failure names it.
class KeyPath
{
public:
    void pushField(const char *field) { m_segments.append(Segment{field, QString(), -1}); }
    void pushKey(const QString &key) { m_segments.append(Segment{nullptr, key, -1}); }
    void pushIndex(qsizetype index) { m_segments.append(Segment{nullptr, QString(), index}); }
    void pop() { m_segments.removeLast(); }
    bool isEmpty() const { return m_segments.isEmpty(); }
    // The segments as texts: a field or key by its name, an index as "[12]".
    QStringList parts() const
    {
        QStringList parts;
        for (const Segment &segment : m_segments) {
            if (segment.field)
                parts.append(QString::fromLatin1(segment.field));
            else if (segment.index >= 0)
                parts.append(QStringLiteral("[%1]").arg(segment.index));
            else
                parts.append(segment.key);
        }
        return parts;
    }
    QString joined() const { return parts().join(u'.'); }

private:
    struct Segment {
        const char *field;
        QString key;
        qsizetype index;
    };
    QVarLengthArray<Segment, 16> m_segments;
};

struct EncodeContext {
    KeyPath path;
    std::optional<AppError> error;

    void fail(const QString &message)
    {
        if (!error)
            error = AppError{AppError::Code::Encode,
                             QStringLiteral("无法编码") + location() + QStringLiteral("：") + message};
    }
    QString location() const
    {
        return path.isEmpty() ? QString() : QStringLiteral("“") + path.joined() + QStringLiteral("”");
    }
};

struct DecodeContext {
    KeyPath path;
    std::optional<AppError> error;
    bool tolerantEnums = false; // a field of a tolerant record, or a field with a default
    bool keptDefault = false;   // the last enumeration decoded was unknown and left as it was

    bool fail(const QString &message)
    {
        if (!error) {
            const QString where =
                path.isEmpty() ? QString() : QStringLiteral("字段“") + path.joined() + QStringLiteral("”");
            error = AppError{AppError::Code::Decode, where + message};
        }
        return false;
    }
    bool typeMismatch(const char16_t *expected)
    {
        return fail(QStringLiteral("类型不符（应为") + QString::fromUtf16(expected) + QStringLiteral("）"));
    }
    // The failures every codec shares, spelled once here rather than in
    // each codec generated (Json.cpp).
    bool missing();
    bool outOfRange();
    bool unknownRawValue(const QString &raw);
};

// ---------------------------------------------------------------- codecs

template <typename T, typename Enable = void>
struct Codec; // no form known for T

template <>
struct Codec<bool> {
    static QJsonValue encode(bool v, EncodeContext &) { return v; }
    static bool decode(const QJsonValue &j, bool &out, DecodeContext &c)
    {
        if (!j.isBool())
            return c.typeMismatch(u"布尔值");
        out = j.toBool();
        return true;
    }
};

template <typename I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static QJsonValue encode(I v, EncodeContext &) { return QJsonValue(qint64(v)); }
    static bool decode(const QJsonValue &j, I &out, DecodeContext &c)
    {
        if (!j.isDouble())
            return c.typeMismatch(u"整数");
        const double d = j.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d)
            return c.typeMismatch(u"整数");
        // Whole numbers beyond 64 bits are out of range for every field; the
        // parser keeps those within 64 bits exact, so convert from its integer.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return c.outOfRange();
        const qint64 wide = j.toInteger();
        if (!std::in_range<I>(wide))
            return c.outOfRange();
        out = I(wide);
        return true;
    }
};

template <>
struct Codec<double> {
    static QJsonValue encode(double v, EncodeContext &c)
    {
        if (!std::isfinite(v)) {
            c.fail(QStringLiteral("数值不是有限数"));
            return QJsonValue(0);
        }
        return v;
    }
    static bool decode(const QJsonValue &j, double &out, DecodeContext &c)
    {
        if (!j.isDouble())
            return c.typeMismatch(u"数值");
        out = j.toDouble();
        return true;
    }
};

template <>
struct Codec<QString> {
    static QJsonValue encode(const QString &v, EncodeContext &) { return v; }
    static bool decode(const QJsonValue &j, QString &out, DecodeContext &c)
    {
        if (!j.isString())
            return c.typeMismatch(u"文本");
        out = j.toString();
        return true;
    }
};

// True when a number inside `value` is NaN or infinite (Qt would write it as null).
bool containsNonFinite(const QJsonValue &value);

template <>
struct Codec<QJsonValue> {
    static QJsonValue encode(const QJsonValue &v, EncodeContext &c)
    {
        if (containsNonFinite(v))
            c.fail(QStringLiteral("数值不是有限数"));
        return v;
    }
    static bool decode(const QJsonValue &j, QJsonValue &out, DecodeContext &)
    {
        out = j;
        return true;
    }
};

template <>
struct Codec<QJsonObject> {
    static QJsonValue encode(const QJsonObject &v, EncodeContext &c)
    {
        if (containsNonFinite(v))
            c.fail(QStringLiteral("数值不是有限数"));
        return v;
    }
    static bool decode(const QJsonValue &j, QJsonObject &out, DecodeContext &c)
    {
        if (!j.isObject())
            return c.typeMismatch(u"对象");
        out = j.toObject();
        return true;
    }
};

template <typename E>
struct Codec<E, std::enable_if_t<Enumeration<E>>> {
    static QJsonValue encode(E v, EncodeContext &) { return rawValue(v); }
    static bool decode(const QJsonValue &j, E &out, DecodeContext &c)
    {
        if (!j.isString())
            return c.typeMismatch(u"文本");
        if (auto parsed = enumFromRawValue<E>(j.toString())) {
            out = *parsed;
            return true;
        }
        if (c.tolerantEnums) {
            c.keptDefault = true; // an unknown raw value leaves the default
            return true;
        }
        return c.unknownRawValue(j.toString());
    }
};

template <typename T>
struct Codec<QList<T>> {
    static QJsonValue encode(const QList<T> &v, EncodeContext &c)
    {
        QJsonArray array;
        for (qsizetype i = 0; i < v.size(); ++i) {
            c.path.pushIndex(i);
            array.append(Codec<T>::encode(v[i], c));
            c.path.pop();
        }
        return array;
    }
    static bool decode(const QJsonValue &j, QList<T> &out, DecodeContext &c)
    {
        if (!j.isArray())
            return c.typeMismatch(u"数组");
        const QJsonArray array = j.toArray();
        QList<T> result;
        result.reserve(array.size());
        // An item has no default to fall back on: an unknown raw value fails.
        const bool outerTolerant = std::exchange(c.tolerantEnums, false);
        for (qsizetype i = 0; i < array.size(); ++i) {
            c.path.pushIndex(i);
            T item = decodingBaseFor();
            if (!Codec<T>::decode(array[i], item, c))
                return false;
            c.path.pop();
            result.append(std::move(item));
        }
        c.tolerantEnums = outerTolerant;
        out = std::move(result);
        return true;
    }

private:
    static T decodingBaseFor()
    {
        if constexpr (Record<T>)
            return decodingBase<T>();
        else
            return T{};
    }
};

// A set is written as a sorted array so that the file does not depend on hash order.
template <>
struct Codec<QSet<QString>> {
    static QJsonValue encode(const QSet<QString> &v, EncodeContext &c)
    {
        QStringList sorted(v.begin(), v.end());
        std::sort(sorted.begin(), sorted.end());
        return Codec<QStringList>::encode(sorted, c);
    }
    static bool decode(const QJsonValue &j, QSet<QString> &out, DecodeContext &c)
    {
        QStringList list;
        if (!Codec<QStringList>::decode(j, list, c))
            return false;
        out = QSet<QString>(list.begin(), list.end());
        return true;
    }
};

template <typename T>
struct Codec<QMap<QString, T>> {
    static QJsonValue encode(const QMap<QString, T> &v, EncodeContext &c)
    {
        QJsonObject object;
        for (auto it = v.cbegin(); it != v.cend(); ++it) {
            c.path.pushKey(it.key());
            object.insert(it.key(), Codec<T>::encode(it.value(), c));
            c.path.pop();
        }
        return object;
    }
    static bool decode(const QJsonValue &j, QMap<QString, T> &out, DecodeContext &c)
    {
        if (!j.isObject())
            return c.typeMismatch(u"对象");
        const QJsonObject object = j.toObject();
        QMap<QString, T> result;
        const bool outerTolerant = std::exchange(c.tolerantEnums, false);
        for (auto it = object.begin(); it != object.end(); ++it) {
            c.path.pushKey(it.key());
            T item{};
            if constexpr (Record<T>)
                item = decodingBase<T>();
            if (!Codec<T>::decode(it.value(), item, c))
                return false;
            c.path.pop();
            result.insert(it.key(), std::move(item));
        }
        c.tolerantEnums = outerTolerant;
        out = std::move(result);
        return true;
    }
};

// A key that is missing or null.
inline bool isAbsent(const QJsonObject &object, QLatin1StringView key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() || it->isNull();
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};

template <typename T>
struct Codec<T, std::enable_if_t<Record<T>>> {
    static QJsonValue encode(const T &value, EncodeContext &c)
    {
        QJsonObject object;
        std::apply([&](const auto &...fields) { (encodeField(object, value, fields, c), ...); }, T::jsonFields());
        return object;
    }

    static bool decode(const QJsonValue &j, T &out, DecodeContext &c)
    {
        if (!j.isObject())
            return c.typeMismatch(u"对象");
        const QJsonObject object = j.toObject();
        T value = decodingBase<T>();
        const bool outerTolerant = c.tolerantEnums;
        c.tolerantEnums = decodingOf<T>() == Decoding::Tolerant;
        const bool ok = std::apply(
            [&](const auto &...fields) { return (decodeField(object, value, fields, c) && ...); }, T::jsonFields());
        c.tolerantEnums = outerTolerant;
        if (!ok)
            return false;
        if constexpr (requires { T::jsonDidDecode(value, object); })
            T::jsonDidDecode(value, object);
        out = std::move(value);
        return true;
    }

private:
    template <typename F>
    static void encodeField(QJsonObject &object, const T &value, const Field<T, F> &field, EncodeContext &c)
    {
        const F &member = value.*(field.member);
        c.path.pushField(field.key);
        if constexpr (IsOptional<F>::value) {
            if (member)
                object.insert(QLatin1StringView(field.key), Codec<typename IsOptional<F>::Inner>::encode(*member, c));
        } else {
            object.insert(QLatin1StringView(field.key), Codec<F>::encode(member, c));
        }
        c.path.pop();
    }

    template <typename F>
    static bool decodeField(const QJsonObject &object, T &value, const Field<T, F> &field, DecodeContext &c)
    {
        F &member = value.*(field.member);
        const auto it = object.constFind(QLatin1StringView(field.key));
        const bool absent = it == object.constEnd() || it->isNull();
        c.path.pushField(field.key);
        bool ok = true;
        const bool outerTolerant = c.tolerantEnums;
        if (field.tolerant)
            c.tolerantEnums = true;
        if constexpr (IsOptional<F>::value) {
            using Inner = typename IsOptional<F>::Inner;
            if (absent) {
                if (decodingOf<T>() == Decoding::Strict && !field.tolerant)
                    member.reset();
            } else {
                Inner inner{};
                if constexpr (Record<Inner>)
                    inner = decodingBase<Inner>();
                c.keptDefault = false;
                ok = Codec<Inner>::decode(*it, inner, c);
                // An unknown raw value keeps what the field held, empty included.
                bool keep = false;
                if constexpr (Enumeration<Inner>)
                    keep = c.keptDefault;
                if (ok && !keep)
                    member = std::move(inner);
            }
        } else if (absent) {
            if (decodingOf<T>() == Decoding::Strict && !field.tolerant)
                ok = c.missing();
        } else {
            ok = Codec<F>::decode(*it, member, c);
        }
        c.tolerantEnums = outerTolerant;
        if (ok)
            c.path.pop();
        return ok;
    }
};

// ---------------------------------------------------------------- entry points

template <typename T>
Result<QJsonValue> toJsonValue(const T &value)
{
    EncodeContext context;
    QJsonValue encoded = Codec<T>::encode(value, context);
    if (context.error)
        return failure(*context.error);
    return encoded;
}

// For records: the object form. Encoding only fails on non-finite numbers.
template <Record T>
Result<QJsonObject> toJsonObject(const T &value)
{
    auto encoded = toJsonValue(value);
    if (!encoded)
        return failure(encoded.error());
    return encoded->toObject();
}

template <typename T>
Result<T> fromJsonValue(const QJsonValue &json)
{
    DecodeContext context;
    T value{};
    if constexpr (Record<T>)
        value = decodingBase<T>();
    if (!Codec<T>::decode(json, value, context))
        return failure(*context.error);
    return value;
}

// Parses UTF-8 JSON text, then decodes it as T.
Result<QJsonValue> parse(const QByteArray &bytes);

template <typename T>
Result<T> fromJsonBytes(const QByteArray &bytes)
{
    auto parsed = parse(bytes);
    if (!parsed)
        return failure(parsed.error());
    return fromJsonValue<T>(*parsed);
}

// The one on-disk form: indented, object keys sorted at every level, "/" as is,
// UTF-8. Equal values give equal bytes.
QByteArray format(const QJsonValue &value);

// Defined in app/JsonWriter.h: the direct writer's bytes of a value.
struct WriteContext;
template <typename T>
QByteArray encodeLaidOut(const T &value, WriteContext &context);

} // namespace json

// ---------------------------------------------------------------- one copy per record

// A record's codec compiled once, in the library, instead of again in every
// file that reads or writes the record. Its header says, after the record
// (and after any Codec or EnumTraits the record specialises):
//
//     NV_JSON_CODEC(ChapterIdentityStore);
//
// and the source of that header compiles the one copy (app/JsonWriter.h
// included there):
//
//     NV_JSON_CODEC_INSTANCE(ChapterIdentityStore);
//
// toJsonValue, toJsonObject, fromJsonValue, fromJsonBytes, readJsonStore,
// writeJSONFile, encodeBytes and toJsonBytes of the record all end in the
// three functions named here. The records of a header whose codecs are too
// heavy for one file split them between two sources, the decoders
// (NV_JSON_DECODER_INSTANCE) in "<header>Decoders.cpp". A source holding
// instances compiles on its own in the unity build (cmake/NorvelleBuild.cmake).
#define NV_JSON_CODEC(T)                                                                                               \
    extern template Result<QJsonValue> json::toJsonValue<T>(const T &);                                                \
    extern template Result<T> json::fromJsonValue<T>(const QJsonValue &);                                              \
    extern template QByteArray json::encodeLaidOut<T>(const T &, json::WriteContext &)

#define NV_JSON_DECODER_INSTANCE(T) template Result<T> json::fromJsonValue<T>(const QJsonValue &)

#define NV_JSON_ENCODER_INSTANCE(T)                                                                                    \
    template Result<QJsonValue> json::toJsonValue<T>(const T &);                                                       \
    template QByteArray json::encodeLaidOut<T>(const T &, json::WriteContext &)

#define NV_JSON_CODEC_INSTANCE(T)                                                                                      \
    NV_JSON_DECODER_INSTANCE(T);                                                                                       \
    NV_JSON_ENCODER_INSTANCE(T)
