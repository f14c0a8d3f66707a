/*
 * Checks the helpers that copy, name and remove package files, and the text lines built for a
 * diagnosis. Tests mostly build their input below one temporary folder, call a helper and compare
 * whole file trees or exact strings, so a leftover file counts as much as a wrong one. Between
 * rows cleanup() empties that folder, which lets rows reuse the same names. The full-disk row
 * works on a second, small file system instead.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "backup/PackageFiles.h"
#include "backup/PackageNames.h"
#include "support/ScratchFileSystem.h"
#include "support/FileTree.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// Hidden and System entries are listed too, so a staging file with a dot name or a dangling link
// left beside a result shows up.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestPackageFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString &relative) const { return m_dir.path() + u'/' + relative; }

private Q_SLOTS:
    // Qt Test calls this after every data row, failed ones included. The folder is made again
    // because m_dir goes on handing out the same path.
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void copyItemReplacingReplacesWhole_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file over file") << false;
        QTest::newRow("folder over folder") << true;
    }

    // A replace is not a merge: the file found only in the old folder must be gone, and the empty
    // folder must arrive, which fileTreeOf() shows because it lists folders as well as files.
    void copyItemReplacingReplacesWhole()
    {
        QFETCH(bool, folder);
        const QString source = path(u"source"_s);
        const QString destination = path(u"vault/restored"_s);
        if (folder) {
            writeTestFile(source + u"/01_正文卷/第1章.md"_s, "新");
            writeTestFile(source + u"/.norvelle/project.json"_s, "{}");
            QVERIFY(QDir().mkpath(source + u"/空"_s));
            QFile::link(u"/etc/hostname"_s, source + u"/外部.md"_s);
            writeTestFile(destination + u"/01_正文卷/第1章.md"_s, "旧");
            writeTestFile(destination + u"/只在旧的里.md"_s, "旧");
        } else {
            writeTestFile(source, "新");
            writeTestFile(destination, "旧");
        }
        QVERIFY(copyItemReplacing(source, destination));
        QMap<QString, QByteArray> expected = fileTreeOf(source);
        // Links are not carried over, so the one pointing outside the source is left out of the
        // expected tree.
        expected.remove(u"外部.md"_s);
        QCOMPARE(fileTreeOf(destination), expected);
        QCOMPARE(namesIn(path(u"vault"_s)), QStringList{u"restored"_s});
    }

    void copyItemReplacingKeepsTheDestinationOnFailure_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("missing source") << u"missing"_s;
        QTest::newRow("link as source") << u"link"_s;
        QTest::newRow("full disk") << u"full"_s;
    }

    // Each row makes the copy fail in its own way, then expects the old folder untouched and
    // nothing half-written beside it.
    void copyItemReplacingKeepsTheDestinationOnFailure()
    {
        QFETCH(QString, failure);
        ScratchFileSystem disk(256 * 1024);
        if (failure == u"full" && !disk.isMounted())
            QSKIP("needs the right to mount a small file system");
        const QString parent = failure == u"full" ? disk.path() : path(u"vault"_s);
        const QString destination = parent + u"/书"_s;
        writeTestFile(destination + u"/第1章.md"_s, "旧的正文");
        const QMap<QString, QByteArray> before = fileTreeOf(destination);

        // The missing row creates nothing here. The link row points at a real folder with content,
        // so the copy has to refuse the link itself.
        const QString source = path(u"source"_s);
        if (failure == u"link") {
            writeTestFile(path(u"elsewhere/第1章.md"_s), "外面");
            QVERIFY(QFile::link(path(u"elsewhere"_s), source));
        } else if (failure == u"full") {
            // 1,048,576 bytes cannot fit on a disk of 262,144, so this copy cannot succeed.
            writeTestFile(source + u"/大.bin"_s, QByteArray(1024 * 1024, 'x'));
        }
        QVERIFY(!copyItemReplacing(source, destination));
        QCOMPARE(fileTreeOf(destination), before);
        QCOMPARE(namesIn(parent), QStringList{u"书"_s});
    }

    // Nothing to copy counts as success: a source that is a plain file, or is absent, returns true
    // and leaves the destination as it was.
    void copyFolderReplacingIfPresentIgnoresFiles()
    {
        writeTestFile(path(u"source"_s), "文件");
        writeTestFile(path(u"destination/a.md"_s), "a");
        QVERIFY(copyFolderReplacingIfPresent(path(u"source"_s), path(u"destination"_s)));
        QVERIFY(copyFolderReplacingIfPresent(path(u"missing"_s), path(u"destination"_s)));
        QCOMPARE(fileTreeOf(path(u"destination"_s)), (QMap<QString, QByteArray>{{u"a.md"_s, "a"}}));
    }

    void removeScratchFolderRemovesOnlyScratchFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("scratch folder") << u"scratch"_s << true;
        QTest::newRow("longer prefix") << u"compare"_s << true;
        QTest::newRow("other name in the temporary folder") << u"other"_s << false;
        QTest::newRow("scratch name outside the temporary folder") << u"outside"_s << false;
        QTest::newRow("link named like a scratch folder") << u"link"_s << false;
    }

    // Removal needs both a scratch name and a place in the temporary folder, and it refuses links.
    // QDir::tempPath() reads TMPDIR on Unix, so the test can choose that place itself.
    void removeScratchFolderRemovesOnlyScratchFolders()
    {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        // The temporary folder of this test only.
        qputenv("TMPDIR", QFile::encodeName(path(u"tmp"_s)));
        QVERIFY(QDir().mkpath(path(u"tmp"_s)));
        const QString kept = path(u"kept"_s);
        writeTestFile(kept + u"/a.md"_s, "a");
        QString folder;
        if (kind == u"scratch") {
            folder = scratchFolderURL(u"NorvelleBackup"_s);
        } else if (kind == u"compare") {
            folder = scratchFolderURL(u"NorvelleBackupCompare"_s);
        } else if (kind == u"other") {
            folder = path(u"tmp/Notes-1"_s);
        } else if (kind == u"outside") {
            folder = path(u"NorvelleBackup-1"_s);
        } else {
            folder = path(u"tmp/NorvelleImport-1"_s);
            QVERIFY(QFile::link(kept, folder));
        }
        // Writing through the link would land in kept, the folder that has to stay untouched.
        if (kind != u"link")
            writeTestFile(folder + u"/a.md"_s, "a");
        removeScratchFolder(folder);
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well
        // before the entry counts as gone.
        QCOMPARE(!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink(), removed);
        QCOMPARE(fileTreeOf(kept), (QMap<QString, QByteArray>{{u"a.md"_s, "a"}}));
        // No folder at all, and a scratch path that was never created, must both be accepted
        // quietly.
        removeScratchFolder(std::nullopt);
        removeScratchFolder(scratchFolderURL(u"NorvelleImport"_s));
        qunsetenv("TMPDIR");
    }

    // The call only makes up a path: 18 characters of prefix plus 36 more give a name of 54,
    // different at each call, with nothing created on disk.
    void scratchFolderURLsAreFreshAndNotCreated()
    {
        const QString first = scratchFolderURL(u"NorvelleMigration"_s);
        const QString second = scratchFolderURL(u"NorvelleMigration"_s);
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(first).absolutePath(), QDir::tempPath());
        QVERIFY(QFileInfo(first).fileName().startsWith(u"NorvelleMigration-"_s));
        QCOMPARE(QFileInfo(first).fileName().size(), u"NorvelleMigration-"_s.size() + 36);
        QVERIFY(!QFileInfo::exists(first));
    }

    void relativePathUnderRoot_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("relative");
        QTest::newRow("below the root") << u"/Users/a/书/01_正文卷/第01章.md"_s << u"/Users/a/书"_s
                                        << u"01_正文卷/第01章.md"_s;
        QTest::newRow("root with a slash") << u"/Users/a/书/x.md"_s << u"/Users/a/书/"_s << u"x.md"_s;
        // 书稿 starts with 书 yet does not lie inside it. A plain prefix test would answer 稿/x.md;
        // the expected result falls back to the bare file name.
        QTest::newRow("sibling with the same start") << u"/Users/a/书稿/x.md"_s << u"/Users/a/书"_s << u"x.md"_s;
        QTest::newRow("dots resolved") << u"/Users/a/书/卷/../x.md"_s << u"/Users/a/./书"_s << u"x.md"_s;
    }

    void relativePathUnderRoot()
    {
        QFETCH(QString, file);
        QFETCH(QString, root);
        QFETCH(QString, relative);
        // The leading :: is needed because the slot of the same name hides the free function
        // inside this class.
        QCOMPARE(::relativePathUnderRoot(file, root), relative);
    }

    void uniqueImportDestination_data()
    {
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("result");
        QTest::newRow("free") << u"长夜"_s << QStringList() << u"长夜"_s;
        // Numbering starts at 2: with 长夜 and 长夜-导入2 taken, the first free name is 长夜-导入3.
        QTest::newRow("taken twice") << u"长夜"_s << QStringList{u"长夜"_s, u"长夜-导入2"_s} << u"长夜-导入3"_s;
        QTest::newRow("unsafe characters") << u" 长/夜: "_s << QStringList() << u"长夜"_s;
        // Once the removable characters are gone nothing remains, so a fixed name steps in, and it
        // is numbered like any other when taken.
        QTest::newRow("nothing left") << u" /:*? "_s << QStringList{u"Norvelle-Imported-Project"_s}
                                      << u"Norvelle-Imported-Project-导入2"_s;
    }

    void uniqueImportDestination()
    {
        QFETCH(QString, proposed);
        QFETCH(QStringList, taken);
        QFETCH(QString, result);
        for (const QString &name : taken)
            QVERIFY(QDir().mkpath(path(u"parent/"_s + name)));
        QCOMPARE(::uniqueImportDestination(path(u"parent"_s), proposed), path(u"parent/"_s + result));
    }

    void packageTimestampUsesTheClock()
    {
        const Clock::Override clock(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(packageTimestamp(), u"20250102_030405"_s);
    }

    void diagnosticBulletLines_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("lines");
        // The vault path is swapped for a neutral phrase and the line break for a slash, which
        // keeps the entry on one line.
        QTest::newRow("vault path and line break") << QStringList{u"打开 /书/长夜/01_正文卷 失败\n重试"_s}
                                                   << QStringList{u"- 打开 当前 vault/01_正文卷 失败 / 重试"_s};
        // The ideographic space counts as blank too. A blank entry still gets a line, whereas an
        // empty list gives none.
        QTest::newRow("blank") << QStringList{u" \u3000\t "_s} << QStringList{u"- 无"_s};
        // The limit is 220 characters: 220 pass whole, while 221 are cut to 220 and gain three
        // dots.
        QTest::newRow("exactly 220") << QStringList{QString(220, u'字')} << QStringList{u"- "_s + QString(220, u'字')};
        QTest::newRow("221") << QStringList{QString(221, u'字')}
                             << QStringList{u"- "_s + QString(220, u'字') + u"..."_s};
        QTest::newRow("nothing") << QStringList() << QStringList();
    }

    void diagnosticBulletLines()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, lines);
        QCOMPARE(::diagnosticBulletLines(entries, u"/书/长夜"_s), lines);
    }
};

QTEST_GUILESS_MAIN(TestPackageFiles)
#include "tst_package_files.moc"
