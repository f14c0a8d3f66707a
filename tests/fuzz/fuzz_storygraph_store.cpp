// libFuzzer target for the Storygraph files: the input is one or two store
// texts (split at the first NUL byte), each read as storygraph.json, as the
// pending proposal, as the sync state and as a line of the decision log,
// wherever it is valid UTF-8 (the stores' reader refuses the rest). Whatever
// decodes writes back through the Storygraph's own writer and reads back as
// itself; the decision line of a proposal is one line that reads back as its
// entry; the candidate signature does not depend on the order of nodes and
// edges; and the operations diffStorygraphProjections gives, applied to the
// first store, give the second one's nodes and edges, while a store against
// itself gives none. A store text the quick reader takes is the store the
// stores' decoder reads. Run with tests/fuzz/run_fuzz.sh storygraph_store.

#include <algorithm>
#include <cstdint>

#include <QByteArray>
#include <QHash>

#include "FuzzChecks.h"
#include "app/Clock.h"
#include "storygraph/StorygraphDeltaDiff.h"
#include "storygraph/StorygraphDeltaFiles.h"
#include "storygraph/StorygraphRecords.h"

namespace {

template <typename T>
std::optional<T> decoded(const QByteArray &bytes)
{
    Result<T> value = decodeStoreBytes<T>(bytes, QStringLiteral("storygraph.json"));
    if (!value)
        return std::nullopt;
    return std::move(value).value();
}

// The Storygraph writer's bytes are the stores' bytes, refused only where a
// number is not finite.
template <typename T>
void checkWriter(const T &value, const Result<QByteArray> &written)
{
    const QByteArray bytes = checkStoreRoundTrip(value);
    FUZZ_CHECK(bytes.isEmpty() ? !written : written && *written == bytes, "the Storygraph writer's bytes differ");
}

void checkLogLine(const StorygraphDeltaLogEntry &entry)
{
    const QByteArray line = storygraphDeltaLogLine(entry);
    FUZZ_CHECK(!line.contains('\n') && !line.contains('\r'), "a decision line spans lines");
    FUZZ_CHECK(TextFile::isValidUtf8(line), "a decision line is not UTF-8");
    const std::optional<StorygraphDeltaLogEntry> again = decoded<StorygraphDeltaLogEntry>(line);
    FUZZ_CHECK(again && *again == entry, "a decision line reads back otherwise");
}

void checkSignature(const StorygraphStore &store)
{
    StorygraphStore reversed = store;
    std::reverse(reversed.nodes.begin(), reversed.nodes.end());
    std::reverse(reversed.edges.begin(), reversed.edges.end());
    const QString signature = storygraphCandidateSignature(store);
    FUZZ_CHECK(storygraphCandidateSignature(reversed) == signature, "the order of the store changed its signature");
    FUZZ_CHECK(storygraphCandidateSignature(store) == signature, "two signatures of one store differ");
}

// What the review compares of a node or an edge.
QString contentOf(const StorygraphNode &node)
{
    return storygraphNodeContentKey(node);
}
QString contentOf(const StorygraphEdge &edge)
{
    return storygraphEdgeContentKey(edge);
}

template <typename Item>
void checkApplied(QHash<QString, Item> applied, const QHash<QString, Item> &wanted)
{
    for (auto it = applied.cbegin(); it != applied.cend(); ++it) {
        const auto found = wanted.constFind(it.key());
        FUZZ_CHECK(found != wanted.cend(), "the operations keep an element the candidate lacks");
        FUZZ_CHECK(contentOf(*found) == contentOf(*it), "the operations leave an element changed");
    }
    FUZZ_CHECK(applied.size() == wanted.size(), "the operations miss an element of the candidate");
}

void checkDiff(const StorygraphStore &base, const StorygraphStore &candidate)
{
    FUZZ_CHECK(diffStorygraphProjections(base, base).isEmpty(), "a store differs from itself");
    using Kind = StorygraphDeltaOperationKind;
    QHash<QString, StorygraphNode> nodes = storygraphNodesByID(base.nodes);
    QHash<QString, StorygraphEdge> edges = storygraphEdgesByID(base.edges);
    for (const StorygraphDeltaOperation &operation : diffStorygraphProjections(base, candidate)) {
        switch (operation.kind) {
        case Kind::addNode:
        case Kind::updateNode:
            FUZZ_CHECK(operation.afterNode && operation.afterNode->id == operation.targetID &&
                           nodes.contains(operation.targetID) == (operation.kind == Kind::updateNode),
                       "a node operation does not fit the store");
            nodes.insert(operation.targetID, *operation.afterNode);
            break;
        case Kind::removeNode:
            FUZZ_CHECK(nodes.remove(operation.targetID) == 1, "a removed node is not there");
            break;
        case Kind::addEdge:
        case Kind::updateEdge:
            FUZZ_CHECK(operation.afterEdge && operation.afterEdge->id == operation.targetID &&
                           edges.contains(operation.targetID) == (operation.kind == Kind::updateEdge),
                       "an edge operation does not fit the store");
            edges.insert(operation.targetID, *operation.afterEdge);
            break;
        case Kind::removeEdge:
            FUZZ_CHECK(edges.remove(operation.targetID) == 1, "a removed edge is not there");
            break;
        }
    }
    checkApplied(nodes, storygraphNodesByID(candidate.nodes));
    checkApplied(edges, storygraphEdgesByID(candidate.edges));
}

std::optional<StorygraphStore> check(const QByteArray &bytes)
{
    if (!TextFile::isValidUtf8(bytes))
        return std::nullopt;
    std::optional<StorygraphStore> store = decoded<StorygraphStore>(bytes);
    const std::optional<StorygraphStore> quick = decodeStorygraphStoreQuickly(bytes);
    FUZZ_CHECK(!quick || (store && *quick == *store), "the quick reader reads another store");
    if (store) {
        checkWriter(*store, storygraphStoreBytes(*store));
        checkSignature(*store);
    }
    if (const auto proposal = decoded<StorygraphDeltaProposalStore>(bytes)) {
        checkWriter(*proposal, storygraphProposalBytes(*proposal));
        checkLogLine(storygraphDeltaLogEntry(*proposal));
        if (proposal->candidateStore)
            checkSignature(*proposal->candidateStore);
    }
    if (const auto state = decoded<StorygraphSyncState>(bytes))
        checkStoreRoundTrip(*state);
    if (const auto entry = decoded<StorygraphDeltaLogEntry>(bytes))
        checkLogLine(*entry);
    return store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One stamp for a store without one, whichever reader draws it.
    static const Clock::Override pinnedClock(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const std::optional<StorygraphStore> base = check(split < 0 ? input : input.first(split));
    if (split < 0)
        return 0;
    const std::optional<StorygraphStore> candidate = check(input.sliced(split + 1));
    if (base && candidate)
        checkDiff(*base, *candidate);
    return 0;
}
