/*
 * Makes real backups of a small vault and checks the ZIP, its manifest and preview, the file
 * names, the refusals, the pruning and the WebDAV copy. A typical test fills a VaultFixture
 * through prepare, runs backUp, which waits for the completion, and reads the ZIP back with
 * zipNames or readZipEntry. The tests share one backup folder, removed after each of them, and one
 * fixed clock, on which the expected names and dates rest. Hooks on BackupTopic stop or disturb
 * the background step at a chosen moment, and fileTreeOf taken before and after shows that a
 * failure changed nothing.
 */
#include <ctime>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "app/ByteCount.h"
#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupArchive.h"
#include "backup/BackupTopic.h"
#include "backup/UpdateContinuity.h"
#include "editor/EditorTopic.h"
#include "platform/ZipArchive.h"
#include "platform/rtf/RichTextFiles.h"
#include "research/ResearchTopic.h"
#include "support/FileTree.h"
#include "support/JobLatch.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "typst/TypstTemplate.h"
#include "typst/TypstTopic.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The seconds matter: file names carry them, as in 20260301_213045, while the manifest and the
// preview stop at the minute, 2026-03-01 21:30.
const QDateTime kNow(QDate(2026, 3, 1), QTime(21, 30, 45));

// Lowercase hex, the form the manifest uses, so the two can be compared as plain strings.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A small vault: chapters, an outline, an empty volume, a rule pack, a
// vault-root note and things that never go in.
void writeBook(VaultFixture &vault)
{
    // Counts as 10 characters: five in the heading line with its space, two line breaks, and three
    // in 雨夜。 with its full stop.
    vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"# 第1章\n\n雨夜。"_s);
    // Chapter 10 beside chapter 2 makes the sort order visible: comparing character by character
    // would put 第10章 first, natural order puts 第2章 first.
    vault.writeText(u"01_正文卷/第10章_归来.md"_s, u"灯下"_s);
    // Counts as 3 characters: the family emoji is several code points joined into one visible
    // character, so a count by code points or UTF-16 units would come out higher.
    vault.writeText(u"01_正文卷/第2章_出发.md"_s, u"出发👨‍👩‍👧"_s);
    vault.makeFolder(u"01_正文卷/空卷"_s);
    vault.writeText(u"00_大纲与设定/大纲.md"_s, u"大纲"_s);
    vault.writeText(u"skills/书风/SKILL.md"_s, u"规则"_s);
    vault.writeText(u"笔记.md"_s, u"根目录笔记"_s);
    // The image and the prompt history below are the entries that must be missing from the ZIP;
    // without them the exclusion checks would pass on nothing.
    vault.write(u"01_正文卷/插图.png"_s, "PNG");
    vault.writeText(u".norvelle/prompt_history.jsonl"_s, u"{}"_s);
}

// The backup's outcome once its completion ran.
BackupResult backUp(VaultFixture &vault, NORVELLEBackupKind kind)
{
    // Stays empty until the completion has run, which may be within createBackup itself, as for a
    // refusal, or later from the event loop. The wait covers both cases.
    std::optional<BackupResult> outcome;
    vault.model().backup().createBackup(kind, [&outcome](const BackupResult &result) { outcome = result; });
    // A timeout becomes an error with a domain of its own, so a caller sees an ordinary failed
    // result and the empty optional is never dereferenced.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000))
        return unexpected(BackupError{u"test"_s, -1, u"超时"_s});
    return *outcome;
}

// Keeps the order of the archive, which the tests rely on for the first and the last two entries.
// Folders get a trailing slash, the way unzip prints them. An archive that cannot be listed gives
// an empty list.
QStringList zipNames(const QString &zip)
{
    QStringList names;
    for (const ZipEntryInfo &entry : listZipArchive(zip).valueOr({}))
        names.append(entry.path + (entry.isFolder ? u"/"_s : QString()));
    return names;
}

} // namespace

class TestBackupArchive : public QObject
{
    Q_OBJECT

private:
    // The parent directory lasts for the whole run; only the folder below it comes and goes
    // between tests.
    QTemporaryDir m_backups;
    // Held as a member so that the override outlives initTestCase, where it is set, and stays in
    // force for the tests that follow.
    std::optional<Clock::Override> m_clock;

    // Only a path: nothing creates the folder here. Tests that expect a refusal use its absence as
    // proof that nothing was written.
    QString backupFolder() const { return m_backups.filePath(u"备份"_s); }

    void prepare(VaultFixture &vault)
    {
        vault.model().backup().backupFolderPath = backupFolder();
        writeBook(vault);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The C library takes up a changed TZ only at tzset, so the call has to follow the
        // assignment.
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
        m_clock.emplace(kNow);
    }

    // Runs after each test, failed ones included. A ZIP left behind would carry the same fixed
    // time stamp and push the next test's names to "-2".
    void cleanup() { QDir(backupFolder()).removeRecursively(); }

