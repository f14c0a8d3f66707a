/*
 * Drives the director's chapter queue from a typed request to its last step: parsing the target
 * chapter, building the planned range, stepping it, stopping it and replacing it. A Harness opens
 * a temporary vault model, fixes the clock and swaps the supervisor's operations for a recorder,
 * so a step shows up as a recorded call plus a new checkpoint on the run. Most tests build a
 * queue, bend the stored run or the chapter files into the state they need, then step and compare
 * run, status line, composer and conversation. Order matters there, because files that exist
 * before the queue is built can move its first chapter. One test uses the real operations instead,
 * to see where chapter files end up.
 */
#include <algorithm>
#include <memory>

#include <QDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/ChapterCommits.h"
#include "ai/director/DirectorChapterRange.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorQueue.h"
#include "ai/director/DirectorRecovery.h"
#include "ai/director/DirectorRuntimeRecords.h"
#include "ai/gateway/CancellationToken.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorHandlers.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Registers the three enums with the meta-type system so that they can be column types in the data
// tables and be read back by QFETCH. The macro has to stand at global scope, ahead of the first
// use.
Q_DECLARE_METATYPE(AIDirectorRuntimeStatus)
Q_DECLARE_METATYPE(AIDirectorCheckpointKind)
Q_DECLARE_METATYPE(NORVELLETaskCheckpointStatus)

namespace {

using RunStatus = AIDirectorRuntimeStatus;
using Kind = AIDirectorCheckpointKind;
using CP = NORVELLETaskCheckpointStatus;

// 22 characters repeated ten times, 220 in all, which is well above the 120 body characters that
// theDraftNeedsGeneration accepts as a written chapter.
const QString kRealDraft = u"雨从傍晚开始下，码头上的灯一盏接一盏地灭了。"_s.repeated(10);
// A dated entry heading is enough to make the handoff count as finalized; the template text that
// writeChapter stores for "t" is not.
const QString kFinalizedHandoff = u"## 2025-01-01 10:00 · 定稿交接\n"_s;

// The chapter operations a queue step dispatches, recorded; a dispatched
// model operation marks the runtime generating unless told it refused.
class RecordingOperations final : public SupervisorOperations
{
public:
    // Keeps a reference to the model, so the model must outlive the recorder's last use.
    explicit RecordingOperations(AppModel &model)
        : m_model(model)
    {}
    // One entry for each recorded operation, in call order. Comparing the whole list therefore
    // also proves that nothing else was dispatched.
    QStringList calls;
    // When false, a model operation leaves isGenerating alone and writes two status texts instead,
    // which is how a refusal looks to the queue.
    bool starts = true;
    // The composer as the dispatched operation found it.
    QString composerAtDispatch;

    void sendChat() override { calls.append(u"chat"_s); }
    void prefillChat(const QString &, const QString &, AIChatScope) override { calls.append(u"prefill"_s); }
    void enterChapterRange(const QString &) override {}
    void bootstrapNovelFromIdea(const QString &) override { calls.append(u"idea"_s); }
    void rewriteSelection() override { calls.append(u"rewriteSelection"_s); }
    void proposeCurrentFile(const std::optional<QString> &) override { calls.append(u"file"_s); }
    // Records the chapter and the request text, so chapter 3 with an empty request becomes
    // "draft:3:", and a call without a chapter would read "draft:-:".
    void generateChapterDraft(std::optional<qint64> chapter, const QString &request) override
    {
        calls.append(u"draft:"_s + (chapter ? QString::number(*chapter) : u"-"_s) + u':' + request);
        dispatched();
    }
    void openChapterOutline(const QString &, bool) override { calls.append(u"outline"_s); }
    void openChapterDraft() override { calls.append(u"openDraft"_s); }
    void openChapterHandoff() override { calls.append(u"openHandoff"_s); }
    void finalizeChapter() override { calls.append(u"finalize"_s); }
    void requestChapterMemoryDelta() override
    {
        calls.append(u"memory"_s);
        dispatched();
    }
    void prepareNextChapter() override { calls.append(u"nextChapter"_s); }
    void refreshChapterResearch() override { calls.append(u"research"_s); }
    void captureSkillPreference(const QString &, const QString &) override { calls.append(u"preference"_s); }
    void previewMainOutlineEngineering() override { calls.append(u"preview"_s); }
    void proposeStorygraphDelta(const QString &, bool) override { calls.append(u"storygraph"_s); }
    void inspectManuscriptReadiness() override { calls.append(u"readiness"_s); }
    void runManuscriptExportCommand() override { calls.append(u"export"_s); }

private:
    // The composer is read before anything else changes. The queue empties it once the step has
    // started, so a later look would miss the instruction that the operation was given.
    void dispatched()
    {
        composerAtDispatch = m_model.chat().aiChatInput();
        if (starts) {
            m_model.aiRuns().isGenerating = true;
        } else {
            // Both texts reappear, joined by a space, in the recovery checkpoint that
            // aRefusedDispatchIsARecoveryPoint expects.
            m_model.aiProvider().aiStatus = u"AI 配置缺失"_s;
            m_model.shell().statusText = u"请先配置 AI"_s;
        }
    }
    AppModel &m_model;
};

// Members are initialized in the order they are declared: app refers into vault, and runs and ops
// are made from app. Moving vault below them would bind references to an object that does not
// exist yet.
struct Harness {
    VaultFixture vault;
    AppModel &app = vault.model();
    AIRunsTopic &runs = app.aiRuns();
    std::shared_ptr<RecordingOperations> ops = std::make_shared<RecordingOperations>(app);
    // Holds the time at 21:40 on 2026-03-09 for the life of the harness, so stamps written by
    // hand, such as 22:10 the same day, are reliably later than those of a queue built here.
    Clock::Override clock{QDateTime(QDate(2026, 3, 9), QTime(21, 40))};

    // From here on the model's dispatches land in the recorder. The pointer is shared, so a test
    // can read ops->calls while the chat topic holds it too.
    Harness() { app.chat().supervisorOperations = ops; }

