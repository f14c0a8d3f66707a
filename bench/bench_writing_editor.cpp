// The writing editor and the previews on a long chapter: how soon the editor
// page is ready with a 500,000-character chapter, how soon chapters of
// 3,000, 50,000, 500,000 and 2,000,000 characters are in the loaded page,
// how long a keystroke takes in each until the host has the patch and until
// the page has painted the frame with it (and that it comes as a patch),
// how soon the Markdown preview of 500,000 characters is on screen, and how
// soon the book preview of a 20,000-character chapter appears after typing
// stops.
//
//   build/bench/bench_writing_editor [keystrokes per size]

#include <cmath>
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QLocale>
#include <QTimer>
#include <QTest>

#include "BenchApp.h"
#include "BenchEditorPage.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorBridge.h"
#include "editor/views/MarkdownPreviewPane.h"
#include "editor/views/SourceTextEditorView.h"
#include "platform/widgets/SafeWebView.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Turns the event loop as the program's own does, without the 10 ms sleeps
// of QTest::qWaitFor, which would stand in every hop between the page and
// the host; the condition is looked at every millisecond.
bool waitFor(const std::function<bool()> &condition, int ms = 120000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start();
    loop.exec();
    return condition();
}

void openChapter(AppModel &model, const QString &root, const QString &name, const QString &text)
{
    model.vault().projectRoot = root;
    const QString path = root + QStringLiteral("/正文/") + name;
    QDir().mkpath(root + QStringLiteral("/正文"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    file.close();
    model.editor().openFile(path);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The page's side of a keystroke, recorded by a probe the benchmark puts
// into the page: the key event, the patch posted to the host, the next
// animation frame and the task after it (the frame with the change painted).
const char *const kKeyProbe = R"js(
(function () {
  if (window.__norvelleKeyProbe) return;
  window.__norvelleKeyProbe = true;
  var handler = window.webkit.messageHandlers.markdownEditor;
  var post = handler.postMessage;
  var pending = null;
  window.addEventListener("keydown", function (event) {
    pending = { stamp: event.timeStamp, down: performance.now() };
  }, true);
  handler.postMessage = function (message) {
    if (message && message.type === "changePatch" && pending) {
      var probe = pending;
      pending = null;
      probe.patch = performance.now();
      requestAnimationFrame(function () {
        probe.frame = performance.now();
        var channel = new MessageChannel();
        channel.port1.onmessage = function () {
          probe.painted = performance.now();
          probe.type = "benchKeyProbe";
          post.call(handler, probe);
        };
        channel.port2.postMessage(0);
      });
    }
    return post.call(handler, message);
  };
})();
)js";

// Waits until the page holds `length` units, asking every 10 ms; the
// longest the main thread went without turning its event loop meanwhile.
struct PageWait {
    double ms = 0;
    double longestStallMS = 0;
    bool ok = false;
};

PageWait waitForPageText(SafeWebView &view, qint64 length, const QElapsedTimer &since)
{
    PageWait wait;
    QElapsedTimer beat;
    beat.start();
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        wait.longestStallMS = std::max(wait.longestStallMS, double(beat.nsecsElapsed()) / 1e6);
        beat.restart();
    });
    heartbeat.start();
    for (int i = 0; i < 12000; ++i) {
        if (pageTextLength(view) == length) {
            wait.ok = true;
            break;
        }
        waitFor([] { return false; }, 10);
    }
    wait.ms = double(since.nsecsElapsed()) / 1e6;
    return wait;
}

} // namespace

