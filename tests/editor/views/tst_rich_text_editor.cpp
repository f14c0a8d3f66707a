/*
 * Tests the rich text views against the editor topic they share, in both directions. Going in,
 * setDocument() or openFile() gives the topic a new document and the views on that model apply it,
 * keeping the selection within range. Going out, an edit in the editing view reaches the bridge
 * and liveEditorText at once, editorText after a pause, and then the draft files. Some tests
 * create a RichTextNativeView alone, where the second argument is true for editing and false for
 * preview; others show a RichTextWorkSurface, which holds one of each, when key presses,
 * visibility or layout matter.
 */
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "../../platform/rtf/RtfTestSupport.h"
#include "RichTextViewTestSupport.h"
#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "editor/EditorTopic.h"
#include "editor/views/RichTextEditor.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"
#include "platform/widgets/RichTextDocument.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;
using namespace RichText;

namespace {

// Start and length, whichever way the selection was made: anchor 8 with position 4 gives (4, 4),
// the same as anchor 4 with position 8. A bare caret has length 0.
QPair<int, int> selectionOf(const QTextEdit &view)
{
    const QTextCursor cursor = view.textCursor();
    return {std::min(cursor.anchor(), cursor.position()), std::abs(cursor.position() - cursor.anchor())};
}

// A line break in the text starts a further paragraph, despite the name;
// plainTextOfTheDocumentMatchesTheModel() builds three paragraphs this way.
AttributedText oneParagraph(const QString &text, const CharacterFormat &character = {},
                            const ParagraphFormat &paragraph = {})
{
    return AttributedText::fromPlainText(text, character, paragraph);
}

// Encodes a real PNG, so attachments carry data that an image reader accepts. The fill is needed
// because a QImage made from a size starts with undefined pixels, and two calls with the same size
// should give the same bytes.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// In the tests that use one, the vault is declared before the views built on its model, so the
// views are destroyed first. Keep that order when adding a test.
class TestRichTextEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applyingKeepsTheSelectionInsideTheDocument_data()
    {
        QTest::addColumn<int>("oldLength");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("newLength");
        QTest::addColumn<int>("expectedLocation");
        QTest::addColumn<int>("expectedLength");
        QTest::newRow("caret past the end") << 600 << 500 << 0 << 100 << 100 << 0;
        // 40 + 30 = 70 lies past the new end at 50: the start stays at 40 and the length shrinks
        // to 50 - 40 = 10.
        QTest::newRow("selection cut at the end") << 80 << 40 << 30 << 50 << 40 << 10;
        QTest::newRow("selection inside") << 80 << 5 << 3 << 50 << 5 << 3;
        QTest::newRow("empty document") << 80 << 5 << 3 << 0 << 0 << 0;
    }

    void applyingKeepsTheSelectionInsideTheDocument()
    {
        QFETCH(int, oldLength);
        QFETCH(int, location);
        QFETCH(int, length);
        QFETCH(int, newLength);
        QFETCH(int, expectedLocation);
        QFETCH(int, expectedLength);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        setDocument(editor, oneParagraph(QString(oldLength, u'旧')));
        RichTextNativeView view(vault.model(), true);
        // characterCount() also counts the separator that closes the last paragraph, hence the 1
        // taken off.
        QCOMPARE(view.document()->characterCount() - 1, oldLength);
        select(view, location, length);

        // The view already exists, so this takes the path of a document replaced under a live
        // selection, not the first load in the constructor.
        setDocument(editor, oneParagraph(QString(newLength, u'新')));
        QCOMPARE(view.toPlainText(), QString(newLength, u'新'));
        QCOMPARE(selectionOf(view), qMakePair(expectedLocation, expectedLength));
        QCOMPARE(view.appliedDocumentRevision(), editor.richTextDocumentRevision());
        // The program's document is no edit of the writer's.
        QVERIFY(!editor.isDirty());
    }

