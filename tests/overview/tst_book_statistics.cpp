/*
 * Feeds hand-built section, card and index lists to bookStatistics and compares the sidebar line
 * and its help text with exact strings. The three helpers fill in just the fields a row cares
 * about, and the rows of goldenLines_data reach goldenLines through QFETCH by column name. Between
 * them, the rows fix which source supplies the written chapters, the total after the slash, the
 * unit of the word count and the wording of the help. No vault or files are needed, since the
 * inputs are plain records.
 */
#include <QTest>

#include "chapters/BoardRecords.h"
#include "chapters/ChapterRecords.h"
#include "intelligence/IntelligenceRecords.h"
#include "manuscript/ManuscriptRecords.h"
#include "overview/BookStatistics.h"

using namespace Qt::StringLiterals;

namespace {

ManuscriptAssemblySection section(const QString &role, bool included, qint64 words, std::optional<qint64> number)
{
    ManuscriptAssemblySection s;
    s.role = role;
    s.included = included;
    s.wordCount = words;
    s.chapterNumber = number;
    return s;
}

// The path and status default to empty, so a row that passes neither describes an ordinary,
// non-candidate card. hasDraft and the word count are set independently, which lets a row build a
// draft of zero words or an undrafted body that still has words.
ChapterCardRecord card(bool hasDraft, qint64 words, std::optional<qint64> number, const QString &path = {},
                       const QString &status = {})
{
    ChapterCardRecord c;
    c.hasDraft = hasDraft;
    c.wordCount = words;
    c.chapterNumber = number;
    c.relativePath = path;
    c.status = status;
    return c;
}

ChapterIndexEntry entry(qint64 number)
{
    ChapterIndexEntry e;
    e.number = number;
    return e;
}

} // namespace

