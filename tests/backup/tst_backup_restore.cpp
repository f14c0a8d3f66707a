/*
 * Runs backup archives through preview, restore as a new project, overwrite of the open vault and
 * the review of a single file, against real vault folders and real ZIPs. A test usually writes a
 * small book, backs it up, changes the vault or the ZIP, queues the answers to the coming prompts
 * and then starts the action. Work on the pool is waited for before the status line, the files on
 * disk and the leftover scratch folders are checked. The clock, time zone and temporary folder are
 * set for the whole run, because expected names and scratch counts depend on them.
 */
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "app/ByteCount.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/JsonWriter.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupArchive.h"
#include "backup/BackupRestore.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "platform/ZipArchive.h"
#include "support/FileTree.h"
#include "support/OwnTempFolder.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The tests expect this moment in generated names: 2025-01-02 03:04:05 becomes "20250102_030405".
const QDateTime kNow(QDate(2025, 1, 2), QTime(3, 4, 5));

// The files fall into groups that the restores treat differently. Chapters, outline and the root
// note are writing and are set back by an overwrite. The task centre stays as the vault has it
// when overwritten. The instruction file comes back in a new project.
void writeBook(VaultFixture &vault)
{
    vault.writeText(u".norvelle/project.json"_s, u"{}"_s);
    vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"# 第1章\n\n雨夜。"_s);
    vault.writeText(u"01_正文卷/第2章_出发.md"_s, u"出发。"_s);
    vault.writeText(u"00_大纲与设定/大纲.md"_s, u"大纲"_s);
    vault.writeText(u"笔记.md"_s, u"根目录笔记"_s);
    vault.writeText(u".norvelle/chapter_index.json"_s, u"{\"chapters\":[]}"_s);
    vault.writeText(u".norvelle/task_center.json"_s, u"{\"tasks\":1}"_s);
    vault.writeText(u"AI_指令集/当前.md"_s, u"指令"_s);
}

// Turns the callback of createBackup() into a return value. The wait keeps the event loop running,
// which lets results from other threads arrive. After 20 seconds without a result the caller gets
// an error, so a hang looks like a failed backup instead of blocking the run.
BackupResult backUp(VaultFixture &vault)
{
    // Empty means "not reported yet", which is different from a result that holds an error.
    std::optional<BackupResult> outcome;
    vault.model().backup().createBackup(NORVELLEBackupKind::manual,
                                        [&outcome](const BackupResult &result) { outcome = result; });
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000))
        return unexpected(BackupError{u"test"_s, -1, u"超时"_s});
    return *outcome;
}

// The ZIP unpacked, changed by `change` (in the vault folder), zipped again.
QString rezipped(const QString &zip, const QString &folder, const std::function<void(const QString &)> &change)
{
    // The unpacked files live only until this function returns, so `change` has to finish its work
    // on them before then.
    QTemporaryDir unpacked;
    // The test's own archives, which may deflate below the ratio.
    if (!extractZipArchive(zip, unpacked.path(), ZipUnpackBudget::vouched(QString(), qint64(1) << 32)))
        return {};
    // The archive holds its vault in one top folder, and `change` gets that folder, not the
    // unpacking folder above it. Hidden folders are not listed by this filter.
    const QString top = unpacked.filePath(QDir(unpacked.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0));
    change(top);
    // One output name for each call: a second call with the same folder replaces the first result.
    // The tests of the refusal line expect this name, "changed.zip".
    const QString out = folder + u"/changed.zip"_s;
    QFile::remove(out);
    // An empty string stands for failure here as above, so callers can check isEmpty() once.
    return makeZipArchive(top, out) ? out : QString();
}

// A long chapter of varied lines: deflated into many blocks.
QByteArray longChapter()
{
    // The line numbers jump about instead of counting up: i = 1 gives 7919, i = 12 gives 95028 and
    // i = 13 gives 102947 % 100003 = 2944. No number repeats within the 400 KB, which keeps the
    // text from collapsing into a few long matches when deflated.
    QByteArray text;
    for (int i = 0; text.size() < 400 * 1024; ++i)
        text += "第" + QByteArray::number(i * 7919 % 100003) + "段，雨落在城南的旧巷里。\n";
    return text;
}

// A copy of `zip` whose entry `path` has bytes in the middle of its data flipped.
QString damagedCopy(const QString &zip, const QString &path, const QString &folder)
{
    // Walks the local file headers of the ZIP by hand, since the damage has to hit one entry's
    // compressed bytes and leave the rest of the archive, its directory included, as it was. An
    // empty string means that no entry has the name.
    QByteArray bytes = readTestFile(zip);
    const QByteArray name = path.toUtf8();
    qsizetype at = -1;
    // The four bytes of a header's signature can also turn up inside compressed data. Such a
    // chance hit is passed over because the name behind it does not match, and the search goes on
    // after the signature.
    for (qsizetype from = bytes.indexOf("PK\x03\x04"); from >= 0; from = bytes.indexOf("PK\x03\x04", from + 4)) {
        // ZIP stores its numbers with the low byte first: the bytes 1e 00 read as 30. The cast to
        // uchar keeps a byte of 0x80 or more from becoming negative before the two are joined.
        const auto u16 = [&](qsizetype offset) {
            return int(uchar(bytes[offset])) | int(uchar(bytes[offset + 1])) << 8;
        };
        // A local header has 30 fixed bytes with the name's length at 26 and the extra field's
        // length at 28. The name, the extra field and then the data follow. For a header at 0 with
        // a name of 4 bytes and no extra field the data starts at 34.
        const int nameLength = u16(from + 26), extraLength = u16(from + 28);
        if (bytes.mid(from + 30, nameLength) == name) {
            at = from + 30 + nameLength + extraLength;
            break;
        }
    }
    if (at < 0)
        return {};
    // Starts 2000 bytes into the data, so unpacking begins well and fails on the way. XOR with a
    // value other than zero changes every byte it touches, and the length stays the same. The
    // entry must have more than 2000 compressed bytes, which is what longChapter() is for.
    for (qsizetype i = at + 2000; i < at + 2100 && i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    const QString out = folder + u"/damaged.zip"_s;
    QFile::remove(out);
    writeTestFile(out, bytes);
    return out;
}

// The files of the writing folders and the root's text files below `root`.
QMap<QString, QByteArray> writingFilesOf(const QString &root)
{
    // Leaves out the stores below .norvelle and the instruction folder, so that two trees can be
    // compared by their writing alone, even where the program has since saved its own files.
    QMap<QString, QByteArray> files;
    const QMap<QString, QByteArray> tree = fileTreeOf(root);
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString &path = it.key();
        const bool inFolder = path.startsWith(u"00_大纲与设定/"_s) || path.startsWith(u"01_正文卷/"_s);
        // The archive puts its own restore_preview.md beside the root notes, and it would pass as
        // one of them. Its manifest.json needs no such exception, as it does not end in ".md".
        const bool rootText = !path.contains(u'/') && path.endsWith(u".md"_s) && path != u"restore_preview.md"_s;
        if (inFolder || rootText)
            files.insert(path, it.value());
    }
    return files;
}

// Names the folders that a restore or a comparison unpacks into. The pattern takes hidden ones
// too, so a leftover cannot escape the count by its name.
QStringList scratchLeft()
{
    return QDir(QDir::tempPath())
        .entryList({u"NorvelleBackupRestore-*"_s, u"NorvelleBackupCompare-*"_s}, QDir::Dirs | QDir::Hidden);
}

} // namespace

class TestBackupRestore : public QObject
{
    Q_OBJECT

private:
    // Scratch is counted in the temporary folder: one of this process's own.
    OwnTempFolder m_ownTemp;
    // Lives as long as the test object. Changed and damaged ZIPs are written directly into it,
    // beside the backup folder and not in it, so they are not among the vault's own backups.
    QTemporaryDir m_backups;
    // Filled in initTestCase() and kept until the test object goes, so that the whole run sees the
    // same time.
    std::optional<Clock::Override> m_clock;

    // Nothing in the tests creates this folder: cleanup() removes it after each test, and the next
    // backup has to make it again.
    QString backupFolder() const { return m_backups.filePath(u"备份"_s); }

    // Sets the backup folder before anything is backed up, then writes the book and returns the
    // path of its ZIP. Files a test wants in the backup must be written before this call, later
    // changes after it. An empty string means that the backup failed.
    QString prepare(VaultFixture &vault)
    {
        vault.model().backup().backupFolderPath = backupFolder();
        writeBook(vault);
        const BackupResult zip = backUp(vault);
        return zip ? *zip : QString();
    }

