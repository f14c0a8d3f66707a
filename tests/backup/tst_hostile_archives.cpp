/*
 * Builds a small vault, takes a real backup of it for a valid manifest, then packs that manifest
 * into a deliberately bad ZIP and hands it to one reader per row. Readers driven through the
 * vault's model get their dialog answers before the call and are polled until they finish, while
 * the last one calls the ZIP functions directly. The status line or error text is then checked,
 * followed by the vault's file tree, the destination folder and the temporary folder. The tree
 * snapshot has to come after the backup and before the reader runs, or the comparison would
 * measure the wrong change.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "platform/ZipArchive.h"
#include "skills/SkillsTopic.h"
#include "support/FileTree.h"
#include "support/HandMadeZip.h"
#include "support/OwnTempFolder.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Hostile archives against every reader of ZIPs: each is refused with a
// Chinese line, the reader's scratch is gone, and the vault holds the bytes
// it held.

namespace {

// Held fixed through m_clock for the whole run, so code that asks Clock for the time sees the same
// moment in each row.
const QDateTime kHostileNow(QDate(2026, 12, 30), QTime(9, 30, 0));

void writeHostileBook(VaultFixture &vault)
{
    vault.writeText(u".norvelle/project.json"_s, u"{}"_s);
    vault.writeText(u".norvelle/chapter_index.json"_s, u"{\"chapters\":[]}"_s);
    vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"# 第1章\n\n雨夜。"_s);
    vault.writeText(u"00_大纲与设定/大纲.md"_s, u"大纲"_s);
}

// A real backup's manifest, so that the overwrite's preview passes and the
// unpacking meets the hostile entries.
QByteArray backupManifestOf(VaultFixture &vault, const QString &folder)
{
    vault.model().backup().backupFolderPath = folder;
    std::optional<BackupResult> outcome;
    vault.model().backup().createBackup(NORVELLEBackupKind::manual,
                                        [&outcome](const BackupResult &result) { outcome = result; });
    // The outer optional says the callback has run, and the result inside says whether the backup
    // worked. A timeout or a failed backup both give empty bytes, which the caller rejects before
    // building an archive.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000) || !*outcome)
        return {};
    const auto listed = listZipArchive(**outcome);
    // A failed listing becomes an empty list, so it ends in the same empty return as a backup
    // without a manifest.
    for (const ZipEntryInfo &entry : listed.valueOr(QList<ZipEntryInfo>())) {
        if (entry.path.endsWith(u"/manifest.json"_s))
            return readZipEntry(**outcome, entry.path).valueOr(QByteArray());
    }
    return {};
}

// The hostile archive of `kind`, its vault folder "书稿" holding `manifest`.
QByteArray hostileArchive(const QString &kind, const QByteArray &manifest)
{
    QList<HandEntry> entries{{"书稿/", "", S_IFDIR | 0755}, {"书稿/manifest.json", manifest}};
    if (kind == u"lying size") {
        HandEntry lying{"书稿/01_正文卷/第1章_开端.md", "十个字节"};
        // The content is a few bytes while the header claims 3.9 billion. That is still below
        // 4,294,967,296, so it fits the 32-bit size field of a plain ZIP header.
        lying.declaredSize = 3'900'000'000;
        entries.append(lying);
    } else if (kind == u"300,000 entries") {
        // Room for the folder, the manifest and the 300,000 empty files: 300,002 in all.
        entries.reserve(300'002);
        for (int i = 0; i < 300'000; ++i)
            entries.append(HandEntry{"书稿/多/" + QByteArray::number(i), ""});
    } else if (kind == u"encrypted entry") {
        HandEntry secret{"书稿/01_正文卷/第1章_开端.md", "密文"};
        secret.encrypted = true;
        entries.append(secret);
    } else if (kind == u"device entry") {
        entries.append(HandEntry{"书稿/设备", "", S_IFCHR | 0666});
    }
    if (kind == u"not a ZIP")
        return "这不是压缩包，只是一段文字。";
    QByteArray bytes = handMadeZip(entries);
    // A ZIP keeps its central directory at the end, so dropping the second half takes the index
    // away while the first local headers stay intact.
    if (kind == u"truncated")
        bytes.truncate(bytes.size() / 2);
    return bytes;
}

QStringList entriesIn(const QString &folder)
{
    // Hidden and system entries are included so that a leftover dot file or special file shows up
    // too. Without the dot entries, an empty folder gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The readers' scratch folders left in the temporary folder.
QStringList scratchLeft()
{
    return QDir(QDir::tempPath()).entryList({u"Norvelle*"_s, u".Norvelle*"_s}, QDir::AllEntries | QDir::Hidden);
}

template <typename Done>
bool waitUntil(Done done)
{
    // Runs the event loop while polling, and returns false after 60 seconds so that the caller's
    // QVERIFY fails instead of hanging.
    return QTest::qWaitFor(done, 60000);
}

} // namespace

// Each row gets its own vault and outside folder; only the temporary folder and the clock are
// shared. Scratch that one row leaves behind would therefore fail later rows as well.
class TestHostileArchives : public QObject
{
    Q_OBJECT

private:
    // The readers' scratch is looked for in a temporary folder of this process's own.
    OwnTempFolder m_ownTemp;
    std::optional<Clock::Override> m_clock;
    QHash<QString, QByteArray> m_archives;

private Q_SLOTS:
    void initTestCase() { m_clock.emplace(kHostileNow); }

    void everyReaderRefuses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reader");
        const QStringList kinds{u"lying size"_s,      u"300,000 entries"_s, u"truncated"_s,
                                u"encrypted entry"_s, u"not a ZIP"_s,       u"device entry"_s};
        // The names are matched as text in the test body, where one that equals no branch falls
        // into the final else, the direct ZIP read. Six kinds by six readers make 36 rows.
        const QStringList readers{u"restore as a new project"_s, u"overwrite restore"_s,
                                  u"project migration import"_s, u"software migration import"_s,
                                  u"style package import"_s,     u"DOCX read-back"_s};
        for (const QString &kind : kinds) {
            for (const QString &reader : readers)
                QTest::addRow("%s × %s", qPrintable(kind), qPrintable(reader)) << kind << reader;
        }
    }

    void everyReaderRefuses()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reader);
        VaultFixture vault;
        writeHostileBook(vault);
        QTemporaryDir outside;
        const QString backups = outside.filePath(u"备份"_s);
        const QByteArray manifest = backupManifestOf(vault, backups);
        QVERIFY(!manifest.isEmpty());
        const QString archive = outside.filePath(u"包.zip"_s);
        writeTestFile(archive, hostileArchive(kind, manifest));
        const QString parent = outside.filePath(u"新位置"_s);
        QVERIFY(QDir().mkpath(parent));
        // Taken after the real backup, so whatever that wrote inside the vault already counts as
        // the starting state.
        const QMap<QString, QByteArray> before = fileTreeOf(vault.root());
        BackupTopic &backup = vault.model().backup();

        QString line;
        QString lead;
        if (reader == u"restore as a new project") {
            // The answers are given in the order the dialogs ask: the archive first, then the
            // destination folder.
            vault.prompt().answerOpen(QStringList{archive});
            vault.prompt().answerOpen(QStringList{parent});
            backup.restoreBackupAsNewProject();
            QVERIFY(waitUntil([&] { return !backup.isRestoreRunning(); }));
            line = backup.restoreStatus();
            lead = u"恢复为新项目失败："_s;
        } else if (reader == u"overwrite restore") {
            vault.prompt().answerOpen(QStringList{archive});
            vault.prompt().answerAlert(0);
            backup.overwriteProjectFromBackup();
            // The running flag alone is not enough here: the status must also have moved on from
            // its in-progress text, or the line read below would not be the outcome.
            QVERIFY(
                waitUntil([&] { return !backup.isRestoreRunning() && !backup.restoreStatus().startsWith(u"正在"_s); }));
            line = backup.restoreStatus();
            lead = u"覆盖恢复失败："_s;
        } else if (reader == u"project migration import") {
            vault.prompt().answerOpen(QStringList{archive});
            vault.prompt().answerOpen(QStringList{parent});
            backup.importProjectMigrationPackage();
            QVERIFY(waitUntil([&] { return !backup.isImportingProjectMigration(); }));
            line = backup.migrationStatus();
            lead = u"导入失败："_s;
        } else if (reader == u"software migration import") {
            vault.prompt().answerOpen(QStringList{archive});
            backup.importSoftwareMigrationPackage();
            QVERIFY(waitUntil([&] { return !backup.isImportingSoftwareMigration(); }));
            line = backup.softwareMigrationStatus();
            lead = u"软件迁移包导入失败："_s;
        } else if (reader == u"style package import") {
            SkillsTopic &skills = vault.model().skills();
            skills.importBookStylePackageFrom(archive);
            QVERIFY(waitUntil([&] { return skills.personalStyleStatus() != u"正在读取本书风格包..."_s; }));
            line = skills.personalStyleStatus();
            lead = u"导入本书风格包失败："_s;
        } else {
            // The entry the kind is about (the manifest when it is the whole archive).
            QString entry = u"书稿/manifest.json"_s;
            // Truncated and non-ZIP archives fail as a whole, so for them the manifest serves as
            // the entry to ask for.
            if (kind == u"encrypted entry" || kind == u"lying size")
                entry = u"书稿/01_正文卷/第1章_开端.md"_s;
            else if (kind == u"device entry")
                entry = u"书稿/设备"_s;
            const auto read = readZipEntry(archive, entry);
            if (kind == u"300,000 entries") {
                // One entry read finds its entry and stops; the count is a listing's.
                QVERIFY(read);
                QVERIFY(!listZipArchive(archive));
                return;
            }
            QVERIFY(!read);
            line = read.error().description;
        }

        QVERIFY2(line.startsWith(lead), qPrintable(line));
        // Something must follow the lead, so a bare failure prefix without a reason does not pass.
        // For the direct read the lead is empty, and this only asks for a non-empty error text.
        QVERIFY2(line.size() > lead.size(), qPrintable(line));
        // The size is shown in powers of ten: 3,900,000,000 bytes read as 3.9 GB. The direct read
        // is left out because its error comes from a single entry.
        if (kind == u"lying size" && reader != u"DOCX read-back")
            QVERIFY2(line.contains(u"“包.zip”解压后有 3.9 GB，超过上限"_s), qPrintable(line));
        // The vault holds what it held (the overwrite's before-restore backup
        // saves the project record first, byte for byte the same here).
        QCOMPARE(standardizedPath(vault.vault().projectRoot()), standardizedPath(vault.root()));
        QMap<QString, QByteArray> after = fileTreeOf(vault.root());
        if (reader == u"overwrite restore") {
            // The before-restore backup saves the project record first.
            after.remove(u".norvelle/project.json"_s);
            // One fewer than before means that only the project record was taken out, so the
            // overwrite neither added nor lost a path.
            QCOMPARE(after.size(), before.size() - 1);
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QCOMPARE(before.value(it.key()), it.value());
        if (reader != u"overwrite restore")
            QCOMPARE(after, before);
        QCOMPARE(entriesIn(parent), QStringList());
        // Polled rather than checked once, since a reader may report its result before its scratch
        // is gone.
        QVERIFY(waitUntil([] { return scratchLeft().isEmpty(); }));
        // The expected names are in code point order (U+5305, U+5907, U+65B0), matching the sort
        // by name. A stray file beside the archive fails here.
        QCOMPARE(entriesIn(outside.path()), (QStringList{u"包.zip"_s, u"备份"_s, u"新位置"_s}));
    }
};

QTEST_MAIN(TestHostileArchives)
#include "tst_hostile_archives.moc"
