/*
 * Checks how AI workflow runs and the interaction log are turned into JSON, compacted, merged,
 * saved and loaded again. The filled* functions build records with a value in the fields that are
 * stored, and the codec tests turn them into JSON, spoil one key at a time and decode the result.
 * The store tests open a VaultFixture, pass runs to its AIRunsTopic and compare the topic's memory
 * with the file in the vault. Run saves go through BackgroundWriter, so a test calls flushAll
 * after a save when it goes on to look at the file or at the status text. Tests whose defaults
 * hold the present time pin the clock first.
 */
#include <algorithm>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "ai/chat/AIChatRecords.h"
#include "ai/chat/ChatTopic.h"
#include "ai/context/AIAutoContextRecords.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowManifest.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runs/AIWorkflowReplay.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "memory/MemoryHardCases.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Both paths are relative to the vault root and must match what the topic itself writes to, since
// the tests plant files here before a load and read them after a save.
const QString kRuns = u".norvelle/ai_workflows.json"_s;
const QString kKernel = u".norvelle/ai_interactions.json"_s;

// The id is left to the default constructor, which must give a different one each time: the store
// tests save several of these and count them as separate runs. Only updatedAt varies, as the order
// of the stored runs depends on it.
AIWorkflowRun runStamped(const QString &updatedAt)
{
    AIWorkflowRun run;
    run.instruction = u"任务"_s;
    run.updatedAt = updatedAt;
    return run;
}

// The values are matched to the members by position. Two texts that trade places in the struct
// would still compile here and only change what the tests hold, so a reordering has to be carried
// over by hand.
AISupervisorContractCheck filledCheck()
{
    return {u"C1"_s, u"目标文件"_s, AISupervisorContractStatus::warning, u"文件未保存"_s};
}

// The last text and the risk level matter outside the codec tests: in manifestRules this contract
// has to yield the write boundary 只写候选 and the risk flag for canon writes.
AIWorkflowActionContract filledContract()
{
    return {{u"当前文件"_s}, {u"差异可审"_s}, u"撤销提案"_s, AIWorkflowActionRiskLevel::canonWrite, u"只写候选"_s};
}

// The seven positional values leave the two optional texts unset, so they are assigned afterwards.
// With both present their keys appear in the JSON, and the strict-record rows can then try them
// with a wrong type.
AIWorkflowActionOutcome filledOutcome()
{
    AIWorkflowActionOutcome outcome{u"O1"_s, AIWorkflowActionOutcomeStatus::failed, u"失败"_s, u"细节"_s, u"A1"_s,
                                    u"T1"_s, u"2025-01-01 10:00"_s};
    outcome.retryPolicy = u"重试策略：再来"_s;
    outcome.failureReview = u"失败复盘"_s;
    return outcome;
}

// Carries the same task center id, T1, as the execution and the outcome. Its summary is the
// deepest text inside filledRun, which is why the file test changes exactly this field to see
// whether a nested edit reaches the disk.
AIWorkflowSubtaskRecord filledSubtask()
{
    AIWorkflowSubtaskRecord subtask;
    subtask.id = u"task-1"_s;
    subtask.role = u"任务中心"_s;
    subtask.capability = u"生成"_s;
    subtask.status = AIWorkflowSubtaskStatus::skipped;
    subtask.allowedOutputs = {u"report"_s};
    subtask.summary = u"摘要"_s;
    subtask.artifactID = u"A1"_s;
    subtask.taskCenterID = u"T1"_s;
    subtask.createdAt = u"2025-01-01 10:00"_s;
    subtask.updatedAt = u"2025-01-01 10:01"_s;
    return subtask;
}

// Holds one outcome and one subtask, so that encoding a plan or an action also passes through both
// nested strict records instead of through empty lists.
AIWorkflowActionExecution filledExecution()
{
    AIWorkflowActionExecution execution{AIWorkflowExecutorPhase::rollbackReady,
                                        u"状态"_s,
                                        {filledCheck()},
                                        {u"校验"_s},
                                        QList<AISupervisorContractCheck>{filledCheck()},
                                        u"回滚"_s,
                                        u"T1"_s,
                                        {filledOutcome()},
                                        {filledSubtask()},
                                        u"2025-01-01 10:00"_s,
                                        u"2025-01-01 10:02"_s};
    return execution;
}

// The member steps is not set, because it is not among the stored keys: text put there would be
// gone after a decode. Both optional members are set, so that their keys show up in the list that
// everyRecordRoundTrips compares.
AISupervisorActionPlan filledPlan()
{
    AISupervisorActionPlan plan;
    plan.title = u"改写选区"_s;
    plan.summary = u"改写"_s;
    plan.mode = AISupervisorMode::edit;
    plan.scope = AIChatScope::currentSelection;
    plan.actionName = u"editSelection"_s;
    plan.source = u"AI Router"_s;
    plan.status = AISupervisorPlanStatus::dispatched;
    plan.expectedOutputs = {u"提案差异"_s};
    plan.contractChecks = {filledCheck()};
    plan.actionContract = filledContract();
    plan.actionExecution = filledExecution();
    plan.createdAt = u"2025-01-01 09:59"_s;
    return plan;
}

// Both optional members, the editing session id and the quality report, are filled so that their
// keys are written. artifactsMerge also starts from this record and counts on it having a relative
// path, since a change to the path is what makes a second artifact there.
AIWorkflowArtifact filledArtifact()
{
    AIWorkflowArtifact artifact;
    artifact.id = u"A1"_s;
    artifact.kind = AIWorkflowArtifactKind::manuscriptExportReceipt;
    artifact.status = AIWorkflowArtifactStatus::applied;
    artifact.title = u"收据"_s;
    artifact.editingSessionID = u"E1"_s;
    DeAIQualityReport report;
    report.summary = u"好"_s;
    report.checkedAt = u"2025-01-01 10:00"_s;
    artifact.deAIQualityReport = report;
    artifact.relativePath = u"out/书.pdf"_s;
    artifact.boundary = u"只写导出"_s;
    artifact.summary = u"导出"_s;
    artifact.createdAt = u"2025-01-01 10:00"_s;
    artifact.updatedAt = u"2025-01-01 10:03"_s;
    return artifact;
}

// Builds a whole run with one action, one event and one artifact, so that a single round trip
// covers the nesting of run, action, execution, outcome and subtask.
AIWorkflowRun filledRun()
{
    AIWorkflowActionRecord action;
    action.id = u"AC1"_s;
    action.title = u"改写选区"_s;
    action.actionName = u"editSelection"_s;
    action.mode = AISupervisorMode::edit;
    action.scope = AIChatScope::currentSelection;
    action.status = AISupervisorPlanStatus::blocked;
    action.expectedOutputs = {u"提案差异"_s};
    action.contractChecks = {filledCheck()};
    action.actionContract = filledContract();
    action.actionExecution = filledExecution();
    action.summary = u"改写"_s;
    action.updatedAt = u"2025-01-01 10:00"_s;
    AIWorkflowRun run;
    run.id = u"R1"_s;
    run.instruction = u"改写"_s;
    run.routerSource = u"AI Router"_s;
    run.status = AIWorkflowRunStatus::failed;
    run.createdAt = u"2025-01-01 09:00"_s;
    run.updatedAt = u"2025-01-01 10:05"_s;
    run.actions = {action};
    run.events = {AIWorkflowEvent{u"EV1"_s, AIWorkflowEventKind::blocked, AIWorkflowEventLevel::error, u"拦截"_s,
                                  u"细节"_s, u"2025-01-01 10:04"_s}};
    run.artifacts = {filledArtifact()};
    // Derived last, because the manifest is computed from the run's instruction, status, actions
    // and artifacts. Taken any earlier, it would describe a half-filled run.
    run.manifest = derivedAIWorkflowManifest(run);
    return run;
}

