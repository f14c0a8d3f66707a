/*
 * Checks the rich text editing commands by their effect on the document as a whole. The editing
 * tests put a text into a vault's editor, open a native view on the same model, select a range,
 * run a command on the view and read the result back as AttributedText. Comparing in that form
 * covers text, runs and paragraph formats together, and undo is checked the same way. The picture
 * tests follow an image from a file on disk through scaling and naming into the document, and from
 * there into a saved package and back.
 */
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "../../platform/rtf/RtfTestSupport.h"
#include "RichTextViewTestSupport.h"
#include "editor/EditorTopic.h"
#include "editor/views/RichTextEditor.h"
#include "platform/rtf/RichTextFiles.h"
#include "platform/widgets/RichTextDocument.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;
using namespace RichText;

namespace {

// Converts the view's current document afresh on each call, so a value taken before a command
// stays a usable snapshot to compare with afterwards.
AttributedText content(const QTextEdit &view)
{
    return attributedTextFromDocument(*view.document());
}

// Paragraphs given as runs "text" with a bold/underline marker: "*" bold, "_" underlined.
AttributedText paragraphsOf(const QList<QStringList> &paragraphs)
{
    AttributedText text;
    // Starts from an empty list whatever a default text holds, so the result has exactly as many
    // paragraphs as the argument.
    text.paragraphs.clear();
    for (const QStringList &runs : paragraphs) {
        Paragraph paragraph;
        for (QString run : runs) {
            CharacterFormat format;
            // Both tests look at the same first character, so a run gets at most one marker: "*粗体"
            // becomes a bold run "粗体", while "*_x" would be bold with the text "_x". Only that one
            // character is removed below.
            if (run.startsWith(u'*'))
                format.bold = true;
            if (run.startsWith(u'_'))
                format.underline = true;
            if (format.bold || format.underline)
                run.remove(0, 1);
            paragraph.runs.append(Run{run, format, std::nullopt});
        }
        text.paragraphs.append(paragraph);
    }
    return text;
}

// The name may contain folders, which are created first. The ending chooses the format: ".jpg"
// writes a JPEG, any other name a PNG. A failed write ends the whole program, since a helper that
// returns a path has no other way to report it.
QString writeImage(const QTemporaryDir &dir, const QString &name, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, name.endsWith(u".jpg"_s) ? "JPG" : "PNG"))
        qFatal("could not write %s", qPrintable(path));
    return path;
}

// Collects in reading order, so index 0 is the first picture of the document.
QList<Attachment> attachmentsOf(const AttributedText &text)
{
    QList<Attachment> found;
    for (const Paragraph &paragraph : text.paragraphs)
        for (const Run &run : paragraph.runs)
            if (run.attachment)
                found.append(*run.attachment);
    return found;
}

} // namespace

