#include <memory>
#include <atomic>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "skills/BaseSystemPrompt.h"
#include "storygraph/StorygraphTopic.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-chat-turn-0123456789abcdef"_s;

QString filler(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i)
        text += QChar(u'甲' + (i % 30));
    return text;
}

// A confirmed provider on a scripted server, on a clock the case holds still.
struct Harness {
    QDateTime now{QDate(2025, 5, 1), QTime(12, 0, 30)};
    Clock::Override clock{[this] { return now; }};
    ScriptedProvider provider{kKey};
    AppModel &app = provider.app;
    ChatTopic &chat = app.chat();
    AIRunsTopic &runs = app.aiRuns();
    ShellTopic &shell = app.shell();

    bool listen() { return provider.listen(); }
    void answer(const QString &text)
    {
        provider.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(text)));
    }
    void respond(int status, const QByteArray &body)
    {
        provider.server.enqueue(ScriptedHttpResponse::json(status, body));
    }
    void stall()
    {
        ScriptedHttpResponse response = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到的回答"_s));
        response.stall = true;
        provider.server.enqueue(response);
    }
    qsizetype sent() const { return provider.sent(); }
    // The turn of this chat has ended (its run object is gone).
    bool turnEnded() { return chat.findChildren<AIModelRun *>().isEmpty() && !runs.isGenerating(); }
    void send(const QString &question)
    {
        chat.aiChatInput = question;
        chat.sendAIChat();
    }
    QByteArray file(const QString &path) const { return readTestFile(path); }
    QString historyFile() const { return ProjectVaultPaths(app.vault().projectRoot()).promptHistoryFile(); }
    QString interactionsFile() const { return ProjectVaultPaths(app.vault().projectRoot()).aiInteractionsFile(); }
    QList<QJsonObject> history() const
    {
        QList<QJsonObject> lines;
        for (const QByteArray &line : file(historyFile()).split('\n')) {
            if (!line.trimmed().isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }
    QList<AIInteractionEvent> chatEvents() const
    {
        QList<AIInteractionEvent> events;
        for (const AIInteractionEvent &event : runs.aiInteractionKernel().recentEvents) {
            if (event.source != u"ProviderCompatibilityMatrix" && event.source != u"AIWorkflowConfiguration")
                events.append(event);
        }
        return events;
    }
    const AIModelRuntimeRequestRecord *chatRecord() const
    {
        for (const AIModelRuntimeRequestRecord &record : runs.aiModelRuntimeState().recent) {
            if (record.title == u"AI 对话")
                return &record;
        }
        return nullptr;
    }
    QJsonArray lastMessages() const
    {
        const QByteArray body = provider.server.requests().constLast().body;
        return QJsonDocument::fromJson(body).object().value(u"messages"_s).toArray();
    }
};

// A prompt builder that waits on the pool until the case lets it go.
struct LatchedBuilder {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);
    // Only the first turn waits.
    std::function<QString(const AIChatRequestSnapshot &, const AIContextBackgroundBuilder::FileReading &)> builder()
    {
        return [gate = gate, entered = entered](const AIChatRequestSnapshot &snapshot,
                                                const AIContextBackgroundBuilder::FileReading &) -> QString {
            if (entered->fetch_add(1) == 0)
                gate->acquire();
            return u"### 本轮问题\n"_s + snapshot.question;
        };
    }
};

