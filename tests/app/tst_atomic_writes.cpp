/*
 * Checks the program's file layer on real files: atomic replacement, staged writes, clearing of
 * leftover temporaries, strict UTF-8 decoding and the refusal of special files. Most tests build a
 * temporary folder, call TextFile and then look at both the returned result and what is left on
 * disk, since a failed save must keep the old bytes and leave no stray entry. Failures that cannot
 * be had in an ordinary folder come from a small scratch disk that is filled up, or from a helper
 * process run under strace. Tests whose surroundings are lacking are skipped.
 */
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "BuildPaths.h"
#include "app/StagedWrite.h"
#include "app/TextFile.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"

namespace {

// The macro must expand to a string literal, because it is joined with the path at compile time.
const QString kWriteChild = QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/file_write_child");

// Hidden is needed because temporary names begin with a dot; without it a leftover would go
// unseen. System adds entries such as broken links and pipes, and sorting by name lets the result
// be compared with a fixed list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets the modification time back by the given seconds. ReadWrite keeps the content, where
// WriteOnly alone would truncate it, and setFileTime needs the file to be open. Call it after the
// last write to the file, since writing would make it young again.
void makeOld(const QString &path, int seconds)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds), QFileDevice::FileModificationTime));
}

} // namespace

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
        // The old text has to be on the disk before it is filled, or there would be nothing to
        // preserve.
        QVERIFY(disk.fill());

        auto written = TextFile::writeAtomically(target, QByteArray(900, 'n'));
        QVERIFY(!written);
        QCOMPARE(written.error().code, AppError::Code::DiskFull);
        QCOMPARE(readTestFile(target), QByteArray("已经保存的正文"));

        // The source lies outside the full disk, so that reading it works and the copy can fail
        // only on the target's side.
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
        // Counting lines ("0", "1", "2" and so on) make the content differ from place to place, so
        // a lost, repeated or swapped chunk would show in the comparison. The extra 17 bytes keep
        // the size from being planned as a round 3 MiB.
        for (int i = 0; big.size() < 3 * 1024 * 1024 + 17; ++i)
            big += QByteArray::number(i) + '\n';
        writeTestFile(dir.filePath(u"a"_s), big);
        writeTestFile(dir.filePath(u"b"_s), "old");
        QVERIFY(TextFile::copyAtomically(dir.filePath(u"a"_s), dir.filePath(u"b"_s)));
        QCOMPARE(readTestFile(dir.filePath(u"b"_s)), big);
        // A source that cannot be read must fail before the target is touched.
        QVERIFY(!TextFile::copyAtomically(dir.filePath(u"missing"_s), dir.filePath(u"b"_s)));
        QCOMPARE(readTestFile(dir.filePath(u"b"_s)), big);
    }

    // A write of as many bytes as the file holds is skipped only when every
    // byte is the same: a difference in any piece of a large file, the last
    // byte included, still replaces it.
    void sameSizeWritesCompareEveryByte_data()
    {
        // Index of the byte to alter, with -1 for no change. The literals below are cast because a
        // row's values must have exactly the column's type.
        QTest::addColumn<qsizetype>("changedAt");
        QTest::addColumn<bool>("rewritten");
        // 700 * 1024 + 3 is 716803 bytes, so the last row alters index 716802. The test builds its
        // file from the same expression, and the two must stay equal or that row no longer hits
        // the last byte.
        constexpr qsizetype size = 700 * 1024 + 3;
        QTest::newRow("identical") << qsizetype(-1) << false;
        QTest::newRow("first byte") << qsizetype(0) << true;
        QTest::newRow("second piece") << qsizetype(300 * 1024) << true;
        QTest::newRow("last byte") << size - 1 << true;
    }

    void sameSizeWritesCompareEveryByte()
    {
        QFETCH(qsizetype, changedAt);
        QFETCH(bool, rewritten);
        QTemporaryDir dir;
        const QString target = dir.filePath(u"store.json"_s);
        // The content is lowercase letters only, so putting '#' anywhere is a real change: index
        // 716802 holds 'i' (716802 % 26 is 8) before it is altered.
        QByteArray old;
        for (int i = 0; old.size() < 700 * 1024 + 3; ++i)
            old += char('a' + i % 26);
        writeTestFile(target, old);
        struct stat before {
        };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &before), 0);

        QByteArray next = old;
        if (changedAt >= 0)
            next[changedAt] = '#';
        auto written = TextFile::writeAtomically(target, next);
        QVERIFY(written);
        // Success and replacement are separate answers: the result holds no error in either case,
        // and its value says whether the file was replaced.
        QCOMPARE(*written, rewritten);
        QCOMPARE(readTestFile(target), next);
        struct stat after {
        };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
        // The inode number shows what the content cannot. A file renamed into place brings its own
        // inode, which differs from the old one because both files exist at the same time; a
        // skipped write leaves the old inode standing.
        QCOMPARE(after.st_ino == before.st_ino, !rewritten);
    }

    // A staged write changes nothing visible until it is committed; one that
    // is dropped leaves no temporary file; a commit of the bytes already there
    // replaces nothing.
    void aStagedWriteChangesTheFileOnlyWhenCommitted()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"s0.json"_s);
        writeTestFile(target, "old");
        {
            // The inner block exists for its end: leaving it destroys the uncommitted write, and
            // that is what removes the temporary file. Until then the folder holds two entries,
            // the target and the staged copy.
            auto dropped = TextFile::StagedWrite::stage(target, "dropped");
            QVERIFY(dropped);
            QCOMPARE(readTestFile(target), QByteArray("old"));
            QCOMPARE(entriesOf(dir.path()).size(), 2);
        }
        QCOMPARE(entriesOf(dir.path()), QStringList{u"s0.json"_s});

        auto staged = TextFile::StagedWrite::stage(target, "new");
        QVERIFY(staged);
        QCOMPARE(readTestFile(target), QByteArray("old"));
        auto committed = staged->commit();
        QVERIFY(committed);
        // The first check rules out an error, the second says that the file was really replaced.
        QVERIFY(*committed);
        QCOMPARE(readTestFile(target), QByteArray("new"));
        // A staged write can be committed once; a second commit is an error, not a silent success.
        QVERIFY(!staged->commit());

        auto same = TextFile::StagedWrite::stage(target, "new");
        QVERIFY(same);
        committed = same->commit();
        QVERIFY(committed);
        QVERIFY(!*committed);
        // Both staged objects are still alive here, so the temporary of the skipped commit was
        // removed by commit itself and not by a destructor.
        QCOMPARE(entriesOf(dir.path()), QStringList{u"s0.json"_s});

        // Staging makes no folder.
        QVERIFY(!TextFile::StagedWrite::stage(dir.filePath(u"missing/s1.json"_s), "x"));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"missing"_s)));
    }

    // The target is the path itself: a link standing there is replaced by
    // the file, its target is left alone.
    void aStagedWriteNeverWritesThroughALink()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString elsewhere = outside.filePath(u"kept.json"_s);
        // Holds the very bytes that are staged below. A comparison that followed the link would
        // find them equal and skip the replacement, so the commit has to report true for the link
        // to be gone.
        writeTestFile(elsewhere, "new");
        const QString target = dir.filePath(u"s0.json"_s);
        QVERIFY(QFile::link(elsewhere, target));

        auto staged = TextFile::StagedWrite::stage(target, "new");
        QVERIFY(staged);
        auto committed = staged->commit();
        QVERIFY(committed);
        QVERIFY(*committed);
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(readTestFile(target), QByteArray("new"));
        QCOMPARE(readTestFile(elsewhere), QByteArray("new"));
        // Writing to the target once more tells two files with equal content from one file reached
        // by two names.
        writeTestFile(target, "changed");
        QCOMPARE(readTestFile(elsewhere), QByteArray("new"));
    }

    // The data sync's result decides: a sync that fails (an I/O error at
    // the last moment) is a failed save, and the old file stays.
    void failedSyncIsAFailedSave()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("needs strace to inject the failed sync");
        QTemporaryDir dir;
        const QString target = dir.filePath(u"第1章.md"_s);
        writeTestFile(target, "已经保存的正文");

        // Runs the helper under strace and returns its exit code and trimmed output. With -f
        // threads and child processes are traced too, so the sync is caught wherever it is made,
        // and -o /dev/null keeps the trace out of the way. strace passes on the exit code of the
        // program it runs.
        auto runChild = [&](const QStringList &inject) {
            QProcess child;
            child.start(strace, QStringList{u"-f"_s, u"-o"_s, u"/dev/null"_s} + inject +
                                    QStringList{kWriteChild, u"write"_s, target, u"新的正文"_s});
            child.waitForFinished(20000);
            return std::make_pair(child.exitCode(), QString::fromUtf8(child.readAllStandardOutput()).trimmed());
        };
        // The injection makes fdatasync report EIO to the helper, as a failing disk would.
        const auto [failedCode, failedOutput] =
            runChild({u"-e"_s, u"trace=fdatasync"_s, u"-e"_s, u"inject=fdatasync:error=EIO"_s});
        // No output together with a code other than 1 means the helper never got to report, so
        // strace itself is taken as unusable. A helper that wrongly saved would print something,
        // pass this test and fail the next one.
        if (failedCode != 1 && failedOutput.isEmpty())
            QSKIP("strace cannot trace here");
        QCOMPARE(failedCode, 1);
        QVERIFY2(failedOutput.startsWith(u"failed:"), qPrintable(failedOutput));
        QCOMPARE(readTestFile(target), QByteArray("已经保存的正文"));
        QCOMPARE(entriesOf(dir.path()), QStringList{u"第1章.md"_s});

        // The same write without the failure saves.
        const auto [savedCode, savedOutput] = runChild({u"-e"_s, u"trace=fdatasync"_s});
        // The same wrapper without the injection shows that the failure above came from the sync
        // and not from being traced.
        QCOMPARE(savedCode, 0);
        QCOMPARE(savedOutput, u"saved"_s);
        QCOMPARE(readTestFile(target), u"新的正文"_s.toUtf8());
        QCOMPARE(entriesOf(dir.path()), QStringList{u"第1章.md"_s});
    }

    void leftoverTemporaries_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<bool>("realFileExists");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("removed");
        // The name is a dot, the real file's name, ".norvelle-tmp-" and twelve lowercase hex
        // digits; here the real file is 第1章.md. Such a file goes when it is old enough and its
        // real file stands beside it.
        QTest::newRow("old, beside its file") << u".第1章.md.norvelle-tmp-0123456789ab"_s << true << 600 << true;
        QTest::newRow("in a hidden folder")
            << u".norvelle/.project.json.norvelle-tmp-00000000000f"_s << true << 600 << true;
        QTest::newRow("young: a write may be under way")
            << u".第1章.md.norvelle-tmp-0123456789ab"_s << true << 10 << false;
        // Among the user's own files a temporary without its real file may hold the last remaining
        // text, so age alone does not remove it.
        QTest::newRow("the only copy") << u".第1章.md.norvelle-tmp-0123456789ab"_s << false << 600 << false;
        // Inside .norvelle only the program's stores live: a store's first
        // write cut off leaves nothing worth keeping.
        QTest::newRow("a store's first write")
            << u".norvelle/.ai_runtime.json.norvelle-tmp-0000000000a1"_s << false << 600 << true;
        QTest::newRow("a snapshot's first write")
            << u".norvelle/file_snapshots/第1章_0123456789ab/.20250601-093015-123_快照.md.norvelle-tmp-0000000000a2"_s
            << false << 600 << true;
        QTest::newRow("a store's first write, young")
            << u".norvelle/.ai_runtime.json.norvelle-tmp-0000000000a3"_s << false << 10 << false;
        // The exception for stores holds just for the .norvelle folder at the top of the vault.
        // Deeper down the ordinary rule applies, and with no real file beside it the temporary
        // stays.
        QTest::newRow("a .norvelle folder deeper in the vault")
            << u"资料/.norvelle/.笔记.md.norvelle-tmp-0000000000a4"_s << false << 600 << false;
        QTest::newRow("another program's temporary name") << u"第1章.md.AbC123"_s << true << 600 << false;
        // The final "AB" is in capitals, which is enough for the name not to match.
        QTest::newRow("not twelve hex digits") << u".第1章.md.norvelle-tmp-0123456789AB"_s << true << 600 << false;
        QTest::newRow("no leading dot") << u"第1章.md.norvelle-tmp-0123456789ab"_s << true << 600 << false;
    }

    // After a kill between writing and renaming, the complete temporary copy
    // stays beside the file; the vault open removes exactly those.
    void leftoverTemporaries()
    {
        QFETCH(QString, leftover);
        QFETCH(bool, realFileExists);
        QFETCH(int, ageSeconds);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString path = dir.filePath(leftover);
        writeTestFile(path, "完整的副本");
        makeOld(path, ageSeconds);
        // Empty when the name does not have the temporary form. The neighbour is then written as
        // 第1章.md, so that rows with a wrong name still have a real file beside them and are kept
        // because of the name alone.
        const QString realName = TextFile::realFileOfTemporarySibling(QFileInfo(path).fileName());
        if (realFileExists) {
            const QString real =
                QFileInfo(path).absolutePath() + u'/' + (realName.isEmpty() ? u"第1章.md"_s : realName);
            writeTestFile(real, "正文");
        }
        // The return value counts removed files, and the single real file must not be counted.
        QCOMPARE(TextFile::removeLeftoverTemporaries(dir.path()), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path), !removed);
    }

    void leftoverCleanupNeverFollowsLinks()
    {
        // The outside file meets the other conditions for removal: a matching name, its real file
        // beside it and an age of 600 seconds. Only the fact that it is reached through a link can
        // keep it.
        QTemporaryDir vault;
        QTemporaryDir outside;
        const QString elsewhere = outside.filePath(u".a.md.norvelle-tmp-0123456789ab"_s);
        writeTestFile(outside.filePath(u"a.md"_s), "别处的文件");
        writeTestFile(elsewhere, "别处的副本");
        makeOld(elsewhere, 600);
        QVERIFY(QFile::link(outside.path(), vault.filePath(u"链接"_s)));
        QCOMPARE(TextFile::removeLeftoverTemporaries(vault.path()), 0);
        QVERIFY(QFileInfo::exists(elsewhere));
    }

    void openingAVaultRemovesLeftovers()
    {
        QTemporaryDir vault;
        const QString leftover = vault.filePath(u"01_正文卷/.第1章.md.norvelle-tmp-00000000beef"_s);
        writeTestFile(vault.filePath(u"01_正文卷/第1章.md"_s), "正文");
        writeTestFile(leftover, "正文");
        makeOld(leftover, 3600);
        // The vault has to be complete before the application is built, since the preference set
        // here makes it open that folder on start.
        TestApp app([&](PreferenceStore &store) { store.setValue(u"tovi.projectRoot"_s, vault.path()); });
        // Polls while running the event loop, so the removal need not be finished when the
        // constructor returns.
        QTRY_VERIFY(!QFileInfo::exists(leftover));
        QCOMPARE(readTestFile(vault.filePath(u"01_正文卷/第1章.md"_s)), QByteArray("正文"));
    }

    // Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF,
    // a fault found wherever it stands in a run of ASCII or of ideographs.
    void strictUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // 21 bytes are two 8-byte words and a tail of five, which gives a check that works in
        // words both whole words and single bytes to go through.
        const QByteArray ascii(21, 'a');
        const QByteArray han = QByteArray("林舟旧城雨夜");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ascii run") << ascii << true;
        QTest::newRow("ideographs") << han + ascii + han << true;
        // Walks the edges of the encoding lengths: U+00A9, U+0800 (lowest three-byte form), U+D7FF
        // (last before the surrogates), U+FFFF, U+10000 (lowest four-byte form) and U+10FFFF (the
        // highest code point).
        QTest::newRow("all lengths") << QByteArray("a\xC2\xA9\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF") << true;
        // In terms of 8-byte words: the first and last byte of the first word, the first two bytes
        // of the second, and the end of the tail.
        for (int at : {0, 7, 8, 9, 20}) {
            QByteArray bad = ascii;
            bad[at] = char(0x80);
            QTest::newRow(qPrintable(u"stray continuation at %1"_s.arg(at))) << bad << false;
        }
        QTest::newRow("high bit in a word") << ascii.left(9) + QByteArray("\xFF") + ascii << false;
        // Spells U+0000 in two bytes; the next row does it in three. The bit pattern is well
        // formed, so the length rule has to reject them.
        QTest::newRow("overlong two") << QByteArray("\xC0\x80") << false;
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\x80") << false;
        // Decodes to U+D800, the first surrogate, and the next row to U+110000, one past the
        // highest code point.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        // E6 9E is 林 (E6 9E 97) without its last byte. The two rows after it put 'A' (41) in the
        // place of the second and then the third byte.
        QTest::newRow("three cut at end") << han + QByteArray("\xE6\x9E") << false;
        QTest::newRow("three, bad second") << han + QByteArray("\xE6\x41\x97") + han << false;
        QTest::newRow("three, bad third") << han + QByteArray("\xE6\x9E\x41") + han << false;
        QTest::newRow("four, bad last") << QByteArray("\xF0\x9F\x98\x41") << false;
        QTest::newRow("Latin two-byte forms") << QByteArray("caf\xC3\xA9 na\xC3\xAFve") << true;
        QTest::newRow("two cut at end") << han + QByteArray("\xC3") << false;
        QTest::newRow("two, bad second") << QByteArray("\xC3\x41") + han << false;
        QTest::newRow("a four-byte form after ideographs") << han + ascii + QByteArray("\xF0\x9F\x98\x80") + han
                                                           << true;
        QTest::newRow("a bad byte after ideographs") << han + ascii + han + QByteArray("\xFE") << false;
    }

    void strictUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(TextFile::isValidUtf8(bytes), valid);
    }

    // The decoder takes what the check takes, and gives the text a lenient
    // decoder reads from valid bytes.
    void strictDecode_data() { strictUtf8_data(); }

    void strictDecode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const std::optional<QString> text = TextFile::decodeUtf8(bytes);
        QCOMPARE(text.has_value(), valid);
        if (valid) {
            // The lenient decoder puts replacement characters where bytes are bad instead of
            // failing, so comparing makes sense for valid rows only. The optional is also empty
            // for the others and must not be dereferenced.
            QCOMPARE(*text, QString::fromUtf8(bytes));
            // A decoded text holds no room beyond itself (it may be kept long).
            QCOMPARE(text->capacity(), text->size());
        }
    }

    // One byte-order mark is dropped; a second one is text.
    void byteOrderMarks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QByteArray("正文") << u"正文"_s;
        QTest::newRow("one") << QByteArray("\xEF\xBB\xBF正文") << u"正文"_s;
        // The first mark goes and the second comes out as U+FEFF, so removal happens once and not
        // in a loop.
        QTest::newRow("two") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF正文") << u"\uFEFF正文"_s;
        QTest::newRow("inside") << QByteArray("正\xEF\xBB\xBF文") << u"正\uFEFF文"_s;
    }

    void byteOrderMarks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const std::optional<QString> decoded = TextFile::decodeUtf8(bytes);
        // Comparing whole optionals makes a refused input fail here, before the value is
        // dereferenced.
        QCOMPARE(decoded, std::optional<QString>(text));
        QCOMPARE(decoded->capacity(), decoded->size());
    }

    // A named pipe or a device is refused at once, whatever its name says.
    void readersRefuseWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << u"fifo"_s;
        QTest::newRow("link to a fifo") << u"fifo-link"_s;
        QTest::newRow("link to /dev/zero") << u"zero-link"_s;
    }

    void readersRefuseWhatIsNotARegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(u"管道"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The name looks like an ordinary chapter, so a refusal has to come from the file's type.
        const QString path = dir.filePath(u"第1章.md"_s);
        if (kind == u"fifo")
            QVERIFY(QFile::rename(fifo, path));
        else
            QVERIFY(QFile::link(kind == u"fifo-link" ? fifo : u"/dev/zero"_s, path));
        // Opening a pipe that has no writer normally blocks, and /dev/zero never ends. The limit
        // of 5000 ms covers the three calls below together and shows that none of them waited or
        // read on.
        QElapsedTimer clock;
        clock.start();
        const auto bytes = TextFile::readBytes(path);
        QVERIFY(!bytes);
        QCOMPARE(bytes.error().code, AppError::Code::NotAFile);
        QVERIFY(!TextFile::readUtf8(path));
        QVERIFY(!TextFile::copyAtomically(path, dir.filePath(u"副本.md"_s)));
        QVERIFY(clock.elapsed() < 5000);
    }
};

QTEST_GUILESS_MAIN(TestAtomicWrites)
#include "tst_atomic_writes.moc"
