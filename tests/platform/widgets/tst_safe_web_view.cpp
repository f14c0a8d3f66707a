/*
 * Tests SafeWebView on two levels. The static decisions, navigationDecision and renderingFor, are
 * called from data tables and need no view; the last two tests load real pages and watch signals,
 * script answers and links handed to the desktop. Page work is asynchronous, so these tests run
 * the event loop until a result arrives or a time limit passes. Spies are set up before showPage,
 * so that no signal of the load is missed.
 */
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>

#include "platform/widgets/SafeWebView.h"

using namespace Qt::StringLiterals;

namespace {

// Turns the asynchronous runScript into a plain call: the event loop runs inside qWaitFor until
// the callback has stored the value. With no answer in 20 seconds it returns a marker text, which
// then shows up in the failed comparison instead of an empty value.
QVariant evaluate(SafeWebView &view, const QString &script)
{
    QVariant answer;
    bool answered = false;
    view.runScript(script, [&](const QVariant &value) {
        answer = value;
        answered = true;
    });
    if (!QTest::qWaitFor([&] { return answered; }, 20000))
        return u"<no answer>"_s;
    return answer;
}

// loadFinished is also emitted for a load that failed, so its bool argument counts as well as its
// arrival.
bool waitForLoad(QSignalSpy &loaded)
{
    return loaded.wait(30000) && loaded.last().first().toBool();
}

// Takes the https links the view hands to another application, for as long as it lives.
class ExternalOpens : public QObject
{
    Q_OBJECT

public:
    // The handler is registered for the whole process and for https alone; links of other schemes
    // do not come here. Qt calls "open" by name, so it has to stay a slot taking a QUrl.
    ExternalOpens() { QDesktopServices::setUrlHandler(u"https"_s, this, "open"); }
    // Takes the registration back, so that QDesktopServices keeps no pointer to a destroyed
    // object.
    ~ExternalOpens() override { QDesktopServices::unsetUrlHandler(u"https"_s); }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestSafeWebView : public QObject
{
    Q_OBJECT

public:
    // QTest calls initMain before it creates the application object. Both settings need that
    // moment: custom URL schemes and shared OpenGL contexts cannot be set up properly once the
    // application exists.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void navigation_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QWebEnginePage::NavigationType>("type");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<SafeWebView::Navigation>("decision");
        const auto link = QWebEnginePage::NavigationTypeLinkClicked;
        const auto other = QWebEnginePage::NavigationTypeOther;
        // The current page in this table is page1/3, and its own address is the one that may load.
        // An earlier number (page1/2) or another host (page2/3) is refused, so a late request
        // cannot replace the current page.
        QTest::newRow("our page") << u"norvelle-page://page1/3"_s << QWebEnginePage::NavigationTypeTyped << true
                                  << SafeWebView::Navigation::allow;
        QTest::newRow("an older page of ours")
            << u"norvelle-page://page1/2"_s << other << true << SafeWebView::Navigation::refuse;
        QTest::newRow("another view's page")
            << u"norvelle-page://page2/3"_s << other << true << SafeWebView::Navigation::refuse;
        // Three things together send an address outside: a clicked link, in the main frame, with
        // the scheme http, https or mailto. The rows after these change one of them at a time and
        // expect a refusal.
        QTest::newRow("http link") << u"http://example.com/"_s << link << true
                                   << SafeWebView::Navigation::openExternally;
        QTest::newRow("https link") << u"https://example.com/a"_s << link << true
                                    << SafeWebView::Navigation::openExternally;
        QTest::newRow("mailto link") << u"mailto:a@example.com"_s << link << true
                                     << SafeWebView::Navigation::openExternally;
        // The same kind of address as above, but not clicked: a script must not be able to open
        // other applications by itself.
        QTest::newRow("http by script") << u"https://example.com/"_s << other << true
                                        << SafeWebView::Navigation::refuse;
        QTest::newRow("http in a frame") << u"https://example.com/"_s << link << false
                                         << SafeWebView::Navigation::refuse;
        QTest::newRow("dropped file") << u"file:///etc/passwd"_s << QWebEnginePage::NavigationTypeTyped << true
                                      << SafeWebView::Navigation::refuse;
        // A click is not enough: the scheme has to be one of those handed out.
        QTest::newRow("file link") << u"file:///home/a.md"_s << link << true << SafeWebView::Navigation::refuse;
        QTest::newRow("javascript link") << u"javascript:alert(1)"_s << link << true << SafeWebView::Navigation::refuse;
        QTest::newRow("data page") << u"data:text/html,<b>x</b>"_s << other << true << SafeWebView::Navigation::refuse;
    }
    void navigation()
    {
        QFETCH(QString, url);
        QFETCH(QWebEnginePage::NavigationType, type);
        QFETCH(bool, mainFrame);
        QFETCH(SafeWebView::Navigation, decision);
        QCOMPARE(SafeWebView::navigationDecision(QUrl(url), type, mainFrame, QUrl(u"norvelle-page://page1/3"_s)),
                 decision);
    }