    // The ZIP read back: one top folder with the include set (empty folders
    // too), then the manifest and the preview; Info-ZIP lists the same.
    void zipHoldsTheIncludeSetManifestAndPreview()
    {
        VaultFixture vault;
        prepare(vault);
        const BackupResult zip = backUp(vault, NORVELLEBackupKind::manual);
        QVERIFY2(zip, qPrintable(zip ? QString() : zip.error().description));
        QCOMPARE(QFileInfo(*zip).dir().path(), backupFolder());
        // Only the beginning is compared, because the character count follows and depends on the
        // stores the vault has written.
        QVERIFY(QFileInfo(*zip).fileName().startsWith(u"书稿_20260301_213045_manual_"_s));

        const QStringList names = zipNames(*zip);
        QCOMPARE(names.first(), u"书稿/"_s);
        for (const QString &name : names)
            QVERIFY2(name.startsWith(u"书稿/"_s), qPrintable(name));
        // The last two entries, in this order: the manifest describes the entries before it, and
        // the preview closes the archive.
        QCOMPARE(names.mid(names.size() - 2), (QStringList{u"书稿/manifest.json"_s, u"书稿/restore_preview.md"_s}));
        for (const QString &name :
             {u"书稿/01_正文卷/空卷/"_s, u"书稿/01_正文卷/第1章_开端.md"_s, u"书稿/笔记.md"_s,
              u"书稿/skills/书风/SKILL.md"_s, u"书稿/00_大纲与设定/大纲.md"_s, u"书稿/.norvelle/project.json"_s})
            QVERIFY2(names.contains(name), qPrintable(name));
        QVERIFY(!names.contains(u"书稿/01_正文卷/插图.png"_s));
        QVERIFY(!names.contains(u"书稿/.norvelle/prompt_history.jsonl"_s));

        // Placed after the checks made with the program's own reader, so those still count on a
        // machine without unzip.
        if (QStandardPaths::findExecutable(u"unzip"_s).isEmpty())
            QSKIP("needs unzip");
        QProcess unzip;
        // With -Z1 unzip prints bare entry names, one to a line and in archive order, so the list
        // can be compared with zipNames as it is.
        unzip.start(u"unzip"_s, {u"-Z1"_s, *zip});
        QVERIFY(unzip.waitForFinished(10000));
        QCOMPARE(unzip.exitCode(), 0);
        QStringList listed = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(listed, names);
    }

