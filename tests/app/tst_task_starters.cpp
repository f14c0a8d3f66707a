#include <atomic>
#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "app/LaunchHold.h"
#include "app/TaskStarter.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Notes the thread that frees it (a moved-from one notes nothing).
struct FreeingRecorder {
    std::shared_ptr<std::atomic<QThread *>> freedOn;
    explicit FreeingRecorder(std::shared_ptr<std::atomic<QThread *>> note)
        : freedOn(std::move(note))
    {}
    FreeingRecorder(FreeingRecorder &&) = default;
    FreeingRecorder &operator=(FreeingRecorder &&) = default;
    ~FreeingRecorder()
    {
        if (freedOn)
            freedOn->store(QThread::currentThread());
    }
};

} // namespace

class TestTaskStarters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueComesBackOnTheMainThread()
    {
        QThread *main = QThread::currentThread();
        std::atomic<QThread *> workedOn{nullptr};
        QThread *deliveredOn = nullptr;
        QString value;
        const TaskHandle handle = startDetachedTask<QString>(
            this,
            [&](const TaskHandle &) {
                workedOn = QThread::currentThread();
                return u"第3章"_s;
            },
            [&](QString v) {
                deliveredOn = QThread::currentThread();
                value = std::move(v);
            });
        QVERIFY(value.isEmpty()); // never handed back before the main thread's queue turns
        QTRY_VERIFY(handle.isFinished());
        QCOMPARE(value, u"第3章"_s);
        QVERIFY(workedOn.load() != main);
        QCOMPARE(deliveredOn, main);
    }

    void staleResultIsDropped()
    {
        int generation = 0;
        QSemaphore release;
        QStringList delivered;
        auto work = [&release](QString name) {
            return [&release, name](const TaskHandle &) {
                release.acquire();
                return name;
            };
        };
        ++generation;
        const TaskHandle first = startDetachedTask<QString>(
            this, work(u"旧"_s), whileGenerationIs<QString>(generation, [&](QString v) { delivered << v; }));
        ++generation; // the state moved on before the first result came back
        const TaskHandle second = startDetachedTask<QString>(
            this, work(u"新"_s), whileGenerationIs<QString>(generation, [&](QString v) { delivered << v; }));
        release.release(2);
        QTRY_VERIFY(first.isFinished() && second.isFinished());
        QCOMPARE(delivered, QStringList({u"新"_s}));
    }

    void cancelledTaskStopsAtItsNextCheckAndDeliversNothing()
    {
        QSemaphore reached;
        QSemaphore proceed;
        std::atomic<int> steps{0};
        bool delivered = false;
        const TaskHandle handle = startDetachedTask<int>(
            this,
            [&](const TaskHandle &task) {
                for (int i = 0; i < 1000; ++i) {
                    if (task.isCancelled())
                        return -1;
                    ++steps;
                    reached.release();
                    proceed.acquire();
                }
                return 1000;
            },
            [&](int) { delivered = true; });
        QVERIFY(reached.tryAcquire(1, 5000));
        handle.cancel();
        proceed.release(); // the work reaches its next checkpoint
        QTRY_VERIFY(handle.isFinished());
        QCOMPARE(steps.load(), 1);
        QVERIFY(!delivered);
    }

    void destroyedContextReceivesNothing()
    {
        auto *context = new QObject;
        QSemaphore release;
        bool delivered = false;
        const TaskHandle handle = startDetachedTask<int>(
            context,
            [&](const TaskHandle &) {
                release.acquire();
                return 1;
            },
            [&](int) { delivered = true; });
        delete context;
        release.release();
        QTRY_VERIFY(handle.isFinished());
        QVERIFY(!delivered);
    }

    // A result the main thread does not take is freed on the background
    // pool: a book's index takes a good part of a second to free, which the
    // window would otherwise wait for.
    void resultNobodyTakesIsFreedOnThePool_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::newRow("context destroyed") << u"context"_s;
        QTest::newRow("cancelled") << u"cancelled"_s;
        QTest::newRow("older generation") << u"generation"_s;
    }
    void resultNobodyTakesIsFreedOnThePool()
    {
        QFETCH(QString, drop);
        auto *context = new QObject;
        const auto freedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
        QSemaphore made;
        int generation = 1;
        bool delivered = false;
        const TaskHandle handle = startDetachedTask<FreeingRecorder>(
            context,
            [&made, freedOn](const TaskHandle &) {
                made.release();
                return FreeingRecorder{freedOn};
            },
            whileGenerationIs<FreeingRecorder>(generation, [&delivered](FreeingRecorder) { delivered = true; }));
        // The work runs, so its value is made, before the main thread lets it go.
        QVERIFY(made.tryAcquire(1, 10000));
        if (drop == u"context")
            delete context;
        else if (drop == u"cancelled")
            handle.cancel();
        else
            ++generation;
        QTRY_VERIFY(handle.isFinished());
        QTRY_VERIFY(freedOn->load() != nullptr);
        QVERIFY(!delivered);
        QVERIFY(freedOn->load() != QThread::currentThread());
        QVERIFY(backgroundThreadPool().contains(freedOn->load()));
        if (drop != u"context")
            delete context;
    }

    void backgroundTaskRunsOffTheMainThreadAndCanBeCancelledBeforeItStarts()
    {
        std::atomic<bool> ranOffMain{false};
        QThread *main = QThread::currentThread();
        const TaskHandle ran =
            startBackgroundTask([&](const TaskHandle &) { ranOffMain = QThread::currentThread() != main; });
        QTRY_VERIFY(ran.isFinished());
        QVERIFY(ranOffMain.load());

        // With the pool's one thread held, a task cancelled while queued never runs.
        // The blocker must be running before the next task is started: an idle
        // thread left from earlier work would otherwise be woken for each task
        // and could take the second one while the first is still queued.
        QThreadPool *pool = &taskThreadPool();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore started;
        QSemaphore hold;
        const TaskHandle blocker = startBackgroundTask([&](const TaskHandle &) {
            started.release();
            hold.acquire();
        });
        QVERIFY(started.tryAcquire(1, 10000));
        std::atomic<bool> queuedRan{false};
        const TaskHandle queued = startBackgroundTask([&](const TaskHandle &) { queuedRan = true; });
        queued.cancel();
        hold.release();
        QTRY_VERIFY(blocker.isFinished() && queued.isFinished());
        QVERIFY(!queuedRan.load());
        pool->setMaxThreadCount(threads);
    }

    // Work of every other priority runs on the task pool and leaves Qt's
    // shared pool alone: the window's painting waits on that pool for its own
    // helpers, and on a machine of one core it has a single thread. A long
    // task there froze the window until it ended.
    void tasksLeaveQtsSharedPoolFree_data()
    {
        QTest::addColumn<int>("priority");
        QTest::newRow("no priority") << -1;
        QTest::newRow("utility") << int(TaskPriority::utility);
        QTest::newRow("medium") << int(TaskPriority::medium);
        QTest::newRow("userInitiated") << int(TaskPriority::userInitiated);
        QTest::newRow("high") << int(TaskPriority::high);
    }
    void tasksLeaveQtsSharedPoolFree()
    {
        QFETCH(int, priority);
        QThreadPool *shared = QThreadPool::globalInstance();
        const int threads = shared->maxThreadCount();
        shared->setMaxThreadCount(1);
        QSemaphore started;
        QSemaphore hold;
        std::atomic<bool> onTaskPool{false};
        const auto work = [&](const TaskHandle &) {
            onTaskPool = taskThreadPool().contains(QThread::currentThread());
            started.release();
            hold.acquire();
        };
        const TaskHandle task = priority < 0 ? startBackgroundTask(work)
                                             : startBackgroundTask(work, TaskPriority(priority));
        QVERIFY(started.tryAcquire(1, 10000));
        QVERIFY(onTaskPool.load());
        QSemaphore painted;
        QVERIFY(shared->tryStart([&painted] { painted.release(); }));
        QVERIFY(painted.tryAcquire(1, 10000));
        hold.release();
        QTRY_VERIFY(task.isFinished());
        shared->setMaxThreadCount(threads);
        QVERIFY(waitForPoolTasks(20000));
    }

    // Background work has a pool of its own, at the system's background
    // priority: a task pool held by other work does not hold it up, and it
    // never holds the task pool.
    void backgroundWorkRunsOnItsOwnPool()
    {
        QThreadPool *tasks = &taskThreadPool();
        const int threads = tasks->maxThreadCount();
        tasks->setMaxThreadCount(1);
        QSemaphore started;
        QSemaphore hold;
        const TaskHandle blocker = startBackgroundTask([&](const TaskHandle &) {
            started.release();
            hold.acquire();
        });
        QVERIFY(started.tryAcquire(1, 10000));
        std::atomic<bool> onItsPool{false};
        std::atomic<bool> idlePriority{false};
        const TaskHandle background = startBackgroundTask(
            [&](const TaskHandle &) {
                onItsPool = backgroundThreadPool().contains(QThread::currentThread());
                idlePriority = QThread::currentThread()->priority() == QThread::IdlePriority;
            },
            TaskPriority::background);
        QTRY_VERIFY(background.isFinished());
        QVERIFY(onItsPool.load());
        QVERIFY(idlePriority.load());
        QVERIFY(!blocker.isFinished());
        hold.release();
        QTRY_VERIFY(blocker.isFinished());
        tasks->setMaxThreadCount(threads);
        QVERIFY(waitForPoolTasks(20000));
    }

    // Until the first window's frame the launch's background work and the
    // actions that asked to wait start nothing; then they start in the order
    // they came, and work of the other pools never waits.
    void theLaunchHoldKeepsBackgroundWorkUntilItEnds()
    {
        struct Ending {
            ~Ending() { LaunchHold::release(); }
        } ending;
        LaunchHold::hold();
        QVERIFY(LaunchHold::isHeld());
        QStringList order;
        std::atomic<int> backgroundRan{0};
        const TaskHandle background = startBackgroundTask([&](const TaskHandle &) { ++backgroundRan; },
                                                          TaskPriority::background);
        LaunchHold::whenReleased(this, [&] { order << u"main"_s; });
        auto gone = std::make_unique<QObject>();
        LaunchHold::whenReleased(gone.get(), [&] { order << u"gone"_s; });
        gone.reset();
        const TaskHandle utility = startBackgroundTask([](const TaskHandle &) {}, TaskPriority::utility);
        QTRY_VERIFY(utility.isFinished());
        // Held work is in no pool: with the pools empty it has still not run.
        QVERIFY(waitForPoolTasks(20000));
        QCOMPARE(backgroundRan.load(), 0);
        QVERIFY(order.isEmpty());

        LaunchHold::release();
        QVERIFY(!LaunchHold::isHeld());
        QCOMPARE(order, QStringList{u"main"_s});
        QTRY_VERIFY(background.isFinished());
        QCOMPARE(backgroundRan.load(), 1);
        // Released, nothing waits any more.
        LaunchHold::whenReleased(this, [&] { order << u"after"_s; });
        QCOMPARE(order, (QStringList{u"main"_s, u"after"_s}));
        LaunchHold::release();
        QCOMPARE(order.size(), 2);
    }

    void higherPriorityStartsFirstWhenThePoolIsBusy()
    {
        QThreadPool *pool = &taskThreadPool();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore started;
        QSemaphore hold;
        QMutex orderLock;
        QStringList order;
        auto record = [&](QString name) {
            return [&, name](const TaskHandle &) {
                QMutexLocker lock(&orderLock);
                order << name;
            };
        };
        // Running before the others are queued, so no idle thread takes one early.
        const TaskHandle blocker = startBackgroundTask([&](const TaskHandle &) {
            started.release();
            hold.acquire();
        });
        QVERIFY(started.tryAcquire(1, 10000));
        const TaskHandle low = startBackgroundTask(record(u"utility"_s), TaskPriority::utility);
        const TaskHandle plain = startBackgroundTask(record(u"none"_s));
        const TaskHandle high = startBackgroundTask(record(u"userInitiated"_s), TaskPriority::userInitiated);
        hold.release();
        QTRY_VERIFY(low.isFinished() && plain.isFinished() && high.isFinished());
        pool->setMaxThreadCount(threads);
        QCOMPARE(order, QStringList({u"userInitiated"_s, u"none"_s, u"utility"_s}));
    }

    void mainThreadTaskRunsBehindTheQueueUnlessCancelled()
    {
        QStringList order;
        startTask(this, [&] { order << u"first"_s; });
        const TaskHandle cancelled = startTask(this, [&] { order << u"cancelled"_s; });
        startTask(this, [&] { order << u"second"_s; });
        cancelled.cancel();
        order << u"caller"_s;
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, QStringList({u"caller"_s, u"first"_s, u"second"_s}));
        QVERIFY(cancelled.isFinished());
    }

    // Once the pools have been idle for a while after work, the memory the
    // work freed goes back to the system once; without new work, never again.
    void idlePoolsHandFreedMemoryBackOnceAfterWork()
    {
        QVERIFY(waitForPoolTasks(20000));
        const quint64 before = idleMemoryTrims();
        startBackgroundTask([](const TaskHandle &) { QByteArray(8 << 20, 'x').squeeze(); });
        startBackgroundTask([](const TaskHandle &) {}, TaskPriority::medium);
        QTRY_VERIFY_WITH_TIMEOUT(idleMemoryTrimPending(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(idleMemoryTrims(), before + 1, 10000);
        // The trim is no work of its own: once it ran, nothing waits to trim again.
        QVERIFY(waitForPoolTasks(20000));
        QCoreApplication::processEvents();
        QVERIFY(!idleMemoryTrimPending());
        QCOMPARE(idleMemoryTrims(), before + 1);
        startBackgroundTask([](const TaskHandle &) {}, TaskPriority::medium);
        QTRY_COMPARE_WITH_TIMEOUT(idleMemoryTrims(), before + 2, 10000);
    }

    void debounceRunsOnlyTheLastOfABurst()
    {
        TaskHandle debounce;
        QStringList ran;
        for (const QString &text : {u"第"_s, u"第一"_s, u"第一章"_s})
            restartDelayedTask(debounce, this, 40ms, [&ran, text] { ran << text; });
        const TaskHandle last = debounce;
        QTRY_VERIFY(last.isFinished());
        QCOMPARE(ran, QStringList({u"第一章"_s}));

        // A restart after the quiet period runs again; a cancelled pause runs nothing.
        restartDelayedTask(debounce, this, 40ms, [&ran] { ran << u"again"_s; });
        QTRY_COMPARE(ran.size(), 2);
        const TaskHandle dropped = startDelayedTask(this, 20ms, [&ran] { ran << u"dropped"_s; });
        dropped.cancel();
        QTRY_VERIFY(dropped.isFinished());
        QCOMPARE(ran.size(), 2);
    }

    void shortPauseLetsQueuedWorkRunFirst()
    {
        QStringList order;
        QElapsedTimer clock;
        clock.start();
        qint64 elapsed = -1;
        startTask(this, [&] { order << u"queued"_s; });
        runAfterShortPause(this, [&] {
            order << u"action"_s;
            elapsed = clock.elapsed();
        });
        QVERIFY(order.isEmpty());
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, QStringList({u"queued"_s, u"action"_s}));
        QVERIFY2(elapsed >= 29, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TestTaskStarters)
#include "tst_task_starters.moc"
