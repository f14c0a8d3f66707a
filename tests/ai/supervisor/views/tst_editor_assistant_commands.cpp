/*
 * Drives the chapter action bar over a fixture vault and records where a request goes once the
 * local checks are done. In the send and next-step tests, doubles replace the chat topic's
 * director and routing, so the trace of calls stands in for the real hand-offs. The rewrite test
 * keeps the real path instead and reads the HTTP body that a scripted server received. In each
 * test the document is opened before the bar is built and the command run.
 */
#include <memory>

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorServices.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ChapterActionBar.h"
#include "platform/rtf/RichTextFiles.h"
#include "settings/WorkspaceModes.h"
#include "support/ScriptedProvider.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Declines every request, so the entry passes the director and goes on to the local checks and the
// routing.
class QuietDirector final : public SupervisorDirectorHook
{
public:
    bool enterChapterRange(const QString &) override { return false; }
    bool isQueueStepRequest(const QString &) override { return false; }
    bool runQueueStep(const QString &) override { return false; }
    QString runtimeStatusSummary() override { return {}; }
};

// What the entry handed on after the local checks.
class RecordingRouting final : public SupervisorRouting
{
public:
    // One entry for each hand-off, in order. Comparing the whole list also shows that no second
    // hand-off took place.
    QStringList calls;
    // Carries over just the action name and the status; the other fields of the plan keep their
    // defaults.
    AISupervisorActionPlan makeActionPlan(const AISupervisorRouteDecision &verdict, const QString &,
                                          AISupervisorPlanStatus status) override
    {
        AISupervisorActionPlan plan;
        plan.actionName = rawValue(verdict.action);
        plan.status = status;
        return plan;
    }
    // Leaves no trace, so that calls holds hand-offs and nothing else.
    void recordActionPlan(const AISupervisorActionPlan &, const QString &) override {}
    void startRouter(const QString &, const AISupervisorRouteDecision &verdict) override
    {
        calls.append(u"router:"_s + rawValue(verdict.action));
    }
    std::optional<QString> chapterStateGateMessage(const QString &) override { return std::nullopt; }
    void runHandler(const AISupervisorRouteDecision &verdict) override
    {
        calls.append(u"dispatch:"_s + rawValue(verdict.action));
    }
    void sendChat() override { calls.append(u"chat"_s); }
};

// The number and title match the file name the tests open. The reviewDraft intent is what the
// bar's primary button is built from.
ChapterWorkflowSnapshot reviewDraftSnapshot()
{
    ChapterWorkflowSnapshot snapshot;
    snapshot.isAvailable = true;
    snapshot.spec.number = 3;
    snapshot.spec.title = u"雨夜"_s;
    snapshot.primaryIntent = ChapterPrimaryIntent::reviewDraft;
    snapshot.outlineState = u"可用"_s;
    snapshot.draftState = u"已存在"_s;
    snapshot.handoffState = u"模板"_s;
    return snapshot;
}

// The vault has to stay the first member: app and chat are references into it, and members are
// initialised in the order of their declaration.
struct BarHarness {
    VaultFixture vault;
    AppModel &app = vault.model();
    ChatTopic &chat = app.chat();
    std::shared_ptr<RecordingRouting> routing = std::make_shared<RecordingRouting>();

    // Shares the routing with the topic, so a test can read calls after the send.
    BarHarness()
    {
        chat.supervisorDirector = std::make_shared<QuietDirector>();
        chat.supervisorRouting = routing;
    }
};

} // namespace

