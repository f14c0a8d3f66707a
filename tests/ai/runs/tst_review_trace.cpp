/*
 * Checks how a generated review is traced in the workflow run store. The usual path is that
 * review() builds a review, registerAIReviewArtifact() records it, recordAIReviewResolution()
 * closes or restores it, and storedRun() reads the run back from ai_workflows.json for comparison.
 * The current run in the runs topic is the shared state: registration either adds to it or
 * replaces it, so tests set it beforehand and take its id at the right moment. Other tests cover
 * the summary text, the path through prepareAIGenerationReview(), a failed save, and reviews that
 * must leave no run.
 */
#include <QJsonDocument>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowPresentation.h"
#include "ai/runs/AIWorkflowReview.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Hashing.h"
#include "app/Json.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kChapter = u"01_正文卷/第1章.md"_s;
// review() hashes this text as the baseline, so a test that wants the validation to pass writes
// exactly this text to the chapter.
const QString kText = u"林舟推开门，雨还在下。\n"_s;

// Builds a pending review with one selected variant. The kinds memory and selection change the
// fields that mark them; any other value, such as file, keeps the current-file settings. The
// target path is the chapter in all three cases.
AIGenerationReviewStore review(const QString &kind)
{
    AIGenerationReviewStore r;
    AIGeneratedVariant v;
    v.title = u"原始生成"_s;
    v.text = u"候选"_s;
    r.variants = {v};
    r.selectedVariantID = v.id;
    r.status = AIEditingSessionStatus::pending;
    r.targetKind = AIEditingTargetKind::currentFile;
    r.targetFilePath = kChapter;
    // Baseline for the comparison with the chapter on disk;
    // aBlockedRegistrationIsRecordedInOrder() makes the two differ.
    r.baseDocumentHash = Hashing::sha256Hex(kText);
    r.sourceAction = u"生成提案到审阅"_s;
    if (kind == u"memory") {
        r.sourceAction = u"抽取记忆增量"_s;
        r.sourceFilePath = kChapter;
    } else if (kind == u"selection") {
        EditorSelectionSnapshot s;
        s.relativePath = kChapter;
        s.length = 2;
        s.text = u"雨还"_s;
        r.selectionTarget = s;
        r.targetKind = AIEditingTargetKind::currentSelection;
    }
    return r;
}

// The run with `id` as it stands in ai_workflows.json.
AIWorkflowRun storedRun(VaultFixture &vault, const QString &id)
{
    const QByteArray bytes = readTestFile(ProjectVaultPaths(vault.root()).aiWorkflowsFile());
    const auto store = json::fromJsonValue<AIWorkflowRunStore>(QJsonDocument::fromJson(bytes).object());
    // A file that does not parse and an id that is not found both give a default run. That is why
    // tests compare run.id with the wanted id before they look at other fields.
    if (!store)
        return AIWorkflowRun{};
    for (const AIWorkflowRun &run : store->runs) {
        if (run.id == id)
            return run;
    }
    return AIWorkflowRun{};
}

QStringList eventTitles(const AIWorkflowRun &run)
{
    QStringList titles;
    for (const AIWorkflowEvent &event : run.events)
        titles.append(event.title);
    return titles;
}

// Returns a reference into run, so the run must be a named object that outlives it. The run needs
// at least one action, and its last action an execution.
const AIWorkflowActionExecution &lastExecution(const AIWorkflowRun &run)
{
    return *run.actions.constLast().actionExecution;
}

// Makes the run that is current before a review is registered. Status and instruction are
// parameters because they decide whether registration reuses the run.
AIWorkflowRun currentRun(AIWorkflowRunStatus status, const QString &instruction)
{
    AIWorkflowRun run;
    run.instruction = instruction;
    run.status = status;
    AIWorkflowActionRecord action;
    action.actionName = u"chat"_s;
    action.title = u"回答"_s;
    run.actions = {action};
    return run;
}

} // namespace

