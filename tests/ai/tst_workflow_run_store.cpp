/*
 * Checks workflow runs and the interaction log at three levels: strict JSON decoding, the pure
 * functions that compact a run and derive its manifest, and the topic that saves to and loads from
 * a vault. The topic tests also write files behind its back, to see what a load accepts, repairs
 * or refuses. Both lists are capped, but they run in opposite directions: runs are newest first,
 * events oldest first.
 */
#include <QJsonDocument>
#include <QTest>

#include "ai/AIRunsTopic.h"
#include "ai/AIWorkflowManifest.h"
#include "ai/AIWorkflowOutcomes.h"
#include "ai/ChatTopic.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the vault root; the tests use these paths to plant or read a file without going
// through the topic.
const QString kRuns = u".norvelle/ai_workflows.json"_s;
const QString kKernel = u".norvelle/ai_interactions.json"_s;

// The id is left to its default, which differs from run to run; the saving test relies on that to
// tell its runs apart.
AIWorkflowRun runStamped(const QString &updatedAt)
{
    AIWorkflowRun run;
    run.instruction = u"任务"_s;
    run.updatedAt = updatedAt;
    return run;
}

} // namespace

// The workflow run store and the interaction log, as far as the task center
// and the supervisor's reports write to them.
class TestWorkflowRunStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptyRunReadsWithItsDefaults()
    {
        // Missing stamps are filled in while decoding, so the clock has to be fixed before the
        // store is read.
        Clock::Override clock(QDateTime::fromString(u"2025-05-01T08:09:00"_s, Qt::ISODate));
        auto store = json::fromJsonBytes<AIWorkflowRunStore>(R"({"runs": [{}, {"id": "", "status": null,
            "createdAt": "2024-01-01 00:00"}]})");
        QVERIFY(store);
        QCOMPARE(store->schemaVersion, 1);
        const AIWorkflowRun &fresh = store->runs[0];
        // The length of a UUID written with hyphens and without braces.
        QCOMPARE(fresh.id.size(), 36);
        QCOMPARE(fresh.status, AIWorkflowRunStatus::idle);
        QCOMPARE(fresh.createdAt, u"2025-05-01 08:09"_s);
        QCOMPARE(fresh.updatedAt, fresh.createdAt);
        QCOMPARE(fresh.manifest.runID, fresh.id);
        QCOMPARE(fresh.manifest.reviewGate, defaultAIWorkflowReviewGate());
        const AIWorkflowRun &given = store->runs[1];
        // An id that is present but empty is kept; only a missing key gets a generated one.
        QVERIFY(given.id.isEmpty());
        // The missing stamp comes from the run's own createdAt, not from the clock, which stands
        // at 2025 here.
        QCOMPARE(given.updatedAt, u"2024-01-01 00:00"_s);
    }

    void strictRecordsInsideFailTheWholeStore_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Files hold the raw value, such as "待命", and the case name is not accepted in its place.
        QTest::newRow("status as its case name") << QByteArray(R"({"runs": [{"status": "idle"}]})");
        // A missing manifest is filled with defaults, as the empty run shows, but one that is
        // present has to bring its own reviewGate.
        QTest::newRow("manifest without reviewGate") << QByteArray(
            R"({"runs": [{"manifest": {"schemaVersion": 1, "runID": "", "status": "待命", "instructionDigest": "",
               "routerSource": "", "actionName": "", "actionTitle": "", "scope": "只聊天", "phase": "已计划",
               "readBoundary": "", "writeBoundary": "", "inputRequirements": [], "outputValidators": [],
               "artifacts": [], "taskCenterIDs": [], "riskFlags": [], "generatedAt": ""}}]})");
        QTest::newRow("an action without summary") << QByteArray(
            R"({"runs": [{"actions": [{"id": "A", "title": "", "actionName": "", "mode": "问", "scope": "只聊天",
               "status": "待命", "expectedOutputs": [], "contractChecks": [], "updatedAt": ""}]}]})");
    }

    void strictRecordsInsideFailTheWholeStore()
    {
        QFETCH(QByteArray, json);
        // One bad record leaves no store at all, rather than a store without that run.
        QVERIFY(!json::fromJsonBytes<AIWorkflowRunStore>(json));
    }

    void savingFilesRunsNewestFirst()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        const AIWorkflowRun first = runStamped(u"2025-01-01 10:00"_s);
        runs.saveAIWorkflowRuns(first);
        AIWorkflowRun second = runStamped(u"2025-01-01 10:00"_s); // the same minute: the new one goes first
        runs.saveAIWorkflowRuns(second);
        QCOMPARE(runs.aiWorkflowRuns().runs[0].id, second.id);
        // Saving the same id again replaces the run, so the count below stays at 2.
        second.instruction = u"改过"_s;
        runs.saveAIWorkflowRuns(second);
        QCOMPARE(runs.aiWorkflowRuns().runs.size(), 2);
        QCOMPARE(runs.aiWorkflowStatus(), u"已保存 AI Workflow：待命"_s);

        const QDateTime start = QDateTime::fromString(u"2025-02-01T10:00:00"_s, Qt::ISODate);
        QString oldest;
        // The stamps run from 10:00 to 12:00, all later than the two January runs. That makes 2 +
        // 121 = 123 runs against a limit of 120, so both January runs and the one from 10:00 fall
        // out.
        for (int i = 0; i < 121; ++i) {
            const AIWorkflowRun run = runStamped(displayTimestamp(start.addSecs(60 * i)));
            if (i == 0)
                oldest = run.id;
            runs.saveAIWorkflowRuns(run);
        }
        QCOMPARE(runs.aiWorkflowRuns().runs.size(), 120);
        for (const AIWorkflowRun &run : runs.aiWorkflowRuns().runs)
            QVERIFY(run.id != first.id && run.id != second.id && run.id != oldest);

        // The file reads back to the same store and current run.
        const AIWorkflowRunStore saved = runs.aiWorkflowRuns();
        // The signature stands for what was last loaded; clearing it makes the load go back to the
        // file.
        runs.aiWorkflowRunsLoadSignature.clear();
        runs.loadAIWorkflowRuns();
        QCOMPARE(runs.aiWorkflowRuns(), saved);
        // After a load the current run is the newest one, which is the first in the list.
        QCOMPARE(runs.aiWorkflowRun(), saved.runs.constFirst());
        QCOMPARE(runs.aiWorkflowStatus(), u"已加载 120 条 AI Workflow"_s);
    }

    void compactionAndManifest()
    {
        AIWorkflowRun run;
        run.instruction = u"  写第3章\n"_s;
        run.status = AIWorkflowRunStatus::failed;
        // Actions a0 to a12, one more than compaction keeps. The oldest is dropped, so a1 becomes
        // the first and a12 stays the last.
        for (int i = 0; i < 13; ++i) {
            AIWorkflowActionRecord action;
            action.actionName = u"a%1"_s.arg(i);
            run.actions.append(action);
        }
        AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(u"2025-01-01 10:00"_s);
        execution.taskCenterID = u"T1"_s;
        AIWorkflowActionOutcome outcome;
        // Trimmed, this is the execution's own "T1", so the manifest lists that id once, followed
        // by "T2" from the subtask.
        outcome.taskCenterID = u" T1 "_s;
        execution.outcomes = {outcome};
        AIWorkflowSubtaskRecord subtask;
        subtask.taskCenterID = u"T2"_s;
        execution.subtasks = {subtask};
        run.actions.last().actionExecution = execution;
        for (int i = 0; i < 90; ++i)
            run.events.append(AIWorkflowEvent{});
        for (int i = 0; i < 30; ++i) {
            AIWorkflowArtifact artifact;
            artifact.kind = AIWorkflowArtifactKind::chapterDraft;
            artifact.status = AIWorkflowArtifactStatus::pendingReview;
            // Only the last artifact has a real title. A blank one drops out of the manifest line
            // together with its separator, and finding "第3章" at the end shows that the 24 kept
            // include the last.
            artifact.title = i == 29 ? u"第3章"_s : u"  "_s;
            run.artifacts.append(artifact);
        }
        const AIWorkflowRun compacted = compactedAIWorkflowRun(run);
        QCOMPARE(compacted.actions.size(), 12);
        QCOMPARE(compacted.actions.constFirst().actionName, u"a1"_s);
        QCOMPARE(compacted.events.size(), 80);
        QCOMPARE(compacted.artifacts.size(), 24);

        const AIWorkflowRunManifest manifest = derivedAIWorkflowManifest(compacted);
        // Spaces and line breaks around the instruction do not change the digest, so both
        // spellings give the same 16 characters.
        QCOMPARE(manifest.instructionDigest, aiWorkflowInstructionDigest(AIWorkflowRun{.instruction = u"写第3章"_s}));
        QCOMPARE(manifest.instructionDigest.size(), 16);
        QCOMPARE(manifest.actionName, u"a12"_s);
        QCOMPARE(manifest.taskCenterIDs, QStringList({u"T1"_s, u"T2"_s}));
        QCOMPARE(manifest.writeBoundary, QString()); // the execution's rollback policy
        QCOMPARE(manifest.artifacts.constLast(), u"章节正文 · 待审 · 第3章"_s);
        QCOMPARE(manifest.artifacts.constFirst(), u"章节正文 · 待审"_s);
        // A single artifact waiting for review is enough to replace the default gate.
        QCOMPARE(manifest.reviewGate, u"已产生待审产物；必须由作者接受 / 拒绝后才能应用。"_s);
        // One flag each for the action without a contract, the pending artifacts and the failed
        // status, in that order.
        QCOMPARE(manifest.riskFlags, QStringList({u"动作缺少显式合同"_s, u"存在待审产物"_s, u"需要失败复盘"_s}));

        // Without any action, the boundaries fall back to the wording for plain chat and for an
        // undeclared write.
        const AIWorkflowRunManifest bare = derivedAIWorkflowManifest(AIWorkflowRun{});
        QCOMPARE(bare.readBoundary, u"只读聊天；不授权读取选区、当前文件或全项目。"_s);
        QCOMPARE(bare.writeBoundary, u"未声明写入边界；默认不得直接写正文、Story Bible、Memory 或章节顺序。"_s);
        // An empty instruction gives an empty digest, not the digest of an empty text.
        QVERIFY(bare.instructionDigest.isEmpty() && bare.riskFlags.isEmpty());
    }

    void subtaskIDsAndOutputs()
    {
        // The slash, the space and the # each become one underscore, hence the two in a row before
        // the 3.
        QCOMPARE(sanitizedAIWorkflowSubtaskID(u"章节/正文 #3"_s), u"章节_正文__3"_s);
        // Nothing usable is left of this id, so a generated one of 36 characters takes its place.
        QCOMPARE(sanitizedAIWorkflowSubtaskID(u".-._"_s).size(), 36);
        QCOMPARE(sanitizedAIWorkflowSubtaskID(QString(130, u'a')), QString(120, u'a'));
        // Entries are trimmed, and the empty one and the two Chinese write requests are dropped;
        // the lower-case English phrase stays. The ban on direct writing is added at the end.
        QCOMPARE(sanitizedAIWorkflowAllowedOutputs({u" candidate "_s, QString(), u"直接写正文并保存"_s,
                                                    u"写入 Story Bible"_s, u"write story bible"_s}),
                 QStringList({u"candidate"_s, u"write story bible"_s, u"no_direct_write"_s}));
        QCOMPARE(sanitizedAIWorkflowAllowedOutputs({}),
                 QStringList({u"candidate"_s, u"report"_s, u"validation_summary"_s, u"no_direct_write"_s}));
        QStringList eight;
        for (int i = 0; i < 8; ++i)
            eight.append(u"o%1"_s.arg(i));
        // Eight outputs come back as they are, without the added no_direct_write that the shorter
        // list gets.
        QCOMPARE(sanitizedAIWorkflowAllowedOutputs(eight), eight);
    }

    void retryPolicies()
    {
        AIWorkflowRun run;
        QCOMPARE(aiWorkflowRetryPolicy(run),
                 u"重试策略：优先修复输入、配置、网络或产物校验；再次由 AI Router 判断动作，不新增按钮路径。"_s);
        AIWorkflowActionRecord action;
        // The trailing spaces must not keep the name from matching its own policy.
        action.actionName = u"editCurrentFile  "_s;
        run.actions.append(action);
        QCOMPARE(aiWorkflowRetryPolicy(run), u"重试策略：重新校验选区/文件基线；基线变化时重新生成提案。"_s);
    }

    void theInteractionLogKeepsTheNewest80()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        // Events 0 to 80 are one too many for the limit, so "事件 0" is dropped and "事件 1" leads the
        // list.
        for (int i = 0; i < 81; ++i)
            runs.recordAIInteractionEvent(AIInteractionEventKind::running, u" 事件 %1 "_s.arg(i), {}, u"Test"_s,
                                          u"  "_s, {}, {});
        QCOMPARE(runs.aiInteractionKernel().recentEvents.size(), 80);
        QCOMPARE(runs.aiInteractionKernel().recentEvents.constFirst().title, u"事件 1"_s);
        // A workflow id of spaces is stored as empty, just as the titles are trimmed.
        QVERIFY(runs.aiInteractionKernel().recentEvents.constLast().workflowRunID.isEmpty());
        // Recording also writes the file, so it already equals the state in memory without a
        // separate save.
        auto stored = readJsonStore<AIInteractionKernelState>(vault.path(kKernel));
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value, runs.aiInteractionKernel());

        // A stored provider report survives a load and a save.
        QJsonObject file = QJsonDocument::fromJson(vault.read(kKernel)).object();
        // An old version number, which the load lifts to 1.
        file.insert(u"schemaVersion"_s, 0);
        ProviderCompatibilityReport report;
        report.preset = AIProviderPreset::custom;
        report.status = ProviderCompatibilityStatus::networkFailed;
        report.checks = {u"网络连接失败或服务不可达"_s};
        report.updatedAt = u"2025-05-01 12:00"_s;
        const QJsonObject reportObject = json::toJsonValue(report)->toObject();
        file.insert(u"lastProviderReport"_s, reportObject);
        vault.write(kKernel, QJsonDocument(file).toJson());
        // The load has to come before the next event: recording saves the state in memory, which
        // does not know the report yet.
        runs.loadAIInteractionKernel();
        QCOMPARE(runs.aiInteractionKernel().schemaVersion, 1);
        runs.recordAIInteractionEvent(AIInteractionEventKind::applied, u"x"_s, {}, {}, {}, {}, {});
        QCOMPARE(runs.aiInteractionKernel().lastProviderReport, std::optional(report));
        // Compared as JSON, so a field lost or renamed on the way through memory would show.
        QCOMPARE(QJsonDocument::fromJson(vault.read(kKernel)).object().value(u"lastProviderReport"_s).toObject(),
                 reportObject);
    }

    void anUnreadableStoreGivesAFreshRunAndIsKept()
    {
        VaultFixture vault;
        // The case name makes the strict decoding refuse the whole file.
        vault.write(kRuns, R"({"runs": [{"status": "idle"}]})");
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.loadAIWorkflowRuns();
        QVERIFY2(runs.aiWorkflowStatus().startsWith(u"AI Workflow 读取失败："_s), qPrintable(runs.aiWorkflowStatus()));
        QVERIFY(runs.aiWorkflowRuns().runs.isEmpty());
        QCOMPARE(vault.model().chat().aiSupervisorPlan().status, AISupervisorPlanStatus::idle);
        // The first save after a failed load keeps the unreadable file beside the new store and
        // says so in the status.
        runs.saveAIWorkflowRuns(runStamped(u"2025-01-01 10:00"_s));
        QVERIFY2(runs.aiWorkflowStatus().contains(u"已保留无法读取的原文件"_s), qPrintable(runs.aiWorkflowStatus()));
    }
};

QTEST_GUILESS_MAIN(TestWorkflowRunStore)
#include "tst_workflow_run_store.moc"
