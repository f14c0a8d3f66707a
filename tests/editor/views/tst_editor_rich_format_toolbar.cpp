/*
 * Drives the format bar for legacy rich-text files through its own widgets and checks what arrives
 * elsewhere: preferences, the formatting of the editing view, the document's dirty state, and the
 * status texts. The bar is handed just the model, so it and the view meet through shared state and
 * not through each other. Most tests therefore open a document, set preferences or cached
 * completions, build the bar, operate a control, and read the model or view. Tests that look at
 * formatting need a live view; the others work with the vault alone.
 */
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorToolbarLabel.h"
#include "editor/views/EditorToolbarViews.h"
#include "editor/views/RichTextEditor.h"
#include "editor/views/RichTextViewTestSupport.h"
#include "intelligence/IntelligenceTopic.h"
#include "platform/widgets/EditorFonts.h"
#include "support/VaultFixture.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

// Lets ControlSize travel through QVariant as a test-data column, as the breakpoint test does. The
// macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(ControlSize)

namespace {

// Builds numbered completions starting at 1, so a test can tell from the text which entry it got;
// a count of 0 gives an empty list.
QList<ProjectReferenceCompletion> completions(int count)
{
    QList<ProjectReferenceCompletion> list;
    for (int i = 1; i <= count; ++i) {
        ProjectReferenceCompletion completion;
        completion.insertText = u"@char: 人物%1"_s.arg(i);
        list.append(completion);
    }
    return list;
}

// A plain-text document open in the rich-text editor, with its editing view on screen.
struct RichDocument {
    // Declared before the view, so the vault is destroyed after the view that was built on its
    // model.
    VaultFixture vault;
    std::unique_ptr<RichTextNativeView> view;

    // If the document cannot be opened, the view stays null. Tests therefore check document.view
    // before they dereference it.
    explicit RichDocument(const QString &text = u"第一段。"_s)
    {
        if (!vault.openDocument(u"旧稿.txt"_s, text))
            return;
        view = std::make_unique<RichTextNativeView>(vault.model(), true);
        view->show();
    }
};

} // namespace

