/*
 * Tests EditorView, the centre column, from its pure layout arithmetic up to a shown widget tree.
 * The first tests call static functions with plain numbers; the later ones build a view on the
 * model of a VaultFixture, change the topics or click the view, and check which header, toolbar,
 * surface or board shows. Most results are read straight after the change, because the view
 * follows its topics synchronously; the completion cache is built on a thread pool and is
 * therefore polled.
 */
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ChapterActionBar.h"
#include "editor/views/EditorStatusRow.h"
#include "editor/views/EditorToolbarViews.h"
#include "editor/views/EditorView.h"
#include "editor/views/EditorWorkSurfaceView.h"
#include "editor/views/RichTextEditor.h"
#include "intelligence/IntelligenceTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "settings/NovelSettingsTopic.h"
#include "support/VaultFixture.h"
#include "typst/TypstTopic.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

// The badge table has a column of this type, and QTest carries column values by their meta type.
Q_DECLARE_METATYPE(ToneColor)

namespace {

using Arrangement = EditorColumnLayout::HeaderArrangement;

} // namespace

// The centre column: the header, its width-dependent arrangement, the slots and the Threadboard.
class TestEditorView : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the application object. Shared OpenGL contexts
    // have to be requested by then, since setting the attribute later has no effect. The function
    // is public and static because it is called without a test object.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void columnValuesAtTheBreakpoint_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("rowSpacing");
        QTest::addColumn<int>("horizontalPadding");
        QTest::addColumn<int>("verticalPadding");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("picker");
        QTest::addColumn<bool>("mini");
        QTest::addColumn<bool>("titles");
        QTest::addColumn<int>("barPadding");
        // There are two sets of values and nothing in between. The row for 320 repeats the values
        // of 759.9, so sizes do not shrink further below the breakpoint.
        QTest::newRow("759.9 is compact") << 759.9 << true << 7 << 10 << 8 << 28 << 186 << true << false << 6;
        QTest::newRow("760 is regular") << 760.0 << false << 8 << 14 << 10 << 32 << 216 << false << true << 8;
        QTest::newRow("narrow") << 320.0 << true << 7 << 10 << 8 << 28 << 186 << true << false << 6;
    }

    void columnValuesAtTheBreakpoint()
    {
        QFETCH(qreal, width);
        const EditorColumnLayout layout = EditorColumnLayout::forMetrics(NORVELLEEditorMetrics{width});
        QTEST(layout.compact, "compact");
        QTEST(layout.rowSpacing, "rowSpacing");
        QTEST(layout.horizontalPadding, "horizontalPadding");
        QTEST(layout.verticalPadding, "verticalPadding");
        QTEST(layout.iconTileSize, "tile");
        QTEST(layout.pickerWidth, "picker");
        // The control size goes into the table as a bool, so its enum needs no meta type.
        QTEST(layout.controlSize == EditorColumnLayout::ControlSize::mini, "mini");
        QTEST(layout.buttonTitles, "titles");
        QTEST(layout.chapterBarPadding, "barPadding");
        // The scale is the symbol's size divided by the tile's: 15 in a tile of 28 when compact,
        // 17 in a tile of 32 when regular.
        QCOMPARE(layout.iconSymbolScale, layout.compact ? 15.0 / 28.0 : 17.0 / 32.0);
    }

    void headerRowFitsExactly_data()
    {
        QTest::addColumn<int>("threadboard");
        QTest::addColumn<int>("available");
        QTest::addColumn<Arrangement>("arrangement");
        // 32 + 200 + 216 + 80 + 150 = 678, plus 10 between six items (the flexible space is one).
        QTest::newRow("exactly one row") << 0 << 678 + 50 << Arrangement::oneRow;
        QTest::newRow("one short") << 0 << 678 + 49 << Arrangement::twoRows;
        // The button adds its own 100 and one more gap: 778 + 6 × 10 = 838 fits and 837 does not.
        // In the rows above a width of 0 stands for no button and costs no gap, which is why five
        // gaps are enough there.
        QTest::newRow("with Threadboard, exactly") << 100 << 778 + 60 << Arrangement::oneRow;
        QTest::newRow("with Threadboard, one short") << 100 << 778 + 59 << Arrangement::twoRows;
    }

    void headerRowFitsExactly()
    {
        QFETCH(int, threadboard);
        QFETCH(int, available);
        // The widths are given as numbers and not measured from widgets, so the boundary is exact
        // to the pixel whatever the font.
        EditorColumnLayout::HeaderWidths widths;
        widths.iconTile = 32;
        widths.titleBlock = 200;
        widths.threadboardButton = threadboard;
        widths.picker = 216;
        widths.badge = 80;
        widths.saveGroup = 150;
        QTEST(EditorColumnLayout::headerArrangement(widths, available), "arrangement");
    }

    void headerTexts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("fromFolder");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("nothing open") << QString() << false << u"未打开文件"_s
                                      << u"从左侧选择一个文件，或先新开一章。"_s;
        QTest::newRow("a Markdown note") << u"资料/笔记.md"_s << false << u"笔记.md"_s
                                         << u"Markdown 写作 · 资料/笔记.md"_s;
        QTest::newRow("a text file") << u"旧稿.txt"_s << false << u"旧稿.txt"_s << u"旧文件兼容 · 旧稿.txt"_s;
        // A chapter opened from the sidebar returns to its volume folder's board too.
        QTest::newRow("a chapter") << u"01_正文卷/第1章_开端.md"_s << false << u"01_正文卷 > 第1章 · 开端"_s
                                   << u"正文 · 01_正文卷/第1章_开端.md"_s;
        QTest::newRow("a chapter from its folder's board")
            << u"01_正文卷/第1章_开端.md"_s << true << u"01_正文卷 > 第1章 · 开端"_s
            << u"正文 · 01_正文卷/第1章_开端.md"_s;
    }

    void headerTexts()
    {
        QFETCH(QString, file);
        QFETCH(bool, fromFolder);
        VaultFixture vault;
        // The view is shown before the file is opened, so its labels must follow the change and
        // not just start out right.
        EditorView view(vault.model());
        view.resize(1100, 700);
        view.show();
        if (!file.isEmpty()) {
            vault.writeText(file, u"正文"_s);
            if (fromFolder)
                vault.chapters().openContainer(vault.path(u"01_正文卷"_s));
            // The second argument is the folder to return to. It is empty for a file opened from
            // the sidebar, and a chapter in a volume folder must still end up with a folder to
            // return to.
            QVERIFY(vault.editor().openFile(vault.path(file), fromFolder ? vault.path(u"01_正文卷"_s) : QString()));
        }
        QTEST(EditorView::headerTitle(vault.model()), "title");
        QTEST(EditorView::headerSubtitle(vault.model()), "subtitle");
        // The labels may shorten their text in the middle, so the comparison uses fullText and
        // does not depend on the width of the header.
        QTEST(static_cast<MiddleElidedLabel *>(view.titleLabel())->fullText(), "title");
        QTEST(static_cast<MiddleElidedLabel *>(view.subtitleLabel())->fullText(), "subtitle");
        const bool board = !vault.chapters().editorReturnContainerURL().isEmpty();
        // Of the files in the table, just the chapter in 01_正文卷 has a board; the note, the text
        // file and the empty name must leave the button hidden.
        QCOMPARE(board, file.startsWith(u"01_正文卷/"_s));
        QCOMPARE(view.threadboardButton()->isVisible(), board);
        if (board) {
            QCOMPARE(view.threadboardButton()->toolTip(), u"回到 01_正文卷 的 Threadboard（章节工程板）"_s);
            // Back to the board: the whole column gives way to the folder's Threadboard.
            view.threadboardButton()->click();
            // The workspace pointer is checked first, because a failed QVERIFY leaves the test
            // before the next lines use the pointer.
            QVERIFY(view.containerWorkspace());
            QVERIFY(view.containerWorkspace()->isVisible());
            QVERIFY(!view.editorColumn()->isVisible());
            QCOMPARE(view.containerWorkspace()->titleLabel()->text(), u"01_正文卷"_s);
        }
        // Save and save-as stay enabled; with nothing open the save says so.
        QVERIFY(view.saveButton()->isEnabled() && view.saveAsButton()->isEnabled());
        if (file.isEmpty()) {
            // With no file open the click must not ask for a name; it leaves a message in the
            // shell's status text.
            view.saveButton()->click();
            QCOMPARE(vault.model().shell().statusText(), u"没有打开文件"_s);
        }
    }

    void statusBadge_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<ToneColor>("tint");
        QTest::newRow("nothing open") << QString() << false << false << u"未打开文件"_s << u"doc.badge.questionmark"_s
                                      << ToneColor::secondary;
        QTest::newRow("unsaved Typst") << u"书.typ"_s << true << false << u"未保存"_s
                                       << u"exclamationmark.circle.fill"_s << ToneColor::orange;
        // For a saved Typst document the badge shows the compile status itself, so the body
        // publishes this text after the save.
        QTest::newRow("saved Typst") << u"书.typ"_s << true << true << u"书籍预览未生成"_s << u"doc.richtext"_s
                                     << ToneColor::blue;
        QTest::newRow("saved Markdown") << u"笔记.md"_s << true << true << u"Markdown 写作已保存"_s
                                        << u"checkmark.circle.fill"_s << ToneColor::secondary;
    }

    void statusBadge()
    {
        QFETCH(QString, file);
        QFETCH(bool, edit);
        QFETCH(bool, save);
        VaultFixture vault;
        // With the manual trigger, saving the Typst document does not start a compile that could
        // replace the status this test sets.
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        EditorView view(vault.model());
        view.show();
        if (!file.isEmpty())
            QVERIFY(vault.openDocument(file, u"正文"_s));
        // The order is open, edit, save: the edit makes the document unsaved and the save clears
        // that again, so the two flags choose which state the badge sees.
        if (edit)
            vault.editor().editorSourceTextDidChange(u"正文，改过"_s);
        if (save)
            vault.editor().saveCurrentFile();
        if (file.endsWith(u".typ"_s) && save)
            vault.model().typst().typstCompileStatus = u"书籍预览未生成"_s;
        // The badge is checked twice, as the value of the static function and as shown in the
        // view. The symbol is compared in the value alone.
        const EditorView::StatusBadge badge = EditorView::statusBadge(vault.model());
        QTEST(badge.text, "text");
        QTEST(badge.symbol, "symbol");
        QTEST(badge.tint, "tint");
        QTEST(view.statusBadgeView()->text(), "text");
        QTEST(view.statusBadgeView()->tint(), "tint");
    }

    void controlsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        // A widget's width is a whole number, so 759 is the widest compact column here, where the
        // layout test can use 759.9.
        QTest::newRow("759") << 759 << true;
        QTest::newRow("760") << 760 << false;
    }

    void controlsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        VaultFixture vault;
        EditorView view(vault.model());
        view.resize(width, 600);
        view.show();
        QCOMPARE(view.metrics().width, qreal(width));
        QCOMPARE(view.metrics().isCompact(), compact);
        // The view takes its metrics from its own width and must hand the same width on to the
        // work surface.
        QCOMPARE(view.workSurface()->metrics().width, qreal(width));
        QCOMPARE(view.modePicker()->width(), compact ? 186 : 216);
        QCOMPARE(view.saveButton()->property("controlSize").toString(), compact ? u"mini"_s : u"small"_s);
        QCOMPARE(view.modePicker()->property("controlSize").toString(), compact ? u"mini"_s : u"small"_s);
        QCOMPARE(view.iconTile()->tileSize(), compact ? 28 : 32);
        // Whether the header fits one row at 760 depends on the measured texts, so both
        // arrangements are accepted. Titles go with one row in a regular column; two rows always
        // mean icons only.
        if (view.headerArrangement() == Arrangement::oneRow)
            QCOMPARE(view.saveButton()->property("showsTitle").toBool(), !compact);
        else
            QVERIFY(!view.saveButton()->property("showsTitle").toBool());
        // The name for assistive tools stays in place when the button shows no title.
        QCOMPARE(view.saveAsButton()->accessibleName(), u"另存为"_s);
        QCOMPARE(view.writeSegment()->accessibleName(), u"编辑模式：写作"_s);
        QCOMPARE(view.previewSegment()->objectName(), u"editor.mode.展示"_s);
    }

    // A regular column too narrow for the one-row header takes two rows, icons only.
    void longTitleTakesTwoRowsWithIconsOnly()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(
            u"资料/一个非常非常长的资料文件名字用来撑满标题栏看看会怎么样吧还要更长一些才行.md"_s, u"正文"_s));
        EditorView view(vault.model());
        // A width of 2400 has room for the long title, which gives a one-row state to compare the
        // narrow one with.
        view.resize(2400, 600);
        view.show();
        QCOMPARE(view.headerArrangement(), Arrangement::oneRow);
        QVERIFY(view.saveButton()->property("showsTitle").toBool());
        QCOMPARE(view.saveButton()->text(), u"保存"_s);
        view.resize(800, 600);
        // At 800 the column is still regular, so the second row comes from the length of the title
        // and not from the breakpoint.
        QVERIFY(!view.metrics().isCompact());
        QCOMPARE(view.headerArrangement(), Arrangement::twoRows);
        QVERIFY(!view.saveButton()->property("showsTitle").toBool());
        QVERIFY(view.statusBadgeView()->isVisible());
        QVERIFY(view.saveButton()->isVisible());
        // Widening again must restore one row; the arrangement follows the present width and not
        // the one before it.
        view.resize(2400, 600);
        QCOMPARE(view.headerArrangement(), Arrangement::oneRow);
    }

    // The switch writes the mode; the published text then holds what was typed.
    void writePreviewSwitch()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"笔记.md"_s, u"开端"_s));
        EditorView view(vault.model());
        view.resize(1000, 600);
        view.show();
        EditorTopic &editor = vault.editor();
        QVERIFY(view.writeSegment()->isChecked());
        // Inserts after the two characters of 开端. Nothing flushes the live text here, so the
        // published text can hold 续写 only if the click on the preview segment publishes it.
        QVERIFY(editor.applyLiveEditorPatch(2, 2, u"续写"_s));
        view.previewSegment()->click();
        QCOMPARE(editor.editorMode(), RichEditorMode::preview);
        QCOMPARE(editor.editorText(), u"开端续写"_s);
        // The working state of the session keeps the mode as the text 展示, which must change
        // together with the enum.
        QCOMPARE(editor.editorSessionWorkingState.editorMode, u"展示"_s);
        QCOMPARE(view.workSurface()->surface(), EditorSurface::markdownPreview);
        // The other direction: a mode written to the topic moves the switch without a click.
        editor.editorMode = RichEditorMode::edit;
        QVERIFY(view.writeSegment()->isChecked());
    }

    // A renderer forced onto a file of another kind shows its preview even
    // in edit mode; "写作" still leads back to the writing surface.
    void writeSegmentLeavesAForcedPreview_data()
    {
        // The enums travel through the table as ints and are cast back in the body, so this test
        // needs no further meta types.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("renderer");
        QTest::addColumn<int>("writing");
        QTest::newRow("book preview of a Markdown file")
            << u"笔记.md"_s << int(EditorPreviewRenderer::typst) << int(EditorSurface::sourceEditor);
        QTest::newRow("Markdown preview of a Typst file")
            << u"书.typ"_s << int(EditorPreviewRenderer::markdown) << int(EditorSurface::sourceEditor);
        // A text file is written in the rich text editor, while Markdown and Typst files are
        // written in the source editor, so the expected surface differs by file.
        QTest::newRow("book preview of a text file")
            << u"旧稿.txt"_s << int(EditorPreviewRenderer::typst) << int(EditorSurface::richTextEditor);
    }
    void writeSegmentLeavesAForcedPreview()
    {
        QFETCH(QString, file);
        QFETCH(int, renderer);
        QFETCH(int, writing);
        VaultFixture vault;
        QVERIFY(vault.openDocument(file, u"开端"_s));
        EditorView view(vault.model());
        view.resize(1000, 600);
        view.show();
        EditorTopic &editor = vault.editor();
        vault.model().typst().setEditorPreviewRenderer(EditorPreviewRenderer(renderer));
        // The forced renderer alone already takes the writing surface away, before any segment is
        // clicked.
        QVERIFY(view.workSurface()->surface() != EditorSurface(writing));
        // Preview is clicked first so that the click on the write segment is a change of mode.
        view.previewSegment()->click();
        view.writeSegment()->click();
        QCOMPARE(editor.editorMode(), RichEditorMode::edit);
        QCOMPARE(view.workSurface()->surface(), EditorSurface(writing));
        // The write segment also resets the override to automatic. If the override stayed, edit
        // mode would go on showing the preview.
        QCOMPARE(editor.editorPreviewRendererOverride(), EditorPreviewRenderer::automatic);
        QCOMPARE(editor.currentEditorPlainText(), u"开端"_s);
    }

    // Unsaved and saved again: the header keeps its arrangement.
    void headerKeepsItsArrangementAcrossSaveStates()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"资料/一个相当长的资料文件名字用来撑满标题栏.md"_s, u"开端"_s));
        // A first view on the same model serves to find the width; the checks run on a second one
        // built at that width.
        EditorView probe(vault.model());
        EditorTopic &editor = vault.editor();
        // The widest column in which the saved header no longer fits one
        // row; "未保存" is the shorter badge and would.
        probe.resize(2400, 600);
        probe.show();
        int width = 2400;
        // Shrinks the probe one pixel at a time until the header breaks. The width is lowered
        // before the resize, so it ends as the first two-row width: if 1001 is the last that fits,
        // the loop stops at 1000.
        while (width > 760 && probe.headerArrangement() == Arrangement::oneRow)
            probe.resize(--width, 600);
        // Ending above 760 proves that the header broke for lack of room while the column was
        // still regular.
        QVERIFY(width > 760);
        EditorView view(vault.model());
        view.resize(width, 600);
        view.show();
        const Arrangement saved = view.headerArrangement();
        QCOMPARE(saved, Arrangement::twoRows);
        for (int round = 0; round < 2; ++round) {
            editor.editorSourceTextDidChange(u"开端，雨"_s);
            QVERIFY(editor.isDirty());
            // The unsaved badge is shorter and would fit one row at this width. The header must
            // stay on two rows, or it would jump with each edit and save.
            QCOMPARE(view.headerArrangement(), saved);
            editor.saveCurrentFile();
            QVERIFY(!editor.isDirty());
            QCOMPARE(view.headerArrangement(), saved);
            // Restores and saves the first text, so that the edit in the next round differs from
            // the saved text again.
            editor.editorSourceTextDidChange(u"开端"_s);
            editor.saveCurrentFile();
        }
    }

    // The shortcuts save once from inside the editing surface too.
    void saveShortcutsFromTheEditor()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"旧稿.txt"_s, u"开端"_s));
        EditorView view(vault.model());
        view.resize(1000, 600);
        view.show();
        // Shortcuts are delivered in the active window, and the focus set below needs it too.
        QApplication::setActiveWindow(&view);
        RichTextNativeView *editor = view.workSurface()->richTextEditor();
        editor->setFocus();
        // Moves the cursor to the end of the document, so the typed letters follow 开端 and the file
        // must read 开端ab.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, u"ab"_s);
        QVERIFY(vault.editor().isDirty());
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(vault.read(u"旧稿.txt"_s), u"开端ab"_s.toUtf8());
        QVERIFY(!vault.editor().isDirty());
        // The text in the editor is unchanged by the shortcut: no stray letter from Ctrl+S was
        // typed into it.
        QCOMPARE(editor->toPlainText(), u"开端ab"_s);

        // An empty answer is a save dialog that was cancelled. It is queued before the keys are
        // sent, and one question in total shows that the shortcut fired once and not twice.
        vault.prompt().answerSave(std::nullopt);
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(vault.prompt().asked().size(), 1);
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
    }

    void toolbarSlotsFollowTheRenderer()
    {
        VaultFixture vault;
        EditorView view(vault.model());
        view.resize(1000, 600);
        // Plain widgets are enough here, because the test is about which slot shows and not about
        // what is in it.
        auto *source = new QWidget;
        auto *rich = new QWidget;
        view.setSourceToolbar(source);
        view.setRichFormatToolbar(rich);
        view.show();
        // No document, automatic renderer, writing: the rich format toolbar.
        QVERIFY(rich->isVisible());
        QVERIFY(!source->isVisible());
        // In preview neither toolbar shows. The mode goes back to edit before a document is
        // opened, so the source toolbar then appears because of the Markdown file.
        vault.editor().editorMode = RichEditorMode::preview;
        QVERIFY(!rich->isVisible());
        QVERIFY(!source->isVisible());
        vault.editor().editorMode = RichEditorMode::edit;
        QVERIFY(vault.openDocument(u"笔记.md"_s, u"正文"_s));
        QVERIFY(source->isVisible());
        QVERIFY(!rich->isVisible());
        // The chapter action bar shows only while the chapter's workflow is available.
        auto *bar = new QWidget;
        view.setChapterActionBar(bar);
        QVERIFY(!view.chapterActionBarSlot()->isVisible());
        // Starts from the unavailable snapshot and changes a single flag, so the slot's visibility
        // can depend on isAvailable alone.
        ChapterWorkflowSnapshot snapshot = ChapterWorkflowSnapshot::unavailable();
        snapshot.isAvailable = true;
        vault.chapters().editorChapterWorkflowSnapshot = snapshot;
        QVERIFY(view.chapterActionBarSlot()->isVisible());
        QVERIFY(view.chapterActionBarSlot()->minimumHeight() >= 34);
        QVERIFY(view.statusRow()->isVisible());
        QVERIFY(view.statusRow()->minimumHeight() >= 22);
    }

    // The column's own bars: the chapter's action bar in its slot, the source
    // toolbar for a Markdown document, the format toolbar for a text file while
    // writing; all three follow the column's width.
    void theColumnPlacesItsBars_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("759") << 759;
        QTest::newRow("760") << 760;
    }
    void theColumnPlacesItsBars()
    {
        QFETCH(int, width);
        VaultFixture vault;
        EditorView view(vault.model());
        view.resize(width, 600);
        view.show();
        // qobject_cast gives null for a widget of another class, so the checks below test the type
        // of the bars as well as their presence before they are used.
        auto *source = qobject_cast<EditorSourceToolbar *>(view.sourceToolbar());
        auto *format = qobject_cast<EditorRichFormatToolbar *>(view.richFormatToolbar());
        auto *chapterBar = view.chapterActionBarSlot()->findChild<ChapterActionBar *>();
        QVERIFY(source);
        QVERIFY(format);
        QVERIFY(chapterBar);
        // With no document open the source toolbar is hidden, and it must have the column's width
        // even so; otherwise it would appear with the wrong arrangement.
        QCOMPARE(source->metrics().width, qreal(width));
        QCOMPARE(format->metrics().width, qreal(width));

        QVERIFY(vault.openDocument(u"笔记.md"_s, u"正文"_s));
        QVERIFY(source->isVisible());
        QVERIFY(!format->isVisible());
        // Opening a text file after the Markdown file swaps the two toolbars in place, without a
        // new view.
        QVERIFY(vault.openDocument(u"便签.txt"_s, u"正文"_s));
        QVERIFY(format->isVisible());
        QVERIFY(!source->isVisible());
        vault.editor().editorMode = RichEditorMode::preview;
        QVERIFY(!format->isVisible());
    }

    // A board that covers the column lets its document go without making
    // the surface of no document (the rich-text editor); that surface is
    // made once the column shows again.
    void aBoardMakesNoSurfaceForTheColumnItCovers()
    {
        VaultFixture vault;
        vault.model().typst().setEditorPreviewRenderer(EditorPreviewRenderer::markdown);
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"开端"_s));
        EditorView view(vault.model());
        view.resize(1000, 600);
        view.show();
        EditorWorkSurfaceView *surface = view.workSurface();
        QCOMPARE(surface->surface(), EditorSurface::sourceEditor);
        // The rich text editor is made on first use, so a view that has shown nothing but the
        // source editor must not have one yet.
        QVERIFY(!surface->richTextEditor());

        vault.chapters().openContainer(vault.path(u"01_正文卷"_s));
        QVERIFY(view.containerWorkspace()->isVisible());
        // Opening the folder lets go of the document, which would call for the surface of no
        // document if the column were still showing.
        QVERIFY(vault.editor().selectedURL().isEmpty());
        QVERIFY(!surface->richTextEditor());
        // Searches the whole widget tree as well, so an editor that was made but not handed out by
        // the accessor would be found.
        QVERIFY(!view.findChild<RichTextNativeView *>());

        // Clearing the selected folder uncovers the column. There is still no document, so the
        // rich text editor is made now and becomes the visible surface.
        vault.chapters().selectedContainerURL = QString();
        QVERIFY(view.editorColumn()->isVisible());
        QCOMPARE(surface->surface(), EditorSurface::richTextEditor);
        QVERIFY(surface->richTextEditor());
        QCOMPARE(surface->surfaceWidget(), surface->richTextEditor());
        QVERIFY(surface->richTextEditor()->isVisible());
    }

    // The completion cache is rebuilt when the column shows and when its
    // sources change, never when nothing behind its signature moved.
    void referenceCompletionsFollowTheirSources()
    {
        VaultFixture vault;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        EditorView view(vault.model());
        view.show();
        // Built on the pool, taken back on the main thread.
        QTRY_COMPARE(intelligence.referenceCompletionCacheSignature, intelligence.referenceCompletionSignature());
        // Kept to show later that the changed settings led to a new signature.
        const QString first = intelligence.referenceCompletionCacheSignature;

        // Off to a folder's board and back, nothing changed: the cache stays.
        ProjectReferenceCompletion marker;
        marker.keyword = u"标记"_s;
        // Puts a marker into the finished cache without touching its signature. A rebuild would
        // replace the marker, so its survival shows that none took place.
        intelligence.referenceCompletionCache = {marker};
        vault.makeFolder(u"01_正文卷"_s);
        vault.chapters().openContainer(vault.path(u"01_正文卷"_s));
        QVERIFY(view.containerWorkspace()->isVisible());
        vault.chapters().selectedContainerURL = QString();
        QVERIFY(view.editorColumn()->isVisible());
        // An empty build signature rules out a build that is still running. Without this check the
        // marker might survive just because the result had not arrived yet.
        QVERIFY(intelligence.referenceCompletionBuildSignature.isEmpty()); // no build under way
        QCOMPARE(intelligence.referenceCompletionCache.size(), 1);
        QCOMPARE(intelligence.referenceCompletionCache.first().keyword, u"标记"_s);

        // A change of the novel settings raises the revision: rebuilt.
        NovelSettingsStore settings = vault.model().novelSettings().novelSettings();
        NovelSettingItem item;
        item.id = u"c1"_s;
        item.kind = NovelSettingKind::characters;
        item.title = u"林雨"_s;
        settings.items.append(item);
        // The store was taken as a copy, so the added item reaches the topic only through this
        // assignment, which publishes the change and sets off the rebuild.
        vault.model().novelSettings().novelSettings = settings;
        // The rebuild is finished when the signature of the cache has moved on from the first one;
        // after that the marker is gone and the new character comes first.
        QTRY_VERIFY(intelligence.referenceCompletionCacheSignature != first);
        QVERIFY(!intelligence.referenceCompletionCache.isEmpty());
        QCOMPARE(intelligence.referenceCompletionCache.first().target, u"林雨"_s);
    }
};

QTEST_MAIN(TestEditorView)
#include "tst_editor_view.moc"
