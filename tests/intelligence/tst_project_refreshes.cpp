/*
 * Runs the refresh after a finalized chapter and the reload of project files against a
 * VaultFixture, then checks what they publish: the task record with its log, the status line, the
 * editor text and the project snapshot. The finalization results are read as soon as the call
 * returns, while refreshProjectFiles puts its work off, so its tests wait with the QTRY macros.
 * Topic::changed passes the address of the published member that changed, and some tests listen
 * there for values that a later one may replace before a plain check could read them.
 */
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "editor/EditorTopic.h"
#include "intelligence/FinalizationRefresh.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Gives null unless there is exactly one task, so a second, unexpected task fails the callers'
// QVERIFY too. The result points into the task list and is not a copy, so look it up again after a
// step that may change the list.
const NORVELLETaskRecord *onlyTask(VaultFixture &vault)
{
    const QList<NORVELLETaskRecord> &tasks = vault.model().taskCenter().taskCenter().tasks;
    return tasks.size() == 1 ? &tasks.first() : nullptr;
}

} // namespace

// The refresh after a chapter is finalized and "刷新项目文件".
class TestProjectRefreshes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void finalizationRecordsItsStepsAndWritesTheCache()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"她笑了。"_s);
        const QString cache = vault.path(u".norvelle/project_intelligence.json"_s);
        // The cache file is there when the task turns to succeeded.
        bool writtenBeforeCompletion = false;
        connect(&vault.model().taskCenter(), &Topic::changed, this, [&](const PublishedBase *) {
            const NORVELLETaskRecord *task = onlyTask(vault);
            // A task that is still running is passed over, so the cache file counts only when it
            // is seen together with the succeeded status. The flag stays set once it is true.
            if (task && task->status == NORVELLETaskStatus::succeeded && !writtenBeforeCompletion)
                writtenBeforeCompletion = QFileInfo::exists(cache);
        });
        // No wait follows: the task has to be finished when this call returns. Only the context
        // index and the manuscript preview are reported as going on in the background.
        refreshAfterChapterFinalization(vault.model(), vault.path(u"01_正文卷/第1章.md"_s));

        const NORVELLETaskRecord *task = onlyTask(vault);
        QVERIFY(task);
        QCOMPARE(task->kind, NORVELLETaskKind::projectIndex);
        QCOMPARE(task->title, u"定稿后刷新项目状态"_s);
        QCOMPARE(task->status, NORVELLETaskStatus::succeeded);
        QStringList messages;
        for (const NORVELLETaskLogEntry &log : task->logs)
            messages.append(log.message);
        // The four steps between the task center's own opening and closing lines.
        QCOMPARE(messages.first(), u"任务开始"_s);
        // Index 0 is the opening line, mid(1, 4) takes indices 1 to 4, and the closing line is at
        // 5. By the same count logs.at(2) is the overview step and logs.at(4) the manuscript
        // preview.
        QCOMPARE(messages.mid(1, 4), (QStringList{u"章节已定稿，开始刷新文件树和章节索引"_s,
                                                  u"刷新项目总览、标签引用和健康检查"_s,
                                                  u"刷新本地上下文索引，让下一次上下文检索包含最新定稿内容"_s,
                                                  u"刷新手稿构建预览"_s}));
        QVERIFY(messages.at(5).startsWith(u"任务完成"_s));
        QCOMPARE(task->logs.at(2).stage, u"项目总览"_s);
        QCOMPARE(task->logs.at(4).phase, NORVELLETaskEventPhase::artifact);
        QVERIFY(writtenBeforeCompletion);
        QCOMPARE(vault.model().intelligence().projectIntelligence().chapterCount, 1);
        QCOMPARE(vault.model().shell().statusText(), u"已定稿；索引和手稿预览后台刷新中"_s);
        QCOMPARE(vault.model().taskCenter().taskCenterStatus(),
                 u"任务完成：定稿后状态已刷新：章节索引和项目总览已更新，上下文索引和手稿预览已进入后台刷新。"_s);
    }

    // The cache file cannot be written: the task says so instead of
    // reporting the overview as updated, and still completes.
    void finalizationSaysWhenTheCacheWasNotWritten()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"她笑了。"_s);
        // A folder sits at the path of the cache file, so it cannot be opened for writing,
        // whatever rights the test runs with.
        vault.makeFolder(u".norvelle/project_intelligence.json"_s);
        refreshAfterChapterFinalization(vault.model(), vault.path(u"01_正文卷/第1章.md"_s));
        const NORVELLETaskRecord *task = onlyTask(vault);
        QVERIFY(task);
        QCOMPARE(task->status, NORVELLETaskStatus::succeeded);
        const auto warning = std::find_if(task->logs.begin(), task->logs.end(), [](const NORVELLETaskLogEntry &log) {
            return log.level == NORVELLETaskLogLevel::warning;
        });
        QVERIFY(warning != task->logs.end());
        QVERIFY(warning->message.startsWith(u"项目总览缓存写入失败："_s));
        // Some reason has to follow the prefix; its wording is left open.
        QVERIFY(warning->message.size() > u"项目总览缓存写入失败："_s.size());
        QCOMPARE(warning->stage, u"项目总览"_s);
        QCOMPARE(task->summary,
                 u"定稿后状态已刷新：章节索引已更新，项目总览缓存写入失败；上下文索引和手稿预览已进入后台刷新。"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已定稿；项目总览缓存写入失败，索引和手稿预览后台刷新中"_s);
        // The snapshot in memory is filled all the same: the chapter is counted although the cache
        // was not written.
        QCOMPARE(vault.model().intelligence().projectIntelligence().chapterCount, 1);
    }

    void projectFilesReloadByTheOpenFile_data()
    {
        QTest::addColumn<int>("open"); // 0 none, 1 clean, 2 dirty
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("editorText");
        // Without an open file the editor text is not compared, so its column stays empty.
        QTest::newRow("no file") << 0 << u"已从磁盘刷新章节；索引与导出预览后台更新中"_s << QString();
        QTest::newRow("clean") << 1 << u"已从磁盘刷新章节和当前文件；索引与导出预览后台更新中"_s << u"磁盘上的新版本"_s;
        QTest::newRow("dirty") << 2 << u"已刷新项目结构；当前文件有未保存内容，索引后台更新中"_s << u"旧版本"_s;
    }
    void projectFilesReloadByTheOpenFile()
    {
        QFETCH(int, open);
        QFETCH(QString, status);
        QFETCH(QString, editorText);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        if (open > 0) {
            // The document is opened with the old text first and the file is overwritten
            // afterwards, so the editor and the disk differ when the reload starts. A clean editor
            // must then take the new text and a dirty one keep its own.
            QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"旧版本"_s));
            vault.writeText(u"01_正文卷/第1章.md"_s, u"磁盘上的新版本"_s);
            if (open == 2)
                editor.isDirty = true;
        }
        // The overview's refresh may end before the status line's wait does:
        // what counts is that the reload started one.
        QStringList overviewLines;
        // Connected before the reload, so that a line published during the call itself is caught
        // as well.
        connect(&vault.model().intelligence(), &Topic::changed, this, [&](const PublishedBase *p) {
            if (p == &vault.model().intelligence().projectIntelligenceStatus)
                overviewLines << vault.model().intelligence().projectIntelligenceStatus();
        });
        vault.model().intelligence().refreshProjectFiles();
        // This line is set before the call returns; the final one needs the event loop and is
        // waited for below.
        QCOMPARE(vault.model().shell().statusText(), u"正在刷新项目文件..."_s);
        QTRY_COMPARE(vault.model().shell().statusText(), status);
        if (open > 0)
            QCOMPARE(editor.currentEditorPlainText(), editorText);
        QVERIFY2(overviewLines.contains(u"正在后台刷新项目总览..."_s), qPrintable(overviewLines.join(u" | ")));
    }

    void twoQuickRefreshesReloadOnce()
    {
        VaultFixture vault;
        int reloads = 0;
        connect(&vault.model().shell(), &Topic::changed, this, [&](const PublishedBase *p) {
            if (p == &vault.model().shell().statusText &&
                vault.model().shell().statusText() == u"已从磁盘刷新章节；索引与导出预览后台更新中"_s)
                ++reloads;
        });
        vault.model().intelligence().refreshProjectFiles();
        vault.model().intelligence().refreshProjectFiles();
        // The wait ends at the first reload. A second one that came later would show in the last
        // comparison of this test.
        QTRY_COMPARE(reloads, 1);
        // A vault switch before the deferred step drops it too.
        VaultFixture other;
        vault.model().intelligence().refreshProjectFiles();
        // The event loop does not run between the request and this line, so the deferred step
        // finds another root than the one it was requested for.
        vault.vault().projectRoot = other.root();
        // The deferred step is queued on the main thread: a task queued
        // after it runs once it has.
        bool passed = false;
        startTask(&vault.model().intelligence(), [&passed] { passed = true; });
        QTRY_VERIFY(passed);
        QCOMPARE(reloads, 1);
    }

    void theSearchRunsAgainOnlyWithAQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("searches");
        QTest::newRow("empty") << QString() << 0;
        // The blank query mixes a space, a newline and the ideographic space U+3000, so more than
        // ASCII whitespace has to count as blank.
        QTest::newRow("blank") << u" \n\u3000"_s << 0;
        QTest::newRow("query") << u"雨夜"_s << 1;
    }
    void theSearchRunsAgainOnlyWithAQuery()
    {
        QFETCH(QString, query);
        QFETCH(int, searches);
        VaultFixture vault;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // Every search start moves the search generation on.
        const int before = intelligence.projectContextSearchGeneration;
        intelligence.projectSearchQuery = query;
        // Called directly, without the deferral of refreshProjectFiles, so the generation can be
        // compared at once. The difference counts the searches started, not their results.
        intelligence.reloadProjectFilesFromDisk();
        QCOMPARE(intelligence.projectContextSearchGeneration - before, searches);
    }
};

// Gives the tests a QCoreApplication without a GUI, whose events the QTRY macros process while
// they wait.
QTEST_GUILESS_MAIN(TestProjectRefreshes)
#include "tst_project_refreshes.moc"