    // OpenGL drawn by the processor (or none) gives Qt Quick's software
    // renderer; a graphics card's keeps OpenGL.
    void rendering_data()
    {
        QTest::addColumn<bool>("hasOpenGL");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<SafeWebView::Rendering>("rendering");
        const auto software = SafeWebView::Rendering::software;
        const auto openGL = SafeWebView::Rendering::openGL;
        // Without a context there is no renderer name to read, so the first column decides alone.
        QTest::newRow("no OpenGL context") << false << QString() << software;
        QTest::newRow("Mesa llvmpipe") << true << u"llvmpipe (LLVM 15.0.6, 256 bits)"_s << software;
        QTest::newRow("Mesa softpipe") << true << u"softpipe"_s << software;
        QTest::newRow("Mesa swrast") << true << u"Software Rasterizer"_s << software;
        QTest::newRow("SwiftShader") << true << u"Google SwiftShader"_s << software;
        QTest::newRow("Intel") << true << u"Mesa Intel(R) UHD Graphics 620 (KBL GT2)"_s << openGL;
        // Hardware drivers can name LLVM too, as this row does, and the row before it names Mesa.
        // Neither word may count as a sign of software drawing; "llvmpipe" in the second row does.
        QTest::newRow("AMD") << true << u"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)"_s << openGL;
        QTest::newRow("NVIDIA") << true << u"NVIDIA GeForce GTX 1650/PCIe/SSE2"_s << openGL;
    }

    void rendering()
    {
        QFETCH(bool, hasOpenGL);
        QFETCH(QString, renderer);
        QFETCH(SafeWebView::Rendering, rendering);
        QCOMPARE(SafeWebView::renderingFor(hasOpenGL, renderer), rendering);
    }

    // A page larger than setHtml's 2 MB limit is served, and its messages
    // arrive through the channel in the order posted.
    void largePageAndItsMessages()
    {
        SafeWebView view({u"probe"_s});
        view.resize(600, 400);
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        QSignalSpy messages(&view, &SafeWebView::messageReceived);
        // Each of these characters takes 3 bytes in UTF-8, so 900,000 of them make 2.7 million
        // bytes, above the limit. Each is one UTF-16 unit, so the script's length must be 900,000
        // again; a cut page would give less.
        const QString body(900'000, u'字');
        view.showPage(u"<!doctype html><html><head><meta charset=\"utf-8\"></head><body><p id=\"t\">"_s + body +
                      u"</p><script>for (var i = 0; i < 3; ++i) "
                      u"window.webkit.messageHandlers.probe.postMessage({type: 'n', n: i});</script></body></html>"_s);
        QVERIFY(waitForLoad(loaded));
        QCOMPARE(evaluate(view, u"document.getElementById('t').textContent.length"_s).toInt(), 900'000);
        // Messages take their own way to the view and may come after loadFinished, hence a
        // separate wait.
        QVERIFY(QTest::qWaitFor([&] { return messages.count() == 3; }, 20000));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(messages.at(i).at(0).toString(), u"probe"_s);
            // The page posts n = 0, 1, 2, so n equal to the position in the spy proves the order.
            QCOMPARE(messages.at(i).at(1).value<QJsonObject>().value(u"n").toInt(), i);
        }
        // A handler the view was not made for does not exist in the page.
        QCOMPARE(evaluate(view, u"typeof window.webkit.messageHandlers.other"_s).toString(), u"undefined"_s);
    }

    // A link or a script that leaves the page is refused: the page stays and keeps its channel.
    void leavingThePageIsRefused()
    {
        SafeWebView view({u"probe"_s});
        // Has to exist before the first click, or the https link would go to the real desktop.
        ExternalOpens opens;
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.showPage(u"<!doctype html><html><body><a id=\"l\" href=\"file:///etc/hostname\">x</a>"
                      u"<a id=\"out\" href=\"https://example.invalid/\">y</a></body></html>"_s);
        QVERIFY(waitForLoad(loaded));
        const QUrl page = view.pageURL();
        // The closing "true" gives each script a simple value to answer with, whatever the click
        // or assignment returns.
        evaluate(view, u"document.getElementById('l').click(); true"_s);
        evaluate(view, u"window.location.href = 'data:text/html,<p>away</p>'; true"_s);
        // A later navigation of the frame is decided after these, or takes
        // their place: once it is handed out, neither can still leave.
        evaluate(view, u"document.getElementById('out').click(); true"_s);
        // Compares the whole list, so the https link must be handed out exactly once by then.
        QTRY_COMPARE_WITH_TIMEOUT(opens.urls, QList<QUrl>{QUrl(u"https://example.invalid/"_s)}, 20000);
        QCOMPARE(view.page()->url(), page);
        // The address alone could stay while the content went; finding the link shows that the
        // document is still there and still answers scripts.
        QCOMPARE(evaluate(view, u"String(!!document.getElementById('l'))"_s).toString(), u"true"_s);
    }
};

QTEST_MAIN(TestSafeWebView)
#include "tst_safe_web_view.moc"
