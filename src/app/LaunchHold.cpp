/*
 * Queues closures in one process-wide state while a flag is set, and runs them in arrival order on
 * the thread that releases. The flag and the list change under one mutex, so an action is either
 * queued before the release takes the list or finds the hold over.
 */
#include "app/LaunchHold.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QPointer>

#include <utility>

namespace {

struct Waiting {
    // Null for a pool start, which needs no context.
    QPointer<QObject> context;
    bool onPool = false;
    std::function<void()> action;
};

struct State {
    QMutex mutex;
    bool held = false;
    QList<Waiting> waiting;
};

State &state()
{
    static State instance;
    return instance;
}

} // namespace

namespace LaunchHold {

void hold()
{
    State &s = state();
    {
        const QMutexLocker lock(&s.mutex);
        if (s.held)
            return;
        s.held = true;
    }
    // An application that ends inside the hold starts nothing of it: what
    // waited is dropped while Qt is still there to take it apart.
    static QPointer<QCoreApplication> watched;
    // The pointer clears itself when the application dies, so repeated holds connect once per
    // application object.
    if (QCoreApplication *app = QCoreApplication::instance(); app && watched != app) {
        watched = app;
        QObject::connect(app, &QObject::destroyed, [] {
            State &ending = state();
            // Declared outside the locked block so that the closures are destroyed after the mutex
            // is free; their destructors may then call in here.
            QList<Waiting> dropped;
            {
                const QMutexLocker lock(&ending.mutex);
                ending.held = false;
                dropped = std::exchange(ending.waiting, {});
            }
        });
    }
}

void release()
{
    State &s = state();
    QList<Waiting> due;
    {
        const QMutexLocker lock(&s.mutex);
        if (!s.held)
            return;
        // Cleared before the actions run: one that calls whenReleased then runs its own action at
        // once.
        s.held = false;
        due = std::exchange(s.waiting, {});
    }
    for (const Waiting &entry : due) {
        // Checked at each entry's turn, so an earlier action that deletes a later entry's context
        // cancels it.
        if (entry.onPool || entry.context)
            entry.action();
    }
}

bool isHeld()
{
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    return s.held;
}

void whenReleased(QObject *context, std::function<void()> action)
{
    State &s = state();
    {
        const QMutexLocker lock(&s.mutex);
        if (s.held) {
            s.waiting.append({context, false, std::move(action)});
            return;
        }
    }
    action();
}

bool deferPoolStart(std::function<void()> &start)
{
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    if (!s.held)
        return false;
    s.waiting.append({nullptr, true, std::move(start)});
    return true;
}

} // namespace LaunchHold
