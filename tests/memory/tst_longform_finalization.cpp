/*
 * Drives chapter, volume and whole-book finalization over a small vault on disk and checks the
 * files, status lines and memory records that result. The Book fixture writes four chapters and,
 * if wanted, a master outline; a test finalizes chapters through it, makes one current and then
 * calls the volume or book function. The clock is fixed for the life of the fixture, so repeated
 * runs fall in the same minute. Range parsing, volume lookup and excerpts are covered by data
 * tables.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/FinalizedChapters.h"
#include "memory/LongformFinalization.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// These paths are relative to the vault root. The two handoff files below are not written by the
// fixture, so their presence shows that a finalization got as far as writing.
const QString kOutline = u"00_大纲与设定/主纲要.md"_s;
const QString kVolumeFile = u"00_大纲与设定/卷级交接记录.md"_s;
const QString kBookFile = u"00_大纲与设定/全书交接记录.md"_s;
const QString kEpisodes = u".norvelle/memory/episodes.yaml"_s;
const QString kEngrams = u".norvelle/memory/engrams.yaml"_s;

// 01_正文卷 with 第一卷 (chapters 1, 2 and 10) and 第二卷 (chapter 11), and a
// master outline whose chapter row moves chapter 10 into 第二卷 while its
// volume rows give 1-10 to 第一卷.
struct Book {
    // Member order matters: the clock is fixed before the vault and its model are built and
    // released after they are gone, and app refers into vault, so it has to come after it.
    Clock::Override clock{QDateTime(QDate(2026, 3, 1), QTime(9, 30))};
    VaultFixture vault;
    AppModel &app = vault.model();

    explicit Book(bool withOutline = true)
    {
        // The files are written out of chapter order on purpose of the ordering checks. As plain
        // strings 第10章 also sorts before 第1章 and 第2章, because the digit 0 precedes 章, so only a
        // comparison by number gives 1, 2, 10.
        vault.writeText(u"01_正文卷/第一卷/第2章_雨夜_正文.md"_s, u"第二章正文。"_s);
        vault.writeText(u"01_正文卷/第一卷/第10章_归途_正文.md"_s, u"第十章正文。"_s);
        vault.writeText(u"01_正文卷/第一卷/第1章_开端_正文.md"_s, u"第一章正文。"_s);
        vault.writeText(u"01_正文卷/第二卷/第11章_渡口_正文.md"_s, u"第十一章正文。"_s);
        if (withOutline)
            vault.writeMainOutline(kOutline, u"| 卷 | 章节 |\n|---|---|\n| **第一卷** | 1-10 |\n| 第二卷 | 第11章至第20章 |\n\n"
                                             u"| 章 | 标题 | 功能 | 卷 |\n|---|---|---|---|\n| 10 | 归途 | 转折 | 第二卷 |\n"_s);
    }
    QString chapter(qint64 number) const
    {
        static const QHash<qint64, QString> files{{1, u"01_正文卷/第一卷/第1章_开端_正文.md"_s},
                                                  {2, u"01_正文卷/第一卷/第2章_雨夜_正文.md"_s},
                                                  {10, u"01_正文卷/第一卷/第10章_归途_正文.md"_s},
                                                  {11, u"01_正文卷/第二卷/第11章_渡口_正文.md"_s}};
        // A number outside the table gives an empty path, so tests can use only 1, 2, 10 and 11.
        return files.value(number);
    }
    bool finalize(qint64 number)
    {
        // confirmChapterFinalization is given only the app, so the chapter has to be made current
        // first. The earlier context is not put back, and a test that goes on to finalize a volume
        // must choose its chapter again.
        vault.chapters().currentChapterContext =
            vault.chapters().makeCurrentChapterContext(vault.path(chapter(number)));
        return confirmChapterFinalization(app);
    }
    QList<qint64> numbers()
    {
        QList<qint64> result;
        // Numbers are kept in the order the records arrive, unsorted, so that comparisons with
        // this list also check the order.
        for (const FinalizedChapterRecord &record : finalizedChapterRecords(app))
            result.append(record.number);
        return result;
    }
};

} // namespace

class TestLongformFinalization : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chapterRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("lower"); // 0: none
        QTest::addColumn<qint64>("upper");
        // The LL suffix makes each cell a qint64; Qt Test requires a cell's type to match its
        // column exactly.
        QTest::newRow("1-30") << u"1-30"_s << 1LL << 30LL;
        QTest::newRow("1 ~ 30") << u"1 ~ 30"_s << 1LL << 30LL;
        // Reversed bounds are swapped: 30—1 gives lower 1 and upper 30.
        QTest::newRow("30—1") << u"30—1"_s << 1LL << 30LL;
        QTest::newRow("1至30") << u"1至30"_s << 1LL << 30LL;
        QTest::newRow("第1章至第30章") << u"第1章至第30章"_s << 1LL << 30LL;
        // A single chapter becomes a range with equal ends, 12 to 12.
        QTest::newRow("第12章") << u"第12章"_s << 12LL << 12LL;
        QTest::newRow("no digit") << u"全卷"_s << 0LL << 0LL;
    }
    void chapterRanges()
    {
        QFETCH(QString, text);
        QFETCH(qint64, lower);
        QFETCH(qint64, upper);
        const std::optional<ChapterRange> range = chapterRangeFromText(text);
        if (lower == 0) {
            QVERIFY(!range);
            return;
        }
        QVERIFY(range);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(*range, (ChapterRange{lower, upper}));
    }

    // Chapter row beats volume row beats folder; cells cleaned.
    void volumeLookup_data()
    {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("volume");
        const QString chapterRow = u"| 10 | 归途 | 转折 | **第三卷** |\n"_s;
        const QString volumeRow = u"| 第二卷 | 5-12 |\n"_s;
        // The volume row comes first and its range 5-12 contains 10, yet the chapter row wins, so
        // the lookup must not stop at the first row that fits.
        QTest::newRow("chapter row beats an earlier volume row") << volumeRow + chapterRow << u"第三卷"_s;
        QTest::newRow("volume row beats the folder") << volumeRow << u"第二卷"_s;
        QTest::newRow("a fourth cell without 卷 is no chapter row")
            << u"| 10 | 归途 | 转折 | 下部 |\n"_s + volumeRow << u"第二卷"_s;
        // The first cell has to be a bare number. With 第10章 the row is passed over and the folder
        // 第一卷 decides, though the row names 第三卷.
        QTest::newRow("第10章 is no chapter number") << u"| 第10章 | 归途 | 转折 | 第三卷 |\n"_s << u"第一卷"_s;
        // The cell is compared as a number, so 010 equals 10.
        QTest::newRow("010 is") << u"| 010 | 归途 | 转折 | 第三卷 |\n"_s << u"第三卷"_s;
        // The range cell may be a single chapter. The double quotes inside the name turn into
        // apostrophes.
        QTest::newRow("a quote becomes an apostrophe") << u"| \"终\"卷 | 10 |\n"_s << u"'终'卷"_s;
        QTest::newRow("no outline row: the folder") << u"# 主纲要\n"_s << u"第一卷"_s;
    }
    void volumeLookup()
    {
        QFETCH(QString, outline);
        QFETCH(QString, volume);
        // Built without the fixture's own outline, which has rows for chapter 10 and would hide
        // what the table row is meant to show.
        Book book(false);
        book.vault.writeMainOutline(kOutline, outline);
        // Chapter 10 lies in the folder 第一卷, so any other answer must come from the outline.
        QCOMPARE(resolvedVolumeName(book.app, book.vault.path(book.chapter(10))), std::optional(volume));
    }

    void onlyFinalizedChaptersInChapterOrder()
    {
        Book book;
        // The body files are already on disk here; without a confirmed finalization they give no
        // record.
        QVERIFY(book.numbers().isEmpty());
        // Finalized in the order 10, 2, 1 so that the expected 1, 2, 10 cannot come from the order
        // of confirmation. Chapter 11 is left unfinalized and must stay out.
        for (qint64 number : {10, 2, 1})
            QVERIFY(book.finalize(number));
        QCOMPARE(book.numbers(), (QList<qint64>{1, 2, 10}));
        const QList<FinalizedChapterRecord> records = finalizedChapterRecords(book.app);
        QCOMPARE(records.at(0).volume, u"第一卷"_s);
        QCOMPARE(records.at(2).volume, u"第二卷"_s); // the chapter row
        QCOMPARE(records.at(0).bodyText, u"第一章正文。"_s);
        QCOMPARE(records.at(0).displayTitle, book.app.chapters().chapterDisplayTitle(book.vault.path(book.chapter(1))));
    }

    // A linked folder in the manuscript root is not walked; an index entry
    // that leads out of the vault is skipped.
    void linksAndOutsidePathsAreNotFollowed()
    {
        Book book;
        // A second temporary directory, so the foreign chapter really lies beyond the vault root.
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        QDir(outside.path()).mkpath(u"外卷"_s);
        const QString foreign = outside.path() + u"/外卷/第5章_外_正文.md"_s;
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("外面的正文。");
        file.close();
        // The foreign chapter gets a handoff with the finalized wording as well, so a missing
        // handoff cannot be what keeps it out.
        QFile handoff(outside.path() + u"/外卷/第5章_外_交接记录.md"_s);
        QVERIFY(handoff.open(QIODevice::WriteOnly));
        handoff.write("定稿交接\n");
        handoff.close();
        // The link sits in the manuscript root beside the real volume folders, where a walk that
        // followed links would descend into it.
        QVERIFY(QFile::link(outside.path() + u"/外卷"_s, book.vault.path(u"01_正文卷/链接卷"_s)));
        book.app.chapters().chapterIndex.modify([&](QList<ChapterIndexEntry> &index) {
            ChapterIndexEntry entry;
            entry.role = u"正文"_s;
            entry.relativePath = u"../"_s + QDir(book.vault.root()).relativeFilePath(foreign);
            index.append(entry);
        });
        const QStringList files = longformChapterBodyFiles(book.app);
        // No chapter has been finalized in this test: the list covers body files as such, and the
        // four are those the fixture wrote.
        QCOMPARE(files.size(), 4);
        for (const QString &path : files)
            QVERIFY2(!path.contains(u"第5章"), qPrintable(path));
    }

    void volumeFinalization()
    {
        Book book;
        for (qint64 number : {1, 2, 10, 11})
            QVERIFY(book.finalize(number));
        // The loop ended with chapter 11, which belongs to 第二卷. The volume is taken from the
        // current chapter, so chapter 2 is made current to select 第一卷.
        book.vault.chapters().currentChapterContext =
            book.vault.chapters().makeCurrentChapterContext(book.vault.path(book.chapter(2)));
        finalizeCurrentVolumeMemory(book.app);
        QCOMPARE(book.app.shell().statusText(), u"已生成第一卷定稿记忆"_s);
        // The shell shows the short result, while the manuscript status adds that the index and
        // preview are still refreshing and names the file written.
        QCOMPARE(book.app.manuscript().manuscriptBuildStatus(),
                 u"已生成第一卷定稿记忆；项目索引与成稿预览后台刷新中：卷级交接记录.md"_s);
        const QString block = QString::fromUtf8(book.vault.read(kVolumeFile));
        // The count is 2 although the folder holds three finalized chapters: 1 and 2 stay, and the
        // outline moves 10 to 第二卷.
        QVERIFY(block.startsWith(u"---\nnorvelle_kind: \"longform_handoff\"\nschema_version: 1\nscope: \"project\"\n"
                                 u"unit_scope: \"volume\"\nstatus: \"confirmed\"\nlabel: \"第一卷\"\nchapter_count: 2\n"_s));
        QVERIFY(block.contains(u"\n# 第一卷 卷级定稿交接\n"_s));
        QVERIFY(!block.contains(u"第10章"_s)); // 第二卷 by its chapter row
        // The new handoff is also left selected in the editor.
        QCOMPARE(book.app.editor().selectedURL(), book.vault.path(kVolumeFile));
        const QString episodes = QString::fromUtf8(book.vault.read(kEpisodes));
        QVERIFY(episodes.contains(u"event: \"volume_finalized\"\n"_s));
        const QString engrams = QString::fromUtf8(book.vault.read(kEngrams));
        QVERIFY(engrams.contains(u"memory_class: \"project_volume\"\n"_s));
        QVERIFY(engrams.contains(u"operation: INSERT\n"_s));

        // A second run in the same minute adds a dated block but no records.
        book.vault.chapters().currentChapterContext =
            book.vault.chapters().makeCurrentChapterContext(book.vault.path(book.chapter(2)));
        // The first run left the handoff file selected, which is why chapter 2 was made current
        // again before this call.
        finalizeCurrentVolumeMemory(book.app);
        // The first block is headed 第一卷 卷级定稿交接, which does not contain the counted text, so the
        // one hit is the heading of the block added by the second run.
        QCOMPARE(QString::fromUtf8(book.vault.read(kVolumeFile)).count(u"· 第一卷 定稿交接"_s), 1);
        // Both stores must be equal to their earlier content as a whole, so a repeated run may
        // neither append a record nor rewrite a field of an old one.
        QCOMPARE(QString::fromUtf8(book.vault.read(kEpisodes)), episodes);
        QCOMPARE(QString::fromUtf8(book.vault.read(kEngrams)), engrams);
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("book");
        QTest::addColumn<bool>("openChapter");
        QTest::addColumn<QString>("status");
        // Without a current chapter there is nothing to take the volume from, and this is reported
        // before any question of finalized chapters.
        QTest::newRow("no chapter: no volume") << false << false << u"当前章节没有明确卷信息"_s;
        // Chapter 1 gives the volume 第一卷, but none of its chapters is confirmed.
        QTest::newRow("volume without a finalized chapter") << false << true << u"当前卷没有已定稿章节"_s;
        QTest::newRow("book without a finalized chapter") << true << false << u"全书还没有已定稿章节"_s;
    }
    void refusals()
    {
        QFETCH(bool, book);
        QFETCH(bool, openChapter);
        QFETCH(QString, status);
        // Named b because the fetched flag already uses the name book.
        Book b;
        if (openChapter)
            b.vault.chapters().currentChapterContext =
                b.vault.chapters().makeCurrentChapterContext(b.vault.path(b.chapter(1)));
        if (book)
            finalizeWholeBookMemory(b.app);
        else
            finalizeCurrentVolumeMemory(b.app);
        QCOMPARE(b.app.shell().statusText(), status);
        QCOMPARE(b.app.manuscript().manuscriptBuildStatus(), status);
        // A refusal has to come before the first write: neither a handoff block nor an engram
        // store may be left behind.
        QVERIFY(!QFileInfo::exists(b.vault.path(kVolumeFile)));
        QVERIFY(!QFileInfo::exists(b.vault.path(kBookFile)));
        QVERIFY(!QFileInfo::exists(b.vault.path(kEngrams)));
    }

    // The book under a title with a quote; a failed episode leaves the
    // headline and names what is missing.
    void bookFinalization()
    {
        Book book;
        // The chapter must be finalized while the episode store can still be written; the lines
        // below block it for the book run alone.
        QVERIFY(book.finalize(1));
        book.app.vault().projectMetadata.modify([](auto &metadata) { metadata.projectName = u"长\"河"_s; });
        // A folder in place of the episode file makes its write fail without changing permissions.
        // The file has to go first, since a folder cannot be made over it.
        QFile::remove(book.vault.path(kEpisodes));
        book.vault.makeFolder(kEpisodes);
        finalizeWholeBookMemory(book.app);
        // One failed part does not undo the others: the message keeps its headline and adds the
        // part that is missing, and the handoff and engram are still checked below.
        QCOMPARE(book.app.shell().statusText(), u"已生成全书定稿记忆；未完成：episode"_s);
        const QString block = QString::fromUtf8(book.vault.read(kBookFile));
        // The front matter value is quoted, so the quote in the title is escaped there, while the
        // Markdown heading keeps it bare.
        QVERIFY(block.contains(u"label: \"长\\\"河\"\n"_s));
        QVERIFY(block.contains(u"\n# 长\"河 全书定稿交接\n"_s));
        QVERIFY(QString::fromUtf8(book.vault.read(kEngrams)).contains(u"memory_class: \"project_book\"\n"_s));
    }

    void excerpts_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<bool>("cut");
        QTest::newRow("420") << qsizetype(420) << qsizetype(420) << false;
        // Each limit is tried at its exact length and one over, since only text longer than the
        // limit may be cut.
        QTest::newRow("421") << qsizetype(421) << qsizetype(420) << true;
        QTest::newRow("680") << qsizetype(680) << qsizetype(680) << false;
        QTest::newRow("681") << qsizetype(681) << qsizetype(680) << true;
    }
    void excerpts()
    {
        QFETCH(qsizetype, length);
        QFETCH(qsizetype, limit);
        QFETCH(bool, cut);
        // A combining sequence counts one character.
        const QString text = QString(u"e\u0301"_s).repeated(length);
        // The limit counts graphemes: 421 marked letters are 842 UTF-16 units, and a cut by units
        // could part a letter from its accent.
        const QString excerpt = longformExcerpt(text, limit);
        if (cut)
            QCOMPARE(excerpt, QString(u"e\u0301"_s).repeated(limit) + u"\n[已截断]"_s);
        else
            QCOMPARE(excerpt, text);
        // White space alone counts as no text and gives the placeholder at either limit.
        QCOMPARE(longformExcerpt(u" \n "_s, limit), u"暂无可读摘录。"_s);
    }
};

QTEST_GUILESS_MAIN(TestLongformFinalization)
#include "tst_longform_finalization.moc"
