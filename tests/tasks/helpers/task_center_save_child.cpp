// A process that saves the task center over and over until it is killed:
// started by tst_task_center_crash.
//
//     task_center_save_child <preferences.ini> <vault root>
//
// Fills the store with 200 tasks of 100 journal lines each (every save then
// rewrites a file of some megabytes), then appends one journal line after
// another, printing "saved <n>" after each save. It never stops by itself.

#include <cstdio>

#include <QCoreApplication>

#include "app/BackgroundWriter.h"
#include "support/ChildApp.h"
#include "tasks/TaskCenterTopic.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    ChildApp child(arguments[1], arguments[2]);
    TaskCenterTopic &center = child.model().taskCenter();

    const QString last = center.beginTask(NORVELLETaskKind::manuscriptBuild, QStringLiteral("导出"), QString(),
                                          QStringLiteral("本机导出"), QString(), {});
    center.taskCenter.modify([](NORVELLETaskCenterStore &store) {
        const NORVELLETaskRecord first = store.tasks.first();
        for (int i = 0; i < 200; ++i) {
            NORVELLETaskRecord task = first;
            if (i > 0)
                task.id = QStringLiteral("TASK-%1").arg(i);
            for (int line = 0; line < 100; ++line)
                TaskCenterTopic::appendLogEntry(
                    task, QStringLiteral("第 %1 个任务的第 %2 行进度：正在整理章节与目录").arg(i).arg(line),
                    QStringLiteral("导出"), NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute, QString());
            if (i == 0)
                store.tasks.first() = task;
            else
                store.tasks.append(task);
        }
    });
    center.saveTaskCenter(false);
    for (long n = 1;; ++n) {
        center.appendTaskLog(last, QStringLiteral("进度 %1").arg(n), QStringLiteral("导出"), NORVELLETaskLogLevel::info,
                             NORVELLETaskEventPhase::execute, QString());
        BackgroundWriter::flush(center.taskCenterFileURL());
        std::printf("saved %ld\n", n);
        std::fflush(stdout);
    }
}
