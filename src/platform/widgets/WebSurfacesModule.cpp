// The web and PDF surfaces, handed to the program when this code is loaded
// (the module norvelle-web.so, or a program that links it in).

#include "editor/views/MarkdownPreviewPane.h"
#include "editor/views/SourceTextEditorView.h"
#include "platform/widgets/SafeWebView.h"
#include "platform/widgets/WebSurfaces.h"
#include "typst/views/TypstPreviewPane.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    WebSurfaces::provide(WebSurfaces::Makers{
        {[] { SafeWebView::registerScheme(); }, [] { SafeWebView::rendering(); }, [] { SafeWebView::startEngine(); }},
        [](AppModel &model) -> SourceEditorSurface * { return new SourceTextEditorView(model); },
        [](AppModel &model) -> MarkdownPreviewSurface * { return new MarkdownPreviewPane(model); },
        []() -> TypstPreviewSurface * { return new TypstPreviewPane; },
    });
    return true;
}();

} // namespace
