#include "intelligence/SemanticIndexFile.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "app/JsonStore.h"
#include "app/ParallelFor.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// A pull reader of one JSON text that decodes straight into the index's
// records, by their field lists, without a QJsonDocument in between. It takes
// only what it is sure the stores' decoder reads the same way: anything else
// (a syntax error, an unknown or repeated key, a number in another form than
// the writer's, a lone surrogate, a vector out of order) makes it give up, and
// the stores' decoder has the last word.
class QuickReader
{
public:
    explicit QuickReader(QByteArrayView bytes)
        : m_p(bytes.data())
        , m_end(bytes.data() + bytes.size())
    {
    }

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

    bool takeNull()
    {
        skipSpace();
        if (m_end - m_p < 4 || std::memcmp(m_p, "null", 4) != 0)
            return false;
        m_p += 4;
        return true;
    }

    // A key of a record: its bytes, when the string has no escape.
    bool plainKey(QByteArrayView &key)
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

    bool string(QString &out)
    {
        if (!take('"'))
            return false;
        const char *const start = m_p;
        while (m_p != m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
            ++m_p;
        if (m_p != m_end && *m_p == '"') {
            out = decodedPiece(start, m_p);
            ++m_p;
            return true;
        }
        out = decodedPiece(start, m_p);
        return escapedRest(out);
    }

    // A number written as the writer writes a whole number: an optional
    // minus and digits, no leading zero, within 64 bits.
    bool integer(qint64 &out)
    {
        const char *begin = nullptr;
        bool whole = false;
        if (!numberToken(begin, whole) || !whole)
            return false;
        const auto result = std::from_chars(begin, m_p, out);
        return result.ec == std::errc() && result.ptr == m_p;
    }

    // Any JSON number, read as the stores' parser reads it: a whole number
    // within 64 bits as that integer, anything else correctly rounded.
    bool number(double &out)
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
        return result.ec == std::errc() && result.ptr == m_p;
    }

private:
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // RFC 8259's number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool numberToken(const char *&begin, bool &whole)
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

    // A piece of a string without escapes or control characters. The bytes
    // are valid UTF-8 (the caller's promise) and a piece starts and ends at a
    // quote or a backslash, so the piece is too; decoded here because the
    // pieces are mostly a term of two or three characters.
    static QString decodedPiece(const char *begin, const char *end)
    {
        QString text(end - begin, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        char16_t *const first = out;
        const auto *p = reinterpret_cast<const unsigned char *>(begin);
        const auto *const stop = reinterpret_cast<const unsigned char *>(end);
        while (p < stop) {
            const unsigned char lead = *p;
            if (lead < 0x80) {
                *out++ = lead;
                ++p;
            } else if (lead < 0xE0) {
                *out++ = char16_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
                p += 2;
            } else if (lead < 0xF0) {
                *out++ = char16_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
                p += 3;
            } else {
                const char32_t c = char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                                   char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F);
                *out++ = QChar::highSurrogate(c);
                *out++ = QChar::lowSurrogate(c);
                p += 4;
            }
        }
        text.truncate(out - first);
        return text;
    }

    bool hexUnit(char16_t &unit)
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
    bool escapedRest(QString &out)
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
                out += decodedPiece(start, m_p);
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

    const char *m_p;
    const char *m_end;
};

template <typename T>
struct Quick;

template <typename T>
bool readQuickly(QuickReader &in, T &out)
{
    return Quick<T>::read(in, out);
}

template <>
struct Quick<int> {
    static bool read(QuickReader &in, int &out)
    {
        qint64 wide = 0;
        if (!in.integer(wide) || !std::in_range<int>(wide))
            return false;
        out = int(wide);
        return true;
    }
};

template <>
struct Quick<QString> {
    static bool read(QuickReader &in, QString &out) { return in.string(out); }
};

template <json::Enumeration E>
struct Quick<E> {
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
struct Quick<QList<T>> {
    static bool read(QuickReader &in, QList<T> &out)
    {
        if (!in.take('['))
            return false;
        out.clear();
        if (in.take(']'))
            return true;
        do {
            T item{};
            if (!readQuickly(in, item))
                return false;
            out.append(std::move(item));
        } while (in.take(','));
        return in.take(']');
    }
};

// The terms must come in the order the vector keeps them (the writer's
// order), each once; then they are the vector as they stand.
template <>
struct Quick<SparseTermVector> {
    // The build keeps at most 180 terms a document.
    static constexpr qsizetype kTermsReserved = 180;

