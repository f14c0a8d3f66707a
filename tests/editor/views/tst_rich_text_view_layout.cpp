/*
 * Measures the view's own document layout against Qt's, which serves as the reference. Two
 * documents are filled alike, one gets the view's layout and the other keeps Qt's, and after the
 * same changes both must put their lines in the same places. The view's layout works in steps run
 * from the event loop and lays out earlier only what is asked for, so the order of questions
 * matters: asking for a paragraph's rectangle makes it exist, and whether the layout is finished
 * has to be checked before such questions. The last two tests use a real view to show that a long
 * text can be typed in and scrolled before the steps are done.
 */
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextObjectInterface>

#include "RichTextViewTestSupport.h"
#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "editor/views/RichTextEditor.h"
#include "editor/views/RichTextViewLayout.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// One paragraph of a test document: its text (a '*' stands for a 60 × 40
// picture), its block format and its character format.
struct ParagraphSpec {
    QString text;
    QTextBlockFormat block;
    QTextCharFormat character;
};

// The buffer writes straight into the byte array, so the array holds the complete file once save
// returns. The buffer has to be opened for writing first.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pictures at the size their format gives, as the view's own handler has them.
class PictureHandler final : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;
    // The layout asks here for the room a picture takes in its line. The size comes from the
    // format alone, so no image has to be loaded and both layouts get the same answer.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QTextImageFormat image = format.toImageFormat();
        return QSizeF(image.width(), image.height());
    }
    // A plain rectangle is enough, because the tests compare where things stand and not what is
    // painted.
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &) override
    {
        painter->fillRect(rect, Qt::blue);
    }
};

void fill(QTextDocument &document, const QList<ParagraphSpec> &paragraphs)
{
    // Font, margin and picture are set before any text goes in, and alike for each document filled
    // here; a difference between two documents can then come only from their layouts.
    document.setDefaultFont(QFont(u"Noto Serif CJK SC"_s, 14));
    document.setDocumentMargin(20);
    document.addResource(QTextDocument::ImageResource, QUrl(u"picture.png"_s), pngBytes(60, 40));
    QTextCursor cursor(&document);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const ParagraphSpec &paragraph = paragraphs[i];
        // A new document already has one empty paragraph. The first entry reshapes that one;
        // inserting a block for it would leave an extra empty paragraph at the top.
        if (i == 0)
            cursor.setBlockFormat(paragraph.block);
        else
            cursor.insertBlock(paragraph.block, paragraph.character);
        // The split gives one piece more than there are stars, and a picture goes in before each
        // piece but the first. "ab*cd" becomes text, picture, text, and a lone "*" gives two empty
        // pieces with just the picture between them.
        const QStringList pieces = paragraph.text.split(u'*');
        for (qsizetype p = 0; p < pieces.size(); ++p) {
            if (p > 0) {
                QTextImageFormat image;
                image.setName(u"picture.png"_s);
                image.setWidth(60);
                image.setHeight(40);
                cursor.insertImage(image);
            }
            // The format is passed explicitly, since text inserted after a picture would otherwise
            // take over the picture's format at the cursor.
            cursor.insertText(pieces[p], paragraph.character);
        }
    }
}

QTextBlockFormat blockFormat(Qt::Alignment alignment, qreal textIndent = 0, qreal lineHeightPercent = 0,
                             qreal leftMargin = 0, qreal topMargin = 0, qreal bottomMargin = 0)
{
    QTextBlockFormat format;
    format.setAlignment(alignment);
    format.setTextIndent(textIndent);
    // Zero leaves the format without a line height, which is not the same as setting 100. A value
    // of 150 asks for one and a half times the natural height.
    if (lineHeightPercent > 0)
        format.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
    format.setLeftMargin(leftMargin);
    format.setTopMargin(topMargin);
    format.setBottomMargin(bottomMargin);
    return format;
}

QTextCharFormat characterFormat(qreal pointSize = 14, bool bold = false)
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList{u"Noto Serif CJK SC"_s});
    format.setFontPointSize(pointSize);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return format;
}

// Returns exactly the requested number of characters by repeating the sample and cutting it off,
// in the middle of a sentence if need be. The same number gives the same text each time, so both
// documents break alike.
QString body(int characters)
{
    const QString sample = u"夜色渐深，城门外的风把灯笼吹得摇晃，他抬头望了一眼，又低头赶路。"_s;
    QString text;
    while (text.size() < characters)
        text += sample;
    return text.left(characters);
}

