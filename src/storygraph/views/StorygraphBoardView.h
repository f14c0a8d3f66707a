#pragma once

#include <QGraphicsView>
#include <QSizeF>

class QGraphicsScene;

// The zoomed board of the Storygraph canvas, character graph and timeline: a
// scene of the board in unscaled points, drawn through the view's transform,
// so a zoom lays nothing out again. The scroll bars measure the scaled board
// plus the padding on every side.
class StorygraphBoardView final : public QGraphicsView
{
    Q_OBJECT

public:
    static constexpr double kPadding = 24;

    // `centred`: the board is scaled about its top centre (the timeline),
    // else about its top-leading corner.
    explicit StorygraphBoardView(bool centred = false, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(StorygraphBoardView)

    QGraphicsScene *boardScene() const { return m_scene; }
    // The board in unscaled points.
    void setBoardSize(QSizeF size);
    QSizeF boardSize() const { return m_boardSize; }
    // The zoom as the views use it (kept within 0.48 and 1.6).
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    // The scrollable size: the scaled board plus the padding.
    QSizeF scrollableSize() const;

    // Frames painted, for the bench.
    int paintedFrames() const { return m_paintedFrames; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateSceneRect();

    QGraphicsScene *m_scene = nullptr;
    QSizeF m_boardSize{1800, 1180};
    double m_zoom = 1;
    int m_paintedFrames = 0;
    bool m_shownOnce = false;
};
