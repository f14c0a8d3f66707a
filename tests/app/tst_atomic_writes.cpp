#include <QDir>
#include <QFile>
#include <QTest>

#include "app/TextFile.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

// The one writer replaces a file completely or not at all, also when the
// disk fills up in the middle of the write.
class TestAtomicWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullDiskLeavesTheOldFile()
    {
        ScratchFileSystem disk;
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root); the store tests cover the injected failures");
        const QString target = QDir(disk.path()).filePath(u"正文.md"_s);
        writeTestFile(target, "已经保存的正文");
        QVERIFY(disk.fill());

        auto written = TextFile::writeAtomically(target, QByteArray(900, 'n'));
        QVERIFY(!written);
        QCOMPARE(written.error().code, AppError::Code::DiskFull);
        QCOMPARE(readTestFile(target), QByteArray("已经保存的正文"));

        QTemporaryDir outside;
        const QString source = outside.filePath(u"新.md"_s);
        writeTestFile(source, QByteArray(900, 'c'));
        const Status copied = TextFile::copyAtomically(source, target);
        QVERIFY(!copied);
        QCOMPARE(copied.error().code, AppError::Code::DiskFull);
        QCOMPARE(readTestFile(target), QByteArray("已经保存的正文"));
        // No temporary file is left behind.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files).size(), 1);
    }

    void copyReplacesWholeFilesOfManyChunks()
    {
        QTemporaryDir dir;
        QByteArray big;
        for (int i = 0; big.size() < 3 * 1024 * 1024 + 17; ++i)
            big += QByteArray::number(i) + '\n';
        writeTestFile(dir.filePath(u"a"_s), big);
        writeTestFile(dir.filePath(u"b"_s), "old");
        QVERIFY(TextFile::copyAtomically(dir.filePath(u"a"_s), dir.filePath(u"b"_s)));
        QCOMPARE(readTestFile(dir.filePath(u"b"_s)), big);
        QVERIFY(!TextFile::copyAtomically(dir.filePath(u"missing"_s), dir.filePath(u"b"_s)));
        QCOMPARE(readTestFile(dir.filePath(u"b"_s)), big);
    }
};

QTEST_GUILESS_MAIN(TestAtomicWrites)
#include "tst_atomic_writes.moc"
