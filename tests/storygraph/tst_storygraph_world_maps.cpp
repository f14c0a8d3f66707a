/*
 * Checks how storygraphWorldMaps turns the images in a vault's maps folder into map records, and
 * how hotspots are linked to nodes and forced into range. MapsFolder provides a temporary vault
 * root whose folder is read anew at each maps() call, so a test can add files between two calls.
 * An image alone yields default texts; a .json with the same base name replaces them, provided it
 * parses as a whole. Links that lead out of the vault must contribute neither images nor texts.
 */
#include <limits>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/TextFile.h"
#include "storygraph/StorygraphWorldMaps.h"

using namespace Qt::StringLiterals;

namespace {

const QString kMaps = u".norvelle/assets/maps"_s;
// Just the PNG signature; the listing does not need a decodable picture.
const QByteArray kImage("\x89PNG\r\n\x1a\n");

// A vault root with an empty maps folder. QTemporaryDir deletes the tree on destruction, so paths
// taken from it are valid only while the object lives.
class MapsFolder
{
public:
    MapsFolder() { QDir().mkpath(folder()); }
    QString root() const { return m_dir.path(); }
    QString folder() const { return m_dir.filePath(kMaps); }
    // Aborts the run on failure. A QVERIFY here would merely return from the helper, and the
    // calling test would go on without its file.
    void write(const QString &name, const QByteArray &bytes = kImage) const
    {
        if (!TextFile::writeAtomically(folder() + u'/' + name, bytes))
            qFatal("cannot write %s", qPrintable(name));
    }
    QList<StorygraphWorldMap> maps(const QList<StorygraphNode> &nodes = {}) const
    {
        return storygraphWorldMaps(root(), nodes);
    }

private:
    QTemporaryDir m_dir;
};

// arg(title, nodeID) fills %1 and %2, then the two later calls fill %3 with x and %4 with y. The
// texts are inserted without JSON escaping, so they must hold no quote, backslash or % marker.
// Numbers are written with a decimal point in any locale.
QByteArray hotspotJson(const QString &nodeID, const QString &title, double x = 0.5, double y = 0.5)
{
    return u"{\"id\":\"H\",\"title\":\"%1\",\"subtitle\":\"\",\"summary\":\"\",\"nodeID\":\"%2\",\"x\":%3,\"y\":%4,"
           u"\"width\":0.1,\"height\":0.1}"_s.arg(title, nodeID)
               .arg(x)
               .arg(y)
               .toUtf8();
}

StorygraphNode worldNode(const QString &id, const QString &title, StorygraphNodeKind kind = StorygraphNodeKind::world)
{
    return StorygraphNode{.id = id, .kind = kind, .title = title};
}

QStringList titlesOf(const QList<StorygraphWorldMap> &maps)
{
    QStringList titles;
    for (const StorygraphWorldMap &map : maps)
        titles.append(map.title);
    return titles;
}

} // namespace

