/*
 * Runs the two Markdown converters as plain functions: markdownBodyHTML turns a whole text into a
 * list of HTML blocks, and markdownInlineHTML turns one line into inline markup. Each test is a
 * pair of slots. QtTest calls the _data slot first to fill a table, then runs the test slot once
 * per row, where QFETCH reads the columns by name. Comparison is exact, so a changed tag, escape
 * or block split fails the row that names the rule. The rows share no state.
 */
#include <QTest>

#include "editor/MarkdownHTML.h"

using namespace Qt::StringLiterals;

class TestMarkdownHTML : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blocks_data()
    {
        QTest::addColumn<QString>("text");
        // One list entry stands for one block, so a row checks where the text is split as well as
        // the markup inside.
        QTest::addColumn<QStringList>("html");
        QTest::newRow("hard line break") << u"Hello\nworld"_s << QStringList{u"<p>Hello<br>world</p>"_s};
        QTest::newRow("blank line, two paragraphs")
            << u"Hello\n\nworld"_s << QStringList{u"<p>Hello</p>"_s, u"<p>world</p>"_s};
        // U+3000 is the usual Chinese paragraph indent and must survive, while the two ASCII
        // spaces before it on the second line and the one at the end are dropped.
        QTest::newRow("ideographic indentation kept, as CommonMark keeps it")
            << u"\u3000\u3000他来了。\n  \u3000\u3000雨停了。 "_s << QStringList{u"<p>\u3000\u3000他来了。<br>\u3000\u3000雨停了。</p>"_s};
        QTest::newRow("spaces before a paragraph are Markdown's")
            << u"   他来了。"_s << QStringList{u"<p>他来了。</p>"_s};
        QTest::newRow("empty text") << QString() << QStringList();
        // A heading needs one to six marks and then a space. The last three lines miss that (no
        // space, no text, seven marks), so they run together as one paragraph.
        QTest::newRow("headings") << u"# 标题\n###### 六\n#标题\n#\n####### 七"_s
                                  << QStringList{u"<h1>标题</h1>"_s, u"<h6>六</h6>"_s,
                                                 u"<p>#标题<br>#<br>####### 七</p>"_s};
        // Spaced dashes and stars must be tried as a rule before they are tried as a list item.
        // Underscores make no rule.
        QTest::newRow("rules") << u"- - -\n* * *\n___"_s << QStringList{u"<hr>"_s, u"<hr>"_s, u"<p>___</p>"_s};
        QTest::newRow("dashes that are text")
            << u"-文字\n-\t文字\n-"_s << QStringList{u"<p>-文字<br>-\t文字<br>-</p>"_s};
        // Quote lines are not merged: each gives its own blockquote, even an empty one. Only the
        // first mark is taken off, so the second one in ">> 二" is left as escaped text and nothing
        // nests.
        QTest::newRow("quotes") << u"> 引用 *强*\n>\n>> 二"_s
                                << QStringList{u"<blockquote><p>引用 <em>强</em></p></blockquote>"_s,
                                               u"<blockquote><p></p></blockquote>"_s,
                                               u"<blockquote><p>&gt; 二</p></blockquote>"_s};
        // Digits, Chinese numerals and full-width digits share one list, and the written numbers
        // are dropped: the item marked 3 comes out first in a plain ol. A mark counts only with a
        // space and text after it, which keeps dates, decimals and a bare "1." as text.
        QTest::newRow("numbered items in any script")
            << u"3) 第三条\n一. 开端\n１. 全角\n2024.1.1 记\n1.5倍\n一、开端\n1."_s
            << QStringList{u"<ol><li>第三条</li><li>开端</li><li>全角</li></ol>"_s,
                           u"<p>2024.1.1 记<br>1.5倍<br>一、开端<br>1.</p>"_s};
        QTest::newRow("a numbered item closes the bulleted list")
            << u"- a\n1. b"_s << QStringList{u"<ul><li>a</li></ul>"_s, u"<ol><li>b</li></ol>"_s};
        // Indentation does not nest: the indented "+ c" becomes a second item of the same flat
        // list.
        QTest::newRow("a text line closes the list")
            << u"* a\n  + c\nb"_s << QStringList{u"<ul><li>a</li><li>c</li></ul>"_s, u"<p>b</p>"_s};
        QTest::newRow("a paragraph then a list")
            << u"前\n- a"_s << QStringList{u"<p>前</p>"_s, u"<ul><li>a</li></ul>"_s};
        // The language word is dropped, and the last code line gets no trailing line break.
        QTest::newRow("fence with a language")
            << u"```cpp\nif (a < b)\n  return \"&\";\n```\n后"_s
            << QStringList{u"<pre><code>if (a &lt; b)\n  return &quot;&amp;&quot;;</code></pre>"_s, u"<p>后</p>"_s};
        QTest::newRow("a fence never closed still shows")
            << u"前\n```\n*不是强调*"_s << QStringList{u"<p>前</p>"_s, u"<pre><code>*不是强调*</code></pre>"_s};
        QTest::newRow("a fence on the last line")
            << u"前\n```"_s << QStringList{u"<p>前</p>"_s, u"<pre><code></code></pre>"_s};
        QTest::newRow("an empty closed fence") << u"```\n```"_s << QStringList{u"<pre><code></code></pre>"_s};
        QTest::newRow("raw HTML shows as text")
            << u"<b>粗</b> & 更"_s << QStringList{u"<p>&lt;b&gt;粗&lt;/b&gt; &amp; 更</p>"_s};
        // The colons of the separator row are accepted, but no alignment reaches the HTML.
        QTest::newRow("table")
            << u"| a | b |\n|:--|--:|\n| 1 | 2 |"_s
            << QStringList{u"<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr>"
                           u"</tbody></table>"_s};
        // The third cell has no header above it and is still written. The table also starts and
        // ends without blank lines around it.
        QTest::newRow("table rows keep their cells and end at a line without a bar")
            << u"前\n| a | b |\n| --- | --- |\n| 1 | 2 | 3 |\n后"_s
            << QStringList{u"<p>前</p>"_s,
                           u"<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td>"
                           u"<td>3</td></tr></tbody></table>"_s,
                           u"<p>后</p>"_s};
        // Header and separator must have the same number of cells; here it is two against one.
        QTest::newRow("separator of another width is no table")
            << u"| a | b |\n| --- |"_s << QStringList{u"<p>| a | b |<br>| --- |</p>"_s};
        QTest::newRow("one header cell is no table")
            << u"| a |\n| --- |"_s << QStringList{u"<p>| a |<br>| --- |</p>"_s};
        QTest::newRow("a separator cell with other characters is no table")
            << u"a | b\n:-x | ---"_s << QStringList{u"<p>a | b<br>:-x | ---</p>"_s};
        QTest::newRow("CR LF is one break")
            << u"甲\r\n乙\r\n\r\n丙"_s << QStringList{u"<p>甲<br>乙</p>"_s, u"<p>丙</p>"_s};
        QTest::newRow("a lone CR stays in its line") << u"甲\r乙"_s << QStringList{u"<p>甲\r乙</p>"_s};
    }

    void blocks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, html);
        QCOMPARE(markdownBodyHTML(text), html);
    }

    void inlineRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("html");
        // Emphasis is applied inside backquotes too, unlike in CommonMark.
        QTest::newRow("code spans are not protected") << u"`a*b*c`"_s << u"<code>a<em>b</em>c</code>"_s;
        QTest::newRow("snake case") << u"snake_case_name"_s << u"snake<em>case</em>name"_s;
        QTest::newRow("three stars") << u"***x***"_s << u"<em><strong>x</strong></em>"_s;
        QTest::newRow("underscore strong") << u"__重__"_s << u"<strong>重</strong>"_s;
        // The star in "一*二" touches text on both sides and could open emphasis, but each later run
        // of stars follows a space, so nothing closes it.
        QTest::newRow("a star between spaces is the writer's")
            << u"一*二，3 * 4，5 ** 6 **"_s << u"一*二，3 * 4，5 ** 6 **"_s;
        // The first star must be passed over as an opener; paired with the next one it would put "
        // 4 是" in emphasis.
        QTest::newRow("emphasis beside a star of the writer's")
            << u"3 * 4 是*乘*"_s << u"3 * 4 是<em>乘</em>"_s;
        QTest::newRow("strike") << u"~~删~~"_s << u"<del>删</del>"_s;
        QTest::newRow("escaped before the rules") << u"\"a\" <i>"_s << u"&quot;a&quot; &lt;i&gt;"_s;
        // The ampersand is escaped once only; a second pass over the target would give
        // "&amp;amp;".
        QTest::newRow("link") << u"[官网](https://例子.com/a?b=1&c=2)"_s
                              << u"<a href=\"https://例子.com/a?b=1&amp;c=2\">官网</a>"_s;
        QTest::newRow("a target with a space is kept") << u"[x](a b)"_s << u"<a href=\"a b\">x</a>"_s;
        QTest::newRow("relative targets are kept")
            << u"[章](../第2章.md#尾)"_s << u"<a href=\"../第2章.md#尾\">章</a>"_s;
        QTest::newRow("mailto") << u"[信](MailTo:a@b.c)"_s << u"<a href=\"MailTo:a@b.c\">信</a>"_s;
        QTest::newRow("an unclosed link stays text") << u"[x](y"_s << u"[x](y"_s;
        // The target ends at the first closing bracket, here the one after the 1, so no stray
        // bracket is left behind.
        QTest::newRow("script target shows only its text") << u"[点我](javascript:alert(1)"_s << u"点我"_s;
        // Browsers ignore tabs inside a URL, so the scheme has to be recognised with the tabs
        // taken out.
        QTest::newRow("script target with spaces and tabs") << u"[点](\tjava\tscript:x)"_s << u"点"_s;
        QTest::newRow("data target") << u"[图](data:text/html;base64,AAAA)"_s << u"图"_s;
        QTest::newRow("file target") << u"[文](file:///etc/passwd)"_s << u"文"_s;
        QTest::newRow("vbscript target") << u"前[x](VBScript:msgbox)后"_s << u"前x后"_s;
        // A target is written as it stands; the link text still takes emphasis.
        QTest::newRow("underscores in a target") << u"[章](https://example.com/a_b_c)"_s
                                                 << u"<a href=\"https://example.com/a_b_c\">章</a>"_s;
        QTest::newRow("stars and tildes in a target")
            << u"[*重*](a*b*c~~d~~)"_s << u"<a href=\"a*b*c~~d~~\"><em>重</em></a>"_s;
        QTest::newRow("two links, emphasis between")
            << u"[甲](x_1_) _中_ [乙](y_2_)"_s
            << u"<a href=\"x_1_\">甲</a> <em>中</em> <a href=\"y_2_\">乙</a>"_s;
    }

    void inlineRules()
    {
        QFETCH(QString, line);
        QFETCH(QString, html);
        QCOMPARE(markdownInlineHTML(line), html);
    }
};

// Strings are all these tests touch, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestMarkdownHTML)
#include "tst_markdown_html.moc"
