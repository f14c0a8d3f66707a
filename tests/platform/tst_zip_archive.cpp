/*
 * Checks the writing, listing, reading and unpacking of ZIP archives on real files. A case gets
 * its archive from makeZipArchive, from the zip program or from a list of HandEntry values given
 * to handMadeZip, and then compares the unpacked folder, read back by fileTreeOf as a map from
 * path to content, with the tree expected. Refusals are judged by the error's text and by what is
 * left on disk. The cases share one temporary folder, which is emptied after each test function or
 * data row, so no case may count on the files of another.
 */
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include "app/DirectoryListing.h"
#include "platform/ZipArchive.h"
#include "support/ScratchFileSystem.h"
#include "support/FileTree.h"
#include "support/HandMadeZip.h"
#include "support/TestApp.h"

// Names the type to Qt's meta-type system, through which addColumn and QFETCH carry the budgets of
// the data rows.
Q_DECLARE_METATYPE(ZipUnpackBudget)

using namespace Qt::StringLiterals;

namespace {

// The fixed seed gives the same bytes on each call and each run, so a failure can be repeated.
// They hardly compress, which keeps an archive about as large as its content. Keep size a multiple
// of four: fillRange writes size / 4 words of four bytes, and a remainder would stay
// uninitialized.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(117);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Returns the lines the program printed, so a quiet success is an empty list. A failure comes back
// as one line starting with <failed> and holding the error output; callers compare with the list
// they expect, and the test report then shows why the tool failed.
QStringList run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // waitForFinished also returns false when the program could not be started, so a missing tool
    // takes this path as well as a run over 60 seconds.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {u"<failed>"_s + QString::fromUtf8(process.readAllStandardError())};
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace


class TestZipArchive : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run. Its path stays the same when cleanup() empties it, so paths
    // built in a _data function still hold when the rows run.
    QTemporaryDir m_dir;

    QString path(const QString &relative) const { return m_dir.path() + u'/' + relative; }

    // 我的小说 with nested text, an empty folder, a hidden file and a link.
    QString makeBook()
    {
        // The book lies under src so that the zip program, run from src, stores names starting
        // with 我的小说, the same top folder makeZipArchive gives.
        const QString book = path(u"src/我的小说"_s);
        writeTestFile(book + u"/01_正文卷/第1章.md"_s, "第一章\n正文");
        writeTestFile(book + u"/.norvelle/project.json"_s, "{}");
        writeTestFile(book + u"/封面.bin"_s, randomBytes(100'000));
        // No file path implies this folder, so it survives a round trip only if the archive has an
        // entry for the folder itself.
        QDir().mkpath(book + u"/空文件夹"_s);
        // The target lies outside the book. makeZipArchive leaves the link out, so a test that
        // compares trees has to take 外部链接.md out of the expected map or delete the link first.
        QFile::link(u"/etc/hostname"_s, book + u"/外部链接.md"_s);
        return book;
    }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    // QTemporaryDir creates its folder only once, so after the removal it has to be made again, or
    // init() would still pass while the next case had no folder to write in.
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // Packs the book, then looks at the archive in four ways: the module's own listing, the unzip
    // program, a read of one entry and a full unpacking. A name or byte lost in writing and in
    // reading alike would still show against unzip or the source tree.
    void roundTripKeepsTheFolderAsTheSingleTopEntry()
    {
        const QString book = makeBook();
        const QString archive = path(u"备份.zip"_s);
        QVERIFY(makeZipArchive(book, archive));

        const auto listed = listZipArchive(archive);
        QVERIFY(listed);
        QStringList names;
        for (const ZipEntryInfo &entry : *listed) {
            QVERIFY2(entry.path == u"我的小说" || entry.path.startsWith(u"我的小说/"), qPrintable(entry.path));
            // The listing gives a folder as a path without a slash and a flag, while unzip prints
            // the slash. Adding it makes 我的小说/空文件夹 comparable with unzip's 我的小说/空文件夹/.
            names.append(entry.path + (entry.isFolder ? u"/"_s : QString()));
        }
        QVERIFY(names.contains(u"我的小说/空文件夹/"_s));
        QVERIFY(!names.contains(u"我的小说/外部链接.md"_s));
        // Other tools read the names as UTF-8.
        QStringList unzipNames = run(u"unzip"_s, {u"-Z1"_s, archive});
        // Both lists are sorted because the test is about which names there are, not the order in
        // which either side reports them.
        std::sort(unzipNames.begin(), unzipNames.end());
        std::sort(names.begin(), names.end());
        QCOMPARE(unzipNames, names);

        const auto manifest = readZipEntry(archive, u"我的小说/.norvelle/project.json"_s);
        QVERIFY(manifest);
        QCOMPARE(*manifest, QByteArray("{}"));

        const QString destination = path(u"out"_s);
        QVERIFY(extractZipArchive(archive, destination, {}));
        QMap<QString, QByteArray> expected = fileTreeOf(book);
        expected.remove(u"外部链接.md"_s);
        QCOMPARE(fileTreeOf(destination + u"/我的小说"_s), expected);
        // Hidden is part of the filter so that a temporary file with a leading dot left beside the
        // book would fail the comparison.
        QCOMPARE(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"我的小说"_s});
    }

    // The caller's work beside the sync sees every entry already in place
    // and is done when the unpacking returns, synced or not; a file left out
    // is never there, and the sync goes on without it.
    void workBesideTheSyncSeesTheUnpackedEntries_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::addColumn<QStringList>("leftOut");
        QTest::newRow("synced") << true << QStringList();
        QTest::newRow("not synced") << false << QStringList();
        // A folder's name and a name the archive lacks leave nothing out.
        const QStringList named{u"我的小说/封面.bin"_s, u"我的小说/空文件夹"_s, u"我的小说/没有.md"_s};
        QTest::newRow("synced, one file left out") << true << named;
        QTest::newRow("not synced, one file left out") << false << named;
    }

