/*
 * Drives the registry of AI runs directly, with tokens made in the test and no model call, and
 * checks what Stop reaches and what it leaves alone. A test registers a token as a foreground or a
 * background run, then cancels, replaces or unregisters it and reads back the token, the request
 * record, the task and the status texts. Where those records matter, the fixture prepares the
 * request and begins the task first, because registering ties the task to a request that already
 * exists. The last test uses no registry: it gives isCancellationError an error and a token and
 * checks which of the two decides.
 */
#include <QTest>

#include "ai/gateway/GatewayError.h"
#include "ai/gateway/ModelClient.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "support/RuntimeFixture.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

namespace {

using P = AIModelRuntimePurpose;
using S = AIModelRuntimeRequestStatus;

// An id missing from the recent list reads as queued. The tests compare with cancelled or
// completed, so a lost record fails the comparison instead of dereferencing null.
S statusOf(RuntimeFixture &registry, const QString &id)
{
    const AIModelRuntimeRequestRecord *record = registry.recent(id);
    return record ? record->status : S::queued;
}

} // namespace

// The registry of running AI work, Stop, and the cancellation test.
class TestAITaskControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatCanBeStopped()
    {
        RuntimeFixture registry;
        AIRunsTopic &runs = registry.runs();
        QVERIFY(!runs.hasCancellableAIRequest());
        // A registered background run is not enough by itself: Stop goes by the active request id,
        // and none is set yet.
        runs.registerBackgroundAIRuntimeTask(CancellationToken(), u"OTHER"_s, QString());
        QVERIFY(!runs.hasCancellableAIRequest()); // not the active request
        // The blanks and the line break around R1 are deliberate. The id must still match the
        // plain R1 registered below, so it has to be compared trimmed.
        runs.aiModelRuntimeState.modify([](AIModelRuntimeState &state) { state.activeRequestID = u" R1 \n"_s; });
        QVERIFY(!runs.hasCancellableAIRequest());
        runs.registerBackgroundAIRuntimeTask(CancellationToken(), u"R1"_s, QString());
        QVERIFY(runs.hasCancellableAIRequest());

        // Ids of blanks are never stored.
        runs.registerBackgroundAIRuntimeTask(CancellationToken(), u" \u3000"_s, u"T9"_s);
        // The two entries are OTHER and R1. The third registration added nothing, and its task id
        // T9 got no reverse entry either, so no task points at a run without an id.
        QCOMPARE(runs.backgroundAIModelRuntimeTasksByRequestID.size(), 2);
        QVERIFY(!runs.backgroundAIModelRuntimeRequestIDsByTaskCenterID.contains(u"T9"_s));
        QVERIFY(!runs.backgroundAIModelRuntimeTasksByRequestID.contains(QString()));
    }

    void backgroundRunsAreFoundBothWays()
    {
        RuntimeFixture registry;
        AIRunsTopic &runs = registry.runs();
        const CancellationToken first;
        // Both ids are trimmed before they become keys, and the two id maps mirror each other: R1
        // leads to T1 and T1 back to R1.
        runs.registerBackgroundAIRuntimeTask(first, u" R1 "_s, u" T1 "_s);
        QCOMPARE(runs.backgroundAIModelRuntimeTaskCenterIDsByRequestID.value(u"R1"_s), u"T1"_s);
        QCOMPARE(runs.backgroundAIModelRuntimeRequestIDsByTaskCenterID.value(u"T1"_s), u"R1"_s);
        // A second run under the same request replaces the first, which is asked to stop.
        const CancellationToken second;
        runs.registerBackgroundAIRuntimeTask(second, u"R1"_s, u"T1"_s);
        QVERIFY(first.isCancelled());
        QVERIFY(!second.isCancelled());

        // The task id alone is enough, since it leads to the request id. All three maps have to be
        // emptied together, or a leftover entry would point at a run that is gone.
        runs.unregisterBackgroundAIRuntimeTask(QString(), u"T1"_s);
        QVERIFY(runs.backgroundAIModelRuntimeTasksByRequestID.isEmpty());
        QVERIFY(runs.backgroundAIModelRuntimeTaskCenterIDsByRequestID.isEmpty());
        QVERIFY(runs.backgroundAIModelRuntimeRequestIDsByTaskCenterID.isEmpty());
        QVERIFY(!second.isCancelled()); // unregistering does not cancel
        // With the entries gone neither id finds a run, so cancelling returns false and the second
        // token stays as it was.
        QVERIFY(!runs.cancelBackgroundAIRuntimeTask(u"R1"_s, QString(), u"停止"_s));
        QVERIFY(!runs.cancelBackgroundAIRuntimeTask(QString(), u"T1"_s, u"停止"_s));
    }

    void stopTheForegroundRun_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("withTask");
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("named, with its task") << u"AI 对话"_s << true << true << u"已停止：AI 对话"_s;
        // With no operation name the status text falls back to a general wording for the current
        // request. The task is still cancelled, as in the named row.
        QTest::newRow("unnamed") << QString() << true << true << u"已停止：当前 AI 请求"_s;
        QTest::newRow("without a task") << u"AI 对话"_s << false << true << u"已停止：AI 对话"_s;
        // A stop the writer did not ask for still cancels the token and the request, with the same
        // status text, but leaves the task running.
        QTest::newRow("not by the writer") << u"AI 对话"_s << true << false << u"已停止：AI 对话"_s;
    }
    void stopTheForegroundRun()
    {
        QFETCH(QString, operation);
        QFETCH(bool, withTask);
        QFETCH(bool, userInitiated);
        QFETCH(QString, statusText);
        RuntimeFixture registry;
        AIRunsTopic &runs = registry.runs();
        const QString id = registry.prepare(P::quickChat, u"AI 对话"_s);
        const QString task = registry.beginTask(u"AI 对话"_s);
        const CancellationToken run;
        // The task is begun in every row but handed over only when withTask is set. In the row
        // without it the registry knows of no task to cancel.
        runs.registerActiveAITask(run, operation, withTask ? std::optional(task) : std::nullopt, id);
        runs.isGenerating = true;
        // Registering writes the task id into the active request and adds a heartbeat checkpoint
        // to the task, so both records show the link before any answer arrives.
        if (withTask) {
            QCOMPARE(registry.runs().aiModelRuntimeState().activeRequests.constFirst().taskCenterID, task);
            QCOMPARE(registry.task(task).checkpoints.constLast().label, u"模型请求 heartbeat"_s);
            QVERIFY(registry.task(task).checkpoints.constLast().note.startsWith(u"任务已注册 · "_s));
        }
        QVERIFY(runs.hasCancellableAIRequest());

        // One call has to undo all the foreground state: the token, the generation flag, the
        // operation name, the task id and the active request. Anything left set would make the
        // registry look busy with a run that has stopped.
        runs.cancelActiveAIRequest(userInitiated);
        QVERIFY(run.isCancelled());
        QVERIFY(!runs.activeAIGenerationTask);
        QVERIFY(!runs.isGenerating());
        QCOMPARE(runs.activeAIOperationName, QString());
        QVERIFY(!runs.activeAITaskCenterID);
        QCOMPARE(statusOf(registry, id), S::cancelled);
        QCOMPARE(registry.vault.model().aiProvider().aiStatus(), u"AI 请求已取消"_s);
        QCOMPARE(registry.vault.model().shell().statusText(), statusText);
        // The task ends only when it was handed over and the writer asked. With true and true it
        // is cancelled; with false and true, or true and false, it still runs.
        const bool taskCancelled = withTask && userInitiated;
        QCOMPARE(registry.task(task).status,
                 taskCancelled ? NORVELLETaskStatus::cancelled : NORVELLETaskStatus::running);
        if (taskCancelled) {
            QCOMPARE(registry.task(task).summary, u"用户已停止生成，底层请求已取消。"_s);
            QCOMPARE(registry.vault.model().taskCenter().taskCenterStatus(), u"用户已停止生成，底层请求已取消。"_s);
        }
        QVERIFY(!runs.hasCancellableAIRequest());
    }

    void stopReachesTheBackgroundRunHoldingTheActiveRequest()
    {
        RuntimeFixture registry;
        AIRunsTopic &runs = registry.runs();
        // With nothing registered, Stop reports that there is nothing to cancel and does not fail.
        registry.runs().cancelActiveAIRequest(true);
        QCOMPARE(registry.vault.model().aiProvider().aiStatus(), u"当前没有可取消的 AI 请求"_s);

        const QString id = registry.prepare(P::researchDigest, u"资料总汇"_s);
        const QString task = registry.beginTask(u"资料总汇"_s);
        const CancellationToken run;
        // No foreground run is registered here. Stop finds this one because the prepared request
        // is the active one and its id is a key in the background map.
        runs.registerBackgroundAIRuntimeTask(run, id, task);
        runs.cancelActiveAIRequest(true);
        QVERIFY(run.isCancelled());
        QCOMPARE(statusOf(registry, id), S::cancelled);
        QCOMPARE(registry.task(task).status, NORVELLETaskStatus::cancelled);
        // The summary and the status text differ from those of a foreground stop, which shows that
        // Stop took the background path.
        QCOMPARE(registry.task(task).summary, u"用户已停止后台 AI 请求"_s);
        QCOMPARE(registry.vault.model().aiProvider().aiStatus(), u"AI 请求已取消"_s);
        QCOMPARE(registry.vault.model().shell().statusText(), u"已停止：后台 AI 请求"_s);
        QVERIFY(runs.backgroundAIModelRuntimeTasksByRequestID.isEmpty());
        QVERIFY(runs.backgroundAIModelRuntimeRequestIDsByTaskCenterID.isEmpty());
    }

    // A newer run takes the foreground while the older one still winds down:
    // the older run's end and Stop each touch only their own run.
    void aReplacedForegroundRunLeavesItsSuccessorAlone()
    {
        RuntimeFixture registry;
        AIRunsTopic &runs = registry.runs();
        const QString firstRequest = registry.prepare(P::quickProposal, u"生成提案"_s);
        const QString firstTask = registry.beginTask(u"生成提案"_s);
        const CancellationToken first;
        runs.registerActiveAITask(first, u"生成提案"_s, firstTask, firstRequest);
        // Its answer came; it is still writing the proposal when the writer starts another run.
        runs.finishAIModelRequest(firstRequest, S::completed, QString());
        // The second request can be prepared because the first is already completed, although the
        // first run still holds the foreground until the next registration.
        const QString secondRequest = registry.prepare(P::quickChat, u"AI 对话"_s);
        const QString secondTask = registry.beginTask(u"AI 对话"_s);
        const CancellationToken second;
        runs.registerActiveAITask(second, u"AI 对话"_s, secondTask, secondRequest);
        runs.isGenerating = true;
        // Taking over the foreground cancels the earlier token at once, so the older run learns
        // that it has been replaced.
        QVERIFY(first.isCancelled());
        QVERIFY(!second.isCancelled());

        // The first run's late end finds the channel no longer its own.
        QVERIFY(!runs.releaseForeground(first));
        QVERIFY(runs.holdsForeground(second));
        QVERIFY(runs.isGenerating());
        QCOMPARE(runs.activeAIModelRequestID, secondRequest);

        runs.cancelActiveAIRequest(true);
        QVERIFY(second.isCancelled());
        QCOMPARE(statusOf(registry, secondRequest), S::cancelled);
        // The first request completed before Stop, and its result stands. Its task still runs
        // because finishing a request does not close the task; that is left to the run's own end.
        QCOMPARE(statusOf(registry, firstRequest), S::completed);
        QCOMPARE(registry.task(secondTask).status, NORVELLETaskStatus::cancelled);
        QCOMPARE(registry.task(firstTask).status, NORVELLETaskStatus::running);
        QCOMPARE(registry.vault.model().shell().statusText(), u"已停止：AI 对话"_s);
    }

    void cancellationIsKnownByTheToken_data()
    {
        QTest::addColumn<int>("error"); // 0 cancellation, 1 time-out, 2 provider text
        QTest::addColumn<bool>("tokenCancelled");
        QTest::addColumn<bool>("cancellation");
        QTest::newRow("the call was cancelled") << 0 << true << true;
        // Once the token is cancelled the kind of error no longer matters: even a provider's HTTP
        // error counts as cancellation.
        QTest::newRow("any error after Stop") << 2 << true << true;
        QTest::newRow("our own time-out") << 1 << false << false;
        // The mirror case: the provider's text says CANCELLED, but the token is live, so this is
        // an ordinary failure. Matching on the text would hide it as a stop.
        QTest::newRow("a provider says canceled") << 2 << false << false;
    }
    void cancellationIsKnownByTheToken()
    {
        QFETCH(int, error);
        QFETCH(bool, tokenCancelled);
        QFETCH(bool, cancellation);
        // The rows pick from this array by index, so its order must follow the numbers given at
        // the error column.
        const GatewayError errors[] = {
            GatewayError(CancellationError{}),
            GatewayError(TransferError::timeout(TransferError::Limit::idle, 90)),
            GatewayError(AIError::httpError(499, u"Request CANCELLED by client"_s)),
        };
        CancellationToken run;
        if (tokenCancelled)
            run.cancel();
        QCOMPARE(isCancellationError(errors[error], run), cancellation);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAITaskControl)
#include "tst_ai_task_control.moc"
