/*
 * Drives the chapter memory request from the click to its result against a scripted HTTP server,
 * then checks the local draft that replaces a failed answer. A finalized chapter passes the gate,
 * its prompt is made on the thread pool and handed back through the event loop, and only then does
 * a run call the server. An accepted answer, or the local draft after a failure, ends as a pending
 * review of the handoff file, while a cancelled request leaves no review. Harness holds the app,
 * the server and the clock for one test, so listening, finalizing and queueing an answer come
 * before the request.
 */
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/ChapterMemoryDelta.h"
#include "memory/LocalFallbackMemoryDelta.h"
#include "skills/SkillsTopic.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using RS = AIModelRuntimeRequestStatus;

// Looked for in the prompt box after a failure: an error text that still carried the key would
// fail the endings test.
const QString kKey = u"sk-memory-delta-0123456789abcdef"_s;
const QString kChapter = u"01_正文卷/第一卷/第3章_雨夜_正文.md"_s;
const QString kHandoff = u"01_正文卷/第一卷/第3章_雨夜_交接记录.md"_s;
const QString kBody = u"雨下了一夜。林舟站在码头，看着最后一盏灯熄灭。"_s;
// Prose followed by a fenced JSON block, with no newline at the end. History must hold this text
// exactly, while the review is compared with both ends trimmed.
const QString kAnswer = u"# Memory Delta\n\n- 已确认 canon：林舟在码头等到灯灭。\n\n```json\n{\"memory_delta\":{\"unit\":"
                        u"\"第3章\",\"operations\":[{\"operation\":\"INSERT\",\"memory_key\":\"chapter_delta:第3章\"}]}}"
                        u"\n```"_s;

// A finalized chapter open in a vault whose provider answers from a script,
// with a clock the test moves.
struct Harness : ScriptedProvider {
    // Declared before the override that reads it, so a time is set by the time the lambda can
    // first be called.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 30));
    // The lambda keeps a pointer to this Harness, so the object has to stay where it was built for
    // as long as the override lives.
    Clock::Override clock{[this] { return now; }};
    AIRunsTopic &runs = app.aiRuns();
    TaskCenterTopic &center = app.taskCenter();
    AIReviewTopic &review = app.aiReview();
    ShellTopic &shell = app.shell();

    Harness()
        : ScriptedProvider(kKey)
    {
        // The golden test reads the sent prompt back from history and the endings test reads back
        // the answer, both whole.
        app.preferences().preserveFullAIHistory = true;
    }
    // Opens and finalizes the chapter.
    bool finalize()
    {
        // The order matters: the chapter must be open before it can be confirmed. If opening
        // fails, && skips the confirmation and the caller's QVERIFY fails.
        return vault.openDocument(kChapter, kBody) && confirmChapterFinalization(app);
    }
    // Starts the request; the run it started once its prompt was made, if
    // any, caught as it announces itself (before its call can end).
    AIModelRun *request()
    {
        // A refusal is known at once, so null comes back without waiting. Tests of the gate rely
        // on this with QVERIFY(!h.request()).
        if (!requestChapterMemoryDelta(app))
            return nullptr;
        // A QPointer turns null if the run is deleted, so the caller gets null rather than a
        // dangling pointer.
        QPointer<AIModelRun> started;
        QEventLoop loop;
        AIProviderTopic &provider = app.aiProvider();
        // Connecting after the request was made misses nothing: the finished prompt is handed back
        // through the event loop, which does not turn before loop.exec() below.
        QObject::connect(&provider, &Topic::changed, &loop, [&](const PublishedBase *property) {
            // Both halves are needed. The topic announces changes of its other properties through
            // the same signal, and this property also carries other texts, such as the refusals.
            if (property == &provider.aiStatus && provider.aiStatus() == u"AI 正在生成记忆增量...") {
                // At this moment the run is already a child of the runs topic. Tests also use the
                // absence of such a child as the sign that no run is left.
                started = runs.findChild<AIModelRun *>();
                loop.quit();
            }
        });
        // Ends the wait after 20 seconds if no run is announced. The result is then null, so the
        // test fails instead of hanging.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        return started;
    }
    const NORVELLETaskRecord *memoryTask() const
    {
        // Gives the first task with this title, or null if none was opened. Callers look it up
        // again after the run has ended instead of holding the pointer while the list changes.
        for (const NORVELLETaskRecord &task : center.taskCenter().tasks) {
            if (task.title == u"记忆增量")
                return &task;
        }
        return nullptr;
    }
    const AIModelRuntimeRequestRecord *record() const
    {
        // Matches by the id admitted last, so it must be asked before another request is admitted.
        // Null means the record is not among the recent ones.
        for (const AIModelRuntimeRequestRecord &r : runs.aiModelRuntimeState().recent) {
            if (r.id == runs.lastAdmittedAIModelRuntimeRequestID)
                return &r;
        }
        return nullptr;
    }
    qsizetype historyCount() const { return app.history().promptHistory().size(); }
};

} // namespace

