#include <algorithm>

#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(RightPanelMode)

namespace {

const QByteArray kRouterMark = u"你是 Norvelle 写作软件的 AI Router"_s.toUtf8();

// A vault on a scripted provider: the router answers with the case's action,
// every other request (the step's) is held until the case lets it go.
struct Composer {
    ScriptedProvider h{u"sk-composer-0123456789abcdef"_s};
    AppModel &app = h.app;
    ChatTopic &chat = app.chat();
    QString routedAction;
    bool holdSteps = true;

    bool start()
    {
        if (!h.listen())
            return false;
        h.server.setResponder([this](const RecordedHttpRequest &request) {
            if (request.body.contains(kRouterMark))
                return chatAnswer(u"{\"mode\":\"edit\",\"scope\":\"currentEditor\",\"action\":\""_s + routedAction +
                                  u"\",\"confidence\":0.9,\"reason\":\"按请求\"}"_s);
            return chatAnswer(u"改好的一段。"_s, holdSteps);
        });
        return true;
    }
    // "file": a note open; "selection": a sentence of it selected;
    // "chapter": chapter 3 open, its outline executable, no body yet;
    // "range": chapter 2 open, chapters 5 and 6 without outlines; "bound": a
    // written chapter open, the current chapter.
    bool prepare(const QString &setup)
    {
        if (setup == u"bound")
            return h.vault.openDocument(u"01_正文卷/第12章_正文.md"_s, u"雨夜里他推门进来。"_s);
        if (setup == u"file" || setup == u"selection") {
            if (!h.vault.openDocument(u"草稿/片段.md"_s, u"第一句。第二句。"_s))
                return false;
            if (setup == u"selection")
                app.editor().saveEditorSession(4, 4, 0, true);
            return true;
        }
        const qint64 open = setup == u"range" ? 2 : 3;
        const ChapterWorkflowFiles files = app.chapters().chapterWorkflowFiles(open, QString());
        h.vault.writeText(app.vault().vaultRelativePath(files.outline),
                          goldenText(u"chapters/executable_outline.md"_s));
        return h.vault.openDocument(app.vault().vaultRelativePath(files.draft), QString());
    }
    qsizetype routerRequests() const
    {
        const QList<RecordedHttpRequest> &requests = h.server.requests();
        return std::count_if(requests.cbegin() + h.baseline, requests.cend(),
                             [](const RecordedHttpRequest &request) { return request.body.contains(kRouterMark); });
    }
    qsizetype stepRequests() const { return h.sent() - routerRequests(); }
};

} // namespace

// What the composer holds once a request was sent: the request has left it
// once the step it asked for started, whichever road the supervisor took;
// a request nothing started stays to be sent again.
class TestComposerAfterSend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theRequestLeavesOnceItsStepStarted_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("routed"); // the router's verdict; empty: the router is not asked
        // The step's own sign that it started: its request reached the model,
        // or else the page it shows.
        QTest::addColumn<bool>("sends");
        QTest::addColumn<RightPanelMode>("page");
        const RightPanelMode none = RightPanelMode::takeover;
        QTest::newRow("selection") << u"selection"_s << u"这段润色一下"_s << u"editSelection"_s << true << none;
        QTest::newRow("current file") << u"file"_s << u"把这份草稿润色一下"_s << u"editCurrentFile"_s << true << none;
        QTest::newRow("chapter body") << u"chapter"_s << u"生成第3章正文候选"_s << QString() << true << none;
        QTest::newRow("typed range") << u"range"_s << u"把第5到6章都写完"_s << QString() << true << none;
        QTest::newRow("chat") << u"file"_s << u"你好"_s << QString() << true << none;
        QTest::newRow("research page") << u"bound"_s << u"落实本章资料"_s << QString() << false
                                       << RightPanelMode::research;
        QTest::newRow("settings page") << u"bound"_s << u"落实本章人物设定"_s << QString() << false
                                       << RightPanelMode::novelSettings;
    }
    void theRequestLeavesOnceItsStepStarted()
    {
        QFETCH(QString, setup);
        QFETCH(QString, request);
        QFETCH(QString, routed);
        QFETCH(bool, sends);
        QFETCH(RightPanelMode, page);
        Composer c;
        QVERIFY(c.start());
        QVERIFY(c.prepare(setup));
        c.routedAction = routed;
        c.chat.aiChatInput = request;
        sendAssistantRequest(c.app);
        if (sends)
            QTRY_COMPARE_WITH_TIMEOUT(c.stepRequests(), 1, 20000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(c.app.shell().rightPanelMode(), page, 20000);
        QCOMPARE(c.routerRequests(), routed.isEmpty() ? 0 : 1);
        QCOMPARE(c.chat.aiChatInput(), QString());
        // The router's judging line ended with its answer.
        QVERIFY(c.app.shell().statusText() != u"AI 正在判定本轮动作"_s);

        c.holdSteps = false;
        c.h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(!c.app.aiRuns().isGenerating(), 20000);
    }

    // Nothing started (another request still runs): the request stays.
    void aRefusedRequestStays()
    {
        Composer c;
        QVERIFY(c.start());
        QVERIFY(c.prepare(u"selection"_s));
        c.routedAction = u"editSelection"_s;
        c.app.aiRuns().isGenerating = true;
        c.chat.aiChatInput = u"这段润色一下"_s;
        sendAssistantRequest(c.app);
        QVERIFY(settledBeforeNextRequest(c.h.server));
        QCOMPARE(c.h.sent(), 0);
        QCOMPARE(c.chat.aiChatInput(), u"这段润色一下"_s);
        c.app.aiRuns().isGenerating = false;
    }
};

QTEST_GUILESS_MAIN(TestComposerAfterSend)
#include "tst_composer_after_send.moc"
