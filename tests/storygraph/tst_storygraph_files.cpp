/*
 * Checks how the storygraph projection, its view state and the record of a rejected candidate move
 * between memory and the files of a vault. Tests write fixture bytes, call StorygraphTopic, then
 * compare the status line, the graph in memory and the bytes or times on disk. Loads are steered
 * by a remembered signature of the file, so a test may have to move a modification time for a
 * rewrite to be noticed. Work that is deferred or sent to the pool is reported through the event
 * loop, hence the QTRY macros and explicit waits. Members such as storygraph and storygraphStatus
 * are read with a call and set by assignment, which is how a test plants a value that no file
 * holds.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleFollowUps.h"
#include "storygraph/StorygraphDeltaFiles.h"
#include "storygraph/StorygraphTopic.h"
#include "support/FileTimes.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "support/WriterGate.h"
#include "vault/ProjectRecords.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Paths are relative to the vault root and have no leading slash, so tests that work without the
// fixture put one in themselves, as in root + u'/' + kStore.
const QString kStore = u".norvelle/storygraph/storygraph.json"_s;
const QString kViews = u".norvelle/storygraph/storygraph_views.json"_s;
const QString kState = u".norvelle/storygraph/storygraph_state.json"_s;
const QString kPending = u".norvelle/storygraph/storygraph_pending_delta.json"_s;
const QString kSettings = u".norvelle/settings/novel_settings.json"_s;

StorygraphNode node(const QString &id, const QString &title)
{
    return StorygraphNode{.id = id, .kind = StorygraphNodeKind::character, .title = title};
}

// Nodes are numbered character::0, character::1 and so on, while each edge runs from character::0
// to character::1 whatever its number: storeBytes(3, 2) has three nodes and two parallel edges.
// With edges, ask for at least two nodes, or an end names a node that is not there.
QByteArray storeBytes(int nodes, int edges, bool withMap = false)
{
    StorygraphStore store;
    store.projectName = u"书稿"_s;
    for (int i = 0; i < nodes; ++i)
        store.nodes.append(node(u"character::%1"_s.arg(i), u"人物%1"_s.arg(i)));
    for (int i = 0; i < edges; ++i)
        store.edges.append(StorygraphEdge{.id = u"edge::%1"_s.arg(i),
                                          .kind = u"人物关系"_s,
                                          .fromNodeID = u"character::0"_s,
                                          .toNodeID = u"character::1"_s});
    // A store with a map alone counts as loaded content, while one with neither nodes nor maps is
    // reported as no projection. Both would show zero nodes and zero edges, so only this flag
    // tells the two cases apart.
    if (withMap)
        store.worldMaps = QList<StorygraphWorldMap>{StorygraphWorldMap{.id = u"M"_s, .title = u"长安"_s}};
    return json::format(*storygraphStoreJson(store));
}

// The item id is fixed, so two calls with different names describe one character renamed. Names of
// equal UTF-8 length also give files of equal size, which leaves the modification time as the only
// outward sign of the change.
QByteArray settingsBytes(const QString &characterName)
{
    NovelSettingItem item;
    item.id = u"C1"_s;
    item.kind = NovelSettingKind::characters;
    item.title = characterName;
    return json::format(*json::toJsonValue(NovelSettingsStore{2, {item}}));
}

// A later modification time, so a rewrite of the same size is seen as a change.
void touchLater(const QString &path, int seconds = 10)
{
    // The shift is added to the stamp the file has now, and the nanoseconds stay as they were. A
    // failing QVERIFY returns from this helper only: the test is marked as failed but its next
    // lines still run.
    timespec time = modifiedTimeOf(path);
    time.tv_sec += seconds;
    QVERIFY(setModifiedTime(path, time));
}

} // namespace

// Tests that need a vault build their own, so none relies on files left by another. A slot ending
// in _data fills the rows for the slot of the same name, which then runs once for each row.
class TestStorygraphFiles final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this once before the first test function, so local times are worked out in the
    // same zone on whatever machine the tests run.
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    // The same fixtures are loaded through the startup call and the on-demand call, because the
    // two word their results differently: 已加载启动缓存 against 已加载缓存 for the same three nodes and two
    // edges. A change to either wording has to be made in these rows too.
    void statusLines_data()
    {
        QTest::addColumn<bool>("startup");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expected");
        const QString notYet = u"Storygraph 尚未生成缓存；进入 Storygraph 后按需同步"_s;
        const QString syncToMake = u"Storygraph 暂无缓存投影，点击同步生成"_s;
        // A damaged file is named at once, not taken for a missing cache.
        const QString damaged = u"Storygraph 缓存无法读取，已保留原文件：.norvelle/storygraph/storygraph.json"_s;
        QTest::newRow("startup missing") << true << u"missing"_s << notYet;
        QTest::newRow("startup not json") << true << u"notJson"_s << damaged;
        QTest::newRow("startup not json, unchanged") << true << u"notJsonUnchanged"_s << damaged;
        QTest::newRow("startup not UTF-8") << true << u"notUtf8"_s << damaged;
        QTest::newRow("startup content") << true << u"content"_s << u"Storygraph 已加载启动缓存：3 节点 · 2 关系"_s;
        QTest::newRow("startup unchanged") << true << u"unchanged"_s << u"Storygraph 已使用启动缓存：3 节点 · 2 关系"_s;
        QTest::newRow("startup maps only") << true << u"mapsOnly"_s << u"Storygraph 已加载启动缓存：0 节点 · 0 关系"_s;
        QTest::newRow("startup empty store")
            << true << u"empty"_s << u"Storygraph 暂无缓存投影，进入 Storygraph 后可同步"_s;
        QTest::newRow("startup pending with 2") << true << u"pending2"_s << u"Storygraph Delta 待审：2 项变更"_s;
        // A proposal awaiting review but holding no operations does not take over the line; the
        // counts of the loaded store are shown as if there were no proposal.
        QTest::newRow("startup pending with 0")
            << true << u"pending0"_s << u"Storygraph 已加载启动缓存：3 节点 · 2 关系"_s;
        QTest::newRow("on demand pending with 2") << false << u"pending2"_s << u"Storygraph Delta 待审：2 项变更"_s;
        QTest::newRow("on demand pending with 0")
            << false << u"pending0"_s << u"Storygraph 已加载缓存：3 节点 · 2 关系"_s;
        QTest::newRow("on demand missing") << false << u"missing"_s << syncToMake;
        QTest::newRow("on demand not json") << false << u"notJson"_s << damaged;
        QTest::newRow("on demand not json, unchanged") << false << u"notJsonUnchanged"_s << damaged;
        QTest::newRow("on demand content") << false << u"content"_s << u"Storygraph 已加载缓存：3 节点 · 2 关系"_s;
        QTest::newRow("on demand unchanged")
            << false << u"unchanged"_s << u"Storygraph 已使用当前缓存：3 节点 · 2 关系"_s;
        QTest::newRow("on demand maps only") << false << u"mapsOnly"_s << u"Storygraph 已加载缓存：0 节点 · 0 关系"_s;
        // On demand, an empty store gives the same line as a missing file, while at startup the
        // two have lines of their own.
        QTest::newRow("on demand empty store") << false << u"empty"_s << syncToMake;
    }

    void statusLines()
    {
        QFETCH(bool, startup);
        QFETCH(QString, fixture);
        QFETCH(QString, expected);
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        // The prefix test also catches notJsonUnchanged, so that fixture gets the same bytes and
        // differs only in being loaded twice. For notUtf8 the text is shaped like JSON, but the
        // byte 0xFF cannot occur in UTF-8, so it fails on its encoding and not on its syntax.
        if (fixture.startsWith(u"notJson"))
            vault.write(kStore, "not json");
        else if (fixture == u"notUtf8")
            vault.write(kStore, "{\"projectName\": \"\xFF\"}");
        else if (fixture == u"content" || fixture == u"unchanged")
            vault.write(kStore, storeBytes(3, 2));
        // The proposal lies beside a full store of 3 nodes and 2 edges, so the row shows which of
        // the two the status line prefers.
        if (fixture.startsWith(u"pending")) {
            vault.write(kStore, storeBytes(3, 2));
            StorygraphDeltaProposalStore proposal;
            proposal.status = StorygraphDeltaProposalStatus::pendingReview;
            // Two default-constructed operations are enough, as the expected line gives only their
            // number.
            if (fixture == u"pending2")
                proposal.operations = {StorygraphDeltaOperation{}, StorygraphDeltaOperation{}};
            vault.write(kPending, json::format(*storygraphProposalJson(proposal)));
        } else if (fixture == u"mapsOnly")
            vault.write(kStore, storeBytes(0, 0, true));
        else if (fixture == u"empty")
            vault.write(kStore, storeBytes(0, 0));
        // Both loads are called directly and the line is compared without waiting, so these two
        // entry points must finish their work before they return.
        const auto load = [&] { startup ? graph.loadStorygraphStartupCache() : graph.loadStorygraphCache(); };
        load();
        // Leaving out the first letter lets one test match both "unchanged" and
        // "notJsonUnchanged", which differ in the case of the u. The second load finds the same
        // file and has to take the branch for an unchanged signature.
        if (fixture.endsWith(u"nchanged"))
            load();
        QCOMPARE(graph.storygraphStatus(), expected);
        // Neither fixture supplies a project name, yet the graph must carry one: a load with
        // nothing usable ends in a named graph without nodes, not in a blank value.
        if (fixture == u"missing" || fixture.startsWith(u"notJson")) {
            QCOMPARE(graph.storygraph().projectName, u"书稿"_s);
            QVERIFY(graph.storygraph().nodes.isEmpty());
        }
        // A load never writes the projection.
        if (fixture == u"missing")
            QVERIFY(!QFile::exists(vault.path(kStore)));
        // A damaged file must survive both one load and two with its bytes as they were; only a
        // save may move it.
        if (fixture.startsWith(u"notJson"))
            QCOMPARE(vault.read(kStore), QByteArray("not json"));
    }

    // The next save sets the damaged file aside and names the kept copy; the
    // line of the load is not kept past it.
    void aDamagedCacheIsNamedUntilASaveSetsItAside()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(kStore, "not json");
        graph.loadStorygraphStartupCache();
        QVERIFY(graph.storygraphStatus().startsWith(u"Storygraph 缓存无法读取"_s));
        // The load left an empty graph in memory, and that is what is saved here. It replaces the
        // damaged file, so the load below finds a readable store without content.
        QVERIFY(graph.saveStorygraph());
        QVERIFY(graph.lastStorygraphSaveNote.startsWith(u"；已保留无法读取的原文件："_s));
        // The on-demand line for an empty graph must appear here. If the damage were remembered
        // past the save, the warning would come back although the file now reads well.
        graph.loadStorygraphCache();
        QCOMPARE(graph.storygraphStatus(), u"Storygraph 暂无缓存投影，点击同步生成"_s);
    }

    // The vault open's load reads a changed file on the pool and ends as the
    // startup load does, its line and graph.
    void theOpenLoadsTheCacheOnThePool_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << u"missing"_s << u"Storygraph 尚未生成缓存；进入 Storygraph 后按需同步"_s;
        QTest::newRow("not json") << u"notJson"_s
                                   << u"Storygraph 缓存无法读取，已保留原文件：.norvelle/storygraph/storygraph.json"_s;
        QTest::newRow("content") << u"content"_s << u"Storygraph 已加载启动缓存：3 节点 · 2 关系"_s;
        QTest::newRow("maps only") << u"mapsOnly"_s << u"Storygraph 已加载启动缓存：0 节点 · 0 关系"_s;
        QTest::newRow("empty store") << u"empty"_s << u"Storygraph 暂无缓存投影，进入 Storygraph 后可同步"_s;
    }
    void theOpenLoadsTheCacheOnThePool()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, expected);
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        if (fixture == u"notJson")
            vault.write(kStore, "not json");
        else if (fixture == u"content")
            vault.write(kStore, storeBytes(3, 2));
        else if (fixture == u"mapsOnly")
            vault.write(kStore, storeBytes(0, 0, true));
        else if (fixture == u"empty")
            vault.write(kStore, storeBytes(0, 0));
        // The call returns before the file has been read, so the result is awaited with
        // QTRY_COMPARE, which runs the event loop while it polls.
        graph.loadStorygraphStartupCacheInBackground();
        QTRY_COMPARE(graph.storygraphStatus(), expected);
        // The recorded root is part of the result: a load on the pool has to mark this vault's
        // startup cache as loaded, just as one on the calling thread would.
        QCOMPARE(graph.storygraphStartupCacheRoot, standardizedPath(vault.root()));
        QCOMPARE(graph.storygraph().nodes.size(), fixture == u"content" ? 3 : 0);
        QCOMPARE(graph.storygraph().projectName, u"书稿"_s);
        // What was read counts as loaded: the next look is the unchanged branch.
        graph.loadStorygraphCache();
        // A damaged file keeps its warning on the second look. The others show the unchanged line
        // or, where the graph has no content, the line that asks for a sync.
        if (fixture == u"notJson")
            QCOMPARE(graph.storygraphStatus(), expected);
        else
            QVERIFY(graph.storygraphStatus().startsWith(u"Storygraph 已使用当前缓存："_s) ||
                    graph.storygraphStatus() == u"Storygraph 暂无缓存投影，点击同步生成"_s);
    }

    // While the read is on its way the graph is the vault's empty one; a load
    // the writer asks for meanwhile decides, and the late read is dropped.
    void aLoadWhileTheOpenReadsWins()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(kStore, storeBytes(3, 2));
        // The pool is cut down to one thread and that thread is kept busy, so the read asked for
        // below stays queued until the test lets it go. The old thread count is kept because the
        // pool is shared by the whole process and has to be restored.
        QThreadPool &pool = backgroundThreadPool();
        const int threads = pool.maxThreadCount();
        pool.setMaxThreadCount(1);
        QSemaphore started;
        QSemaphore hold;
        startBackgroundTask(
            [&](const TaskHandle &) {
                started.release();
                hold.acquire();
            },
            TaskPriority::background);
        // Waiting for the blocker to start makes the order certain: only when it holds the single
        // thread is the read sure to queue behind it. The lambda refers to semaphores on this
        // stack, so it must have ended before the test returns.
        QVERIFY(started.tryAcquire(1, 20000));
        graph.loadStorygraphStartupCacheInBackground();
        QCOMPARE(graph.storygraphStatus(), u"Storygraph 未加载"_s);
        QVERIFY(graph.storygraph().nodes.isEmpty());
        // An empty root shows that the startup load is not yet counted as done. Marking it when
        // the task is queued would hide a read that never came in.
        QVERIFY(graph.storygraphStartupCacheRoot.isEmpty());

        // The new counts, 4 and 1, differ from the first file's 3 and 2, so the line below proves
        // that the on-demand load read the file as it is now.
        vault.write(kStore, storeBytes(4, 1));
        graph.loadStorygraphCache();
        QCOMPARE(graph.storygraphStatus(), u"Storygraph 已加载缓存：4 节点 · 1 关系"_s);
        // The queued read runs only now, when the file already has four nodes, so the node count
        // could not betray a late result. The wording does: applied, it would turn the line into
        // 已加载启动缓存.
        hold.release();
        QVERIFY(waitForPoolTasks(20000));
        pool.setMaxThreadCount(threads);
        // The root is awaited first because it is filled in when the background load ends. Only
        // after that does an unchanged line show that its graph was dropped.
        QTRY_COMPARE(graph.storygraphStartupCacheRoot, standardizedPath(vault.root()));
        QCOMPARE(graph.storygraphStatus(), u"Storygraph 已加载缓存：4 节点 · 1 关系"_s);
        QCOMPARE(graph.storygraph().nodes.size(), 4);
    }

    // The startup load has already noted that the file is missing. The on-demand load then finds
    // nothing changed, but must still replace the startup wording with its own request to sync.
    void aMissingCacheThenOnDemandTakesTheUnchangedBranch()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        graph.loadStorygraphStartupCache();
        graph.loadStorygraphCache();
        QCOMPARE(graph.storygraphStatus(), u"Storygraph 暂无缓存投影，点击同步生成"_s);
    }

    // The marker is a node that no file contains. If it is still in memory after a load, nothing
    // was decoded; if it is gone, the file was read. The steps share one topic and build on the
    // signature left by the step before.
    void signaturesDecideWhatIsRead()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(kStore, "not json");
        graph.loadStorygraphCache();
        // A broken file is decoded once: what is in memory stays until it changes.
        StorygraphStore marker;
        marker.nodes = {node(u"marker"_s, u"标记"_s)};
        graph.storygraph = marker;
        graph.loadStorygraphCache();
        QCOMPARE(graph.storygraph().nodes.first().id, u"marker"_s);

        // Rewritten with a valid store: read.
        vault.write(kStore, storeBytes(3, 2));
        touchLater(vault.path(kStore));
        graph.loadStorygraphCache();
        QCOMPARE(graph.storygraph().nodes.size(), 3);

        // Touched without a change: read again.
        graph.storygraph = marker;
        // The bytes are the same and only the stamp moves, yet the store is decoded: the signature
        // looks at the file's outward marks and not at its content.
        touchLater(vault.path(kStore), 20);
        graph.loadStorygraphCache();
        QCOMPARE(graph.storygraph().nodes.size(), 3);

        // After a save the next load decodes nothing.
        QVERIFY(graph.saveStorygraph());
        graph.storygraph = marker;
        graph.loadStorygraphCache();
        QCOMPARE(graph.storygraph().nodes.first().id, u"marker"_s);
    }

    void saveRecreatesADeletedFolderAndSetsADamagedFileAside()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(kStore, "not json");
        // The load comes first so that the damage is known by the time of the save. The store set
        // in memory below is then written in place of a file that could not be read.
        graph.loadStorygraphStartupCache();
        StorygraphStore store;
        store.nodes = {node(u"a"_s, u"甲"_s)};
        graph.storygraph = store;
        QVERIFY(graph.saveStorygraph());
        QVERIFY(graph.lastStorygraphSaveNote.startsWith(u"；已保留无法读取的原文件："_s));
        QDir folder(vault.path(u".norvelle/storygraph"_s));
        // The kept copy has a suffix the test does not fix, so it is found by pattern. Exactly one
        // match is wanted: none would mean lost bytes, two a second copy from the same save.
        const QStringList kept = folder.entryList({u"storygraph.json.unreadable-*"_s}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readTestFile(folder.filePath(kept.first())), QByteArray("not json"));

        // The whole folder goes, kept copy included, so the next save has to create the directory
        // again before it can write the store.
        QVERIFY(folder.removeRecursively());
        QVERIFY(graph.saveStorygraph());
        QVERIFY(QFile::exists(vault.path(kStore)));
        // The saved store is the normalised one: the boundary is filled in.
        QCOMPARE(graph.storygraph().projectionBoundary, storygraphProjectionBoundaryText);
    }

    void aReadOnlyFolderKeepsTheFailureLineAndTheSuppression()
    {
        // A file system of its own, 4 MiB in size, can be remounted read-only, which makes writes
        // fail for root too; permission bits would not. Where it cannot be mounted, the test is
        // skipped and does not fail.
        ScratchFileSystem disk(4 * 1024 * 1024);
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root)");
        TestApp app;
        const QString root = disk.path() + u"/书稿"_s;
        QVERIFY(QDir().mkpath(root + u"/.norvelle/storygraph"_s));
        // The root and its flag are set directly instead of through a vault switch, so the loads
        // and saves that follow are just the ones written out here.
        app->vault().projectRoot = root;
        app->vault().hasProjectRootConfigured = true;
        StorygraphTopic &graph = app->storygraph();
        writeTestFile(root + u'/' + kStore, storeBytes(3, 2));
        graph.loadStorygraphStartupCache();
        // The writer rejected some earlier candidate.
        const StorygraphSyncState rejected{1, u"abc"_s, u"2026-12-19 10:00"_s, u"用户拒绝"_s};
        writeTestFile(root + u'/' + kState, json::format(*json::toJsonValue(rejected)));
        const QByteArray stateBefore = readTestFile(root + u'/' + kState);
        QVERIFY(disk.remountReadOnly());
        QVERIFY(!graph.syncStorygraph());
        QVERIFY2(graph.storygraphStatus().startsWith(u"Storygraph 保存失败："_s), qPrintable(graph.storygraphStatus()));
        QVERIFY(disk.remountReadWrite());
        // The rejection may be cleared only once a new projection has been stored. Were it cleared
        // before the failed save, the record would be lost while the old graph was still on disk.
        QCOMPARE(readTestFile(root + u'/' + kState), stateBefore);
        QCOMPARE(readTestFile(root + u'/' + kStore), storeBytes(3, 2));

        // The rebuild keeps the failure line too.
        QVERIFY(disk.remountReadOnly());
        app->shell().primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
        graph.rebuildStorygraph();
        QVERIFY(graph.storygraphStatus().startsWith(u"Storygraph 保存失败："_s));
        graph.adjustStorygraphZoom(0.1);
        // A zoom step only queues its write, so the failure is not known until the background
        // writer has been flushed; before that the line would still be the one from the rebuild.
        BackgroundWriter::flushAll();
        QVERIFY(graph.storygraphStatus().startsWith(u"Storygraph 视图状态保存失败："_s));
        QVERIFY(disk.remountReadWrite());
    }

    // ---------------------------------------------------------------- view state

    void zoomStaysInItsRange_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("expected");
        // The sums are 1.56 + 0.12 = 1.68, held to 1.6; 0.5 - 0.12 = 0.38, held to 0.48; and 0.88
        // + 0.08 = 0.96, which lies inside the range and is kept.
        QTest::newRow("in past the top") << 1.56 << 0.12 << 1.6;
        QTest::newRow("out past the bottom") << 0.5 << -0.12 << 0.48;
        QTest::newRow("within") << 0.88 << 0.08 << 0.96;
    }

    void zoomStaysInItsRange()
    {
        QFETCH(double, from);
        QFETCH(double, step);
        QFETCH(double, expected);
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        StorygraphViewState state;
        state.zoom = from;
        graph.storygraphViewState = state;
        graph.adjustStorygraphZoom(step);
        QCOMPARE(graph.storygraphViewState().zoom, expected);
        // The file is checked as well as the memory, since a limit applied only to the shown value
        // would let one beyond the range reach the disk.
        const auto saved = json::fromJsonBytes<StorygraphViewState>(vault.read(kViews));
        QVERIFY(saved);
        QCOMPARE(saved->zoom, expected);
    }

    void viewStateFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("used");
        QTest::addColumn<double>("zoom");
        // This piece brings neither the comma before it nor the brace after it: the text in front
        // ends with a comma and each row adds the closing brace.
        const QByteArray positions = R"("nodePositions":{"character::a":{"x":10.5,"y":-3}})";
        QTest::newRow("zoom 5 is held to 1.6")
            << QByteArray(R"({"schemaVersion":1,"selectedView":"时间线","zoom":5,"updatedAt":"2026-12-19 10:00",)" +
                          positions + "}")
            << true << 1.6;
        QTest::newRow("zoom 1.8e9 is held to 1.6")
            << QByteArray(R"({"schemaVersion":1,"selectedView":"时间线","zoom":1.8e9,"updatedAt":"x",)" + positions +
                          "}")
            << true << 1.6;
        QTest::newRow("zoom 0.01 is held to 0.48")
            << QByteArray(R"({"schemaVersion":1,"selectedView":"时间线","zoom":0.01,"updatedAt":"x",)" + positions +
                          "}")
            << true << 0.48;
        QTest::newRow("zoom 1.2 as written")
            << QByteArray(R"({"schemaVersion":1,"selectedView":"时间线","zoom":1.2,"updatedAt":"x",)" + positions + "}")
            << true << 1.2;
        // Beginning here, the rows are files refused as a whole. They ask for zoom 1 but expect
        // the initial 0.88, so a reader that skipped the bad field and kept the rest would fail. A
        // zoom out of range is milder: it is corrected and the file is used.
        QTest::newRow("unknown view text")
            << QByteArray(R"({"schemaVersion":1,"selectedView":"Overview","zoom":1,"updatedAt":"x",)" + positions + "}")
            << false << 0.88;
        QTest::newRow("no updatedAt") << QByteArray(R"({"schemaVersion":1,"selectedView":"时间线","zoom":1,)" +
                                                    positions + "}")
                                      << false << 0.88;
        // The x is the text "1" and not a number. One such coordinate is enough to refuse the
        // whole file, and no conversion from text is tried.
        QTest::newRow("coordinate not a number")
            << QByteArray(R"({"schemaVersion":1,"selectedView":"时间线","zoom":1,"updatedAt":"x",)"
                          R"("nodePositions":{"a":{"x":"1","y":2}}})")
            << false << 0.88;
    }

    void viewStateFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, used);
        QFETCH(double, zoom);
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(kViews, file);
        graph.loadStorygraphViewState();
        QCOMPARE(graph.storygraphViewState().zoom, zoom);
        // The accepted rows all store 时间线, which reads as the timeline view, while a refused file
        // leaves the initial overview.
        QCOMPARE(graph.storygraphViewState().selectedView,
                 used ? StorygraphViewKind::timeline : StorygraphViewKind::overview);
        if (used)
            QCOMPARE(graph.storygraphViewState().nodePositions.value(u"character::a"_s),
                     (StorygraphCanvasPoint{10.5, -3}));
    }

    void aZoomHeldOnReadIsWrittenBackInRange()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        // The zoom is written out as plain digits here, where the table above uses an exponent, so
        // the limit is met by a large whole number too.
        vault.write(kViews, R"({"schemaVersion":1,"selectedView":"时间线","zoom":1800000000,"updatedAt":"x",)"
                            R"("nodePositions":{"a":{"x":100000,"y":2}}})");
        graph.loadStorygraphViewState();
        graph.saveStorygraphViewState();
        const QByteArray saved = vault.read(kViews);
        // The line break directly after 1.6 is part of the check: zoom is the last member of the
        // object and has no comma behind it. A member written after it would change this text.
        QVERIFY2(saved.contains("\"zoom\": 1.6\n"), saved.constData());
        // A whole coordinate keeps its digits, as the value path writes it.
        QVERIFY2(saved.contains("\"x\": 100000,"), saved.constData());
        // The save must give the same bytes as formatting the JSON value of the state, so if
        // either way of writing changes, the other has to follow.
        QCOMPARE(saved, json::format(*json::toJsonValue(graph.storygraphViewState())));
    }

    void savesInOneMinuteWriteOneStampAndAreNotReadBack()
    {
        // The clock stands still at 10:30:05 for the whole test. The stamp is kept to the minute,
        // as 10:30, so both saves write identical bytes, which a moving clock could break at the
        // turn of a minute.
        Clock::Override clock(QDateTime(QDate(2026, 12, 19), QTime(10, 30, 5)));
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        graph.saveStorygraphViewState();
        const QByteArray first = vault.read(kViews);
        graph.saveStorygraphViewState();
        QCOMPARE(vault.read(kViews), first);
        QCOMPARE(graph.storygraphViewState().updatedAt, u"2026-12-19 10:30"_s);

        // The saved file is not read back; an edit outside the program is.
        StorygraphViewState moved = graph.storygraphViewState();
        moved.zoom = 1.2;
        graph.storygraphViewState = moved;
        graph.loadStorygraphViewState();
        QCOMPARE(graph.storygraphViewState().zoom, 1.2);
        QByteArray edited = first;
        // The replacement has as many characters as the original, so the size does not change and
        // only the later stamp set below makes the edit visible to the load.
        edited.replace("0.88", "0.66");
        vault.write(kViews, edited);
        touchLater(vault.path(kViews));
        graph.loadStorygraphViewState();
        QCOMPARE(graph.storygraphViewState().zoom, 0.66);
    }

    // A zoom step (a view switch, a drag) returns without waiting for the
    // disk; steps that come while the writer is busy are written once, with
    // the newest state, and the written file is not read back.
    void aViewStateSaveWaitsForNoDisk()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        graph.loadStorygraphViewState();
        QTemporaryDir elsewhere;
        {
            // The gate holds up the background writer on a file outside the vault, so the view
            // state's path stays untouched until the gate opens.
            WriterGate gate(elsewhere.filePath(u"gate"_s));
            graph.adjustStorygraphZoom(0.08);
            graph.adjustStorygraphZoom(0.08);
            // Both steps have returned while the writer is still held: the save is listed as
            // pending and no file exists. A save made on the calling thread would have left one.
            QVERIFY(BackgroundWriter::isPending(vault.path(kViews)));
            QVERIFY(!QFileInfo::exists(vault.path(kViews)));
            gate.open();
        }
        const QByteArray written = vault.read(kViews);
        // Two steps of 0.08 from 0.88 give 1.04. A file with 0.96 would mean that the first step's
        // state was written and the newer one lost.
        QVERIFY2(written.contains("\"zoom\": 1.04"), written.constData());
        graph.storygraphViewState.modify([](StorygraphViewState &state) { state.zoom = 1.2; });
        // The queued write has to leave its signature behind just as a direct one does, or this
        // load would bring back 1.04 from the file.
        graph.loadStorygraphViewState();
        QCOMPARE(graph.storygraphViewState().zoom, 1.2);
    }

    void anotherVaultStartsFromTheInitialViewState()
    {
        VaultFixture a;
        StorygraphTopic &graph = a.model().storygraph();
        StorygraphViewState state;
        state.selectedView = StorygraphViewKind::world;
        state.nodePositions.insert(u"chapter::01_正文卷/第1章.md"_s, StorygraphCanvasPoint{1, 2});
        graph.storygraphViewState = state;
        graph.saveStorygraphViewState();

        QTemporaryDir other;
        // The root is changed directly, with no vault switch, so the startup load itself must
        // notice that the view state in memory belongs to another vault.
        a.vault().projectRoot = other.path();
        graph.loadStorygraphStartupCache();
        QCOMPARE(graph.storygraphViewState().selectedView, StorygraphViewKind::overview);
        QVERIFY(graph.storygraphViewState().nodePositions.isEmpty());
        graph.adjustStorygraphZoom(0.08);
        const QByteArray written = readTestFile(other.filePath(kViews));
        // An empty file would pass the two checks below without proving anything, so it is ruled
        // out first.
        QVERIFY(!written.isEmpty());
        QVERIFY(!written.contains("第1章"));
        // The view is stored under its shown label, so the label of the world view chosen in the
        // first vault is what would give away a leaked state.
        QVERIFY(!written.contains(u"世界观"_s.toUtf8()));
    }

    // ---------------------------------------------------------------- hydration

    void anEmptyIndexIsBuiltFromTheChapterFiles()
    {
        VaultFixture vault;
        // The second chapter is written first, so the order expected below comes from sorting. The
        // other three files must stay out: one lies in a backup folder, one has a name that begins
        // as a backup, and one has no chapter number.
        vault.write(u"01_正文卷/第2章_正文.md"_s, "二");
        vault.write(u"01_正文卷/第1章_正文.md"_s, "一");
        vault.write(u"01_正文卷/_施工备份/第1章_正文.md"_s, "备份");
        vault.write(u"01_正文卷/改写前备份_第3章_正文.md"_s, "备份");
        vault.write(u"01_正文卷/草稿_正文.md"_s, "无章号");
        vault.model().storygraph().prepareChapterIndexForStorygraph();
        QStringList paths;
        for (const ChapterIndexEntry &entry : vault.chapters().chapterIndex())
            paths.append(entry.relativePath);
        QCOMPARE(paths.join(u", "_s), u"01_正文卷/第1章_正文.md, 01_正文卷/第2章_正文.md"_s);
        QVERIFY(QFile::exists(vault.path(u".norvelle/chapter_index.json"_s)));
    }

    void aFilledIndexOrTheWhitelistLeavesTheIndexAlone()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_正文.md"_s, "一");
        // The entry names a file that does not exist in the vault. It must stay all the same,
        // because an index with content is neither rebuilt nor compared with the disk.
        const QList<ChapterIndexEntry> index{{5, u"旧"_s, u"正文"_s, u"x.md"_s, u"2026-01-01 00:00"_s}};
        vault.chapters().chapterIndex = index;
        vault.model().storygraph().prepareChapterIndexForStorygraph();
        QCOMPARE(vault.chapters().chapterIndex(), index);

        vault.chapters().chapterIndex = QList<ChapterIndexEntry>();
        NORVELLEProjectMetadata metadata = vault.vault().projectMetadata();
        // In the whitelist mode even an empty index stays empty, although a chapter file lies on
        // disk that the first mode would have picked up.
        metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        metadata.hardCanonRelativePaths = QStringList{u"00_大纲与设定/canon.md"_s};
        vault.vault().projectMetadata = metadata;
        vault.model().storygraph().prepareChapterIndexForStorygraph();
        QVERIFY(vault.chapters().chapterIndex().isEmpty());
    }

    void indexEntriesSortByNumberRoleAndPath()
    {
        // The number decides first, then the role, then the path. For chapter 3 the role 交接 comes
        // before 细纲 although its path z.md comes after a.md, which shows that the role outweighs
        // the path.
        QList<ChapterIndexEntry> entries{{2, {}, u"正文"_s, u"b.md"_s, {}},
                                         {1, {}, u"正文"_s, u"z.md"_s, {}},
                                         {2, {}, u"正文"_s, u"a.md"_s, {}},
                                         {3, {}, u"细纲"_s, u"a.md"_s, {}},
                                         {3, {}, u"交接"_s, u"z.md"_s, {}}};
        sortStorygraphChapterIndexEntries(entries);
        QStringList order;
        for (const ChapterIndexEntry &entry : entries)
            order.append(QString::number(entry.number) + entry.role + entry.relativePath);
        QCOMPARE(order, (QStringList{u"1正文z.md"_s, u"2正文a.md"_s, u"2正文b.md"_s, u"3交接z.md"_s, u"3细纲a.md"_s}));
    }

    void theStoredStoreIsReadOnlyWhenItChanged()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(kStore, storeBytes(3, 2));
        QCOMPARE(graph.currentStorygraphStore().nodes.size(), 3);
        vault.write(kStore, "{broken");
        // The broken file counts as changed and is looked at, but the three nodes already held are
        // kept: a failed decode must not empty the graph.
        touchLater(vault.path(kStore));
        QCOMPARE(graph.currentStorygraphStore().nodes.size(), 3);
        QCOMPARE(graph.storygraph().nodes.size(), 3);
        StorygraphStore marker;
        marker.nodes = {node(u"marker"_s, u"标记"_s)};
        graph.storygraph = marker;
        QCOMPARE(graph.currentStorygraphStore().nodes.first().id, u"marker"_s); // not read again
        vault.write(kStore, storeBytes(4, 0));
        touchLater(vault.path(kStore), 20);
        QCOMPARE(graph.currentStorygraphStore().nodes.size(), 4);
        // A removed file is not read as an empty store. The last good graph, with its four nodes,
        // remains in memory.
        QVERIFY(QFile::remove(vault.path(kStore)));
        QCOMPARE(graph.currentStorygraphStore().nodes.size(), 4);
    }

    // ---------------------------------------------------------------- sync

    void aRejectedCandidateStaysUnpublishedUntilTheSourcesChange()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(kSettings, settingsBytes(u"林青"_s));
        vault.model().novelSettings().loadNovelSettings(false);
        vault.write(kStore, storeBytes(3, 2));
        graph.loadStorygraphStartupCache();
        // The candidate is built and then passed through the source mode, the same two steps a
        // sync has to take, so that its signature is the one the sync will work out for itself.
        const StorygraphStore candidate = graph.applyStorygraphSourceMode(graph.buildStorygraphProjection());
        const StorygraphSyncState rejected{1, storygraphCandidateSignature(candidate), u"2026-12-19 10:00"_s,
                                           u"用户拒绝 Storygraph Delta 提案：P"_s};
        vault.write(kState, json::format(*json::toJsonValue(rejected)));
        const QByteArray store = vault.read(kStore);
        const QByteArray state = vault.read(kState);
        const timespec storeTime = modifiedTimeOf(vault.path(kStore));
        const timespec stateTime = modifiedTimeOf(vault.path(kState));

        // Holding a candidate back counts as success: the call returns true, and the graph shown
        // is still the stored one with its 3 nodes and 2 edges, not the candidate.
        QVERIFY(graph.syncStorygraph());
        QCOMPARE(graph.storygraphStatus(), u"Storygraph 保持上次拒绝的图谱版本：3 节点 · 2 关系"_s);
        QCOMPARE(vault.read(kStore), store);
        QCOMPARE(vault.read(kState), state);
        // Equal bytes alone could come from a needless rewrite. A timespec has no comparison of
        // its own, so the nanoseconds stand for the stamp, which a new write would replace.
        QCOMPARE(modifiedTimeOf(vault.path(kStore)).tv_nsec, storeTime.tv_nsec);
        QCOMPARE(modifiedTimeOf(vault.path(kState)).tv_nsec, stateTime.tv_nsec);

        // A Story Bible edit makes another candidate: the suppression ends.
        vault.write(kSettings, settingsBytes(u"沈砚"_s));
        // Both names are two characters of three bytes each, so the settings file keeps its size
        // and needs a later stamp to be loaded again.
        touchLater(vault.path(kSettings));
        vault.model().novelSettings().loadNovelSettings(false);
        QVERIFY(graph.syncStorygraph());
        QVERIFY2(graph.storygraphStatus().startsWith(u"Storygraph 已同步："_s), qPrintable(graph.storygraphStatus()));
        QVERIFY(vault.read(kStore).contains(u"沈砚"_s.toUtf8()));
        const auto cleared = json::fromJsonBytes<StorygraphSyncState>(vault.read(kState));
        QVERIFY(cleared);
        // The sync that publishes must also clear the record of the rejection, or the old
        // signature would go on being kept beside a newer graph.
        QVERIFY(!cleared->hasSuppressedCandidate());
    }

    // A synced projection is in the writer's form: the open's read takes it
    // straight from its bytes, and shows what the stores' reader reads.
    void theOpenReadsASyncedStoreStraightFromItsBytes()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(kSettings, settingsBytes(u"林青"_s));
        vault.model().novelSettings().loadNovelSettings(false);
        QVERIFY(graph.syncStorygraph());
        const QByteArray synced = vault.read(kStore);
        // The quick decoder gives a value only for bytes it can handle, so that is checked before
        // its store is compared with the one from the ordinary reader. The two must agree in full.
        const std::optional<StorygraphStore> quick = decodeStorygraphStoreQuickly(synced);
        QVERIFY(quick);
        const StorygraphStore full = json::fromJsonBytes<StorygraphStore>(synced).value();
        QVERIFY(*quick == full);
        // More than one node is required so that two nearly empty stores cannot make the
        // comparison above pass.
        QVERIFY(full.nodes.size() > 1);

        graph.storygraph = StorygraphStore{};
        // The sync left the signature of its own file. Without clearing it the load would find
        // nothing changed and keep the blank store set just above.
        graph.storygraphCacheLoadSignature.clear();
        graph.loadStorygraphStartupCacheInBackground();
        QTRY_VERIFY(graph.storygraphStatus().startsWith(u"Storygraph 已加载启动缓存："_s));
        // The decoded store is not shown as it is: it goes through the source mode first, so the
        // expected graph has to take the same step.
        QVERIFY(graph.storygraph() == graph.applyStorygraphSourceMode(full));
        QVERIFY(!isUnreadableStore(vault.path(kStore)));
    }

    void theIndexHookSkipsWhileItsInputsStand()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(u"01_正文卷/第1章_开端.md"_s, "林青出场。");
        // Before this vault's cache was loaded the hook does nothing.
        vault.vault().refreshFileTree();
        QVERIFY(!QFile::exists(vault.path(kStore)));

        // The startup load is what allows the hook to work for this vault. From here on a
        // refreshed file tree leads to a sync.
        graph.loadStorygraphStartupCache();
        vault.vault().refreshFileTree();
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        QVERIFY(QFile::exists(vault.path(kStore)));
        const QByteArray first = vault.read(kStore);
        const timespec written = modifiedTimeOf(vault.path(kStore));
        vault.vault().refreshFileTree();
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        // The stamp shows that the second refresh did not write at all, where equal bytes alone
        // would also fit a rewrite with the same content.
        QCOMPARE(modifiedTimeOf(vault.path(kStore)).tv_nsec, written.tv_nsec);
        QCOMPARE(vault.read(kStore), first);

        // A new chapter syncs again; so does a saved Story Bible.
        vault.write(u"01_正文卷/第2章_风起.md"_s, "风起。");
        vault.vault().refreshFileTree();
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        QVERIFY(vault.read(kStore).contains(u"风起"_s.toUtf8()));
        // Once these follow-ups are in place, saving the Story Bible is enough to start a sync:
        // the test calls neither the hook nor the file tree after that save.
        vault.model().novelSettings().followUps = standardStoryBibleFollowUps(vault.model());
        vault.model().novelSettings().loadNovelSettings(false);
        NovelSettingsStore settings;
        NovelSettingItem item;
        item.id = u"C1"_s;
        item.kind = NovelSettingKind::characters;
        item.title = u"沈砚"_s;
        settings.items = {item};
        vault.model().novelSettings().novelSettings = settings;
        QVERIFY(vault.model().novelSettings().saveNovelSettings());
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        QVERIFY(vault.read(kStore).contains(u"沈砚"_s.toUtf8()));
    }

    // Each input the hook watches, moved on its own: the hook syncs (the
    // moved input's words reach the store) or, with nothing moved, leaves
    // store and status. "direct" rows call the hook with the chapter index
    // and the Story Bible in memory as they were, so only a file's stamp,
    // the maps folder or a value in memory tells it.
    void theIndexHookSyncsWhenAnInputMoves_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("syncs");
        QTest::addColumn<QString>("word");
        // The first two rows change nothing and guard against needless syncs, once by a direct
        // call and once through the file tree. The row for the removed chapter has no word to look
        // for, since its effect is something missing.
        QTest::newRow("nothing, direct") << u"none"_s << false << QString();
        QTest::newRow("nothing, through the file tree") << u"tree"_s << false << QString();
        QTest::newRow("a chapter rewritten at its size") << u"rewrite"_s << true << u"沈砚"_s;
        QTest::newRow("a chapter removed") << u"remove"_s << true << QString();
        QTest::newRow("a new chapter") << u"new"_s << true << u"风起"_s;
        QTest::newRow("a Story Bible item in memory") << u"setting"_s << true << u"顾长安"_s;
        QTest::newRow("a map added") << u"map"_s << true << u"长安城"_s;
    }

    void theIndexHookSyncsWhenAnInputMoves()
    {
        QFETCH(QString, change);
        QFETCH(bool, syncs);
        QFETCH(QString, word);
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        const QString first = u"01_正文卷/第1章_开端.md"_s;
        const QString second = u"01_正文卷/第2章_夜行.md"_s;
        vault.writeText(first, u"林青出场。"_s);
        vault.writeText(second, u"夜行。"_s);
        vault.model().novelSettings().loadNovelSettings(false);
        graph.loadStorygraphStartupCache();
        vault.vault().refreshFileTree();
        // The hook's sync runs on the pool: each look below waits for its end.
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        // A first sync must have succeeded, as its recorded inputs are what each later look is
        // compared with.
        QVERIFY(graph.storygraphStatus().startsWith(u"Storygraph 已同步："_s));
        const QByteArray before = vault.read(kStore);
        QVERIFY(before.contains(u"第2章"_s.toUtf8()));
        const timespec written = modifiedTimeOf(vault.path(kStore));
        // This line is planted by the test as a probe: a sync would overwrite it, so finding it
        // again afterwards means that none has reported.
        graph.storygraphStatus = u"（未动）"_s;

        if (change == u"tree") {
            vault.vault().refreshFileTree();
        } else if (change == u"rewrite") {
            vault.writeText(first, u"沈砚出场。"_s); // as many bytes as before
            // The new sentence has five characters of three bytes each, 15 bytes like the old one,
            // so without the later stamp the file would look the same from outside.
            touchLater(vault.path(first));
        } else if (change == u"remove") {
            QVERIFY(QFile::remove(vault.path(second)));
        } else if (change == u"new") {
            vault.writeText(u"01_正文卷/第3章_风起.md"_s, u"风起。"_s);
            vault.vault().refreshFileTree();
        } else if (change == u"setting") {
            NovelSettingItem item;
            item.id = u"C1"_s;
            item.kind = NovelSettingKind::characters;
            item.title = u"顾长安"_s;
            vault.model().novelSettings().novelSettings = NovelSettingsStore{2, {item}};
        } else if (change == u"map") {
            // The content is no real picture. The word expected in the store comes from the file
            // name, and finding the file in the maps folder is enough to start the sync.
            vault.write(u".norvelle/assets/maps/长安城.png"_s, "png");
        }
        // The refreshed file tree calls the hook itself for the tree and new rows. The other rows
        // call it directly, so the chapter index is not rebuilt before the inputs are compared.
        if (change != u"tree" && change != u"new")
            graph.refreshStorygraphAfterChapterIndex();
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());

        if (!syncs) {
            QCOMPARE(graph.storygraphStatus(), u"（未动）"_s);
            QCOMPARE(vault.read(kStore), before);
            QCOMPARE(modifiedTimeOf(vault.path(kStore)).tv_nsec, written.tv_nsec);
            return;
        }
        QVERIFY2(graph.storygraphStatus().startsWith(u"Storygraph 已同步："_s), qPrintable(graph.storygraphStatus()));
        const QByteArray after = vault.read(kStore);
        // This is the whole proof for the removed chapter, which has no word to find.
        QVERIFY(after != before);
        if (!word.isEmpty())
            QVERIFY(after.contains(word.toUtf8()));
        // What the sync read is what the next look finds: it syncs no more.
        graph.storygraphStatus = u"（未动）"_s;
        graph.refreshStorygraphAfterChapterIndex();
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        QCOMPARE(graph.storygraphStatus(), u"（未动）"_s);
        QCOMPARE(vault.read(kStore), after);
    }

    // The hook's sync runs on the pool: a sync that decides the graph
    // before the hook's result is in wins; that result is dropped.
    void aDirectSyncSupersedesTheIndexHooks()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        const QString first = u"01_正文卷/第1章_开端.md"_s;
        vault.writeText(first, u"林青出场。"_s);
        vault.writeText(u"01_正文卷/第2章_夜行.md"_s, u"夜行。"_s);
        vault.model().novelSettings().loadNovelSettings(false);
        graph.loadStorygraphStartupCache();
        vault.vault().refreshFileTree();
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        vault.writeText(first, u"沈砚夜访林青。"_s);
        touchLater(vault.path(first), 20);
        graph.refreshStorygraphAfterChapterIndex();
        // The event loop has not run since the hook was called, so its sync still counts as under
        // way here, even if the work on the pool is already finished.
        QVERIFY(graph.isStorygraphSyncInBackground());
        QVERIFY(graph.syncStorygraph());
        // The direct sync ends the background one at once, without waiting for its task. From here
        // the late result has no standing.
        QVERIFY(!graph.isStorygraphSyncInBackground());
        const QByteArray synced = vault.read(kStore);
        QVERIFY(synced.contains(u"沈砚"_s.toUtf8()));
        const StorygraphStore decided = graph.storygraph();
        // Both pools are emptied and the posted events delivered, which gives the late result its
        // full chance to arrive. Checking sooner could pass merely because it had not come in yet.
        QVERIFY(backgroundThreadPool().waitForDone(10000));
        QVERIFY(taskThreadPool().waitForDone(10000));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!graph.isStorygraphSyncInBackground());
        // Comparing by content would miss a late result with equal nodes. Shared list data proves
        // that the graph was not assigned anew after the direct sync.
        QVERIFY(graph.storygraph().nodes.isSharedWith(decided.nodes));
        QCOMPARE(vault.read(kStore), synced);
    }

    // ---------------------------------------------------------------- deferred work

    void twoRequestsRunOneRebuild()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        graph.loadStorygraphStartupCache();
        graph.requestStorygraphSync();
        QCOMPARE(graph.storygraphStatus(), u"正在同步 Storygraph 投影..."_s);
        QCOMPARE(vault.model().shell().statusText(), u"正在同步 Storygraph"_s);
        // The second request comes while the first rebuild is still waiting. Each request raises
        // the generation, giving 2, but only the newest may run, so there is one run.
        QTimer::singleShot(10ms, &graph, [&graph] { graph.requestStorygraphSync(); });
        QTRY_COMPARE(graph.storygraphRebuildGeneration, 2);
        QTRY_COMPARE(graph.storygraphStatus(), u"Storygraph 已按当前小说内容重建"_s);
        QCOMPARE(graph.storygraphRebuildRuns, 1);
    }

    void aDroppedRebuildPutsBackTheLineItReplaced_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("back to the editor") << u"editor"_s;
        QTest::newRow("settings opened") << u"settings"_s;
        QTest::newRow("another vault") << u"vault"_s;
    }

    void aDroppedRebuildPutsBackTheLineItReplaced()
    {
        QFETCH(QString, change);
        VaultFixture vault;
        QTemporaryDir other;
        StorygraphTopic &graph = vault.model().storygraph();
        graph.loadStorygraphStartupCache();
        // The request replaces this line at once with its own, so the wait below cannot succeed
        // before the dropped rebuild has put it back.
        const QString before = graph.storygraphStatus();
        graph.requestStorygraphSync();
        if (change == u"editor")
            vault.model().shell().primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        else if (change == u"settings")
            vault.model().shell().isSettingsWorkspaceVisible = true;
        else
            vault.vault().projectRoot = other.path();
        QTRY_COMPARE(graph.storygraphStatus(), before);
        // No run is counted and no store is written: the change must be noticed before the rebuild
        // starts, not after its work is done.
        QCOMPARE(graph.storygraphRebuildRuns, 0);
        QVERIFY(!QFile::exists(vault.path(kStore)));
    }

    void openingWhenShownChangesNoCounter()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        graph.loadStorygraphStartupCache();
        graph.openStorygraphWorkspace();
        // The first open switches to the workspace and its deferred load must be over before the
        // counters are noted, or the second open would be blamed for changes made by the first.
        QTRY_COMPARE(graph.storygraphStatus(), u"Storygraph 暂无缓存投影，点击同步生成"_s);
        const int transitions = vault.model().editor().workspaceTransitionGeneration;
        const int displayLoads = graph.storygraphDisplayLoadGeneration;
        vault.write(kStore, storeBytes(3, 2));
        graph.openStorygraphWorkspace();
        // The loading line appears at once and the store is read later, so the counts are awaited
        // further down.
        QCOMPARE(graph.storygraphStatus(), u"Storygraph 正在加载缓存投影..."_s);
        QCOMPARE(vault.model().shell().statusText(), u"已打开 Storygraph"_s);
        QCOMPARE(vault.model().editor().workspaceTransitionGeneration, transitions);
        QCOMPARE(graph.storygraphDisplayLoadGeneration, displayLoads);
        QTRY_COMPARE(graph.storygraphStatus(), u"Storygraph 已加载缓存：3 节点 · 2 关系"_s);
        // Opening loads what is stored and must not rebuild the projection.
        QCOMPARE(graph.storygraphRebuildRuns, 0);
    }

    void openingAtTheMatrixFromTheEditorWithTheSettingsOpen()
    {
        VaultFixture vault;
        StorygraphTopic &graph = vault.model().storygraph();
        vault.write(kStore, storeBytes(3, 2));
        vault.model().shell().isSettingsWorkspaceVisible = true;
        vault.model().shell().pendingAIConfigurationReturnToAssistant = true;
        const int transitions = vault.model().editor().workspaceTransitionGeneration;
        graph.openStorygraphWorkspace(StorygraphViewKind::chapterMatrix);
        // Here the workspace is opened with the settings showing and from the editor, and the
        // counter rises by two; in the test above, where it was already shown, it does not move.
        QCOMPARE(vault.model().editor().workspaceTransitionGeneration, transitions + 2);
        QVERIFY(!vault.model().shell().isSettingsWorkspaceVisible());
        QVERIFY(!vault.model().shell().pendingAIConfigurationReturnToAssistant());
        QCOMPARE(vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);
        // The chosen view is saved as part of opening, under its label 章节矩阵, without any further
        // step by the user.
        QVERIFY(vault.read(kViews).contains(u"章节矩阵"_s.toUtf8()));
        QTRY_COMPARE(graph.storygraphStatus(), u"Storygraph 已加载缓存：3 节点 · 2 关系"_s);

        // At the view already selected the view state is not saved again.
        const timespec saved = modifiedTimeOf(vault.path(kViews));
        graph.openStorygraphWorkspace(StorygraphViewKind::chapterMatrix);
        QCOMPARE(modifiedTimeOf(vault.path(kViews)).tv_nsec, saved.tv_nsec);
    }

    // ---------------------------------------------------------------- vault switch

    void anotherVaultNeverHoldsThePreviousVaultsGraph()
    {
        QTemporaryDir folders;
        const QString a = folders.filePath(u"甲书"_s);
        const QString b = folders.filePath(u"乙书"_s);
        // The words that must not cross over are 林青, the character, and 开端, the chapter title. The
        // second vault also has a 第1章, so the chapter number would prove nothing.
        writeTestFile(a + u"/01_正文卷/第1章_开端.md"_s, "林青出场。");
        writeTestFile(a + u'/' + kSettings, settingsBytes(u"林青"_s));
        writeTestFile(b + u"/01_正文卷/第1章_别处.md"_s, "别处。");
        TestApp app;
        QVERIFY(app->vault().switchVault(a, u"已打开"_s));
        StorygraphTopic &graph = app->storygraph();
        // Opening builds nothing.
        QVERIFY(!QFile::exists(a + u'/' + kStore));
        // Opening the vault left the shell outside this workspace, and a requested rebuild is
        // dropped when the editor is shown, so the mode is set before the rebuild.
        app->shell().primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
        graph.rebuildStorygraph();
        QVERIFY(readTestFile(a + u'/' + kStore).contains(u"林青"_s.toUtf8()));
        graph.adjustStorygraphZoom(0.08);

        QVERIFY(app->vault().switchVault(b, u"已打开"_s));
        QVERIFY(!QFile::exists(b + u'/' + kStore));
        // The zoom step makes the second vault write a view state of its own, which gives the loop
        // below a file in which a leak could show.
        graph.adjustStorygraphZoom(0.08);
        app->vault().refreshFileTree();
        // The new vault starts at 0.88, and one step makes 0.96. Had the first vault's 0.96 been
        // carried over, this would be 1.04.
        QCOMPARE(graph.storygraphViewState().zoom, 0.96);
        for (const QString &name : QDir(b + u"/.norvelle/storygraph"_s).entryList(QDir::Files)) {
            const QByteArray bytes = readTestFile(b + u"/.norvelle/storygraph/"_s + name);
            QVERIFY2(!bytes.contains(u"林青"_s.toUtf8()), qPrintable(name));
            QVERIFY2(!bytes.contains(u"开端"_s.toUtf8()), qPrintable(name));
        }

        // Reopening the unchanged vault writes nothing.
        QVERIFY(app->vault().switchVault(a, u"已打开"_s));
        // The stamp is taken after the first return to this vault, so the comparison covers the
        // repeated switch and the refreshed file tree, and the store must pass through both
        // without being written.
        const timespec stored = modifiedTimeOf(a + u'/' + kStore);
        const QByteArray bytes = readTestFile(a + u'/' + kStore);
        QVERIFY(app->vault().switchVault(a, u"已打开"_s));
        app->vault().refreshFileTree();
        QCOMPARE(modifiedTimeOf(a + u'/' + kStore).tv_nsec, stored.tv_nsec);
        QCOMPARE(readTestFile(a + u'/' + kStore), bytes);
    }
};

// The guiless main creates a QCoreApplication, which provides the event loop the waits need
// without a display. The class with Q_OBJECT is defined in this source file, so the generated moc
// file has to be included after it.
QTEST_GUILESS_MAIN(TestStorygraphFiles)
#include "tst_storygraph_files.moc"
