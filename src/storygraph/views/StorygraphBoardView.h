#pragma once

#include <QGraphicsView>
#include <QPixmap>
#include <QSizeF>
#include <QTimer>

class QGraphicsScene;

// The zoomed board of the Storygraph canvas, character graph and timeline: a
// scene of the board in unscaled points, drawn through the view's transform,
// so a zoom lays nothing out again. The scroll bars measure the scaled board
// plus the padding on every side.
//
// With the zoom preview on, the steps of a zoom gesture show the last sharp
// frame scaled instead of drawing every item again at each new scale; once
// no step has come for `kZoomSettleMs` the board is drawn sharp once.
class StorygraphBoardView final : public QGraphicsView
{
    Q_OBJECT

public:
    static constexpr double kPadding = 24;
    static constexpr int kZoomSettleMs = 60;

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

    // Zoom steps of a shown board scale the last sharp frame until the
    // gesture settles (off by default).
    void setZoomPreviewEnabled(bool enabled);
    // A zoom gesture is being shown scaled; the sharp frame is still to come.
    bool isShowingZoomPreview() const { return m_previewActive; }
    // Draws the board sharp at once, as the settle does.
    void settleZoom();

    // Hides `item` until the next frame is painted and shows it in the turn
    // after: a board's first frame of cards draws the cards, the next one
    // the lines beneath them, so no turn draws both.
    void showAfterNextFrame(QGraphicsItem *item);

    // Frames painted, for the bench.
    int paintedFrames() const { return m_paintedFrames; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void updateSceneRect();
    void beginZoomPreview();

    QGraphicsScene *m_scene = nullptr;
    QSizeF m_boardSize{1800, 1180};
    double m_zoom = 1;
    int m_paintedFrames = 0;
    bool m_shownOnce = false;
    bool m_previewEnabled = false;
    bool m_previewActive = false;
    // The sharp frame of the viewport when the gesture began, and the part
    // of the scene it shows.
    QPixmap m_preview;
    QRectF m_previewSceneRect;
    QTimer m_settleTimer;
    QList<QGraphicsItem *> m_afterNextFrame;
};
