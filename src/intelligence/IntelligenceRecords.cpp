#include "intelligence/IntelligenceRecords.h"

#include "app/JsonWriter.h"

#include <algorithm>

namespace {

bool termLess(const SparseTermVector::Term &a, const SparseTermVector::Term &b)
{
    return SparseTermVector::termBefore(a.term, b.term);
}

} // namespace

SparseTermVector SparseTermVector::fromTerms(QList<Term> terms)
{
    // Terms come in order from the build and from the JSON object, most
    // often each once already.
    if (std::adjacent_find(terms.cbegin(), terms.cend(), [](const Term &a, const Term &b) {
            return !termLess(a, b);
        }) == terms.cend()) {
        SparseTermVector vector;
        vector.m_terms = std::move(terms);
        return vector;
    }
    if (!std::is_sorted(terms.cbegin(), terms.cend(), termLess))
        std::stable_sort(terms.begin(), terms.end(), termLess);
    // Of equal terms the last one given stays.
    QList<Term> unique;
    unique.reserve(terms.size());
    for (Term &term : terms) {
        if (!unique.isEmpty() && unique.constLast().term == term.term)
            unique.last() = std::move(term);
        else
            unique.append(std::move(term));
    }
    SparseTermVector vector;
    vector.m_terms = std::move(unique);
    return vector;
}

double SparseTermVector::value(QStringView term) const
{
    const auto it = std::lower_bound(m_terms.cbegin(), m_terms.cend(), term,
                                     [](const Term &entry, QStringView key) { return QStringView(entry.term) < key; });
    return it != m_terms.cend() && QStringView(it->term) == term ? it->weight : 0.0;
}

bool SparseTermVector::contains(QStringView term) const
{
    const auto it = std::lower_bound(m_terms.cbegin(), m_terms.cend(), term,
                                     [](const Term &entry, QStringView key) { return QStringView(entry.term) < key; });
    return it != m_terms.cend() && QStringView(it->term) == term;
}

QJsonValue json::Codec<SparseTermVector>::encode(const SparseTermVector &vector, EncodeContext &c)
{
    QJsonObject object;
    for (const SparseTermVector::Term &term : vector) {
        c.path.pushKey(term.term);
        object.insert(term.term, Codec<double>::encode(term.weight, c));
        c.path.pop();
    }
    return object;
}

void json::DirectWriter<SparseTermVector>::write(QByteArray &out, const SparseTermVector &vector, int level,
                                                 WriteContext &c)
{
    out += "{\n";
    bool first = true;
    for (const SparseTermVector::Term &term : vector) {
        // The key path only names a failure, and only a weight can fail.
        const bool named = !std::isfinite(term.weight);
        if (named)
            c.path.pushKey(term.term);
        writeMember(
            out, [&term](QByteArray &o) { appendString(o, term.term); }, term.weight, level + 1, c, first);
        if (named)
            c.path.pop();
    }
    if (!first)
        out += '\n';
    appendIndent(out, level, c.layout);
    out += '}';
}

bool json::Codec<SparseTermVector>::decode(const QJsonValue &j, SparseTermVector &out, DecodeContext &c)
{
    if (!j.isObject())
        return c.typeMismatch(u"对象");
    const QJsonObject object = j.toObject();
    QList<SparseTermVector::Term> terms;
    terms.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        double weight = 0;
        c.path.pushKey(it.key());
        if (!Codec<double>::decode(it.value(), weight, c))
            return false;
        c.path.pop();
        terms.append(SparseTermVector::Term{it.key(), weight});
    }
    out = SparseTermVector::fromTerms(std::move(terms));
    return true;
}

NV_JSON_CODEC_INSTANCE(ProjectIntelligenceSnapshot);
NV_JSON_CODEC_INSTANCE(ProjectSemanticIndex);
NV_JSON_CODEC_INSTANCE(ProjectContextSearchResult);
NV_JSON_CODEC_INSTANCE(ProjectReferenceCompletion);
NV_JSON_CODEC_INSTANCE(HierarchicalMemorySelection);
NV_JSON_CODEC_INSTANCE(HierarchicalMemoryStore);
