#include <algorithm>
#include <atomic>
#include <vector>

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "app/ParallelFor.h"
#include "app/TaskStarter.h"

class TestParallelFor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { savedThreadCount = taskThreadPool().maxThreadCount(); }
    void cleanup()
    {
        QVERIFY(waitForPoolTasks(20000));
        taskThreadPool().setMaxThreadCount(savedThreadCount);
    }

    void everyIndexRunsOnceAndResultsKeepTheirOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("poolThreads");
        QTest::newRow("nothing") << 0 << 4;
        QTest::newRow("one item") << 1 << 4;
        QTest::newRow("two items") << 2 << 4;
        QTest::newRow("many items") << 5000 << 4;
        QTest::newRow("many items, a pool of one") << 5000 << 1;
    }
    void everyIndexRunsOnceAndResultsKeepTheirOrder()
    {
        QFETCH(int, count);
        QFETCH(int, poolThreads);
        taskThreadPool().setMaxThreadCount(poolThreads);

        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        forEachIndexInParallel(count, [&](qsizetype i) { runs[size_t(i)].fetch_add(1); });
        for (int i = 0; i < count; ++i)
            QCOMPARE(runs[size_t(i)].load(), 1);

        QList<int> items;
        for (int i = 0; i < count; ++i)
            items.append(i);
        const QList<QString> mapped = mappedInParallel<QList<QString>>(items, [](int i) { return QString::number(i * 3); });
        QCOMPARE(mapped.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(mapped[i], QString::number(i * 3));
    }

    // A pool task that runs a loop on a pool of one thread (a machine with one
    // CPU): nothing else can take the loop's items, so the task does them.
    void aPoolTaskFinishesItsLoopOnAPoolOfOneThread()
    {
        taskThreadPool().setMaxThreadCount(1);
        std::atomic<int> sum{0};
        std::atomic<bool> finished{false};
        startBackgroundTask([&](const TaskHandle &) {
            forEachIndexInParallel(200, [&](qsizetype i) { sum.fetch_add(int(i)); });
            finished = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 20000);
        QCOMPARE(sum.load(), 199 * 200 / 2);
    }

    // Every pool thread runs a task that reaches its loop while the others are
    // still running theirs.
    void loopsFinishWhenEveryPoolThreadRunsOne()
    {
        constexpr int tasks = 3;
        taskThreadPool().setMaxThreadCount(tasks);
        QSemaphore arrived;
        QSemaphore go;
        std::atomic<int> finished{0};
        std::atomic<int> items{0};
        for (int t = 0; t < tasks; ++t) {
            startBackgroundTask([&](const TaskHandle &) {
                arrived.release();
                go.acquire();
                forEachIndexInParallel(100, [&](qsizetype) { items.fetch_add(1); });
                finished.fetch_add(1);
            });
        }
        QVERIFY(arrived.tryAcquire(tasks, 20000));
        go.release(tasks);
        QTRY_COMPARE_WITH_TIMEOUT(finished.load(), tasks, 20000);
        QCOMPARE(items.load(), tasks * 100);
    }

    // The main thread does not wait for pool threads held by other work.
    void theCallerWorksAloneWhileThePoolIsHeld()
    {
        taskThreadPool().setMaxThreadCount(2);
        QSemaphore holding;
        QSemaphore release;
        for (int t = 0; t < 2; ++t) {
            startBackgroundTask([&](const TaskHandle &) {
                holding.release();
                release.acquire();
            });
        }
        QVERIFY(holding.tryAcquire(2, 20000));
        std::atomic<int> ran{0};
        forEachIndexInParallel(50, [&](qsizetype) { ++ran; });
        QCOMPARE(ran.load(), 50);
        release.release(2);
        // The held tasks still use the semaphores on their way out.
        QVERIFY(waitForPoolTasks(20000));
    }

    // Work started while a loop runs on the task pool (a writer's request)
    // starts at once: the loop leaves the pool its last idle thread. Every
    // item holds its thread until that work has run.
    void aLoopLeavesTheTaskPoolAThread_data()
    {
        QTest::addColumn<int>("poolThreads");
        QTest::addColumn<bool>("fromAPoolTask");
        QTest::newRow("two threads, the main thread's loop") << 2 << false;
        QTest::newRow("two threads, a pool task's loop") << 2 << true;
        QTest::newRow("four threads, the main thread's loop") << 4 << false;
    }
    void aLoopLeavesTheTaskPoolAThread()
    {
        QFETCH(int, poolThreads);
        QFETCH(bool, fromAPoolTask);
        taskThreadPool().setMaxThreadCount(poolThreads);
        constexpr int items = 16;
        QSemaphore requestRan;
        std::atomic<bool> asked{false};
        std::atomic<int> late{0};
        const QDeadlineTimer deadline(10000);
        const auto loop = [&] {
            forEachIndexInParallel(items, [&](qsizetype) {
                if (!asked.exchange(true))
                    startBackgroundTask([&](const TaskHandle &) { requestRan.release(items); });
                if (!requestRan.tryAcquire(1, int(std::max<qint64>(0, deadline.remainingTime()))))
                    ++late;
            });
        };
        if (fromAPoolTask) {
            std::atomic<bool> finished{false};
            startBackgroundTask([&](const TaskHandle &) {
                loop();
                finished = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 20000);
        } else {
            loop();
        }
        QVERIFY(waitForPoolTasks(20000));
        QCOMPARE(late.load(), 0);
    }

    // Background work borrows the background pool's threads, never the
    // shared pool's (the window's painting waits on those).
    void aBackgroundLoopBorrowsOnlyBackgroundThreads()
    {
        QMutex lock;
        QSet<QThread *> threads;
        std::atomic<bool> finished{false};
        QThread *caller = nullptr;
        startBackgroundTask(
            [&](const TaskHandle &) {
                caller = QThread::currentThread();
                forEachIndexInParallel(2000, [&](qsizetype) {
                    QMutexLocker locked(&lock);
                    threads.insert(QThread::currentThread());
                });
                finished = true;
            },
            TaskPriority::background);
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 20000);
        QVERIFY(backgroundThreadPool().contains(caller));
        for (QThread *thread : std::as_const(threads)) {
            QVERIFY(backgroundThreadPool().contains(thread));
            QVERIFY(!taskThreadPool().contains(thread));
        }
    }

    // Any other caller borrows from the task pool, never a thread of Qt's
    // shared pool (the window's painting waits on those) nor one of
    // background priority.
    void anotherLoopBorrowsOnlyTaskThreads()
    {
        taskThreadPool().setMaxThreadCount(3);
        QMutex lock;
        QSet<QThread *> threads;
        QThread *const caller = QThread::currentThread();
        forEachIndexInParallel(3000, [&](qsizetype) {
            QMutexLocker locked(&lock);
            threads.insert(QThread::currentThread());
        });
        for (QThread *thread : std::as_const(threads)) {
            QVERIFY(thread == caller || taskThreadPool().contains(thread));
            QVERIFY(!QThreadPool::globalInstance()->contains(thread));
            QVERIFY(!backgroundThreadPool().contains(thread));
        }
    }

private:
    int savedThreadCount = 0;
};

QTEST_GUILESS_MAIN(TestParallelFor)
#include "tst_parallel_for.moc"
