#include <atomic>

#include <sched.h>

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include "app/TaskStarter.h"

// The pools on a machine of one core: the process is pinned to one before
// the first pool is made, as a one-core machine (or `taskset -c 0`) runs it.
class TestPoolsOnOneCore : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                return;
            }
        }
    }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QThread::idealThreadCount(), 1); }

    // A job that holds its pool (a PDF compile, the index of a large book)
    // leaves a thread for the next one.
    void aHeldJobLeavesItsPoolTheNext_data()
    {
        QTest::addColumn<TaskPriority>("priority");
        QTest::newRow("a writer's request") << TaskPriority::userInitiated;
        QTest::newRow("background work") << TaskPriority::background;
    }
    void aHeldJobLeavesItsPoolTheNext()
    {
        QFETCH(TaskPriority, priority);
        QSemaphore release;
        std::atomic<bool> holding{false};
        std::atomic<bool> next{false};
        const auto letGo = qScopeGuard([&] {
            release.release();
            QVERIFY(waitForPoolTasks(20000));
        });
        startBackgroundTask(
            [&](const TaskHandle &) {
                holding = true;
                release.acquire();
            },
            priority);
        QTRY_VERIFY_WITH_TIMEOUT(holding.load(), 20000);
        startBackgroundTask([&](const TaskHandle &) { next = true; }, priority);
        QTRY_VERIFY_WITH_TIMEOUT(next.load(), 20000);
    }
};

QTEST_GUILESS_MAIN(TestPoolsOnOneCore)
#include "tst_pools_on_one_core.moc"
