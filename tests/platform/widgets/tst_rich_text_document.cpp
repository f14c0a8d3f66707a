/*
 * Checks the round trip between the AttributedText model and a QTextDocument: loadIntoTextDocument
 * fills the document, attributedTextFromDocument reads it back, and the two models are compared.
 * Other tests look at the document in between, through cursors, block formats and image resources,
 * or edit it before reading it back. Each test builds its own QTextDocument, so no document state
 * passes from one to the next. Expected lengths are written as points times 96 / 72, which gives
 * the pixels the document holds.
 */
#include <QImage>
#include <QFontInfo>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include "../rtf/RtfTestSupport.h"
#include "platform/rtf/RichTextFiles.h"
#include "platform/widgets/EditorFonts.h"
#include "platform/widgets/RichTextDocument.h"

using namespace Qt::StringLiterals;
using namespace RichText;

namespace {

// Gives one entry per fragment, not per character: Qt joins neighbouring characters of equal
// format into one fragment, so equal image formats side by side can count once.
QList<QTextImageFormat> imagesOf(const QTextDocument &document)
{
    QList<QTextImageFormat> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                images.append(it.fragment().charFormat().toImageFormat());
        }
    }
    return images;
}

} // namespace

class TestRichTextDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void peerFilesSurviveTheEditorDocument_data()
    {
        QTest::addColumn<QString>("fixture");
        for (const char *name :
             {"pandoc-chapter.rtf", "word-gbk.rtf", "textedit-uc0.rtf", "unknown-controls.rtf", "sample.rtfd"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void peerFilesSurviveTheEditorDocument()
    {
        QFETCH(QString, fixture);
        const AttributedText original = readFixture(fixture);
        QTextDocument document;
        loadIntoTextDocument(original, document);
        // Compares whole models, so anything lost or added on the way through the document fails
        // here.
        QCOMPARE(attributedTextFromDocument(document), original);
        // One block per paragraph, which lets the other tests find a paragraph by its block
        // number.
        QCOMPARE(document.blockCount(), original.paragraphs.size());
    }

    // The editor shows what the file says, in Qt's own terms.
    void documentCarriesTheFormats()
    {
        QTextDocument document;
        loadIntoTextDocument(readFixture(u"textedit-uc0.rtf"_s), document);
        const QTextBlock second = document.findBlockByNumber(1);
        QCOMPARE(second.text(), u"她说：“明天”。"_s);
        // The alignment value can also carry vertical flags; the mask leaves the horizontal ones
        // to compare.
        QCOMPARE(second.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(second.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
        QCOMPARE(second.blockFormat().lineHeight(), 120.0);
        // An indent of 28 points becomes 28 * 96 / 72 = 37.33 pixels.
        QCOMPARE(second.blockFormat().textIndent(), 28 * 96.0 / 72.0);
        QCOMPARE(second.blockFormat().leftMargin(), 0.0);
        QTextCursor cursor(second);
        // charFormat() reports the character before the cursor. Position 4 is thus the format of
        // the opening quote at index 3, the first bold character expected here.
        cursor.setPosition(second.position() + 4); // inside “明天”
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
        // The document's family, then the installed CJK serif for when it is not here.
        QCOMPARE(cursor.charFormat().fontFamilies().toStringList(),
                 (QStringList{u"PingFangSC-Semibold"_s, EditorFonts::cjkSerifFamily()}));
        QCOMPARE(cursor.charFormat().fontPointSize(), 14.0);

        // Loads into the document that still holds the first fixture, so the counts below also
        // depend on the load replacing the old content.
        loadIntoTextDocument(readFixture(u"sample.rtfd"_s), document);
        const QList<QTextImageFormat> images = imagesOf(document);
        QCOMPARE(images.size(), 3);
        QCOMPARE(images.first().width(), 80 * 96.0 / 72.0);
        // The image format holds no picture, just a name; that name, taken as a URL, is the key
        // under which the load stored the bytes.
        const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(images.first().name()));
        // The resource is the file's bytes unchanged, not a decoded or newly encoded image, so a
        // save can write back the same picture.
        QCOMPARE(resource.toByteArray(), fixtureBytes(u"rain.png"_s));
        // The picture's own size is 4 by 3 pixels. The width checked above is the displayed one,
        // 80 points or 106.67 pixels, and does not depend on it.
        QCOMPARE(QImage::fromData(resource.toByteArray()).size(), QSize(4, 3));
        // Counts characters where imagesOf counts fragments; both must give 3.
        QCOMPARE(document.toPlainText().count(QChar::ObjectReplacementCharacter), 3);
    }

    // A family this machine lacks (the default "Songti SC" of macOS) shows in
    // the installed CJK serif; the document keeps its own family for a save.
    void aMissingFamilyShowsInTheCJKSerif()
    {
        if (EditorFonts::isInstalled(u"Songti SC"_s) || !EditorFonts::isInstalled(EditorFonts::cjkSerifFamily()))
            QSKIP("needs Noto Serif CJK SC installed and Songti SC not");
        QTextDocument document;
        loadIntoTextDocument(AttributedText::fromPlainText(u"开头"_s, {u"Songti SC"_s, 14}), document);
        QTextCursor cursor(&document);
        cursor.setPosition(1);
        // QFontInfo tells which font Qt really picked, while the format merely tells which
        // families were asked for.
        QCOMPARE(QFontInfo(cursor.charFormat().font()).family(), EditorFonts::cjkSerifFamily());
        QCOMPARE(EditorFonts::displayedFamily(u"Songti SC"_s), EditorFonts::cjkSerifFamily());
        // The format also lists the substitute family, so reading back must take the document's
        // own name and not the font shown.
        QCOMPARE(attributedTextFromDocument(document).paragraphs.first().runs.first().format.fontFamily,
                 u"Songti SC"_s);
    }

    // Text typed and pictures inserted in the editor come back into the model.
    void editsMadeInTheDocument()
    {
        QTextDocument document;
        loadIntoTextDocument(AttributedText::fromPlainText(u"开头"_s, {u"Songti SC"_s, 14}), document);
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        // U+2028 is a line break inside a block. The inserted text therefore stays in the first
        // paragraph, and the second one comes from insertBlock below.
        cursor.insertText(u"粗体\u2028软换行"_s, bold);
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignRight);
        cursor.insertBlock(centred);
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // Stored as a decoded QImage, unlike the byte resources a load leaves. Reading the model
        // back has to encode it first.
        document.addResource(QTextDocument::ImageResource, QUrl(u"照片.jpg"_s), image);
        QTextImageFormat picture;
        // The name must equal the resource's URL, or the inserted image would not find its
        // picture.
        picture.setName(u"照片.jpg"_s);
        cursor.insertImage(picture);

        const AttributedText text = attributedTextFromDocument(document);
        QCOMPARE(plainTextReplacingAttachments(text), u"开头粗体\u2028软换行\n\n[图片：照片.jpg]\n"_s);
        // A failed QCOMPARE leaves the function, so paragraphs[1] is not reached unless it exists.
        // The run count below guards runs[1] in the same way.
        QCOMPARE(text.paragraphs.size(), 2);
        const QList<Run> &runs = text.paragraphs.first().runs;
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].format, (CharacterFormat{u"Songti SC"_s, 14}));
        QVERIFY(runs[1].format.bold);
        QCOMPARE(text.paragraphs[1].format.alignment, Alignment::Right);
        const Attachment &attachment = *text.paragraphs[1].runs.first().attachment;
        // The data is PNG although the name ends in .jpg: the format comes from the encoding on
        // the way back, not from the name.
        QCOMPARE(QImage::fromData(attachment.data, "PNG").size(), QSize(30, 20));
    }

    // Loading replaces everything, pictures of the previous document included.
    void loadingReplacesTheDocument()
    {
        QTextDocument document;
        loadIntoTextDocument(readFixture(u"sample.rtfd"_s), document);
        // The name has to be kept before the second load, after which there is no image left to
        // ask.
        const QString oldImage = imagesOf(document).first().name();
        const AttributedText plain = AttributedText::fromPlainText(u"只有字"_s);
        loadIntoTextDocument(plain, document);
        QCOMPARE(attributedTextFromDocument(document), plain);
        QVERIFY(imagesOf(document).isEmpty());
        // A load must not be an undo step, or undoing could bring the previous document back.
        QVERIFY(!document.isUndoAvailable());
        QVERIFY(document.resource(QTextDocument::ImageResource, QUrl(oldImage)).isNull());
    }
};

QTEST_MAIN(TestRichTextDocument)
#include "tst_rich_text_document.moc"
