#include "platform/widgets/SafeWebView.h"

#include <optional>

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDesktopServices>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimerEvent>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "platform/widgets/WebEngineStart.h"

namespace {

const QByteArray kScheme = QByteArrayLiteral("norvelle-page");

// The pages of every view, by the view's host name.
class PageStore final : public QWebEngineUrlSchemeHandler
{
public:
    static PageStore &shared()
    {
        static PageStore *store = [] {
            auto *made = new PageStore;
            QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kScheme, made);
            return made;
        }();
        return *store;
    }

    void put(const QString &host, QByteArray html) { m_pages.insert(host, std::move(html)); }
    void remove(const QString &host) { m_pages.remove(host); }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const auto found = m_pages.constFind(job->requestUrl().host());
        if (found == m_pages.constEnd() || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(*found);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), buffer);
    }

private:
    QHash<QString, QByteArray> m_pages;
};

// What the page's scripts see of the host: one method.
class PageBridge final : public QObject
{
    Q_OBJECT

public:
    explicit PageBridge(SafeWebView *view)
        : QObject(view)
        , m_view(view)
    {}

    Q_INVOKABLE void post(const QString &handler, const QVariant &message) { m_view->receive(handler, message); }

private:
    SafeWebView *m_view;
};

// Web channel client, then window.webkit.messageHandlers over it. Messages
// posted before the channel is up wait in order.
QString bootstrapScript(const QStringList &handlers)
{
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (channelScript.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(channelScript.readAll());
    script +=
        QStringLiteral(R"js(
(function () {
  var waiting = [], host = null;
  function send(name, message) {
    if (host) host.post(name, message); else waiting.push([name, message]);
  }
  var handlers = {};
  %1.forEach(function (name) {
    handlers[name] = { postMessage: function (message) { send(name, message); } };
  });
  window.webkit = { messageHandlers: handlers };
  function connect() {
    if (typeof qt === "undefined" || !qt.webChannelTransport) { setTimeout(connect, 5); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.norvelleHost;
      waiting.forEach(function (entry) { host.post(entry[0], entry[1]); });
      waiting = [];
    });
  }
  connect();
  // A file dropped on the page is neither opened nor read into the text.
  function refuseFiles(event) {
    var types = event.dataTransfer && event.dataTransfer.types;
    if (types && Array.prototype.indexOf.call(types, "Files") >= 0) {
      event.preventDefault();
      event.stopPropagation();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
    }
  }
  window.addEventListener("dragover", refuseFiles, true);
  window.addEventListener("drop", refuseFiles, true);
})();
)js")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(handlers)).toJson(QJsonDocument::Compact)));
    return script;
}

class GuardedPage final : public QWebEnginePage
{
public:
    GuardedPage(SafeWebView *view)
        : QWebEnginePage(view)
        , m_view(view)
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        switch (SafeWebView::navigationDecision(url, type, isMainFrame, m_view->pageURL())) {
        case SafeWebView::Navigation::allow:
            return true;
        case SafeWebView::Navigation::openExternally:
            QDesktopServices::openUrl(url);
            return false;
        case SafeWebView::Navigation::refuse:
            return false;
        }
        return false;
    }

    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    SafeWebView *m_view;
};

// The renderer's name of an OpenGL context made here; nothing when none can be made.
std::optional<QString> openGLRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

// Chromium composites a page by the processor wherever OpenGL is drawn by
// the processor too (it does not use such drivers). Qt Quick with OpenGL then
// uploads each of the page's frames into a texture, renders it, composes the
// whole window with OpenGL and hands the X server the whole window: tens of
// milliseconds per keystroke on one core (docs/PERFORMANCE.md, "The writing
// editor on the screen"). Qt Quick's software renderer paints the frame
// into the window's backing store, and only the view's rectangle goes to
// the screen.
SafeWebView::Rendering chooseRendering()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return QQuickWindow::graphicsApi() == QSGRendererInterface::Software ? SafeWebView::Rendering::software
                                                                             : SafeWebView::Rendering::openGL;
    // No graphics device: OpenGL would be the processor's, and asking it
    // for its renderer would load it.
    const std::optional<QString> renderer =
        WebEngineStart::openGLMayDraw() ? openGLRenderer() : std::optional<QString>();
    const SafeWebView::Rendering rendering =
        SafeWebView::renderingFor(renderer.has_value(), renderer.value_or(QString()));
    if (rendering == SafeWebView::Rendering::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return rendering;
}

int nextViewNumber()
{
    static int number = 0;
    return ++number;
}

} // namespace

