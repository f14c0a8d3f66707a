#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A small PDF written by hand: one page per entry, each showing its text
// (ASCII, in Helvetica) or nothing at all for an empty entry, so pdftotext
// finds a text layer exactly where the test put one.
inline QByteArray pdfWithPages(const QStringList &pageTexts)
{
    QList<QByteArray> objects;
    const int pageCount = int(pageTexts.size());
    // 1 catalog, 2 pages, 3 font, then per page: the page and its contents.
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>");
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pageCount; ++i) {
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
                       "/Contents " +
                       QByteArray::number(5 + 2 * i) + " 0 R >>");
        const QByteArray text = pageTexts[i].toLatin1();
        const QByteArray stream = text.isEmpty() ? QByteArray() : "BT /F1 14 Tf 20 100 Td (" + text + ") Tj ET";
        objects.append("<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream +
                       "\nendstream");
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// "Page 1" … "Page <count>".
inline QStringList numberedPages(int count)
{
    QStringList pages;
    for (int i = 1; i <= count; ++i)
        pages.append(QStringLiteral("Page %1").arg(i));
    return pages;
}
