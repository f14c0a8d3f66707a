/*
 * Supplies the widget that fills the storygraph workspace for each kind of board. Each content
 * class wraps one view, hands it the frames and zoom values it receives, and reports a picked node
 * back to the shell. They differ in what a new frame costs: the canvas and the character graph
 * pass it straight on, the timeline and the matrix start a background build when its index or
 * focus changed, and the world maps react to a new index alone. The shell is held by reference
 * throughout, so it has to outlive the contents and their callbacks.
 */
#include "storygraph/views/StorygraphBoardContents.h"

#include <optional>

#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceMatrixData.h"
#include "storygraph/StorygraphWorkspaceTimelineData.h"
#include "storygraph/views/StorygraphCanvasView.h"
#include "storygraph/views/StorygraphChapterMatrixView.h"
#include "storygraph/views/StorygraphTimelineView.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "storygraph/views/StorygraphWorldMapPanel.h"

using namespace Qt::StringLiterals;

namespace {

// The returned callback refers to the shell and does not own it; it must not be called once the
// shell is gone.
std::function<void(const StorygraphNode &)> selectWithoutSwitch(StorygraphWorkspaceView &shell)
{
    return [&shell](const StorygraphNode &node) { shell.focusStorygraphNode(node, false); };
}

// The layout takes over `child` and stretches it to the edges of `content`. A widget holds one
// layout at a time, so this is meant to run once per content.
QVBoxLayout *fill(QWidget *content, QWidget *child)
{
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return layout;
}

// Serves both the plot and the hooks board, which is why the kind comes in as an argument instead
// of being fixed as in the other classes.
class CanvasContent final : public StorygraphWorkspaceContent
{
public:
    CanvasContent(StorygraphViewKind kind, StorygraphWorkspaceView &shell, QWidget *parent)
        : StorygraphWorkspaceContent(kind, shell, parent)
        , m_canvas(new StorygraphCanvasView(
              storygraphBoardActions(shell.model().storygraph(), selectWithoutSwitch(shell)), this))
    {
        m_canvas->shareBoardTexts(shell.boardTexts());
        fill(this, m_canvas);
    }
    void showFrame(const StorygraphWorkspaceFrame &frame) override
    {
        // The canvas lists are the picked kind's: the frame of another kind
        // (the one at hand when this kind is picked) would lay out cards that
        // the frame on its way replaces.
        if (frame.selectedView != kind())
            return;
        // The positions are read from the topic again with each frame, so cards go where the view
        // state has them at that moment.
        m_canvas->setFrame(frame, shell().model().storygraph().storygraphViewState().nodePositions);
    }
    void setZoom(double zoom) override { m_canvas->setZoom(zoom); }

private:
    StorygraphCanvasView *m_canvas;
};

class CharacterContent final : public StorygraphWorkspaceContent
{
public:
    CharacterContent(StorygraphWorkspaceView &shell, QWidget *parent)
        : StorygraphWorkspaceContent(StorygraphViewKind::characters, shell, parent)
        , m_graph(new CharacterRelationGraphView(
              storygraphBoardActions(shell.model().storygraph(), selectWithoutSwitch(shell)), this))
    {
        m_graph->shareBoardTexts(shell.boardTexts());
        fill(this, m_graph);
    }
    // There is no test of the picked kind here, unlike in CanvasContent: a frame made for another
    // kind is laid out as well.
    void showFrame(const StorygraphWorkspaceFrame &frame) override
    {
        m_graph->setFrame(frame, shell().model().storygraph().storygraphViewState().nodePositions);
    }
    void setZoom(double zoom) override { m_graph->setZoom(zoom); }

private:
    CharacterRelationGraphView *m_graph;
};

// The timeline's and the matrix's data are worked out on the pool from the
// frame's index and focus; a newer frame drops an older result.
template <typename Data>
class PooledDataContent : public StorygraphWorkspaceContent
{
public:
    using StorygraphWorkspaceContent::StorygraphWorkspaceContent;

protected:
    using Build = Data (*)(const StorygraphWorkspaceIndex &, const QList<StorygraphNode> &, const QSet<QString> &);

