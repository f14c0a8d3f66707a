#pragma once

// The real window on a vault, for the benches of what a writer's action
// costs in it: the program's start (the vault remembered, the window shown,
// the web engine after the first frame, as `runNorvelle` does) and a probe
// of the main thread's turns while an action runs. Needs the widgets and
// the web views; the bench's main calls `prepareBenchWindowProcess` before
// it makes the application object and `configureBenchWindowApplication`
// after.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <time.h>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "BenchApp.h"
#include "BenchMemory.h"
#include "BenchStats.h"
#include "BenchVaultFolder.h"
#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "platform/PreferenceStore.h"
#include "platform/widgets/SafeWebView.h"
#include "platform/widgets/WebEngineStart.h"
#include "ui/MainWindow.h"
#include "ui/Theme.h"
#include "ui/WheelFocusGuard.h"

inline void prepareBenchWindowProcess()
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    SafeWebView::registerScheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineStart::prepareEnvironment();
}

// What the program sets on its application object before the window.
inline void configureBenchWindowApplication()
{
    QApplication::setFont(Theme::interfaceFont());
    WheelFocusGuard::install();
}

// Resident memory now (VmRSS), in MB.
inline double benchResidentMegabytes()
{
    return statusMegabytes("VmRSS:");
}

// Profiles chosen steps alone: with BENCH_PERF_STEP naming them (a comma between two) and
// BENCH_PERF_CONTROL the control FIFO of a `perf record --control
// fifo:CTL -D -1` that started this bench, the profile is enabled while the
// steps of those names run. With BENCH_PERF_ACK naming the acknowledgement
// FIFO (`--control fifo:CTL,ACK`), a step starts only once perf answered,
// so that its first milliseconds are in the profile too.
class PerfStep
{
public:
    explicit PerfStep(const char *name)
        : m_on(qEnvironmentVariable("BENCH_PERF_STEP").split(u',').contains(QLatin1String(name)))
    {
        if (m_on)
            write("enable\n");
    }
    ~PerfStep()
    {
        if (m_on)
            write("disable\n");
    }
    Q_DISABLE_COPY_MOVE(PerfStep)

private:
    static void write(const char *command)
    {
        QFile control(qEnvironmentVariable("BENCH_PERF_CONTROL"));
        if (!control.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        control.write(command);
        const QByteArray ack = qgetenv("BENCH_PERF_ACK");
        if (const int fd = ack.isEmpty() ? -1 : ::open(ack.constData(), O_RDONLY); fd >= 0) {
            char answer[8];
            (void)::read(fd, answer, sizeof answer);
            ::close(fd);
        }
    }
    bool m_on;
};

// What one action cost in the window. Times in ms from the action's start.
struct WindowActionTiming {
    double firstChangeMs = -1;  // the end of the turn that painted the change first; -1: never
    double lastChangeMs = -1;   // the end of the last turn that painted such a widget while `changed` held
    double doneMs = -1;         // when `done` first held; -1: not within the limit
    double longestTurnMs = 0;   // the longest main-thread turn (a 1 ms timer's longest gap less 1 ms)
    double longestTurnAtMs = 0; // when that turn ended
    double mostBusyTurnMs = 0;  // the main thread's CPU time in its busiest turn (steadier than wall time under load)
    double residentBeforeMB = 0;
    double residentAfterMB = 0; // at the end of the settling time after `done`
};

// Runs `action` in a turn of its own and the event loop until `done` holds and
// `settleMs` longer (at most `limitMs` in all). The first change is the end of
// the turn in which a widget that `painted` accepts was painted while
// `changed` held (the model or the view shows the action's result); without
// a `done`, the action is done at its first change.
inline WindowActionTiming measureWindowAction(const char *name, const std::function<void()> &action,
                                              const std::function<bool()> &changed,
                                              const std::function<bool(QWidget *)> &painted,
                                              const std::function<bool()> &done, int settleMs = 500,
                                              int limitMs = 30000)
{
    struct PaintWatch final : QObject {
        std::function<bool()> changed;
        std::function<bool(QWidget *)> painted;
        bool seen = false;
        bool sinceBeat = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                painted(static_cast<QWidget *>(watched)) && changed())
                seen = sinceBeat = true;
            return false;
        }
    };
    WindowActionTiming timing;
    timing.residentBeforeMB = benchResidentMegabytes();
    PaintWatch watch;
    watch.changed = changed;
    watch.painted = painted;
    qApp->installEventFilter(&watch);
    const PerfStep profile(name);

    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 doneAt = -1;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    const auto threadCpuNs = [] {
        timespec spec{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
        return qint64(spec.tv_sec) * 1000000000 + spec.tv_nsec;
    };
    qint64 lastCpu = threadCpuNs();
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double gap = double(now - last) / 1e6 - 1.0;
        if (gap > timing.longestTurnMs) {
            timing.longestTurnMs = gap;
            timing.longestTurnAtMs = double(now) / 1e6;
        }
        last = now;
        const qint64 cpu = threadCpuNs();
        timing.mostBusyTurnMs = std::max(timing.mostBusyTurnMs, double(cpu - lastCpu) / 1e6);
        lastCpu = cpu;
        if (watch.seen && timing.firstChangeMs < 0)
            timing.firstChangeMs = double(now) / 1e6;
        if (std::exchange(watch.sinceBeat, false))
            timing.lastChangeMs = double(now) / 1e6;
        if (doneAt < 0 && (done ? done() : timing.firstChangeMs >= 0)) {
            doneAt = now;
            timing.doneMs = double(now) / 1e6;
        }
        if ((doneAt >= 0 && now - doneAt >= qint64(settleMs) * 1000000) || now >= qint64(limitMs) * 1000000)
            loop.quit();
    });
    clock.start();
    beat.start();
    QTimer::singleShot(0, &loop, action);
    loop.exec();
    qApp->removeEventFilter(&watch);
    timing.residentAfterMB = benchResidentMegabytes();
    return timing;
}

