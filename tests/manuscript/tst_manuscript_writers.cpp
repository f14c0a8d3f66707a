#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include "app/Clock.h"
#include "manuscript/ManuscriptWriters.h"
#include "BuildPaths.h"
#include "support/GoldenText.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

namespace {

QList<ManuscriptDocument> oneDocument()
{
    return {{u"01_正文卷/第1章_正文.md"_s, u"雨夜"_s, u"正文"_s, u"# 雨夜\n风起。"_s}};
}

// A&B and tags in the texts, an apostrophe, an empty document, a CR LF line,
// a Markdown and a Typst heading, a line indented with full-width spaces and
// a content that ends in line feeds.
QList<ManuscriptDocument> threeDocuments()
{
    return {
        {u"01_正文卷/第1章_正文.md"_s, u"雨夜 A&B"_s, u"正文"_s, u"# 雨夜 A&B\n他说：<b>别走</b>，It's \"late\"。"_s},
        {u"01_正文卷/第2章_正文.md"_s, u"空章"_s, u"正文"_s, QString()},
        {u"00_设定/人物-->.md"_s, u"人物"_s, u"设定/笔记"_s,
         u"= 序\r\n　　甲是主角。\n## 第一节\n#######七级\n#\n\n尾行。\n\n\n"_s},
    };
}

QList<ManuscriptDocument> documentsNamed(const QString &name)
{
    if (name == u"one")
        return oneDocument();
    if (name == u"three")
        return threeDocuments();
    return {};
}

} // namespace

class TestManuscriptWriters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textFormatsGiveTheirExactText_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("documents");
        for (const char *format : {"markdown", "markdown-markers", "text", "html"}) {
            for (const char *documents : {"none", "one", "three"})
                QTest::newRow(qPrintable(u"%1 %2"_s.arg(QLatin1String(format), QLatin1String(documents))))
                    << QString::fromLatin1(format) << QString::fromLatin1(documents);
        }
    }
    void textFormatsGiveTheirExactText()
    {
        QFETCH(QString, format);
        QFETCH(QString, documents);
        const QList<ManuscriptDocument> book = documentsNamed(documents);
        QString text;
        QString extension = u"md"_s;
        if (format == u"markdown") {
            text = PIS::renderMarkdownManuscript(u"书 A&B"_s, book, false);
        } else if (format == u"markdown-markers") {
            text = PIS::renderMarkdownManuscript(u"书 A&B"_s, book, true);
        } else if (format == u"text") {
            text = PIS::renderPlainTextManuscript(u"书 A&B"_s, book);
            extension = u"txt"_s;
        } else {
            text = PIS::renderHTMLManuscript(u"书 A&B"_s, book);
            extension = u"html"_s;
        }
        QCOMPARE_GOLDEN(text, u"manuscript_export/%1-%2.%3"_s.arg(format, documents, extension));
    }

    void htmlHeadingLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("html");
        QTest::newRow("level 2") << u"## 第一节"_s << u"<h3>第一节</h3>"_s;
        QTest::newRow("six marks") << u"###### 六"_s << u"<h6>六</h6>"_s;
        QTest::newRow("seven marks") << u"####### 七"_s << u"<h6>七</h6>"_s;
        QTest::newRow("typst") << u"= 序"_s << u"<h1>序</h1>"_s;
        QTest::newRow("tag") << u"#标签"_s << u"<h2>标签</h2>"_s;
        QTest::newRow("bare mark") << u"#"_s << u"<p>#</p>"_s;
        QTest::newRow("bare equals") << u"=="_s << u"<p>==</p>"_s;
        QTest::newRow("markup") << u"<b>It's</b>"_s << u"<p>&lt;b&gt;It's&lt;/b&gt;</p>"_s;
        QTest::newRow("blank") << u" \u3000 "_s << QString();
    }
    void htmlHeadingLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, html);
        QCOMPARE(PIS::renderHTMLLine(line), html);
    }

    void jsonCarriesTheDocumentsAsData_data()
    {
        QTest::addColumn<QString>("documents");
        QTest::newRow("none") << u"none"_s;
        QTest::newRow("three") << u"three"_s;
    }
    void jsonCarriesTheDocumentsAsData()
    {
        QFETCH(QString, documents);
        const Clock::Override pinned(QDateTime(QDate(2025, 3, 7), QTime(21, 5)));
        const auto text = PIS::renderJSONManuscript(u"书 A&B"_s, documentsNamed(documents));
        QVERIFY(text);
        // Slashes as is, Chinese as itself.
        QVERIFY(text->contains(u"\"01_正文卷/第1章_正文.md\""_s) || documents == u"none");
        const QString golden = u"manuscript_export/json-%1.json"_s.arg(documents);
        QCOMPARE_GOLDEN(*text, golden);
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(text->toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(parsed[u"exportedAt"_s].toString(), u"2025-03-07 21:05"_s);
        QCOMPARE(parsed[u"documents"_s].toArray().size(), documentsNamed(documents).size());
    }
};

QTEST_GUILESS_MAIN(TestManuscriptWriters)
#include "tst_manuscript_writers.moc"
