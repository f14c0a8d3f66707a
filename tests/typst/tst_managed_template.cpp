#include <QTest>

#include "support/TestApp.h"
#include "typst/TypstTemplate.h"
#include "typst/TypstTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kStart = u"// norvelle-template-start"_s;
const QString kEnd = u"// norvelle-template-end"_s;
const QString kLegacy2 = u"#set page(paper: \"a5\", margin: 2cm, numbering: \"1\")\n"
                         u"#set text(font: \"SimSun\", size: 11pt, lang: \"zh\")\n"
                         u"#set par(first-line-indent: 2em, justify: true, leading: 0.8em)\n\n"
                         u"#let scene-break() = {\n  v(1em)\n  align(center, line(length: 30%, stroke: gray))\n"
                         u"  v(1em)\n}"_s;

const QString kLegacy1 = u"#set page(paper: \"a5\", margin: 2cm, numbering: \"1\")\n"
                         u"#set text(font: \"Noto Serif SC\", size: 12pt, lang: \"zh\")\n"
                         u"#set par(first-line-indent: 2em, justify: true, leading: 12pt)\n\n"
                         u"#let scene-break() = {\n  v(1em)\n  align(center, line(length: 30%, stroke: gray))\n"
                         u"  v(1em)\n}"_s;
const QString kLegacy3 = u"#set page(\n  paper: \"a5\",\n  margin: (x: 2cm, y: 2.5cm),\n  numbering: \"1\",\n"
                         u"  number-align: center,\n)\n\n"
                         u"#set text(font: \"Noto Serif SC\", size: 12pt, lang: \"zh\")\n"
                         u"#set par(\n  first-line-indent: 2em,\n  justify: true,\n  leading: 12pt,\n  spacing: 1.5em,\n)\n\n"
                         u"#let scene-break() = {\n  v(1em)\n  align(center, line(length: 30%, stroke: 0.5pt + gray))\n"
                         u"  v(1em)\n}\n\n"
                         u"#show heading.where(level: 1): it => {\n  pagebreak(weak: true)\n  v(2em)\n  align(center)[\n"
                         u"    #text(size: 1.5em, weight: \"bold\")[#it.body]\n  ]\n  v(1em)\n}"_s;

// The block of the default settings, as every chapter draft starts.
const QString kDefaultBlock = uR"(// norvelle-template-start
#set page(
  paper: "a5",
  margin: (x: 2cm, y: 2.5cm),
  fill: rgb("#ffffff"),
  numbering: "1",
  number-align: center,
)

#set text(font: "Noto Serif SC", size: 10.5pt, lang: "zh")
#set par(
  first-line-indent: (amount: 2em, all: true),
  justify: true,
  leading: 10.5pt,
  spacing: 1.5em,
)

#let image-root = "assets"
#let book-image(path, width: 80%) = image(image-root + "/" + path, width: width)

#let scene-break() = {
  v(1em)
  align(center, line(length: 30%, stroke: 0.5pt + gray))
  v(1em)
}

#show heading.where(level: 1): it => {
  pagebreak(weak: true)
  v(2em)
  align(center)[
    #text(size: 1.5em, weight: "bold")[#it.body]
  ]
  v(1em)
}
// norvelle-template-end)"_s;

} // namespace

