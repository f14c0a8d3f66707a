/*
 * Drives a real MainWindow over a vault fixture with simulated clicks and keys, then checks the
 * widgets, the editor model and the file on disk against each other. One path starts the web
 * engine late and waits until the first preview holds rendered text. The other goes from a click
 * in the file tree through the source editor page into the model, and from there to disk with
 * Ctrl+S. The page works asynchronously, so steps that depend on it poll up to kPageWait before
 * the next input is sent.
 */
#include <QApplication>
#include <QToolButton>
#include <QTest>
#include <QTreeView>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorBridge.h"
#include "editor/views/EditorStatusRow.h"
#include "editor/views/EditorView.h"
#include "editor/views/EditorWorkSurfaceView.h"
#include "editor/views/MarkdownPreviewPane.h"
#include "editor/views/RichTextEditor.h"
#include "editor/views/SourceEditorPageTestSupport.h"
#include "editor/views/SourceTextEditorView.h"
#include "platform/widgets/SafeWebView.h"
#include "platform/widgets/WebEngineStart.h"
#include "support/VaultFixture.h"
#include "typst/views/TypstPreviewPane.h"
#include "ui/MainWindow.h"
#include "ui/shell/ContentView.h"
#include "vault/VaultTopic.h"
#include "vault/views/FileTreeModel.h"
#include "vault/views/FileTreeSidebar.h"

using namespace Qt::StringLiterals;

// A writer's day in the centre column: a chapter opened from the sidebar,
// written in, saved with the shortcut.
class TestEditorColumnFlow : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it constructs the application object. Custom web schemes and
    // the shared OpenGL attribute must both be in place by then, so neither line can move into an
    // ordinary init slot.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    // The first "预览" of a session shows the rendered text, also when the
    // web engine starts only after the window came up.
    void firstPreviewRenders()
    {
        VaultFixture vault;
        const QString chapter = u"01_正文卷/第1章_开端.md"_s;
        QVERIFY(vault.openDocument(chapter, u"# 开端\n\n雨夜里，他推开了门。"_s));
        // The hold has to come before the window is built, and the release needs the finished
        // window as its argument. This order produces the late start that the test is about.
        WebEngineStart::hold();
        MainWindow window(vault.model());
        window.resize(1200, 800);
        window.show();
        WebEngineStart::releaseAfterFirstFrame(&window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *editorView = window.contentView()->findChild<EditorView *>();
        QVERIFY(editorView);
        editorView->previewSegment()->click();
        EditorWorkSurfaceView *surface = editorView->workSurface();
        QCOMPARE(surface->surface(), EditorSurface::markdownPreview);
        // The surface kind switches at once on the click, but the pane may still be null then.
        // Waiting for the pointer first makes the cast and the calls below valid.
        QVERIFY(QTest::qWaitFor([&] { return surface->markdownPreview() != nullptr; }, kPageWait));
        auto *pane = static_cast<MarkdownPreviewPane *>(surface->markdownPreview());
        QVERIFY(QTest::qWaitFor([&] { return pane->isVisible(); }, kPageWait));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return evaluate(*pane->webView(), u"document.body ? document.body.innerText : ''"_s)
                    .toString()
                    .contains(u"雨夜里，他推开了门。"_s);
            },
            kPageWait));
        // The body text can be read from a page whose view is hidden or squeezed to nothing, so
        // visibility and a size above 100 by 100 are checked separately.
        QVERIFY(pane->webView()->isVisible());
        QVERIFY(pane->webView()->width() > 100 && pane->webView()->height() > 100);
    }

    void openTypeAndSaveFromTheSidebar()
    {
        VaultFixture vault;
        const QString chapter = u"01_正文卷/第1章_开端.md"_s;
        vault.writeText(chapter, u"雨夜。"_s);
        // The chapter must be in the tree before the window looks up its index below.
        vault.vault().refreshFileTree();
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *editorView = window.contentView()->findChild<EditorView *>();
        QVERIFY(editorView);

        // Click the chapter in the file tree.
        auto *sidebar = window.contentView()->findChild<FileTreeSidebar *>();
        QTreeView *tree = sidebar->treeView();
        const QModelIndex index = sidebar->viewIndexForId(vault.path(chapter));
        QVERIFY(index.isValid());
        // An item under a collapsed parent has an empty visualRect, and one scrolled out of view
        // has a rectangle outside the viewport. Expanding and scrolling first give the click a
        // real target.
        tree->expand(index.parent());
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        QCOMPARE(vault.editor().selectedURL(), vault.path(chapter));

        // Exactly one surface: the source editor.
        EditorWorkSurfaceView *surface = editorView->workSurface();
        QCOMPARE(surface->surface(), EditorSurface::sourceEditor);
        QVERIFY(surface->sourceEditor()->isVisible());
        // A surface that is not in use may be missing or merely hidden, and both count as not
        // shown. The null test comes first so that isVisible is not called on a missing one.
        QVERIFY(!surface->richTextEditor() || !surface->richTextEditor()->isVisible());
        QVERIFY(!surface->richTextPreviewLayout() || !surface->richTextPreviewLayout()->isVisible());
        QVERIFY(!surface->markdownPreview() || !surface->markdownPreview()->isVisible());
        QVERIFY(!surface->typstPreview() || !surface->typstPreview()->isVisible());
        QCOMPARE(editorView->statusRow()->saveStateLabel()->text(), u"已同步"_s);

        // Type at the end of the chapter.
        auto &source = static_cast<SourceTextEditorView &>(*surface->sourceEditor());
        QVERIFY(QTest::qWaitFor([&] { return source.bridge().isReady(); }, kPageWait));
        // A ready bridge does not prove that the page holds the chapter yet. Typing before the
        // text arrives could put the letters in the wrong place.
        QVERIFY(QTest::qWaitFor([&] { return pageText(source) == u"雨夜。"_s; }, kPageWait));
        QVERIFY(focusPage(source));
        // Ctrl+End puts the caret behind the last character, so the result is "雨夜。ab" wherever the
        // caret stood before.
        QTest::keyClick(typingTarget(source), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(typingTarget(source), u"ab"_s);
        QVERIFY(QTest::qWaitFor([&] { return vault.editor().currentEditorPlainText() == u"雨夜。ab"_s; }, kPageWait));
        QVERIFY(vault.editor().isDirty());
        QTRY_COMPARE(editorView->statusRow()->saveStateLabel()->text(), u"未保存"_s);
        QCOMPARE(editorView->statusBadgeView()->text(), u"未保存"_s);

        // Ctrl+S while the writer is in the editor saves the chapter.
        QTest::keyClick(typingTarget(source), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(vault.read(chapter), u"雨夜。ab"_s.toUtf8());
        QVERIFY(!vault.editor().isDirty());
        QCOMPARE(editorView->statusRow()->saveStateLabel()->text(), u"已同步"_s);
        // Three characters from "雨夜。" plus the two typed letters give 5. The count is in
        // characters, not in the 11 bytes of the saved UTF-8.
        QCOMPARE(editorView->statusRow()->lengthLabel()->text(), u"5 字符"_s);

        // Ctrl+K is the window's in the editor too: the command center opens
        // and the chapter keeps its text.
        QVERIFY(!vault.model().shell().showingHelpCenter());
        QTest::keyClick(typingTarget(source), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(vault.model().shell().showingHelpCenter());
        QCOMPARE(pageText(source), u"雨夜。ab"_s);
        QVERIFY(!vault.editor().isDirty());
    }
};

QTEST_MAIN(TestEditorColumnFlow)
#include "tst_editor_column_flow.moc"
