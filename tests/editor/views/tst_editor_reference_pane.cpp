/*
 * Checks the read-only reference pane against a fixture vault: a test writes a file, pins it
 * through the editor topic, and reads the result back from the pane's labels and buttons. No test
 * tells the pane directly that the pin changed, so the path from topic to widget is covered as
 * well. Pins are made both before and after the pane is built, and either order has to end in the
 * same display.
 */
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>

#include "editor/EditorTopic.h"
#include "editor/views/EditorReferencePane.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

// The read-only file pinned beside the document.
class TestEditorReferencePane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pinnedFileShowsNamePathAndText()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_交接.md"_s, u"\n  上一章的交接：主角离开山门。\n"_s);
        EditorReferencePane pane(vault.model());
        pane.resize(340, 500);
        pane.show();
        // A child widget reports isVisible() only once its window is shown, hence the show()
        // above. With nothing pinned, the open button is hidden while the clear button stays.
        QVERIFY(!pane.openButton()->isVisible());
        QVERIFY(pane.clearButton()->isVisible());
        QCOMPARE(pane.shownText(), u"未固定参照"_s);

        vault.editor().pinEditorReference(vault.path(u"01_正文卷/第1章_交接.md"_s));
        QCOMPARE(pane.nameLabel()->text(), u"第1章_交接.md"_s);
        QVERIFY(pane.nameLabel()->isVisible());
        QCOMPARE(pane.pathLabel()->toolTip(), u"01_正文卷/第1章_交接.md"_s);
        // The blank first line, the indent and the closing newline of the file are gone: the text
        // is trimmed at both ends.
        QCOMPARE(pane.shownText(), u"上一章的交接：主角离开山门。"_s);
        QVERIFY(pane.openButton()->isVisible());
        // Selectable for copying, never editable.
        QVERIFY(pane.textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(!(pane.textLabel()->textInteractionFlags() & Qt::TextEditable));
        QCOMPARE(pane.toolTip(), u"只读编辑参照：用于边写边看细纲、交接记录、上一章或资料，不影响当前文件保存。"_s);
    }

    // The text reads as the writer wrote it (markup stays text, spaces stay),
    // its lines 5 points apart.
    void referenceLinesAreSpacedAndShownAsWritten()
    {
        VaultFixture vault;
        const QString text = u"甲 <b>乙</b> &amp;\n  丙\n\n丁"_s;
        vault.writeText(u"参照.md"_s, text);
        EditorReferencePane pane(vault.model());
        pane.resize(600, 500);
        pane.show();
        vault.editor().pinEditorReference(vault.path(u"参照.md"_s));
        QCOMPARE(pane.shownText(), text);
        // The label holds HTML, so its text is read back through a QTextDocument. Markup that was
        // not escaped would be swallowed here and the two strings would differ.
        QTextDocument shown;
        shown.setHtml(pane.textLabel()->text());
        QCOMPARE(shown.toPlainText(), text);

        QLabel *label = pane.textLabel();
        const int lineSpacing = QFontMetrics(label->font()).lineSpacing();
        const int height = label->heightForWidth(560);
        // Four lines, one of them blank, leave three gaps of 5, and 2 is allowed as slack. With a
        // line spacing of 20, the label must be at least 80 + 15 - 2 = 93 high.
        QVERIFY2(height >= 4 * lineSpacing + 3 * 5 - 2, qPrintable(u"%1 for 4 lines of %2"_s.arg(height).arg(lineSpacing)));
    }

    void emptyFileShowsTheStatusLine_data()
    {
        QTest::addColumn<bool>("insideVault");
        QTest::newRow("inside the vault") << true;
        QTest::newRow("outside the vault") << false;
    }

    void emptyFileShowsTheStatusLine()
    {
        QFETCH(bool, insideVault);
        VaultFixture vault;
        QTemporaryDir elsewhere;
        // Both rows pin a file of nothing but whitespace, which counts as empty. The path is shown
        // relative to the vault when the file lies in it, and as the bare file name otherwise.
        const QString path = insideVault ? vault.path(u"资料/空白.md"_s) : elsewhere.filePath(u"空白.md"_s);
        if (insideVault)
            vault.writeText(u"资料/空白.md"_s, u"  \n"_s);
        else
            writeTestFile(path, "\n");
        EditorReferencePane pane(vault.model());
        pane.show();
        vault.editor().pinEditorReference(path);
        const QString shownPath = insideVault ? u"资料/空白.md"_s : u"空白.md"_s;
        QCOMPARE(pane.nameLabel()->text(), u"空白.md"_s);
        QCOMPARE(pane.pathLabel()->toolTip(), shownPath);
        QCOMPARE(pane.shownText(), u"已固定参照，但文件暂无正文："_s + shownPath);
        QCOMPARE(pane.textLabel()->property("tone").toInt(), int(ToneColor::secondary));
    }

    void headerStacksWithTitlesWhenTooNarrow()
    {
        // Widths of 80 and 60 with a gap of 8 and 12 at either end need 172, so 172 still fits and
        // 171 does not.
        QVERIFY(EditorReferencePane::headerFitsOneRow(80, 60, 12 + 80 + 8 + 60 + 12));
        QVERIFY(!EditorReferencePane::headerFitsOneRow(80, 60, 12 + 80 + 8 + 60 + 11));

        VaultFixture vault;
        vault.writeText(u"a.md"_s, u"参照"_s);
        vault.editor().pinEditorReference(vault.path(u"a.md"_s));
        EditorReferencePane pane(vault.model());
        // resize() is bounded by the minimum width, which would otherwise be able to stop the
        // later resize to 90.
        pane.setMinimumWidth(0);
        pane.resize(340, 400);
        pane.show();
        QVERIFY(!pane.isHeaderStacked());
        // Passes unless the button carries a title and an icon at the same time.
        QVERIFY(pane.openButton()->text().isEmpty() || pane.openButton()->icon().isNull());
        QCOMPARE(pane.openButton()->property("showsTitle").toBool(), false);
        pane.resize(90, 400);
        QVERIFY(pane.isHeaderStacked());
        QCOMPARE(pane.openButton()->text(), u"打开"_s);
        QCOMPARE(pane.clearButton()->text(), u"清除"_s);
        pane.resize(340, 400);
        QVERIFY(!pane.isHeaderStacked());
    }

    // Opening the reference makes it the open document; the pin stays.
    void openMakesTheReferenceTheDocument()
    {
        VaultFixture vault;
        vault.writeText(u"细纲.md"_s, u"细纲正文"_s);
        // Another document is open first, so selectedURL() has to change for the check below to
        // pass.
        QVERIFY(vault.openDocument(u"第1章.md"_s, u"正文"_s));
        vault.editor().pinEditorReference(vault.path(u"细纲.md"_s));
        EditorReferencePane pane(vault.model());
        pane.show();
        pane.openButton()->click();
        QCOMPARE(vault.editor().selectedURL(), vault.path(u"细纲.md"_s));
        QCOMPARE(vault.editor().editorReferenceURL(), vault.path(u"细纲.md"_s));
        QCOMPARE(pane.nameLabel()->text(), u"细纲.md"_s);
    }
};

// Supplies main() with the application object that widgets need, then runs the private slots as
// tests. The .moc include below is required because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TestEditorReferencePane)
#include "tst_editor_reference_pane.moc"
