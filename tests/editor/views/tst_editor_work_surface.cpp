/*
 * Checks which single widget fills the document area as the open file, the renderer override and
 * the editor mode change, and when the pinned reference pane stands beside it. A test opens a
 * document through the vault fixture, builds the view on the fixture's model, then changes the
 * editor topic and expects the view to follow. The rule's answer, surface(), is kept apart from
 * the widgets, which can still be absent while the web engine is held back. That hold is set and
 * lifted by static calls, so the tests that set it also release it before they wait for a page.
 */
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "editor/MarkdownPreviewRenderer.h"
#include "editor/views/EditorReferencePane.h"
#include "editor/views/EditorWorkSurfaceView.h"
#include "editor/views/MarkdownPreviewPane.h"
#include "editor/views/RichTextEditor.h"
#include "editor/views/SourceTextEditorView.h"
#include "platform/widgets/SafeWebView.h"
#include "platform/widgets/WebEngineStart.h"
#include "support/VaultFixture.h"
#include "typst/TypstTopic.h"
#include "typst/views/TypstPreviewPane.h"
#include "ui/ViewSymbolsTestSupport.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

namespace {

// A width of 1000 lies well above 760, the narrowest width at which the data rows below expect the
// reference pane.
const NORVELLEEditorMetrics kRegular{1000};

// Each surface widget is on screen exactly when it is the chosen one.
void verifyOnlySurfaceShown(EditorWorkSurfaceView &view)
{
    // An entry may be null, since a surface has no widget until it has been built. The view must
    // already be shown, because isVisible() is false for children of a hidden parent.
    const QList<QWidget *> surfaces{view.sourceEditor(), view.markdownPreview(), view.typstPreview(),
                                    view.richTextEditor(), view.richTextPreviewLayout()};
    int shown = 0;
    for (QWidget *surface : surfaces)
        shown += surface && surface->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1);
    // The count alone would accept a lone but wrong widget, so the one the view names as current
    // must be on screen too.
    QVERIFY(view.surfaceWidget()->isVisible());
}

// The text of the page a web view shows.
QString pageText(SafeWebView &view)
{
    QString text;
    bool answered = false;
    // The answer arrives through a callback, so the wait below has to run the event loop. The
    // script yields an empty text while the page has no body yet.
    view.runScript(u"document.body ? document.body.innerText : ''"_s, [&](const QVariant &value) {
        text = value.toString();
        answered = true;
    });
    (void)QTest::qWaitFor([&] { return answered; }, 20000);
    // Without an answer in 20 seconds this is still empty, so a caller looking for some text finds
    // none and can ask again.
    return text;
}

} // namespace

