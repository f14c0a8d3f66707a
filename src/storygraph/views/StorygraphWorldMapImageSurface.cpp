/*
 * Decodes a world map's picture off the main thread and draws it with its hotspot chips, which
 * also answer taps, tool tips and the accessibility tree. setMap with a new path starts a load
 * that waits in a shared queue; the queue runs decodeStorygraphWorldMap in a task and hands the
 * result to finishLoad, which resizes, repaints and emits loadFinished. Each load has a generation
 * number and a handle: the number rejects a late result, the handle stops the reading. hotspotRect
 * is the one source of chip positions for drawing, hits and accessibility.
 */
#include "storygraph/views/StorygraphWorldMapImageSurface.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>

#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "storygraph/views/StorygraphWorkspaceContent.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

using namespace Qt::StringLiterals;

namespace {

constexpr double kPlaceholderWidth = 420;
constexpr double kPlaceholderHeight = 220;
constexpr double kChipHeight = 22;
constexpr double kChipMaxWidth = 180;

std::mutex &gateMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Holds no function until setDecodeGate gives one; access goes through gateMutex. pump copies it
// under the lock and the task calls the copy without it, so a gate that blocks does not hold up
// setDecodeGate.
std::function<void()> &decodeGate()
{
    static std::function<void()> gate;
    return gate;
}

// A read-only view of a file that ends as soon as its task is cancelled, so a
// decode of a map nobody shows stops between blocks.
class CancellableFileDevice final : public QIODevice
{
public:
    CancellableFileDevice(const QString &path, TaskHandle handle)
        : m_file(path)
        , m_handle(std::move(handle))
    {}

    bool open(OpenMode mode) override
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        return QIODevice::open(mode);
    }
    void close() override
    {
        m_file.close();
        QIODevice::close();
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size(); }
    // The base class keeps a position of its own and readData reads at the file's, so the two must
    // move together, or a decoder that jumps back would get the wrong bytes.
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && m_file.seek(pos); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // The error makes the decoder's next read fail, so a cancelled decode does not go through
        // the rest of the file.
        if (m_handle.isCancelled())
            return -1;
        return m_file.read(data, maxSize);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    TaskHandle m_handle;
};

// Sized in pixels so that hotspotRect can measure at zoom 1 and paintEvent can scale the same font
// by the zoom.
QFont chipFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

