/*
 * Tests the local smoke test on two levels: runSmokeTestSuite called directly, and
 * TaskCenterTopic, which runs it in the background as a task and stores its report. Most cases
 * start from workingServices(), whose answers are fixed, and swap in failing, gated or built-in
 * services to single out one stage. They then compare stage names, statuses and details with the
 * files left behind. A direct call leaves its vault in place for inspection, while a run through
 * the task center removes it. A case that holds a run at a semaphore has to release it before it
 * waits for the end.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/JsonStore.h"
#include "intelligence/SemanticIndexFile.h"
#include "support/VaultFixture.h"
#include "tasks/SmokeTestFolder.h"
#include "tasks/SmokeTestSuite.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Subsystems that answer like working ones; the exports write their file.
SmokeTestServices workingServices()
{
    // The figures differ from each other (120 words, 7 entries, 5 nodes), so a stage detail shows
    // which service it came from.
    SmokeTestServices s;
    s.buildProjectIndex = [](const SmokeVault &) -> Result<ProjectIntelligenceSnapshot> {
        ProjectIntelligenceSnapshot snapshot;
        snapshot.chapterCount = 1;
        snapshot.totalWords = 120;
        return snapshot;
    };
    s.searchProjectContext = [](const SmokeVault &, const QString &, int) -> Result<QList<ProjectContextSearchResult>> {
        // An empty list would fail the search stage, as a row of aFailingStageEndsTheRunThere
        // shows.
        return QList<ProjectContextSearchResult>{ProjectContextSearchResult{}, ProjectContextSearchResult{}};
    };
    s.buildSemanticIndex = [](const SmokeVault &) -> Result<ProjectSemanticIndex> {
        ProjectSemanticIndex index;
        index.entryCount = 7;
        return index;
    };
    s.rerankSemanticIndex = [](const SmokeVault &, const ProjectSemanticIndex &, const QString &,
                               int) -> Result<QList<ProjectContextSearchResult>> {
        return QList<ProjectContextSearchResult>{ProjectContextSearchResult{}};
    };
    s.buildHierarchicalMemory = [](const SmokeVault &,
                                   const QList<ChapterIndexEntry> &) -> Result<SmokeHierarchySummary> {
        return SmokeHierarchySummary{5, true};
    };
    // The count depends on the chapters handed in: one chapter gives 1 + 2 = 3, while an empty
    // list would give 2. So the recall figure shows whether the chapter index arrived.
    s.selectHierarchicalMemory = [](const SmokeVault &, const QString &, const QList<ChapterIndexEntry> &chapters,
                                    int) -> Result<int> { return int(chapters.size()) + 2; };
    s.buildManuscriptExport = [](const QString &, const ManuscriptBuildOptions &options, const QString &output,
                                 const TypstBookSettings &) -> Result<ManuscriptBuildResult> {
        // The file has to be there as well: a result that merely names its output fails the export
        // stage.
        writeTestFile(output, "x");
        return ManuscriptBuildResult{output, options.format, 1, 120, 140};
    };
    return s;
}

// Keeps the order of the steps, so a comparison also proves the sequence of the stages.
QStringList namesOf(const NORVELLESmokeTestResult &result)
{
    QStringList names;
    for (const NORVELLESmokeTestStep &step : result.steps)
        names.append(step.name);
    return names;
}

QStringList statusesOf(const NORVELLESmokeTestResult &result)
{
    QStringList statuses;
    for (const NORVELLESmokeTestStep &step : result.steps)
        statuses.append(step.status);
    return statuses;
}

QString smokeFolderIn(const QTemporaryDir &dir)
{
    // Several levels below a folder that exists, so a run has to create the whole path itself.
    return dir.filePath(u"cache/Norvelle/NorvelleSmokeTests"_s);
}

} // namespace

// The local smoke test: its stages, its report and its task.
class TestSmokeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the steps of one run first, then reads the vault it left to see that the fixtures
    // were really written.
    void aPassingRunHasTenStagesAndAFreshVault()
    {
        QTemporaryDir dir;
        const NORVELLESmokeTestResult result = runSmokeTestSuite(smokeFolderIn(dir), workingServices());
        QVERIFY(result.passed);
        QCOMPARE(namesOf(result), smokeTestStageNames());
        QCOMPARE(statusesOf(result), QStringList(10, u"通过"_s));
        QCOMPARE(result.summary,
                 u"本地端到端烟测通过：vault、设定、资料、索引、上下文检索、DOCX/PDF 导出和任务记录均可用。"_s);
        // Counts the settings the suite itself wrote; the next two details repeat the figures of
        // the replaced services.
        QCOMPARE(result.steps[1].detail, u"2 条设定"_s);
        QCOMPARE(result.steps[3].detail, u"1 章 · 120 字词"_s);
        QCOMPARE(result.steps[5].detail, u"7 条上下文 · 召回 1"_s);
        // The chapter-arc node makes the memory stage pass the chapter index on.
        QCOMPARE(result.steps[6].detail, u"5 个节点 · 召回 3"_s);

        // No task center is involved here, so the vault still exists and its files can be read.
        const QString vault = result.temporaryVaultPath;
        QCOMPARE(result.steps[0].detail, vault);
        QVERIFY(QFileInfo(vault).fileName().startsWith(u"SmokeVault-"_s));
        QCOMPARE(QFileInfo(vault).dir().path(), smokeFolderIn(dir));
        const QString body = QString::fromUtf8(readTestFile(vault + u"/01_正文卷/001_绿色年代_正文.md"_s));
        QVERIFY(body.startsWith(u"# 第1章《绿色年代》\n\n@pov: "_s));
        for (const QString &term : {u"值班日志"_s, u"低风险提示"_s, u"异常记录"_s})
            QVERIFY2(body.contains(term), qPrintable(term));
        QVERIFY(readTestFile(vault + u"/00_大纲与设定/Synopsis.md"_s)
                    .startsWith("# 烟测主纲要\n\n@tag: 主线 | 第二次降临"));
        // Read back with the stores' own reader, so the fixtures must be valid store files and not
        // just present. The items are looked at once loaded() holds.
        const auto research = readJsonStore<ResearchLibraryStore>(vault + u"/.norvelle/research/index.json"_s);
        QVERIFY(research.loaded());
        QCOMPARE(research.value.items.size(), 1);
        const ResearchItem item = research.value.items.constFirst();
        QCOMPARE(item.status, ResearchStatus::reference);
        // The research card stores its text in a file of its own, named relative to the vault.
        QVERIFY(readTestFile(vault + u'/' + item.extractedTextRelativePath).contains("异常记录"));
        const auto settings = readJsonStore<NovelSettingsStore>(vault + u"/.norvelle/settings/novel_settings.json"_s);
        QCOMPARE(settings.value.items.size(), 2);
        QCOMPARE(settings.value.items[1].payoffTarget, u"后续揭示系统提示的真实影响"_s);
        const auto tasks = readJsonStore<NORVELLETaskCenterStore>(vault + u"/.norvelle/task_center.json"_s);
        QCOMPARE(tasks.value.tasks.constFirst().relatedPath, u"导出/smoke-manuscript.md"_s);
    }

    // failAt is the index, from zero, of the stage that fails, which equals the number of stages
    // passed before it. The two rows for stage 8 differ in how the export fails: with an error, or
    // with a success that leaves no file.
    void aFailingStageEndsTheRunThere_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QString>("error");
        QTest::newRow("index finds no words") << 3 << u"项目索引没有识别到正文或字数。"_s;
        QTest::newRow("search finds nothing") << 4 << u"上下文检索没有召回任何结果。"_s;
        QTest::newRow("no Typst") << 8 << u"找不到 Typst 排版程序"_s;
        QTest::newRow("no PDF written") << 8 << u"DOCX/PDF 手稿导出没有生成文件。"_s;
    }
    void aFailingStageEndsTheRunThere()
    {
        QFETCH(int, failAt);
        QFETCH(QString, error);
        SmokeTestServices services = workingServices();
        // Counts the calls of the memory stage, index 6, to show whether the run got that far.
        int laterCalls = 0;
        if (failAt == 3) {
            services.buildProjectIndex = [](const SmokeVault &) -> Result<ProjectIntelligenceSnapshot> {
                // A default snapshot has no chapters and no words, which the index stage reports
                // as its own error.
                return ProjectIntelligenceSnapshot{};
            };
        } else if (failAt == 4) {
            services.searchProjectContext = [](const SmokeVault &, const QString &,
                                               int) -> Result<QList<ProjectContextSearchResult>> {
                return QList<ProjectContextSearchResult>{};
            };
        } else {
            // The expected message also selects the behaviour: the row that mentions Typst makes
            // the PDF export return that error, the other one reports success without writing.
            const bool throws = error.contains(u"Typst"_s);
            services.buildManuscriptExport =
                [throws, error](const QString &, const ManuscriptBuildOptions &options, const QString &output,
                                const TypstBookSettings &) -> Result<ManuscriptBuildResult> {
                // The other formats are written, so the failure comes from the PDF alone.
                if (options.format != ManuscriptExportFormat::pdf)
                    writeTestFile(output, "x");
                else if (throws)
                    return failure(AppError::Code::NotFound, error);
                return ManuscriptBuildResult{output, options.format, 1, 1, 1};
            };
        }
        // The init-capture copies the old function before the assignment replaces it, so inner is
        // the earlier service and not this wrapper. Capturing laterCalls by reference works
        // because the suite has finished when runSmokeTestSuite returns.
        services.buildHierarchicalMemory = [&laterCalls, inner = services.buildHierarchicalMemory](
                                               const SmokeVault &v, const QList<ChapterIndexEntry> &c) {
            ++laterCalls;
            return inner(v, c);
        };
        QTemporaryDir dir;
        const NORVELLESmokeTestResult result = runSmokeTestSuite(smokeFolderIn(dir), services);
        QVERIFY(!result.passed);
        QCOMPARE(result.summary, u"本地端到端烟测失败："_s + error);
        // The failing stage does not appear under its own name. With failAt 3 the report has the
        // first three stage names and then the failure step, four in all.
        QStringList expected = smokeTestStageNames().mid(0, failAt);
        expected.append(u"烟测失败"_s);
        QCOMPARE(namesOf(result), expected);
        QCOMPARE(result.steps.constLast().status, u"失败"_s);
        QCOMPARE(result.steps.constLast().detail, error);
        // Only the rows with failAt 8 get past the memory stage, and they call it once; 3 and 4
        // stop before it.
        QCOMPARE(laterCalls, failAt > 6 ? 1 : 0);
    }

    // The built-in chain end to end: the real snapshot, written to the vault,
    // and the real export, which leaves the book in three formats.
    void theBuiltInRunPassesEveryStage()
    {
        QTemporaryDir dir;
        const NORVELLESmokeTestResult result = runSmokeTestSuite(smokeFolderIn(dir), builtInSmokeTestServices());
        QVERIFY2(result.passed, qPrintable(result.summary));
        QCOMPARE(statusesOf(result), QStringList(10, u"通过"_s));
        QVERIFY2(result.steps.at(3).detail.startsWith(u"1 章 · "_s), qPrintable(result.steps.at(3).detail));
        // The word count may change with the fixture text, so the pattern only demands a number
        // that does not begin with zero.
        QVERIFY2(QRegularExpression(u"^1 个文档 · [1-9][0-9]* 字词$"_s).match(result.steps.at(7).detail).hasMatch(),
                 qPrintable(result.steps.at(7).detail));
        QCOMPARE(result.steps.at(8).detail, u"DOCX 与 PDF 均已生成"_s);
        const QString vault = result.temporaryVaultPath;
        QVERIFY(readTestFile(vault + u"/导出/smoke-manuscript.md"_s).contains("绿色年代"));
        // A DOCX is a ZIP archive, which begins with "PK"; a PDF begins with "%PDF". Both checks
        // tell a real export from a placeholder file.
        QVERIFY(readTestFile(vault + u"/导出/smoke-manuscript.docx"_s).startsWith("PK"));
        QVERIFY(readTestFile(vault + u"/导出/smoke-manuscript.pdf"_s).startsWith("%PDF"));
        const auto stored = readJsonStore<ProjectIntelligenceSnapshot>(result.temporaryVaultPath +
                                                                       u"/.norvelle/project_intelligence.json"_s);
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value.chapterCount, 1);
    }

    void theBuiltInSearchesFindTheFixtures()
    {
        SmokeTestServices services = builtInSmokeTestServices();
        // Only the project index is replaced; the searches and the semantic index are the built-in
        // ones and work on the files the suite wrote.
        services.buildProjectIndex = workingServices().buildProjectIndex;
        QTemporaryDir dir;
        const NORVELLESmokeTestResult result = runSmokeTestSuite(smokeFolderIn(dir), services);
        // Compared up to the sixth stage first, so a search that fails is reported here and not by
        // the general check of the result below.
        QCOMPARE(namesOf(result).mid(0, 6), smokeTestStageNames().mid(0, 6));
        QCOMPARE(statusesOf(result).mid(0, 6), QStringList(6, u"通过"_s));
        QVERIFY(result.steps[4].detail.startsWith(u"召回 "_s));
        // Four files, two settings and the research card.
        QVERIFY2(result.steps[5].detail.startsWith(u"7 条上下文 · 召回 "_s), qPrintable(result.steps[5].detail));
        QVERIFY2(result.passed, qPrintable(result.summary));
        // The index is also stored in the vault, and its entry count must agree with the seven
        // shown in the stage detail.
        const std::optional<ProjectSemanticIndex> stored = readStoredSemanticIndex(result.temporaryVaultPath);
        QVERIFY(stored);
        QCOMPARE(stored->entryCount, 7);
    }

    void theBuiltInHierarchyFindsTheFixtures()
    {
        SmokeTestServices services = builtInSmokeTestServices();
        const SmokeTestServices working = workingServices();
        // The four services ahead of the memory stage give fixed answers, so what is counted below
        // comes from the built-in hierarchy alone.
        services.buildProjectIndex = working.buildProjectIndex;
        services.searchProjectContext = working.searchProjectContext;
        services.buildSemanticIndex = working.buildSemanticIndex;
        services.rerankSemanticIndex = working.rerankSemanticIndex;
        QTemporaryDir dir;
        const NORVELLESmokeTestResult result = runSmokeTestSuite(smokeFolderIn(dir), services);
        QCOMPARE(statusesOf(result).mid(0, 7), QStringList(7, u"通过"_s));
        // The book, seven categories, a volume, the chapter and the two settings.
        QCOMPARE(result.steps[6].detail.section(u" 个节点"_s, 0, 0), u"12"_s);
        // The text after the separator must be a number of at least one; toInt() gives 0 for
        // anything else, which fails too.
        QVERIFY2(result.steps[6].detail.section(u"召回 "_s, 1).toInt() >= 1, qPrintable(result.steps[6].detail));
        const auto stored = readJsonStore<HierarchicalMemoryStore>(result.temporaryVaultPath +
                                                                   u"/.norvelle/memory/hierarchy.json"_s);
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value.nodes.size(), 12);
        QVERIFY2(result.passed, qPrintable(result.summary));
    }

    void theSmokeFolderIsPrivateAndNeverALink()
    {
        QTemporaryDir dir;
        const QString folder = smokeFolderIn(dir);
        QVERIFY(preparePrivateFolder(folder));
        struct stat info {
        };
        // lstat looks at the entry itself and does not follow a link, so a link in this place
        // would not pass for the folder.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        // The mask drops the file type and keeps the permission bits: the owner may do everything,
        // others nothing.
        QCOMPARE(int(info.st_mode & 0777), 0700);

        // Opens the existing folder to everybody, so the next call has to tighten it again and not
        // only create it with the right mode.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        QVERIFY(preparePrivateFolder(folder));
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0700);

        // A link planted where the folder should be is refused, and no run writes through it.
        QTemporaryDir elsewhere;
        // The folder has to go first, since a link cannot be made under a name that is taken.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), folder));
        QVERIFY(!preparePrivateFolder(folder));
        const NORVELLESmokeTestResult result = runSmokeTestSuite(folder, workingServices());
        // The failure step stands alone: the run ends before even the first stage is recorded.
        QCOMPARE(namesOf(result), QStringList{u"烟测失败"_s});
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    void twoRunsInOneMinuteMakeTwoVaults()
    {
        QTemporaryDir dir;
        // Holds the clock at one minute, so both vault names share their date and time part and
        // only what follows it can tell them apart.
        const Clock::Override clock(QDateTime(QDate(2026, 12, 17), QTime(9, 30)));
        const NORVELLESmokeTestResult first = runSmokeTestSuite(smokeFolderIn(dir), workingServices());
        const NORVELLESmokeTestResult second = runSmokeTestSuite(smokeFolderIn(dir), workingServices());
        QVERIFY(first.passed && second.passed);
        QVERIFY(first.temporaryVaultPath != second.temporaryVaultPath);
        QVERIFY(QFileInfo(first.temporaryVaultPath).fileName().startsWith(u"SmokeVault-20261217-0930-"_s));
        QCOMPARE(first.date, u"2026-12-17 09:30"_s);
    }

    void aReportNeedsEveryKey_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("inStep");
        for (const char *key : {"id", "date", "passed", "temporaryVaultPath", "summary", "steps"})
            QTest::newRow(key) << QString::fromLatin1(key) << false;
        // "id" is a key of the report and of a step; the "step" prefix keeps the row names
        // distinct.
        for (const char *key : {"id", "name", "status", "detail"})
            QTest::addRow("step %s", key) << QString::fromLatin1(key) << true;
    }
    void aReportNeedsEveryKey()
    {
        QFETCH(QString, missing);
        QFETCH(bool, inStep);
        QTemporaryDir dir;
        const NORVELLESmokeTestResult result = runSmokeTestSuite(smokeFolderIn(dir), workingServices());
        QJsonObject object = *json::toJsonObject(result);
        // The complete object must be readable first; otherwise the refusal at the end would say
        // nothing about the removed key.
        QVERIFY(json::fromJsonValue<NORVELLESmokeTestResult>(object));
        if (inStep) {
            // Qt's JSON values are copies, so the changed step has to be put back into the array
            // and the array back into the object.
            QJsonArray steps = object.value(u"steps"_s).toArray();
            QJsonObject step = steps.at(0).toObject();
            step.remove(missing);
            steps.replace(0, step);
            object.insert(u"steps"_s, steps);
        } else {
            object.remove(missing);
        }
        QVERIFY(!json::fromJsonValue<NORVELLESmokeTestResult>(object));
    }

    void theTaskRunsInTheBackgroundAndRecordsItsReport()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        QTemporaryDir dir;
        center.smokeTestsRoot = smokeFolderIn(dir);
        SmokeTestServices services = workingServices();
        // Starts with no permits, so the index stage blocks until release(). It is shared because
        // the service, and with it the gate, is copied into the task center and used by the run.
        auto gate = std::make_shared<QSemaphore>();
        services.buildProjectIndex = [gate, inner = services.buildProjectIndex](const SmokeVault &v) {
            gate->acquire();
            return inner(v);
        };
        center.setSmokeTestServices(services);

        center.runLocalSmokeTest();
        // The newest task stands first. Its id is kept so the finished record can be matched to
        // the one that was started.
        const QString taskID = center.taskCenter().tasks.constFirst().id;
        QCOMPARE(center.taskCenter().tasks.constFirst().status, NORVELLETaskStatus::running);
        // The action stored with the task is what a later retry goes by.
        QCOMPARE(center.taskCenter().tasks.constFirst().retryAction, u"smokeTest"_s);
        QVERIFY(center.isSmokeTestRunning());
        // The main thread keeps answering while a stage runs.
        int ticks = 0;
        // The timer ticks only while the main event loop turns; a stage run on the main thread
        // would leave the count at zero and the wait would time out.
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(10);
        QTRY_VERIFY(ticks >= 5);
        // The stage is still held at the gate, so the task cannot have finished during the ticks.
        QCOMPARE(center.taskCenter().tasks.constFirst().status, NORVELLETaskStatus::running);
        gate->release();
        QTRY_VERIFY(!center.isSmokeTestRunning());

        const NORVELLETaskRecord &task = center.taskCenter().tasks.constFirst();
        QCOMPARE(task.id, taskID);
        QCOMPARE(task.status, NORVELLETaskStatus::succeeded);
        QCOMPARE(center.smokeTestStatus(), center.lastSmokeTestResult()->summary);
        QCOMPARE(center.taskCenterStatus(), u"任务完成："_s + center.lastSmokeTestResult()->summary);
        // After the start entries: one success line per stage, then the report.
        QStringList stages;
        // The first two entries belong to the start, so stage i, counted from zero, is entry i +
        // 2: the ten stages take 2 to 11 and the report takes 12.
        for (const NORVELLETaskLogEntry &entry : task.logs.mid(2))
            stages.append(entry.stage);
        QStringList expected = smokeTestStageNames();
        expected.append(u"产物"_s);
        QCOMPARE(stages.mid(0, 11), expected);
        QCOMPARE(task.logs[2].level, NORVELLETaskLogLevel::success);
        QCOMPARE(task.logs[2].phase, NORVELLETaskEventPhase::artifact);
        QCOMPARE(task.logs[12].artifactPath, u".norvelle/smoke_test_report.json"_s);
        const auto report = readJsonStore<NORVELLESmokeTestResult>(vault.path(u".norvelle/smoke_test_report.json"_s));
        QVERIFY(report.loaded());
        // The file and the result kept in memory must be the same report, field by field.
        QCOMPARE(report.value, *center.lastSmokeTestResult());
        // The throw-away vault is gone once the run is over; the folder stays.
        QVERIFY(!QFileInfo::exists(report.value.temporaryVaultPath));
        QVERIFY(QFileInfo(smokeFolderIn(dir)).isDir());
        QVERIFY(QDir(smokeFolderIn(dir)).isEmpty());
    }

    void aFailedRunFailsItsTaskAsAFileProblem()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        QTemporaryDir dir;
        center.smokeTestsRoot = smokeFolderIn(dir);
        SmokeTestServices services = workingServices();
        services.buildManuscriptExport = [](const QString &, const ManuscriptBuildOptions &options,
                                            const QString &output,
                                            const TypstBookSettings &) -> Result<ManuscriptBuildResult> {
            // Only the Markdown is written. DOCX and PDF report success with no file behind them,
            // which the export stage has to notice.
            if (options.format == ManuscriptExportFormat::markdown)
                writeTestFile(output, "x");
            return ManuscriptBuildResult{output, options.format, 1, 1, 1};
        };
        center.setSmokeTestServices(services);
        center.runLocalSmokeTest();
        QTRY_VERIFY(!center.isSmokeTestRunning());
        const NORVELLETaskRecord &task = center.taskCenter().tasks.constFirst();
        QCOMPARE(task.status, NORVELLETaskStatus::failed);
        QCOMPARE(task.summary, u"本地端到端烟测失败"_s);
        QCOMPARE(task.failureCategory, std::optional(NORVELLETaskFailureCategory::artifact));
        // Searched by stage and level, not by index, since its place depends on how many stages
        // passed before it.
        const auto failureStep = std::find_if(task.logs.cbegin(), task.logs.cend(), [](const NORVELLETaskLogEntry &e) {
            return e.stage == u"烟测失败" && e.level == NORVELLETaskLogLevel::error;
        });
        QVERIFY(failureStep != task.logs.cend());
        // The log line joins the step's status, name and detail, so the cause can be read from the
        // task alone.
        QVERIFY(failureStep->message.startsWith(u"失败：烟测失败 · DOCX/PDF"_s));
        const auto report = readJsonStore<NORVELLESmokeTestResult>(vault.path(u".norvelle/smoke_test_report.json"_s));
        // Eight passed stages, 0 to 7, and the failure step make nine.
        QCOMPARE(report.value.steps.size(), 9);
        QVERIFY(!report.value.passed);
        // A failed run clears its vault away just like a passed one, yet its report stays in the
        // writer's vault.
        QVERIFY(!QFileInfo::exists(report.value.temporaryVaultPath));
        QVERIFY(QDir(smokeFolderIn(dir)).isEmpty());
    }

    void onlyTheRunsOwnVaultIsRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("run vault") << u"SmokeVault-20261217-0930-ABCDEF"_s << true;
        QTest::newRow("other name") << u"书稿"_s << false;
        // The last part of the path has the right form, but its parent is not the smoke folder
        // itself, so it must be left alone.
        QTest::newRow("nested deeper") << u"x/SmokeVault-20261217-0930-ABCDEF"_s << false;
    }
    void onlyTheRunsOwnVaultIsRemoved()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString folder = smokeFolderIn(dir);
        const QString target = folder + u'/' + name;
        // Creates the folders on the way, so the target holds something and an entry that is
        // refused can be seen to survive.
        writeTestFile(target + u"/01_正文卷/正文.md"_s, "x");
        // The answer and the disk have to agree: a refusal leaves the target there, a success
        // leaves nothing.
        QCOMPARE(bool(removeSmokeVault(folder, target)), removed);
        QCOMPARE(QFileInfo::exists(target), !removed);
    }

    void aLinkInsideTheRunVaultIsRemovedNotFollowed()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"留下.md"_s), "writer");
        const QString folder = smokeFolderIn(dir);
        const QString run = folder + u"/SmokeVault-20261217-0930-ABCDEF"_s;
        writeTestFile(run + u"/a.md"_s, "x");
        // The link leads to a folder outside. Deleting the run must remove the link as an entry
        // and not descend into what it points to.
        QVERIFY(QFile::link(outside.path(), run + u"/link"_s));
        QVERIFY(removeSmokeVault(folder, run));
        QVERIFY(!QFileInfo::exists(run));
        QCOMPARE(readTestFile(outside.filePath(u"留下.md"_s)), QByteArray("writer"));

        // A link standing where the run vault should be is not removed through.
        QVERIFY(QFile::link(outside.path(), run));
        // Here the link itself has a valid run name directly below the smoke folder, so the name
        // alone must not be enough for removal.
        QVERIFY(!removeSmokeVault(folder, run));
        QCOMPARE(readTestFile(outside.filePath(u"留下.md"_s)), QByteArray("writer"));
    }

    void thePanelLineFollowsTheStoredReportOfTheOpenVault()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(true);
        QCOMPARE(center.smokeTestStatus(), u"未运行烟测"_s);

        QTemporaryDir dir;
        // This run bypasses the task center, and its report is written straight into the vault, so
        // the center can learn of it only by loading the file.
        const NORVELLESmokeTestResult stored = runSmokeTestSuite(smokeFolderIn(dir), builtInSmokeTestServices());
        QVERIFY(writeJSONFile(stored, vault.path(u".norvelle/smoke_test_report.json"_s)));
        // As after a restart: the stored report names the last run.
        center.loadTaskCenter(true);
        QCOMPARE(center.smokeTestStatus(), stored.summary);
        QCOMPARE(center.lastSmokeTestResult(), std::optional(stored));

        // Without the file, loading again must clear both the status line and the result
        // remembered from before.
        QFile::remove(vault.path(u".norvelle/smoke_test_report.json"_s));
        center.loadTaskCenter(true);
        QCOMPARE(center.smokeTestStatus(), u"未运行烟测"_s);
        QVERIFY(!center.lastSmokeTestResult());
    }

    void aRunStartedBeforeAVaultSwitchClosesItsTaskInTheFirstVault_data()
    {
        QTest::addColumn<bool>("passes");
        QTest::newRow("passes") << true;
        QTest::newRow("fails") << false;
    }
    void aRunStartedBeforeAVaultSwitchClosesItsTaskInTheFirstVault()
    {
        QFETCH(bool, passes);
        VaultFixture vault;
        QTemporaryDir other;
        TaskCenterTopic &center = vault.model().taskCenter();
        QTemporaryDir dir;
        center.smokeTestsRoot = smokeFolderIn(dir);
        SmokeTestServices services = workingServices();
        auto gate = std::make_shared<QSemaphore>();
        // Waits at the gate in either row; in the failing one it then returns an empty snapshot,
        // which ends the run at the index stage.
        services.buildProjectIndex = [gate, passes, inner = services.buildProjectIndex](const SmokeVault &v) {
            gate->acquire();
            return passes ? inner(v) : Result<ProjectIntelligenceSnapshot>(ProjectIntelligenceSnapshot{});
        };
        center.setSmokeTestServices(services);
        center.runLocalSmokeTest();
        const QString taskID = center.taskCenter().tasks.constFirst().id;
        // The order matters: the run is still held at its gate here, so it can finish only after
        // the other vault is open.
        QVERIFY(vault.vault().switchVault(other.path(), u"已切换"_s));
        gate->release();
        QTRY_VERIFY(!center.isSmokeTestRunning());

        // Read from the first vault's file, because the center in memory now shows the tasks of
        // the other one.
        const auto stored = readJsonStore<NORVELLETaskCenterStore>(vault.path(u".norvelle/task_center.json"_s));
        QVERIFY(stored.loaded());
        const NORVELLETaskRecord &task = stored.value.tasks.constFirst();
        QCOMPARE(task.id, taskID);
        QCOMPARE(task.status, passes ? NORVELLETaskStatus::succeeded : NORVELLETaskStatus::failed);
        const auto report = readJsonStore<NORVELLESmokeTestResult>(vault.path(u".norvelle/smoke_test_report.json"_s));
        QVERIFY(report.loaded());
        QCOMPARE(task.summary, passes ? report.value.summary : u"本地端到端烟测失败"_s);
        // The closing entry differs with the outcome: a completion entry after a pass, one that
        // locates the failure otherwise.
        QCOMPARE(task.logs.constLast().stage, passes ? u"完成"_s : u"失败定位"_s);
        // The vault now open shows its own state, not the other vault's run.
        QCOMPARE(center.smokeTestStatus(), u"未运行烟测"_s);
        QVERIFY(QDir(smokeFolderIn(dir)).isEmpty());
        // The task must not have been written into the list of the vault that was opened
        // meanwhile.
        QVERIFY(std::none_of(center.taskCenter().tasks.cbegin(), center.taskCenter().tasks.cend(),
                             [&taskID](const NORVELLETaskRecord &t) { return t.id == taskID; }));
    }

    void retryingASmokeTaskRunsANewOne()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        QTemporaryDir dir;
        center.smokeTestsRoot = smokeFolderIn(dir);
        center.setSmokeTestServices(workingServices());
        center.runLocalSmokeTest();
        QTRY_VERIFY(!center.isSmokeTestRunning());
        // Taken by value: the retry puts another record at the front, and this copy is compared
        // with the old one afterwards.
        const NORVELLETaskRecord first = center.taskCenter().tasks.constFirst();
        center.retryTask(first);
        // The new task is listed as soon as retryTask returns, before its run has ended.
        QCOMPARE(center.taskCenter().tasks.size(), 2);
        QTRY_VERIFY(!center.isSmokeTestRunning());
        // The first record moves to index 1 and must be unchanged, so a retry adds a run and does
        // not reopen the old one.
        QCOMPARE(center.taskCenter().tasks.at(1), first);
        QCOMPARE(center.taskCenter().tasks.constFirst().status, NORVELLETaskStatus::succeeded);
    }
};

// Starts a QCoreApplication and no GUI; its event loop is what the timers and the waits for
// background runs depend on.
QTEST_GUILESS_MAIN(TestSmokeTest)
#include "tst_smoke_test.moc"
