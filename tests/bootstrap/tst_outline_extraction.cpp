/*
 * Checks how parts of a Markdown-like outline are picked out, by heading, by title or by keyword,
 * and what comes back when nothing fits. Heading sections are the base: title matching returns
 * their texts, and sectionsOrKeywordLines() turns to keyword windows when no title matches. The
 * tests pass text in and compare text out, so blanks, line ends and separators are part of the
 * expected results. Long input is covered too, by a time bound on many headings and by limits
 * counted in whole characters.
 */
#include <QElapsedTimer>
#include <QTest>

#include "app/TextUnits.h"
#include "bootstrap/OutlineExtraction.h"
#include "support/TimeBound.h"

using namespace Qt::StringLiterals;

namespace {

// "level title | text" per section, the text's line ends shown as "⏎".
QStringList described(const QList<OutlineSection> &sections)
{
    QStringList lines;
    for (const OutlineSection &section : sections)
        lines.append(QString::number(section.level) + u' ' + section.title + u" | "_s +
                     section.text().replace(u'\n', u'⏎'));
    return lines;
}

// Numbers start at 1 and no line end follows the last line: 行 with a count of 3 gives 行1, 行2 and
// 行3.
QString numberedLines(const QString &prefix, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(prefix + QString::number(i));
    return lines.join(u'\n');
}

} // namespace

