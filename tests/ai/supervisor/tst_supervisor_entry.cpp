/*
 * Sends requests through sendAssistantRequest on a fixture's app model and checks which
 * collaborators are reached and in what order. A recording director and a recording routing take
 * the places of the real hooks and append to one shared list, so their calls can be compared as a
 * single sequence. A test prepares the window, sets the chat input, sends it, and then reads that
 * list or what was published: chat status, plan, messages, events and prompts. One test leaves the
 * program's own routing in place, and the last one checks which folders count as a chapter target.
 * The clock is pinned around each run.
 */
#include <memory>

#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorServices.h"
#include "app/AppModel.h"
#include "manuscript/ManuscriptTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The director as the entry sees it; it records what it was asked and takes
// a queue step when told to.
class RecordingDirector final : public SupervisorDirectorHook
{
public:
    // The list is borrowed, not owned: the harness declares it before the recorders, and it
    // collects the calls of both.
    explicit RecordingDirector(QStringList &calls)
        : m_calls(calls)
    {
    }
    bool takesQueueStep = false;
    // Answering false lets the entry go on to the queue question, which is why "range" and
    // "queue?" appear as a pair in the expected calls.
    bool enterChapterRange(const QString &) override
    {
        m_calls.append(u"range"_s);
        return false;
    }
    bool isQueueStepRequest(const QString &) override
    {
        m_calls.append(u"queue?"_s);
        return takesQueueStep;
    }
    // Answering true means the turn is taken: the expected sequence ends with "step", with neither
    // a chat nor a router after it.
    bool runQueueStep(const QString &) override
    {
        m_calls.append(u"step"_s);
        return true;
    }
    // Reading the summary is not recorded, so it leaves no mark in the expected order.
    QString runtimeStatusSummary() override { return u"Director：无"_s; }

private:
    QStringList &m_calls;
};

// The router, the plan recording, the gate, the handlers and the chat, recorded.
class RecordingRouting final : public SupervisorRouting
{
public:
    explicit RecordingRouting(QStringList &calls)
        : m_calls(calls)
    {
    }
    // Building a plan is not recorded either; only recordActionPlan is. The verdict's reason and
    // action are carried into the plan, so tests can read them back from the chat.
    AISupervisorActionPlan makeActionPlan(const AISupervisorRouteDecision &verdict, const QString &,
                                          AISupervisorPlanStatus status) override
    {
        AISupervisorActionPlan plan;
        plan.title = u"计划"_s;
        plan.summary = verdict.reason;
        plan.actionName = rawValue(verdict.action);
        plan.status = status;
        return plan;
    }
    // The status is part of the entry, so the sequence shows a plan moving from one state to the
    // next, such as 判断中 and then 需要配置.
    void recordActionPlan(const AISupervisorActionPlan &plan, const QString &) override
    {
        m_calls.append(u"record:"_s + rawValue(plan.status));
    }
    // The stub never delivers a verdict, so a request that reaches the router ends there.
    void startRouter(const QString &, const AISupervisorRouteDecision &) override { m_calls.append(u"router"_s); }
    // nullopt lets the chapter step go ahead. Each question is recorded, which makes repeated gate
    // checks visible.
    std::optional<QString> chapterStateGateMessage(const QString &) override
    {
        m_calls.append(u"gate"_s);
        return std::nullopt;
    }
    void runHandler(const AISupervisorRouteDecision &verdict) override
    {
        m_calls.append(u"dispatch:"_s + rawValue(verdict.action));
    }
    void sendChat() override { m_calls.append(u"chat"_s); }

private:
    QStringList &m_calls;
};

// Members are initialised in the order they are declared, and that order matters: the list must
// exist before the director that refers to it, and the vault before the references into its model.
struct EntryHarness {
    VaultFixture vault;
    QStringList calls;
    std::shared_ptr<RecordingDirector> director = std::make_shared<RecordingDirector>(calls);
    AppModel &app = vault.model();
    ChatTopic &chat = app.chat();

