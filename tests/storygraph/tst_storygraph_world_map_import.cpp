/*
 * Runs the world map import from picked image to copy in the vault, then the opening of a map,
 * through the StorygraphTopic of a VaultFixture. Source files are written to a separate
 * QTemporaryDir, so a file in the maps folder is there because the import or the test itself put
 * it there. Some tests call copyWorldMapIntoVault directly to check names and headers. Others
 * script the file panel with answerOpen and then compare the status texts, the view state and the
 * rebuild counter. The _data slots feed rows to the slot of the same name, which builds a new
 * vault for each row.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "storygraph/StorygraphTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kMaps = u".norvelle/assets/maps"_s;
// The PNG signature plus three filler bytes, not a decodable picture. The import accepts it, also
// under names such as .jpg, .tif or .webp, so recognition goes by the leading bytes and not by the
// extension. It holds no zero byte, at which the constructor would stop.
const QByteArray kImage("\x89PNG\r\n\x1a\nmap");

// Hidden and system entries are listed too, so that a leftover temporary file with a leading dot
// would show up. Sorting by name makes the result comparable with a sorted list.
QStringList mapFiles(const VaultFixture &vault)
{
    return QDir(vault.path(kMaps)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestStorygraphWorldMapImport final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The sources of a row are copied one after another into the same vault, so a later copy meets
    // the names taken by the earlier ones.
    void copiesTakeAFreeName_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("copies");
        // The extension is lowered while the base name keeps its case. The first copy takes
        // Map.png, the second finds it taken and becomes Map-2.png, the third Map-3.png.
        QTest::newRow("upper-case extension, then -2, -3") << QStringList{u"Map.PNG"_s, u"Map.PNG"_s, u"Map.PNG"_s}
                                                           << QStringList{u"Map.png"_s, u"Map-2.png"_s, u"Map-3.png"_s};
        // Nothing is left of the base name once the forbidden characters are gone, so a default
        // name takes its place; the extension is kept.
        QTest::newRow("forbidden characters only") << QStringList{u"???.jpg"_s} << QStringList{u"world-map.jpg"_s};
        QTest::newRow("no extension") << QStringList{u"长安"_s} << QStringList{u"长安.png"_s};
        QTest::newRow("tif is copied as tiff") << QStringList{u"城.tif"_s} << QStringList{u"城.tiff"_s};
    }

    void copiesTakeAFreeName()
    {
        QFETCH(QStringList, sources);
        QFETCH(QStringList, copies);
        VaultFixture vault;
        QTemporaryDir outside;
        QStringList made;
        for (const QString &name : sources) {
            const QString source = outside.filePath(name);
            writeTestFile(source, kImage);
            const Result<QString> copied = vault.model().storygraph().copyWorldMapIntoVault(source);
            // The ternary asks for the error only when the copy failed, whether or not the macro
            // evaluates its message on success.
            QVERIFY2(copied, qPrintable(copied ? QString() : copied.error().message));
            made.append(lastPathComponent(*copied));
            // The returned path is relative to the vault root, not absolute, which is why it can
            // be passed to vault.read as it is.
            QCOMPARE(*copied, kMaps + u'/' + made.last());
        }
        QCOMPARE(made, copies);
        // The copies are listed in the order they were made, the folder by name: '-' sorts before
        // '.', so Map-2.png and Map-3.png come ahead of Map.png.
        QStringList expected = copies;
        expected.sort();
        QCOMPARE(mapFiles(vault), expected); // no temporary left behind
        QCOMPARE(vault.read(kMaps + u'/' + copies.first()), kImage);
    }

    // A source that already lies in the maps folder is treated like any other: its own name counts
    // as taken, so the copy becomes 长安-2.png and the original keeps its bytes.
    void aMapAlreadyInTheFolderGetsASecondCopy()
    {
        VaultFixture vault;
        vault.write(kMaps + u"/长安.png"_s, kImage);
        const Result<QString> copied =
            vault.model().storygraph().copyWorldMapIntoVault(vault.path(kMaps + u"/长安.png"_s));
        QVERIFY(copied);
        QCOMPARE(*copied, kMaps + u"/长安-2.png"_s);
        QCOMPARE(vault.read(kMaps + u"/长安.png"_s), kImage);
    }

    // The kind selects the set-up branch in importRefusals. The status is compared as a prefix, so
    // the folder row can leave the reason after the colon open.
    void importRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::newRow("bmp") << u"bmp"_s << u"地图导入失败：不支持的图片格式"_s;
        QTest::newRow("linked maps folder") << u"link"_s << u"地图导入失败：地图文件夹不在当前 Vault 内"_s;
        QTest::newRow("a folder as the source") << u"folder"_s << u"地图导入失败："_s;
        QTest::newRow("a text named .png") << u"text"_s << u"地图导入失败：“图.png”不是可识别的图片"_s;
        // The size is 2048 * 1024 * 1024 bytes, shown as 2048.0 MB, eight times the limit of 256
        // MB.
        QTest::newRow("a 2 GB .png") << u"huge"_s << u"地图导入失败：“大.png”过大（2048.0 MB，上限 256 MB）"_s;
    }

    void importRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        VaultFixture vault;
        QTemporaryDir outside;
        // Starts from an acceptable PNG; the branches below then change one thing that must get it
        // refused.
        QString source = outside.filePath(u"图.png"_s);
        writeTestFile(source, kImage);
        if (kind == u"bmp") {
            source = outside.filePath(u"图.bmp"_s);
            writeTestFile(source, kImage);
        } else if (kind == u"link") {
            // The parent has to exist before the link can be made, while maps itself must not,
            // because the link takes that name.
            QVERIFY(QDir().mkpath(vault.path(u".norvelle/assets"_s)));
            QVERIFY(QDir().mkpath(outside.filePath(u"elsewhere"_s)));
            QVERIFY(QFile::link(outside.filePath(u"elsewhere"_s), vault.path(kMaps)));
        } else if (kind == u"text") {
            // Overwrites the same path, so the name still ends in .png and the content alone is
            // the ground for refusal.
            writeTestFile(source, "# 不是图片\n");
        } else if (kind == u"huge") {
            // A picture's header, then a hole: 2 GB without writing them.
            source = outside.filePath(u"大.png"_s);
            writeTestFile(source, kImage);
            QFile file(source);
            // ReadWrite keeps the header just written; WriteOnly would truncate the file. The LL
            // suffix below is needed because the product, 2^31, does not fit a 32-bit int.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(2048LL * 1024 * 1024));
        } else {
            // The folder has an image's extension, so the name gives no reason to refuse it.
            source = outside.filePath(u"folder.png"_s);
            QVERIFY(QDir().mkpath(source));
        }
        StorygraphTopic &graph = vault.model().storygraph();
        const StorygraphViewState before = graph.storygraphViewState();
        // The answer must be queued before the import runs, since the import asks for the file
        // during the call.
        vault.prompt().answerOpen(QStringList{source});
        graph.importStorygraphWorldMap();
        QVERIFY2(graph.storygraphStatus().startsWith(status), qPrintable(graph.storygraphStatus()));
        QCOMPARE(vault.model().shell().statusText(), u"地图导入失败"_s);
        // A refused import must leave the selected view alone and schedule no rebuild: the counter
        // of a new vault is still 0.
        QCOMPARE(graph.storygraphViewState(), before);
        QCOMPARE(graph.storygraphRebuildGeneration, 0);
        // Looks at the link's target: no file, hidden ones included, may have been written through
        // the link.
        if (kind == u"link")
            QVERIFY(QDir(outside.filePath(u"elsewhere"_s))
                        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        if (kind == u"text" || kind == u"huge")
            QVERIFY(!QFileInfo::exists(vault.path(kMaps))); // refused before the folder is made
    }

    void everyMapFormatIsKnownByItsHeader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("jpeg") << u"城.jpg"_s << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF");
        QTest::newRow("gif") << u"城.gif"_s << QByteArray("GIF89a\x01\0\x01\0");
        // The length is passed because the bytes contain zeros, at which a plain char pointer
        // would end. The same holds for the TIFF and HEIC rows.
        QTest::newRow("webp") << u"城.webp"_s << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16);
        QTest::newRow("tiff, Intel order") << u"城.tif"_s << QByteArray("II*\0\x08\0\0\0", 8);
        QTest::newRow("tiff, Motorola order") << u"城.tiff"_s << QByteArray("MM\0*\0\0\0\x08", 8);
        // The literal is split after \x18 because a hex escape takes in all hex digits that
        // follow, and the f of ftyp is one.
        QTest::newRow("heic") << u"城.heic"_s << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0", 16);
        // Name and content disagree here, and the file is still accepted.
        QTest::newRow("a jpeg named .png") << u"城.png"_s << QByteArray("\xFF\xD8\xFF\xDB");
    }
    void everyMapFormatIsKnownByItsHeader()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        VaultFixture vault;
        QTemporaryDir outside;
        const QString source = outside.filePath(name);
        writeTestFile(source, head + QByteArray(64, 'x'));
        const Result<QString> copied = vault.model().storygraph().copyWorldMapIntoVault(source);
        QVERIFY2(copied, qPrintable(copied ? QString() : copied.error().message));
        // Read through the returned path, since the copy's name may differ (.tif becomes .tiff).
        // The bytes are the same as in the source: a copy is not re-encoded.
        QCOMPARE(vault.read(*copied), head + QByteArray(64, 'x'));
    }

    void anImportShowsTheWorldViewAndSchedulesTheRebuild()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        const QString source = outside.filePath(u"九州.webp"_s);
        writeTestFile(source, kImage);
        StorygraphTopic &graph = vault.model().storygraph();
        vault.prompt().answerOpen(QStringList{source});
        graph.importStorygraphWorldMap();
        const ScriptedUserPrompt::Asked asked = vault.prompt().asked().first();
        QCOMPARE(asked.title, u"导入世界观地图"_s);
        QCOMPARE(asked.message,
                 u"地图会复制到当前 vault 的 .norvelle/assets/maps，并在 Storygraph / 世界观中作为只读投影展示。"_s);
        QCOMPARE(graph.storygraphStatus(), u"已导入世界观地图：九州.webp，正在同步投影..."_s);
        QCOMPARE(vault.model().shell().statusText(), u"已导入世界观地图"_s);
        QCOMPARE(graph.storygraphViewState().selectedView, StorygraphViewKind::world);
        // The view has already been written to disk when the import returns.
        QVERIFY(vault.read(u".norvelle/storygraph/storygraph_views.json"_s).contains(u"世界观"_s.toUtf8()));
        QCOMPARE(graph.storygraphRebuildGeneration, 1);

        // A cancelled panel changes nothing.
        vault.prompt().answerOpen(std::nullopt);
        graph.importStorygraphWorldMap();
        // The message and the folder are still those of the first import, so the cancelled call
        // neither reported anything nor copied a file.
        QCOMPARE(graph.storygraphStatus(), u"已导入世界观地图：九州.webp，正在同步投影..."_s);
        QCOMPARE(mapFiles(vault), QStringList{u"九州.webp"_s});
    }

    // Apart from "blank", "missing" and "out of the vault", the rows name files that openingAMap
    // creates, so a "not found" status there is a refusal and not a missing file.
    void openingAMap_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("status");
        QTest::newRow("blank") << u"  "_s << u"这张地图还没有绑定图片文件"_s;
        QTest::newRow("missing") << u".norvelle/assets/maps/没了.png"_s
                                 << u"未找到地图文件：.norvelle/assets/maps/没了.png"_s;
        QTest::newRow("out of the vault") << u"../x.png"_s << u"未找到地图文件：../x.png"_s;
        QTest::newRow("a link out") << u".norvelle/assets/maps/link.png"_s
                                    << u"未找到地图文件：.norvelle/assets/maps/link.png"_s;
        QTest::newRow("a launcher") << u".norvelle/assets/maps/run.desktop"_s
                                    << u"未找到地图文件：.norvelle/assets/maps/run.desktop"_s;
        QTest::newRow("an image outside the maps folder")
            << u"01_正文卷/图.png"_s << u"未找到地图文件：01_正文卷/图.png"_s;
        // The blanks around the path are trimmed before the lookup, and the status shows the map's
        // title, 长安图, not the file name 长安.
        QTest::newRow("the map") << u" .norvelle/assets/maps/长安.png "_s << u"已打开地图：长安图"_s;
    }

    void openingAMap()
    {
        QFETCH(QString, relativePath);
        QFETCH(QString, status);
        VaultFixture vault;
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"x.png"_s), kImage);
        vault.write(kMaps + u"/长安.png"_s, kImage);
        vault.write(kMaps + u"/run.desktop"_s, "[Desktop Entry]\nExec=sh\n");
        vault.write(u"01_正文卷/图.png"_s, kImage);
        // The link's target is a real image, so the refusal must come from where the link leads.
        QVERIFY(QFile::link(outside.filePath(u"x.png"_s), vault.path(kMaps + u"/link.png"_s)));
        StorygraphWorldMap map;
        map.title = u"长安图"_s;
        map.relativePath = relativePath;
        vault.model().storygraph().openWorldMap(map);
        QCOMPARE(vault.model().shell().statusText(), status);
        const QStringList opened = vault.prompt().openedWithApplication();
        // The application gets the canonical absolute path, with links resolved; after a refusal
        // nothing at all may be handed over.
        if (status.startsWith(u"已打开"_s))
            QCOMPARE(opened, QStringList{QFileInfo(vault.path(kMaps + u"/长安.png"_s)).canonicalFilePath()});
        else
            QVERIFY(opened.isEmpty());
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc include must follow because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStorygraphWorldMapImport)
#include "tst_storygraph_world_map_import.moc"
