/*
 * Checks the text functions beneath the story graph: parsing Markdown tables and relation
 * headings, matching headers, shortening text, and turning names into keys, kinds and seed IDs.
 * Inputs are string literals, wrapped by document() where a function expects a document, so no
 * file is read. The describe() overloads flatten parsed results into one string, which lets a
 * single expected value cover headings, line numbers and cells together. A final test sends huge
 * and malformed text through the main functions under a time limit.
 */
#include <QElapsedTimer>
#include <QTest>

#include "storygraph/StorygraphText.h"
#include "support/TimeBound.h"

using namespace Qt::StringLiterals;

namespace {

// Path, title and role are fixed because parsing should only pass them on; the table test checks
// that they arrive in every table.
StorygraphMarkdownDocument document(const QString &text)
{
    return StorygraphMarkdownDocument{u"00_大纲与设定/人物.md"_s, u"人物"_s, u"设定"_s, text};
}

// "L<start> [heading] headers | <line>{name=cell;…}(ordered cells) | …", one line a table.
QString describe(const QList<StorygraphMarkdownTable> &tables)
{
    QStringList lines;
    for (const StorygraphMarkdownTable &table : tables) {
        QStringList parts{u"L%1 [%2] %3"_s.arg(table.startLine).arg(table.heading, table.headers.join(u','))};
        for (const StorygraphMarkdownTableRow &row : table.rows) {
            QStringList cells;
            // Shows the cells twice on purpose. Lookup by column and the raw cell list differ when
            // a header repeats or when a row is shorter or longer than the header.
            for (const StorygraphMarkdownColumn &column : table.columns)
                cells.append(column.header + u'=' + table.cell(row, column));
            parts.append(u"%1{%2}(%3)"_s.arg(row.lineNumber).arg(cells.join(u';'), row.orderedCells.join(u',')));
        }
        lines.append(parts.join(u" | "));
    }
    return lines.join(u'\n');
}

// The fields are from, to, heading, excerpt and line number, so an empty excerpt shows up as "||"
// before the number.
QString describe(const QList<StorygraphRelationHeading> &headings)
{
    QStringList lines;
    for (const StorygraphRelationHeading &h : headings)
        lines.append(QStringList{h.from, h.to, h.heading, h.excerpt, QString::number(h.lineNumber)}.join(u'|'));
    return lines.join(u'\n');
}

// Goes through the real parser, so headers get the same treatment as in a document. One "|---|"
// serves any number of columns. Callers pass at least two columns, because a line with one cell
// does not count as a table row.
StorygraphMarkdownTable tableWithHeaders(const QStringList &headers, const QStringList &cells)
{
    const QString text = u"|"_s + headers.join(u'|') + u"|\n|---|\n|"_s + cells.join(u'|') + u"|"_s;
    const QList<StorygraphMarkdownTable> tables = storygraphMarkdownTables(document(text));
    // QVERIFY contains a plain return and cannot be used in a function that returns a value.
    if (tables.size() != 1)
        qFatal("no table");
    return tables.first();
}

} // namespace

