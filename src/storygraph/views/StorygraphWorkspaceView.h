#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/views/StorygraphWorkspaceContent.h"

class AppModel;
class MiddleElidedLabel;
class QAbstractAnimation;
class QButtonGroup;
class QLabel;
class QToolButton;
class StorygraphBoardTexts;
class StorygraphFocusBar;
class StorygraphNodeInspector;
class StorygraphWorkspaceFrames;

// The Storygraph workspace: the header (title, "动作" menu, the view picker
// with the Storygraph status line, the focus bar), the pending Delta's review
// strip, and the main area with the selected kind's content, the inspector
// column along the trailing edge and the zoom strip at the top-leading
// corner. A new screen each time the primary area shows the Storygraph; the
// search text and the selected node live as long as the screen, the view kind
// and zoom in the view state. The graph is a read-only projection: the
// screen's only writes are the view state and the status lines.
class StorygraphWorkspaceView final : public QWidget
{
    Q_OBJECT

public:
    explicit StorygraphWorkspaceView(AppModel &model, QWidget *parent = nullptr);
    ~StorygraphWorkspaceView() override;
    Q_DISABLE_COPY_MOVE(StorygraphWorkspaceView)

    AppModel &model() const { return m_model; }
    StorygraphWorkspaceFrames &frames() const { return *m_frames; }
    // The last finished frame.
    const StorygraphWorkspaceFrame &frame() const;

    QString storygraphFocusQuery() const { return m_query; }
    void setStorygraphFocusQuery(const QString &query);
    QString selectedStorygraphNodeID() const { return m_selectedID; }

    // Selects `node`; with `switchView` also shows its kind's view (saved
    // only when it changes); "Storygraph 已聚焦：" + title.
    void focusStorygraphNode(const StorygraphNode &node, bool switchView);
    // Drops the selection (and with `clearQuery` the search text); "已清除 Storygraph 聚焦".
    void clearStorygraphFocus(bool clearQuery);
    // Enter in the focus bar: the first hit, with the view switch; nothing without hits.
    void submitStorygraphFocusQuery();

    // The zoom the views draw at and the label shows.
    double displayZoom() const;
    QString zoomLabelText() const;

    StorygraphViewKind contentKind() const;
    StorygraphWorkspaceContent *content() const { return m_content; }
    // The node cards' laid-out texts of this visit, shared by its boards.
    const std::shared_ptr<StorygraphBoardTexts> &boardTexts() const { return m_boardTexts; }
    StorygraphFocusBar *focusBar() const { return m_focusBar; }
    QButtonGroup *picker() const { return m_picker; }
    QWidget *pickerRow() const { return m_pickerRow; }
    QToolButton *actionsButton() const { return m_actions; }
    QToolButton *zoomOutButton() const { return m_zoomOut; }
    QToolButton *zoomResetButton() const { return m_zoomReset; }
    QToolButton *zoomInButton() const { return m_zoomIn; }
    // The inspector column while a node is inspected, else null (also while
    // it slides out); its inspector.
    QWidget *inspectorColumn() const { return m_inspector; }
    StorygraphNodeInspector *nodeInspector() const;
    // The column's slide in or out is running.
    bool isInspectorMoving() const;

Q_SIGNALS:
    // A finished frame was applied to the screen.
    void frameApplied();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QToolButton *buildActionsMenu(QWidget *parent);
    QWidget *buildPickerRow(QWidget *parent);
    QWidget *buildZoomStrip(QWidget *parent);
    void onStorygraphChanged(const class PublishedBase *property);
    void onFrameChanged(bool nodesChanged);
    void setSelectedID(const QString &id);
    void syncPicker();
    void syncZoom();
    void showContentFor(StorygraphViewKind kind);
    void refreshInspector();
    void slideInspector(QWidget *column, bool entering);
    QRect inspectorGeometry() const;
    void layoutMainArea();

    AppModel &m_model;
    StorygraphWorkspaceFrames *m_frames = nullptr;
    QString m_query;
    QString m_selectedID;
    QButtonGroup *m_picker = nullptr;
    QWidget *m_pickerRow = nullptr;
    MiddleElidedLabel *m_status = nullptr;
    QToolButton *m_actions = nullptr;
    StorygraphFocusBar *m_focusBar = nullptr;
    QWidget *m_mainArea = nullptr;
    QWidget *m_zoomStrip = nullptr;
    QToolButton *m_zoomOut = nullptr;
    QToolButton *m_zoomReset = nullptr;
    QToolButton *m_zoomIn = nullptr;
    QPointer<StorygraphWorkspaceContent> m_content;
    QPointer<QWidget> m_inspector;
    // The last frame with a new selection worked out at once, shown by the
    // inspector until the pool's frame of that selection arrives.
    std::optional<StorygraphWorkspaceFrame> m_selectionFrame;
    QPointer<QAbstractAnimation> m_inspectorMotion;
    std::shared_ptr<StorygraphBoardTexts> m_boardTexts;

    friend class StorygraphWorkspaceMainArea;
};