// The document area: one surface by kind, renderer and mode, and the pinned reference beside it.
class TestEditorWorkSurface : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain() before it creates the application object. Sharing OpenGL contexts
    // has to be set that early; an init slot would run too late.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void surfaceFollowsFileRendererAndMode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<EditorPreviewRenderer>("override");
        QTest::addColumn<RichEditorMode>("mode");
        QTest::addColumn<EditorSurface>("surface");
        using R = EditorPreviewRenderer;
        using M = RichEditorMode;
        using S = EditorSurface;
        QTest::newRow("no file, write") << QString() << R::automatic << M::edit << S::richTextEditor;
        QTest::newRow("no file, preview") << QString() << R::automatic << M::preview << S::richTextPreview;
        QTest::newRow("txt, write") << u"旧稿.txt"_s << R::automatic << M::edit << S::richTextEditor;
        QTest::newRow("rtf, preview") << u"旧稿.rtf"_s << R::automatic << M::preview << S::richTextPreview;
        QTest::newRow("Markdown, write") << u"第1章.md"_s << R::automatic << M::edit << S::sourceEditor;
        QTest::newRow("Markdown, preview") << u"第1章.md"_s << R::automatic << M::preview << S::markdownPreview;
        // An override that differs from the file's own kind shows the preview even in write mode:
        // a .md file forced to Typst gives typstPreview, and the next row is the mirror case.
        QTest::newRow("Markdown forced to Typst, write") << u"第1章.md"_s << R::typst << M::edit << S::typstPreview;
        QTest::newRow("Typst forced to Markdown, write") << u"书.typ"_s << R::markdown << M::edit << S::markdownPreview;
        QTest::newRow("Typst, write") << u"书.typ"_s << R::automatic << M::edit << S::sourceEditor;
        QTest::newRow("Typst, preview") << u"书.typ"_s << R::automatic << M::preview << S::typstPreview;
    }

    void surfaceFollowsFileRendererAndMode()
    {
        QFETCH(QString, file);
        QFETCH(EditorPreviewRenderer, override);
        QFETCH(RichEditorMode, mode);
        QFETCH(EditorSurface, surface);
        VaultFixture vault;
        // The two "no file" rows skip this, so the view is also tried with nothing open.
        if (!file.isEmpty())
            QVERIFY(vault.openDocument(file, u"正文"_s));
        EditorWorkSurfaceView view(vault.model());
        view.setMetrics(kRegular);
        view.resize(1000, 700);
        view.show();
        // Both values change after the view is shown, and the checks follow without a wait. The
        // view therefore has to switch at once, not on a later turn of the event loop.
        vault.editor().editorPreviewRendererOverride = override;
        vault.editor().editorMode = mode;
        QCOMPARE(view.surface(), surface);
        verifyOnlySurfaceShown(view);
        if (surface == EditorSurface::richTextPreview) {
            QVERIFY(!view.richTextPreview()->isEditingSurface());
            const QList<QLabel *> labels = view.richTextPreviewLayout()->findChildren<QLabel *>();
            QStringList texts;
            for (const QLabel *label : labels)
                texts.append(label->text());
            QVERIFY(texts.contains(u"预览模式"_s));
            QVERIFY(texts.contains(u"只读预览"_s));
            QCOMPARE(sortedSymbols(*view.richTextPreviewLayout()), (QStringList{u"book"_s, u"eye"_s}));
            QCOMPARE(symbolsMissingTheirIcon(*view.richTextPreviewLayout()), QStringList());
        }
        // Back to writing with the renderer chosen by the file: never a preview for its own kind.
        vault.editor().editorPreviewRendererOverride = EditorPreviewRenderer::automatic;
        vault.editor().editorMode = RichEditorMode::edit;
        verifyOnlySurfaceShown(view);
        // The expectation depends on the file name alone. For the row forced to Typst, the mode
        // was edit all along, so dropping the override is what moves typstPreview back to
        // sourceEditor. An empty name matches neither ending and gives richTextEditor.
        QCOMPARE(view.surface(), file.endsWith(u".md"_s) || file.endsWith(u".typ"_s) ? EditorSurface::sourceEditor
                                                                                     : EditorSurface::richTextEditor);
    }

    void referencePaneNeedsRegularWidthAndWriting_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<RichEditorMode>("mode");
        QTest::addColumn<bool>("shown");
        // The limit is inclusive: 760 shows the pane and 759.9 does not. The 1200 row proves that
        // width is not enough when the mode is preview.
        QTest::newRow("760, write") << qreal(760) << RichEditorMode::edit << true;
        QTest::newRow("759.9, write") << qreal(759.9) << RichEditorMode::edit << false;
        QTest::newRow("1200, preview") << qreal(1200) << RichEditorMode::preview << false;
    }

    void referencePaneNeedsRegularWidthAndWriting()
    {
        QFETCH(qreal, width);
        QFETCH(RichEditorMode, mode);
        QFETCH(bool, shown);
        // The bare rule is checked first, with and without a pin; the rest of the test checks that
        // a real view obeys it.
        QCOMPARE(EditorWorkSurfaceView::showsReferencePane(true, NORVELLEEditorMetrics{width}, mode), shown);
        QVERIFY(!EditorWorkSurfaceView::showsReferencePane(false, NORVELLEEditorMetrics{width}, mode));

        VaultFixture vault;
        vault.writeText(u"00_大纲与设定/细纲.md"_s, u"第一章细纲"_s);
        QVERIFY(vault.openDocument(u"旧稿.txt"_s, u"正文"_s));
        // Pinned before the view exists, so the view must pick up a reference that is already
        // there, not just react to a new one.
        vault.editor().pinEditorReference(vault.path(u"00_大纲与设定/细纲.md"_s));
        EditorWorkSurfaceView view(vault.model());
        view.resize(1200, 700);
        view.show();
        // The widget stays 1200 wide in all the rows. What decides is the width in the metrics, so
        // 759.9 hides the pane although there is room for it.
        view.setMetrics(NORVELLEEditorMetrics{width});
        vault.editor().editorMode = mode;
        QCOMPARE(view.referencePane()->isVisible(), shown);
        QCOMPARE(view.referencePane()->metrics().width, width);
        // Hiding the pane never drops the pin; the conditions back bring it back.
        QVERIFY(!vault.editor().editorReferenceURL().isEmpty());
        view.setMetrics(kRegular);
        vault.editor().editorMode = RichEditorMode::edit;
        QVERIFY(view.referencePane()->isVisible());
        QVERIFY(view.richTextEditor()->isVisible());
        // Clearing the pin takes the pane away.
        view.referencePane()->clearButton()->click();
        QVERIFY(!view.referencePane()->isVisible());
        QCOMPARE(vault.editor().editorReferenceStatus(), u"未固定参照"_s);
    }

    // While the web engine waits for the window's first frame, a web surface
    // is an empty sheet; the page comes once the window has painted.
    void webSurfaceWaitsForTheFirstFrame()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"第1章.md"_s, u"开端"_s));
        // The hold comes before the view is built, otherwise the view could create its web surface
        // straight away.
        WebEngineStart::hold();
        EditorWorkSurfaceView view(vault.model());
        view.setMetrics(kRegular);
        view.resize(1000, 700);
        // The choice is already made while its widget is still missing: surface() says
        // sourceEditor, sourceEditor() is null, and no web view exists under the view.
        QCOMPARE(view.surface(), EditorSurface::sourceEditor);
        QVERIFY(!view.sourceEditor());
        QVERIFY(view.findChildren<QWebEngineView *>().isEmpty());
        // The preview of the same chapter waits as well.
        vault.editor().editorMode = RichEditorMode::preview;
        QCOMPARE(view.surface(), EditorSurface::markdownPreview);
        QVERIFY(!view.markdownPreview());
        vault.editor().editorMode = RichEditorMode::edit;

        view.show();
        // Releasing only arms the start. No event loop has run since show(), so the engine is not
        // ready two lines below, and the visible surface is still the empty sheet.
        WebEngineStart::releaseAfterFirstFrame(&view);
        QVERIFY(view.surfaceWidget()->isVisible());
        QVERIFY(!WebEngineStart::isReady());
        // Well before the longest hold: the first paint lets it go.
        QTRY_VERIFY_WITH_TIMEOUT(view.sourceEditor(), 2000);
        QVERIFY(WebEngineStart::isReady());
        verifyOnlySurfaceShown(view);
        // The real editor has taken the place of the sheet as the current surface. The cast is
        // there because QCOMPARE wants both sides to have the same type.
        QCOMPARE(view.surfaceWidget(), static_cast<QWidget *>(view.sourceEditor()));
    }

    // The first 预览 shows the chapter's text on the page, also when the
    // engine starts after the window. (That the page then reaches the screen
    // is seen in the X window only: a bare test window painted it anyway.)
    void theFirstPreviewShowsTheText_data()
    {
        QTest::addColumn<bool>("engineAfterTheWindow");
        QTest::newRow("engine ready") << false;
        QTest::newRow("engine starts after the window") << true;
    }

    void theFirstPreviewShowsTheText()
    {
        QFETCH(bool, engineAfterTheWindow);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"第1章_初见_正文.md"_s, u"# 第1章 初见\n\n雨下了一整夜，林舟在巷口等到天亮。\n"_s));
        if (engineAfterTheWindow)
            WebEngineStart::hold();
        EditorWorkSurfaceView view(vault.model());
        view.setMetrics(kRegular);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (engineAfterTheWindow) {
            // The writer asks for the preview before the engine may start.
            vault.editor().editorMode = RichEditorMode::preview;
            WebEngineStart::releaseAfterFirstFrame(&view);
            // The window is already exposed and may have painted before the release was armed, so
            // another paint is requested for it to react to.
            view.update();
        } else {
            // Waiting for the source editor first makes this row switch to the preview with the
            // engine already running, which is the opposite order to the branch above.
            QTRY_VERIFY_WITH_TIMEOUT(view.sourceEditor(), 20000);
            vault.editor().editorMode = RichEditorMode::preview;
        }
        QTRY_VERIFY_WITH_TIMEOUT(view.markdownPreview(), 20000);
        auto *pane = static_cast<MarkdownPreviewPane *>(view.markdownPreview());
        QVERIFY(pane->isVisible());
        // The pane exists before its page has loaded, so the text is read again and again until
        // the sentence turns up.
        QTRY_VERIFY_WITH_TIMEOUT(pageText(*pane->webView()).contains(u"雨下了一整夜，林舟在巷口等到天亮。"_s), 30000);
    }

    // What was just typed shows in the preview, before the published text follows.
    void previewShowsTheLiveText()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"第1章.md"_s, u"开端"_s));
        EditorWorkSurfaceView view(vault.model());
        view.setMetrics(kRegular);
        view.resize(1000, 700);
        view.show();
        EditorTopic &editor = vault.editor();
        // The text goes in after the two characters of 开端, so the live text reads 开端雨夜独行, while
        // editorText() below still gives 开端. Only a preview fed from the live text can pass.
        QVERIFY(editor.applyLiveEditorPatch(2, 2, u"雨夜独行"_s));
        QCOMPARE(editor.editorText(), u"开端"_s);
        editor.editorMode = RichEditorMode::preview;
        QCOMPARE(view.surface(), EditorSurface::markdownPreview);
        QTRY_VERIFY_WITH_TIMEOUT(static_cast<MarkdownPreviewPane *>(view.markdownPreview())->renderer().renderedHTML().contains(u"开端雨夜独行"_s), 20000);
        // The source editor is kept and shows again on the way back.
        auto *source = static_cast<SourceTextEditorView *>(view.sourceEditor());
        editor.editorMode = RichEditorMode::edit;
        // The same pointer as before shows that the editor was hidden and shown again, not built
        // anew.
        QCOMPARE(view.sourceEditor(), static_cast<SourceEditorSurface *>(source));
        QVERIFY(source->isVisible());
    }

    // The book preview's button compiles the editor's text without saving the document.
    void bookPreviewRefreshDoesNotSave()
    {
        VaultFixture vault;
        // With the manual trigger, opening, editing and switching to the preview should start no
        // compile, which leaves the button click as the cause of the status checked below.
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        QVERIFY(vault.openDocument(u"书.typ"_s, u"= 第一章"_s));
        EditorTopic &editor = vault.editor();
        editor.editorSourceTextDidChange(u"= 第一章\n改过"_s);
        QVERIFY(editor.isDirty());
        EditorWorkSurfaceView view(vault.model());
        view.setMetrics(kRegular);
        view.show();
        editor.editorMode = RichEditorMode::preview;
        QVERIFY(view.typstPreview()->isVisible());
        auto *typstPreview = static_cast<TypstPreviewPane *>(view.typstPreview());
        typstPreview->generateButton()->click();
        QVERIFY(editor.isDirty());
        // Reads the file back as bytes: it must still hold the text from before the edit, while
        // the editor stays dirty.
        QCOMPARE(vault.read(u"书.typ"_s), u"= 第一章"_s.toUtf8());
        // Running, queued, finished or failed would all pass. The click has to start something,
        // but the outcome of the compile is not judged, nor is it in the wait at the end.
        QVERIFY(vault.model().typst().typstCompileStatus() != u"书籍预览未生成"_s);
        QCOMPARE(typstPreview->statusLabel()->toolTip(), vault.model().typst().typstCompileStatus());
        // Let the compile end before the vault goes.
        QTRY_VERIFY_WITH_TIMEOUT(vault.model().typst().typstCompileStatus() != u"正在生成书籍预览..."_s &&
                                     vault.model().typst().typstCompileStatus() != u"书籍预览排队中..."_s,
                                 120000);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here for the slots to
// be found and linked.
QTEST_MAIN(TestEditorWorkSurface)
#include "tst_editor_work_surface.moc"
