/*
 * Compares two storygraphs by element id and returns the additions, removals and updates that lead
 * from the base to the candidate, in a fixed order with a summary each. The diff indexes both
 * sides, splits the ids into added, removed and kept, compares the content of the kept ones, sorts
 * within each kind and only then builds the operations. Whether content changed is decided by
 * content keys, which leave out the ids of elements and references and do not depend on the order
 * of the evidence. The same key code also writes signature lines, either as text or straight into
 * a hash, so both forms carry the same characters.
 */
#include "storygraph/StorygraphDeltaDiff.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <type_traits>
#include <vector>

#include <QVarLengthArray>

#include "app/JsonWriter.h"
#include "app/NaturalOrder.h"
#include "app/Sha256Stream.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// In a content key the unit separator follows each field of the element itself, and the record
// separator stands between two evidence references.
constexpr char16_t kRecordSeparator = 0x1E;
constexpr char16_t kUnitSeparator = 0x1F;

// The position of each element's id, the later one of a repeated id.
template <typename T>
QHash<QString, qsizetype> lastIndexByID(const QList<T> &items)
{
    // Inserting an id again replaces its position: the ids a, b, a give a at 2 and b at 1.
    QHash<QString, qsizetype> index;
    index.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        index.insert(items[i].id, i);
    return index;
}

// The six kinds' places in the natural order of their raw values, worked out once.
int kindRank(StorygraphDeltaOperationKind kind)
{
    // The kind's numeric value is the index here, so the values must run from 0 to 5; a seventh
    // kind needs a larger array here and in the diff.
    static const std::array<int, 6> ranks = [] {
        const QList<StorygraphDeltaOperationKind> kinds = allCases<StorygraphDeltaOperationKind>();
        std::array<int, 6> result{};
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            // A kind's rank is the number of kinds that sort before it: raw values "a", "c", "b"
            // would get 0, 2, 1.
            int rank = 0;
            for (const StorygraphDeltaOperationKind other : kinds) {
                if (NaturalOrder::less(rawValue(other), rawValue(kinds[i])))
                    ++rank;
            }
            result[size_t(kinds[i])] = rank;
        }
        return result;
    }();
    return ranks[size_t(kind)];
}

// A reference's line "kind|relativePath|label|anchor" as its parts, so two
// lines compare without being built.
std::array<QStringView, 7> evidenceLineParts(const StorygraphEvidenceRef &ref)
{
    // The parts are views into the reference, which must stay alive and unchanged while they are
    // used.
    return {ref.kind, u"|", ref.relativePath, u"|", ref.label, u"|", ref.anchor};
}

// The code-point order of the two references' lines, walking both as one text.
bool evidenceLineLessWalking(const StorygraphEvidenceRef &a, const StorygraphEvidenceRef &b)
{
    const std::array<QStringView, 7> x = evidenceLineParts(a);
    const std::array<QStringView, 7> y = evidenceLineParts(b);
    // `i` and `j` are the current parts of the two lines, `p` and `q` the offsets reached inside
    // them.
    size_t i = 0, j = 0;
    qsizetype p = 0, q = 0;
    for (;;) {
        // A loop and not a single step, because empty fields make several parts end at once.
        while (i < x.size() && p == x[i].size()) {
            ++i;
            p = 0;
        }
        while (j < y.size() && q == y[j].size()) {
            ++j;
            q = 0;
        }
        // Everything up to here was equal, so the line that ends first is the lesser; if both end
        // together they are equal and neither is less.
        if (i == x.size() || j == y.size())
            return i == x.size() && j != y.size();
        // Compares only as far as both current parts reach, so a field of one line can be matched
        // against a separator and the next field of the other.
        const qsizetype common = std::min(x[i].size() - p, y[j].size() - q);
        const QStringView left = x[i].sliced(p, common);
        const QStringView right = y[j].sliced(q, common);
        if (left != right)
            return TextUnits::codePointLess(left, right);
        p += common;
        q += common;
    }
}