    EntryHarness()
    {
        // The harness keeps its own pointer to the director because prepare() has to switch it
        // later; the routing has no switch and is held by the chat alone.
        chat.supervisorDirector = director;
        chat.supervisorRouting = std::make_shared<RecordingRouting>(calls);
    }
    // "chapter": a chapter file open; "file": another file open; "online":
    // a usable key; "director": the director takes a queue step.
    bool prepare(const QString &setup)
    {
        // Setup words are looked for as substrings and may be combined, as in "chapter,online". A
        // document that does not open ends the preparation with false, so callers wrap it in
        // QVERIFY.
        if (setup.contains(u"chapter"_s) &&
            !vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨从傍晚开始下。"_s.repeated(40)))
            return false;
        if (setup.contains(u"file"_s) && !vault.openDocument(u"草稿/片段.md"_s, u"开头一段。"_s))
            return false;
        // The key is what separates a request that may go to the router from one that ends in
        // 需要配置.
        if (setup.contains(u"online"_s))
            app.aiProvider().apiKey = u"sk-supervisor-entry-0123456789"_s;
        // Assigned on every call, so a setup without "director" also switches the queue step off.
        director->takesQueueStep = setup.contains(u"director"_s);
        return true;
    }
    // Returns the newest event, or nullptr when nothing has been recorded yet. The pointer goes
    // into the kernel's own list, so read it before sending the next request.
    const AIInteractionEvent *lastEvent() const
    {
        const QList<AIInteractionEvent> &events = app.aiRuns().aiInteractionKernel().recentEvents;
        return events.isEmpty() ? nullptr : &events.constLast();
    }
};

} // namespace