// The id is the run id and the artifact id joined by two colons, here R1 and A1, in line with the
// two fields that follow it. The evidence-like list near the end repeats both ids with a prefix.
AIWorkflowArtifactReverseIndexEntry filledIndexEntry()
{
    return {u"R1::A1"_s,
            u"R1"_s,
            u"A1"_s,
            AIWorkflowArtifactKind::memoryDelta,
            AIWorkflowArtifactStatus::pendingReview,
            u"增量"_s,
            u"第1章_交接记录.md"_s,
            u"E1"_s,
            u"T1"_s,
            {u"artifact:A1"_s, u"run:R1"_s},
            u"2025-01-01 10:03"_s};
}

AIWorkflowTimelineItem filledTimelineItem()
{
    return {u"I1"_s,  AIWorkflowReplaySource::manifest, AIWorkflowEventLevel::warning, u"清单"_s, u"细节"_s,
            u"2025-01-01 10:00"_s, u"R1"_s};
}

AIInteractionEvent filledInteractionEvent()
{
    return {u"IE1"_s, AIInteractionEventKind::waitingReview, u"待审"_s,         u"细节"_s, u"AISupervisor"_s,
            u"R1"_s,  u"T1"_s,                               u"A1"_s, u"2025-01-01 10:00"_s};
}

// The score 0.75 has an exact binary form, so the comparison after a trip through JSON text cannot
// fail on rounding.
AIAutoContextItem filledAutoContextItem()
{
    return {u"X1"_s,  ProjectContextSearchSource::hierarchicalMemory, u"S1"_s,   u"标题"_s, u"副标题"_s, u"片段"_s,
            0.75,     u"关键词"_s, {u"林"_s}, AIContextRetrievalRoute::graphHybrid};
}

template <typename T>
QByteArray encoded(const T &value)
{
    return QJsonDocument(json::toJsonValue(value)->toObject()).toJson(QJsonDocument::Compact);
}

// False both when the decode fails and when it gives a different value; the test of back comes
// first so that a failed result is not dereferenced. Encoding is taken for granted: its result is
// dereferenced without a look, so only pass values that can be encoded.
template <typename T>
bool roundTrips(const T &value)
{
    auto back = json::fromJsonValue<T>(*json::toJsonValue(value));
    return back && *back == value;
}

// A filled strict record by name, as JSON, and whether a JSON object decodes as it.
QJsonObject filledObject(const QString &record)
{
    // Names are tried in turn and the last return takes whatever is left. That is how
    // "interaction" is served without a branch of its own, and it also means that a misspelt name
    // quietly yields an interaction event.
    if (record == u"plan")
        return *json::toJsonObject(filledPlan());
    if (record == u"action")
        return *json::toJsonObject(filledRun().actions.constFirst());
    if (record == u"check")
        return *json::toJsonObject(filledCheck());
    if (record == u"contract")
        return *json::toJsonObject(filledContract());
    if (record == u"outcome")
        return *json::toJsonObject(filledOutcome());
    if (record == u"subtask")
        return *json::toJsonObject(filledSubtask());
    if (record == u"event")
        return *json::toJsonObject(filledRun().events.constFirst());
    if (record == u"artifact")
        return *json::toJsonObject(filledArtifact());
    if (record == u"manifest")
        return *json::toJsonObject(filledRun().manifest);
    if (record == u"timeline")
        return *json::toJsonObject(filledTimelineItem());
    if (record == u"indexEntry")
        return *json::toJsonObject(filledIndexEntry());
    if (record == u"index")
        return *json::toJsonObject(AIWorkflowArtifactReverseIndexStore{1, {filledIndexEntry()}});
    return *json::toJsonObject(filledInteractionEvent());
}

// Must know the same names as filledObject, with the same fallback at the end. If a branch is
// added to only one of the two, the filled object is decoded as the wrong record, and the first
// check in strictRecordsFailOnOneBadKey reports it.
bool decodesAs(const QString &record, const QJsonObject &object)
{
    if (record == u"plan")
        return json::fromJsonValue<AISupervisorActionPlan>(object).hasValue();
    if (record == u"action")
        return json::fromJsonValue<AIWorkflowActionRecord>(object).hasValue();
    if (record == u"check")
        return json::fromJsonValue<AISupervisorContractCheck>(object).hasValue();
    if (record == u"contract")
        return json::fromJsonValue<AIWorkflowActionContract>(object).hasValue();
    if (record == u"outcome")
        return json::fromJsonValue<AIWorkflowActionOutcome>(object).hasValue();
    if (record == u"subtask")
        return json::fromJsonValue<AIWorkflowSubtaskRecord>(object).hasValue();
    if (record == u"event")
        return json::fromJsonValue<AIWorkflowEvent>(object).hasValue();
    if (record == u"artifact")
        return json::fromJsonValue<AIWorkflowArtifact>(object).hasValue();
    if (record == u"manifest")
        return json::fromJsonValue<AIWorkflowRunManifest>(object).hasValue();
    if (record == u"timeline")
        return json::fromJsonValue<AIWorkflowTimelineItem>(object).hasValue();
    if (record == u"indexEntry")
        return json::fromJsonValue<AIWorkflowArtifactReverseIndexEntry>(object).hasValue();
    if (record == u"index")
        return json::fromJsonValue<AIWorkflowArtifactReverseIndexStore>(object).hasValue();
    return json::fromJsonValue<AIInteractionEvent>(object).hasValue();
}

// The rows of strictRecordsFailOnOneBadKey are generated from this list. A new strict record needs
// its name here, a branch in filledObject and in decodesAs, and its optional keys in
// optionalKeysOf.
const QStringList kStrictRecords{u"plan"_s,     u"action"_s,   u"check"_s,      u"contract"_s, u"outcome"_s,
                                 u"subtask"_s,  u"event"_s,    u"artifact"_s,   u"manifest"_s, u"timeline"_s,
                                 u"indexEntry"_s, u"index"_s,  u"interaction"_s};

// Lists the keys that may be absent or null without failing the decode. They get no "dropped" or
// "null" row, but still a "wrong type" row. A key that becomes optional and is not added here
// makes its two rows fail, because the record then decodes.
QStringList optionalKeysOf(const QString &record)
{
    if (record == u"plan" || record == u"action")
        return {u"actionContract"_s, u"actionExecution"_s};
    if (record == u"outcome")
        return {u"retryPolicy"_s, u"failureReview"_s};
    if (record == u"artifact")
        return {u"editingSessionID"_s, u"deAIQualityReport"_s};
    return {};
}

// A dispatched current run with an instruction (the runtime lines' target).
AIWorkflowRun dispatchedRun(const QString &id)
{
    // The caller picks the id, unlike in runStamped, so calling this twice with "A" gives two
    // versions of one stored run. The single action is needed by requestLines, which looks for the
    // outcome of a model request on the run's last action.
    AIWorkflowRun run;
    run.id = id;
    run.instruction = u"写第1章"_s;
    run.status = AIWorkflowRunStatus::dispatched;
    AIWorkflowActionRecord action;
    action.actionName = u"generateChapterDraft"_s;
    run.actions = {action};
    return run;
}

} // namespace

