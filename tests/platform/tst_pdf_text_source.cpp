/*
 * Runs PdfTextSource with a small shell script in the place of its program. Each data row gives
 * the script's command and the text expected of it; the test writes the script and a file with a
 * PDF header into a temporary folder, then compares what pageTexts() returns.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/PdfTextSource.h"

using namespace Qt::StringLiterals;

// The PDF text layer read through a stand-in for pdftotext, so the output
// it gives is exactly what the case needs.
class TestPdfTextSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outputIsKeptWithinTheConverterLimit_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<qsizetype>("firstPageLength");
        // With the line ends removed and no form feed, the 52'428'800 bytes form a single page.
        const QString huge = u"yes 甲 | tr -d '\\n' | head -c 52428800"_s;
        // 1 MiB of three-byte characters ends inside one: it is dropped.
        QTest::newRow("50 MiB of text keeps its first MiB") << huge << QStringList{} << qsizetype(1024 * 1024 / 3);
        // The two form feeds in a row enclose an empty page, which the expected list leaves out.
        // The length 3 counts characters, not their 9 bytes.
        QTest::newRow("two small pages are both kept")
            << u"printf '第一页\\f\\f第二页\\f'"_s << QStringList{u"第一页"_s, u"第二页"_s} << qsizetype(3);
    }
    void outputIsKeptWithinTheConverterLimit()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, pages);
        QFETCH(qsizetype, firstPageLength);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(u"资料.pdf"_s);
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        file.close();
        PdfTextSource source;
        source.program = dir.filePath(u"pdftotext"_s);
        QFile program(source.program);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write((u"#!/bin/sh\n"_s + script + u"\n"_s).toUtf8());
        // Closed before it is run: closing flushes the text, and Linux refuses to execute a file
        // still open for writing.
        program.close();
        QVERIFY(QFile::setPermissions(source.program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const Result<QStringList> read = source.pageTexts(pdf, 1, 1000);
        QVERIFY2(read, read ? "" : qPrintable(read.error().message));
        QVERIFY(!read->isEmpty());
        QCOMPARE(read->constFirst().size(), firstPageLength);
        if (!pages.isEmpty())
            QCOMPARE(*read, pages);
        else
            QCOMPARE(*read, QStringList{QString(firstPageLength, QChar(u'甲'))});
    }
};

QTEST_GUILESS_MAIN(TestPdfTextSource)
#include "tst_pdf_text_source.moc"
