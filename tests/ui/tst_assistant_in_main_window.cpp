#include <QAbstractButton>
#include <QDirIterator>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantConversationViews.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppPaths.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "chapters/ChapterWorkflowActions.h"
#include "editor/EditorTopic.h"
#include "editor/views/ChapterActionBar.h"
#include "editor/views/EditorView.h"
#include "editor/views/EditorWorkSurfaceView.h"
#include "editor/views/ElidedLabel.h"
#include "editor/views/SourceEditorPageTestSupport.h"
#include "editor/views/SourceTextEditorView.h"
#include "platform/Keychain.h"
#include "platform/widgets/SafeWebView.h"
#include "support/AppDataHome.h"
#include "support/ScriptedHttpServer.h"
#include "support/ScriptedProvider.h"
#include "support/VaultFixture.h"
#include "ui/MainWindow.h"
#include "ui/shell/ContentView.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-e2e-TakeoverPanel0123456789abcdef"_s;
const QString kChapter = u"01_正文卷/第1章_开端.md"_s;
const QString kEarlierText = u"# 第1章 开端\n\n雨落在旧巷里，他没有回头。\n"_s;

// Files under `root` whose bytes hold `needle`.
QStringList filesHolding(const QString &root, const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readTestFile(path).contains(needle))
            found.append(path);
    }
    return found;
}

// The chapter open in a vault whose first-run page is done.
bool openChapterPastOnboarding(VaultFixture &vault)
{
    vault.model().preferences().betaOnboardingCompleted = true;
    vault.model().shell().shouldShowBetaOnboarding = false;
    return vault.openDocument(kChapter, kEarlierText);
}

// Points the provider at the server with kKey saved and runs the connection
// test; whether the connection was confirmed.
bool connectProvider(AppModel &app, ScriptedHttpServer &server)
{
    AIProviderTopic &provider = app.aiProvider();
    provider.selectedAIProviderPreset = AIProviderPreset::localCompatible;
    provider.baseURL = server.url(u"/v1"_s).toString();
    provider.modelName = u"gpt-test"_s;
    provider.apiKey = kKey;
    if (!provider.saveAIConfiguration(true))
        return false;
    provider.testAIConnection();
    if (!QTest::qWaitFor([&provider] { return !provider.isTestingAIConnection(); }, 20000))
        return false;
    return provider.isAIConnectionConfirmed();
}

// The newest answer's bubble in the window, once there is one.
AssistantMessageBubble *waitForAnswer(QWidget &window)
{
    AssistantMessageBubble *answer = nullptr;
    const bool arrived = QTest::qWaitFor(
        [&] {
            for (auto *bubble : window.findChildren<AssistantMessageBubble *>())
                if (bubble->message().role != u"user"_s)
                    answer = bubble;
            return answer != nullptr;
        },
        20000);
    return arrived ? answer : nullptr;
}

} // namespace

// The writer asks, reads, converts and accepts from the assistant panel of the real window.
class TestAssistantInMainWindow : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private:
    QTemporaryDir m_dataHome;

