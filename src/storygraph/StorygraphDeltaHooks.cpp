// The calls this topic makes into the Storygraph Delta's files: the pending
// proposal, the decision log, the sync state and the candidate signature.

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "storygraph/StorygraphTopic.h"

// Stand-in until the delta review's files are here: the proposal in memory stays.
void StorygraphTopic::refreshPendingStorygraphDelta() {}

// Stand-in until the delta review's files are here: no log is made.
void StorygraphTopic::ensureStorygraphDeltaLogFile() {}

StorygraphSyncState StorygraphTopic::readStorygraphSyncState()
{
    StoreRead<StorygraphSyncState> read = readJsonStore<StorygraphSyncState>(storygraphSyncStateURL());
    return read.loaded() ? read.value : StorygraphSyncState{};
}

bool StorygraphTopic::writeStorygraphSyncState(const StorygraphSyncState &state)
{
    auto written = writeJSONFile(state, storygraphSyncStateURL());
    if (!written) {
        storygraphStatus = QStringLiteral("Storygraph 同步状态保存失败：") + written.error().message;
        return false;
    }
    return true;
}

// Stand-in until the delta review's signature is here: the project name and
// the node and edge ids in stored order.
QString StorygraphTopic::candidateSignature(const StorygraphStore &store)
{
    QStringList lines{store.projectName};
    for (const StorygraphNode &node : store.nodes)
        lines.append(node.id + u'|' + node.title + u'|' + node.summary);
    for (const StorygraphEdge &edge : store.edges)
        lines.append(edge.id + u'|' + edge.label);
    return Hashing::sha256Hex(lines.join(u'\n'));
}
