/*
 * Exercises how a vault keeps earlier texts of its files: taking snapshots, naming and indexing
 * them, dropping the oldest, repairing after a kill, listing, restoring and backing up before an
 * overwrite. Most cases build a throwaway vault on disk, start the app model on it, act through
 * the history topic, and then check the disk and the stored index as well as the model. Copies
 * live in one folder per file, and a JSON index names them; much of the checking is that the two
 * agree or that a mismatch loses nothing. Where names or order depend on time, a clock override is
 * installed before the first snapshot is taken.
 */
#include <algorithm>
#include <ctime>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "support/FileTimes.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/SnapshotRecords.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The millisecond part is not zero, so it shows in names: this instant is written
// 20250601-093015-123 in file names and createdAt, and 2025-06-01 09:30 in dateText.
const QDateTime kNow(QDate(2025, 6, 1), QTime(9, 30, 15, 123));

// A clock that moves on one millisecond per reading.
struct TickingClock {
    // Declared before the override because the override's function reads it. That function holds a
    // pointer to this object, so a TickingClock has to stay where it was constructed. The value is
    // handed out before it advances, so the first reading is kNow itself and the second is one
    // millisecond later.
    QDateTime next = kNow;
    Clock::Override override{[this] {
        const QDateTime now = next;
        next = next.addMSecs(1);
        return now;
    }};
};

// A vault with one chapter, opened at start-up, under `parent`.
struct Vault {
    explicit Vault(const QString &parent)
        : root(QDir(parent).filePath(u"长夜"_s))
        , chapter(QDir(root).filePath(u"01_正文卷/第1章 雨夜.md"_s))
    {
        // The chapter is written before the app starts, since the start-up opens the vault folder
        // named in the preferences, and in most cases nothing else has created that folder yet.
        writeTestFile(chapter, "# 第1章 雨夜\n\n雨下了一夜。\n");
        // The cases open their files themselves: the start-up opens none.
        app = std::make_unique<TestApp>([this](PreferenceStore &p) {
            p.setValue(u"tovi.projectRoot"_s, root);
            p.setValue(u"tovi.openLastFileOnLaunch"_s, false);
        });
    }
    AppModel &model() { return app->model(); }
    HistoryTopic &history() { return app->model().history(); }
    QString index() const { return ProjectVaultPaths(root).fileSnapshotIndexFile(); }
    // Parses the file again on every call, so a check sees what was saved and not a list the model
    // holds in memory.
    FileSnapshotIndex storedIndex() const { return readJsonStore<FileSnapshotIndex>(index()).value; }
    // Sets the editor's file and text directly instead of loading the file. The text can therefore
    // differ from what is on disk, which lets the restore cases tell the editor's text, the file
    // and the snapshot apart.
    void open(const QString &file, const QString &text)
    {
        model().editor().selectedURL = file;
        model().editor().editorText = text;
    }

    // The order of these members matters: chapter is built from root, and the start-up preferences
    // read root as well. The app comes last, so it is destroyed while the paths are still alive.
    QString root;
    QString chapter;
    std::unique_ptr<TestApp> app;
};

// Works out the expected folder independently of the store: the file's base name, an underscore
// and the first 12 hex digits of the SHA-256 of the vault-relative path. Hashing the whole path
// keeps files of the same name in different folders apart. Characters that the store strips from
// names are not handled here, so this fits only paths without them.
QString snapshotFolderOf(const QString &root, const QString &relativePath)
{
    return QDir(ProjectVaultPaths(root).fileSnapshotsFolder())
        .filePath(QFileInfo(relativePath).completeBaseName() + u'_' + Hashing::sha256Hex(relativePath).left(12));
}

} // namespace