    // Takes the picture of the destination from inside the callback and compares it after the
    // call, then reads the tree once more to see that nothing changed between the callback and the
    // return.
    void workBesideTheSyncSeesTheUnpackedEntries()
    {
        QFETCH(bool, synced);
        QFETCH(QStringList, leftOut);
        const QString book = makeBook();
        const QString archive = path(u"备份.zip"_s);
        QVERIFY(makeZipArchive(book, archive));
        QMap<QString, QByteArray> expected = fileTreeOf(book);
        expected.remove(u"外部链接.md"_s);
        // The count of 1 proves that 封面.bin was in the tree to begin with. It is the one file
        // among the three names in leftOut, so nothing else is taken from the expected map.
        if (!leftOut.isEmpty())
            QVERIFY(expected.remove(u"封面.bin"_s) == 1);

        const QString destination = path(u"out"_s);
        int runs = 0;
        QMap<QString, QByteArray> seen;
        QStringList topSeen;
        // The lambda only records. A QCOMPARE in here would return from the lambda and not from
        // the test, which would then go on.
        const auto beside = [&] {
            ++runs;
            seen = fileTreeOf(destination + u"/我的小说"_s);
            topSeen = QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        QVERIFY(extractZipArchive(archive, destination, {}, synced ? ZipSync::synced : ZipSync::none, beside, leftOut));
        QCOMPARE(runs, 1);
        QCOMPARE(seen, expected);
        QCOMPARE(topSeen, QStringList{u"我的小说"_s});
        QCOMPARE(fileTreeOf(destination + u"/我的小说"_s), expected);
    }

    // Unpacks archives written by the zip program, first with the book's link in it and then
    // without.
    void readsArchivesOfOtherTools()
    {
        const QString book = makeBook();
        const QString archive = path(u"zip.zip"_s);
        QCOMPARE(run(u"zip"_s, {u"-q"_s, u"-r"_s, u"-6"_s, u"-y"_s, archive, u"我的小说"_s}, path(u"src"_s)),
                 QStringList());
        const QString destination = path(u"out"_s);
        const ZipStatus unpacked = extractZipArchive(archive, destination, {});
        // zip -y stores the link as a link: the whole archive is refused.
        QVERIFY(!unpacked);
        QCOMPARE(unpacked.error().description, u"压缩包含不安全条目：我的小说/外部链接.md"_s);
        // The destination did not exist before the call, and a refused archive must not leave even
        // an empty folder there.
        QVERIFY(!QFileInfo::exists(destination));

        QFile::remove(book + u"/外部链接.md"_s);
        // zip adds to an archive that is already there, so the stored link would stay in it if the
        // old file were not removed first.
        QFile::remove(archive);
        QCOMPARE(run(u"zip"_s, {u"-q"_s, u"-r"_s, u"-6"_s, archive, u"我的小说"_s}, path(u"src"_s)), QStringList());
        QVERIFY(extractZipArchive(archive, destination, {}));
        QCOMPARE(fileTreeOf(destination + u"/我的小说"_s), fileTreeOf(book));
    }

    // The files come out as the archive holds them, in folders of many
    // files, written while the next entries are read; a name given twice
    // takes the later entry, small or large.
    void unpacksEveryEntryAsTheArchiveHoldsIt_data()
    {
        QTest::addColumn<QList<HandEntry>>("entries");
        QTest::addColumn<QMap<QString, QByteArray>>("expected");
        QList<HandEntry> many;
        QMap<QString, QByteArray> manyFiles;
        for (int folder = 0; folder < 4; ++folder) {
            // fileTreeOf marks a folder with the content "/". The archive gets no entries for
            // these folders, so the unpacking has to make them from the paths of the files.
            manyFiles.insert(u"书/卷%1"_s.arg(folder), "/");
            for (int file = 0; file < 150; ++file) {
                const QString name = u"书/卷%1/第%2章.md"_s.arg(folder).arg(file);
                // Each file has its own number and length, so swapped or cut content shows. Folder
                // 2, file 3 holds "2003" repeated 3 * 7 + 1 = 22 times, 88 bytes.
                const QByteArray text = QByteArray::number(folder * 1000 + file).repeated(file * 7 + 1);
                many.append(HandEntry{name.toUtf8(), text});
                manyFiles.insert(name, text);
            }
        }
        manyFiles.insert(u"书"_s, "/");
        QTest::newRow("many files") << many << manyFiles;
        // 5 << 20 is 5 MiB. The rows below put it before and after a small entry of the same name,
        // since the two sizes are written in different ways and the later entry has to win in both
        // orders.
        const QByteArray large = randomBytes(5 << 20);
        QTest::newRow("small twice") << QList<HandEntry>{{"书/a.md", "前"}, {"书/b.md", "b"}, {"书/a.md", "后"}}
                                     << QMap<QString, QByteArray>{{u"书"_s, "/"}, {u"书/a.md"_s, "后"}, {u"书/b.md"_s, "b"}};
        QTest::newRow("small, then large") << QList<HandEntry>{{"书/a.md", "前"}, {"书/a.md", large}}
                                           << QMap<QString, QByteArray>{{u"书"_s, "/"}, {u"书/a.md"_s, large}};
        QTest::newRow("large, then small") << QList<HandEntry>{{"书/a.md", large}, {"书/a.md", "后"}}
                                           << QMap<QString, QByteArray>{{u"书"_s, "/"}, {u"书/a.md"_s, "后"}};
        QTest::newRow("empty file") << QList<HandEntry>{{"书/空.md", ""}}
                                    << QMap<QString, QByteArray>{{u"书"_s, "/"}, {u"书/空.md"_s, ""}};
    }

    void unpacksEveryEntryAsTheArchiveHoldsIt()
    {
        QFETCH(QList<HandEntry>, entries);
        using Files = QMap<QString, QByteArray>;
        // The alias keeps the comma of QMap<QString, QByteArray> away from the macro, which would
        // read it as a break between two arguments.
        QFETCH(Files, expected);
        const QString archive = path(u"many.zip"_s);
        writeTestFile(archive, handMadeZip(entries));
        // Each mode gets a destination of its own, so the second run cannot pass on files the
        // first one wrote.
        for (const ZipSync sync : {ZipSync::synced, ZipSync::none}) {
            const QString destination = path(sync == ZipSync::synced ? u"synced"_s : u"unsynced"_s);
            QVERIFY(extractZipArchive(archive, destination, {}, sync));
            QCOMPARE(fileTreeOf(destination), expected);
        }
    }

    // A file that cannot be written fails the whole unpacking, whichever
    // thread wrote it, and leaves nothing behind.
    void aFileThatCannotBeWrittenLeavesNothing()
    {
        // 200 files come before the clash and 200 after it, so there are finished files to take
        // back and further entries in line when the failure is met.
        QList<HandEntry> entries;
        for (int file = 0; file < 200; ++file)
            entries.append(HandEntry{u"书/第%1章.md"_s.arg(file).toUtf8(), "正文"});
        // The folder entry takes the name first; the file entry after it has the same path and
        // cannot be written over a folder. The error must name 占用, not one of the files that went
        // well.
        entries.append(HandEntry{"书/占用/", "", S_IFDIR | 0755});
        entries.append(HandEntry{"书/占用", "文件"});
        for (int file = 200; file < 400; ++file)
            entries.append(HandEntry{u"书/第%1章.md"_s.arg(file).toUtf8(), "正文"});
        const QString archive = path(u"clash.zip"_s);
        writeTestFile(archive, handMadeZip(entries));
        const QString destination = path(u"out"_s);
        const ZipStatus unpacked = extractZipArchive(archive, destination, {});
        QVERIFY(!unpacked);
        QVERIFY2(unpacked.error().description.contains(u"写入“占用”失败"_s), qPrintable(unpacked.error().description));
        QVERIFY(!QFileInfo::exists(destination));
    }

    // Each row gives the entries, the exact refusal and a path that must not come into being. The
    // message repeats the name as the archive has it, with its dots and slashes.
    void refusesEntriesThatLeaveTheDestination_data()
    {
        QTest::addColumn<QList<HandEntry>>("entries");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("outside");
        const QString outside = path(u"outside"_s);
        // A harmless entry comes first, so the row also shows that 书/a.md does not stay behind
        // when a later entry is refused.
        QTest::newRow("parent folder") << QList<HandEntry>{{"书/a.md", "a"}, {"../outside/x", "x"}}
                                       << u"压缩包含不安全条目：../outside/x"_s << outside + u"/x"_s;
        QTest::newRow("absolute name") << QList<HandEntry>{{(outside + u"/x"_s).toUtf8(), "x"}}
                                       << u"压缩包含不安全条目："_s + outside + u"/x"_s << outside + u"/x"_s;
        QTest::newRow("parent inside the name") << QList<HandEntry>{{"a/../../outside/x", "x"}}
                                                << u"压缩包含不安全条目：a/../../outside/x"_s << outside + u"/x"_s;
        // A ZIP entry for a link holds the target as its data. If the link were made, 书/d/x would
        // be written through it into the outside folder, so the refusal has to name the link
        // itself.
        QTest::newRow("link then a file through it")
            << QList<HandEntry>{{"书/d", outside.toUtf8(), S_IFLNK | 0777}, {"书/d/x", "x"}}
            << u"压缩包含不安全条目：书/d"_s << outside + u"/x"_s;
        // The last column is empty because a device has no path outside to look for; the test then
        // skips that check.
        QTest::newRow("device") << QList<HandEntry>{{"书/null", "", S_IFCHR | 0666}} << u"压缩包含不安全条目：书/null"_s
                                << QString();
    }

    void refusesEntriesThatLeaveTheDestination()
    {
        QFETCH(QList<HandEntry>, entries);
        QFETCH(QString, description);
        QFETCH(QString, outside);
        QVERIFY(QDir().mkpath(path(u"outside"_s)));
        const QString archive = path(u"bad.zip"_s);
        writeTestFile(archive, handMadeZip(entries));
        const QString destination = path(u"scratch/NorvelleBackupRestore-1"_s);
        // Here the destination exists before the call. It has to be left empty, unlike the cases
        // with a new destination, which must not exist afterwards.
        QVERIFY(QDir().mkpath(destination));

        const ZipStatus unpacked = extractZipArchive(archive, destination, {});
        QVERIFY(!unpacked);
        QCOMPARE(unpacked.error().description, description);
        QCOMPARE(unpacked.error().code, 1);
        // Listing applies the same rule as unpacking, so a caller that only lists cannot be shown
        // such names.
        QVERIFY(!listZipArchive(archive));
        // System adds devices and broken links, which QDir otherwise leaves out and which two of
        // the rows could create.
        QCOMPARE(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        if (!outside.isEmpty())
            QVERIFY(!QFileInfo::exists(outside));
    }

    void refusesAnArchiveLargerThanTheFreeSpace()
    {
        // The small disk has 256 KiB and the entry below 1 MiB. Only the destination lies on it;
        // the archive itself is in the ordinary temporary folder.
        ScratchFileSystem small(256 * 1024);
        if (!small.isMounted())
            QSKIP("needs the right to mount a small file system");
        const QString archive = path(u"big.zip"_s);
        // Incompressible, so that only the free space refuses it.
        writeTestFile(archive, handMadeZip({{"书/", "", S_IFDIR | 0755}, {"书/零.txt", randomBytes(1024 * 1024)}}));
        const QString destination = small.path() + u"/NorvelleImport-1"_s;
        const ZipStatus unpacked = extractZipArchive(archive, destination, {});
        QVERIFY(!unpacked);
        QCOMPARE(unpacked.error().description, u"压缩包过大，临时文件夹空间不足"_s);
        QVERIFY(!QFileInfo::exists(destination));
        // The same archive fits elsewhere.
        QVERIFY(extractZipArchive(archive, path(u"roomy"_s), {}));
        // Unpacking the same file with room to spare shows that the refusal came from the space
        // and not from a fault in the archive or from the budget.
        QCOMPARE(QFileInfo(path(u"roomy/书/零.txt"_s)).size(), 1024 * 1024);
    }

    void readsChineseWindowsNamesAndSkipsMacMetadata()
    {
        QStringEncoder gb18030("GB18030");
        // Declared as QByteArray so that the conversion happens here; the encoder's own return
        // value is a proxy that encodes when it is converted.
        const QByteArray legacyName = gb18030(u"书/第一章.txt"_s);
        const QString archive = path(u"legacy.zip"_s);
        // The first name is stored as GB18030 bytes and has to come back as 书/第一章.txt. The two
        // middle entries are Mac metadata, one known by its __MACOSX folder and one by the ._ at
        // the start of its file name.
        writeTestFile(archive, handMadeZip({{legacyName, "正文", S_IFREG | 0644, false},
                                            {"__MACOSX/书/._第一章.txt", "meta"},
                                            {"书/._封面.png", "meta"},
                                            {"书/注.md", "注"}}));
        const auto listed = listZipArchive(archive);
        QVERIFY(listed);
        QStringList names;
        for (const ZipEntryInfo &entry : *listed)
            names.append(entry.path);
        QCOMPARE(names, (QStringList{u"书/第一章.txt"_s, u"书/注.md"_s}));
        // One pass reads an entry and counts as the listing does.
        const auto read = readZipEntryAndCount(archive, u"书/第一章.txt"_s);
        QVERIFY(read);
        QCOMPARE(read->bytes, QByteArray("正文"));
        // Four entries are stored and two are metadata, so the count is 2, the size of the listing
        // above.
        QCOMPARE(read->entryCount, 2);
        // A name that is not there is an error, not an entry with no bytes.
        QVERIFY(!readZipEntryAndCount(archive, u"书/没有.md"_s));
        QVERIFY(extractZipArchive(archive, path(u"out"_s), {}));
        QCOMPARE(fileTreeOf(path(u"out"_s)),
                 (QMap<QString, QByteArray>{{u"书"_s, "/"}, {u"书/第一章.txt"_s, "正文"}, {u"书/注.md"_s, "注"}}));
    }

    // A name with empty or "." components is listed, read and unpacked in
    // one form: the one the unpacked file has.
    void aNameHasOneFormForListingAndUnpacking_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("a double slash") << QByteArray("书//第1章.md");
        QTest::newRow("a dot component") << QByteArray("书/./第1章.md");
        QTest::newRow("a leading dot") << QByteArray("./书/第1章.md");
        QTest::newRow("a trailing slash pair inside") << QByteArray("书///第1章.md");
    }
    // Follows one name through the listing, a single read and the unpacking. The rows differ only
    // in the stored name; the expected path is 书/第1章.md in all of them.
    void aNameHasOneFormForListingAndUnpacking()
    {
        QFETCH(QByteArray, name);
        const QString archive = path(u"names.zip"_s);
        writeTestFile(archive, handMadeZip({{"./", "", S_IFDIR | 0755}, {name, "正文"}}));
        const auto listed = listZipArchive(archive);
        QVERIFY(listed);
        // The entry "./" has no component left once the dot is dropped, so it is not listed and
        // only the file counts.
        QCOMPARE(listed->size(), 1);
        QCOMPARE(listed->first().path, u"书/第1章.md"_s);
        // The read is given the listed path, not the stored one. It fails unless the lookup brings
        // the stored name, such as 书//第1章.md, into the same form before comparing.
        const auto read = readZipEntry(archive, listed->first().path);
        QVERIFY(read);
        QCOMPARE(*read, QByteArray("正文"));
        QVERIFY(extractZipArchive(archive, path(u"out"_s), {}));
        QCOMPARE(fileTreeOf(path(u"out"_s)),
                 (QMap<QString, QByteArray>{{u"书"_s, "/"}, {listed->first().path, "正文"}}));
    }

    // The rows name a kind only; the test builds the archive, because two of them need
    // makeZipArchive or the zip program and files on disk.
    void reportsDamagedArchives_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a ZIP") << u"text"_s;
        QTest::newRow("zero bytes") << u"empty"_s;
        QTest::newRow("cut off") << u"truncated"_s;
        QTest::newRow("encrypted") << u"encrypted"_s;
    }

