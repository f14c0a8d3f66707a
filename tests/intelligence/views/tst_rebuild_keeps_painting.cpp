/*
 * Holds a project rebuild open from inside and watches what the main thread does meanwhile.
 * holdBuilds puts its own builder into the topic; run on a pool thread, that builder waits on a
 * semaphore that Probe releases from its paint event, so the build goes on once the window has
 * painted. HeldBuild is the state both threads share, hence atomics and a semaphore. Tests install
 * the builder, show the probe, ask for a repaint and only then call the rebuild, because that
 * pending repaint is what ends the wait.
 */
#include <atomic>
#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "support/JobLatch.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// What a held synchronous build saw: it runs until the window painted
// (or ten seconds went by) and records where and how often it ran.
struct HeldBuild {
    // Released by the main thread for a paint during a build, acquired by the build on its pool
    // thread.
    QSemaphore painted;
    std::atomic<bool> building{false};
    std::atomic<int> builds{0};
    std::atomic<int> running{0};
    // Highest value running has reached; 2 would mean that two builds overlapped.
    std::atomic<int> mostAtOnce{0};
    std::atomic<bool> onMainThread{false};
    // Written anew by each build off the main thread, so it tells of the latest such build, not of
    // all of them.
    std::atomic<bool> sawPaint{false};
};

// Counts its paint events while a build is held and notes any input or call
// that reaches the main thread during the build.
class Probe final : public QWidget
{
public:
    explicit Probe(HeldBuild &held)
        : m_held(held)
    {}
    int inputs = 0;
    int inputsDuringBuild = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Paints outside a build, such as the one that first exposes the window, must not count,
        // or the build would find the semaphore already released and wait for nothing.
        if (m_held.building.load())
            m_held.painted.release();
    }
    bool event(QEvent *event) override
    {
        // Counted in event() before the base class handles it, so an input counts whether or not
        // the widget accepts it.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
            ++inputs;
            if (m_held.building.load())
                ++inputsDuringBuild;
        }
        return QWidget::event(event);
    }

private:
    HeldBuild &m_held;
};

// Call it on the main thread: the current thread is remembered as the one builds are compared
// with. The builder holds a share of the HeldBuild, so the state lives as long as the builder
// does.
void holdBuilds(IntelligenceTopic &intelligence, const std::shared_ptr<HeldBuild> &held)
{
    const QThread *mainThread = QThread::currentThread();
    intelligence.waitedSnapshotBuilder = [held, mainThread](const QString &root, qint64 research, qint64 settings,
                                                            const TaskHandle &, VaultSearchSources::SharedWalk *) {
        ++held->builds;
        // Counted up on entry and down after the wait, so a second build entering during the first
        // one's wait would read 2 here.
        const int now = ++held->running;
        held->mostAtOnce.store(std::max(held->mostAtOnce.load(), now));
        held->onMainThread = QThread::currentThread() == mainThread;
        held->building = true;
        // On the main thread no paint could arrive while the builder blocks, so waiting there
        // would just use up the ten seconds.
        if (!held->onMainThread.load())
            held->sawPaint = held->painted.tryAcquire(1, 10000);
        // Cleared before the real snapshot is built: the watched span is the wait alone.
        held->building = false;
        --held->running;
        return ProjectIntelligenceService::buildSnapshot(root, research, settings);
    };
}

// Warning ids are fresh in every build.
ProjectIntelligenceSnapshot withoutWarningIds(ProjectIntelligenceSnapshot snapshot)
{
    for (ProjectHealthWarning &warning : snapshot.warnings)
        warning.id.clear();
    return snapshot;
}

} // namespace