void SafeWebView::registerScheme()
{
    if (!QWebEngineUrlScheme::schemeByName(kScheme).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString SafeWebView::schemeName()
{
    return QString::fromLatin1(kScheme);
}

void SafeWebView::startEngine()
{
    PageStore::shared();
}

SafeWebView::Rendering SafeWebView::renderingFor(bool hasOpenGL, const QString &openGLRenderer)
{
    if (!hasOpenGL)
        return Rendering::software;
    static const QStringList processorRenderers{QStringLiteral("llvmpipe"), QStringLiteral("softpipe"),
                                                QStringLiteral("swrast"), QStringLiteral("Software Rasterizer"),
                                                QStringLiteral("SwiftShader")};
    for (const QString &name : processorRenderers) {
        if (openGLRenderer.contains(name, Qt::CaseInsensitive))
            return Rendering::software;
    }
    return Rendering::openGL;
}

SafeWebView::Rendering SafeWebView::rendering()
{
    // Before the web engine starts and before Qt Quick draws anything: both
    // read the choice once.
    static const Rendering chosen = chooseRendering();
    return chosen;
}

SafeWebView::Navigation SafeWebView::navigationDecision(const QUrl &url, QWebEnginePage::NavigationType type,
                                                        bool isMainFrame, const QUrl &pageURL)
{
    if (url.scheme() == schemeName() && url.host() == pageURL.host() && !pageURL.host().isEmpty())
        return isMainFrame && url == pageURL ? Navigation::allow : Navigation::refuse;
    if (type == QWebEnginePage::NavigationTypeLinkClicked && isMainFrame) {
        const QString scheme = url.scheme().toLower();
        if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
            return Navigation::openExternally;
    }
    return Navigation::refuse;
}

namespace {

// The web engine draws the page through Qt Quick's widget, which renders a
// changed frame only after a precise 5 ms timer of its own, to gather the
// changes that follow into the same frame. Once the main thread has no
// event left to handle nothing else will follow: its frame is rendered
// then, which puts a keystroke on the screen 5 ms sooner. At most once per
// half frame, so that a scene that keeps changing never turns the main
// thread's idle moments into a busy loop.
constexpr int kQuickWidgetGatherInterval = 5;
constexpr qint64 kSoonestRenderAgainNs = 8'000'000;

void renderGatheredFrameNow(QWidget *view, QElapsedTimer &lastRender)
{
    if (lastRender.isValid() && lastRender.nsecsElapsed() < kSoonestRenderAgainNs)
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (QWidget *child : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->inherits("QQuickWidget"))
            continue;
        for (const QAbstractEventDispatcher::TimerInfo &timer : dispatcher->registeredTimers(child)) {
            if (timer.interval == kQuickWidgetGatherInterval && timer.timerType == Qt::PreciseTimer) {
                lastRender.start();
                QTimerEvent gathered(timer.timerId);
                QCoreApplication::sendEvent(child, &gathered);
                return;
            }
        }
    }
}

} // namespace

SafeWebView::SafeWebView(const QStringList &handlerNames, QWidget *parent)
    : QWebEngineView(parent)
    , m_handlerNames(handlerNames)
    , m_host(QStringLiteral("page%1").arg(nextViewNumber()))
{
    rendering();
    PageStore::shared();
    auto *page = new GuardedPage(this);
    page->setBackgroundColor(Qt::transparent);
    m_channel = new QWebChannel(page);
    m_channel->registerObject(QStringLiteral("norvelleHost"), new PageBridge(this));
    page->setWebChannel(m_channel);
    QWebEngineScript bootstrap;
    bootstrap.setName(QStringLiteral("norvelle-bootstrap"));
    bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bootstrap.setWorldId(QWebEngineScript::MainWorld);
    bootstrap.setRunsOnSubFrames(false);
    bootstrap.setSourceCode(bootstrapScript(m_handlerNames));
    page->scripts().insert(bootstrap);
    setPage(page);
    setAcceptDrops(false);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { renderGatheredFrameNow(this, m_lastGatheredRender); });
}

SafeWebView::~SafeWebView()
{
    PageStore::shared().remove(m_host);
}

void SafeWebView::showPage(const QString &html)
{
    // The byte-order mark makes the page UTF-8 even without a charset of its own.
    PageStore::shared().put(m_host, QByteArrayLiteral("\xEF\xBB\xBF") + html.toUtf8());
    QUrl url;
    url.setScheme(schemeName());
    url.setHost(m_host);
    url.setPath(QStringLiteral("/%1").arg(++m_revision));
    m_pageURL = url;
    load(url);
}

void SafeWebView::runScript(const QString &script)
{
    page()->runJavaScript(script);
}

void SafeWebView::runScript(const QString &script, const std::function<void(const QVariant &)> &answer)
{
    page()->runJavaScript(script, answer);
}

void SafeWebView::receive(const QString &handler, const QVariant &message)
{
    // A page of another origin (had one been shown) may not speak for ours.
    const QUrl shown = page()->url();
    if (shown.scheme() != schemeName() || shown.host() != m_host || !m_handlerNames.contains(handler))
        return;
    if (message.typeId() != QMetaType::QVariantMap && message.typeId() != QMetaType::QJsonObject)
        return;
    Q_EMIT messageReceived(handler, QJsonObject::fromVariantMap(message.toMap()));
}

#include "SafeWebView.moc"
