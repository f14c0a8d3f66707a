/*
 * Checks chooseEditorSurface, which picks one surface from the effective renderer, the mode, the
 * renderer override and the document kind. In the rows with a renderer, preview mode follows that
 * renderer alone, while edit mode gives the source editor unless the override forces a renderer
 * onto a document of another kind. Without a renderer, the rich-text editor or its preview is
 * shown.
 */
#include <optional>

#include <QTest>

#include "editor/EditorSurfaceChoice.h"

// Makes the optional known to Qt's metatype system, through which the data table's columns pass.
// The macro belongs at global scope.
Q_DECLARE_METATYPE(std::optional<EditorPreviewRenderer>)

// Which one surface the editor column shows for the open document.
class TestEditorSurfaceChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneSurfacePerCase_data()
    {
        using R = EditorPreviewRenderer;
        using K = EditorDocumentKind;
        using M = RichEditorMode;
        using S = EditorSurface;
        QTest::addColumn<std::optional<R>>("renderer");
        QTest::addColumn<M>("mode");
        QTest::addColumn<R>("override");
        QTest::addColumn<K>("kind");
        QTest::addColumn<S>("surface");
        // Named optionals give the rows the exact column type; a bare R::markdown would be
        // streamed as a plain R, which does not match the column.
        const std::optional<R> markdown = R::markdown;
        const std::optional<R> typst = R::typst;
        QTest::newRow("markdown, preview")
            << markdown << M::preview << R::automatic << K::markdown << S::markdownPreview;
        QTest::newRow("markdown forced, preview, Typst file")
            << markdown << M::preview << R::markdown << K::typst << S::markdownPreview;
        QTest::newRow("markdown, edit, automatic")
            << markdown << M::edit << R::automatic << K::markdown << S::sourceEditor;
        QTest::newRow("markdown forced, edit, Markdown file")
            << markdown << M::edit << R::markdown << K::markdown << S::sourceEditor;
        // A forced renderer that does not fit the file shows a preview even in edit mode; compare
        // the row above, where kind and override agree.
        QTest::newRow("markdown forced, edit, plain file")
            << markdown << M::edit << R::markdown << K::plain << S::markdownPreview;
        QTest::newRow("markdown forced, edit, Typst file")
            << markdown << M::edit << R::markdown << K::typst << S::markdownPreview;
        QTest::newRow("typst, preview") << typst << M::preview << R::automatic << K::typst << S::typstPreview;
        QTest::newRow("typst, edit, automatic") << typst << M::edit << R::automatic << K::typst << S::sourceEditor;
        QTest::newRow("typst forced, edit, Typst file") << typst << M::edit << R::typst << K::typst << S::sourceEditor;
        QTest::newRow("typst forced, edit, Markdown file")
            << typst << M::edit << R::typst << K::markdown << S::typstPreview;
        QTest::newRow("typst forced, edit, plain file") << typst << M::edit << R::typst << K::plain << S::typstPreview;
        QTest::newRow("no renderer, edit")
            << std::optional<R>() << M::edit << R::automatic << K::plain << S::richTextEditor;
        QTest::newRow("no renderer, preview")
            << std::optional<R>() << M::preview << R::automatic << K::plain << S::richTextPreview;
    }

    void oneSurfacePerCase()
    {
        QFETCH(std::optional<EditorPreviewRenderer>, renderer);
        QFETCH(RichEditorMode, mode);
        // "override" is special only after a member function's declarator, so it can name a
        // variable.
        QFETCH(EditorPreviewRenderer, override);
        QFETCH(EditorDocumentKind, kind);
        QFETCH(EditorSurface, surface);
        QCOMPARE(chooseEditorSurface(renderer, mode, override, kind), surface);
    }
};

QTEST_GUILESS_MAIN(TestEditorSurfaceChoice)
#include "tst_editor_surface_choice.moc"