// Qt Test runs each private slot as a case, and a slot ending in _data supplies the rows for the
// slot of the same name. The cases share no members: each one builds its own temporary or scratch
// folder, so they do not depend on the order they run in.
class TestFileSnapshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void snapshotKeepsTheTextAndRecordsIt()
    {
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        Vault vault(parent.path());
        // Read after the start-up, so the check at the end counts just the step made by this one
        // snapshot.
        const int revision = vault.history().snapshotRevision();
        const QString text = u"  他停下。e\u0301👍🏽\n"_s; // untrimmed; combining mark and emoji count as one each

        auto taken = vault.history().snapshotFile(vault.chapter, text, u"应用 AI 审阅前"_s, u"ai-review"_s);
        QVERIFY(taken);
        const QString relative = u"01_正文卷/第1章 雨夜.md"_s;
        const QString expected = QDir(snapshotFolderOf(vault.root, relative))
                                     .filePath(u"20250601-093015-123_应用 AI 审阅前.md"_s);
        QCOMPARE(*taken, expected);
        // Compares bytes, so the leading spaces, the trailing newline and the decomposed accent
        // all have to survive unchanged.
        QCOMPARE(readTestFile(expected), text.toUtf8());

        // Reads the index back from disk: the record has to be saved by the time snapshotFile
        // returns.
        const FileSnapshotIndex index = vault.storedIndex();
        QCOMPARE(index.schemaVersion, 1);
        QCOMPARE(index.updatedAt, u"2025-06-01 09:30"_s);
        QCOMPARE(index.records.size(), 1);
        const FileSnapshotRecord &r = index.records.first();
        // The id is an upper-case UUID without braces.
        QVERIFY(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s).match(r.id).hasMatch());
        QCOMPARE(r.createdAt, u"20250601-093015-123"_s);
        // The file name begins with createdAt. That shared prefix is what lets a copy without a
        // record get its time back from its name alone.
        QVERIFY(QFileInfo(expected).fileName().startsWith(r.createdAt));
        QCOMPARE(r.dateText, u"2025-06-01 09:30"_s);
        QCOMPARE(r.originalRelativePath, relative);
        QCOMPARE(r.originalFileName, u"第1章 雨夜.md"_s);
        QCOMPARE(r.snapshotRelativePath, vault.model().vault().vaultRelativePath(expected));
        QCOMPARE(r.reason, u"应用 AI 审阅前"_s);
        QCOMPARE(r.source, u"ai-review"_s);
        // Counts UTF-8 bytes: 2 for the spaces, 12 for the four Chinese characters, 1 for the
        // letter e, 2 for the combining mark, 8 for the emoji with its skin tone and 1 for the
        // newline, 26 in all.
        QCOMPARE(r.byteCount, text.toUtf8().size());
        // Counts what a reader sees as characters: 2 spaces, 4 Chinese characters, 1 accented e, 1
        // emoji and 1 newline make 9, against 26 bytes.
        QCOMPARE(r.characterCount, 9);
        QCOMPARE(r.contentHash, Hashing::sha256Hex(text));
        QCOMPARE(vault.history().snapshotRevision(), revision + 1);
    }

    // Text made of nothing but whitespace, the ideographic space U+3000 included, is not worth a
    // copy. The call still succeeds and returns an empty path, so callers have to tell three
    // results apart: an error, an empty path and a real one. Not even the snapshot folder is
    // created.
    void blankTextKeepsNothing()
    {
        QTemporaryDir parent;
        Vault vault(parent.path());
        auto taken = vault.history().snapshotFile(vault.chapter, u" \n\t\u3000\r\n"_s, u"定稿前"_s, u"chapter-finalization"_s);
        QVERIFY(taken);
        QVERIFY(taken->isEmpty());
        QVERIFY(!QFileInfo::exists(ProjectVaultPaths(vault.root).fileSnapshotsFolder()));
    }

    void namesOfSnapshotFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("folderBase");
        QTest::addColumn<QString>("fileName");
        // Slashes, colons, asterisks and question marks are dropped from names. If nothing is left
        // of the reason, 快照 takes its place; if nothing is left of the file's base name, the
        // folder is called document.
        QTest::newRow("reason made of removed characters") << u"01_正文卷/第2章.md"_s << u"/:*?"_s << u"第2章"_s
                                                          << u"20250601-093015-123_快照.md"_s;
        QTest::newRow("file name made of removed characters") << u"01_正文卷/?*.md"_s << u"定稿前"_s << u"document"_s
                                                             << u"20250601-093015-123_定稿前.md"_s;
        // A file without an extension gets .txt for its copy, while other copies keep the
        // extension of their file.
        QTest::newRow("no extension") << u"README"_s << u"覆盖前"_s << u"README"_s << u"20250601-093015-123_覆盖前.txt"_s;
        QTest::newRow("reason with slashes") << u"a/b.typ"_s << u"AI/选区:替换"_s << u"b"_s
                                             << u"20250601-093015-123_AI选区替换.typ"_s;
    }
    void namesOfSnapshotFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QFETCH(QString, folderBase);
        QFETCH(QString, fileName);
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        Vault vault(parent.path());
        // These files do not exist on disk. The text to keep is passed in, so a snapshot needs no
        // file behind the path.
        auto taken = vault.history().snapshotFile(QDir(vault.root).filePath(file), u"文本"_s, reason, u"x"_s);
        QVERIFY(taken);
        QCOMPARE(QFileInfo(*taken).fileName(), fileName);
        // The hash covers the path as it was given, before any characters are stripped. Two files
        // whose names both shrink to document would still get different folders.
        QCOMPARE(QFileInfo(*taken).dir().dirName(), folderBase + u'_' + Hashing::sha256Hex(file).left(12));
    }

    // With the clock standing still, two snapshots of one file want the same name, and the second
    // gets _2 instead of replacing the first. A file of the same name in another folder does not
    // collide, because its snapshot folder differs by the path hash.
    void sameMillisecondAndSameNameInOtherFolders()
    {
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        Vault vault(parent.path());
        const QString other = QDir(vault.root).filePath(u"02_第二卷/第1章 雨夜.md"_s);
        auto first = vault.history().snapshotFile(vault.chapter, u"一"_s, u"定稿前"_s, u"chapter-finalization"_s);
        auto second = vault.history().snapshotFile(vault.chapter, u"一"_s, u"定稿前"_s, u"chapter-finalization"_s);
        auto elsewhere = vault.history().snapshotFile(other, u"一"_s, u"定稿前"_s, u"chapter-finalization"_s);
        QCOMPARE(QFileInfo(*first).fileName(), u"20250601-093015-123_定稿前.md"_s);
        QCOMPARE(QFileInfo(*second).fileName(), u"20250601-093015-123_定稿前_2.md"_s);
        QVERIFY(QFileInfo(*elsewhere).dir() != QFileInfo(*first).dir());
        // Identical texts are not merged.
        QCOMPARE(vault.storedIndex().records.size(), 3);
    }

    void fiftyFirstSnapshotOfAFileDropsItsOldest()
    {
        // The clock has to move here: with a fixed time all the snapshots would share one
        // createdAt, and there would be no oldest one to drop.
        TickingClock clock;
        QTemporaryDir parent;
        Vault vault(parent.path());
        const QString other = QDir(vault.root).filePath(u"01_正文卷/第2章.md"_s);
        // Taken first, so it is the oldest record in the vault. It has to survive, which shows
        // that the limit of 50 is counted per file and not over the whole index.
        QVERIFY(vault.history().snapshotFile(other, u"别章"_s, u"定稿前"_s, u"chapter-finalization"_s));
        QStringList paths;
        for (int i = 0; i < 51; ++i)
            paths.append(*vault.history().snapshotFile(vault.chapter, u"第%1版"_s.arg(i), u"AI"_s, u"ai-review"_s));
        const FileSnapshotIndex index = vault.storedIndex();
        // 1 snapshot of the other file plus 51 of the chapter make 52, and the chapter's oldest is
        // dropped, leaving 51.
        QCOMPARE(index.records.size(), 51);
        // Dropping a record also deletes its copy. The second oldest still exists, so exactly one
        // was taken from the old end.
        QVERIFY(!QFileInfo::exists(paths.first()));
        QVERIFY(QFileInfo::exists(paths[1]));
        // The index is kept newest first: the last snapshot taken heads the list and the other
        // file's early one closes it.
        QCOMPARE(index.records.first().snapshotRelativePath, vault.model().vault().vaultRelativePath(paths.last()));
        QCOMPARE(index.records.last().originalRelativePath, u"01_正文卷/第2章.md"_s);
        // createdAt has a fixed width with the largest unit first, so comparing the strings
        // compares the times.
        for (qsizetype i = 1; i < index.records.size(); ++i)
            QVERIFY(index.records[i - 1].createdAt >= index.records[i].createdAt);
    }

    void snapshot1201DropsTheOldestOfTheVault()
    {
        TickingClock clock;
        QTemporaryDir parent;
        Vault vault(parent.path());
        // 1200 snapshots of 24 files, the oldest first written.
        FileSnapshotIndex index;
        QString oldestPath;
        // 24 files with 50 snapshots each fill the vault's limit of 1200 exactly and leave every
        // file at, not over, its own limit of 50. The snapshot added below belongs to a 25th file,
        // so only the limit for the whole vault can cause a removal.
        for (int file = 0; file < 24; ++file) {
            for (int n = 0; n < 50; ++n) {
                FileSnapshotRecord r;
                r.id = u"ID-%1-%2"_s.arg(file).arg(n);
                // The last group runs from 0000 for file 0, n 0 to 1199 for file 23, n 49. The
                // padding to four digits keeps string order equal to the order of writing.
                r.createdAt = u"20240101-000000-%1"_s.arg(file * 50 + n, 4, 10, QChar(u'0'));
                r.originalRelativePath = u"卷/第%1章.md"_s.arg(file);
                r.snapshotRelativePath = u".norvelle/file_snapshots/f%1/%2.md"_s.arg(file).arg(n);
                writeTestFile(QDir(vault.root).filePath(r.snapshotRelativePath), "x");
                if (file == 0 && n == 0)
                    oldestPath = QDir(vault.root).filePath(r.snapshotRelativePath);
                // Prepending gives the newest-first order that the index has on disk.
                index.records.prepend(r);
            }
        }
        // Replaces the index behind the running app. The next snapshot has to add to these records
        // and not to an older list in memory.
        QVERIFY(writeJSONFile(index, vault.index()));
        QVERIFY(vault.history().snapshotFile(vault.chapter, u"新"_s, u"AI"_s, u"ai-review"_s));
        const FileSnapshotIndex after = vault.storedIndex();
        // 1200 records plus the new one, less the oldest, is 1200 again. Both the record ID-0-0
        // and its copy on disk have to be gone.
        QCOMPARE(after.records.size(), 1200);
        QVERIFY(!QFileInfo::exists(oldestPath));
        QVERIFY(std::none_of(after.records.begin(), after.records.end(),
                             [](const FileSnapshotRecord &r) { return r.id == u"ID-0-0"_s; }));
        QCOMPARE(after.records.first().originalRelativePath, u"01_正文卷/第1章 雨夜.md"_s);
    }

    // The index is a plain file, so the paths in it can be wrong. Removing a record over the limit
    // may delete a file only when its path lies inside the snapshot folder.
    void pruningNeverDeletesOutsideTheSnapshotFolder()
    {
        QTemporaryDir parent;
        Vault vault(parent.path());
        const QString precious = QDir(parent.path()).filePath(u"别的书/正文.md"_s);
        writeTestFile(precious, "别人的正文");
        FileSnapshotIndex index;
        for (int n = 0; n < 50; ++n) {
            FileSnapshotRecord r;
            r.createdAt = u"20240101-000000-%1"_s.arg(n, 3, 10, QChar(u'0'));
            r.originalRelativePath = u"01_正文卷/第1章 雨夜.md"_s;
            // The oldest record, the one that will be dropped, climbs out of the vault with ../ to
            // another book. The other 49 name the live chapter, which is inside the vault but not
            // inside the snapshot folder.
            r.snapshotRelativePath = n == 0 ? u"../别的书/正文.md"_s : u"01_正文卷/第1章 雨夜.md"_s;
            index.records.prepend(r);
        }
        QVERIFY(writeJSONFile(index, vault.index()));
        QVERIFY(vault.history().snapshotFile(vault.chapter, u"新"_s, u"AI"_s, u"ai-review"_s));
        // 50 old records and 1 new one are over the per-file limit, so the n = 0 record goes while
        // the file it names stays untouched.
        QCOMPARE(vault.storedIndex().records.size(), 50);
        QCOMPARE(readTestFile(precious), QByteArray("别人的正文"));
        QVERIFY(QFileInfo::exists(vault.chapter));
    }

    // After kills, only what the snapshot store itself left of its package
    // writes goes: the hidden siblings of a write and the packages the
    // index no longer names, once they are old enough. A package the index
    // names, anything of another name, a young entry and a link stay; with
    // a damaged index nothing is removed.
    void leftoversOfSnapshotPackages_data()
    {
        QTest::addColumn<bool>("damagedIndex");
        QTest::newRow("whole index") << false;
        QTest::newRow("damaged index") << true;
    }
    void leftoversOfSnapshotPackages()
    {
        QFETCH(bool, damagedIndex);
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"书"_s);
        const QString folder = snapshotFolderOf(root, u"01_正文卷/第1章.rtfd"_s);
        // A package folder of that name and age; empty when its times could not be set.
        const auto package = [&](const QString &name, int ageSeconds, bool whole = true) {
            const QString path = QDir(folder).filePath(name);
            writeTestFile(path + u"/TXT.rtf"_s, whole ? QByteArray("{\\rtf1\\ansi 正文}") : QByteArray("{\\rt"));
            const timespec old{std::time(nullptr) - ageSeconds, 0};
            return setModifiedTime(path + u"/TXT.rtf"_s, old) && setModifiedTime(path, old) ? path : QString();
        };
        // The only package that the index will name. It is as old as the ones that go, so its
        // record alone is what keeps it.
        const QString indexed = package(u"20250601-093015-123_AI 写入前.rtfd"_s, 3600);
        // A write in progress uses a hidden sibling: a leading dot, the final name, then .tmp- and
        // a UUID.
        const QString staleSibling =
            package(u".20250601-093015-123_AI 写入前.rtfd.tmp-0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F7"_s, 3600);
        const QString pruned = package(u"20250501-080000-000_AI 写入前.rtfd"_s, 3600, false);
        const QString unrecorded = package(u"20250601-100000-001_AI 写入前_2.rtfd"_s, 3600);
        const QString cutOff =
            package(u".20250601-110000-002_AI 写入前.rtfd.tmp-11111111-2222-3333-4444-555555555555"_s, 3600, false);
        // Ten seconds old: a write could have finished just now with its record still to come, so
        // its absence from the index proves nothing yet.
        const QString young = package(u"20250601-120000-003_AI 写入前.rtfd"_s, 10);
        // Old and not in the index, but the name does not begin with a snapshot time, so it counts
        // as something the user put there.
        const QString foreign = package(u"我的封面.rtfd"_s, 3600);
        for (const QString &made : {indexed, staleSibling, pruned, unrecorded, cutOff, young, foreign})
            QVERIFY(!made.isEmpty());
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"TXT.rtf"_s), "{\\rtf1 外面}");
        // The link's name looks like a snapshot package, but it leads out of the vault. The checks
        // at the end need both the link itself and the content behind it intact.
        const QString link = QDir(folder).filePath(u"20250601-130000-004_AI 写入前.rtfd"_s);
        QVERIFY(QFile::link(outside.path(), link));

        FileSnapshotIndex index;
        FileSnapshotRecord record;
        // The path is the only field filled in: it is what ties a package to its record here.
        record.snapshotRelativePath = vaultRelativePath(root, indexed);
        index.records.append(record);
        const QString indexFile = ProjectVaultPaths(root).fileSnapshotIndexFile();
        // With the JSON cut off, a recorded package cannot be told from a forgotten one, so the
        // expected count falls to zero.
        if (damagedIndex)
            writeTestFile(indexFile, "{\"records\": [");
        else
            QVERIFY(writeJSONFile(index, indexFile));

        const int removed = removeSnapshotLeftovers(root);
        // The four are the two hidden siblings, the cut-off package left from pruning and the
        // whole one that was never recorded.
        QCOMPARE(removed, damagedIndex ? 0 : 4);
        for (const QString &kept : {indexed, young, foreign})
            QVERIFY2(QFileInfo::exists(kept + u"/TXT.rtf"_s), qPrintable(kept));
        // One comparison serves both rows: with a whole index these must not exist, and with a
        // damaged one they must all still be there.
        for (const QString &gone : {staleSibling, pruned, unrecorded, cutOff})
            QVERIFY2(QFileInfo::exists(gone) == damagedIndex, qPrintable(gone));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readTestFile(outside.filePath(u"TXT.rtf"_s)), QByteArray("{\\rtf1 外面}"));
    }

    // The vault open removes them too, off the main thread.
    void openingAVaultRemovesSnapshotLeftovers()
    {
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        const QString folder = snapshotFolderOf(root, u"01_正文卷/第1章.rtfd"_s);
        const QString pruned = QDir(folder).filePath(u"20250501-080000-000_AI 写入前.rtfd"_s);
        writeTestFile(pruned + u"/TXT.rtf"_s, "{\\rtf1 旧}");
        // Only the folder's own time is set back here, not that of the file inside it.
        QVERIFY(setModifiedTime(pruned, timespec{std::time(nullptr) - 3600, 0}));
        // The index has to exist and be readable, though it names nothing; as the damaged row
        // above shows, an unreadable one would stop the removal.
        QVERIFY(writeJSONFile(FileSnapshotIndex{}, ProjectVaultPaths(root).fileSnapshotIndexFile()));
        // Everything is laid out before this line because constructing the Vault is what opens it.
        // The root above therefore has to use the same folder name, 长夜, as the Vault does.
        Vault vault(parent.path());
        // The removal runs on another thread, so the check polls with the event loop running
        // instead of looking once.
        QTRY_VERIFY(!QFileInfo::exists(pruned));
    }

    // A snapshot copy is written before its record: a kill between leaves a
    // copy no record names. The next open adopts it into the index (its
    // file told by the folder's other records, or by the folder's name among
    // the vault's files), so the list shows it; nothing is deleted, and a
    // copy whose file is nowhere stays as it is.
    void theNextOpenAdoptsACopyAKillLeft_data()
    {
        QTest::addColumn<bool>("indexed"); // the folder has a record, and the index exists
        QTest::newRow("beside a recorded snapshot") << true;
        QTest::newRow("the vault's first snapshot") << false;
    }
    void theNextOpenAdoptsACopyAKillLeft()
    {
        QFETCH(bool, indexed);
        QTemporaryDir parent;
        QString orphan;
        QString stray;
        {
            // The inner scope ends the first app before the second one starts, so the second is a
            // real new opening of the same vault.
            Vault first(parent.path());
            if (indexed)
                QVERIFY(first.history().snapshotFile(first.chapter, u"甲"_s, u"定稿前"_s, u"chapter-finalization"_s));
            const QString folder = snapshotFolderOf(first.root, u"01_正文卷/第1章 雨夜.md"_s);
            // The name carries everything that can be recovered without a record: the time
            // 20250501-080000-123 and, after the underscore, the reason.
            orphan = QDir(folder).filePath(u"20250501-080000-123_应用 AI 审阅前.md"_s);
            writeTestFile(orphan, "改写前的雨夜");
            // This folder's hash belongs to a path that no file in the vault has, and no record in
            // the folder tells the file either, so the copy cannot be assigned to anything.
            stray = QDir(snapshotFolderOf(first.root, u"01_正文卷/不在了.md"_s)).filePath(u"20250501-080000-000_定稿前.md"_s);
            writeTestFile(stray, "别的");
            // Both copies are dated an hour back, the same age as the old packages in the leftover
            // cases above.
            for (const QString &path : {orphan, stray})
                QVERIFY(setModifiedTime(path, timespec{std::time(nullptr) - 3600, 0}));
        }
        Vault vault(parent.path());
        const QString relative = vaultRelativePath(vault.root, orphan);
        // Reads the stored index anew at each poll, since the adoption happens after the
        // constructor has returned.
        const auto adopted = [&] {
            const FileSnapshotIndex index = vault.storedIndex();
            return std::find_if(index.records.cbegin(), index.records.cend(),
                                [&](const FileSnapshotRecord &r) { return r.snapshotRelativePath == relative; }) !=
                   index.records.cend();
        };
        QTRY_VERIFY(adopted());
        const FileSnapshotIndex index = vault.storedIndex();
        // The stray copy must not add a record: there is the adopted one, plus the earlier
        // snapshot in the row that took one.
        QCOMPARE(index.records.size(), indexed ? 2 : 1);
        // The iterator can be dereferenced without an end check, because the wait above ends the
        // case unless the record is there.
        const FileSnapshotRecord &record = *std::find_if(index.records.cbegin(), index.records.cend(),
                                                         [&](const auto &r) { return r.snapshotRelativePath == relative; });
        QCOMPARE(record.originalRelativePath, u"01_正文卷/第1章 雨夜.md"_s);
        QCOMPARE(record.originalFileName, u"第1章 雨夜.md"_s);
        QCOMPARE(record.createdAt, u"20250501-080000-123"_s);
        // Worked out from the name, not from the file's modification time, which was set to an
        // hour ago.
        QCOMPARE(record.dateText, u"2025-05-01 08:00"_s);
        QCOMPARE(record.reason, u"应用 AI 审阅前"_s);
        QCOMPARE(record.byteCount, qint64(QByteArray("改写前的雨夜").size()));
        // Six Chinese characters of three bytes each: 6 characters here against 18 bytes in
        // byteCount.
        QCOMPARE(record.characterCount, 6);
        QCOMPARE(record.contentHash, Hashing::sha256HexOfBytes("改写前的雨夜"));
        QCOMPARE(vault.history().fileSnapshots(vault.chapter).size(), indexed ? 2 : 1);
        QCOMPARE(readTestFile(orphan), QByteArray("改写前的雨夜"));
        QCOMPARE(readTestFile(stray), QByteArray("别的"));
    }

    void damagedIndexIsKeptAsideAndANewOneStarts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("damaged");
        // COUNT is a placeholder that each variant replaces: a number for the valid record, a
        // quoted string for the one with a wrong type.
        const QByteArray record =
            R"({"id":"A","createdAt":"20240101-000000-000","dateText":"2024-01-01 00:00","originalRelativePath":"01_正文卷/第1章 雨夜.md","originalFileName":"第1章 雨夜.md","snapshotRelativePath":"x.md","reason":"r","source":"ai-review","byteCount":1,"characterCount":COUNT,"contentHash":"h"})";
        QByteArray good = record;
        good.replace("COUNT", "1");
        QByteArray asText = record;
        asText.replace("COUNT", "\"1\"");
        QTest::newRow("invalid JSON") << QByteArray("{\"schemaVersion\": 1, \"records\": [") << true;
        QTest::newRow("count written as text")
            << (R"({"schemaVersion":1,"updatedAt":"","records":[)" + asText + "]}") << true;
        // A known key that is missing counts as damage, while the unknown key in the last row does
        // not. An index with additional fields is therefore read and not thrown out.
        QTest::newRow("without updatedAt") << (R"({"schemaVersion":1,"records":[)" + good + "]}") << true;
        // The length is passed because the bytes contain a NUL, at which a plain C string would
        // end.
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01", 4) << true;
        QTest::newRow("unknown key is fine")
            << (R"({"schemaVersion":1,"updatedAt":"","future":[1],"records":[)" + good + "]}") << false;
    }
    void damagedIndexIsKeptAsideAndANewOneStarts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        Vault vault(parent.path());
        // Written after the start-up, so it is the refresh below that meets the damage and not the
        // opening of the vault.
        writeTestFile(vault.index(), bytes);
        vault.open(vault.chapter, u"正文"_s);
        const int revision = vault.history().snapshotRevision();
        vault.history().refreshFileSnapshots(true);

        const QString kept = QFileInfo(vault.index()).dir().filePath(u"index.corrupt-20250601-093015-123.json"_s);
        QCOMPARE(QFileInfo::exists(kept), damaged);
        if (!damaged) {
            QCOMPARE(vault.history().snapshotStatus(), u"没有找到快照"_s); // its one snapshot file is missing
            return;
        }
        // The damaged bytes are moved aside unchanged. No index exists straight afterwards; the
        // next snapshot writes the new one.
        QCOMPARE(readTestFile(kept), bytes);
        QVERIFY(!QFileInfo::exists(vault.index()));
        QCOMPARE(vault.history().snapshotStatus(), u"快照索引损坏，已保留损坏副本并重建索引"_s);
        QVERIFY(vault.history().snapshots().isEmpty());
        // The revision moves although nothing was added, so whoever watches it learns that the
        // list has changed.
        QVERIFY(vault.history().snapshotRevision() > revision);

        // The new index starts with just this record, and writing it must not touch the copy that
        // was put aside.
        QVERIFY(vault.history().snapshotFile(vault.chapter, u"新"_s, u"AI"_s, u"ai-review"_s));
        QCOMPARE(vault.storedIndex().records.size(), 1);
        QCOMPARE(readTestFile(kept), bytes);
    }

    void listOfTheOpenFile()
    {
        TickingClock clock;
        QTemporaryDir parent;
        Vault vault(parent.path());
        HistoryTopic &history = vault.history();
        auto kept = history.snapshotFile(vault.chapter, u"甲"_s, u"定稿前"_s, u"chapter-finalization"_s);
        auto gone = history.snapshotFile(vault.chapter, u"乙"_s, u"应用 AI 审阅前"_s, u"ai-review"_s);
        // An empty reason and source are accepted. The entry's name then begins with the
        // separator, and its source is shown as 项目快照.
        auto unnamed = history.snapshotFile(vault.chapter, u"丙"_s, QString(), QString());
        QVERIFY(history.snapshotFile(QDir(vault.root).filePath(u"01_正文卷/第2章.md"_s), u"丁"_s, u"x"_s, u"x"_s));
        // The record stays in the index while its copy is gone, and such an entry must not be
        // listed.
        QVERIFY(QFile::remove(*gone));

        const QString folder = QFileInfo(vault.chapter).absolutePath();
        // Older backups sit beside the chapter as its base name, an underscore, more text and
        // .md.bak. The companion outline's backup below also begins with the chapter's base name
        // and an underscore, so it belongs to the same list.
        const QString legacy = QDir(folder).filePath(u"第1章 雨夜_替换主纲要前_20240101_101010.md.bak"_s);
        const QString companion = QDir(folder).filePath(u"第1章 雨夜_细纲_交接写入前_20240102_101010.md.bak"_s);
        writeTestFile(legacy, "旧");
        writeTestFile(companion, "细纲");
        writeTestFile(QDir(folder).filePath(u"第1章 雨夜_细纲.md"_s), "no bak");
        writeTestFile(QDir(folder).filePath(u"第2章_x_20240101_101010.md.bak"_s), "other base");
        writeTestFile(QDir(folder).filePath(u".第1章 雨夜_x.md.bak"_s), "hidden");
        // Neither a link (it could lead out of the vault) nor a folder is a copy.
        writeTestFile(QDir(vault.root).filePath(u"../外部.md"_s), "outside");
        QVERIFY(QFile::link(QDir(vault.root).filePath(u"../外部.md"_s),
                            QDir(folder).filePath(u"第1章 雨夜_链接_20240103_101010.md.bak"_s)));
        QVERIFY(QDir(folder).mkpath(u"第1章 雨夜_目录_20240104_101010.md.bak"_s));
        // Sets this backup's time to match its name. The companion keeps the time it was written
        // at, so this one is the oldest entry and has to come last.
        QFile touched(legacy);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QDateTime(QDate(2024, 1, 1), QTime(10, 10)), QFileDevice::FileModificationTime));
        touched.close();

        // The list of a file that is not open, on the main thread and over a copy of the index.
        QVERIFY(vault.model().editor().selectedURL().isEmpty());
        const QList<FileSnapshot> closed = history.fileSnapshots(vault.chapter);
        // The static overload gets the vault root and an index of its own instead of reading them
        // from the topic. It has to give exactly the same list.
        const QList<FileSnapshot> offThread =
            HistoryTopic::fileSnapshots(vault.root, history.loadFileSnapshotIndex(), vault.chapter);

        vault.open(vault.chapter, u"正文"_s);
        history.refreshFileSnapshots(false);
        const QList<FileSnapshot> list = history.snapshots();
        QCOMPARE(closed, list);
        QCOMPARE(offThread, list);
        QCOMPARE(history.snapshotStatus(), u"已找到 4 个快照：01_正文卷/第1章 雨夜.md"_s);
        // The four are the recorded snapshots 甲 and 丙 and the two .md.bak files. The removed copy,
        // the other chapter's snapshot, the link, the folder, the hidden file and the files with
        // another base or ending are left out.
        QCOMPARE(list.size(), 4);
        QStringList names;
        for (const FileSnapshot &s : list)
            names.append(s.name);
        QVERIFY(names.contains(u"定稿前 · 2025-06-01 09:30"_s));
        QVERIFY(names.contains(u" · 2025-06-01 09:30"_s));
        QVERIFY(names.contains(QFileInfo(companion).fileName()));
        QCOMPARE(list.last().name, QFileInfo(legacy).fileName()); // oldest last
        QCOMPARE(list.last().reasonText, u"旧目录备份"_s);
        QCOMPARE(list.last().sourceText, u"兼容旧备份"_s);
        QCOMPARE(list.last().dateText, u"2024-01-01 10:10"_s);
        QCOMPARE(list.last().originalRelativePath, u"01_正文卷/第1章 雨夜.md"_s);
        for (const FileSnapshot &s : list) {
            if (s.url == *kept) {
                // The stored source chapter-finalization is turned into the label 定稿前 for display,
                // and the one Chinese character in the text makes 3 bytes.
                QCOMPARE(s.sourceText, u"定稿前"_s);
                QCOMPARE(s.sizeText, u"3 字节"_s);
            }
            if (s.url == *unnamed)
                QCOMPARE(s.sourceText, u"项目快照"_s);
        }
    }

    void outsideChangeOfTheIndexIsNoticed()
    {
        TickingClock clock;
        QTemporaryDir parent;
        Vault vault(parent.path());
        vault.open(vault.chapter, u"正文"_s);
        // The first refresh lets the model see the vault without any snapshots, so a list kept
        // from here would be out of date after the write below.
        vault.history().refreshFileSnapshots(false);
        QCOMPARE(vault.history().snapshotStatus(), u"没有找到快照"_s);

        // Another process (or a restored backup) writes a snapshot and its record.
        const QString copy = QDir(vault.root).filePath(u".norvelle/file_snapshots/外来/a.md"_s);
        writeTestFile(copy, "外来");
        FileSnapshotRecord r;
        r.id = u"OUTSIDE"_s;
        r.createdAt = u"20250601-093000-000"_s;
        r.dateText = u"2025-06-01 09:30"_s;
        r.originalRelativePath = u"01_正文卷/第1章 雨夜.md"_s;
        r.snapshotRelativePath = u".norvelle/file_snapshots/外来/a.md"_s;
        r.reason = u"外部"_s;
        FileSnapshotIndex index;
        index.records.append(r);
        QVERIFY(writeJSONFile(index, vault.index()));
        // The argument is still false: picking up an index written by someone else must not depend
        // on passing true.
        vault.history().refreshFileSnapshots(false);
        QCOMPARE(vault.history().snapshots().size(), 1);
        QCOMPARE(vault.history().snapshots().first().id, u"OUTSIDE"_s);
    }

    void withoutAnOpenFileTheListIsEmpty()
    {
        QTemporaryDir parent;
        Vault vault(parent.path());
        vault.history().refreshFileSnapshots(false);
        QCOMPARE(vault.history().snapshotStatus(), u"没有打开文件"_s);
        QVERIFY(vault.history().snapshots().isEmpty());
        // Even a default-constructed snapshot gives the message about the missing file: having no
        // open file is reported ahead of anything wrong with the snapshot.
        vault.history().restoreFileSnapshotAsProposal(FileSnapshot{});
        QCOMPARE(vault.history().snapshotStatus(), u"没有打开文件"_s);
    }

    void restoreBecomesAReviewAndWritesNothing()
    {
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        Vault vault(parent.path());
        // Three different texts are in play: the chapter on disk, the snapshot and the editor's
        // unsaved text. Restoring has to leave the first and the last as they are.
        const QByteArray onDisk = readTestFile(vault.chapter);
        auto taken = vault.history().snapshotFile(vault.chapter, u"旧正文\n"_s, u"定稿前"_s, u"chapter-finalization"_s);
        QVERIFY(taken);
        vault.open(vault.chapter, u"当前正文\n"_s);
        vault.history().refreshFileSnapshots(true);
        const FileSnapshot snapshot = vault.history().snapshots().first();

        vault.history().restoreFileSnapshotAsProposal(snapshot);
        const AIGenerationReviewStore &review = vault.model().aiReview().aiReview();
        QCOMPARE(review.sourceAction, u"快照恢复：定稿前 · 2025-06-01 09:30"_s);
        QCOMPARE(review.baseText, u"当前正文\n"_s);
        // The proposed text loses the snapshot's final newline, while the base text and its hash
        // keep the editor's newline.
        QCOMPARE(review.variants.value(0).text, u"旧正文"_s);
        QCOMPARE(review.baseDocumentHash, Hashing::sha256Hex(u"当前正文\n"_s));
        QCOMPARE(review.targetFilePath, u"01_正文卷/第1章 雨夜.md"_s);
        // The proposal waits for a decision, and the text changes only on acceptance.
        QVERIFY(review.isPending());
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::aiReview);
        QCOMPARE(vault.history().snapshotStatus(), u"快照已进入提案差异：定稿前 · 2025-06-01 09:30；接受前不覆盖正文"_s);
        QCOMPARE(vault.model().shell().statusText(), u"请在提案差异中确认是否恢复快照；应用前会再保留恢复前快照"_s);
        QCOMPARE(readTestFile(vault.chapter), onDisk);
        QCOMPARE(vault.model().editor().editorText(), u"当前正文\n"_s);
    }

    void restoreOfAVanishedSnapshotFails()
    {
        QTemporaryDir parent;
        Vault vault(parent.path());
        auto taken = vault.history().snapshotFile(vault.chapter, u"旧"_s, u"定稿前"_s, u"chapter-finalization"_s);
        vault.open(vault.chapter, u"当前"_s);
        vault.history().refreshFileSnapshots(true);
        const FileSnapshot snapshot = vault.history().snapshots().first();
        // Removed after the entry was taken from the list, so the restore starts from an entry
        // that was valid a moment ago.
        QVERIFY(QFile::remove(*taken));
        vault.history().restoreFileSnapshotAsProposal(snapshot);
        QVERIFY(vault.history().snapshotStatus().startsWith(u"快照恢复失败："_s));
        QVERIFY(!vault.model().aiReview().aiReview().isPending());
        QCOMPARE(vault.model().editor().editorText(), u"当前"_s);
    }

    // A chapter past what the editor opens still reaches its snapshots: the
    // failed open offers them, and a restore writes the snapshot into the
    // file after keeping what the file holds, then opens it.
    void aFileTooLargeToOpenReachesItsSnapshots()
    {
        TickingClock clock;
        QTemporaryDir parent;
        Vault vault(parent.path());
        EditorTopic &editor = vault.model().editor();
        // The character takes 3 bytes in UTF-8, so a third of the limit plus one characters always
        // exceeds it: a limit of 10 would give 10 / 3 + 1 = 4 characters, or 12 bytes. The heading
        // adds a few more.
        const QByteArray huge = "# 第1章 雨夜\n\n" + QString(int(EditorTopic::kMaxDocumentBytes / 3) + 1, u'雨').toUtf8();
        writeTestFile(vault.chapter, huge);
        // Without a snapshot there is nothing to offer.
        QVERIFY(!editor.openFile(vault.chapter));
        QCOMPARE(vault.history().unopenableSnapshotFile(), QString());
        QCOMPARE(vault.model().shell().statusText(), u"打开失败"_s);

        QVERIFY(vault.history().snapshotFile(vault.chapter, u"# 第1章 雨夜\n\n雨下了一夜。\n"_s, u"应用 AI 审阅前"_s,
                                             u"ai-review"_s));
        QVERIFY(!editor.openFile(vault.chapter));
        // The failed open now names the file it can help with and changes the status text, yet no
        // file counts as open.
        QCOMPARE(vault.history().unopenableSnapshotFile(), vault.chapter);
        QCOMPARE(vault.model().shell().statusText(), u"打开失败：文件过大，可从快照恢复到文件"_s);
        QVERIFY(editor.selectedURL().isEmpty());
        const QList<FileSnapshot> offered = vault.history().fileSnapshots(vault.chapter);
        QCOMPARE(offered.size(), 1);

        auto restored = vault.history().restoreFileSnapshotToFile(offered.first(), vault.chapter);
        // The error is asked for only when the restore failed, as a successful result holds none.
        QVERIFY2(restored, qPrintable(restored ? QString() : restored.error().message));
        QCOMPARE(*restored, u"已把快照恢复到文件："_s + offered.first().name + u"；恢复前内容已保留为快照"_s);
        QCOMPARE(readTestFile(vault.chapter), u"# 第1章 雨夜\n\n雨下了一夜。\n"_s.toUtf8());
        QCOMPARE(editor.selectedURL(), vault.chapter);
        // Once the file opens, the offer is withdrawn.
        QCOMPARE(vault.history().unopenableSnapshotFile(), QString());
        // The text it replaced is a snapshot of its own, whole.
        const QList<FileSnapshot> after = vault.history().fileSnapshots(vault.chapter);
        QCOMPARE(after.size(), 2);
        const auto kept = std::find_if(after.cbegin(), after.cend(),
                                       [](const FileSnapshot &s) { return s.sourceText == u"快照恢复前"_s; });
        QVERIFY(kept != after.cend());
        // The oversized text was kept in full: the editor's size limit does not apply to what a
        // snapshot may hold.
        QCOMPARE(readTestFile(kept->url), huge);
    }

    // A restore into the file that cannot be done writes nothing.
    void restoreIntoTheFileRefuses_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another file's snapshot") << u"other"_s << u"快照不属于该文件"_s;
        QTest::newRow("copy gone") << u"gone"_s << u"不存在"_s;
        QTest::newRow("copy too large as well") << u"large"_s << u"过大（"_s;
        QTest::newRow("present content cannot be kept") << u"unkept"_s << u"恢复前快照未能保留"_s;
    }
    void restoreIntoTheFileRefuses()
    {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        TickingClock clock;
        QTemporaryDir parent;
        Vault vault(parent.path());
        const QString other = QDir(vault.root).filePath(u"01_正文卷/第2章.md"_s);
        auto taken = vault.history().snapshotFile(situation == u"other"_s ? other : vault.chapter, u"旧稿"_s,
                                                  u"定稿前"_s, u"chapter-finalization"_s);
        QVERIFY(taken);
        // The entry is fetched while its copy is still whole; the copy is removed or overwritten
        // afterwards, so the restore itself has to find the problem.
        FileSnapshot snapshot =
            vault.history().fileSnapshots(situation == u"other"_s ? other : vault.chapter).first();
        if (situation == u"gone"_s)
            QVERIFY(QFile::remove(*taken));
        if (situation == u"large"_s)
            writeTestFile(*taken, QByteArray(EditorTopic::kMaxDocumentBytes + 1, 'x'));
        // What the file holds cannot be kept: not UTF-8.
        if (situation == u"unkept"_s)
            writeTestFile(vault.chapter, "\xff\xfe\x00x");
        // Read after the situation has been set up, so in the last row it holds the bytes that are
        // not UTF-8, which must stay as they are.
        const QByteArray before = readTestFile(vault.chapter);
        auto restored = vault.history().restoreFileSnapshotToFile(snapshot, vault.chapter);
        QVERIFY(!restored);
        const QString message = restored.error().message;
        QVERIFY2(message.startsWith(u"快照恢复失败："_s) && message.contains(reason), qPrintable(message));
        QCOMPARE(readTestFile(vault.chapter), before);
        QVERIFY(vault.model().editor().selectedURL().isEmpty());
    }

    void snapshotBeforeAnAIWrite_data()
    {
        QTest::addColumn<bool>("preserve");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("sourceText"); // empty: no snapshot
        // The label does more than name the file: each of these three labels leads to a different
        // source, shown as AI 写入前, 快照恢复前 or 备份恢复前.
        QTest::newRow("AI review") << true << true << u"正文"_s << u"应用 AI 审阅前"_s << u"AI 写入前"_s;
        QTest::newRow("snapshot restore") << true << true << u"正文"_s << u"快照恢复应用前"_s << u"快照恢复前"_s;
        QTest::newRow("backup restore") << true << true << u"正文"_s << u"备份恢复应用前"_s << u"备份恢复前"_s;
        QTest::newRow("backups switched off") << false << true << u"正文"_s << u"应用 AI 审阅前"_s << QString();
        QTest::newRow("no open file") << true << false << u"正文"_s << u"应用 AI 审阅前"_s << QString();
        QTest::newRow("blank editor") << true << true << u" \n "_s << u"应用 AI 审阅前"_s << QString();
    }
    void snapshotBeforeAnAIWrite()
    {
        QFETCH(bool, preserve);
        QFETCH(bool, open);
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(QString, sourceText);
        QTemporaryDir parent;
        Vault vault(parent.path());
        vault.model().preferences().preserveAIBackups = preserve;
        vault.model().editor().editorText = text;
        if (open)
            vault.model().editor().selectedURL = vault.chapter;
        auto taken = vault.history().snapshotOpenFileBeforeAIWrite(label);
        // Having nothing to keep is a success with an empty path, so the AI write can go ahead.
        // This covers backups switched off, no open file and a blank editor.
        QVERIFY(taken);
        QCOMPARE(taken->isEmpty(), sourceText.isEmpty());
        if (sourceText.isEmpty())
            return;
        QCOMPARE(readTestFile(*taken), text.toUtf8());
        QCOMPARE(vault.history().snapshots().size(), 1); // the open file's list was refreshed
        QCOMPARE(vault.history().snapshots().first().sourceText, sourceText);
    }

    void overwriteBackup_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("text inside the vault is snapshotted") << u"inside"_s << QByteArray("规则") << true;
        // A snapshot would keep nothing of a blank text, and bytes that are not text do not fit
        // one, so both are copied as they are to a file beside the original.
        QTest::newRow("blank file inside the vault is copied") << u"inside"_s << QByteArray(" \n") << false;
        QTest::newRow("binary file inside the vault is copied") << u"inside"_s << QByteArray("\xff\x00\xfe", 3) << false;
        QTest::newRow("text outside the vault is copied") << u"outside"_s << QByteArray("规则") << false;
        // 长夜稿 begins with the vault's name but is not inside it.
        QTest::newRow("text in a sibling whose name extends the vault's is copied")
            << u"sibling"_s << QByteArray("规则") << false;
        QTest::newRow("text with no vault open is copied") << u"no vault"_s << QByteArray("规则") << false;
    }
    void overwriteBackup()
    {
        QFETCH(QString, where);
        QFETCH(QByteArray, content);
        QFETCH(bool, snapshot);
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        Vault vault(parent.path());
        // The sibling path is made by adding 稿 to the root without a slash. It begins with the
        // same characters as the vault's path, so a plain prefix test would wrongly count it as
        // inside.
        const QString file = where == u"inside"_s    ? QDir(vault.root).filePath(u"skills/书/SKILL.md"_s)
                             : where == u"sibling"_s ? vault.root + u"稿/skills/SKILL.md"_s
                                                     : QDir(parent.path()).filePath(u"外部/SKILL.md"_s);
        writeTestFile(file, content);
        // Closes the vault by clearing the model's state while the app keeps running.
        if (where == u"no vault"_s) {
            vault.model().vault().hasProjectRootConfigured = false;
            vault.model().vault().projectRoot = QString();
        }
        auto kept = vault.history().backupBeforeOverwrite(file, u"覆盖项目Skill前"_s);
        QVERIFY2(kept, kept ? "" : qPrintable(kept.error().message));
        QCOMPARE(readTestFile(*kept), content);
        if (snapshot) {
            QVERIFY(kept->startsWith(ProjectVaultPaths(vault.root).fileSnapshotsFolder()));
            QCOMPARE(vault.storedIndex().records.first().source, u"file-overwrite"_s);
        } else {
            // The copy's name has the base name, the reason, the time to the second, the extension
            // and .bak. It has no milliseconds, unlike snapshot names.
            QCOMPARE(*kept, QFileInfo(file).dir().filePath(u"SKILL_覆盖项目Skill前_20250601_093015.md.bak"_s));
        }
        QCOMPARE(readTestFile(file), content);
        // With an empty project root, paths built from it would be relative and end up in the
        // working directory; nothing may be created there.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(u".norvelle"_s)));
    }

    void backupCopyNames()
    {
        Clock::Override clock(kNow);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"大纲.md"_s);
        writeTestFile(file, "x");
        // Only works out a free name and creates nothing. The file has to be written below before
        // the same call moves on to the name with _2.
        const QString first = HistoryTopic::backupCopyURL(file, u"替换主纲要前"_s);
        QCOMPARE(QFileInfo(first).fileName(), u"大纲_替换主纲要前_20250601_093015.md.bak"_s);
        writeTestFile(first, "x");
        QCOMPARE(QFileInfo(HistoryTopic::backupCopyURL(file, u"替换主纲要前"_s)).fileName(),
                 u"大纲_替换主纲要前_20250601_093015_2.md.bak"_s);
        // Every character of this reason is stripped, so 备份 stands in, and a file without an
        // extension ends in .bak alone.
        QCOMPARE(QFileInfo(HistoryTopic::backupCopyURL(dir.filePath(u"LICENSE"_s), u"<>|"_s)).fileName(),
                 u"LICENSE_备份_20250601_093015.bak"_s);
    }

    void missingFileNeedsNoBackup()
    {
        QTemporaryDir parent;
        Vault vault(parent.path());
        // A file that does not exist has nothing to lose, so the result is a success with an empty
        // path and not an error.
        auto kept = vault.history().backupBeforeOverwrite(QDir(vault.root).filePath(u"无.md"_s), u"x"_s);
        QVERIFY(kept && kept->isEmpty());
    }

    // A snapshot that cannot be written fails, and nothing kept before is lost.
    void failedSnapshotLosesNothing_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
        QTest::newRow("snapshot folder blocked by a file") << u"blocked"_s;
    }
    void failedSnapshotLosesNothing()
    {
        QFETCH(QString, failure);
        TickingClock clock;
        // Declared before the vault, so the app is shut down before the scratch disk goes away.
        ScratchFileSystem disk;
        const bool real = failure != u"blocked"_s && disk.isMounted();
        QTemporaryDir fallback;
        Vault vault(real ? disk.path() : fallback.path());
        if (!real && failure != u"blocked"_s)
            qInfo("no scratch file system can be mounted here; an injected failure stands in");
        // Something saved before: a snapshot of another file and the index.
        const QString other = QDir(vault.root).filePath(u"01_正文卷/第2章.md"_s);
        auto earlier = vault.history().snapshotFile(other, u"第二章旧稿"_s, u"定稿前"_s, u"chapter-finalization"_s);
        QVERIFY(earlier);
        // Taken after the earlier snapshot and before the failure is set off, as the state that
        // has to come through unchanged.
        const QByteArray indexBefore = readTestFile(vault.index());
        const QByteArray chapterBefore = readTestFile(vault.chapter);

        if (real)
            QVERIFY(disk.applyFailure(failure));
        else
            writeTestFile(snapshotFolderOf(vault.root, u"01_正文卷/第1章 雨夜.md"_s), "in the way");

        auto taken = vault.history().snapshotFile(vault.chapter, u"第一章当前稿"_s, u"应用 AI 审阅前"_s, u"ai-review"_s);
        QVERIFY(!taken);
        QVERIFY(!taken.error().message.isEmpty());
        QCOMPARE(readTestFile(vault.index()), indexBefore);
        QCOMPARE(readTestFile(*earlier), QByteArray("第二章旧稿"));
        QCOMPARE(readTestFile(vault.chapter), chapterBefore);
        // The failed snapshot must leave no record behind, or the index would name a copy that
        // does not exist.
        QCOMPARE(vault.storedIndex().records.size(), 1);
        // No empty snapshot folder stays behind.
        if (real)
            QVERIFY(!QFileInfo(snapshotFolderOf(vault.root, u"01_正文卷/第1章 雨夜.md"_s)).isDir());
    }
};

// Runs the cases with a core application and no GUI. The moc file is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFileSnapshots)
#include "tst_file_snapshots.moc"