// The same order, part by part: the first part that differs decides,
// unless one of the two is the start of the other and the longer one goes on
// with a "|" itself (then the lines are walked).
bool evidenceLineLess(const StorygraphEvidenceRef &a, const StorygraphEvidenceRef &b)
{
    const std::array<QStringView, 4> x{a.kind, a.relativePath, a.label, a.anchor};
    const std::array<QStringView, 4> y{b.kind, b.relativePath, b.label, b.anchor};
    for (size_t k = 0; k < x.size(); ++k) {
        const qsizetype common = std::min(x[k].size(), y[k].size());
        // The search stops at the shorter length, so it never reads past the end of either part; a
        // result equal to `common` means one part is the start of the other.
        const qsizetype differ = std::mismatch(x[k].begin(), x[k].begin() + common, y[k].begin()).first - x[k].begin();
        if (differ < common)
            return TextUnits::codePointLess(x[k].sliced(differ), y[k].sliced(differ));
        if (x[k].size() == y[k].size())
            continue;
        // From here one part is a true start of the other, and what follows the shorter one in its
        // line decides.
        const bool leftShorter = x[k].size() < y[k].size();
        // Nothing follows the anchor, so the shorter line simply ends first.
        if (k + 1 == x.size())
            return leftShorter;
        // The shorter part is followed by its "|" where the longer one still has a character.
        // Kinds "ab" and "abc" meet as "|" against "c", and since "c" has the lower code point,
        // "abc" comes first although it is longer.
        const QChar next = (leftShorter ? y[k] : x[k])[common];
        // With kinds "a" and "a|b" the separator of one line equals a character inside the other's
        // field, so the fields no longer line up and only the whole lines can tell.
        if (next == u'|')
            return evidenceLineLessWalking(a, b);
        const QChar separator = u'|';
        return leftShorter ? TextUnits::codePointLess(QStringView(&separator, 1), QStringView(&next, 1))
                           : TextUnits::codePointLess(QStringView(&next, 1), QStringView(&separator, 1));
    }
    return false;
}

// A key is written into a text, or as UTF-8 straight into a hash.
void appendPart(QString &out, QStringView text)
{
    out += text;
}
void appendPart(Hashing::Sha256Stream &out, QStringView text)
{
    out.addText(text);
}
// The separators are ASCII.
void appendSeparator(QString &out, char16_t separator)
{
    out += QChar(separator);
}
void appendSeparator(Hashing::Sha256Stream &out, char16_t separator)
{
    out.addAscii(char(separator));
}

// The output type picks the append overloads, so text and hash go through this one body and cannot
// drift apart. An empty list appends nothing.
template <typename Out>
void appendEvidenceKey(Out &out, const QList<StorygraphEvidenceRef> &evidence)
{
    // Sorts pointers, so no reference is copied, and up to eight of them need no heap allocation.
    QVarLengthArray<const StorygraphEvidenceRef *, 8> sorted;
    for (const StorygraphEvidenceRef &ref : evidence)
        sorted.append(&ref);
    // Sorting makes the key independent of the list's order. References that tie have identical
    // lines, so it does not matter that this sort is not stable.
    std::sort(sorted.begin(), sorted.end(),
              [](const StorygraphEvidenceRef *a, const StorygraphEvidenceRef *b) { return evidenceLineLess(*a, *b); });
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            appendSeparator(out, kRecordSeparator);
        // Kind "k", path "p", an empty label and anchor "x" give "k|p||x"; an empty field keeps
        // its separator, so the later ones do not move up.
        const StorygraphEvidenceRef &ref = *sorted[i];
        appendPart(out, ref.kind);
        appendSeparator(out, u'|');
        appendPart(out, ref.relativePath);
        appendSeparator(out, u'|');
        appendPart(out, ref.label);
        appendSeparator(out, u'|');
        appendPart(out, ref.anchor);
    }
}