    void manifestAndPreviewAreGolden_data()
    {
        QTest::addColumn<bool>("originals");
        QTest::newRow("originals off") << false;
        QTest::newRow("originals on") << true;
    }
    void manifestAndPreviewAreGolden()
    {
        QFETCH(bool, originals);
        VaultFixture vault;
        prepare(vault);
        // Must be set before the backup runs: the setting shows up in the manifest's scope and in
        // two places of the preview.
        vault.model().backup().includeResearchOriginalsInBackups = originals;
        const BackupResult zip = backUp(vault, NORVELLEBackupKind::automatic);
        QVERIFY2(zip, qPrintable(zip ? QString() : zip.error().description));

        // Every file entry of the ZIP but the two, by path in natural order,
        // with the bytes the ZIP holds.
        QStringList files;
        for (const ZipEntryInfo &entry : listZipArchive(*zip).valueOr({})) {
            // Cuts off the top folder, three characters with its slash: 书稿/笔记.md becomes 笔记.md,
            // the form the manifest lists. The manifest and the preview are left out because the
            // manifest does not list them.
            const QString relative = entry.path.mid(u"书稿/"_s.size());
            if (!entry.isFolder && relative != u"manifest.json" && relative != u"restore_preview.md")
                files.append(relative);
        }
        QStringList entries;
        qint64 total = 0;
        QList<NORVELLEBackupManifestFile> expectedFiles;
        for (const QString &relative : files) {
            const QByteArray bytes = readZipEntry(*zip, u"书稿/"_s + relative).valueOr({});
            // Ties the ZIP to the vault; the sizes and hashes taken from these bytes then tie the
            // manifest to the ZIP.
            QCOMPARE(bytes, vault.read(relative));
            expectedFiles.append({relative, bytes.size(), sha256Of(bytes)});
        }
        // Sorted by the program's own function, so the comparison with the manifest alone could
        // not reveal a wrong order. The chapter check below tests the order independently.
        sortBackupManifestFiles(expectedFiles);
        const int chapter2 = int(std::find_if(expectedFiles.cbegin(), expectedFiles.cend(),
                                              [](const auto &f) { return f.relativePath.contains(u"第2章"_s); }) -
                                 expectedFiles.cbegin());
        const int chapter10 = int(std::find_if(expectedFiles.cbegin(), expectedFiles.cend(),
                                               [](const auto &f) { return f.relativePath.contains(u"第10章"_s); }) -
                                  expectedFiles.cbegin());
        QVERIFY(chapter2 < chapter10);
        for (const NORVELLEBackupManifestFile &file : expectedFiles) {
            // The number is filled in first; the path and the hash then go in through one call
            // that replaces both at once, so text inside the path is not taken for a placeholder
            // of the hash.
            entries.append(u"        {\n            \"byteCount\": %1,\n            \"relativePath\": \"%2\",\n"
                           "            \"sha256\": \"%3\"\n        }"_s.arg(file.byteCount)
                               .arg(file.relativePath, file.sha256));
            total += file.byteCount;
        }
        // The characters the ZIP holds below the core folders are those the
        // vault's own count finds there (chapters 10 + 2 + 3, the outline 2, the stores).
        const qint64 core = vault.model().backup().estimateCoreCharacters(vault.root());
        // 10 + 2 + 3 from the chapters and 2 from the outline make 17. It is only a lower bound,
        // since the stores add characters the test does not fix.
        QVERIFY(core >= 17);
        QVERIFY(QFileInfo(*zip).fileName().endsWith(u"_auto_%1字.zip"_s.arg(core)));
        const QString version = u"Norvelle "_s + appShortVersionString() + u" · build "_s + appBuildString();
        const QString projectID = vault.vault().projectMetadata().projectID;
        // Compared as text, so key order, indentation and the final line break are part of the
        // contract. The call with three strings fills %4, %5 and %6 in one pass, so nothing inside
        // the joined file entries is mistaken for %5 or %6.
        const QString golden =
            u"{\n    \"appVersion\": \"%1\",\n    \"backupKind\": \"自动\",\n    \"createdAt\": \"2026-03-01 21:30\",\n"
            "    \"estimatedCoreCharacters\": %2,\n    \"fileCount\": %3,\n    \"files\": [\n%4\n    ],\n"
            "    \"projectID\": \"%5\",\n    \"projectName\": \"书稿\",\n    \"schemaVersion\": 1,\n    \"scope\": {\n"
            "        \"excludesAIHistoryAndCaches\": true,\n        \"includesCoreWriting\": true,\n"
            "        \"includesResearchDigest\": true,\n        \"includesResearchOriginals\": %6,\n"
            "        \"includesStoryBible\": true\n    },\n    \"totalBytes\": %7\n}\n"_s.arg(version)
                .arg(core)
                .arg(expectedFiles.size())
                .arg(entries.join(u",\n"_s), projectID, originals ? u"true"_s : u"false"_s)
                .arg(total);
        const QByteArray manifest = readZipEntry(*zip, u"书稿/manifest.json"_s).valueOr({});
        QCOMPARE(QString::fromUtf8(manifest), golden);

        // Built from the same total, count and version as the manifest, so the two documents
        // cannot drift apart unnoticed. Unlike the manifest, this text ends without a line break.
        const QString preview =
            u"# Norvelle 备份预览\n\n- 项目：书稿\n- 创建时间：2026-03-01 21:30\n- 类型：自动\n- App："_s + version +
            u"\n- 文件数：%1\n- 大小：%2\n- 估算核心字数：%3\n- 资料原始附件："_s.arg(expectedFiles.size())
                .arg(formattedByteCount(total))
                .arg(core) +
            (originals ? u"包含"_s : u"未包含，仅保留资料索引、摘要和提取文本"_s) +
            u"\n- 备份范围：写作核心 / Story Bible / 资料摘要；"_s +
            (originals ? u"包含资料原件"_s : u"不含资料原件"_s) +
            u"；不含完整 AI 历史和缓存\n- 可信边界：本地 vault 是主资产；这个 ZIP 是可恢复副本，WebDAV "
            u"只上传副本，不做实时同步。\n\n"
            "这个 ZIP 是完整轻量快照，可以独立恢复；WebDAV 只保存它的远端副本，不是正在写的 vault 同步盘。"_s;
        QCOMPARE(QString::fromUtf8(readZipEntry(*zip, u"书稿/restore_preview.md"_s).valueOr({})), preview);

        // The latest backup recorded with the same count.
        BackupTopic &backup = vault.model().backup();
        QCOMPARE(backup.latestBackupURL(), *zip);
        QCOMPARE(backup.lastBackupCoreCharacterCount(), int(core));
        QCOMPARE(backup.latestBackupAt(), std::optional<QDateTime>(kNow));
        QVERIFY(!backup.isBackupRunning());
    }

    // Within one second the names extend the previous clash; the kinds have their tokens.
    void namesWithinOneSecond()
    {
        VaultFixture vault;
        prepare(vault);
        QStringList names;
        // The clock stands still, so the three backups want the same name. A clash adds a number
        // to the name just tried, not to the first one: the second gets "-2", and the third,
        // finding that taken too, becomes "-2-3".
        for (int i = 0; i < 3; ++i) {
            const BackupResult zip = backUp(vault, NORVELLEBackupKind::manual);
            QVERIFY(zip);
            names.append(QFileInfo(*zip).fileName());
        }
        const QString count = QString::number(vault.model().backup().lastBackupCoreCharacterCount()) + u"字"_s;
        const QString base = u"书稿_20260301_213045_manual_"_s + count;
        QCOMPARE(names, (QStringList{base + u".zip"_s, base + u"-2.zip"_s, base + u"-2-3.zip"_s}));
        // No suffix although three backups of this second exist: the kind is part of the name, so
        // kinds do not clash with each other.
        QCOMPARE(QFileInfo(*backUp(vault, NORVELLEBackupKind::automatic)).fileName(),
                 u"书稿_20260301_213045_auto_"_s + count + u".zip"_s);
        QCOMPARE(QFileInfo(*backUp(vault, NORVELLEBackupKind::preflight)).fileName(),
                 u"书稿_20260301_213045_before-restore_"_s + count + u".zip"_s);
    }