    // The data depends on the index and the focus alone: a frame that keeps
    // both (the picked kind's frame after the one at hand, a selection, a
    // query with the same hits) builds nothing. Whether a build started.
    bool startBuild(const StorygraphWorkspaceFrame &frame, Build build, std::function<void(Data)> apply)
    {
        // The index is compared by address, so a new index object triggers a build even if its
        // content is equal. A frame without an index leaves the shown data as it is.
        if (!frame.index || (frame.index == m_builtIndex && frame.focusedStorygraphNodeIDs == m_builtFocus))
            return false;
        // These record what was last started, not what was finished, so a second frame with the
        // same input does not restart a running build. Holding the pointer also keeps the old
        // index alive, so a new one cannot get the same address and be mistaken for it.
        m_builtIndex = frame.index;
        m_builtFocus = frame.focusedStorygraphNodeIDs;
        m_task.cancel();
        // Cancelling is not enough, because the build function gets no task handle and cannot stop
        // midway. If build 1 is still running when a frame starts build 2, `m_generation` is 2 by
        // the time the first result arrives, and 1 != 2 drops it.
        const int generation = ++m_generation;
        // The task works on its own copies: the shared pointer keeps the index alive for as long
        // as the build runs, and later frames can replace the members without touching its input.
        const std::shared_ptr<const StorygraphWorkspaceIndex> index = frame.index;
        const QSet<QString> focus = frame.focusedStorygraphNodeIDs;
        m_task = startDetachedTask<Data>(
            this,
            [index, focus, build](const TaskHandle &) { return build(*index, matrixChapterNodes(*index), focus); },
            [this, generation, apply = std::move(apply)](Data data) {
                if (generation == m_generation)
                    apply(std::move(data));
            },
            TaskPriority::userInitiated);
        return true;
    }

private:
    int m_generation = 0;
    TaskHandle m_task;
    std::shared_ptr<const StorygraphWorkspaceIndex> m_builtIndex;
    QSet<QString> m_builtFocus;
};

// Has exactly the signature of `Build`, so that its address can be passed to startBuild;
// buildMatrix does the same for the matrix.
StorygraphTimelineData buildTimeline(const StorygraphWorkspaceIndex &index, const QList<StorygraphNode> &chapters,
                                     const QSet<QString> &focus)
{
    return buildStorygraphTimelineData(index, chapters, focus);
}

StorygraphMatrixData buildMatrix(const StorygraphWorkspaceIndex &index, const QList<StorygraphNode> &chapters,
                                 const QSet<QString> &focus)
{
    return buildStorygraphMatrixData(index, chapters, focus);
}

class TimelineContent final : public PooledDataContent<StorygraphTimelineData>
{
public:
    TimelineContent(StorygraphWorkspaceView &shell, QWidget *parent)
        : PooledDataContent(StorygraphViewKind::timeline, shell, parent)
        , m_timeline(new StorygraphTimelineView(selectWithoutSwitch(shell), this))
    {
        fill(this, m_timeline);
    }
    void showFrame(const StorygraphWorkspaceFrame &frame) override
    {
        // Stored before the build starts, because the callback reads the member and not the frame.
        // If a build begins with node a selected and the next frame selects b, the finished rows
        // appear with b selected.
        m_selected = frame.selectedID;
        const bool building = startBuild(frame, &buildTimeline, [this](StorygraphTimelineData data) {
            m_data = std::move(data);
            m_shownSelected = m_selected;
            m_timeline->setTimeline(*m_data, m_shownSelected);
        });
        // The same rows; a build on its way takes the newest selection.
        if (!building && m_data && m_shownSelected != m_selected) {
            m_shownSelected = m_selected;
            m_timeline->setTimeline(*m_data, m_shownSelected);
        }
    }
    void setZoom(double zoom) override { m_timeline->setZoom(zoom); }

private:
    StorygraphTimelineView *m_timeline;
    // Empty until the first build has delivered. Kept afterwards so that a change of selection can
    // be shown without building again.
    std::optional<StorygraphTimelineData> m_data;
    QString m_selected;
    // The selection last handed to the view. Comparing it with `m_selected` avoids setting the
    // same rows again for a frame that changes nothing.
    QString m_shownSelected;
};

class MatrixContent final : public PooledDataContent<StorygraphMatrixData>
{
public:
    MatrixContent(StorygraphWorkspaceView &shell, QWidget *parent)
        : PooledDataContent(StorygraphViewKind::chapterMatrix, shell, parent)
        , m_matrix(new StorygraphChapterMatrixView(shell.model().storygraph(), selectWithoutSwitch(shell), this))
    {
        fill(this, m_matrix);
    }
    void showFrame(const StorygraphWorkspaceFrame &frame) override
    {
        // The result of startBuild can be ignored: the matrix takes no selection from the frame,
        // so when no build starts there is nothing to refresh.
        startBuild(frame, &buildMatrix, [this](StorygraphMatrixData data) { m_matrix->setMatrix(data); });
    }

private:
    StorygraphChapterMatrixView *m_matrix;
};

class WorldContent final : public StorygraphWorkspaceContent
{
public:
    WorldContent(StorygraphWorkspaceView &shell, QWidget *parent)
        : StorygraphWorkspaceContent(StorygraphViewKind::world, shell, parent)
    {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(u"worldMapPanel.scroll"_s);
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the panel grow with the visible area; the scroll bars appear when it needs more
        // room than that.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Created here and not in the initialiser list because the scroll area has to exist first
        // as its parent.
        m_panel = new StorygraphWorldMapPanel(shell.model().storygraph(), selectWithoutSwitch(shell), scroll);
        scroll->setWidget(m_panel);
        fill(this, scroll);
    }
    void showFrame(const StorygraphWorkspaceFrame &frame) override
    {
        // Maps and world nodes change with the store only, not with the focus.
        if (frame.index == m_index)
            return;
        // Compared by address, like the index of the pooled contents. It starts out null, so
        // frames that arrive before there is an index do not reach the panel.
        m_index = frame.index;
        m_panel->setIndex(frame.index);
    }
    void setZoom(double zoom) override { m_panel->setZoom(zoom); }

private:
    StorygraphWorldMapPanel *m_panel = nullptr;
    std::shared_ptr<const StorygraphWorkspaceIndex> m_index;
};

} // namespace

// The widget returned is new on each call and belongs to `parent`. The overview has no content
// here and gives null, which the caller has to handle.
StorygraphWorkspaceContent *makeStorygraphBoardContent(StorygraphViewKind kind, StorygraphWorkspaceView &shell,
                                                       QWidget *parent)
{
    // Without a default label, a compiler that warns about unhandled enum values can point here
    // when a kind is added.
    switch (kind) {
    case StorygraphViewKind::characters:
        return new CharacterContent(shell, parent);
    case StorygraphViewKind::plot:
    case StorygraphViewKind::hooks:
        return new CanvasContent(kind, shell, parent);
    case StorygraphViewKind::timeline:
        return new TimelineContent(shell, parent);
    case StorygraphViewKind::world:
        return new WorldContent(shell, parent);
    case StorygraphViewKind::chapterMatrix:
        return new MatrixContent(shell, parent);
    case StorygraphViewKind::overview:
        break;
    }
    return nullptr;
}