class TestStorygraphWorldMaps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imageWithoutSidecar()
    {
        MapsFolder vault;
        vault.write(u"my_world-map.png"_s);
        // A name of separators only: they turn into blanks, nothing remains after trimming, and
        // the default title 世界观地图 is used.
        vault.write(u"_-.png"_s);
        const QList<StorygraphWorldMap> maps = vault.maps();
        QCOMPARE(maps.size(), 2);
        // The test does not rely on the order of the two maps, so it finds them by path.
        const bool first = maps[0].relativePath.endsWith(u"my_world-map.png");
        const StorygraphWorldMap &map = maps[first ? 0 : 1];
        QCOMPARE(map.title, u"my world map"_s);
        QCOMPARE(maps[first ? 1 : 0].title, u"世界观地图"_s);
        QCOMPARE(map.subtitle, u"地图图片"_s);
        QCOMPARE(map.summary, u"世界观地图资产，原图保存在当前 vault 的 .norvelle/assets/maps。"_s);
        QCOMPARE(map.source, u"地图资产"_s);
        QCOMPARE(map.relativePath, u".norvelle/assets/maps/my_world-map.png"_s);
        QVERIFY(map.hotspots.isEmpty());
    }

    void idFromThePath()
    {
        MapsFolder vault;
        vault.write(u"长安.png"_s);
        // The temporary root changes with each run, so a fixed id can hold only if the absolute
        // path plays no part in it.
        QCOMPARE(vault.maps().first().id, u"world-map::9b08f70e1a4e9a"_s);
    }

    // Each row is the content of 长安.json beside 长安.png. A title of 长安 in the expectation therefore
    // means the file name was used, not the sidecar.
    void sidecars_data()
    {
        QTest::addColumn<QByteArray>("sidecar");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("hotspots");
        const QString defaultSummary = u"世界观地图资产，原图保存在当前 vault 的 .norvelle/assets/maps。"_s;
        QTest::newRow("titles trimmed") << QByteArray(
                                               R"({"title":" 长安城 ","subtitle":" 都城 ","summary":" 东西两市 "})")
                                        << u"长安城"_s << u"都城"_s << u"东西两市"_s << 0;
        // Title and summary differ here: a blank title falls back to the file name, but an empty
        // summary is taken as written. The default summary appears when the key is missing or
        // null.
        QTest::newRow("blank title, empty summary")
            << QByteArray(R"({"title":"  ","summary":""})") << u"长安"_s << u"地图图片"_s << QString() << 0;
        QTest::newRow("null keys are none") << QByteArray(R"({"title":null,"summary":null,"hotspots":null})")
                                            << u"长安"_s << u"地图图片"_s << defaultSummary << 0;
        // One bad hotspot costs the whole sidecar: the valid title 长安城 is dropped as well, and the
        // file name is used.
        QTest::newRow("a hotspot without nodeID discards everything")
            << QByteArray(
                   R"({"title":"长安城","hotspots":[{"id":"H","title":"","subtitle":"","summary":"","x":0,"y":0,"width":0.1,"height":0.1}]})")
            << u"长安"_s << u"地图图片"_s << defaultSummary << 0;
        QTest::newRow("wrong type") << QByteArray(R"({"title":3})") << u"长安"_s << u"地图图片"_s << defaultSummary
                                    << 0;
        QTest::newRow("not JSON") << QByteArray("{title") << u"长安"_s << u"地图图片"_s << defaultSummary << 0;
        // 0xB3 is a continuation byte and cannot begin a UTF-8 character.
        QTest::newRow("not UTF-8") << QByteArray("{\"title\":\"\xB3\xA4\"}") << u"长安"_s << u"地图图片"_s
                                   << defaultSummary << 0;
        QTest::newRow("extra keys ignored")
            << QByteArray(R"({"title":"长安城","scale":2,"hotspots":[)" + hotspotJson(u"n1"_s, u"东市"_s) + "]}")
            << u"长安城"_s << u"地图图片"_s << defaultSummary << 1;
    }

    void sidecars()
    {
        QFETCH(QByteArray, sidecar);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, summary);
        QFETCH(int, hotspots);
        MapsFolder vault;
        vault.write(u"长安.png"_s);
        vault.write(u"长安.json"_s, sidecar);
        // value(0) returns a default map if the list is empty, so the test then fails in a
        // comparison instead of an assertion.
        const StorygraphWorldMap map = vault.maps().value(0);
        QCOMPARE(map.title, title);
        QCOMPARE(map.subtitle, subtitle);
        QCOMPARE(map.summary, summary);
        QCOMPARE(map.hotspots.size(), hotspots);
    }

    void hotspotLinksAndGeometry()
    {
        const QHash<QString, QString> none;
        // Each number lies outside its range, and the blank nodeID asks for a link by title.
        StorygraphWorldMapHotspot hotspot{
            .title = u" 长安 "_s, .nodeID = u"  "_s, .x = -0.2, .y = 1.5, .width = 0, .height = 2};
        // Three nodes share the title once it is trimmed. The character is passed over although it
        // comes first, and of the two world nodes the first, w1, wins.
        const QList<StorygraphNode> twoWorldNodes{worldNode(u"c"_s, u"长安"_s, StorygraphNodeKind::character),
                                                  worldNode(u"w1"_s, u" 长安"_s), worldNode(u"w2"_s, u"长安"_s)};
        const QList<StorygraphWorldMapHotspot> linked = linkedWorldMapHotspots({hotspot}, twoWorldNodes);
        QCOMPARE(linked.first().nodeID, u"w1"_s);
        // Positions are clamped to 0..1 (-0.2 becomes 0, 1.5 becomes 1) and sizes to 0.02..0.8 (0
        // becomes 0.02, 2 becomes 0.8).
        QCOMPARE(linked.first().x, 0.0);
        QCOMPARE(linked.first().y, 1.0);
        QCOMPARE(linked.first().width, 0.02);
        QCOMPARE(linked.first().height, 0.8);
        QCOMPARE(linked.first().title, u" 长安 "_s); // texts untouched
        // Only a character of that title: the link stays blank.
        QCOMPARE(linkedWorldMapHotspots({hotspot}, {twoWorldNodes.first()}).first().nodeID, u"  "_s);
        // A set link is kept as written.
        hotspot.nodeID = u" n "_s;
        QCOMPARE(linkedWorldMapHotspots({hotspot}, twoWorldNodes).first().nodeID, u" n "_s);
        // NaN compares false with everything, so a plain minimum or maximum could let it through.
        // It has to end at the lower bound, 0 for x and 0.02 for width.
        hotspot.x = std::numeric_limits<double>::quiet_NaN();
        hotspot.width = std::numeric_limits<double>::quiet_NaN();
        const StorygraphWorldMapHotspot notNumbers = normalizedWorldMapHotspot(hotspot, none);
        QCOMPARE(notNumbers.x, 0.0);
        QCOMPARE(notNumbers.width, 0.02);
        QList<StorygraphWorldMapHotspot> many(100, StorygraphWorldMapHotspot{.nodeID = u"n"_s});
        // The list is cut at 80 hotspots.
        QCOMPARE(linkedWorldMapHotspots(many, {}).size(), 80);
    }

    void whichFilesAreMaps()
    {
        MapsFolder vault;
        for (int i = 1; i <= 13; ++i)
            vault.write(u"map%1.png"_s.arg(i));
        vault.write(u"notes.txt"_s, "x");
        vault.write(u"plan.bmp"_s);
        vault.write(u".hidden.png"_s);
        QDir(vault.folder()).mkdir(u"folder.png"_s);
        const QStringList titles = titlesOf(vault.maps());
        // Thirteen images qualify and twelve are kept. The cut follows the numeric order, so map13
        // is lost; in plain text order map10 to map13 would precede map2, and map9 would be lost
        // instead.
        QCOMPARE(titles.size(), 12);
        QCOMPARE(titles.first(), u"map1"_s);
        QCOMPARE(titles[1], u"map2"_s); // map2 before map10
        QCOMPARE(titles.last(), u"map12"_s);
    }

    void imagesShareASidecar()
    {
        MapsFolder vault;
        vault.write(u"city.png"_s);
        vault.write(u"city.JPG"_s);
        vault.write(u"city.json"_s, R"({"title":"城"})");
        // Both images look for city.json by base name, and the upper-case extension still counts
        // as an image.
        QCOMPARE(titlesOf(vault.maps()), (QStringList{u"城"_s, u"城"_s}));
    }

    void linksAndFifosAreNoMaps()
    {
        QTemporaryDir outside;
        const QString secretImage = outside.filePath(u"secret.png"_s);
        QVERIFY(TextFile::writeAtomically(secretImage, kImage));
        QVERIFY(TextFile::writeAtomically(outside.filePath(u"secret.json"_s), R"({"title":"机密"})"));
        MapsFolder vault;
        QVERIFY(QFile::link(secretImage, vault.folder() + u"/x.png"_s));
        // Opening a FIFO for reading blocks until a writer appears, so it has to be ruled out by
        // file type before any attempt to read it.
        QCOMPARE(::mkfifo(QFile::encodeName(vault.folder() + u"/fifo.png"_s).constData(), 0600), 0);
        QVERIFY(vault.maps().isEmpty());
        // A sidecar that is a link is not read either.
        vault.write(u"real.png"_s);
        QVERIFY(QFile::link(outside.filePath(u"secret.json"_s), vault.folder() + u"/real.json"_s));
        // The image itself is a regular file and is listed, but its title comes from the file name
        // and not from the linked sidecar.
        QCOMPARE(titlesOf(vault.maps()), QStringList{u"real"_s});
    }

    void folderMissingOrLeadingOut()
    {
        QTemporaryDir empty;
        QVERIFY(storygraphWorldMaps(empty.path(), {}).isEmpty());
        QTemporaryDir outside;
        QVERIFY(TextFile::writeAtomically(outside.filePath(u"a.png"_s), kImage));
        QTemporaryDir vault;
        // Creates the parents only, because the link takes the place of maps. The target holds an
        // acceptable image, so an empty result can come only from the folder leading out.
        QDir().mkpath(vault.filePath(u".norvelle/assets"_s));
        QVERIFY(QFile::link(outside.path(), vault.filePath(kMaps)));
        QVERIFY(storygraphWorldMaps(vault.path(), {}).isEmpty());
    }
};

// No GUI application is created: images are listed here, not drawn.
QTEST_GUILESS_MAIN(TestStorygraphWorldMaps)
#include "tst_storygraph_world_maps.moc"
