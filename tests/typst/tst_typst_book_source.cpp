/*
 * Checks the text conversions behind a Typst book: Markdown chapters to Typst, Typst drafts back
 * to Markdown, and the assembly of template, front matter, contents and chapters into one source.
 * All of it is plain string work, compared character by character, and no compiler runs. A book
 * starts with a marked template block, and tail() cuts at its end marker so that the rest can be
 * compared alone. Line breaks and escapes in the expected texts are therefore part of the
 * contract.
 */
#include <QTest>

#include "typst/TypstBookSource.h"
#include "typst/TypstTemplate.h"

using namespace Qt::StringLiterals;

namespace {

// Must match the line that closes the template block, since tail() finds the end of the block by
// it.
const QString kEnd = u"// norvelle-template-end"_s;

// Everything after the template block of a book with default settings, the
// generated template, a title page with an author, and two chapters.
const QString kSampleBookTail = uR"(

#set page(
  paper: "a5",
  margin: (x: 2cm, y: 2.5cm),
  fill: rgb("#ffffff"),
  numbering: none,
  number-align: center,
)
#align(center + horizon)[
  #text(size: 2.2em, weight: "bold")[长夜]
  
  #v(1.2em)
  #text(size: 1.1em)[林木]
]
#pagebreak()

#set page(
  paper: "a5",
  margin: (x: 2cm, y: 2.5cm),
  fill: rgb("#ffffff"),
  numbering: "1",
  number-align: center,
)
#counter(page).update(1)

#outline(title: [目录], depth: 2)
#pagebreak()
= 第一章 雨夜

雨下了一夜。

#scene-break()

天亮了。

= 第二章

他走了。
)"_s;

// Two columns and four cells, written row by row: Typst fills the rows from the number of columns.
// Header cells are strong, and the centring colons in the Markdown separator leave no trace.
const QString kNameTable = uR"(#table(
  columns: (1fr, 1fr),
  inset: 6pt,
  stroke: 0.4pt + gray,
  [#strong[名字]],
  [#strong[年龄]],
  [林],
  [18],
))"_s;

// Needs a source that holds the marker. The line break after the marker stays in the result, which
// is why the expected tail begins with blank lines.
QString tail(const QString &source)
{
    return source.mid(source.indexOf(kEnd) + kEnd.size());
}

} // namespace

class TestTypstBookSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Shows the whole order once: title page without page numbers, a second page rule with
    // numbering, the counter set back to 1, contents, then chapters. The first chapter's heading
    // equals its title and appears only once, and its "***" becomes a scene break.
    void sampleBook()
    {
        const QList<TypstBookChapter> chapters{
            {u"第一章 雨夜"_s, u"# 第一章 雨夜\n雨下了一夜。\n***\n天亮了。"_s},
            {u"第二章"_s, u"他走了。"_s},
        };
        // The author is given with spaces around it here and without them in the call below; both
        // must give the same source, so the name is trimmed. No template code means that the
        // template is generated from the settings.
        const QString source = typstBookSource(chapters, TypstBookSettings::defaults(), std::nullopt,
                                               TypstBookFrontMatter{u"长夜"_s, u" 林木 "_s, std::nullopt});
        QVERIFY(source.startsWith(managedTypstTemplate(TypstBookSettings::defaults())));
        QCOMPARE(tail(source), kSampleBookTail);
        // Blank template code is no template code.
        QCOMPARE(typstBookSource(chapters, TypstBookSettings::defaults(), u" \n "_s,
                                 TypstBookFrontMatter{u"长夜"_s, u"林木"_s, std::nullopt}),
                 source);
    }

    void body_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title"); // null: none given
        QTest::addColumn<QString>("body");
        // The title is compared without its outer spaces and whatever the heading's level. Once
        // "甲" has been read, the later heading of the same words is content and stays.
        QTest::newRow("only the first heading equal to the title is dropped")
            << u"## 雨夜\n甲\n# 雨夜"_s << u" 雨夜 "_s << u"甲\n\n== 雨夜"_s;
        QTest::newRow("the title as a plain line stays a paragraph")
            << u"第一章 雨夜\n正文"_s << u"第一章 雨夜"_s << u"第一章 雨夜\n\n正文"_s;
        // One and three number signs both give "==", which keeps a chapter's own headings below
        // the "=" that typstBookSource() writes for its title.
        QTest::newRow("headings without a title") << u"#!夜\n### 晨"_s << QString() << u"== 夜\n\n== 晨"_s;
        QTest::newRow("a lone number sign is text") << u"#"_s << QString() << u"\\#"_s;
        QTest::newRow("one paragraph per line, blank lines only separate")
            << u"\n  甲\n乙\n\n\n\u3000丙\n"_s << QString() << u"甲\n\n乙\n\n丙"_s;
        QTest::newRow("CR LF is one break") << u"甲\r\n乙\r\n\r\n丙"_s << QString() << u"甲\n\n乙\n\n丙"_s;
        QTest::newRow("Unicode line separators break too")
            << u"甲\u2028乙\u2029丙"_s << QString() << u"甲\n\n乙\n\n丙"_s;
        // A backslash is escaped as well as the sign after it: "\#" has to become two backslashes
        // followed by an escaped number sign, three backslashes in all.
        QTest::newRow("special characters")
            << u"100% 与 #1，a\\b，\\#"_s << QString() << u"100\\% 与 \\#1，a\\\\b，\\\\\\#"_s;
        QTest::newRow("scene breaks") << u"---\n***\n#scene-break()"_s << QString()
                                      << u"#scene-break()\n\n#scene-break()\n\n#scene-break()"_s;
        QTest::newRow("scene breaks with spaces, of underscores, longer")
            << u"* * *\n- - -\n___\n  *****  "_s << QString()
            << u"#scene-break()\n\n#scene-break()\n\n#scene-break()\n\n#scene-break()"_s;
        // Escaping the first dash is enough, because Typst then no longer sees a run of three.
        QTest::newRow("two marks, or text after three, are words")
            << u"**\n--- 后记"_s << QString() << u"\\*\\*\n\n\\--- 后记"_s;
        // The slashes after "http:" are escaped because "//" would start a comment in Typst and
        // swallow the rest of the line.
        QTest::newRow("emphasis as strong and emph, links literally")
            << u"*强调* [链接](http://a.b)"_s << QString() << u"#emph[强调] \\[链接\\](http:\\//a.b)"_s;
        // The italic part sits inside the bold one, so the line is cut into three strong runs, the
        // middle one wrapping an emph.
        QTest::newRow("bold, and bold italic")
            << u"**书在水下，人在岸上。**\n**粗*斜*粗**"_s << QString()
            << u"#strong[书在水下，人在岸上。]\n\n#strong[粗]#strong[#emph[斜]]#strong[粗]"_s;
        QTest::newRow("a star the writer typed stays a star")
            << u"一*二，3 * 4，**未闭合"_s << QString() << u"一\\*二，3 \\* 4，\\*\\*未闭合"_s;
        // After a call Typst would read "." as field access and "(" as further arguments, so
        // either sign is escaped when it follows directly.
        QTest::newRow("text right after a call cannot continue it")
            << u"*轻*.声与**重**(注)"_s << QString() << u"#emph[轻]\\.声与#strong[重]\\(注)"_s;
        // A ">" with nothing behind it makes no quote and stays as a paragraph of its own.
        QTest::newRow("a quote")
            << u"> 说书人：**书在水下**\n>\n  >   引文 "_s << QString()
            << u"#quote(block: true)[说书人：#strong[书在水下]]\n\n>\n\n#quote(block: true)[引文]"_s;
        // All three Markdown bullets become "-"; a "+" left as it is would start a numbered item
        // in Typst.
        QTest::newRow("list items")
            << u"- 列\n* 星\n+ 加\n- *斜*"_s << QString() << u"- 列\n\n- 星\n\n- 加\n\n- #emph[斜]"_s;
        QTest::newRow("the writer's indent is left to the template")
            << u"\u3000\u3000雨下了一夜。\n  \u3000*轻声*"_s << QString() << u"雨下了一夜。\n\n#emph[轻声]"_s;
        QTest::newRow("a heading's emphasis")
            << u"## **夜**行"_s << QString() << u"== #strong[夜]行"_s;
        // Each line holds something Typst would read as markup: a reference, a label, a comment, a
        // numbered item, a heading, a fixed space, emphasis. Escaping the opening sign is enough,
        // so the ">" after "备注" stays bare.
        QTest::newRow("a chapter's words as written")
            << u"@人物 说\n<备注>\n甲//乙\n1. 第一条\n= 等\n好~\n_下划_"_s << QString()
            << u"\\@人物 说\n\n\\<备注>\n\n甲\\//乙\n\n1\\. 第一条\n\n\\= 等\n\n好\\~\n\n\\_下划\\_"_s;
        QTest::newRow("the name table") << u"| 名字 | 年龄 |\n| --- | :---: |\n| 林 | 18 |"_s << QString()
                                        << kNameTable;
        QTest::newRow("a header over a bare dash line is a one-row table")
            << u"名字 | 年龄\n---"_s << QString()
            << u"#table(\n  columns: (1fr, 1fr),\n  inset: 6pt,\n  stroke: 0.4pt + gray,\n  [#strong[名字]],\n"
               u"  [#strong[年龄]],\n)"_s;
        // The row "1, 2, 3" sets three columns. The header and the row "4" are filled up with
        // empty cells, which gives nine cells for three rows; a missing cell would shift all that
        // follow it.
        QTest::newRow("widest row sets the columns, short rows padded, repeated separator skipped")
            << u"前文\n| a | b |\n|---|---|\n| 1 | 2 | 3 |\n|---|---|\n| 4 |\n\n后文"_s << QString()
            << u"前文\n\n#table(\n  columns: (1fr, 1fr, 1fr),\n  inset: 6pt,\n  stroke: 0.4pt + gray,\n"
               u"  [#strong[a]],\n  [#strong[b]],\n  [#strong[]],\n  [1],\n  [2],\n  [3],\n  [4],\n  [],\n  [],\n)"
               u"\n\n后文"_s;
        QTest::newRow("a table ends at a line without a bar")
            << u"| a | b |\n| --- | --- |\n| 1 | 2 |\n尾"_s << QString()
            << u"#table(\n  columns: (1fr, 1fr),\n  inset: 6pt,\n  stroke: 0.4pt + gray,\n  [#strong[a]],\n"
               u"  [#strong[b]],\n  [1],\n  [2],\n)\n\n尾"_s;
        // The comma in "(1fr,)" is needed: without it Typst sees a value in parentheses, not an
        // array of one.
        QTest::newRow("one column") << u"| 名 |\n| --- |\n| 林 |"_s << QString()
                                    << u"#table(\n  columns: (1fr,),\n  inset: 6pt,\n  stroke: 0.4pt + gray,\n"
                                       u"  [#strong[名]],\n  [林],\n)"_s;
        // A separator needs three dashes. With fewer, both lines remain ordinary paragraphs, and a
        // leading dash is escaped as in other text.
        QTest::newRow("two dashes are no separator") << u"a | b\n--"_s << QString() << u"a | b\n\n\\--"_s;
        QTest::newRow("colon before two dashes is no separator") << u"a | b\n:--"_s << QString() << u"a | b\n\n:--"_s;
        // A cell's text is escaped like the start of a line, or "- 甲" would become a list inside
        // the cell.
        QTest::newRow("cells are escaped")
            << u"| #1 | 50% |\n|---|---|\n| - 甲 | @乙 |"_s << QString()
            << u"#table(\n  columns: (1fr, 1fr),\n  inset: 6pt,\n  stroke: 0.4pt + gray,"
               u"\n  [#strong[\\#1]],\n  [#strong[50\\%]],\n  [\\- 甲],\n  [\\@乙],\n)"_s;
        // "= 标题" is no Markdown heading, so it is kept as words although it equals the title.
        QTest::newRow("a Markdown chapter's Typst-looking lines are its words")
            << u"#set text(size: 9pt)\n= 标题\n#let x = 1\n#show heading: it => it\n正文"_s << u"标题"_s
            << u"\\#set text(size: 9pt)\n\n\\= 标题\n\n\\#let x = 1\n\n\\#show heading: it => it\n\n正文"_s;
    }

    void body()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, body);
        // A null title in the table stands for no title at all, since a test column cannot easily
        // hold an empty optional.
        QCOMPARE(markdownToTypstBody(text, title.isNull() ? std::nullopt : std::optional<QString>(title)), body);
    }

    // Only a Typst chapter draft is read as Typst: converted back first.
    void aTypstDraftIsConvertedBackFirst()
    {
        const QString draft =
            u"// norvelle-template-start\n#set page()\n// norvelle-template-end\n\n= 夜\n\n#set par(leading: 1em)\n"
            u"== 小节\n正文"_s;
        // The template block, the heading that repeats the title and the set rule all go; the
        // lower heading and the text stay.
        QCOMPARE(markdownToTypstBody(draft, u"夜"_s, ChapterMarkup::typstDraft), u"== 小节\n\n正文"_s);
        // Two chapters with Typst-looking lines, but only the first is marked as a draft. The
        // second has the default markup, so its rule and its "=" are escaped as words.
        const QString book = typstBookSource({TypstBookChapter{u"夜"_s, draft, ChapterMarkup::typstDraft},
                                              TypstBookChapter{u"晨"_s, u"#set text(size: 9pt)\n= 晨光"_s}},
                                             TypstBookSettings::defaults());
        QVERIFY(book.contains(u"= 夜\n\n== 小节\n\n正文"_s));
        QVERIFY(book.contains(u"= 晨\n\n\\#set text(size: 9pt)\n\n\\= 晨光"_s));
    }

    // A Markdown chapter's opening headings that only repeat its title stay
    // out of the book (and so out of its contents); a heading of its own stays.
    void headingsRepeatingTheTitleAreLeftOut()
    {
        // The second heading writes the number in Chinese and leaves out the title marks, yet it
        // still counts as a repeat. "一、夜行" has words of its own and becomes a section.
        const QString book = typstBookSource(
            {TypstBookChapter{u"第1章《雨夜》"_s,
                              u"# 第1章《雨夜》\n\n## 第一章 雨夜\n\n\u3000\u3000雨下了一夜。\n## 一、夜行\n正文"_s}},
            TypstBookSettings::defaults());
        QVERIFY2(book.contains(u"= 第1章《雨夜》\n\n雨下了一夜。\n\n== 一、夜行\n\n正文"_s), qPrintable(book));
        QVERIFY(!book.contains(u"第一章 雨夜"_s));
    }

    void backToMarkdown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dropAtLines");
        QTest::addColumn<QString>("markdown");
        QTest::newRow("Markdown is only trimmed")
            << u"\n # 标题\n  正文 *强* \n"_s << false << u"# 标题\n  正文 *强*"_s;
        // The first "=" heading is taken as the title and dropped; a later one becomes "##". Seven
        // signs are too many for a heading, so that line passes through unchanged.
        QTest::newRow("a draft: block, rules and title gone, body lines untrimmed")
            << u"前\n// norvelle-template-start\n#let x = 1\n// norvelle-template-end\n\n= 标题\n#show heading: it => "
               u"it\n"
               u"// 注释\n  正文一  \n\n== 二级\n= 又一个一级\n=== 三级\n======= 七级\n@引用"_s
            << false << u"前\n\n\n  正文一  \n\n## 二级\n## 又一个一级\n### 三级\n======= 七级\n@引用"_s;
        QTest::newRow("at-lines dropped on request") << u"= 题\n@图 1\n正文"_s << true << u"正文"_s;
        QTest::newRow("CR LF is one break") << u"#set text()\r\n甲\r\n\r\n乙\r\n"_s << false << u"甲\n\n乙"_s;
        // This template has no markers, yet its rules and the scene-break definition must go as a
        // whole, together with the title "序".
        QTest::newRow("an older template counts as the block")
            << u"#set page(paper: \"a5\", margin: 2cm, numbering: \"1\")\n"
               u"#set text(font: \"SimSun\", size: 11pt, lang: \"zh\")\n"
               u"#set par(first-line-indent: 2em, justify: true, leading: 0.8em)\n\n"
               u"#let scene-break() = {\n  v(1em)\n  align(center, line(length: 30%, stroke: gray))\n"
               u"  v(1em)\n}\n\n= 序\n\n很久以前。"_s
            << false << u"很久以前。"_s;
    }

    void backToMarkdown()
    {
        QFETCH(QString, text);
        QFETCH(bool, dropAtLines);
        QFETCH(QString, markdown);
        QCOMPARE(typstSourceToMarkdownText(text, dropAtLines), markdown);
    }

    // A marker, a page rule or a text rule counts anywhere, even after other words. A "=" heading
    // counts only as the first text, because a Markdown chapter may hold such a line further down;
    // "#set par" alone is not enough.
    void recognisesTypst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("typst");
        QTest::newRow("marker") << u"正文\n// norvelle-template-start"_s << true;
        QTest::newRow("page rule") << u"x #set page(paper: \"a4\")"_s << true;
        QTest::newRow("text rule") << u"#set text(size: 9pt)"_s << true;
        QTest::newRow("heading first") << u"\n  = 标题"_s << true;
        QTest::newRow("Markdown") << u"# 标题\n= 中间"_s << false;
        QTest::newRow("other rules") << u"#set par()"_s << false;
    }

    void recognisesTypst()
    {
        QFETCH(QString, text);
        QFETCH(bool, typst);
        QCOMPARE(looksLikeTypstSource(text), typst);
    }

    void frontMatter_data()
    {
        QTest::addColumn<QString>("title");  // null: no front matter
        QTest::addColumn<QString>("cover");  // null: none
        QTest::addColumn<bool>("generated"); // the template generated from the settings
        QTest::addColumn<QString>("text");
        const TypstBookSettings s;
        // The line with two spaces is where the cover or author would be joined in; it stays even
        // when neither is given.
        const QString untitled =
            u"#align(center + horizon)[\n  #text(size: 2.2em, weight: \"bold\")[未命名作品]\n  \n]\n"
            u"#pagebreak()\n"_s;
        // Follows the front matter of a generated template: page numbers are switched on and
        // counting starts again at 1, so the title page is not counted.
        const QString restart = u"\n"_s + typstPageSetRule(s, u"\"1\""_s) + u"\n#counter(page).update(1)\n\n"_s;
        QTest::newRow("no front matter") << QString() << QString() << true
                                         << typstPageSetRule(s, u"none"_s) + u"\n"_s + untitled + restart;
        // With the writer's own template no page rule is written, since it would override theirs;
        // the counter is still set back.
        QTest::newRow("blank title") << u"  "_s << QString() << false << untitled + u"\n#counter(page).update(1)\n\n"_s;
        // The cover takes the place of the title text and fills a page without margins. Its path
        // is trimmed, and the quotes in it are escaped because it stands inside a Typst string.
        QTest::newRow("full-page cover")
            << u"书"_s << u" assets/封面\"1\".png "_s << true
            << typstPageSetRule(s, u"none"_s, u"0pt"_s) +
                   u"\n#image(\"assets/封面\\\"1\\\".png\", width: 100%, height: 100%, fit: \"cover\")\n"
                   u"#pagebreak()\n"_s +
                   restart;
        QTest::newRow("cover in the writer's template")
            << u"书"_s << u"cover.jpg"_s << false
            << u"#align(center + horizon)[\n  #image(\"cover.jpg\", width: 100%)\n]\n#pagebreak()\n\n"
               u"#counter(page).update(1)\n\n"_s;
    }

    void frontMatter()
    {
        QFETCH(QString, title);
        QFETCH(QString, cover);
        QFETCH(bool, generated);
        QFETCH(QString, text);
        std::optional<TypstBookFrontMatter> front;
        // A null title leaves the front matter out entirely, while a blank one is passed on; both
        // end in the placeholder title.
        if (!title.isNull())
            front = TypstBookFrontMatter{title, std::nullopt,
                                         cover.isNull() ? std::nullopt : std::optional<QString>(cover)};
        QCOMPARE(typstFrontMatter(front, TypstBookSettings::defaults(), generated), text);
    }

    // The code is wrapped in the same markers as a generated template, so later steps can find and
    // remove it. After the block no page rule may follow, but the title page, contents and chapter
    // are written as usual.
    void theWritersTemplateCodeIsUsed()
    {
        const QString source = typstBookSource({{u"一"_s, u"正文"_s}}, TypstBookSettings::defaults(),
                                               u"#set text(size: 9pt)"_s, std::nullopt);
        QVERIFY(source.startsWith(u"// norvelle-template-start\n#set text(size: 9pt)\n// norvelle-template-end\n\n"
                                  u"#align(center + horizon)[\n"_s));
        QVERIFY(!tail(source).contains(u"#set page("_s));
        QVERIFY(source.endsWith(u"#outline(title: [目录], depth: 2)\n#pagebreak()\n= 一\n\n正文\n"_s));
    }
};

QTEST_GUILESS_MAIN(TestTypstBookSource)
#include "tst_typst_book_source.moc"