// Has no fields and no init(): the slots build their own input, so their order does not matter.
class TestOutlineExtraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The size is in UTF-8 bytes, where a common Chinese character takes three, so rewording the
    // text means counting again. The prefix has to fit because outlineExcerptOrEmpty() treats text
    // that starts like the placeholder as nothing found.
    void placeholderIsTheFixedText()
    {
        QCOMPARE(kOutlineNothingFoundText.toUtf8().size(), 141);
        QVERIFY(kOutlineNothingFoundText.startsWith(kOutlineNothingFoundPrefix));
    }

    void headingSections_data()
    {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QStringList>("expected");
        // A section runs to the next heading of the same or a higher rank and includes its deeper
        // ones. Here 书 spans everything up to # 附录, while 人物 holds 配角 and stops at ## 世界. The line
        // 前言 before the first heading belongs to no section.
        QTest::newRow("nesting 1/2/3") << u"前言\n# 书\n总述\n## 人物\n林舟\n### 配角\n许安\n## 世界\n雨城\n# 附录"_s
                                       << QStringList{u"1 书 | # 书⏎总述⏎## 人物⏎林舟⏎### 配角⏎许安⏎## 世界⏎雨城"_s,
                                                      u"2 人物 | ## 人物⏎林舟⏎### 配角⏎许安"_s,
                                                      u"3 配角 | ### 配角⏎许安"_s, u"2 世界 | ## 世界⏎雨城"_s,
                                                      u"1 附录 | # 附录"_s};
        // A line of seven hashes neither opens a section nor ends the one around it.
        QTest::newRow("seven hashes are text")
            << u"# 书\n####### 不是标题\n正文"_s << QStringList{u"1 书 | # 书⏎####### 不是标题⏎正文"_s};
        QTest::newRow("no blank after the hashes") << u"#人物\n## 世界"_s << QStringList{u"2 世界 | ## 世界"_s};
        // The title is trimmed on both sides. In the section text the indent before the heading
        // and the final line end go, but blanks at the end of an inner line stay.
        QTest::newRow("indented heading with trailing blanks")
            << u"   ## 人物设定   \n林舟\n"_s << QStringList{u"2 人物设定 | ## 人物设定   ⏎林舟"_s};
        QTest::newRow("full-width space after the hashes")
            << u"##\u3000人物\n林舟"_s << QStringList{u"2 人物 | ##\u3000人物⏎林舟"_s};
        QTest::newRow("one line, no line end") << u"## 人物"_s << QStringList{u"2 人物 | ## 人物"_s};
        // Hashes without a title open no section, even with blanks after them.
        QTest::newRow("hashes alone") << u"##\n#  \n###"_s << QStringList{};
        QTest::newRow("empty outline") << QString() << QStringList{};
    }
    void headingSections()
    {
        QFETCH(QString, outline);
        QFETCH(QStringList, expected);
        QCOMPARE(described(outlineHeadingSections(outline)), expected);
    }

    void lineEndsGiveTheSameSections_data()
    {
        QTest::addColumn<QString>("lineEnd");
        QTest::newRow("CR LF") << u"\r\n"_s;
        QTest::newRow("CR only") << u"\r"_s;
    }
    void lineEndsGiveTheSameSections()
    {
        QFETCH(QString, lineEnd);
        const QString lf = u"# 书\n\n## 人物\n林舟\n### 配角\n许安\n## 世界\n雨城\n"_s;
        QString other = lf;
        other.replace(u'\n', lineEnd);
        const QStringList expected = described(outlineHeadingSections(lf));
        // Makes sure that the comparison below is not between two empty lists.
        QCOMPARE(expected.size(), 4);
        QCOMPARE(described(outlineHeadingSections(other)), expected);
    }

    // Thirty thousand headings in five megabytes: each section's end is found
    // once, as the headings come (no walk over the later headings per heading).
    void manyHeadingsInOnePass()
    {
        QStringList lines;
        // 字 takes three bytes in UTF-8, so the filler lines alone give 30000 × 156 = 4,680,000
        // bytes; headings and line ends carry the outline past five million.
        const QString filler(52, u'字');
        for (int i = 0; i < 30000; ++i) {
            lines.append(QString(i % 3 + 1, u'#') + u" 第"_s + QString::number(i) + u"节"_s);
            lines.append(filler);
        }
        const QString outline = lines.join(u'\n');
        QVERIFY(outline.toUtf8().size() > 5'000'000);
        QElapsedTimer timer;
        // Started after the outline is built, so only the extraction is timed.
        timer.start();
        const QList<OutlineSection> sections = outlineHeadingSections(outline);
        QVERIFY2(timer.elapsed() < timeBound(3000), qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(sections.size(), 30000);
        // Levels 1, 2, 3 repeat: each run of three ends at the next level 1.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sections.at(i).endLine, 6);
        // Section 4 has level 4 % 3 + 1 = 2, so it takes in the level 3 heading after it and stops
        // before section 6, which has level 1.
        QCOMPARE(sections.at(4).text(), u"## 第4节\n"_s + filler + u"\n### 第5节\n"_s + filler);
        // endLine is one past the last line, counted from 0: 30000 headings with one filler line
        // each make 60000 lines.
        QCOMPARE(sections.constLast().endLine, 60000);
    }

    void titleMatching_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("expected");
        const QStringList parentAndChild{u"## 人物\n林舟\n### 人物关系\n许安"_s, u"### 人物关系\n许安"_s};
        // A title matches when the heading contains it, so 人物 also finds 人物关系. The child's text
        // then comes twice, inside its parent and on its own.
        QTest::newRow("a parent and its child both match") << QStringList{u"人物"_s} << parentAndChild;
        QTest::newRow("a section is taken once for two titles")
            << QStringList{u"关系"_s, u"人物关系"_s} << QStringList{u"### 人物关系\n许安"_s};
        QTest::newRow("titles are trimmed") << QStringList{u"  世界 \n"_s} << QStringList{u"## 世界观\n雨城"_s};
        QTest::newRow("Latin titles ignore case") << QStringList{u"pov"_s} << QStringList{u"## POV 规则\n第一人称"_s};
        // An empty string is contained in any heading, so blank titles must be dropped or they
        // would select the whole outline.
        QTest::newRow("blank titles select nothing") << QStringList{u" "_s, QString()} << QStringList{};
        QTest::newRow("no titles select nothing") << QStringList{} << QStringList{};
    }
    // The free function and PreparedOutline must give the same answer for the same titles.
    void titleMatching()
    {
        QFETCH(QStringList, titles);
        QFETCH(QStringList, expected);
        const QString outline = u"# 书\n## 人物\n林舟\n### 人物关系\n许安\n## 世界观\n雨城\n## POV 规则\n第一人称"_s;
        QCOMPARE(sectionTextsForTitles(outline, titles), expected);
        QCOMPARE(PreparedOutline(outline).sectionTextsForTitles(titles), expected);
    }

    void keywordWindows_data()
    {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("expected");
        // A matching heading opens a window of 18 lines, so 行1 to 行17 follow it and 行18 to 行30 are
        // left out.
        QTest::newRow("matched heading: it and 17 lines")
            << u"前言\n## 人物\n"_s + numberedLines(u"行"_s, 30) << QStringList{u"人物"_s}
            << u"## 人物\n"_s + numberedLines(u"行"_s, 17);
        QTest::newRow("matched line: it and 3 lines")
            << u"前言\n主角林舟\n一\n二\n三\n四"_s << QStringList{u"主角"_s} << u"主角林舟\n一\n二\n三"_s;
        // The window is fixed by its first match: 主角二 does not start a new count, so 四 stays out.
        QTest::newRow("a match inside the window does not extend it")
            << u"主角\n一\n主角二\n三\n四"_s << QStringList{u"主角"_s} << u"主角\n一\n主角二\n三"_s;
        QTest::newRow("an unmatched heading closes the window")
            << u"主角\n一\n## 世界\n二"_s << QStringList{u"主角"_s} << u"主角\n一"_s;
        // Only the two ends of the whole result are trimmed; blanks next to an inner line end
        // remain.
        QTest::newRow("taken lines stay untrimmed inside")
            << u"  主角  \n  一  \n"_s << QStringList{u"主角"_s} << u"主角  \n  一"_s;
        QTest::newRow("upper-case Latin against a lower-case keyword")
            << u"前言\nPOV：第一人称\n一"_s << QStringList{u"pov"_s} << u"POV：第一人称\n一"_s;
        QTest::newRow("CR LF as LF") << u"主角\r\n一\r\n二\r\n三\r\n四"_s << QStringList{u"主角"_s}
                                     << u"主角\n一\n二\n三"_s;
        QTest::newRow("no match") << u"# 书\n正文"_s << QStringList{u"人物"_s} << kOutlineNothingFoundText.toString();
        QTest::newRow("empty outline") << QString() << QStringList{u"人物"_s} << kOutlineNothingFoundText.toString();
    }
    void keywordWindows()
    {
        QFETCH(QString, outline);
        QFETCH(QStringList, keywords);
        QFETCH(QString, expected);
        // The limit of 3200 is far above the length of these results, so no row is cut.
        QCOMPARE(outlineLinesForKeywords(outline, keywords, 3200), expected);
    }

    void excerptOrEmpty()
    {
        // Where outlineLinesForKeywords() would answer with the placeholder, this function returns
        // an empty string.
        QCOMPARE(outlineExcerptOrEmpty(u"# 书\n正文"_s, {u"人物"_s}), QString());
        QCOMPARE(outlineExcerptOrEmpty(u"# 书\n主角林舟\n"_s, {u"主角"_s}), u"主角林舟"_s);
        // An excerpt that starts like the placeholder (as an older engineering
        // document copied into the outline does) counts as nothing found.
        QCOMPARE(outlineExcerptOrEmpty(u"主纲中没有明确抽取人物规则"_s, {u"人物"_s}), QString());
    }

    void limitCutsWholeCharacters()
    {
        // 2 + 4998 = 5000 characters on one line, so that the limit and not the window ends the
        // excerpt.
        const QString outline = u"主角"_s + QString(4998, u'雨');
        const QString excerpt = outlineExcerptOrEmpty(outline, {u"主角"_s});
        QCOMPARE(TextUnits::graphemeCount(excerpt), kOutlineExcerptLimit);
        QVERIFY(outline.startsWith(excerpt));
        // A character of two UTF-16 units at the cut is kept whole.
        const QString wide = u"主角"_s + QString(3, u'a') + u"😀😀"_s;
        // Six characters are kept, which are seven UTF-16 units. Counting units instead would cut
        // the first emoji in half.
        QCOMPARE(outlineLinesForKeywords(wide, {u"主角"_s}, 6), u"主角aaa😀"_s);
    }

    void blockOfSectionsOrKeywordLines()
    {
        const QString outline = u"# 书\n## 红线\n不写血腥\n## 结尾锁点\n留白\n## 其他\n红线以外"_s;
        const EngineeringBlockSpec spec{u"监督重点"_s, {u"红线"_s, u"结尾锁点"_s}, {u"红线"_s}};
        // Matching sections are joined by a --- line and get no block heading of their own.
        QCOMPARE(sectionsOrKeywordLines(outline, spec, 8000), u"## 红线\n不写血腥\n\n---\n\n## 结尾锁点\n留白"_s);
        const EngineeringBlockSpec none{u"监督重点"_s, {u"爆破点"_s}, {u"红线"_s}};
        // No heading contains 爆破点, so the keyword 红线 is used and the result is put under the
        // block's name. Its first window closes at the unmatched heading 结尾锁点; the later line 红线以外
        // opens a second one, joined by a single line end.
        QCOMPARE(sectionsOrKeywordLines(outline, none, 8000), u"## 监督重点\n\n## 红线\n不写血腥\n红线以外"_s);
        const EngineeringBlockSpec nothing{u"监督重点"_s, {u"爆破点"_s}, {u"钉子"_s}};
        // With neither a title nor a keyword found, the block heading stays and the placeholder
        // stands under it.
        QCOMPARE(sectionsOrKeywordLines(outline, nothing, 8000), u"## 监督重点\n\n"_s + kOutlineNothingFoundText);
    }

    void documentTitle_data()
    {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("expected");
        // The first level 1 heading gives the title, even when a deeper heading comes before it.
        QTest::newRow("level 2 before level 1") << u"## 设定\n\n# 雨城旧事 \n"_s << u"雨城旧事"_s;
        QTest::newRow("indented, blanks inside") << u"\r\n   #   长夜  \r\n"_s << u"长夜"_s;
        // Without a blank after the hash #标题 is plain text, so the caller's fallback 备用 is
        // returned.
        QTest::newRow("no level-1 heading") << u"## 设定\n#标题\n"_s << u"备用"_s;
        QTest::newRow("empty outline") << QString() << u"备用"_s;
    }
    void documentTitle()
    {
        QFETCH(QString, outline);
        QFETCH(QString, expected);
        QCOMPARE(outlineDocumentTitle(outline, u"备用"_s), expected);
    }
};

QTEST_GUILESS_MAIN(TestOutlineExtraction)
#include "tst_outline_extraction.moc"
