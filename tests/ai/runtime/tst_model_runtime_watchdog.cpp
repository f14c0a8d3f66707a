/*
 * Tests how open AI requests end when nobody ends them: by hard timeout, by stall marking, by
 * expiry of refusals and by recovery after a restart, along with the JSON file that carries the
 * state between processes. RuntimeFixture supplies a clock that moves only through advance, and
 * prepare returns the id by which a test later looks the record up. The audit behind these checks
 * is reached from several sides: called directly, by a save, by an admission, by a heartbeat or by
 * the watchdog's timer. Saves go through BackgroundWriter, so tests that depend on a save's
 * outcome or on the file's content may have to flush or wait first.
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include "ai/gateway/ModelClient.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "support/RuntimeFixture.h"
#include "support/ScratchFileSystem.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using P = AIModelRuntimePurpose;
using S = AIModelRuntimeRequestStatus;
using H = AIModelRuntimeHealthStatus;

const QDateTime kStart = RuntimeFixture::start();
// Relative to the project root; the tests join it to the vault's path or to their own root.
const QString kStore = u".norvelle/ai_runtime.json"_s;

// A foreground run holding the channel with its request and task.
CancellationToken registerForeground(RuntimeFixture &runtime, const QString &requestID, const QString &taskID,
                                     const QString &name)
{
    CancellationToken token;
    // The token handed in and the one returned share their state, which is how a caller can later
    // see whether the runtime cancelled this run.
    runtime.runs().registerActiveAITask(token, name, taskID, requestID);
    // Registering the run and raising the flag are separate steps here; a test that expects the
    // foreground to be released checks both.
    runtime.runs().isGenerating = true;
    return token;
}

// Builds a record as it stands in the file. The status is stored as its Chinese label, not as the
// enum name, and fields left out fall to the decoder's defaults.
QJsonObject admittedRecord(const QString &id, const QString &taskID, const QString &reason)
{
    return QJsonObject{
        {u"id"_s, id},         {u"purpose"_s, u"quickChat"_s}, {u"title"_s, u"AI 对话"_s}, {u"status"_s, u"已接纳"_s},
        {u"reason"_s, reason}, {u"taskCenterID"_s, taskID}};
}

} // namespace

// The watchdog, the store and the restart recovery.
class TestModelRuntimeWatchdog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A quick chat still open after its 90 s releases the foreground at the next admission.
    void aHardTimeOutReleasesTheForeground()
    {
        RuntimeFixture runtime;
        const QString id = runtime.prepare(P::quickChat, u"AI 对话"_s);
        const QString task = runtime.beginTask(u"AI 对话"_s);
        const CancellationToken run = registerForeground(runtime, id, task, u"AI 对话"_s);
        // No review text, and a panel other than the review one: with these set, the timeout has
        // no reason to bring the review panel forward, which is checked at the end.
        runtime.vault.model().aiReview().aiReviewStatus = QString();
        runtime.vault.model().shell().rightPanelMode = RightPanelMode::tasks;

        // Exactly at the limit the request is still alive, because the comparison is strict. The
        // audit nevertheless returns true, since it has just marked the request as stalled.
        runtime.advance(90);
        QVERIFY(runtime.runs().auditAIModelRuntime(runtime.now)); // 90 s is not past the limit
        QCOMPARE(runtime.recent(id)->status, S::admitted);
        QCOMPARE(runtime.recent(id)->healthStatus, H::stalled); // silent for more than 40.5 s
        QVERIFY(runtime.recent(id)->reason.endsWith(u"Scheduler：超过 40 秒未收到 heartbeat，标记为疑似停滞。"_s));

        runtime.advance(1);
        // The new chat can be admitted because admission audits first: at 91 s the old request is
        // ended, and that frees the lane it would otherwise still fill.
        QVERIFY(runtime.runs().admitAIModelRequest(P::quickChat, u"再问"_s));
        const AIModelRuntimeRequestRecord *record = runtime.recent(id);
        QCOMPARE(record->status, S::failed);
        QCOMPARE(record->healthStatus, H::timedOut);
        QVERIFY(record->reason.endsWith(u"Scheduler：模型请求超过硬超时 90 秒，已释放前台通道；请重新发送。"_s));
        // Empty even though the second chat was admitted a moment ago: admission by itself adds no
        // active record, that comes with prepare.
        QVERIFY(runtime.state().activeRequests.isEmpty());
        QCOMPARE(runtime.state().activeRequestID, QString());
        // The ended request has to let go everywhere: the token is cancelled, the task handle and
        // request id are cleared, and the flag is lowered. If one of them stayed, the foreground
        // would still look taken.
        QVERIFY(run.isCancelled());
        QVERIFY(!runtime.runs().activeAIGenerationTask);
        QCOMPARE(runtime.runs().activeAIModelRequestID, QString());
        QVERIFY(!runtime.runs().isGenerating());
        QCOMPARE(runtime.vault.model().aiProvider().aiStatus(), u"AI 请求超时"_s);
        QCOMPARE(runtime.vault.model().shell().statusText(), u"AI 请求超时，已释放前台通道"_s);
        QCOMPARE(runtime.task(task).status, NORVELLETaskStatus::failed);
        QCOMPARE(runtime.task(task).error, u"AI 请求超时，已释放前台通道。"_s);
        QCOMPARE(runtime.task(task).summary, u"AI 对话超时"_s);
        // Nothing pointed at the review panel, so it stays where it was.
        QCOMPARE(runtime.vault.model().shell().rightPanelMode(), RightPanelMode::tasks);
        // The admission saved what its audit ended.
        QCOMPARE(readJsonStore<AIModelRuntimeState>(runtime.vault.path(kStore)).value.recent.constFirst().status,
                 S::failed);
    }

    // Counterpart of the test above: this time a review is in progress, so the timeout must also
    // reach the review panel.
    void aTimeOutDuringAReviewSaysSoInThePanel()
    {
        RuntimeFixture runtime;
        const QString id = runtime.prepare(P::quickProposal, u"生成提案"_s);
        // The empty task id shows that the release works for a run without a task centre entry.
        registerForeground(runtime, id, QString(), u"生成提案"_s);
        AIReviewTopic &review = runtime.vault.model().aiReview();
        // The open quick sheet is what ties this run to a review. The timeout closes it and shows
        // the review panel in its place.
        review.showingAIReviewQuickSheet = true;
        runtime.advance(121);
        // A save audits before it writes, so no separate audit call is needed to end the request.
        runtime.runs().saveAIModelRuntime();
        QCOMPARE(review.aiReviewStatus(),
                 u"本轮提案生成失败：AI 请求超时，已释放前台通道。可重试，或从运行记录恢复最近成功候选。"_s);
        QVERIFY(!review.showingAIReviewQuickSheet());
        QCOMPARE(runtime.vault.model().shell().rightPanelMode(), RightPanelMode::aiReview);
    }

    // The router's stall limit lies above its hard limit: it is never reported stalled.
    void theRouterEndsByItsHardLimit()
    {
        RuntimeFixture runtime;
        const QString id = runtime.prepare(P::router, u"意图判断"_s);
        runtime.advance(25);
        runtime.runs().saveAIModelRuntime();
        QCOMPARE(runtime.recent(id)->healthStatus, H::running);
        // Half a second is enough: 25 s is still within the limit, 25.5 s is past it. Elapsed time
        // is therefore not cut to whole seconds.
        runtime.advance(0.5);
        runtime.runs().saveAIModelRuntime();
        QCOMPARE(runtime.recent(id)->healthStatus, H::timedOut);
        QVERIFY(!runtime.recent(id)->reason.contains(u"疑似停滞"_s));
    }

    // The audit's return value tells whether it changed anything, which lets this test tell the
    // first stall marking from the repeats that must stay silent.
    void aSilentRequestIsMarkedStalledOnce()
    {
        RuntimeFixture runtime;
        const QString id = runtime.prepare(P::skillGrowth, u"成长候选"_s);
        runtime.advance(150);
        // 150 s of silence is the limit itself and not yet past it, so nothing changes; one second
        // more marks the request.
        QVERIFY(!runtime.runs().auditAIModelRuntime(runtime.now));
        QCOMPARE(runtime.recent(id)->healthStatus, H::running);
        runtime.advance(1);
        QVERIFY(runtime.runs().auditAIModelRuntime(runtime.now));
        // A stall touches the health value and the reason only. The request stays admitted and
        // active, as it may still answer.
        QCOMPARE(runtime.state().activeRequests.constFirst().status, S::admitted);
        QCOMPARE(runtime.recent(id)->healthStatus, H::stalled);
        const QString stalled = runtime.recent(id)->reason;
        // Scheduler sentences are appended to the reason behind a "；", so what was there before
        // stays readable.
        QCOMPARE(stalled,
                 u"Skills 成长候选只提炼可复用规则。；Scheduler：超过 150 秒未收到 heartbeat，标记为疑似停滞。"_s);
        runtime.advance(30);
        QVERIFY(!runtime.runs().auditAIModelRuntime(runtime.now)); // nothing new to say
        QCOMPARE(runtime.recent(id)->reason, stalled);

        // A heartbeat undoes the stall in both places the record is kept, the recent list and the
        // active list. The two copies have to stay in step.
        runtime.runs().recordAIModelRequestHeartbeat(id, QString());
        QCOMPARE(runtime.recent(id)->healthStatus, H::running);
        QCOMPARE(runtime.state().activeRequests.constFirst().healthStatus, H::running);
        // The hard limit counts from the start, whatever the heartbeats.
        runtime.advance(600 - 181 + 1);
        // 150 + 1 + 30 = 181 s have passed before this step; the 420 s added make 601, one past
        // the 600 s limit. The heartbeat arrives too late: its own call ends the request.
        runtime.runs().recordAIModelRequestHeartbeat(id, QString());
        QCOMPARE(runtime.recent(id)->status, S::failed);
    }

    // A refused request is kept in the queue as a record for five minutes and then expires. It is
    // never started from there.
    void oldRefusalsExpire()
    {
        RuntimeFixture runtime;
        runtime.prepare(P::quickChat, u"AI 对话"_s);
        // The first chat fills the lane, so this one is refused, and the refusal becomes the first
        // entry of the queue.
        QVERIFY(!runtime.runs().admitAIModelRequest(P::quickChat, u"第二问"_s));
        const QString rejected = runtime.state().queue.constFirst().id;
        // An expiry time of 0 means none. Taken literally, it would lie far in the past and expire
        // this record at the first audit.
        runtime.runs().aiModelRuntimeState.modify([](AIModelRuntimeState &state) {
            AIModelRuntimeRequestRecord never;
            never.status = S::queued;
            never.expiresAtEpoch = 0;
            state.queue.append(never);
        });
        // The first chat passes its 90 s limit in this audit, so the true returned by the next
        // audit can only come from the expiry.
        runtime.advance(299.5);
        runtime.runs().auditAIModelRuntime(runtime.now);
        QCOMPARE(runtime.state().queue.constFirst().status, S::rejected);
        // Expiry includes its end: the record goes at exactly 300 s, whereas a hard timeout has to
        // be exceeded.
        runtime.advance(0.5);
        QVERIFY(runtime.runs().auditAIModelRuntime(runtime.now));
        QCOMPARE(runtime.state().queue.constFirst().status, S::expired);
        QCOMPARE(runtime.state().queue.constFirst().healthStatus, H::expired);
        QVERIFY(runtime.state().queue.constFirst().reason.endsWith(
            u"Scheduler：队列记录已过期；为避免上下文漂移，不自动续跑。"_s));
        // The refusal is also filed in the recent list, and that copy must change along with the
        // one in the queue.
        QCOMPARE(runtime.recent(rejected)->status, S::expired);
        // Far beyond any limit, to show that the record without an expiry time stays queued for
        // good.
        runtime.advance(1e6);
        runtime.runs().auditAIModelRuntime(runtime.now);
        QCOMPARE(runtime.state().queue.constLast().status, S::queued); // no expiry time, no expiry
    }

    // A background request past its limit leaves the writer's foreground run alone.
    void aBackgroundTimeOutDuringAForegroundRun()
    {
        RuntimeFixture runtime;
        const QString digest = runtime.prepare(P::researchDigest, u"资料总汇"_s);
        const QString digestTask = runtime.beginTask(u"资料总汇"_s);
        // Registered as a background task, the digest leaves the foreground free, so the chat
        // further down can take it.
        runtime.runs().registerBackgroundAIRuntimeTask(CancellationToken(), digest, digestTask);
        runtime.runs().markAIModelRequestAdmitted(digest, digestTask, u"资料总汇"_s);
        runtime.advance(300);
        const QString chat = runtime.prepare(P::quickChat, u"AI 对话"_s);
        const QString chatTask = runtime.beginTask(u"AI 对话"_s);
        const CancellationToken run = registerForeground(runtime, chat, chatTask, u"AI 对话"_s);
        runtime.vault.model().shell().statusText = u"AI 正在回答"_s;

        // The digest is now 300 + 61 = 361 s old and past its limit, while the chat has used 61 of
        // its 90 s. Both are checked by the same audit, and only the digest may end.
        runtime.advance(61);
        runtime.runs().saveAIModelRuntime();
        QCOMPARE(runtime.recent(digest)->status, S::failed);
        QCOMPARE(runtime.recent(digest)->healthStatus, H::timedOut);
        QCOMPARE(runtime.state().activeRequestID, chat);
        QVERIFY(!run.isCancelled());
        // These checks cover what a foreground timeout would have cleared: token, flag, task id,
        // task status and the status text set above.
        QVERIFY(runtime.runs().holdsForeground(run));
        QVERIFY(runtime.runs().isGenerating());
        QCOMPARE(runtime.runs().activeAITaskCenterID, std::optional(chatTask));
        QCOMPARE(runtime.task(chatTask).status, NORVELLETaskStatus::running);
        QCOMPARE(runtime.task(digestTask).status, NORVELLETaskStatus::running); // its own run closes it
        QCOMPARE(runtime.vault.model().shell().statusText(), u"AI 正在回答"_s);

        // A late answer of the digest changes only its own record.
        const AIModelRuntimeRequestRecord chatBefore = *runtime.recent(chat);
        runtime.runs().finishAIModelRequest(digest, S::completed, QString());
        // A result that comes in late still replaces the failed status, because the run did
        // finish.
        QCOMPARE(runtime.recent(digest)->status, S::completed);
        // The timeout sentence is gone again and the reason the request started with is back; a
        // completed record should not go on claiming a timeout.
        QCOMPARE(runtime.recent(digest)->reason, u"资料总汇精炼保留重点，不复制全文上下文。"_s);
        // Compared with a copy taken before the call, since the record itself could have changed
        // in the meantime.
        QCOMPARE(*runtime.recent(chat), chatBefore);
        QCOMPARE(runtime.state().activeRequestID, chat);
    }

    // The other tests trigger the audit by some call. Here the timer has to do it alone, and it
    // has to start and stop by itself.
    void theWatchdogRunsWhileRequestsAreAdmitted()
    {
        RuntimeFixture runtime;
        // Set before the first request, because admitting one is what starts the watchdog; at 1 ms
        // the test need not wait for the normal interval.
        runtime.runs().runtimeWatchdogInterval = std::chrono::milliseconds(1);
        QVERIFY(!runtime.runs().isRuntimeWatchdogRunning());
        const QString id = runtime.prepare(P::quickChat, u"AI 对话"_s);
        QVERIFY(runtime.runs().isRuntimeWatchdogRunning());
        const QString task = runtime.beginTask(u"AI 对话"_s);
        registerForeground(runtime, id, task, u"AI 对话"_s);

        // Nobody acts; the request is hung past its limit.
        runtime.advance(95);
        // Waiting this way runs the event loop, without which the timer would never fire. The 95 s
        // exist on the fixture's clock alone.
        QTRY_COMPARE(runtime.recent(id)->status, S::failed);
        QCOMPARE(runtime.task(task).status, NORVELLETaskStatus::failed);
        QVERIFY(!runtime.runs().isGenerating());
        // The file matches memory, so the watchdog also saved what it ended.
        QCOMPARE(readJsonStore<AIModelRuntimeState>(runtime.vault.path(kStore)).value, runtime.state());
        // With no admitted request left there is nothing to watch, and the timer stops.
        QTRY_VERIFY(!runtime.runs().isRuntimeWatchdogRunning());
    }

    // The status after a save names one thing: the running requests as lane and title with the
    // newest first, or a cooldown, which takes precedence over them.
    void saveStatuses()
    {
        RuntimeFixture runtime;
        const QString chat = runtime.prepare(P::quickChat, u"AI 对话"_s);
        runtime.prepare(P::researchDigest, u"资料总汇"_s);
        QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"AI Runtime 已保存：retrieval:资料总汇 / chat:AI 对话"_s);
        // The cooldown concerns the retrieval lane alone, so the text speaks of a cooldown by lane
        // although the chat lane is open.
        runtime.runs().aiModelRuntimeState.modify([&runtime](AIModelRuntimeState &state) {
            state.cooldownUntilEpochByLane.insert(u"retrieval"_s, runtime.now.toSecsSinceEpoch() + 5.0);
        });
        runtime.runs().saveAIModelRuntime();
        QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"AI Runtime 已保存：分通道冷却中"_s);
        // One second past the cooldown's end. The entry is still in the map but no longer counts,
        // so the next save lists the running digest again.
        runtime.advance(6);
        runtime.runs().finishAIModelRequest(chat, S::completed, QString());
        QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"AI Runtime 已保存：retrieval:资料总汇"_s);

        // Without a vault the state lives in memory only.
        runtime.vault.vault().hasProjectRootConfigured = false;
        // The save still answers with a status of its own, so the user learns that the state will
        // not outlive the session.
        runtime.runs().saveAIModelRuntime();
        QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"AI Runtime 已保留在当前会话，尚未绑定 Vault"_s);
    }

    // Feeds in lists longer than the runtime keeps and reads back what reaches the file.
    void aSaveKeepsTheBoundsAndTheVersion()
    {
        RuntimeFixture runtime;
        QJsonArray six;
        QJsonArray many;
        for (int i = 0; i < 6; ++i)
            six.append(admittedRecord(u"A%1"_s.arg(i), QString(), QString()));
        for (int i = 0; i < 30; ++i)
            many.append(QJsonObject{{u"id"_s, u"R%1"_s.arg(i)}, {u"status"_s, u"已完成"_s}});
        // Decodes from JSON, so the oversized lists enter the way a file written by another
        // process would bring them.
        const auto stateWith = [&](int version) {
            auto decoded = json::fromJsonValue<AIModelRuntimeState>(QJsonObject{
                {u"schemaVersion"_s, version}, {u"activeRequests"_s, six}, {u"queue"_s, many}, {u"recent"_s, many}});
            return decoded.value();
        };
        runtime.runs().aiModelRuntimeState = stateWith(2);
        runtime.runs().saveAIModelRuntime();
        AIModelRuntimeState stored = readJsonStore<AIModelRuntimeState>(runtime.vault.path(kStore)).value;
        // An older version number is raised to the current one on saving.
        QCOMPARE(stored.schemaVersion, 3);
        // Six are cut to four from the front, A0 to A3. The queue is cut the same way from 30 to
        // 12.
        QCOMPARE(stored.activeRequests.size(), 4);
        QCOMPARE(stored.activeRequests.constFirst().id, u"A0"_s);
        QCOMPARE(stored.activeRequests.constLast().id, u"A3"_s);
        QCOMPARE(stored.queue.size(), 12);
        // The audit files every admitted request in the recent list first.
        QCOMPARE(stored.recent.size(), 24);
        // Each admitted request is put at the front in turn, so the last one, A5, leads and A0
        // sits at index 5. R0 follows at index 6. The 6 + 30 = 36 entries are then cut to 24,
        // dropping the oldest.
        QCOMPARE(stored.recent.at(0).id, u"A5"_s);
        QCOMPARE(stored.recent.at(6).id, u"R0"_s);

        // A number above the current one is left alone: lowering 5 to 3 would mislabel a file that
        // a newer program wrote.
        runtime.runs().aiModelRuntimeState = stateWith(5);
        runtime.runs().saveAIModelRuntime();
        QCOMPARE(readJsonStore<AIModelRuntimeState>(runtime.vault.path(kStore)).value.schemaVersion, 5);
    }

    // What an earlier process left running is cancelled and its task released.
    void aRestartCancelsWhatWasLeftRunning()
    {
        RuntimeFixture runtime;
        TaskCenterTopic &center = runtime.vault.model().taskCenter();
        const QString running = runtime.beginTask(u"AI 对话"_s);
        const QString done = runtime.beginTask(u"早先的对话"_s);
        // This task ended before the restart, so recovery must not turn its success into a
        // cancellation.
        center.completeTask(done, u"完成"_s);
        const QString restart = schedulerRestartSentence();
        AIModelRuntimeState left;
        left.schemaVersion = 2;
        // The active id names a record that sits in the recent list and not among the active ones.
        // Recovery therefore has to look through both lists for requests still marked as admitted.
        left.activeRequestID = u"GONE"_s;
        left.activePurpose = P::quickChat;
        left.activeTitle = u"AI 对话"_s;
        left.cooldownUntilEpoch = runtime.now.toSecsSinceEpoch() + 20.0;
        left.activeRequests = {
            json::fromJsonValue<AIModelRuntimeRequestRecord>(admittedRecord(u"A1"_s, running, u"短问答直达"_s))
                .value()};
        left.recent = {
            json::fromJsonValue<AIModelRuntimeRequestRecord>(admittedRecord(u"GONE"_s, done, QString())).value()};
        AIModelRuntimeRequestRecord expiredWhileClosed;
        expiredWhileClosed.status = S::rejected;
        expiredWhileClosed.expiresAtEpoch = runtime.now.toSecsSinceEpoch() - 10.0;
        left.queue = {expiredWhileClosed};
        QVERIFY(writeJSONFile(left, runtime.vault.path(kStore)));
        // The signature lets a load skip a file that has not changed since the last read or write.
        // Clearing it makes this load read the file placed there directly.
        runtime.runs().aiModelRuntimeLoadSignature.clear();

        runtime.runs().loadAIModelRuntime();
        const AIModelRuntimeState &state = runtime.state();
        QCOMPARE(state.schemaVersion, 3);
        QVERIFY(state.activeRequests.isEmpty());
        QCOMPARE(state.activeRequestID, QString());
        QVERIFY(!state.activePurpose);
        // A1 moved over from the active list, GONE was here already, and the refusal that expired
        // while the app was closed is filed as the third.
        QCOMPARE(state.recent.size(), 3);
        for (const QString &id : {u"A1"_s, u"GONE"_s}) {
            QCOMPARE(runtime.recent(id)->status, S::cancelled);
            QCOMPARE(runtime.recent(id)->healthStatus, H::finished);
            QCOMPARE(runtime.recent(id)->finishedAt, u"2025-05-01 12:00"_s);
            QVERIFY(runtime.recent(id)->reason.endsWith(restart));
        }
        QCOMPARE(runtime.recent(u"A1"_s)->reason, u"短问答直达；"_s + restart);
        QCOMPARE(state.queue.constFirst().status, S::expired); // expired while the app was closed
        // It ends 20 s after the present moment; dropping it would let a restart cut a cooldown
        // short.
        QVERIFY(state.cooldownUntilEpoch > 0);                 // a cooldown that has not ended stays
        QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"已加载 3 条 AI Runtime"_s);

        QCOMPARE(runtime.task(running).status, NORVELLETaskStatus::cancelled);
        QCOMPARE(runtime.task(running).summary, restart);
        QCOMPARE(center.taskCenterStatus(), restart);
        QCOMPARE(runtime.task(done).status, NORVELLETaskStatus::succeeded); // an ended task is left as it is
        // The finished task keeps its status but still gets a checkpoint, so its history shows
        // what became of the request.
        QCOMPARE(runtime.task(done).checkpoints.constLast().label, u"模型请求已取消"_s);

        // The load wrote the recovered state back at once, so the next start finds nothing left to
        // cancel.
        AIModelRuntimeState stored = readJsonStore<AIModelRuntimeState>(runtime.vault.path(kStore)).value;
        QCOMPARE(stored, state);
        // Loading the file it just wrote reads nothing and changes nothing.
        runtime.runs().aiModelRuntimeState.modify([](AIModelRuntimeState &s) { s.activeTitle = u"内存中的值"_s; });
        runtime.runs().loadAIModelRuntime();
        // The marker set in memory would be gone if the file had been read again.
        QCOMPARE(runtime.state().activeTitle, u"内存中的值"_s);
    }

    // A load that cannot write its recovery keeps it in memory and retries;
    // the next start recovers from the same file, so the sentence stays single.
    void aSecondRestartBeforeASaveAddsTheSentenceOnce()
    {
        ScratchFileSystem disk(1024 * 1024);
        // Root is not held back by permission bits, so for root only a read-only mount makes the
        // save fail.
        if (!disk.isMounted() && geteuid() == 0)
            QSKIP("needs a scratch tmpfs to make a folder unwritable for root");
        QTemporaryDir fallback;
        const QString root = QDir(disk.isMounted() ? disk.path() : fallback.path()).filePath(u"书稿"_s);
        const QString folder = root + u"/.norvelle"_s;
        const QString path = root + u"/"_s + kStore;
        // Two ways to the same effect: remount the scratch disk, or take the owner's write
        // permission from the folder, which stops files from being created or replaced in it. Both
        // return whether the change worked.
        const auto setWritable = [&](bool writable) {
            if (disk.isMounted())
                return writable ? disk.remountReadWrite() : disk.remountReadOnly();
            const QFile::Permissions read = QFile::ReadOwner | QFile::ExeOwner;
            return QFile::setPermissions(folder, writable ? read | QFile::WriteOwner : read);
        };
        QDateTime now = kStart;
        Clock::Override clock([&now] { return now; });

        AIModelRuntimeState left;
        left.activeRequestID = u"A1"_s;
        left.activeRequests = {
            json::fromJsonValue<AIModelRuntimeRequestRecord>(admittedRecord(u"A1"_s, QString(), u"短问答直达"_s))
                .value()};
        QVERIFY(writeJSONFile(left, path));
        // Kept to prove further down that the failed save left the file exactly as it was.
        const QByteArray leftBytes = readTestFile(path);
        const QString once = u"短问答直达；"_s + schedulerRestartSentence();
        const auto reasonOf = [](const AIRunsTopic &runs) {
            return runs.aiModelRuntimeState().recent.constFirst().reason;
        };

        TestApp app;
        app->vault().projectRoot = root;
        app->vault().hasProjectRootConfigured = true;
        QVERIFY(setWritable(false));
        app->aiRuns().loadAIModelRuntime();
        // The write happens in the background, so its failure reaches the status only after the
        // flush.
        BackgroundWriter::flushAll();
        QVERIFY2(app->aiRuns().aiModelRuntimeStatus().startsWith(u"AI Runtime 保存失败："_s),
                 qPrintable(app->aiRuns().aiModelRuntimeStatus()));
        QCOMPARE(reasonOf(app->aiRuns()), once);
        QVERIFY(app->aiRuns().isRuntimeWatchdogRunning()); // it will try again
        QCOMPARE(readTestFile(path), leftBytes);

        // The second model starts from a file that still holds the untouched record, because the
        // first could not save its recovery.
        std::unique_ptr<AppModel> later = app.restart();
        AIRunsTopic &runs = later->aiRuns();
        later->vault().projectRoot = root;
        later->vault().hasProjectRootConfigured = true;
        runs.runtimeWatchdogInterval = std::chrono::milliseconds(1);
        runs.loadAIModelRuntime();
        BackgroundWriter::flushAll();
        QVERIFY(runs.aiModelRuntimeStatus().startsWith(u"AI Runtime 保存失败："_s));
        // Running the recovery again on an already recovered state must not append the sentence a
        // second time.
        runs.recoverAIModelRuntimeAfterRestart(now);
        QCOMPARE(reasonOf(runs), once);

        QVERIFY(setWritable(true));
        // Nothing calls save here: the watchdog's retry has to notice that the folder is writable
        // again and clear the pending error.
        QTRY_VERIFY(runs.pendingAIModelRuntimeSaveError.isEmpty());
        QCOMPARE(runs.aiModelRuntimeStatus(), u"AI Runtime 已保存"_s);
        const AIModelRuntimeState stored = readJsonStore<AIModelRuntimeState>(path).value;
        QCOMPARE(stored.recent.size(), 1);
        QCOMPARE(stored.recent.constFirst().reason, once);
        QCOMPARE(stored.recent.constFirst().status, S::cancelled);
        // Once the save has gone through there is neither a request nor a retry left, so the
        // watchdog stops.
        QTRY_VERIFY(!runs.isRuntimeWatchdogRunning());
    }

    void aDamagedFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Three kinds of damage: a number given as text, a status written as the enum name where
        // the label is expected, and a text that breaks off. The first two are valid JSON and fail
        // only when decoded.
        QTest::newRow("a value of the wrong type") << QByteArray(R"({"maxChatConcurrency":"1"})");
        QTest::newRow("an unknown status") << QByteArray(R"({"recent":[{"status":"admitted"}]})");
        QTest::newRow("not JSON") << QByteArray("{\"recent\": [");
    }
    void aDamagedFileIsKeptAside()
    {
        QFETCH(QByteArray, bytes);
        RuntimeFixture runtime;
        runtime.vault.write(kStore, bytes);
        runtime.runs().loadAIModelRuntime();
        QVERIFY2(runtime.runs().aiModelRuntimeStatus().startsWith(u"AI Runtime 读取失败："_s),
                 qPrintable(runtime.runs().aiModelRuntimeStatus()));
        // A file that cannot be read gives the default state and not a half-filled one.
        QCOMPARE(runtime.state(), AIModelRuntimeState{});
        QCOMPARE(runtime.vault.read(kStore), bytes); // nothing written by the load

        // The first save after the failed load has to put the old file aside before writing the
        // new one, or the user's data would be overwritten.
        runtime.prepare(P::quickChat, u"AI 对话"_s);
        BackgroundWriter::flushAll();
        QVERIFY2(runtime.runs().aiModelRuntimeStatus().contains(u"已保留无法读取的原文件："_s),
                 qPrintable(runtime.runs().aiModelRuntimeStatus()));
        const QStringList kept =
            QDir(runtime.vault.path(u".norvelle"_s)).entryList({u"ai_runtime.json.unreadable-*"_s}, QDir::Files);
        // Exactly one copy, byte for byte the original, while the store's own path holds a
        // readable file again.
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readTestFile(runtime.vault.path(u".norvelle/"_s + kept.constFirst())), bytes);
        QVERIFY(readJsonStore<AIModelRuntimeState>(runtime.vault.path(kStore)).loaded());
    }

    // A save the background writer has finished but whose outcome has not
    // come back yet is this process's own file: a load then keeps the
    // requests in memory instead of reading them back as another writer's.
    void aLoadRightAfterABackgroundSaveKeepsTheRequests()
    {
        RuntimeFixture runtime;
        const QString id = runtime.prepare(P::quickChat, u"AI 对话"_s);
        QVERIFY(!id.isEmpty());
        QCOMPARE(runtime.state().activeRequests.size(), 1);
        const QString path = runtime.vault.path(kStore);
        // Sleeps instead of running the event loop on purpose: processing events could deliver the
        // save's outcome, and the moment this test is about would be over before the load.
        while (BackgroundWriter::isPending(path))
            QThread::msleep(1);
        runtime.runs().loadAIModelRuntime();
        // Had the load taken the file for another writer's, the restart recovery would have
        // cancelled the request and emptied this list.
        QCOMPARE(runtime.state().activeRequests.size(), 1);
        QCOMPARE(runtime.state().activeRequests.constFirst().id, id);
    }

    // A missing file is the normal first start and not an error: the state stays at its defaults,
    // and the load does not create the file.
    void aMissingFileIsAnEmptyRuntime()
    {
        RuntimeFixture runtime;
        runtime.runs().loadAIModelRuntime();
        QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"暂无 AI Runtime 记录"_s);
        QCOMPARE(runtime.state(), AIModelRuntimeState{});
        QVERIFY(!QFile::exists(runtime.vault.path(kStore)));
    }
};

// No windows are involved, but the tests that wait for the watchdog need the event loop of the
// QCoreApplication this sets up.
QTEST_GUILESS_MAIN(TestModelRuntimeWatchdog)
#include "tst_model_runtime_watchdog.moc"
