#include <QTest>

#include "app/DirectoryListing.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kOutline = u"00_大纲与设定/Synopsis.md"_s;

ChapterIndexEntry entry(qint64 number, const QString &relativePath)
{
    return ChapterIndexEntry{number, QString(), u"正文"_s, relativePath, QString()};
}

// Every file of the vault whose name carries chapter `number`, vault-relative, sorted.
QStringList filesOfChapter(VaultFixture &vault, qint64 number)
{
    QStringList found;
    DirectoryListing::walk(vault.root(), [&](const DirectoryListing::Entry &entry, const QString &relative) {
        if (!entry.isDirectory && ChapterNames::chapterNumberFromFileName(entry.name) == number)
            found.append(relative);
        return entry.isDirectory;
    });
    found.sort();
    return found;
}

} // namespace

class TestChapterFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A chapter that has files is worked where they are, whichever road asks
    // (the open chapter of another volume, a range, the outline's volume),
    // and no second set of files is made for its number: with files in one
    // folder, that folder; in several (a book that numbers per volume), the
    // anchor's when it is one of them, else the outline's volume, else the
    // first; an older name of the chapter's own file is taken as it is.
    void aChapterWithFilesIsWorkedWhereTheyAre_data()
    {
        QTest::addColumn<QStringList>("files"); // on disk before
        QTest::addColumn<QString>("outline");   // rows of the main outline; empty: none
        QTest::addColumn<QString>("anchor");    // the open file; empty: none
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QStringList>("expected"); // outline, draft, handoff
        const auto set = [](const QString &folder, const QString &base) {
            return QStringList{folder + base + u"_细纲.md"_s, folder + base + u".md"_s,
                               folder + base + u"_交接记录.md"_s};
        };
        const QString first = u"01_第一卷_风起/"_s;
        const QString second = u"02_第二卷_潮生/"_s;
        QTest::newRow("one folder, the anchor in another volume")
            << QStringList{first + u"第03章_雨夜.md"_s, second + u"第65章_细纲.md"_s} << QString()
            << first + u"第03章_雨夜.md"_s << qint64(65) << set(second, u"第65章"_s);
        QTest::newRow("one folder, the outline naming another volume")
            << QStringList{first + u"第03章_雨夜.md"_s, second + u"第65章_细纲.md"_s}
            << u"| 65 | 潮声 | x | 第一卷 | 1万 | | |\n"_s << QString() << qint64(65)
            << QStringList{second + u"第65章_细纲.md"_s, second + u"第65章.md"_s, second + u"第65章_交接记录.md"_s};
        QTest::newRow("several folders, the anchor's among them")
            << QStringList{first + u"第05章_甲.md"_s, second + u"第05章_乙.md"_s, second + u"第03章_丙.md"_s}
            << QString() << second + u"第03章_丙.md"_s << qint64(5) << set(second, u"第05章_乙"_s);
        QTest::newRow("several folders, the anchor in neither: the outline's volume")
            << QStringList{first + u"第05章_甲.md"_s, second + u"第05章_乙.md"_s, u"03_第三卷/第01章_丁.md"_s}
            << u"| 5 | 戊 | x | 第二卷 | 1万 | | |\n"_s << u"03_第三卷/第01章_丁.md"_s << qint64(5)
            << set(second, u"第05章_乙"_s);
        QTest::newRow("several folders, no anchor, no volume: the first")
            << QStringList{first + u"第05章_甲.md"_s, second + u"第05章_乙.md"_s} << QString() << QString() << qint64(5)
            << set(first, u"第05章_甲"_s);
        QTest::newRow("the old doubled name")
            << QStringList{u"01_正文卷/第06章_雨.md"_s, u"01_正文卷/第07章_.md"_s} << QString()
            << u"01_正文卷/第06章_雨.md"_s << qint64(7)
            << QStringList{u"01_正文卷/第07章_细纲.md"_s, u"01_正文卷/第07章_.md"_s, u"01_正文卷/第07章_交接记录.md"_s};
        QTest::newRow("the old doubled name, its outline open")
            << QStringList{u"01_正文卷/第07章_细纲.md"_s, u"01_正文卷/第07章_.md"_s} << QString()
            << u"01_正文卷/第07章_细纲.md"_s << qint64(7)
            << QStringList{u"01_正文卷/第07章_细纲.md"_s, u"01_正文卷/第07章_.md"_s, u"01_正文卷/第07章_交接记录.md"_s};
        QTest::newRow("no files yet: the outline's volume")
            << QStringList{first + u"第03章_雨夜.md"_s, second + u"第64章_潮.md"_s}
            << u"| 65 | 潮声 | x | 第二卷 | 1万 | | |\n"_s << first + u"第03章_雨夜.md"_s << qint64(65)
            << set(second, u"第65章_潮声"_s);
    }
    void aChapterWithFilesIsWorkedWhereTheyAre()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, outline);
        QFETCH(QString, anchor);
        QFETCH(qint64, number);
        QFETCH(QStringList, expected);
        VaultFixture vault;
        for (const QString &file : std::as_const(files))
            vault.writeText(file, u"# 作者的文件\n"_s);
        if (!outline.isEmpty())
            vault.writeMainOutline(kOutline, outline);
        vault.vault().refreshFileTree();
        ChaptersTopic &chapters = vault.chapters();
        const QString anchorPath = anchor.isEmpty() ? QString() : vault.path(anchor);
        const QStringList before = filesOfChapter(vault, number);

        const ChapterWorkflowFiles found = chapters.chapterWorkflowFiles(number, anchorPath);
        const VaultTopic &topic = vault.vault();
        QCOMPARE((QStringList{topic.vaultRelativePath(found.outline), topic.vaultRelativePath(found.draft),
                              topic.vaultRelativePath(found.handoff)}),
                 expected);
        QCOMPARE(topic.vaultRelativePath(chapters.chapterFolderURL(number, anchorPath)) + u'/',
                 expected.first().left(expected.first().lastIndexOf(u'/') + 1));

        // Making the chapter's missing files adds them beside its own, nowhere else.
        const Result<ChapterWorkflowFiles> made =
            chapters.ensureChapterWorkflowFiles(anchorPath, number, true, true, true);
        QVERIFY(made);
        QCOMPARE(*made, found);
        QStringList after = before;
        for (const QString &file : std::as_const(expected)) {
            if (!after.contains(file))
                after.append(file);
        }
        after.sort();
        QCOMPARE(filesOfChapter(vault, number), after);
        for (const QString &file : std::as_const(files))
            QCOMPARE(vault.read(file), QByteArray("# 作者的文件\n"));
    }

    void emptyVaultGetsTheMainFolder()
    {
        VaultFixture vault;
        QCOMPARE(vault.chapters().chapterFolderURL(1, QString()), vault.path(u"01_正文卷"_s));
    }

    void anchorFolderIsReused()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第03章_雨夜.md"_s);
        vault.write(u"01_正文卷/第一幕/第04章.md"_s);
        ChaptersTopic &chapters = vault.chapters();
        QCOMPARE(chapters.chapterFolderURL(4, vault.path(u"01_正文卷/第03章_雨夜.md"_s)), vault.path(u"01_正文卷"_s));
        QCOMPARE(chapters.chapterFolderURL(5, vault.path(u"01_正文卷/第一幕/第04章.md"_s)),
                 vault.path(u"01_正文卷/第一幕"_s));
        QCOMPARE(chapters.chapterFolderURL(5, vault.path(u"01_正文卷/第一幕"_s)), vault.path(u"01_正文卷/第一幕"_s));
    }

    void outlineVolumeWinsOverTheAnchor()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第11章.md"_s);
        vault.makeFolder(u"02_第 二卷"_s);
        vault.writeMainOutline(kOutline, u"| 12 | 雨夜 | x | 第二卷 | 1万 | | |\n| 13 | 风起 | x | 第2卷 | 1万 | | |\n"_s);
        ChaptersTopic &chapters = vault.chapters();
        const QString anchor = vault.path(u"01_正文卷/第11章.md"_s);
        // Blanks are ignored when the volume name is looked for in folder names.
        QCOMPARE(chapters.chapterFolderURL(12, anchor), vault.path(u"02_第 二卷"_s));
        // 第2卷 is not in 02_第二卷 and carries no leading digits: no volume folder, the anchor decides.
        QCOMPARE(chapters.chapterFolderURL(13, anchor), vault.path(u"01_正文卷"_s));
        // Without an anchor the volume folder is the first choice.
        QCOMPARE(chapters.chapterFolderURL(12, QString()), vault.path(u"02_第 二卷"_s));
    }

    void volumeNumberMatchesNumberedVolumeFolders()
    {
        VaultFixture vault;
        vault.makeFolder(u"01_正文卷"_s);
        vault.makeFolder(u"03_第三部卷"_s);
        vault.writeMainOutline(kOutline, u"| 30 | x | x | 03卷 | 1万 | | |\n"_s);
        QCOMPARE(vault.chapters().chapterFolderURL(30, QString()), vault.path(u"03_第三部卷"_s));
    }

    void anchorOutsideTheManuscriptIsNoAnchor()
    {
        VaultFixture vault;
        vault.write(u"00_大纲与设定/第1章.md"_s);
        vault.write(u"02_第二卷/第9章.md"_s);
        QCOMPARE(vault.chapters().chapterFolderURL(1, vault.path(u"00_大纲与设定/第1章.md"_s)),
                 vault.path(u"02_第二卷"_s));
    }

    void latestChapterFolderComesFromTheIndex()
    {
        VaultFixture vault;
        ChaptersTopic &chapters = vault.chapters();
        QList<ChapterIndexEntry> index;
        for (int n = 1; n <= 9; ++n) {
            vault.write(u"01_正文卷/第%1章.md"_s.arg(n));
            index.append(entry(n, u"01_正文卷/第%1章.md"_s.arg(n)));
        }
        vault.write(u"02_第二卷/第10章.md"_s);
        index.append(entry(10, u"02_第二卷/第10章.md"_s));
        index.append(entry(11, u"01_正文卷/已删除.md"_s)); // its file is gone: not counted
        index.append(entry(12, u"../外部/第12章.md"_s));  // leaves the vault: not counted
        chapters.chapterIndex = index;
        QCOMPARE(chapters.chapterFolderURL(11, QString()), vault.path(u"02_第二卷"_s));

        // Equal numbers: the folder first in the natural order of paths.
        vault.write(u"01_正文卷/第10章_重写.md"_s);
        index.append(entry(10, u"01_正文卷/第10章_重写.md"_s));
        chapters.chapterIndex = index;
        QCOMPARE(chapters.latestChapterFolder(), vault.path(u"01_正文卷"_s));
    }

    // Numbers whose entries are all gone are passed over for the next one
    // down the index, not for the chapter files found on the disk.
    void latestChapterFolderSkipsNumbersWhoseFilesAreGone()
    {
        VaultFixture vault;
        ChaptersTopic &chapters = vault.chapters();
        vault.write(u"01_正文卷/第5章.md"_s);
        vault.write(u"03_第三卷/第7章.md"_s); // on the disk, not in the index
        chapters.chapterIndex = QList<ChapterIndexEntry>{entry(9, u"02_第二卷/第9章.md"_s),
                                                         entry(5, u"01_正文卷/第5章.md"_s),
                                                         entry(9, u"02_第二卷/第9章_重写.md"_s)};
        QCOMPARE(chapters.latestChapterFolder(), vault.path(u"01_正文卷"_s));
    }

    void latestChapterFolderFallsBackToDisk()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第2章.md"_s);
        vault.write(u"02_第二卷/第一幕/第7章_正文.md"_s);
        vault.write(u"02_第二卷/第8章_细纲.md"_s); // not a body file
        QCOMPARE(vault.chapters().chapterFolderURL(9, QString()), vault.path(u"02_第二卷/第一幕"_s));
    }

    void subfolderHoldingChapterFilesIsTheLastResort()
    {
        VaultFixture vault;
        // Only outlines: chapter files, but no body file for the latest-chapter choice.
        vault.write(u"旧稿/B部/第01章_细纲.md"_s);
        vault.write(u"旧稿/A部/第02章_细纲.md"_s);
        QCOMPARE(vault.chapters().chapterFolderURL(3, QString()), vault.path(u"旧稿/A部"_s));

        vault.write(u"旧稿/第04章_细纲.md"_s);
        vault.vault().refreshFileTree();
        QCOMPARE(vault.chapters().chapterFolderURL(3, QString()), vault.path(u"旧稿"_s));
    }
};

QTEST_GUILESS_MAIN(TestChapterFolders)
#include "tst_chapter_folders.moc"
