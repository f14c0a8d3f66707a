#include "platform/widgets/WebSurfaces.h"

#include <optional>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QPointer>

#include "app/TaskStarter.h"

namespace {

enum class Loading { notTried, onPool, done };

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> ready;
};

struct State {
    // provide() runs on the thread that loads the module.
    QMutex mutex;
    std::optional<WebSurfaces::Makers> makers;
    Loading loading = Loading::notTried;
    qsizetype stepsRun = 0;
    bool starting = false;
    QString error;
    QList<Waiting> waiting;
};

State &state()
{
    static State instance;
    return instance;
}

// Beside the program in a build tree, in its library folder once installed.
QString modulePath()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString candidates[] = {folder + QStringLiteral("/norvelle-web.so"),
                                  folder + QStringLiteral("/../lib/norvelle/norvelle-web.so")};
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

bool hasMakers()
{
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    return s.makers.has_value();
}

// Any thread: loads the module, kept loaded for the rest of the run (its
// surfaces register themselves); the error, empty when it loaded.
QString loadModule(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("找不到 norvelle-web.so");
    auto *library = new QLibrary(path);
    if (!library->load())
        return library->errorString();
    if (!hasMakers())
        return QStringLiteral("%1 没有提供页面组件").arg(path);
    return {};
}

qsizetype stepCount()
{
    State &s = state();
    return s.makers ? s.makers->startSteps.size() : 0;
}

void finishStart()
{
    State &s = state();
    s.starting = false;
    const QList<Waiting> due = std::exchange(s.waiting, {});
    for (const Waiting &entry : due) {
        if (entry.context)
            entry.ready();
    }
}

// The next start step in a turn of its own; the waiting callers in the turn
// after the last. Each turn comes from a 1 ms timer, not from the queue: the
// event loop hands out what is queued before the timers that fell due, so a
// queued step would keep a timer that fell due during the step before it
// (the window's animations, the page's frame) waiting for this one as well.
void runNextStep()
{
    startDelayedTask(QCoreApplication::instance(), std::chrono::milliseconds(1), [] {
        State &s = state();
        if (s.stepsRun >= stepCount()) {
            finishStart();
            return;
        }
        s.makers->startSteps[s.stepsRun++]();
        runNextStep();
    });
}

} // namespace

namespace WebSurfaces {

void provide(const Makers &makers)
{
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    s.makers = makers;
}

const Makers *makers()
{
    State &s = state();
    if (s.loading == Loading::onPool)
        return nullptr;
    if (!hasMakers() && s.loading == Loading::notTried) {
        s.loading = Loading::done;
        s.error = loadModule(modulePath());
    }
    if (!hasMakers())
        return nullptr;
    s.loading = Loading::done;
    while (s.stepsRun < stepCount())
        s.makers->startSteps[s.stepsRun++]();
    return &*s.makers;
}

QString loadError()
{
    return state().error;
}

bool isStarted()
{
    State &s = state();
    if (s.loading == Loading::onPool)
        return false;
    if (!hasMakers())
        return s.loading == Loading::done;
    return s.stepsRun >= stepCount();
}

void start(QObject *context, std::function<void()> ready)
{
    State &s = state();
    if (isStarted()) {
        ready();
        return;
    }
    s.waiting.append({context, std::move(ready)});
    if (s.starting)
        return;
    s.starting = true;
    if (hasMakers() || s.loading == Loading::done) {
        runNextStep();
        return;
    }
    // Loading the module maps the web engine's libraries: tens of
    // milliseconds the window need not wait for.
    s.loading = Loading::onPool;
    startDetachedTask<QString>(
        QCoreApplication::instance(), [path = modulePath()](const TaskHandle &) { return loadModule(path); },
        [](QString error) {
            State &loaded = state();
            loaded.loading = Loading::done;
            loaded.error = std::move(error);
            runNextStep();
        },
        TaskPriority::userInitiated);
}

} // namespace WebSurfaces
