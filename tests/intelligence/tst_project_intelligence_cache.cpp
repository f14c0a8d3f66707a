/*
 * Drives the loading, refreshing, rebuilding and publishing of the project overview snapshot, and
 * checks the status line, the published snapshot and the signature kept for the cache file. A
 * latch takes the place of the topic's snapshot builder, so builds wait on pool threads while a
 * test calls the topic again and then lets them finish in the order it picks. Results come back as
 * events on the main thread: cases poll for an expected change, or wait for the hand-back before
 * checking that nothing changed. Each case makes its own vault fixture, so no topic state passes
 * between cases.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/ProjectSnapshotCache.h"
#include "overview/BookStatusTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "support/PoolThreads.h"
#include "support/VaultFixture.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The line an announcing refresh shows until it is finished; finding it later means that nothing
// has ended the refresh's announcement yet.
const QString kRefreshing = u"正在后台刷新项目总览..."_s;

// Holds every background build until the test lets that one through:
// build i (in start order) waits for release(i). By default a build never
// learns that it was superseded; with `honoured` it is handed its
// cancellation and runs the real builder with it. A case holds at most two
// builds at once, so the background pool gets two threads meanwhile.
class BuildLatch
{
public:
    enum class Cancellation { ignored, honoured };
    // Make the latch before the call whose build it should hold, since it works by replacing the
    // topic's builder. The builder captures the shared state and not the latch, so a build still
    // running after the latch is gone keeps its mutex and gates.
    explicit BuildLatch(IntelligenceTopic &topic, Cancellation cancellation = Cancellation::ignored)
    {
        if (cancellation == Cancellation::honoured) {
            topic.snapshotBuilder = [state = m_state](const QString &root, qint64 research, qint64 settings,
                                                      const TaskHandle &handle, VaultSearchSources::SharedWalk *walk) {
                // The gate is fetched under the mutex but waited for outside it. Waiting with the
                // mutex held would block release(), which needs the same mutex to open the gate.
                std::shared_ptr<QSemaphore> gate;
                {
                    QMutexLocker lock(&state->mutex);
                    // The handle is appended under the same lock that takes the build's number, so
                    // handles[i] belongs to the build waiting at gate i even when two builds start
                    // together.
                    state->handles.append(handle);
                    gate = state->gateFor(state->started++);
                }
                gate->acquire();
                ProjectIntelligenceSnapshot snapshot =
                    ProjectIntelligenceService::buildSnapshot(root, research, settings, handle, walk);
                QMutexLocker lock(&state->mutex);
                // A build that stopped early is recognised by a snapshot equal to a default-made
                // one.
                state->emptyResults += snapshot == ProjectIntelligenceSnapshot{} ? 1 : 0;
                ++state->finished;
                return snapshot;
            };
            return;
        }
        topic.snapshotBuilder = [state = m_state](const QString &root, qint64 research, qint64 settings,
                                                  const TaskHandle &, VaultSearchSources::SharedWalk *walk) {
            std::shared_ptr<QSemaphore> gate;
            {
                QMutexLocker lock(&state->mutex);
                gate = state->gateFor(state->started++);
            }
            gate->acquire();
            // A result set beforehand replaces the real build. Otherwise the real builder runs
            // with an empty handle, so it does not see the cancellation this build was given.
            ProjectIntelligenceSnapshot snapshot =
                state->result ? *state->result
                              : ProjectIntelligenceService::buildSnapshot(root, research, settings, {}, walk);
            QMutexLocker lock(&state->mutex);
            // Counted before the builder returns, so a higher number says the work is done but not
            // yet that the result has reached the main thread.
            ++state->finished;
            return snapshot;
        };
    }
    // Lets every build through, so no pool thread is left waiting when a test ends early.
    ~BuildLatch()
    {
        // Opens the gates of the builds begun and four more, for builds queued but not yet
        // started: with 2 started, gates 0 to 5 open. The thousand permits are far more than the
        // one each build takes.
        QMutexLocker lock(&m_state->mutex);
        for (int i = 0; i < m_state->started + 4; ++i)
            m_state->gateFor(i)->release(1000);
    }
    BuildLatch(const BuildLatch &) = delete;
    BuildLatch &operator=(const BuildLatch &) = delete;
    // May be called before build `index` has started: the gate is made on demand and the semaphore
    // keeps the permit, so the build passes straight through when it arrives.
    void release(int index)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->gateFor(index)->release();
    }
    int started() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->started;
    }
    int finished() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->finished;
    }
    // A dropped result leaves nothing to wait for: once every build let
    // through has returned and the pool is idle, their hand-backs are
    // queued on the main thread; they run here.
    void waitForHandBack(int builds)
    {
        // The order matters: the builder counts itself finished before it returns, so the pool
        // must also become idle before the hand-backs are sure to be queued. This cannot be used
        // while another build is still held at its gate, as the pool would not become idle.
        QTRY_COMPARE_WITH_TIMEOUT(finished(), builds, 5000);
        QVERIFY(waitForPoolTasks(20000));
        QCoreApplication::sendPostedEvents();
    }
    // The cancellation build i was handed (honoured builds only).
    TaskHandle handle(int index) const
    {
        // An index no honoured build has filled gives a default handle, so wait for started() to
        // pass the index before asking.
        QMutexLocker lock(&m_state->mutex);
        return m_state->handles.value(index);
    }
    // How many honoured builds gave the empty snapshot of a build that stopped.
    int emptyResults() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->emptyResults;
    }
    // The snapshot every build gives instead of the vault's.
    void setResult(const ProjectIntelligenceSnapshot &snapshot) { m_state->result = snapshot; }

private:
    // Shared between the test's thread and the pool threads. The counters, gates and handles are
    // touched only with the mutex held, and the semaphores themselves are waited on without it.
    struct State {
        QMutex mutex;
        QList<std::shared_ptr<QSemaphore>> gates;
        int started = 0;
        int finished = 0;
        int emptyResults = 0;
        QList<TaskHandle> handles;
        std::optional<ProjectIntelligenceSnapshot> result;
        // The caller must hold the mutex, as the list may grow here. Asking for gate 2 of an empty
        // list makes gates 0, 1 and 2, so a gate can be opened before its build, or the ones
        // before it, have begun.
        std::shared_ptr<QSemaphore> gateFor(int index)
        {
            while (gates.size() <= index)
                gates.append(std::make_shared<QSemaphore>());
            return gates.at(index);
        }
    };
    // With a single thread, build 1 could not begin while build 0 waits at its gate, and a case
    // waiting for started() to reach 2 would time out. The destructor's body opens the gates
    // before this member is destroyed.
    PoolThreads m_threads{backgroundThreadPool(), 2};
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Every text the overview's status line takes, in order.
void collectStatusLines(IntelligenceTopic &intelligence, QStringList &lines)
{
    // The signal is shared by the topic's published fields and carries the address of the one that
    // changed, so the comparison keeps the other fields out. The list is held by reference and
    // must outlive the status changes it records.
    QObject::connect(&intelligence, &Topic::changed, &intelligence, [&intelligence, &lines](const PublishedBase *p) {
        if (p == &intelligence.projectIntelligenceStatus)
            lines.append(intelligence.projectIntelligenceStatus());
    });
}

// The tests pick a count the vault on disk does not have, so the number in a status line tells
// whether this snapshot or a freshly built one was published.
ProjectIntelligenceSnapshot snapshotWithChapters(qint64 chapters)
{
    ProjectIntelligenceSnapshot snapshot;
    snapshot.projectName = u"星海"_s;
    snapshot.chapterCount = chapters;
    return snapshot;
}

// The chapters are numbered from 1 and all hold the same short sentence, which is 12 bytes in
// UTF-8.
void writeChapters(VaultFixture &vault, int count)
{
    for (int i = 1; i <= count; ++i)
        vault.writeText(u"01_正文卷/第%1章.md"_s.arg(i), u"她笑了。"_s);
}

} // namespace

// The snapshot's cache file and its refreshes: what the overview's status
// line says after each sequence of calls, which snapshot is published and
// which signature is kept.
class TestProjectIntelligenceCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutAVaultThePlaceholderIsPublished()
    {
        VaultFixture vault;
        vault.vault().hasProjectRootConfigured = false;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // Publishing 5 chapters first makes the fall back to the placeholder's 0 visible; with a
        // fresh topic the count could be 0 without the load having done anything.
        intelligence.projectIntelligence = snapshotWithChapters(5);
        intelligence.loadProjectIntelligenceCache(true);
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"未选择 vault"_s);
        QCOMPARE(intelligence.projectIntelligence().chapterCount, 0);
        // A rebuild without a vault reports failure, leaves the same line and creates no cache
        // file, although the fixture's folder exists on disk.
        QVERIFY(!intelligence.rebuildProjectIntelligence());
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"未选择 vault"_s);
        QVERIFY(!QFileInfo::exists(vault.path(u".norvelle/project_intelligence.json"_s)));
    }

    void aMissingFileGivesThePlaceholderThenTheRefresh()
    {
        VaultFixture vault;
        writeChapters(vault, 3);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // The held build keeps the placeholder published long enough to be checked; without the
        // latch the refresh could replace it at any later event.
        BuildLatch latch(intelligence);
        QStringList lines;
        collectStatusLines(intelligence, lines);
        intelligence.loadProjectIntelligenceCache(true);
        QCOMPARE(intelligence.projectIntelligence().chapterCount, 0);
        QCOMPARE(intelligence.projectIntelligence().projectName, QFileInfo(vault.root()).fileName());
        latch.release(0);
        QTRY_COMPARE(intelligence.projectIntelligenceStatus(), u"已后台刷新项目总览：3 章"_s);
        // The whole list is compared, so an additional or repeated line fails as well as a missing
        // one.
        QCOMPARE(lines, (QStringList{u"项目总览未写入；正在后台建立内存统计"_s, kRefreshing,
                                     u"已后台刷新项目总览：3 章"_s}));
        QCOMPARE(intelligence.projectIntelligence().chapterCount, 3);
        QVERIFY(!QFileInfo::exists(vault.path(u".norvelle/project_intelligence.json"_s)));
        // The missing file is read once per change: a second load does nothing.
        const int generation = intelligence.projectIntelligenceRefreshGeneration;
        intelligence.loadProjectIntelligenceCache(true);
        QCOMPARE(intelligence.projectIntelligenceRefreshGeneration, generation);
        QCOMPARE(latch.started(), 1);
    }

    void theCacheShowsAtOnceAndLoadsOnce()
    {
        VaultFixture vault;
        QVERIFY(ProjectIntelligenceService::writeSnapshot(snapshotWithChapters(12), vault.root()));
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // The build is held so that what the cache alone gives can be checked before the
        // recalibration replaces it.
        BuildLatch latch(intelligence);
        const int revision = intelligence.referenceCompletionDataRevision;
        QStringList lines;
        collectStatusLines(intelligence, lines);
        intelligence.loadProjectIntelligenceCache(true);
        // The recalibration it starts announces itself in the same turn.
        QCOMPARE(lines, (QStringList{u"已加载项目总览缓存：12 章（后台校准中）"_s, kRefreshing}));
        QCOMPARE(intelligence.projectIntelligence(), snapshotWithChapters(12));
        // Loading the cache moves the revision by exactly one, so those who watch it see one
        // change and not several.
        QCOMPARE(intelligence.referenceCompletionDataRevision, revision + 1);
        lines.clear();
        QCOMPARE(intelligence.projectIntelligenceSnapshotLoadSignature, intelligence.projectIntelligenceCacheSignature());
        QCOMPARE(intelligence.projectIntelligenceVisibleRefreshPending, true);
        // Unchanged file: nothing at all, not even a refresh.
        QTRY_COMPARE(latch.started(), 1);
        const int generation = intelligence.projectIntelligenceRefreshGeneration;
        // A text the topic would not write itself serves as a marker: if the second load touched
        // the status line, the marker would be gone.
        intelligence.projectIntelligenceStatus = u"别的"_s;
        intelligence.loadProjectIntelligenceCache(true);
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"别的"_s);
        QCOMPARE(intelligence.projectIntelligenceRefreshGeneration, generation);
        // The vault has no chapters, so the recalibration ends at 0 although the cache said 12:
        // what is on disk wins over what the file remembered.
        latch.release(0);
        QTRY_COMPARE(intelligence.projectIntelligenceStatus(), u"已后台刷新项目总览：0 章"_s);
    }

    // A truncated file is no cache; it stays on disk until a rebuild, which
    // sets it aside before it writes.
    void aDamagedFileStaysUntilARebuild()
    {
        VaultFixture vault;
        vault.write(u".norvelle/project_intelligence.json"_s, "{\"schemaVersion\": 1, \"generatedAt\"");
        IntelligenceTopic &intelligence = vault.model().intelligence();
        BuildLatch latch(intelligence);
        QStringList lines;
        collectStatusLines(intelligence, lines);
        intelligence.loadProjectIntelligenceCache(true);
        // A file that cannot be decoded is announced with the same line as a missing one.
        QCOMPARE(lines.value(0), u"项目总览未写入；正在后台建立内存统计"_s);
        QCOMPARE(vault.read(u".norvelle/project_intelligence.json"_s),
                 QByteArray("{\"schemaVersion\": 1, \"generatedAt\""));
        writeChapters(vault, 2);
        // The rebuild does its work within the call and not through the latch: it succeeds, and
        // its line is in place, while background build 0 is still waiting at its gate.
        QVERIFY(intelligence.rebuildProjectIntelligence());
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"已更新项目总览 · project_intelligence.json"_s);
        QCOMPARE(vault.model().shell().statusText(), u"项目总览已更新"_s);
        const auto decoded =
            json::fromJsonBytes<ProjectIntelligenceSnapshot>(vault.read(u".norvelle/project_intelligence.json"_s));
        QVERIFY(decoded);
        QCOMPARE(decoded->chapterCount, 2);
        // The damaged file is kept under a name with a varying ending, hence the pattern. Exactly
        // one is expected, as only one rebuild wrote over it.
        const QStringList kept =
            QDir(vault.path(u".norvelle"_s)).entryList({u"project_intelligence.json.unreadable-*"_s}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        // The written file's signature is kept: the next load reads nothing back.
        QCOMPARE(intelligence.projectIntelligenceSnapshotLoadSignature, intelligence.projectIntelligenceCacheSignature());
        latch.release(0);
    }

    void twoAnnouncingRefreshes()
    {
        VaultFixture vault;
        writeChapters(vault, 2);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        BuildLatch latch(intelligence);
        // The 7 marks the old snapshot and the 2 chapters on disk mark a built one, so each status
        // line below shows which of them it counted.
        intelligence.projectIntelligence = snapshotWithChapters(7);
        intelligence.refreshProjectIntelligenceInBackground(true);
        QTRY_COMPARE(latch.started(), 1); // the gates go by the order the builds begin
        intelligence.refreshProjectIntelligenceInBackground(true);
        QTRY_COMPARE(latch.started(), 2);
        // The first finishes first: dropped, but it ends the pending line
        // with the count of the snapshot still published.
        latch.release(0);
        QTRY_COMPARE(intelligence.projectIntelligenceStatus(), u"已后台刷新项目总览：7 章"_s);
        QCOMPARE(intelligence.projectIntelligence().chapterCount, 7);
        QVERIFY(!intelligence.projectIntelligenceVisibleRefreshPending);
        // Only the latest refresh may publish: the count moves from 7 to 2 with this build, and
        // the line is written again because this refresh was announced too.
        latch.release(1);
        QTRY_COMPARE(intelligence.projectIntelligence().chapterCount, 2);
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"已后台刷新项目总览：2 章"_s);
    }

    void aSilentRefreshFinishesThePendingLine()
    {
        VaultFixture vault;
        writeChapters(vault, 4);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        BuildLatch latch(intelligence);
        intelligence.refreshProjectIntelligenceInBackground(true);
        QTRY_COMPARE(latch.started(), 1);
        intelligence.refreshProjectIntelligenceInBackground(false);
        QTRY_COMPARE(latch.started(), 2);
        QCOMPARE(intelligence.projectIntelligenceStatus(), kRefreshing);
        // The newer, silent build is let through first. It takes over the announcement the older
        // refresh left open, so the user does not stay with a line that says the refresh is still
        // running.
        latch.release(1);
        QTRY_COMPARE(intelligence.projectIntelligenceStatus(), u"已后台刷新项目总览：4 章"_s);
        QVERIFY(!intelligence.projectIntelligenceVisibleRefreshPending);
        // The older, announcing one is dropped and changes nothing.
        intelligence.projectIntelligenceStatus = u"别的"_s;
        latch.release(0);
        // That nothing happens cannot be polled for. Both builds must have handed back before the
        // marker is compared, or the check would pass merely by being early.
        latch.waitForHandBack(2);
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"别的"_s);
    }

    void anOverwrittenLineIsStillFinishedWhenAnnounced()
    {
        VaultFixture vault;
        writeChapters(vault, 1);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        BuildLatch latch(intelligence);
        intelligence.refreshProjectIntelligenceInBackground(true);
        // Another action writes over the pending line while the build runs. An announced refresh
        // ends with its own line whatever the status says by then.
        intelligence.projectIntelligenceStatus = u"已定位 Story Bible：林晚"_s;
        latch.release(0);
        QTRY_COMPARE(intelligence.projectIntelligenceStatus(), u"已后台刷新项目总览：1 章"_s);
    }

    void aVaultSwitchPublishesNothing()
    {
        VaultFixture vault;
        writeChapters(vault, 3);
        VaultFixture other;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        BuildLatch latch(intelligence);
        // Counts the changes of every published field of the topic, not only those of the
        // snapshot, so a zero below covers the status line as well.
        QSignalSpy published(&intelligence, &Topic::changed);
        intelligence.refreshProjectIntelligenceInBackground(true);
        // The root changes after the refresh has begun, so the build belongs to a vault that is no
        // longer open when its result arrives.
        vault.vault().projectRoot = other.root();
        // Cleared after the switch and before the gate opens, so that only what the hand-back
        // causes is counted.
        published.clear();
        latch.release(0);
        latch.waitForHandBack(1);
        QCOMPARE(published.count(), 0);
        QCOMPARE(intelligence.projectIntelligence().chapterCount, 0);
        // The pending line stays as it was: a result for another vault neither publishes nor ends
        // the announcement.
        QCOMPARE(intelligence.projectIntelligenceStatus(), kRefreshing);
    }

    // Whatever moves the generation on cancels the background build still
    // running: the real builder then stops at once (an empty snapshot, no
    // kept result), its hand-back publishes nothing, and the pending
    // "正在后台刷新项目总览..." line still ends, by the newer refresh or by
    // the superseded hand-back as before.
    void aSupersededBuildIsCancelled_data()
    {
        QTest::addColumn<QString>("newer");
        QTest::addColumn<QString>("lineAfterTheOldHandBack");
        QTest::addColumn<QString>("finalLine");
        QTest::newRow("announcing background refresh")
            << u"background"_s << u"已后台刷新项目总览：7 章"_s << u"已后台刷新项目总览：3 章"_s;
        // The old hand-back ends the pending line with 7, the count still published then. The
        // silent build later publishes 3 chapters but has no announcement left to finish, so the
        // line keeps saying 7.
        QTest::newRow("silent background refresh")
            << u"silent"_s << u"已后台刷新项目总览：7 章"_s << u"已后台刷新项目总览：7 章"_s;
        // The file-tree refresh publishes and writes its line within the call, so the superseded
        // hand-back finds no pending line and leaves this one alone.
        QTest::newRow("file-tree refresh")
            << u"fileTree"_s << u"已随文件树刷新项目总览：3 章"_s << u"已随文件树刷新项目总览：3 章"_s;
        QTest::newRow("rebuild") << u"rebuild"_s << u"已更新项目总览 · project_intelligence.json"_s
                                 << u"已更新项目总览 · project_intelligence.json"_s;
        // With no vault the line counts 0 and not the 7 published beforehand.
        QTest::newRow("no vault, silent")
            << u"noVault"_s << u"已后台刷新项目总览：0 章"_s << u"已后台刷新项目总览：0 章"_s;
    }
    void aSupersededBuildIsCancelled()
    {
        QFETCH(QString, newer);
        QFETCH(QString, lineAfterTheOldHandBack);
        QFETCH(QString, finalLine);
        VaultFixture vault;
        writeChapters(vault, 3);
        // The chapters' stamps must be settled before anything is built, since a file changed too
        // recently is not taken as unchanged later and the count of kept results below relies on
        // it.
        for (int i = 1; i <= 3; ++i) {
            const QString chapter = vault.path(u"01_正文卷/第%1章.md"_s.arg(i));
            QTRY_VERIFY(fileStampOf(chapter) && fileStampOf(chapter)->isSettled());
        }
        IntelligenceTopic &intelligence = vault.model().intelligence();
        BuildLatch latch(intelligence, BuildLatch::Cancellation::honoured);
        intelligence.projectIntelligence = snapshotWithChapters(7);
        intelligence.refreshProjectIntelligenceInBackground(true);
        QTRY_COMPARE(latch.started(), 1);
        QVERIFY(!latch.handle(0).isCancelled());
        // Only the two background calls send a second build through the latch. The file-tree
        // refresh and the rebuild work within the call, and without a vault no build starts, so
        // the latch sees one build there.
        const int backgroundBuilds = newer == u"background" || newer == u"silent" ? 2 : 1;
        if (newer == u"background")
            intelligence.refreshProjectIntelligenceInBackground(true);
        else if (newer == u"silent")
            intelligence.refreshProjectIntelligenceInBackground(false);
        else if (newer == u"fileTree")
            intelligence.refreshProjectIntelligenceWithFileTree();
        else if (newer == u"rebuild")
            QVERIFY(intelligence.rebuildProjectIntelligence());
        else {
            vault.vault().hasProjectRootConfigured = false;
            intelligence.refreshProjectIntelligenceInBackground(false);
        }
        // The cancellation is set by the newer call itself, before the old build has been let past
        // its gate; that build therefore meets it as soon as it begins its work.
        QVERIFY(latch.handle(0).isCancelled());
        QTRY_COMPARE(latch.started(), backgroundBuilds);
        if (backgroundBuilds == 2)
            QVERIFY(!latch.handle(1).isCancelled());
        // The state to compare with is taken after the newer call and before the old build runs.
        // For the file-tree refresh it thus already holds the 3 chapters, and any difference below
        // comes from the superseded build.
        const ProjectIntelligenceSnapshot published = intelligence.projectIntelligence();
        const std::shared_ptr<ProjectSnapshotCache> kept = ProjectSnapshotCache::forVault(vault.root());
        const QStringList keptBefore = kept->results().keys();
        const qsizetype readBefore = kept->lastReadCount();

        // The superseded build stops at once and changes nothing it keeps.
        latch.release(0);
        // With two builds the second still waits at its gate, so the pool cannot become idle and
        // waiting for that would fail. Those rows rely on the polling below instead.
        if (backgroundBuilds == 1) {
            // Nothing else runs on the pool: once it is idle the hand-back is queued.
            QVERIFY(waitForPoolTasks(20000));
            QCoreApplication::sendPostedEvents();
        }
        QTRY_COMPARE(latch.finished(), 1);
        QCOMPARE(latch.emptyResults(), 1);
        QCOMPARE(kept->results().keys(), keptBefore);
        QCOMPARE(kept->lastReadCount(), readBefore);
        QTRY_COMPARE(intelligence.projectIntelligenceStatus(), lineAfterTheOldHandBack);
        QCOMPARE(intelligence.projectIntelligence(), published);
        if (lineAfterTheOldHandBack.startsWith(u"已后台刷新"_s))
            QVERIFY(!intelligence.projectIntelligenceVisibleRefreshPending);

        if (backgroundBuilds == 2) {
            // The second build was not cancelled, so it runs to its end: the number of empty
            // results stays at 1, and one result is kept for each of the 3 chapters.
            latch.release(1);
            QTRY_COMPARE(intelligence.projectIntelligence().chapterCount, 3);
            QCOMPARE(latch.emptyResults(), 1);
            QCOMPARE(kept->results().size(), 3);
        }
        QCOMPARE(intelligence.projectIntelligenceStatus(), finalLine);
    }

    // A background refresh works out the Story Bible's signals beside its
    // build; the snapshot it publishes carries those of the Story Bible and
    // the genre profile at its publication, also when either changed while
    // it was being built.
    void theSignalsAreThoseOfTheBibleAtPublication_data()
    {
        QTest::addColumn<QString>("renamedTo");
        QTest::addColumn<bool>("profileChosen");
        QTest::addColumn<QStringList>("signalTitles");
        QTest::newRow("unchanged") << QString() << false
                                   << QStringList{u"钩子生命周期：玉佩 缺少回收目标"_s, u"规则门：尚未选择专项题材护栏"_s};
        QTest::newRow("an item renamed meanwhile")
            << u"铜镜"_s << false
            << QStringList{u"钩子生命周期：铜镜 缺少回收目标"_s, u"规则门：尚未选择专项题材护栏"_s};
        // A chosen profile removes the rule-gate signal, which leaves only the one for the hook.
        QTest::newRow("a genre chosen meanwhile")
            << QString() << true << QStringList{u"钩子生命周期：玉佩 缺少回收目标"_s};
    }
    void theSignalsAreThoseOfTheBibleAtPublication()
    {
        QFETCH(QString, renamedTo);
        QFETCH(bool, profileChosen);
        QFETCH(QStringList, signalTitles);
        VaultFixture vault;
        writeChapters(vault, 1);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // A foreshadowing item with only a title has no payoff target, which is what raises the
        // hook signal expected in each row.
        vault.model().novelSettings().novelSettings.modify([](NovelSettingsStore &store) {
            NovelSettingItem hook;
            hook.kind = NovelSettingKind::foreshadows;
            hook.title = u"玉佩"_s;
            store.items = {hook};
        });
        BuildLatch latch(intelligence);
        intelligence.refreshProjectIntelligenceInBackground(true);
        QTRY_COMPARE(latch.started(), 1);
        // The edit falls between the start of the build and its release. A snapshot carrying
        // signals worked out at the start would still name the old title.
        if (!renamedTo.isEmpty())
            vault.model().novelSettings().novelSettings.modify(
                [&](NovelSettingsStore &store) { store.items.first().title = renamedTo; });
        if (profileChosen)
            vault.model().preferences().selectedGenreProfile = NORVELLEGenreProfile::suspenseCrime;
        latch.release(0);
        QTRY_COMPARE(intelligence.projectIntelligence().chapterCount, 1);
        QStringList titles;
        // The builder's own warnings are in the same list, so only the two kinds of signal are
        // picked out by the beginning of their titles; their order is checked too.
        for (const ProjectHealthWarning &warning : intelligence.projectIntelligence().warnings) {
            if (warning.title.startsWith(u"钩子生命周期："_s) || warning.title.startsWith(u"规则门："_s))
                titles.append(warning.title);
        }
        QCOMPARE(titles, signalTitles);
    }

    // The builder's own warnings come first; past 80 no signal is added.
    void warningsAreCappedAtEighty_data()
    {
        QTest::addColumn<int>("builderWarnings");
        QTest::addColumn<bool>("signalsShown");
        // With 3 warnings there is room for the signals behind them; with 85 the builder's own
        // already pass the cap, and the list ends at 80 without one signal.
        QTest::newRow("room for signals") << 3 << true;
        QTest::newRow("more than eighty") << 85 << false;
    }
    void warningsAreCappedAtEighty()
    {
        QFETCH(int, builderWarnings);
        QFETCH(bool, signalsShown);
        VaultFixture vault;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        vault.model().novelSettings().novelSettings.modify([](NovelSettingsStore &store) {
            NovelSettingItem hook;
            hook.kind = NovelSettingKind::foreshadows;
            hook.title = u"玉佩"_s;
            store.items = {hook};
        });
        // Without at least one signal to add, neither row could show whether signals were kept or
        // left out.
        QVERIFY(!intelligence.projectHealthSignals().isEmpty());
        ProjectIntelligenceSnapshot base;
        // The ids count from 0 to show the order, and the title has no full-width colon, so a
        // colon in the finished list can only come from a signal.
        for (int i = 0; i < builderWarnings; ++i)
            base.warnings.append(ProjectHealthWarning{QString::number(i), u"提示"_s, u"w"_s, QString(), QString()});
        const ProjectIntelligenceSnapshot finished = intelligence.finishProjectIntelligenceSnapshot(base);
        // For 3 warnings and n signals the size is 3 + n, up to 80; for 85 warnings it is 80
        // whatever n is.
        QCOMPARE(finished.warnings.size(),
                 std::min<qsizetype>(80, builderWarnings + intelligence.projectHealthSignals().size()));
        bool anySignal = false;
        for (const ProjectHealthWarning &warning : finished.warnings)
            anySignal = anySignal || warning.title.contains(u'：');
        QCOMPARE(anySignal, signalsShown);
        QCOMPARE(finished.warnings.first().id, u"0"_s);
    }

    // The cache file's place is taken by a folder: the write fails, the new
    // snapshot is published, the old signature stays.
    void aRebuildWhoseWriteFails()
    {
        VaultFixture vault;
        writeChapters(vault, 2);
        // A folder under the file's own name makes the write fail without depending on
        // permissions, which may not hold for every user that runs the tests.
        vault.makeFolder(u".norvelle/project_intelligence.json"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.projectIntelligenceSnapshotLoadSignature = u"old"_s;
        QVERIFY(!intelligence.rebuildProjectIntelligence());
        QVERIFY(intelligence.projectIntelligenceStatus().startsWith(u"项目总览写入失败："_s));
        // Being longer than the prefix proves that a reason follows it, without tying the test to
        // the wording of an error that can differ between systems.
        QVERIFY(intelligence.projectIntelligenceStatus().size() > u"项目总览写入失败："_s.size());
        QCOMPARE(intelligence.projectIntelligence().chapterCount, 2);
        // The signature must go on describing what was last loaded or written; taking a new one
        // after a failed write would claim a file that does not exist.
        QCOMPARE(intelligence.projectIntelligenceSnapshotLoadSignature, u"old"_s);
    }

    // No cache file exists here at first. The fixture records the path handed over for opening, so
    // the test can check it without starting an application.
    void openingTheFileBuildsItFirst()
    {
        VaultFixture vault;
        writeChapters(vault, 1);
        vault.model().intelligence().openProjectIntelligenceFile();
        QCOMPARE(vault.prompt().openedWithApplication(),
                 QStringList{vault.path(u".norvelle/project_intelligence.json"_s)});
    }

    // The overview's follow-up runs only while the editor shows the overview
    // panel and the settings are hidden.
    // The refresh the Storygraph asks for before a projection shows every
    // change the builder reads, whatever its kept results hold.
    void theFileTreeRefreshShowsEachChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("chapters");
        QTest::newRow("nothing") << u""_s << 2;
        QTest::newRow("a chapter rewritten in place, same size") << u"rewrite"_s << 2;
        QTest::newRow("a chapter added") << u"add"_s << 3;
        QTest::newRow("a chapter removed") << u"remove"_s << 1;
        QTest::newRow("the project file edited") << u"project"_s << 2;
        QTest::newRow("a Story Bible item added") << u"setting"_s << 2;
    }
    void theFileTreeRefreshShowsEachChange()
    {
        QFETCH(QString, change);
        QFETCH(int, chapters);
        VaultFixture vault;
        writeChapters(vault, 2);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        const QString chapter = vault.path(u"01_正文卷/第1章.md"_s);
        // The project file exists before the first refresh, so its row tests a change to a known
        // file and not the appearance of a new one.
        vault.write(u".norvelle/project.json"_s, "{}");
        const QString project = vault.path(u".norvelle/project.json"_s);
        // A file changed within the file system's time tick is never taken as unchanged.
        const auto settled = [](const QString &path) {
            return QTest::qWaitFor([&path] { return fileStampOf(path) && fileStampOf(path)->isSettled(); }, 2000);
        };
        QVERIFY(settled(chapter) && settled(project));
        // The first refresh gives the builder results to keep; the second one below is then tested
        // against what they hold.
        intelligence.refreshProjectIntelligenceWithFileTree();
        QCOMPARE(intelligence.projectIntelligence().chapterCount, 2);

        // ReadWrite does not truncate, and both sentences take 12 bytes, so the new text covers
        // the old one exactly. The size stays the same, and only the content and the modification
        // time tell that the chapter changed.
        if (change == u"rewrite") {
            QFile file(chapter);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.write(u"他笑了。"_s.toUtf8()) > 0);
            file.close();
        } else if (change == u"add") {
            vault.writeText(u"01_正文卷/第3章.md"_s, u"她走了。"_s);
        } else if (change == u"remove") {
            QVERIFY(QFile::remove(chapter));
        } else if (change == u"project") {
            // The file is closed when this block ends, so the added line is written out before the
            // wait for a settled stamp below.
            QFile file(project);
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write("\n") > 0);
        } else if (change == u"setting") {
            vault.model().novelSettings().novelSettings.modify(
                [](NovelSettingsStore &store) { store.items.append(blankNovelSettingItem(NovelSettingKind::characters)); });
        }
        // The changed file is given time to settle again. A removed chapter has no stamp to wait
        // for, and the Story Bible item is added to the store in memory.
        if (change == u"add")
            QVERIFY(settled(vault.path(u"01_正文卷/第3章.md"_s)));
        else if (change == u"rewrite")
            QVERIFY(settled(chapter));
        else if (change == u"project")
            QVERIFY(settled(project));
        intelligence.refreshProjectIntelligenceWithFileTree();
        QCOMPARE(intelligence.projectIntelligence().chapterCount, chapters);
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"已随文件树刷新项目总览：%1 章"_s.arg(chapters));
    }

    void thePanelRefreshNeedsTheVisibleOverview_data()
    {
        QTest::addColumn<int>("hide");
        QTest::newRow("storygraph") << 0;
        QTest::newRow("settings workspace") << 1;
        QTest::newRow("other panel") << 2;
    }
    void thePanelRefreshNeedsTheVisibleOverview()
    {
        QFETCH(int, hide);
        VaultFixture vault;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        BuildLatch latch(intelligence);
        ShellTopic &shell = vault.model().shell();
        // The panel is set to the overview first, and then each row changes a single thing that
        // hides it: the workspace, the settings, or the panel itself.
        shell.rightPanelMode = RightPanelMode::overview;
        if (hide == 0)
            shell.primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
        else if (hide == 1)
            shell.isSettingsWorkspaceVisible = true;
        else
            shell.rightPanelMode = RightPanelMode::tasks;
        // The marker and the two signatures show between them that a hidden overview starts
        // neither the cache load nor the book status work.
        intelligence.projectIntelligenceStatus = u"别的"_s;
        intelligence.refreshOverviewPanelIfVisible();
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"别的"_s);
        QCOMPARE(intelligence.projectIntelligenceSnapshotLoadSignature, QString());
        QCOMPARE(vault.model().bookStatus().bookStatusOverviewCacheSignature, QString());
        // Shown: the cache is loaded and the book status signature kept.
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        shell.isSettingsWorkspaceVisible = false;
        shell.rightPanelMode = RightPanelMode::overview;
        intelligence.refreshOverviewPanelIfVisible();
        // The load writes its own line first, but the refresh it starts replaces that within the
        // same call, so only the pending line is left to see.
        QCOMPARE(intelligence.projectIntelligenceStatus(), kRefreshing);
        QVERIFY(!vault.model().bookStatus().bookStatusOverviewCacheSignature.isEmpty());
        latch.release(0);
        QTRY_COMPARE(intelligence.projectIntelligenceStatus(), u"已后台刷新项目总览：0 章"_s);
    }
};

// Runs the cases with a QCoreApplication and no GUI. The event loop it supports is what the
// polling macros and the hand-backs from the pool need.
QTEST_GUILESS_MAIN(TestProjectIntelligenceCache)
#include "tst_project_intelligence_cache.moc"