// The workflow run store and the interaction log, as far as the task center
// and the supervisor's reports write to them.
class TestWorkflowRunStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A run is lenient where the records inside it are strict: missing keys take defaults. The
    // clock is pinned because createdAt defaults to the present, shown to the minute, so 08:09:00
    // reads as 08:09.
    void anEmptyRunReadsWithItsDefaults()
    {
        Clock::Override clock(QDateTime::fromString(u"2025-05-01T08:09:00"_s, Qt::ISODate));
        auto store = json::fromJsonBytes<AIWorkflowRunStore>(R"({"runs": [{}, {"id": "", "status": null,
            "createdAt": "2024-01-01 00:00"}]})");
        QVERIFY(store);
        QCOMPARE(store->schemaVersion, 1);
        const AIWorkflowRun &fresh = store->runs[0];
        QCOMPARE(fresh.id.size(), 36);
        QCOMPARE(fresh.status, AIWorkflowRunStatus::idle);
        QCOMPARE(fresh.createdAt, u"2025-05-01 08:09"_s);
        QCOMPARE(fresh.updatedAt, fresh.createdAt);
        QCOMPARE(fresh.manifest.runID, fresh.id);
        QCOMPARE(fresh.manifest.reviewGate, defaultAIWorkflowReviewGate());
        // An id that is given but empty stays empty; only a missing one is replaced by a generated
        // 36-character id. updatedAt falls back to the run's own createdAt and not to the clock,
        // hence 2024 here although the clock says 2025.
        const AIWorkflowRun &given = store->runs[1];
        QVERIFY(given.id.isEmpty());
        QCOMPARE(given.updatedAt, u"2024-01-01 00:00"_s);
    }

    void strictRecordsInsideFailTheWholeStore_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Enumerations are stored as display texts, such as 待命 for idle, so the C++ name of the
        // case is an unknown value and not a default.
        QTest::newRow("status as its case name") << QByteArray(R"({"runs": [{"status": "idle"}]})");
        // This manifest has 17 of the 18 keys that a full one is written with, so the missing
        // reviewGate is the only reason for the failure.
        QTest::newRow("manifest without reviewGate") << QByteArray(
            R"({"runs": [{"manifest": {"schemaVersion": 1, "runID": "", "status": "待命", "instructionDigest": "",
               "routerSource": "", "actionName": "", "actionTitle": "", "scope": "只聊天", "phase": "已计划",
               "readBoundary": "", "writeBoundary": "", "inputRequirements": [], "outputValidators": [],
               "artifacts": [], "taskCenterIDs": [], "riskFlags": [], "generatedAt": ""}}]})");
        // actionContract and actionExecution are missing as well, but those two are optional; it
        // is the absent summary that must sink the store.
        QTest::newRow("an action without summary") << QByteArray(
            R"({"runs": [{"actions": [{"id": "A", "title": "", "actionName": "", "mode": "问", "scope": "只聊天",
               "status": "待命", "expectedOutputs": [], "contractChecks": [], "updatedAt": ""}]}]})");
    }

    void strictRecordsInsideFailTheWholeStore()
    {
        QFETCH(QByteArray, json);
        // The fetched column is also called json. That does not hide the namespace, because a name
        // in front of two colons is looked up among namespaces and types only, not among
        // variables.
        QVERIFY(!json::fromJsonBytes<AIWorkflowRunStore>(json));
    }

    // Covers three rules of a save: the order of the runs, replacement by id, and the limit of 120
    // runs. The flush after a save also matters for the status text, which is compared once the
    // write is over.
    void savingFilesRunsNewestFirst()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        const AIWorkflowRun first = runStamped(u"2025-01-01 10:00"_s);
        runs.saveAIWorkflowRuns(first);
        BackgroundWriter::flushAll();
        AIWorkflowRun second = runStamped(u"2025-01-01 10:00"_s); // the same minute: the new one goes first
        runs.saveAIWorkflowRuns(second);
        BackgroundWriter::flushAll();
        QCOMPARE(runs.aiWorkflowRuns().runs[0].id, second.id);
        // Same id, new instruction: the save has to replace the stored run, so the count stays at
        // two.
        second.instruction = u"改过"_s;
        runs.saveAIWorkflowRuns(second);
        BackgroundWriter::flushAll();
        QCOMPARE(runs.aiWorkflowRuns().runs.size(), 2);
        QCOMPARE(runs.aiWorkflowStatus(), u"已保存 AI Workflow：待命"_s);

        // Adds 121 runs a minute apart, from 10:00 to 12:00 on a day later than both earlier runs.
        // That makes 123 runs for 120 places, so exactly three must go: first, second and the run
        // of i = 0.
        const QDateTime start = QDateTime::fromString(u"2025-02-01T10:00:00"_s, Qt::ISODate);
        QString oldest;
        for (int i = 0; i < 121; ++i) {
            const AIWorkflowRun run = runStamped(displayTimestamp(start.addSecs(60 * i)));
            if (i == 0)
                oldest = run.id;
            runs.saveAIWorkflowRuns(run);
            BackgroundWriter::flushAll();
        }
        QCOMPARE(runs.aiWorkflowRuns().runs.size(), 120);
        for (const AIWorkflowRun &run : runs.aiWorkflowRuns().runs)
            QVERIFY(run.id != first.id && run.id != second.id && run.id != oldest);

        // The file reads back to the same store and current run.
        const AIWorkflowRunStore saved = runs.aiWorkflowRuns();
        // The comparison below proves something only if the file is really read again, so the
        // remembered load signature is emptied before the load.
        runs.aiWorkflowRunsLoadSignature.clear();
        runs.loadAIWorkflowRuns();
        QCOMPARE(runs.aiWorkflowRuns(), saved);
        QCOMPARE(runs.aiWorkflowRun(), saved.runs.constFirst());
        QCOMPARE(runs.aiWorkflowStatus(), u"已加载 120 条 AI Workflow"_s);
    }

    void theFileHoldsTheFormattedStoreAfterEverySave()
    {
        // A save re-encodes only the runs that changed; the file must still be
        // exactly what the one writer makes of the whole store.
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        // Compares raw bytes, so a difference in indentation or key order counts too. The store is
        // captured by reference and formatted anew at every call, which makes this usable after
        // any save.
        const auto fileHoldsTheStore = [&] {
            return vault.read(kRuns) == json::format(*json::toJsonValue(runs.aiWorkflowRuns()));
        };
        AIWorkflowRun filled = filledRun();
        AIWorkflowRun odd = runStamped(u"2025-01-01 10:06"_s);
        // Gathers what an encoder has to escape or could treat differently: a quote, a backslash,
        // a line break, a tab, a slash, a control character and a character outside the basic
        // plane, which UTF-16 holds as two units.
        odd.instruction = u"引号\"、反斜杠\\、换行\n、制表\t、斜杠 / 、\u0001 与 😀"_s;
        AIWorkflowRun bare = runStamped(u"2025-01-01 09:00"_s);
        for (const AIWorkflowRun &run : {filled, odd, bare}) {
            runs.saveAIWorkflowRuns(run);
            BackgroundWriter::flushAll();
            QVERIFY(fileHoldsTheStore());
        }

        // Only a text deep inside the execution changes, while the id and updatedAt stay as they
        // were. Text kept from the earlier save of this run must therefore be dropped because of
        // the content and not because of a newer stamp.
        filled.actions[0].actionExecution->subtasks[0].summary = u"改过的摘要"_s;
        runs.saveAIWorkflowRuns(filled);
        BackgroundWriter::flushAll();
        QVERIFY(fileHoldsTheStore());
        QVERIFY(vault.read(kRuns).contains("改过的摘要"));

        // A change made to a stored run outside a save is written by the next save.
        runs.aiWorkflowRuns.modify([](AIWorkflowRunStore &store) {
            // The last run is bare, as its stamp of 09:00 is the oldest, while the save that
            // follows passes odd. So the changed run is not the one being saved, and its new text
            // must reach the file all the same. Version 5 is above the version a save raises to,
            // so it should stay.
            store.runs.last().events.append(AIWorkflowEvent{});
            store.runs.last().instruction = u"另改"_s;
            store.schemaVersion = 5;
        });
        runs.saveAIWorkflowRuns(odd);
        BackgroundWriter::flushAll();
        QVERIFY(fileHoldsTheStore());
        QVERIFY(vault.read(kRuns).contains("另改"));

        // An empty store has no runs to join, an edge case when the file is pieced together from
        // separately encoded runs; it still has to match the ordinary writer byte for byte.
        runs.aiWorkflowRuns = AIWorkflowRunStore{};
        const Result<QByteArray> empty = runs.formattedAIWorkflowRunStore();
        QVERIFY(empty);
        QCOMPARE(*empty, json::format(*json::toJsonValue(AIWorkflowRunStore{})));
    }

    // Fills a run past its limits, then derives the manifest from the compacted run. Lists are cut
    // from the front, so the newest entries stay: of a0 to a12 only a0 goes, 90 events become 80
    // and 30 artifacts become 24.
    void compactionAndManifest()
    {
        AIWorkflowRun run;
        run.instruction = u"  写第3章\n"_s;
        run.status = AIWorkflowRunStatus::failed;
        for (int i = 0; i < 13; ++i) {
            AIWorkflowActionRecord action;
            action.actionName = u"a%1"_s.arg(i);
            run.actions.append(action);
        }
        AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(u"2025-01-01 10:00"_s);
        execution.taskCenterID = u"T1"_s;
        AIWorkflowActionOutcome outcome;
        // The blanks are deliberate. The id has to be trimmed before it is compared, or the
        // manifest would list T1 twice next to the subtask's T2.
        outcome.taskCenterID = u" T1 "_s;
        execution.outcomes = {outcome};
        AIWorkflowSubtaskRecord subtask;
        subtask.taskCenterID = u"T2"_s;
        execution.subtasks = {subtask};
        // Put on the last action because that one survives the cut to 12 and is the action the
        // manifest describes.
        run.actions.last().actionExecution = execution;
        for (int i = 0; i < 90; ++i)
            run.events.append(AIWorkflowEvent{});
        for (int i = 0; i < 30; ++i) {
            AIWorkflowArtifact artifact;
            artifact.kind = AIWorkflowArtifactKind::chapterDraft;
            artifact.status = AIWorkflowArtifactStatus::pendingReview;
            // Only the last artifact has a real title. The others are blank, so that one manifest
            // shows both forms of an artifact line: with the title as third part, and without it
            // or its separator.
            artifact.title = i == 29 ? u"第3章"_s : u"  "_s;
            run.artifacts.append(artifact);
        }
        const AIWorkflowRun compacted = compactedAIWorkflowRun(run);
        QCOMPARE(compacted.actions.size(), 12);
        QCOMPARE(compacted.actions.constFirst().actionName, u"a1"_s);
        QCOMPARE(compacted.events.size(), 80);
        QCOMPARE(compacted.artifacts.size(), 24);

        const AIWorkflowRunManifest manifest = derivedAIWorkflowManifest(compacted);
        // The digest of the untidy instruction equals that of the trimmed text, so outer blanks
        // and line breaks do not give a run another digest.
        QCOMPARE(manifest.instructionDigest, aiWorkflowInstructionDigest(AIWorkflowRun{.instruction = u"写第3章"_s}));
        QCOMPARE(manifest.instructionDigest.size(), 16);
        QCOMPARE(manifest.actionName, u"a12"_s);
        QCOMPARE(manifest.taskCenterIDs, QStringList({u"T1"_s, u"T2"_s}));
        QCOMPARE(manifest.writeBoundary, QString()); // the execution's rollback policy
        QCOMPARE(manifest.artifacts.constLast(), u"章节正文 · 待审 · 第3章"_s);
        QCOMPARE(manifest.artifacts.constFirst(), u"章节正文 · 待审"_s);
        QCOMPARE(manifest.reviewGate, u"已产生待审产物；必须由作者接受 / 拒绝后才能应用。"_s);
        // The list is compared in order. The flag for a missing outcome does not appear, since the
        // execution above has one; manifestRules shows the case where it does.
        QCOMPARE(manifest.riskFlags, QStringList({u"动作缺少显式合同"_s, u"存在待审产物"_s, u"需要失败复盘"_s}));

        // A run without actions gets the cautious default boundaries. An empty instruction gives
        // an empty digest, not the digest of an empty text, and a missing action raises no risk
        // flag.
        const AIWorkflowRunManifest bare = derivedAIWorkflowManifest(AIWorkflowRun{});
        QCOMPARE(bare.readBoundary, u"只读聊天；不授权读取选区、当前文件或全项目。"_s);
        QCOMPARE(bare.writeBoundary, u"未声明写入边界；默认不得直接写正文、Story Bible、Memory 或章节顺序。"_s);
        QVERIFY(bare.instructionDigest.isEmpty() && bare.riskFlags.isEmpty());
    }

    void subtaskIDsAndOutputs()
    {
        // Characters that do not belong in an id turn into one underscore apiece: the slash gives
        // one, the space and the hash sign give two in a row. Chinese characters stay.
        QCOMPARE(sanitizedAIWorkflowSubtaskID(u"章节/正文 #3"_s), u"章节_正文__3"_s);
        // Nothing but punctuation is left of this id, so it is replaced by a generated one of 36
        // characters.
        QCOMPARE(sanitizedAIWorkflowSubtaskID(u".-._"_s).size(), 36);
        QCOMPARE(sanitizedAIWorkflowSubtaskID(QString(130, u'a')), QString(120, u'a'));
        // Entries are trimmed and empty ones dropped. The two Chinese phrases that announce a
        // direct write are removed, while the lower-case English one passes, and no_direct_write
        // is added at the end.
        QCOMPARE(sanitizedAIWorkflowAllowedOutputs({u" candidate "_s, QString(), u"直接写正文并保存"_s,
                                                    u"写入 Story Bible"_s, u"write story bible"_s}),
                 QStringList({u"candidate"_s, u"write story bible"_s, u"no_direct_write"_s}));
        QCOMPARE(sanitizedAIWorkflowAllowedOutputs({}),
                 QStringList({u"candidate"_s, u"report"_s, u"validation_summary"_s, u"no_direct_write"_s}));
        QStringList eight;
        for (int i = 0; i < 8; ++i)
            eight.append(u"o%1"_s.arg(i));
        // With eight entries the list comes back unchanged: no_direct_write is not added as a
        // ninth.
        QCOMPARE(sanitizedAIWorkflowAllowedOutputs(eight), eight);
    }

    void retryPolicies()
    {
        AIWorkflowRun run;
        QCOMPARE(aiWorkflowRetryPolicy(run),
                 u"重试策略：优先修复输入、配置、网络或产物校验；再次由 AI Router 判断动作，不新增按钮路径。"_s);
        AIWorkflowActionRecord action;
        // The trailing blanks check that the action name is trimmed before the policy is chosen;
        // otherwise this run would get the general text that the run without actions gets above.
        action.actionName = u"editCurrentFile  "_s;
        run.actions.append(action);
        QCOMPARE(aiWorkflowRetryPolicy(run), u"重试策略：重新校验选区/文件基线；基线变化时重新生成提案。"_s);
    }

    // Records events 0 to 80, one more than the log holds, so event 0 drops out and event 1
    // becomes the first. Titles come back trimmed. The blank run id stays empty because this vault
    // has no saved run; theLogLoadsItsNewest80 shows the other case.
    void theInteractionLogKeepsTheNewest80()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        for (int i = 0; i < 81; ++i)
            runs.recordAIInteractionEvent(AIInteractionEventKind::running, u" 事件 %1 "_s.arg(i), {}, u"Test"_s,
                                          u"  "_s, {}, {});
        QCOMPARE(runs.aiInteractionKernel().recentEvents.size(), 80);
        QCOMPARE(runs.aiInteractionKernel().recentEvents.constFirst().title, u"事件 1"_s);
        QVERIFY(runs.aiInteractionKernel().recentEvents.constLast().workflowRunID.isEmpty());
        // No flush stands between the last recording and this read, unlike for the run store: the
        // log on disk is expected to match the memory already.
        auto stored = readJsonStore<AIInteractionKernelState>(vault.path(kKernel));
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value, runs.aiInteractionKernel());

        // A stored provider report survives a load and a save.
        QJsonObject file = QJsonDocument::fromJson(vault.read(kKernel)).object();
        // Version 0 is planted to see the load raise it to 1.
        file.insert(u"schemaVersion"_s, 0);
        ProviderCompatibilityReport report;
        report.preset = AIProviderPreset::custom;
        report.status = ProviderCompatibilityStatus::networkFailed;
        report.checks = {u"网络连接失败或服务不可达"_s};
        report.updatedAt = u"2025-05-01 12:00"_s;
        // Kept as JSON, so that the file can be compared with it after the next write, key by key
        // and not only through the decoder.
        const QJsonObject reportObject = json::toJsonValue(report)->toObject();
        file.insert(u"lastProviderReport"_s, reportObject);
        vault.write(kKernel, QJsonDocument(file).toJson());
        runs.loadAIInteractionKernel();
        QCOMPARE(runs.aiInteractionKernel().schemaVersion, 1);
        // The content of the event does not matter. It makes the topic write the log again, which
        // would lose the report if the load had not taken it over.
        runs.recordAIInteractionEvent(AIInteractionEventKind::applied, u"x"_s, {}, {}, {}, {}, {});
        QCOMPARE(runs.aiInteractionKernel().lastProviderReport, std::optional(report));
        QCOMPARE(QJsonDocument::fromJson(vault.read(kKernel)).object().value(u"lastProviderReport"_s).toObject(),
                 reportObject);
    }

    // The file is valid JSON but holds a status under its case name, so the strict decode fails.
    // The load must then leave an empty store and an idle supervisor plan, and the next save must
    // say that the old file was kept instead of simply replacing it.
    void anUnreadableStoreGivesAFreshRunAndIsKept()
    {
        VaultFixture vault;
        vault.write(kRuns, R"({"runs": [{"status": "idle"}]})");
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.loadAIWorkflowRuns();
        QVERIFY2(runs.aiWorkflowStatus().startsWith(u"AI Workflow 读取失败："_s), qPrintable(runs.aiWorkflowStatus()));
        QVERIFY(runs.aiWorkflowRuns().runs.isEmpty());
        QCOMPARE(vault.model().chat().aiSupervisorPlan().status, AISupervisorPlanStatus::idle);
        runs.saveAIWorkflowRuns(runStamped(u"2025-01-01 10:00"_s));
        BackgroundWriter::flushAll();
        QVERIFY2(runs.aiWorkflowStatus().contains(u"已保留无法读取的原文件"_s), qPrintable(runs.aiWorkflowStatus()));
    }

    // Every record written fully filled reads back equal; keys are the field
    // names, and an absent optional is not written.
    void everyRecordRoundTrips()
    {
        QVERIFY(roundTrips(filledPlan()));
        QVERIFY(roundTrips(filledRun()));
        // Version 5 has to survive as it is, so encoding and decoding leave the version alone;
        // raising it belongs to the save.
        QVERIFY(roundTrips(AIWorkflowRunStore{5, {filledRun()}}));
        QVERIFY(roundTrips(filledIndexEntry()));
        QVERIFY(roundTrips(AIWorkflowArtifactReverseIndexStore{1, {filledIndexEntry()}}));
        QVERIFY(roundTrips(filledTimelineItem()));
        QVERIFY(roundTrips(filledAutoContextItem()));
        QVERIFY(roundTrips(AIInteractionKernelState{1, {filledInteractionEvent()}, std::nullopt}));

        QStringList planKeys = json::toJsonObject(filledPlan())->keys();
        QStringList expected{u"title"_s,          u"summary"_s,        u"mode"_s,           u"scope"_s,
                             u"actionName"_s,     u"source"_s,         u"status"_s,         u"expectedOutputs"_s,
                             u"contractChecks"_s, u"actionContract"_s, u"actionExecution"_s, u"createdAt"_s};
        // Both lists are sorted, so the check is about which keys exist and not about the order in
        // which they are written.
        planKeys.sort();
        expected.sort();
        QCOMPARE(planKeys, expected); // "steps" is not stored
        AISupervisorActionPlan withSteps = AISupervisorActionPlan::empty();
        withSteps.steps = {u"一"_s};
        const QJsonObject empty = *json::toJsonObject(withSteps);
        QVERIFY(!empty.contains(u"actionContract"_s) && !empty.contains(u"actionExecution"_s));
        // An empty list is written as an empty array and not left out. This matters because the
        // strict decoder refuses a plan whose expectedOutputs key is missing.
        QCOMPARE(empty.value(u"expectedOutputs"_s), QJsonValue(QJsonArray()));
        QCOMPARE(empty.value(u"status"_s), QJsonValue(u"待命"_s));
        QCOMPARE(json::toJsonObject(filledTimelineItem())->value(u"source"_s), QJsonValue(u"Run Manifest"_s));
        QCOMPARE(json::toJsonObject(filledAutoContextItem())->value(u"retrievalRoute"_s),
                 QJsonValue(u"System-2 图谱混合检索"_s));
        QCOMPARE(json::toJsonObject(filledAutoContextItem())->value(u"source"_s), QJsonValue(u"层级记忆"_s));
        const QJsonObject bareArtifact = *json::toJsonObject(AIWorkflowArtifact{});
        QVERIFY(!bareArtifact.contains(u"editingSessionID"_s) && !bareArtifact.contains(u"deAIQualityReport"_s));
        QCOMPARE(json::toJsonObject(filledRun().manifest)->size(), 18);

        // Extra keys are dropped and not written back.
        QJsonObject extra = filledObject(u"subtask"_s);
        extra.insert(u"extra"_s, 1);
        QCOMPARE(json::toJsonObject(*json::fromJsonValue<AIWorkflowSubtaskRecord>(extra))->contains(u"extra"_s),
                 false);
    }

    // Shows where a missing key is harmless. Only absent or null values fall back to a default
    // here; a value that is present but unknown, such as the route under its case name, still
    // fails the decode.
    void emptyObjectsReadWithTheirDefaults()
    {
        Clock::Override clock(QDateTime::fromString(u"2025-05-01T08:09:00"_s, Qt::ISODate));
        const auto item = json::fromJsonBytes<AIAutoContextItem>("{}");
        QVERIFY(item);
        QCOMPARE(item->id.size(), 36);
        QCOMPARE(item->source, ProjectContextSearchSource::file);
        QCOMPARE(item->retrievalRoute, AIContextRetrievalRoute::localLexical);
        QCOMPARE(item->score, 0.0);
        QVERIFY(item->title.isEmpty() && item->matchedTerms.isEmpty());
        QVERIFY(!json::fromJsonBytes<AIAutoContextItem>(R"({"retrievalRoute": "localLexical"})"));

        const auto kernel = json::fromJsonBytes<AIInteractionKernelState>("{}");
        QVERIFY(kernel && kernel->schemaVersion == 1 && kernel->recentEvents.isEmpty() && !kernel->lastProviderReport);
        const auto store = json::fromJsonBytes<AIWorkflowRunStore>(R"({"runs": null})");
        QVERIFY(store && store->schemaVersion == 1 && store->runs.isEmpty());
        const auto execution = json::fromJsonBytes<AIWorkflowActionExecution>("{}");
        QVERIFY(execution);
        QCOMPARE(execution->phase, AIWorkflowExecutorPhase::planned);
        QCOMPARE(execution->startedAt, u"2025-05-01 08:09"_s);
        QVERIFY(!execution->validationChecks);
        // Two calls must give equal manifests, so the empty one may not hold a fresh id or
        // anything else that differs between calls.
        QCOMPARE(AIWorkflowRunManifest::empty(), AIWorkflowRunManifest::empty());
        // The function is called on the spot to build the input in one expression. A null optional
        // reads as unset and is then left out when written, so the null does not come back into
        // the file.
        const auto outcome = json::fromJsonValue<AIWorkflowActionOutcome>([] {
            QJsonObject object = filledObject(u"outcome"_s);
            object.insert(u"retryPolicy"_s, QJsonValue::Null);
            return object;
        }());
        QVERIFY(outcome && !outcome->retryPolicy);
        QVERIFY(!json::toJsonObject(*outcome)->contains(u"retryPolicy"_s));
    }

    // One bad key fails the strict record: dropped, null, the wrong type, or
    // an enumeration by its case name.
    void strictRecordsFailOnOneBadKey_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QJsonObject>("object");
        for (const QString &record : kStrictRecords) {
            const QJsonObject filled = filledObject(record);
            const QStringList optional = optionalKeysOf(record);
            for (const QString &key : filled.keys()) {
                QJsonObject wrongType = filled;
                // The value true serves as the wrong type for every key, which works as long as no
                // strict record has a boolean member. Such a member would accept it, and the row
                // would fail.
                wrongType.insert(key, true);
                QTest::addRow("%s.%s of the wrong type", qPrintable(record), qPrintable(key)) << record << wrongType;
                if (optional.contains(key))
                    continue;
                QJsonObject dropped = filled;
                dropped.remove(key);
                QTest::addRow("%s.%s dropped", qPrintable(record), qPrintable(key)) << record << dropped;
                QJsonObject null = filled;
                null.insert(key, QJsonValue::Null);
                QTest::addRow("%s.%s null", qPrintable(record), qPrintable(key)) << record << null;
            }
        }
        // Adds rows with one enumeration text replaced. Besides case names these are near misses:
        // a text with a trailing blank, a capitalised case name, or a display text the field does
        // not accept. Matching is therefore exact, with no trimming and no folding of case.
        const auto caseName = [](const QString &record, const QString &key, const QString &value) {
            QJsonObject object = filledObject(record);
            object.insert(key, value);
            QTest::addRow("%s.%s as %s", qPrintable(record), qPrintable(key), qPrintable(value)) << record << object;
        };
        caseName(u"plan"_s, u"status"_s, u"idle"_s);
        caseName(u"plan"_s, u"scope"_s, u"当前章 "_s);
        caseName(u"check"_s, u"status"_s, u"已阻止"_s);
        caseName(u"outcome"_s, u"status"_s, u"Failed"_s);
        caseName(u"subtask"_s, u"status"_s, u"planned"_s);
        caseName(u"artifact"_s, u"status"_s, u"就绪"_s);
        caseName(u"event"_s, u"level"_s, u"info"_s);
        caseName(u"timeline"_s, u"source"_s, u"manifest"_s);
        caseName(u"indexEntry"_s, u"artifactKind"_s, u"memoryDelta"_s);
        caseName(u"interaction"_s, u"kind"_s, u"等待审阅"_s);
    }
    void strictRecordsFailOnOneBadKey()
    {
        QFETCH(QString, record);
        QFETCH(QJsonObject, object);
        // The untouched record has to decode first. Without this check, a fixture that never
        // decodes would let all the rows of its record pass for the wrong reason.
        QVERIFY(decodesAs(record, filledObject(record)));
        QVERIFY(!decodesAs(record, object));
    }

    // A plan is active when its status is not idle and its title or summary holds more than white
    // space. The ideographic space U+3000 counts as white space too, so a plan with only that and
    // line breaks is not active.
    void planActivity_data()
    {
        QTest::addColumn<AISupervisorPlanStatus>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("active");
        QTest::newRow("idle with a title") << AISupervisorPlanStatus::idle << u"改写"_s << u"改写"_s << false;
        QTest::newRow("routing, blank texts") << AISupervisorPlanStatus::routing << u" \n "_s << u"\u3000\n"_s << false;
        QTest::newRow("routing, a summary") << AISupervisorPlanStatus::routing << u"  "_s << u"改"_s << true;
        QTest::newRow("blocked, a title") << AISupervisorPlanStatus::blocked << u"改写"_s << QString() << true;
    }
    void planActivity()
    {
        QFETCH(AISupervisorPlanStatus, status);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(bool, active);
        AISupervisorActionPlan plan;
        plan.status = status;
        plan.title = title;
        plan.summary = summary;
        QCOMPARE(plan.isActive(), active);
    }

    void countTextsOfAutoContextItems()
    {
        // Three items keep their defaults, source file and route localLexical. The fourth changes
        // only its source, so the sources split into 3 and 1 while the single route counts all 4.
        QList<AIAutoContextItem> items(3);
        AIAutoContextItem graph;
        graph.source = ProjectContextSearchSource::storygraph;
        items.append(graph);
        QStringList sources = aiAutoContextSourceCountTexts(items);
        // Sorted before the comparison so that the test does not depend on the order of the
        // counts. The Latin S comes before the Chinese text by code unit.
        std::sort(sources.begin(), sources.end());
        QCOMPARE(sources.join(u" / "_s), u"Storygraph 1 / 文件 3"_s);
        QCOMPARE(aiAutoContextRouteCountTexts(items), QStringList{u"System-1 本地关键词 4"_s});
        QVERIFY(aiAutoContextSourceCountTexts({}).isEmpty());
    }

    // The incoming artifact equals the stored one apart from id, createdAt, status and summary,
    // and is merged into it: the stored id and creation time stay, the newer status and summary
    // win. The other one also has the id A1, yet becomes a second entry, so artifacts are matched
    // by their content, here the path, and not by id.
    void artifactsMerge()
    {
        AIWorkflowArtifact stored = filledArtifact();
        AIWorkflowArtifact incoming = stored;
        incoming.id = u"NEW"_s;
        incoming.createdAt = u"2025-02-01 00:00"_s;
        incoming.status = AIWorkflowArtifactStatus::skipped;
        incoming.summary = u"新摘要"_s;
        AIWorkflowArtifact other = stored;
        other.relativePath = u"out/书 .pdf"_s; // not the same path
        const QList<AIWorkflowArtifact> merged = mergeAIWorkflowArtifacts({stored}, {incoming, other});
        QCOMPARE(merged.size(), 2);
        QCOMPARE(merged[0].id, u"A1"_s);
        QCOMPARE(merged[0].createdAt, stored.createdAt);
        QCOMPARE(merged[0].status, AIWorkflowArtifactStatus::skipped);
        QCOMPARE(merged[0].summary, u"新摘要"_s);
        QCOMPARE(merged[1], other);

        // Thirty different titles give thirty separate artifacts, of which the newest 24 stay: 30
        // - 24 = 6, so number 6 comes first.
        QList<AIWorkflowArtifact> thirty;
        for (int i = 0; i < 30; ++i) {
            AIWorkflowArtifact artifact;
            artifact.title = u"产物 %1"_s.arg(i);
            thirty.append(artifact);
        }
        const QList<AIWorkflowArtifact> kept = mergeAIWorkflowArtifacts({}, thirty);
        QCOMPARE(kept.size(), 24);
        QCOMPARE(kept.constFirst().title, u"产物 6"_s);
    }

    void theSchemaVersionIsRaisedOnSave_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("written");
        // A save lifts an older version to 2 but never lowers a higher one, so a file marked 5
        // keeps its mark.
        QTest::newRow("1 becomes 2") << 1 << 2;
        QTest::newRow("5 stays") << 5 << 5;
    }
    void theSchemaVersionIsRaisedOnSave()
    {
        QFETCH(int, stored);
        QFETCH(int, written);
        VaultFixture vault;
        vault.write(kRuns, QJsonDocument(QJsonObject{{u"schemaVersion"_s, stored}, {u"runs"_s, QJsonArray()}}).toJson());
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.loadAIWorkflowRuns();
        // A store without runs is not an error. The topic still offers a current run, a fresh one
        // with a generated id that is not in the store.
        QCOMPARE(runs.aiWorkflowStatus(), u"暂无 AI Workflow 记录"_s);
        QCOMPARE(runs.aiWorkflowRun().id.size(), 36);
        runs.saveAIWorkflowRuns(runStamped(u"2025-01-01 10:00"_s));
        BackgroundWriter::flushAll();
        QCOMPARE(QJsonDocument::fromJson(vault.read(kRuns)).object().value(u"schemaVersion"_s).toInt(), written);
    }

    // Inside a save batch the runs change in memory at once and reach the
    // file once, when the outermost batch closes, each with its newest state.
    void aSaveBatchWritesTheStoreOnceWithTheNewestRuns()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.saveAIWorkflowRuns(dispatchedRun(u"A"_s));
        BackgroundWriter::flushAll();
        // The bytes on disk before the batch opens. The test compares them again while the outer
        // batch is still open, so an early write would show.
        const QByteArray before = vault.read(kRuns);
        {
            AIRunsTopic::SaveBatch outer(runs);
            AIWorkflowRun a = dispatchedRun(u"A"_s);
            a.instruction = u"写第2章"_s;
            runs.saveAIWorkflowRuns(a);
            // Flushing inside the batch pushes out whatever may have been queued. Without it, the
            // later comparison with the old bytes could pass merely because a write was still
            // waiting.
            BackgroundWriter::flushAll();
            {
                AIRunsTopic::SaveBatch inner(runs);
                runs.saveAIWorkflowRuns(dispatchedRun(u"B"_s));
                BackgroundWriter::flushAll();
                a.instruction = u"写第3章"_s;
                runs.saveAIWorkflowRuns(a);
                BackgroundWriter::flushAll();
            }
            // The inner batch is closed by now and the outer one is not. Memory already holds both
            // runs and the newest text, while the file must be unchanged: closing an inner batch
            // writes nothing.
            QCOMPARE(runs.findAIWorkflowRun(u"A"_s)->instruction, u"写第3章"_s);
            QCOMPARE(runs.aiWorkflowRuns().runs.size(), 2);
            QCOMPARE(vault.read(kRuns), before);
        }
        // No flush comes between the end of the outer batch and this read, so the write must be
        // visible as soon as that batch is destroyed.
        auto stored = readJsonStore<AIWorkflowRunStore>(vault.path(kRuns));
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value.runs.size(), 2);
        const auto a = std::find_if(stored.value.runs.cbegin(), stored.value.runs.cend(),
                                    [](const AIWorkflowRun &run) { return run.id == u"A"; });
        QVERIFY(a != stored.value.runs.cend());
        QCOMPARE(a->instruction, u"写第3章"_s);
    }

    // A store loaded while a batch is open (another vault's, or one changed
    // on disk) is not given the batch's copies when the batch closes.
    void aSaveBatchDoesNotPutItsCopiesIntoAStoreLoadedMeanwhile()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        {
            AIRunsTopic::SaveBatch batch(runs);
            runs.saveAIWorkflowRuns(dispatchedRun(u"B"_s));
            AIWorkflowRunStore other;
            other.runs.append(dispatchedRun(u"C"_s));
            // Writes the file past the topic, as if it had changed on disk, while the batch still
            // holds run B. The load that follows replaces the store in memory, so B can no longer
            // be found there.
            QVERIFY(writeJSONFile(other, vault.path(kRuns)).hasValue());
            runs.loadAIWorkflowRuns();
            QVERIFY(!runs.findAIWorkflowRun(u"B"_s));
        }
        // If the closing batch had queued a write, this brings it to the disk before the file is
        // read, so a wrongly added B could not slip past the check.
        BackgroundWriter::flushAll();
        auto stored = readJsonStore<AIWorkflowRunStore>(vault.path(kRuns));
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value.runs.size(), 1);
        QCOMPARE(stored.value.runs.constFirst().id, u"C"_s);
    }

    // A late report on an older run is filed in place: the current run stays.
    void anOlderRunSavedStaysOutOfTheCurrentRun()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        const AIWorkflowRun older = dispatchedRun(u"OLD"_s);
        runs.saveAIWorkflowRuns(older);
        BackgroundWriter::flushAll();
        runs.saveAIWorkflowRuns(dispatchedRun(u"NEW"_s));
        BackgroundWriter::flushAll();

        // The report names OLD although NEW was saved later and is the current run. The event has
        // to land on OLD, NEW has to stay current, and the store may not gain a third run.
        AIModelRuntimeRequestRecord record;
        record.workflowRunID = u"OLD"_s;
        record.status = AIModelRuntimeRequestStatus::completed;
        runs.recordAIModelRequestOnWorkflowRun(record);
        QCOMPARE(runs.aiWorkflowRun().id, u"NEW"_s);
        // The lookup trims the id, so blanks and a line break around OLD do no harm. The blank id
        // at the end of the test must find nothing.
        const std::optional<AIWorkflowRun> filed = runs.findAIWorkflowRun(u" OLD\n"_s);
        QVERIFY(filed);
        QVERIFY(std::any_of(filed->events.cbegin(), filed->events.cend(),
                            [](const AIWorkflowEvent &event) { return event.title == u"模型请求完成"; }));
        QCOMPARE(runs.aiWorkflowRuns().runs.size(), 2);
        QVERIFY(!runs.findAIWorkflowRun(u"  "_s));
    }

    // Loading applies the same limit as recording: of the events 0 to 199 the last 80 stay, so the
    // first one left is 120. The planted file has no schemaVersion key, which reads as 1.
    void theLogLoadsItsNewest80()
    {
        VaultFixture vault;
        QJsonArray events;
        for (int i = 0; i < 200; ++i) {
            AIInteractionEvent event = filledInteractionEvent();
            event.title = u"事件 %1"_s.arg(i);
            events.append(*json::toJsonValue(event));
        }
        vault.write(kKernel, QJsonDocument(QJsonObject{{u"recentEvents"_s, events}}).toJson());
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.loadAIInteractionKernel();
        QCOMPARE(runs.aiInteractionKernel().recentEvents.size(), 80);
        QCOMPARE(runs.aiInteractionKernel().recentEvents.constFirst().title, u"事件 120"_s);
        QCOMPARE(runs.aiInteractionKernel().schemaVersion, 1);

        // A blank run id means the active run.
        runs.saveAIWorkflowRuns(dispatchedRun(u"R1"_s));
        BackgroundWriter::flushAll();
        runs.recordAIInteractionEvent(AIInteractionEventKind::running, u"运行"_s, {}, u"Test"_s, u" \n"_s, {}, {});
        QCOMPARE(runs.aiInteractionKernel().recentEvents.constLast().workflowRunID, u"R1"_s);

        // A broken log loads empty without a word, and is kept at the next write.
        const QString status = runs.aiWorkflowStatus();
        vault.write(kKernel, "{ broken");
        runs.loadAIInteractionKernel();
        QVERIFY(runs.aiInteractionKernel().recentEvents.isEmpty());
        QCOMPARE(runs.aiWorkflowStatus(), status);
        runs.recordAIInteractionEvent(AIInteractionEventKind::running, u"运行"_s, {}, u"Test"_s, {}, {}, {});
        BackgroundWriter::flushAll();
        // The broken text must end up next to the log under a name with the suffix unreadable-,
        // followed by a part the test does not fix. Exactly one such file is expected after one
        // write.
        const QStringList kept = QDir(vault.path(u".norvelle"_s)).entryList({u"ai_interactions.json.unreadable-*"_s});
        QCOMPARE(kept.size(), 1);
    }

    void manifestRules_data()
    {
        // The number selects a case in the switch of the test function, so rows and cases have to
        // be kept in step. Shape 0 has no case of its own and leaves the run without an action.
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("writeBoundary");
        QTest::addColumn<QString>("reviewGate");
        QTest::addColumn<QStringList>("riskFlags");
        const QString undeclared = u"未声明写入边界；默认不得直接写正文、Story Bible、Memory 或章节顺序。"_s;
        QTest::newRow("no action") << 0 << undeclared << u"写入类动作必须先产生候选或差异；不得静默应用。"_s
                                   << QStringList();
        // The contract's tool policy is empty, and the boundary becomes empty too: a declared
        // contract wins over the text for undeclared boundaries even when it says nothing.
        QTest::newRow("read-only contract with an empty tool policy")
            << 1 << QString() << u"只读动作不改真源；如后续产生写入必须升级到待审提案。"_s << QStringList();
        // Without a contract the boundary comes from the execution's rollback policy. The
        // execution has started but has no outcome, which adds the second flag, and the failed run
        // adds the third.
        QTest::newRow("execution without contract, failed run")
            << 2 << u"回滚"_s << u"写入类动作必须先产生候选或差异；不得静默应用。"_s
            << QStringList{u"动作缺少显式合同"_s, u"尚未记录执行 outcome"_s, u"需要失败复盘"_s};
        // A pending artifact decides the review gate even though an applied one stands before it
        // in the list. The contract carries the canon-write risk, so that flag joins the one for
        // pending artifacts.
        QTest::newRow("canon write, pending and applied artifacts")
            << 3 << u"只写候选"_s << u"已产生待审产物；必须由作者接受 / 拒绝后才能应用。"_s
            << QStringList{u"存在待审产物"_s, u"Canon 写入风险"_s};
        // This action has neither contract nor execution. Only the missing contract is flagged; a
        // missing outcome is not, as nothing was started.
        QTest::newRow("applied artifact") << 4 << undeclared
                                          << u"已有作者确认后的应用记录；继续保留产物和任务链路。"_s
                                          << QStringList{u"动作缺少显式合同"_s};
    }
    void manifestRules()
    {
        QFETCH(int, shape);
        QFETCH(QString, writeBoundary);
        QFETCH(QString, reviewGate);
        QFETCH(QStringList, riskFlags);
        AIWorkflowRun run;
        AIWorkflowActionRecord action;
        AIWorkflowArtifact pending;
        pending.status = AIWorkflowArtifactStatus::pendingReview;
        AIWorkflowArtifact applied;
        applied.status = AIWorkflowArtifactStatus::applied;
        switch (shape) {
        case 1:
            action.actionContract = AIWorkflowActionContract{{}, {}, {}, AIWorkflowActionRiskLevel::readOnly, {}};
            run.actions = {action};
            break;
        case 2:
            action.actionExecution = AIWorkflowActionExecution::started(u"2025-01-01 10:00"_s);
            action.actionExecution->rollbackPolicy = u"回滚"_s;
            run.actions = {action};
            run.status = AIWorkflowRunStatus::failed;
            break;
        case 3:
            action.actionContract = filledContract();
            run.actions = {action};
            run.artifacts = {applied, pending};
            break;
        case 4:
            run.actions = {action};
            run.artifacts = {applied};
            break;
        default:
            break;
        }
        const AIWorkflowRunManifest manifest = derivedAIWorkflowManifest(run);
        QCOMPARE(manifest.writeBoundary, writeBoundary);
        QCOMPARE(manifest.reviewGate, reviewGate);
        QCOMPARE(manifest.riskFlags, riskFlags);
    }

    // Seconds are written without needless zeros: 90.0 becomes 90 and 12.5 keeps its fraction.
    // 29.9996 is rounded to 30 and not cut short. Without a time-out the whole part is left out
    // together with its separator.
    void budgetLineSeconds_data()
    {
        QTest::addColumn<AIModelRuntimePurpose>("purpose");
        QTest::addColumn<std::optional<double>>("timeout");
        QTest::addColumn<QString>("detail");
        using P = AIModelRuntimePurpose;
        QTest::newRow("90 s") << P::quickChat << std::optional(90.0) << u"quickChat · lane chat · 800 token · 超时 90 秒 · 说明"_s;
        QTest::newRow("12.5 s") << P::researchOCR << std::optional(12.5)
                                << u"researchOCR · lane chat · 800 token · 超时 12.5 秒 · 说明"_s;
        QTest::newRow("29.9996 s") << P::researchDigest << std::optional(29.9996)
                                   << u"researchDigest · lane retrieval · 800 token · 超时 30 秒 · 说明"_s;
        QTest::newRow("no time-out") << P::router << std::optional<double>() << u"router · lane chat · 800 token · 说明"_s;
    }
    void budgetLineSeconds()
    {
        QFETCH(AIModelRuntimePurpose, purpose);
        QFETCH(std::optional<double>, timeout);
        QFETCH(QString, detail);
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.saveAIWorkflowRuns(dispatchedRun(u"R1"_s));
        BackgroundWriter::flushAll();
        // The policy names no run, so the line is expected on the current one, the R1 saved just
        // before.
        runs.recordAIModelRuntimeBudget(AIModelRuntimePolicy{purpose, 800, timeout, u"说明"_s});
        const AIWorkflowEvent &event = runs.aiWorkflowRun().events.constLast();
        QCOMPARE(event.title, u"模型运行预算"_s);
        QCOMPARE(event.kind, AIWorkflowEventKind::runtime);
        QCOMPARE(event.detail, detail);
    }

    void requestLines_data()
    {
        using S = AIModelRuntimeRequestStatus;
        using L = AIWorkflowEventLevel;
        QTest::addColumn<AIModelRuntimeRequestStatus>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<AIWorkflowEventLevel>("level");
        QTest::addColumn<int>("outcome"); // -1: none, else the outcome status
        QTest::addColumn<bool>("hardCase");
        // The outcome column is a plain int so that -1 can stand for "no outcome", which the
        // enumeration has no value for; the real statuses are cast to int to match.
        const int none = -1;
        const int produced = int(AIWorkflowActionOutcomeStatus::producedArtifact);
        const int failed = int(AIWorkflowActionOutcomeStatus::failed);
        QTest::newRow("admitted") << S::admitted << u"模型请求已接纳"_s << L::info << none << false;
        QTest::newRow("queued") << S::queued << u"模型请求未执行"_s << L::warning << none << false;
        QTest::newRow("rejected") << S::rejected << u"模型请求已拒绝"_s << L::warning << none << false;
        QTest::newRow("cooling down") << S::coolingDown << u"模型请求未执行"_s << L::warning << none << false;
        QTest::newRow("expired") << S::expired << u"模型请求已过期"_s << L::warning << none << false;
        QTest::newRow("completed") << S::completed << u"模型请求完成"_s << L::info << produced << false;
        // A failed and a cancelled request both file a failed outcome, but only the real failure
        // is an error and is reported as a hard case. Requests that were admitted, queued,
        // rejected, cooling down or expired leave a line and no outcome.
        QTest::newRow("failed") << S::failed << u"模型请求失败"_s << L::error << failed << true;
        QTest::newRow("cancelled") << S::cancelled << u"模型请求已取消"_s << L::warning << failed << false;
    }
    void requestLines()
    {
        QFETCH(AIModelRuntimeRequestStatus, status);
        QFETCH(QString, title);
        QFETCH(AIWorkflowEventLevel, level);
        QFETCH(int, outcome);
        QFETCH(bool, hardCase);
        int hardCases = 0;
        // The observer is shared by the whole program and holds a reference to the local counter.
        // It is taken away right after the call under test and before the first check, because a
        // failing QVERIFY or QCOMPARE returns at once and would leave it pointing at a dead
        // variable.
        setMemoryHardCaseObserver([&hardCases](const MemoryHardCaseReport &report) {
            hardCases += report.kind == ProjectMemoryHardCaseKind::aiWorkflowFailure ? 1 : 0;
        });
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.saveAIWorkflowRuns(dispatchedRun(u"R1"_s));
        BackgroundWriter::flushAll();
        AIModelRuntimeRequestRecord record;
        record.title = u"AI 对话"_s;
        record.purpose = AIModelRuntimePurpose::quickChat;
        record.status = status;
        // The blanks around the id must be trimmed for the record to reach run R1.
        record.workflowRunID = u" R1 "_s;
        // Large and with a fraction, so that the line shows whether the number is printed in full
        // and not rounded or put in exponent form. The heartbeat count of 0 below must leave no
        // trace in the line at all.
        record.cooldownUntilEpoch = 1700000000.5;
        record.heartbeatCount = 0;
        record.reason = u"原因"_s;
        runs.recordAIModelRequestOnWorkflowRun(record);
        setMemoryHardCaseObserver({});

        const AIWorkflowRun &run = runs.aiWorkflowRun();
        // Chosen by its kind and not by its position, so the test does not fix where the line
        // stands among the run's events.
        const AIWorkflowEvent &line = *std::find_if(run.events.cbegin(), run.events.cend(), [](const AIWorkflowEvent &e) {
            return e.kind == AIWorkflowEventKind::runtime;
        });
        QCOMPARE(line.title, title);
        QCOMPARE(line.level, level);
        QVERIFY(line.detail.contains(u"冷却至 1700000000.5"_s));
        QVERIFY(!line.detail.contains(u"heartbeat"_s));
        const auto &execution = run.actions.constLast().actionExecution;
        // Without an outcome the action must not even get an execution, so a request that was only
        // admitted or turned away does not make the action look started.
        if (outcome < 0) {
            QVERIFY(!execution);
        } else {
            QVERIFY(execution);
            QCOMPARE(int(execution->outcomes.constLast().status), outcome);
        }
        QCOMPARE(hardCases, hardCase ? 1 : 0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWorkflowRunStore)
#include "tst_workflow_run_store.moc"