enum class Ending {
    aiOff,
    noKey,
    stopWhileChecking,
    stopWhileBuilding,
    stopWhileWaiting,
    watchdogTimeout,
    serverError,
    rateLimit,
    cutBody,
    blank
};

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestChatTurn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aBlankQuestionIsRefused()
    {
        Harness h;
        QVERIFY(h.listen());
        const QString input = u" \n\u3000 "_s;
        h.send(input);
        QCOMPARE(h.chat.aiChatStatus(), u"先输入你要问 AI 的问题"_s);
        QCOMPARE(h.chat.aiChatInput(), input);
        QVERIFY(h.chat.aiChatMessages().isEmpty());
        QVERIFY(!h.runs.isGenerating());
        QVERIFY(!h.runs.activeAIGenerationTask);
    }

    // One answered turn: two messages of one scope, the input and the
    // attached instruction gone at once, the events, the record and the
    // history; the chat opens no task.
    void oneTurn()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.provider.vault.openDocument(u"01_正文卷/第1章.md"_s, u"# 第1章\n\n雨夜。"_s));
        const QString question = u"这一章的节奏"_s + filler(200);
        const QString answer = filler(300);
        h.answer(u"  \n"_s + answer + u"\n\n"_s);
        h.chat.aiChatSupplementalInstructionContext = u"  只看节奏  "_s;
        h.send(u"  "_s + question + u"\n"_s);

        QCOMPARE(h.chat.aiChatInput(), QString());
        QCOMPARE(h.chat.aiChatSupplementalInstructionContext(), QString());
        QCOMPARE(h.chat.aiChatMessages().size(), 1);
        QCOMPARE(h.chat.aiChatStatus(), u"正在确认 AI 连接并整理授权上下文..."_s);
        QCOMPARE(h.shell.statusText(), u"AI 对话已发送，正在准备请求"_s);
        QVERIFY(h.runs.isGenerating());
        QCOMPARE(h.runs.activeAIOperationName, u"AI 对话"_s);

        QTRY_VERIFY(h.turnEnded());
        const QList<AIChatMessage> messages = h.chat.aiChatMessages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].role, u"user"_s);
        QCOMPARE(messages[0].text, question);
        QCOMPARE(messages[1].role, u"assistant"_s);
        QCOMPARE(messages[1].text, answer);
        QCOMPARE(messages[0].scope, AIChatScope::currentChapter);
        QCOMPARE(messages[1].scope, AIChatScope::currentChapter);
        QCOMPARE(messages[0].date, u"2025-05-01 12:00"_s);
        QCOMPARE(messages[1].date.size(), 16);
        QCOMPARE(h.chat.aiChatStatus(), u"完成 · 当前章"_s);
        QCOMPARE(h.shell.statusText(), u"AI 对话完成"_s);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"AI 对话完成"_s);
        QCOMPARE(h.chat.lastAIChatSubmittedScope(), std::optional(AIChatScope::currentChapter));

        const QList<AIInteractionEvent> events = h.chatEvents();
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0].kind, AIInteractionEventKind::understood);
        QCOMPARE(events[0].title, u"AI 对话已接收"_s);
        QCOMPARE(events[0].detail, u"当前章："_s + question.left(180));
        QCOMPARE(events[1].kind, AIInteractionEventKind::running);
        QVERIFY2(events[1].detail.startsWith(u"当前章 · 上下文后台准备 "_s), qPrintable(events[1].detail));
        QVERIFY(events[1].detail.endsWith(u"ms"_s));
        QCOMPARE(events[2].kind, AIInteractionEventKind::producedArtifact);
        QCOMPARE(events[2].detail, answer.left(260));
        for (const AIInteractionEvent &event : events)
            QCOMPARE(event.source, u"RightAssistantChat"_s);

        QCOMPARE(h.sent(), 1);
        const QJsonArray sentMessages = h.lastMessages();
        const QString instructions = sentMessages.first().toObject().value(u"content"_s).toString();
        QVERIFY(instructions.startsWith(baseSystemPrompt(h.app)));
        QCOMPARE_GOLDEN(instructions.sliced(baseSystemPrompt(h.app).size()), u"chat_turn/desk_rules.txt"_s);
        const QString input = sentMessages.last().toObject().value(u"content"_s).toString();
        QVERIFY(input.contains(u"### 本轮问题"_s));
        QVERIFY(input.contains(question));
        QVERIFY(input.contains(u"只看节奏"_s));

        const AIModelRuntimeRequestRecord *record = h.chatRecord();
        QVERIFY(record);
        QCOMPARE(record->status, AIModelRuntimeRequestStatus::completed);
        const QList<QJsonObject> history = h.history();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].value(u"action"_s).toString(), u"AI 对话"_s);
        QVERIFY(h.app.taskCenter().taskCenter().tasks.isEmpty());
        QVERIFY(!h.runs.activeAIGenerationTask);
    }

    void purpose_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<AIModelRuntimePurpose>("purpose");
        QTest::newRow("read-only next step at the chapter")
            << u"判断当前章下一步"_s << AIChatScope::currentChapter << AIModelRuntimePurpose::quickChat;
        QTest::newRow("chapter prose") << u"生成本章完整正文"_s << AIChatScope::currentChapter
                                       << AIModelRuntimePurpose::longFormDraft;
        QTest::newRow("a question with a scope")
            << u"这里的节奏怎么样"_s << AIChatScope::currentEditor << AIModelRuntimePurpose::defaultGeneration;
        QTest::newRow("chat only") << u"不读正文，随便聊聊天气"_s << AIChatScope::none << AIModelRuntimePurpose::quickChat;
    }

    void purpose()
    {
        QFETCH(QString, question);
        QFETCH(AIChatScope, scope);
        QFETCH(AIModelRuntimePurpose, purpose);
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.provider.vault.openDocument(u"01_正文卷/第1章.md"_s, u"雨夜。"_s));
        h.chat.aiChatScope = scope;
        h.answer(u"好"_s);
        h.send(question);
        QTRY_VERIFY(h.turnEnded());
        QVERIFY(h.chatRecord());
        QCOMPARE(h.chatRecord()->purpose, purpose);
    }

    // One test decides both: a Storygraph question's prompt carries the
    // section and the interaction log says so; a polishing question gets neither.
    void storygraphQuestions_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("joined");
        QTest::newRow("relation") << u"张三和李四的人物关系"_s << true;
        QTest::newRow("missing clue") << u"还缺哪条线索"_s << true;
        QTest::newRow("topic word") << u"张三的伏笔"_s << true;
        QTest::newRow("polishing") << u"帮我润色这一段"_s << false;
    }
    void storygraphQuestions()
    {
        QFETCH(QString, question);
        QFETCH(bool, joined);
        Harness h;
        QVERIFY(h.listen());
        StorygraphStore graph;
        graph.nodes = {StorygraphNode{.id = u"a"_s, .kind = StorygraphNodeKind::character, .title = u"张三"_s},
                       StorygraphNode{.id = u"b"_s, .kind = StorygraphNodeKind::character, .title = u"李四"_s}};
        // Only in the cache file: the chat reads the graph as a query would.
        QVERIFY(writeJSONFile(graph, ProjectVaultPaths(h.app.vault().projectRoot()).storygraphFile()));
        h.answer(u"好"_s);
        h.send(question);
        QTRY_VERIFY(h.turnEnded());
        const QString input = h.lastMessages().last().toObject().value(u"content"_s).toString();
        QCOMPARE(input.contains(u"### Storygraph Query Engine"_s), joined);
        bool logged = false;
        for (const AIInteractionEvent &event : h.runs.aiInteractionKernel().recentEvents)
            logged = logged || event.title == u"Storygraph Query 已接入 AI 上下文";
        QCOMPARE(logged, joined);
        if (joined && question.contains(u"张三"_s))
            QVERIFY2(input.contains(u"#### 命中节点\n- 人物：张三"_s), qPrintable(input));
    }

    // How each ending leaves the chat, the status lines, the runtime and the history.
    void endings_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("chatStatus"); // empty: the reply's text
        QTest::addColumn<QString>("statusText"); // empty: not checked
        QTest::addColumn<int>("historyLines");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("recordStatus"); // -1: no record of the turn
        QTest::addColumn<bool>("coolsDown");
        QTest::addColumn<bool>("questionBack");
        QTest::newRow("online AI off") << Ending::aiOff << 2 << QString() << QString() << 0 << 0 << -1 << false << true;
        QTest::newRow("no key") << Ending::noKey << 2 << QString() << QString() << 0 << 0 << -1 << false << true;
        QTest::newRow("stop while the connection is tested")
            << Ending::stopWhileChecking << 1 << u"已停止本轮 AI 对话"_s << QString() << 0 << 1 << -1 << false << false;
        QTest::newRow("stop while the prompt is built") << Ending::stopWhileBuilding << 1 << u"已停止本轮 AI 对话"_s
                                                        << u"AI 对话已停止"_s << 0 << 0 << -1 << false << false;
        QTest::newRow("stop while the model answers")
            << Ending::stopWhileWaiting << 1 << u"已停止本轮 AI 对话"_s << u"AI 对话已停止"_s << 0 << 1
            << int(AIModelRuntimeRequestStatus::cancelled) << false << false;
        // The watchdog's hard time-out is a time-out, not a Stop: it says so, the question comes back.
        QTest::newRow("watchdog time-out")
            << Ending::watchdogTimeout << 2 << u"AI 请求超时，已释放前台通道。"_s << u"AI 请求超时，已释放前台通道"_s << 0
            << 1 << int(AIModelRuntimeRequestStatus::failed) << false << true;
        QTest::newRow("server error") << Ending::serverError << 2 << QString() << u"AI 对话失败"_s << 1 << 1
                                      << int(AIModelRuntimeRequestStatus::failed) << false << true;
        QTest::newRow("rate limit") << Ending::rateLimit << 2 << QString() << u"AI 对话失败"_s << 1 << 1
                                    << int(AIModelRuntimeRequestStatus::failed) << true << true;
        QTest::newRow("cut body") << Ending::cutBody << 2 << QString() << u"AI 对话失败"_s << 1 << 1
                                  << int(AIModelRuntimeRequestStatus::failed) << false << true;
        QTest::newRow("blank answer") << Ending::blank << 2 << QString() << u"AI 对话失败"_s << 1 << 1
                                      << int(AIModelRuntimeRequestStatus::failed) << false << true;
    }

    void endings()
    {
        QFETCH(Ending, ending);
        QFETCH(int, messages);
        QFETCH(QString, chatStatus);
        QFETCH(QString, statusText);
        QFETCH(int, historyLines);
        QFETCH(int, requests);
        QFETCH(int, recordStatus);
        QFETCH(bool, coolsDown);
        QFETCH(bool, questionBack);
        Harness h;
        QVERIFY(h.listen());
        const QString question = u"这一章的冲突够不够"_s;
        LatchedBuilder latch;
        switch (ending) {
        case Ending::aiOff:
            h.app.aiProvider().onlineAIEnabled = false;
            break;
        case Ending::noKey:
            // No typed key, and a profile with none stored or confirmed.
            h.app.aiProvider().apiKey = QString();
            h.app.aiProvider().selectedAIProfileID = u"profile-without-key"_s;
            break;
        case Ending::stopWhileChecking: {
            // A changed model needs a new test, answered late.
            h.app.aiProvider().modelName = u"gpt-test-2"_s;
            ScriptedHttpResponse late = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"OK"_s));
            late.delayMs = 300;
            h.provider.server.enqueue(late);
            break;
        }
        case Ending::stopWhileBuilding:
            h.chat.aiChatPromptBuilder = latch.builder();
            break;
        case Ending::stopWhileWaiting:
        case Ending::watchdogTimeout:
            h.stall();
            break;
        case Ending::serverError:
            h.respond(500, R"({"error":{"message":"upstream exploded"}})");
            break;
        case Ending::rateLimit:
            h.respond(429, R"({"error":{"message":"Too Many Requests"}})");
            break;
        case Ending::cutBody: {
            ScriptedHttpResponse cut = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"写到一半的回答"_s));
            cut.cutAfterBytes = 12;
            h.provider.server.enqueue(cut);
            break;
        }
        case Ending::blank:
            h.answer(u" \n "_s);
            break;
        }
        h.send(question);
        switch (ending) {
        case Ending::stopWhileChecking:
            QTRY_VERIFY(h.app.aiProvider().isTestingAIConnection());
            h.runs.cancelActiveAIRequest(true);
            break;
        case Ending::stopWhileBuilding:
            QTRY_COMPARE(latch.entered->load(), 1);
            h.runs.cancelActiveAIRequest(true);
            latch.gate->release();
            break;
        case Ending::stopWhileWaiting:
            QTRY_COMPARE(h.sent(), 1);
            h.runs.cancelActiveAIRequest(true);
            break;
        case Ending::watchdogTimeout:
            QTRY_COMPARE(h.sent(), 1);
            h.now = h.now.addSecs(600);
            QVERIFY(h.runs.auditAIModelRuntime(Clock::now()));
            break;
        default:
            break;
        }
        QTRY_VERIFY(h.turnEnded());
        // Give a late ending the chance to do anything it should not.
        QTest::qWait(50);

        const QList<AIChatMessage> list = h.chat.aiChatMessages();
        QCOMPARE(list.size(), messages);
        QCOMPARE(list.first().text, question);
        if (chatStatus.isEmpty())
            QCOMPARE(h.chat.aiChatStatus(), list.last().text);
        else
            QCOMPARE(h.chat.aiChatStatus(), chatStatus);
        if (messages == 2) {
            QCOMPARE(list.last().role, u"assistant"_s);
            QVERIFY(!list.last().text.isEmpty());
        }
        if (!statusText.isEmpty())
            QCOMPARE(h.shell.statusText(), statusText);
        QVERIFY(!h.runs.isGenerating());
        QVERIFY(!h.runs.activeAIGenerationTask);
        QCOMPARE(h.history().size(), historyLines);
        QCOMPARE(h.sent(), requests);
        const AIModelRuntimeRequestRecord *record = h.chatRecord();
        if (recordStatus < 0) {
            QVERIFY(!record);
        } else {
            QVERIFY(record);
            QCOMPARE(int(record->status), recordStatus);
        }
        if (ending == Ending::stopWhileWaiting)
            QCOMPARE(record->reason, u"用户主动停止"_s);
        const QString blocked = h.runs.aiRequestBlockReason(AIModelRuntimePurpose::defaultGeneration, Clock::now());
        QCOMPARE(blocked.contains(u"冷却"_s), coolsDown);
        if (coolsDown) {
            h.now = h.now.addSecs(36);
            QCOMPARE(h.runs.aiRequestBlockReason(AIModelRuntimePurpose::defaultGeneration, Clock::now()), QString());
        }
        QCOMPARE(h.chat.aiChatInput(), questionBack ? question : QString());
        const bool failed = ending == Ending::serverError || ending == Ending::rateLimit || ending == Ending::cutBody ||
                            ending == Ending::blank;
        const bool sentAndEnded = ending == Ending::stopWhileWaiting || ending == Ending::watchdogTimeout;
        QCOMPARE(h.chatEvents().constLast().kind, failed         ? AIInteractionEventKind::failed
                                                  : sentAndEnded ? AIInteractionEventKind::running
                                                                 : AIInteractionEventKind::understood);
    }

    // A question typed meanwhile stays where the failed turn would put its own.
    void aFailureKeepsANewerInput()
    {
        Harness h;
        QVERIFY(h.listen());
        h.respond(500, R"({"error":{"message":"nope"}})");
        h.send(u"第一问"_s);
        h.chat.aiChatInput = u"第二问"_s;
        QTRY_VERIFY(h.turnEnded());
        QCOMPARE(h.chat.aiChatInput(), u"第二问"_s);
    }

    // A second send while a turn runs is refused by the runtime; the first goes on.
    void aSecondSendWhileATurnRunsIsRefused()
    {
        Harness h;
        QVERIFY(h.listen());
        h.answer(u"第一答"_s);
        h.send(u"第一问"_s);
        h.send(u"第二问"_s);
        QCOMPARE(h.chat.aiChatInput(), u"第二问"_s);
        QCOMPARE(h.chat.aiChatMessages().size(), 1);
        QTRY_VERIFY(h.turnEnded());
        QCOMPARE(h.chat.aiChatMessages().size(), 2);
        QCOMPARE(h.chat.aiChatMessages().last().text, u"第一答"_s);
    }

    // A turn stopped while its prompt was built, and the next turn the writer
    // sent meanwhile: the stopped one prepares and sends nothing and leaves
    // its successor's state alone.
    void aStoppedTurnLeavesItsSuccessorAlone()
    {
        Harness h;
        QVERIFY(h.listen());
        LatchedBuilder latch;
        h.chat.aiChatPromptBuilder = latch.builder();
        h.send(u"第一问"_s);
        QTRY_COMPARE(latch.entered->load(), 1);
        h.runs.cancelActiveAIRequest(true);
        h.stall();
        h.send(u"第二问"_s);
        QTRY_COMPARE(h.sent(), 1);
        const std::optional<CancellationToken> second = h.runs.activeAIGenerationTask;
        QVERIFY(second);
        latch.gate->release();
        QVERIFY(settledBeforeNextRequest(h.provider.server));
        QCOMPARE(h.sent(), 1);
        QVERIFY(h.runs.activeAIGenerationTask && *h.runs.activeAIGenerationTask == *second);
        QVERIFY(h.runs.isGenerating());
        QCOMPARE(h.chat.aiChatStatus(), u"正在请求模型回答..."_s);
        QCOMPARE(h.runs.aiModelRuntimeState().activeRequests.size(), 1);
        h.provider.server.releaseStalled();
        QTRY_VERIFY(h.turnEnded());
        const QList<AIChatMessage> messages = h.chat.aiChatMessages();
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[2].text, u"迟到的回答"_s);
        QCOMPARE(h.history().size(), 1);
    }

    // The model is torn down while a turn waits for the answer (the window
    // closed): its topics go one after another, and the run still open
    // writes into none of them.
    void aModelTornDownMidTurnDoesNotTouchItsGoneTopics()
    {
        auto h = std::make_unique<Harness>();
        QVERIFY(h->listen());
        h->stall();
        h->send(u"第一问"_s);
        QTRY_COMPARE(h->sent(), 1);
        QVERIFY(!h->chat.findChildren<AIModelRun *>().isEmpty());
        h.reset();
    }

    // Another foreground run takes over while the model answers: the turn
    // closes only its own request and leaves the new registration as it is.
    void anotherForegroundRunReplacesTheTurn()
    {
        Harness h;
        QVERIFY(h.listen());
        h.stall();
        h.send(u"第一问"_s);
        QTRY_COMPARE(h.sent(), 1);
        const CancellationToken other;
        h.runs.registerActiveAITask(other, u"另一个任务"_s, std::nullopt);
        h.runs.isGenerating = true;
        h.shell.statusText = u"另一个任务运行中"_s;
        QTRY_VERIFY(h.chat.findChildren<AIModelRun *>().isEmpty());
        QVERIFY(h.runs.holdsForeground(other));
        QCOMPARE(h.runs.activeAIOperationName, u"另一个任务"_s);
        QVERIFY(h.runs.isGenerating());
        QCOMPARE(h.shell.statusText(), u"另一个任务运行中"_s);
        QCOMPARE(h.chatRecord()->status, AIModelRuntimeRequestStatus::cancelled);
        QCOMPARE(h.chat.aiChatMessages().size(), 1);
        QCOMPARE(h.history().size(), 0);
    }

    // Another request took the lane while the prompt was built: the
    // preparation refuses, its reason stands, no reply, the question returns.
    void aRefusedPreparationEndsWithoutAReply()
    {
        Harness h;
        QVERIFY(h.listen());
        LatchedBuilder latch;
        h.chat.aiChatPromptBuilder = latch.builder();
        h.send(u"这一章怎么样"_s);
        QTRY_COMPARE(latch.entered->load(), 1);
        QVERIFY(h.runs.prepareAIModelRequest(kKey, AIModelRuntimePurpose::quickChat, u"别的请求"_s, false));
        const QString other = h.runs.lastAdmittedAIModelRuntimeRequestID;
        latch.gate->release();
        QTRY_VERIFY(h.chat.findChildren<AIModelRun *>().isEmpty());
        QCOMPARE(h.chat.aiChatMessages().size(), 1);
        QVERIFY(!h.chat.aiChatStatus().isEmpty());
        QCOMPARE(h.chat.aiChatStatus(), h.shell.statusText());
        QCOMPARE(h.chat.aiChatInput(), u"这一章怎么样"_s);
        QCOMPARE(h.sent(), 0);
        QVERIFY(h.runs.isAIModelRequestAdmitted(other));
        QVERIFY(!h.runs.activeAIGenerationTask);
        QVERIFY(!h.runs.isGenerating());
    }

    // A failed connection check closes no request: the active one belongs to
    // another feature.
    void aFailedPreflightLeavesABackgroundRequestRunning()
    {
        Harness h;
        QVERIFY(h.listen());
        const std::optional<OpenAIResponsesClient> client =
            h.runs.prepareAIModelRequest(kKey, AIModelRuntimePurpose::researchDigest, u"后台摘要"_s, false);
        QVERIFY(client);
        const QString background = h.runs.lastAdmittedAIModelRuntimeRequestID;
        h.runs.registerBackgroundAIRuntimeTask(CancellationToken(), background, QString());
        h.app.aiProvider().onlineAIEnabled = false;
        h.send(u"这一章怎么样"_s);
        QTRY_VERIFY(h.turnEnded());
        QCOMPARE(h.chat.aiChatMessages().size(), 2);
        QVERIFY(h.runs.isAIModelRequestAdmitted(background));
    }

    // Switching the vault during a turn: the new vault's history and log stay
    // as they were, the conversation of the old book is gone, the typed
    // question stays.
    void aVaultSwitchMidTurnWritesNothingIntoTheNewVault()
    {
        Harness h;
        QVERIFY(h.listen());
        QTemporaryDir other;
        const QString bookB = other.path() + u"/乙书"_s;
        writeTestFile(bookB + u"/01_正文卷/第1章.md"_s, "乙书正文");
        writeTestFile(ProjectVaultPaths(bookB).promptHistoryFile(), "{\"action\":\"旧记录\"}\n");
        writeTestFile(ProjectVaultPaths(bookB).aiInteractionsFile(), "{\"schemaVersion\":1,\"recentEvents\":[]}\n");
        h.stall();
        h.chat.aiChatSelectedURLs = QStringList{h.provider.vault.path(u"资料.md"_s)};
        h.send(u"甲书的问题"_s);
        QTRY_COMPARE(h.sent(), 1);
        QVERIFY(h.app.vault().switchVault(bookB, u"已打开乙书"_s));
        const QByteArray history = h.file(h.historyFile());
        const QByteArray interactions = h.file(h.interactionsFile());
        h.chat.aiChatInput = u"给乙书的问题"_s;
        h.provider.server.releaseStalled();
        QTRY_VERIFY(h.chat.findChildren<AIModelRun *>().isEmpty());
        QVERIFY(settledBeforeNextRequest(h.provider.server));
        QCOMPARE(h.file(h.historyFile()), history);
        QCOMPARE(h.file(h.interactionsFile()), interactions);
        QVERIFY(h.chat.aiChatMessages().isEmpty());
        QVERIFY(h.chat.aiChatSelectedURLs().isEmpty());
        QCOMPARE(h.chat.aiChatSelectedContextStatus(), u"未选择 AI 上下文"_s);
        QVERIFY(!h.chat.lastAIChatSubmittedScope());
        QVERIFY(!h.chat.lastAIChatSelectionTarget);
        QCOMPARE(h.chat.aiChatInput(), u"给乙书的问题"_s);
        QVERIFY(!h.runs.isGenerating());
    }

    // A provider that echoes the key: only the placeholder is shown, stored and logged.
    void anEchoedKeyIsRedactedEverywhere()
    {
        Harness h;
        QVERIFY(h.listen());
        h.respond(401, QByteArray(R"({"error":{"message":"Incorrect API key provided: )") + kKey.toUtf8() + "\"}}");
        h.send(u"这一章怎么样"_s);
        QTRY_VERIFY(h.turnEnded());
        const QString bubble = h.chat.aiChatMessages().constLast().text;
        QVERIFY2(bubble.contains(Redactor::placeholder()), qPrintable(bubble));
        QVERIFY(!bubble.contains(kKey));
        QVERIFY(h.chat.aiChatStatus().contains(Redactor::placeholder()));
        QVERIFY(!h.chat.aiChatStatus().contains(kKey));
        const QByteArray history = h.file(h.historyFile());
        QVERIFY(!history.isEmpty());
        QVERIFY(!history.contains(kKey.toUtf8()));
        QVERIFY(history.contains(Redactor::placeholder().toUtf8()));
        const QByteArray log = h.file(h.interactionsFile());
        QVERIFY(!log.contains(kKey.toUtf8()));
        QVERIFY(log.contains(Redactor::placeholder().toUtf8()));
        QVERIFY(!h.shell.statusText().contains(kKey));
    }

    // Stopped while its prompt is being built, a turn reads none of the many
    // picked files that are left.
    void aStopEndsThePickedFileReading()
    {
        Harness h;
        QVERIFY(h.listen());
        QStringList picked;
        for (int folder = 1; folder <= 4; ++folder) {
            for (int i = 1; i <= 24; ++i)
                h.provider.vault.writeText(u"资料%1/%2.md"_s.arg(folder).arg(i, 2, 10, QChar(u'0')), u"雨夜码头"_s);
            picked.append(h.provider.vault.path(u"资料%1"_s.arg(folder)));
        }
        h.chat.aiChatSelectedURLs = picked;
        h.chat.aiChatScope = AIChatScope::selectedItems;
        auto gate = std::make_shared<QSemaphore>();
        auto entered = std::make_shared<std::atomic<bool>>(false);
        auto built = std::make_shared<std::atomic<bool>>(false);
        auto body = std::make_shared<QString>();
        h.chat.aiChatPromptBuilder = [=](const AIChatRequestSnapshot &snapshot,
                                         const AIContextBackgroundBuilder::FileReading &reading) {
            entered->store(true);
            gate->acquire();
            *body = AIContextBackgroundBuilder::selectedItemsContextContent(snapshot, reading);
            built->store(true);
            return *body;
        };
        h.send(u"这些资料里码头出现几次"_s);
        QTRY_VERIFY(entered->load());
        h.runs.cancelActiveAIRequest(true);
        gate->release();
        QTRY_VERIFY(built->load());
        QVERIFY2(!body->contains(u"### 资料"_s), qPrintable(body->left(200)));
        QTRY_VERIFY(h.turnEnded());
        QCOMPARE(h.sent(), 0);
        QCOMPARE(h.chat.aiChatStatus(), u"已停止本轮 AI 对话"_s);
    }

    // The conversation keeps the newest 200 messages.
    void theConversationKeepsTwoHundredMessages()
    {
        Harness h;
        QVERIFY(h.listen());
        QList<AIChatMessage> messages;
        for (int i = 0; i < 200; ++i) {
            AIChatMessage message;
            message.role = i % 2 ? u"assistant"_s : u"user"_s;
            message.text = QString::number(i);
            messages.append(message);
        }
        h.chat.aiChatMessages = messages;
        h.answer(u"新回答"_s);
        h.send(u"新问题"_s);
        QTRY_VERIFY(h.turnEnded());
        QCOMPARE(h.chat.aiChatMessages().size(), 200);
        QCOMPARE(h.chat.aiChatMessages().first().text, u"2"_s);
        QCOMPARE(h.chat.aiChatMessages().last().text, u"新回答"_s);
    }
};

QTEST_GUILESS_MAIN(TestChatTurn)
#include "tst_chat_turn.moc"
