#include "app/TaskStarter.h"

#include <QMetaObject>
#include <QObject>

TaskHandle startTask(QObject *context, std::function<void()> work)
{
    auto state = std::make_shared<TaskHandle::State>();
    QMetaObject::invokeMethod(
        context,
        [state, work = std::move(work)] {
            if (!state->cancelled.load())
                work();
            state->finished.store(true);
        },
        Qt::QueuedConnection);
    return TaskHandle(state);
}