    void reportsDamagedArchives()
    {
        QFETCH(QString, kind);
        const QString archive = path(u"damaged.zip"_s);
        if (kind == u"text") {
            writeTestFile(archive, "这不是压缩包");
        } else if (kind == u"empty") {
            writeTestFile(archive, QByteArray());
        } else if (kind == u"truncated") {
            QVERIFY(makeZipArchive(makeBook(), archive));
            QFile file(archive);
            // A ZIP file keeps its central directory at the end, so half of the file has lost the
            // list of its entries.
            QVERIFY(file.resize(file.size() / 2));
        } else {
            // The remaining kind, encrypted, is made by the zip program. With -q it prints
            // nothing, so any line that run() returns is a failure.
            writeTestFile(path(u"src/秘密/a.txt"_s), "a");
            QCOMPARE(run(u"zip"_s, {u"-q"_s, u"-r"_s, u"-P"_s, u"pw"_s, archive, u"秘密"_s}, path(u"src"_s)),
                     QStringList());
        }
        const QString destination = path(u"out"_s);
        const ZipStatus unpacked = extractZipArchive(archive, destination, {});
        QVERIFY(!unpacked);
        QVERIFY2(unpacked.error().description.startsWith(u"ditto 解压失败，状态码 "_s),
                 qPrintable(unpacked.error().description));
        QVERIFY(unpacked.error().code != 0);
        // The number in the text and the code field have to agree: with a code of 1 the
        // description must hold "1：".
        QVERIFY(unpacked.error().description.contains(QString::number(unpacked.error().code) + u"："_s));
        QVERIFY(!QFileInfo::exists(destination));
    }

