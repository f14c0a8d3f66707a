// What the router and the chat learn of the newest director run: whether a
// request continues it, its read-only recovery block and its status line,
// and that the chat's request and the recovery notice carry them.

#include <QTest>

#include "ai/chat/ChatContext.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/director/DirectorRecovery.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowPresentation.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

using Kind = AIDirectorCheckpointKind;
using Step = NORVELLETaskCheckpointStatus;

// Both times get the same value, and the id is the summary behind "C-", so two checkpoints need
// different summaries to have different ids. The hint 提示 is what the recovery block prints when
// the summary is blank.
AIDirectorRuntimeCheckpoint checkpointOf(Kind kind, Step status, const QString &summary, const QString &updatedAt)
{
    AIDirectorRuntimeCheckpoint checkpoint;
    checkpoint.id = u"C-"_s + summary;
    checkpoint.kind = kind;
    checkpoint.status = status;
    checkpoint.label = rawValue(kind);
    checkpoint.summary = summary;
    checkpoint.recoveryHint = u"提示"_s;
    checkpoint.createdAt = updatedAt;
    checkpoint.updatedAt = updatedAt;
    return checkpoint;
}

// createdAt follows updatedAt, so comparing two of these runs does not show which of the stamps
// decides the order. nextSafeAction is filled in here; a test that wants the fallback text has to
// clear it first.
AIDirectorRuntimeRun runOf(const QString &id, AIDirectorRuntimeStatus status, const QString &updatedAt)
{
    AIDirectorRuntimeRun run;
    run.id = id;
    run.status = status;
    run.createdAt = updatedAt;
    run.updatedAt = updatedAt;
    run.nextSafeAction = u"处理提案差异"_s;
    return run;
}

// A running range of chapters 1 to 3 waiting at chapter 2, with 14 checkpoints.
AIDirectorRuntimeRun rangeRun()
{
    AIDirectorRuntimeRun run = runOf(u"RANGE"_s, AIDirectorRuntimeStatus::waitingReview, u"2026-03-02 09:00"_s);
    run.goal = u"第1章到第3章"_s;
    run.targetFilePath = u"01_正文卷/第2章_渡口_正文.md"_s;
    run.chapterNumber = 1;
    run.targetChapterNumber = 3;
    run.plannedChapterNumbers = {1, 2, 3};
    run.completedChapterNumbers = {1};
    run.currentCheckpoint = Kind::proposalReview;
    run.workflowRunID = u"W1"_s;
    // Steps 0 to 12 are stamped 08:10 to 08:22, the even ones as generation and the odd ones as
    // inspection. With the blank one below that makes 14, so the last 10 begin at index 4: 第3步 is
    // the newest step left out and 第4步 the oldest one shown.
    for (int i = 0; i < 13; ++i)
        run.checkpoints.append(checkpointOf(i % 2 ? Kind::inspection : Kind::generation, Step::completed,
                                            u"第%1步"_s.arg(i), u"2026-03-02 08:%1"_s.arg(i + 10)));
    AIDirectorRuntimeCheckpoint blank =
        checkpointOf(Kind::proposalReview, Step::pending, u"   "_s, u"2026-03-02 09:00"_s);
    // The summary above is three spaces and not an empty string, so a plain test for emptiness
    // would not bring in the hint. The artifact id gives this checkpoint the 产物 P-2 at the end of
    // its line.
    blank.artifactID = u"P-2"_s;
    run.checkpoints.append(blank);
    // The family is worked out from the run passed in, so this call stays last, after the
    // chapters, checkpoints and workflow id are set.
    run.sessionFamily = normalizedSessionFamily(run, run.updatedAt);
    return run;
}

} // namespace

// The data tables below hold values of these two types in their columns, which QTest looks up by
// meta-type. The macro has to stand at global scope, so both lines stay outside the unnamed
// namespace.
Q_DECLARE_METATYPE(AIDirectorRuntimeStatus)
Q_DECLARE_METATYPE(AIDirectorRuntimeStore)

class TestDirectorRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void continuation_data()
    {
        QTest::addColumn<AIDirectorRuntimeStatus>("newest");
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("continues");
        // The request contains 继续, which is enough in the next row, so here the idle status alone
        // makes the answer false. The last row is the reverse: the run is still running, but 写第三章
        // asks for new work.
        QTest::newRow("idle run") << AIDirectorRuntimeStatus::idle << u"继续写"_s << false;
        QTest::newRow("completed run") << AIDirectorRuntimeStatus::completed << u"继续"_s << true;
        QTest::newRow("the AI director") << AIDirectorRuntimeStatus::failed << u"请让 AI 总管接着做"_s << true;
        // Neither 继续 nor 总管 occurs in this request, so the match has to come from Director, typed
        // with a capital. A cancelled run can still be continued.
        QTest::newRow("Director, lower-cased") << AIDirectorRuntimeStatus::cancelled << u"Director 停了"_s << true;
        QTest::newRow("a new chapter") << AIDirectorRuntimeStatus::running << u"写第三章"_s << false;
    }
    void continuation()
    {
        QFETCH(AIDirectorRuntimeStatus, newest);
        QFETCH(QString, request);
        QFETCH(bool, continues);
        // The older run is not idle; only the newest counts.
        const AIDirectorRuntimeStore store{1,
                                           {runOf(u"OLD"_s, AIDirectorRuntimeStatus::failed, u"2026-03-01 10:00"_s),
                                            runOf(u"NEW"_s, newest, u"2026-03-02 09:00"_s)}};
        QCOMPARE(isDirectorContinuationRequest(store, request), continues);
        // Both functions must agree: the block is empty exactly when the request is no
        // continuation. The empty store after it has no newest run, so even 继续 gives false there.
        QCOMPARE(directorRuntimeRecoveryContext(store, request).isEmpty(), !continues);
        QVERIFY(!isDirectorContinuationRequest(AIDirectorRuntimeStore{}, u"继续"_s));
    }

    // The newest run's block: its queue and sessions, its last 10 checkpoints
    // oldest first, a blank summary replaced by the hint, and the rules.
    void recoveryContext()
    {
        const AIDirectorRuntimeStore store{
            1, {runOf(u"A"_s, AIDirectorRuntimeStatus::failed, u"2026-03-01 10:00"_s), rangeRun()}};
        const QString context = directorRuntimeRecoveryContext(store, u"卡住了，接着来"_s);
        // The golden file covers the whole text. The checks after it pin single points that would
        // still hold the code to its rules if that file were changed: the hint in place of the
        // blank summary, and the cut between 第3步 and 第4步.
        QCOMPARE_GOLDEN(context, u"director/recovery_context.md"_s);
        QVERIFY(context.contains(u"\n- 提案差异：待处理 · 提示 · 产物 P-2\n"_s));
        QVERIFY(!context.contains(u"第3步"_s));
        QVERIFY(context.contains(u"\n- 正文候选：已完成 · 第4步\n"_s));
    }

    // Fallbacks of a run with little in it.
    void recoveryContextFallbacks()
    {
        AIDirectorRuntimeRun run = runOf(u"R"_s, AIDirectorRuntimeStatus::failed, u"2026-03-01 10:00"_s);
        // runOf fills the next action and a new run comes with a list of artifacts, so both are
        // emptied to reach the fallback texts.
        run.nextSafeAction.clear();
        run.requiredArtifacts.clear();
        run.sessionFamily = normalizedSessionFamily(run, run.updatedAt);
        const QString context = directorRuntimeRecoveryContext(AIDirectorRuntimeStore{1, {run}}, u"继续"_s);
        const QStringList lines = context.split(u'\n');
        // The block opens with a line break, so the first entry of the split is empty and the
        // heading is entry 1. A run without a goal reads 未绑定.
        QCOMPARE(lines.mid(0, 6), (QStringList{QString(), u"### Director Runtime 恢复上下文（只读）"_s, u"- Run：R"_s,
                                               u"- 状态：失败"_s, u"- 目标：未绑定"_s, QString()}));
        QVERIFY(lines.at(6).startsWith(u"- Agent Sessions：Director(运行中 · 全局 · "_s));
        QVERIFY(context.contains(u"\n- 下一步：先确认提案差异或重新发起受控动作。\n"_s));
        QVERIFY(context.contains(u"\n- 必要产物：提案差异 / Chapter Commit / Memory Delta / Storygraph Delta\n"_s));
        QVERIFY(context.contains(u"\n#### 最近检查点\n暂无检查点。\n\n#### 恢复规则\n"_s));

        // An empty list and the default list do not print alike: the fallback is a text of its own
        // with "Chapter Commit", while the default list of a new run is written out by kind and
        // gives 章节提交.
        run.requiredArtifacts = AIDirectorRuntimeRun().requiredArtifacts;
        QVERIFY(directorRuntimeRecoveryContext(AIDirectorRuntimeStore{1, {run}}, u"继续"_s)
                    .contains(u"\n- 必要产物：提案差异 / 章节提交 / Memory Delta / Storygraph Delta\n"_s));
    }

    void statusSummary_data()
    {
        QTest::addColumn<AIDirectorRuntimeStore>("store");
        QTest::addColumn<QString>("summary");
        QTest::newRow("no run") << AIDirectorRuntimeStore{} << u"暂无 Director Runtime 记录。"_s;

        // A (03-01 10:00) is stored before B (03-02 09:00): B is described.
        AIDirectorRuntimeRun a = runOf(u"A"_s, AIDirectorRuntimeStatus::failed, u"2026-03-01 10:00"_s);
        AIDirectorRuntimeRun b = runOf(u"B"_s, AIDirectorRuntimeStatus::running, u"2026-03-02 09:00"_s);
        // With no next action the status line says 等待 AI 判断, which differs from the longer
        // fallback of the recovery block. The run has no checkpoints either, hence 无检查点.
        b.nextSafeAction.clear();
        QTest::newRow("the newest, stored second")
            << AIDirectorRuntimeStore{1, {a, b}} << u"Director Runtime：运行中 · 无检查点 · 下一步：等待 AI 判断"_s;

        // A fast pipeline: nine steps in one minute, the last one stored is where it waits.
        AIDirectorRuntimeRun fast = runOf(u"F"_s, AIDirectorRuntimeStatus::waitingReview, u"2026-03-02 09:00"_s);
        // All nine stamps are equal, so time cannot tell which step is the latest and the stored
        // position has to. Taking the first of the equal stamps would report the completed
        // preflight instead of the pending proposal review.
        const QList<Kind> kinds{Kind::preflight,  Kind::generation, Kind::generation,
                                Kind::humanize,   Kind::humanize,   Kind::inspection,
                                Kind::inspection, Kind::contract,   Kind::proposalReview};
        for (qsizetype i = 0; i < kinds.size(); ++i)
            fast.checkpoints.append(checkpointOf(kinds[i], i + 1 == kinds.size() ? Step::pending : Step::completed,
                                                 u"步%1"_s.arg(i), u"2026-03-02 09:00"_s));
        QTest::newRow("nine checkpoints in one minute")
            << AIDirectorRuntimeStore{1, {fast}}
            << u"Director Runtime：等待审阅 · 提案差异 / 待处理 · 下一步：处理提案差异"_s;

        // The queue stands between the run's status and its checkpoint. The rows above have no
        // planned or target chapter, and their lines leave that part out altogether.
        QTest::newRow("with its queue") << AIDirectorRuntimeStore{1, {rangeRun()}}
                                        << u"Director Runtime：等待审阅 · 第1章(已完成) / 第2章 / 第3章 -> 第3章 · "
                                           u"提案差异 / 待处理 · 下一步：处理提案差异"_s;
    }
    void statusSummary()
    {
        QFETCH(AIDirectorRuntimeStore, store);
        // QTEST fetches the summary column by its name, which is why only the store is fetched
        // above.
        QTEST(directorRuntimeStatusSummary(store), "summary");
    }

    void queueLine_data()
    {
        QTest::addColumn<QList<qint64>>("planned");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<QString>("line"); // "none" for none
        QTest::newRow("neither") << QList<qint64>{} << qint64(0) << u"none"_s;
        // Each half of the line has its own rule: a missing plan is written as 未建立 when there is a
        // target, while a target of 0 drops the arrow and what follows it, as in the next row.
        QTest::newRow("target only") << QList<qint64>{} << qint64(5) << u"未建立 -> 第5章"_s;
        QTest::newRow("plan only") << QList<qint64>{2, 3, 4} << qint64(0) << u"第2章(已完成) / 第3章(阻塞) / 第4章"_s;
    }
    void queueLine()
    {
        QFETCH(QList<qint64>, planned);
        QFETCH(qint64, target);
        QFETCH(QString, line);
        AIDirectorRuntimeRun run;
        run.plannedChapterNumbers = planned;
        run.targetChapterNumber = target;
        // Chapter 2 is in both lists on purpose of the third row: completed wins over blocked, so
        // it reads 已完成, chapter 3 reads 阻塞 and chapter 4 has no mark.
        run.completedChapterNumbers = {2};
        run.blockedChapterNumbers = {2, 3};
        // The word "none" keeps a missing line apart from an empty one: an empty string returned
        // as a value would fail the first row.
        QCOMPARE(directorQueueLine(run).value_or(u"none"_s), line);
    }

    // The chat's request takes the block for a continuation only; the
    // assistant's recovery notice shows the status with its queue.
    void theChatAndTheNotice()
    {
        VaultFixture vault;
        vault.model().aiRuns().aiDirectorRuntime = AIDirectorRuntimeStore{1, {rangeRun()}};
        // This snapshot and the next differ in the request text alone, so the run in the store
        // cannot be what makes one carry the block and the other not.
        const AIChatRequestSnapshot continuing = makeAIChatRequestSnapshot(
            vault.model(), u"继续"_s, QString(), AIChatScope::currentEditor, std::nullopt, QString());
        QVERIFY(continuing.directorRecoveryContext.startsWith(
            u"\n### Director Runtime 恢复上下文（只读）\n- Run：RANGE\n"_s));
        const AIChatRequestSnapshot other = makeAIChatRequestSnapshot(
            vault.model(), u"写第三章"_s, QString(), AIChatScope::currentEditor, std::nullopt, QString());
        QCOMPARE(other.directorRecoveryContext, QString());
        QCOMPARE(aiRecoveryHeadline(vault.model()),
                 directorRuntimeStatusSummary(vault.model().aiRuns().aiDirectorRuntime()));
        // The comparison above would also pass if both texts lacked the queue, so the queue is
        // looked for by itself.
        QVERIFY(aiRecoveryHeadline(vault.model()).contains(u" · 第1章(已完成) / 第2章 / 第3章 -> 第3章 · "_s));
    }
};

QTEST_GUILESS_MAIN(TestDirectorRecovery)
#include "tst_director_recovery.moc"
