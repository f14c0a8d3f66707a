/*
 * Checks SHA-256 hex text and the fingerprint that describes a list of paths by existence, size
 * and modification time. The fingerprint tests mostly build real files in a temporary folder, set
 * their times explicitly and compare the text, which has one line for each path in the form
 * path|exists|size|time. A write must come before the time is set, because writing a file updates
 * its modification time.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/Hashing.h"
#include "support/FileTimes.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// Sets a file's modification time to the second and nanosecond.
bool setModified(const QString &path, qint64 seconds, long nanoseconds)
{
    return setModifiedTime(path, timespec{seconds, nanoseconds});
}

} // namespace

class TestHashing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sha256OfTheUtf8Bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hash");
        QTest::newRow("empty text") << QString()
                                    << u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s;
        QTest::newRow("ascii") << u"abc"_s << u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s;
        // Over the three-byte UTF-8 form of each character, not UTF-16 units.
        QTest::newRow("chinese") << u"第一章 风起"_s
                                 << u"cffbb61ece4c25b71d6598ca30eb2fbdd3fbe792a266a7c7dda3b0ddfff6313f"_s;
        // Many blocks: the standard test of a million "a".
        QTest::newRow("a million a") << QString(1'000'000, u'a')
                                     << u"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"_s;
    }

    void sha256OfTheUtf8Bytes()
    {
        QFETCH(QString, text);
        QTEST(Hashing::sha256Hex(text), "hash");
    }

    void digestBytesAreTwoLowerCaseDigitsEach()
    {
        QByteArray digest(32, '\0');
        // 0x0f needs its leading zero, and 0xa0 and 0xff are negative where char is signed, so a
        // conversion that kept the sign would not give two digits such as a0.
        digest[1] = '\x0f';
        digest[2] = '\xa0';
        digest[31] = '\xff';
        const QStringList pieces = Hashing::sha256DigestHexBytes(digest);
        QCOMPARE(pieces.size(), 32);
        QCOMPARE(pieces.mid(0, 3), QStringList({u"00"_s, u"0f"_s, u"a0"_s}));
        QCOMPARE(pieces.last(), u"ff"_s);
    }

    void emptyListGivesEmptyText() { QCOMPARE(Hashing::fileSetFingerprint({}), QString()); }

    void linesDescribeExistenceSizeAndTime()
    {
        QTemporaryDir vault;
        const QString file = vault.filePath(u"task_center.json"_s);
        // The file does not exist yet, so its line says 0, with -1 for the size and -1.0 for the
        // time.
        QCOMPARE(Hashing::fileSetFingerprint({file}), file + u"|0|-1|-1.0"_s);

        writeTestFile(file, "12345");
        QVERIFY(setModified(file, 1718000000, 0));
        QCOMPARE(Hashing::fileSetFingerprint({file}), file + u"|1|5|1718000000.0"_s);
        // 123456000 ns are 0.123456 s: trailing zeros go, while a whole second keeps one decimal,
        // as in 1718000000.0.
        QVERIFY(setModified(file, 1718000000, 123456000));
        QCOMPARE(Hashing::fileSetFingerprint({file}), file + u"|1|5|1718000000.123456"_s);

        const QString folder = vault.filePath(u"资料"_s);
        QVERIFY(QDir().mkpath(folder));
        // A folder counts as existing but gets -1 in place of a size.
        QVERIFY(setModified(folder, 1700000000, 500000000));
        QCOMPARE(Hashing::fileSetFingerprint({folder}), folder + u"|1|-1|1700000000.5"_s);
    }

    void touchingWithoutChangingTheSizeChangesTheFingerprint()
    {
        QTemporaryDir vault;
        const QString file = vault.filePath(u"chapter_index.json"_s);
        writeTestFile(file, "[]");
        QVERIFY(setModified(file, 1718000000, 0));
        const QString before = Hashing::fileSetFingerprint({file});
        QVERIFY(setModified(file, 1718000001, 0));
        QVERIFY(Hashing::fileSetFingerprint({file}) != before);
        writeTestFile(file, "[1]");
        // Puts back the time that the write has just moved, so only the size, now 3 bytes instead
        // of 2, differs from the previous state.
        QVERIFY(setModified(file, 1718000001, 0));
        QVERIFY(Hashing::fileSetFingerprint({file}).endsWith(u"|1|3|1718000001.0"_s));
    }

    void orderAndSpellingOfTheListDoNotMatter()
    {
        QTemporaryDir vault;
        const QString folder = vault.filePath(u"01_正文卷"_s);
        for (const QString &name : {u"第10章.md"_s, u"第2章.md"_s, u"a.md"_s, u"B.md"_s})
            writeTestFile(folder + u'/' + name, "x");
        // Both lists name the same four files in different orders, one of them through ".." and
        // ".", the other through a double slash. Equal text means that paths are cleaned before
        // they are written.
        const QString listed =
            Hashing::fileSetFingerprint({folder + u"/第10章.md"_s, folder + u"/../01_正文卷/./第2章.md"_s,
                                         folder + u"/B.md"_s, folder + u"/a.md"_s});
        const QString again = Hashing::fileSetFingerprint(
            {folder + u"/a.md"_s, folder + u"/第2章.md"_s, folder + u"/B.md"_s, folder + u"//第10章.md"_s});
        QCOMPARE(listed, again);
        QStringList names;
        for (const QString &line : listed.split(u'\n'))
            names.append(line.section(u'|', 0, 0).section(u'/', -1));
        // The file browser's order: digit runs by value, letter case ignored.
        QCOMPARE(names.indexOf(u"第2章.md"_s) + 1, names.indexOf(u"第10章.md"_s));
        // Plain code unit order would put B (0x42) before a (0x61), and 第10章 before 第2章.
        QCOMPARE(names.indexOf(u"a.md"_s) + 1, names.indexOf(u"B.md"_s));
    }

    void duplicatesAndRelativePathsAreKeptAsLines()
    {
        QTemporaryDir vault;
        writeTestFile(vault.filePath(u"a.json"_s), "{}");
        const QString saved = QDir::currentPath();
        // The working folder belongs to the whole process, so it is restored before the first
        // check: a failing QCOMPARE returns from the function at once.
        QDir::setCurrent(vault.path());
        const QString fingerprint = Hashing::fileSetFingerprint({u"a.json"_s, vault.filePath(u"a.json"_s)});
        QDir::setCurrent(saved);
        const QStringList lines = fingerprint.split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], lines[1]);
        // The working folder may come back with symbolic links resolved, so either spelling of the
        // temporary path passes.
        QVERIFY(lines[0].startsWith(QDir(vault.path()).canonicalPath() + u"/a.json|1|2|"_s) ||
                lines[0].startsWith(vault.filePath(u"a.json"_s) + u"|1|2|"_s));
    }
};

QTEST_GUILESS_MAIN(TestHashing)
#include "tst_hashing.moc"