    ChapterWorkflowFiles files(qint64 n) { return app.chapters().chapterWorkflowFiles(n, QString()); }
    QString rel(const QString &path) { return app.vault().vaultRelativePath(path); }
    // Chapter n's files: "o" an executable outline, "O" a thin one, "d" a real
    // draft, "h" a finalized handoff, "t" a template handoff.
    void writeChapter(qint64 n, const QString &parts)
    {
        // The letters are matched case-sensitively, so "O" does not also write the executable
        // outline. Letters without a branch here are ignored: "w" in oneStep writes no file and is
        // handled by that test itself. An empty string writes nothing.
        const ChapterWorkflowFiles f = files(n);
        if (parts.contains(u'o'))
            vault.writeText(rel(f.outline), goldenText(u"chapters/executable_outline.md"_s));
        if (parts.contains(u'O'))
            vault.writeText(rel(f.outline), u"# 细纲\n"_s);
        if (parts.contains(u'd'))
            vault.writeText(rel(f.draft), kRealDraft);
        if (parts.contains(u'h'))
            vault.writeText(rel(f.handoff), kFinalizedHandoff);
        if (parts.contains(u't'))
            vault.writeText(rel(f.handoff), u"# 交接记录\n\n- 待填写\n"_s);
    }
    // Dereferences the result unchecked, so a queue must have been built first. Tests call it
    // again after a step instead of keeping the reference, since the step changes the store.
    const AIDirectorRuntimeRun &newest() { return *newestDirectorRun(runs.aiDirectorRuntime()); }
    // Changes the first stored run, going through modify as the tests' other edits of the store
    // do. It needs at least one run, and it means the queue under test only while nothing has been
    // put in front of it.
    void setRun(const std::function<void(AIDirectorRuntimeRun &)> &change)
    {
        runs.aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) { change(store.runs.first()); });
    }
    const AIDirectorRuntimeCheckpoint &lastCheckpoint() { return newest().checkpoints.last(); }
};

// Both ends are included: span(4, 8) gives 4, 5, 6, 7, 8 and span(10, 10) gives the single chapter
// 10. A start above the end gives an empty list.
QList<qint64> span(qint64 from, qint64 to)
{
    QList<qint64> list;
    for (qint64 n = from; n <= to; ++n)
        list.append(n);
    return list;
}

} // namespace