// Each field is closed by a separator, the last one too, which keeps title "ab" with an empty
// subtitle apart from title "a" with subtitle "b". The id is left out, since elements are already
// matched by it. Adding or reordering fields alters the keys and with them the signature lines; a
// new field belongs in sameNodeContent as well, or its quick path would miss the change.
template <typename Out>
void appendNodeContentKey(Out &out, const StorygraphNode &node)
{
    for (const QStringView part : {json::rawValueView(node.kind), QStringView(node.title), QStringView(node.subtitle),
                                   QStringView(node.status), QStringView(node.summary),
                                   QStringView(node.sourceSettingID), QStringView(node.relativePath),
                                   QStringView(node.chapterLabel)}) {
        appendPart(out, part);
        appendSeparator(out, kUnitSeparator);
    }
    appendEvidenceKey(out, node.evidenceRefs);
}

// Built like the node key from the edge's five fields. The ends count by node id, so renaming a
// node does not change the content of its edges.
template <typename Out>
void appendEdgeContentKey(Out &out, const StorygraphEdge &edge)
{
    for (const QStringView part : {QStringView(edge.kind), QStringView(edge.fromNodeID), QStringView(edge.toNodeID),
                                   QStringView(edge.label), QStringView(edge.status)}) {
        appendPart(out, part);
        appendSeparator(out, kUnitSeparator);
    }
    appendEvidenceKey(out, edge.evidenceRefs);
}

// The line is the id, a "|" and the content key, so unlike the key alone it tells apart two
// elements of equal content. A type other than StorygraphNode is treated as an edge.
template <typename Out, typename Element>
void appendSignatureLine(Out &out, const Element &element)
{
    appendPart(out, element.id);
    appendSeparator(out, u'|');
    if constexpr (std::is_same_v<Element, StorygraphNode>)
        appendNodeContentKey(out, element);
    else
        appendEdgeContentKey(out, element);
}

// The same references in the same order, their ids aside: then the keys agree.
bool sameEvidenceInOrder(const QList<StorygraphEvidenceRef> &a, const QList<StorygraphEvidenceRef> &b)
{
    // This form of std::equal also returns false when the lengths differ. False is not the final
    // word: the same references in another order fail here and still give equal keys.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto &x, const auto &y) {
        return x.kind == y.kind && x.relativePath == y.relativePath && x.label == y.label && x.anchor == y.anchor;
    });
}

// Whether the content keys agree; the keys are built only when a field differs
// (fields holding the separators can still join to one key).
bool sameNodeContent(const StorygraphNode &a, const StorygraphNode &b)
{
    // Equal fields surely give equal keys, so the common unchanged node costs no string building.
    if (a.kind == b.kind && a.title == b.title && a.subtitle == b.subtitle && a.status == b.status &&
        a.summary == b.summary && a.sourceSettingID == b.sourceSettingID && a.relativePath == b.relativePath &&
        a.chapterLabel == b.chapterLabel && sameEvidenceInOrder(a.evidenceRefs, b.evidenceRefs))
        return true;
    // Reached for evidence A, B against B, A, for example: both sides sort to the same key, and
    // the node counts as unchanged.
    return storygraphNodeContentKey(a) == storygraphNodeContentKey(b);
}

// Must cover the same fields as appendEdgeContentKey, for the same reason as with nodes.
bool sameEdgeContent(const StorygraphEdge &a, const StorygraphEdge &b)
{
    if (a.kind == b.kind && a.fromNodeID == b.fromNodeID && a.toNodeID == b.toNodeID && a.label == b.label &&
        a.status == b.status && sameEvidenceInOrder(a.evidenceRefs, b.evidenceRefs))
        return true;
    return storygraphEdgeContentKey(a) == storygraphEdgeContentKey(b);
}