class TestReviewTrace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { qputenv("TZ", "Asia/Shanghai"); }

    void aReviewWithoutARunningInstructionGetsALocalRun_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("actionTitle");
        QTest::addColumn<QString>("artifactTitle");
        QTest::addColumn<QString>("risk");
        // Three starting points from which the current run is not reused: none set up, one that
        // has an instruction but is idle, and one that is dispatched but whose instruction is
        // white space. Crossed with the three kinds this gives nine rows.
        for (const QString &current : {u"none"_s, u"idle"_s, u"blank"_s}) {
            const QByteArray c = current.toUtf8();
            QTest::addRow("%s file", c.constData())
                << current << u"file"_s << u"editCurrentFile"_s << u"生成当前文件提案"_s << u"文件修改提案"_s
                << u"提案写入"_s;
            QTest::addRow("%s memory", c.constData())
                << current << u"memory"_s << u"extractChapterMemory"_s << u"抽取当前章记忆增量"_s
                << u"Memory Delta 提案"_s << u"Canon 写入"_s;
            QTest::addRow("%s selection", c.constData())
                << current << u"selection"_s << u"editSelection"_s << u"生成选区修改提案"_s << u"选区修改提案"_s
                << u"提案写入"_s;
        }
    }
    void aReviewWithoutARunningInstructionGetsALocalRun()
    {
        QFETCH(QString, current);
        QFETCH(QString, kind);
        QFETCH(QString, actionName);
        QFETCH(QString, actionTitle);
        QFETCH(QString, artifactTitle);
        QFETCH(QString, risk);
        VaultFixture vault;
        vault.writeText(kChapter, kText);
        AIRunsTopic &runs = vault.model().aiRuns();
        if (current == u"idle")
            runs.aiWorkflowRun = currentRun(AIWorkflowRunStatus::idle, u"旧指令"_s);
        else if (current == u"blank")
            runs.aiWorkflowRun = currentRun(AIWorkflowRunStatus::dispatched, u" \n"_s);
        const QString previous = runs.aiWorkflowRun().id;

        const AIGenerationReviewStore r = review(kind);
        registerAIReviewArtifact(vault.model(), r);
        const QString id = runs.aiWorkflowRun().id;
        QVERIFY(id != previous);
        const AIWorkflowRun run = storedRun(vault, id);
        QCOMPARE(run.id, id);
        QCOMPARE(run.routerSource, u"本地工作流"_s);
        // With no user instruction to take over, the new run uses the review's source action as
        // its instruction.
        QCOMPARE(run.instruction, r.sourceAction);
        QCOMPARE(run.status, AIWorkflowRunStatus::dispatched);
        QCOMPARE(run.actions.size(), 1);
        QCOMPARE(run.actions.first().actionName, actionName);
        QCOMPARE(run.actions.first().title, actionTitle);
        QCOMPARE(rawValue(run.actions.first().actionContract->riskLevel), risk);
        // Of the three kinds, memory alone runs in agent mode; it is also the one with the risk
        // Canon 写入.
        QCOMPARE(run.actions.first().mode, kind == u"memory" ? AISupervisorMode::agent : AISupervisorMode::edit);
        QCOMPARE(run.artifacts.size(), 1);
        QCOMPARE(run.artifacts.first().title, artifactTitle);
        QCOMPARE(run.artifacts.first().status, AIWorkflowArtifactStatus::pendingReview);
        QCOMPARE(run.artifacts.first().relativePath, kChapter);
        // The artifact's entry into the diff and its hard check are the last two events, in that
        // order.
        QCOMPARE(eventTitles(run).mid(eventTitles(run).size() - 2),
                 (QStringList{u"产物进入提案差异"_s, u"产物硬校验"_s}));
        const AIWorkflowActionExecution &execution = lastExecution(run);
        QCOMPARE(execution.phase, AIWorkflowExecutorPhase::validating);
        // A review that passes leaves two outcomes, the artifact produced and then the wait for
        // the author; the blocked one in the later test leaves a single failed outcome.
        QCOMPARE(execution.outcomes.size(), 2);
        QCOMPARE(execution.outcomes.at(0).status, AIWorkflowActionOutcomeStatus::producedArtifact);
        QCOMPARE(execution.outcomes.at(1).status, AIWorkflowActionOutcomeStatus::waitingReview);
        QCOMPARE(execution.subtasks.size(), 1);
        QCOMPARE(execution.subtasks.first().id, u"review-"_s + execution.outcomes.first().artifactID);
        QCOMPARE(execution.subtasks.first().status, AIWorkflowSubtaskStatus::succeeded);
        QCOMPARE(execution.subtasks.first().allowedOutputs,
                 (QStringList{u"proposal"_s, u"validation_report"_s}));
        if (kind == u"memory")
            QCOMPARE(run.artifacts.first().boundary, u"接受前不会写入交接记录或本书记忆。"_s);
    }

    void aRunningRunIsReusedAndABlockedOneStaysBlocked_data()
    {
        // The enums travel as int because a QTest column type must be known to the meta-type
        // system; the test body casts them back.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expected");
        // Registration puts a completed or routing run back to dispatched, since a review is
        // waiting again, but leaves a blocked run blocked although the chapter matches the
        // review's baseline.
        QTest::newRow("completed") << int(AIWorkflowRunStatus::completed) << int(AIWorkflowRunStatus::dispatched);
        QTest::newRow("routing") << int(AIWorkflowRunStatus::routing) << int(AIWorkflowRunStatus::dispatched);
        QTest::newRow("blocked") << int(AIWorkflowRunStatus::blocked) << int(AIWorkflowRunStatus::blocked);
    }
    void aRunningRunIsReusedAndABlockedOneStaysBlocked()
    {
        QFETCH(int, status);
        QFETCH(int, expected);
        VaultFixture vault;
        vault.writeText(kChapter, kText);
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.aiWorkflowRun = currentRun(AIWorkflowRunStatus(status), u"改写第1章"_s);
        const QString id = runs.aiWorkflowRun().id;
        registerAIReviewArtifact(vault.model(), review(u"file"_s));
        const AIWorkflowRun run = storedRun(vault, id);
        QCOMPARE(run.id, id);
        QCOMPARE(int(run.status), expected);
        QCOMPARE(run.instruction, u"改写第1章"_s);
        QCOMPARE(run.artifacts.size(), 1);
    }

    void aBlockedRegistrationIsRecordedInOrder()
    {
        VaultFixture vault;
        // The text on disk no longer matches the hash in the review, so the baseline check fails
        // and the registration is blocked.
        vault.writeText(kChapter, u"生成后又改过的正文\n"_s);
        AIRunsTopic &runs = vault.model().aiRuns();
        registerAIReviewArtifact(vault.model(), review(u"file"_s));
        const AIWorkflowRun run = storedRun(vault, runs.aiWorkflowRun().id);
        QCOMPARE(run.status, AIWorkflowRunStatus::blocked);
        QCOMPARE(run.artifacts.first().status, AIWorkflowArtifactStatus::skipped);
        QVERIFY(run.artifacts.first().summary.startsWith(u"产物校验已阻止：跳过\n"_s));
        const AIWorkflowActionExecution &execution = lastExecution(run);
        QCOMPARE(execution.outcomes.size(), 1);
        QCOMPARE(execution.outcomes.first().status, AIWorkflowActionOutcomeStatus::failed);
        QCOMPARE(execution.outcomes.first().title, u"产物校验已阻止"_s);
        QCOMPARE(execution.subtasks.first().status, AIWorkflowSubtaskStatus::failed);
        QVERIFY(execution.subtasks.first().summary.startsWith(u"产物硬校验阻止落地\n"_s));
        QCOMPARE(execution.phase, AIWorkflowExecutorPhase::blocked);
        // The baseline check is the last in the list, so a check added after it would break this
        // line.
        QCOMPARE(execution.validationChecks->constLast().title, u"基线一致性"_s);
        QCOMPARE(run.actions.constLast().status, AISupervisorPlanStatus::blocked);
        const AIWorkflowEvent &artifactEvent = run.events.at(run.events.size() - 2);
        QCOMPARE(artifactEvent.title, u"产物校验已阻止"_s);
        QCOMPARE(artifactEvent.kind, AIWorkflowEventKind::artifact);
        QCOMPARE(artifactEvent.level, AIWorkflowEventLevel::warning);
        QCOMPARE(run.events.constLast().title, u"产物硬校验"_s);
        QCOMPARE(run.events.constLast().kind, AIWorkflowEventKind::blocked);
        // The outcome's own events come before both.
        QVERIFY(eventTitles(run).indexOf(u"动作结果 · failed"_s) < run.events.size() - 2);
    }

    void resolutionsEndTheRunAndLogTheInteraction_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("interaction");
        QTest::addColumn<int>("runStatus");
        QTest::addColumn<QString>("statusLine");
        // Expected without outer blanks: the session below holds the same sentence with a space at
        // each end, so the status line must trim it. Among the rows, accept alone appends it.
        const QString policy = u"拒绝提案即可回滚；接受后保留最近应用记录和文件备份。"_s;
        // Rejecting completes the run just as accepting does; the difference shows in the artifact
        // status, the outcome and the interaction kind, where a rejection counts as failed.
        QTest::newRow("reject") << int(AIWorkflowArtifactStatus::skipped) << u"提案已拒绝"_s
                                << int(AIWorkflowActionOutcomeStatus::rejected) << int(AIInteractionEventKind::failed)
                                << int(AIWorkflowRunStatus::completed)
                                << u"编辑会话已拒绝，原文保持不变，目标：01_正文卷/第1章.md。"_s;
        QTest::newRow("accept") << int(AIWorkflowArtifactStatus::applied) << u"提案已应用"_s
                                << int(AIWorkflowActionOutcomeStatus::applied) << int(AIInteractionEventKind::applied)
                                << int(AIWorkflowRunStatus::completed)
                                << u"编辑会话已接受并应用，目标：01_正文卷/第1章.md；"_s + policy;
        // Restoring is not an ending: the artifact goes back to pending review and the run to
        // dispatched.
        QTest::newRow("restore") << int(AIWorkflowArtifactStatus::pendingReview) << u"提案已恢复到审阅"_s
                                 << int(AIWorkflowActionOutcomeStatus::waitingReview)
                                 << int(AIInteractionEventKind::waitingReview) << int(AIWorkflowRunStatus::dispatched)
                                 << u"编辑会话仍在提案差异中等待处理，目标：01_正文卷/第1章.md。"_s;
    }
    void resolutionsEndTheRunAndLogTheInteraction()
    {
        QFETCH(int, status);
        QFETCH(QString, title);
        QFETCH(int, outcome);
        QFETCH(int, interaction);
        QFETCH(int, runStatus);
        QFETCH(QString, statusLine);
        VaultFixture vault;
        vault.writeText(kChapter, kText);
        AIRunsTopic &runs = vault.model().aiRuns();
        AIGenerationReviewStore r = review(u"file"_s);
        AIEditingSession session;
        session.targetKind = AIEditingTargetKind::currentFile;
        session.rollbackPolicy = u" 拒绝提案即可回滚；接受后保留最近应用记录和文件备份。 "_s;
        r.editingSession = session;
        registerAIReviewArtifact(vault.model(), r);
        const QString id = runs.aiWorkflowRun().id;
        // The same review is passed to both calls, so the resolution meets the artifact already
        // registered and updates it; the artifact count stays at 1.
        recordAIReviewResolution(vault.model(), r, AIWorkflowArtifactStatus(status), title);

        const AIWorkflowRun run = storedRun(vault, id);
        QCOMPARE(int(run.status), runStatus);
        QCOMPARE(run.artifacts.size(), 1); // merged in place
        QCOMPARE(int(run.artifacts.first().status), status);
        QVERIFY(run.artifacts.first().summary.startsWith(title + u"："_s));
        const AIWorkflowActionExecution &execution = lastExecution(run);
        QCOMPARE(int(execution.outcomes.constLast().status), outcome);
        QCOMPARE(execution.outcomes.constLast().title, title);
        QCOMPARE(execution.statusLine, statusLine);
        QCOMPARE(execution.subtasks.constLast().role, u"提案差异处理"_s);
        QCOMPARE(execution.subtasks.constLast().status, status == int(AIWorkflowArtifactStatus::skipped)
                                                            ? AIWorkflowSubtaskStatus::skipped
                                                            : AIWorkflowSubtaskStatus::succeeded);
        QCOMPARE(run.events.constLast().title, title);
        const AIInteractionEvent logged = runs.aiInteractionKernel().recentEvents.constLast();
        QCOMPARE(int(logged.kind), interaction);
        QCOMPARE(logged.source, u"AIReviewResolution"_s);
        QCOMPARE(logged.workflowRunID, id);
        QCOMPARE(logged.artifactID, execution.outcomes.constLast().artifactID);
    }

    void theSummaryShowsTheBaselineByTwelveDigitsAndAnUnboundTarget()
    {
        AIGenerationReviewStore r = review(u"file"_s);
        const AIWorkflowArtifact artifact = makeAIReviewArtifact(r, AIWorkflowArtifactStatus::pendingReview, u"t"_s);
        const QString summary =
            aiReviewArtifactSummary(r, artifact, AIWorkflowArtifactStatus::pendingReview, u"等待提案差异确认"_s);
        // The first line is the title, then ： and the label of the status. One variant gives 1
        // 个版本, and the 64 hex digits of the SHA-256 are cut to the first 12.
        QCOMPARE(summary.split(u'\n'),
                 (QStringList{u"等待提案差异确认：待审"_s, u"目标：文件 · 01_正文卷/第1章.md"_s,
                              u"候选：原始生成 · 1 个版本"_s, u"基线："_s + Hashing::sha256Hex(kText).left(12),
                              u"写入边界：接受前不会覆盖文件。"_s}));
        // Blanks alone count as no target. The artifact was made while the path was still set, so
        // 未绑定目标 shows that the summary takes the target from the review and not from the artifact.
        r.targetFilePath = u"  "_s;
        r.baseDocumentHash.clear();
        AIWorkflowRun run;
        // The resolution is written to an action's execution, so the run needs an action; an empty
        // record is enough.
        run.actions = {AIWorkflowActionRecord{}};
        const QString unbound = aiReviewArtifactSummary(r, artifact, AIWorkflowArtifactStatus::skipped, u"提案已拒绝"_s);
        QVERIFY(unbound.contains(u"\n目标：文件 · 未绑定目标\n"_s));
        QVERIFY(unbound.contains(u"\n基线：未记录\n"_s));
        applyAIReviewResolutionToExecution(r, AIWorkflowArtifactStatus::skipped, run, u"t"_s);
        QCOMPARE(run.actions.first().actionExecution->statusLine, u"编辑会话已拒绝，原文保持不变，目标未绑定。"_s);
    }

    // The prompt box's proposal: prepared, registered with its task, and
    // shown on the run card the task detail shows.
    void aPreparedProposalIsTracedAndItsTaskLinked()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, kText));
        NORVELLETaskRecord task;
        task.id = u"T-1"_s;
        task.title = u"生成提案"_s;
        // The task has to be in the task center before the proposal is prepared, because the run's
        // id is written back to the task found by T-1.
        vault.model().taskCenter().taskCenter = NORVELLETaskCenterStore{1, {task}};
        AIGenerationReviewInput input;
        input.sourceAction = u"生成提案到审阅"_s;
        input.baseText = kText;
        input.output = u"林舟推开门。"_s;
        input.baseDocumentHash = Hashing::sha256Hex(kText);
        input.targetFilePath = kChapter;
        input.taskCenterID = u"T-1"_s;
        // No call to registerAIReviewArtifact() is needed here: preparing the review leads to the
        // registration, as the stored run below shows.
        vault.model().aiReview().prepareAIGenerationReview(input);

        // Taken by value, since the rejection further down changes the current run while this id
        // is still needed.
        const AIWorkflowRun run = vault.model().aiRuns().aiWorkflowRun();
        QCOMPARE(storedRun(vault, run.id).id, run.id);
        QCOMPARE(run.artifacts.first().status, AIWorkflowArtifactStatus::pendingReview);
        QCOMPARE(lastExecution(run).outcomes.first().taskCenterID, u"T-1"_s);
        // The link goes both ways: the outcome holds the task's id and the task holds the run's
        // id.
        QCOMPARE(vault.model().taskCenter().taskCenter().tasks.first().workflowRunID, run.id);
        const QStringList card = aiWorkflowRunCard(run).split(u'\n');
        QVERIFY(card.contains(u"写入状态：待审：文件修改提案 等待作者接受或拒绝，接受前不改真源。"_s));
        QVERIFY(card.contains(u"下一步：在「提案差异」里接受或拒绝；接受前正文和本书记忆不变。"_s));

        // Editing the file and then rejecting ends the same run.
        vault.model().aiReview().rejectAIReview();
        const AIWorkflowRun ended = storedRun(vault, run.id);
        QCOMPARE(ended.status, AIWorkflowRunStatus::completed);
        QCOMPARE(ended.artifacts.first().status, AIWorkflowArtifactStatus::skipped);
    }

    void aFailedStoreWriteKeepsTheTraceInMemory()
    {
        VaultFixture vault;
        vault.writeText(kChapter, kText);
        // A plain file in the place of the store folder makes the save fail, because
        // .norvelle/ai_workflows.json cannot be created beneath it.
        vault.write(u".norvelle"_s, "not a folder");
        registerAIReviewArtifact(vault.model(), review(u"file"_s));
        // Saving goes through the background writer, so the status is read after the flush, when
        // the failure has been reported.
        BackgroundWriter::flushAll();
        AIRunsTopic &runs = vault.model().aiRuns();
        QVERIFY2(runs.aiWorkflowStatus().startsWith(u"AI Workflow 保存失败："_s), qPrintable(runs.aiWorkflowStatus()));
        QCOMPARE(runs.aiWorkflowRun().artifacts.size(), 1);
        QCOMPARE(runs.aiWorkflowRuns().runs.first().id, runs.aiWorkflowRun().id);
    }

    void aReviewWithoutVariantsOrAlreadyResolvedIsNotRecorded()
    {
        VaultFixture vault;
        vault.writeText(kChapter, kText);
        AIGenerationReviewStore r = review(u"file"_s);
        r.status = AIEditingSessionStatus::applied;
        registerAIReviewArtifact(vault.model(), r);
        // Pending again, so that the empty variant list is the sole reason left for not recording
        // the review.
        r.status = AIEditingSessionStatus::pending;
        r.variants.clear();
        registerAIReviewArtifact(vault.model(), r);
        recordAIReviewResolution(vault.model(), r, AIWorkflowArtifactStatus::applied, u"提案已应用"_s);
        // One check serves the three calls above, as a run recorded by any of them would show up
        // in this list.
        QVERIFY(vault.model().aiRuns().aiWorkflowRuns().runs.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReviewTrace)
#include "tst_review_trace.moc"
