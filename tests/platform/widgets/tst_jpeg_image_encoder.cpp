/*
 * Checks how pictures and PDF pages become JPEG data URLs for AI OCR, and how local text
 * recognition feeds the chat. The tests write an input into a temporary folder, hand its path to
 * the extractor or encoder, then check the decoded picture, the error or the text that comes back.
 * Helpers build the awkward inputs and decode the results. Tests that depend on outside programs
 * are skipped where these aren't installed.
 */
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatContextFiles.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "platform/widgets/JpegImageEncoder.h"
#include "support/PdfFixture.h"
#include "support/TimeBound.h"

using namespace Qt::StringLiterals;

namespace {

// Undoes the encoding so that tests can measure real pixels. A wrong prefix or undecodable data
// gives a null image, whose 0 × 0 size fails the callers' size checks.
QImage decodedDataURL(const QString &url)
{
    const QString head = u"data:image/jpeg;base64,"_s;
    if (!url.startsWith(head))
        return {};
    return QImage::fromData(QByteArray::fromBase64(url.mid(head.size()).toLatin1()), "JPEG");
}

// A small JPEG whose header then claims `side` × `side` pixels: the data
// that follows is far too short, which libjpeg fills in rather than refuses,
// so only a check of the declared size keeps the decoder from allocating.
QByteArray jpegDeclaring(int side)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // FF C0 marks a baseline frame header. Two length bytes and one precision byte follow it, so
    // the height sits at offsets 5 and 6 and the width at 7 and 8.
    const qsizetype frame = bytes.indexOf("\xFF\xC0");
    if (frame < 0)
        return {};
    // Both sizes are 16-bit, high byte first: 30000 is 0x7530, stored as 75 then 30. A side above
    // 65535 would lose its upper bits.
    bytes[frame + 5] = char(side >> 8);
    bytes[frame + 6] = char(side & 0xFF);
    bytes[frame + 7] = char(side >> 8);
    bytes[frame + 8] = char(side & 0xFF);
    return bytes;
}