class TestBookStatistics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goldenLines_data()
    {
        QTest::addColumn<QList<ManuscriptAssemblySection>>("sections");
        QTest::addColumn<qint64>("excludedCount");
        QTest::addColumn<QList<ChapterCardRecord>>("cards");
        QTest::addColumn<QList<ChapterIndexEntry>>("index");
        QTest::addColumn<int>("overviewChapters");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("help");
        // The unit in the line goes with the source: cards give 字 and this suffix, while sections
        // without cards give 字词 and the next suffix.
        const QString cardsHelp = u" · 章数与字数同 Threadboard 章节卡（正文的非空白字符）；成书台的“字词”是 Compile 计数。"_s;
        const QString sectionsHelp = u" · 章节卡尚未生成，章数与字词来自 Compile manifest。"_s;
        // With no formal chapter the help has this wording whether cards exist or not, and neither
        // source suffix follows it. Each row appends its own excluded count.
        const QString zeroHelp =
            u"侧栏统计与 Threadboard / Compile 同源：正式正文 0 章；候选稿保持隔离，不计入正文或导出字数；排除 "_s;
        QTest::newRow("new vault") << QList<ManuscriptAssemblySection>{} << qint64(0) << QList<ChapterCardRecord>{}
                                   << QList<ChapterIndexEntry>{} << 0 << u"正文 0/0 · 0 字词"_s
                                   << zeroHelp + u"0 项。"_s;
        // Two cards are candidates by file name and the third by status alone. The line shows 候选 3
        // where the word count would stand, and the 800 and 900 words appear nowhere. Two cards
        // have no number, yet the total is still 3.
        QTest::newRow("candidates only") << QList<ManuscriptAssemblySection>{} << qint64(0)
                                         << QList<ChapterCardRecord>{card(false, 800, 1, u"01_正文卷/第1章_候选.md"_s),
                                                                     card(false, 900, std::nullopt,
                                                                          u"01_正文卷/第2章_候选.md"_s),
                                                                     card(false, 0, std::nullopt, {}, u"候选待审"_s)}
                                         << QList<ChapterIndexEntry>{} << 0 << u"正文 0/3 · 候选 3"_s
                                         << zeroHelp + u"0 项。"_s;
        // Without cards the included body sections carry the line: 1000 + 2000 + 3000 gives 6000
        // 字词.
        QTest::newRow("three sections")
            << QList<ManuscriptAssemblySection>{section(u"正文"_s, true, 1000, 1), section(u"正文"_s, true, 2000, 2),
                                                section(u"正文"_s, true, 3000, 3)}
            << qint64(0) << QList<ChapterCardRecord>{} << QList<ChapterIndexEntry>{} << 0 << u"正文 3/3 · 6000 字词"_s
            << u"正式正文 3 章 · 候选隔离 0 · 排除 0"_s + sectionsHelp;
        // hasDraft is not enough for a written chapter: at zero words both cards stay in the
        // total, giving 0/2.
        QTest::newRow("zero-word drafts are not formal")
            << QList<ManuscriptAssemblySection>{} << qint64(0)
            << QList<ChapterCardRecord>{card(true, 0, 1), card(true, 0, 2)} << QList<ChapterIndexEntry>{} << 0
            << u"正文 0/2 · 0 字"_s << zeroHelp + u"0 项。"_s;
        // The card and the index entry both carry number 5; adding the two sources up would give a
        // total of 2.
        QTest::newRow("chapter 5 counted once")
            << QList<ManuscriptAssemblySection>{} << qint64(0) << QList<ChapterCardRecord>{card(true, 1200, 5)}
            << QList<ChapterIndexEntry>{entry(5)} << 0 << u"正文 1/1 · 1200 字"_s << u"正式正文 1 章 · 候选隔离 0 · 排除 0"_s + cardsHelp;
        // excludedCount is 0 here, but the section that is not included still makes the help say
        // 排除 1. The same section also appears under 候选隔离, and its 400 words stay out of the line.
        QTest::newRow("an excluded candidate counted twice")
            << QList<ManuscriptAssemblySection>{section(u"正文"_s, true, 500, 1),
                                                section(u"候选稿"_s, false, 400, std::nullopt)}
            << qint64(0) << QList<ChapterCardRecord>{} << QList<ChapterIndexEntry>{} << 0 << u"正文 1/1 · 500 字词"_s
            << u"正式正文 1 章 · 候选隔离 1 · 排除 1"_s + sectionsHelp;
        // The cards' written chapters and 字 are the line's; the compile's 字词 is another measure.
        QTest::newRow("cards decide the body, other counts compared")
            << QList<ManuscriptAssemblySection>{section(u"正文"_s, true, 1000, 1), section(u"正文"_s, true, 1000, 2)}
            << qint64(4) << QList<ChapterCardRecord>{card(true, 900, 1), card(true, 900, 2), card(true, 900, 3)}
            << QList<ChapterIndexEntry>{entry(1), entry(9)} << 12 << u"正文 3/12 · 2700 字"_s
            << u"正式正文 3 章 · 候选隔离 0 · 排除 4"_s + cardsHelp;
        // A draft placeholder is a compile section but no written chapter, and
        // the compile's larger 字词 sum is not the body's 字.
        QTest::newRow("a placeholder body is not written")
            << QList<ManuscriptAssemblySection>{section(u"正文"_s, true, 3000, 1), section(u"正文"_s, true, 9, 2)}
            << qint64(0) << QList<ChapterCardRecord>{card(true, 2900, 1), card(false, 12, 2)}
            << QList<ChapterIndexEntry>{entry(1), entry(2)} << 0 << u"正文 1/2 · 2900 字"_s
            << u"正式正文 1 章 · 候选隔离 0 · 排除 0"_s + cardsHelp;
        // The compile section is included with 30 words, but a card exists and has no draft, so
        // the line reads 0/1 with 0 字, not 30 or 45.
        QTest::newRow("a template vault: nothing written yet")
            << QList<ManuscriptAssemblySection>{section(u"正文"_s, true, 30, 1)} << qint64(0)
            << QList<ChapterCardRecord>{card(false, 45, 1)} << QList<ChapterIndexEntry>{entry(1)} << 0
            << u"正文 0/1 · 0 字"_s << zeroHelp + u"0 项。"_s;
    }
    void goldenLines()
    {
        // Each name and type here must match a column added in goldenLines_data, or QTest aborts
        // the run.
        QFETCH(QList<ManuscriptAssemblySection>, sections);
        QFETCH(qint64, excludedCount);
        QFETCH(QList<ChapterCardRecord>, cards);
        QFETCH(QList<ChapterIndexEntry>, index);
        QFETCH(int, overviewChapters);
        QFETCH(QString, line);
        QFETCH(QString, help);
        ManuscriptAssemblyManifest manifest;
        manifest.sections = sections;
        manifest.excludedCount = excludedCount;
        ProjectIntelligenceSnapshot overview;
        overview.chapterCount = overviewChapters;
        const BookStatistics statistics = bookStatistics(manifest, cards, index, overview);
        // QCOMPARE returns from the slot on a mismatch, so a wrong line hides the result for the
        // help text of that row.
        QCOMPARE(statistics.line, line);
        QCOMPARE(statistics.help, help);
    }
};

QTEST_MAIN(TestBookStatistics)
#include "tst_book_statistics.moc"