// The multi-chapter range and the director queue it builds.
class TestDirectorQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theTargetChapter_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<qint64>("target"); // 0: none
        QTest::newRow("推进到第8章") << u"推进到第8章"_s << qint64(8);
        QTest::newRow("digits without 第") << u"推进至 12 章"_s << qint64(12);
        QTest::newRow("english") << u"连续推进 Through Chapter 7"_s << qint64(7);
        QTest::newRow("chinese numeral") << u"写到第十章"_s << qint64(10);
        // Two chapters are named, and the one after the trigger wins: the answer is 10, not the 3
        // that comes first. Digits and Chinese numerals may be mixed in one request.
        QTest::newRow("start before the target") << u"从第3章写到第十章"_s << qint64(10);
        // The parser looks at wording alone and returns 3 even for a remark. Whether a request
        // should build a queue is decided elsewhere, as noRangeIsBuilt shows.
        QTest::newRow("a remark that names a chapter") << u"我写到第3章就卡住了"_s << qint64(3);
        QTest::newRow("no chapter") << u"一直写到结局"_s << qint64(0);
        // A chapter number without a phrase such as 推进到 or 写到 is no target.
        QTest::newRow("no trigger") << u"看看第8章"_s << qint64(0);
    }
    void theTargetChapter()
    {
        QFETCH(QString, request);
        QFETCH(qint64, target);
        // An empty optional is folded to 0, which no row uses as a real chapter number.
        QCOMPARE(directorRangeTargetChapter(request).value_or(0), target);
    }

    // Where the queue starts, and the records one range makes.
    void aRangeBuildsItsQueue_data()
    {
        QTest::addColumn<QString>("setup"); // "3h": chapter 3 open, its handoff finalized; "12": highest chapter
        QTest::addColumn<QString>("request");
        QTest::addColumn<QList<qint64>>("planned");
        // Chapter 3 is open and finalized, so the queue starts one later, at 4. In the next row
        // the handoff is still the template, so chapter 3 itself comes first.
        QTest::newRow("current finalized") << u"3h"_s << u"推进到第8章"_s << span(4, 8);
        QTest::newRow("current not finalized") << u"3t"_s << u"推进到第8章"_s << span(3, 8);
        QTest::newRow("after the highest") << u"12"_s << u"写到第20章"_s << span(13, 20);
        // The chapter after the highest would be 13, beyond the target of 10, so the start is held
        // at the target and the queue has one chapter.
        QTest::newRow("highest beyond the target") << u"12"_s << u"写到第10章"_s << span(10, 10);
        QTest::newRow("empty vault") << QString() << u"写到第3章"_s << span(1, 3);
    }
    void aRangeBuildsItsQueue()
    {
        QFETCH(QString, setup);
        QFETCH(QString, request);
        QFETCH(QList<qint64>, planned);
        Harness h;
        // Chapter 12 is written but not opened, so the start has to come from the highest chapter
        // in the vault instead of from a current one.
        if (setup == u"12") {
            h.writeChapter(12, u"d"_s);
        } else if (!setup.isEmpty()) {
            // The digit is dropped and a draft added, so "3h" becomes the parts "hd": a finalized
            // handoff and a real draft.
            h.writeChapter(3, setup.mid(1) + u'd');
            // Opening the draft is what makes chapter 3 the current chapter; without it the row
            // would test the highest chapter once more.
            QVERIFY(h.app.editor().openFile(h.files(3).draft));
        }
        QVERIFY(startDirectorChapterRange(h.app, request));
        const AIDirectorRuntimeRun &run = h.newest();
        const qint64 u = planned.first();
        const qint64 t = planned.last();
        QCOMPARE(run.plannedChapterNumbers, planned);
        QCOMPARE(run.chapterNumber, u);
        QCOMPARE(run.targetChapterNumber, t);
        QCOMPARE(run.status, RunStatus::running);
        QCOMPARE(run.targetFilePath, u"章节队列：第%1章-第%2章"_s.arg(u).arg(t));
        QCOMPARE(run.sessionFamily.sessions.size(), 5);
        // Building leaves two checkpoints: the queue itself, already completed, and the outline
        // step that the first chapter still waits for.
        QCOMPARE(run.checkpoints.size(), 2);
        QCOMPARE(run.checkpoints.at(0).kind, Kind::chapterQueue);
        QCOMPARE(run.checkpoints.at(0).status, CP::completed);
        QCOMPARE(run.checkpoints.at(1).kind, Kind::outline);
        QCOMPARE(run.checkpoints.at(1).status, CP::pending);

        const AIWorkflowRun &workflow = h.runs.aiWorkflowRun();
        // The run holds the ids of both the workflow run and the task made with it, so the three
        // records can be matched to one another.
        QCOMPARE(workflow.id, run.workflowRunID);
        QCOMPARE(workflow.routerSource, u"Director Runtime"_s);
        QCOMPARE(workflow.status, AIWorkflowRunStatus::dispatched);
        QCOMPARE(workflow.actions.first().actionName, u"aiDirectorChapterRange"_s);
        QCOMPARE(h.app.chat().aiSupervisorPlan().title, u"多章节 Director"_s);

        const NORVELLETaskRecord &task = h.app.taskCenter().taskCenter().tasks.first();
        QCOMPARE(task.id, run.taskCenterID);
        QCOMPARE(task.kind, NORVELLETaskKind::aiDirector);
        QCOMPARE(task.title, u"Director 多章节推进"_s);
        // The task covers the building of the queue, not the writing of its chapters. It has
        // succeeded while the run itself is still running.
        QCOMPARE(task.status, NORVELLETaskStatus::succeeded);
        QCOMPARE(task.payload.value(u"startChapter"_s), QString::number(u));
        QCOMPARE(h.app.taskCenter().taskCenterStatus(),
                 u"任务完成：已建立第%1章到第%2章推进队列；下一步从第%1章开始。"_s.arg(u).arg(t));

        // The same request again while the queue runs builds nothing.
        QVERIFY(startDirectorChapterRange(h.app, request));
        QCOMPARE(h.runs.aiDirectorRuntime().runs.size(), 1);
        QCOMPARE(h.app.taskCenter().taskCenter().tasks.size(), 1);
    }

    // A whole-chapter pipeline run since does not hide the queue at work: the
    // same range goes on with it. Another range replaces it, which ends with
    // its open steps instead of staying at work with nothing to drive it.
    void aQueueAtWorkIsKeptOrReplaced()
    {
        Harness h;
        QVERIFY(startDirectorChapterRange(h.app, u"把第3到4章都写完"_s));
        // The id is kept because the runs added below change positions in the store, so the old
        // queue can't be found again by index.
        const QString queue = h.newest().id;
        // This run is put in front of the queue and carries a later stamp than the queue's 21:40.
        // Neither its place nor its time may make the builder overlook the queue behind it.
        AIDirectorRuntimeRun pipeline;
        pipeline.id = u"P1"_s;
        pipeline.status = AIDirectorRuntimeStatus::cancelled;
        pipeline.createdAt = pipeline.updatedAt = u"2026-03-09 22:10"_s;
        h.runs.aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) { store.runs.prepend(pipeline); });
        QVERIFY(startDirectorChapterRange(h.app, u"继续推进第3到4章"_s));
        // The wording differs from the first request but the range is again 3 to 4, so the two
        // runs are the kept queue and P1, and no third was added.
        QCOMPARE(h.runs.aiDirectorRuntime().runs.size(), 2);

        QVERIFY(startDirectorChapterRange(h.app, u"把第5到6章都写完"_s));
        // Chapters 5 to 6 are another range, so a run is added. The replaced queue stays in the
        // store as a record, which makes three.
        QCOMPARE(h.runs.aiDirectorRuntime().runs.size(), 3);
        for (const AIDirectorRuntimeRun &run : h.runs.aiDirectorRuntime().runs) {
            if (run.id != queue)
                continue;
            QCOMPARE(run.status, AIDirectorRuntimeStatus::cancelled);
            // A step left open on a cancelled run would still look like work in progress, so
            // replacement has to close the steps as well as the run.
            QVERIFY(openDirectorSteps(run).isEmpty());
            QCOMPARE(run.nextSafeAction, u"已由第5章到第6章的新队列接替；这条队列不再推进。"_s);
        }
        // Looks for the new queue by its range and status, so the check does not depend on where
        // in the store it was placed.
        const auto &all = h.runs.aiDirectorRuntime().runs;
        QVERIFY(std::any_of(all.cbegin(), all.cend(), [](const AIDirectorRuntimeRun &run) {
            return run.plannedChapterNumbers == span(5, 6) && run.status == AIDirectorRuntimeStatus::running;
        }));
    }

    void aFarTargetQueuesFiftyChapters()
    {
        Harness h;
        QVERIFY(startDirectorChapterRange(h.app, u"推进到第120章"_s));
        const AIDirectorRuntimeRun &run = h.newest();
        // The empty vault starts the range at 1, and of the 120 chapters asked for the first 50
        // are planned in this round.
        QCOMPARE(run.plannedChapterNumbers, span(1, 50));
        QVERIFY(run.checkpoints.first().summary.endsWith(u"第50章；目标跨度 120 章，本轮先建立前 50 章队列。"_s));
        QCOMPARE(h.app.taskCenter().taskCenterStatus(),
                 u"任务完成：已建立第1章到第120章推进队列；本轮先跟踪前 50 章，剩余章节等前段稳定后续接。"_s);
        // The text after the arrow is the end of the range: it still names chapter 120, the
        // writer's target, although the planned list stops at 50.
        QCOMPARE(directorQueueLine(run).value_or(QString()).section(u" -> "_s, 1), u"第120章"_s);
    }

    void noRangeIsBuilt_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("no chapter") << u"写到"_s;
        QTest::newRow("director forbidden") << u"不要启动 Director，推进到第8章"_s;
        // Chapter 4 is open and not finalized, so the start is 4, past the target of 2. An open
        // chapter ahead of the target refuses the range, whereas a merely existing one, as in
        // "highest beyond the target" above, has its start pulled back.
        QTest::newRow("start after the target") << u"推进到第2章"_s;
        // The target phrase is there, but 要不要 turns it into a question, and a question must not
        // start work.
        QTest::newRow("asking") << u"要不要推进到第8章"_s;
    }
    void noRangeIsBuilt()
    {
        QFETCH(QString, request);
        Harness h;
        // "td" gives chapter 4 a template handoff and a real draft, so it is current without being
        // finalized.
        h.writeChapter(4, u"td"_s);
        QVERIFY(h.app.editor().openFile(h.files(4).draft));
        QVERIFY(!startDirectorChapterRange(h.app, request));
        QVERIFY(h.runs.aiDirectorRuntime().runs.isEmpty());
        QVERIFY(h.app.taskCenter().taskCenter().tasks.isEmpty());
    }

    // One step, by the run's status, a pending review and chapter 3's files.
    void oneStep_data()
    {
        QTest::addColumn<RunStatus>("status");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("chapter3");
        QTest::addColumn<QString>("nextSafe");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("newCheckpoints");
        // Where newCheckpoints is 0, this column and the next hold fillers that are not compared.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<CP>("checkpointStatus");
        QTest::addColumn<RunStatus>("after");

        const QString none;
        // The run is blocked, yet an undecided proposal is looked at first: the step reports the
        // review and moves the run to waitingReview.
        QTest::newRow("pending review wins")
            << RunStatus::blocked << true << u"od"_s << none << u"等待处理提案差异"_s << u"Director 已停在提案差异"_s
            << none << 1 << Kind::proposalReview << CP::pending << RunStatus::waitingReview;
        // "w": chapter 3's commit still waits for its review.
        QTest::newRow("waiting for review")
            << RunStatus::waitingReview << false << u"w"_s << none << u"Director 等待审阅"_s
            << u"Director 正在等待审阅"_s << none << 0 << Kind::outline << CP::pending << RunStatus::waitingReview;
        // The status still says waitingReview, but no proposal is pending and chapter 3 has no
        // waiting commit. The step must look at those facts instead of the stored status, and goes
        // on with the chapter.
        QTest::newRow("waiting for a review decided elsewhere")
            << RunStatus::waitingReview << false << u"o"_s << none << u"Director 已分派单步动作"_s
            << u"Director 已分派第3章单步动作"_s << u"draft:3:"_s << 1 << Kind::generation << CP::running
            << RunStatus::running;
        QTest::newRow("completed") << RunStatus::completed << false << none << none << u"Director 队列已完成"_s
                                   << u"Director 章节队列已完成。"_s << none << 0 << Kind::outline << CP::pending
                                   << RunStatus::completed;
        QTest::newRow("blocked with its next step")
            << RunStatus::blocked << false << none << u"修好第3章"_s << u"Director 队列已阻塞"_s
            << u"Director 队列已阻塞：修好第3章"_s << none << 0 << Kind::outline << CP::pending << RunStatus::blocked;
        QTest::newRow("blocked without") << RunStatus::blocked << false << none << none << u"Director 队列已阻塞"_s
                                         << u"Director 队列已阻塞：先修复被拒绝或失败的章节，再恢复推进。"_s << none
                                         << 0 << Kind::outline << CP::pending << RunStatus::blocked;
        QTest::newRow("failed") << RunStatus::failed << false << none << none << u"Director 需要恢复"_s
                                << u"Director 上次运行未完成：请先查看失败点并重试对应受控动作。"_s << none << 0
                                << Kind::outline << CP::pending << RunStatus::failed;
        // A thin outline and a missing draft dispatch the same operation, "draft:3:". What tells
        // them apart is the checkpoint: outline here, generation in the next row.
        QTest::newRow("thin outline") << RunStatus::running << false << u"O"_s << none << u"Director 已分派单步动作"_s
                                      << u"Director 已分派第3章单步动作"_s << u"draft:3:"_s << 1 << Kind::outline
                                      << CP::running << RunStatus::running;
        QTest::newRow("no draft") << RunStatus::running << false << u"o"_s << none << u"Director 已分派单步动作"_s
                                  << u"Director 已分派第3章单步动作"_s << u"draft:3:"_s << 1 << Kind::generation
                                  << CP::running << RunStatus::running;
        // The draft exists but its handoff is still the template, so the writer has to confirm it.
        // The step adds a pending checkpoint and dispatches nothing, while the run stays running.
        QTest::newRow("handoff to confirm") << RunStatus::running << false << u"odt"_s << none << u"等待确认定稿交接"_s
                                            << u"第3章正文已存在；Director 暂停在人工确认点。"_s << none << 1
                                            << Kind::chapterCommit << CP::pending << RunStatus::running;
        QTest::newRow("memory delta") << RunStatus::running << false << u"odh"_s << none
                                      << u"Director 已分派 Memory Delta"_s << u"Director 已分派第3章 Memory Delta"_s
                                      << u"memory"_s << 1 << Kind::memoryDelta << CP::running << RunStatus::running;
    }
    void oneStep()
    {
        QFETCH(RunStatus, status);
        QFETCH(bool, pending);
        QFETCH(QString, chapter3);
        QFETCH(QString, nextSafe);
        QFETCH(QString, title);
        QFETCH(QString, line);
        QFETCH(QString, call);
        QFETCH(int, newCheckpoints);
        QFETCH(Kind, kind);
        QFETCH(CP, checkpointStatus);
        QFETCH(RunStatus, after);
        Harness h;
        QVERIFY(startDirectorChapterRange(h.app, u"写到第5章"_s));
        QCOMPARE(h.newest().plannedChapterNumbers, span(1, 5));
        // The empty vault gave chapters 1 to 5. Cutting the plan to 3, 4, 5 makes chapter 3 the
        // next one, so the rows can vary that chapter's files.
        h.setRun([&](AIDirectorRuntimeRun &run) {
            run.plannedChapterNumbers = {3, 4, 5};
            run.status = status;
            run.nextSafeAction = nextSafe;
        });
        // Written after the queue was built, because chapter files present earlier could have
        // moved its start away from chapter 1.
        h.writeChapter(3, chapter3);
        // This review waits in the chapter commit store, not as an open proposal, so it covers the
        // second way in which a queue can be held up.
        if (chapter3.contains(u'w')) {
            ChapterCommitRecord waiting;
            waiting.id = u"commit-3"_s;
            waiting.chapterNumber = 3;
            waiting.status = ChapterCommitStatus::waitingReview;
            QVERIFY(saveChapterCommitStore(h.app, 1, {waiting}));
        }
        // The proposal belongs to a note, not to chapter 3: an open review of any document holds
        // the queue. The document must be open first, since the proposal is made for whichever one
        // is.
        if (pending) {
            QVERIFY(h.vault.openDocument(u"notes/草稿.md"_s, u"旧"_s));
            h.vault.proposeForOpenDocument(u"新"_s);
        }
        // Counted after the setup, so the difference below is what this one step added.
        const qsizetype before = h.newest().checkpoints.size();
        h.app.chat().aiChatInput = u"继续 Director"_s;
        // The request names Director on purpose. A plain 继续 is not taken as a step once the queue
        // has completed, and the "completed" row would fail here.
        QVERIFY(isDirectorQueueStepRequest(h.app, u"继续 Director"_s));
        QVERIFY(stepDirectorQueue(h.app, u"继续 Director"_s));
        QCOMPARE(h.app.shell().statusText(), title);
        QVERIFY2(h.app.chat().aiChatStatus().startsWith(line), qPrintable(h.app.chat().aiChatStatus()));
        QCOMPARE(h.ops->calls, call.isEmpty() ? QStringList() : QStringList{call});
        // The memory operation takes no chapter argument, so the open document decides which
        // chapter it works on. The step must therefore have opened chapter 3's draft.
        if (call == u"memory")
            QCOMPARE(h.app.editor().selectedURL(), h.files(3).draft);
        QCOMPARE(h.newest().checkpoints.size(), before + newCheckpoints);
        if (newCheckpoints > 0) {
            QCOMPARE(h.lastCheckpoint().kind, kind);
            QCOMPARE(h.lastCheckpoint().status, checkpointStatus);
        }
        // Read again from the store, since a step may change the status without adding a
        // checkpoint.
        QCOMPARE(h.newest().status, after);
        // The dispatched action gets the director's instruction; once it
        // started, the writer's request has left the composer, and a step that
        // started nothing leaves it as typed. The writer's words and the
        // step's line are in the conversation.
        if (!call.isEmpty())
            QVERIFY(
                h.ops->composerAtDispatch.startsWith(u"Director 继续推进第3章：只推进一个受控动作。继续 Director"_s));
        QCOMPARE(h.app.chat().aiChatInput(), call.isEmpty() ? u"继续 Director"_s : QString());
        const QList<AIChatMessage> &said = h.app.chat().aiChatMessages();
        QVERIFY(said.size() >= 2);
        QCOMPARE(said.constLast().role, ChatTopic::kDirectorStepRole.toString());
        QVERIFY(said.constLast().text.startsWith(line));
        // The writer's words come directly before the step's line, so the conversation reads as
        // question and answer.
        QCOMPARE(said.at(said.size() - 2).role, u"user"_s);
        QCOMPARE(said.at(said.size() - 2).text, u"继续 Director"_s);
    }

    // Another task's proposal pauses the queue; once the writer decides it,
    // "继续" works the next chapter instead of waiting for that review for ever.
    void aReviewOfAnotherTaskPausesTheQueueOnlyWhileItIsOpen()
    {
        Harness h;
        QVERIFY(startDirectorChapterRange(h.app, u"写到第5章"_s));
        // With chapter 3 as the whole plan, going on after the review can mean nothing but a draft
        // of that chapter.
        h.setRun([](AIDirectorRuntimeRun &run) {
            run.plannedChapterNumbers = {3};
            run.status = RunStatus::running;
        });
        h.writeChapter(3, u"o"_s);
        QVERIFY(h.vault.openDocument(u"notes/草稿.md"_s, u"旧"_s));
        h.vault.proposeForOpenDocument(u"新"_s);
        QVERIFY(stepDirectorQueue(h.app, u"继续"_s));
        QVERIFY(h.app.chat().aiChatStatus().startsWith(u"Director 已停在提案差异"_s));
        QVERIFY(h.ops->calls.isEmpty());

        // Rejecting is enough. The queue waits for a decision, not for an acceptance.
        h.app.aiReview().rejectAIReview();
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        // The first step found a pending review, so the run now has to leave that wait by itself;
        // nothing in the test resets its status.
        QVERIFY(stepDirectorQueue(h.app, u"继续"_s));
        QVERIFY2(h.app.chat().aiChatStatus().startsWith(u"Director 已分派第3章单步动作"_s),
                 qPrintable(h.app.chat().aiChatStatus()));
        QCOMPARE(h.ops->calls, QStringList{u"draft:3:"_s});
        QCOMPARE(h.newest().status, RunStatus::running);
    }

    // [3, 4, 5]: 3 done and 4 blocked leaves 5; with 5 done too the queue ends.
    void theQueueSkipsFinishedChapters_data()
    {
        QTest::addColumn<QList<qint64>>("completed");
        QTest::addColumn<QString>("call");
        QTest::newRow("chapter 5 next") << QList<qint64>{3} << u"draft:5:"_s;
        // Chapter 4 is blocked, not completed, but it no longer counts as work to do. With 3 and 5
        // done the run ends as completed and a closing queue checkpoint is added.
        QTest::newRow("nothing left") << QList<qint64>{3, 5} << QString();
    }
    void theQueueSkipsFinishedChapters()
    {
        QFETCH(QList<qint64>, completed);
        QFETCH(QString, call);
        Harness h;
        QVERIFY(startDirectorChapterRange(h.app, u"写到第5章"_s));
        // completed and blocked are separate lists beside the plan; the plan itself keeps all
        // three chapters, and the step picks the first one in neither list.
        h.setRun([&](AIDirectorRuntimeRun &run) {
            run.plannedChapterNumbers = {3, 4, 5};
            run.completedChapterNumbers = completed;
            run.blockedChapterNumbers = {4};
            run.status = RunStatus::running;
        });
        QVERIFY(stepDirectorQueue(h.app, u"继续"_s));
        if (!call.isEmpty()) {
            QCOMPARE(h.ops->calls, QStringList{call});
            return;
        }
        QVERIFY(h.ops->calls.isEmpty());
        QCOMPARE(h.newest().status, RunStatus::completed);
        QCOMPARE(h.lastCheckpoint().kind, Kind::chapterQueue);
        QCOMPARE(h.lastCheckpoint().status, CP::completed);
        QCOMPARE(h.app.shell().statusText(), u"Director 队列已完成"_s);
    }

    // Stop while the dispatched chapter draft runs: the run records the stop
    // and ends cancelled, on disk too, so a restart shows nothing running.
    void stopEndsTheStepInFlight()
    {
        Harness h;
        QVERIFY(startDirectorChapterRange(h.app, u"写到第5章"_s));
        // Sets up the same plan of 3, 4, 5 as oneStep, with chapter 3 getting an executable
        // outline and no draft, so the step in flight is a generation.
        h.setRun([](AIDirectorRuntimeRun &run) {
            run.plannedChapterNumbers = {3, 4, 5};
            run.status = RunStatus::running;
        });
        h.writeChapter(3, u"o"_s);
        QVERIFY(stepDirectorQueue(h.app, u"继续"_s));
        QCOMPARE(h.ops->calls, QStringList{u"draft:3:"_s});
        QCOMPARE(h.lastCheckpoint().kind, Kind::generation);
        QCOMPARE(h.lastCheckpoint().status, CP::running);
        QCOMPARE(h.newest().status, RunStatus::running);
        // The draft the step dispatched is the foreground run.
        const CancellationToken draft;
        // The recorder merely sets isGenerating and starts no task, so the test registers one
        // itself. Stop then has a token to cancel, and the test's own token must show it.
        h.runs.registerActiveTaskWithoutRequest(draft, u"章节正文生成"_s, QString());

        h.runs.cancelActiveAIRequest(true);
        QVERIFY(draft.isCancelled());
        // The stop is a checkpoint of its own after the running generation one. It is skipped, not
        // pending, because the writer chose it; a refused dispatch leaves a pending one.
        QCOMPARE(h.lastCheckpoint().kind, Kind::recovery);
        QCOMPARE(h.lastCheckpoint().status, CP::skipped);
        QCOMPARE(h.lastCheckpoint().summary, u"用户已停止 AI 总管。"_s);
        QCOMPARE(h.lastCheckpoint().recoveryHint,
                 u"需要继续时重新发起 AI 总管或让 AI Router 判断下一步；旧候选不会直接写入。"_s);
        QCOMPARE(h.newest().status, RunStatus::cancelled);
        QCOMPARE(h.newest().nextSafeAction, u"用户已取消；需要继续时重新发起受控动作。"_s);
        QVERIFY(!h.runs.isGenerating());
        // Nothing runs or waits for the chapter any more: the chip says so.
        const AIWriteStatePresentation chip = aiWriteStatePresentation(h.app);
        QCOMPARE(chip.label, u"只读回答"_s);
        QCOMPARE(chip.statusLine, u"当前没有待审写入"_s);

        // What a restart reads.
        const Result<QString> stored = TextFile::readUtf8(ProjectVaultPaths(h.vault.root()).directorRuntimeFile());
        QVERIFY(stored);
        // Decodes the file itself instead of asking the model, so a cancellation kept in memory
        // but not saved would be caught here.
        const auto store = decodeDirectorRuntimeStore(stored->toUtf8());
        QVERIFY(store);
        for (const AIDirectorRuntimeRun &run : store->runs)
            QVERIFY(run.status != RunStatus::running);

        // A second Stop finds nothing in flight and records nothing more.
        const qsizetype checkpoints = h.newest().checkpoints.size();
        // The run is already cancelled and its task gone, so stopping again must not add a second
        // recovery checkpoint.
        h.runs.cancelActiveAIRequest(true);
        QCOMPARE(h.newest().checkpoints.size(), checkpoints);
    }

    // The action refused, or another request still runs (which refuses it):
    // no step started, so none is said to be dispatched, and the request
    // stays in the composer to be sent again.
    void aRefusedDispatchIsARecoveryPoint_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("summary");
        QTest::newRow("the action refused")
            << false << u"Director 已尝试分派第1章单步动作，但模型请求未启动：AI 配置缺失 请先配置 AI"_s;
        QTest::newRow("a request already running")
            << true << u"Director 已尝试分派第1章单步动作，但模型请求未启动："_s;
    }
    void aRefusedDispatchIsARecoveryPoint()
    {
        QFETCH(bool, running);
        QFETCH(QString, summary);
        Harness h;
        // One flag sets up both rows. If false, nothing is generating and the action refuses. If
        // true, generation is under way before the step, so seeing isGenerating set after the call
        // does not prove that this step started anything.
        h.ops->starts = running;
        h.runs.isGenerating = running;
        QVERIFY(startDirectorChapterRange(h.app, u"写到第3章"_s));
        h.app.chat().aiChatInput = u"继续"_s;
        QVERIFY(stepDirectorQueue(h.app, u"继续"_s));
        // The action was tried in both rows, so the call is recorded either way; what differs from
        // a real start is the checkpoint and the message.
        QCOMPARE(h.ops->calls, QStringList{u"draft:1:"_s});
        QCOMPARE(h.lastCheckpoint().kind, Kind::recovery);
        QCOMPARE(h.lastCheckpoint().status, CP::pending);
        QVERIFY2(h.lastCheckpoint().summary.startsWith(summary), qPrintable(h.lastCheckpoint().summary));
        // The full text can be compared only for the refusal, where the recorder supplied the
        // reason. The other row gives just the beginning of the summary.
        if (!running) {
            QCOMPARE(h.lastCheckpoint().summary, summary);
            QCOMPARE(h.app.shell().statusText(), u"请先配置 AI"_s);
        }
        QCOMPARE(h.app.chat().aiChatInput(), u"继续"_s);
        // The whole conversation is searched, because a line claiming a dispatch would be wrong at
        // any place in it, not just at the end.
        for (const AIChatMessage &message : h.app.chat().aiChatMessages())
            QVERIFY2(!message.text.startsWith(u"Director 已分派"_s), qPrintable(message.text));
    }

    // The writer keeps unsaved work: the memory is not extracted from it.
    void anUnopenedDraftDispatchesNothing()
    {
        Harness h;
        // Outline, draft and finalized handoff are all there, so the step due for chapter 1 is the
        // memory one, which needs the draft open in the editor.
        h.writeChapter(1, u"odh"_s);
        QVERIFY(startDirectorChapterRange(h.app, u"写到第1章"_s));
        QVERIFY(h.vault.openDocument(u"notes/草稿.md"_s, u"旧"_s));
        // The patch changes the text and the call after it reports the change; the check that
        // follows makes sure the note really counts as unsaved before the step relies on it.
        QVERIFY(h.app.editor().applyLiveEditorPatch(0, 0, u"未保存的改动"_s));
        h.app.editor().editorContentDidChange();
        QVERIFY(h.app.editor().hasUnsavedWork());
        // The answer is set before the step, because the step's attempt to open the draft is what
        // brings up the question. Cancelling keeps the note open and stops the step.
        h.vault.prompt().answerAlert(u"取消"_s);
        QVERIFY(stepDirectorQueue(h.app, u"继续"_s));
        QVERIFY(h.ops->calls.isEmpty());
        QVERIFY(h.app.editor().selectedURL().endsWith(u"notes/草稿.md"_s));
        QCOMPARE(h.lastCheckpoint().kind, Kind::recovery);
        QCOMPARE(h.lastCheckpoint().summary, u"Director 未能打开第1章正文，本步未分派。"_s);
    }

    // What is a step, and which run answers.
    void theContinuationTest_data()
    {
        QTest::addColumn<RunStatus>("status");
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("step");
        QTest::newRow("继续") << RunStatus::running << u"继续"_s << true;
        // 继续 is present, but the request asks whether to go on, so it is not an order to step. The
        // next two rows contain a pause and a writing request, and are refused as well.
        QTest::newRow("asks whether") << RunStatus::running << u"继续吗？要不要"_s << false;
        QTest::newRow("director paused") << RunStatus::running << u"Director 暂停"_s << false;
        QTest::newRow("writing request") << RunStatus::running << u"继续，生成只读候选"_s << false;
        // Once a queue has completed, a general question about the next step must not wake it. It
        // answers only when named, as Director in either case or as 总管, and the same naming
        // reaches a cancelled one.
        QTest::newRow("next-step question after a queue") << RunStatus::completed << u"下一步写什么"_s << false;
        QTest::newRow("completed queue, plain continue") << RunStatus::completed << u"继续"_s << false;
        QTest::newRow("completed queue named") << RunStatus::completed << u"继续 director"_s << true;
        QTest::newRow("cancelled queue named") << RunStatus::cancelled << u"总管继续"_s << true;
        QTest::newRow("blocked queue") << RunStatus::blocked << u"继续"_s << true;
    }
    void theContinuationTest()
    {
        QFETCH(RunStatus, status);
        QFETCH(QString, request);
        QFETCH(bool, step);
        Harness h;
        // Without a queue there is nothing to continue, so even the plainest request is no step.
        QVERIFY(!isDirectorQueueStepRequest(h.app, u"继续"_s));
        QVERIFY(startDirectorChapterRange(h.app, u"写到第3章"_s));
        h.setRun([&](AIDirectorRuntimeRun &run) { run.status = status; });
        QCOMPARE(isDirectorQueueStepRequest(h.app, request), step);
    }

    // Two live runs: the later stamp wins, of equals the one stored first.
    void theActiveRun()
    {
        AIDirectorRuntimeStore store;
        // Indexes 0, 1 and 2 get 21:40, 21:41 and 21:41. The last two tie, and index 1 wins as the
        // one stored first.
        for (const QString &stamp : {u"2026-03-09 21:40"_s, u"2026-03-09 21:41"_s, u"2026-03-09 21:41"_s}) {
            AIDirectorRuntimeRun run;
            run.status = RunStatus::running;
            run.chapterNumber = 1;
            run.updatedAt = stamp;
            store.runs.append(run);
        }
        store.runs.append(AIDirectorRuntimeRun{});
        store.runs.last().status = RunStatus::completed;
        store.runs.last().chapterNumber = 2;
        store.runs.last().updatedAt = u"2026-03-09 22:00"_s;
        // The completed run at index 3 has the latest stamp, 22:00. With false it is passed over
        // and the answer is 1; with true finished runs count too and the answer is 3.
        QCOMPARE(activeDirectorQueueRunIndex(store, false), std::optional<qsizetype>(1));
        QCOMPARE(activeDirectorQueueRunIndex(store, true), std::optional<qsizetype>(3));
    }

    // The queue asks the cards' test of a written chapter: a short chapter
    // of the writer's is never offered a candidate over it.
    void theDraftNeedsGeneration_data()
    {
        // Raw bytes instead of a string, so that a row can hold a file that does not decode as
        // UTF-8.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("needs");
        // Heading, word-count note and the starting line together are what a chapter holds before
        // anyone has written in it.
        const QString skeleton = u"# 第1章\n\n> 本章字数/体量目标：3000 字\n\n正文从这里开始。\n"_s;
        QTest::newRow("the template alone") << skeleton.toUtf8() << true;
        // Four lines of eight characters make 32, far below 120, and still count as written: text
        // of the writer's beyond the template outweighs its length.
        QTest::newRow("a four-line poem below the template")
            << (skeleton + u"\n月落乌啼霜满天，\n江枫渔火对愁眠。\n姑苏城外寒山寺，\n夜半钟声到客船。\n"_s).toUtf8()
            << false;
        // The heading and the quoted line are not body text; the 120 characters below them are,
        // and that number is already enough.
        QTest::newRow("120 body characters") << (u"# 标题\n> 引言\n"_s + u"字"_s.repeated(120)).toUtf8() << false;
        QTest::newRow("a template phrase alone") << u"# 第1章\n当前正文为空，请根据章节定位写出可接续的开场。"_s.toUtf8()
                                                 << true;
        QTest::newRow("blank") << QByteArray(" \n ") << true;
        // 800 bytes that cannot be read as UTF-8 count as no draft, however long the file is.
        QTest::newRow("not UTF-8") << QByteArray("\xd5\xfd\xce\xc4").repeated(200) << true;
    }
    void theDraftNeedsGeneration()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, needs);
        VaultFixture vault;
        vault.write(u"第1章.md"_s, bytes);
        QCOMPARE(chapterDraftNeedsGeneration(vault.path(u"第1章.md"_s)), needs);
        // A missing file needs a draft just as a blank one does.
        QVERIFY(chapterDraftNeedsGeneration(vault.path(u"缺失.md"_s)));
    }

    // A typed request that names both ends of a range builds that queue and
    // takes its first step in the same turn, whatever the phrasing; a
    // question about the chapters, a refusal or a reversed range builds none.
    void aTypedRangeBuildsAndSteps_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QList<qint64>>("planned"); // empty: no queue
        QTest::newRow("到, digits") << u"把第5到6章都写完"_s << span(5, 6);
        QTest::newRow("到, Chinese numerals") << u"把第五到六章都写完"_s << span(5, 6);
        QTest::newRow("到, both chapters named") << u"把第五章到第六章都写完"_s << span(5, 6);
        QTest::newRow("至") << u"第5至6章写完"_s << span(5, 6);
        QTest::newRow("至, Chinese tens") << u"第十一至十二章写完"_s << span(11, 12);
        QTest::newRow("-") << u"写完第5-6章"_s << span(5, 6);
        QTest::newRow("～") << u"第5～6章都写一下"_s << span(5, 6);
        // Full-width digits and the plain tilde are read like ordinary ones, so this is again
        // chapters 5 to 6.
        QTest::newRow("~, full-width digits") << u"推进第５~６章"_s << span(5, 6);
        QTest::newRow("写到 with both ends") << u"从第3章写到第十章"_s << span(3, 10);
        // A start that the writer names is used as it is, even though chapter 2 is open and
        // already has a draft. The start is not worked out from the vault as it is for a lone
        // target.
        QTest::newRow("last round's") << u"把第1到3章都写完"_s << span(1, 3);
        QTest::newRow("a question") << u"第5到6章写得怎么样？"_s << QList<qint64>();
        QTest::newRow("no writing word") << u"第5到6章有哪些伏笔"_s << QList<qint64>();
        QTest::newRow("forbidden") << u"先不要写第5到6章"_s << QList<qint64>();
        // The ends are not swapped: 6 to 5 builds nothing, rather than a queue of 5 to 6.
        QTest::newRow("reversed") << u"把第6到5章都写完"_s << QList<qint64>();
    }
    void aTypedRangeBuildsAndSteps()
    {
        QFETCH(QString, request);
        QFETCH(QList<qint64>, planned);
        Harness h;
        // An open, written chapter 2 gives the requests a current chapter that would pull the
        // start to 2 or 3 if the named start were ignored.
        h.writeChapter(2, u"od"_s);
        QVERIFY(h.app.editor().openFile(h.files(2).draft));
        h.app.chat().aiChatInput = request;
        // The request travels through the composer and the supervisor's routing, not straight to
        // startDirectorChapterRange, so the wording tests which path is chosen.
        sendAssistantRequest(h.app, SupervisorSend::routed);
        if (planned.isEmpty()) {
            QVERIFY(h.runs.aiDirectorRuntime().runs.isEmpty());
            // The request may well be handled in another way, so the list need not be empty. What
            // must be absent is the draft of chapter 5 that a queue would have begun with.
            QVERIFY(!h.ops->calls.contains(u"draft:%1:"_s.arg(5)));
            return;
        }
        QCOMPARE(h.runs.aiDirectorRuntime().runs.size(), 1);
        QCOMPARE(h.newest().plannedChapterNumbers, planned);
        QCOMPARE(h.newest().targetChapterNumber, planned.last());
        // The first chapter has no outline: its draft is the one step taken.
        QCOMPARE(h.ops->calls, QStringList{u"draft:%1:"_s.arg(planned.first())});
        QCOMPARE(h.app.shell().statusText(), u"Director 已分派单步动作"_s);
        // The step started: the request has left the composer, which holds
        // neither it nor the step's instruction.
        QCOMPARE(h.app.chat().aiChatInput(), QString());
    }

    // "把第65到66章都写完" with chapter 3 of the first volume open while chapter
    // 65's outline lies in the second: the queue's first step works chapter
    // 65 there, through the real chapter action, and no file of chapter 65
    // is made in the first volume (the board would show two chapter 65s).
    void aRangeWorksAChapterWhereItsFilesAre()
    {
        // No Harness here, so the supervisor keeps its own operations and the chapter action
        // really runs on the files.
        VaultFixture vault;
        AppModel &app = vault.model();
        vault.writeText(u"01_第一卷_风起/第03章_雨夜.md"_s, kRealDraft);
        vault.writeText(u"02_第二卷_潮生/第64章_潮.md"_s, kRealDraft);
        const QString outline = u"02_第二卷_潮生/第65章_细纲.md"_s;
        vault.writeText(outline, u"# 第65章 细纲\n"_s);
        // The three files were just written to disk; the tree is refreshed before a document is
        // opened and the chapters are looked up.
        vault.vault().refreshFileTree();
        QVERIFY(app.editor().openFile(vault.path(u"01_第一卷_风起/第03章_雨夜.md"_s)));

        app.chat().aiChatInput = u"把第65到66章都写完"_s;
        sendAssistantRequest(app, SupervisorSend::routed);
        const AIDirectorRuntimeRun &run = *newestDirectorRun(app.aiRuns().aiDirectorRuntime());
        QCOMPARE(run.plannedChapterNumbers, span(65, 66));
        // The step's checkpoint names the chapter's own outline (the model is
        // not configured here, so the action stops at its recovery point after).
        QStringList outlineSteps;
        // Collects every running outline step, so the comparison with a one-entry list proves both
        // that there was a single one and that it points into the second volume.
        for (const AIDirectorRuntimeCheckpoint &checkpoint : run.checkpoints) {
            if (checkpoint.kind == Kind::outline && checkpoint.status == CP::running)
                outlineSteps.append(checkpoint.targetFilePath);
        }
        QCOMPARE(outlineSteps, QStringList{outline});
        // The thin outline is opened where it is, for its completion.
        QCOMPARE(app.editor().selectedURL(), vault.path(outline));
        // Listing the folder catches a second outline or draft for chapter 65 under whatever name
        // it might have been given.
        QStringList firstVolume = QDir(vault.path(u"01_第一卷_风起"_s)).entryList(QDir::Files);
        QCOMPARE(firstVolume, QStringList{u"第03章_雨夜.md"_s});
        // entryList sorts by name by default, so the two files can be compared in a fixed order.
        // No file for chapter 66 appears either, as the queue has not reached it.
        QCOMPARE(QDir(vault.path(u"02_第二卷_潮生"_s)).entryList(QDir::Files),
                 (QStringList{u"第64章_潮.md"_s, u"第65章_细纲.md"_s}));
    }

    // From the composer: "推进到第3章" builds the queue and takes its first step
    // in the same turn; "继续" then waits for the proposal.
    void theComposerBuildsAndSteps()
    {
        Harness h;
        h.app.chat().aiChatInput = u"推进到第3章"_s;
        sendAssistantRequest(h.app, SupervisorSend::routed);
        QCOMPARE(h.ops->calls, QStringList{u"draft:1:"_s});
        QCOMPARE(h.newest().plannedChapterNumbers, span(1, 3));
        QCOMPARE(h.app.shell().statusText(), u"Director 已分派单步动作"_s);

        // The first step's generation is still marked as running when the proposal appears, and
        // the pending review is nevertheless what the next step reports.
        QVERIFY(h.vault.openDocument(u"notes/草稿.md"_s, u"旧"_s));
        h.vault.proposeForOpenDocument(u"新"_s);
        h.app.chat().aiChatInput = u"继续"_s;
        sendAssistantRequest(h.app, SupervisorSend::routed);
        // Still the one call from the first step: 继续 was routed to the queue, which stopped at the
        // review and dispatched nothing.
        QCOMPARE(h.ops->calls.size(), 1);
        QCOMPARE(h.app.shell().statusText(), u"等待处理提案差异"_s);
        QCOMPARE(h.newest().status, RunStatus::waitingReview);
    }
};

// Runs the slots with a core application and no GUI. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDirectorQueue)
#include "tst_director_queue.moc"
