/*
 * Checks how chapter plans are read from the Markdown outline: splitting rows into cells, choosing
 * a row for a chapter number, and finding volumes and planned chapters. Rows with a volume cell
 * are tried first, then loose rows that merely hold the number, and a chapter found in neither
 * gets a default title. The results are cached under a signature of the outline file, so several
 * tests change the file or refresh the tree between two look-ups. Each test builds its own vault,
 * so no cache or file is shared between rows.
 */
#include <algorithm>

#include <QTest>

#include "app/MarkdownTable.h"
#include "chapters/ChaptersTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Needed so that a ChapterSpec can travel through QVariant as a data column; it has to stand at
// global scope, before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(ChapterSpec)

namespace {

const QString kOutline = u"00_大纲与设定/Synopsis.md"_s;
// The rows in the tests follow this column order: number, title, function, volume, length. The
// function becomes the spec's summary, and the last two columns are left empty in the rows.
const QString kHeader = u"## 卷章结构\n\n| 章号 | 暂定标题 | 本章功能 | 卷 | 目标字数 | 必须出现 | 章末钩子 |\n"
                        u"|---|---|---|---|---|---|---|\n"_s;

} // namespace

class TestChapterSpecs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowCells_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("no bar") << u"普通段落"_s << QStringList();
        // An empty inner cell must survive, since later columns are found by position: dropping it
        // would move 雨夜 from the third cell to the second.
        QTest::newRow("outer bars dropped, inner empty kept")
            << u"| 5 |  | 雨夜 |"_s << QStringList{u"5"_s, QString(), u"雨夜"_s};
        QTest::newRow("no outer bars") << u"a|b"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("carriage return trimmed") << u"| 5 | 雨夜 |\r"_s << QStringList{u"5"_s, u"雨夜"_s};
        QTest::newRow("separator row") << u"|---|:--:|"_s << QStringList{u"---"_s, u":--:"_s};
        // The splitter does not judge whether a line belongs to a table, so callers have to
        // recognise chapter rows by what the cells contain.
        QTest::newRow("bar in prose") << u"他说|好"_s << QStringList{u"他说"_s, u"好"_s};
    }

    void rowCells()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, cells);
        QCOMPARE(markdownTableRowCells(line), cells);
    }

    void specFromOutline_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<ChapterSpec>("spec");
        QTest::newRow("chapter table row")
            << u"| 5 | 雨夜 | 主角遇险 | 第一卷 | 1.8万 | | |\n"_s << qint64(5)
            << ChapterSpec{5, u"雨夜"_s, u"主角遇险"_s, u"1.8万"_s};
        QTest::newRow("any volume word") << u"| 5 | 雨夜 | 主角遇险 | 上卷 | 1.8万 | | |\n"_s << qint64(5)
                                         << ChapterSpec{5, u"雨夜"_s, u"主角遇险"_s, u"1.8万"_s};
        // 上部 lacks the character 卷, so the row fails the first pass. The second pass takes the two
        // cells after the number as title and summary and leaves the length empty, although 1.8万
        // stands in its column.
        QTest::newRow("no volume: second pass, no length")
            << u"| 5 | 雨夜 | 主角遇险 | 上部 | 1.8万 | | |\n"_s << qint64(5)
            << ChapterSpec{5, u"雨夜"_s, u"主角遇险"_s, QString()};
        QTest::newRow("zero-padded number") << u"| 05 | 雨夜 | 主角遇险 | 第一卷 | 1万 | | |\n"_s << qint64(5)
                                            << ChapterSpec{5, u"雨夜"_s, u"主角遇险"_s, u"1万"_s};
        // Neither pass accepts 第5章 as the number 5. The expected title looks like the cell but is
        // the default one, as the empty summary and length show.
        QTest::newRow("第5章 is not a number cell") << u"| 第5章 | 雨夜 | 主角遇险 | 第一卷 | 1万 | | |\n"_s
                                                   << qint64(5) << ChapterSpec{5, u"第5章"_s, {}, {}};
        // Asterisks are stripped and double quotes become single ones, so the cleaned text differs
        // from the cell.
        QTest::newRow("bold and quotes cleaned")
            << u"| 5 | **雨夜** | 他说\"走\" | 第一卷 | 1万 | | |\n"_s << qint64(5)
            << ChapterSpec{5, u"雨夜"_s, u"他说'走'"_s, u"1万"_s};
        // Cleaning leaves nothing of ****, so the first row is passed over and both summary and
        // length come from the second row, not a mix of the two.
        QTest::newRow("title of bold markers only: a later row wins")
            << u"| 5 | **** | a | 第一卷 | 1万 | | |\n| 5 | 雨夜 | b | 第一卷 | 2万 | | |\n"_s << qint64(5)
            << ChapterSpec{5, u"雨夜"_s, u"b"_s, u"2万"_s};
        // No cell follows the number, so title and summary both fall back to the last cell, which
        // is the number itself.
        QTest::newRow("second pass: number in the last cell")
            << u"| 备注 | 说明 | 5 |\n"_s << qint64(5) << ChapterSpec{5, u"5"_s, u"5"_s, QString()};
        // The 7 in front does not keep the row from chapter 5: the match is at the second cell,
        // and title and summary are the two cells after it.
        QTest::newRow("second pass: earliest integer cell wins")
            << u"| 7 | 5 | 雨夜 | 夜 |\n"_s << qint64(5) << ChapterSpec{5, u"雨夜"_s, u"夜"_s, QString()};
        // The first pass covers the whole outline before the second begins, so file order matters
        // only within a pass.
        QTest::newRow("a later chapter table row wins over an earlier loose row")
            << u"| 备注 | 5 | 旧说明 |\n| 5 | 雨夜 | 主角遇险 | 第一卷 | 1万 | | |\n"_s << qint64(5)
            << ChapterSpec{5, u"雨夜"_s, u"主角遇险"_s, u"1万"_s};
        QTest::newRow("header and separator never match")
            << QString() << qint64(5) << ChapterSpec{5, u"第5章"_s, {}, {}};
        QTest::newRow("unplanned chapter") << u"| 5 | 雨夜 | 主角遇险 | 第一卷 | 1万 | | |\n"_s << qint64(6)
                                           << ChapterSpec{6, u"第6章"_s, {}, {}};
    }

    void specFromOutline()
    {
        QFETCH(QString, rows);
        QFETCH(qint64, number);
        QFETCH(ChapterSpec, spec);
        VaultFixture vault;
        // The header goes before each data row's text, so every case also proves that the header
        // and separator lines are not taken for a chapter.
        vault.writeMainOutline(kOutline, kHeader + rows);
        QCOMPARE(vault.chapters().chapterSpec(number), spec);
    }

    // Follows one cache through three states: filled by look-ups, dropped because the outline
    // changed, and emptied by a tree refresh.
    void specsFollowTheOutlineFile()
    {
        VaultFixture vault;
        ChaptersTopic &chapters = vault.chapters();
        vault.writeMainOutline(kOutline, kHeader + u"| 3 | 旧题 | 旧 | 第一卷 | 1万 | | |\n"_s);
        QCOMPARE(chapters.chapterSpec(3).title, u"旧题"_s);
        QCOMPARE(chapters.chapterSpec(4).title, u"第4章"_s);
        // A key in the cache therefore does not prove that the chapter is planned; the entry for 4
        // holds only the default.
        QVERIFY(chapters.chapterSpecCache.contains(4)); // defaults are cached too

        // A changed size gives a new signature: the cache is dropped and the file read again.
        vault.writeText(kOutline, kHeader + u"| 3 | 新的标题 | 新 | 第一卷 | 1万 | | |\n"_s);
        // 新的标题 is two characters longer than 旧题, six bytes in UTF-8, so the file size differs even
        // when both writes fall into one tick of the file clock.
        QCOMPARE(chapters.chapterSpec(3).title, u"新的标题"_s);
        // Asking for chapter 3 also removed the entry for 4: a new signature drops the whole
        // cache, not just the chapter asked for.
        QVERIFY(!chapters.chapterSpecCache.contains(4));

        // The tree refresh empties the cache and its signature.
        vault.vault().refreshFileTree();
        QVERIFY(chapters.chapterSpecCache.isEmpty());
        QVERIFY(chapters.chapterSpecCacheSignature.isEmpty());
    }

    void everyChapterOfALongOutline()
    {
        VaultFixture vault;
        QString rows;
        // The number is repeated in the title, the function and the length, so a spec built from a
        // neighbouring row or a shifted column cannot pass.
        for (int n = 1; n <= 500; ++n)
            rows += u"| %1 | 标题%1 | 功能%1 | 第一卷 | %1字 | | |\n"_s.arg(n);
        vault.writeMainOutline(kOutline, kHeader + rows);
        for (int n = 1; n <= 500; ++n)
            QCOMPARE(vault.chapters().chapterSpec(n),
                     (ChapterSpec{n, u"标题%1"_s.arg(n), u"功能%1"_s.arg(n), u"%1字"_s.arg(n)}));
        // One past the last row still gets the default title, not the last planned chapter.
        QCOMPARE(vault.chapters().chapterSpec(501).title, u"第501章"_s);
    }

    // The planned chapters up to a limit in the order of their numbers, a
    // table row's title before a loose row's; a limit below the rows' count
    // and one above it give the same chapters.
    void plannedChapterCards_data()
    {
        // The limit is the highest chapter number allowed, not a count of cards: a limit of 2
        // gives only chapter 1, because no row plans chapter 2.
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QStringList>("planned");
        QTest::newRow("below the rows") << qint64(2) << QStringList{u"1:一"_s};
        // Chapter 4 exists only as a loose row with its number in the last cell, so its title is
        // the bare 4.
        QTest::newRow("a loose row in the range") << qint64(5) << QStringList{u"1:一"_s, u"3:三"_s, u"4:4"_s};
        QTest::newRow("above the rows") << qint64(100)
                                        << QStringList{u"1:一"_s, u"3:三"_s, u"4:4"_s, u"9:九"_s};
        QTest::newRow("none") << qint64(0) << QStringList{};
    }
    void plannedChapterCards()
    {
        QFETCH(qint64, limit);
        QFETCH(QStringList, planned);
        VaultFixture vault;
        // The rows stand out of order, chapter 1 appears both as a table row and as a loose row,
        // and 200 lies above the largest limit. The cards must come out sorted, with 一 as the
        // title of chapter 1.
        vault.writeMainOutline(kOutline, kHeader + u"| 9 | 九 | a | 第一卷 | 1万 | | |\n"
                                                   u"| 备注 | 说明 | 4 |\n"
                                                   u"| 3 | 三 | b | 第一卷 | 1万 | | |\n"
                                                   u"| 1 | 一 | c | 第一卷 | 1万 | | |\n"
                                                   u"| 备注 | 说明 | 1 |\n"
                                                   u"| 200 | 二百 | d | 第一卷 | 1万 | | |\n"_s);
        QStringList shown;
        // A card without a number would show as -1 and fail the comparison with a readable value.
        for (const ChapterCardRecord &card : vault.chapters().plannedChapterCards(limit))
            shown.append(u"%1:%2"_s.arg(card.chapterNumber.value_or(-1)).arg(card.title));
        QCOMPARE(shown, planned);
    }

    void withoutUsableOutlineEveryChapterGetsTheDefault()
    {
        VaultFixture vault;
        ChaptersTopic &chapters = vault.chapters();
        // With no outline at all the default is not cached, unlike the default for a chapter that
        // is missing from a readable outline.
        QCOMPARE(chapters.chapterSpec(12), (ChapterSpec{12, u"第12章"_s, {}, {}}));
        QVERIFY(chapters.chapterSpecCache.isEmpty());
        QVERIFY(chapters.chapterSpecCacheSignature.isEmpty());

        // An outline recorded outside the vault is never read.
        QTemporaryDir outside;
        // The outside file is a complete outline with a row for chapter 12, so the default title
        // below can only mean that it was not used.
        writeTestFile(outside.filePath(u"Synopsis.md"_s), (kHeader + u"| 12 | 外部 | x | 第一卷 | 1 | | |\n"_s).toUtf8());
        vault.vault().mainOutlineRelativePath = u"../../"_s + QFileInfo(outside.path()).fileName() + u"/Synopsis.md"_s;
        QCOMPARE(chapters.chapterSpec(12).title, u"第12章"_s);

        // An outline that is not UTF-8 gives the default and caches nothing.
        vault.writeMainOutline(kOutline, QString());
        // The call above records the outline path with empty text; these raw bytes then replace
        // the content. 0xFF cannot occur in UTF-8, so the whole file is refused, not just the
        // damaged cell.
        vault.write(kOutline, QByteArray("| 12 | \xff\xfe | x | \xe5\x8d\xb7 | 1 | | |\n"));
        QCOMPARE(chapters.chapterSpec(12).title, u"第12章"_s);
        QVERIFY(chapters.chapterSpecCache.isEmpty());
    }

    // With no recorded outline, or a recorded one that is gone, plans come
    // from the outline detected in the vault, also one made after the open.
    void detectedOutlineStandsInForTheRecordedOne()
    {
        VaultFixture vault;
        ChaptersTopic &chapters = vault.chapters();
        // Asked before any outline exists, so an answer of "no outline" that was kept too long
        // would show in the look-ups below.
        QCOMPARE(chapters.chapterSpec(3).title, u"第3章"_s);

        const QString rows = kHeader + u"| 3 | 雨夜 | 主角遇险 | 第二卷 | 1万 | | |\n"_s;
        vault.writeText(kOutline, u"# 长夜主纲\n\n"_s + rows);
        vault.vault().refreshFileTree(); // what the app does after making a file
        QVERIFY(vault.vault().mainOutlineRelativePath().isEmpty());
        QCOMPARE(chapters.chapterSpec(3).title, u"雨夜"_s);
        QCOMPARE(chapters.volumeNameForChapter(3), std::optional<QString>(u"第二卷"_s));

        vault.vault().mainOutlineRelativePath = u"00_大纲与设定/已删除的主纲.md"_s;
        // Emptied by hand so that the next look-up cannot answer from stored specs and has to get
        // past the recorded path of a file that does not exist.
        chapters.chapterSpecCache.clear();
        QCOMPARE(chapters.chapterSpec(3).title, u"雨夜"_s);
    }

    // The plans made off the main thread are the ones chapterSpec reads
    // itself, and what changed between the preparation and its adoption wins.
    void preparedPlansAreTheOnesReadInPlace_data()
    {
        QTest::addColumn<bool>("recorded");
        // Says what happens after the preparation has run and before it is adopted; an empty value
        // means nothing does.
        QTest::addColumn<QString>("between");
        QTest::addColumn<QString>("title");
        QTest::newRow("recorded outline") << true << QString() << u"雨夜"_s;
        QTest::newRow("detected outline") << false << QString() << u"雨夜"_s;
        QTest::newRow("outline rewritten meanwhile") << true << u"rewrite"_s << u"新的标题"_s;
        QTest::newRow("outline made and tree refreshed meanwhile") << false << u"create"_s << u"雨夜"_s;
    }

    void preparedPlansAreTheOnesReadInPlace()
    {
        QFETCH(bool, recorded);
        QFETCH(QString, between);
        QFETCH(QString, title);
        VaultFixture vault;
        ChaptersTopic &chapters = vault.chapters();
        const QString rows = u"# 长夜主纲\n\n"_s + kHeader + u"| 3 | 雨夜 | 主角遇险 | 第二卷 | 1万 | | |\n"_s;
        // For "create" the vault has no outline yet, so the preparation runs without one and its
        // result must not hide the file made later.
        if (between != u"create") {
            if (recorded)
                vault.writeMainOutline(kOutline, rows);
            else
                vault.writeText(kOutline, rows);
        }
        vault.vault().refreshFileTree();
        // Plans are loaded in three steps: this call returns a callable, running it does the
        // reading, and adoptOutlinePlans hands the result back. Here all three run on the test's
        // thread, which lets a change be placed exactly between the last two.
        const auto prepare = chapters.outlinePlansPreparation();
        QVERIFY(prepare);
        ChaptersTopic::OutlinePlansPreparation prepared = prepare();
        if (between == u"rewrite") {
            vault.writeText(kOutline, kHeader + u"| 3 | 新的标题 | 新 | 第一卷 | 1万 | | |\n"_s);
        } else if (between == u"create") {
            vault.writeText(kOutline, rows);
            vault.vault().refreshFileTree();
        }
        // In the rewrite case the prepared plans still say 雨夜, while the expected title is 新的标题:
        // adopting stale plans must not override the file on disk.
        chapters.adoptOutlinePlans(std::move(prepared));
        QCOMPARE(chapters.chapterSpec(3).title, title);
        // Kept plans need no preparation.
        QVERIFY(!chapters.outlinePlansPreparation());
    }

    void volumeOfAChapter()
    {
        VaultFixture vault;
        vault.writeMainOutline(kOutline, kHeader + u"| 12 | 雨夜 | x | **第 二卷** | 1万 | | |\n"
                                                   u"| 13 | 风起 | x | 上部 | 1万 | | |\n"_s);
        // The bold markers are removed but the space inside the name stays. Chapter 13 has a row
        // whose cell is no volume, and 14 has no row; both give no value.
        QCOMPARE(vault.chapters().volumeNameForChapter(12), std::optional<QString>(u"第 二卷"_s));
        QCOMPARE(vault.chapters().volumeNameForChapter(13), std::nullopt);
        QCOMPARE(vault.chapters().volumeNameForChapter(14), std::nullopt);
    }

    void volumesOfARangeOfChapters_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<QList<qint64>>("named");
        // Chapter 13 is missing from the result because 上部 is not a volume name, although its row
        // lies inside the range.
        QTest::newRow("the whole table") << qint64(1) << qint64(40) << QList<qint64>{11, 12, 14, 21};
        // Both limits are inclusive: 12 and 14 are named, while 11 and 21 fall outside.
        QTest::newRow("both ends inside") << qint64(12) << qint64(14) << QList<qint64>{12, 14};
        QTest::newRow("one chapter") << qint64(14) << qint64(14) << QList<qint64>{14};
        QTest::newRow("between two rows") << qint64(15) << qint64(20) << QList<qint64>{};
    }

    // The range gives each chapter's volume as the look-up by number does.
    void volumesOfARangeOfChapters()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(QList<qint64>, named);
        VaultFixture vault;
        vault.writeMainOutline(kOutline, kHeader + u"| 11 | 起 | x | 第一卷 | 1万 | | |\n"
                                                   u"| 12 | 雨夜 | x | **第 二卷** | 1万 | | |\n"
                                                   u"| 13 | 风起 | x | 上部 | 1万 | | |\n"
                                                   u"| 14 | 远行 | x | 第二卷 | 1万 | | |\n"
                                                   u"| 21 | 归 | x | 第三卷 | 1万 | | |\n"_s);
        ChaptersTopic &chapters = vault.chapters();
        const QHash<qint64, QString> volumes = chapters.volumeNamesForChapters(first, last);
        QList<qint64> numbers = volumes.keys();
        // QHash returns its keys in no fixed order, so they are sorted before the comparison.
        std::sort(numbers.begin(), numbers.end());
        QCOMPARE(numbers, named);
        // The loop also visits numbers without a volume, so a key absent from the hash has to
        // agree with an empty look-up, and a present one with the same name.
        for (qint64 number = first; number <= last; ++number) {
            const auto volume = volumes.constFind(number);
            QCOMPARE(volume != volumes.cend() ? std::optional<QString>(*volume) : std::nullopt,
                     chapters.volumeNameForChapter(number));
        }
    }

    void noOutlineNamesNoVolumes()
    {
        VaultFixture vault;
        QVERIFY(vault.chapters().volumeNamesForChapters(1, 100).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestChapterSpecs)
#include "tst_chapter_specs.moc"