    // Runs a restore action and waits until its pool steps are done.
    static void runAndWait(BackupTopic &backup, void (BackupTopic::*action)())
    {
        (backup.*action)();
        // A cancelled panel or an early failure may have ended the action already, and then this
        // passes at once. On a timeout QTest records the failure and leaves this helper only; the
        // calling test still runs its own checks.
        QTRY_VERIFY_WITH_TIMEOUT(!backup.isRestoreRunning(), 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Local times end up in file names and status lines, so the zone of the machine must not
        // matter. tzset() makes the C library read the new value.
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
        m_clock.emplace(kNow);
    }
    // The clock stands still, so backups left by one test could share names with those of the
    // next. The overwrite test also searches this folder for the one before-restore ZIP it
    // expects.
    void cleanup() { QDir(backupFolder()).removeRecursively(); }

    // --- finding the vault folder

    void locatesTheVaultFolder_data()
    {
        QTest::addColumn<QStringList>("paths"); // a trailing "/" marks a folder
        QTest::addColumn<QString>("expected");
        // An empty result means that the paths are already relative to the vault, with no folder
        // to enter.
        QTest::newRow("the top itself") << QStringList{u"a.md"_s, u".norvelle/project.json"_s} << QString();
        QTest::newRow("one top folder") << QStringList{u"书/"_s, u"书/.norvelle/project.json"_s} << u"书"_s;
        // 甲 is listed first and is visible, yet 乙 wins because it holds the project store. Taking
        // the first folder is only the fallback.
        QTest::newRow("the store decides over the first folder")
            << QStringList{u"甲/x.md"_s, u"乙/.norvelle/project.json"_s} << u"乙"_s;
        // Even a complete store below __MACOSX does not count, neither by its project.json nor by
        // its folder entry. 书 is then found by the fallback.
        QTest::newRow("never the mac area")
            << QStringList{u"__MACOSX/书/.norvelle/project.json"_s, u"__MACOSX/"_s, u"书/a.md"_s} << u"书"_s;
        // The hidden folder and the root file are passed over. 书 has no entry of its own and is
        // known only from the file inside it, and it still comes before 另, which has one.
        QTest::newRow("first visible folder")
            << QStringList{u".hidden/a.md"_s, u"根.md"_s, u"书/a.md"_s, u"另/"_s} << u"书"_s;
        QTest::newRow("nothing but files") << QStringList{u"a.md"_s} << QString();
    }
    void locatesTheVaultFolder()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, expected);
        QList<BackupPathEntry> entries;
        // The slash only marks a folder in the test data and is cut off: "书/" becomes the path "书"
        // with the folder flag set, "a.md" stays a file.
        for (const QString &path : paths)
            entries.append(BackupPathEntry{path.endsWith(u'/') ? path.chopped(1) : path, path.endsWith(u'/')});
        QCOMPARE(locateVaultRoot(entries), expected);
    }

    // --- the preview

    // The lists equal a run that unpacks the ZIP and stages the vault into a
    // folder; nothing is copied or unpacked, no scratch folder stays.
    void previewMatchesAnUnpackedComparison_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("modified");
        QTest::addColumn<int>("removed");
        // The numbers say what happened to the vault after the backup. The preview looks the other
        // way, from the backup to the vault, so the test compares `added` with its removed list
        // and `removed` with its added list.
        QTest::newRow("unchanged") << u"none"_s << 0 << 0 << 0;
        QTest::newRow("only the date changed") << u"touch"_s << 0 << 0 << 0;
        // "出发。" and "回来。" both take 9 bytes in UTF-8, so a comparison by size alone would miss
        // this change.
        QTest::newRow("same size, other bytes") << u"same size"_s << 0 << 1 << 0;
        QTest::newRow("added, removed and changed") << u"mixed"_s << 1 << 1 << 1;
    }
    void previewMatchesAnUnpackedComparison()
    {
        QFETCH(QString, change);
        QFETCH(int, added);
        QFETCH(int, modified);
        QFETCH(int, removed);
        VaultFixture vault;
        const QString zip = prepare(vault);
        QVERIFY(!zip.isEmpty());
        BackupTopic &backup = vault.model().backup();
        const QString chapter = vault.path(u"01_正文卷/第2章_出发.md"_s);
        if (change == u"touch") {
            QFile file(chapter);
            // setFileTime() needs an open file. ReadWrite does not truncate, so only the date
            // changes and the bytes stay.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        } else if (change == u"same size") {
            vault.writeText(u"01_正文卷/第2章_出发.md"_s, u"回来。"_s);
        } else if (change == u"mixed") {
            vault.writeText(u"01_正文卷/第3章_新.md"_s, u"新"_s);
            QVERIFY(QFile::remove(chapter));
            vault.writeText(u"笔记.md"_s, u"改过的笔记"_s);
        }
        // Compared with the list after the preview instead of with an empty one, so only a folder
        // left by this preview counts.
        const QStringList before = scratchLeft();
        // Answers are queued before the action starts, since the panel asks for its answer while
        // the action runs. Later tests queue several, in the order in which the prompts appear.
        vault.prompt().answerOpen(QStringList{zip});
        runAndWait(backup, &BackupTopic::previewBackupArchive);
        // Checked first because the next line reads the optional's value.
        QVERIFY(backup.backupRestorePreview().has_value());
        const NORVELLEBackupRestorePreview preview = *backup.backupRestorePreview();
        QVERIFY(!preview.comparedAt.isEmpty());
        QCOMPARE(backup.restoreStatus(),
                 u"已预览（对照 "_s + preview.comparedAt + u" 的当前项目）："_s + preview.changeSummaryLine());
        QCOMPARE(preview.addedPaths.size(), removed); // the backup holds what the vault lost
        QCOMPARE(preview.removedPaths.size(), added);
        QCOMPARE(preview.modifiedPaths.size(), modified);
        QCOMPARE(scratchLeft(), before);
        QCOMPARE(vault.prompt().openPanels().value(0).title, u"选择要预览的备份 ZIP"_s);
        QCOMPARE(vault.prompt().openPanels().value(0).startFolder, backupFolder());

        // The reference: unpacked, the vault staged, both listed as a manifest lists.
        QTemporaryDir unpacked, staged;
        QVERIFY(extractZipArchive(zip, unpacked.path(), {}));
        QVERIFY(backup.stageBackupContents(staged.path(), false));
        // The ZIP wraps the vault in the folder 书稿, while staging writes straight into the folder
        // it is given. The two roots must be chosen accordingly, or no path would match.
        const auto zipped = backupManifestFiles(unpacked.filePath(u"书稿"_s));
        const auto current = backupManifestFiles(staged.path());
        QVERIFY(zipped && current);
        // `a` is the backup and `b` the current vault, each a map from path to SHA-256. Dates play
        // no part, which is why the row with only a changed date expects three empty lists.
        QHash<QString, QString> a, b;
        for (const auto &file : *zipped)
            a.insert(file.relativePath, file.sha256);
        for (const auto &file : *current)
            b.insert(file.relativePath, file.sha256);
        QStringList refAdded, refModified, refRemoved;
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            if (!b.contains(it.key()))
                refAdded.append(it.key());
            else if (b.value(it.key()) != it.value())
                refModified.append(it.key());
        }
        for (auto it = b.cbegin(); it != b.cend(); ++it)
            if (!a.contains(it.key()))
                refRemoved.append(it.key());
        // QHash gives its keys in no particular order, and QCOMPARE on lists respects order.
        // Sorting the reference also requires the preview to list its paths sorted.
        refAdded.sort();
        refModified.sort();
        refRemoved.sort();
        QCOMPARE(preview.addedPaths, refAdded);
        QCOMPARE(preview.modifiedPaths, refModified);
        QCOMPARE(preview.removedPaths, refRemoved);
    }

    // A failure keeps the earlier preview; the reason follows "预览失败：".
    void previewFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a ZIP") << u"garbage"_s << u"ditto 解压失败"_s;
        QTest::newRow("an entry leaving the folder") << u"escape"_s << u"压缩包含不安全条目"_s;
        QTest::newRow("no manifest") << u"no manifest"_s << u"备份中没有 manifest.json"_s;
        // The reason has to name the missing key, so the field's own name is searched for in the
        // status line.
        QTest::newRow("a field missing") << u"incomplete"_s << u"fileCount"_s;
    }
    void previewFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        VaultFixture vault;
        const QString zip = prepare(vault);
        BackupTopic &backup = vault.model().backup();
        QString bad = m_backups.filePath(u"bad.zip"_s);
        if (kind == u"garbage") {
            writeTestFile(bad, "not a zip at all");
        } else if (kind == u"escape") {
            QTemporaryDir raw;
            writeTestFile(raw.filePath(u"x/a.md"_s), "a");
            // The entry is given as bytes because no file on disk could be listed under a name
            // that climbs out of its folder. Its target would be beside the unpacked vault.
            QVERIFY(makeZipArchive(u"书稿"_s, {ZipEntrySource::bytesEntry(u"../逃出.md"_s, "x")}, bad));
        } else {
            bad = rezipped(zip, m_backups.path(), [&kind](const QString &top) {
                const QString manifest = top + u"/manifest.json"_s;
                if (kind == u"no manifest") {
                    QFile::remove(manifest);
                } else {
                    QByteArray bytes = readTestFile(manifest);
                    // Renaming the key leaves valid JSON with a required field gone, so decoding
                    // has to fail on the field and not on the syntax.
                    bytes.replace("\"fileCount\"", "\"otherCount\"");
                    writeTestFile(manifest, bytes);
                }
            });
        }
        // A good preview comes first. Without it there would be nothing the failure could wrongly
        // replace or clear.
        vault.prompt().answerOpen(QStringList{zip});
        runAndWait(backup, &BackupTopic::previewBackupArchive);
        const auto earlier = backup.backupRestorePreview();
        QVERIFY(earlier);
        vault.prompt().answerOpen(QStringList{bad});
        runAndWait(backup, &BackupTopic::previewBackupArchive);
        QVERIFY2(backup.restoreStatus().startsWith(u"预览失败："_s), qPrintable(backup.restoreStatus()));
        QVERIFY2(backup.restoreStatus().contains(reason), qPrintable(backup.restoreStatus()));
        QCOMPARE(backup.backupRestorePreview(), earlier);

        // A cancelled panel changes nothing.
        const QString status = backup.restoreStatus();
        vault.prompt().answerOpen(std::nullopt);
        // Called without the waiting helper: a cancelled panel must not start any pool work, so
        // the next line may check at once.
        backup.previewBackupArchive();
        QVERIFY(!backup.isRestoreRunning());
        QCOMPARE(backup.restoreStatus(), status);
    }

    void aPathListedTwiceCountsOnce()
    {
        NORVELLEBackupManifest manifest;
        // The first entry for a path decides. a.md is listed with the hashes 1 and 2 and the vault
        // has 1: by the first entry it is unchanged, by the second it would appear as modified.
        // b.md is only in the backup and c.md only in the vault.
        manifest.files = {{u"a.md"_s, 1, u"1"_s}, {u"a.md"_s, 1, u"2"_s}, {u"b.md"_s, 1, u"3"_s}};
        QHash<QString, NORVELLEBackupManifestFile> current{{u"a.md"_s, {u"a.md"_s, 1, u"1"_s}},
                                                           {u"c.md"_s, {u"c.md"_s, 1, u"4"_s}}};
        const auto preview = makeBackupRestorePreviewOf(manifest, current, u"x.zip"_s);
        QCOMPARE(preview.modifiedPaths, QStringList());
        QCOMPARE(preview.addedPaths, QStringList{u"b.md"_s});
        QCOMPARE(preview.removedPaths, QStringList{u"c.md"_s});
    }

    // --- as a new project

    void restoresAsANewProject()
    {
        VaultFixture vault;
        const QString zip = prepare(vault);
        BackupTopic &backup = vault.model().backup();
        QTemporaryDir parent;
        // The open takes what the pool prepared of the restored vault.
        bool openTookPreparation = false;
        // The prepared state may be there only while the open is under way, so it is sampled at
        // each change signal and remembered once seen. Looking after the restore could come too
        // late.
        QObject::connect(&vault.vault(), &Topic::changed, &vault.vault(), [&vault, &openTookPreparation] {
            openTookPreparation = openTookPreparation || vault.vault().preparedOpen();
        });
        // Both rounds restore the same ZIP into the same parent at the same clock time, so the
        // second name is already taken. It must get a suffix and leave the first project alone.
        for (const QString &expected : {u"书稿_恢复_20250102_030405"_s, u"书稿_恢复_20250102_030405-导入2"_s}) {
            vault.prompt().answerOpen(QStringList{zip});
            vault.prompt().answerOpen(QStringList{parent.path()});
            // Reset for each round, or the first round's success would hide a second open without
            // preparation.
            openTookPreparation = false;
            runAndWait(backup, &BackupTopic::restoreBackupAsNewProject);
            QCOMPARE(backup.restoreStatus(), u"已恢复为新项目："_s + expected);
            QVERIFY(openTookPreparation);
            const QString target = parent.filePath(expected);
            QCOMPARE(standardizedPath(vault.vault().projectRoot()), standardizedPath(target));
            QCOMPARE(readTestFile(target + u"/01_正文卷/第1章_开端.md"_s), QByteArray("# 第1章\n\n雨夜。"));
            // The engineering build's files come back; the archive's own two files stay out.
            QCOMPARE(readTestFile(target + u"/AI_指令集/当前.md"_s), QByteArray("指令"));
            QVERIFY(!QFileInfo::exists(target + u"/manifest.json"_s));
            QVERIFY(!QFileInfo::exists(target + u"/restore_preview.md"_s));
        }
        QCOMPARE(vault.prompt().openPanels().value(1).title, u"选择新项目保存位置"_s);
        // Two restored projects and nothing else. Hidden entries are counted too, which would
        // reveal a staging folder left beside them.
        QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    }

    void aNewProjectOnAFullDiskLeavesNoFolder()
    {
        VaultFixture vault;
        const QString zip = prepare(vault);
        // Only the target lies on the small disk. The backup was made elsewhere, so the failure
        // can come only from writing the new project.
        ScratchFileSystem disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP("needs a scratch file system (root)");
        QVERIFY(disk.fill());
        BackupTopic &backup = vault.model().backup();
        vault.prompt().answerOpen(QStringList{zip});
        vault.prompt().answerOpen(QStringList{disk.path()});
        runAndWait(backup, &BackupTopic::restoreBackupAsNewProject);
        QVERIFY2(backup.restoreStatus().startsWith(u"恢复为新项目失败："_s), qPrintable(backup.restoreStatus()));
        // The filler file is what used up the space and belongs to the test. Anything beside it
        // would be a partly written project.
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u".filler"_s});
        // The failed restore must not have switched projects: the old vault is still the open one.
        QCOMPARE(standardizedPath(vault.vault().projectRoot()), standardizedPath(vault.root()));
    }

    // A backup of a vault with one long repetitive chapter deflates far
    // below a hundredth of its size: the program's own backup (its manifest
    // names every file's size) unpacks within those sizes; the same files
    // zipped without a manifest that names them keep the ratio's budget.
    void anOwnBackupUnpacksBeyondTheRatio_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("restores");
        QTest::newRow("as the program wrote it") << QString() << true;
        QTest::newRow("without its manifest") << u"no manifest"_s << false;
        QTest::newRow("a file the manifest does not name") << u"extra file"_s << false;
        QTest::newRow("a manifest naming another size") << u"other size"_s << false;
    }
    void anOwnBackupUnpacksBeyondTheRatio()
    {
        QFETCH(QString, change);
        QFETCH(bool, restores);
        VaultFixture vault;
        vault.model().backup().backupFolderPath = backupFolder();
        writeBook(vault);
        // The character takes 3 bytes, so 3 × 1,048,576 repeats make 9,437,184 bytes. The last row
        // searches the manifest for exactly this number, so the two must change together.
        const QByteArray chapter = QByteArray("雨").repeated(3 * 1024 * 1024); // 9 MB
        writeTestFile(vault.path(u"01_正文卷/第3章_长雨.md"_s), chapter);
        const BackupResult made = backUp(vault);
        QVERIFY2(made, made ? "" : qPrintable(made.error().description));
        QString zip = *made;
        // A precondition of the test: the ZIP's size times the allowed ratio is still below this
        // one chapter. Otherwise every row would fit the ordinary budget and the refusals would
        // not be tested.
        QVERIFY(QFileInfo(zip).size() * kZipUnpackRatio < chapter.size());
        if (!change.isEmpty()) {
            // The rows take the manifest away, add 3 MB that it does not list, or give the long
            // chapter another size. The last one replaces text and so depends on the spacing the
            // JSON writer uses; if that changed, nothing would be replaced and the row would fail
            // because the restore succeeds.
            zip = rezipped(zip, m_backups.path(), [&change](const QString &top) {
                const QString manifest = top + u"/manifest.json"_s;
                if (change == u"no manifest")
                    QFile::remove(manifest);
                else if (change == u"extra file")
                    writeTestFile(top + u"/01_正文卷/第4章.md"_s, QByteArray("雨").repeated(1024 * 1024));
                else
                    writeTestFile(manifest, readTestFile(manifest).replace("\"byteCount\": 9437184", "\"byteCount\": 9"));
            });
            QVERIFY(!zip.isEmpty());
        }
        BackupTopic &backup = vault.model().backup();
        QTemporaryDir parent;
        vault.prompt().answerOpen(QStringList{zip});
        vault.prompt().answerOpen(QStringList{parent.path()});
        runAndWait(backup, &BackupTopic::restoreBackupAsNewProject);
        if (!restores) {
            QVERIFY2(backup.restoreStatus().contains(u"超过上限"_s), qPrintable(backup.restoreStatus()));
            // The refusal must leave the chosen parent folder empty, without even a hidden entry.
            QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
            return;
        }
        QVERIFY2(backup.restoreStatus().startsWith(u"已恢复为新项目："_s), qPrintable(backup.restoreStatus()));
        QCOMPARE(readTestFile(vault.vault().projectRoot() + u"/01_正文卷/第3章_长雨.md"_s), chapter);
    }

    // A backup's manifest bounds its unpacking. Every file it names is
    // checked by size and SHA-256 as it is written: a hand-written manifest
    // naming a long chapter with a false hash (2 GB of zeros, written to
    // scale) is refused, and nothing it wrote stays. A true one proves the
    // bytes, not who packed them: a size past the ratio it vouches for
    // unpacks only while the disk keeps a tenth of its free space and 1 GB.
    void aManifestBoundsTheUnpacking_data()
    {
        QTest::addColumn<qint64>("chapterBytes");    // the chapter added with its manifest entry
        QTest::addColumn<QString>("manifestChange"); // "size" or "hash" named otherwise, "" as it is
        QTest::addColumn<qint64>("diskBytes");       // of the file system restored onto
        QTest::addColumn<QString>("refusal");        // a part of the line; empty: restored
        // By the rule above, 2 GB of free space less a tenth and 1 GB leaves several hundred MB,
        // enough for a chapter of 30 MB. On 256 MB nothing is left over, so the same chapter is
        // refused. The chapters of 1000 bytes stay within the ratio and do not need the margin.
        constexpr qint64 kLong = 30'000'000;
        constexpr qint64 kRoomy = 2'000'000'000;
        constexpr qint64 kSmall = 256'000'000;
        QTest::newRow("past the ratio, within the disk's margin") << kLong << QString() << kRoomy << QString();
        QTest::newRow("past the ratio, past the disk's margin")
            << kLong << QString() << kSmall << u"解压后有 30.0 MB，而磁盘只有"_s;
        // The chapter has 1000 bytes and the manifest claims 1001. One byte is enough for a
        // refusal, and the line must quote the number from the manifest.
        QTest::newRow("a size the manifest does not name")
            << qint64(1000) << u"size"_s << kSmall << u"中的“书稿/01_正文卷/第3章_长雨.md”与包内文件清单不符（清单记 1001 字节"_s;
        QTest::newRow("bytes the manifest hashes otherwise")
            << qint64(1000) << u"hash"_s << kSmall << u"中的“书稿/01_正文卷/第3章_长雨.md”与包内文件清单不符（SHA-256 不同）"_s;
        // The roomy disk lets the size through, so this row reaches the hash check after a long
        // write. What was written by then has to go again.
        QTest::newRow("past the ratio, a false hash") << kLong << u"hash"_s << kRoomy << u"（SHA-256 不同）"_s;
    }
    void aManifestBoundsTheUnpacking()
    {
        QFETCH(qint64, chapterBytes);
        QFETCH(QString, manifestChange);
        QFETCH(qint64, diskBytes);
        QFETCH(QString, refusal);
        // Mounted before the backup and the long chapter are made, so a run without the needed
        // rights skips early.
        ScratchFileSystem disk(diskBytes);
        if (!disk.isMounted())
            QSKIP("needs a scratch file system (root)");
        VaultFixture vault;
        const QString made = prepare(vault);
        QVERIFY(!made.isEmpty());
        QByteArray chapter;
        // Whole lines are added past the target and then cut to the exact count. A line has 52
        // bytes, so 30,000,000 bytes are 576,923 lines and 4 bytes more, and the cut falls inside
        // a character. The later comparison is on bytes, so this does not matter.
        while (chapter.size() < chapterBytes)
            chapter += "　　雨一直下，城南的旧巷里没有人。\n";
        chapter.truncate(chapterBytes);
        const QString zip = rezipped(made, m_backups.path(), [&](const QString &top) {
            const QString path = u"01_正文卷/第3章_长雨.md"_s;
            writeTestFile(top + u'/' + path, chapter);
            // The real manifest is decoded, extended and written back, so the entries for the
            // other files stay true. Only the entry for the new chapter carries the changed size
            // or hash, and a refusal can only be about that one.
            auto manifest = json::fromJsonBytes<NORVELLEBackupManifest>(readTestFile(top + u"/manifest.json"_s));
            QVERIFY(manifest);
            manifest->files.append(NORVELLEBackupManifestFile{
                path, chapterBytes + (manifestChange == u"size" ? 1 : 0),
                manifestChange == u"hash" ? QString(64, u'0') : Hashing::sha256HexOfBytes(chapter)});
            json::WriteContext context;
            writeTestFile(top + u"/manifest.json"_s, json::encodeBytes(*manifest, context));
        });
        QVERIFY(!zip.isEmpty());
        // For the long rows this confirms that the chapter really goes past the ratio; with the
        // short chapter it holds easily.
        QVERIFY(QFileInfo(zip).size() * kZipUnpackRatio < 30'000'000);

        BackupTopic &backup = vault.model().backup();
        vault.prompt().answerOpen(QStringList{zip});
        vault.prompt().answerOpen(QStringList{disk.path()});
        runAndWait(backup, &BackupTopic::restoreBackupAsNewProject);
        if (refusal.isEmpty()) {
            QVERIFY2(backup.restoreStatus().startsWith(u"已恢复为新项目："_s), qPrintable(backup.restoreStatus()));
            QCOMPARE(readTestFile(vault.vault().projectRoot() + u"/01_正文卷/第3章_长雨.md"_s), chapter);
            return;
        }
        // The line must name the archive as the user knows it, then the reason, and end by saying
        // that nothing was unpacked.
        QVERIFY2(backup.restoreStatus().startsWith(u"恢复为新项目失败：备份包“changed.zip”"_s),
                 qPrintable(backup.restoreStatus()));
        QVERIFY2(backup.restoreStatus().contains(refusal), qPrintable(backup.restoreStatus()));
        QVERIFY(backup.restoreStatus().endsWith(u"，未解压任何文件"_s));
        // The disk was empty at the start, so an empty list proves that the partly written files
        // and their folder are gone.
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(standardizedPath(vault.vault().projectRoot()), standardizedPath(vault.root()));
    }

    // The overwrite's confirmation names what the restore unpacks, before
    // anything is unpacked.
    void theConfirmationNamesTheUnpackedSize()
    {
        VaultFixture vault;
        vault.model().backup().backupFolderPath = backupFolder();
        writeBook(vault);
        // One million characters of 3 bytes make 3,000,000 bytes. The other entries bring the sum
        // above that, so the check below shows that more than this chapter is counted.
        writeTestFile(vault.path(u"01_正文卷/第3章_长雨.md"_s), QByteArray("雨").repeated(1'000'000));
        const BackupResult zip = backUp(vault);
        QVERIFY(zip);
        const auto listed = listZipArchive(*zip);
        QVERIFY(listed);
        // The expected size is the sum over all entries of the archive, its own manifest and
        // preview text included, not just the files the manifest names.
        qint64 unpacked = 0;
        for (const ZipEntryInfo &entry : *listed)
            unpacked += entry.size;
        QVERIFY(unpacked > 3'000'000);
        BackupTopic &backup = vault.model().backup();
        vault.prompt().answerOpen(QStringList{*zip});
        // Button 1 declines and button 0 confirms. Declining is enough, as the message has been
        // shown by then.
        vault.prompt().answerAlert(1);
        runAndWait(backup, &BackupTopic::overwriteProjectFromBackup);
        QCOMPARE(backup.restoreStatus(), u"已取消覆盖恢复"_s);
        // The prompts are recorded in order: index 0 is the panel for the ZIP, index 1 the
        // confirmation.
        const QString message = vault.prompt().asked().value(1).message;
        QVERIFY2(message.startsWith(lastPathComponent(*zip) + u"\n解压后占用 "_s + formattedByteCount(unpacked) + u'\n'),
                 qPrintable(message));
        // The preview made for the question is kept after the cancel, with the same size.
        QCOMPARE(backup.backupRestorePreview()->unpackedBytes, unpacked);
    }

    // The cover the project metadata names is part of the book: the backup
    // holds it, and each full restore brings it back where the restored
    // metadata points.
    void theCoverTravelsWithTheBook_data()
    {
        QTest::addColumn<QString>("restore");
        QTest::addColumn<QString>("afterTheBackup");
        QTest::newRow("as a new project") << u"new"_s << QString();
        QTest::newRow("over a vault that lost its cover") << u"over"_s << u"lost"_s;
        QTest::newRow("over a vault with another cover") << u"over"_s << u"another"_s;
    }
    void theCoverTravelsWithTheBook()
    {
        QFETCH(QString, restore);
        QFETCH(QString, afterTheBackup);
        VaultFixture vault;
        vault.model().backup().backupFolderPath = backupFolder();
        writeBook(vault);
        const QString cover = u".norvelle/assets/cover.png"_s;
        // The start is a PNG signature. It has a byte that is not valid UTF-8 and both kinds of
        // line ending, so treating the picture as text anywhere on the way would change it.
        const QByteArray picture("\x89PNG\r\n\x1a\n封面");
        vault.write(cover, picture);
        // Set before the backup, because the picture gets in by being named in the metadata.
        vault.vault().projectMetadata.modify(
            [&cover](NORVELLEProjectMetadata &metadata) { metadata.coverImageRelativePath = cover; });
        const BackupResult zip = backUp(vault);
        QVERIFY(zip);
        const auto manifest = readBackupArchiveManifest(*zip);
        QVERIFY(manifest);
        QVERIFY(std::any_of(manifest->files.cbegin(), manifest->files.cend(), [&](const auto &file) {
            return file.relativePath == cover && file.byteCount == picture.size();
        }));

        BackupTopic &backup = vault.model().backup();
        QTemporaryDir parent;
        vault.prompt().answerOpen(QStringList{*zip});
        if (restore == u"new") {
            vault.prompt().answerOpen(QStringList{parent.path()});
            runAndWait(backup, &BackupTopic::restoreBackupAsNewProject);
        } else {
            // With the folder gone the restore has to create it again; with another picture under
            // the same path it has to replace that one.
            if (afterTheBackup == u"lost")
                QVERIFY(QDir(vault.path(u".norvelle/assets"_s)).removeRecursively());
            else
                vault.write(cover, "另一张");
            vault.prompt().answerAlert(0);
            runAndWait(backup, &BackupTopic::overwriteProjectFromBackup);
            // The status line can still show work in progress, starting with "正在". The checks
            // below need the final line, so the test waits for it separately from the pool steps.
            QTRY_VERIFY_WITH_TIMEOUT(!backup.restoreStatus().startsWith(u"正在"_s), 20000);
        }
        QVERIFY2(backup.restoreStatus().startsWith(restore == u"new" ? u"已恢复为新项目："_s : u"已覆盖恢复"_s),
                 qPrintable(backup.restoreStatus()));
        // The path and the bytes are checked apart: metadata without its picture would pass the
        // first check, a picture nobody points to the second.
        QCOMPARE(vault.vault().projectMetadata().coverImageRelativePath.value_or(QString()), cover);
        QCOMPARE(readTestFile(vault.vault().projectRoot() + u'/' + cover), picture);
    }

    // --- over the open vault

    void overwriteSetsTheCoreBack()
    {
        VaultFixture vault;
        // Written before prepare(), so the backup holds this workflow. The ZIP is changed later to
        // lack the folder.
        vault.write(u".norvelle/ai_workflows/流程.json"_s, "{}");
        const QString zip = prepare(vault);
        BackupTopic &backup = vault.model().backup();
        // After the backup: a new chapter, an edit, what no backup holds.
        vault.writeText(u"01_正文卷/第3章_新.md"_s, u"新章"_s);
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"改写"_s);
        vault.write(u"01_正文卷/cover.png"_s, "PNG");
        vault.writeText(u"01_正文卷/第2章_出发.md.bak"_s, u"旧"_s);
        vault.write(u".norvelle/research/items/甲/original.pdf"_s, "PDF");
        // The task centre is in the vault and in the ZIP with different contents. The overwrite
        // must keep the vault's count of 2, as it is not part of what an overwrite sets back.
        vault.writeText(u".norvelle/task_center.json"_s, u"{\"tasks\":2}"_s);
        // The vault's folder now holds only a workflow made after the backup. As the changed ZIP
        // has no such folder at all, the overwrite must remove it instead of leaving or merging
        // it.
        QVERIFY(QDir(vault.path(u".norvelle/ai_workflows"_s)).removeRecursively());
        vault.write(u".norvelle/ai_workflows/新流程.json"_s, "{}");
        const QByteArray instructions = vault.read(u"AI_指令集/当前.md"_s);
        // Adds two items outside the backup's scope, a foreign folder and a .git folder, which the
        // overwrite must leave out and count. That gives the "跳过 2 项" checked at the end of the
        // status line; the archive's own manifest is not counted.
        const QString changed = rezipped(zip, m_backups.path(), [](const QString &top) {
            writeTestFile(top + u"/草稿箱/x.md"_s, "外来");
            writeTestFile(top + u"/.git/config"_s, "外来");
            QDir(top + u"/.norvelle/ai_workflows"_s).removeRecursively();
        });
        QVERIFY(!changed.isEmpty());

        vault.prompt().answerOpen(QStringList{changed});
        vault.prompt().answerAlert(0);
        runAndWait(backup, &BackupTopic::overwriteProjectFromBackup);
        QTRY_VERIFY_WITH_TIMEOUT(!backup.restoreStatus().startsWith(u"正在"_s), 20000);
        QVERIFY2(backup.restoreStatus().startsWith(u"已覆盖恢复；覆盖前备份可用于回退："_s),
                 qPrintable(backup.restoreStatus()));
        QVERIFY(backup.restoreStatus().endsWith(u"；跳过 2 项不在备份范围内的条目"_s));
        // The snapshot card names the before-restore backup, the newest one.
        const QString beforeRestore = lastPathComponent(backup.latestBackupURL());
        QVERIFY(backup.restoreStatus().contains(beforeRestore));
        // The ZIP made just before the overwrite is an ordinary backup to the rest of the program,
        // so the backup line and the latest path must name it too.
        QCOMPARE(backup.backupStatus(), u"已创建覆盖前备份："_s + beforeRestore);
        QCOMPARE(vault.model().shell().statusText(), u"备份覆盖恢复完成"_s);
        QCOMPARE(vault.prompt().asked().value(1).title, u"确认用备份覆盖当前项目？"_s);

        QCOMPARE(vault.read(u"01_正文卷/第1章_开端.md"_s), QByteArray("# 第1章\n\n雨夜。"));
        QVERIFY(!QFileInfo::exists(vault.path(u"01_正文卷/第3章_新.md"_s)));
        // cover.png, the .bak file and the PDF lie inside folders the restore handles, but no
        // backup holds them. Replacing such a folder as a whole would lose them for good, so they
        // must be carried over.
        QCOMPARE(vault.read(u"01_正文卷/cover.png"_s), QByteArray("PNG"));
        QVERIFY(QFileInfo::exists(vault.path(u"01_正文卷/第2章_出发.md.bak"_s)));
        QCOMPARE(vault.read(u".norvelle/research/items/甲/original.pdf"_s), QByteArray("PDF"));
        QCOMPARE(vault.read(u".norvelle/task_center.json"_s), QByteArray("{\"tasks\":2}"));
        QVERIFY(!QFileInfo::exists(vault.path(u".norvelle/ai_workflows"_s)));
        QCOMPARE(vault.read(u"AI_指令集/当前.md"_s), instructions);
        QVERIFY(!QFileInfo::exists(vault.path(u"草稿箱"_s)));
        QVERIFY(!QFileInfo::exists(vault.path(u".git"_s)));
        QVERIFY(!QFileInfo::exists(vault.path(u"manifest.json"_s)));
        // The replaced items go on the pool after the report.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(vault.path(u".norvelle"_s)).entryList({u"restore-incoming-*"_s}, QDir::AllEntries | QDir::Hidden),
            QStringList(), 20000);

        // The chapter that went is in the before-restore ZIP.
        QString before;
        // cleanup() emptied the folder after the last test, so the pattern should match just the
        // ZIP made by this overwrite.
        for (const QString &name : QDir(backupFolder()).entryList({u"*_before-restore_*.zip"_s}))
            before = backupFolder() + u'/' + name;
        QVERIFY(!before.isEmpty());
        QVERIFY(backup.restoreStatus().contains(QFileInfo(before).fileName()));
        // What the overwrite removed from the vault must be readable here, or the promised way
        // back would not exist.
        QCOMPARE(readZipEntry(before, u"书稿/01_正文卷/第3章_新.md"_s).valueOr({}), QByteArray("新章"));
    }

    // What a replaced folder holds that no backup does: a link stays a link
    // (never followed), a FIFO or a socket is named and left out (never
    // opened), and where the file system refuses hard links a copy is kept.
    void overwriteKeepsWhatNoBackupHolds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("suffix");
        // An empty suffix means that the line must not mention skipped files at all; otherwise the
        // line must end with the given text, count and path included.
        QTest::newRow("a link") << u"link"_s << QString();
        QTest::newRow("a FIFO") << u"fifo"_s << u"；已跳过 1 个非普通文件：01_正文卷/管道"_s;
        QTest::newRow("a socket") << u"socket"_s << u"；已跳过 1 个非普通文件：01_正文卷/套接字"_s;
        QTest::newRow("hard links refused") << u"no hard links"_s << QString();
    }
    void overwriteKeepsWhatNoBackupHolds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, suffix);
        VaultFixture vault;
        const QString zip = prepare(vault);
        QVERIFY(!zip.isEmpty());
        BackupTopic &backup = vault.model().backup();
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"改写"_s);
        vault.write(u"01_正文卷/cover.png"_s, "PNG");
        // Counts the calls of the replaced hook, so the last row cannot pass without a hard link
        // having been tried.
        int refusedLinks = 0;
        if (kind == u"link") {
            // The target is relative, so it only leads to the root note while the link stays one
            // folder below the vault.
            QVERIFY(QFile::link(u"../笔记.md"_s, vault.path(u"01_正文卷/链接.md"_s)));
        } else if (kind == u"fifo") {
            // Opening a FIFO for reading blocks until something writes to it. A restore that
            // opened this one would hang and run into the timeout.
            QCOMPARE(::mkfifo(QFile::encodeName(vault.path(u"01_正文卷/管道"_s)).constData(), 0600), 0);
        } else if (kind == u"socket") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(vault.path(u"01_正文卷/套接字"_s));
            // A socket address has room for only a short path. The strict comparison also leaves
            // space for the final zero byte, which the zeroed structure supplies.
            QVERIFY(fd >= 0 && size_t(name.size()) < sizeof(address.sun_path));
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            // bind() creates the entry in the folder, and it stays there after the descriptor is
            // closed. The restore therefore meets a socket that nobody serves.
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
            ::close(fd);
        } else {
            backup.restoreHardLink = [&refusedLinks](const QByteArray &, const QByteArray &) {
                ++refusedLinks;
                // The hook returns an errno value, with 0 for success. EXDEV is what link()
                // reports across file systems, and the restore must then copy the file.
                return EXDEV;
            };
        }
        vault.prompt().answerOpen(QStringList{zip});
        vault.prompt().answerAlert(0);
        runAndWait(backup, &BackupTopic::overwriteProjectFromBackup);
        QTRY_VERIFY_WITH_TIMEOUT(!backup.restoreStatus().startsWith(u"正在"_s), 20000);
        const QString line = backup.restoreStatus();
        QVERIFY2(line.startsWith(u"已覆盖恢复；覆盖前备份可用于回退："_s), qPrintable(line));
        if (suffix.isEmpty())
            QVERIFY2(!line.contains(u"非普通文件"_s), qPrintable(line));
        else
            QVERIFY2(line.endsWith(suffix), qPrintable(line));

        QCOMPARE(vault.read(u"01_正文卷/第1章_开端.md"_s), QByteArray("# 第1章\n\n雨夜。"));
        QCOMPARE(vault.read(u"01_正文卷/cover.png"_s), QByteArray("PNG"));
        if (kind == u"link") {
            const QFileInfo link(vault.path(u"01_正文卷/链接.md"_s));
            QVERIFY(link.isSymLink());
            // symLinkTarget() gives an absolute path, resolved from where the link lies now, so
            // this also shows that the link came back to its old place.
            QCOMPARE(QFile::symLinkTarget(link.filePath()), vault.path(u"笔记.md"_s));
        }
        if (kind == u"fifo" || kind == u"socket") {
            const QString left = vault.path(kind == u"fifo" ? u"01_正文卷/管道"_s : u"01_正文卷/套接字"_s);
            // exists() follows links and is false for a broken one, so the second test is needed
            // to be sure that nothing has the name.
            QVERIFY(!QFileInfo::exists(left) && !QFileInfo(left).isSymLink());
        }
        if (kind == u"no hard links")
            QVERIFY(refusedLinks > 0);
    }

    // Both restores write the backup's files, byte for byte.
    void restoresWriteTheBackupsBytes_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("as a new project") << false;
        QTest::newRow("over the open vault") << true;
    }
    void restoresWriteTheBackupsBytes()
    {
        QFETCH(bool, overwrite);
        VaultFixture vault;
        vault.model().backup().backupFolderPath = backupFolder();
        writeBook(vault);
        vault.write(u"01_正文卷/第一卷/第9章_长.md"_s, longChapter());
        // An empty file and, next, one with a byte order mark and CRLF line ends: both would come
        // out different if a restore skipped empty content or rewrote text instead of copying
        // bytes.
        vault.write(u"01_正文卷/第一卷/空.md"_s, QByteArray());
        vault.write(u"00_大纲与设定/人物/主角.md"_s, QByteArray("\xef\xbb\xbf主角\r\n"));
        // Opened once, so that what an open adds is in the backup too.
        vault.model().openVaultAtLaunch();
        const BackupResult made = backUp(vault);
        QVERIFY(made);
        const QString zip = *made;
        QTemporaryDir unpacked;
        QVERIFY(extractZipArchive(zip, unpacked.path(), {}));
        // The reference is the ZIP's content and not the vault, since the restore has to reproduce
        // the backup whatever the vault holds by now.
        const QMap<QString, QByteArray> expected = writingFilesOf(unpacked.filePath(u"书稿"_s));
        // Makes sure that the reference is filled; two empty maps would be equal as well.
        QVERIFY(expected.contains(u"01_正文卷/第一卷/第9章_长.md"_s));

        BackupTopic &backup = vault.model().backup();
        QTemporaryDir parent;
        QString restored = vault.root();
        if (overwrite) {
            // One file is changed, one removed and one added, so the overwrite has to rewrite,
            // recreate and delete to reach the same tree.
            vault.writeText(u"01_正文卷/第一卷/第9章_长.md"_s, u"改短了"_s);
            QVERIFY(QFile::remove(vault.path(u"00_大纲与设定/人物/主角.md"_s)));
            vault.writeText(u"01_正文卷/第4章_新.md"_s, u"新"_s);
            vault.prompt().answerOpen(QStringList{zip});
            vault.prompt().answerAlert(0);
            runAndWait(backup, &BackupTopic::overwriteProjectFromBackup);
            QTRY_VERIFY_WITH_TIMEOUT(!backup.restoreStatus().startsWith(u"正在"_s), 20000);
            QVERIFY2(backup.restoreStatus().startsWith(u"已覆盖恢复"_s), qPrintable(backup.restoreStatus()));
        } else {
            vault.prompt().answerOpen(QStringList{zip});
            vault.prompt().answerOpen(QStringList{parent.path()});
            runAndWait(backup, &BackupTopic::restoreBackupAsNewProject);
            QVERIFY2(backup.restoreStatus().startsWith(u"已恢复为新项目"_s), qPrintable(backup.restoreStatus()));
            restored = vault.vault().projectRoot();
        }
        // Comparing whole maps finds missing and surplus files as well as changed bytes.
        QCOMPARE(writingFilesOf(restored), expected);
    }

    // Failures before the swap leave the vault as it was; one during it is
    // never reported as success.
    void overwriteFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("untouched");
        QTest::newRow("cancelled") << u"cancel"_s << u"已取消覆盖恢复"_s << true;
        QTest::newRow("no backup folder")
            << u"no folder"_s << u"覆盖恢复失败：请先在设置里选择本地备份文件夹。"_s << true;
        QTest::newRow("before-restore backup fails") << u"folder in vault"_s << u"覆盖恢复失败："_s << true;
        QTest::newRow("full disk while unpacking") << u"full"_s << u"覆盖恢复失败："_s << true;
        QTest::newRow("a damaged entry while unpacking") << u"damaged"_s << u"覆盖恢复失败："_s << true;
        QTest::newRow("the backup folder deleted while unpacking") << u"deleted"_s << u"覆盖恢复失败："_s << true;
        QTest::newRow("the unpacked backup deleted while staging")
            << u"unpacked deleted"_s << u"覆盖恢复失败：解压的备份已不在原处："_s << true;
        // The only row that stops during the swap. Some items may be in place already, so the
        // vault is not compared, and the line must say "未完成" and name the backup to go back to.
        QTest::newRow("a rename fails") << u"rename"_s << u"覆盖恢复未完成："_s << false;
    }
    void overwriteFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(bool, untouched);
        VaultFixture vault;
        // Declared after the vault, so it is destroyed first and the mount is gone before the
        // fixture clears its folder.
        std::optional<ScratchFileSystem> disk;
        if (kind == u"full") {
            // Mounted on the vault's root before prepare() writes the book, so the vault itself
            // lies on the small disk and the unpacking there runs out of space.
            disk.emplace(2 * 1024 * 1024, vault.root());
            if (!disk->isMounted())
                QSKIP("needs a scratch file system (root)");
        }
        // Must be in the vault before the backup: the damage starts 2000 bytes into the compressed
        // data, which the short chapters do not have.
        if (kind == u"damaged")
            vault.write(u"01_正文卷/第9章_长.md"_s, longChapter());
        QString zip = prepare(vault);
        QVERIFY(!zip.isEmpty());
        if (kind == u"damaged") {
            // The preview reads only the manifest; the unpacking meets the damage.
            zip = damagedCopy(zip, u"书稿/01_正文卷/第9章_长.md"_s, m_backups.path());
            QVERIFY(!zip.isEmpty());
        }
        BackupTopic &backup = vault.model().backup();
        vault.writeText(u"01_正文卷/第3章_新.md"_s, u"新章"_s);
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"改写"_s);
        // The folder settings are changed only now, after prepare() has made a ZIP with the valid
        // one.
        if (kind == u"no folder")
            backup.backupFolderPath = QString();
        if (kind == u"folder in vault")
            backup.backupFolderPath = vault.path(u"备份"_s);
        // The gate runs when the unpacking is due. Filling the disk earlier would make the
        // before-restore backup or the preview fail instead.
        if (kind == u"full")
            backup.restoreUnpackGate = [&disk] { disk->fill(); };
        if (kind == u"deleted")
            backup.restoreUnpackGate = [this] { QDir(backupFolder()).removeRecursively(); };
        if (kind == u"unpacked deleted") {
            // A file no backup holds is linked while the items are staged: the unpacked backup goes then.
            vault.write(u"01_正文卷/cover.png"_s, "PNG");
            // The hook is called for the picture above, which has to be kept by a link. It first
            // deletes the unpacked backup inside the vault's store and then makes the real link,
            // so linking succeeds and the missing backup is what stops the restore.
            backup.restoreHardLink = [store = vault.path(u".norvelle"_s)](const QByteArray &from,
                                                                          const QByteArray &to) {
                for (const QString &incoming :
                     QDir(store).entryList({u"restore-incoming-*"_s}, QDir::Dirs | QDir::Hidden))
                    QDir(store + u'/' + incoming + u"/backup"_s).removeRecursively();
                // link() reports failure by -1 and errno, while the hook has to return the error
                // number itself.
                return ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
            };
        }
        // Fails for one item only and lets the others through, which leaves the swap half done.
        if (kind == u"rename")
            backup.restorePlaceHook = [](const QString &relative) -> Status {
                if (relative == u".norvelle/project.json")
                    return failure(AppError::make(AppError::Code::Io, u"写入“project.json”失败：设备忙"_s));
                return {};
            };
        // Taken after all the changes of the test and before the restore, so it is the state that
        // a failure must leave.
        auto tree = fileTreeOf(vault.root());
        vault.prompt().answerOpen(QStringList{zip});
        // Without a backup folder the restore fails before it asks, so an answer queued there
        // would be left over.
        if (kind != u"no folder")
            vault.prompt().answerAlert(kind == u"cancel" ? 1 : 0);
        runAndWait(backup, &BackupTopic::overwriteProjectFromBackup);
        QTRY_VERIFY_WITH_TIMEOUT(!backup.restoreStatus().startsWith(u"正在"_s), 20000);
        QVERIFY2(backup.restoreStatus().startsWith(status), qPrintable(backup.restoreStatus()));
        auto after = fileTreeOf(vault.root());
        // The filler is the test's own file and appears after the first listing. project.json goes
        // from both sides, as its contents may differ without any restore.
        after.remove(u".filler"_s);
        after.remove(u".norvelle/project.json"_s); // the metadata the backup saves first
        tree.remove(u".norvelle/project.json"_s);
        if (untouched) {
            QCOMPARE(after, tree);
        } else {
            QVERIFY(backup.restoreStatus().contains(u"；覆盖前备份可用于回退："_s));
            QCOMPARE(vault.model().shell().statusText(), u"恢复失败"_s);
        }
        // A cancel is no failure and must not be reported as one; the rename row was checked
        // above.
        if (kind != u"cancel" && kind != u"rename")
            QCOMPARE(vault.model().shell().statusText(), u"恢复失败"_s);
        // Early and late failures alike must clear their scratch folders by the time the final
        // line is shown.
        QCOMPARE(scratchLeft(), QStringList());
        if (kind == u"full" || kind == u"damaged" || kind.contains(u"deleted")) // failed after the confirmation
            QCOMPARE(vault.prompt().asked().value(1).title, u"确认用备份覆盖当前项目？"_s);
    }

    // A store the program writes in the background while an overwrite
    // stages its items (the atomic writer's temporary beside it one moment,
    // renamed over it the next) makes the restore neither fail nor carry the
    // temporary into the restored vault.
    void aStoreWrittenBesideTheRestoreNeitherFailsNorMixes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the temporary renamed over the store as the restore reads it") << u"renamed"_s;
        QTest::newRow("the temporary still being written") << u"writing"_s;
        QTest::newRow("a writer thread beside back-to-back restores") << u"thread"_s;
    }
    void aStoreWrittenBesideTheRestoreNeitherFailsNorMixes()
    {
        QFETCH(QString, how);
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        const QString storeFolder = root + u"/.norvelle/storygraph"_s;
        const QString store = storeFolder + u"/storygraph.json"_s;
        const QString temporary = storeFolder + u"/.storygraph.json.norvelle-tmp-00000000000a"_s;
        // "当前" marks the vault's files and "备份" the backup's, so a read shows which side won.
        writeTestFile(store, "当前");
        writeTestFile(root + u"/01_正文卷/第1章.md"_s, "当前");
        // A picture no backup holds, listed before the temporary: kept by a hard link.
        writeTestFile(storeFolder + u"/-图.png"_s, "PNG");
        // In the thread row the writer makes its own temporaries, so none is placed beforehand.
        if (how != u"thread")
            writeTestFile(temporary, "写到一半");
        std::atomic<bool> stop{false};
        std::thread writer;
        if (how == u"thread")
            writer = std::thread([&stop, store] {
                TextFile::WriteOptions options;
                // Writing even identical content and not waiting for the disk makes the writer as
                // fast as possible, so its temporary and its rename often meet the restore.
                options.skipIdentical = false;
                options.syncToDisk = false;
                for (int n = 0; !stop.load(); ++n)
                    (void)TextFile::writeAtomically(store, QByteArray::number(n), options);
            });
        // The first two rows place the event exactly and need one round. With the thread the
        // meeting is a matter of timing, so many rounds are run.
        const int rounds = how == u"thread" ? 150 : 1;
        for (int round = 0; round < rounds; ++round) {
            // Each round gets its own unpacked folder, filled anew, so it does not depend on what
            // the round before took from its own.
            const QString unpacked = folder.filePath(u"解压-%1/书稿"_s.arg(round));
            writeTestFile(unpacked + u"/manifest.json"_s, "{}");
            writeTestFile(unpacked + u"/.norvelle/storygraph/storygraph.json"_s, "备份");
            writeTestFile(unpacked + u"/01_正文卷/第1章.md"_s, "备份");
            BackupOverwriteJob job;
            job.root = root;
            job.backupRoot = unpacked;
            job.replacedNames = {u"01_正文卷"_s};
            // These two are already in the before-restore backup and need not be carried over. The
            // picture is not listed here, so it has to be kept, and that is what calls the link
            // hook.
            job.heldByBeforeRestoreBackup = {u".norvelle/storygraph/storygraph.json"_s, u"01_正文卷/第1章.md"_s};
            job.hardLink = [&how, temporary, store](const QByteArray &from, const QByteArray &to) {
                // The background writer's rename lands between the listing and the read.
                if (how == u"renamed" && QFileInfo::exists(temporary))
                    (void)::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(store).constData());
                return ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
            };
            const auto applied = applyBackupOverwriteOf(job);
            QVERIFY2(applied, qPrintable(u"round %1: "_s.arg(round) + (applied ? QString() : applied.error().reason)));
            // The store is not checked here, as the writer may have replaced it again in the
            // meantime. Nobody else writes the chapter.
            QCOMPARE(readTestFile(root + u"/01_正文卷/第1章.md"_s), QByteArray("备份"));
        }
        // The flag must be set before join(), since the writer's loop ends only by it.
        stop = true;
        if (writer.joinable())
            writer.join();
        // What the restores replaced goes, as their caller removes it.
        for (const QString &incoming :
             QDir(root + u"/.norvelle"_s).entryList({u"restore-incoming-*"_s}, QDir::Dirs | QDir::Hidden))
            QVERIFY(QDir(root + u"/.norvelle/"_s + incoming).removeRecursively());
        // The restored store folder: the backup's store (or the writer's
        // later one) and the picture, no temporary of the old folder.
        QStringList names = QDir(storeFolder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(u"storygraph.json"_s);
        if (how == u"writing")
            QCOMPARE(readTestFile(store), QByteArray("备份"));
        // The store's own name was taken out above, so the picture must be all that is left. A
        // temporary carried over would show up as a second name.
        QCOMPARE(names, QStringList{u"-图.png"_s});
        QCOMPARE(readTestFile(storeFolder + u"/-图.png"_s), QByteArray("PNG"));
    }

    // --- one file into review

    void singleFileIntoReview_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("chosen"); // below the backup's vault folder
        QTest::addColumn<QString>("status");
        // Both refusals are shared by several rows, since the line does not tell which rule was
        // broken.
        const QString refused = u"单文件恢复失败：当前只支持恢复文本、Markdown、Typst 或轻量记录文件。"_s;
        const QString outside = u"单文件恢复失败：只能恢复备份包内部文件。"_s;
        QTest::newRow("a changed chapter") << u"changed"_s << u"01_正文卷/第1章_开端.md"_s
                                           << u"已载入单章/文件恢复审阅：01_正文卷/第1章_开端.md，请在提案差异中确认"_s;
        QTest::newRow("a chapter gone") << u"gone"_s << u"01_正文卷/第2章_出发.md"_s
                                        << u"已载入单章/文件恢复审阅：01_正文卷/第2章_出发.md，请在提案差异中确认"_s;
        QTest::newRow("the chapter index")
            << u"changed"_s << u".norvelle/chapter_index.json"_s
            << u"已载入单章/文件恢复审阅：.norvelle/chapter_index.json，请在提案差异中确认"_s;
        // The task centre is JSON like the chapter index, yet refused. The choice goes by the
        // file's place and not just by its ending.
        QTest::newRow("the task centre") << u"plain"_s << u".norvelle/task_center.json"_s << refused;
        QTest::newRow("rich text") << u"rtf"_s << u"01_正文卷/第9章.rtf"_s << refused;
        QTest::newRow("outside the vault folder") << u"plain"_s << u"../外面.md"_s << outside;
        // Here the file in the vault is the unreadable one. The proposal needs it as the base of
        // the comparison, so the restore stops rather than show broken text.
        QTest::newRow("a GBK current file")
            << u"gbk"_s << u"01_正文卷/第1章_开端.md"_s << u"单文件恢复失败：“第1章_开端.md”不是 UTF-8 文本，未读取"_s;
        QTest::newRow("a blank backup file")
            << u"blank"_s << u"01_正文卷/空白.md"_s << u"单文件恢复失败：备份中的这个文件为空，未生成提案"_s;
        // The chosen file lies properly inside the backup. The refusal comes from the vault's
        // side, where its folder is a link leading elsewhere.
        QTest::newRow("a linked folder on the way") << u"link"_s << u"01_正文卷/第2章_出发.md"_s << outside;
        QTest::newRow("the question cancelled")
            << u"question"_s << u"01_正文卷/第2章_出发.md"_s << u"未打开目标文件，已取消单文件恢复。"_s;
    }
    void singleFileIntoReview()
    {
        QFETCH(QString, kind);
        QFETCH(QString, chosen);
        QFETCH(QString, status);
        VaultFixture vault;
        if (kind == u"rtf")
            vault.writeText(u"01_正文卷/第9章.rtf"_s, u"{\\rtf1 文}"_s);
        if (kind == u"blank")
            vault.writeText(u"01_正文卷/空白.md"_s, u"  \n"_s);
        const QString zip = prepare(vault);
        QVERIFY(!zip.isEmpty());
        BackupTopic &backup = vault.model().backup();
        AIReviewTopic &review = vault.model().aiReview();
        QTemporaryDir elsewhere;
        if (kind == u"changed" || kind == u"question")
            vault.writeText(chosen, u"现在的版本"_s);
        // The question row wrote the file just above and removes it again here, so like the
        // missing chapter its target has to be made for the proposal.
        if (kind == u"gone" || kind == u"link" || kind == u"question")
            QVERIFY(QFile::remove(vault.path(chosen)));
        if (kind == u"gbk")
            vault.write(chosen, QStringEncoder("GB18030").encode(u"国标编码"_s));
        if (kind == u"link") {
            // The chapter folder is replaced by a link to an empty folder outside the vault.
            // Anything written through it would turn up in `elsewhere`, which is checked below.
            QVERIFY(QDir(vault.path(u"01_正文卷"_s)).removeRecursively());
            QVERIFY(QFile::link(elsewhere.path(), vault.path(u"01_正文卷"_s)));
        }
        if (kind == u"question") {
            // Another document with unsaved text is open, so moving to the target makes the
            // program ask. The answer "取消" must end the restore and also take away the file made
            // for it.
            QVERIFY(vault.openDocument(u"笔记.md"_s, u"根目录笔记"_s));
            vault.editor().editorSourceTextDidChange(u"没保存的改动"_s);
            QVERIFY(vault.editor().hasUnsavedWork());
            vault.prompt().answerAlert(u"取消"_s);
            // The draft its quiet pause would write: a slow run reaches the
            // pause before the tree is compared, which must not count it.
            vault.editor().writeAutosaveDraft(vault.editor().selectedURL());
        }
        const auto treeBefore = fileTreeOf(vault.root());
        vault.prompt().answerOpen(QStringList{zip});
        QString startFolder;
        // The scratch folder has a name unknown before the panel opens, so the answer is worked
        // out from the panel. From a start folder ending in "/书稿/01_正文卷" the parent is ".../书稿",
        // and the chosen path is added to that; "../外面.md" therefore lands outside.
        vault.prompt().answerOpenWith([&](const UserPrompt::OpenPanel &panel) -> std::optional<QStringList> {
            startFolder = panel.startFolder;
            return QStringList{QFileInfo(panel.startFolder).absolutePath() + u'/' + chosen};
        });
        runAndWait(backup, &BackupTopic::restoreBackupFileToReview);
        QCOMPARE(backup.restoreStatus(), status);
        QVERIFY(startFolder.endsWith(u"/书稿/01_正文卷"_s));
        // Removed on the pool once the handler is done with it.
        QTRY_COMPARE_WITH_TIMEOUT(scratchLeft(), QStringList(), 20000);
        if (!status.startsWith(u"已载入")) {
            QVERIFY(!review.aiReview().isPending());
            // The row with the link is left out, as part of its vault is a link to another folder;
            // the check on that folder follows.
            if (kind != u"link")
                QCOMPARE(fileTreeOf(vault.root()), treeBefore); // a file this made is gone again
            QVERIFY(elsewhere.isValid() && QDir(elsewhere.path()).isEmpty());
            return;
        }
        QVERIFY(review.aiReview().isPending());
        const QString source = u"备份恢复："_s + chosen + u"（"_s + QFileInfo(zip).fileName() + u"）"_s;
        QCOMPARE(review.aiReview().sourceAction, source);
        // The version offered is the backup's, named so: no model made it.
        QCOMPARE(review.aiReview().variants.first().title, source);
        QCOMPARE(review.aiReviewStatus(), u"备份版本已进入提案差异："_s + chosen + u"，接受前不会覆盖当前文件"_s);
        const QByteArray current = vault.read(chosen);
        // The base is the file as it is on disk now, in the row with the missing chapter the empty
        // file just made. Loading the proposal must not have changed it.
        QCOMPARE(review.aiReview().baseText.toUtf8(), current);
        QCOMPARE(standardizedPath(vault.editor().selectedURL()), standardizedPath(vault.path(chosen)));
        // Accepting writes the backup's text, the file snapshotted first.
        QVERIFY(review.acceptAIReview());
        const QByteArray backedUp = readZipEntry(zip, u"书稿/"_s + chosen).valueOr({});
        // Both ends are trimmed, so only the text counts and not the blank space around it. The
        // comparison is retried because the write may come after the accept returns.
        QTRY_COMPARE(vault.read(chosen).trimmed(), backedUp.trimmed());
        // An empty file made for the proposal has nothing to snapshot.
        QCOMPARE(review.lastAppliedAIReview().backupPath.has_value(), kind != u"gone");
        if (kind == u"gone")
            return;
        // The snapshot names the restore it was taken for, not an AI write.
        vault.model().history().refreshFileSnapshots(true);
        const QList<FileSnapshot> &snapshots = vault.model().history().snapshots();
        QVERIFY(!snapshots.isEmpty());
        // The reason and the source shown in the history must name the backup restore, so that the
        // user can tell this snapshot from one taken before an AI change.
        QCOMPARE(snapshots.first().reasonText, u"备份恢复应用前"_s);
        QCOMPARE(snapshots.first().sourceText, u"备份恢复前"_s);
    }

    void rejectingLeavesTheFile()
    {
        VaultFixture vault;
        const QString zip = prepare(vault);
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"现在的版本"_s);
        vault.prompt().answerOpen(QStringList{zip});
        vault.prompt().answerOpenWith([](const UserPrompt::OpenPanel &panel) -> std::optional<QStringList> {
            // The panel starts in the backup's chapter folder, so the file name alone is enough
            // here.
            return QStringList{panel.startFolder + u"/第1章_开端.md"_s};
        });
        runAndWait(vault.model().backup(), &BackupTopic::restoreBackupFileToReview);
        QVERIFY(vault.model().aiReview().aiReview().isPending());
        // Until now the backup's text exists only as a proposal. Rejecting it must leave the file
        // with the text written after the backup.
        vault.model().aiReview().rejectAIReview();
        QCOMPARE(vault.read(u"01_正文卷/第1章_开端.md"_s), QByteArray("现在的版本"));

        // A cancelled file panel: the status stays, the scratch folder goes.
        const QString before = vault.model().backup().restoreStatus();
        // The second round answers the first panel and cancels the second. By then the ZIP has
        // been chosen and a scratch folder may exist, so this cancel has something to clean up.
        vault.prompt().answerOpen(QStringList{zip});
        vault.prompt().answerOpen(std::nullopt);
        runAndWait(vault.model().backup(), &BackupTopic::restoreBackupFileToReview);
        QCOMPARE(vault.model().backup().restoreStatus(), before);
        QTRY_COMPARE_WITH_TIMEOUT(scratchLeft(), QStringList(), 20000);
    }
};

// Runs on a QCoreApplication, so no display is needed; the prompts are answered by the fixture.
// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestBackupRestore)
#include "tst_backup_restore.moc"
