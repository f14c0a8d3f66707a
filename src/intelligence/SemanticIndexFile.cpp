#include "intelligence/SemanticIndexFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "app/JsonQuickReader.h"
#include "app/JsonStore.h"
#include "app/ParallelFor.h"
#include "vault/ProjectVaultPaths.h"

// The terms must come in the order the vector keeps them (the writer's
// order), each once; then they are the vector as they stand, their texts
// decoded straight into the vector's text.
template <>
struct json::QuickCodec<SparseTermVector> {
    // The build keeps at most 180 terms a document, of a chapter's about
    // 840 units in all and rarely over 1,000.
    static constexpr qsizetype kTermsReserved = 180;
    static constexpr qsizetype kUnitsReserved = 1024;

    static bool read(json::QuickReader &in, SparseTermVector &out)
    {
        if (!in.take('{'))
            return false;
        if (in.take('}')) {
            out = SparseTermVector();
            return true;
        }
        SparseTermVector::Builder vector(kTermsReserved, kUnitsReserved);
        do {
            // A term is nearly always a few plain units, decoded straight
            // into the vector's room; one with an escape, or longer than the
            // room left, is read the general way and copied in.
            qsizetype units = 0;
            if (!in.plainString(vector.textRoom(), units)) {
                QString term;
                if (!in.string(term))
                    return false;
                units = term.size();
                std::copy_n(term.utf16(), units, vector.textRoom(units).data());
            }
            double weight = 0;
            if (!in.take(':') || !in.number(weight) || !vector.add(units, weight))
                return false;
        } while (in.take(','));
        if (!in.take('}'))
            return false;
        out = vector.take();
        return true;
    }
};

std::optional<ProjectSemanticIndex> decodeSemanticIndexQuickly(QByteArrayView bytes)
{
    return json::decodeQuickly<ProjectSemanticIndex>(bytes);
}

std::optional<ProjectSemanticIndex> readStoredSemanticIndex(const QString &root)
{
    // What the quick reader does not take the stores' decoder judges, as it
    // judges every store: the same verdict, the file remembered as damaged
    // when it does not decode.
    StoreRead<ProjectSemanticIndex> read =
        readJsonStoreQuickly<ProjectSemanticIndex>(ProjectVaultPaths(root).semanticIndexFile());
    if (!read.loaded() || read.value.entries.isEmpty())
        return std::nullopt;
    return std::move(read.value);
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

    template <typename R = IndexForTheFile>
    static constexpr auto jsonFields()
    {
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
