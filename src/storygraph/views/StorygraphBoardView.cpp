#include "storygraph/views/StorygraphBoardView.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>

#include "storygraph/StorygraphWorkspaceData.h"

StorygraphBoardView::StorygraphBoardView(bool centred, QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    setScene(m_scene);
    setAlignment(centred ? (Qt::AlignHCenter | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    setCacheMode(QGraphicsView::CacheNone);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setRenderHint(QPainter::TextAntialiasing);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragMode(QGraphicsView::NoDrag);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    // The board draws its own surface; the view is transparent over the glass.
    setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    // The cards' cached pictures of a full board (72 cards at the largest
    // zoom on a high-density screen) exceed Qt's default 10 MB: without room
    // every repaint would draw every card again.
    constexpr int kBoardCacheKiB = 96 * 1024;
    if (QPixmapCache::cacheLimit() < kBoardCacheKiB)
        QPixmapCache::setCacheLimit(kBoardCacheKiB);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kZoomSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &StorygraphBoardView::settleZoom);
    updateSceneRect();
}

void StorygraphBoardView::setZoomPreviewEnabled(bool enabled)
{
    m_previewEnabled = enabled;
    if (!enabled)
        settleZoom();
}

void StorygraphBoardView::setBoardSize(QSizeF size)
{
    if (size == m_boardSize)
        return;
    m_boardSize = size;
    updateSceneRect();
}

void StorygraphBoardView::setZoom(double zoom)
{
    const double shown = storygraphDisplayZoom(zoom);
    if (shown == m_zoom)
        return;
    if (m_previewEnabled)
        beginZoomPreview();
    m_zoom = shown;
    setTransform(QTransform::fromScale(m_zoom, m_zoom));
    updateSceneRect();
}

QSizeF StorygraphBoardView::scrollableSize() const
{
    return {m_boardSize.width() * m_zoom + 2 * kPadding, m_boardSize.height() * m_zoom + 2 * kPadding};
}

void StorygraphBoardView::updateSceneRect()
{
    // The padding is in view points whatever the zoom: in scene units it is
    // the padding divided by the zoom.
    const double pad = kPadding / m_zoom;
    setSceneRect(QRectF(-pad, -pad, m_boardSize.width() + 2 * pad, m_boardSize.height() + 2 * pad));
}

void StorygraphBoardView::showEvent(QShowEvent *event)
{
    QGraphicsView::showEvent(event);
    // A board larger than the view starts at its top-leading corner, not centred.
    if (!m_shownOnce) {
        m_shownOnce = true;
        horizontalScrollBar()->setValue(isRightToLeft() ? horizontalScrollBar()->maximum()
                                                        : horizontalScrollBar()->minimum());
        verticalScrollBar()->setValue(verticalScrollBar()->minimum());
    }
}

void StorygraphBoardView::beginZoomPreview()
{
    if (!isVisible() || viewport()->width() <= 0 || viewport()->height() <= 0)
        return;
    if (!m_previewActive) {
        // The frame on screen was drawn from the items' cached pictures, so
        // drawing it once more into the preview is as cheap as a pan.
        m_preview = viewport()->grab();
        m_previewSceneRect = viewportTransform().inverted().mapRect(QRectF(viewport()->rect()));
        m_previewActive = !m_preview.isNull();
    }
    m_settleTimer.start();
}

void StorygraphBoardView::settleZoom()
{
    m_settleTimer.stop();
    if (!m_previewActive)
        return;
    m_previewActive = false;
    m_preview = QPixmap();
    viewport()->update();
}

void StorygraphBoardView::resizeEvent(QResizeEvent *event)
{
    settleZoom();
    QGraphicsView::resizeEvent(event);
}

void StorygraphBoardView::mousePressEvent(QMouseEvent *event)
{
    // A press hits the items where they are drawn: the sharp frame first.
    settleZoom();
    QGraphicsView::mousePressEvent(event);
}

void StorygraphBoardView::showAfterNextFrame(QGraphicsItem *item)
{
    item->hide();
    if (!m_afterNextFrame.contains(item))
        m_afterNextFrame.append(item);
    viewport()->update();
}

void StorygraphBoardView::paintEvent(QPaintEvent *event)
{
    if (m_previewActive) {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRegion(event->region());
        painter.drawPixmap(viewportTransform().mapRect(m_previewSceneRect), m_preview, QRectF(m_preview.rect()));
    } else {
        QGraphicsView::paintEvent(event);
    }
    ++m_paintedFrames;
    if (!m_afterNextFrame.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            for (QGraphicsItem *item : std::as_const(m_afterNextFrame))
                item->show();
            m_afterNextFrame.clear();
        });
    }
}