private Q_SLOTS:
    void init() { QVERIFY(useFreshApplicationFolder(m_dataHome)); }

    // In the window at its first size, the review panel of a pending Memory
    // Delta shows every line whole: wrapped, not cut short, not squeezed, and
    // nothing runs past the panel's right edge (the candidate's title and its
    // length line side by side once widened the whole panel).
    void memoryDeltaCardLinesWrapInTheWindow()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(openChapterPastOnboarding(vault));
        MainWindow window(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AIGenerationReviewStore review;
        AIGeneratedVariant candidate;
        candidate.text = u"## Memory Delta\n- 新增：旧巷的灯"_s;
        review.variants = {candidate};
        review.selectedVariantID = candidate.id;
        review.sourceAction = u"记忆增量"_s;
        review.baseText = u"交接"_s;
        review.targetKind = AIEditingTargetKind::currentFile;
        review.targetFilePath = u"01_正文卷/第1章_开端_交接记录.md"_s;
        review.status = AIEditingSessionStatus::pending;
        app.aiReview().aiReview = review;
        app.shell().showRightPanel(RightPanelMode::aiReview, QString());
        QWidget *card = nullptr;
        QTRY_VERIFY((card = window.findChild<QWidget *>(u"reviewHeaderCard"_s)) && card->isVisible());
        auto *status = card->findChild<ElidedLabel *>(u"writeStateStatus"_s);
        QTRY_COMPARE(status->fullText(), u"Memory Delta 等待接受或拒绝"_s);
        for (ElidedLabel *label : card->findChildren<ElidedLabel *>()) {
            if (!label->isVisible() || label->fullText().isEmpty())
                continue;
            QTRY_VERIFY2(!label->text().contains(u'…'), qPrintable(label->objectName() + u": "_s + label->text()));
            QTRY_VERIFY2(label->height() >= label->heightForWidth(label->width()) || !label->hasHeightForWidth(),
                         qPrintable(label->objectName() + u" is cut at the bottom: "_s + label->text()));
        }
        // Nothing in the card is squeezed below the room it asks for.
        QTRY_VERIFY2(card->height() >= card->heightForWidth(card->width()),
                     qPrintable(QString::number(card->height()) + u" < "_s +
                                QString::number(card->heightForWidth(card->width()))));
        for (QPushButton *button : card->findChildren<QPushButton *>()) {
            if (button->isVisible())
                QVERIFY2(button->height() >= button->minimumSizeHint().height(), qPrintable(button->text()));
        }
        // And nothing runs past the panel's right edge.
        auto *scroll = window.findChild<QScrollArea *>(u"aiReviewScroll"_s);
        QVERIFY(scroll);
        QWidget *viewport = scroll->viewport();
        const int least = scroll->widget()->minimumSizeHint().width();
        QVERIFY2(least <= viewport->width(),
                 qPrintable(QString::number(least) + u" > "_s + QString::number(viewport->width())));
        QCOMPARE(scroll->widget()->width(), viewport->width());
    }

    // A paragraph selected in the writing page, then "这段润色一下" typed in
    // the composer: the router is told the selection and the answer comes
    // back as a replacement of that selection, not of the whole chapter.
    void aSelectedParagraphGoesToTheAI()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        app.preferences().betaOnboardingCompleted = true;
        app.shell().shouldShowBetaOnboarding = false;
        const QString paragraph = u"灯笼在风里摇晃，照出墙上斑驳的旧字。"_s;
        const QString text = u"# 第1章 开端\n\n雨落在旧巷里，他没有回头。\n\n"_s + paragraph + u"\n\n他走进门。\n"_s;
        QVERIFY(vault.openDocument(kChapter, text));
        const QString polished = u"灯笼在风里晃，墙上的旧字时明时暗。"_s;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.setResponder([&](const RecordedHttpRequest &request) {
            if (request.body.contains("### 当前工作现场"))
                return ScriptedHttpResponse::json(
                    200, chatCompletionAnswer(u"{\"mode\":\"edit\",\"scope\":\"currentSelection\",\"action\":"
                                              u"\"editSelection\",\"confidence\":0.9,\"reason\":\"润色选区\"}"_s));
            if (request.body.contains(paragraph.toUtf8()))
                return ScriptedHttpResponse::json(200, chatCompletionAnswer(polished));
            return ScriptedHttpResponse::json(200, chatCompletionAnswer(u"OK"_s));
        });
        QVERIFY(connectProvider(app, server));

        MainWindow window(app);
        window.resize(1440, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *editorView = window.contentView()->findChild<EditorView *>();
        QVERIFY(editorView);
        EditorWorkSurfaceView *surface = editorView->workSurface();
        QCOMPARE(surface->surface(), EditorSurface::sourceEditor);
        auto &source = static_cast<SourceTextEditorView &>(*surface->sourceEditor());
        QVERIFY(QTest::qWaitFor([&] { return source.bridge().isReady(); }, kPageWait));
        QVERIFY(QTest::qWaitFor([&] { return pageText(source) == text; }, kPageWait));
        QVERIFY(focusPage(source));

        // The paragraph's line, selected with Shift+End.
        QTest::keyClick(typingTarget(source), Qt::Key_Home, Qt::ControlModifier);
        for (int line = 0; line < 4; ++line)
            QTest::keyClick(typingTarget(source), Qt::Key_Down);
        QTest::keyClick(typingTarget(source), Qt::Key_Home);
        QTest::keyClick(typingTarget(source), Qt::Key_End, Qt::ShiftModifier);
        const int location = int(text.indexOf(paragraph));
        // The page's report reaches the session file.
        const QString sessionFile = ProjectVaultPaths(vault.root()).editorSessionFile();
        const QByteArray recorded = "\"selectionLength\": " + QByteArray::number(paragraph.size());
        QTRY_VERIFY_WITH_TIMEOUT(readTestFile(sessionFile).contains(recorded), kPageWait);

        auto *input = window.findChild<QPlainTextEdit *>(u"ai.input"_s);
        QVERIFY(input && input->isVisible());
        QTest::mouseClick(input->viewport(), Qt::LeftButton);
        QInputMethodEvent typed(QString(), {});
        typed.setCommitString(u"这段润色一下"_s);
        QCoreApplication::sendEvent(input, &typed);
        QTest::keyClick(input, Qt::Key_Return);

        // The router reads the selection.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const RecordedHttpRequest &request : server.requests())
                    if (request.body.contains("### 当前工作现场"))
                        return true;
                return false;
            }(),
            20000);
        for (const RecordedHttpRequest &request : server.requests()) {
            if (!request.body.contains("### 当前工作现场"))
                continue;
            const QString body = QString::fromUtf8(request.body);
            QVERIFY2(!body.contains(u"当前选区：无"_s), qPrintable(body.left(600)));
        }
        // The answer is a replacement of the selection.
        QTRY_VERIFY_WITH_TIMEOUT(app.aiReview().aiReview().isPending(), 20000);
        const AIGenerationReviewStore &review = app.aiReview().aiReview();
        QVERIFY(review.isSelectionProposal());
        QVERIFY(review.selectionTarget);
        QCOMPARE(review.selectionTarget->location, location);
        QCOMPARE(review.selectionTarget->text, paragraph);
        QCOMPARE(vault.read(kChapter), text.toUtf8());
    }

    void askConvertAndAccept()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        app.preferences().preserveFullAIHistory = true;
        QVERIFY(openChapterPastOnboarding(vault));

        // The server answers the connection test, then quotes the key it received.
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.setResponder([](const RecordedHttpRequest &request) {
            if (!request.body.contains("AI 对话"))
                return ScriptedHttpResponse::json(200, chatCompletionAnswer(u"OK"_s));
            const QString received = QString::fromUtf8(request.header("Authorization"));
            return ScriptedHttpResponse::json(
                200, chatCompletionAnswer(u"雨停了，他终于回头，看见巷口的灯。收到的凭据："_s + received));
        });
        QVERIFY(connectProvider(app, server));
        QVERIFY(!vault.model().keychain().readAllProfileAPIKeys(app.aiProvider().selectedAIProfileID()).isEmpty());

        MainWindow window(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(app.shell().rightPanelMode(), RightPanelMode::takeover);
        auto *input = window.findChild<QPlainTextEdit *>(u"ai.input"_s);
        QVERIFY(input && input->isVisible());
        QTest::mouseClick(input->viewport(), Qt::LeftButton);
        QVERIFY(input->hasFocus());
        // Chinese arrives through the input method.
        QInputMethodEvent typed(QString(), {});
        typed.setCommitString(u"开头的画面感够不够？"_s);
        QCoreApplication::sendEvent(input, &typed);
        QTest::keyClick(input, Qt::Key_Return);

        AssistantMessageBubble *answer = waitForAnswer(window);
        QVERIFY(answer);
        const QString shownText = answer->findChild<QLabel *>(u"ai.message.text"_s)->text();
        QVERIFY2(shownText.contains(u"雨停了"_s), qPrintable(shownText));
        QVERIFY(!shownText.contains(kKey));
        QVERIFY(shownText.contains(Redactor::placeholder()));

        QPushButton *propose = answer->findChild<QPushButton *>(u"ai.message.propose"_s);
        QCOMPARE(propose->text(), u"转为待审正文"_s);
        QTest::mouseClick(propose, Qt::LeftButton);
        QTRY_VERIFY(app.aiReview().aiReview().isPending());
        // The proposal opens in the review panel; back to the assistant.
        QCOMPARE(app.shell().rightPanelMode(), RightPanelMode::aiReview);
        auto *back = window.findChild<QAbstractButton *>(u"rightPanel.back"_s);
        QVERIFY(back && back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE(app.shell().rightPanelMode(), RightPanelMode::takeover);
        QTRY_VERIFY(window.findChild<QWidget *>(u"ai.pendingReviewCard"_s) &&
                    window.findChild<QWidget *>(u"ai.pendingReviewCard"_s)->isVisible());
        QCOMPARE(window.findChild<QLabel *>(u"ai.pendingReview.title.text"_s)->text(), u"正文提案等待确认"_s);
        auto *accept = window.findChild<QPushButton *>(u"ai.pendingReview.accept"_s);
        QVERIFY(accept->text().startsWith(u"接受写入"_s));
        QTest::mouseClick(accept, Qt::LeftButton);

        QTRY_VERIFY(QString::fromUtf8(vault.read(kChapter)).contains(u"雨停了"_s));
        QVERIFY(!vault.read(kChapter).contains(kKey.toUtf8()));
        // The earlier text is kept in a file snapshot.
        QVERIFY(!filesHolding(ProjectVaultPaths(vault.root()).fileSnapshotsFolder(), u"雨落在旧巷里"_s.toUtf8()).isEmpty());

        // The key's bytes are nowhere on disk: the vault, the preferences, the app data.
        const QByteArray key = kKey.toUtf8();
        QCOMPARE(filesHolding(vault.root(), key), QStringList());
        QCOMPARE(filesHolding(QFileInfo(vault.preferences().filePath()).absolutePath(), key), QStringList());
        QCOMPARE(filesHolding(m_dataHome.path(), key), QStringList());
    }

    // After the chapter is finalized the composer holds only what the writer
    // types: "抽取当前章记忆" sent goes to the memory delta request, whose
    // answer waits for review, and leaves the composer; asked as a chat turn
    // anyway, its answer is memory, never offered as chapter text.
    void aMemoryExtractionIsNeverChapterText()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(openChapterPastOnboarding(vault));
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.setResponder([](const RecordedHttpRequest &request) {
            if (!request.body.contains("AI 对话"))
                return ScriptedHttpResponse::json(200, chatCompletionAnswer(u"OK"_s));
            return ScriptedHttpResponse::json(
                200, chatCompletionAnswer(u"```json\n{\"memory_delta\": {\"items\": [{\"statement\": \"他回头了\"}]}}\n```"_s));
        });
        QVERIFY(connectProvider(app, server));
        const qsizetype afterTest = server.requestCount();

        MainWindow window(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(finalizeChapter(app));
        ChatTopic &chat = app.chat();
        QCOMPARE(chat.aiChatInput(), QString());
        auto *input = window.findChild<QPlainTextEdit *>(u"ai.input"_s);
        QTRY_VERIFY(input && input->isVisible() && input->toPlainText().isEmpty());
        QTest::mouseClick(input->viewport(), Qt::LeftButton);
        input->insertPlainText(u"抽取当前章记忆"_s);
        QTest::keyClick(input, Qt::Key_Return);
        // The memory request: its answer waits for review, never in the chat.
        QTRY_COMPARE(app.aiReview().aiReview().sourceAction, u"记忆增量"_s);
        QCOMPARE(server.requestCount(), afterTest + 1);
        QVERIFY(chat.aiChatMessages().isEmpty());
        // Taken by the memory request; the writer asks the same again.
        QCOMPARE(chat.aiChatInput(), QString());
        chat.aiChatInput = u"抽取当前章记忆"_s;

        // The chapter bar's "判断当前章下一步" asks whatever the input holds as a chat turn.
        auto *bar = window.findChild<ChapterActionBar *>();
        QVERIFY(bar && bar->isVisible());
        bar->menuEntries().first()->trigger();
        AssistantMessageBubble *answer = waitForAnswer(window);
        QVERIFY(answer);
        QVERIFY(answer->findChild<QLabel *>(u"ai.message.text"_s)->text().contains(u"memory_delta"_s));
        QCOMPARE(answer->findChild<QPushButton *>(u"ai.message.propose"_s), nullptr);
        QMenu *menu = answer->findChild<QToolButton *>(u"ai.message.menu"_s)->menu();
        for (QAction *action : menu->actions())
            QVERIFY2(!action->text().startsWith(u"转为待审"_s), qPrintable(action->text()));
        chat.proposeAIChatAnswerForReview(answer->message());
        QCOMPARE(chat.aiChatStatus(),
                 u"这是记忆抽取的回答，不能转为待审正文；记忆增量只经 Memory Delta 提案确认后写入本书记忆"_s);
        // The one review waiting is the Memory Delta's.
        QCOMPARE(app.aiReview().aiReview().sourceAction, u"记忆增量"_s);
        QCOMPARE(vault.read(kChapter), kEarlierText.toUtf8());
    }
};

QTEST_MAIN(TestAssistantInMainWindow)
#include "tst_assistant_in_main_window.moc"