    void vaultNamesThatFileNamesForbid_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("prefix");
        // The forbidden characters are dropped, not replaced, so 书:稿* becomes 书稿. When nothing
        // remains, as in the next row, a fixed name stands in.
        QTest::newRow("some characters") << u"书:稿*"_s << u"书稿"_s;
        QTest::newRow("nothing left") << u"*?:"_s << u"NorvelleProject"_s;
    }
    void vaultNamesThatFileNamesForbid()
    {
        QFETCH(QString, folder);
        QFETCH(QString, prefix);
        VaultFixture vault;
        QTemporaryDir parent;
        const QString root = parent.filePath(folder);
        writeTestFile(root + u"/01_正文卷/第1章.md"_s, "一二三");
        // Points the open vault at a folder with the awkward name. The changed name is expected
        // only in the ZIP's file name; the top folder inside and the manifest's projectName keep
        // the real one, which a restore would otherwise lose.
        vault.vault().projectRoot = root;
        vault.model().backup().backupFolderPath = backupFolder();
        const BackupResult zip = backUp(vault, NORVELLEBackupKind::manual);
        QVERIFY2(zip, qPrintable(zip ? QString() : zip.error().description));
        QCOMPARE(QFileInfo(*zip).fileName(), prefix + u"_20260301_213045_manual_%1字.zip"_s.arg(
                                                          vault.model().backup().estimateCoreCharacters(root)));
        QCOMPARE(zipNames(*zip).first(), folder + u'/');
        const auto manifest =
            json::fromJsonBytes<NORVELLEBackupManifest>(readZipEntry(*zip, folder + u"/manifest.json"_s).valueOr({}));
        QVERIFY(manifest);
        QCOMPARE(manifest->projectName, folder);
    }

    // Refusals before anything is written: no ZIP, no folder, nothing recorded.
    void refusals_data()
    {
        // Picks the branch of the test that spoils one precondition. The codes here are 1, 2 and
        // 4; code 3, a failed save, and code 5, a backup already running, have tests of their own.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder blank") << u"blank"_s << 1 << u"请先在设置里选择本地备份文件夹。"_s;
        QTest::newRow("folder is the vault") << u"vault"_s << 2 << u"备份文件夹不能放在当前 vault 内。"_s;
        QTest::newRow("folder below the vault") << u"below"_s << 2 << u"备份文件夹不能放在当前 vault 内。"_s;
        QTest::newRow("folder through a link into the vault")
            << u"link"_s << 2 << u"备份文件夹不能放在当前 vault 内。"_s;
        QTest::newRow("no vault open") << u"no vault"_s << 4 << u"请先打开小说 Vault，再创建备份。"_s;
    }
    void refusals()
    {
        QFETCH(QString, setup);
        QFETCH(int, code);
        QFETCH(QString, message);
        VaultFixture vault;
        prepare(vault);
        BackupTopic &backup = vault.model().backup();
        QTemporaryDir outside;
        const QString link = outside.filePath(u"链接"_s);
        // Spaces and a line break count as blank, so the refusal must look at the trimmed path and
        // not just at its length.
        if (setup == u"blank")
            backup.backupFolderPath = u" \n "_s;
        else if (setup == u"vault")
            backup.backupFolderPath = vault.root();
        else if (setup == u"below")
            backup.backupFolderPath = vault.root() + u"/备份"_s;
        else if (setup == u"link") {
            // The link lies outside the vault and its 备份 folder does not exist yet. A comparison
            // of the written paths would let it through; the existing part of the path has to be
            // resolved first.
            QVERIFY(QFile::link(vault.root(), link));
            backup.backupFolderPath = link + u"/备份"_s;
        } else {
            // The backup folder is still the valid one from prepare, so the missing vault is the
            // only reason left and code 4 cannot be hidden by code 1.
            vault.vault().projectRoot = QString();
            vault.vault().hasProjectRootConfigured = false;
        }
        // Taken after the setup, so only what the backup itself does to the vault can make a
        // difference.
        const auto before = fileTreeOf(vault.root());
        const BackupResult zip = backUp(vault, NORVELLEBackupKind::manual);
        QVERIFY(!zip);
        QCOMPARE(zip.error().domain, u"NORVELLEBackup"_s);
        QCOMPARE(zip.error().code, code);
        QCOMPARE(zip.error().description, message);
        QCOMPARE(fileTreeOf(vault.root()), before);
        QVERIFY(!QFileInfo::exists(backupFolder()));
        QVERIFY(backup.latestBackupURL().isEmpty());
        QVERIFY(!backup.isBackupRunning());

        // The status is compared without waiting, so a refusal must be reported before the call
        // returns.
        backup.createManualBackup();
        QCOMPARE(backup.backupStatus(), u"备份失败："_s + message);
        QCOMPARE(vault.model().shell().statusText(), u"备份失败"_s);
    }

    void aDocumentThatCannotBeSavedStopsTheBackup()
    {
        VaultFixture vault;
        prepare(vault);
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"01_正文卷/第3章.md"_s, u"旧"_s));
        // The backup saves the open document before it writes anything; this edit gives it
        // something to save.
        editor.editorSourceTextDidChange(u"新"_s);
        // The document's place is taken by a folder: the save fails.
        QVERIFY(QFile::remove(vault.path(u"01_正文卷/第3章.md"_s)));
        // The folder holds an entry so that it is not empty: a file cannot be moved over such a
        // folder, nor can the folder simply be removed to make room.
        QVERIFY(QDir().mkpath(vault.path(u"01_正文卷/第3章.md/占位"_s)));
        const BackupResult zip = backUp(vault, NORVELLEBackupKind::manual);
        QVERIFY(!zip);
        QCOMPARE(zip.error().code, 3);
        QCOMPARE(zip.error().description, u"当前文件未能保存，已停止备份。"_s);
        // The edit must survive the failed save, and the missing backup folder below shows that
        // the stop came before any writing.
        QVERIFY(editor.hasUnsavedWork());
        QVERIFY(!QFileInfo::exists(backupFolder()));
    }

    // A folder on a full or read-only file system, or a chapter that cannot
    // be read: the platform's text, no file left, nothing recorded or pruned.
    void failedWritesLeaveNothing_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
        QTest::newRow("chapter that cannot be read") << u"unreadable"_s;
    }
    void failedWritesLeaveNothing()
    {
        QFETCH(QString, failure);
        VaultFixture vault;
        prepare(vault);
        BackupTopic &backup = vault.model().backup();
        // Stands for an earlier success. Its values differ from anything this backup could record,
        // so the checks at the end notice if a failure overwrites them.
        backup.latestBackupURL = u"/早先/书稿_20260101_000000_manual_1字.zip"_s;
        backup.lastBackupCoreCharacterCount = 1;
        backup.backupRetentionCount = 1;
        ScratchFileSystem disk(512 * 1024);
        QString expected;
        if (failure == u"unreadable") {
            // Gone between the listing and the read.
            const QString chapter = vault.path(u"01_正文卷/第2章_出发.md"_s);
            // Stays installed for the second backup further down, so it removes the chapter there
            // as well. The path is captured by value, which keeps the gate independent of this
            // block.
            backup.backupWorkerGate = [chapter] { QFile::remove(chapter); };
            expected = u"读取“第2章_出发.md”失败："_s;
            backup.backupFolderPath = backupFolder();
            QVERIFY(QDir().mkpath(backupFolder()));
        } else {
            if (!disk.isMounted())
                QSKIP("needs a scratch file system (root)");
            backup.backupFolderPath = disk.path();
            // An older automatic backup that retention 1 would remove.
            writeTestFile(disk.path() + u"/书稿_20250101_000000_auto_5字.zip"_s, "old");
            // Applied last, since the old backup above could no longer be written once the file
            // system refuses writes.
            QVERIFY(disk.applyFailure(failure));
            expected = u"写入“"_s;
        }
        const QString folder = backup.backupFolderPath();
        // Includes the old automatic backup in the disk rows. An equal tree afterwards means both
        // that no partial file stayed and that retention did not run.
        const auto before = fileTreeOf(folder);
        const BackupResult zip = backUp(vault, NORVELLEBackupKind::automatic);
        QVERIFY(!zip);
        QVERIFY2(zip.error().description.startsWith(expected), qPrintable(zip.error().description));
        QCOMPARE(fileTreeOf(folder), before);
        QCOMPARE(backup.latestBackupURL(), u"/早先/书稿_20260101_000000_manual_1字.zip"_s);
        QCOMPARE(backup.lastBackupCoreCharacterCount(), 1);
        // Puts the chapter back so that the next backup lists it again; without it that backup
        // would find no missing file and would not fail.
        if (failure == u"unreadable")
            vault.writeText(u"01_正文卷/第2章_出发.md"_s, u"出发"_s);
        backup.createManualBackup();
        // The five characters are 备份失败 and the colon. Unlike a refusal, this failure comes from
        // the background step, so the status has to be waited for.
        QTRY_COMPARE(backup.backupStatus().left(5), u"备份失败："_s);
        QVERIFY(backup.backupStatus().contains(expected));
    }

    // Only this vault's automatic backups by their name, newest by the
    // stamp in the name; the one just written always stays.
    void retention_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<QStringList>("removed");
        const QStringList older{u"书稿_20250101_090000_auto_100字.zip"_s, u"书稿_20250102_090000_auto_100字.zip"_s,
                                u"书稿_20250103_090000_auto_100字-2.zip"_s, u"书稿_20250104_090000_auto_100字.zip"_s,
                                u"书稿_20250105_090000_auto_100字.zip"_s};
        const QString future = u"书稿_20270301_090000_auto_100字.zip"_s;
        // The new backup is stamped 2026 and the future one 2027. Keeping 1 would by stamp keep
        // the future file, but the one just written may not go, so the other six are removed.
        QTest::newRow("retention 1") << 1 << (older + QStringList{future});
        // By stamp the newest three are the 2027 file, the new one of 2026 and 20250105, so the
        // first four of the older list go.
        QTest::newRow("retention 3") << 3 << older.mid(0, 4);
    }
    void retention()
    {
        QFETCH(int, keep);
        QFETCH(QStringList, removed);
        VaultFixture vault;
        prepare(vault);
        // Each name misses the pattern in one way: another kind, no time stamp, another vault's
        // name, or a further extension. They must survive at any retention.
        const QStringList others{u"书稿_20250101_090000_manual_100字.zip"_s,
                                 u"书稿_20250102_090000_before-restore_100字.zip"_s, u"旧稿_auto_整理.zip"_s,
                                 u"别的书_20250101_090000_auto_100字.zip"_s,
                                 u"书稿_20250101_090000_auto_100字.zip.txt"_s};
        const QStringList automatic{
            u"书稿_20250101_090000_auto_100字.zip"_s,   u"书稿_20250102_090000_auto_100字.zip"_s,
            u"书稿_20250103_090000_auto_100字-2.zip"_s, u"书稿_20250104_090000_auto_100字.zip"_s,
            u"书稿_20250105_090000_auto_100字.zip"_s,   u"书稿_20270301_090000_auto_100字.zip"_s};
        for (const QString &name : others + automatic)
            writeTestFile(backupFolder() + u'/' + name, "zip");
        // Modification times that disagree with the stamps: the oldest file is touched last.
        QFile oldest(backupFolder() + u"/书稿_20250101_090000_auto_100字.zip"_s);
        // setFileTime works only on an open file. Pruning by modification time would take this
        // file for the newest and keep it, while both rows expect it to go.
        QVERIFY(oldest.open(QIODevice::ReadWrite));
        QVERIFY(oldest.setFileTime(QDateTime::currentDateTime().addDays(30), QFileDevice::FileModificationTime));
        oldest.close();
        vault.model().backup().backupRetentionCount = keep;
        const BackupResult zip = backUp(vault, NORVELLEBackupKind::automatic);
        QVERIFY(zip);
        QStringList expected = others + automatic + QStringList{QFileInfo(*zip).fileName()};
        for (const QString &name : removed)
            expected.removeAll(name);
        expected.sort();
        QStringList present = QDir(backupFolder()).entryList(QDir::Files);
        present.sort();
        QCOMPARE(present, expected);

        // A manual backup prunes nothing.
        vault.model().backup().backupRetentionCount = 1;
        QVERIFY(backUp(vault, NORVELLEBackupKind::manual));
        QCOMPARE(QDir(backupFolder()).entryList(QDir::Files).size(), expected.size() + 1);
    }

    // A ZIP that does not read back is no backup: nothing pruned, nothing left.
    void aBrokenZipPrunesNothing()
    {
        VaultFixture vault;
        prepare(vault);
        BackupTopic &backup = vault.model().backup();
        backup.backupRetentionCount = 1;
        writeTestFile(backupFolder() + u"/书稿_20250101_090000_auto_100字.zip"_s, "zip");
        // Runs on the finished temporary archive before it is read back. Halving it cuts off the
        // end, where a ZIP keeps its directory, so the file still exists but cannot be listed.
        backup.backupReadBackHook = [](const QString &temporary) {
            QFile file(temporary);
            if (file.open(QIODevice::ReadWrite))
                file.resize(file.size() / 2);
        };
        const BackupResult zip = backUp(vault, NORVELLEBackupKind::automatic);
        QVERIFY(!zip);
        QVERIFY2(zip.error().description.startsWith(u"备份 ZIP 读回校验失败："_s), qPrintable(zip.error().description));
        // Hidden files are included so that a leftover temporary file with a leading dot would
        // show up as well.
        QCOMPARE(QDir(backupFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"书稿_20250101_090000_auto_100字.zip"_s});
        QVERIFY(backup.latestBackupURL().isEmpty());
    }

    // The editor's unsaved work in a staged copy: the bytes a save writes,
    // the vault and the dirty state unchanged.
    void unsavedEditorContent_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("written");
        QTest::newRow("unsaved Markdown chapter") << u"01_正文卷/第3章.md"_s << true << true;
        QTest::newRow("clean document") << u"01_正文卷/第3章.md"_s << false << false;
        // The test replaces the marker with a directory outside the vault. The edit is real but
        // the path has no place in the vault, so nothing is staged.
        QTest::newRow("outside the vault") << u"<outside>/外部.md"_s << true << false;
        // Staging follows the vault, not the backup's include set: an unsaved file in an excluded
        // folder is still written to the staged copy.
        QTest::newRow("excluded folder") << u"build/草稿.md"_s << true << true;
        QTest::newRow("RTF") << u"01_正文卷/笔记.rtf"_s << true << true;
        QTest::newRow("RTFD package") << u"01_正文卷/笔记.rtfd"_s << true << true;
        QTest::newRow("text edited as rich text") << u"01_正文卷/笔记.txt"_s << true << true;
        QTest::newRow("managed-template Typst chapter") << u"01_正文卷/第4章.typ"_s << true << true;
    }
    void unsavedEditorContent()
    {
        QFETCH(QString, document);
        QFETCH(bool, edit);
        QFETCH(bool, written);
        VaultFixture vault;
        QTemporaryDir outside;
        EditorTopic &editor = vault.editor();
        const QString file =
            document.startsWith(u"<outside>"_s) ? outside.filePath(document.mid(10)) : vault.path(document);
        const QString extension = QFileInfo(file).suffix();
        const bool rich = extension == u"rtf" || extension == u"rtfd" || extension == u"txt";
        if (extension == u"rtf")
            QVERIFY(RichText::writeRtfFile(file, RichText::AttributedText::fromPlainText(u"旧"_s)));
        else if (extension == u"rtfd")
            QVERIFY(RichText::writeRtfdPackage(file, RichText::AttributedText::fromPlainText(u"旧"_s)));
        else if (extension == u"typ")
            writeTestFile(
                file, (normalizedManagedTemplate(vault.model().typst().typstTemplateCode()) + u"\n\n= 第4章\n\n旧"_s)
                          .toUtf8());
        else
            writeTestFile(file, "旧");
        QVERIFY(editor.openFile(file));
        if (edit && rich) {
            RichText::AttributedText text = RichText::AttributedText::fromPlainText(u"新的一行\n配图"_s);
            // Bold text and a picture are things plain text cannot carry, so the staged copy
            // matches the save only if it goes through the same rich-text writing.
            text.paragraphs.first().runs.first().format.bold = true;
            text.paragraphs.last().runs.append(RichText::Run{
                QString(),
                {},
                RichText::Attachment{u"moon.png"_s, readTestFile(QStringLiteral(NORVELLE_FIXTURES_DIR "/rtf/moon.png")),
                                     0, 0}});
            // The content goes into the bridge first, because the notification after it carries
            // only the plain text and would announce formatting that is not there yet.
            editor.richTextBridge.setContentFromEditor(text);
            editor.richTextDidChange(editor.richTextBridge.plainText());
        } else if (edit) {
            // For Typst the editor is given the chapter's body alone; the managed template in
            // front of it has to be added again when the text is written, which the last check
            // confirms.
            editor.editorSourceTextDidChange(extension == u"typ" ? u"= 第4章\n\n新"_s : u"新"_s);
        }
        const auto vaultBefore = fileTreeOf(vault.root());
        QTemporaryDir staging;
        const auto wrote = editor.writeUnsavedEditorContent(staging.path());
        // Two separate answers: whether the call succeeded at all, and, through *wrote, whether
        // there was something to write. A clean document succeeds with false.
        QVERIFY(wrote);
        QCOMPARE(*wrote, written);
        QCOMPARE(fileTreeOf(vault.root()), vaultBefore);
        // Staging must not count as saving: an edited document is still unsaved afterwards, or the
        // user's work would look stored when it is not.
        QCOMPARE(editor.hasUnsavedWork(), edit);
        if (!written) {
            QVERIFY(fileTreeOf(staging.path()).isEmpty());
            return;
        }
        // Then the save itself: the staged copy holds exactly its bytes.
        const auto staged = fileTreeOf(staging.path());
        editor.saveCurrentFile();
        QVERIFY(!editor.hasUnsavedWork());
        auto saved = fileTreeOf(vault.root());
        // Reduces the saved vault to the paths the staged copy has. Equality then demands the same
        // bytes for each, and a staged path the save did not write fails too, as it has no
        // partner. erase returns the next entry, so the loop advances in either case.
        for (auto it = saved.begin(); it != saved.end();) {
            it = staged.contains(it.key()) ? std::next(it) : saved.erase(it);
        }
        QCOMPARE(staged, saved);
        // A .txt file has no room for formatting, so the save keeps it in this extra folder and
        // the staged copy must bring it along. RTF and RTFD hold their own.
        QCOMPARE(staged.contains(u".norvelle/richtext"_s), extension == u"txt");
        if (extension == u"rtf")
            QVERIFY(staged.value(QDir(vault.root()).relativeFilePath(file)).startsWith("{\\rtf"));
        // fileTreeOf gives a folder the value "/", so this shows that the package was staged as a
        // folder and not as a single file.
        if (extension == u"rtfd")
            QCOMPARE(staged.value(QDir(vault.root()).relativeFilePath(file)), QByteArray("/"));
        if (extension == u"typ")
            QVERIFY(staged.value(document).startsWith(
                normalizedManagedTemplate(vault.model().typst().typstTemplateCode()).toUtf8()));
    }

    // A save while the pool writes: the ZIP holds one whole version, its
    // manifest the same bytes; a second backup meanwhile is refused; the
    // backup check of the backup's own saves starts nothing.
    void aSaveDuringTheBackgroundWrite()
    {
        VaultFixture vault;
        prepare(vault);
        BackupTopic &backup = vault.model().backup();
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"01_正文卷/第5章.md"_s, u"第一版"_s));
        editor.editorSourceTextDidChange(u"第二版"_s);
        JobLatch latch;
        // Holds the background step at its start until release, which makes the overlap below
        // certain instead of a matter of timing.
        backup.backupWorkerGate = latch.gate();
        std::optional<BackupResult> first;
        backup.createBackup(NORVELLEBackupKind::manual, [&first](const BackupResult &result) { first = result; });
        QTRY_COMPARE(latch.entered(), 1);
        QVERIFY(backup.isBackupRunning());
        // The worker is still held, yet the document is already clean and on disk: the backup
        // saves it before handing over to the pool.
        QVERIFY(!editor.hasUnsavedWork());
        QCOMPARE(vault.read(u"01_正文卷/第5章.md"_s), QByteArray("第二版"));

        // The first backup cannot end while the latch is closed, so this one surely meets it
        // running and gets code 5.
        const BackupResult second = backUp(vault, NORVELLEBackupKind::manual);
        QVERIFY(!second);
        QCOMPARE(second.error().code, 5);
        QCOMPARE(second.error().description, u"已有备份正在进行，请稍候。"_s);

        // Saved while the worker waits, then the latch opens. The ZIP may hold the second or the
        // third version, but nothing in between.
        editor.editorSourceTextDidChange(u"第三版，更长一些"_s);
        editor.saveCurrentFile();
        latch.release();
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 20000);
        QVERIFY(*first);
        QVERIFY(!backup.isBackupRunning());
        // A single file also shows that neither the refused backup nor the saves produced a ZIP of
        // their own.
        QCOMPARE(QDir(backupFolder()).entryList(QDir::Files).size(), 1);

        // *first is the result and **first the path inside it, hence the two stars.
        const QByteArray held = readZipEntry(**first, u"书稿/01_正文卷/第5章.md"_s).valueOr({});
        QVERIFY(held == "第二版" || held == "第三版，更长一些");
        const auto manifest =
            json::fromJsonBytes<NORVELLEBackupManifest>(readZipEntry(**first, u"书稿/manifest.json"_s).valueOr({}));
        QVERIFY(manifest);
        // Compared with the ZIP's own bytes and not with the vault, which may have moved on to the
        // third version while the archive holds the second.
        for (const NORVELLEBackupManifestFile &entry : manifest->files) {
            const QByteArray bytes = readZipEntry(**first, u"书稿/"_s + entry.relativePath).valueOr({});
            QCOMPARE(entry.byteCount, bytes.size());
            QCOMPARE(entry.sha256, sha256Of(bytes));
        }
    }

    // The WebDAV copy: manual and before-restore ask the dry run, automatic
    // does not; with the setting off nothing is asked or sent.
    void webDAVCopy_data()
    {
        QTest::addColumn<NORVELLEBackupKind>("kind");
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("asks");
        QTest::newRow("manual") << NORVELLEBackupKind::manual << true << true;
        QTest::newRow("before restore") << NORVELLEBackupKind::preflight << true << true;
        QTest::newRow("automatic") << NORVELLEBackupKind::automatic << true << false;
        QTest::newRow("setting off") << NORVELLEBackupKind::manual << false << false;
    }
    void webDAVCopy()
    {
        QFETCH(NORVELLEBackupKind, kind);
        QFETCH(bool, upload);
        QFETCH(bool, asks);
        VaultFixture vault;
        prepare(vault);
        WebDAVTopic &webDAV = vault.model().webDAV();
        QTcpServer closed;
        // Listening briefly obtains a free port and closing it again leaves nobody there, so an
        // upload is refused at once without a real server. The port has to be read before the
        // close, which resets it.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        webDAV.webDAVBaseURL = u"http://127.0.0.1:"_s + QString::number(closed.serverPort());
        closed.close();
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = u"pw"_s;
        vault.model().backup().uploadBackupsToWebDAV = upload;
        // Queued before the backup because the question comes up while backUp is waiting and no
        // one else could answer it. Only the asking rows queue an answer.
        if (asks)
            vault.prompt().answerAlert(u"取消"_s);
        const QString statusBefore = webDAV.webDAVStatus();
        QVERIFY(backUp(vault, kind));
        QCOMPARE(vault.prompt().asked().size(), asks ? 1 : 0);
        // Asking rows are cancelled and end with that status. The automatic row goes straight to
        // the closed port, and as the upload may outlast the backup its failure is waited for.
        // With the setting off the status stays untouched. The local backup has succeeded in each
        // case.
        if (asks)
            QCOMPARE(webDAV.webDAVStatus(), u"已取消上传备份副本，本地备份仍保留。"_s);
        else if (upload)
            QTRY_VERIFY_WITH_TIMEOUT(webDAV.webDAVStatus().startsWith(u"本地备份完成，远端失败："_s), 15000);
        else
            QCOMPARE(webDAV.webDAVStatus(), statusBefore);
    }

    void manualActionReports()
    {
        VaultFixture vault;
        prepare(vault);
        BackupTopic &backup = vault.model().backup();
        backup.createManualBackup();
        // createManualBackup takes no completion, so the end is seen from the running flag; the
        // status and the recorded path are read only after it has dropped.
        QTRY_VERIFY(!backup.isBackupRunning());
        QCOMPARE(backup.backupStatus(), u"已创建手动备份："_s + lastPathComponent(backup.latestBackupURL()));
        QVERIFY(
            backup.latestBackupURL().endsWith(u"_manual_%1字.zip"_s.arg(backup.estimateCoreCharacters(vault.root()))));
        QCOMPARE(vault.model().shell().statusText(), u"备份已完成"_s);
    }
};

// Starts a QCoreApplication without a GUI; its event loop is what delivers the completions that
// backUp and the QTRY macros wait for.
QTEST_GUILESS_MAIN(TestBackupArchive)
#include "tst_backup_archive.moc"
