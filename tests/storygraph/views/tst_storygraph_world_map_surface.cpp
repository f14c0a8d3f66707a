#include <QAccessible>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "app/TaskStarter.h"
#include "storygraph/views/StorygraphWorldMapImageSurface.h"
#include "support/JobLatch.h"

using namespace Qt::StringLiterals;

namespace {

QString writePng(const QString &folder, const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    const QString path = folder + u'/' + name;
    image.save(path, "PNG");
    return path;
}

// A PNG whose header claims `width` × `height` and holds no picture data worth the name.
QString writeClaimingPng(const QString &folder, quint32 width, quint32 height)
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR");
    quint32 be = qToBigEndian(width);
    ihdr.append(reinterpret_cast<const char *>(&be), 4);
    be = qToBigEndian(height);
    ihdr.append(reinterpret_cast<const char *>(&be), 4);
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    const quint32 length = qToBigEndian(quint32(13));
    bytes.append(reinterpret_cast<const char *>(&length), 4);
    bytes.append(ihdr);
    bytes.append(QByteArray(4, '\0')); // a wrong CRC: readers that check give up too
    bytes.append(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    const QString path = folder + u"/huge.png"_s;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

StorygraphWorldMap mapOf(const QString &relativePath, QList<StorygraphWorldMapHotspot> hotspots = {})
{
    return StorygraphWorldMap{.id = u"M"_s, .title = u"长安"_s, .relativePath = relativePath, .hotspots = hotspots};
}

StorygraphWorldMapHotspot hotspotAt(double x, double y, const QString &nodeID = u"world::宫城"_s)
{
    return StorygraphWorldMapHotspot{
        .id = u"H%1-%2"_s.arg(x).arg(y), .title = u"宫城"_s, .nodeID = nodeID, .x = x, .y = y};
}

} // namespace

class TestStorygraphWorldMapSurface : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        StorygraphWorldMapImageSurface::setDecodeGate({});
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
    }

    void thePictureTakesItsWidthAndTheZoom_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("zoom 1") << 1.0;
        QTest::newRow("zoom 1.6") << 1.6;
        QTest::newRow("zoom 0.48") << 0.48;
    }
    void thePictureTakesItsWidthAndTheZoom()
    {
        QFETCH(double, zoom);
        QTemporaryDir folder;
        const QString path = writePng(folder.path(), u"map.png"_s, {2000, 1000});
        StorygraphWorldMapImageSurface surface;
        QSignalSpy loaded(&surface, &StorygraphWorldMapImageSurface::loadFinished);
        surface.setMap(mapOf(u"maps/map.png"_s, {hotspotAt(0.5, 0.5), hotspotAt(1, 1), hotspotAt(1.2, 0)}), path);
        QCOMPARE(surface.state(), StorygraphWorldMapImageSurface::State::loading);
        QCOMPARE(surface.size(), QSize(420, 220));
        QVERIFY(loaded.wait(5000));
        QCOMPARE(surface.state(), StorygraphWorldMapImageSurface::State::shown);
        QCOMPARE(surface.displaySize(), QSizeF(980, 490));
        // Decoded no wider than the largest zoom shows.
        QVERIFY(surface.image().width() <= 1568 * std::max<qreal>(surface.devicePixelRatioF(), 1));
        surface.setZoom(zoom);
        QCOMPARE(surface.size(), QSize(qRound(980 * zoom), qRound(490 * zoom)));
        QCOMPARE(loaded.size(), 1); // a zoom never reloads
        const QList<StorygraphWorldMapHotspot> &hotspots = surface.map().hotspots;
        QCOMPARE(surface.hotspotRect(hotspots[0]).center(), QPointF(490 * zoom, 245 * zoom));
        QCOMPARE(surface.hotspotRect(hotspots[1]).center(), QPointF(980 * zoom, 490 * zoom));
        QVERIFY(surface.hotspotRect(hotspots[2]).center().x() > surface.width());
    }

    void chipsAreTappedByNodeOnly()
    {
        QTemporaryDir folder;
        const QString path = writePng(folder.path(), u"map.png"_s, {400, 200});
        StorygraphWorldMapImageSurface surface;
        QSignalSpy loaded(&surface, &StorygraphWorldMapImageSurface::loadFinished);
        QSignalSpy tapped(&surface, &StorygraphWorldMapImageSurface::hotspotClicked);
        surface.setMap(mapOf(u"maps/map.png"_s, {hotspotAt(0.25, 0.5), hotspotAt(0.75, 0.5, u"  "_s)}), path);
        QVERIFY(loaded.wait(5000));
        surface.show();
        const QList<StorygraphWorldMapHotspot> &hotspots = surface.map().hotspots;
        QTest::mouseClick(&surface, Qt::LeftButton, {}, surface.hotspotRect(hotspots[1]).center().toPoint());
        QCOMPARE(tapped.size(), 0);
        QTest::mouseClick(&surface, Qt::LeftButton, {}, surface.hotspotRect(hotspots[0]).center().toPoint());
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.first().first().value<StorygraphWorldMapHotspot>().id, hotspots[0].id);

        // Each chip is an accessible button; the blank one is disabled.
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(&surface);
        QVERIFY(tree);
        QCOMPARE(tree->childCount(), 2);
        QAccessibleInterface *chip = tree->child(0);
        QCOMPARE(chip->role(), QAccessible::Button);
        QCOMPARE(chip->text(QAccessible::Name), u"宫城"_s);
        QVERIFY(!chip->state().disabled);
        QVERIFY(tree->child(1)->state().disabled);
        chip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(tapped.size(), 2);
    }

    void aMapWithoutHotspotsShowsItsChip()
    {
        StorygraphWorldMapImageSurface surface;
        surface.setZoom(1.6);
        QCOMPARE(surface.noHotspotChipRect().topLeft(), QPointF(16, 16));
        surface.setZoom(1);
        QCOMPARE(surface.noHotspotChipRect().topLeft(), QPointF(10, 10));
    }

    void badFilesFail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text named png") << QByteArray("这不是图片");
        QTest::newRow("empty") << QByteArray();
    }
    void badFilesFail()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        const QString path = folder.path() + u"/x.png"_s;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        StorygraphWorldMapImageSurface surface;
        QSignalSpy loaded(&surface, &StorygraphWorldMapImageSurface::loadFinished);
        surface.setMap(mapOf(u"maps/x.png"_s), path);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(surface.state(), StorygraphWorldMapImageSurface::State::failed);
        QVERIFY(surface.imageLoadFailed());
        QCOMPARE(surface.size(), QSize(420, 220));
    }

    void aHugeHeaderIsRefusedAtOnce()
    {
        QTemporaryDir folder;
        const QString path = writeClaimingPng(folder.path(), 60000, 60000);
        QElapsedTimer timer;
        timer.start();
        const StorygraphWorldMapDecode decode = decodeStorygraphWorldMap(path, 1568, TaskHandle());
        QVERIFY(decode.failed());
        QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));
    }

    void aNewPathKeepsThePictureUntilItsLoadEnds()
    {
        QTemporaryDir folder;
        const QString path = writePng(folder.path(), u"map.png"_s, {400, 200});
        StorygraphWorldMapImageSurface surface;
        QSignalSpy loaded(&surface, &StorygraphWorldMapImageSurface::loadFinished);
        surface.setMap(mapOf(u"maps/map.png"_s), path);
        QVERIFY(loaded.wait(5000));
        JobLatch latch;
        StorygraphWorldMapImageSurface::setDecodeGate(latch.gate());
        surface.setMap(mapOf(u"maps/gone.png"_s), folder.path() + u"/gone.png"_s);
        QTRY_COMPARE(latch.entered(), 1);
        QCOMPARE(surface.state(), StorygraphWorldMapImageSurface::State::shown);
        QVERIFY(!surface.image().isNull());
        latch.release();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(surface.state(), StorygraphWorldMapImageSurface::State::failed);
        QCOMPARE(surface.map().relativePath, u"maps/gone.png"_s);
    }

    void aSurfaceGoneDuringItsDecodeTakesNothing()
    {
        QTemporaryDir folder;
        const QString path = writePng(folder.path(), u"map.png"_s, {400, 200});
        JobLatch latch;
        StorygraphWorldMapImageSurface::setDecodeGate(latch.gate());
        auto *surface = new StorygraphWorldMapImageSurface;
        surface->setMap(mapOf(u"maps/map.png"_s), path);
        QTRY_COMPARE(latch.entered(), 1);
        delete surface;
        latch.release();
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        // The queue goes on with the next surface.
        StorygraphWorldMapImageSurface next;
        QSignalSpy loaded(&next, &StorygraphWorldMapImageSurface::loadFinished);
        next.setMap(mapOf(u"maps/map.png"_s), path);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(next.state(), StorygraphWorldMapImageSurface::State::shown);
    }

    void atMostTwoDecodesRunAtOnce()
    {
        QTemporaryDir folder;
        const QString path = writePng(folder.path(), u"map.png"_s, {400, 200});
        JobLatch latch(12);
        StorygraphWorldMapImageSurface::setDecodeGate(latch.gate());
        std::vector<std::unique_ptr<StorygraphWorldMapImageSurface>> surfaces;
        for (int i = 0; i < 5; ++i) {
            surfaces.push_back(std::make_unique<StorygraphWorldMapImageSurface>());
            surfaces.back()->setMap(mapOf(u"maps/map.png"_s), path);
        }
        // The queue starts decodes only as others finish, and none has.
        QTRY_COMPARE(latch.entered(), 2);
        QCOMPARE(latch.entered(), 2);
        latch.release();
        for (const auto &surface : surfaces)
            QTRY_COMPARE(surface->state(), StorygraphWorldMapImageSurface::State::shown);
        QCOMPARE(latch.entered(), 5);
    }
};

QTEST_MAIN(TestStorygraphWorldMapSurface)
#include "tst_storygraph_world_map_surface.moc"
