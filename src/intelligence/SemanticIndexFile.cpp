#include "intelligence/SemanticIndexFile.h"

#include <utility>

#include "app/JsonQuickReader.h"
#include "vault/ProjectVaultPaths.h"

// The terms must come in the order the vector keeps them (the writer's
// order), each once; then they are the vector as they stand.
template <>
struct json::QuickCodec<SparseTermVector> {
    // The build keeps at most 180 terms a document.
    static constexpr qsizetype kTermsReserved = 180;

    static bool read(json::QuickReader &in, SparseTermVector &out)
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