class TestStorygraphText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A table is a header line, a separator line and at least one data row. Line numbers start at
    // 1, and the expected strings use the notation of describe().
    void markdownTables_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one table") << u"| 名字 | 身份 |\n|---|:---:|\n| 甲 | 学生 |"_s
                                   << u"L1 [] 名字,身份 | 3{名字=甲;身份=学生}(甲,学生)"_s;
        // The separator needs neither pipes nor as many cells as the header: a bare "---" serves
        // two columns.
        QTest::newRow("bare hyphens as separator, no outer pipes")
            << u"名字 | 身份\n---\n甲 | 学生"_s << u"L1 [] 名字,身份 | 3{名字=甲;身份=学生}(甲,学生)"_s;
        QTest::newRow("two hyphens reject; the separator line heads the table")
            << u"| a | b |\n|--|--|\n|---|---|\n| 1 | 2 |"_s << u"L2 [] --,-- | 4{--=2}(1,2)"_s;
        // The row "| 3 | 4 |" is lost: the table ended at the line before it, and no separator
        // follows that could start a new one.
        QTest::newRow("a one-cell line ends the table")
            << u"| a | b |\n|---|---|\n| 1 | 2 |\n| 甲 |\n| 3 | 4 |"_s << u"L1 [] a,b | 3{a=1;b=2}(1,2)"_s;
        // The inner separator yields no row but still counts as a line, so the next row is number
        // 5.
        QTest::newRow("separator row inside is skipped") << u"|a|b|\n|---|---|\n|1|2|\n| --- | :---: |\n|3|4|"_s
                                                         << u"L1 [] a,b | 3{a=1;b=2}(1,2) | 5{a=3;b=4}(3,4)"_s;
        // A missing cell reads as empty. A surplus cell appears only in the ordered cells, since
        // it has no column.
        QTest::newRow("short and long rows") << u"|a|b|c|\n|---|---|---|\n|1|2|\n|1|2|3|4|"_s
                                             << u"L1 [] a,b,c | 3{a=1;b=2;c=}(1,2) | 4{a=1;b=2;c=3}(1,2,3,4)"_s;
        // Equal headers share one column, placed where the header first occurs but filled from its
        // last cell: 备注 is y, not x.
        QTest::newRow("repeated header: rightmost cell")
            << u"|备注|名字|备注|\n|---|---|---|\n|x|甲|y|"_s << u"L1 [] 备注,名字,备注 | 3{备注=y;名字=甲}(x,甲,y)"_s;
        QTest::newRow("headings carry over; ### alone does not")
            << u"| a | b |\n|---|---|\n| 1 | 2 |\n\n## 人物表 ##\n| c | d |\n|---|---|\n| 3 | 4 |\n\n###\n"
               u"| e | f |\n|---|---|\n| 5 | 6 |"_s
            << u"L1 [] a,b | 3{a=1;b=2}(1,2)\nL6 [人物表] c,d | 8{c=3;d=4}(3,4)\nL11 [人物表] e,f | 13{e=5;f=6}(5,6)"_s;
        // Header and separator end the text, so looking ahead for rows must stop there; without
        // rows no table is returned.
        QTest::newRow("header and separator as the last lines") << u"正文\n| a | b |\n|---|---|"_s << QString();
        QTest::newRow("header as the last line") << u"正文\n| a | b |"_s << QString();
        QTest::newRow("no data rows, then a table")
            << u"| a | b |\n|---|---|\n\n| c | d |\n|---|---|\n| 1 | 2 |"_s << u"L4 [] c,d | 6{c=1;d=2}(1,2)"_s;
        // A backslash does not protect a pipe, so the first line has three headers, the first
        // being "a \". Lower-case <br> and <br/> become a space, while <BR> is left as it is.
        QTest::newRow("no escape for pipes; <br> is a space")
            << u"| a \\| b | c |\n|---|---|---|\n| x<br>y | z<br/>w | <BR> |"_s
            << u"L1 [] a \\,b,c | 3{a \\=x y;b=z w;c=<BR>}(x y,z w,<BR>)"_s;
        QTest::newRow("CR LF outline: LF line numbers")
            << u"# 人物\r\n\r\n| 名字 | 身份 |\r\n|---|---|\r\n| 甲 | 学生 |\r\n"_s
            << u"L3 [人物] 名字,身份 | 5{名字=甲;身份=学生}(甲,学生)"_s;
        // U+2028, vertical tab, U+0085 and form feed break lines as well. The last two stand side
        // by side and enclose an empty line, which ends the table before "| 3 | 4 |".
        QTest::newRow("other line breaks")
            << u"| a | b |\u2028|---|---|\u000B| 1 | 2 |\u0085\f| 3 | 4 |"_s << u"L1 [] a,b | 3{a=1;b=2}(1,2)"_s;
        QTest::newRow("inside a code fence: still a table and a heading")
            << u"```\n# 注释\n| a | b |\n|---|---|\n| 1 | 2 |\n```"_s << u"L3 [注释] a,b | 5{a=1;b=2}(1,2)"_s;
        // Within a table a line that starts with # and has enough cells is data, not a heading.
        // "## 下一节" has no pipe, so it ends the table and names the next one.
        QTest::newRow("a # row is a row, the next heading applies later")
            << u"| a | b |\n|---|---|\n#| 1 | 2 |\n## 下一节\n| c | d |\n|---|---|\n| 3 | 4 |"_s
            << u"L1 [] a,b | 3{a=#;b=1}(#,1,2)\nL5 [下一节] c,d | 7{c=3;d=4}(3,4)"_s;
        // The --- line would do as a separator, but the line above it has no pipe and so is no
        // header.
        QTest::newRow("no pipes at all") << u"# 标题\n正文一句。\n---"_s << QString();
    }

    void markdownTables()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QList<StorygraphMarkdownTable> tables = storygraphMarkdownTables(document(text));
        QCOMPARE(describe(tables), expected);
        for (const StorygraphMarkdownTable &table : tables) {
            QCOMPARE(table.relativePath, u"00_大纲与设定/人物.md"_s);
            QCOMPARE(table.title, u"人物"_s);
            QCOMPARE(table.role, u"设定"_s);
        }
    }

    void tableCells_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("empty middle cell") << u"a||b"_s << QStringList{u"a"_s, QString(), u"b"_s};
        // After trimming, one pipe is removed at each end and no more: "|| x ||" becomes "| x |"
        // and then three cells, the outer two empty.
        QTest::newRow("outer pipes, one each") << u"  || x ||  "_s << QStringList{QString(), u"x"_s, QString()};
        // A lone pipe is one empty cell, not an empty list.
        QTest::newRow("a single pipe") << u"|"_s << QStringList{QString()};
        QTest::newRow("no pipe") << u" 正文 "_s << QStringList{u"正文"_s};
        QTest::newRow("ideographic spaces trimmed") << u"\u3000| 甲\u3000|乙 |"_s << QStringList{u"甲"_s, u"乙"_s};
    }

    void tableCells()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, cells);
        QCOMPARE(storygraphTableCells(line), cells);
    }

    void headerTests()
    {
        // Header keys drop stars, backquotes and every space, inner ones too, and the next line
        // shows that they are also lower case.
        QCOMPARE(storygraphHeaderKey(u"**人物 名称**"), storygraphHeaderKey(u"人物名称"));
        QCOMPARE(storygraphHeaderKey(u"\u3000`Name`\u3000"), u"name"_s);
        // The loose test accepts a header that merely contains the wanted name. An empty list of
        // names matches nothing.
        const StorygraphMarkdownTable starred = tableWithHeaders({u"**人物** 名称"_s, u"备注"_s}, {u"甲"_s, u"x"_s});
        QVERIFY(storygraphTableHasHeader(starred, {u"人物"_s}));
        QVERIFY(!storygraphTableHasHeader(starred, {}));
        QVERIFY(!storygraphTableHasHeader(tableWithHeaders({u"角色"_s, u"x"_s}, {u"a"_s, u"b"_s}), {u"人物"_s}));
        QVERIFY(
            storygraphTableHasExactHeader(tableWithHeaders({u"**人物**"_s, u"x"_s}, {u"a"_s, u"b"_s}), {u"人物"_s}));
        QVERIFY(storygraphTableHasExactHeader(tableWithHeaders({u"人 物"_s, u"x"_s}, {u"a"_s, u"b"_s}), {u"人物"_s}));
        // The exact test compares whole keys: stars and inner spaces do not matter, as above, but
        // 人物关系 is not 人物.
        QVERIFY(
            !storygraphTableHasExactHeader(tableWithHeaders({u"人物关系"_s, u"x"_s}, {u"a"_s, u"b"_s}), {u"人物"_s}));
        // Canonically equivalent spellings meet: é precomposed and e with a combining acute.
        QVERIFY(storygraphTableHasExactHeader(tableWithHeaders({u"Caf\u00e9"_s, u"x"_s}, {u"a"_s, u"b"_s}),
                                              {u"cafe\u0301"_s}));
    }

    // The name looked up is 姓名 in every row. The first pass wants an equal header key; only the
    // loose lookup has a second pass, in which either text may contain the other.
    void cellValue_data()
    {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("exact");
        QTest::addColumn<QString>("loose");
        QTest::newRow("spaced header, first pass")
            << QStringList{u"姓 名"_s, u"x"_s} << QStringList{u" 甲 "_s, u"1"_s} << u"甲"_s << u"甲"_s;
        QTest::newRow("longer header, second pass")
            << QStringList{u"人物姓名"_s, u"x"_s} << QStringList{u"甲"_s, u"1"_s} << QString() << u"甲"_s;
        QTest::newRow("shorter header, second pass")
            << QStringList{u"名"_s, u"x"_s} << QStringList{u"甲"_s, u"1"_s} << QString() << u"甲"_s;
        // Every text contains the empty string, so without a special case an unnamed column would
        // match any name in the second pass.
        QTest::newRow("empty header never")
            << QStringList{QString(), u"x"_s} << QStringList{u"甲"_s, u"1"_s} << QString() << QString();
        // 名 and 人物姓名 both match loosely, and the column further left wins even though the other
        // contains the full name.
        QTest::newRow("leftmost of two loose hits") << QStringList{u"x"_s, u"名"_s, u"人物姓名"_s}
                                                    << QStringList{u"0"_s, u"甲"_s, u"乙"_s} << QString() << u"甲"_s;
        // The exact header is found, so its blank cell is the answer. The lookup must not go on to
        // 人物姓名 and return 甲.
        QTest::newRow("an empty exact hit ends the search")
            << QStringList{u"人物姓名"_s, u"姓名"_s} << QStringList{u"甲"_s, u" "_s} << QString() << QString();
        QTest::newRow("second column") << QStringList{u"x"_s, u"姓名"_s} << QStringList{u"1"_s, u"2"_s} << u"2"_s
                                       << u"2"_s;
    }

    void cellValue()
    {
        QFETCH(QStringList, headers);
        QFETCH(QStringList, cells);
        QFETCH(QString, exact);
        QFETCH(QString, loose);
        const StorygraphMarkdownTable table = tableWithHeaders(headers, cells);
        const StorygraphMarkdownTableRow &row = table.rows.first();
        QCOMPARE(storygraphExactCellValue(table, row, {u"姓名"_s}), exact);
        QCOMPARE(storygraphCellValue(table, row, {u"姓名"_s}), loose);
    }

    void compactText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("compact");
        // Cleaning comes before cutting. The text becomes "甲 乙 丙", five characters with the
        // spaces, so a limit of 3 cuts it to "甲 乙" and the next row's limit of 5 leaves it whole,
        // without dots.
        QTest::newRow("cut at 3") << u"**甲**  乙\n丙"_s << 3 << u"甲 乙..."_s;
        QTest::newRow("fits at 5") << u"**甲**  乙\n丙"_s << 5 << u"甲 乙 丙"_s;
        // Double stars are markup and go, as do backquotes, but a single star stays.
        QTest::newRow("single star and backquotes") << u"*a* `b`"_s << 10 << u"*a* b"_s;
        QTest::newRow("unicode spaces and breaks") << u"\u3000 x \u2028\u00a0 y \r\n"_s << 10 << u"x y"_s;
        // Counted in visible characters: 甲, the face and the family emoji make three, and none is
        // split.
        QTest::newRow("emoji at the cut")
            << u"甲😀👩‍👩‍👧乙"_s << 3 << u"甲😀👩‍👩‍👧..."_s;
    }

    void compactText()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, compact);
        QCOMPARE(compactStorygraphText(text, limit), compact);
    }

    // The key column is the key of the whole name. The keys column lists that key first, then
    // shorter forms under which the same person may appear, without repeats.
    void nameKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("quotes and spaces") << u"  “青衣客” "_s << u"青衣客"_s << QStringList{u"青衣客"_s};
        QTest::newRow("case and inner space") << u"Mist Harbor"_s << u"mistharbor"_s << QStringList{u"mistharbor"_s};
        // The first alias comes from the name without its note, so it meets «“青衣客”».
        QTest::newRow("note and alias") << u"青衣客（旧名）/阿青"_s << u"青衣客旧名阿青"_s
                                        << QStringList{u"青衣客旧名阿青"_s, u"青衣客阿青"_s, u"青衣客"_s};
        // The comma belongs to the note and goes with it, so 又称阿青 does not become an alias.
        QTest::newRow("separator inside a note") << u"青衣客（旧名，又称阿青）"_s << u"青衣客旧名又称阿青"_s
                                                 << QStringList{u"青衣客旧名又称阿青"_s, u"青衣客"_s};
        QTest::newRow("alias before the note") << u"阿青/青衣客（旧名）"_s << u"阿青青衣客旧名"_s
                                               << QStringList{u"阿青青衣客旧名"_s, u"阿青青衣客"_s, u"阿青"_s};
        // Only the part before the slash becomes an extra key; 乙 gets none of its own.
        QTest::newRow("slash splits aliases") << u"甲/乙"_s << u"甲乙"_s << QStringList{u"甲乙"_s, u"甲"_s};
        // The middle dot is dropped from the key but does not split the name.
        QTest::newRow("middle dot") << u"北境·寒山城"_s << u"北境寒山城"_s << QStringList{u"北境寒山城"_s};
        // Without its note this name would be empty, and an empty key must not be listed, so only
        // the whole name counts.
        QTest::newRow("a note alone") << u"（旧名）"_s << u"旧名"_s << QStringList{u"旧名"_s};
        QTest::newRow("only marks") << u" 《“”》 \u3000"_s << QString() << QStringList{};
        // The letter and its combining accent are composed into one character and put in lower
        // case, so both spellings of the name meet in one key.
        QTest::newRow("combining accent") << u"Cafe\u0301"_s << u"caf\u00e9"_s << QStringList{u"caf\u00e9"_s};
        QTest::newRow("CJK Ext-B and emoji") << u"𠀀😀 甲"_s << u"𠀀😀甲"_s << QStringList{u"𠀀😀甲"_s};
    }

    void nameKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QStringList, keys);
        QCOMPARE(storygraphNameKey(name), key);
        QCOMPARE(storygraphNameKeys(name), keys);
    }

    void listsAndJoins()
    {
        // Commas, semicolons, line breaks and bars separate items and empty items vanish; a slash
        // does not separate, as the next line shows.
        QCOMPARE(splitStorygraphList(u"第3章，第5章；\n番外|"), (QStringList{u"第3章"_s, u"第5章"_s, u"番外"_s}));
        QCOMPARE(splitStorygraphList(u"甲/乙"), QStringList{u"甲/乙"_s});
        QCOMPARE(joinedTrimmedParts({u" a "_s, QString(), u"\n"_s, u"b"_s}), u"a b"_s);
        QCOMPARE(joinedTrimmedParts({}), QString());
        // The first of equal strings is kept, in order. Nothing is trimmed, so a single space
        // counts as non-empty.
        QCOMPARE(uniqueNonEmptyStrings({u"a"_s, QString(), u"a"_s, u"b"_s, u" "_s}),
                 (QStringList{u"a"_s, u"b"_s, u" "_s}));
    }

    void nameFilter_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QStringList>("taken");
        // Repeats are found by name key, and quotation marks are not part of the key, so “甲乙” is
        // the same name as 甲乙.
        QTest::newRow("one name key once") << QStringList{u"甲乙"_s, u"甲乙"_s, u"“甲乙”"_s} << QStringList{u"甲乙"_s};
        // The limit of 16 characters is inclusive.
        QTest::newRow("16 characters, not 17")
            << QStringList{u"一二三四五六七八九十一二三四五六"_s, u"一二三四五六七八九十一二三四五六七"_s}
            << QStringList{u"一二三四五六七八九十一二三四五六"_s};
        // 的 is allowed in a name of three characters but marks one of nine as a description.
        QTest::newRow("的 only in longer names")
            << QStringList{u"甲的剑"_s, u"守城将军的女儿甲乙"_s} << QStringList{u"甲的剑"_s};
        // 甲、乙 passes here as a single candidate, whereas splitStorygraphNames() splits at the same
        // mark.
        QTest::newRow("comma rejects, enumeration comma passes")
            << QStringList{u"甲，乙"_s, u"甲,乙"_s, u"甲、乙"_s, u"谁？"_s} << QStringList{u"甲、乙"_s};
        QTest::newRow("generic words") << QStringList{u"主要人物"_s, u"本卷反派"_s, u"系统"_s} << QStringList{};
        // Each emoji takes two UTF-16 units, so measuring with QString::size() would refuse this
        // name.
        QTest::newRow("emoji count as one character each")
            << QStringList{u"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"_s} << QStringList{u"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"_s};
    }

    void nameFilter()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QStringList, taken);
        // Starts empty for each row. The filter records names in it, so a set shared between rows
        // would make later ones depend on earlier ones.
        QSet<QString> seen;
        QCOMPARE(filterStorygraphNames(candidates, seen), taken);
    }

    void seedKind_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("path");
        QTest::addColumn<StorygraphNodeKind>("kind");
        QTest::newRow("hook title") << u"伏笔清单"_s << QString() << QString() << StorygraphNodeKind::hook;
        QTest::newRow("timeline role") << QString() << u"时间线"_s << QString() << StorygraphNodeKind::event;
        // Title and role are empty, so the path alone must decide. It also contains 大纲 and 设定, and
        // 地点 still makes it a world file.
        QTest::newRow("place path") << QString() << QString() << u"00_大纲与设定/地点设定.md"_s
                                    << StorygraphNodeKind::world;
        QTest::newRow("plot") << u"第一卷剧情规划"_s << QString() << QString() << StorygraphNodeKind::plot;
        // Both 伏笔 and 世界 occur; the hook rule is tried first, so the order of the rules is part of
        // the behaviour.
        QTest::newRow("first row wins") << u"伏笔与世界"_s << QString() << QString() << StorygraphNodeKind::hook;
        QTest::newRow("letter case") << u"Event list"_s << QString() << QString() << StorygraphNodeKind::event;
    }

    void seedKind()
    {
        QFETCH(QString, title);
        QFETCH(QString, role);
        QFETCH(QString, path);
        QFETCH(StorygraphNodeKind, kind);
        QCOMPARE(storygraphFileSeedKind(title, role, path), kind);
    }

    void relationHeadings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The section number is removed from the first name but stays in the heading, and the
        // spaces around the slash belong to neither name.
        QTest::newRow("section number and spaced slash") << u"## 3.2 甲 / 乙"_s << u"甲|乙|3.2 甲 / 乙||1"_s;
        QTest::newRow("one # is none") << u"# 甲/乙"_s << QString();
        QTest::newRow("six # is none") << u"###### 甲/乙"_s << QString();
        QTest::newRow("full-width slash") << u"#### 甲／乙"_s << u"甲|乙|甲／乙||1"_s;
        QTest::newRow("three names with /") << u"## 甲/乙/丙"_s << QString();
        // With the full-width slash the split falls at the last one, so the first name keeps the
        // other: 甲／乙 and 丙. The row above shows that three names joined by plain slashes are
        // refused.
        QTest::newRow("three names with ／") << u"## 甲／乙／丙"_s << u"甲／乙|丙|甲／乙／丙||1"_s;
        QTest::newRow("full-width bar") << u"## 甲｜乙"_s << QString();
        QTest::newRow("19 characters") << u"## 一二三四五六七八九十一二三四五六七八九/乙"_s << QString();
        // 18 characters is the longest name accepted here; the row above has 19 and yields
        // nothing.
        QTest::newRow("18 characters")
            << u"## 一二三四五六七八九十一二三四五六七八/乙"_s
            << u"一二三四五六七八九十一二三四五六七八|乙|一二三四五六七八九十一二三四五六七八/乙||1"_s;
        QTest::newRow("text before the first name") << u"## 关系：甲/乙"_s << u"关系：甲|乙|关系：甲/乙||1"_s;
        QTest::newRow("number with a full stop") << u"## 1. 甲/乙"_s << u". 甲|乙|1. 甲/乙||1"_s;
        // The excerpt stops after four lines, cleaned of their stars, so 五 and 六 are missing. The
        // heading's own line number is reported, 2 because of the preface.
        QTest::newRow("excerpt of four lines")
            << u"前言\n## 甲/乙\n一\n二\n**三**\n四\n五\n六\n### 下一节"_s << u"甲|乙|甲/乙|一 二 三 四|2"_s;
        // The next heading ends the excerpt, so the first pair has none and does not borrow the
        // text below the second.
        QTest::newRow("heading after heading")
            << u"## 甲/乙\n## 丙/丁\n正文"_s << u"甲|乙|甲/乙||1\n丙|丁|丙/丁|正文|2"_s;
        QTest::newRow("CR LF") << u"前言\r\n## 甲/乙 \r\n 一 \r\n"_s << u"甲|乙|甲/乙|一|2"_s;
    }

    void relationHeadings()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(storygraphRelationHeadings(document(text))), expected);
    }

    void relationLabelsAndKinds()
    {
        QCOMPARE(storygraphRelationLabel(u"父子"_s, u"母亲"_s, QString()), u"父子 / 互证"_s);
        // Words that no rule knows still give a label, the general 结构关系.
        QCOMPARE(storygraphRelationLabel(u"甲"_s, u"乙"_s, u"同学"_s), u"结构关系"_s);
        QCOMPARE(storygraphRelationLabel(u"岑舟"_s, QString(), QString()), u"旧友 / 主轴"_s);
        QCOMPARE(storygraphRelationLabel(QString(), u"执行端"_s, QString()), u"系统接口"_s);
        // Kinds are recognised in English or Chinese and in either letter case. When all three
        // texts are empty, the last check expects a plot node.
        QCOMPARE(storygraphEntityKind(u"Timeline"_s, QString(), QString()), StorygraphNodeKind::event);
        QCOMPARE(storygraphEntityKind(u"Chart"_s, QString(), QString()), StorygraphNodeKind::character);
        QCOMPARE(storygraphEntityKind(u"object"_s, QString(), QString()), StorygraphNodeKind::hook);
        QCOMPARE(storygraphEntityKind(u"世界观"_s, QString(), QString()), StorygraphNodeKind::world);
        QCOMPARE(storygraphEntityKind(QString(), QString(), QString()), StorygraphNodeKind::plot);
    }

    // The single column is stricter than a list of one name: the text must already be that bare
    // name, apart from outer spaces.
    void splitNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("single");
        QTest::newRow("conjunction, note, quotes")
            << u"**甲**和乙（旧称）、「丙」"_s << QStringList{u"甲"_s, u"乙"_s, u"丙"_s} << false;
        QTest::newRow("repeat") << u"甲、甲"_s << QStringList{u"甲"_s} << false;
        // Repeats are recognised despite quotation marks, and the name is returned without them.
        QTest::newRow("repeat under another spelling") << u"甲、《甲》"_s << QStringList{u"甲"_s} << false;
        QTest::newRow("conjunction inside a name") << u"张和平"_s << QStringList{u"张"_s, u"平"_s} << false;
        // One name results, but the text also holds a note, so it does not pass as a single
        // character name. The same goes for the quotes two rows below.
        QTest::newRow("a note") << u"甲（化名）"_s << QStringList{u"甲"_s} << false;
        // The list keeps the text whole, yet 中枢 marks an institution, so it is not taken for a
        // person.
        QTest::newRow("institution word") << u"中枢甲"_s << QStringList{u"中枢甲"_s} << false;
        QTest::newRow("quote at an end") << u"“甲”"_s << QStringList{u"甲"_s} << false;
        QTest::newRow("one name") << u" 甲 "_s << QStringList{u"甲"_s} << true;
        QTest::newRow("Ext-B name") << u"𠀀𠀁"_s << QStringList{u"𠀀𠀁"_s} << true;
        QTest::newRow("empty") << QString() << QStringList{} << false;
    }

    void splitNames()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(bool, single);
        QCOMPARE(splitStorygraphNames(text), names);
        QCOMPARE(isSingleCharacterName(text), single);
    }

    // The expected IDs are written out, not computed, so any change in how they are derived fails
    // here. The digits depend on the name key, not the spelling, so quotes make no difference, and
    // another kind changes only the middle part.
    void namedSeedIDsAreStableAcrossRuns()
    {
        QCOMPARE(namedSeedID(u"青衣客"_s, StorygraphNodeKind::character), u"named-seed::人物::b30daa0d0c09"_s);
        QCOMPARE(namedSeedID(u"“青衣客”"_s, StorygraphNodeKind::character), u"named-seed::人物::b30daa0d0c09"_s);
        QCOMPARE(namedSeedID(u"青衣客"_s, StorygraphNodeKind::world), u"named-seed::世界观::b30daa0d0c09"_s);
        // No name key: from the SHA-256 of the name's own SHA-256 text.
        QCOMPARE(namedSeedID(u"“”"_s, StorygraphNodeKind::plot), u"named-seed::情节线::2b75fdd23638"_s);
    }

    void awkwardTextNeitherCrashesNorHangs()
    {
        const QString high(QChar(0xD800)); // lone surrogates
        const QString low(QChar(0xDFFF));
        QString pipes(100000, u'|');
        // 50,000 equal headers and 2,000 short rows. Going through all headers again for each row
        // would take 100 million steps, which is the kind of cost the time limit is there to
        // catch.
        QString wide = u"|"_s + QStringList(QList<QString>(50000, u"列"_s)).join(u'|') + u"|\n|---|\n"_s;
        for (int i = 0; i < 2000; ++i)
            wide += u"| a | b |\n"_s;
        const QStringList texts{pipes,
                                pipes + u"\n"_s + pipes + u"\n"_s + pipes,
                                wide,
                                u"## "_s + high + u"甲/乙"_s + low + u"\n| "_s + high +
                                    u" | 😀 |\n|---|---|\n| 𠀀 | "_s + low + u" |"_s,
                                QString(20000, u'（') + u"甲"_s,
                                QString(30000, u'#') + u"/"_s};
        QElapsedTimer timer;
        timer.start();
        for (const QString &text : texts) {
            const QList<StorygraphMarkdownTable> tables = storygraphMarkdownTables(document(text));
            for (const StorygraphMarkdownTable &table : tables) {
                // No header here matches 名字, so the lookup has to try every column in both passes.
                // The result is not used; only the time and the absence of a crash count.
                for (const StorygraphMarkdownTableRow &row : table.rows)
                    storygraphCellValue(table, row, {u"名字"_s});
            }
            storygraphRelationHeadings(document(text));
            // Only the first 2,000 characters are split into names, so the time limit says nothing
            // about longer input to this function.
            splitStorygraphNames(text.left(2000));
            storygraphNameKeys(text);
            compactStorygraphText(text, 120);
        }
        // One limit covers all six texts together, and a failure prints the milliseconds taken.
        QVERIFY2(timer.elapsed() < timeBound(5000), qPrintable(QString::number(timer.elapsed())));
        // Speed must not come from cutting the input short: all headers, equal as they are, and
        // all rows have to be there. This second parse is outside the timed part.
        const QList<StorygraphMarkdownTable> wideTables = storygraphMarkdownTables(document(wide));
        QCOMPARE(wideTables.size(), 1);
        QCOMPARE(wideTables.first().headers.size(), 50000);
        QCOMPARE(wideTables.first().rows.size(), 2000);
    }
};

QTEST_GUILESS_MAIN(TestStorygraphText)
#include "tst_storygraph_text.moc"