// One hotspot chip as the accessibility tree sees it: a button named by its
// title, described by its help text, pressed as a tap.
class HotspotChipAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    HotspotChipAccessible(StorygraphWorldMapImageSurface *surface, int index)
        : m_surface(surface)
        , m_index(index)
    {}

    // The chip is known by its index into the surface's current map, not by a copy. After setMap
    // with fewer hotspots the index may be out of range, so each method that reads the hotspot
    // checks this first.
    bool isValid() const override { return m_surface && m_index < m_surface->map().hotspots.size(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_surface ? m_surface->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_surface); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    void setText(QAccessible::Text, const QString &) override {}
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const StorygraphWorldMapHotspot &hotspot = m_surface->map().hotspots[m_index];
        if (t == QAccessible::Name)
            return hotspot.title;
        if (t == QAccessible::Description)
            return hotspot.summary.isEmpty() ? hotspot.title : hotspot.summary;
        return {};
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_surface->hotspotRect(m_surface->map().hotspots[m_index]).toAlignedRect();
        return QRect(m_surface->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // The same rule as for a mouse tap: a blank nodeID leaves nothing to go to. The order
        // matters, as an invalid chip has no hotspot to read.
        state.disabled = !isValid() || TextUnits::isBlank(m_surface->map().hotspots[m_index].nodeID);
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the exact base matters: the class has two bases, and a plain this turned
        // into void * would not point at the action part.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid() && !state().disabled)
            Q_EMIT m_surface->hotspotClicked(m_surface->map().hotspots[m_index]);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<StorygraphWorldMapImageSurface> m_surface;
    int m_index;
};

// The surface with one child per hotspot chip while the picture shows.
class WorldMapSurfaceAccessible final : public QAccessibleWidget
{
public:
    explicit WorldMapSurfaceAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Graphic)
    {}
    ~WorldMapSurfaceAccessible() override
    {
        // The chips were registered with Qt's accessibility cache, which holds them by id; without
        // this they would stay there after the surface has gone.
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override
    {
        const auto *surface = static_cast<const StorygraphWorldMapImageSurface *>(widget());
        return surface->state() == StorygraphWorldMapImageSurface::State::shown ? int(surface->map().hotspots.size())
                                                                                : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // A chip's interface is made on first request and kept, so a client asking twice gets the
        // same object and id. It can outlast a change of map, as it looks its hotspot up each
        // time.
        if (!m_children.contains(index)) {
            auto *chip = new HotspotChipAccessible(static_cast<StorygraphWorldMapImageSurface *>(widget()), index);
            m_children.insert(index, QAccessible::registerAccessibleInterface(chip));
        }
        return QAccessible::accessibleInterface(m_children.value(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        const auto *surface = static_cast<const StorygraphWorldMapImageSurface *>(widget());
        if (t == QAccessible::Name)
            return surface->map().title;
        return QAccessibleWidget::text(t);
    }

private:
    mutable QHash<int, QAccessible::Id> m_children;
};

QAccessibleInterface *worldMapSurfaceAccessible(const QString &className, QObject *object)
{
    // Qt asks the installed factories by class name, and null passes the question on. The name
    // check is what makes the casts to the surface in WorldMapSurfaceAccessible valid.
    if (className == QLatin1String("StorygraphWorldMapImageSurface") && object->isWidgetType())
        return new WorldMapSurfaceAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

StorygraphWorldMapDecode decodeStorygraphWorldMap(const QString &path, int maxWidth, const TaskHandle &handle)
{
    StorygraphWorldMapDecode decode;
    const QFileInfo info(path);
    // Each early return hands back the decode as constructed, without a picture, whether the file
    // is missing, cannot be read or the load was cancelled.
    if (!info.isFile())
        return decode;
    CancellableFileDevice device(path, handle);
    if (!device.open(QIODevice::ReadOnly))
        return decode;
    QImageReader reader(&device);
    reader.setAllocationLimit(StorygraphWorldMapImageSurface::kAllocationLimitMB);
    reader.setAutoTransform(true);
    // Asked for before the picture itself is read, so the scaled size can be set in time; a format
    // that cannot tell its size is treated as a failure.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return decode;
    // A picture larger than what the largest zoom shows is decoded scaled:
    // formats that can (JPEG) never hold the full size.
    if (maxWidth > 0 && size.width() > maxWidth) {
        // 8000 by 4000 with a maxWidth of 2000 becomes 2000 by 1000. A strip of 10000 by 1 would
        // round to height 0, so at least 1 is kept.
        const int height = std::max(1, int(std::lround(double(size.height()) * maxWidth / size.width())));
        reader.setScaledSize(QSize(maxWidth, height));
    }
    if (handle.isCancelled())
        return decode;
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return decode;
    decode.image = std::move(image);
    // The size the reader reported, not the scaled one, so displaySize works from proportions
    // untouched by the rounding above.
    decode.headerSize = size;
    return decode;
}

// The main-thread queue of surfaces waiting for a decode: at most two run at
// once; a surface gone away or given a new path drops out.
class StorygraphWorldMapDecodeQueue final : public QObject
{
public:
    static StorygraphWorldMapDecodeQueue &instance()
    {
        static QPointer<StorygraphWorldMapDecodeQueue> queue;
        if (!queue)
            queue = new StorygraphWorldMapDecodeQueue(QCoreApplication::instance());
        return *queue;
    }

    void enqueue(StorygraphWorldMapImageSurface *surface)
    {
        // The generation is noted so that pump can tell an entry made before a newer startLoad;
        // the old entry stays in the queue and is dropped when its turn comes.
        m_waiting.push_back({surface, surface->m_generation});
        pump();
    }

private:
    using QObject::QObject;

    struct Waiting {
        QPointer<StorygraphWorldMapImageSurface> surface;
        int generation = 0;
    };

    void pump()
    {
        while (m_running < StorygraphWorldMapImageSurface::kConcurrentDecodes && !m_waiting.empty()) {
            const Waiting next = m_waiting.front();
            m_waiting.pop_front();
            StorygraphWorldMapImageSurface *surface = next.surface;
            if (!surface || surface->m_generation != next.generation || surface->m_load.isCancelled())
                continue;
            ++m_running;
            const QString path = surface->m_imageURL;
            const qreal ratio = std::max<qreal>(surface->devicePixelRatioF(), 1);
            // The width in device pixels at the largest zoom. For instance, an image width of 600,
            // a largest zoom of 2 and a ratio of 1.5 give 1800; zooming in thus needs no second
            // decode.
            const int maxWidth = int(std::ceil(surface->m_imageWidth * StorygraphViewState::kMaximumZoom * ratio));
            // The decode watches the surface's handle, not the one the task is given. Cancelling
            // it ends the reading but leaves the completion to run, which has to count the slot
            // free again.
            const TaskHandle read = surface->m_load;
            std::function<void()> gate;
            {
                const std::lock_guard lock(gateMutex());
                gate = decodeGate();
            }
            QPointer<StorygraphWorldMapImageSurface> target = surface;
            const int generation = next.generation;
            startDetachedTask<StorygraphWorldMapDecode>(
                this,
                [path, maxWidth, read, gate](const TaskHandle &) {
                    if (gate)
                        gate();
                    return decodeStorygraphWorldMap(path, maxWidth, read);
                },
                [this, target, generation, read](StorygraphWorldMapDecode decode) {
                    // Comes first and without a condition: a load whose surface has gone or was
                    // cancelled still held a slot, and keeping it would in time stall the queue.
                    // pump then starts the next entry.
                    --m_running;
                    if (target && !read.isCancelled())
                        target->finishLoad(generation, std::move(decode));
                    pump();
                },
                TaskPriority::userInitiated);
        }
    }

    std::deque<Waiting> m_waiting;
    int m_running = 0;
};

// ---------------------------------------------------------------- surface

StorygraphWorldMapImageSurface::StorygraphWorldMapImageSurface(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"worldMapImageSurface"_s);
    setMouseTracking(true);
    static const bool accessible = [] {
        QAccessible::installFactory(worldMapSurfaceAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    updateSize();
}

StorygraphWorldMapImageSurface::~StorygraphWorldMapImageSurface()
{
    m_load.cancel();
}

void StorygraphWorldMapImageSurface::setDecodeGate(std::function<void()> gate)
{
    const std::lock_guard lock(gateMutex());
    decodeGate() = std::move(gate);
}

void StorygraphWorldMapImageSurface::setMap(const StorygraphWorldMap &map, const QString &imageURL)
{
    // The first call loads whatever the path, since m_generation is 0 until startLoad has run.
    // Later, the same path with new hotspots keeps the picture and just repaints.
    const bool newPath = imageURL != m_imageURL || m_generation == 0;
    m_map = map;
    // Set before startLoad, as the queue may take the surface up at once and read m_imageURL.
    m_imageURL = imageURL;
    if (newPath)
        startLoad();
    updateSize();
    update();
}

void StorygraphWorldMapImageSurface::setZoom(double zoom)
{
    const double shown = storygraphDisplayZoom(zoom);
    if (shown == m_zoom)
        return;
    m_zoom = shown;
    updateSize();
    update();
}

void StorygraphWorldMapImageSurface::startLoad()
{
    m_load.cancel();
    // Together with cancel() this shuts out the old load: cancelling stops its reading, the new
    // number makes its result unwanted. m_image is left alone, so a picture on show stays until
    // finishLoad.
    ++m_generation;
    m_imageLoadFailed = false;
    // A handle of the surface's own: cancelled by a new path or the surface's end.
    m_load = TaskHandle(std::make_shared<TaskHandle::State>());
    StorygraphWorldMapDecodeQueue::instance().enqueue(this);
}

void StorygraphWorldMapImageSurface::finishLoad(int generation, StorygraphWorldMapDecode decode)
{
    // With path A loading as 1 and path B then as 2, a late result of A carries 1 and is dropped.
    if (generation != m_generation)
        return;
    if (decode.failed()) {
        // The old picture has to go, because state() looks at the picture before the failure flag
        // and would go on reporting shown.
        m_image = QImage();
        m_headerSize = QSize();
        m_imageLoadFailed = true;
    } else {
        m_image = std::move(decode.image);
        m_headerSize = decode.headerSize;
        m_imageLoadFailed = false;
    }
    updateSize();
    update();
    Q_EMIT loadFinished();
}

StorygraphWorldMapImageSurface::State StorygraphWorldMapImageSurface::state() const
{
    if (!m_image.isNull() && m_headerSize.width() > 0 && m_headerSize.height() > 0)
        return State::shown;
    return m_imageLoadFailed ? State::failed : State::loading;
}

QSizeF StorygraphWorldMapImageSurface::displaySize() const
{
    if (state() != State::shown)
        return {kPlaceholderWidth, kPlaceholderHeight};
    const double w = m_headerSize.width();
    const double d = w > 1 ? w : 1;
    return {m_imageWidth, m_imageWidth * m_headerSize.height() / d};
}

void StorygraphWorldMapImageSurface::updateSize()
{
    const QSizeF size = displaySize();
    // The placeholders keep their size; the picture scales with the zoom.
    const double zoom = state() == State::shown ? m_zoom : 1;
    // Fixed, so the widget's own size carries the zoom: a picture of 800 by 600 at 0.5 makes it
    // 400 by 300, and paintEvent takes its frame from that.
    setFixedSize(int(std::lround(size.width() * zoom)), int(std::lround(size.height() * zoom)));
}

QRectF StorygraphWorldMapImageSurface::hotspotRect(const StorygraphWorldMapHotspot &hotspot) const
{
    const QSizeF size = displaySize();
    const QFontMetricsF metrics(chipFont());
    const QString title = hotspot.title.isEmpty() ? u"热点"_s : hotspot.title;
    // Text plus 30 for the dot and margins, at most 180; paintEvent cuts longer titles short. x
    // and y are fractions of the picture: in 800 by 600 at zoom 1.5, x 0.25 and y 0.5 put the
    // centre at (300, 450), and a text 50 wide makes a chip of 120 by 33 at (240, 433.5).
    const double width = std::min(metrics.horizontalAdvance(title) + 8 + 6 + 16, kChipMaxWidth);
    const QPointF centre(size.width() * hotspot.x * m_zoom, size.height() * hotspot.y * m_zoom);
    return {centre.x() - width * m_zoom / 2, centre.y() - kChipHeight * m_zoom / 2, width * m_zoom,
            kChipHeight * m_zoom};
}

QRectF StorygraphWorldMapImageSurface::noHotspotChipRect() const
{
    const QFontMetricsF metrics(chipFont());
    // The icon of 12, the gap of 4 and 9 on either side, as paintEvent lays them out.
    const double width = metrics.horizontalAdvance(u"暂无热点"_s) + 12 + 4 + 18;
    return {10 * m_zoom, 10 * m_zoom, width * m_zoom, (metrics.height() + 10) * m_zoom};
}

const StorygraphWorldMapHotspot *StorygraphWorldMapImageSurface::hotspotAt(QPointF point) const
{
    if (state() != State::shown)
        return nullptr;
    // The last drawn chip is on top.
    for (qsizetype i = m_map.hotspots.size() - 1; i >= 0; --i) {
        if (hotspotRect(m_map.hotspots[i]).contains(point))
            return &m_map.hotspots[i];
    }
    return nullptr;
}

bool StorygraphWorldMapImageSurface::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The chips are no widgets of their own, so the tip is given the chip's rectangle: it
        // closes when the pointer leaves that, not the whole map.
        if (const StorygraphWorldMapHotspot *hotspot = hotspotAt(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               storygraphPlainToolTip(hotspot->summary.isEmpty() ? hotspot->title : hotspot->summary),
                               this, hotspotRect(*hotspot).toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void StorygraphWorldMapImageSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const StorygraphWorldMapHotspot *hotspot = hotspotAt(event->position());
    // A chip without a node is drawn disabled and takes no tap.
    if (hotspot && !TextUnits::isBlank(hotspot->nodeID))
        Q_EMIT hotspotClicked(*hotspot);
}

void StorygraphWorldMapImageSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor cyan = storygraphBoardColor(StorygraphTint::cyan);
    const QRectF frame(0, 0, width(), height());
    switch (state()) {
    case State::loading: {
        painter.setBrush(NORVELLEDesignTokens::sectionBackground());
        painter.setPen(QPen(withOpacity(cyan, 0.16), 1));
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        // A still spinner: a ring with one bright arc.
        const QRectF ring(frame.center().x() - 10, frame.center().y() - 10, 20, 20);
        painter.setPen(QPen(withOpacity(toneColor(ToneColor::secondary), 0.3), 2.5));
        painter.drawEllipse(ring);
        painter.setPen(QPen(toneColor(ToneColor::secondary), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Angles count in sixteenths of a degree: from twelve o'clock, 100 degrees clockwise.
        painter.drawArc(ring, 90 * 16, -100 * 16);
        return;
    }
    case State::failed: {
        const QColor orange = toneColor(ToneColor::orange);
        painter.setBrush(NORVELLEDesignTokens::sectionBackground());
        painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        symbolIcon(u"exclamationmark.triangle"_s, orange).paint(&painter, QRect(20, 20, 32, 32));
        QFont title = QApplication::font();
        title.setPixelSize(14);
        title.setWeight(QFont::DemiBold);
        painter.setFont(title);
        painter.setPen(toneColor(ToneColor::primary));
        painter.drawText(QRectF(64, 20, frame.width() - 84, 22), Qt::AlignLeft | Qt::AlignVCenter,
                         u"地图文件无法读取"_s);
        QFont message = QApplication::font();
        message.setPixelSize(12);
        painter.setFont(message);
        painter.setPen(toneColor(ToneColor::secondary));
        // The text starts 12 to the right of the icon, at 20 + 32 + 12 = 64, and keeps 20 free at
        // the right and bottom. A path may have no spaces, so it may break at any letter.
        painter.drawText(QRectF(64, 46, frame.width() - 84, frame.height() - 66),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, m_map.relativePath);
        return;
    }
    case State::shown:
        break;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(frame, 8 * m_zoom, 8 * m_zoom);
    // The clip is for the picture's rounded corners; restore() lifts it again so that chips near a
    // corner are not cut.
    painter.save();
    painter.setClipPath(clip);
    // Fitted, aspect kept, within the frame.
    QSizeF drawn = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2, drawn.width(),
                        drawn.height());
    painter.drawImage(target, m_image);
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.22)), 1));
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 8 * m_zoom, 8 * m_zoom);

    const QFont font = chipFont();
    QFont scaled = font;
    // Rounded, as 11 * 1.5 = 16.5 to 17, and at least 1, since Qt does not accept a pixel size of
    // 0.
    scaled.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * m_zoom))));
    painter.setFont(scaled);
    // Drawn in list order, so later chips cover earlier ones; hotspotAt searches backwards to
    // match.
    for (const StorygraphWorldMapHotspot &hotspot : m_map.hotspots) {
        const QRectF chip = hotspotRect(hotspot);
        const bool enabled = !TextUnits::isBlank(hotspot.nodeID);
        painter.setOpacity(enabled ? 1.0 : 0.45);
        painter.setBrush(NORVELLEDesignTokens::sectionBackground());
        painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
        painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(cyan);
        painter.drawEllipse(QPointF(chip.left() + 10 * m_zoom, chip.center().y()), 3.5 * m_zoom, 3.5 * m_zoom);
        painter.setPen(toneColor(ToneColor::primary));
        const QRectF text = chip.adjusted(18 * m_zoom, 0, -6 * m_zoom, 0);
        const QString title = hotspot.title.isEmpty() ? u"热点"_s : hotspot.title;
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(scaled).elidedText(title, Qt::ElideRight, text.width()));
    }
    painter.setOpacity(1);
    if (m_map.hotspots.isEmpty()) {
        const QRectF chip = noHotspotChipRect();
        painter.setBrush(NORVELLEDesignTokens::sectionBackground());
        painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
        painter.drawRoundedRect(chip, 8 * m_zoom, 8 * m_zoom);
        const QColor secondary = toneColor(ToneColor::secondary);
        const double icon = 12 * m_zoom;
        symbolIcon(u"scope"_s, secondary)
            .paint(&painter, QRectF(chip.left() + 9 * m_zoom, chip.center().y() - icon / 2, icon, icon).toRect());
        QFont semibold = scaled;
        semibold.setWeight(QFont::DemiBold);
        painter.setFont(semibold);
        painter.setPen(secondary);
        // The rectangle was measured with the medium weight; the 9 kept free at the right give the
        // semibold text some room.
        painter.drawText(chip.adjusted(9 * m_zoom + icon + 4 * m_zoom, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         u"暂无热点"_s);
    }
}
