#pragma once

#include <memory>
#include <optional>

#include "platform/widgets/WebSurfaces.h"

class AppModel;
class SafeWebView;
class SourceEditorBridge;

// The writing editor for Markdown and Typst source: the CodeMirror page in a
// web view, kept in step with the open document by its bridge.
class SourceTextEditorView final : public SourceEditorSurface
{
    Q_OBJECT

public:
    explicit SourceTextEditorView(AppModel &model, QWidget *parent = nullptr);
    // With the editor script given (none: the page says it failed to load).
    SourceTextEditorView(AppModel &model, const std::optional<QString> &editorScript, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SourceTextEditorView)
    ~SourceTextEditorView() override;

    // The list the page's "@" completion offers; the page gets only what it
    // does not hold yet.
    void setReferenceCompletions(std::shared_ptr<const ReferenceCompletionsPayload> completions) override;

    SafeWebView *webView() const { return m_webView; }
    SourceEditorBridge &bridge() { return *m_bridge; }
    // Whether the editor script was found (else the page says it failed to load).
    bool hasEditorScript() const { return m_hasEditorScript; }

private:
    class Scripts;
    void updatePage();

    AppModel &m_model;
    SafeWebView *m_webView = nullptr;
    std::unique_ptr<Scripts> m_scripts;
    SourceEditorBridge *m_bridge = nullptr;
    std::shared_ptr<const ReferenceCompletionsPayload> m_completions;
    bool m_hasEditorScript = false;
};
