/*
 * Checks what buildPreviewPage puts in a page and when MarkdownPreviewRenderer makes a new one.
 * The timing tests follow one order: call appear, let the first page arrive, attach a signal spy
 * so that page is not counted, then edit and watch what follows. In real-time mode an edit waits
 * for a pause in typing; in manual mode it waits for refresh or a change of setting. The limits
 * are real milliseconds, so a changed delay in the renderer means changed numbers here.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "app/SessionRecords.h"
#include "editor/MarkdownPreviewPage.h"
#include "editor/MarkdownPreviewRenderer.h"

using namespace Qt::StringLiterals;

namespace {

// Waits for the next page and answers how long it took.
qint64 msUntilRender(MarkdownPreviewRenderer &renderer, int limit = 5000)
{
    // The spy sees only signals sent after this line, so a page that arrived before the call does
    // not count.
    QSignalSpy rendered(&renderer, &MarkdownPreviewRenderer::renderedHTMLChanged);
    QElapsedTimer clock;
    clock.start();
    // A timeout gives -1, which is why callers test for >= 0 to learn that a page came at all.
    if (!rendered.wait(limit))
        return -1;
    return clock.elapsed();
}

} // namespace

class TestMarkdownPreviewRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageHoldsTheBlocksAndTheScript()
    {
        const QString page = buildPreviewPage(u"# 标题\n\n正文"_s, NORVELLEAppearanceMode::light);
        QVERIFY(page.startsWith(u"<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"_s));
        QVERIFY(page.contains(u"</style>\n</head>\n<body>\n<h1>标题</h1>\n<p>正文</p>\n<script>"_s));
        QVERIFY(page.endsWith(u"</script>\n</body>\n</html>"_s));
        const QString empty = buildPreviewPage(QString(), NORVELLEAppearanceMode::light);
        // With no blocks the body keeps one empty line, and the script is still there.
        QVERIFY(empty.contains(u"<body>\n\n<script>"_s));
    }

    void palettes_data()
    {
        QTest::addColumn<NORVELLEAppearanceMode>("mode");
        QTest::addColumn<QString>("rootStart");
        // Only the system mode may carry the dark media query; in a fixed mode it would let the
        // desktop's setting override the chosen colours.
        QTest::addColumn<bool>("hasMediaQuery");
        QTest::newRow("glass is light") << NORVELLEAppearanceMode::glass
                                        << u":root { color-scheme: light; --bg: #f7f7f4;"_s << false;
        QTest::newRow("dark regardless of the system")
            << NORVELLEAppearanceMode::dark << u":root { color-scheme: dark; --bg: #141414;"_s << false;
        QTest::newRow("system follows the system")
            << NORVELLEAppearanceMode::system << u":root { color-scheme: light dark; --bg: #f7f7f4;"_s << true;
    }
    void palettes()
    {
        QFETCH(NORVELLEAppearanceMode, mode);
        QFETCH(QString, rootStart);
        QFETCH(bool, hasMediaQuery);
        const QString page = buildPreviewPage(u"x"_s, mode);
        // Joining the style tag to the root rule pins that rule as the first one in the sheet. On
        // failure the first 400 characters of the page are printed.
        QVERIFY2(page.contains(u"<style>\n"_s + rootStart), qPrintable(page.left(400)));
        QCOMPARE(page.contains(u"@media (prefers-color-scheme: dark) { :root { --bg: #141414;"_s), hasMediaQuery);
    }

    void editsWaitForAPause_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("delay");
        // The length counts UTF-16 units, and the characters used below take one unit each. Longer
        // text gets a longer pause.
        QTest::newRow("short text") << 10 << 320;
        QTest::newRow("50,001 units") << 50'001 << 650;
    }
    // Two edits 200 ms apart give one render, a full delay after the second.
    void editsWaitForAPause()
    {
        QFETCH(int, length);
        QFETCH(int, delay);
        MarkdownPreviewRenderer renderer;
        renderer.appear();
        QVERIFY(msUntilRender(renderer) >= 0);
        QSignalSpy rendered(&renderer, &MarkdownPreviewRenderer::renderedHTMLChanged);
        renderer.setText(QString(length, u'甲'));
        QTest::qWait(200);
        QCOMPARE(rendered.count(), 0);
        // The second edit must restart the pause. For the short text the first edit alone would
        // render at 320 ms; restarted at 200 ms, the wait ends at about 520.
        renderer.setText(QString(length, u'乙'));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rendered.wait(5000));
        // The 20 ms of slack allows for a timer that fires slightly early, so the short text
        // passes from 300 ms on.
        QVERIFY2(clock.elapsed() >= delay - 20, qPrintable(QString::number(clock.elapsed())));
        // Waits longer than another whole delay, so that a render left over from the first edit
        // would show up as a second signal.
        QTest::qWait(delay + 100);
        QCOMPARE(rendered.count(), 1);
        QVERIFY(renderer.renderedHTML().contains(u'乙'));
    }

    void manualModeWaitsForTheButton()
    {
        MarkdownPreviewRenderer renderer;
        renderer.setMode(MarkdownPreviewMode::manual);
        QVERIFY(renderer.showsRefreshButton());
        renderer.appear();
        // The first page needs no button, even in manual mode.
        QVERIFY(msUntilRender(renderer) >= 0);
        QSignalSpy rendered(&renderer, &MarkdownPreviewRenderer::renderedHTMLChanged);
        renderer.setText(u"新的字"_s);
        // 500 ms is well past the 320 ms pause of a short text, so silence here means that no
        // pause was running.
        QTest::qWait(500);
        QCOMPARE(rendered.count(), 0);
        // The appearance re-renders at once, with the text as it is now.
        renderer.setAppearanceMode(NORVELLEAppearanceMode::dark);
        QVERIFY(rendered.wait(2000));
        QVERIFY(renderer.renderedHTML().contains(u"新的字"_s));
        renderer.setText(u"再改"_s);
        renderer.refresh();
        QVERIFY(rendered.wait(2000));
        QVERIFY(renderer.renderedHTML().contains(u"再改"_s));
        // Back to real time renders at once.
        renderer.setText(u"实时"_s);
        renderer.setMode(MarkdownPreviewMode::realtime);
        QCOMPARE(msUntilRender(renderer) < 300, true);
        QVERIFY(renderer.renderedHTML().contains(u"实时"_s));
    }

    void manualModeWithoutTheButtonIsRealtime()
    {
        MarkdownPreviewRenderer renderer;
        renderer.setShowsManualRefresh(false);
        renderer.setMode(MarkdownPreviewMode::manual);
        QVERIFY(!renderer.showsRefreshButton());
        renderer.appear();
        QVERIFY(msUntilRender(renderer) >= 0);
        renderer.setText(u"照样渲染"_s);
        // The mode is manual, but with the button hidden nobody could ask for a page, so the edit
        // renders after the normal pause. The limit is 320 less the same slack of 20.
        QVERIFY(msUntilRender(renderer) >= 300);
    }

    // A new text while a long chapter's page is still being built on the
    // pool: the page of the newer text is the one shown, the older never.
    void theNewestTextWinsOverARenderUnderWay()
    {
        MarkdownPreviewRenderer renderer;
        renderer.appear();
        QVERIFY(msUntilRender(renderer) >= 0);
        QSignalSpy rendered(&renderer, &MarkdownPreviewRenderer::renderedHTMLChanged);
        QString older;
        // Six million units keep the pool busy long enough for the next text to arrive while this
        // page is still being built.
        while (older.size() < 6'000'000)
            older += u"旧稿的一段，**很长**。\n\n"_s;
        renderer.setText(older);
        // refresh starts the build without the pause, so 5 ms later it can already be under way.
        renderer.refresh();
        QTest::qWait(5); // the build of the older page has begun
        QVERIFY(renderer.isRenderPending());
        renderer.setText(u"新稿"_s);
        renderer.refresh();
        QVERIFY(rendered.wait(10000));
        QTest::qWait(1500); // the older build has ended meanwhile
        // A late result of the older build would have raised this count to two.
        QCOMPARE(rendered.count(), 1);
        QVERIFY(renderer.renderedHTML().contains(u"<p>新稿</p>"_s));
        QVERIFY(!renderer.renderedHTML().contains(u"旧稿"_s));
    }

    void disappearingCancelsTheWait()
    {
        MarkdownPreviewRenderer renderer;
        renderer.appear();
        QVERIFY(msUntilRender(renderer) >= 0);
        const QString before = renderer.renderedHTML();
        renderer.setText(u"不会出现"_s);
        QTest::qWait(100);
        // 100 ms after the edit its pause is still running. The 500 ms that follow reach well past
        // its end, so an uncancelled wait would have changed the page.
        renderer.disappear();
        QTest::qWait(500);
        QCOMPARE(renderer.renderedHTML(), before);
    }
};

QTEST_GUILESS_MAIN(TestMarkdownPreviewRenderer)
#include "tst_markdown_preview_renderer.moc"
