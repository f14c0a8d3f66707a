/*
 * Hosts a source editor page in a web view and connects it to the application model through a
 * bridge. Messages from the page go to the bridge, which runs scripts in the page through Scripts.
 * Changes to selected model properties and new completions all lead to updatePage().
 */
#include "editor/views/SourceTextEditorView.h"

#include <QVBoxLayout>

#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorBridge.h"
#include "editor/SourceEditorPage.h"
#include "platform/widgets/SafeWebView.h"
#include "vault/PreferencesTopic.h"

namespace {

// Both registers the message channel and filters what arrives on it.
const QString kHandler = QStringLiteral("markdownEditor");

} // namespace

// Lets the bridge run scripts without knowing the web view, which it holds but does not own.
class SourceTextEditorView::Scripts final : public SourceEditorScripts
{
public:
    explicit Scripts(SafeWebView *view)
        : m_view(view)
    {}
    void evaluate(const QString &script) override { m_view->runScript(script); }
    void evaluate(const QString &script, std::function<void(const QVariant &)> answer) override
    {
        m_view->runScript(script, answer);
    }

private:
    SafeWebView *m_view;
};

SourceTextEditorView::SourceTextEditorView(AppModel &model, QWidget *parent)
    : SourceTextEditorView(model, readSourceEditorBundle(), parent)
{}

SourceTextEditorView::SourceTextEditorView(AppModel &model, const std::optional<QString> &editorScript, QWidget *parent)
    : SourceEditorSurface(parent)
    , m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_webView = new SafeWebView({kHandler}, this);
    column->addWidget(m_webView);
    // The bridge takes a reference to this object, so it has to exist first.
    m_scripts = std::make_unique<Scripts>(m_webView);
    m_bridge = new SourceEditorBridge(model, *m_scripts, this);

    connect(m_webView, &SafeWebView::messageReceived, this, [this](const QString &handler, const QJsonObject &body) {
        if (handler == kHandler)
            m_bridge->receive(body);
    });
    // A failed load is not passed on to the bridge.
    connect(m_webView, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok)
            m_bridge->navigationFinished();
    });
    connect(&model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        EditorTopic &editor = m_model.editor();
        // Properties are told apart by address; others cause no update.
        if (property == &editor.editorText || property == &editor.selectedURL ||
            property == &editor.editorSessionState || property == &editor.richTextDocumentRevision ||
            property == &editor.editorSelectionMoves)
            updatePage();
    });
    connect(&model.preferences(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.preferences().appearanceMode)
            updatePage();
    });

    m_hasEditorScript = editorScript.has_value();
    // Shown last, once the signals are connected, so no message or load result is missed. Without
    // a script the error page takes the editor's place.
    m_webView->showPage(editorScript ? sourceEditorPage(*editorScript) : sourceEditorResourceErrorPage());
}

SourceTextEditorView::~SourceTextEditorView() = default;

void SourceTextEditorView::setReferenceCompletions(std::shared_ptr<const ReferenceCompletionsPayload> completions)
{
    // Kept, because updates caused by model changes pass it to the bridge again.
    m_completions = std::move(completions);
    updatePage();
}

void SourceTextEditorView::updatePage()
{
    m_bridge->update(m_completions);
}