// `nameOf` maps a node id to the name shown for it. It returns a reference, which has to stay
// valid until the title is built.
template <typename NameOf>
QString edgeDisplayTitle(const StorygraphEdge &edge, const NameOf &nameOf)
{
    const QString &from = nameOf(edge.fromNodeID);
    const QString &to = nameOf(edge.toNodeID);
    // A blank label gives way to the edge's kind, so the relation part is not left blank for want
    // of a label.
    const QString &relation = TextUnits::isBlank(edge.label) ? edge.kind : edge.label;
    QString title;
    // The 6 covers " → " and " · ", three characters each: ends "A" and "B" with the relation
    // "ally" make "A → B · ally", 1 + 1 + 4 + 6 = 12.
    title.reserve(from.size() + to.size() + relation.size() + 6);
    title += from;
    title += u" → ";
    title += to;
    title += u" · ";
    title += relation;
    return title;
}

} // namespace

// Of nodes that share an id the last one stays, the same choice the diff makes through
// lastIndexByID.
QHash<QString, StorygraphNode> storygraphNodesByID(const QList<StorygraphNode> &nodes)
{
    QHash<QString, StorygraphNode> byID;
    byID.reserve(nodes.size());
    for (const StorygraphNode &node : nodes)
        byID.insert(node.id, node);
    return byID;
}

// A repeated edge id keeps its last edge here too.
QHash<QString, StorygraphEdge> storygraphEdgesByID(const QList<StorygraphEdge> &edges)
{
    QHash<QString, StorygraphEdge> byID;
    byID.reserve(edges.size());
    for (const StorygraphEdge &edge : edges)
        byID.insert(edge.id, edge);
    return byID;
}

// Equal for two lists that hold the same references in different order, and empty for an empty
// list.
QString storygraphEvidenceKey(const QList<StorygraphEvidenceRef> &evidence)
{
    QString key;
    appendEvidenceKey(key, evidence);
    return key;
}

QString storygraphNodeContentKey(const StorygraphNode &node)
{
    QString key;
    appendNodeContentKey(key, node);
    return key;
}

QString storygraphEdgeContentKey(const StorygraphEdge &edge)
{
    QString key;
    appendEdgeContentKey(key, edge);
    return key;
}

void appendStorygraphSignatureLine(QString &out, const StorygraphNode &node)
{
    appendSignatureLine(out, node);
}

void appendStorygraphSignatureLine(QString &out, const StorygraphEdge &edge)
{
    appendSignatureLine(out, edge);
}

void appendStorygraphSignatureLine(Hashing::Sha256Stream &out, const StorygraphNode &node)
{
    appendSignatureLine(out, node);
}

void appendStorygraphSignatureLine(Hashing::Sha256Stream &out, const StorygraphEdge &edge)
{
    appendSignatureLine(out, edge);
}

// One line per element in list order, a repeated id included; unlike the diff, nothing is dropped
// here. Each line is written directly into the string just added to the list.
QStringList storygraphNodeSignatureLines(const QList<StorygraphNode> &nodes)
{
    QStringList lines;
    lines.reserve(nodes.size());
    for (const StorygraphNode &node : nodes)
        appendStorygraphSignatureLine(lines.emplaceBack(), node);
    return lines;
}

QStringList storygraphEdgeSignatureLines(const QList<StorygraphEdge> &edges)
{
    QStringList lines;
    lines.reserve(edges.size());
    for (const StorygraphEdge &edge : edges)
        appendStorygraphSignatureLine(lines.emplaceBack(), edge);
    return lines;
}

// An end whose node is not in `nodes` is shown by its id.
QString storygraphEdgeDisplayTitle(const StorygraphEdge &edge, const QHash<QString, StorygraphNode> &nodes)
{
    return edgeDisplayTitle(edge, [&](const QString &id) -> const QString & {
        const auto found = nodes.constFind(id);
        return found == nodes.cend() ? id : found->title;
    });
}

// Kinds compare by rank, then titles in the natural order. Two operations of one kind with the
// same title precede each other neither way, so a caller that needs a fixed order for them must
// break the tie itself, as the diff does by id.
bool storygraphDeltaOperationPrecedes(const StorygraphDeltaOperation &a, const StorygraphDeltaOperation &b)
{
    if (a.kind != b.kind)
        return kindRank(a.kind) < kindRank(b.kind);
    return NaturalOrder::less(a.targetTitle, b.targetTitle);
}