// Turns the event loop for `ms`; the longest main-thread turn meanwhile.
inline double idleWindowFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    return measureWindowAction("idle", [] {}, [] { return false; }, [](QWidget *) { return false; },
                               [&clock, ms] { return clock.elapsed() >= ms; }, 0, ms + 1000)
        .longestTurnMs;
}

// Until neither pool has work (and 200 ms more): what an open leaves behind.
// The main thread sleeps between its looks: a loop spinning on
// `processEvents` would take the one core of a pinned run from the pools'
// idle-priority threads, and their work would never end.
inline void settleWindowWork(int atLeastMs = 0)
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    quiet.start();
    QEventLoop loop;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (backgroundThreadPool().activeThreadCount() > 0 || taskThreadPool().activeThreadCount() > 0)
            quiet.restart();
        else if (quiet.elapsed() >= 200 && clock.elapsed() >= atLeastMs)
            loop.quit();
    });
    look.start();
    loop.exec();
}

// The program's start on `root`: preferences that remember it, the model,
// the window shown (1440 × 860) and the web engine released after the first
// frame.
class BenchWindow
{
public:
    explicit BenchWindow(const QString &root)
        : m_preferences(m_home.filePath(QStringLiteral("preferences.ini")))
    {
        m_preferences.setValue(QStringLiteral("tovi.projectRoot"), root);
        m_preferences.setValue(QStringLiteral("tovi.betaOnboardingCompleted"), true);
        m_preferences.sync();
        WebEngineStart::hold();
        m_model = std::make_unique<AppModel>(AppModel::Services{&m_preferences, &m_prompt, &m_keychain});
        m_window = std::make_unique<MainWindow>(*m_model);
        m_window->resize(1440, 860);
        m_window->show();
        WebEngineStart::releaseAfterFirstFrame(m_window.get());
    }
    ~BenchWindow()
    {
        m_window.reset();
        settleBackgroundWork();
        m_model.reset();
    }

    AppModel &model() { return *m_model; }
    MainWindow &window() { return *m_window; }
    SilentPrompt &prompt() { return m_prompt; }

private:
    QTemporaryDir m_home;
    PreferenceStore m_preferences;
    SilentPrompt m_prompt;
    EmptyKeychain m_keychain;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MainWindow> m_window;
};

// True for `widget` and every widget inside it.
inline bool widgetIsWithin(const QWidget *widget, const QWidget *container)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == container)
            return true;
    }
    return false;
}

inline void printWindowTiming(const char *what, const WindowActionTiming &t)
{
    std::printf("%-52s first change %8.1f ms  done %8.1f ms  longest turn %7.1f ms (at %.0f)  RSS %.0f → %.0f MB\n",
                what, t.firstChangeMs, t.doneMs, t.longestTurnMs, t.longestTurnAtMs, t.residentBeforeMB,
                t.residentAfterMB);
    std::fflush(stdout);
}

// The arguments of a bench's `window VAULT [--rounds N]` (after the bench
// and its mode): the vault's folder and the rounds, 3 unless given; none
// once the usage or the refusal is printed.
struct WindowBenchArguments {
    QString root;
    int rounds = 3;
};
inline std::optional<WindowBenchArguments> windowBenchArguments(const QApplication &application, const char *bench)
{
    QStringList arguments = application.arguments().mid(2);
    WindowBenchArguments taken;
    taken.rounds = takeOption(arguments, QStringLiteral("--rounds")).value_or(QStringLiteral("3")).toInt();
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: %s window VAULT [--rounds N]\n", bench);
        return std::nullopt;
    }
    const std::optional<QString> root = existingVaultFolder(arguments.first(), bench);
    if (!root)
        return std::nullopt;
    taken.root = *root;
    return taken;
}
