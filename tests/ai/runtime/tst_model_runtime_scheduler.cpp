/*
 * Drives the scheduler through a fixture vault and checks, for each step of a request, the state
 * in memory, the saved ai_runtime.json and the texts shown to the user. A request is first
 * admitted, then prepared, which records it as active and yields a filled client, and finally
 * finished or failed; heartbeats may come in between. A refused request goes into the queue and
 * the recent list but never becomes active. Failures caused by rate limits, quotas or time-outs
 * start a cooldown that later admissions meet. Time moves when a test advances the fixture, so
 * expected epochs are sums on kStartEpoch.
 */
#include <QLocale>
#include <QTest>

#include "ai/gateway/ModelClient.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "support/RuntimeFixture.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(AIModelRuntimePurpose)
Q_DECLARE_METATYPE(AIModelRuntimeRequestStatus)
Q_DECLARE_METATYPE(AIModelRuntimeHealthStatus)

namespace {

using P = AIModelRuntimePurpose;
using S = AIModelRuntimeRequestStatus;

// The base for the expected times: a refusal 2 seconds into a test that lasts 300 seconds has to
// expire at kStartEpoch + 302.
const double kStartEpoch = RuntimeFixture::startEpoch();

// Reads the file anew on each call. Comparing the result with the state in memory shows that a
// step has saved what it changed.
AIModelRuntimeState stored(RuntimeFixture &runtime)
{
    return readJsonStore<AIModelRuntimeState>(runtime.vault.path(u".norvelle/ai_runtime.json"_s)).value;
}

// What is already running when the second request arrives: a prepared quick chat, the same with
// the generating flag set, or a prepared digest, which is a background request.
enum class Setup { foregroundChat, foregroundChatGenerating, backgroundDigest };

} // namespace

// Placed after the anonymous namespace is closed, because the macro has to be used at global
// scope. The enum is still visible here, within the same source file.
Q_DECLARE_METATYPE(Setup)

