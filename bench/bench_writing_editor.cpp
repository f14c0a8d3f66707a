// The writing editor and the previews on a long chapter: how soon the editor
// page is ready, how long a keystroke takes to reach the host in a 500,000-
// character document (and that it comes as a patch), how soon the Markdown
// preview of 500,000 characters is on screen, and how soon the book preview
// of a 20,000-character chapter appears after typing stops.
//
//   build/bench/bench_writing_editor [runs]

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

#include "BenchApp.h"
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

bool waitFor(const std::function<bool()> &condition, int ms = 120000)
{
    return QTest::qWaitFor(condition, ms);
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

} // namespace

int main(int argc, char **argv)
{
    SafeWebView::registerScheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    QTemporaryDir vault;

    // --- the editor page and keystrokes in a 500,000-character document
    BenchApp bench;
    AppModel &model = bench.model();
    model.preferences().typstCompileTrigger = TypstCompileTrigger::manual;
    openChapter(model, vault.path(), QStringLiteral("第1章.md"), repeatedChapterText(500'000));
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
    waitFor([&] { return false; }, 500);

    qint64 largestMessage = 0;
    bool wholeTextSent = false;
    qint64 keyAt = 0;
    std::vector<double> keystrokeMS;
    std::vector<double> hostMS;
    QObject::connect(
        editor.webView(), &SafeWebView::messageReceived, &app, [&](const QString &, const QJsonObject &body) {
            const QString type = body.value(QStringLiteral("type")).toString();
            if (type == QStringLiteral("change"))
                wholeTextSent = true;
            if (type != QStringLiteral("changePatch"))
                return;
            keystrokeMS.push_back(double(clock.nsecsElapsed() - keyAt) / 1e6);
            largestMessage = std::max<qint64>(largestMessage, body.value(QStringLiteral("insert")).toString().size());
        });
    editor.webView()->setFocus();
    QWidget *target = editor.webView()->focusProxy() ? editor.webView()->focusProxy() : editor.webView();
    QTest::keyClick(target, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < runs; ++i) {
        const size_t before = keystrokeMS.size();
        keyAt = clock.nsecsElapsed();
        QTest::keyClick(target, Qt::Key_A);
        waitFor([&] { return keystrokeMS.size() > before; }, 5000);
        // The host's own share: applying the patch and the change tracking.
        QElapsedTimer host;
        host.start();
        editor.bridge().receive(QJsonObject{{QStringLiteral("type"), QStringLiteral("changePatch")},
                                            {QStringLiteral("from"), 0},
                                            {QStringLiteral("to"), 0},
                                            {QStringLiteral("insert"), QString()}});
        hostMS.push_back(double(host.nsecsElapsed()) / 1e6);
        waitFor([&] { return false; }, 30);
    }

    // --- the Markdown preview of 500,000 characters
    clock.restart();
    MarkdownPreviewPane preview(model);
    preview.resize(900, 700);
    preview.setText(repeatedChapterText(500'000));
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

    std::printf("editor page ready: %.0f ms\n", readyMS);
    std::printf(
        "keystroke to host, 500,000 characters: median %.1f ms, max %.1f ms (%zu keystrokes)\n", median(keystrokeMS),
        keystrokeMS.empty() ? 0 : *std::max_element(keystrokeMS.begin(), keystrokeMS.end()), keystrokeMS.size());
    std::printf("host share of a keystroke (patch + change tracking): median %.2f ms\n", median(hostMS));
    std::printf("largest edit message: %lld characters; whole text sent: %s\n", qlonglong(largestMessage),
                wholeTextSent ? "yes" : "no");
    std::printf("Markdown preview of 500,000 characters visible: %.0f ms\n", previewMS);
    std::printf("book preview of 20,000 characters after the last edit: median %.0f ms (%s)\n", median(bookMS),
                qPrintable(typst.typstCompileStatus()));
    return 0;
}
