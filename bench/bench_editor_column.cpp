// The centre editor column on a long chapter: how soon a 500,000-character
// chapter opened into the column is in its surface (the writing editor's page
// holds the whole text; the rich-text editor has painted it), and how long
// the column takes to lay itself out again when the window is resized (within
// one arrangement and across the 760-point breakpoint, layout alone and with
// the paint of the column).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_editor_column [runs]

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "BenchApp.h"
#include "BenchEditorPage.h"
#include "BenchStats.h"
#include "BenchWindowTiming.h"
#include "VaultGenerator.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorBridge.h"
#include "editor/views/EditorView.h"
#include "editor/views/EditorWorkSurfaceView.h"
#include "editor/views/RichTextEditor.h"
#include "editor/views/SourceTextEditorView.h"
#include "platform/widgets/SafeWebView.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

namespace {

QString writeFile(const QString &root, const QString &relative, const QString &text)
{
    const QString path = root + QStringLiteral("/") + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    SafeWebView::registerScheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    QTemporaryDir vault;
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = vault.path();
    model.preferences().typstCompileTrigger = TypstCompileTrigger::manual;
    const QString longText = repeatedChapterText(500'000);
    const QString longChapter = writeFile(vault.path(), QStringLiteral("01_正文卷/第1章_长章.md"), longText);
    const QString shortChapter =
        writeFile(vault.path(), QStringLiteral("01_正文卷/第2章_短章.md"), QStringLiteral("短章。"));
    const QString longText2 = writeFile(vault.path(), QStringLiteral("旧稿/长稿.txt"), longText);
    const QString shortText = writeFile(vault.path(), QStringLiteral("旧稿/短稿.txt"), QStringLiteral("短稿。"));

    EditorView view(model);
    view.resize(1200, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;

    // The writing editor: the page is loaded once with a short chapter, as
    // when the writer moves from one chapter to the next.
    model.editor().openFile(shortChapter);
    auto *source = static_cast<SourceTextEditorView *>(view.workSurface()->sourceEditor());
    if (!source || !QTest::qWaitFor([&] { return source->bridge().isReady(); }, 120000)) {
        std::printf("editor page never became ready\n");
        return 1;
    }
    std::vector<double> sourceOpens;
    for (int run = 0; run <= runs; ++run) {
        model.editor().openFile(shortChapter);
        if (!QTest::qWaitFor([&] { return pageTextLength(*source->webView()) == 3; }, 30000)) {
            std::fprintf(stderr, "the short chapter never reached the page\n");
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        model.editor().openFile(longChapter);
        const bool arrived =
            QTest::qWaitFor([&] { return pageTextLength(*source->webView()) == longText.size(); }, 60000);
        if (run > 0 && arrived)
            sourceOpens.push_back(msSince(timer));
    }

    // The rich-text editor: a 500,000-character text file, read, applied and painted.
    std::vector<double> richOpens;
    for (int run = 0; run <= runs; ++run) {
        model.editor().openFile(shortText);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        model.editor().openFile(longText2);
        view.workSurface()->richTextEditor()->viewport()->repaint();
        if (run > 0)
            richOpens.push_back(msSince(timer));
    }

    // Re-layout on resize, with the long chapter in the writing editor.
    model.editor().openFile(longChapter);
    if (!QTest::qWaitFor([&] { return pageTextLength(*source->webView()) == longText.size(); }, 60000)) {
        std::fprintf(stderr, "the long chapter never reached the page\n");
        return 1;
    }
    const auto timeResizes = [&](int a, int b, bool paint) {
        std::vector<double> times;
        for (int run = 0; run < runs * 4; ++run) {
            QElapsedTimer timer;
            timer.start();
            view.resize(run % 2 ? a : b, 800);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (paint)
                view.repaint();
            times.push_back(msSince(timer));
            QCoreApplication::processEvents();
        }
        return statsOf(times);
    };
    const Stats within = timeResizes(1200, 1100, false);
    const Stats across = timeResizes(1200, 700, false);
    const Stats withinPaint = timeResizes(1200, 1100, true);
    const Stats acrossPaint = timeResizes(1200, 700, true);

    const Stats source500 = statsOf(sourceOpens);
    const Stats rich500 = statsOf(richOpens);
    std::printf("| step | median | max |\n|---|---:|---:|\n");
    std::printf("| open a 500,000-character Markdown chapter until the writing editor holds it (%zu runs) | %.0f ms | "
                "%.0f ms |\n",
                sourceOpens.size(), source500.median, source500.max);
    std::printf("| open a 500,000-character text file into the rich-text editor, first paint (%zu runs) | %.0f ms | "
                "%.0f ms |\n",
                richOpens.size(), rich500.median, rich500.max);
    std::printf("| resize 1200 ↔ 1100: layout | %.2f ms | %.2f ms |\n", within.median, within.max);
    std::printf("| resize 1200 ↔ 700 (across the breakpoint): layout | %.2f ms | %.2f ms |\n", across.median,
                across.max);
    std::printf("| resize 1200 ↔ 1100: layout and paint | %.2f ms | %.2f ms |\n", withinPaint.median, withinPaint.max);
    std::printf("| resize 1200 ↔ 700: layout and paint | %.2f ms | %.2f ms |\n", acrossPaint.median, acrossPaint.max);
    return 0;
}
