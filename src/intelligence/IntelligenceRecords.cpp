/*
 * Builds, searches and serializes sparse term vectors, and compiles the record codecs. Vectors are
 * filled through the builder, which appends each term's text and slot and accepts strictly
 * ascending terms only; the binary search rests on that order. Terms in any order, those decoded
 * from JSON among them, are first sorted and freed of repeats. Both JSON writers then simply walk
 * the slots.
 */
#include "intelligence/IntelligenceRecords.h"

#include "app/JsonWriter.h"

#include <algorithm>

SparseTermVector::Builder::Builder(qsizetype terms, qsizetype units)
{
    // Reserved first, so each is a block of exactly that room.
    m_vector.m_slots.reserve(terms);
    // The sizes are those of the room; m_units and m_terms tell how much of it is in use.
    m_vector.m_slots.resize(terms);
    m_vector.m_text.reserve(units);
    m_vector.m_text.resize(units);
}

std::span<char16_t> SparseTermVector::Builder::textRoom(qsizetype units)
{
    QString &text = m_vector.m_text;
    // With 90 of 100 units used, asking for 20 grows the text to 110, while asking for 5 returns
    // all 10 left. Growing can move the text, so a span from an earlier call must not be kept.
    if (text.size() - m_units < units)
        text.resize(m_units + units);
    return {reinterpret_cast<char16_t *>(text.data()) + m_units, size_t(text.size() - m_units)};
}

bool SparseTermVector::Builder::add(qsizetype units, double weight)
{
    QList<Slot> &terms = m_vector.m_slots;
    const QChar *const text = m_vector.m_text.constData();
    const QStringView term(text + m_units, units);
    // An equal term is refused like a smaller one, which keeps terms unique. Nothing has been
    // changed at that point.
    if (m_terms > 0) {
        const Slot &last = terms.at(m_terms - 1);
        if (!termBefore(QStringView(text + last.offset, last.length), term))
            return false;
    }
    // Growth for callers that reserved too little: from 0 to 16 slots, then 32, and from 20 to 40.
    if (m_terms == terms.size())
        terms.resize(std::max<qsizetype>(16, 2 * m_terms));
    terms.data()[m_terms++] = Slot{qint32(m_units), qint32(units), weight};
    m_units += units;
    return true;
}

SparseTermVector SparseTermVector::Builder::take()
{
    // Cuts the unused room off, since size() and operator== look at whole blocks. The counts are
    // not reset, so a builder yields one vector.
    m_vector.m_text.truncate(m_units);
    m_vector.m_slots.resize(m_terms);
    // A vector lives as long as its index, a book's thousands of them: the
    // room reserved beyond its terms goes back (a chapter's text rarely
    // fills what the index reader reserves for it).
    m_vector.m_text.squeeze();
    m_vector.m_slots.squeeze();
    return std::move(m_vector);
}

namespace {

// The vector of `terms` in any order, of a term given twice its last weight.
template <typename T>
SparseTermVector vectorOf(QList<T> terms)
{
    const auto termLess = [](const T &a, const T &b) { return SparseTermVector::termBefore(a.term, b.term); };
    // Terms come in order from the build and from the JSON object, most
    // often each once already.
    const bool inOrder = std::adjacent_find(terms.cbegin(), terms.cend(), [&termLess](const T &a, const T &b) {
                             // Looks for a neighbour pair that does not strictly ascend, so a
                             // repeat counts as out of order too.
                             return !termLess(a, b);
                         }) == terms.cend();
    if (!inOrder) {
        // Repeats alone need no sort. The sort must be stable for the last weight to win: b:1,
        // a:2, b:3 becomes a:2, b:1, b:3 and then a:2, b:3.
        if (!std::is_sorted(terms.cbegin(), terms.cend(), termLess))
            std::stable_sort(terms.begin(), terms.end(), termLess);
        // Of equal terms the last one given stays.
        QList<T> unique;
        unique.reserve(terms.size());
        for (T &term : terms) {
            if (!unique.isEmpty() && unique.constLast().term == term.term)
                unique.last() = std::move(term);
            else
                unique.append(std::move(term));
        }
        terms = std::move(unique);
    }
    // The exact total, so the builder's text never has to grow in the loop below.
    qsizetype units = 0;
    for (const T &term : terms)
        units += term.term.size();
    SparseTermVector::Builder vector(terms.size(), units);
    for (const T &term : terms) {
        const qsizetype length = term.term.size();
        std::copy_n(term.term.utf16(), length, vector.textRoom(length).data());
        // The result can be ignored, as the terms strictly ascend by now.
        vector.add(length, term.weight);
    }
    return vector.take();
}

} // namespace

SparseTermVector SparseTermVector::fromTerms(QList<Term> terms)
{
    return vectorOf(std::move(terms));
}

SparseTermVector SparseTermVector::fromTermViews(QList<TermView> terms)
{
    return vectorOf(std::move(terms));
}

const SparseTermVector::Slot *SparseTermVector::find(QStringView term) const
{
    const auto it = std::lower_bound(m_slots.cbegin(), m_slots.cend(), term,
                                     [this](const Slot &slot, QStringView key) { return termAt(slot) < key; });
    // The search stops at the first term not below the key, which may be a larger one, hence the
    // comparison. The pointer leads into m_slots and holds only while that is unchanged.
    return it != m_slots.cend() && termAt(*it) == term ? &*it : nullptr;
}

double SparseTermVector::value(QStringView term) const
{
    const Slot *slot = find(term);
    // A stored weight of 0 looks the same as a missing term here; contains() tells them apart.
    return slot ? slot->weight : 0.0;
}

bool SparseTermVector::contains(QStringView term) const
{
    return find(term) != nullptr;
}

QJsonValue json::Codec<SparseTermVector>::encode(const SparseTermVector &vector, EncodeContext &c)
{
    QJsonObject object;
    for (const SparseTermVector::TermView term : vector) {
        c.path.pushKey(term.term.toString());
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
    for (const SparseTermVector::TermView term : vector) {
        // The key path only names a failure, and only a weight can fail.
        const bool named = !std::isfinite(term.weight);
        if (named)
            c.path.pushKey(term.term.toString());
        writeMember(
            out, [term](QByteArray &o) { appendString(o, term.term); }, term.weight, level + 1, c, first);
        if (named)
            c.path.pop();
    }
    // An empty vector already has its newline from the opening, so it gets no second one before
    // the closing brace.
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
        // On failure the key stays on the path, as the pop is reached only after a good weight.
        if (!Codec<double>::decode(it.value(), weight, c))
            return false;
        c.path.pop();
        terms.append(SparseTermVector::Term{it.key(), weight});
    }
    // Assigned only once every weight has decoded, so a failure leaves `out` as it was.
    out = SparseTermVector::fromTerms(std::move(terms));
    return true;
}

// These lines pair with the NV_JSON_CODEC lines in the header, so keep both lists in step.
// SparseTermVector is in neither, its codec being written by hand above.
NV_JSON_CODEC_INSTANCE(ProjectIntelligenceSnapshot);
NV_JSON_CODEC_INSTANCE(ProjectSemanticIndex);
NV_JSON_CODEC_INSTANCE(ProjectContextSearchResult);
NV_JSON_CODEC_INSTANCE(ProjectReferenceCompletion);
NV_JSON_CODEC_INSTANCE(HierarchicalMemorySelection);
NV_JSON_CODEC_INSTANCE(HierarchicalMemoryStore);
