#pragma once

#include <functional>

#include <QHash>
#include <QWidget>

#include "storygraph/StorygraphWorkspaceTimelineData.h"

class QGraphicsProxyWidget;
class QGraphicsRectItem;
class QLabel;
class StorygraphBoardView;
class StorygraphTimelineRow;

// The timeline (`storygraphTimeline`): the header with the count, a board of
// 900 points by 72 + 148 per row scaled about its top centre, with the axis
// and one row per entry alternating left and right, then the read-only note
// and, past the cap, the cap line.
class StorygraphTimelineView final : public QWidget
{
    Q_OBJECT

public:
    // `select`: select a row's node without a view switch.
    explicit StorygraphTimelineView(std::function<void(const StorygraphNode &)> select, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(StorygraphTimelineView)

    // Rows are kept by node id and rebuilt only when they changed.
    void setTimeline(const StorygraphTimelineData &data, const QString &selectedID);
    void setZoom(double zoom);

    StorygraphBoardView *boardView() const { return m_view; }
    StorygraphTimelineRow *row(const QString &nodeID) const { return m_rows.value(nodeID); }
    // The rows in entry order.
    QList<StorygraphTimelineRow *> rows() const;
    QRectF axisRect() const;
    QString countText() const;
    QString capLineText() const;
    bool isCapLineShown() const;
    bool isEmptyStateShown() const;

private:
    std::function<void(const StorygraphNode &)> m_select;
    StorygraphBoardView *m_view = nullptr;
    QGraphicsRectItem *m_axis = nullptr;
    QGraphicsProxyWidget *m_emptyState = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_capLine = nullptr;
    StorygraphTimelineData m_data;
    QHash<QString, StorygraphTimelineRow *> m_rows;
};