// Where every line of the document stands, in document coordinates.
QList<QRectF> lineRects(const QTextDocument &document)
{
    QList<QRectF> rects;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Asking for the block's rectangle comes before reading its lines: a layout that puts work
        // off lays the paragraph out in answer to it, and until then the line count may be zero.
        const QPointF origin = document.documentLayout()->blockBoundingRect(block).topLeft();
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A line's position is relative to its paragraph, so the paragraph's corner is added.
            // The natural width is that of the text itself and not of the column, so a line broken
            // at another character shows up as a different width.
            rects.append(QRectF(origin + line.position(), QSizeF(line.naturalTextWidth(), line.height())));
        }
    }
    return rects;
}

void compareRects(const QList<QRectF> &actual, const QList<QRectF> &expected)
{
    // Stops here when the counts differ, so the loop can use one index for both lists.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // Position and width may differ by up to 0.01, which absorbs rounding in sums of many line
        // heights. The first line beyond that is reported with its number and both rectangles.
        if (std::abs(actual[i].x() - expected[i].x()) > 0.01 || std::abs(actual[i].y() - expected[i].y()) > 0.01 ||
            std::abs(actual[i].width() - expected[i].width()) > 0.01)
            QFAIL(qPrintable(u"line %1: (%2, %3, %4) where (%5, %6, %7) was expected"_s.arg(i)
                                 .arg(actual[i].x())
                                 .arg(actual[i].y())
                                 .arg(actual[i].width())
                                 .arg(expected[i].x())
                                 .arg(expected[i].y())
                                 .arg(expected[i].width())));
    }
}

// A document in the view's layout and the same one in Qt's own, at the same page width.
struct TwoLayouts {
    QTextDocument own;
    QTextDocument reference;
    // Belongs to the document `own`, which is its parent, so it is not deleted here and is valid
    // as long as this struct.
    RichTextViewLayout *layout = nullptr;

    explicit TwoLayouts(const QList<ParagraphSpec> &paragraphs, qreal width = 420)
    {
        fill(own, paragraphs);
        fill(reference, paragraphs);
        layout = new RichTextViewLayout(&own);
        // The layout is installed after the text is in and before the handlers are registered,
        // because a handler is registered with a layout and not with the document.
        own.setDocumentLayout(layout);
        // Each document owns its own handler. Both get the same kind, so a picture measures the
        // same in both layouts.
        for (QTextDocument *document : {&own, &reference})
            document->documentLayout()->registerHandler(QTextFormat::ImageObject, new PictureHandler(document));
        // A height of -1 means no page breaks: the document is one continuous column of the given
        // width. Setting it last means that lines are broken at the final width with the picture
        // sizes known.
        own.setPageSize(QSizeF(width, -1));
        reference.setPageSize(QSizeF(width, -1));
    }
};

} // namespace

class TestRichTextViewLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesStandWhereQtsDocumentLayoutPutsThem_data()
    {
        QTest::addColumn<QList<ParagraphSpec>>("paragraphs");
        const QTextCharFormat plain = characterFormat();
        // The empty paragraph in the middle has no text but still takes a line, which must push
        // the following paragraph down by the same amount in both layouts.
        QTest::newRow("plain paragraphs") << QList<ParagraphSpec>{
            {body(300), {}, plain}, {QString(), {}, plain}, {body(40), {}, plain}};
        QTest::newRow("chapter: centred bold title, justified body with indent and line height 1.5")
            << QList<ParagraphSpec>{{u"第一章 夜行"_s, blockFormat(Qt::AlignHCenter), characterFormat(14, true)},
                                    {body(260), blockFormat(Qt::AlignJustify, 28, 150), plain},
                                    {body(90), blockFormat(Qt::AlignJustify, 28, 150), plain},
                                    {QString(), blockFormat(Qt::AlignJustify, 28, 150), plain}};
        // The last paragraph has a hanging indent: with a margin of 28 and a text indent of -14,
        // its first line starts at 14 and the others at 28. Its line height is doubled as well.
        QTest::newRow("right aligned, left margin, mixed sizes")
            << QList<ParagraphSpec>{{body(70), blockFormat(Qt::AlignRight), characterFormat(20)},
                                    {body(150), blockFormat(Qt::AlignLeft, 0, 0, 36), characterFormat(10)},
                                    {body(30), blockFormat(Qt::AlignLeft, -14, 200, 28), plain}};
        // Where two paragraphs meet, the lower margin of one faces the upper margin of the next:
        // 12 against 18, then 4 against 0. How the two are combined shows in the position of the
        // lines that follow.
        QTest::newRow("paragraph spacing")
            << QList<ParagraphSpec>{{body(80), blockFormat(Qt::AlignLeft, 0, 0, 0, 6, 12), plain},
                                    {body(80), blockFormat(Qt::AlignLeft, 0, 0, 0, 18, 4), plain},
                                    {body(80), blockFormat(Qt::AlignLeft, 0, 0, 0, 0, 10), plain}};
        // A picture 40 high sits in the middle of a justified paragraph and once more as the only
        // content of a centred one, so both a mixed line and a line without text are measured.
        QTest::newRow("pictures in and between paragraphs")
            << QList<ParagraphSpec>{{body(40) + u"*"_s + body(40), blockFormat(Qt::AlignJustify, 28, 150), plain},
                                    {u"*"_s, blockFormat(Qt::AlignHCenter), plain},
                                    {body(20), {}, plain}};
    }

    void linesStandWhereQtsDocumentLayoutPutsThem()
    {
        QFETCH(QList<ParagraphSpec>, paragraphs);
        TwoLayouts documents(paragraphs);
        compareRects(lineRects(documents.own), lineRects(documents.reference));
        QCOMPARE(documents.layout->documentSize(), documents.reference.documentLayout()->documentSize());
        // A narrower page breaks every paragraph again.
        for (QTextDocument *document : {&documents.own, &documents.reference})
            document->setPageSize(QSizeF(300, -1));
        compareRects(lineRects(documents.own), lineRects(documents.reference));
        QCOMPARE(documents.layout->documentSize(), documents.reference.documentLayout()->documentSize());
        // Back to the first width, which breaks the lines a third time; the points below are taken
        // from the reference at this width.
        for (QTextDocument *document : {&documents.own, &documents.reference})
            document->setPageSize(QSizeF(420, -1));
        // Every line answers a hit at its middle, and the gaps between lines
        // answer as Qt's layout does.
        const QList<QRectF> rects = lineRects(documents.reference);
        for (const QRectF &rect : rects) {
            // Three points for each line: its middle, one 2 below its lower edge near the left,
            // and one 30 past the end of its text and 1 above its top.
            for (const QPointF point : {rect.center(), QPointF(rect.left() + 3, rect.bottom() + 2),
                                        QPointF(rect.right() + 30, rect.top() - 1)}) {
                // A fuzzy hit gives the nearest position, while an exact hit gives -1 where there
                // is no text. The gaps therefore have to agree in both ways of asking.
                for (const Qt::HitTestAccuracy accuracy : {Qt::FuzzyHit, Qt::ExactHit}) {
                    const int own = documents.layout->hitTest(point, accuracy);
                    const int expected = documents.reference.documentLayout()->hitTest(point, accuracy);
                    QVERIFY2(own == expected, qPrintable(u"at (%1, %2): %3 where %4 was expected"_s.arg(point.x())
                                                             .arg(point.y())
                                                             .arg(own)
                                                             .arg(expected)));
                }
            }
        }
    }

    // An edit far above what is laid out moves the paragraphs below it by
    // exactly its change of height, as a layout of the whole document would.
    void anEditFarAboveKeepsTheParagraphsBelowInPlace_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("paragraph");
        QTest::newRow("a character") << u"字"_s << 1;
        QTest::newRow("three more lines") << body(120) << 1;
        QTest::newRow("a paragraph break") << u"\n"_s << 2;
        QTest::newRow("a picture") << u"*"_s << 0;
        QTest::newRow("every paragraph centred") << u"centre"_s << 0;
        QTest::newRow("a paragraph removed") << u"remove"_s << 3;
    }

    void anEditFarAboveKeepsTheParagraphsBelowInPlace()
    {
        QFETCH(QString, edit);
        QFETCH(int, paragraph);
        QList<ParagraphSpec> paragraphs;
        // Lengths run from 60 to 240 characters in a cycle of seven, so neighbouring paragraphs
        // differ in height and one put in another's place would be noticed.
        for (int i = 0; i < 600; ++i)
            paragraphs.append({body(60 + i % 7 * 30), blockFormat(Qt::AlignJustify, 28, 150), characterFormat()});
        TwoLayouts documents(paragraphs);
        // The edit must meet a finished layout. Only then does the check after it tell whether the
        // edit made the layout unfinished again.
        documents.layout->finishLayout();
        QVERIFY(documents.layout->isLayoutFinished());
        (void)documents.reference.documentLayout()->documentSize();
        for (QTextDocument *document : {&documents.own, &documents.reference}) {
            QTextCursor cursor(document->findBlockByNumber(paragraph));
            // Five characters in, so the edits that insert something fall inside a line and split
            // or push existing text.
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 5);
            if (edit == u"centre"_s) {
                // More paragraphs than are laid out at once: what is on
                // screen and the steps lay them out.
                cursor.select(QTextCursor::Document);
                QTextBlockFormat centred;
                centred.setAlignment(Qt::AlignHCenter);
                cursor.beginEditBlock();
                // Merging changes the alignment only; indent and line height of each paragraph
                // stay. The edit block around it makes the layout hear of one change to the whole
                // document.
                cursor.mergeBlockFormat(centred);
                cursor.endEditBlock();
            } else if (edit == u"remove"_s) {
                cursor.movePosition(QTextCursor::StartOfBlock);
                // The selection runs from the start of this paragraph to the start of the next and
                // so takes in the separator. Removing it leaves one paragraph fewer, not an empty
                // one.
                cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else if (edit == u"*"_s) {
                QTextImageFormat image;
                image.setName(u"picture.png"_s);
                image.setWidth(60);
                image.setHeight(40);
                cursor.insertImage(image);
            } else if (edit == u"\n"_s) {
                cursor.insertBlock();
            } else {
                cursor.insertText(edit);
            }
        }
        // A few edited paragraphs are laid out again at once; the others are all in place.
        QCOMPARE(documents.layout->isLayoutFinished(), edit != u"centre"_s);
        // The last paragraph's first line, asked of both layouts (each lays
        // out what the question needs first).
        const auto lastLineTop = [](const QTextDocument &document) {
            const QTextBlock last = document.lastBlock();
            const qreal top = document.documentLayout()->blockBoundingRect(last).top();
            return top + last.layout()->lineAt(0).y();
        };
        // The far end is asked first, while the paragraphs in between have not been visited one by
        // one. The walk through all the lines follows after it.
        QCOMPARE(lastLineTop(documents.own), lastLineTop(documents.reference));
        compareRects(lineRects(documents.own), lineRects(documents.reference));
        QCOMPARE(documents.layout->documentSize(), documents.reference.documentLayout()->documentSize());
    }

    // A change of the whole document while only its first lines are laid
    // out (a fresh document given its margin or text direction) is laid out
    // by the steps, not in the turn that made it, and ends where Qt's layout
    // puts every line.
    void aWholeDocumentChangeBeyondTheLaidOutLinesWaitsForTheSteps_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("document margin") << u"margin"_s;
        QTest::newRow("text direction") << u"direction"_s;
        QTest::newRow("default font") << u"font"_s;
    }

    void aWholeDocumentChangeBeyondTheLaidOutLinesWaitsForTheSteps()
    {
        QFETCH(QString, change);
        QList<ParagraphSpec> paragraphs;
        // Between 60 and 220 characters each, which makes the document far longer than the single
        // paragraph laid out below.
        for (int i = 0; i < 120; ++i)
            paragraphs.append({body(60 + i % 5 * 40), blockFormat(Qt::AlignJustify, 28, 150), characterFormat()});
        TwoLayouts documents(paragraphs);
        // What a cursor put at the start asks for: the first paragraph.
        (void)documents.layout->blockBoundingRect(documents.own.begin());
        for (QTextDocument *document : {&documents.own, &documents.reference}) {
            if (change == u"margin"_s) {
                document->setDocumentMargin(32);
            } else if (change == u"direction"_s) {
                // The option is a copy, so the change reaches the document only when it is set
                // again.
                QTextOption option = document->defaultTextOption();
                option.setTextDirection(Qt::LeftToRight);
                document->setDefaultTextOption(option);
            } else {
                // The text carries its own family and size, so it stays at 14 points; what is
                // tested is that a change reported for the whole document is handled.
                document->setDefaultFont(QFont(u"Noto Serif CJK SC"_s, 16));
            }
        }
        // No events have been processed since the change, so the steps cannot have run yet. The
        // next line runs the event loop until they are through.
        QVERIFY(!documents.layout->isLayoutFinished());
        QTRY_VERIFY(documents.layout->isLayoutFinished());
        compareRects(lineRects(documents.own), lineRects(documents.reference));
        QCOMPARE(documents.layout->documentSize(), documents.reference.documentLayout()->documentSize());
    }

    // A chapter loaded into the shown editor is on screen and takes the
    // writer's typing at once, while the paragraphs below wait for the steps.
    void aLoadedChapterShowsAndTakesTypingBeforeItsLayoutFinished()
    {
        VaultFixture vault;
        RichTextNativeView view(vault.model(), true);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        RichText::AttributedText text;
        text.paragraphs.clear();
        text.paragraphs.append(RichText::Paragraph{{}, {RichText::Run{u"第一章"_s, {}, std::nullopt}}});
        for (int i = 0; i < 300; ++i)
            text.paragraphs.append(RichText::Paragraph{{RichText::Alignment::Justified, 1.5, 28, 0},
                                                       {RichText::Run{body(120), {}, std::nullopt}}});
        setDocument(vault.editor(), text);
        // Gives null if the view uses some other layout, and the check that follows stops the test
        // before the pointer is used.
        auto *layout = qobject_cast<RichTextViewLayout *>(view.document()->documentLayout());
        QVERIFY(layout);
        QVERIFY(!layout->isLayoutFinished());

        view.setFocus();
        select(view, 0, 0);
        // Typed while the layout is known to be unfinished. The character must reach both the
        // view's document and the editor's live text without waiting for the rest.
        typeText(&view, u"序"_s);
        QCOMPARE(view.document()->begin().text(), u"序第一章"_s);
        QCOMPARE(vault.editor().liveEditorText.left(4), u"序第一章"_s);
        // The first lines are laid out where the screen shows them.
        view.viewport()->repaint();
        const QRectF first = layout->blockBoundingRect(view.document()->begin());
        QVERIFY(first.height() > 0);
        QVERIFY(view.viewport()->rect().intersects(view.cursorRect()));

        QTRY_VERIFY(layout->isLayoutFinished());
        const QTextBlock last = view.document()->lastBlock();
        // A finished layout has a real height and no estimate: the lower edge of the last
        // paragraph plus the document margin.
        QCOMPARE(layout->documentSize().height(),
                 layout->blockBoundingRect(last).bottom() + view.document()->documentMargin());
    }

    // A long document is usable before its layout finished: scrolled to the
    // end at once, the view shows the last paragraph and a click lands in it.
    void scrollingToTheEndOfAFreshDocumentHitsItsLastParagraph()
    {
        VaultFixture vault;
        RichTextNativeView view(vault.model(), true);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        RichText::AttributedText text;
        text.paragraphs.clear();
        for (int i = 0; i < 3000; ++i)
            text.paragraphs.append(RichText::Paragraph{{RichText::Alignment::Justified, 1.5, 28, 0},
                                                       {RichText::Run{body(120), {}, std::nullopt}}});
        // A short last paragraph, so its end is also the end of its only line and the click below
        // has a clear target.
        text.paragraphs.append(RichText::Paragraph{{}, {RichText::Run{u"终章"_s, {}, std::nullopt}}});
        setDocument(vault.editor(), text);
        auto *layout = qobject_cast<RichTextViewLayout *>(view.document()->documentLayout());
        QVERIFY(layout);
        QVERIFY(!layout->isLayoutFinished());

        // Scrolled to the end, the view lays out what is above it and the
        // range is corrected from the event loop, so a few moves reach the end.
        QScrollBar *bar = view.verticalScrollBar();
        // Starting from -1 guarantees at least one round. The loop ends when the range no longer
        // grows, or after ten rounds, so a range that never settles cannot hang the test.
        for (int i = 0, previous = -1; i < 10 && bar->maximum() != previous; ++i) {
            previous = bar->maximum();
            bar->setValue(bar->maximum());
            view.viewport()->repaint();
            QCoreApplication::processEvents();
        }
        const QTextBlock last = view.document()->lastBlock();
        QTextCursor end(view.document());
        end.movePosition(QTextCursor::End);
        const QRect endRect = view.cursorRect(end);
        QVERIFY(view.viewport()->rect().contains(endRect));
        // The caret stands after the last character, so the point is moved 2 to the left to land
        // on the text and not beside it.
        const QTextCursor hit = view.cursorForPosition(endRect.center() + QPoint(-2, 0));
        QCOMPARE(hit.block().blockNumber(), last.blockNumber());

        // Once the steps have run, every paragraph is laid out and the size is final.
        QTRY_VERIFY(layout->isLayoutFinished());
        // The range may have changed while the steps ran, so the view is scrolled to the end again
        // before the caret's place is checked.
        bar->setValue(bar->maximum());
        QVERIFY(view.viewport()->rect().contains(view.cursorRect(end)));
        const qreal bottom = layout->blockBoundingRect(last).bottom();
        QCOMPARE(layout->documentSize().height(), bottom + view.document()->documentMargin());
    }
};

QTEST_MAIN(TestRichTextViewLayout)
#include "tst_rich_text_view_layout.moc"
