#pragma once

// A pull reader of one JSON text that decodes straight into records, by
// their field lists (`app/Json.h`), without a QJsonDocument in between.
//
// It takes only what it is sure the stores' decoder reads the same way:
// anything else (a syntax error, an unknown or repeated key, a number in
// another form than the writer's, an escaped lone surrogate, bytes that are
// not UTF-8, a value the record's codec would refuse) makes it give up, and
// the stores' decoder has the last word. So a store read through it has the
// verdict, the status line and the kept bad file of every store.
//
// It reads strict records (every field once, optionals also as null) and
// lenient ones (every field at most once; one left out or null keeps the
// decoding base's value) made of texts, booleans, whole numbers, numbers,
// enumerations by raw value, optionals, lists and nested records. A record
// with a tolerant field, a `jsonDidDecode` or the tolerant decoding style is
// not for it. A type that
// specialises `json::Codec` with a form of its own must specialise
// `json::QuickCodec` as well (or not be read with it).

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include <QByteArrayView>
#include <QString>

#include "app/Json.h"
#include "app/JsonStore.h"

namespace json {

class QuickReader
{
public:
    // The texts' bytes are checked as the stores' reader checks a file
    // (strict UTF-8), and every byte outside a text must be JSON's own ASCII:
    // a text the reader took whole is a valid file.
    // With `none` (the default), string() gives every text a string of its own.
    enum class SharedTexts { shortOnes, none };
    explicit QuickReader(QByteArrayView bytes, SharedTexts shared = SharedTexts::none);
    ~QuickReader();
    Q_DISABLE_COPY_MOVE(QuickReader)

    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    // The next character after white space is `c`, and is taken.
    bool take(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    bool next(char c)
    {
        skipSpace();
        return m_p != m_end && *m_p == c;
    }

    bool takeNull() { return takeWord("null"); }
    bool boolean(bool &out);

    // A key of a record: its bytes, when the string has no escape.
    bool plainKey(QByteArrayView &key);
    // A text. With shortOnes, a short one without escapes that this reader
    // read before is the same shared string: a store repeats its dates,
    // roles, states and paths, and every copy would be an allocation of its
    // own.
    bool string(QString &out);
    // The same text appended to `out` (which keeps what it held).
    bool appendString(QString &out);
    // A text without escapes whose UTF-16 fits in `room`, written there;
    // `units` its length. False, with nothing taken, for any other (string()
    // reads every text, and judges it).
    bool plainString(std::span<char16_t> room, qsizetype &units);
    // A number written as the writer writes a whole number: an optional
    // minus and digits, no leading zero, within 64 bits (below 2^63 also as
    // a double, as the stores' decoder takes it).
    bool integer(qint64 &out);
    // Any JSON number, read as the stores' parser reads it: a whole number
    // within 64 bits as that integer, anything else correctly rounded; a
    // minus zero as zero.
    bool number(double &out);

private:
    void skipSpace()
    {
        // The writer indents: a line's leading spaces go eight at a time.
        while (m_p != m_end) {
            if (m_end - m_p >= 8) {
                quint64 word;
                std::memcpy(&word, m_p, 8);
                if (word == 0x2020202020202020) {
                    m_p += 8;
                    continue;
                }
            }
            if (*m_p != ' ' && *m_p != '\n' && *m_p != '\r' && *m_p != '\t')
                return;
            ++m_p;
        }
    }
    bool takeWord(const char *word);
    bool numberToken(const char *&begin, bool &whole);
    bool byteOrderMarkAt(const char *p) const;
    bool shortDecimal(double &out);
    bool appendText(QString &out);
    static bool appendPiece(QString &out, const char *begin, const char *end);
    bool hexUnit(char16_t &unit);
    bool escapedRest(QString &out);

    struct TextTable;

    const char *m_p;
    const char *m_end;
    bool m_sharing = false;
    std::unique_ptr<TextTable> m_shared; // made at the first short text
};

template <typename T, typename Enable = void>
struct QuickCodec; // no quick form known for T

template <typename T>
bool readQuickly(QuickReader &in, T &out)
{
    return QuickCodec<T>::read(in, out);
}

template <>
struct QuickCodec<bool> {
    static bool read(QuickReader &in, bool &out) { return in.boolean(out); }
};

template <typename I>
struct QuickCodec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static bool read(QuickReader &in, I &out)
    {
        qint64 wide = 0;
        if (!in.integer(wide) || !std::in_range<I>(wide))
            return false;
        out = I(wide);
        return true;
    }
};

template <>
struct QuickCodec<double> {
    static bool read(QuickReader &in, double &out) { return in.number(out); }
};

template <>
struct QuickCodec<QString> {
    static bool read(QuickReader &in, QString &out) { return in.string(out); }
};

template <typename E>
struct QuickCodec<E, std::enable_if_t<Enumeration<E>>> {
    static bool read(QuickReader &in, E &out)
    {
        QString raw;
        if (!in.string(raw))
            return false;
        const std::optional<E> value = enumFromRawValue<E>(raw);
        if (!value)
            return false;
        out = *value;
        return true;
    }
};

template <typename T>
struct QuickCodec<QList<T>> {
    static bool read(QuickReader &in, QList<T> &out)
    {
        if (!in.take('['))
            return false;
        out.clear();
        if (in.take(']'))
            return true;
        do {
            T item = base();
            if (!readQuickly(in, item))
                return false;
            out.append(std::move(item));
        } while (in.take(','));
        return in.take(']');
    }

private:
    static T base()
    {
        if constexpr (Record<T>)
            return decodingBase<T>();
        else
            return T{};
    }
};

// A record by its field list, none unknown, none twice, read into the
// record's decoding base. Strict: every field there but an optional one
// (which may be null, for none); an optional left out is reset, as the
// strict decoder resets it. Lenient: a field left out or null keeps the
// base's value, as the lenient decoder keeps it; a value that is there must
// read.
template <typename T>
struct QuickCodec<T, std::enable_if_t<Record<T>>> {
    static constexpr bool kLenient = decodingOf<T>() == Decoding::Lenient;
    static_assert(decodingOf<T>() == Decoding::Strict || kLenient);
    static_assert(!requires(T &value, const QJsonObject &object) { T::jsonDidDecode(value, object); });
    static constexpr size_t kFieldCount = std::tuple_size_v<decltype(T::jsonFields())>;