    // Applying a document moves the selection; the writer's stored position stays.
    void selectionMovesOfAnApplyAreNotRecorded()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        setDocument(editor, oneParagraph(QString(30, u'甲')));
        RichTextNativeView view(vault.model(), true);
        // This move counts as the writer's and is recorded as 20 and 4, the baseline for the
        // checks after the apply.
        select(view, 20, 4);
        QCOMPARE(editor.editorSessionWorkingState.selectionLocation, 20);
        QCOMPARE(editor.editorSessionWorkingState.selectionLength, 4);

        // Ten characters cannot hold a selection at 20, so the view's caret drops to 10. Recording
        // that forced move would lose the writer's real position.
        setDocument(editor, oneParagraph(QString(10, u'乙')));
        QCOMPARE(selectionOf(view), qMakePair(10, 0));
        QCOMPARE(editor.editorSessionWorkingState.selectionLocation, 20);
        QCOMPARE(editor.editorSessionWorkingState.selectionLength, 4);
    }

    void replaceTextChecksTheRange_data()
    {
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("result");
        // "甲乙" + U+1F600 (two units, at 2 and 3) + "丙": five units.
        QTest::newRow("insert at the end") << 5 << 0 << true << u"甲乙😀丙改"_s;
        QTest::newRow("replace the first") << 0 << 1 << true << u"改乙😀丙"_s;
        QTest::newRow("replace the pair whole") << 2 << 2 << true << u"甲乙改丙"_s;
        QTest::newRow("past the end") << 6 << 0 << false << u"甲乙😀丙"_s;
        // The location alone is valid, but 4 + 2 = 6 runs past the five units.
        QTest::newRow("length past the end") << 4 << 2 << false << u"甲乙😀丙"_s;
        QTest::newRow("negative location") << -1 << 1 << false << u"甲乙😀丙"_s;
        QTest::newRow("negative length") << 1 << -1 << false << u"甲乙😀丙"_s;
        // Position 3 falls between the two halves of the surrogate pair; replacing from there
        // would leave a lone half in the text.
        QTest::newRow("starts inside the pair") << 3 << 1 << false << u"甲乙😀丙"_s;
        // The range 1 to 3 starts on a whole character but ends after the first half of the pair,
        // so both ends need checking.
        QTest::newRow("ends inside the pair") << 1 << 2 << false << u"甲乙😀丙"_s;
    }

    void replaceTextChecksTheRange()
    {
        QFETCH(int, location);
        QFETCH(int, length);
        QFETCH(bool, accepted);
        QFETCH(QString, result);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.txt"_s, u"甲乙😀丙"_s));
        EditorTopic &editor = vault.editor();
        RichTextNativeView view(vault.model(), true);
        // The view is never named in the call: creating it as an editing view is what lets the
        // bridge reach it.
        QCOMPARE(editor.richTextBridge.replaceText(location, length, u"改"_s), accepted);
        QCOMPARE(view.toPlainText(), result);
        // Reported like typing: the live text and the dirty flag follow.
        QCOMPARE(editor.liveEditorText, result);
        // A refused range must leave the file clean, so the dirty flag equals the expected answer
        // in every row.
        QCOMPARE(editor.isDirty(), accepted);
        if (accepted) {
            // One undo step takes the whole replacement back.
            view.undo();
            QCOMPARE(view.toPlainText(), u"甲乙😀丙"_s);
        }
    }

    void replaceTextWithoutAnEditingViewChangesNothing()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.txt"_s, u"甲乙"_s));
        EditorTopic &editor = vault.editor();
        {
            // A preview does not count as an editing surface, so the bridge still refuses while it
            // is the only view.
            RichTextNativeView preview(vault.model(), false);
            QVERIFY(!editor.richTextBridge.replaceText(0, 0, u"改"_s));
            RichTextNativeView view(vault.model(), true);
            QVERIFY(editor.richTextBridge.replaceText(0, 0, u"改"_s));
        }
        // Both views ended with the block above, and the bridge no longer has a surface to write
        // to.
        QVERIFY(!editor.richTextBridge.hasEditingSurface());
        QVERIFY(!editor.richTextBridge.replaceText(0, 0, u"再"_s));
        // The edit made before the view went away is kept.
        QCOMPARE(editor.richTextBridge.plainText(), u"改甲乙"_s);
        QCOMPARE(plainTextReplacingAttachments(editor.richTextBridge.content()), u"改甲乙"_s);
    }

    // Each attribute survives view → RTF → view.
    void attributesRoundTripThroughRtf_data()
    {
        QTest::addColumn<AttributedText>("original");
        CharacterFormat plain{u"Noto Serif CJK SC"_s, 14, false, false, false};
        // Builds a row by changing one thing from the same base formats. The change receives
        // copies, so no row affects the next, and a failing row points to the attribute it is
        // named after.
        const auto with = [&](auto change) {
            CharacterFormat c = plain;
            ParagraphFormat p;
            change(c, p);
            return oneParagraph(u"第一章 雨夜"_s, c, p);
        };
        QTest::newRow("family") << with(
            [](CharacterFormat &c, ParagraphFormat &) { c.fontFamily = u"Noto Sans CJK SC"_s; });
        QTest::newRow("size") << with([](CharacterFormat &c, ParagraphFormat &) { c.pointSize = 18; });
        QTest::newRow("bold") << with([](CharacterFormat &c, ParagraphFormat &) { c.bold = true; });
        QTest::newRow("italic") << with([](CharacterFormat &c, ParagraphFormat &) { c.italic = true; });
        QTest::newRow("underline") << with([](CharacterFormat &c, ParagraphFormat &) { c.underline = true; });
        QTest::newRow("centre") << with([](CharacterFormat &, ParagraphFormat &p) { p.alignment = Alignment::Center; });
        QTest::newRow("right") << with([](CharacterFormat &, ParagraphFormat &p) { p.alignment = Alignment::Right; });
        QTest::newRow("justified") << with(
            [](CharacterFormat &, ParagraphFormat &p) { p.alignment = Alignment::Justified; });
        QTest::newRow("line height") << with([](CharacterFormat &, ParagraphFormat &p) { p.lineHeightMultiple = 1.8; });
        QTest::newRow("first-line indent")
            << with([](CharacterFormat &, ParagraphFormat &p) { p.firstLineHeadIndent = 28; });
        QTest::newRow("head indent") << with([](CharacterFormat &, ParagraphFormat &p) {
            p.headIndent = 10;
            p.firstLineHeadIndent = 10;
        });
        AttributedText picture = oneParagraph(u"图前"_s, plain);
        // A picture is a run of its own with empty text. Its 40 and 30 differ from the PNG's own 8
        // by 6 pixels, so numbers taken from the image instead would fail the comparison.
        picture.paragraphs.first().runs.append(Run{QString(), plain, Attachment{QString(), pngBytes(8, 6), 40, 30}});
        picture.paragraphs.first().runs.append(Run{u"图后"_s, plain, std::nullopt});
        QTest::newRow("picture") << picture;
    }

    void attributesRoundTripThroughRtf()
    {
        QFETCH(AttributedText, original);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        setDocument(editor, original);
        RichTextNativeView first(vault.model(), true);
        // The RTF is written from the view's QTextDocument, not from the original, so the trip
        // also covers the conversion into the view and back out.
        const QByteArray rtf = writeRtf(attributedTextFromDocument(*first.document()));
        auto read = readRtf(rtf, u"round.rtf"_s);
        QVERIFY(read);
        setDocument(editor, *read);
        RichTextNativeView second(vault.model(), true);
        const AttributedText back = attributedTextFromDocument(*second.document());
        // The descriptions are compared first, so a difference they show is reported before the
        // strict comparison is reached.
        QCOMPARE(describe(back), describe(original));
        QCOMPARE(back, original);
    }

    void chineseFromGbkAndUnicodeSourcesShowsInTheView_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        // 雨夜 in GBK is D3EA D2B9.
        QTest::newRow("gbk") << QByteArray("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}"
                                           "\\f0 \\'d3\\'ea\\'d2\\'b9}");
        QTest::newRow("unicode") << QByteArray("{\\rtf1\\ansi\\uc1 \\u38632?\\u22812?}");
    }

    void chineseFromGbkAndUnicodeSourcesShowsInTheView()
    {
        QFETCH(QByteArray, rtf);
        VaultFixture vault;
        vault.write(u"a.rtf"_s, rtf);
        EditorTopic &editor = vault.editor();
        // Goes through openFile() on real bytes on disk, so reading the file is tested together
        // with decoding and display.
        QVERIFY(editor.openFile(vault.path(u"a.rtf"_s)));
        RichTextNativeView view(vault.model(), true);
        QCOMPARE(view.toPlainText(), u"雨夜"_s);
        QCOMPARE(plainTextReplacingAttachments(*view.document()), u"雨夜"_s);
    }

    // The keystroke path reads the document directly; it must give exactly
    // what the model's conversion gives.
    void plainTextOfTheDocumentMatchesTheModel()
    {
        AttributedText text = oneParagraph(u"甲\n\n乙\u2028丙"_s);
        // Paragraph 1 is the empty one and gets two pictures side by side; paragraph 2 gets one
        // ahead of its text. Together they cover a paragraph of pictures only, neighbouring
        // pictures and a picture at the start.
        const Attachment picture{u"a.png"_s, pngBytes(2, 2), 0, 0};
        text.paragraphs[1].runs.append(Run{QString(), {}, picture});
        text.paragraphs[1].runs.append(Run{QString(), {}, Attachment{QString(), pngBytes(3, 3), 0, 0}});
        text.paragraphs[2].runs.prepend(Run{QString(), {}, picture});
        QTextDocument document;
        loadIntoTextDocument(text, document);
        QCOMPARE(plainTextReplacingAttachments(document), plainTextReplacingAttachments(text));
        // Each picture reads as a line break, the label and another line break, so two neighbours
        // have an empty line between them. A picture without a file name gets "图片" in its place,
        // and U+2028 is kept and not turned into a paragraph break.
        QCOMPARE(plainTextReplacingAttachments(document),
                 u"甲\n\n[图片：a.png]\n\n[图片：图片]\n\n\n[图片：a.png]\n乙\u2028丙"_s);
        // Names come in document order with repeats kept, and a nameless picture holds its place
        // with an empty string, so the list lines up with the pictures one to one.
        QCOMPARE(attachmentFileNames(document), (QStringList{u"a.png"_s, QString(), u"a.png"_s}));
    }

    // The writer types into the view on screen: the live text follows at
    // once, editorText after the pause, then the auto-draft.
    void typingReachesTheLiveTextTheDirtyFlagAndTheDraft()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.txt"_s, u"开端"_s));
        EditorTopic &editor = vault.editor();
        RichTextWorkSurface surface(vault.model());
        surface.resize(800, 600);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        RichTextNativeView *view = surface.editingView();
        QVERIFY(view->isVisible());
        view->setFocus();
        // Key presses act on the caret, which is at the start after loading, so Ctrl+End comes
        // before typing.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        // Created only now, so publications from opening the file and showing the surface are not
        // counted below.
        QSignalSpy published(&editor, &Topic::changed);

        typeText(view, u"。雨夜"_s);
        QCOMPARE(editor.liveEditorText, u"开端。雨夜"_s);
        QCOMPARE(editor.richTextBridge.plainText(), u"开端。雨夜"_s);
        QVERIFY(editor.isDirty());
        QCOMPARE(editor.richTextStatus(), u"旧文件兼容已修改"_s);
        // Still the old text: the pause has not passed. This has to be read before the waiting
        // comparison on the next line, which lets the event loop run.
        QCOMPARE(editor.editorText(), u"开端"_s);
        QTRY_COMPARE(editor.editorText(), u"开端。雨夜"_s);
        int editorTextChanges = 0;
        // The changed signal carries the address of the published member that changed. Comparing
        // addresses picks out editorText among the others; three typed characters must lead to one
        // publication, not three.
        for (const QList<QVariant> &signal : published)
            editorTextChanges += signal.first().value<const PublishedBase *>() == &editor.editorText ? 1 : 0;
        QCOMPARE(editorTextChanges, 1);

        const QString draft = editor.autosaveDraftURL(editor.selectedURL());
        QTRY_COMPARE_WITH_TIMEOUT(readTestFile(draft), u"开端。雨夜"_s.toUtf8(), 5000);
        // The rich draft is a directory with the text in TXT.rtf, written beside the plain draft
        // checked above.
        QTRY_VERIFY(QFileInfo::exists(editor.autosaveRichDraftURL(editor.selectedURL()) + u"/TXT.rtf"_s));

        // A save writes what the view holds.
        editor.saveCurrentFile();
        QCOMPARE(vault.read(u"a.txt"_s), u"开端。雨夜"_s.toUtf8());
        QVERIFY(!editor.isDirty());
    }

    // Return starts the new paragraph with the indent of the one it breaks,
    // as written: "　　" stays two U+3000.
    void returnKeepsTheParagraphsIndent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The caret is at the end, so the new paragraph starts with only the copied indent, and
        // the typed "风" lands right after it.
        QTest::newRow("full-width indent") << u"\u3000\u3000开端"_s << u"\u3000\u3000开端\n\u3000\u3000风"_s;
        QTest::newRow("spaces") << u"  开端"_s << u"  开端\n  风"_s;
        QTest::newRow("no indent") << u"开端"_s << u"开端\n风"_s;
    }
    void returnKeepsTheParagraphsIndent()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.txt"_s, text));
        RichTextWorkSurface surface(vault.model());
        surface.resize(800, 600);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        RichTextNativeView *view = surface.editingView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Return);
        typeText(view, u"风"_s);
        // Both are read straight after typing, without waiting, so the copied indent has to arrive
        // as promptly as a typed character.
        QCOMPARE(vault.editor().liveEditorText, expected);
        QCOMPARE(vault.editor().richTextBridge.plainText(), expected);
    }

    // Each edit reaches the live text as the change alone; after every kind
    // of edit the live text and the bridge's plain text are still exactly
    // the document's.
    void liveTextFollowsEveryKindOfEdit_data()
    {
        // The number selects a case in the test's switch. A row whose number has no case would
        // check only the opening keystroke.
        QTest::addColumn<int>("edit");
        QTest::newRow("typing in a paragraph") << 0;
        QTest::newRow("Enter splits a paragraph") << 1;
        QTest::newRow("Backspace joins paragraphs") << 2;
        QTest::newRow("typing over a selection across paragraphs") << 3;
        QTest::newRow("pasting lines") << 4;
        QTest::newRow("bold over a selection, then typing in it") << 5;
        QTest::newRow("undo and redo") << 6;
        QTest::newRow("typing and deleting at the end") << 7;
        QTest::newRow("a picture, then typing after it and deleting it") << 8;
        QTest::newRow("deleting everything") << 9;
        QTest::newRow("typing before, between and after pictures, one deleted") << 10;
    }

    void liveTextFollowsEveryKindOfEdit()
    {
        QFETCH(int, edit);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.txt"_s, u"开端第一段\n第二段文字\n第三段"_s));
        EditorTopic &editor = vault.editor();
        RichTextWorkSurface surface(vault.model());
        surface.resize(700, 500);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        RichTextNativeView *view = surface.editingView();
        view->setFocus();
        // The expected text is read from the document afresh at each call. Nothing waits here, so
        // an update that came late would fail. Checks between the steps show which edit broke the
        // match.
        const auto inStep = [&] {
            const QString expected = plainTextReplacingAttachments(*view->document());
            return editor.liveEditorText == expected && editor.richTextBridge.plainText() == expected;
        };
        // A first keystroke reads the whole text; the edits after it are changes.
        select(*view, 1, 0);
        // The text is now "开、端第一段\n第二段文字\n第三段"; the positions in the cases below count from this.
        // The first break is at 6 and the second at 12.
        typeText(view, u"、"_s);
        QVERIFY(inStep());

        switch (edit) {
        case 0:
            select(*view, 3, 0);
            typeText(view, u"雨夜"_s);
            break;
        case 1:
            select(*view, 3, 0);
            QTest::keyClick(view, Qt::Key_Return);
            typeText(view, u"乙"_s);
            break;
        case 2:
            // Position 7 starts the second paragraph. The first Backspace removes the break at 6
            // and joins the two; the second deletes an ordinary character, the "段" now before the
            // caret.
            select(*view, 7, 0);
            QTest::keyClick(view, Qt::Key_Backspace);
            QVERIFY(inStep());
            QTest::keyClick(view, Qt::Key_Backspace);
            break;
        case 3:
            // Positions 2 to 7 cover "端第一段", the break and "第", so a single keystroke removes a
            // paragraph break and inserts text in one change.
            select(*view, 2, 6);
            typeText(view, u"改"_s);
            break;
        case 4:
            select(*view, 4, 0);
            // Three kinds of break in one insertion: "\n" and "\r\n" each start one paragraph,
            // while U+2028 only breaks the line inside its paragraph.
            view->insertPlainText(u"一\n二\r\n三\u2028四"_s);
            break;
        case 5:
            select(*view, 2, 5);
            // Only the format changes here, over a range that includes a paragraph break. The text
            // must come out the same, with nothing added or lost.
            toggleFontTrait(RichTextFontTrait::bold, *view);
            QVERIFY(inStep());
            select(*view, 4, 0);
            typeText(view, u"粗"_s);
            break;
        case 6:
            select(*view, 5, 0);
            typeText(view, u"甲"_s);
            // Undo and redo change the document without a text keystroke. The case ends undone,
            // yet the "、" typed at the start remains, so the file is still dirty.
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY(inStep());
            QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
            QVERIFY(inStep());
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
            break;
        case 7:
            // At the very end no text follows the change, which is where a count that includes the
            // closing paragraph separator would go wrong.
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            typeText(view, u"尾声"_s);
            QVERIFY(inStep());
            QTest::keyClick(view, Qt::Key_Backspace);
            QVERIFY(inStep());
            QTest::keyClick(view, Qt::Key_Return);
            break;
        case 8: {
            QTextCursor cursor = view->textCursor();
            cursor.setPosition(3);
            // The picture takes one position in the document but twelve characters in the plain
            // text, "\n[图片：p.png]\n", so from here on positions in the two no longer agree.
            insertAttachment(cursor, Attachment{u"p.png"_s, pngBytes(2, 2), 0, 0});
            view->setTextCursor(cursor);
            QVERIFY(inStep());
            typeText(view, u"图后"_s);
            QVERIFY(inStep());
            // Position 3 is the picture itself. Deleting it takes all twelve characters out of the
            // plain text, and the next insertion has to use the shorter offsets.
            select(*view, 3, 1);
            QTest::keyClick(view, Qt::Key_Delete);
            QVERIFY(inStep());
            typeText(view, u"又"_s);
            break;
        }
        case 10: {
            QTextCursor cursor = view->textCursor();
            cursor.setPosition(3);
            insertAttachment(cursor, Attachment{u"a.png"_s, pngBytes(2, 2), 0, 0});
            // With the first picture at 3, position 7 is the end of the first paragraph, so "第一段"
            // stands between the two pictures.
            cursor.setPosition(7);
            insertAttachment(cursor, Attachment{QString(), pngBytes(3, 3), 0, 0});
            QVERIFY(inStep());
            select(*view, 1, 0);
            typeText(view, u"前"_s);
            QVERIFY(inStep());
            // "前" moved everything after it by one: the first picture is at 4, and 6 lies between
            // "第" and "一", after one picture and before the other.
            select(*view, 6, 0);
            typeText(view, u"间"_s);
            QVERIFY(inStep());
            // Removes the first picture, after which the second is the only one that shifts plain
            // text offsets.
            select(*view, 4, 1);
            QTest::keyClick(view, Qt::Key_Delete);
            QVERIFY(inStep());
            // Italic on "第间一段", the four characters right before the remaining picture: a format
            // change that must leave its label alone.
            select(*view, 4, 4);
            toggleFontTrait(RichTextFontTrait::italic, *view);
            QVERIFY(inStep());
            // The remaining picture is at 8, so 9 is just after it and before the paragraph break.
            select(*view, 9, 0);
            typeText(view, u"后"_s);
            break;
        }
        case 9:
            // The document becomes empty, and the next character is inserted into nothing.
            view->selectAll();
            QTest::keyClick(view, Qt::Key_Delete);
            QVERIFY(inStep());
            typeText(view, u"新"_s);
            break;
        }
        QVERIFY2(inStep(), qPrintable(editor.liveEditorText));
        QVERIFY(editor.isDirty());
    }

    void sessionPositionIsRestoredOncePerFileAfterLayout()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QString longText;
        // 400 lines are far taller than the 500 pixel surface, so there is a scroll range in which
        // half-way means something.
        for (int line = 0; line < 400; ++line)
            longText += u"第"_s + QString::number(line) + u"行，雨一直下。\n"_s;
        vault.writeText(u"a.txt"_s, longText);
        vault.writeText(u"b.txt"_s, u"短"_s);
        RichTextWorkSurface surface(vault.model());
        surface.resize(700, 500);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        RichTextNativeView *view = surface.editingView();

        // A session for the file: caret and a half-way scroll.
        EditorSessionState state = EditorSessionState::empty();
        state.relativePath = u"a.txt"_s;
        state.selectionLocation = 30;
        state.selectionLength = 4;
        state.verticalScrollRatio = 0.5;
        // The working copy, the published state and the persisted signature all describe the same
        // session, so they agree before the file is opened.
        editor.editorSessionWorkingState = state;
        editor.editorSessionState = state;
        editor.lastPersistedEditorSessionSignature = EditorTopic::editorSessionSignature(state);
        QVERIFY(editor.openFile(vault.path(u"a.txt"_s)));
        // The selection needs no layout and is checked at once. The scroll ratio needs a scroll
        // range, which exists only after layout, so the next two checks wait.
        QCOMPARE(selectionOf(*view), qMakePair(30, 4));
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
        // The scroll bar moves in whole steps, so the ratio can only come close to 0.5.
        QTRY_VERIFY(std::abs(view->currentVerticalScrollRatio() - 0.5) < 0.01);

        // Another revision of the same file does not restore again.
        select(*view, 2, 0);
        setDocument(editor, oneParagraph(longText + u"又"_s));
        // The stored 30 and 4 would fit in this text as well, so staying at 2 shows that the
        // restore did not run again.
        QCOMPARE(selectionOf(*view), qMakePair(2, 0));

        // The writer scrolls: reported after the pause, saved with the session.
        view->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(editor.editorSessionWorkingState.verticalScrollRatio < 0.01);
        QCOMPARE(editor.editorSessionWorkingState.selectionLocation, 2);
    }

    // Loading a document starts the view's undo history, and the caret of
    // the file before stays with that file.
    void undoStopsAtTheLoadedText()
    {
        VaultFixture vault;
        vault.writeText(u"a.txt"_s, u"甲的正文很长很长"_s);
        vault.writeText(u"b.txt"_s, u"乙"_s);
        EditorTopic &editor = vault.editor();
        RichTextWorkSurface surface(vault.model());
        surface.resize(700, 500);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        QVERIFY(editor.openFile(vault.path(u"a.txt"_s)));
        RichTextNativeView *view = surface.editingView();
        view->setFocus();
        // Undo right after loading must do nothing. If loading were an undo step, this would take
        // the file's own text away and mark it dirty.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view->document()->toPlainText(), u"甲的正文很长很长"_s);
        QVERIFY(!editor.isDirty());

        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        typeText(view, u"改"_s);
        QVERIFY(editor.isDirty());
        // One undo removes the typed "改" and stops at the loaded text.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view->document()->toPlainText(), u"甲的正文很长很长"_s);
        typeText(view, u"又"_s);
        // Saved first, so the next file is opened without unsaved changes in this one.
        editor.saveCurrentFile();

        QVERIFY(editor.openFile(vault.path(u"b.txt"_s)));
        // The caret was at 9, after eight characters and "又". Carried over and cut to the length
        // of b.txt it would be 1, so 0 shows a fresh start.
        QCOMPARE(selectionOf(*view), qMakePair(0, 0));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view->document()->toPlainText(), u"乙"_s);
        QVERIFY(!editor.isDirty());
    }

    void sessionOfAnotherFileIsNotApplied()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        vault.writeText(u"a.txt"_s, u"甲乙丙丁戊己庚辛"_s);
        RichTextNativeView view(vault.model(), true);
        QVERIFY(editor.openFile(vault.path(u"a.txt"_s)));
        // The session now names a.txt; an older one for b.txt must not land here.
        EditorSessionState other = editor.editorSessionState();
        other.relativePath = u"b.txt"_s;
        other.selectionLocation = 5;
        // Only the published state is replaced. Its location 5 would fit in the nine characters
        // applied below, so the file name is the one thing that tells it does not belong here.
        editor.editorSessionState = other;
        select(view, 1, 0);
        setDocument(editor, oneParagraph(u"甲乙丙丁戊己庚辛壬"_s));
        QCOMPARE(selectionOf(view), qMakePair(1, 0));
    }

    // A preview takes its copy when it is shown or the revision changes, not per keystroke.
    void previewFollowsRevisionsAndShowsTheLatestEdit()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.txt"_s, u"甲"_s));
        EditorTopic &editor = vault.editor();
        RichTextWorkSurface surface(vault.model());
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        RichTextNativeView *view = surface.editingView();
        RichTextNativeView *preview = surface.previewView();
        QVERIFY(preview->isReadOnly());
        QCOMPARE(preview->presentationMode(), RichTextPresentationMode::preview);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        typeText(view, u"乙"_s);
        // The keystroke has reached the editing view, but no revision changed, so the preview
        // keeps its earlier copy.
        QCOMPARE(preview->toPlainText(), u"甲"_s);

        // Read just before the switch to show that the pause has not published the text already;
        // the update seen after it then comes from the mode change.
        QCOMPARE(editor.editorText(), u"甲"_s);
        editor.editorMode = RichEditorMode::preview;
        QVERIFY(preview->isVisible());
        // Switching to the preview publishes the live text at once.
        QCOMPARE(editor.editorText(), u"甲乙"_s);
        QCOMPARE(preview->toPlainText(), u"甲乙"_s);
        // Read-only: no edit reaches the model from the preview.
        typeText(preview, u"丙"_s);
        QCOMPARE(preview->toPlainText(), u"甲乙"_s);

        // A new document reaches both views, even though the surface is in preview mode at this
        // point.
        setDocument(editor, oneParagraph(u"新的"_s));
        QCOMPARE(preview->toPlainText(), u"新的"_s);
        QCOMPARE(view->toPlainText(), u"新的"_s);
    }

    void workSurfaceShowsTheRichTextEditorOnlyWithoutARenderer()
    {
        VaultFixture vault;
        RichTextWorkSurface surface(vault.model());
        surface.show();
        // With no file open the rich text editor stays hidden, though the surface itself is shown.
        QVERIFY(!surface.editingView()->isVisible());
        QVERIFY(vault.openDocument(u"a.txt"_s, u"甲"_s));
        QVERIFY(surface.editingView()->isVisible());
        QVERIFY(vault.openDocument(u"b.md"_s, u"乙"_s));
        // The Markdown file hides the editor that the text file had brought up, and the preview
        // does not take its place.
        QVERIFY(!surface.editingView()->isVisible());
        QVERIFY(!surface.previewView()->isVisible());
    }
};

// The tests need a QApplication for their widgets; QTEST_MAIN creates one when Qt Widgets is
// linked. The .moc include follows because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestRichTextEditor)
#include "tst_rich_text_editor.moc"
