/*
 * Checks the cache that keeps results worked out from a file's contents, so that an unchanged file
 * need not be read again. A FileStamp of size, times and inode decides whether a kept result still
 * holds, and value() calls the given reader when it doesn't; the tests count those calls.
 * FileContentCache::forVault hands out one shared cache per vault root and saveIfChanged writes it
 * to file_cache.json. forgetVault followed by forVault plays the next launch by loading from disk.
 * A file has to be settled before its result is kept, which is why several tests wait first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "app/FileContentCache.h"
#include "support/FileTimes.h"
#include "support/ProcessReads.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// Waits (without sleeping a fixed time) until a file changed now counts as settled.
bool waitUntilSettled(const QString &path)
{
    const auto settled = [&path] {
        const auto stamp = fileStampOf(path);
        return stamp && stamp->isSettled();
    };
    // The event loop runs while waiting; after 2000 ms without a settled stamp the answer is
    // false.
    return QTest::qWaitFor(settled, 2000);
}

// A temporary vault with the folder the cache file goes into; without that folder nothing is
// written, as noFolderNoWrite shows.
class Vault
{
public:
    Vault()
    {
        m_root = QDir::cleanPath(m_dir.path());
        QDir().mkpath(m_root + u"/.norvelle"_s);
    }
    // The destructor body runs before m_dir deletes the folder, so the cache is forgotten while
    // its vault still exists.
    ~Vault() { FileContentCache::forgetVault(m_root); }
    QString root() const { return m_root; }
    QString path(const QString &relative) const { return m_root + u'/' + relative; }

private:
    QTemporaryDir m_dir;
    QString m_root;
};

// A settled file `a.md` whose digest `read` gives, kept with a note and saved.
bool saveOneDigestAndANote(const Vault &vault, const QString &file,
                           const std::function<std::optional<QString>()> &read)
{
    writeTestFile(file, "x");
    // An unsettled file's result wouldn't be kept, and the saved cache would lack the digest the
    // callers go on to look for.
    if (!waitUntilSettled(file))
        return false;
    auto cache = FileContentCache::forVault(vault.root());
    cache->value(u"a.md"_s, file, FileContentCache::kContentDigest, read);
    cache->setNote(u"chapterIndexSource"_s, u"abc"_s);
    return bool(cache->saveIfChanged());
}

// Whether the thread `tid` of this process is asleep (blocked on a lock or a
// condition): /proc's state letter after the command's parenthesis.
bool threadAsleep(pid_t tid)
{
    // 0 means the thread has not stored its id yet, so it can't be taken for asleep.
    if (tid == 0)
        return false;
    QFile stat(u"/proc/self/task/%1/stat"_s.arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces and parentheses itself, so the last one closes it: in "7
    // (a) b) S 1" the state S is two places after it.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'S';
}

} // namespace

class TestFileContentCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stampTextRoundTrip()
    {
        // The inode is the largest unsigned 64-bit value and the times count nanoseconds, so
        // reading them through a double, or the inode as a signed number, would lose the exact
        // value.
        const FileStamp stamp{12, 1'718'000'000'123'456'789, 1'718'000'001'000'000'001, 18'446'744'073'709'551'615ULL};
        QCOMPARE(FileStamp::fromText(stamp.text()), std::optional<FileStamp>(stamp));
        // Times before 1970 are negative. The smallest qint64 has no positive counterpart, so
        // reading the digits as a qint64 first and negating afterwards would overflow.
        const FileStamp before1970{0, -1'000'000'001, std::numeric_limits<qint64>::min(), 0};
        QCOMPARE(FileStamp::fromText(before1970.text()), std::optional<FileStamp>(before1970));
    }

    void stampTextsThatAreNone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("three parts") << u"12:3:4"_s;
        QTest::newRow("five parts") << u"12:3:4:5:6"_s;
        QTest::newRow("a negative size") << u"-1:3:4:5"_s;
        QTest::newRow("a letter") << u"a:3:4:5"_s;
        QTest::newRow("an empty part") << u"12::4:5"_s;
        QTest::newRow("a colon at the end") << u"12:3:4:5:"_s;
        QTest::newRow("a minus alone") << u"12:-:4:5"_s;
        // A minus is allowed on the two times but not on the size or the inode.
        QTest::newRow("a sign on the inode") << u"12:3:4:-5"_s;
        // This is 2^63, one more than the largest qint64; the next row is one less than the
        // smallest, and the inode row is 2^64, one past the unsigned range.
        QTest::newRow("a time past 64 bits") << u"12:9223372036854775808:4:5"_s;
        QTest::newRow("a time below 64 bits") << u"12:-9223372036854775809:4:5"_s;
        QTest::newRow("an inode past 64 bits") << u"12:3:4:18446744073709551616"_s;
        QTest::newRow("empty") << QString();
    }
    void stampTextsThatAreNone()
    {
        QFETCH(QString, text);
        QCOMPARE(FileStamp::fromText(text), std::optional<FileStamp>());
    }

    void onlyRegularFilesHaveStamps()
    {
        Vault vault;
        writeTestFile(vault.path(u"a.md"_s), "abc");
        QCOMPARE(fileStampOf(vault.path(u"a.md"_s))->size, 3);
        QVERIFY(!fileStampOf(vault.path(u"missing.md"_s)));
        QVERIFY(!fileStampOf(vault.root()));
        // Opening a pipe for reading blocks until something opens it to write, so a pipe must not
        // pass for a file with contents.
        QVERIFY(mkfifo(QFile::encodeName(vault.path(u"pipe.md"_s)).constData(), 0600) == 0);
        QVERIFY(!fileStampOf(vault.path(u"pipe.md"_s)));
    }

    // A reader that opens each folder once answers as fileStampOf does, path
    // after path, through folders, links, missing files and folders that are
    // no folders; a file changed between two passes shows in the next one.
    void aStampReaderAnswersAsFileStampOf()
    {
        Vault vault;
        QDir().mkpath(vault.path(u"01_正文卷"_s));
        QDir().mkpath(vault.path(u"02_第二卷"_s));
        writeTestFile(vault.path(u"01_正文卷/第1章.md"_s), "一");
        writeTestFile(vault.path(u"01_正文卷/第2章.md"_s), "二二");
        writeTestFile(vault.path(u"02_第二卷/第3章.md"_s), "三三三");
        writeTestFile(vault.path(u"plain.md"_s), "x");
        QVERIFY(QFile::link(vault.path(u"02_第二卷/第3章.md"_s), vault.path(u"01_正文卷/link.md"_s)));
        QVERIFY(QFile::link(vault.path(u"02_第二卷"_s), vault.path(u"linked-folder"_s)));
        QVERIFY(mkfifo(QFile::encodeName(vault.path(u"01_正文卷/pipe.md"_s)).constData(), 0600) == 0);
        // The order goes from one folder to another and back, so a reader that keeps a folder open
        // has to notice the switch. The list also has a folder that doesn't exist, a file used as
        // a folder, a folder with and without a trailing slash, and the root.
        const QStringList paths = {
            vault.path(u"01_正文卷/第1章.md"_s),     vault.path(u"01_正文卷/第2章.md"_s),
            vault.path(u"01_正文卷/link.md"_s),      vault.path(u"01_正文卷/pipe.md"_s),
            vault.path(u"01_正文卷/missing.md"_s),   vault.path(u"02_第二卷/第3章.md"_s),
            vault.path(u"01_正文卷/第1章.md"_s),     vault.path(u"missing-folder/第1章.md"_s),
            vault.path(u"plain.md/第1章.md"_s),      vault.path(u"linked-folder/第3章.md"_s),
            vault.path(u"02_第二卷"_s),              vault.path(u"02_第二卷/"_s),
            vault.path(u"plain.md"_s),               u"/"_s,
        };
        // Gives the first path on which the two disagree, so a failure prints it; an empty string
        // means they agree throughout.
        const auto pass = [&paths] {
            FileStampReader reader;
            for (const QString &path : paths) {
                if (reader.stampOf(path) != fileStampOf(path))
                    return path;
            }
            return QString();
        };
        QCOMPARE(pass(), QString());
        // Two empty answers would agree as well, so these lines make sure that a plain file and
        // one behind a linked folder do have stamps.
        QVERIFY(fileStampOf(paths.at(0)));
        QVERIFY(fileStampOf(paths.at(9)));
        writeTestFile(vault.path(u"02_第二卷/第3章.md"_s), "改过的第三章");
        QCOMPARE(pass(), QString());
        FileStampReader reader;
        QCOMPARE(reader.stampOf(paths.at(5))->size, qint64(QByteArray("改过的第三章").size()));
    }

    // Each edit that leaves a file different gives another stamp, even with
    // its size and modification time as they were.
    void aChangedFileIsReadAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("unchanged") << u""_s;
        QTest::newRow("same size, modification time set back") << u"edit"_s;
        QTest::newRow("replaced by another file") << u"replace"_s;
        QTest::newRow("deleted") << u"delete"_s;
    }
    void aChangedFileIsReadAgain()
    {
        QFETCH(QString, change);
        Vault vault;
        const QString file = vault.path(u"第1章.md"_s);
        writeTestFile(file, "甲乙丙");
        QVERIFY(waitUntilSettled(file));
        auto cache = FileContentCache::forVault(vault.root());
        int reads = 0;
        // Counts its calls, which shows whether the cache answered by itself. Empty bytes, as
        // after the deletion, give no result.
        const auto read = [&]() -> std::optional<QString> {
            ++reads;
            const QByteArray bytes = readTestFile(file);
            return bytes.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(bytes));
        };
        QCOMPARE(cache->value(u"第1章.md"_s, file, FileContentCache::kContentDigest, read), u"甲乙丙"_s);
        QCOMPARE(cache->value(u"第1章.md"_s, file, FileContentCache::kContentDigest, read), u"甲乙丙"_s);
        QCOMPARE(reads, 1);

        const timespec modified = modifiedTimeOf(file);
        QString expected = u"甲乙丙"_s;
        if (change == u"edit") {
            QFile edit(file);
            QVERIFY(edit.open(QIODevice::ReadWrite));
            // Writes 9 bytes over the 9 there: 丁 takes the place of 甲 and the size stays.
            edit.write("丁乙丙");
            edit.close();
            // Sets back the modification time alone. The system moves the inode change time on
            // with the write and with this call, and a program can't set it back this way, so the
            // stamp still differs.
            QVERIFY(setModifiedTime(file, modified));
            expected = u"丁乙丙"_s;
        } else if (change == u"replace") {
            const QString other = vault.path(u"其他.md"_s);
            writeTestFile(other, "戊乙丙");
            QVERIFY(setModifiedTime(other, modified));
            // ::rename puts the new file over the old name, which QFile::rename refuses to do.
            // Size and modification time match the old file; the inode is another.
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()) == 0);
            expected = u"戊乙丙"_s;
        } else if (change == u"delete") {
            QVERIFY(QFile::remove(file));
            expected.clear();
        }
        const std::optional<QString> value = cache->value(u"第1章.md"_s, file, FileContentCache::kContentDigest, read);
        QCOMPARE(value.value_or(QString()), expected);
        // The first value() read once. An unchanged file adds nothing and a change adds one read;
        // for a deleted file, too, read is called instead of the old result being given.
        QCOMPARE(reads, change.isEmpty() ? 1 : 2);
    }

    void aFileChangedJustNowIsNotKept()
    {
        Vault vault;
        const QString file = vault.path(u"a.md"_s);
        writeTestFile(file, "x");
        auto cache = FileContentCache::forVault(vault.root());
        int reads = 0;
        const auto read = [&]() -> std::optional<QString> {
            ++reads;
            return u"x"_s;
        };
        if (fileStampOf(file)->isSettled())
            QSKIP("the machine took too long to get here");
        cache->value(u"a.md"_s, file, FileContentCache::kContentDigest, read);
        cache->value(u"a.md"_s, file, FileContentCache::kContentDigest, read);
        // Two quick writes can leave a file with the same times, so a stamp this young proves
        // little and both calls read.
        QCOMPARE(reads, 2);
        // Nothing learnt, nothing written.
        QVERIFY(cache->saveIfChanged());
        QVERIFY(!QFileInfo::exists(cache->filePath()));
    }

    void keptResultsSurviveInTheFileAndADamagedFileIsAnEmptyCache_data()
    {
        QTest::addColumn<QByteArray>("damage"); // empty: the file as written
        QTest::newRow("file as written") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{ \"files\": {");
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe{}", 4);
        QTest::newRow("wrong shape") << QByteArray("[1, 2]");
        QTest::newRow("another version") << QByteArray("{\"files\": {}, \"notes\": {}, \"version\": 999}");
        QTest::newRow("bad stamp") << QByteArray(
            "{\"files\": {\"a.md\": {\"results\": {\"digest\": \"old\"}, \"stamp\": \"x\"}}, \"notes\": "
            "{}, \"version\": 1}");
        // The version fits here, so the stamp x is what turns the file down; the row above can be
        // refused for its version alone.
        QTest::newRow("bad stamp, this version")
            << QByteArray("{\"files\": {\"a.md\": {\"results\": {\"digest\": \"old\"}, \"stamp\": \"x\"}}, \"notes\": "
                          "{}, \"version\": 2}");
        // One record of another shape makes the whole file an empty cache, its notes included.
        QTest::newRow("result not text") << QByteArray(
            "{\"files\": {\"a.md\": {\"results\": {\"digest\": 5}, \"stamp\": \"1:2:3:4\"}}, \"notes\": "
            "{\"chapterIndexSource\": \"abc\"}, \"version\": 2}");
        QTest::newRow("files not an object")
            << QByteArray("{\"files\": [], \"notes\": {\"chapterIndexSource\": \"abc\"}, \"version\": 2}");
    }
    void keptResultsSurviveInTheFileAndADamagedFileIsAnEmptyCache()
    {
        QFETCH(QByteArray, damage);
        Vault vault;
        const QString file = vault.path(u"a.md"_s);
        int reads = 0;
        const auto read = [&]() -> std::optional<QString> {
            ++reads;
            return u"digest-of-x"_s;
        };
        QVERIFY(saveOneDigestAndANote(vault, file, read));
        const QString cacheFile = vault.path(u".norvelle/file_cache.json"_s);
        QVERIFY(QJsonDocument::fromJson(readTestFile(cacheFile)).isObject());
        if (!damage.isEmpty())
            writeTestFile(cacheFile, damage);
        // Drops the cache in memory, so the next forVault has to load what is on disk.
        FileContentCache::forgetVault(vault.root());

        auto cache = FileContentCache::forVault(vault.root());
        QCOMPARE(cache->value(u"a.md"_s, file, FileContentCache::kContentDigest, read), u"digest-of-x"_s);
        // One read came from saving. A cache loaded whole adds none, and a damaged one has lost
        // the digest and reads again.
        QCOMPARE(reads, damage.isEmpty() ? 1 : 2);
        QCOMPARE(cache->note(u"chapterIndexSource"_s).has_value(), damage.isEmpty());
        // A damaged cache is replaced in place, never kept aside.
        QVERIFY(cache->saveIfChanged());
        QVERIFY(QJsonDocument::fromJson(readTestFile(cacheFile)).isObject());
        QCOMPARE(QDir(vault.path(u".norvelle"_s)).entryList(QDir::Files), QStringList{u"file_cache.json"_s});
    }

    // Forms this version never writes but the document reader takes: the
    // cache is kept all the same.
    void formsOtherThanTheWritersKeepTheCache_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("version as a decimal") << QByteArray("\"version\": 2") << QByteArray("\"version\": 2.0");
        QTest::newRow("another key in a record") << QByteArray("\"stamp\":") << QByteArray("\"seen\": 1, \"stamp\":");
        QTest::newRow("another key at the top") << QByteArray("\"notes\":") << QByteArray("\"later\": [], \"notes\":");
        QTest::newRow("escaped path") << QByteArray("\"a.md\"") << QByteArray("\"a\\u002emd\"");
    }
    void formsOtherThanTheWritersKeepTheCache()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        Vault vault;
        const QString file = vault.path(u"a.md"_s);
        int reads = 0;
        const auto read = [&]() -> std::optional<QString> {
            ++reads;
            return u"digest-of-x"_s;
        };
        QVERIFY(saveOneDigestAndANote(vault, file, read));
        QByteArray bytes = readTestFile(vault.path(u".norvelle/file_cache.json"_s));
        // The text must occur exactly once: with no match the file would stay unaltered and the
        // row would test nothing.
        QCOMPARE(bytes.count(from), 1);
        writeTestFile(vault.path(u".norvelle/file_cache.json"_s), bytes.replace(from, to));
        FileContentCache::forgetVault(vault.root());

        auto cache = FileContentCache::forVault(vault.root());
        QCOMPARE(cache->value(u"a.md"_s, file, FileContentCache::kContentDigest, read), u"digest-of-x"_s);
        QCOMPARE(reads, 1);
        QCOMPARE(cache->note(u"chapterIndexSource"_s), u"abc"_s);
    }

    void filesNobodyAskedForAreLeftOutOfTheNextWrite()
    {
        Vault vault;
        writeTestFile(vault.path(u"a.md"_s), "a");
        writeTestFile(vault.path(u"b.md"_s), "b");
        // b.md was written last, so once it is settled a.md is too.
        QVERIFY(waitUntilSettled(vault.path(u"b.md"_s)));
        const auto constant = [] { return std::optional<QString>(u"1"_s); };
        {
            auto cache = FileContentCache::forVault(vault.root());
            cache->value(u"a.md"_s, vault.path(u"a.md"_s), FileContentCache::kOutlineAuthorityScore, constant);
            cache->value(u"b.md"_s, vault.path(u"b.md"_s), FileContentCache::kOutlineAuthorityScore, constant);
            QVERIFY(cache->saveIfChanged());
        }
        FileContentCache::forgetVault(vault.root());
        QVERIFY(QFile::remove(vault.path(u"b.md"_s)));
        auto cache = FileContentCache::forVault(vault.root());
        // Asks for a kind not kept yet, so there is something new to save; b.md is not asked for
        // in this run and falls out of the file.
        cache->value(u"a.md"_s, vault.path(u"a.md"_s), FileContentCache::kOutlineContentScore, constant);
        QVERIFY(cache->saveIfChanged());
        const QByteArray stored = readTestFile(cache->filePath());
        QVERIFY(stored.contains("\"a.md\""));
        QVERIFY(!stored.contains("\"b.md\""));
    }

    // A save early in a run leaves out the files nobody asked for yet; one
    // asked for after it (by a later job of the same run, in any way) is in
    // the file again after the next save, so the next launch need not read
    // it. After a save that asked nothing new, nothing is written.
    void aFileAskedForAfterASaveIsWrittenAgain_data()
    {
        QTest::addColumn<QString>("ask");
        QTest::newRow("value") << u"value"_s;
        QTest::newRow("kept result") << u"kept result"_s;
        QTest::newRow("kept results") << u"kept results"_s;
        QTest::newRow("stored again, same result") << u"store"_s;
    }
    void aFileAskedForAfterASaveIsWrittenAgain()
    {
        QFETCH(QString, ask);
        Vault vault;
        const QString a = vault.path(u"a.md"_s);
        const QString b = vault.path(u"b.md"_s);
        writeTestFile(a, "a");
        writeTestFile(b, "b");
        QVERIFY(waitUntilSettled(b));
        const QStringView kind = FileContentCache::kOutlineAuthorityScore;
        int reads = 0;
        const auto read = [&reads] {
            ++reads;
            return std::optional<QString>(u"1"_s);
        };
        {
            auto cache = FileContentCache::forVault(vault.root());
            cache->value(u"a.md"_s, a, kind, read);
            cache->value(u"b.md"_s, b, kind, read);
            QVERIFY(cache->saveIfChanged());
        }
        FileContentCache::forgetVault(vault.root());

        auto cache = FileContentCache::forVault(vault.root());
        // A new kind for a.md makes this save write, and b.md, not asked for yet, is left out.
        cache->value(u"a.md"_s, a, FileContentCache::kOutlineContentScore, read);
        QVERIFY(cache->saveIfChanged());
        QVERIFY(!readTestFile(cache->filePath()).contains("\"b.md\""));
        const QString saved = fileStampTextOf(cache->filePath());
        QCOMPARE(cache->value(u"a.md"_s, a, kind, read), u"1"_s);
        QVERIFY(cache->saveIfChanged());
        // An equal stamp text shows that the cache file was not written again, not even with the
        // same contents.
        QCOMPARE(fileStampTextOf(cache->filePath()), saved);

        reads = 0;
        const FileStamp stamp = *fileStampOf(b);
        // Four ways to ask, and each has to mark b.md as in use. None may call read, since the
        // result loaded from disk is still held after the save that left it out.
        if (ask == u"value")
            QCOMPARE(cache->value(u"b.md"_s, b, kind, read), u"1"_s);
        else if (ask == u"kept result")
            QCOMPARE(cache->keptResult(u"b.md"_s, stamp, kind), u"1"_s);
        else if (ask == u"kept results")
            QCOMPARE(cache->keptResults({{u"b.md"_s, stamp}}, kind).value(0), u"1"_s);
        else
            cache->store(u"b.md"_s, stamp, kind, u"1"_s);
        QCOMPARE(reads, 0);
        QVERIFY(cache->saveIfChanged());

        FileContentCache::forgetVault(vault.root());
        // A new load proves it: had b.md stayed out of the file, value() would have called read.
        QCOMPARE(FileContentCache::forVault(vault.root())->value(u"b.md"_s, b, kind, read), u"1"_s);
        QCOMPARE(reads, 0);
    }

    // The first load lands a write of the cache file still on its way and
    // delivers the writes' reports; a report that asks for the cache being
    // loaded gets one (the run went on rather than waiting on itself), and
    // it is the one the load returns.
    void aReportDuringTheFirstLoadMayAskForTheCache()
    {
        Vault vault;
        const QString file = vault.root() + u"/.norvelle/file_cache.json"_s;
        std::shared_ptr<FileContentCache> askedInReport;
        BackgroundWriter::replaceStore(file, QByteArray("{}"), this, [&](const BackgroundWriter::Outcome &) {
            askedInReport = FileContentCache::forVault(vault.root());
        });
        const std::shared_ptr<FileContentCache> loaded = FileContentCache::forVault(vault.root());
        // No event loop runs between the two calls above, so a filled pointer means the report was
        // delivered inside forVault.
        QVERIFY(askedInReport);
        QCOMPARE(askedInReport.get(), loaded.get());
        QCOMPARE(FileContentCache::forVault(vault.root()).get(), loaded.get());
    }

    // A thread that asks for a cache another thread is reading waits for
    // that read: the file is read once (the open reads it on the pool while
    // the main thread lists the tree, then asks for it).
    void aCacheBeingReadIsWaitedForNotReadTwice()
    {
        Vault vault;
        const QString file = vault.path(u".norvelle/file_cache.json"_s);
        // The cache file's first write is held on the writer thread: a read
        // lands it first, so each reader stops there until it is let go.
        // Its megabyte (not a cache this version reads) shows in the bytes
        // the process reads once for each read of it.
        constexpr qint64 kFileBytes = 1 << 20;
        // encoding tells that the writer thread has reached the encoder; letGo holds it there.
        QSemaphore encoding;
        QSemaphore letGo;
        BackgroundWriter::replaceStoreEncoded(
            file,
            [&]() -> Result<QByteArray> {
                encoding.release();
                letGo.acquire();
                return QByteArray(kFileBytes, ' ');
            },
            this, {});
        // Until the writer is inside the encoder a reader might not be held up, so no thread
        // starts before this.
        encoding.acquire();

        // What the threads refer to is declared before the guard, and so outlives its clean-up.
        std::shared_ptr<FileContentCache> first;
        std::shared_ptr<FileContentCache> second;
        std::atomic<pid_t> firstThread{0};
        std::atomic<pid_t> secondThread{0};
        std::thread reader;
        std::thread asker;
        // Whatever fails below, the writer and both threads are let go.
        const auto end = qScopeGuard([&] {
            // Letting go comes before joining: both threads may be waiting on the held write, and
            // join() would then wait with them for good. The joins matter after a failed check
            // too, since destroying a joinable std::thread ends the process.
            if (letGo.available() == 0)
                letGo.release();
            if (reader.joinable())
                reader.join();
            if (asker.joinable())
                asker.join();
            // The encoder refers to the semaphores on this stack, so pending writes are finished
            // before they go.
            BackgroundWriter::flushAll();
        });
        const qint64 readBefore = bytesReadByProcess();
        reader = std::thread([&] {
            // /proc lists threads by this kernel id, which std::thread::id doesn't promise to
            // give.
            firstThread = ::gettid();
            first = FileContentCache::forVault(vault.root());
        });
        // Asleep is taken to mean that the reader has reached the held write, so the asker started
        // next comes second.
        QTRY_VERIFY(threadAsleep(firstThread));
        asker = std::thread([&] {
            secondThread = ::gettid();
            second = FileContentCache::forVault(vault.root());
        });
        // Waiting here makes the two requests overlap; let go earlier, the first load could be
        // over before the second began.
        QTRY_VERIFY(threadAsleep(secondThread));
        letGo.release();
        reader.join();
        asker.join();

        QVERIFY(first);
        QCOMPARE(second.get(), first.get());
        const qint64 read = bytesReadByProcess() - readBefore;
        // One read is 1,048,576 bytes and the bound is 1,572,864, which leaves half a megabyte for
        // other reads such as those of /proc. Two reads would be at least 2,097,152.
        QVERIFY2(read >= kFileBytes && read < kFileBytes * 3 / 2, qPrintable(QString::number(read)));
    }

    void noFolderNoWrite()
    {
        // A plain temporary folder, as Vault would make the very folder this test needs to be
        // absent.
        QTemporaryDir dir;
        const QString root = QDir::cleanPath(dir.path());
        writeTestFile(root + u"/a.md"_s, "a");
        auto cache = FileContentCache::forVault(root);
        cache->store(u"a.md"_s, *fileStampOf(root + u"/a.md"_s), FileContentCache::kContentDigest, u"d"_s);
        // Having nowhere to write is not a failure, and the folder is not made on the way.
        QVERIFY(cache->saveIfChanged());
        QVERIFY(!QFileInfo::exists(root + u"/.norvelle"_s));
        FileContentCache::forgetVault(root);
    }
};

QTEST_GUILESS_MAIN(TestFileContentCache)
#include "tst_file_content_cache.moc"
