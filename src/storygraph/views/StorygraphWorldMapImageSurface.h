#pragma once

#include <functional>

#include <QImage>
#include <QSize>
#include <QWidget>

#include "app/TaskHandle.h"
#include "storygraph/StorygraphRecords.h"

class QIODevice;

// What a decode of a map image gave: the picture scaled to what the board
// can show, and the size its header states.
struct StorygraphWorldMapDecode {
    QImage image;
    QSize headerSize;
    bool failed() const { return image.isNull() || headerSize.width() <= 0 || headerSize.height() <= 0; }
};

// Reads and decodes the image at `path` within the allocation limit, scaled
// down to at most `maxWidth` pixels wide (aspect kept); a cancelled `handle`
// stops the read between blocks. Any thread.
StorygraphWorldMapDecode decodeStorygraphWorldMap(const QString &path, int maxWidth, const TaskHandle &handle);

// The picture of one world map, fitted to 980 points wide and scaled by the
// zoom, with its hotspot chips painted on it. The image is read and decoded
// on the pool (at most two maps at once); the surface keeps its picture while
// a new path loads and drops a result of an older path.
class StorygraphWorldMapImageSurface final : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kDefaultImageWidth = 980;
    static constexpr int kAllocationLimitMB = 256;
    // Most maps decoded at once.
    static constexpr int kConcurrentDecodes = 2;

    enum class State { loading, shown, failed };

    explicit StorygraphWorldMapImageSurface(QWidget *parent = nullptr);
    ~StorygraphWorldMapImageSurface() override;
    Q_DISABLE_COPY_MOVE(StorygraphWorldMapImageSurface)

    // The map and the image file (absolute); a new path starts a new load.
    void setMap(const StorygraphWorldMap &map, const QString &imageURL);
    void setZoom(double zoom);

    const StorygraphWorldMap &map() const { return m_map; }
    QString imageURL() const { return m_imageURL; }
    double imageWidth() const { return m_imageWidth; }
    bool imageLoadFailed() const { return m_imageLoadFailed; }
    State state() const;
    const QImage &image() const { return m_image; }
    // The display size at zoom 1: W × W·h / max(w, 1).
    QSizeF displaySize() const;
    // A chip's rectangle in widget coordinates (zoom applied).
    QRectF hotspotRect(const StorygraphWorldMapHotspot &hotspot) const;
    QRectF noHotspotChipRect() const;

    // Called on the pool at the start of every decode (tests hold it there).
    static void setDecodeGate(std::function<void()> gate);

Q_SIGNALS:
    void hotspotClicked(const StorygraphWorldMapHotspot &hotspot);
    void loadFinished();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class StorygraphWorldMapDecodeQueue;
    void startLoad();
    void finishLoad(int generation, StorygraphWorldMapDecode decode);
    void updateSize();
    const StorygraphWorldMapHotspot *hotspotAt(QPointF point) const;

    StorygraphWorldMap m_map;
    QString m_imageURL;
    double m_imageWidth = kDefaultImageWidth;
    double m_zoom = 1;
    QImage m_image;
    QSize m_headerSize;
    bool m_imageLoadFailed = false;
    int m_generation = 0;
    TaskHandle m_load;
};