int main(int argc, char **argv)
{
    SafeWebView::registerScheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    QTemporaryDir vault;

    // --- the editor page's start with a 500,000-character chapter
    BenchApp bench;
    AppModel &model = bench.model();
    model.preferences().typstCompileTrigger = TypstCompileTrigger::manual;
    const QString longText = repeatedChapterText(500'000);
    openChapter(model, vault.path(), QStringLiteral("第1章.md"), longText);
    QElapsedTimer clock;
    clock.start();
    SourceTextEditorView editor(model);
    editor.resize(900, 700);
    editor.show();
    if (!waitFor([&] { return editor.bridge().isReady(); })) {
        std::printf("editor page never became ready\n");
        return 1;
    }
    const double readyMS = double(clock.nsecsElapsed()) / 1e6;
    const PageWait firstOpen = waitForPageText(*editor.webView(), longText.size(), clock);
    waitFor([&] { return false; }, 500);
    editor.webView()->runScript(QString::fromUtf8(kKeyProbe));

    qint64 largestMessage = 0;
    bool wholeTextSent = false;
    qint64 keyAt = 0;
    qint64 patchAt = 0;
    std::optional<QJsonObject> probe;
    QObject::connect(
        editor.webView(), &SafeWebView::messageReceived, &app, [&](const QString &, const QJsonObject &body) {
            const QString type = body.value(QStringLiteral("type")).toString();
            if (type == QStringLiteral("change"))
                wholeTextSent = true;
            if (type == QStringLiteral("benchKeyProbe"))
                probe = body;
            if (type != QStringLiteral("changePatch"))
                return;
            patchAt = clock.nsecsElapsed();
            largestMessage = std::max<qint64>(largestMessage, body.value(QStringLiteral("insert")).toString().size());
        });
    editor.webView()->setFocus();
    QWidget *target = editor.webView()->focusProxy() ? editor.webView()->focusProxy() : editor.webView();

    // --- chapters opened into the loaded page, and keystrokes in each
    struct SizeFigures {
        qsizetype size = 0;
        PageWait open;
        Stats toHost, toScreen, pageDelivery, pageKeyToPatch, pagePatchToFrame, pageKeyToPainted, hostShare;
        int keys = 0;
    };
    std::vector<SizeFigures> sizes;
    const QString root = vault.path();
    for (const qsizetype size : {qsizetype(3'000), qsizetype(50'000), qsizetype(500'000)}) {
        SizeFigures figures;
        figures.size = size;
        const QString text = repeatedChapterText(size);
        // The keystrokes of the last size are saved, so the next open asks nothing.
        model.editor().saveCurrentFile();
        clock.restart();
        openChapter(model, root, QStringLiteral("第%1字.md").arg(size), text);
        figures.open = waitForPageText(*editor.webView(), text.size(), clock);
        waitFor([&] { return false; }, 300);
        QTest::keyClick(target, Qt::Key_End, Qt::ControlModifier);
        waitFor([&] { return false; }, 100);
        std::vector<double> toHost, toScreen, delivery, keyToPatch, patchToFrame, keyToPainted, hostShare;
        for (int i = 0; i < runs; ++i) {
            probe.reset();
            patchAt = 0;
            keyAt = clock.nsecsElapsed();
            QTest::keyClick(target, Qt::Key_A);
            if (!waitFor([&] { return probe.has_value(); }, 5000))
                continue;
            const qint64 screenAt = clock.nsecsElapsed();
            toHost.push_back(double(patchAt - keyAt) / 1e6);
            toScreen.push_back(double(screenAt - keyAt) / 1e6);
            const auto at = [&](const char *name) { return probe->value(QLatin1String(name)).toDouble(); };
            delivery.push_back(at("down") - at("stamp"));
            keyToPatch.push_back(at("patch") - at("down"));
            patchToFrame.push_back(at("frame") - at("patch"));
            keyToPainted.push_back(probe->value(QStringLiteral("painted")).toDouble() -
                                   probe->value(QStringLiteral("stamp")).toDouble());
            // The host's own share: applying a patch and the change tracking.
            QElapsedTimer host;
            host.start();
            editor.bridge().receive(QJsonObject{{QStringLiteral("type"), QStringLiteral("changePatch")},
                                                {QStringLiteral("from"), 0},
                                                {QStringLiteral("to"), 0},
                                                {QStringLiteral("insert"), QString()}});
            hostShare.push_back(double(host.nsecsElapsed()) / 1e6);
            waitFor([&] { return false; }, 60);
        }
        figures.keys = int(toScreen.size());
        figures.toHost = statsOf(toHost);
        figures.toScreen = statsOf(toScreen);
        figures.pageDelivery = statsOf(delivery);
        figures.pageKeyToPatch = statsOf(keyToPatch);
        figures.pagePatchToFrame = statsOf(patchToFrame);
        figures.pageKeyToPainted = statsOf(keyToPainted);
        figures.hostShare = statsOf(hostShare);
        sizes.push_back(figures);
    }

    // --- a 2,000,000-character chapter into the loaded page
    const QString hugeText = repeatedChapterText(2'000'000);
    model.editor().saveCurrentFile();
    clock.restart();
    openChapter(model, root, QStringLiteral("第二百万字.md"), hugeText);
    // The open itself runs on the main thread before the page is asked.
    const double hugeOpenCallMS = double(clock.nsecsElapsed()) / 1e6;
    const PageWait hugeOpen = waitForPageText(*editor.webView(), hugeText.size(), clock);

    // --- the Markdown preview of 500,000 characters, and a key meanwhile
    clock.restart();
    MarkdownPreviewPane preview(model);
    preview.resize(900, 700);
    preview.setText(longText);
    bool previewLoaded = false;
    QObject::connect(preview.webView(), &QWebEngineView::loadFinished, &app, [&](bool ok) {
        if (ok && preview.loadedHTML().size() > 500'000)
            previewLoaded = true;
    });
    preview.show();
    waitFor([&] { return previewLoaded; });
    const double previewMS = double(clock.nsecsElapsed()) / 1e6;

    // --- the book preview of a 20,000-character chapter after typing stops
    BenchApp book;
    QTemporaryDir bookVault;
    openChapter(book.model(), bookVault.path(), QStringLiteral("第2章.typ"), repeatedChapterText(20'000));
    book.model().preferences().typstCompileTrigger = TypstCompileTrigger::realtime;
    TypstTopic &typst = book.model().typst();
    std::vector<double> bookMS;
    for (int i = 0; i < std::min(runs, 3); ++i) {
        book.model().editor().liveEditorText += QStringLiteral("又一句。");
        clock.restart();
        typst.scheduleRealtimeTypstCompile();
        waitFor([&] {
            const QString status = typst.typstCompileStatus();
            return status != QStringLiteral("书籍预览排队中...") && status != QStringLiteral("正在生成书籍预览...");
        });
        bookMS.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    std::printf("editor page ready (first of the session): %.0f ms\n", readyMS);
    std::printf("editor page ready with the 500,000-character chapter (first of the session): %.0f ms%s\n",
                firstOpen.ms, firstOpen.ok ? "" : " (never held it)");
    for (const SizeFigures &figures : sizes) {
        const QString size = QLocale(QLocale::English).toString(qlonglong(figures.size));
        std::printf("chapter of %s characters opened into the loaded page: %.0f ms (longest main-thread stall %.0f ms)\n",
                    qPrintable(size), figures.open.ms, figures.open.longestStallMS);
        std::printf("keystroke to screen, %s characters: median %.1f ms, p95 %.1f ms, max %.1f ms (%d keystrokes)\n",
                    qPrintable(size), figures.toScreen.median, figures.toScreen.p95, figures.toScreen.max, figures.keys);
        std::printf("  key to host: median %.1f ms, p95 %.1f ms; in the page: event to handler %.1f ms, handler to "
                    "patch posted %.1f ms (p95 %.1f), patch to next frame %.1f ms, event to painted frame: median "
                    "%.1f ms, p95 %.1f ms\n",
                    figures.toHost.median, figures.toHost.p95, figures.pageDelivery.median,
                    figures.pageKeyToPatch.median, figures.pageKeyToPatch.p95, figures.pagePatchToFrame.median,
                    figures.pageKeyToPainted.median, figures.pageKeyToPainted.p95);
        std::printf("  host share of a keystroke (patch + change tracking): median %.3f ms, p95 %.3f ms\n",
                    figures.hostShare.median, figures.hostShare.p95);
    }
    std::printf("chapter of 2,000,000 characters opened into the loaded page: %.0f ms%s (the open call %.0f ms, "
                "then the longest main-thread stall %.0f ms)\n",
                hugeOpen.ms, hugeOpen.ok ? "" : " (never held it)", hugeOpenCallMS, hugeOpen.longestStallMS);
    std::printf("largest edit message: %lld characters; whole text sent: %s\n", qlonglong(largestMessage),
                wholeTextSent ? "yes" : "no");
    std::printf("Markdown preview of 500,000 characters visible: %.0f ms\n", previewMS);
    std::printf("book preview of 20,000 characters after the last edit: median %.0f ms (%s)\n", median(bookMS),
                qPrintable(typst.typstCompileStatus()));
    return 0;
}