class TestRichTextFormatting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void characterOperationsOnASelection()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        setDocument(editor, paragraphsOf({{u"*粗体"_s, u"常规"_s}}));
        RichTextNativeView view(vault.model(), true);

        // Half bold: the runs swap.
        select(view, 0, 4);
        toggleFontTrait(RichTextFontTrait::bold, view);
        QCOMPARE(content(view), paragraphsOf({{u"粗体"_s, u"*常规"_s}}));
        view.undo();
        QCOMPARE(content(view), paragraphsOf({{u"*粗体"_s, u"常规"_s}}));

        // Position 2, length 2 covers just "常规". Both commands below rely on this one selection,
        // so the first must leave it in place for the second.
        select(view, 2, 2);
        applyFontSize(18, view);
        toggleFontTrait(RichTextFontTrait::italic, view);
        QList<Run> runs = content(view).paragraphs.first().runs;
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[1].text, u"常规"_s);
        QCOMPARE(runs[1].format.pointSize, 18.0);
        QVERIFY(runs[1].format.italic);
        QVERIFY(!runs[0].format.italic);

        // A family over both runs keeps each run's own weight and size.
        select(view, 0, 4);
        applyFontFamily(u"Noto Sans CJK SC"_s, view);
        runs = content(view).paragraphs.first().runs;
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].format.fontFamily, u"Noto Sans CJK SC"_s);
        QCOMPARE(runs[1].format.fontFamily, u"Noto Sans CJK SC"_s);
        QVERIFY(runs[0].format.bold && !runs[1].format.bold);
        QCOMPARE(runs[1].format.pointSize, 18.0);
        QVERIFY(editor.isDirty());
    }

    void aBareCaretChangesOnlyWhatIsTypedNext()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        setDocument(editor, paragraphsOf({{u"雨夜"_s}}));
        RichTextNativeView view(vault.model(), true);
        select(view, 1, 0);
        const AttributedText before = content(view);
        applyFontSize(18, view);
        toggleFontTrait(RichTextFontTrait::bold, view);
        // With nothing selected the commands may not touch existing text; the format waits at the
        // caret for the next character.
        QCOMPARE(content(view), before);
        typeText(&view, u"中"_s);
        const QList<Run> runs = content(view).paragraphs.first().runs;
        // The caret stood between "雨" and "夜", so the differently formatted "中" splits the single
        // run into three.
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[1].text, u"中"_s);
        QCOMPARE(runs[1].format.pointSize, 18.0);
        QVERIFY(runs[1].format.bold);
    }

    void underlineFollowsTheFirstSelectedCharacter_data()
    {
        QTest::addColumn<AttributedText>("before");
        QTest::addColumn<AttributedText>("after");
        // Each row covers four characters in two runs. The state of the first character decides
        // for the whole selection, so the two rows mirror each other: underline first means off
        // everywhere, plain first means on everywhere.
        QTest::newRow("first underlined: removed everywhere")
            << paragraphsOf({{u"_甲乙"_s, u"丙丁"_s}}) << paragraphsOf({{u"甲乙丙丁"_s}});
        QTest::newRow("only a later one underlined: all underlined")
            << paragraphsOf({{u"甲乙"_s, u"_丙丁"_s}}) << paragraphsOf({{u"_甲乙丙丁"_s}});
    }

    void underlineFollowsTheFirstSelectedCharacter()
    {
        QFETCH(AttributedText, before);
        QFETCH(AttributedText, after);
        VaultFixture vault;
        setDocument(vault.editor(), before);
        RichTextNativeView view(vault.model(), true);
        select(view, 0, 4);
        toggleUnderline(view);
        QCOMPARE(content(view), after);
    }

    void paragraphOperations()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        // The first two paragraphs have five characters each, so with one separator apiece they
        // start at positions 0 and 6, and the third starts at 12. The selections below count in
        // these positions.
        AttributedText text = paragraphsOf({{u"第一段文字"_s}, {u"第二段文字"_s}, {u"第三段"_s}});
        text.paragraphs[1].format.alignment = Alignment::Right;
        text.paragraphs[1].format.headIndent = 10;
        text.paragraphs[1].format.firstLineHeadIndent = 10;
        setDocument(editor, text);
        RichTextNativeView view(vault.model(), true);

        // A bare caret in the middle of a paragraph centres that whole paragraph.
        select(view, 2, 0);
        applyParagraphAlignment(Alignment::Center, view);
        QCOMPARE(content(view).paragraphs[0].format.alignment, Alignment::Center);
        QCOMPARE(content(view).paragraphs[1].format.alignment, Alignment::Right);

        // From the end of the second paragraph into the third: both change in full.
        select(view, 10, 2);
        applyLineHeightMultiple(1.8, view);
        applyFirstLineIndent(28, view);
        const AttributedText changed = content(view);
        // Zero is the value of a paragraph whose line height was never set, which shows that the
        // first paragraph was left alone.
        QCOMPARE(changed.paragraphs[0].format.lineHeightMultiple, 0.0);
        for (int index : {1, 2}) {
            const ParagraphFormat &format = changed.paragraphs[index].format;
            QCOMPARE(format.lineHeightMultiple, 1.8);
            QCOMPARE(format.firstLineHeadIndent, 28.0);
            // Setting a first line indent also clears the indent of the other lines: the second
            // paragraph came in with 10 for both.
            QCOMPARE(format.headIndent, 0.0);
        }
        QCOMPARE(changed.paragraphs[1].format.alignment, Alignment::Right);
        QCOMPARE(plainTextReplacingAttachments(changed), u"第一段文字\n第二段文字\n第三段"_s);
        // One undo step per operation.
        view.undo();
        // Only the indent, the later operation, is taken back: the head indent returns to 10 while
        // the line height set before it stays at 1.8.
        QCOMPARE(content(view).paragraphs[1].format.headIndent, 10.0);
        QCOMPARE(content(view).paragraphs[1].format.lineHeightMultiple, 1.8);
    }

    void alignmentInAnEmptyDocument()
    {
        VaultFixture vault;
        setDocument(vault.editor(), AttributedText{});
        RichTextNativeView view(vault.model(), true);
        applyParagraphAlignment(Alignment::Right, view);
        QVERIFY(view.toPlainText().isEmpty());
        // An empty document has no character to show the alignment, so one is typed to prove that
        // the empty paragraph kept it.
        typeText(&view, u"字"_s);
        QCOMPARE(content(view).paragraphs.first().format.alignment, Alignment::Right);
    }

    void imagesAreReducedToTheColumn_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        // The column is 720 wide. At 1440 the picture is halved, and its height follows from 900
        // to 450; at 720 or less it keeps its size.
        QTest::newRow("wide") << QSize(1440, 900) << QSize(720, 450);
        QTest::newRow("small") << QSize(300, 200) << QSize(300, 200);
        QTest::newRow("exactly the column") << QSize(720, 10) << QSize(720, 10);
    }

    void imagesAreReducedToTheColumn()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        const auto attachment = makeImageAttachment(writeImage(dir, u"photo.jpg"_s, size.width(), size.height()));
        QVERIFY(attachment);
        QCOMPARE(QSizeF(attachment->width, attachment->height), QSizeF(expected));
        // The stored bytes are read strictly as PNG although the source is a JPEG. The attachment
        // keeps the file's original name all the same.
        const QImage stored = QImage::fromData(attachment->data, "PNG");
        QCOMPARE(stored.size(), expected);
        QCOMPARE(attachment->fileName, u"photo.jpg"_s);
    }

    void hostileAndRepeatedNamesStayInsideThePackage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        // Slashes become underscores, so the name cannot point to another folder. A bare ".." and
        // the name of the package's own text file get an underscore in front instead.
        QTest::newRow("climbs out") << u"../../x.png"_s << QStringList{} << u".._.._x.png"_s;
        QTest::newRow("dot dot") << u".."_s << QStringList{} << u"_.."_s;
        QTest::newRow("the text's own name") << u"TXT.rtf"_s << QStringList{} << u"_TXT.rtf"_s;
        QTest::newRow("taken") << u"雨.png"_s << QStringList{u"雨.png"_s} << u"雨 2.png"_s;
        // Names are compared without regard to case, so "a.png" blocks "A.png". Numbering starts
        // at 2, and as "A 2.png" is taken as well, the next free name is "A 3.png".
        QTest::newRow("taken in another case") << u"A.png"_s << QStringList{u"a.png"_s, u"A 2.png"_s} << u"A 3.png"_s;
        QTest::newRow("nothing left") << u"  "_s << QStringList{} << u"图片"_s;
    }

    void hostileAndRepeatedNamesStayInsideThePackage()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QCOMPARE(freeAttachmentFileName(name, taken), expected);
    }

    void insertingImages()
    {
        QTemporaryDir dir;
        // The first and third picture share a file name in different folders, so the document has
        // to rename one of them.
        const QString first = writeImage(dir, u"a/雨.png"_s, 40, 30);
        const QString broken = dir.filePath(u"坏.png"_s);
        writeTestFile(broken, "not an image");
        const QString third = writeImage(dir, u"b/雨.png"_s, 20, 10);
        // On Unix a backslash is an ordinary character in a file name, so this file is really
        // called "..\x.png".
        const QString hostile = writeImage(dir, u"c/..\\x.png"_s, 4, 4);

        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        // No editing view: nothing asked, nothing inserted.
        QVERIFY(!insertImages(vault.model()));
        QVERIFY(vault.openDocument(u"a.txt"_s, u"前文选中后文"_s));
        RichTextNativeView view(vault.model(), true);

        // An answer without files and a list holding only an unreadable one both count as nothing
        // inserted: the call returns false, and the text and the dirty state stay as they were.
        vault.prompt().answerOpen(std::nullopt);
        QVERIFY(!insertImages(vault.model()));
        vault.prompt().answerOpen(QStringList{broken});
        QVERIFY(!insertImages(vault.model()));
        QCOMPARE(view.toPlainText(), u"前文选中后文"_s);
        QVERIFY(!editor.isDirty());

        // The selection is replaced: image, newline, (the unreadable one skipped), image.
        select(view, 2, 2);
        vault.prompt().answerOpen(QStringList{first, broken, third, hostile});
        QVERIFY(insertImages(vault.model()));
        QCOMPARE(vault.prompt().asked().last().title, u"插入图片"_s);
        // In the plain text a picture is its name in brackets with a newline on either side.
        // Together with the newline inserted between pictures that makes three in a row. The
        // second "雨.png" appears under its new name.
        QCOMPARE(editor.liveEditorText, u"前文\n[图片：雨.png]\n\n\n[图片：雨 2.png]\n\n\n[图片：..\\x.png]\n后文"_s);
        QVERIFY(editor.isDirty());
        const QList<Attachment> pictures = attachmentsOf(editor.richTextBridge.content());
        QCOMPARE(pictures.size(), 3);
        QCOMPARE(QSizeF(pictures[0].width, pictures[0].height), QSizeF(40, 30));
        // One undo takes the whole insertion back.
        view.undo();
        QCOMPARE(view.toPlainText(), u"前文选中后文"_s);
        // Brings the three pictures back, as the package written below is expected to hold them.
        view.redo();

        // The package holds each picture under its own name, inside it.
        const QString package = vault.path(u"导出.rtfd"_s);
        QVERIFY(editor.richTextBridge.writeRTFD(package));
        // A name that starts with a dot is hidden on Unix, so without the Hidden flag "..\x.png"
        // would be missing from the list.
        QStringList files = QDir(package).entryList(QDir::Files | QDir::Hidden);
        // Sorting goes by character code, which puts the dot before "T" and "T" before "雨", and
        // the space of "雨 2.png" before the dot of "雨.png".
        files.sort();
        QCOMPARE(files, (QStringList{u"..\\x.png"_s, u"TXT.rtf"_s, u"雨 2.png"_s, u"雨.png"_s}));
        auto read = readRtfdPackage(package);
        QVERIFY(read);
        QCOMPARE(attachmentsOf(*read).size(), 3);
        // The bytes of the renamed picture are compared, so a mix-up between the two files called
        // "雨.png" would show here.
        QCOMPARE(attachmentsOf(*read)[1].data, pictures[1].data);
    }
};

QTEST_MAIN(TestRichTextFormatting)
#include "tst_rich_text_formatting.moc"
