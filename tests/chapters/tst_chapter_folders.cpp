#include <QTest>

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

} // namespace

class TestChapterFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