// The order of the supervisor's entry: which of the director, the router,
// the handlers and the chat a request reaches, and what the entry publishes.
class TestSupervisorEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init and cleanup around every test function and every data row, so each run
    // starts at the same pinned time and none inherits it from another.
    void init() { m_clock = std::make_unique<Clock::Override>(QDateTime(QDate(2026, 3, 9), QTime(21, 40))); }
    void cleanup() { m_clock.reset(); }

    void theEntryRunsItsStepsInOrder_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("calls");
        // The two questions put to the director before anything else. Rows that leave this prefix
        // out show that the request was settled before the director was consulted.
        const QStringList director{u"range"_s, u"queue?"_s};
        QTest::newRow("blank input calls nothing") << u"  \n\t\u3000"_s << u"online"_s << QStringList();
        QTest::newRow("只回答 never consults the director")
            << u"只回答：这场戏的节奏怎么样"_s << u"chapter,online"_s << QStringList{u"chat"_s};
        QTest::newRow("Director in any letter case") << u"不要启动Director，直接说说"_s << u"online"_s
                                                     << QStringList{u"chat"_s};
        // The request also says 补齐, which would fill the outline. 只看 is checked earlier, so
        // nothing is written and the chat answers.
        QTest::newRow("只看 is asked before the outline fill")
            << u"只看第3章细纲，再补齐"_s << u"online"_s << QStringList{u"chat"_s};
        QTest::newRow("the director takes the turn")
            << u"继续推进第3章"_s << u"online,director"_s << (director + QStringList{u"step"_s});
        QTest::newRow("a plain question goes to the chat") << u"你好"_s << u"online"_s
                                                           << (director + QStringList{u"chat"_s});
        QTest::newRow("我写到第3章就卡住了 is a question, no draft")
            << u"我写到第3章就卡住了"_s << u"online"_s << (director + QStringList{u"chat"_s});
        // No "router" in the sequence: the local verdict is decisive, so the plan is recorded as
        // dispatched and the handler runs at once.
        QTest::newRow("a decisive export calls no model")
            << u"全书 导出 docx"_s << u"online"_s
            << (director + QStringList{u"record:已分派"_s, u"dispatch:exportManuscript"_s});
        // The gate appears twice: once before the plan is recorded, and again right before the
        // handler is dispatched.
        QTest::newRow("a reviewed candidate is no ask-only request")
            << u"接受前不要改正文，先生成正文候选"_s << u"chapter,online"_s
            << (director +
                QStringList{u"gate"_s, u"record:已分派"_s, u"gate"_s, u"dispatch:generateChapterDraft"_s});
        QTest::newRow("the router for an open question")
            << u"帮我润色开头"_s << u"file,online"_s << (director + QStringList{u"record:判断中"_s, u"router"_s});
        QTest::newRow("no key: waiting for the configuration")
            << u"帮我润色开头"_s << u"file"_s << (director + QStringList{u"record:需要配置"_s});
        // This request records two plans: the fill is first noted as being judged, and the missing
        // key then turns it into waiting for the configuration.
        QTest::newRow("an outline fill without a key waits")
            << u"补齐第3章细纲"_s << QString() << (director + QStringList{u"record:判断中"_s, u"record:需要配置"_s});
    }

    void theEntryRunsItsStepsInOrder()
    {
        QFETCH(QString, input);
        QFETCH(QString, setup);
        QFETCH(QStringList, calls);
        EntryHarness h;
        QVERIFY(h.prepare(setup));
        // The answer is queued before the request is sent, because a row without a key raises the
        // alert while the request is running. Rows with a key have no use for it.
        h.vault.prompt().answerAlert(u"暂不配置，继续本地写作"_s);
        h.chat.aiChatInput = input;
        sendAssistantRequest(h.app);
        // QTRY_COMPARE keeps the event loop running and tries again until the lists match or time
        // runs out, so steps that follow after the call has returned are included.
        QTRY_COMPARE(h.calls, calls);
        // The entry never clears the input.
        QCOMPARE(h.chat.aiChatInput(), input);
    }

    // A request naming the book preview runs the window's command, ahead of
    // the chapter rules: no director, no router, no chapter turn, even with
    // a chapter open; the command's own line is the answer.
    void aBookPreviewRequestRunsTheCommand_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("line");
        // In both rows the command declines, once for the file's preview setting and once for want
        // of a chapter. The test is about that line reaching the user unchanged, not about a
        // finished preview.
        QTest::newRow("a chapter open")
            << u"生成书籍预览"_s << u"chapter,online"_s
            << u"当前文件没有使用书籍预览：在编辑区工具栏的「更多」里选「Typst 书籍预览（转换 Markdown）」后再生成"_s;
        QTest::newRow("nothing open, Typst named")
            << u"帮我出一份 Typst 预览"_s << u"online"_s << u"没有打开章节稿，无法生成书籍预览"_s;
    }
    void aBookPreviewRequestRunsTheCommand()
    {
        QFETCH(QString, input);
        QFETCH(QString, setup);
        QFETCH(QString, line);
        EntryHarness h;
        QVERIFY(h.prepare(setup));
        h.chat.aiChatInput = input;
        sendAssistantRequest(h.app);
        // Compared right after the call, without waiting: neither the director nor the routing may
        // have been touched.
        QCOMPARE(h.calls, QStringList());
        QCOMPARE(h.app.shell().statusText(), line);
        const QList<AIChatMessage> messages = h.chat.aiChatMessages();
        // The turn is answered on the spot: the user's message and one report that quotes the
        // command's line.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.first().role, u"user"_s);
        QCOMPARE(messages.first().text, input);
        QCOMPARE(messages.last().text, u"已运行「生成书籍预览」："_s + line);
        QVERIFY(h.chat.isLocalReport(messages.last()));
        // This path leaves the input empty, unlike the routed requests above, which keep theirs.
        QCOMPARE(h.chat.aiChatInput(), QString());
        QCOMPARE(h.chat.aiChatStatus(), u"本地命令：生成书籍预览 · "_s + line);
        QCOMPARE(h.lastEvent()->title, u"书籍预览本地直达"_s);
    }

    // A question about the preview is no request for it.
    void aQuestionAboutTheBookPreviewIsAsked()
    {
        EntryHarness h;
        QVERIFY(h.prepare(u"online"_s));
        h.chat.aiChatInput = u"书籍预览为什么是空白的？"_s;
        sendAssistantRequest(h.app);
        // Only that the normal path was taken is checked, not which step answered. The recorders
        // add no messages, so the list stays empty and the input stays in place.
        QVERIFY(!h.calls.isEmpty());
        QVERIFY(h.chat.aiChatMessages().isEmpty());
        QCOMPARE(h.chat.aiChatInput(), u"书籍预览为什么是空白的？"_s);
    }

    void blankInputIsRefusedWithoutATrace()
    {
        EntryHarness h;
        // A plan from an earlier turn is put in place so that the test can see it left alone.
        h.chat.aiSupervisorPlan = plan(u"旧计划"_s);
        // The events are counted before the request and again after it; equal counts mean the
        // refusal was not logged.
        const qsizetype events = h.app.aiRuns().aiInteractionKernel().recentEvents.size();
        h.chat.aiChatInput = u"\n\n  "_s;
        sendAssistantRequest(h.app);
        QCOMPARE(h.chat.aiChatStatus(), u"先输入你要问、改或落实的内容；空输入不会自动调用 AI"_s);
        QCOMPARE(h.app.shell().statusText(), u"AI 输入为空，未调用模型"_s);
        QCOMPARE(h.chat.aiSupervisorPlan().title, u"旧计划"_s);
        QCOMPARE(h.app.aiRuns().aiInteractionKernel().recentEvents.size(), events);
    }

    // As designed: the read-only guard starts from the empty plan, the fast
    // path leaves the plan of the turn before.
    void theGuardEmptiesThePlanTheFastPathKeepsIt()
    {
        EntryHarness h;
        QVERIFY(h.prepare(u"chapter,online"_s));
        h.chat.aiSupervisorPlan = plan(u"旧计划"_s);
        h.chat.aiChatInput = u"只回答，不要改：第二场怎么样"_s;
        sendAssistantRequest(h.app);
        QCOMPARE(h.chat.aiSupervisorPlan(), AISupervisorActionPlan::empty());
        QCOMPARE(h.chat.aiSupervisorMode(), AISupervisorMode::ask);
        QCOMPARE(h.lastEvent()->title, u"AI 问答直达"_s);
        QCOMPARE(h.lastEvent()->source, u"RightAssistantReadOnlyGuard"_s);

        // The first half emptied the plan, so it is set again before the greeting is sent. The two
        // events share a title, and the source tells the guard from the fast path.
        h.chat.aiSupervisorPlan = plan(u"旧计划"_s);
        h.chat.aiChatInput = u"你好"_s;
        sendAssistantRequest(h.app);
        QCOMPARE(h.chat.aiSupervisorPlan().title, u"旧计划"_s);
        QCOMPARE(h.chat.aiChatScope(), AIChatScope::none);
        QCOMPARE(h.lastEvent()->source, u"RightAssistantFastPath"_s);
    }

    void anAppliedVerdictIsPublished()
    {
        EntryHarness h;
        QVERIFY(h.prepare(u"online"_s));
        h.chat.aiChatInput = u"全书 导出 docx"_s;
        sendAssistantRequest(h.app);
        QCOMPARE(h.chat.aiSupervisorMode(), AISupervisorMode::agent);
        QCOMPARE(h.chat.aiChatScope(), AIChatScope::projectSettings);
        // The status line is the verdict's source and its reason joined by a colon.
        QCOMPARE(h.chat.aiChatStatus(), u"本地兜底：用户明确要求导出手稿，打开保存面板并由本地导出链路生成产物"_s);
        QCOMPARE(h.chat.aiSupervisorPlan().status, AISupervisorPlanStatus::dispatched);
        const QList<AIInteractionEvent> &events = h.app.aiRuns().aiInteractionKernel().recentEvents;
        // The event is searched for and not taken from the end of the list, because the dispatch
        // adds another one after it.
        const auto judged = std::find_if(events.cbegin(), events.cend(), [](const AIInteractionEvent &event) {
            return event.title == u"AI 已判定动作：exportManuscript"_s;
        });
        QVERIFY(judged != events.cend());
        QCOMPARE(judged->source, u"本地兜底"_s);
        // The dispatch follows it.
        QCOMPARE(h.lastEvent()->title, u"AI 正在执行：导出手稿"_s);
    }

    void withoutAKeyTheConfigurationIsAskedFor()
    {
        EntryHarness h;
        QVERIFY(h.prepare(u"file"_s));
        h.vault.prompt().answerAlert(u"暂不配置，继续本地写作"_s);
        h.chat.aiChatInput = u"帮我润色开头"_s;
        sendAssistantRequest(h.app);
        // The plan's summary replaces the verdict's reason here: it says what is missing and that
        // local writing can go on.
        const AISupervisorActionPlan &plan = h.chat.aiSupervisorPlan();
        QCOMPARE(plan.status, AISupervisorPlanStatus::needsConfiguration);
        QCOMPARE(plan.summary, u"需要先配置或启用 AI 连接；本地写作可继续，配置完成后可继续发送。"_s);
        const QList<AIInteractionEvent> &events = h.app.aiRuns().aiInteractionKernel().recentEvents;
        QVERIFY(std::any_of(events.cbegin(), events.cend(), [](const AIInteractionEvent &event) {
            return event.title == u"AI Router 等待配置"_s && event.source == u"AISupervisor"_s;
        }));
        // One request asks exactly once, and the dialog offers both ways on.
        QCOMPARE(h.vault.prompt().asked().size(), 1);
        QCOMPARE(h.vault.prompt().asked().constFirst().title, u"需要 AI 连接"_s);
        QCOMPARE(h.vault.prompt().asked().constFirst().buttons,
                 (QStringList{u"打开 AI 服务"_s, u"暂不配置，继续本地写作"_s}));
        // Declining is remembered by the chat, and the text stays in the input so that it can be
        // sent once a connection is set up.
        QVERIFY(h.chat.assistantAIConfigurationDismissed());
        QCOMPARE(h.app.shell().statusText(), u"AI 未就绪，本地功能可继续使用"_s);
        QCOMPARE(h.chat.aiChatInput(), u"帮我润色开头"_s);
    }

    // The program's own routing: a decisive local verdict needs no model; an
    // action whose operation is not there says so.
    void theStandardRoutingAppliesTheLocalVerdict()
    {
        // A bare fixture is used instead of the harness, because the harness would replace the
        // routing under test.
        VaultFixture vault;
        AppModel &app = vault.model();
        app.aiProvider().apiKey = u"sk-supervisor-entry-0123456789"_s;
        app.chat().aiChatInput = u"全书 导出 docx"_s;
        sendAssistantRequest(app);
        // An empty book: the export pauses and the chat says why.
        QTRY_VERIFY2(app.chat().aiChatStatus().startsWith(u"导出已暂停："_s), qPrintable(app.chat().aiChatStatus()));
        // The format comes from the word docx in the request and is set even though the export
        // itself pauses.
        QCOMPARE(app.manuscript().manuscriptBuildOptions().format, ManuscriptExportFormat::docx);
        QCOMPARE(app.chat().aiSupervisorPlan().actionName, u"exportManuscript"_s);
        QVERIFY(!app.aiRuns().isGenerating());
    }

    void aContainerCountsOnlyInsideAManuscriptRoot_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<bool>("inside");
        QTest::newRow("the root") << u"01_正文卷"_s << true;
        QTest::newRow("a volume below it") << u"01_正文卷/第一卷"_s << true;
        // The folder counts because of the chapter file written into it below, 第2章_夜路.md, and not
        // because of its own name.
        QTest::newRow("a root by its chapter files") << u"草稿区"_s << true;
        // Its path begins with the same characters as 草稿区, but the comparison must respect folder
        // boundaries; it holds only a note.
        QTest::newRow("a folder that only begins like it") << u"草稿区旧"_s << false;
        QTest::newRow("the settings") << u"00_大纲与设定"_s << false;
    }

    void aContainerCountsOnlyInsideAManuscriptRoot()
    {
        QFETCH(QString, container);
        QFETCH(bool, inside);
        VaultFixture vault;
        vault.write(u"01_正文卷/第一卷/第1章_开端.md"_s, "正文");
        vault.write(u"草稿区/第2章_夜路.md"_s, "正文");
        vault.write(u"草稿区旧/笔记.md"_s, "笔记");
        vault.write(u"00_大纲与设定/Synopsis.md"_s, "主纲");
        // The tree is refreshed after the four files are written, so that the checks below work on
        // a tree that includes them.
        vault.vault().refreshFileTree();
        QCOMPARE(isInsideManuscriptRoot(vault.model(), vault.path(container)), inside);
        vault.chapters().selectedContainerURL = vault.path(container);
        // The request says 本章 without a number and no document is open, so the selected container
        // is the only thing that can supply a target.
        vault.model().chat().aiChatInput = u"生成本章正文"_s;
        QCOMPARE(isChapterTargetAvailable(vault.model()), inside);
    }

private:
    static AISupervisorActionPlan plan(const QString &title)
    {
        AISupervisorActionPlan plan;
        plan.title = title;
        plan.status = AISupervisorPlanStatus::dispatched;
        return plan;
    }

    // Held by pointer so that init and cleanup decide when the pinned time begins and ends.
    std::unique_ptr<Clock::Override> m_clock;
};

QTEST_GUILESS_MAIN(TestSupervisorEntry)
#include "tst_supervisor_entry.moc"
