/*
 * Turns changes of the topic, the query and the selection into frames by a chain of two background
 * tasks. A changed graph starts an index task; its result is stored both in the topic, where
 * another instance can pick it up, and here, and then starts a frame task. Changes of view, query
 * or selection start the frame task alone, on the index already held. Each request cancels its
 * predecessor and raises a generation number, which the result must still match to be applied.
 */
#include "storygraph/StorygraphWorkspaceFrames.h"

#include <utility>

#include "app/KeptSortKeys.h"
#include "app/TaskStarter.h"
#include "storygraph/StorygraphTopic.h"

namespace {

// Titles a book's graph holds, with room for those of the next projection.
constexpr qsizetype kKeptTitleKeys = 20000;

// An empty list gives null whatever storage it has, so two empty lists always compare as the same.
template <typename T>
const void *listData(const QList<T> &list)
{
    return list.isEmpty() ? nullptr : list.constData();
}

// An absent list gives null just as an empty one does, so a store without world maps matches an
// index whose list of them is empty.
template <typename T>
const void *listData(const std::optional<QList<T>> &list)
{
    return list ? listData(*list) : nullptr;
}

} // namespace

StorygraphWorkspaceFrames::StorygraphWorkspaceFrames(StorygraphTopic &topic, QObject *parent)
    : QObject(parent)
    , m_topic(topic)
{
    if (!m_topic.storygraphWorkspaceTitleKeys)
        m_topic.storygraphWorkspaceTitleKeys = std::make_shared<KeptSortKeys>(kKeptTitleKeys);
    connect(&m_topic, &Topic::changed, this, &StorygraphWorkspaceFrames::onTopicChanged);
    // An index left in the topic for these same lists is adopted at once, which saves the index
    // task.
    if (topicIndexMatchesStore())
        adoptIndex(m_topic.storygraphWorkspaceIndex);
    else
        requestIndex();
}

StorygraphWorkspaceFrames::~StorygraphWorkspaceFrames()
{
    m_indexTask.cancel();
    m_frameTask.cancel();
    releaseOnPool(std::move(m_frame));
}

void StorygraphWorkspaceFrames::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    // The frame is made from the trimmed query, so going from "ab" to "ab " stores the new text
    // but asks for no frame.
    const bool sameTrimmed = query.trimmed() == m_query.trimmed();
    m_query = query;
    if (!sameTrimmed)
        requestFrame();
}

void StorygraphWorkspaceFrames::setSelectedID(const QString &id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    requestFrame();
}

bool StorygraphWorkspaceFrames::topicIndexMatchesStore() const
{
    const std::shared_ptr<const StorygraphWorkspaceIndex> &index = m_topic.storygraphWorkspaceIndex;
    if (!index)
        return false;
    const StorygraphStore &store = m_topic.storygraph();
    // The index holds the lists it was made of, so their storage cannot be
    // reused by another list while it lives: the same data is the same list.
    return listData(store.nodes) == listData(index->nodes) && listData(store.edges) == listData(index->edges) &&
           listData(store.worldMaps) == listData(index->worldMaps) &&
           listData(store.signalList) == listData(index->signalList);
}

void StorygraphWorkspaceFrames::onTopicChanged(const PublishedBase *property)
{
    if (property == &m_topic.storygraph) {
        if (!topicIndexMatchesStore())
            requestIndex();
    } else if (property == &m_topic.storygraphViewState) {
        // m_frameView is the view last requested, not last applied, so a repeated notice while
        // that frame is in the making starts nothing. Changes that leave the selected view alone
        // need no frame.
        if (m_topic.storygraphViewState().selectedView != m_frameView)
            requestFrame();
    }
}

void StorygraphWorkspaceFrames::requestIndex()
{
    m_indexTask.cancel();
    ++m_indexGeneration;
    // The topic's index no longer fits its store. m_index stays, so a query or selection change
    // meanwhile still gets a frame, made of the previous index.
    m_topic.storygraphWorkspaceIndex.reset();
    StorygraphStore store = m_topic.storygraph();
    std::shared_ptr<KeptSortKeys> keys = m_topic.storygraphWorkspaceTitleKeys;
    using Index = std::shared_ptr<const StorygraphWorkspaceIndex>;
    m_indexTask = startDetachedTask<Index>(
        this,
        [store = std::move(store), keys](const TaskHandle &) {
            return buildStorygraphWorkspaceIndex(store, keys.get());
        },
        whileGenerationIs<Index>(m_indexGeneration, [this](Index index) { adoptIndex(std::move(index)); }),
        TaskPriority::userInitiated);
}

void StorygraphWorkspaceFrames::adoptIndex(std::shared_ptr<const StorygraphWorkspaceIndex> index)
{
    m_topic.storygraphWorkspaceIndex = index;
    m_index = std::move(index);
    // Stays set until a frame is applied, so a frame request replaced by a newer one does not lose
    // the news of the index.
    m_indexIsNew = true;
    requestFrame();
}

void StorygraphWorkspaceFrames::requestFrame()
{
    if (!m_index)
        return; // the index's arrival asks for the frame
    m_frameTask.cancel();
    ++m_frameGeneration;
    const StorygraphViewState viewState = m_topic.storygraphViewState();
    m_frameView = viewState.selectedView;
    m_frameTask = startDetachedTask<StorygraphWorkspaceFrame>(
        this,
        [index = m_index, viewState, query = m_query, selected = m_selectedID](const TaskHandle &) {
            return buildStorygraphWorkspaceFrame(index, viewState, query, selected);
        },
        whileGenerationIs<StorygraphWorkspaceFrame>(
            m_frameGeneration, [this](StorygraphWorkspaceFrame frame) { applyFrame(std::move(frame)); }),
        TaskPriority::userInitiated);
}

void StorygraphWorkspaceFrames::applyFrame(StorygraphWorkspaceFrame frame)
{
    // The new frame and both flags are in place before the signal, so a slot that calls frame()
    // reads the new one.
    releaseOnPool(std::exchange(m_frame, std::move(frame)));
    m_hasFrame = true;
    const bool nodesChanged = std::exchange(m_indexIsNew, false);
    Q_EMIT frameChanged(nodesChanged);
}

void StorygraphWorkspaceFrames::rebuildNow()
{
    m_indexTask.cancel();
    m_frameTask.cancel();
    // Results of tasks already under way carry the old numbers and so cannot replace what is made
    // here.
    ++m_indexGeneration;
    ++m_frameGeneration;
    if (!topicIndexMatchesStore())
        m_topic.storygraphWorkspaceIndex =
            buildStorygraphWorkspaceIndex(m_topic.storygraph(), m_topic.storygraphWorkspaceTitleKeys.get());
    const bool nodesChanged = m_index != m_topic.storygraphWorkspaceIndex;
    m_index = m_topic.storygraphWorkspaceIndex;
    // An index adopted earlier may still await its first frame, whose task was just cancelled; the
    // flag set then must survive.
    m_indexIsNew = m_indexIsNew || nodesChanged;
    const StorygraphViewState viewState = m_topic.storygraphViewState();
    m_frameView = viewState.selectedView;
    applyFrame(buildStorygraphWorkspaceFrame(m_index, viewState, m_query, m_selectedID));
}
