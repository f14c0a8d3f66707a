#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebChannel;

// A web view for our own pages. The page is served from memory under the
// program's own URL scheme (an HTML string of any size, unlike setHtml's 2 MB
// data URL); nothing else may be navigated to: links to http, https and
// mailto open in the desktop's programs, everything else (a dropped file, a
// script's location change) is refused. Scripts post messages as
// `window.webkit.messageHandlers.<name>.postMessage(object)` over a web
// channel; messages arrive only while our page is the one shown.
class SafeWebView final : public QWebEngineView
{
    Q_OBJECT

public:
    // The scheme has to be known before the first web view is made; a second
    // call does nothing.
    static void registerScheme();
    static QString schemeName();
    // Starts the web engine (its default profile, which starts the engine's
    // processes) and serves our pages from it; the first view does so itself
    // otherwise. After registerScheme; later calls do nothing.
    static void startEngine();

    // How Qt Quick (which draws every web view into the window) renders: with
    // OpenGL, or by the processor when OpenGL here is itself drawn by the
    // processor (Mesa's llvmpipe and its kin) or missing: without a graphics
    // device (WebEngineStart::openGLMayDraw) OpenGL is not asked. Chosen
    // once, as the first web view is made; QT_QUICK_BACKEND or
    // QSG_RHI_BACKEND, when set, choose instead.
    enum class Rendering { openGL, software };
    static Rendering renderingFor(bool hasOpenGL, const QString &openGLRenderer);
    static Rendering rendering();

    enum class Navigation { allow, openExternally, refuse };
    // What happens to a navigation of the main frame to `url` when the view shows `pageURL`.
    static Navigation navigationDecision(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame,
                                         const QUrl &pageURL);

    SafeWebView(const QStringList &handlerNames, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SafeWebView)
    ~SafeWebView() override;

    // Shows `html` as a new page load.
    void showPage(const QString &html);
    // The URL of the page shown now.
    QUrl pageURL() const { return m_pageURL; }
    void runScript(const QString &script);
    void runScript(const QString &script, const std::function<void(const QVariant &)> &answer);

    // From the page's bridge object; public for the channel only.
    void receive(const QString &handler, const QVariant &message);

Q_SIGNALS:
    void messageReceived(const QString &handler, const QJsonObject &body);

private:
    QStringList m_handlerNames;
    QString m_host;
    int m_revision = 0;
    QUrl m_pageURL;
    QWebChannel *m_channel = nullptr;
    QElapsedTimer m_lastGatheredRender;
};
