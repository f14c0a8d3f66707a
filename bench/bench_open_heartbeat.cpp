// The window's answer after a book opens. The start of the real program (the
// preferences remember the vault, the model opens it, the main window shows
// and the web engine may start after the first frame), then a heartbeat: a
// 16 ms timer on the main thread for SECONDS from the moment the window
// shows. Any stretch in which the main thread cannot take an event shows as
// a gap between two beats. Prints when the window showed (with the CPU of
// the process and of the main thread until then), when the first beat came (the event loop's
// first turn paints the first frame and handles what the start queued), the
// longest gap after it, the gaps over 50 ms, when the longest came, and the
// CPU time of the whole process (all threads) in those seconds; then the
// same CPU until the open's background work ended.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_open_heartbeat VAULT [--seconds S]
//   taskset -c 3 ... (one core)

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include "BenchApp.h"
#include "BenchVaultFolder.h"
#include "app/AppModel.h"
#include "BenchStats.h"
#include "app/TaskStarter.h"
#include "chapters/ChapterIdentity.h"
#include "platform/PreferenceStore.h"
#include "platform/widgets/SafeWebView.h"
#include "platform/widgets/WebEngineStart.h"
#include "ui/MainWindow.h"

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The calling thread's own CPU time.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Beats {
    double firstBeatMs = 0; // the first turn of the event loop: the first frame painted
    double longestGapMs = 0; // after the first beat
    double longestAtMs = 0;
    qint64 longestEndMonotonicNs = 0; // CLOCK_MONOTONIC, for lining up with a profile (perf -k mono)
    int gapsOver50 = 0;
    double cpu = 0;
};

// Runs the event loop for `seconds`, a beat every 16 ms.
Beats heartbeat(double seconds)
{
    Beats beats;
    QElapsedTimer since;
    since.start();
    const double cpuBefore = cpuSeconds();
    double last = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double now = double(since.nsecsElapsed()) / 1e6;
        const double gap = now - last;
        if (last == 0) {
            beats.firstBeatMs = now;
            last = now;
            return;
        }
        if (gap > beats.longestGapMs) {
            beats.longestGapMs = gap;
            beats.longestAtMs = now;
            beats.longestEndMonotonicNs = since.msecsSinceReference() * 1'000'000 + since.nsecsElapsed();
        }
        if (gap > 50)
            ++beats.gapsOver50;
        last = now;
        if (now >= seconds * 1000)
            QCoreApplication::exit(0);
    });
    timer.start();
    QCoreApplication::exec();
    beats.cpu = cpuSeconds() - cpuBefore;
    return beats;
}

bool poolsBusy()
{
    return backgroundThreadPool().activeThreadCount() > 0 || taskThreadPool().activeThreadCount() > 0;
}

} // namespace

int main(int argc, char **argv)
{
    SafeWebView::registerScheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineStart::prepareEnvironment();
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    double seconds = 10;
    if (const std::optional<QString> value = takeOption(arguments, QStringLiteral("--seconds")))
        seconds = value->toDouble();
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: bench_open_heartbeat VAULT [--seconds S]\n");
        return 2;
    }
    const std::optional<QString> folder = existingVaultFolder(arguments.first(), "bench_open_heartbeat");
    if (!folder)
        return 2;
    const QString root = *folder;

    QTemporaryDir home;
    PreferenceStore preferences(home.filePath(QStringLiteral("preferences.ini")));
    preferences.setValue(QStringLiteral("tovi.projectRoot"), root);
    preferences.setValue(QStringLiteral("tovi.betaOnboardingCompleted"), true);
    // Written now, as a writer's machine has them: a write left pending
    // would be flushed (and synced to disk) on the main thread in the
    // heartbeat's first turns.
    preferences.sync();
    SilentPrompt prompt;
    EmptyKeychain keychain;

    QElapsedTimer started;
    started.start();
    const double cpuAtStart = cpuSeconds();
    const double mainCpuAtStart = threadCpuSeconds();
    // As the program: the window first, then the web engine and the open's background work.
    WebEngineStart::hold();
    AppModel model(AppModel::Services{&preferences, &prompt, &keychain});
    MainWindow window(model);
    window.show();
    WebEngineStart::releaseAfterFirstFrame(&window);
    const double shownMs = double(started.nsecsElapsed()) / 1e6;
    const double cpuToShown = cpuSeconds() - cpuAtStart;
    const double mainCpuToShown = threadCpuSeconds() - mainCpuAtStart;

    const Beats beats = heartbeat(seconds);
    const bool busyAfter = poolsBusy();
    // The rest of the open's work, for its CPU total.
    QElapsedTimer settling;
    settling.start();
    while ((poolsBusy() || settling.elapsed() < 500) && settling.elapsed() < 600'000) {
        waitForPoolTasks(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    waitForBackgroundChapterIdentityReconciliations();

    std::printf("window shown after %.0f ms (CPU %.2f s, of the main thread %.0f ms); %.0f s of heartbeat: first beat (the first frame) after "
                "%.0f ms, then longest gap %.1f ms (at %.0f ms), %d gaps over 50 ms, CPU %.2f s%s; CPU of the open "
                "in all %.2f s; the longest gap ended at %.3f s of the monotonic clock\n",
                shownMs, cpuToShown, mainCpuToShown * 1000, seconds, beats.firstBeatMs, beats.longestGapMs, beats.longestAtMs,
                beats.gapsOver50, beats.cpu,
                busyAfter ? " (background work still running at the end)" : "", cpuSeconds() - cpuAtStart,
                double(beats.longestEndMonotonicNs) / 1e9);
    return 0;
}