    static bool read(QuickReader &in, T &out)
    {
        if (!in.take('{'))
            return false;
        std::array<bool, kFieldCount> seen{};
        if (!in.take('}')) {
            // The writer writes the keys sorted: the one after the last is
            // asked first, the others only when it is not that one.
            size_t next = 0;
            do {
                QByteArrayView key;
                if (!in.plainKey(key))
                    return false;
                size_t index = kFieldCount;
                if (next < kFieldCount && isKey(key, kSorted[next])) {
                    index = kSorted[next];
                } else {
                    for (size_t i = 0; i < kFieldCount && index == kFieldCount; ++i) {
                        if (isKey(key, i))
                            index = i;
                    }
                }
                if (index == kFieldCount || seen[index])
                    return false;
                seen[index] = true;
                next = kSortedPlace[index] + 1;
                if (!readField(in, out, index, std::make_index_sequence<kFieldCount>{}))
                    return false;
            } while (in.take(','));
            if (!in.take('}'))
                return false;
        }
        return allThere(out, seen, std::make_index_sequence<kFieldCount>{});
    }

private:
    // The fields' keys, and their indexes in the order of the keys (with
    // each index's place in it), made once at compile time.
    static constexpr std::array<std::string_view, kFieldCount> kKeys = [] {
        std::array<std::string_view, kFieldCount> keys{};
        [&keys]<size_t... I>(std::index_sequence<I...>) {
            constexpr auto fields = T::jsonFields();
            ((keys[I] = std::string_view(std::get<I>(fields).key)), ...);
        }(std::make_index_sequence<kFieldCount>{});
        return keys;
    }();
    static constexpr std::array<size_t, kFieldCount> kSorted = [] {
        std::array<size_t, kFieldCount> order{};
        for (size_t i = 0; i < kFieldCount; ++i)
            order[i] = i;
        for (size_t i = 1; i < kFieldCount; ++i) {
            for (size_t j = i; j > 0 && kKeys[order[j]] < kKeys[order[j - 1]]; --j)
                std::swap(order[j], order[j - 1]);
        }
        return order;
    }();
    static constexpr std::array<size_t, kFieldCount> kSortedPlace = [] {
        std::array<size_t, kFieldCount> place{};
        for (size_t i = 0; i < kFieldCount; ++i)
            place[kSorted[i]] = i;
        return place;
    }();

