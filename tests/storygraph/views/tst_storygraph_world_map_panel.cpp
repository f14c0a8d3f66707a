/*
 * Tests the world map panel on its own, without a main window. A test describes a graph,
 * Panel::show() turns it into a workspace index and hands it to the panel, and the panel builds
 * its map cards and node chips from that. Clicks come back through the selection callback, which
 * collects node ids in a list. Pictures load in the background, so tests that depend on one wait
 * for loadFinished first.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/views/StorygraphWorldMapImageSurface.h"
#include "storygraph/views/StorygraphWorldMapPanel.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Pads the number to two digits, so 3 gives the id "world::03" and the title "地点03".
StorygraphNode worldNode(int i)
{
    return StorygraphNode{.id = u"world::%1"_s.arg(i, 2, 10, QChar(u'0')),
                          .kind = StorygraphNodeKind::world,
                          .title = u"地点%1"_s.arg(i, 2, 10, QChar(u'0'))};
}

// Hotspots lie apart by their id's letter.
StorygraphWorldMapHotspot hotspot(const QString &id, const QString &nodeID)
{
    // The first letter sets the position: "a" gives 0.2, "b" 0.45 and "c" 0.7, far enough apart
    // for a click to hit just one. The id must not be empty, since front() needs a character.
    const double x = 0.2 + 0.25 * (id.front().unicode() - u'a');
    return StorygraphWorldMapHotspot{.id = id, .title = u"热点"_s + id, .nodeID = nodeID, .x = x, .y = 0.3};
}

// Holds the panel with a vault that contains one real map picture, and records each node id the
// panel reports as selected.
struct Panel {
    Panel()
        : panel(vault.model().storygraph(), [this](const StorygraphNode &node) { selected.append(node.id); })
    {
        // The picture is saved before any graph is shown, so a card finds it on its first load.
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        vault.makeFolder(u".norvelle/assets/maps"_s);
        image.save(vault.path(u".norvelle/assets/maps/长安.png"_s), "PNG");
        panel.resize(1440, 900);
        panel.show();
    }
    // The destructor's body runs before the members are destroyed, so picture loads still in the
    // pool get up to ten seconds to end while the vault and the panel exist.
    ~Panel() { waitForPoolTasks(10000); }
    // Each call passes a complete new index, as a new frame would; calling it twice tests how the
    // panel updates.
    void show(const StorygraphStore &store) { panel.setIndex(buildStorygraphWorkspaceIndex(store)); }

    // The panel comes last because it is built from the vault's topic and its callback appends to
    // the list. Both must exist before it and outlive it.
    VaultFixture vault;
    QList<QString> selected;
    StorygraphWorldMapPanel panel;
};

// The map keeps the same id and path in every store made here, so two stores with different nodes
// still describe the same map. The subtitle is empty unless given, which makes the card fall back
// to the source text.
StorygraphStore mapStore(int worldNodes, QList<StorygraphWorldMapHotspot> hotspots, const QString &subtitle = {})
{
    StorygraphStore store;
    for (int i = 0; i < worldNodes; ++i)
        store.nodes.append(worldNode(i));
    store.worldMaps = QList<StorygraphWorldMap>{StorygraphWorldMap{.id = u"M"_s,
                                                                   .title = u"长安"_s,
                                                                   .subtitle = subtitle,
                                                                   .relativePath = u".norvelle/assets/maps/长安.png"_s,
                                                                   .source = u"地图侧车"_s,
                                                                   .hotspots = hotspots}};
    return store;
}

} // namespace

class TestStorygraphWorldMapPanel : public QObject
{
    Q_OBJECT

private slots:
    void theSideColumnCountsAndLists()
    {
        Panel p;
        // Three kinds of link: an exact id, an id with a leading space and a blank one. The first
        // two count as linked, the blank one does not.
        p.show(mapStore(3, {hotspot(u"a"_s, u"world::00"_s), hotspot(u"b"_s, u" world::01"_s), hotspot(u"c"_s, {})}));
        QCOMPARE(p.panel.cards().size(), 1);
        StorygraphWorldMapCard *card = p.panel.cards().first();
        QCOMPARE(card->hotspotCountText(), u"3 热点"_s);
        QCOMPARE(card->linkedCountText(), u"2 已连图谱"_s);
        QCOMPARE(card->titleText(), u"长安"_s);
        QCOMPARE(card->sourceText(), u"地图侧车"_s);
        // The space-led id is linked but names no node exactly: 01 stays unlocated.
        QCOMPARE(card->unlocatedTexts(), (QStringList{u"地点01"_s, u"地点02"_s}));
        QVERIFY(!p.panel.isEmptyStateShown());

        StorygraphWorldMapImageSurface *surface = card->surface();
        // The spy is set up before the event loop runs again, so a quick load cannot finish
        // unnoticed.
        QSignalSpy loaded(surface, &StorygraphWorldMapImageSurface::loadFinished);
        QVERIFY(loaded.wait(5000));
        QSignalSpy tapped(surface, &StorygraphWorldMapImageSurface::hotspotClicked);
        const StorygraphWorldMapHotspot &spaced = surface->map().hotspots[1];
        // hotspotRect gives the place in the surface's own coordinates, so the click lands on the
        // hotspot at whatever size the map is drawn.
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->hotspotRect(spaced).center().toPoint());
        QCOMPARE(tapped.size(), 1); // enabled
        // The tap was reported, yet no node carries the id with the space, so nothing is selected.
        QVERIFY(p.selected.isEmpty());
        // The exact id selects its node; a blank one takes no tap.
        const StorygraphWorldMapHotspot &exact = surface->map().hotspots[0];
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->hotspotRect(exact).center().toPoint());
        QCOMPARE(p.selected, QList<QString>{u"world::00"_s});
        const StorygraphWorldMapHotspot &blank = surface->map().hotspots[2];
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->hotspotRect(blank).center().toPoint());
        // Still 2 after three clicks: the blank hotspot sent no signal.
        QCOMPARE(tapped.size(), 2);
    }

    void everyNodeCoveredAndNoHotspots()
    {
        Panel p;
        p.show(mapStore(2, {hotspot(u"a"_s, u"world::00"_s), hotspot(u"b"_s, u"world::01"_s)}, u"副题"_s));
        // When each world node has a hotspot, the list holds this one sentence in place of node
        // titles.
        QCOMPARE(p.panel.cards().first()->unlocatedTexts(), QStringList{u"当前地图热点已覆盖所有世界观节点。"_s});
        // A subtitle, when there is one, takes the place of the source "地图侧车".
        QCOMPARE(p.panel.cards().first()->sourceText(), u"副题"_s);
        p.show(mapStore(12, {}));
        // All 12 nodes lack a hotspot, but the list is cut to the first 8 in store order.
        QCOMPARE(p.panel.cards().first()->unlocatedTexts().size(), 8);
        QCOMPARE(p.panel.cards().first()->unlocatedTexts().first(), u"地点00"_s);
    }

    // Without a map the panel shows its empty state and still offers the world nodes as chips,
    // limited to 18 of the 30. Without world nodes the strip goes too.
    void theStripShowsEighteenChips()
    {
        Panel p;
        StorygraphStore store = mapStore(30, {});
        // mapStore puts a map in, so it is replaced by an empty list here.
        store.worldMaps = QList<StorygraphWorldMap>();
        p.show(store);
        QVERIFY(p.panel.isEmptyStateShown());
        QVERIFY(p.panel.isStripShown());
        QCOMPARE(p.panel.worldNodeChips().size(), 18);
        // Chips follow the order of the store, so index 3 is "world::03".
        p.panel.worldNodeChips()[3]->click();
        QCOMPARE(p.selected, QList<QString>{u"world::03"_s});
        p.show(StorygraphStore());
        QVERIFY(!p.panel.isStripShown());
    }

    // A new frame with the same map must reuse the card. A rebuilt one would start its load again
    // and leave the map without a picture for a moment.
    void aCardKeepsItsPictureAcrossFrames()
    {
        Panel p;
        p.show(mapStore(1, {}));
        StorygraphWorldMapCard *card = p.panel.cards().first();
        QSignalSpy loaded(card->surface(), &StorygraphWorldMapImageSurface::loadFinished);
        QVERIFY(loaded.wait(5000));
        p.show(mapStore(2, {}));
        QCOMPARE(p.panel.cards().first(), card);
        // Compared without another wait: the picture has to survive the update, not be loaded
        // anew.
        QCOMPARE(card->surface()->state(), StorygraphWorldMapImageSurface::State::shown);
        p.panel.setZoom(0.48);
        // The surface is 980 wide at zoom 1, so 0.48 gives 470.4, rounded to 470.
        QCOMPARE(card->surface()->width(), qRound(980 * 0.48));
    }

    void aStoredPathOutsideTheVaultShowsNoPicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shown");
        QTest::newRow("the maps folder") << u".norvelle/assets/maps/长安.png"_s << true;
        QTest::newRow("a .. escape") << u"../outside.png"_s << false;
        // Three steps up from .norvelle/assets/maps reach the vault's root and the fourth leaves
        // it, so this names the same file as the row above.
        QTest::newRow("deeper .. escape") << u".norvelle/assets/maps/../../../../outside.png"_s << false;
        // By its text this path lies inside the maps folder. That it leads out shows only when the
        // link is followed.
        QTest::newRow("a link out of the vault") << u".norvelle/assets/maps/link.png"_s << false;
    }
    void aStoredPathOutsideTheVaultShowsNoPicture()
    {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        Panel p;
        const QString outside = QDir(p.vault.root()).absoluteFilePath(u"../outside.png"_s);
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The outside picture exists and can be decoded, so a surface without a picture means the
        // path was refused, not that the file was missing or broken.
        QVERIFY(image.save(outside, "PNG"));
        QVERIFY(QFile::link(outside, p.vault.path(u".norvelle/assets/maps/link.png"_s)));
        StorygraphStore store = mapStore(1, {});
        store.worldMaps->first().relativePath = path;
        p.show(store);
        StorygraphWorldMapImageSurface *surface = p.panel.cards().first()->surface();
        QSignalSpy finished(surface, &StorygraphWorldMapImageSurface::loadFinished);
        // loadFinished comes for a refused path as well, so the same wait serves all rows.
        QVERIFY(finished.wait(5000));
        QCOMPARE(surface->state() == StorygraphWorldMapImageSurface::State::shown, shown);
        // A shown picture reports its full path in the vault; a refused one leaves the path empty.
        if (shown)
            QCOMPARE(surface->imageURL(), p.vault.path(path));
        else
            QVERIFY2(surface->imageURL().isEmpty(), qPrintable(surface->imageURL()));
        // This file lies beside the vault's root, not under it, so it is removed here.
        QFile::remove(outside);
    }

    // Opening a map reports its title in the status line and must leave the stored picture
    // unchanged.
    void openTheOriginal()
    {
        Panel p;
        p.show(mapStore(1, {}));
        const QByteArray before = p.vault.read(u".norvelle/assets/maps/长安.png"_s);
        p.panel.cards().first()->openButton()->click();
        QCOMPARE(p.vault.model().shell().statusText(), u"已打开地图：长安"_s);
        QCOMPARE(p.vault.read(u".norvelle/assets/maps/长安.png"_s), before);
    }
};

QTEST_MAIN(TestStorygraphWorldMapPanel)
#include "tst_storygraph_world_map_panel.moc"