    static bool read(QuickReader &in, SparseTermVector &out)
    {
        if (!in.take('{'))
            return false;
        QList<SparseTermVector::Term> terms;
        terms.reserve(kTermsReserved);
        if (!in.take('}')) {
            do {
                SparseTermVector::Term term;
                if (!in.string(term.term) || !in.take(':') || !in.number(term.weight))
                    return false;
                if (!terms.isEmpty() && !SparseTermVector::termBefore(terms.constLast().term, term.term))
                    return false;
                terms.append(std::move(term));
            } while (in.take(','));
            if (!in.take('}'))
                return false;
        }
        out = SparseTermVector::fromTerms(std::move(terms));
        return true;
    }
};

// A strict record by its field list: every field once, none unknown, every
// one there but an optional one (which may be null, for none).
template <typename T>
    requires json::Record<T>
struct Quick<T> {
    static_assert(json::decodingOf<T>() == json::Decoding::Strict);
    static_assert(!requires { T::jsonDecodingBase(); });
    static_assert(!requires(T &value, const QJsonObject &object) { T::jsonDidDecode(value, object); });
    static constexpr size_t kFieldCount = std::tuple_size_v<decltype(T::jsonFields())>;

    static bool read(QuickReader &in, T &out)
    {
        if (!in.take('{'))
            return false;
        std::array<bool, kFieldCount> seen{};
        if (!in.take('}')) {
            do {
                QByteArrayView key;
                if (!in.plainKey(key) || !readField(in, out, key, seen, std::make_index_sequence<kFieldCount>{}))
                    return false;
            } while (in.take(','));
            if (!in.take('}'))
                return false;
        }
        return allThere(seen, std::make_index_sequence<kFieldCount>{});
    }

private:
    template <size_t... I>
    static bool readField(QuickReader &in, T &out, QByteArrayView key, std::array<bool, kFieldCount> &seen,
                          std::index_sequence<I...>)
    {
        const auto fields = T::jsonFields();
        size_t index = kFieldCount;
        ((index == kFieldCount && key == QByteArrayView(std::get<I>(fields).key) ? void(index = I) : void()), ...);
        if (index == kFieldCount || seen[index])
            return false;
        seen[index] = true;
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
        if constexpr (json::IsOptional<F>::value) {
            if (in.takeNull()) {
                member.reset();
                return true;
            }
            typename json::IsOptional<F>::Inner inner{};
            if (!readQuickly(in, inner))
                return false;
            member = std::move(inner);
            return true;
        } else {
            return readQuickly(in, member);
        }
    }

    template <size_t... I>
    static bool allThere(const std::array<bool, kFieldCount> &seen, std::index_sequence<I...>)
    {
        return ((seen[I] || isOptionalAt<I>()) && ...);
    }

    template <size_t I>
    static constexpr bool isOptionalAt()
    {
        using F = std::remove_cvref_t<decltype(std::declval<T &>().*(std::get<I>(T::jsonFields()).member))>;
        return json::IsOptional<F>::value;
    }
};

} // namespace

std::optional<ProjectSemanticIndex> decodeSemanticIndexQuickly(QByteArrayView bytes)
{
    QuickReader in(bytes);
    ProjectSemanticIndex index;
    if (!readQuickly(in, index) || !in.atEnd())
        return std::nullopt;
    return index;
}

std::optional<ProjectSemanticIndex> readStoredSemanticIndex(const QString &root)
{
    const QString path = ProjectVaultPaths(root).semanticIndexFile();
    StoreRead<QByteArray> raw = readStoreBytes(path);
    if (!raw.loaded())
        return std::nullopt;
    std::optional<ProjectSemanticIndex> index = decodeSemanticIndexQuickly(raw.value);
    if (!index) {
        // What the quick reader does not take the stores' decoder judges, as
        // it judges every store: the same verdict, the file remembered as
        // damaged when it does not decode.
        Result<ProjectSemanticIndex> decoded = decodeStoreBytes<ProjectSemanticIndex>(raw.value, path);
        if (!decoded) {
            noteUnreadableStore(path);
            return std::nullopt;
        }
        index = std::move(decoded).value();
    }
    if (index->entries.isEmpty())
        return std::nullopt;
    return index;
}

// ---------------------------------------------------------------- the writer

namespace {

// The entries of an index as its file's writer sees them: written in pieces
// on the pool (below).
struct EntriesOnThePool {
    const QList<ProjectSemanticIndexEntry> *entries = nullptr;
};

// The index as its file's writer sees it: the same fields under the same
// names, the entries written on the pool. Only its bytes are ever made.
struct IndexForTheFile {
    int schemaVersion = 0;
    QString generatedAt;
    QString projectName;
    int entryCount = 0;
    int vocabularyCount = 0;
    EntriesOnThePool entries;

    static constexpr auto jsonFields()
    {
        using R = IndexForTheFile;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("generatedAt", &R::generatedAt),
                          json::field("projectName", &R::projectName),
                          json::field("entryCount", &R::entryCount),
                          json::field("vocabularyCount", &R::vocabularyCount),
                          json::field("entries", &R::entries)};
    }
};