    static bool isKey(QByteArrayView key, size_t index)
    {
        const std::string_view wanted = kKeys[index];
        return size_t(key.size()) == wanted.size() && std::equal(wanted.begin(), wanted.end(), key.data());
    }

    template <size_t... I>
    static bool readField(QuickReader &in, T &out, size_t index, std::index_sequence<I...>)
    {
        bool ok = false;
        ((index == I ? void(ok = readFieldAt<I>(in, out)) : void()), ...);
        return ok;
    }

    template <size_t I>
    static bool readFieldAt(QuickReader &in, T &out)
    {
        const auto field = std::get<I>(T::jsonFields());
        if (field.tolerant)
            return false;
        auto &member = out.*(field.member);
        using F = std::remove_cvref_t<decltype(member)>;
        if constexpr (IsOptional<F>::value) {
            using Inner = typename IsOptional<F>::Inner;
            if (in.takeNull()) {
                if constexpr (!kLenient)
                    member.reset();
                return true;
            }
            Inner inner{};
            if constexpr (Record<Inner>)
                inner = decodingBase<Inner>();
            if (!readQuickly(in, inner))
                return false;
            member = std::move(inner);
            return true;
        } else {
            if constexpr (kLenient) {
                if (in.takeNull())
                    return true;
            }
            return readQuickly(in, member);
        }
    }

    // Every field there, but an optional one, which the strict decoder then
    // resets (a tolerant one keeps the base's value); in a lenient record
    // any field left out keeps it.
    template <size_t... I>
    static bool allThere(T &out, const std::array<bool, kFieldCount> &seen, std::index_sequence<I...>)
    {
        return (fieldThere<I>(out, seen[I]) && ...);
    }

    template <size_t I>
    static bool fieldThere(T &out, bool seen)
    {
        if (seen || kLenient)
            return true;
        const auto field = std::get<I>(T::jsonFields());
        auto &member = out.*(field.member);
        using F = std::remove_cvref_t<decltype(member)>;
        if constexpr (IsOptional<F>::value) {
            if (!field.tolerant)
                member.reset();
            return true;
        } else {
            return false;
        }
    }
};

// The whole text as one T (a record from its decoding base), or none when
// the quick reader does not take it. A record type whose texts repeat
// across its items says `static constexpr bool jsonSharesTexts = true;`:
// its repeated short texts are then read as shared strings (kept stores of
// thousands of chapters); for any other the table would cost time and give
// nothing back.
template <typename T>
std::optional<T> decodeQuickly(QByteArrayView bytes)
{
    constexpr bool shares = [] {
        if constexpr (requires { T::jsonSharesTexts; })
            return T::jsonSharesTexts;
        else
            return false;
    }();
    QuickReader in(bytes, shares ? QuickReader::SharedTexts::shortOnes : QuickReader::SharedTexts::none);
    T value{};
    if constexpr (Record<T>)
        value = decodingBase<T>();
    if (!readQuickly(in, value) || !in.atEnd())
        return std::nullopt;
    return value;
}

} // namespace json

// The bytes of a store file as the stores' reader reads them (a pending
// background write flushed first), not yet checked; none when the file
// cannot be read (the stores' reader then says why).
std::optional<QByteArray> readStoreBytesUnchecked(const QString &path, qint64 maxBytes = kStoreReadLimit);
// A store file the quick reader took: it is not damaged.
void noteStoreReadQuickly(const QString &path);

// readJsonStore through the quick reader: the same state, value and error.
// A file it does not take is read again by readJsonStore, which judges it.
template <typename T>
StoreRead<T> readJsonStoreQuickly(const QString &path, qint64 maxBytes = kStoreReadLimit)
{
    if (std::optional<QByteArray> bytes = readStoreBytesUnchecked(path, maxBytes)) {
        if (std::optional<T> value = json::decodeQuickly<T>(*bytes)) {
            noteStoreReadQuickly(path);
            StoreRead<T> read;
            read.state = StoreState::Loaded;
            read.value = std::move(*value);
            return read;
        }
    }
    return readJsonStore<T>(path, maxBytes);
}
