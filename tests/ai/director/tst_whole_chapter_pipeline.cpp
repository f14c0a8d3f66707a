/*
 * Drives the whole-chapter pipeline against a scripted HTTP server and checks what it leaves in
 * the run, the task, the review, the history and the file. A test queues the answers in the order
 * of the calls, generation, rewrite, inspection, and the reply to the confirmation dialog, and
 * starts the pipeline after that. The start returns while the calls are still open, so the tests
 * wait on the event loop before they read results. A stalled answer holds one call open, which
 * gives a test room to stop the run, bring in another review or move the clock.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorPipelineRun.h"
#include "ai/director/DirectorRecovery.h"
#include "ai/director/WholeChapterPipeline.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(AIDirectorCheckpointKind)
Q_DECLARE_METATYPE(NORVELLETaskCheckpointStatus)

namespace {

using Kind = AIDirectorCheckpointKind;
using CP = NORVELLETaskCheckpointStatus;
const QString kKey = u"sk-pipeline-0123456789abcdef"_s;
const QString kChapter = u"01_正文卷/第2章_正文.md"_s;
const QString kBody = u"夜里的码头只剩一盏灯。"_s;

// Returns the content of the last message, where the tests expect the user's text. A body that is
// not valid JSON, or has no messages, gives an empty string.
QString sentUserText(const QByteArray &body)
{
    const QJsonArray messages = QJsonDocument::fromJson(body).object().value(u"messages"_s).toArray();
    return messages.isEmpty() ? QString() : messages.last().toObject().value(u"content"_s).toString();
}

// A stalled answer is held until the test calls releaseStalled(); the others arrive after 20 ms,
// so the caller gets back to its event loop before the result is there.
ScriptedHttpResponse answer(const QString &text, bool stall = false)
{
    ScriptedHttpResponse response = ScriptedHttpResponse::json(200, chatCompletionAnswer(text));
    response.stall = stall;
    response.delayMs = stall ? 0 : 20;
    return response;
}

// Provider, vault and app of one test, built anew each time so that no run, task or review carries
// over. Its accessors read the live stores on each call; they keep no copies.
struct Harness : ScriptedProvider {
    Harness()
        : ScriptedProvider(kKey)
    {}
    // The server has to listen before the document is opened; if it cannot, the vault is not
    // touched and the test stops at its first check.
    bool open() { return listen() && vault.openDocument(kChapter, kBody); }
    // Null while no run exists. The pointer leads into the runtime store, so it is fetched anew
    // after each step instead of being kept.
    const AIDirectorRuntimeRun *run() { return newestDirectorRun(app.aiRuns().aiDirectorRuntime()); }
    // Kind and status in stored order, the two things that tell the steps of a run apart. Without
    // a run the list is empty.
    QList<std::pair<Kind, CP>> checkpoints()
    {
        QList<std::pair<Kind, CP>> list;
        if (const AIDirectorRuntimeRun *r = run())
            for (const AIDirectorRuntimeCheckpoint &c : r->checkpoints)
                list.append({c.kind, c.status});
        return list;
    }
    // Also true before the pipeline has started, so waiting on it makes sense only after the
    // start.
    bool ended() { return !app.aiRuns().isGenerating(); }
    // Needs at least one task in the center: first() on an empty list is not allowed.
    const NORVELLETaskRecord &task() { return app.taskCenter().taskCenter().tasks.first(); }
};

} // namespace

// The pipeline on the open file: three calls, one pending proposal, the file untouched.
class TestWholeChapterPipeline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRunEndsAsAPendingProposal()
    {
        Harness h;
        QVERIFY(h.open());
        const QByteArray before = h.vault.read(kChapter);
        // 12,000 characters, 2,000 over what a prompt carries. The letter changes exactly at
        // 10,000, so a cut at any other place shows.
        const QString candidate = u"甲"_s.repeated(10000) + u"乙"_s.repeated(2000);
        const QString finalText = u"丙"_s.repeated(10000) + u"丁"_s.repeated(2000);
        h.server.enqueue(answer(candidate));
        h.server.enqueue(answer(finalText));
        h.server.enqueue(answer(u"## AI 深审\n无硬伤"_s));
        // The writer's own prompt is set beforehand to show what becomes of it: a finished run
        // replaces it with the inspection text, a stopped one leaves it alone.
        h.app.shell().promptText = u"作者原来的指令"_s;
        // The dialog opens inside the call below, so its answer has to be ready first.
        h.vault.prompt().answerAlert(u"继续运行"_s);
        runWholeChapterPipeline(h.app);
        // Still generating right after the call: the pipeline has only sent its work off, and the
        // rest happens while the test waits.
        QVERIFY(h.app.aiRuns().isGenerating());
        QCOMPARE(h.app.aiProvider().aiStatus(), u"总管Agent运行中..."_s);
        QCOMPARE(h.task().kind, NORVELLETaskKind::aiDirector);
        QCOMPARE(h.task().retryAction, u"aiDirector"_s);
        QTRY_VERIFY_WITH_TIMEOUT(h.ended(), 20000);
        QCOMPARE(h.sent(), 3);

        // A step adds one entry when it starts and another when it ends, so the three calls give
        // six of the nine. The proposal review sits at index 7, which later checks rely on.
        const QList<std::pair<Kind, CP>> expected{
            {Kind::preflight, CP::completed},  {Kind::generation, CP::running},     {Kind::generation, CP::completed},
            {Kind::humanize, CP::running},     {Kind::humanize, CP::completed},     {Kind::inspection, CP::running},
            {Kind::inspection, CP::completed}, {Kind::proposalReview, CP::pending}, {Kind::chapterCommit, CP::skipped},
        };
        QCOMPARE(h.checkpoints(), expected);
        QCOMPARE(h.run()->status, AIDirectorRuntimeStatus::waitingReview);
        QCOMPARE(h.run()->targetFilePath, kChapter);

        // The de-AI and inspection prompts carry the first 10,000 characters.
        const QString deAIPrompt = sentUserText(h.server.requests().at(h.server.requests().size() - 2).body);
        // The heading must follow the 10,000th 甲 directly; a single 乙 between them would break the
        // match.
        QVERIFY(deAIPrompt.contains(u"甲"_s.repeated(10000) + u"\n\n### 用户写作风格记忆"_s));
        const QString inspectionPrompt = sentUserText(h.server.requests().last().body);
        QVERIFY(inspectionPrompt.contains(u"丙"_s.repeated(10000) + u"\n\n### 用户写作风格记忆"_s));

        const AIGenerationReviewStore &review = h.app.aiReview().aiReview();
        QVERIFY(review.isPending());
        // The limit holds for the prompts alone: the proposal carries all 12,000 characters of the
        // rewrite.
        QCOMPARE(review.variants.value(0).text, finalText);
        QCOMPARE(review.baseText, kBody);
        QCOMPARE(review.targetFilePath, kChapter);
        // The waiting step names the review session it waits for, which links the run to that one
        // proposal.
        QCOMPARE(h.run()->checkpoints.at(7).artifactID, review.editingSession->id);
        QCOMPARE(h.app.shell().promptText(), u"## AI 深审\n无硬伤"_s);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"总管Agent完成"_s);
        QCOMPARE(h.app.shell().statusText(), u"AI 总管完成，结果已进入提案差异"_s);
        QCOMPARE(h.task().status, NORVELLETaskStatus::succeeded);
        // One history entry for each finished call.
        QCOMPARE(h.app.history().promptHistory().size(), 3);
        QCOMPARE(h.vault.read(kChapter), before);
        QVERIFY(h.app.chat().agentLog().contains(u"检验Agent：已完成审校，最终文本进入提案差异"_s));

        // "继续" no longer waits for ever: the writer's decision ends the run.
        QVERIFY(h.app.aiReview().acceptAIReview());
        // The run is read again from the store, since accepting the review changed it. The waiting
        // step is closed in place, so it is still at index 7.
        QCOMPARE(h.run()->status, AIDirectorRuntimeStatus::completed);
        // Its waiting proposal review ends with it, and says how.
        QVERIFY(openDirectorSteps(*h.run()).isEmpty());
        QCOMPARE(h.run()->checkpoints.at(7).status, CP::completed);
        QCOMPARE(h.run()->checkpoints.at(7).summary, u"作者已接受提案差异中的最终候选。"_s);
    }

    void aRejectedProposalBlocksTheRun()
    {
        Harness h;
        QVERIFY(h.open());
        h.server.enqueue(answer(u"候选"_s));
        h.server.enqueue(answer(u"改写"_s));
        h.server.enqueue(answer(u"审校"_s));
        h.vault.prompt().answerAlert(u"继续运行"_s);
        runWholeChapterPipeline(h.app);
        QTRY_VERIFY_WITH_TIMEOUT(h.ended(), 20000);
        h.app.aiReview().rejectAIReview();
        // A rejection blocks the run instead of failing it: the work was done, and the run names a
        // next action for the writer.
        QCOMPARE(h.run()->status, AIDirectorRuntimeStatus::blocked);
        QVERIFY(!h.run()->nextSafeAction.isEmpty());
        QVERIFY(openDirectorSteps(*h.run()).isEmpty());
        // The review step says it was not accepted, not that it still waits.
        const AIDirectorRuntimeCheckpoint &review = h.run()->checkpoints.at(7);
        QCOMPARE(review.kind, Kind::proposalReview);
        QCOMPARE(review.status, CP::skipped);
        QCOMPARE(review.summary, u"作者未接受提案差异中的最终候选；目标文件未改动。"_s);
    }

    // A review that arrived while the inspection ran stays pending; the
    // final candidate waits in the run's commit step with the reason, and
    // with the full history kept it can be restored from there later.
    void aReviewThatArrivedMeanwhileStays_data()
    {
        QTest::addColumn<bool>("historyKept");
        QTest::newRow("outputs kept in the history") << true;
        QTest::newRow("privacy mode") << false;
    }
    void aReviewThatArrivedMeanwhileStays()
    {
        QFETCH(bool, historyKept);
        Harness h;
        QVERIFY(h.open());
        // Set before the start, so that it holds for all three calls of the run.
        h.app.preferences().preserveFullAIHistory = historyKept;
        h.server.enqueue(answer(u"候选"_s));
        h.server.enqueue(answer(u"最终改写"_s));
        // The inspection's answer is held back. Once three requests are out, the rewrite is done
        // and the run cannot yet have made its proposal, which is the moment the other review
        // needs.
        h.server.enqueue(answer(u"审校"_s, true));
        h.vault.prompt().answerAlert(u"继续运行"_s);
        runWholeChapterPipeline(h.app);
        QTRY_COMPARE_WITH_TIMEOUT(h.sent(), 3, 20000);

        AIReviewTopic &review = h.app.aiReview();
        // A review of the same chapter and the same base text, but from the chat, so it competes
        // for the one place a pending review has.
        AIGenerationReviewInput other;
        other.sourceAction = u"AI 对话回答"_s;
        other.baseText = kBody;
        other.output = u"作者在对话里要的改写。"_s;
        other.baseDocumentHash = Hashing::sha256Hex(kBody);
        other.targetFilePath = kChapter;
        review.prepareAIGenerationReview(other);
        // The id is kept because it proves that the same session is still there, not just one with
        // equal text.
        const QString otherSession = review.aiReview().editingSession->id;
        h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(h.ended(), 20000);

        QVERIFY(review.aiReview().isPending());
        QCOMPARE(review.aiReview().sourceAction, u"AI 对话回答"_s);
        QCOMPARE(review.aiReview().editingSession->id, otherSession);
        QCOMPARE(review.aiReview().variants.value(0).text, u"作者在对话里要的改写。"_s);
        // The reverse of the normal ending: the proposal review is skipped and the commit step is
        // the one left pending.
        const QList<std::pair<Kind, CP>> tail{
            {Kind::inspection, CP::completed}, {Kind::proposalReview, CP::skipped}, {Kind::chapterCommit, CP::pending}};
        QCOMPARE(h.checkpoints().mid(h.checkpoints().size() - 3), tail);
        const AIDirectorRuntimeCheckpoint &commit = h.run()->checkpoints.constLast();
        // The artifact id is built from the text, the first 12 hex digits of its SHA-256, so it
        // names this very candidate. The summary below counts the same text: 最终改写 has 4
        // characters.
        QCOMPARE(commit.artifactID, u"director-humanized-"_s + Hashing::sha256Hex(u"最终改写"_s).left(12));
        QCOMPARE(commit.summary,
                 u"已有待审提案（文件修改提案），AI 总管的最终候选（4 字符）未替换它，在本次运行中等待。"_s);
        // The hint points to the history only if the output was kept there; in privacy mode it
        // would send the writer to an entry without text.
        QCOMPARE(commit.recoveryHint.contains(u"“AI 总管/去 AI 化”恢复"_s), historyKept);
        QCOMPARE(h.run()->status, AIDirectorRuntimeStatus::blocked);
        QVERIFY(h.run()->nextSafeAction.startsWith(u"先处理当前待审提案；"_s));
        QCOMPARE(h.app.shell().statusText(), u"AI 总管完成：已有待审提案，最终候选未替换它"_s);
        // Task and run end differently: the calls all succeeded, so the task did too, while the
        // run is blocked by the other review.
        QCOMPARE(h.task().status, NORVELLETaskStatus::succeeded);
        QCOMPARE(h.app.shell().promptText(), u"审校"_s);
        QVERIFY(!h.app.aiRuns().activeAIGenerationTask);

        // The writer's decision on the other review leaves this run as it is.
        review.rejectAIReview();
        // The rejected session is not the one this run made, so the run must not take the decision
        // for its own.
        QCOMPARE(h.run()->status, AIDirectorRuntimeStatus::blocked);
        if (!historyKept)
            return;
        const QList<PromptHistoryEntry> entries = h.app.history().promptHistory();
        // The calls of a run leave separate entries, so the rewrite is found by its action and not
        // by its position.
        const auto rewrite = std::find_if(entries.cbegin(), entries.cend(), [](const PromptHistoryEntry &entry) {
            return entry.action == u"AI 总管/去 AI 化"_s;
        });
        QVERIFY(rewrite != entries.cend());
        // The other review was rejected above, which leaves room for the restored candidate to
        // become the pending one.
        h.app.history().restorePromptHistoryCandidate(*rewrite);
        QVERIFY(review.aiReview().isPending());
        QCOMPARE(review.aiReview().variants.value(0).text, u"最终改写"_s);
    }

    void aStopDuringTheRewrite()
    {
        Harness h;
        QVERIFY(h.open());
        h.server.enqueue(answer(u"候选"_s));
        h.server.enqueue(answer(u"迟到"_s, true));
        h.app.shell().promptText = u"作者原来的指令"_s;
        h.vault.prompt().answerAlert(u"继续运行"_s);
        runWholeChapterPipeline(h.app);
        // Two requests sent means the generation has finished and the rewrite is waiting for its
        // held answer, so the stop falls in the middle of the second call.
        QTRY_COMPARE_WITH_TIMEOUT(h.sent(), 2, 20000);
        h.app.aiRuns().cancelActiveAIRequest(true);
        QTRY_COMPARE(h.app.aiProvider().aiStatus(), u"总管Agent已取消"_s);
        // The late answer is let go after the stop; the run is cancelled by then and has to stay
        // so.
        h.server.releaseStalled();
        QCOMPARE(h.app.shell().statusText(), u"已停止 AI 总管"_s);
        // A stop ends in a recovery step marked skipped, a failure in one marked failed.
        QCOMPARE(h.checkpoints().last(), (std::pair{Kind::recovery, CP::skipped}));
        QCOMPARE(h.run()->status, AIDirectorRuntimeStatus::cancelled);
        // The de-AI step that was running ends with the stopped run.
        QVERIFY(openDirectorSteps(*h.run()).isEmpty());
        QCOMPARE(h.task().status, NORVELLETaskStatus::cancelled);
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        QCOMPARE(h.app.shell().promptText(), u"作者原来的指令"_s);
        // The finished generation is in the history; the stopped rewrite adds nothing.
        QCOMPARE(h.app.history().promptHistory().size(), 1);
        QVERIFY(!h.app.aiRuns().isGenerating());
    }

    // A failed call, and a blank rewrite that has nothing to review.
    void aFailure_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("network failure in the generation") << true;
        QTest::newRow("blank rewrite") << false;
    }
    void aFailure()
    {
        QFETCH(bool, network);
        Harness h;
        QVERIFY(h.open());
        // The two cases fail at different depths: an HTTP error in the first call, or a successful
        // second call whose text is only spaces. Either way the run ends before the next request
        // goes out, which the count at the end checks: 1 or 2.
        if (network) {
            h.server.enqueue(ScriptedHttpResponse::json(500, QByteArray(R"({"error":{"message":"boom"}})")));
        } else {
            h.server.enqueue(answer(u"候选"_s));
            h.server.enqueue(answer(u"  "_s));
        }
        h.vault.prompt().answerAlert(u"继续运行"_s);
        runWholeChapterPipeline(h.app);
        QTRY_VERIFY_WITH_TIMEOUT(h.ended(), 20000);
        QTRY_COMPARE(h.app.shell().statusText(), u"AI 总管失败"_s);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"总管Agent失败"_s);
        QCOMPARE(h.checkpoints().last(), (std::pair{Kind::recovery, CP::failed}));
        QCOMPARE(h.run()->status, AIDirectorRuntimeStatus::failed);
        QVERIFY(openDirectorSteps(*h.run()).isEmpty());
        QCOMPARE(h.task().status, NORVELLETaskStatus::failed);
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        // The error text takes the place of the prompt, and the agent log has to show the same
        // message.
        const QString message = h.app.shell().promptText();
        QVERIFY(!message.isEmpty());
        QVERIFY(h.app.chat().agentLog().contains(u"错误："_s + message));
        QCOMPARE(h.sent(), network ? 1 : 2);
    }

    // What the pipeline will not run on: nothing of it is created, no dialog.
    void aRefusedTarget_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        QTest::newRow("no open file") << u"none"_s << u"请先打开正文，或用编辑区章控 / 右侧 AI 输入生成正文候选"_s;
        QTest::newRow("rich text") << u"rich"_s << u"整章流水线只处理 Markdown、Typst 或纯文本文件"_s;
        QTest::newRow("outside the vault") << u"outside"_s << u"当前文件不在本书 Vault 内，AI 总管不会生成提案"_s;
        QTest::newRow("a pending review") << u"pending"_s << u"已有待审提案：请先接受或拒绝，再运行 AI 总管"_s;
        QTest::newRow("declined") << u"declined"_s << u"已取消整章流水线"_s;
    }
    void aRefusedTarget()
    {
        QFETCH(QString, setup);
        QFETCH(QString, status);
        Harness h;
        // The server alone is started here, not open(): each setup opens its own document, and the
        // "none" case opens nothing.
        QVERIFY(h.listen());
        QTemporaryDir elsewhere;
        if (setup == u"rich") {
            QVERIFY(h.vault.openDocument(u"notes/笔记.rtf"_s, u"富文本"_s));
        } else if (setup == u"outside") {
            const QString file = elsewhere.filePath(u"外部.md"_s);
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("# 外部\n");
            out.close();
            // The path lies inside the vault but the file it leads to does not, so the refusal
            // depends on following the link. The temporary folder lives to the end of the test and
            // keeps the link valid.
            QVERIFY(QFile::link(file, h.vault.path(u"外部.md"_s)));
            QVERIFY(h.app.editor().openFile(h.vault.path(u"外部.md"_s)));
        } else if (setup == u"pending") {
            QVERIFY(h.vault.openDocument(kChapter, kBody));
            h.vault.proposeForOpenDocument(u"新"_s);
        } else if (setup == u"declined") {
            QVERIFY(h.vault.openDocument(kChapter, kBody));
            h.vault.prompt().answerAlert(u"取消"_s);
        }
        // Counted before the start and compared after it, so tasks that a setup may have made do
        // not matter.
        const qsizetype tasks = h.app.taskCenter().taskCenter().tasks.size();
        runWholeChapterPipeline(h.app);
        QCOMPARE(h.app.shell().statusText(), status);
        QCOMPARE(h.app.taskCenter().taskCenter().tasks.size(), tasks);
        QVERIFY(h.app.aiRuns().aiDirectorRuntime().runs.isEmpty());
        QVERIFY(!h.app.aiRuns().isGenerating());
        QVERIFY(h.vault.prompt().allAnswersUsed());
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.sent(), 0);
    }

    // The three calls share one request: the second one's hard limit counts
    // the full limit from its own start.
    void eachCallRenewsTheHardLimit()
    {
        Harness h;
        QVERIFY(h.open());
        // Shared between the test and the clock's function, so writing the offset moves the app's
        // time at once.
        auto offset = std::make_shared<qint64>(0);
        const QDateTime base = QDateTime::currentDateTimeUtc();
        // The base is fixed, so this time stands still until the offset is changed. The override
        // is declared after the harness and therefore removed before it.
        Clock::Override clock([base, offset] { return base.addSecs(*offset); });
        h.server.enqueue(answer(u"候选"_s, true));
        h.server.enqueue(answer(u"改写"_s, true));
        h.vault.prompt().answerAlert(u"继续运行"_s);
        runWholeChapterPipeline(h.app);
        QTRY_COMPARE_WITH_TIMEOUT(h.sent(), 1, 20000);
        // Read anew at each use, because the value belongs to whatever request is active; with
        // none active it is 0.
        const auto hardLimit = [&h] {
            const AIModelRuntimeState &state = h.app.aiRuns().aiModelRuntimeState();
            return state.activeRequests.isEmpty() ? 0.0 : state.activeRequests.first().hardTimeoutSeconds;
        };
        const double first = hardLimit();
        // The limit must be well above the 2 seconds of tolerance used below, or half of it would
        // prove nothing.
        QVERIFY(first > 10);
        *offset = qint64(first / 2);
        h.server.releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(h.sent(), 2, 20000);
        // If the first limit is 600 seconds, the clock moves on by 300 and the second call must
        // show at least 600 + 300 - 2 = 898. A limit still counted from the first call would stay
        // at 600. The 2 seconds also absorb the fraction lost when the half is cut to whole
        // seconds.
        QVERIFY2(hardLimit() >= first + first / 2 - 2, qPrintable(QString::number(hardLimit())));
        // The second answer is still held, so the run is stopped and the answer let go before the
        // test waits for the end.
        h.app.aiRuns().cancelActiveAIRequest(true);
        h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(h.ended(), 20000);
    }

    // The workflow run the pipeline reports to locks its target: dispatched
    // with one, blocked at its "目标文件" check without.
    void theWorkflowRunLocksTheTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<AIWorkflowRunStatus>("status");
        QTest::addColumn<AISupervisorContractStatus>("targetCheck");
        QTest::addColumn<QString>("targetLabel");
        QTest::newRow("a target") << kChapter << AIWorkflowRunStatus::dispatched << AISupervisorContractStatus::pass
                                  << kChapter;
        // A target of spaces counts as no target, the same as an empty one.
        QTest::newRow("none") << u"  "_s << AIWorkflowRunStatus::blocked << AISupervisorContractStatus::blocked
                              << u"未绑定目标文件"_s;
    }

    void theWorkflowRunLocksTheTarget()
    {
        QFETCH(QString, target);
        QFETCH(AIWorkflowRunStatus, status);
        QFETCH(AISupervisorContractStatus, targetCheck);
        QFETCH(QString, targetLabel);
        Harness h;
        QVERIFY(h.open());
        const QString hash = Hashing::sha256Hex(kBody);
        // Called directly, without the pipeline, so no dialog opens and no answer has to be
        // queued.
        const QString id = createDirectorWorkflowRun(h.app, u"AI 总管流水线"_s, target, hash);
        const std::optional<AIWorkflowRun> run = h.app.aiRuns().findAIWorkflowRun(id);
        QVERIFY(run);
        QCOMPARE(run->status, status);
        QCOMPARE(run->routerSource, u"Director Runtime"_s);
        QCOMPARE(run->actions.size(), 1);
        const AIWorkflowActionRecord &action = run->actions.first();
        QCOMPARE(action.actionName, u"aiDirectorPipeline"_s);
        // The single action follows its run: blocked with it, or dispatched with it.
        QCOMPARE(action.status,
                 status == AIWorkflowRunStatus::blocked ? AISupervisorPlanStatus::blocked : AISupervisorPlanStatus::dispatched);
        QCOMPARE(action.contractChecks.size(), 3);
        QCOMPARE(action.contractChecks.at(1).title, u"目标文件"_s);
        QCOMPARE(action.contractChecks.at(1).status, targetCheck);
        QCOMPARE(action.contractChecks.at(1).detail, targetLabel);
        // The base hash is locked in both cases, so a missing target blocks the run through its
        // own check alone.
        QCOMPARE(action.contractChecks.at(2).detail, u"已锁定 baseDocumentHash："_s + hash.left(12));
        // Saved: read back from its store, the same.
        h.app.aiRuns().loadAIWorkflowRuns();
        // The earlier result is a copy, so it still holds the record from before the reload, and
        // the two are compared as a whole.
        QCOMPARE(h.app.aiRuns().findAIWorkflowRun(id), run);
    }

    // The task center's retry is a fresh run that asks again.
    void aRetryAsksAgain()
    {
        Harness h;
        QVERIFY(h.open());
        h.server.enqueue(ScriptedHttpResponse::json(500, QByteArray(R"({"error":{"message":"boom"}})")));
        h.vault.prompt().answerAlert(u"继续运行"_s);
        runWholeChapterPipeline(h.app);
        QTRY_COMPARE_WITH_TIMEOUT(h.task().status, NORVELLETaskStatus::failed, 20000);
        // A second answer for the retry's own dialog. Declining it gives a status text that
        // appears only if the question was really asked.
        h.vault.prompt().answerAlert(u"取消"_s);
        h.app.taskCenter().retryTask(h.task());
        QCOMPARE(h.app.shell().statusText(), u"已取消整章流水线"_s);
        // A declined retry creates no run, so the failed one is still the only one.
        QCOMPARE(h.app.aiRuns().aiDirectorRuntime().runs.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWholeChapterPipeline)
#include "tst_whole_chapter_pipeline.moc"