// Neither store is changed. A repeated id counts once, by its last element, and an id present on
// both sides with equal content gives no operation.
QList<StorygraphDeltaOperation> diffStorygraphProjections(const StorygraphStore &base, const StorygraphStore &candidate)
{
    using Kind = StorygraphDeltaOperationKind;
    const QHash<QString, qsizetype> baseNodes = lastIndexByID(base.nodes);
    const QHash<QString, qsizetype> candidateNodes = lastIndexByID(candidate.nodes);
    const QHash<QString, qsizetype> baseEdges = lastIndexByID(base.edges);
    const QHash<QString, qsizetype> candidateEdges = lastIndexByID(candidate.edges);

    // Each id once, by the position of its element that counts: the items
    // only in `items`, and the pairs of items whose id both have.
    const auto counting = [](qsizetype count, const QHash<QString, qsizetype> &own) {
        // Marks the positions the index kept: for the ids a, b, a that is false, true, true, so
        // the first a is passed over.
        std::vector<bool> counts(size_t(count), false);
        for (const qsizetype i : own)
            counts[size_t(i)] = true;
        return counts;
    };
    const auto only = [&counting](const auto &items, const QHash<QString, qsizetype> &own,
                                  const QHash<QString, qsizetype> &other) {
        const std::vector<bool> counts = counting(items.size(), own);
        std::vector<qsizetype> positions;
        // Walking the list and not the hash gives the positions in list order, since a hash has no
        // order to rely on.
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (counts[size_t(i)] && !other.contains(items[i].id))
                positions.push_back(i);
        }
        return positions;
    };
    const auto common = [&counting](const auto &items, const QHash<QString, qsizetype> &own,
                                    const QHash<QString, qsizetype> &other) {
        const std::vector<bool> counts = counting(items.size(), own);
        std::vector<std::pair<qsizetype, qsizetype>> pairs;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!counts[size_t(i)])
                continue;
            // The first of a pair is a position in `items`, the second one in the other list. Both
            // calls below pass the base first, so a pair reads as before, after.
            const auto found = other.constFind(items[i].id);
            if (found != other.cend())
                pairs.emplace_back(i, *found);
        }
        return pairs;
    };
    const std::vector<qsizetype> addedNodes = only(candidate.nodes, candidateNodes, baseNodes);
    const std::vector<qsizetype> removedNodes = only(base.nodes, baseNodes, candidateNodes);
    const std::vector<std::pair<qsizetype, qsizetype>> keptNodes = common(base.nodes, baseNodes, candidateNodes);
    const std::vector<qsizetype> addedEdges = only(candidate.edges, candidateEdges, baseEdges);
    const std::vector<qsizetype> removedEdges = only(base.edges, baseEdges, candidateEdges);
    const std::vector<std::pair<qsizetype, qsizetype>> keptEdges = common(base.edges, baseEdges, candidateEdges);

    // What changed, by kind, each with the title it is reviewed by; the
    // operations are made once their order is known.
    struct Change {
        // -1 means the element does not exist on that side: additions have no `before`, removals
        // no `after`, updates have both. At least one is always set, which idOf relies on.
        qsizetype before = -1; // in base
        qsizetype after = -1;  // in candidate
        QString title;
    };
    // One list per kind, indexed by the kind's numeric value.
    std::array<std::vector<Change>, 6> changes;
    const auto group = [&changes](Kind kind) -> std::vector<Change> & { return changes[size_t(kind)]; };
    group(Kind::addNode).reserve(addedNodes.size());
    for (const qsizetype i : addedNodes)
        group(Kind::addNode).push_back(Change{.after = i, .title = candidate.nodes[i].title});
    group(Kind::removeNode).reserve(removedNodes.size());
    for (const qsizetype i : removedNodes)
        group(Kind::removeNode).push_back(Change{.before = i, .title = base.nodes[i].title});
    // An updated node goes by its new title, even when the title is what changed.
    for (const auto &[b, c] : keptNodes) {
        if (!sameNodeContent(base.nodes[b], candidate.nodes[c]))
            group(Kind::updateNode).push_back(Change{.before = b, .after = c, .title = candidate.nodes[c].title});
    }

    // An end is named by its node's title in the store the edge belongs to.
    const auto namesIn = [](const StorygraphStore &store, const QHash<QString, qsizetype> &index) {
        // The inner function refers to the store and the index themselves, not to copies, and both
        // last until the diff returns.
        return [&store, &index](const QString &id) -> const QString & {
            const auto found = index.constFind(id);
            return found == index.cend() ? id : store.nodes[*found].title;
        };
    };
    // Two naming functions are needed because a removed edge may have lost its nodes along with
    // it: in the base their titles are still found, in the candidate only the bare ids would be
    // left.
    const auto baseName = namesIn(base, baseNodes);
    const auto candidateName = namesIn(candidate, candidateNodes);
    group(Kind::addEdge).reserve(addedEdges.size());
    for (const qsizetype i : addedEdges)
        group(Kind::addEdge).push_back(Change{.after = i, .title = edgeDisplayTitle(candidate.edges[i], candidateName)});
    group(Kind::removeEdge).reserve(removedEdges.size());
    for (const qsizetype i : removedEdges)
        group(Kind::removeEdge).push_back(Change{.before = i, .title = edgeDisplayTitle(base.edges[i], baseName)});
    for (const auto &[b, c] : keptEdges) {
        if (!sameEdgeContent(base.edges[b], candidate.edges[c]))
            group(Kind::updateEdge)
                .push_back(Change{.before = b, .after = c, .title = edgeDisplayTitle(candidate.edges[c], candidateName)});
    }

    // Within a kind by title in the natural order, then by id in code-point
    // order: an id is one change of its kind, so the order is total.
    const auto idOf = [&](Kind kind, const Change &change) -> const QString & {
        // The kind tells whether the positions point into the nodes or the edges. For an update
        // either side would do, since the pair was matched by id.
        const bool node = kind == Kind::addNode || kind == Kind::removeNode || kind == Kind::updateNode;
        if (node)
            return change.after >= 0 ? candidate.nodes[change.after].id : base.nodes[change.before].id;
        return change.after >= 0 ? candidate.edges[change.after].id : base.edges[change.before].id;
    };
    qsizetype total = 0;
    // Sorts each kind's list and counts the operations on the way, so the ids and the result can
    // be sized once. Titles B, A, B show the steps: B gets slot 0 and A slot 1, the changes get
    // slots 0, 1, 0, sorting puts A at place 0 and B at place 1, and so the second change comes
    // first and the other two follow by id.
    for (const Kind kind : allCases<Kind>()) {
        std::vector<Change> &list = group(kind);
        total += qsizetype(list.size());
        // One sort key per distinct title (many edges share theirs), the
        // titles' places in the natural order, then the changes by place and id.
        QHash<QString, qsizetype> titleSlots;
        titleSlots.reserve(qsizetype(list.size()));
        std::vector<qsizetype> slotOf(list.size());
        std::vector<std::pair<NaturalOrder::SortKey, qsizetype>> titleKeys;
        for (size_t i = 0; i < list.size(); ++i) {
            auto found = titleSlots.constFind(list[i].title);
            if (found == titleSlots.cend()) {
                found = titleSlots.insert(list[i].title, qsizetype(titleKeys.size()));
                // The slot is the number of keys so far, read before this one is added, so it
                // matches the value stored in the hash just above.
                titleKeys.emplace_back(NaturalOrder::sortKey(list[i].title), qsizetype(titleKeys.size()));
            }
            slotOf[i] = *found;
        }
        std::sort(titleKeys.begin(), titleKeys.end(),
                  [](const auto &a, const auto &b) { return NaturalOrder::keyLess(a.first, b.first); });
        // The inverse of the sorted list: from a title's slot to its place, so comparing two
        // changes by title is a comparison of two integers.
        std::vector<qsizetype> placeOfSlot(titleKeys.size());
        for (size_t place = 0; place < titleKeys.size(); ++place)
            placeOfSlot[size_t(titleKeys[place].second)] = qsizetype(place);
        // Positions are sorted in place of the changes, which keeps `list` still while the
        // comparison reads from it.
        std::vector<size_t> order(list.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const qsizetype placeA = placeOfSlot[size_t(slotOf[a])];
            const qsizetype placeB = placeOfSlot[size_t(slotOf[b])];
            if (placeA != placeB)
                return placeA < placeB;
            return TextUnits::codePointLess(idOf(kind, list[a]), idOf(kind, list[b]));
        });
        std::vector<Change> sorted;
        sorted.reserve(list.size());
        // Each position occurs once in `order`, so no change is moved from twice.
        for (const size_t i : order)
            sorted.push_back(std::move(list[i]));
        list = std::move(sorted);
    }

    // The same ranks as in storygraphDeltaOperationPrecedes, so the finished list is in the order
    // that function describes.
    QList<Kind> kinds = allCases<Kind>();
    std::sort(kinds.begin(), kinds.end(), [](Kind a, Kind b) { return kindRank(a) < kindRank(b); });
    // Exactly one id per operation; `total` was summed over the same lists that are walked below.
    const QStringList ids = newUpperUuidStrings(total);
    QList<StorygraphDeltaOperation> operations;
    operations.reserve(total);
    for (const Kind kind : kinds) {
        for (Change &change : group(kind)) {
            // The words before the title; an addition names the node's kind.
            static constexpr std::array<std::u16string_view, 6> kLead{
                u"", u"更新节点证据或状态：", u"候选投影中不再出现：", u"新增关系：", u"更新关系证据或状态：",
                u"候选投影中不再出现关系："};
            // Made in one piece of its final size.
            const QStringView lead(kLead[size_t(kind)].data(), qsizetype(kLead[size_t(kind)].size()));
            // Asked only for an added node: for an edge kind `after` is a position among the
            // edges, and for a removed node it is -1.
            const QStringView nodeKind =
                kind == Kind::addNode ? json::rawValueView(candidate.nodes[change.after].kind) : QStringView();
            QString summary;
            // The 3 stands for the two characters before the node's kind and the colon after it.
            summary.reserve((kind == Kind::addNode ? nodeKind.size() + 3 : lead.size()) + change.title.size());
            if (kind == Kind::addNode) {
                summary += u"新增";
                summary += nodeKind;
                summary += u'：';
            } else {
                summary += lead;
            }
            // The title is copied into the summary before it is moved into the operation below;
            // the other way round the summary would lose it.
            summary += QStringView(change.title);
            // The id is picked by the list's size before this element is added, so the first
            // operation takes ids[0]. The reference is used only until the next element is
            // appended.
            StorygraphDeltaOperation &operation = operations.emplaceBack(
                StorygraphDeltaOperation{.id = ids[operations.size()],
                                         .kind = kind,
                                         .targetID = idOf(kind, change),
                                         .targetTitle = std::move(change.title),
                                         .summary = std::move(summary)});
            const bool node = kind == Kind::addNode || kind == Kind::removeNode || kind == Kind::updateNode;
            if (node) {
                // A removal fills only the before side, an addition only the after side and an
                // update both, each with a copy of the whole element.
                if (change.before >= 0)
                    operation.beforeNode = base.nodes[change.before];
                if (change.after >= 0)
                    operation.afterNode = candidate.nodes[change.after];
            } else {
                if (change.before >= 0)
                    operation.beforeEdge = base.edges[change.before];
                if (change.after >= 0)
                    operation.afterEdge = candidate.edges[change.after];
            }
        }
    }
    return operations;
}