QString drawnText(const QString &folder, const QString &text)
{
    QImage image(560, 140, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(u"Noto Sans CJK SC"_s);
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    // Painting has to end before the image is saved.
    painter.end();
    const QString path = folder + u"/资料.png"_s;
    image.save(path);
    return path;
}

// Looks each name up on the PATH and stops at the first one missing. An empty list counts as
// installed.
bool hasPrograms(const QStringList &names)
{
    for (const QString &name : names) {
        if (QStandardPaths::findExecutable(name).isEmpty())
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. The slots share
// no state, since each makes its own temporary folder.
class TestJpegImageEncoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picturesShrinkToTheLongestSide_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("sent");
        // The longest side is capped at 1400: 1400 / 4000 = 0.35, and 3000 × 0.35 = 1050.
        QTest::newRow("4000 × 3000") << QSize(4000, 3000) << QSize(1400, 1050);
        QTest::newRow("portrait") << QSize(3000, 4000) << QSize(1050, 1400);
        QTest::newRow("800 × 600 is never enlarged") << QSize(800, 600) << QSize(800, 600);
        // Here the scale is 0.28, which leaves a height of 0.56 pixels. The picture must still be
        // one pixel high.
        QTest::newRow("a thin strip keeps one pixel") << QSize(5000, 2) << QSize(1400, 1);
    }

    void picturesShrinkToTheLongestSide()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, sent);
        QTemporaryDir folder;
        // The alpha channel survives in the PNG, but JPEG has none, so the encoder has to choose a
        // background.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        const QString path = folder.filePath(u"图.png"_s);
        QVERIFY(image.save(path));
        const auto inputs =
            LocalTextExtractor().aiOCRImageInputs(path, ResearchSourceType::image, QtJpegImageEncoder());
        QVERIFY(inputs);
        QCOMPARE(inputs->size(), 1);
        QCOMPARE(inputs->first().detail, u"high"_s);
        const QImage decoded = decodedDataURL(inputs->first().dataURL);
        // Comparing the size first also guarantees that pixel (0, 0) exists. The test below allows
        // for JPEG loss by accepting any gray above 240.
        QCOMPARE(decoded.size(), sent);
        // Transparent parts come out white, not black.
        QVERIFY(qGray(decoded.pixel(0, 0)) > 240);
    }

    void unreadablePicturesFailWithTheirCode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::newRow("declared 30,000 × 30,000") << jpegDeclaring(30000) << u"巨.jpg"_s;
        QTest::newRow("not a picture") << QByteArray("<svg/>") << u"假.png"_s;
        QTest::newRow("a PNG named .txt is still read by content") << QByteArray() << u"图.txt"_s;
    }

    void unreadablePicturesFailWithTheirCode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Empty bytes are a flag for the row that must succeed, not an empty file to be written.
        if (bytes.isEmpty()) {
            // The content decides: a real PNG under another name is read.
            QImage image(20, 10, QImage::Format_RGB32);
            image.fill(Qt::red);
            image.save(&file, "PNG");
            file.close();
            QVERIFY(jpegDataURL(path, aiOCRMaxDimension, QtJpegImageEncoder()));
            return;
        }
        file.write(bytes);
        // Closing flushes the bytes, so the encoder, which opens the path itself, sees the whole
        // file.
        file.close();
        QElapsedTimer clock;
        // Started after the file is written, so only the encoder's work is timed. A full decode at
        // four bytes a pixel would need 30000 × 30000 × 4 bytes, about 3.6 GB.
        clock.start();
        const auto url = jpegDataURL(path, aiOCRMaxDimension, QtJpegImageEncoder());
        QVERIFY(!url);
        QCOMPARE(url.error().code, 1);
        QCOMPARE(url.error().description, u"无法读取图片。"_s);
        QVERIFY(clock.elapsed() < timeBound(2000));
    }

    void hugePictureGivesNoTextToOCR()
    {
        if (!hasPrograms({u"tesseract"_s}))
            QSKIP("tesseract is not installed (the set-up installs it)");
        QTemporaryDir folder;
        const QString path = folder.filePath(u"巨.jpg"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpegDeclaring(30000));
        file.close();
        // A refused picture gives an empty string here, not an error value.
        QCOMPARE(LocalTextExtractor().recognizeImageFile(path), QString());
    }

    void pdfGivesAtMostSixPages_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("inputs");
        QTest::newRow("3 pages") << 3 << 3;
        // Pages beyond the sixth are dropped and the call still succeeds.
        QTest::newRow("10 pages") << 10 << 6;
    }

    void pdfGivesAtMostSixPages()
    {
        QFETCH(int, pages);
        QFETCH(int, inputs);
        if (!hasPrograms({u"pdfinfo"_s, u"pdftoppm"_s}))
            QSKIP("poppler-utils is not installed (the set-up installs it)");
        QTemporaryDir folder;
        const QString path = folder.filePath(u"资料.pdf"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdfWithPages(numberedPages(pages)));
        file.close();
        const auto prepared = LocalTextExtractor().aiOCRImageInputs(path, ResearchSourceType::pdf, QtJpegImageEncoder());
        QVERIFY(prepared);
        QCOMPARE(prepared->size(), inputs);
        for (const auto &input : *prepared) {
            QCOMPARE(input.detail, u"high"_s);
            // The fixture's pages are 300 × 200 points (pdftoppm rounds the height up).
            const QSize size = decodedDataURL(input.dataURL).size();
            // The width is the longer side, so it reaches 1400. The height is 200 × 1400 / 300 =
            // 933.3, hence the two values accepted below.
            QCOMPARE(size.width(), 1400);
            QVERIFY2(size.height() == 933 || size.height() == 934, qPrintable(QString::number(size.height())));
        }
        // Other types give no input.
        QVERIFY(LocalTextExtractor().aiOCRImageInputs(path, ResearchSourceType::text, QtJpegImageEncoder())->isEmpty());
    }

    void drawnTextIsRecognizedAndReachesTheChat()
    {
        if (!hasPrograms({u"tesseract"_s}))
            QSKIP("tesseract is not installed (the set-up installs it)");
        QTemporaryDir folder;
        const QString path = drawnText(folder.path(), u"资料 2024"_s);
        const QString text = LocalTextExtractor().recognizeImageFile(path);
        // Only the digits are compared, so the test doesn't depend on how the Chinese characters
        // are read.
        QVERIFY2(text.contains(u"2024"_s), qPrintable(text));
        // The chat's picked picture gives the AI that text, not the no-text card.
        const QString chat = aiChatContextFileText(path);
        QVERIFY2(chat.contains(u"2024"_s) && !chat.contains(u"没有识别到文字"_s), qPrintable(chat));
        // So does the request of a question about the picked files.
        const QString sent = AIContextBackgroundBuilder::readFileTextForAI(path, AIContextBackgroundBuilder::kFileCharacterLimit);
        QVERIFY2(sent.contains(u"2024"_s), qPrintable(sent));
    }
};

// Creates the application object before any slot runs, which drawing text needs. The .moc include
// has to follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestJpegImageEncoder)
#include "tst_jpeg_image_encoder.moc"