    // Stored entries, empty ones among them, come out as they are: small
    // ones through the writers, large ones as they are read, and as one
    // entry read.
    void unpacksStoredEntries_data()
    {
        QTest::addColumn<QList<HandEntry>>("entries");
        // HandEntry writes deflated data unless stored is set, as 压缩.md shows in the second row,
        // where both kinds share one archive.
        HandEntry empty{"书/空.md", ""};
        empty.stored = true;
        HandEntry small{"书/短.md", "正文"};
        small.stored = true;
        HandEntry large{"书/长.bin", randomBytes(5 << 20)};
        large.stored = true;
        QTest::newRow("an empty stored entry") << QList<HandEntry>{empty};
        QTest::newRow("stored beside deflated") << QList<HandEntry>{small, {"书/压缩.md", "压缩"}, empty};
        QTest::newRow("a large stored entry") << QList<HandEntry>{large, empty};
    }
    void unpacksStoredEntries()
    {
        QFETCH(QList<HandEntry>, entries);
        const QString archive = path(u"stored.zip"_s);
        writeTestFile(archive, handMadeZip(entries));
        QMap<QString, QByteArray> expected{{u"书"_s, "/"}};
        // Stored data is not transformed, so the expected tree comes straight from the entries.
        // The folder 书 has no entry and is put in by hand above.
        for (const HandEntry &entry : std::as_const(entries))
            expected.insert(QString::fromUtf8(entry.name), entry.data);
        for (const ZipSync sync : {ZipSync::synced, ZipSync::none}) {
            const QString destination = path(sync == ZipSync::synced ? u"synced"_s : u"unsynced"_s);
            const ZipStatus unpacked = extractZipArchive(archive, destination, {}, sync);
            // The condition keeps error() away from a result that succeeded.
            QVERIFY2(unpacked, qPrintable(unpacked ? QString() : unpacked.error().description));
            QCOMPARE(fileTreeOf(destination), expected);
        }
        // Reading single entries takes another way through the archive than unpacking it, so the
        // empty, small and large ones are tried there again.
        for (const HandEntry &entry : std::as_const(entries)) {
            const auto read = readZipEntry(archive, QString::fromUtf8(entry.name));
            QVERIFY(read);
            QCOMPARE(*read, entry.data);
        }
    }