// The managed block of a Typst chapter draft: found again in a saved source
// and replaced by the current template when the document is loaded.
class TestManagedTemplate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blockRange_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("block"); // empty: none
        QTest::newRow("markers") << u"前\n"_s + kStart + u"\n#set text()\n"_s + kEnd + u"\n正文"_s
                                 << kStart + u"\n#set text()\n"_s + kEnd;
        QTest::newRow("first start pairs with the first end after it")
            << kEnd + u"\n"_s + kStart + u"\nA\n"_s + kEnd + u"\n"_s + kStart + u"\nB\n"_s + kEnd
            << kStart + u"\nA\n"_s + kEnd;
        QTest::newRow("start without end falls back to an older template")
            << kStart + u"\n正文\n"_s + kLegacy2 + u"\n正文"_s << kLegacy2;
        QTest::newRow("none") << u"= 标题\n正文"_s << QString();
        QTest::newRow("older template 1") << u"前言\n"_s + kLegacy1 + u"\n\n正文"_s << kLegacy1;
        QTest::newRow("older template 3") << kLegacy3 + u"\n\n= 标题"_s << kLegacy3;
        QTest::newRow("older template 1 with one character changed")
            << QString(kLegacy1).replace(u"12pt"_s, u"13pt"_s) << QString();
    }

    void blockRange()
    {
        QFETCH(QString, source);
        QFETCH(QString, block);
        const auto range = managedTemplateRange(source);
        QCOMPARE(range.has_value(), !block.isEmpty());
        if (range)
            QCOMPARE(source.mid(range->first, range->second - range->first), block);
    }

    void normalization_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("block");
        QTest::newRow("blank code gives the default block") << u" \n\t"_s << QString();
        QTest::newRow("both markers: trimmed, unchanged")
            << u"\n"_s + kStart + u"\n#set page()\n"_s + kEnd + u"\n\n"_s << kStart + u"\n#set page()\n"_s + kEnd;
        QTest::newRow("only the start marker: wrapped")
            << kStart + u"\n#set page()"_s << kStart + u'\n' + kStart + u"\n#set page()\n"_s + kEnd;
    }

    void normalization()
    {
        QFETCH(QString, code);
        QFETCH(QString, block);
        const QString normalized = normalizedManagedTemplate(code);
        if (block.isEmpty()) {
            QVERIFY(normalized.startsWith(kStart));
            QVERIFY(normalized.endsWith(kEnd));
            QVERIFY(normalized.contains(u"#set page("_s));
        } else {
            QCOMPARE(normalized, block);
        }
        QCOMPARE(typstChapterDraftSource(u"\n 正文 \n"_s, code), normalized + u"\n\n正文"_s);
        QCOMPARE(typstChapterDraftSource(QString(), code), normalized + u"\n\n"_s);
    }

    void defaultBlockIsExact()
    {
        QCOMPARE(managedTypstTemplate(TypstBookSettings::defaults()), kDefaultBlock);
        QCOMPARE(normalizedManagedTemplate(u" \n "_s), kDefaultBlock);
        QCOMPARE(typstChapterDraftSource(QString(), QString()), kDefaultBlock + u"\n\n"_s);
    }

    // The block written before every paragraph was indented is still the
    // program's, not a template the writer wrote; an edited one is the writer's.
    void theEarlierBlockIsStillGenerated()
    {
        QString earlier = kDefaultBlock;
        earlier.replace(u"first-line-indent: (amount: 2em, all: true),"_s, u"first-line-indent: 2em,"_s);
        QVERIFY(earlier != kDefaultBlock);
        QVERIFY(isGeneratedTypstTemplate(earlier, TypstBookSettings::defaults()));
        QVERIFY(isGeneratedTypstTemplate(kDefaultBlock, TypstBookSettings::defaults()));
        QVERIFY(!isGeneratedTypstTemplate(QString(earlier).replace(u"justify: true"_s, u"justify: false"_s),
                                          TypstBookSettings::defaults()));
    }

    void blockFollowsTheSettings()
    {
        TypstBookSettings s;
        s.chapterTitleAlignment = TypstHorizontalAlignment::left;
        s.bodyJustify = false;
        s.imageFolder = QString();
        s.paper = TypstPaperSize::b6;
        s.horizontalMarginCM = 9;   // clamped to 4
        s.verticalMarginCM = 1.5;
        s.bodyFontSizePT = 12.0;
        s.chapterTitleScaleEM = 1.75;
        s.pageFillHex = u"FdA"_s;
        s.fontFamily = u"思源\"宋体\\"_s;
        const QString block = managedTypstTemplate(s);
        QVERIFY(block.contains(u"  paper: \"b6\",\n  margin: (x: 4cm, y: 1.5cm),\n  fill: rgb(\"#ffddaa\"),\n"_s));
        QVERIFY(block.contains(u"#set text(font: \"思源\\\"宋体\\\\\", size: 12pt, lang: \"zh\")\n"_s));
        QVERIFY(block.contains(u"  justify: false,\n"_s));
        QVERIFY(block.contains(u"\n\n#let book-image(path, width: 80%) = image(path, width: width)\n\n"_s));
        QVERIFY(!block.contains(u"image-root"_s));
        QVERIFY(block.contains(u"  align(left)[\n    #text(size: 1.75em, weight: \"bold\")[#it.body]\n"_s));
    }

    void lengths_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole number") << 2.0 << u"cm"_s << u"2cm"_s;
        QTest::newRow("one decimal") << 10.5 << u"pt"_s << u"10.5pt"_s;
        QTest::newRow("percent") << 80.0 << u"%"_s << u"80%"_s;
        QTest::newRow("two decimals") << 1.75 << u"em"_s << u"1.75em"_s;
        QTest::newRow("cut to two decimals") << 1.23456 << u"cm"_s << u"1.23cm"_s;
        QTest::newRow("tie to even down") << 1.125 << u"em"_s << u"1.12em"_s;
        QTest::newRow("tie to even up") << 1.375 << u"em"_s << u"1.38em"_s;
        QTest::newRow("not a number") << qQNaN() << u"pt"_s << u"0pt"_s;
        QTest::newRow("infinite") << qInf() << u"pt"_s << u"0pt"_s;
    }

    void lengths()
    {
        QFETCH(double, value);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        QCOMPARE(formatTypstLength(value, unit), text);
    }

    void pageRuleAndImageLines()
    {
        const TypstBookSettings s;
        QCOMPARE(typstPageSetRule(s, u"none"_s, u"0pt"_s),
                 u"#set page(\n  paper: \"a5\",\n  margin: 0pt,\n  fill: rgb(\"#ffffff\"),\n  numbering: none,\n"
                 u"  number-align: center,\n)"_s);
        TypstBookSettings quoted;
        quoted.imageFolder = u"图\"集"_s;
        quoted.defaultImageWidthPercent = 62.5;
        QCOMPARE(bookImageHelperSource(quoted),
                 u"#let image-root = \"图\\\"集\"\n#let book-image(path, width: 62.5%) = "
                 u"image(image-root + \"/\" + path, width: width)"_s);
        QCOMPARE(escapeTypstString(u"a\\b\"c"_s), u"a\\\\b\\\"c"_s);
    }

    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("markup");
        QTest::newRow("the nine special characters") << u"#$%&*_`[]"_s << u"\\#\\$\\%\\&\\*\\_\\`\\[\\]"_s;
        QTest::newRow("percent and number sign") << u"100% 与 #1"_s << u"100\\% 与 \\#1"_s;
        QTest::newRow("lone backslash doubled") << u"a\\b"_s << u"a\\\\b"_s;
        QTest::newRow("backslash before a number sign") << u"x\\#"_s << u"x\\\\\\#"_s;
        QTest::newRow("a reference") << u"见@人物"_s << u"见\\@人物"_s;
        QTest::newRow("a label") << u"<备注>"_s << u"\\<备注>"_s;
        QTest::newRow("a comment") << u"甲//乙"_s << u"甲\\//乙"_s;
        QTest::newRow("three slashes") << u"甲///乙"_s << u"甲\\/\\//乙"_s;
        QTest::newRow("one slash stays") << u"和/或"_s << u"和/或"_s;
        QTest::newRow("no-break space") << u"好~"_s << u"好\\~"_s;
        QTest::newRow("leading heading mark") << u"= 不是标题"_s << u"\\= 不是标题"_s;
        QTest::newRow("leading list marks") << u"- 一"_s << u"\\- 一"_s;
        QTest::newRow("leading plus") << u"+ 二"_s << u"\\+ 二"_s;
        QTest::newRow("leading term") << u"/ 词: 释"_s << u"\\/ 词: 释"_s;
        QTest::newRow("leading number") << u"1. 第一条"_s << u"1\\. 第一条"_s;
        QTest::newRow("leading long number") << u"12.第十二条"_s << u"12\\.第十二条"_s;
        QTest::newRow("indented mark") << u"  - 缩进"_s << u"  \\- 缩进"_s;
        QTest::newRow("marks inside the line stay") << u"甲 - 乙 = 丙 + 1. 丁"_s << u"甲 - 乙 = 丙 + 1. 丁"_s;
        QTest::newRow("number without a full stop") << u"2024年"_s << u"2024年"_s;
        QTest::newRow("every line") << u"甲\n- 乙\r\n1. 丙"_s << u"甲\n\\- 乙\r\n1\\. 丙"_s;
    }

    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, markup);
        QCOMPARE(escapeTypstText(text), markup);
    }

    void titleEscaping()
    {
        QCOMPARE(escapeTypstText(u"第#1章_上\\下[注]"_s), u"第\\#1章\\_上\\\\下\\[注\\]"_s);
        TestApp app;
        const QString draft = app->typst().defaultTypstDocument(u"雨#夜_"_s);
        QVERIFY(draft.contains(u"\n\n= 雨\\#夜\\_\n\n"_s));
        QVERIFY(draft.contains(u"#scene-break()"_s));
    }

    void loadingReplacesAnOldBlock()
    {
        TestApp app;
        TypstTopic &typst = app->typst();
        const QString current = normalizedManagedTemplate(typst.typstTemplateCode());
        const auto same = typst.normalizeTypstDocument(current + u"\n\n正文"_s, u"稿"_s);
        QVERIFY(same.usesManagedTemplate);
        QVERIFY(!same.changed);
        const auto old = typst.normalizeTypstDocument(kLegacy2 + u"\n\n正文"_s, u"稿"_s);
        QVERIFY(old.usesManagedTemplate);
        QVERIFY(old.changed);
        QCOMPARE(old.text, current + u"\n\n正文"_s);
        const auto plain = typst.normalizeTypstDocument(u"#set page(paper: \"a4\")"_s, u"稿"_s);
        QVERIFY(!plain.usesManagedTemplate);
        QVERIFY(!plain.changed);
    }
};

QTEST_GUILESS_MAIN(TestManagedTemplate)
#include "tst_managed_template.moc"
