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