// The chapter bar's commands through the real bar: a send, the next-step
// judgement, a code past the table and the de-AI rewrite of a rich-text document.
class TestEditorAssistantCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendingGoesThroughTheEntry_data()
    {
        // The code travels as an int, so that a row can hold a number the command table has no
        // entry for.
        QTest::addColumn<int>("code");
        QTest::newRow("0") << 0;
        QTest::newRow("19 is past the table: a send") << 19;
    }

    void sendingGoesThroughTheEntry()
    {
        QFETCH(int, code);
        BarHarness h;
        QVERIFY(h.vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨从傍晚开始下。"_s.repeated(40)));
        // Set before the bar is built, so the bar already finds the snapshot in its constructor.
        h.vault.chapters().editorChapterWorkflowSnapshot = reviewDraftSnapshot();
        ChapterActionBar bar(h.app);
        // The wording is clear enough for the local checks to settle the action themselves; the
        // command code plays no part in the result.
        h.chat.aiChatInput = u"全书 导出 docx"_s;
        bar.runEditorCommand(static_cast<EditorAssistantCommand>(code));
        // A single dispatch entry: a "router:" or "chat" entry would mean that the local decision
        // was passed over.
        QCOMPARE(h.routing->calls, QStringList{u"dispatch:exportManuscript"_s});
        QCOMPARE(h.chat.aiChatStatus(), u"本地兜底：用户明确要求导出手稿，打开保存面板并由本地导出链路生成产物"_s);
    }

    // "问 AI 下一步": the judging question only into an empty composer; what
    // the composer holds is answered, never carried out.
    void theNextStepIsAJudgement_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("asked");
        // Whitespace counts as empty, so the judging question takes its place.
        QTest::newRow("empty composer") << u" \n"_s << u"本章下一步"_s;
        // Worded as an order to write. In ask mode it has to come out as "chat", not as a
        // "dispatch:" entry.
        QTest::newRow("an earlier step's request") << u"生成第3章正文候选"_s << u"生成第3章正文候选"_s;
    }

    void theNextStepIsAJudgement()
    {
        QFETCH(QString, input);
        QFETCH(QString, asked);
        BarHarness h;
        QVERIFY(h.vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨从傍晚开始下。"_s.repeated(40)));
        h.vault.chapters().editorChapterWorkflowSnapshot = reviewDraftSnapshot();
        h.chat.aiChatInput = input;
        ChapterActionBar bar(h.app);
        // Makes sure the click below lands on the asking button and not on another step.
        QCOMPARE(bar.primaryButton()->text(), u"问 AI 下一步"_s);
        bar.primaryButton()->click();
        QCOMPARE(h.routing->calls, QStringList{u"chat"_s});
        // The recording sendChat clears nothing, so the composer still shows what was sent.
        QCOMPARE(h.chat.aiChatInput(), asked);
        QCOMPARE(h.chat.aiSupervisorMode(), AISupervisorMode::ask);
        QCOMPARE(h.chat.aiChatScope(), AIChatScope::currentChapter);
        QCOMPARE(h.app.shell().rightPanelMode(), RightPanelMode::takeover);
        // The read-only instruction goes along exactly when the bar supplied the question: both
        // sides are true for " \n" and false for the typed request.
        QCOMPARE(h.chat.aiChatSupplementalInstructionContext().startsWith(u"只读判断当前章下一步"_s),
                 TextUnits::isBlank(input));
    }

    // The rewrite reads the document as the writer sees it: a picture is its
    // "[图片：…]" line; the prompt carries the local de-AI radar.
    void theDeAIRewriteReadsPicturesAsTheirLines()
    {
        ScriptedProvider h(u"sk-de-ai-rewrite-0123456789abcdef"_s);
        QVERIFY(h.listen());
        // Queued before the command runs, so the answer is ready when the request arrives.
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"夜里落了一场雨。"_s)));
        RichText::AttributedText text;
        RichText::Attachment picture;
        picture.fileName = u"雨.png"_s;
        picture.data = QByteArrayLiteral("\x89PNG\r\n\x1a\n-picture-bytes");
        // The picture is a run of its own, with empty text and an attachment; its line in the
        // prompt can come only from the file name.
        text.paragraphs = {RichText::Paragraph{{}, {RichText::Run{u"夜里下起了雨。"_s, {}, std::nullopt}}},
                           RichText::Paragraph{{}, {RichText::Run{QString(), {}, picture}}}};
        QDir().mkpath(h.vault.path(u"草稿"_s));
        QVERIFY(RichText::writeRtfFile(h.vault.path(u"草稿/片段.rtf"_s), text));
        QVERIFY(h.vault.editor().openFile(h.vault.path(u"草稿/片段.rtf"_s)));
        ChapterActionBar bar(h.app);
        bar.runEditorCommand(EditorAssistantCommand::deAIRewrite);
        QCOMPARE(h.app.chat().aiSupervisorMode(), AISupervisorMode::edit);
        QVERIFY(h.app.shell().promptText().contains(u"## Norvelle 本地去 AI 质量雷达"_s));
        // The request runs asynchronously. A pending review means the answer has arrived, so the
        // request body can be read after this.
        QTRY_VERIFY_WITH_TIMEOUT(h.app.aiReview().aiReview().isPending(), 20000);
        QCOMPARE(h.sent(), 1);
        const QString body = QString::fromUtf8(h.server.requests().at(h.baseline).body);
        // On failure, the first 400 characters of the body are enough to show what was sent.
        QVERIFY2(body.contains(u"[图片：雨.png]"_s), qPrintable(body.left(400)));
        QVERIFY(body.contains(u"本地去 AI 质量雷达"_s));
    }
};

QTEST_MAIN(TestEditorAssistantCommands)
#include "tst_editor_assistant_commands.moc"
