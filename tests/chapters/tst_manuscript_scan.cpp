/*
 * Checks how ChaptersTopic finds manuscript folders, chapter files and the highest chapter number
 * in a vault on disk. Each slot lays out files or folders through VaultFixture and then compares
 * what the queries return. The root folders are cached, so a test that changes the folders after
 * asking for them has to call refreshFileTree before the change shows. The later slots put the
 * same queries and the file tree through links, a very large folder and unusual file names.
 */
#include <cstdio>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "support/TimeBound.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Strips the folders so that expected lists need not contain the vault's absolute path. The order
// is kept, so comparisons check the sorting too.
QStringList names(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result.append(lastPathComponent(path));
    return result;
}

} // namespace

class TestManuscriptScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyVaultHasNoRootsAndNoChapters()
    {
        VaultFixture vault;
        QVERIFY(vault.chapters().manuscriptRootDirectories().isEmpty());
        QCOMPARE(vault.chapters().latestChapterNumber(), 0);
        QVERIFY(vault.chapters().manuscriptChapterBodyFiles().isEmpty());
    }

    // Numbered volumes sort by number, 01, 02, 10, although 10 is created before 02. Folders
    // without a volume number follow them.
    void rootsAreOrderedByVolume()
    {
        VaultFixture vault;
        // These three stay empty and still become roots, so the folder name is enough for them.
        vault.makeFolder(u"01_正文卷"_s);
        vault.makeFolder(u"10_第十卷"_s);
        vault.makeFolder(u"02_第二卷"_s);
        vault.write(u"草稿/第05章_雨夜.md"_s);
        // A chapter one folder further down still makes 旧稿 a root, but at two folders down, as in
        // 更旧/a/b, it no longer does.
        vault.write(u"旧稿/第一部/第03章.md"_s);
        vault.write(u"更旧/a/b/第03章.md"_s);
        // Numbered files in the outline, skills and AI_指令集 folders do not turn those folders into
        // roots.
        vault.write(u"00_大纲与设定/第1章.md"_s);
        vault.write(u"skills/第1章.md"_s);
        vault.write(u"AI_指令集/第2章.md"_s);
        vault.write(u"杂记/随笔.md"_s);
        QCOMPARE(names(vault.chapters().manuscriptRootDirectories()),
                 (QStringList{u"01_正文卷"_s, u"02_第二卷"_s, u"10_第十卷"_s, u"草稿"_s, u"旧稿"_s}));
    }

    void mainFolderThatIsAFileIsNoRoot()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷"_s);
        QVERIFY(vault.chapters().manuscriptRootDirectories().isEmpty());
    }

    void rootsAreCachedUntilTheTreeIsRefreshed()
    {
        VaultFixture vault;
        vault.makeFolder(u"01_正文卷"_s);
        QCOMPARE(vault.chapters().manuscriptRootDirectories().size(), 1);
        vault.makeFolder(u"02_第二卷"_s);
        // Still 1: the new folder is on disk, but the answer comes from the cache until
        // refreshFileTree runs.
        QCOMPARE(vault.chapters().manuscriptRootDirectories().size(), 1);
        vault.vault().refreshFileTree();
        QCOMPARE(vault.chapters().manuscriptRootDirectories().size(), 2);
    }

    void chapterFileTest_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("chapterFile");
        QTest::newRow("draft") << u"01_正文卷/第12章_雨夜.md"_s << true;
        // This test is wider than the one for body files: an outline companion counts as a chapter
        // file as well.
        QTest::newRow("outline companion") << u"01_正文卷/第12章_雨夜_细纲.md"_s << true;
        QTest::newRow("backup copy") << u"01_正文卷/第12章_雨夜.bak.md"_s << false;
        QTest::newRow("prologue") << u"01_正文卷/楔子.md"_s << true;
        // The 00_ prefix also rules out a file that lies directly in the vault root.
        QTest::newRow("top-level 00_ file") << u"00_第1章.md"_s << false;
        QTest::newRow("store folder") << u".norvelle/第1章.md"_s << false;
        QTest::newRow("not a text file") << u"01_正文卷/第1章.pdf"_s << false;
        QTest::newRow("no number") << u"01_正文卷/卷首语.md"_s << false;
    }

    void chapterFileTest()
    {
        QFETCH(QString, relative);
        QFETCH(bool, chapterFile);
        VaultFixture vault;
        QCOMPARE(vault.chapters().isManuscriptChapterFile(vault.path(relative)), chapterFile);
    }

    void latestChapterJoinsIndexAndDisk()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/楔子.md"_s);
        vault.write(u"01_正文卷/第12章_雨夜.md"_s);
        vault.write(u"01_正文卷/第13章_雨夜.bak.md"_s);
        // 90 and 91 are higher than any valid number here, so a failed folder exclusion would show
        // at once in the maximum.
        vault.write(u"00_大纲与设定/第90章.md"_s);
        vault.write(u"skills/p/第91章.md"_s);
        vault.write(u"其他/深/处/第14章.md"_s); // the file scan covers the whole vault
        QCOMPARE(vault.chapters().latestChapterNumber(), 14);
        // The entry names a file that was never written. The index counts by itself, and the
        // larger of index (15) and disk (14) is returned.
        vault.chapters().chapterIndex = QList<ChapterIndexEntry>{{15, u"x"_s, u"正文"_s, u"01_正文卷/第15章.md"_s, {}}};
        QCOMPARE(vault.chapters().latestChapterNumber(), 15);
    }

    void insideTheManuscriptFolders()
    {
        VaultFixture vault;
        vault.makeFolder(u"01_正文卷/第一幕"_s);
        vault.makeFolder(u"正文卷备份"_s);
        vault.makeFolder(u"00_大纲与设定"_s);
        ChaptersTopic &chapters = vault.chapters();
        QVERIFY(chapters.isManuscriptContainerURL(vault.path(u"01_正文卷"_s)));
        QVERIFY(chapters.isManuscriptContainerURL(vault.path(u"01_正文卷/第一幕"_s)));
        // The name contains 正文卷, but that is not enough to make the folder a manuscript container.
        QVERIFY(!chapters.isManuscriptContainerURL(vault.path(u"正文卷备份"_s)));
        QVERIFY(!chapters.isManuscriptContainerURL(vault.path(u"00_大纲与设定"_s)));
        QVERIFY(!chapters.isManuscriptContainerURL(vault.root()));
    }

    void bodyFilesAreFoundBelowTheRoots()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_开端.md"_s);
        vault.write(u"01_正文卷/第1章_开端_细纲.md"_s);
        vault.write(u"01_正文卷/第2章_正文.md"_s);
        vault.write(u"01_正文卷/正文说明.md"_s); // the role 正文 alone makes a body file
        vault.write(u"01_正文卷/笔记.md"_s);
        // Tool folders such as node_modules are skipped even inside a manuscript root.
        vault.write(u"01_正文卷/node_modules/第9章.md"_s);
        vault.write(u"01_正文卷/第一幕/第3章.typ"_s);
        vault.write(u"02_第二卷/第4章.md"_s);
        // Root by root, each folder in code-point order of its names.
        QCOMPARE(names(vault.chapters().manuscriptChapterBodyFiles()),
                 (QStringList{u"正文说明.md"_s, u"第1章_开端.md"_s, u"第2章_正文.md"_s, u"第3章.typ"_s, u"第4章.md"_s}));
    }

    // A link back up the tree must not trap the scans, and a link out of the
    // vault is not followed.
    void symbolicLinksAreNotFollowed()
    {
        QTemporaryDir outside;
        // If a link to this folder were followed, the latest chapter would be 88 instead of 1.
        writeTestFile(outside.filePath(u"第88章.md"_s), "x");
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        vault.makeFolder(u"01_正文卷/第一幕"_s);
        QVERIFY(QFile::link(vault.root(), vault.path(u"01_正文卷/loop"_s)));
        QVERIFY(QFile::link(vault.path(u"01_正文卷"_s), vault.path(u"01_正文卷/第一幕/self"_s)));
        QVERIFY(QFile::link(outside.path(), vault.path(u"01_正文卷/外链"_s)));
        QVERIFY(QFile::link(outside.path(), vault.path(u"外部"_s)));
        QCOMPARE(vault.chapters().latestChapterNumber(), 1);
        QCOMPARE(names(vault.chapters().manuscriptRootDirectories()), QStringList{u"01_正文卷"_s});
        QCOMPARE(names(vault.chapters().manuscriptChapterBodyFiles()), QStringList{u"第1章.md"_s});
        vault.vault().refreshFileTree();
        QCOMPARE(vault.vault().tree().size(), 1);
        const QList<FileNode> manuscript = vault.vault().tree().first().children;
        // 第一幕 holds nothing but a link, so it drops out of the tree together with loop and 外链.
        QCOMPARE(manuscript.size(), 1);
        QCOMPARE(manuscript.first().name, u"第1章.md"_s);
    }

    void tenThousandFilesInOneFolder()
    {
        VaultFixture vault;
        vault.makeFolder(u"01_正文卷"_s);
        for (int i = 1; i <= 10000; ++i) {
            QFile file(vault.path(u"01_正文卷/%1_章.md"_s.arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Started after the files exist, so creating them does not count against the limit.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(vault.chapters().latestChapterNumber(), 10000);
        QCOMPARE(vault.chapters().manuscriptChapterBodyFiles().size(), 10000);
        vault.vault().refreshFileTree();
        const QList<FileNode> chapters = vault.vault().tree().first().children;
        QCOMPARE(chapters.size(), 10000);
        QCOMPARE(chapters.first().name, u"1_章.md"_s);
        // The tree sorts by numeric value. Plain string order would put 10000_章.md first, because
        // the digit 0 sorts before the underscore.
        QCOMPARE(chapters.at(1).name, u"2_章.md"_s);
        QCOMPARE(chapters.last().name, u"10000_章.md"_s);
        // One limit covers the number scan, the body-file scan and the tree refresh together.
        QVERIFY2(timer.elapsed() < timeBound(20000), "a folder of 10,000 chapters must not stall the scans");
    }

    void oddNamesAreHandled()
    {
        VaultFixture vault;
        // The full-width digits are not read as chapter 12, otherwise the latest number below
        // would be 12 and not 8.
        vault.write(u"01_正文卷/第１２章_全角.md"_s);
        vault.write(u"01_正文卷/第7章_🌧️雨夜.md"_s);
        const QString longTitle = QString(80, u'长'); // 240 bytes of UTF-8 plus the rest: near the name limit
        // 第8章_ adds 8 bytes and .md adds 3, which makes 251 in all, just under the usual limit of
        // 255 bytes for a file name.
        vault.write(u"01_正文卷/第8章_"_s + longTitle + u".md"_s);
        // A name that is not UTF-8 cannot be named by any path the app builds: it is left out.
        const QByteArray badName = QFile::encodeName(vault.path(u"01_正文卷/"_s)) + "\xff\xfe第9章.md";
        // Opened through the C library because the raw bytes must reach the file system unchanged,
        // without passing through a QString.
        FILE *raw = std::fopen(badName.constData(), "w");
        QVERIFY(raw);
        std::fclose(raw);
        QCOMPARE(vault.chapters().latestChapterNumber(), 8);
        vault.vault().refreshFileTree();
        // The three valid names remain; the one that is not UTF-8 does not appear.
        QCOMPARE(vault.vault().tree().first().children.size(), 3);
        std::remove(badName.constData()); // QTemporaryDir cannot name it either
    }
};

QTEST_GUILESS_MAIN(TestManuscriptScan)
#include "tst_manuscript_scan.moc"