// The synchronous rebuild waits for the pool: the window paints meanwhile,
// nothing else of the program runs, and the outcome is the rebuild's.
class TestRebuildKeepsPainting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Enough pool threads that the held build never has to run on the main thread.
        taskThreadPool().setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
    }
    // Undoes the limit a test has set, such as the single thread of
    // aBusyPoolBuildsOnTheCallingThread.
    void cleanup() { taskThreadPool().setMaxThreadCount(QThread::idealThreadCount()); }

    void theWindowPaintsWhileTheBuildIsHeld()
    {
        // Two separate builds are compared below, so both must read the same time from the clock.
        const Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        // The tag in the first chapter is what the second chapter's @char line refers to: two
        // chapters and one resolved reference, as checked below.
        vault.writeText(u"01_正文卷/第1章.md"_s, u"# 雨夜\n@tag: 雨夜\n她笑了。"_s);
        vault.writeText(u"01_正文卷/第2章.md"_s, u"@char: 雨夜\n他走了。"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        const auto held = std::make_shared<HeldBuild>();
        holdBuilds(intelligence, held);
        Probe probe(*held);
        probe.resize(120, 80);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        // Leaves a repaint pending. No event loop turn follows before the rebuild, so it can only
        // be delivered during the rebuild's wait.
        probe.update();

        QVERIFY(intelligence.rebuildProjectIntelligence());
        QVERIFY(held->sawPaint.load());
        QVERIFY(!held->onMainThread.load());
        QCOMPARE(held->builds.load(), 1);
        // The outcome of a rebuild on the main thread: the finished snapshot
        // published and written, the signature kept and the status line.
        const ProjectIntelligenceSnapshot &published = intelligence.projectIntelligence();
        // The expected value is built here directly, without the held builder, and passed through
        // the same finishing step.
        QCOMPARE(withoutWarningIds(published),
                 withoutWarningIds(intelligence.finishProjectIntelligenceSnapshot(
                     ProjectIntelligenceService::buildSnapshot(vault.root(), 0, 0))));
        QCOMPARE(published.chapterCount, 2);
        QCOMPARE(published.references.size(), 1);
        QVERIFY(published.references.first().resolved);
        const auto written =
            json::fromJsonBytes<ProjectIntelligenceSnapshot>(vault.read(u".norvelle/project_intelligence.json"_s));
        QVERIFY(written);
        // Warning ids are compared too this time, since the file and the published snapshot come
        // from one build.
        QCOMPARE(*written, published);
        QCOMPARE(intelligence.projectIntelligenceSnapshotLoadSignature, intelligence.projectIntelligenceCacheSignature());
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"已更新项目总览 · project_intelligence.json"_s);
    }

    // Input, queued calls, timers and a second rebuild wait until the first
    // rebuild has returned, then run in their turn.
    void nothingElseRunsDuringTheWait_data()
    {
        QTest::addColumn<QString>("queued");
        QTest::newRow("posted key press") << u"key"_s;
        QTest::newRow("posted mouse press") << u"mouse"_s;
        QTest::newRow("queued call") << u"call"_s;
        QTest::newRow("timer") << u"timer"_s;
        QTest::newRow("second rebuild") << u"rebuild"_s;
    }
    void nothingElseRunsDuringTheWait()
    {
        QFETCH(QString, queued);
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"她笑了。"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        const auto held = std::make_shared<HeldBuild>();
        holdBuilds(intelligence, held);
        Probe probe(*held);
        probe.resize(120, 80);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        probe.update();

        bool ran = false;
        bool ranDuringBuild = false;
        // Once true, ranDuringBuild stays true, so a later run outside a build can't hide an
        // earlier one inside it.
        const auto note = [&] {
            ran = true;
            ranDuringBuild = ranDuringBuild || held->building.load();
        };
        bool secondWritten = false;
        if (queued == u"key") {
            // Posted rather than sent: a sent event would reach the probe at once, before the
            // rebuild starts. The event queue takes ownership of the event.
            QCoreApplication::postEvent(&probe, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s));
        } else if (queued == u"mouse") {
            QCoreApplication::postEvent(&probe, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5),
                                                                QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                                                                Qt::NoModifier));
        } else if (queued == u"call") {
            startTask(&intelligence, note);
        } else if (queued == u"timer") {
            startDelayedTask(&intelligence, std::chrono::milliseconds(1), note);
        } else {
            startTask(&intelligence, [&] {
                note();
                // The second build needs a paint of its own to end its wait; without this it would
                // run into the ten seconds and record no paint.
                probe.update();
                secondWritten = intelligence.rebuildProjectIntelligence();
            });
        }

        QVERIFY(intelligence.rebuildProjectIntelligence());
        QVERIFY(held->sawPaint.load());
        if (queued == u"key" || queued == u"mouse") {
            // The retrying check turns the event loop, which is where the input left in the queue
            // gets delivered.
            QTRY_COMPARE(probe.inputs, 1);
            QCOMPARE(probe.inputsDuringBuild, 0);
        } else {
            QTRY_VERIFY(ran);
            QVERIFY(!ranDuringBuild);
        }
        if (queued == u"rebuild") {
            QVERIFY(secondWritten);
            // By now the second build has overwritten this value, so the check covers its wait as
            // the one above covered the first.
            QVERIFY(held->sawPaint.load());
            QCOMPARE(held->builds.load(), 2);
            QCOMPARE(held->mostAtOnce.load(), 1);
        }
    }

    // With every pool thread busy the build runs at once on the calling
    // thread instead of waiting behind them.
    void aBusyPoolBuildsOnTheCallingThread()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"她笑了。"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        const auto held = std::make_shared<HeldBuild>();
        holdBuilds(intelligence, held);
        // With one thread in the pool, the single gated task below is enough to make it busy.
        taskThreadPool().setMaxThreadCount(1);
        JobLatch latch;
        const std::function<void()> gate = latch.gate();
        startBackgroundTask([gate](const TaskHandle &) { gate(); });
        // The task must have reached the gate before the rebuild starts, or the thread might still
        // be free.
        QTRY_COMPARE(latch.entered(), 1);

        // The gate opens only after this call, so a build queued behind the gated task would not
        // get its turn while the rebuild waits for it.
        QVERIFY(intelligence.rebuildProjectIntelligence());
        QVERIFY(held->onMainThread.load());
        QCOMPARE(intelligence.projectIntelligence().chapterCount, 1);
        latch.release();
        // Lets the released task finish before the latch and the vault go out of scope.
        QVERIFY(waitForPoolTasks(20000));
    }
};

QTEST_MAIN(TestRebuildKeepsPainting)
#include "tst_rebuild_keeps_painting.moc"