template <typename A, typename B, size_t... I>
constexpr bool sameFieldNames(std::index_sequence<I...>)
{
    return ((std::string_view(std::get<I>(A::jsonFields()).key) == std::get<I>(B::jsonFields()).key) && ...);
}

constexpr size_t kIndexFieldCount = std::tuple_size_v<decltype(ProjectSemanticIndex::jsonFields())>;
static_assert(std::tuple_size_v<decltype(IndexForTheFile::jsonFields())> == kIndexFieldCount &&
                  sameFieldNames<IndexForTheFile, ProjectSemanticIndex>(std::make_index_sequence<kIndexFieldCount>{}),
              "the file's writer must write every field of the index under its name");

// Entries a piece: a piece is a few hundred kilobytes, a couple of
// milliseconds of one thread, and a book of 5,000 entries gives the pool
// about 80 of them.
constexpr qsizetype kEntriesPerPiece = 64;

// Room enough for most pieces at once: a vector term is a line of about 40
// bytes ("term":weight,), a character of a text up to three.
qsizetype bytesExpected(const QList<ProjectSemanticIndexEntry> &entries, qsizetype first, qsizetype last)
{
    qsizetype bytes = 0;
    for (qsizetype i = first; i < last; ++i) {
        const ProjectSemanticIndexEntry &entry = entries[i];
        bytes += 256 + 44 * entry.vector.size() +
                 3 * (entry.id.size() + entry.sourceID.size() + entry.title.size() + entry.subtitle.size() +
                      entry.snippet.size());
    }
    return bytes;
}

} // namespace

// The bytes of DirectWriter<QList<ProjectSemanticIndexEntry>>: each piece of
// entries encoded into a buffer of its own (from the start of a line: the
// ",\n" between two entries belongs to the later one), then the buffers
// copied in order into the output, grown once to its final size. The first
// failure in entry order is the one reported, as in one pass.
template <>
struct json::DirectWriter<EntriesOnThePool> {
    static void write(QByteArray &out, const EntriesOnThePool &value, int level, WriteContext &c)
    {
        const QList<ProjectSemanticIndexEntry> &entries = *value.entries;
        const qsizetype count = entries.size();
        const qsizetype pieceCount = (count + kEntriesPerPiece - 1) / kEntriesPerPiece;
        std::vector<QByteArray> pieces(static_cast<size_t>(pieceCount));
        std::vector<WriteContext> contexts(static_cast<size_t>(pieceCount), c);
        forEachIndexInParallel(pieceCount, [&](qsizetype p) {
            QByteArray &piece = pieces[size_t(p)];
            WriteContext &context = contexts[size_t(p)];
            const qsizetype first = p * kEntriesPerPiece;
            const qsizetype last = std::min(count, first + kEntriesPerPiece);
            piece.reserve(bytesExpected(entries, first, last));
            for (qsizetype i = first; i < last; ++i) {
                if (i > 0)
                    piece += ",\n";
                appendIndent(piece, level + 1, context.layout);
                context.path.pushIndex(i);
                writeValue(piece, entries[i], level + 1, context);
                context.path.pop();
            }
        });
        out += "[\n";
        std::vector<qsizetype> offsets(pieces.size() + 1, out.size());
        for (size_t p = 0; p < pieces.size(); ++p) {
            offsets[p + 1] = offsets[p] + pieces[p].size();
            if (contexts[p].error && !c.error)
                c.error = contexts[p].error;
            c.nonFinite = c.nonFinite || contexts[p].nonFinite;
        }
        // Room for the index's last few members after the entries too; the
        // pieces are copied in on the pool, each freed once it is in.
        out.reserve(offsets.back() + 512);
        out.resize(offsets.back());
        char *const base = out.data();
        forEachIndexInParallel(pieceCount, [&](qsizetype p) {
            QByteArray &piece = pieces[size_t(p)];
            std::memcpy(base + offsets[size_t(p)], piece.constData(), size_t(piece.size()));
            piece = QByteArray();
        });
        if (count > 0)
            out += '\n';
        appendIndent(out, level, c.layout);
        out += ']';
    }
};

QByteArray encodeSemanticIndexFile(const ProjectSemanticIndex &index, json::WriteContext &context)
{
    const IndexForTheFile view{index.schemaVersion,   index.generatedAt,     index.projectName,
                               index.entryCount,      index.vocabularyCount, EntriesOnThePool{&index.entries}};
    context.layout = json::storeLayout<ProjectSemanticIndex>;
    return json::encodeLaidOut(view, context);
}

Result<JsonWriteOutcome> writeSemanticIndexFile(const ProjectSemanticIndex &index, const QString &path)
{
    json::WriteContext context;
    const QByteArray bytes = encodeSemanticIndexFile(index, context);
    if (context.error)
        return failure(*context.error);
    if (context.nonFinite)
        return failure(nonFiniteStoreError(path));
    return writeFormattedJson(bytes, path);
}