// The legacy-file format bar: its controls, their sizes at the breakpoint,
// what a change of a setting does to the document, images and references.
class TestEditorRichFormatToolbar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void disabledWithoutAnOpenFile()
    {
        VaultFixture vault;
        EditorRichFormatToolbar bar(vault.model());
        QVERIFY(!bar.isEnabled());
        QVERIFY(!bar.boldButton()->isEnabled());
        QVERIFY(!bar.fontPicker()->isEnabled());
        // The bar already exists when the file is opened, so it has to follow the change by
        // itself; the buttons inside regain their enabled state along with it.
        QVERIFY(vault.openDocument(u"旧稿.txt"_s, u"正文"_s));
        QVERIFY(bar.isEnabled());
        QVERIFY(bar.boldButton()->isEnabled());
    }

    void controlsInOrderWithTheirTexts()
    {
        VaultFixture vault;
        EditorRichFormatToolbar bar(vault.model());
        QStringList families;
        for (int i = 0; i < bar.fontPicker()->count(); ++i)
            families.append(bar.fontPicker()->itemText(i));
        // The order matters: index 0 is expected to be the default family, and index 1 the entry
        // that carries the substitution note.
        QCOMPARE(families, (QStringList{u"Noto Serif CJK SC"_s, u"PingFang SC"_s, u"Heiti SC"_s, u"Kaiti SC"_s,
                                        u"Times New Roman"_s, u"Helvetica Neue"_s}));
        // The default is the CJK serif the set-up installs, chosen in the
        // picker; PingFang SC is another platform's font, and its entry says
        // what shows instead.
        const QString serif = EditorFonts::cjkSerifFamily();
        QCOMPARE(vault.model().preferences().richFontFamily(), serif);
        QCOMPARE(bar.fontPicker()->currentIndex(), 0);
        QCOMPARE(bar.fontPicker()->toolTip(), u"旧文件兼容字体（仅 txt/rtf/rtfd）"_s);
        QVERIFY(bar.fontPicker()->itemData(0, Qt::ToolTipRole).toString().isEmpty());
        // This and the tooltip below hold on a machine without PingFang SC, where the serif stands
        // in for it. The picker still lists the family under its own name.
        QCOMPARE(EditorFonts::displayedFamily(u"PingFang SC"_s), serif);
        QCOMPARE(bar.fontPicker()->itemData(1, Qt::ToolTipRole).toString(),
                 u"本机没有安装 PingFang SC，显示为 "_s + serif);
        QCOMPARE(bar.sizeStepper()->toolTip(), u"旧文件兼容字号"_s);
        QCOMPARE(bar.alignmentPicker()->toolTip(), u"旧文件兼容段落对齐"_s);
        QCOMPARE(bar.lineSpacingStepper()->toolTip(), u"旧文件兼容行距"_s);
        QCOMPARE(bar.indentStepper()->toolTip(), u"旧文件兼容首行缩进"_s);
        QCOMPARE(bar.imageButton()->toolTip(), u"旧文件兼容插入图片"_s);
        QCOMPARE(bar.referenceButton()->toolTip(), u"插入 @pov / @char / @plot / @location 等引用"_s);

        const QList<std::tuple<QPushButton *, QString, QString, QString>> styles{
            {bar.boldButton(), u"bold"_s, u"旧文件兼容加粗"_s, u"editor.rich.bold"_s},
            {bar.italicButton(), u"italic"_s, u"旧文件兼容斜体"_s, u"editor.rich.italic"_s},
            {bar.underlineButton(), u"underline"_s, u"旧文件兼容下划线"_s, u"editor.rich.underline"_s}};
        // These buttons have no text, so the label must reach the user as tooltip and accessible
        // name. They are not checkable: a click is an action and leaves no pressed state behind.
        for (const auto &[button, symbol, label, identifier] : styles) {
            QCOMPARE(button->text(), QString());
            QCOMPARE(button->property("symbol").toString(), symbol);
            QCOMPARE(button->toolTip(), label);
            QCOMPARE(button->accessibleName(), label);
            QCOMPARE(button->objectName(), identifier);
            QVERIFY(!button->isCheckable());
        }

        QStringList segments;
        QStringList symbols;
        // The group ids 0 to 3 run in display order; another test relies on id 1 being the centre
        // button.
        for (int id = 0; id < 4; ++id) {
            segments.append(bar.alignmentGroup()->button(id)->text());
            symbols.append(bar.alignmentGroup()->button(id)->property("symbol").toString());
        }
        QCOMPARE(segments, (QStringList{u"左"_s, u"中"_s, u"右"_s, u"齐"_s}));
        QCOMPARE(symbols,
                 (QStringList{u"text.alignleft"_s, u"text.aligncenter"_s, u"text.alignright"_s, u"text.justify"_s}));
        QCOMPARE(bar.sizeStepper()->valueLabel()->symbol(), u"textformat.size"_s);
        QCOMPARE(bar.lineSpacingStepper()->valueLabel()->symbol(), u"line.3.horizontal"_s);
        QCOMPARE(bar.indentStepper()->valueLabel()->symbol(), u"increase.indent"_s);
    }

    void sizesAtTheBreakpoint_data()
    {
        QTest::addColumn<double>("columnWidth");
        QTest::addColumn<ControlSize>("size");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QString>("imageTitle");
        QTest::addColumn<QString>("referenceTitle");
        QTest::addColumn<int>("padding");
        // The two rows lie on either side of 760: 759.9 gets the narrow widths and untitled
        // buttons, while 760 itself already counts as regular.
        QTest::newRow("759.9 is compact")
            << 759.9 << ControlSize::mini << QList<int>{126, 86, 142, 86, 92} << QString() << QString() << 6;
        QTest::newRow("760 is regular") << 760.0 << ControlSize::small << QList<int>{142, 98, 164, 98, 104} << u"图片"_s
                                        << u"引用"_s << 8;
    }

    void sizesAtTheBreakpoint()
    {
        QFETCH(double, columnWidth);
        QFETCH(ControlSize, size);
        QFETCH(QList<int>, widths);
        QFETCH(QString, imageTitle);
        QFETCH(QString, referenceTitle);
        QFETCH(int, padding);
        VaultFixture vault;
        EditorRichFormatToolbar bar(vault.model());
        // Start from the other side of the breakpoint, so the change is what is tested.
        bar.setMetrics(EditorMetrics{columnWidth < 760 ? 900.0 : 500.0});
        bar.setMetrics(EditorMetrics{columnWidth});
        // The order here must match the widths column: font, size, alignment, line spacing,
        // indent. Comparing whole lists shows the differing position when one control is off.
        const QList<int> actual{bar.fontPicker()->width(), bar.sizeStepper()->width(), bar.alignmentPicker()->width(),
                                bar.lineSpacingStepper()->width(), bar.indentStepper()->width()};
        QCOMPARE(actual, widths);
        QCOMPARE(controlSizeOf(bar.boldButton()), size);
        QCOMPARE(controlSizeOf(bar.fontPicker()), size);
        QCOMPARE(controlSizeOf(bar.imageButton()), size);
        QCOMPARE(bar.imageButton()->text(), imageTitle);
        QCOMPARE(bar.referenceButton()->text(), referenceTitle);
        QCOMPARE(bar.imageButton()->property("symbol").toString(), u"photo"_s);
        QCOMPARE(bar.referenceButton()->property("symbol").toString(), u"tag"_s);
        QCOMPARE(bar.padding(), padding);
        // The padding is checked twice, as the value the bar reports and as the margin its
        // contents really get.
        QCOMPARE(bar.contentsMargins().left(), padding);
    }

    void steppersKeepTheirRangeAndStep_data()
    {
        QTest::addColumn<QString>("stepper");
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("label");
        // Size moves by 1 within 11 to 36, line spacing by 0.1 within 1.0 to 3.0, and indent by 2
        // up to 64. In the rows that start at a limit, start and expected are equal, which the
        // test also uses to tell whether the button is enabled.
        QTest::newRow("size up") << u"size"_s << 14.0 << 1 << 15.0 << u"15"_s;
        QTest::newRow("size stops at 36") << u"size"_s << 36.0 << 1 << 36.0 << u"36"_s;
        QTest::newRow("size stops at 11") << u"size"_s << 11.0 << -1 << 11.0 << u"11"_s;
        // The fraction survives in the value but not in the label: 14.5 + 1 is stored as 15.5 and
        // shown as 15, cut off and not rounded to 16.
        QTest::newRow("fractional size keeps its fraction") << u"size"_s << 14.5 << 1 << 15.5 << u"15"_s;
        QTest::newRow("line spacing in tenths") << u"spacing"_s << 1.5 << 1 << 1.6 << u"1.6"_s;
        QTest::newRow("line spacing stops at 3.0") << u"spacing"_s << 3.0 << 1 << 3.0 << u"3.0"_s;
        QTest::newRow("line spacing stops at 1.0") << u"spacing"_s << 1.0 << -1 << 1.0 << u"1.0"_s;
        QTest::newRow("indent by two") << u"indent"_s << 0.0 << 1 << 2.0 << u"2"_s;
        QTest::newRow("indent stops at 64") << u"indent"_s << 64.0 << 1 << 64.0 << u"64"_s;
        QTest::newRow("fractional indent shows its integer part") << u"indent"_s << 5.5 << -1 << 3.5 << u"3"_s;
    }

    void steppersKeepTheirRangeAndStep()
    {
        QFETCH(QString, stepper);
        QFETCH(double, start);
        QFETCH(int, direction);
        QFETCH(double, expected);
        QFETCH(QString, label);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"旧稿.txt"_s, u"正文"_s));
        PreferencesTopic &preferences = vault.model().preferences();
        // A reference, so the assignment below writes the preference itself and value() later
        // reads what the click stored there. Any stepper name other than size or spacing selects
        // the indent, here and in the choice of control.
        Published<double> &value = stepper == u"size"      ? preferences.richFontSize
                                   : stepper == u"spacing" ? preferences.richLineSpacing
                                                           : preferences.richFirstLineIndent;
        // Set before the bar is built, so the stepper starts out with the value and can disable
        // the button at a limit.
        value = start;
        EditorRichFormatToolbar bar(vault.model());
        ToolbarStepper *control = stepper == u"size"      ? bar.sizeStepper()
                                  : stepper == u"spacing" ? bar.lineSpacingStepper()
                                                          : bar.indentStepper();
        QToolButton *button = direction > 0 ? control->incrementButton() : control->decrementButton();
        // At a limit the button is disabled, for example at 36 going up. The click below then does
        // nothing, and value and label must stay as they were.
        QCOMPARE(button->isEnabled(), start != expected);
        button->click();
        // QCOMPARE compares doubles with a tolerance, so adding a tenth in binary floating point
        // does not upset the 1.6 row.
        QCOMPARE(value(), expected);
        QCOMPARE(control->valueLabel()->text(), label);
    }

    void aStepFormatsTheEditingViewAndMarksTheDocument()
    {
        RichDocument document;
        QVERIFY(document.view);
        EditorTopic &editor = document.vault.editor();
        // The arguments are a start position and a length; 0 and 4 cover the whole text of four
        // characters.
        select(*document.view, 0, 4);
        EditorRichFormatToolbar bar(document.vault.model());
        bar.sizeStepper()->incrementButton()->click();

        QCOMPARE(document.vault.model().preferences().richFontSize(), 15.0);
        QTextCursor cursor(document.view->document());
        // charFormat() describes the character before the cursor, so position 2 reads the second
        // character, well inside the selection.
        cursor.setPosition(2);
        QCOMPARE(cursor.charFormat().fontPointSize(), 15.0);
        // One click has to show up in several places: the preference, the text, the dirty flag,
        // the rich-content flag and two status texts. A change that reaches the text alone would
        // leave the document looking saved.
        QVERIFY(editor.isDirty());
        QVERIFY(editor.richContentChangedSinceSave);
        QCOMPARE(editor.richTextStatus(), u"旧文件兼容已修改"_s);
        QCOMPARE(document.vault.model().shell().statusText(), u"未保存"_s);
    }

    void styleButtonsAndAlignmentApplyToTheView()
    {
        RichDocument document(u"第一段。\n第二段。"_s);
        QVERIFY(document.view);
        // Two characters of the first paragraph are selected. Bold and underline apply to
        // characters, whereas alignment applies to the paragraph that holds them.
        select(*document.view, 0, 2);
        EditorRichFormatToolbar bar(document.vault.model());

        bar.boldButton()->click();
        bar.underlineButton()->click();
        QTextCursor cursor(document.view->document());
        // Position 1 reads the first character, which must carry both styles: the second click may
        // not undo the first.
        cursor.setPosition(1);
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
        QVERIFY(cursor.charFormat().fontUnderline());

        bar.alignmentGroup()->button(1)->click();
        QCOMPARE(document.vault.model().preferences().richTextAlignment(), RichTextAlignment::center);
        // The mask drops the vertical alignment bits, so the comparison looks at the horizontal
        // part alone.
        QCOMPARE(document.view->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);
        // Only the paragraph the selection touches.
        QVERIFY(document.view->document()->lastBlock().blockFormat().alignment() != Qt::AlignHCenter);
    }

    void aChangeWithoutSelectionStillReportsTheDocument()
    {
        RichDocument document;
        QVERIFY(document.view);
        // Length 0 puts a bare caret at position 3 with nothing selected. The click must still
        // mark the document as modified.
        select(*document.view, 3, 0);
        EditorRichFormatToolbar bar(document.vault.model());
        bar.italicButton()->click();
        QVERIFY(document.vault.editor().isDirty());
        QCOMPARE(document.vault.editor().richTextStatus(), u"旧文件兼容已修改"_s);
    }

    void theSelectedFamilyAgainChangesNothing()
    {
        RichDocument document;
        QVERIFY(document.view);
        // Written before the bar exists, so the picker takes the family over as its starting state
        // and no change is applied to the document.
        document.vault.model().preferences().richFontFamily = u"Heiti SC"_s;
        EditorRichFormatToolbar bar(document.vault.model());
        QCOMPARE(bar.fontPicker()->currentText(), u"Heiti SC"_s);
        bar.fontPicker()->setCurrentText(u"Heiti SC"_s);
        // The combo box sends no signal when its current text is set again, so the signal is
        // emitted by hand to reach the handler with an unchanged family.
        Q_EMIT bar.fontPicker()->currentTextChanged(u"Heiti SC"_s);
        // An equal value written elsewhere is announced too, but applies nothing.
        document.vault.model().preferences().richFontFamily = u"Heiti SC"_s;
        QVERIFY(!document.vault.editor().isDirty());

        // The counterpart to the checks above: a different family does reach the preference and
        // marks the document, so the earlier silence is not due to a picker that is not connected.
        bar.fontPicker()->setCurrentText(u"Kaiti SC"_s);
        QCOMPARE(document.vault.model().preferences().richFontFamily(), u"Kaiti SC"_s);
        QVERIFY(document.vault.editor().isDirty());
    }

    void cancelledImagePickerChangesNothing()
    {
        RichDocument document;
        QVERIFY(document.view);
        // The answer has to be in place before the click that asks for a file; nullopt plays the
        // cancelled dialog.
        document.vault.prompt().answerOpen(std::nullopt);
        EditorRichFormatToolbar bar(document.vault.model());
        bar.imageButton()->click();
        QVERIFY(!document.vault.editor().isDirty());
        QCOMPARE(document.view->toPlainText(), u"第一段。"_s);
    }

    void referenceMenuOffersTheFirstSixteen_data()
    {
        QTest::addColumn<int>("cached");
        QTest::addColumn<QStringList>("entries");
        // An empty cache still yields one entry, a placeholder that says there are no candidates.
        // The test expects it to be disabled so that it cannot be picked.
        QTest::newRow("none") << 0 << QStringList{u"暂无 Story Bible 或标签候选"_s};
        QTest::newRow("three") << 3 << QStringList{u"@char: 人物1"_s, u"@char: 人物2"_s, u"@char: 人物3"_s};
        QStringList sixteen;
        for (int i = 1; i <= 16; ++i)
            sixteen.append(u"@char: 人物%1"_s.arg(i));
        // Twenty cached completions must be cut to the first sixteen, with their order kept.
        QTest::newRow("twenty") << 20 << sixteen;
    }

    void referenceMenuOffersTheFirstSixteen()
    {
        QFETCH(int, cached);
        QFETCH(QStringList, entries);
        VaultFixture vault;
        vault.model().intelligence().referenceCompletionCache = completions(cached);
        EditorRichFormatToolbar bar(vault.model());
        // Stands in for opening the menu, so its entries can be read without a popup on screen.
        Q_EMIT bar.referenceMenu()->aboutToShow();
        QStringList shown;
        for (QAction *action : bar.referenceMenu()->actions())
            shown.append(action->text());
        QCOMPARE(shown, entries);
        QCOMPARE(bar.referenceMenu()->actions().first()->isEnabled(), cached > 0);
    }

    void pickingAReferenceInsertsAtTheSelection()
    {
        RichDocument document;
        QVERIFY(document.view);
        document.vault.model().intelligence().referenceCompletionCache = completions(2);
        // Selects the one character at position 2. The insertion replaces it, so the third
        // character is missing from the expected text while the full stop after it remains.
        select(*document.view, 2, 1);
        EditorRichFormatToolbar bar(document.vault.model());
        Q_EMIT bar.referenceMenu()->aboutToShow();
        // Index 1 is the second completion, which shows that the picked entry is inserted and not
        // simply the first.
        bar.referenceMenu()->actions().at(1)->trigger();
        QCOMPARE(document.view->toPlainText(), u"第一@char: 人物2。"_s);
        QCOMPARE(document.vault.model().shell().statusText(), u"已插入引用：@char: 人物2"_s);
        QVERIFY(document.vault.editor().isDirty());
    }

    void pickingAReferenceWithoutAViewDoesNothing()
    {
        VaultFixture vault;
        // The document is opened through the vault alone, with no RichTextNativeView, so there is
        // no selection to insert at.
        QVERIFY(vault.openDocument(u"旧稿.txt"_s, u"正文"_s));
        vault.model().intelligence().referenceCompletionCache = completions(1);
        EditorRichFormatToolbar bar(vault.model());
        Q_EMIT bar.referenceMenu()->aboutToShow();
        // Taken after the menu is filled and right before the pick, so the comparison below covers
        // the pick alone.
        const QString status = vault.model().shell().statusText();
        bar.referenceMenu()->actions().at(0)->trigger();
        // Nothing was inserted, so nothing is reported.
        QCOMPARE(vault.model().shell().statusText(), status);
        QVERIFY(!vault.editor().isDirty());
        // The bridge must still return the text as it was opened, even with no view on screen.
        QCOMPARE(vault.editor().richTextBridge.plainText(), u"正文"_s);
    }
};

// Supplies main() and runs the private slots; a slot whose name ends in _data feeds its rows to
// the test of the same name. The .moc include below is needed for the Q_OBJECT class defined in
// this source file.
QTEST_MAIN(TestEditorRichFormatToolbar)
#include "tst_editor_rich_format_toolbar.moc"
