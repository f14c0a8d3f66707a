#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "app/TaskHandle.h"
#include "storygraph/StorygraphWorkspaceData.h"

class PublishedBase;
class StorygraphTopic;

// Keeps one Storygraph workspace screen's frame in step with the graph, the
// view state, the search text and the selection, working both out on the
// pool: the index whenever `storygraph` is assigned (unless the topic still
// keeps the index of those very lists), the frame whenever the index, the
// selected view, the query or the selection changes. A newer request drops
// an older result, so the main thread only applies the latest frame.
class StorygraphWorkspaceFrames final : public QObject
{
    Q_OBJECT

public:
    explicit StorygraphWorkspaceFrames(StorygraphTopic &topic, QObject *parent = nullptr);
    ~StorygraphWorkspaceFrames() override;
    Q_DISABLE_COPY_MOVE(StorygraphWorkspaceFrames)

    void setQuery(const QString &query);
    void setSelectedID(const QString &id);
    const QString &query() const { return m_query; }
    const QString &selectedID() const { return m_selectedID; }

    // The last frame applied (empty before the first).
    const StorygraphWorkspaceFrame &frame() const { return m_frame; }
    bool hasFrame() const { return m_hasFrame; }
    // The index the next frame is made of, or null while it is being made.
    const std::shared_ptr<const StorygraphWorkspaceIndex> &index() const { return m_index; }
    // The synchronous entry (tests): the index and the frame made here, now.
    void rebuildNow();

Q_SIGNALS:
    // A finished frame was applied; `nodesChanged` when it is of a new index.
    void frameChanged(bool nodesChanged);

private:
    void onTopicChanged(const PublishedBase *property);
    void requestIndex();
    void adoptIndex(std::shared_ptr<const StorygraphWorkspaceIndex> index);
    void requestFrame();
    void applyFrame(StorygraphWorkspaceFrame frame);
    bool topicIndexMatchesStore() const;

    StorygraphTopic &m_topic;
    QString m_query;
    QString m_selectedID;
    std::shared_ptr<const StorygraphWorkspaceIndex> m_index;
    StorygraphWorkspaceFrame m_frame;
    bool m_hasFrame = false;
    bool m_indexIsNew = false;
    StorygraphViewKind m_frameView = StorygraphViewKind::overview;
    int m_indexGeneration = 0;
    int m_frameGeneration = 0;
    TaskHandle m_indexTask;
    TaskHandle m_frameTask;
};