// Admission by lane, preparation, cooldowns, the end of a request and its
// task-center trace.
class TestModelRuntimeScheduler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two things can refuse a request: its own lane is occupied, or it meets the foreground rule.
    // The policy of the purpose then decides between rejected and queued. The last column is how
    // long the refusal is kept: 300 seconds for a quick chat, 1200 for setting extraction and web
    // research, 3600 for a digest.
    void busyLanesRefuse_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<P>("purpose");
        QTest::addColumn<bool>("admitted");
        QTest::addColumn<S>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<double>("expiresAfter");
        const QString chatReject = u"chat lane 已有前台请求；为避免上下文漂移，本轮已拒绝执行并记录。"_s;
        const QString chatRecord =
            u"chat lane 已有请求运行；后台/资料类请求只记录队列，不在上下文可能变化后自动续跑。"_s;
        const QString retrievalRecord =
            u"retrieval lane 已有请求运行；后台/资料类请求只记录队列，不在上下文可能变化后自动续跑。"_s;
        QTest::newRow("a second quick chat")
            << Setup::foregroundChat << P::quickChat << false << S::rejected << chatReject << 300.0;
        QTest::newRow("a setting extraction")
            << Setup::foregroundChat << P::settingExtraction << false << S::queued << chatRecord << 1200.0;
        // Its own lane is free, but the foreground rule spans both lanes.
        QTest::newRow("web research beside a foreground chat")
            << Setup::foregroundChat << P::researchWeb << false << S::queued << retrievalRecord << 1200.0;
        // A digest uses the retrieval lane and is a background request, so neither its lane nor
        // the foreground rule stands in the way.
        QTest::newRow("a digest beside a foreground chat")
            << Setup::foregroundChat << P::researchDigest << true << S::admitted << QString() << 0.0;
        // The same pair of requests as in the row above; the generating flag alone turns admission
        // into a refusal.
        QTest::newRow("a digest while the foreground generates")
            << Setup::foregroundChatGenerating << P::researchDigest << false << S::queued << retrievalRecord << 3600.0;
        QTest::newRow("a second digest") << Setup::backgroundDigest << P::researchDigest << false << S::queued
                                         << retrievalRecord << 3600.0;
        // The reverse order works as well: the digest leaves the chat lane free, and as a
        // background request it does not hold up a foreground one.
        QTest::newRow("a quick chat beside a digest")
            << Setup::backgroundDigest << P::quickChat << true << S::admitted << QString() << 0.0;
    }
    void busyLanesRefuse()
    {
        QFETCH(Setup, setup);
        QFETCH(P, purpose);
        QFETCH(bool, admitted);
        QFETCH(S, status);
        QFETCH(QString, reason);
        QFETCH(double, expiresAfter);
        RuntimeFixture runtime;
        QVERIFY(!runtime.prepare(setup == Setup::backgroundDigest ? P::researchDigest : P::quickChat).isEmpty());
        // Set after the first request is prepared, so the flag bears on the second one and not on
        // the setup.
        runtime.runs().isGenerating = setup == Setup::foregroundChatGenerating;
        // Moves the clock away from the start, so that an expiry counted from the start instead of
        // from the refusal would be 2 seconds off.
        runtime.advance(2);

        QCOMPARE(runtime.runs().admitAIModelRequest(purpose, u"第二个请求"_s), admitted);
        const AIModelRuntimeState &state = runtime.state();
        if (admitted) {
            QVERIFY(state.queue.isEmpty()); // admission itself records nothing
            // The one record is that of the request prepared in the setup.
            QCOMPARE(state.recent.size(), 1);
            return;
        }
        QCOMPARE(state.queue.size(), 1);
        const AIModelRuntimeRequestRecord &refused = state.queue.constFirst();
        QCOMPARE(refused.status, status);
        QCOMPARE(refused.reason, reason);
        QCOMPARE(refused.title, u"第二个请求"_s);
        QCOMPARE(refused.purpose, purpose);
        QCOMPARE(refused.expiresAtEpoch, kStartEpoch + 2 + expiresAfter);
        QCOMPARE(refused.isBackground, isBackgroundByDefault(purpose));
        QCOMPARE(refused.heartbeatCount, 0);
        // The refusal stands in both lists, and recent has its newest record first.
        QCOMPARE(state.recent.constFirst(), refused);
        QVERIFY(state.activeRequestID != refused.id); // a refusal never becomes active
        const auto [title, message] = admissionOutcomeTexts(status);
        QCOMPARE(runtime.vault.model().aiProvider().aiStatus(), title);
        QCOMPARE(runtime.vault.model().shell().statusText(), message);
        QCOMPARE(stored(runtime), state);
    }

    // Admission reserves nothing; preparation looks again.
    void twoRequestsAdmittedBeforeEitherPreparesDoNotBothRun()
    {
        // The fixture's prepare is not used here: admission and preparation are called separately,
        // so that two admissions can come before the first preparation.
        RuntimeFixture runtime;
        QVERIFY(runtime.runs().admitAIModelRequest(P::quickChat, u"第一问"_s));
        QVERIFY(runtime.runs().admitAIModelRequest(P::quickChat, u"第二问"_s));
        QVERIFY(runtime.runs().prepareAIModelRequest(u"sk-a"_s, P::quickChat, u"第一问"_s, false));
        const QString first = runtime.runs().lastAdmittedAIModelRuntimeRequestID;
        // The first question holds the chat lane by now, so the second gets no client although it
        // was admitted earlier. Callers have to check the returned optional and not rely on the
        // admission.
        QVERIFY(!runtime.runs().prepareAIModelRequest(u"sk-a"_s, P::quickChat, u"第二问"_s, false));
        // A failed preparation leaves the last admitted id alone, so it still names the request
        // that runs.
        QCOMPARE(runtime.runs().lastAdmittedAIModelRuntimeRequestID, first);
        QCOMPARE(runtime.state().activeRequests.size(), 1);
        QCOMPARE(runtime.state().queue.constFirst().status, S::rejected);
        QCOMPARE(runtime.state().queue.constFirst().title, u"第二问"_s);
        QCOMPARE(runtime.vault.model().aiProvider().aiStatus(), u"AI 任务已拒绝"_s);
        QCOMPARE(runtime.vault.model().shell().statusText(), u"已有 AI 请求运行中，本轮已记录并拒绝"_s);

        // A feature that shows itself generating before it prepares is not refused by that.
        runtime.runs().finishAIModelRequest(first, S::completed, QString());
        QVERIFY(runtime.runs().admitAIModelRequest(P::quickChat, u"第三问"_s));
        // Admission does look at this flag, as the digest row of the busy-lane test shows.
        // Preparation must not, or a feature that raises it in between would block its own
        // request.
        runtime.runs().isGenerating = true;
        QVERIFY(runtime.runs().prepareAIModelRequest(u"sk-a"_s, P::quickChat, u"第三问"_s, false));
    }

    // Follows one request from the provider's settings into the client and the record. The
    // settings are filled in first, because preparation reads the address, the model and the token
    // limit from them.
    void preparationRecordsTheRequestAndFillsTheClient()
    {
        RuntimeFixture runtime;
        AIProviderTopic &provider = runtime.vault.model().aiProvider();
        provider.baseURL = u"https://models.example.invalid/v1"_s;
        provider.modelName = u"gpt-5.2"_s;
        provider.maxOutputTokens = u"4000"_s;
        provider.selectedAIProviderPreset = AIProviderPreset::custom;
        QVERIFY(runtime.runs().admitAIModelRequest(P::quickChat, u"  \n"_s));
        const std::optional<OpenAIResponsesClient> client =
            runtime.runs().prepareAIModelRequest(u"sk-a"_s, P::quickChat, u"  \n"_s, false);
        QVERIFY(client);
        QCOMPARE(client->apiKey, u"sk-a"_s);
        QCOMPARE(client->baseURL, u"https://models.example.invalid/v1"_s);
        QCOMPARE(client->model, u"gpt-5.2"_s);
        // The setting of 4000 is cut to quickChat's cap of 900. The qint64 cast gives both sides
        // of QCOMPARE the same type.
        QCOMPARE(client->maxOutputTokens, qint64(900));
        QCOMPARE(client->requestTimeoutOverride, std::optional<double>(90));
        // With the custom preset, /chat/completions is the preferred path.
        QCOMPARE(client->preferredEndpointPath, std::optional<QString>(u"/chat/completions"_s));

        const AIModelRuntimeRequestRecord &record = runtime.state().activeRequests.constFirst();
        QCOMPARE(record.id, runtime.runs().lastAdmittedAIModelRuntimeRequestID);
        QCOMPARE(record.title, u"quickChat"_s); // a blank title is the purpose's name
        QCOMPARE(record.status, S::admitted);
        QCOMPARE(record.healthStatus, AIModelRuntimeHealthStatus::running);
        QCOMPARE(record.reason, u"短问答直达，优先快速回答，不读取未授权正文。"_s);
        QCOMPARE(record.model, u"gpt-5.2"_s);
        // Preparation itself counts as the first heartbeat, so the stall limit runs from the start
        // time and not from zero.
        QCOMPARE(record.heartbeatCount, 1);
        QCOMPARE(record.startedAtEpoch, kStartEpoch);
        QCOMPARE(record.lastHeartbeatEpoch, kStartEpoch);
        QCOMPARE(record.startedAt, u"2025-05-01 12:00"_s);
        // Derived from the time-out of 90 seconds: 0.45 × 90 is 40.5, and the hard limit is the
        // time-out itself.
        QCOMPARE(record.stallAfterSeconds, 40.5);
        QCOMPARE(record.hardTimeoutSeconds, 90.0);
        QCOMPARE(runtime.state().activeRequestID, record.id);
        QCOMPARE(runtime.state().activePurpose, std::optional(P::quickChat));
        QCOMPARE(runtime.state().activeTitle, u"quickChat"_s);
        QCOMPARE(stored(runtime), runtime.state());
        QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"AI Runtime 已保存：chat:quickChat"_s);

        // OpenAI's own API is asked at /responses first; a confirmed endpoint wins.
        provider.selectedAIProviderPreset = AIProviderPreset::openAI;
        provider.baseURL = u"https://api.openai.com/v1"_s;
        // An empty optional means that no preference is passed on. The confirmed path set next is
        // trimmed before it is returned.
        QVERIFY(!provider.preferredAIEndpointPath());
        provider.lastConfirmedAIEndpointPath = u" /responses "_s;
        QCOMPARE(provider.preferredAIEndpointPath(), std::optional<QString>(u"/responses"_s));
    }

    // Titles and messages reach ai_runtime.json only through the redactor.
    void secretsAreNotStored()
    {
        RuntimeFixture runtime;
        const QString key = u"sk-live-abcdefghijklmnop1234"_s;
        // Has to come before the first title is passed in, since the redactor replaces what it has
        // been told about. The call that forgets the key at the end keeps it from staying
        // registered for the tests that follow.
        Redactor::rememberSecret(key);
        const QString id = runtime.prepare(P::quickChat, u"对话 "_s + key);
        // The key takes three ways in: the title of a prepared request, the title of a refused one
        // and the text of an error.
        QVERIFY(!runtime.runs().admitAIModelRequest(P::quickChat, u"再问 "_s + key));
        runtime.runs().failAIModelRequest(id, u"HTTP 401：Authorization: Bearer "_s + key, false);
        const QByteArray stored = runtime.vault.read(u".norvelle/ai_runtime.json"_s);
        // The words around the key have to survive, which rules out that the title was simply
        // dropped.
        QVERIFY(stored.contains("对话"));
        QVERIFY(!stored.contains(key.toUtf8()));
        Redactor::forgetSecret(key);
    }

    void preparationDropsRecordsThatLeftTheAdmittedStatus()
    {
        RuntimeFixture runtime;
        // Puts the record into the state directly, as an active request whose status is already
        // failed. It must not hold the chat lane against memoryDelta, and it has to be gone once
        // preparation is done.
        runtime.runs().aiModelRuntimeState.modify([](AIModelRuntimeState &state) {
            AIModelRuntimeRequestRecord stale;
            stale.status = S::failed;
            state.activeRequests = {stale};
        });
        QVERIFY(!runtime.prepare(P::memoryDelta).isEmpty());
        QCOMPARE(runtime.state().activeRequests.size(), 1);
        QCOMPARE(runtime.state().activeRequests.constFirst().status, S::admitted);
    }

    // The error text decides what happens. A 429, a rate limit in any case of letters, a quota or
    // a time-out starts a cooldown; other errors just fail. A time-out also sets the health to
    // timedOut, while the status remains failed.
    void failuresEndTheRequest_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<S>("status");
        QTest::addColumn<AIModelRuntimeHealthStatus>("health");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("coolsDown");
        const auto finished = AIModelRuntimeHealthStatus::finished;
        const auto timedOut = AIModelRuntimeHealthStatus::timedOut;
        QTest::newRow("429") << u"API 返回 HTTP 429：slow down"_s << false << S::failed << finished
                             << u"API 返回 HTTP 429：slow down"_s << true;
        QTest::newRow("rate limit in capitals")
            << u"RATE LIMIT reached"_s << false << S::failed << finished << u"RATE LIMIT reached"_s << true;
        QTest::newRow("quota") << u"insufficient_quota"_s << false << S::failed << finished << u"insufficient_quota"_s
                               << true;
        QTest::newRow("our own time-out") << u"请求超时：90 秒内没有收到数据。"_s << false << S::failed << timedOut
                                          << u"请求超时：90 秒内没有收到数据。"_s << true;
        QTest::newRow("an English time-out")
            << u"upstream timed out"_s << false << S::failed << timedOut << u"upstream timed out"_s << true;
        QTest::newRow("a server error") << u"API 返回 HTTP 500：boom"_s << false << S::failed << finished
                                        << u"API 返回 HTTP 500：boom"_s << false;
        // A provider's words are not a cancellation; the run's token is.
        QTest::newRow("a provider that says canceled") << u"API 返回 HTTP 400：request canceled"_s << false << S::failed
                                                       << finished << u"API 返回 HTTP 400：request canceled"_s << false;
        // The flag wins over the text. Although the error names a 429, the request ends as
        // cancelled with a fixed reason and starts no cooldown, so stopping a run does not block
        // the next one.
        QTest::newRow("cancelled by the run's token")
            << u"HTTP 429 rate limit"_s << true << S::cancelled << finished << u"请求已取消"_s << false;
    }
    void failuresEndTheRequest()
    {
        QFETCH(QString, error);
        QFETCH(bool, cancelled);
        QFETCH(S, status);
        QFETCH(AIModelRuntimeHealthStatus, health);
        QFETCH(QString, reason);
        QFETCH(bool, coolsDown);
        RuntimeFixture runtime;
        const QString id = runtime.prepare(P::quickChat, u"AI 对话"_s);
        runtime.runs().failAIModelRequest(id, error, cancelled);
        const AIModelRuntimeRequestRecord *record = runtime.recent(id);
        QCOMPARE(record->status, status);
        QCOMPARE(record->healthStatus, health);
        QCOMPARE(record->reason, reason);
        QVERIFY(runtime.state().activeRequests.isEmpty());
        QCOMPARE(runtime.state().activeRequestID, QString());
        // The cooldown lasts 35 seconds from the failure. Zero means none, which is also what
        // value() returns for a lane that is missing from the map.
        const double until = coolsDown ? kStartEpoch + 35 : 0;
        // The same end time has to appear in three places: for the state as a whole, on the failed
        // record and for the lane.
        QCOMPARE(runtime.state().cooldownUntilEpoch, until);
        QCOMPARE(record->cooldownUntilEpoch, until);
        QCOMPARE(runtime.state().cooldownUntilEpochByLane.value(u"chat"_s), until);
        if (coolsDown)
            QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"AI Runtime 已保存：分通道冷却中"_s);
        QCOMPARE(stored(runtime), runtime.state());
    }

    // After a 429 both lanes wait 35 s, with a countdown.
    void aCooldownBlocksBothLanesAndCountsDown()
    {
        RuntimeFixture runtime;
        const QString id = runtime.prepare(P::quickChat, u"AI 对话"_s);
        runtime.runs().failAIModelRequest(id, u"API 返回 HTTP 429"_s, false);

        // Returns an empty text when the request is admitted, otherwise the reason of the newest
        // refusal, which stands first in the queue. Each refused try thus adds a record to the
        // queue.
        const auto refusedReason = [&runtime](P purpose) {
            if (runtime.runs().admitAIModelRequest(purpose, u"再试"_s))
                return QString();
            return runtime.state().queue.constFirst().reason;
        };
        QCOMPARE(refusedReason(P::quickChat), u"chat lane 处于短冷却，约 35 秒后可重试；本轮只记录，不自动续跑。"_s);
        QCOMPARE(runtime.state().queue.constFirst().status, S::coolingDown);
        QCOMPARE(runtime.state().queue.constFirst().cooldownUntilEpoch, kStartEpoch + 35);
        // The refusal is kept for 180 seconds, longer than the cooldown it reports.
        QCOMPARE(runtime.state().queue.constFirst().expiresAtEpoch, kStartEpoch + 180);
        QCOMPARE(runtime.vault.model().aiProvider().aiStatus(), u"AI 模型冷却中"_s);
        QCOMPARE(runtime.vault.model().shell().statusText(), u"chat lane 冷却中，请稍后重试"_s);
        runtime.advance(20);
        // 20 of the 35 seconds have passed, which leaves 15. The failure happened in the chat
        // lane, yet the retrieval lane is refused too.
        QCOMPARE(refusedReason(P::researchDigest),
                 u"retrieval lane 处于短冷却，约 15 秒后可重试；本轮只记录，不自动续跑。"_s);
        runtime.advance(14.8);
        // 34.8 seconds have passed and 0.2 are left. The count is rounded up, so the user is never
        // told to wait 0 seconds while the lane is still closed.
        QCOMPARE(refusedReason(P::quickChat), u"chat lane 处于短冷却，约 1 秒后可重试；本轮只记录，不自动续跑。"_s);
        runtime.advance(0.2);
        // At exactly 35 seconds the cooldown is over: the end itself no longer belongs to it.
        QCOMPARE(refusedReason(P::quickChat), QString());
        // The audit cleared the ended cooldowns.
        QCOMPARE(runtime.state().cooldownUntilEpoch, 0.0);
        // The entries are removed, not set to zero, so the map holds no lanes that have finished
        // waiting.
        QVERIFY(runtime.state().cooldownUntilEpochByLane.isEmpty());
    }

    void completionKeepsTheReasonWithoutTheWatchdogSentences()
    {
        RuntimeFixture runtime;
        const QString first = runtime.prepare(P::skillGrowth, u"成长候选"_s);
        // Adds the two sentences by hand, with skillGrowth's own limits of 150 and 600 seconds, as
        // if the watchdog had marked the request without any time having to pass.
        runtime.runs().aiModelRuntimeState.modify([](AIModelRuntimeState &state) {
            AIModelRuntimeRequestRecord &record = state.recent.first();
            record.reason = appendingSchedulerReason(record.reason, schedulerStallSentence(150));
            record.reason = appendingSchedulerReason(record.reason, schedulerHardTimeoutSentence(600));
        });
        // The id is trimmed before it is looked up. The blank reason counts as none given, so the
        // stored reason is kept and stripped of both watchdog sentences, which leaves the policy's
        // note.
        runtime.runs().finishAIModelRequest(u"  "_s + first + u"\n"_s, S::completed, u" "_s);
        QCOMPARE(runtime.recent(first)->reason, u"Skills 成长候选只提炼可复用规则。"_s);
        QCOMPARE(runtime.recent(first)->finishedAt, u"2025-05-01 12:00"_s);

        const QString second = runtime.prepare(P::skillGrowth, u"成长候选"_s);
        // A reason that is not blank replaces the stored one entirely.
        runtime.runs().finishAIModelRequest(second, S::completed, u"已生成 3 条候选"_s);
        QCOMPARE(runtime.recent(second)->reason, u"已生成 3 条候选"_s);
        QCOMPARE(runtime.recent(second)->healthStatus, AIModelRuntimeHealthStatus::finished);
    }

    void finishingTheActiveRequestHandsOn()
    {
        RuntimeFixture runtime;
        // The two requests can run side by side because they use different lanes and the digest is
        // a background one. The request prepared last becomes the active one.
        const QString digest = runtime.prepare(P::researchDigest, u"资料总汇"_s);
        const QString chat = runtime.prepare(P::quickChat, u"AI 对话"_s);
        QCOMPARE(runtime.state().activeRequestID, chat);
        QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"AI Runtime 已保存：chat:AI 对话 / retrieval:资料总汇"_s);

        runtime.runs().finishActiveAIModelRequest(S::completed, QString());
        QCOMPARE(runtime.recent(chat)->status, S::completed);
        // The digest is still running, so it takes over id, purpose and title together. Updating
        // one without the others would show a title that belongs to a different request.
        QCOMPARE(runtime.state().activeRequestID, digest);
        QCOMPARE(runtime.state().activePurpose, std::optional(P::researchDigest));
        QCOMPARE(runtime.state().activeTitle, u"资料总汇"_s);

        // An unknown id changes no record but still saves.
        runtime.advance(60);
        runtime.runs().finishAIModelRequest(u"NO-SUCH-REQUEST"_s, S::failed, u"x"_s);
        // The new audit time in the file is the proof that a save took place.
        QCOMPARE(stored(runtime).lastSchedulerAuditEpoch, kStartEpoch + 60);
        // 60 seconds are below the digest's stall limit of 90 and its hard limit of 360, so the
        // audit leaves it running.
        QCOMPARE(runtime.recent(digest)->status, S::admitted);

        runtime.runs().finishAIModelRequest(digest, S::cancelled, u"用户已停止后台 AI 请求"_s);
        // With nothing left to hand on to, all three active fields are cleared, and the status
        // text names no lane.
        QCOMPARE(runtime.state().activeRequestID, QString());
        QCOMPARE(runtime.state().activeTitle, QString());
        QVERIFY(!runtime.state().activePurpose);
        QCOMPARE(runtime.runs().aiModelRuntimeStatus(), u"AI Runtime 已保存"_s);
    }

    // The request's trace in its task: admitted, heartbeats with a note, the end.
    void theTaskFollowsTheRequest()
    {
        RuntimeFixture runtime;
        TaskCenterTopic &center = runtime.vault.model().taskCenter();
        const QString id = runtime.prepare(P::quickChat, u"AI 对话"_s);
        const QString task =
            center.beginTask(NORVELLETaskKind::aiGeneration, u"AI 对话"_s, QString(), u"gpt-5.2"_s, QString(), {});
        // Looks the task up by its id and returns a copy of its checkpoints on every call, so
        // later changes to the task list cannot leave the test with an outdated index or
        // reference.
        const auto checkpoints = [&center, &task] {
            return center.taskCenter().tasks.at(*center.findTaskIndex(task)).checkpoints;
        };
        // Starting the task may already have written checkpoints, so the test compares with this
        // count instead of a fixed number.
        const qsizetype before = checkpoints().size();

        runtime.runs().markAIModelRequestAdmitted(id, u"  "_s, u"x"_s); // blank task: nothing
        QCOMPARE(runtime.recent(id)->taskCenterID, QString());
        // Links the record to the task, both in recent and among the active requests. Later
        // heartbeats and the end find their task through this id.
        runtime.runs().markAIModelRequestAdmitted(id, task, QString());
        QCOMPARE(runtime.recent(id)->taskCenterID, task);
        QCOMPARE(runtime.state().activeRequests.constFirst().taskCenterID, task);
        QCOMPARE(checkpoints().size(), before + 1);
        QCOMPARE(checkpoints().constLast().label, u"模型请求已接纳"_s);
        QCOMPARE(checkpoints().constLast().stage, u"模型调度"_s);
        QVERIFY(checkpoints().constLast().note.startsWith(u"AI 对话 · quickChat · lane chat · 前台"_s));

        runtime.advance(10);
        runtime.runs().recordAIModelRequestHeartbeat(id, QString());
        // The count was 1 after preparation, so this is the second heartbeat. The one with a note,
        // further down, makes it 3.
        QCOMPARE(runtime.recent(id)->heartbeatCount, 2);
        QCOMPARE(runtime.state().activeRequests.constFirst().lastHeartbeatEpoch, kStartEpoch + 10);
        QCOMPARE(stored(runtime).recent.constFirst().heartbeatCount, 2);
        QCOMPARE(checkpoints().size(), before + 1); // no note, no checkpoint
        runtime.runs().recordAIModelRequestHeartbeat(id, u"第 2 段"_s);
        QCOMPARE(checkpoints().constLast().label, u"模型请求 heartbeat"_s);
        QCOMPARE(checkpoints().constLast().status, NORVELLETaskCheckpointStatus::running);
        // The note takes the place of the title at the head of the summary; the rest of the line
        // stays as it was.
        QVERIFY(checkpoints().constLast().note.startsWith(u"第 2 段 · quickChat"_s));
        QVERIFY(checkpoints().constLast().note.contains(u"heartbeat 3"_s));

        runtime.runs().finishAIModelRequest(id, S::completed, QString());
        QCOMPARE(checkpoints().constLast().label, u"模型请求完成"_s);
        QCOMPARE(checkpoints().constLast().status, NORVELLETaskCheckpointStatus::completed);
    }

    // The request's lines on the workflow run that is dispatched.
    void theWorkflowRunTracesTheRequest()
    {
        RuntimeFixture runtime;
        // The run is saved as dispatched and with one action before the request is admitted, so
        // that there is something for the trace to attach to and an action that can receive the
        // outcome.
        AIWorkflowRun run;
        run.instruction = u"写第三章"_s;
        run.status = AIWorkflowRunStatus::dispatched;
        AIWorkflowActionRecord action;
        action.actionName = u"chat"_s;
        run.actions = {action};
        runtime.runs().saveAIWorkflowRuns(run);

        QVERIFY(runtime.runs().admitAIModelRequest(P::researchOCR, u"识别图片"_s));
        // With true as the last argument, the record gets the id of the current run.
        QVERIFY(runtime.runs().prepareAIModelRequest(u"sk-a"_s, P::researchOCR, u"识别图片"_s, true));
        const QString id = runtime.runs().lastAdmittedAIModelRuntimeRequestID;
        QCOMPARE(runtime.recent(id)->workflowRunID, run.id);
        const AIWorkflowEvent budget = runtime.runs().aiWorkflowRun().events.constLast();
        QCOMPARE(budget.title, u"模型运行预算"_s);
        QCOMPARE(budget.kind, AIWorkflowEventKind::runtime);
        // OCR takes the setting as its budget up to 6000, so 4000 passes through. Its lane is chat
        // although it is a research purpose.
        QCOMPARE(budget.detail,
                 u"researchOCR · lane chat · 4000 token · 图片 OCR 允许较长文本，但仍受用户配置约束。"_s);

        runtime.runs().failAIModelRequest(id, u"API 返回 HTTP 500：boom"_s, false);
        const AIWorkflowRun &after = runtime.runs().aiWorkflowRun();
        // Searches by title, since the line need not be the last event after a failure.
        const auto line = std::find_if(after.events.cbegin(), after.events.cend(),
                                       [](const AIWorkflowEvent &e) { return e.title == u"模型请求失败"_s; });
        QVERIFY(line != after.events.cend());
        QCOMPARE(line->level, AIWorkflowEventLevel::error);
        QVERIFY(line->detail.startsWith(u"识别图片 · researchOCR · lane chat · 前台 · 优先级 65"_s));
        QVERIFY(line->detail.endsWith(u"API 返回 HTTP 500：boom"_s));
        // The failure reaches three levels: an event on the run, the status of the run and an
        // outcome on its last action.
        QCOMPARE(after.status, AIWorkflowRunStatus::failed);
        QCOMPARE(after.actions.constLast().actionExecution->outcomes.constLast().title, u"模型请求失败"_s);

        // A refusal during a cooldown names the cooldown's end.
        run = runtime.runs().aiWorkflowRun();
        // The failure has closed the run, so it is set back to dispatched for the refusal to be
        // traced on it.
        run.status = AIWorkflowRunStatus::dispatched;
        runtime.runs().saveAIWorkflowRuns(run);
        // Without an id no record is changed, but the text still starts a cooldown. It is needed
        // here because the HTTP 500 above did not start one.
        runtime.runs().failAIModelRequest(QString(), u"429"_s, false);
        QVERIFY(!runtime.runs().admitAIModelRequest(P::quickChat, u"再问"_s));
        const AIWorkflowEvent refused = runtime.runs().aiWorkflowRun().events.constLast();
        QCOMPARE(refused.title, u"模型请求未执行"_s);
        QCOMPARE(refused.level, AIWorkflowEventLevel::warning);
        // The end time appears as a plain epoch number in its shortest exact form, so a whole
        // number carries no trailing zeros.
        QVERIFY(refused.detail.contains(u"冷却至 "_s +
                                        QString::number(kStartEpoch + 35, 'f', QLocale::FloatingPointShortest)));
    }
};

QTEST_GUILESS_MAIN(TestModelRuntimeScheduler)
#include "tst_model_runtime_scheduler.moc"