    // An entry whose data ends before its declared size, or fails its CRC,
    // is damaged: the unpacking fails and leaves nothing, no file is padded
    // to the size, and a single read fails too.
    void aShortEntryIsDamaged_data()
    {
        QTest::addColumn<HandEntry>("damaged");
        HandEntry deflated{"书/第1章.md", "十个字节的正文"};
        // The text has 21 bytes in UTF-8 and the header claims 1000. The entry is sound deflate
        // data, so only the comparison with the declared size can find it short.
        deflated.declaredSize = 1000;
        QTest::newRow("deflated, short") << deflated;
        // The copy keeps the declared size of 1000 and changes nothing but the storage method.
        HandEntry stored = deflated;
        stored.stored = true;
        QTest::newRow("stored, short") << stored;
        HandEntry large{"书/长.bin", randomBytes(5 << 20)};
        // The data falls 4096 bytes short of its declared size, at a size that is written while it
        // is read.
        large.declaredSize = (5 << 20) + 4096;
        QTest::newRow("large, short") << large;
        HandEntry crc{"书/第1章.md", "正文"};
        // Stored, so the text stands in the archive as plain bytes, where the test can find and
        // change it. The size stays right.
        crc.stored = true;
        QTest::newRow("bad CRC") << crc;
    }
    // The damaged entry sits between two good ones, so the unpacking has both a file to take back
    // and an entry it must not go on to.
    void aShortEntryIsDamaged()
    {
        QFETCH(HandEntry, damaged);
        const QString archive = path(u"short.zip"_s);
        QByteArray bytes = handMadeZip({{"书/前.md", "前"}, damaged, {"书/后.md", "后"}});
        if (QTest::currentDataTag() == QByteArrayLiteral("bad CRC")) {
            const qsizetype at = bytes.indexOf("正文");
            QVERIFY(at > 0);
            // Changes one byte after the archive was built, so the recorded CRC no longer fits.
            // The first 正文 in the file is the entry's data, as no name here contains it.
            bytes[at] = 'X';
        }
        writeTestFile(archive, bytes);
        const QString expected = u"ZIP 条目已损坏："_s + QString::fromUtf8(damaged.name);
        for (const ZipSync sync : {ZipSync::synced, ZipSync::none}) {
            // Both modes use the same folder; the second run starts clean because the first has to
            // leave nothing.
            const QString destination = path(u"out"_s);
            const ZipStatus unpacked = extractZipArchive(archive, destination, {}, sync);
            QVERIFY(!unpacked);
            QVERIFY2(unpacked.error().description.endsWith(expected), qPrintable(unpacked.error().description));
            QVERIFY(!QFileInfo::exists(destination));
        }
        const auto read = readZipEntry(archive, QString::fromUtf8(damaged.name));
        QVERIFY(!read);
        QVERIFY2(read.error().description.endsWith(expected), qPrintable(read.error().description));
        // The damage belongs to one entry: a good one in the same archive can still be read by
        // itself.
        QVERIFY(readZipEntry(archive, u"书/前.md"_s));
    }

