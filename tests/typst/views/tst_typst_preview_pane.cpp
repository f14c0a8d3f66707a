/*
 * Drives a TypstPreviewPane through setPreview and checks what the writer would see: the empty
 * state, the PDF and its page count, the status line and the generate button. The PDFs are real
 * files written by Qt into temporary folders, so loading goes through QPdfDocument. A new revision
 * number for the same path is what tells the pane that the file's contents changed.
 */
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "typst/views/TypstPreviewPane.h"
#include "ui/DesignComponents.h"
#include "ui/ViewSymbolsTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// QPdfWriter opens with one page already there, so the loop adds only pages - 1: for 3 it runs at
// i = 1 and 2. The painter is destroyed before the writer, which completes the file by the time
// this returns.
void writePDF(const QString &path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 1; i < pages; ++i)
        writer.newPage();
}

} // namespace

class TestTypstPreviewPane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyState_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no detail") << QString() << u"点击“生成预览”生成 PDF。"_s;
        QTest::newRow("a compile error") << u"第1章.typ:3:1: error: 未知函数"_s << u"第1章.typ:3:1: error: 未知函数"_s;
    }
    void emptyState()
    {
        QFETCH(QString, detail);
        QFETCH(QString, shown);
        QTemporaryDir temp;
        TypstPreviewPane pane;
        // The named file is never created, so the pane has a path but nothing to load. An empty
        // detail falls back to the hint, a compile error is shown as given.
        pane.setPreview(temp.filePath(u"不存在.pdf"_s), u"书籍预览生成失败"_s, detail, 3);
        QVERIFY(!pane.isShowingPDF());
        QCOMPARE(pane.emptyStateDetail(), shown);
    }

    // The pane's symbols come from the bundled set, and it lies on the preview paper.
    void symbolsAndPaper()
    {
        TypstPreviewPane pane;
        pane.resize(400, 300);
        pane.setPreview(QString(), QString(), QString(), 0);
        QCOMPARE(sortedSymbols(pane), (QStringList{u"doc.richtext"_s, u"play.rectangle"_s, u"text.book.closed"_s}));
        QCOMPARE(symbolsMissingTheirIcon(pane), QStringList());
        const QImage image = pane.grab().toImage();
        // Two pixels in from the bottom right corner; each colour channel may differ from the
        // paper by up to 23.
        const QColor corner = image.pixelColor(image.width() - 2, image.height() - 2);
        const QColor paper = NORVELLEDesignTokens::canvas();
        QVERIFY2(qAbs(corner.red() - paper.red()) < 24 && qAbs(corner.green() - paper.green()) < 24 &&
                     qAbs(corner.blue() - paper.blue()) < 24,
                 qPrintable(corner.name()));
    }

    void revisionReloadsTheFile()
    {
        QTemporaryDir temp;
        const QString pdf = temp.filePath(u"第1章_0123456789ab.pdf"_s);
        writePDF(pdf, 1);
        TypstPreviewPane pane;
        pane.setPreview(pdf, u"书籍预览已生成 · PDF · 10ms"_s, QString(), 1);
        QVERIFY(pane.isShowingPDF());
        QCOMPARE(pane.document()->pageCount(), 1);
        writePDF(pdf, 3);
        // Path and status are the same as before; only the revision goes from 1 to 2, and the page
        // count must follow from 1 to 3.
        pane.setPreview(pdf, u"书籍预览已生成 · PDF · 10ms"_s, QString(), 2);
        QCOMPARE(pane.document()->pageCount(), 3);
        // The file gone: the empty state, not an empty PDF view.
        QFile::remove(pdf);
        // The revision stays 2, so the missing file has to be noticed without a new number.
        pane.setPreview(pdf, u"书籍预览生成失败"_s, u"错误"_s, 2);
        QVERIFY(!pane.isShowingPDF());
    }

    void longStatusIsCutInTheMiddle()
    {
        TypstPreviewPane pane;
        pane.resize(420, 300);
        pane.show();
        // 7 + 200 + 2 characters, far wider than the 420 pixel pane, with a known start and end to
        // look for around the cut.
        const QString status = u"书籍预览已生成"_s + QString(200, u'长') + u"结尾"_s;
        pane.setPreview(QString(), status, QString(), 0);
        QTest::qWait(10);
        const QString shown = pane.statusLabel()->text();
        QVERIFY(shown.size() < status.size());
        QVERIFY(shown.contains(u'…'));
        QVERIFY(shown.startsWith(u"书籍"_s));
        QVERIFY(shown.endsWith(u"结尾"_s));
        QSignalSpy refresh(&pane, &TypstPreviewPane::refreshRequested);
        pane.generateButton()->click();
        QCOMPARE(refresh.count(), 1);
    }
};

QTEST_MAIN(TestTypstPreviewPane)
#include "tst_typst_preview_pane.moc"