// The scripted ways for a request to end. The last two, stopped and replaced, are cancellations;
// the eight from http500 to runaway are failures that lead to the local draft.
enum class End { answer, http500, http429, timeOut, cutBody, garbage, blank, oversized, runaway, stopped, replaced };
Q_DECLARE_METATYPE(End)

class TestChapterMemoryDelta : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---------------------------------------------------------------- refusals

    void withoutAChapterNothingIsAsked()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(!h.request());
        QCOMPARE(h.app.aiProvider().aiStatus(), u"没有打开章节"_s);
        QCOMPARE(h.shell.statusText(), u"请先打开一个章节"_s);
        // The template is put in the prompt box even when the request is refused, so the user
        // finds it there once a chapter is open.
        QCOMPARE(h.shell.promptText(), h.app.skills().memoryDeltaSkillPrompt());
        QCOMPARE(h.sent(), 0);
    }

    void aDraftIsNotExtracted_data()
    {
        // Empty bytes mean that no handoff file is written at all. The other rows write a file
        // that exists but must not count as a confirmed handoff: one has only an unfilled hook
        // line, the other is not valid UTF-8.
        QTest::addColumn<QByteArray>("handoff");
        QTest::newRow("no handoff") << QByteArray();
        QTest::newRow("template handoff") << QByteArray("# 第3章交接记录\n\n- 下一章钩子：\n");
        QTest::newRow("GBK handoff") << QByteArray("\xb6\xa8\xb8\xe5\xbd\xbb\xbd\xd3");
    }
    void aDraftIsNotExtracted()
    {
        QFETCH(QByteArray, handoff);
        Harness h;
        QVERIFY(h.listen());
        if (!handoff.isEmpty())
            h.vault.write(kHandoff, handoff);
        // Opens the chapter without confirming it, so the missing finalization is the one thing
        // that can refuse the request.
        QVERIFY(h.vault.openDocument(kChapter, kBody));
        QVERIFY(!h.request());
        QCOMPARE(h.app.aiProvider().aiStatus(), u"请先确认定稿"_s);
        QCOMPARE(h.shell.statusText(), u"未定稿，不能抽取本书记忆"_s);
        QVERIFY(h.shell.promptText().startsWith(u"请先点“确认定稿”。"_s));
        QCOMPARE(h.sent(), 0);
        // The gate comes before the task is opened, so a refusal leaves no failed or cancelled
        // entry in the task centre.
        QVERIFY(!h.memoryTask());
    }

    // Finalization may have written a Typst handoff of the chapter's stem;
    // the request finds it where finalization wrote it.
    void aTypstHandoffIsExtracted()
    {
        Harness h;
        QVERIFY(h.listen());
        h.vault.writeText(u"01_正文卷/第一卷/第3章_雨夜_交接记录.typ"_s, u"= 第3章交接记录\n"_s);
        QVERIFY(h.finalize());
        // Finalization has kept to the existing Typst file and made no Markdown twin beside it, so
        // the chapter still has one handoff.
        QVERIFY(!QFileInfo::exists(h.vault.path(kHandoff)));
        h.server.enqueue(chatAnswer(kAnswer));
        AIModelRun *run = h.request();
        QVERIFY(run);
        // The run leaves the runs topic when it is done, and by then the review has its target.
        // This wait stands in for a spy on finished.
        QTRY_VERIFY(!h.runs.findChild<AIModelRun *>());
        QCOMPARE(h.review.aiReview().targetFilePath, u"01_正文卷/第一卷/第3章_雨夜_交接记录.typ"_s);
    }

    // ---------------------------------------------------------------- the prompt

    void promptSectionsInOrder()
    {
        // Builds the prompt directly on this thread, so no server has to listen.
        Harness h;
        QVERIFY(h.finalize());
        const QString body = h.vault.path(kChapter);
        const QString handoff = h.vault.path(kHandoff);
        const QString prompt = memoryDeltaPrompt(h.app, u"抽取本章记忆"_s, body, handoff);
        QVERIFY(prompt.startsWith(u"### 记忆抽取门禁\n本章已经确认定稿。"_s));
        // Several entries span more than one section or line. Such an entry also proves that
        // nothing stands between its parts, for example that the chapter text is followed directly
        // by the handoff's heading and front matter.
        const QStringList headings{u"\n\n### 资料证据边界（Memory Delta）\n"_s,
                                   u"### 当前章节\n当前章：第3章 · 雨夜\n当前章类型："_s,
                                   u"\n当前章正文：01_正文卷/第一卷/第3章_雨夜_正文.md\n当前章交接："_s
                                   u"01_正文卷/第一卷/第3章_雨夜_交接记录.md\n\n### 用户任务 / 工作流指令\n抽取本章记忆"_s,
                                   u"\n\n### 本章文件\n### 01_正文卷/第一卷/第3章_雨夜_正文.md\n"_s + kBody +
                                       u"\n\n### 01_正文卷/第一卷/第3章_雨夜_交接记录.md\n---\n"_s,
                                   u"\n\n### Story Bible\n"_s,
                                   u"\n\n### 当前章记忆桥"_s,
                                   u"\n\n### 已召回本书记忆\n"_s,
                                   u"\n\n### Memory Skill Controller\n"_s,
                                   u"\n\n### 本章关联资料（参考，不自动入 canon）\n暂无关联资料。\n\n### 输出要求\n"_s};
        qsizetype at = 0;
        for (const QString &heading : headings) {
            const qsizetype found = prompt.indexOf(heading, at);
            // A missing heading gives -1, which is below at even when at is still 0, so one
            // comparison covers both missing and out of order.
            QVERIFY2(found >= at, qPrintable(heading));
            // The next search starts behind this heading, so two entries cannot match the same
            // text.
            at = found + heading.size();
        }
        QVERIFY(prompt.endsWith(u"- 对不确定内容写入“明确排除项”或留空，不要补完。"_s));
    }

    // The prompt sent is the one the main thread would make: its memory
    // sections (bridge, recall, memory skills) come from the pool.
    void promptGolden()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.finalize());
        h.server.enqueue(chatAnswer(kAnswer));
        AIModelRun *run = h.request();
        QVERIFY(run);
        QSignalSpy ended(run, &AIModelRun::finished);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
        const QString root = h.vault.root();
        QString sent;
        for (const PromptHistoryEntry &entry : h.app.history().promptHistory()) {
            // The input stored in history stands for what was sent. If no entry matches, the text
            // stays empty and the golden comparison fails.
            if (entry.action == u"记忆增量")
                sent = entry.input;
        }
        // The vault's root differs between machines and runs, so one absolute path in the prompt
        // would break the golden file. Paths have to be relative to the vault.
        QVERIFY(!sent.contains(root));
        QCOMPARE_GOLDEN(sent, u"memory_delta/prompt.md"_s);
        // Made again on this thread from the same template and files. Any difference would mean
        // that the pool worked from other data than the main thread sees.
        const QString made = memoryDeltaPrompt(h.app, h.app.skills().memoryDeltaSkillPrompt(), h.vault.path(kChapter),
                                               h.vault.path(kHandoff));
        QCOMPARE(made, sent);
        // The chapter's memory skills section, for the chapter and its handoff.
        QVERIFY(sent.contains(u"\n\n### Memory Skill Controller\n"_s));
    }

    // A vault opened, or Stop, while the prompt was being made: nothing is
    // sent, no task opens and the foreground is free again.
    void anEndWhileThePromptIsMadeSendsNothing_data()
    {
        QTest::addColumn<bool>("stop"); // else another vault opens
        QTest::newRow("a vault switch") << false;
        QTest::newRow("Stop") << true;
    }
    void anEndWhileThePromptIsMadeSendsNothing()
    {
        QFETCH(bool, stop);
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.finalize());
        // Stays queued while the first request is dropped, and is there for the one made after a
        // Stop.
        h.server.enqueue(chatAnswer(kAnswer));
        // Called directly, since h.request() would turn the event loop until the run had started,
        // and the end has to come before that.
        QVERIFY(requestChapterMemoryDelta(h.app));
        if (stop)
            h.runs.cancelActiveAIRequest(true);
        else
            ++h.app.vault().projectOpenPipelineGeneration;
        // The prompt is made and handed back; the hand-back finds the request ended.
        QVERIFY(waitForPoolTasks(20000));
        // The pool must be finished first: its result reaches this thread as a posted event, and
        // delivering events too early would check the state before the hand-back had happened.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!h.runs.findChild<AIModelRun *>());
        QCOMPARE(h.sent(), 0);
        QVERIFY(!h.memoryTask());
        QVERIFY(!h.runs.isGenerating());
        // After a Stop the next click is free to ask.
        if (stop)
            QVERIFY(h.request());
    }

    // The request is under way from the click: a second click while the
    // prompt is being made hears that it runs and asks the model nothing.
    void aSecondClickWhileThePromptIsMadeSendsNothing()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.finalize());
        h.server.enqueue(chatAnswer(kAnswer));
        // A second answer is ready, so a second request sent by mistake would be served and
        // counted rather than fail for want of a response.
        h.server.enqueue(chatAnswer(kAnswer));
        QVERIFY(requestChapterMemoryDelta(h.app));
        QVERIFY(h.runs.isGenerating());
        // The refusal comes from the foreground slot, which the first click took before any run
        // existed.
        QVERIFY(!requestChapterMemoryDelta(h.app));
        QCOMPARE(h.app.aiProvider().aiStatus(), u"已有 AI 任务：记忆增量。"_s);
        QCOMPARE(h.shell.statusText(), u"已有 AI 任务：记忆增量。"_s);

        // The first request goes out and ends in its review; nothing else was started.
        QTRY_COMPARE_WITH_TIMEOUT(h.review.aiReview().sourceAction, u"记忆增量"_s, 20000);
        // The run, the pool and the posted events are all drained before counting, so a late
        // second request would still show up in the numbers below.
        QTRY_VERIFY_WITH_TIMEOUT(!h.runs.findChild<AIModelRun *>(), 20000);
        QVERIFY(waitForPoolTasks(20000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(h.sent(), 1);
        QCOMPARE(std::count_if(h.center.taskCenter().tasks.cbegin(), h.center.taskCenter().tasks.cend(),
                               [](const NORVELLETaskRecord &task) { return task.title == u"记忆增量"; }),
                 1);
        QVERIFY(!h.runs.isGenerating());
    }

    void fileBlocksAreCutAfter9000Characters()
    {
        Harness h;
        // Exactly at the limit: 9000 characters stay whole without a marker. The second file has
        // 9001, so its last character is dropped and the marker is added after the first 9000.
        const QString exact = u"字"_s.repeated(9000);
        h.vault.writeText(u"01_正文卷/第1章_正文.md"_s, exact);
        h.vault.writeText(u"01_正文卷/第2章_正文.md"_s, exact + u"尾"_s);
        const QString first = h.vault.path(u"01_正文卷/第1章_正文.md"_s);
        const QString second = h.vault.path(u"01_正文卷/第2章_正文.md"_s);
        // Each file once; a missing one is left out.
        const QStringList blocks =
            memoryDeltaFileBlocks(h.app, {first, second, first, h.vault.path(u"01_正文卷/无.md"_s)});
        // Four paths give two blocks, in the order in which each file is first named.
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks.at(0), u"### 01_正文卷/第1章_正文.md\n"_s + exact);
        QCOMPARE(blocks.at(1), u"### 01_正文卷/第2章_正文.md\n"_s + exact + u"\n\n[已截断]"_s);
    }

    // ---------------------------------------------------------------- the endings

    void endings_data()
    {
        QTest::addColumn<End>("end");
        QTest::addColumn<QString>("reviewTitle"); // empty: no review
        QTest::addColumn<NORVELLETaskStatus>("taskStatus");
        QTest::addColumn<RS>("runtime");
        // A failed call is recorded in history as well as an answered one, so only the two
        // cancellations expect 0.
        QTest::addColumn<int>("history");
        QTest::addColumn<QString>("statusText");
        using T = NORVELLETaskStatus;
        const QString fallback = u"记忆增量（本地兜底）"_s;
        const QString degraded = u"记忆增量已降级为本地提案"_s;
        QTest::newRow("answer") << End::answer << u"记忆增量"_s << T::succeeded << RS::completed << 1
                                << u"请在提案差异中确认 Memory Delta"_s;
        QTest::newRow("500") << End::http500 << fallback << T::failed << RS::failed << 1 << degraded;
        QTest::newRow("429") << End::http429 << fallback << T::failed << RS::failed << 1 << degraded;
        QTest::newRow("time-out") << End::timeOut << fallback << T::failed << RS::failed << 1 << degraded;
        QTest::newRow("cut body") << End::cutBody << fallback << T::failed << RS::failed << 1 << degraded;
        QTest::newRow("garbage") << End::garbage << fallback << T::failed << RS::failed << 1 << degraded;
        // The gateway refuses a blank answer as an invalid response.
        QTest::newRow("blank answer") << End::blank << fallback << T::failed << RS::failed << 1 << degraded;
        // A runaway answer is refused as it arrives: its own review is never shown.
        QTest::newRow("over 200,000 characters")
            << End::oversized << fallback << T::failed << RS::failed << 1 << degraded;
        // One past what any delta may hold is never received whole: stopped at 2 MB.
        QTest::newRow("a 28 MB answer") << End::runaway << fallback << T::failed << RS::failed << 1 << degraded;
        QTest::newRow("stopped") << End::stopped << QString() << T::cancelled << RS::cancelled << 0
                                 << u"已停止记忆增量"_s;
        QTest::newRow("replaced") << End::replaced << QString() << T::cancelled << RS::cancelled << 0
                                  << u"后来的请求"_s;
    }
    void endings()
    {
        QFETCH(End, end);
        QFETCH(QString, reviewTitle);
        QFETCH(NORVELLETaskStatus, taskStatus);
        QFETCH(RS, runtime);
        QFETCH(int, history);
        QFETCH(QString, statusText);
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.finalize());
        const QByteArray handoffBefore = h.vault.read(kHandoff);
        // These three answers are held back by the server, so the running state can be inspected.
        // The others may end before the checks are reached.
        const bool stalls = end == End::timeOut || end == End::stopped || end == End::replaced;
        switch (end) {
        case End::answer:
            h.server.enqueue(chatAnswer(kAnswer));
            break;
        case End::http500:
            h.server.enqueue(ScriptedHttpResponse::json(500, R"({"error":{"message":"upstream exploded"}})"));
            break;
        case End::http429:
            h.server.enqueue(ScriptedHttpResponse::json(429, R"({"error":{"message":"rate limit reached"}})"));
            break;
        case End::cutBody: {
            ScriptedHttpResponse cut = chatAnswer(kAnswer);
            // The response breaks off after 12 bytes, too few for the JSON of an answer.
            cut.cutAfterBytes = 12;
            h.server.enqueue(cut);
            break;
        }
        case End::garbage:
            // The HTTP status is 200, so the failure has to come from reading the body and not
            // from the status.
            h.server.enqueue(ScriptedHttpResponse::json(200, "<html>not json</html>"));
            break;
        case End::blank:
            h.server.enqueue(chatAnswer(u"  \n"_s));
            break;
        case End::oversized:
            // 200,001 characters of three UTF-8 bytes each make about 600 KB, well under the 2 MB
            // at which the runaway answer is stopped. So it is the limit on characters that
            // refuses this one.
            h.server.enqueue(chatAnswer(kAnswer + QString(u"雨"_s).repeated(200'001)));
            break;
        case End::runaway:
            h.server.enqueue(streamedChatAnswer(28'000'000));
            break;
        case End::timeOut:
        case End::stopped:
        case End::replaced:
            // The second argument makes the server hold the answer until releaseStalled().
            h.server.enqueue(chatAnswer(kAnswer, true));
            break;
        }
        // With a check each millisecond, the moved clock is noticed almost at once. The interval
        // is set before the request so that its watchdog starts with it.
        if (end == End::timeOut)
            h.runs.runtimeWatchdogInterval = std::chrono::milliseconds(1);
        AIModelRun *run = h.request();
        QVERIFY(run);
        // request() returns as soon as the run announces itself, so the spy is in place before the
        // run can finish.
        QSignalSpy ended(run, &AIModelRun::finished);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"AI 正在生成记忆增量..."_s);
        QCOMPARE(h.shell.statusText(), u"AI 正在生成记忆增量"_s);
        QVERIFY(h.runs.isGenerating());
        // Waits until the call has reached the server. The time-out, the Stop and the replacement
        // below then hit a call in flight and not a prompt still being made.
        QTRY_COMPARE(h.sent(), 1);
        if (stalls) {
            // Safe to dereference without a check of its own only because the task is opened
            // before the call goes out, and sent() is already 1.
            QCOMPARE(h.memoryTask()->status, NORVELLETaskStatus::running);
            QCOMPARE(h.memoryTask()->relatedPath, kHandoff);
            QCOMPARE(h.memoryTask()->retryAction, u"memoryDelta"_s);
        }
        if (end == End::timeOut) {
            // Time passes on the overridden clock alone: the request becomes 361 seconds old
            // without any waiting.
            h.now = h.now.addSecs(361);
        } else if (end == End::stopped) {
            h.runs.cancelActiveAIRequest(true);
        } else if (end == End::replaced) {
            CancellationToken successor;
            // Registering another foreground task pushes the memory request out. The status text
            // set next plays the successor's own line, which the cancelled request must not
            // overwrite.
            h.runs.registerActiveAITask(successor, u"AI 对话"_s, std::nullopt, QString());
            h.shell.statusText = u"后来的请求"_s;
        }
        // Each ending has to announce itself once, cancellations included.
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
        // Released only after the end was seen, so the held answer cannot race the time-out or the
        // cancellation.
        h.server.releaseStalled();

        const NORVELLETaskRecord *task = h.memoryTask();
        QVERIFY(task);
        QCOMPARE(task->status, taskStatus);
        QVERIFY(h.record());
        QCOMPARE(h.record()->status, runtime);
        QCOMPARE(h.historyCount(), history);
        QCOMPARE(h.shell.statusText(), statusText);
        // Nothing is written into the vault by the request.
        QCOMPARE(h.vault.read(kHandoff), handoffBefore);
        // The answer is only a proposal. Without an accepted review, the book's memory file must
        // not come into being.
        QVERIFY(!QFileInfo::exists(h.vault.path(u".norvelle/memory/engrams.yaml"_s)));

        const AIGenerationReviewStore &pending = h.review.aiReview();
        if (reviewTitle.isEmpty()) {
            QVERIFY(!pending.isPending());
            if (end == End::stopped) {
                QCOMPARE(h.app.aiProvider().aiStatus(), u"记忆增量请求已取消"_s);
                QCOMPARE(h.center.taskCenterStatus(), u"用户已停止记忆增量"_s);
            } else {
                // The successor's lines are its own.
                QVERIFY(h.runs.activeAIGenerationTask);
                QCOMPARE(h.runs.activeAIOperationName, u"AI 对话"_s);
            }
            // The template the request put there stays.
            QCOMPARE(h.shell.promptText(), h.app.skills().memoryDeltaSkillPrompt());
            return;
        }
        QVERIFY(pending.isPending());
        QCOMPARE(pending.sourceAction, reviewTitle);
        QCOMPARE(pending.targetFilePath, kHandoff);
        QCOMPARE(pending.sourceFilePath, kChapter);
        QCOMPARE(pending.baseText, QString::fromUtf8(handoffBefore));
        // The hash is taken over the decoded text, the same string as baseText, so the two can be
        // compared later without reading the file's bytes.
        QCOMPARE(pending.baseDocumentHash, Hashing::sha256Hex(QString::fromUtf8(handoffBefore)));
        QCOMPARE(h.shell.rightPanelMode(), RightPanelMode::aiReview);
        QVERIFY(!h.runs.isGenerating());
        QVERIFY(!h.runs.activeAIGenerationTask);
        if (end == End::answer) {
            QCOMPARE(TextUnits::trimmed(pending.variants.constFirst().text), TextUnits::trimmed(kAnswer));
            QCOMPARE(task->summary, u"记忆增量已进入提案差异，等待确认写入"_s);
            QCOMPARE(h.app.aiProvider().aiStatus(), u"记忆增量已进入提案差异"_s);
            const PromptHistoryEntry entry = h.app.history().promptHistory().constFirst();
            QCOMPARE(entry.action, u"记忆增量"_s);
            // History keeps the answer as received, untrimmed, unlike the comparison with the
            // review's variant above.
            QCOMPARE(entry.output, kAnswer);
            // The system prompt and the prompt the request was built from.
            const QJsonArray messages = QJsonDocument::fromJson(h.server.requests().constLast().body)
                                            .object()
                                            .value(u"messages"_s)
                                            .toArray();
            // Index 1 is the user message; the system prompt comes before it at index 0.
            QVERIFY(messages.at(1)[u"content"_s].toString().startsWith(u"### 记忆抽取门禁\n"_s));
            return;
        }
        // The reason in the prompt box is the task's, redacted; the draft cites it.
        QCOMPARE(h.app.aiProvider().aiStatus(), u"AI 调用失败，已生成本地记忆草稿"_s);
        QVERIFY(!h.shell.promptText().isEmpty());
        QVERIFY(!h.shell.promptText().contains(kKey));
        // For a time-out the task's own error and summary are left out of the comparison. The
        // checks on the draft below still apply, since they use the prompt box.
        if (end != End::timeOut) {
            QCOMPARE(h.shell.promptText(), task->error);
            QCOMPARE(task->summary, u"记忆增量 AI 生成失败，已生成本地兜底提案"_s);
        }
        if (end == End::oversized)
            QVERIFY2(task->error.startsWith(u"记忆增量过大："_s), qPrintable(task->error));
        if (end == End::runaway) {
            QCOMPARE(task->error, u"服务器返回的数据超过 2.0 MB，已停止接收。"_s);
            // The server notes how its stream ended. An end that is not whole shows that the
            // client closed the connection, rather than receiving 28 MB and rejecting it
            // afterwards.
            QTRY_COMPARE(h.server.streamEnds().size(), 1);
            QVERIFY(!h.server.streamEnds().constFirst().whole);
        }
        const QString draft = pending.variants.constFirst().text;
        QVERIFY(draft.startsWith(u"# Memory Delta（本地兜底草稿）"_s));
        QVERIFY(draft.contains(u"- 失败原因："_s + h.shell.promptText()));
        // The failure is kept in history together with its error text, so the one entry is
        // distinguishable from an answer.
        QVERIFY(h.historyCount() == 1 && !h.app.history().promptHistory().constFirst().error.isEmpty());
    }

    // The handoff edited while the request runs: the review's base is the
    // handoff as it reads when the answer arrives.
    void theBaselineIsTakenWhenTheAnswerArrives()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.finalize());
        h.server.enqueue(chatAnswer(kAnswer, true));
        AIModelRun *run = h.request();
        QVERIFY(run);
        QSignalSpy ended(run, &AIModelRun::finished);
        // Once the server has the request, the prompt is made, so the edit that follows can only
        // affect the baseline.
        QTRY_COMPARE(h.sent(), 1);
        const QString edited = QString::fromUtf8(h.vault.read(kHandoff)) + u"\n作者补记。\n"_s;
        h.vault.writeText(kHandoff, edited);
        h.server.releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
        // A baseline taken at the click would lack the added line, and accepting the review would
        // then be measured against a text that is no longer on disk.
        QCOMPARE(h.review.aiReview().baseText, edited);
        QCOMPARE(h.review.aiReview().baseDocumentHash, Hashing::sha256Hex(edited));
    }

    // ---------------------------------------------------------------- the local draft

    void localDraftRepeatsTheHandoffSections()
    {
        VaultFixture vault;
        vault.writeText(kChapter, kBody);
        // The first value has blanks around it and appears trimmed in the draft. The changed canon
        // is carried in the JSON alone, with no line of its own in the list above it.
        vault.writeText(kHandoff, u"- 已确认 canon：  林舟回城。 \n- 已变更 canon：城门换岗。\n- 下一章钩子：谁开的门？\n"
                                  u"- 下一章约束：不提前揭示。\n- 明确排除项：不写城主。\n"_s);
        const QString draft =
            localFallbackMemoryDelta(vault.model(), vault.path(kChapter), vault.path(kHandoff), u"网络\n中断"_s);
        // Compared whole, so order and indentation count. JSON keys come out sorted, as
        // QJsonObject keeps them. States that the handoff does not name stay as empty strings, and
        // the memory key is made from the chapter's file name without its last part:
        // chapter_delta:第3章_雨夜.
        QCOMPARE(draft, u"# Memory Delta（本地兜底草稿）\n\n- 单元：第3章《雨夜》\n- 证据来源："_s + kChapter +
                            u"\n- 交接记录："_s + kHandoff +
                            u"\n- 证据权重：0.72（AI 请求失败后由本地规则根据已定稿正文/交接记录生成；必须由作者确认）"
                            u"\n- 失败原因：网络\n中断\n- 已确认 canon：林舟回城。\n- 下一章钩子：谁开的门？\n"
                            u"- 下一章约束：不提前揭示。\n- 明确排除项：不写城主。\n\n```json\n{\n"
                            u"    \"memory_delta\": {\n        \"operations\": [\n            {\n"
                            u"                \"changed_canon\": \"城门换岗。\",\n"
                            u"                \"character_state\": \"\",\n"
                            u"                \"confirmed_canon\": \"林舟回城。\",\n"
                            u"                \"exclusions\": \"不写城主。\",\n"
                            u"                \"memory_class\": \"chapter_timeline\",\n"
                            u"                \"memory_key\": \"chapter_delta:第3章_雨夜\",\n"
                            u"                \"next_constraint\": \"不提前揭示。\",\n"
                            u"                \"next_hook\": \"谁开的门？\",\n"
                            u"                \"operation\": \"UPDATE\",\n"
                            u"                \"relationship_state\": \"\",\n"
                            u"                \"statement\": \"第3章《雨夜》 已定稿；AI 记忆抽取失败后生成本地兜底草稿，等待作者确认。\"\n"
                            u"            }\n        ],\n        \"unit\": \"第3章《雨夜》\"\n    }\n}\n```"_s);
    }

    void localDraftFallbacks_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("handoff");
        QTest::addColumn<QString>("canon");
        // The confirmed canon is looked for in steps: the handoff's line, then an excerpt of the
        // chapter text, then a pointer to the chapter file. This row reaches the second step, the
        // next one the third.
        QTest::newRow("no handoff") << kBody << QByteArray()
                                    << u"第3章《雨夜》 已确认定稿；本地兜底只引用正文与交接记录摘要："_s + kBody;
        QTest::newRow("GBK handoff, empty body") << QString() << QByteArray("\xb6\xa8\xb8\xe5")
                                                 << u"第3章《雨夜》 已确认定稿；完整正文以 `"_s + kChapter +
                                                        u"` 为准。"_s;
    }
    void localDraftFallbacks()
    {
        QFETCH(QString, body);
        QFETCH(QByteArray, handoff);
        QFETCH(QString, canon);
        VaultFixture vault;
        vault.writeText(kChapter, body);
        if (!handoff.isEmpty())
            vault.write(kHandoff, handoff);
        const QString draft =
            localFallbackMemoryDelta(vault.model(), vault.path(kChapter), vault.path(kHandoff), u"超时"_s);
        // The newline at the end makes this the whole line, so nothing may follow the expected
        // text.
        QVERIFY2(draft.contains(u"\n- 已确认 canon："_s + canon + u'\n'), qPrintable(draft));
        QVERIFY(draft.contains(u"\n- 下一章钩子：待作者或下一次 AI 记忆抽取补充。\n"_s));
        QVERIFY(draft.contains(u"\n- 明确排除项：不得把本地兜底摘要、失败原因或推断内容当成新增 canon。\n"_s));
        // Only the readable list gets placeholder sentences. In the JSON an unknown change stays
        // empty, so a placeholder cannot be stored as canon.
        QVERIFY(draft.contains(u"\"changed_canon\": \"\""_s));
    }

    // A handoff that already names a memory key: the draft updates that memory.
    void localDraftKeepsTheHandoffsKey()
    {
        VaultFixture vault;
        vault.writeText(kChapter, kBody);
        vault.writeText(kHandoff, u"```json\n{\"memory_delta\":{\"operations\":[{\"operation\":\"INSERT\","
                                  u"\"memory_key\":\"character:林舟\",\"confirmed_canon\":\"回城\"}]}}\n```\n"_s);
        const QString draft =
            localFallbackMemoryDelta(vault.model(), vault.path(kChapter), vault.path(kHandoff), u"超时"_s);
        // The key comes from the handoff's JSON block and takes precedence over one made from the
        // chapter's name.
        QVERIFY(draft.contains(u"\"memory_key\": \"character:林舟\""_s));
        QVERIFY(draft.contains(u"\"operation\": \"UPDATE\""_s));
        // One operation in all: the handoff's INSERT is turned into the UPDATE and not copied
        // beside it.
        QCOMPARE(draft.count(u"\"operation\":"_s), 1);
    }
};

// The tests need an event loop but no windows. The .moc include that follows is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestChapterMemoryDelta)
#include "tst_chapter_memory_delta.moc"