    // The declared total beyond the budget (a multiple of the archive's size
    // and the reader's own cap) refuses the archive before anything is
    // written, naming the package; what stood in the destination stays.
    void refusesAnArchivePastItsBudget_data()
    {
        QTest::addColumn<QList<HandEntry>>("entries");
        QTest::addColumn<ZipUnpackBudget>("budget");
        QTest::addColumn<QString>("refusal");
        HandEntry lying{"书/第1章.md", "十个字节"};
        // Only the header claims 3.9 GB; the data is 12 bytes. The refusal therefore has to come
        // from the declared sizes, before any decoding.
        lying.declaredSize = 3'900'000'000;
        QTest::newRow("a lying size") << QList<HandEntry>{lying} << ZipUnpackBudget{}
                                      << u"压缩包“包.zip”解压后有 3.9 GB，超过上限"_s;
        // 8 << 20 is 8'388'608 bytes, shown as 8.4 MB in decimal units. Zeros deflate far beyond a
        // hundredfold, so the ratio refuses the archive even though the budget allows for
        // replacing a much larger vault.
        QTest::newRow("zeros past the ratio")
            << QList<HandEntry>{{"书/零.bin", QByteArray(8 << 20, '\0')}}
            << ZipUnpackBudget::replacing(u"备份包"_s, 1LL << 40) << u"备份包“包.zip”解压后有 8.4 MB，超过上限"_s;
        // Three entries of 200'000 random bytes make 600 KB. The archive is about as large, which
        // leaves the ratio far away, so the cap of 500'000 decides and the message names it.
        QList<HandEntry> many;
        for (int i = 0; i < 3; ++i)
            many.append(HandEntry{u"书/%1.bin"_s.arg(i).toUtf8(), randomBytes(200'000)});
        QTest::newRow("past the reader's cap")
            << many << ZipUnpackBudget::capped(u"本书风格包"_s, 500'000)
            << u"本书风格包“包.zip”解压后有 600 KB，超过上限 500 KB，未解压任何文件"_s;
    }
    void refusesAnArchivePastItsBudget()
    {
        QFETCH(QList<HandEntry>, entries);
        QFETCH(ZipUnpackBudget, budget);
        QFETCH(QString, refusal);
        const QString archive = path(u"包.zip"_s);
        writeTestFile(archive, handMadeZip(entries));
        const QString destination = path(u"scratch"_s);
        // Something is in the destination already, so the test can tell "nothing was written" from
        // "the folder was cleared".
        writeTestFile(destination + u"/已有.md"_s, "已有");
        const QMap<QString, QByteArray> before = fileTreeOf(destination);
        const ZipStatus unpacked = extractZipArchive(archive, destination, budget);
        QVERIFY(!unpacked);
        QVERIFY2(unpacked.error().description.startsWith(refusal), qPrintable(unpacked.error().description));
        QVERIFY(unpacked.error().description.endsWith(u"，未解压任何文件"_s));
        QCOMPARE(fileTreeOf(destination), before);
        const auto listed = listZipArchive(archive);
        QVERIFY(listed);
        // The listing takes no budget and succeeds. Callers may check it themselves before
        // unpacking, and the two ways must refuse in the same words.
        const ZipStatus checked = checkZipUnpackBudget(*listed, archive, budget);
        QVERIFY(!checked);
        QCOMPARE(checked.error().description, unpacked.error().description);
    }

    void budgetLimits_data()
    {
        QTest::addColumn<ZipUnpackBudget>("budget");
        QTest::addColumn<qint64>("archiveBytes");
        QTest::addColumn<qint64>("limit");
        // Without a cap the limit is a hundred times the archive: 1000 bytes allow 100'000. The
        // next row has the same archive with a cap of 5000, and the smaller figure holds.
        QTest::newRow("the ratio alone") << ZipUnpackBudget{} << qint64(1000) << qint64(100'000);
        QTest::newRow("a cap below the ratio")
            << ZipUnpackBudget::capped(u"本书风格包"_s, 5000) << qint64(1000) << qint64(5000);
        QTest::newRow("a package of nothing replaced, small")
            << ZipUnpackBudget::replacing(u"备份包"_s, 0) << qint64(1'000'000) << qint64(100'000'000);
        // A hundredfold would be 10'000'000'000 here, so for a larger package a tighter limit than
        // the ratio applies. With 2'000'000'000 bytes to replace, the next row, that limit rises
        // to 9'000'000'000 and is still below the ratio.
        QTest::newRow("a package of nothing replaced, large")
            << ZipUnpackBudget::replacing(u"备份包"_s, 0) << qint64(100'000'000) << qint64(1'400'000'000);
        QTest::newRow("a package over a larger vault")
            << ZipUnpackBudget::replacing(u"备份包"_s, 2'000'000'000) << qint64(100'000'000) << qint64(9'000'000'000);
        // A vouched size is not held to the ratio, or an archive of 1000 bytes could not go past
        // 100'000.
        QTest::newRow("what a package's own record vouches for")
            << ZipUnpackBudget::vouched(u"备份包"_s, 9'000'000'000) << qint64(1000) << qint64(9'000'000'000);
        // Multiplying the largest qint64 would overflow, so the limit has to stop at that value
        // and not wrap to a negative one, which would refuse everything.
        QTest::newRow("sizes past the range")
            << ZipUnpackBudget::replacing(u"备份包"_s, std::numeric_limits<qint64>::max())
            << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max();
    }
    void budgetLimits()
    {
        QFETCH(ZipUnpackBudget, budget);
        QFETCH(qint64, archiveBytes);
        QFETCH(qint64, limit);
        QCOMPARE(budget.limitFor(archiveBytes), limit);
    }

    // Each entry the package's record names is checked as it is unpacked:
    // a declared size it does not name refuses the archive before anything
    // is written; bytes that hash otherwise, whether a writer writes the
    // decoded entry or the decoding streams a large one, stop the unpacking
    // and nothing of it stays. An entry the record does not name is not
    // looked at.
    void checksWhatThePackagesRecordNames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("recordedSize");
        QTest::addColumn<bool>("recordedHashTrue");
        QTest::addColumn<QString>("refusal"); // empty: unpacked
        const QByteArray small = randomBytes(50'000);
        // Long runs of one letter and a random end give a large entry in a small archive. It is
        // over 6 MiB, for the way that hashes while it streams.
        const QByteArray large = QByteArray(6 << 20, 'x') + randomBytes(1000);
        QTest::newRow("small, as recorded") << small << qint64(small.size()) << true << QString();
        QTest::newRow("large, as recorded") << large << qint64(large.size()) << true << QString();
        // The hash is right and only the size is one byte off, so the refusal has to rest on the
        // size: 50001 recorded against 50000 in the package.
        QTest::newRow("another size")
            << small << qint64(small.size() + 1) << true
            << u"压缩包“包.zip”中的“书/章.md”与包内文件清单不符（清单记 50001 字节，包内为 50000 字节），未解压任何文件"_s;
        QTest::newRow("small, another hash")
            << small << qint64(small.size()) << false
            << u"压缩包“包.zip”中的“书/章.md”与包内文件清单不符（SHA-256 不同），未解压任何文件"_s;
        QTest::newRow("large, another hash")
            << large << qint64(large.size()) << false
            << u"压缩包“包.zip”中的“书/章.md”与包内文件清单不符（SHA-256 不同），未解压任何文件"_s;
    }
    void checksWhatThePackagesRecordNames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, recordedSize);
        QFETCH(bool, recordedHashTrue);
        QFETCH(QString, refusal);
        const QString archive = path(u"包.zip"_s);
        // Entries after the checked one show that the unpacking stopped there.
        QList<HandEntry> entries{{"书/", "", S_IFDIR | 0755}, {"书/章.md", bytes}};
        for (int i = 0; i < 20; ++i)
            entries.append(HandEntry{"书/其他/" + QByteArray::number(i) + ".md", randomBytes(10'000)});
        writeTestFile(archive, handMadeZip(entries));
        const QString sha256 = recordedHashTrue
                                   ? QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
                                   : QString(64, u'0');
        // 1 GiB is far above the content of each row, so the budget's size limit plays no part and
        // only the record can refuse.
        ZipUnpackBudget budget = ZipUnpackBudget::vouched(QString(), 1LL << 30);
        // The record is keyed by the entry's path in the archive. The hash is given in upper case
        // while toHex() writes lower case, so the comparison must not depend on case.
        budget.checkedEntries = std::make_shared<const QHash<QString, ZipEntryCheck>>(
            QHash<QString, ZipEntryCheck>{{u"书/章.md"_s, ZipEntryCheck{recordedSize, sha256.toUpper()}}});
        const QString destination = path(u"scratch"_s);
        writeTestFile(destination + u"/已有.md"_s, "已有");
        const QMap<QString, QByteArray> before = fileTreeOf(destination);
        for (const ZipSync sync : {ZipSync::none, ZipSync::synced}) {
            const ZipStatus unpacked = extractZipArchive(archive, destination, budget, sync);
            if (refusal.isEmpty()) {
                QVERIFY2(unpacked, unpacked ? "" : qPrintable(unpacked.error().description));
                QCOMPARE(readTestFile(destination + u"/书/章.md"_s), bytes);
                // On top of what was there come two folders, 书 and 书/其他, the checked file and the
                // 20 others.
                QCOMPARE(fileTreeOf(destination).size(), before.size() + 2 + 1 + 20);
                // Brings the destination back to its first state, with 已有.md alone, so that the
                // second mode is measured against the same start.
                QVERIFY(QDir(destination + u"/书"_s).removeRecursively());
                continue;
            }
            QVERIFY(!unpacked);
            QCOMPARE(unpacked.error().description, refusal);
            QCOMPARE(fileTreeOf(destination), before);
            // Beyond equal trees, the top level is listed with hidden names, so a working folder
            // left by the stopped unpacking would show.
            QCOMPARE(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{u"已有.md"_s});
        }
    }

    // A write that fails after entries are buffered ends with the archive
    // marked failed before its output goes (AddressSanitizer saw the free
    // flush into it): the error is the file's, nothing is left.
    void aWriteFailingMidwayLeavesNothing()
    {
        const QString archive = path(u"out/备份.zip"_s);
        // The target exists already. The failed write has to leave it as it was, so the new
        // archive cannot have been written straight into this file.
        writeTestFile(archive, "earlier");
        // The first entry's 300'000 random bytes go through before the second one asks for a file
        // that does not exist, so the failure comes with output already produced.
        const ZipStatus written = makeZipArchive(u"书"_s,
                                                 {ZipEntrySource::bytesEntry(u"大.bin"_s, randomBytes(300'000)),
                                                  ZipEntrySource::fileEntry(u"没有.md"_s, path(u"src/没有.md"_s))},
                                                 archive);
        QVERIFY(!written);
        QVERIFY2(written.error().fileMessage.contains(u"没有.md"_s), qPrintable(written.error().description));
        QCOMPARE(readTestFile(archive), QByteArray("earlier"));
        QCOMPARE(QDir(path(u"out"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"备份.zip"_s});
        const QString file = path(u"out/新.docx"_s);
        // writeNewZipArchive takes the content of an entry as a list of pieces. It works in the
        // same folder after the failure, and the entry can be read back.
        const ZipStatus pieces = writeNewZipArchive({{u"a.xml"_s, {randomBytes(300'000)}}}, file);
        QVERIFY(pieces);
        QVERIFY(readZipEntry(file, u"a.xml"_s));
    }

    // More entries than any reader takes: refused from the headers.
    void refusesTooManyEntries()
    {
        QList<HandEntry> entries;
        entries.reserve(kMaxZipEntries + 1);
        // The loop runs up to and including the limit and so makes kMaxZipEntries + 1 entries, the
        // smallest number that is refused.
        for (qsizetype i = 0; i <= kMaxZipEntries; ++i)
            entries.append(HandEntry{"书/" + QByteArray::number(i), ""});
        const QString archive = path(u"many.zip"_s);
        writeTestFile(archive, handMadeZip(entries));
        const QString expected = u"压缩包条目超过 %1 个"_s.arg(kMaxZipEntries);
        const ZipStatus unpacked = extractZipArchive(archive, path(u"out"_s), {});
        QVERIFY(!unpacked);
        QVERIFY2(unpacked.error().description.endsWith(expected), qPrintable(unpacked.error().description));
        QVERIFY(!QFileInfo::exists(path(u"out"_s)));
        QVERIFY(!listZipArchive(archive));
    }

    // Writes a small archive that fits the disk, then the same path again with content that does
    // not, and expects the first one back byte for byte.
    void aFailedWriteKeepsTheEarlierArchive()
    {
        ScratchFileSystem disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP("needs the right to mount a small file system");
        writeTestFile(path(u"src/书/a.md"_s), "a");
        const QString archive = disk.path() + u"/备份.zip"_s;
        QVERIFY(makeZipArchive(path(u"src/书"_s), archive));
        const QByteArray earlier = readTestFile(archive);

        // 1 MiB of random bytes stays larger than the 256 KiB disk after compression, so the write
        // runs out of space.
        writeTestFile(path(u"src/书/大文件.bin"_s), randomBytes(1024 * 1024));
        const ZipStatus written = makeZipArchive(path(u"src/书"_s), archive);
        QVERIFY(!written);
        // 28 is ENOSPC on Linux, the system's own code for a full disk, passed on in the message.
        QVERIFY2(written.error().description.startsWith(u"ditto 压缩失败，状态码 28："_s),
                 qPrintable(written.error().description));
        QCOMPARE(readTestFile(archive), earlier);
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"备份.zip"_s});
    }

    // Writes a given list of entries under the top folder 备份; their paths are relative to it,
    // while readZipEntry wants the full path.
    void writesListedEntriesAndTellsWhatItRead()
    {
        writeTestFile(path(u"src/章.md"_s), "正文");
        const QString archive = path(u"set.zip"_s);
        QList<ZipEntrySeen> seen;
        QVERIFY(makeZipArchive(u"备份"_s,
                               {ZipEntrySource::folderEntry(u"01_正文卷"_s),
                                ZipEntrySource::fileEntry(u"01_正文卷/章.md"_s, path(u"src/章.md"_s)),
                                ZipEntrySource::bytesEntry(u"manifest.json"_s, "{\"a\":1}")},
                               archive, [&seen](const ZipEntrySeen &entry) { seen.append(entry); }));
        // Three entries give two reports, and the first is already the chapter: the folder before
        // it has no content to report.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].path, u"01_正文卷/章.md"_s);
        QCOMPARE(seen[0].size, qint64(QByteArray("正文").size()));
        QCOMPARE(seen[0].sha256,
                 QString::fromLatin1(QCryptographicHash::hash("正文", QCryptographicHash::Sha256).toHex()));
        QCOMPARE(*readZipEntry(archive, u"备份/manifest.json"_s), QByteArray("{\"a\":1}"));
        // The last argument limits the size. The entry has 7 bytes, and with a limit of 3 the read
        // fails and does not return the first three.
        QVERIFY(!readZipEntry(archive, u"备份/manifest.json"_s, 3));
        QVERIFY(!readZipEntry(archive, u"备份/没有.json"_s));
    }

    // An archive named once written: the trailing entries follow what the
    // observer saw, the check looks at it before it has a name, and a name
    // taken meanwhile is never replaced.
    void placedArchives_data()
    {
        QTest::addColumn<bool>("checkPasses");
        QTest::newRow("checked and placed") << true;
        QTest::newRow("check fails") << false;
    }
    // Runs an archive through the placement callbacks in their order: the observer sees the
    // entries, trailingEntries adds to them, check looks at the finished temporary file and path
    // gives the final name. The callbacks record what they were given, and the comparisons follow
    // the call.
    void placedArchives()
    {
        QFETCH(bool, checkPasses);
        writeTestFile(path(u"src/章.md"_s), "正文");
        const QString folder = path(u"out"_s);
        QVERIFY(QDir().mkpath(folder));
        writeTestFile(folder + u"/备份.zip"_s, "earlier");
        qint64 seenBytes = 0;
        QByteArray handed;
        ZipArchivePlacement placement;
        // Called after the observer, so seenBytes is complete: the chapter's 正文 is 6 bytes and the
        // manifest holds "6". Asked for earlier, it would hold "0".
        placement.trailingEntries = [&]() -> ZipResult<QList<ZipEntrySource>> {
            return QList<ZipEntrySource>{ZipEntrySource::bytesEntry(u"manifest.json"_s, QByteArray::number(seenBytes))};
        };
        QStringList checked;
        placement.check = [&](const QString &temporary) -> ZipStatus {
            checked.append(QFileInfo(temporary).fileName());
            // The temporary file has to be a whole archive by now, trailing entries included, or a
            // check that lists it could not pass.
            if (!listZipArchive(temporary))
                return unexpected(ZipArchiveError{1, u"读不回"_s, {}});
            if (!checkPasses)
                return unexpected(ZipArchiveError{1, u"不要"_s, {}});
            return {};
        };
        QStringList asked;
        // The first name offered is taken by the earlier archive, so a second is asked for. A
        // callback that kept returning a taken name would give the writer nothing to use.
        placement.path = [&]() -> QString {
            asked.append(asked.isEmpty() ? u"备份.zip"_s : u"备份-2.zip"_s);
            return folder + u'/' + asked.constLast();
        };
        ZipEntrySource chapter = ZipEntrySource::fileEntry(u"章.md"_s, path(u"src/章.md"_s));
        // Asks for the content itself in the observer, besides size and hash; the observer tests
        // the pointer before it reads through it.
        chapter.handBytesToObserver = true;
        const auto placed = makeZipArchive(
            u"书"_s, {chapter}, folder,
            [&](const ZipEntrySeen &seen) {
                seenBytes += seen.size;
                if (seen.bytes)
                    handed += *seen.bytes;
            },
            placement);
        // One check is enough for two names: a clash sends the writer back for another name, not
        // for another archive. The leading dot hides the file from ordinary listings while it is
        // unfinished.
        QCOMPARE(checked.size(), 1);
        QVERIFY(checked.first().startsWith(u'.'));
        QCOMPARE(readTestFile(folder + u"/备份.zip"_s), QByteArray("earlier"));
        if (!checkPasses) {
            QVERIFY(!placed);
            QCOMPARE(placed.error().description, u"不要"_s);
            // A rejected archive is dropped before path is called, so no name is used up for it.
            QVERIFY(asked.isEmpty());
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"备份.zip"_s});
            return;
        }
        QVERIFY2(placed, qPrintable(placed ? QString() : placed.error().description));
        QCOMPARE(*placed, folder + u"/备份-2.zip"_s);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(handed, QByteArray("正文"));
        QCOMPARE(*readZipEntry(*placed, u"书/manifest.json"_s), QByteArray::number(QByteArray("正文").size()));
        // Sorted by name, "备份-2.zip" comes first because the hyphen sorts before the full stop. No
        // hidden temporary file is left beside the two.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{u"备份-2.zip"_s, u"备份.zip"_s}));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_zip_archive.moc"
