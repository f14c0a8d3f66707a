/*
 * Drives the AI settings page as a writer would, by clicks and key presses, and compares what its
 * labels, icons and buttons show with the state of the configuration topic. Each test builds its
 * own app and page, so settings do not carry over between tests. Where a request is needed, a fake
 * provider on the local machine answers it; the verdict test also uses the session's real keyring.
 * A connection test finishes asynchronously, so those tests wait for the topic's testing flag to
 * drop before they check the outcome.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/views/SettingsAIConfigPanel.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/Uuid.h"
#include "platform/Keychain.h"
#include "support/FakeModelProvider.h"
#include "support/TestApp.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

// Needs a QLabel of that object name under root: findChild gives null for an unknown name, and the
// result is used at once.
QString text(const QWidget &root, const QString &name)
{
    return root.findChild<QLabel *>(name)->text();
}

// The icon's name is read from a dynamic property of the label, so icons can be compared as
// strings instead of pixels. The label must exist, as for text().
QString symbol(const QWidget &root, const QString &name)
{
    return root.findChild<QLabel *>(name)->property("symbol").toString();
}

const QString kChat = u"/v1/chat/completions"_s;

// Scripts a single answer for the chat path. An empty object sets no status or body, which the
// rows below use for the successful case.
QJsonObject chatAnswers(const QJsonObject &answer)
{
    return QJsonObject{{kChat, QJsonArray{answer}}};
}

// A start whose selected profile has an id of its own, so that tests running
// side by side never share an item of the session's keyring.
TestApp::Prepare ownProfile(const QString &id)
{
    // The id is captured by copy because the function runs later, while TestApp is being built,
    // when the reference parameter may no longer be valid.
    return [id](PreferenceStore &p) {
        // The list is stored as UTF-8 JSON bytes. maxOutputTokens is a quoted string because a
        // profile with a bare number does not decode.
        p.setValue(u"tovi.ai.profiles"_s,
                   u"[{\"id\": \"%1\", \"name\": \"测试\", \"baseURL\": \"https://relay.example/v1\", "
                   u"\"modelName\": \"gpt-5.2\", \"maxOutputTokens\": \"4000\"}]"_s.arg(id)
                       .toUtf8());
        // Must be the id written in the list above, or the selection would point at no profile in
        // it.
        p.setValue(u"tovi.ai.selectedProfileID"_s, id);
    };
}

// Replaces a field's text as the writer would: select all, type.
void retype(QLineEdit *field, const QString &text)
{
    // Key events replace the selection and emit textEdited, as real typing does; setText would
    // emit textChanged alone.
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Points the page at the fake provider and types the key.
void fillIn(SettingsAIConfigPanel &page, const FakeModelProvider &provider, const QString &key)
{
    // The address and model have default text and are replaced; the key is typed into a field that
    // is expected to be empty.
    retype(page.baseURLField(), provider.baseURL());
    retype(page.modelField(), u"test-model"_s);
    QTest::keyClicks(page.apiKeyField(), key);
}

} // namespace

// The AI settings page over the configuration topic and the test keyring.
class TestSettingsAIConfigPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theSwitchSavesOnlyWhenTheWriterTurnsIt()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        SettingsAIConfigPanel page(app.model());
        // Building the page must not write the preference; the first entry comes from the click
        // below.
        QVERIFY(!app.preferences().contains(u"tovi.ai.onlineAIEnabled"_s));
        page.onlineSwitch()->click();
        // The switch starts on, so one click turns it off.
        QVERIFY(!ai.onlineAIEnabled());
        QCOMPARE(app.preferences().value(u"tovi.ai.onlineAIEnabled"_s).toBool(), false);
        QVERIFY(ai.aiStatus().contains(u"在线 AI 已关闭"_s));
        QCOMPARE(text(page, u"onlineDescription"_s), u"当前只使用本地写作流程，不读取 Keychain，也不发起 AI 请求。"_s);
        // Off wins over whatever the last test said.
        ai.connectionTestResult = u"成功：连接可用"_s;
        QCOMPARE(symbol(page, u"connectionStatusIcon"_s), u"power.circle"_s);
        QCOMPARE(page.findChild<QLabel *>(u"connectionBadge"_s)->property("tone").toInt(), int(ToneColor::secondary));
    }

    void theStatusIconFollowsTheLastResult_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("tone");
        // The four rows cover an empty result, the two recognised openings and, in the last row, a
        // text with neither opening, which is shown as a failure.
        QTest::newRow("not tested") << QString() << u"questionmark.circle"_s << int(ToneColor::secondary);
        QTest::newRow("needs configuration") << u"需要配置：缺少 API Key"_s << u"key.slash"_s << int(ToneColor::orange);
        QTest::newRow("succeeded") << u"成功：模型已回应"_s << u"checkmark.circle.fill"_s << int(ToneColor::green);
        QTest::newRow("failed") << u"HTTP 401"_s << u"xmark.octagon.fill"_s << int(ToneColor::red);
    }
    void theStatusIconFollowsTheLastResult()
    {
        QFETCH(QString, result);
        QFETCH(QString, icon);
        QFETCH(int, tone);
        TestApp app;
        SettingsAIConfigPanel page(app.model());
        // No event loop runs between this assignment and the checks, so the page has to follow the
        // topic synchronously.
        app->aiProvider().connectionTestResult = result;
        QCOMPARE(symbol(page, u"connectionStatusIcon"_s), icon);
        QCOMPARE(page.findChild<QLabel *>(u"connectionStatusIcon"_s)->property("tone").toInt(), tone);
        // The page is not shown in this test, so isVisible() would be false in every row;
        // isVisibleTo() asks whether the card would appear if the page did.
        QCOMPARE(page.findChild<QWidget *>(u"testResultCard"_s)->isVisibleTo(&page), !result.isEmpty());
    }

    void editsCommitAtOnceAndReturnSavesExceptInAKeyField()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        SettingsAIConfigPanel page(app.model());
        page.show();
        QTest::keyClicks(page.modelField(), u"x"_s);
        // One typed character turns the default gpt-5.2 into gpt-5.2x, without Return or a click
        // on save.
        QCOMPARE(ai.modelName(), u"gpt-5.2x"_s);
        // The edit has to reach the selected entry of the profile list too, not just the topic's
        // current value.
        QCOMPARE(ai.aiProfiles().at(*ai.selectedAIProfileIndex(ai.aiProfiles())).modelName, u"gpt-5.2x"_s);

        QTest::keyClicks(page.apiKeyField(), u"sk-test-key-0123456789abcdef"_s);
        QCOMPARE(ai.apiKey(), u"sk-test-key-0123456789abcdef"_s);
        // Return in the key field leaves the key in memory: the topic holds it, but neither the
        // saved-key list nor the keychain does.
        QTest::keyClick(page.apiKeyField(), Qt::Key_Return);
        QVERIFY(!ai.isProfileListedWithAPIKey(ai.selectedAIProfileID()));
        QVERIFY(app.memoryKeychain().itemKeys().isEmpty());

        // The same key press in the model field saves, and takes the key typed earlier along with
        // it.
        QTest::keyClick(page.modelField(), Qt::Key_Return);
        QVERIFY(ai.isProfileListedWithAPIKey(ai.selectedAIProfileID()));
        QVERIFY(!app.memoryKeychain().itemKeys().isEmpty());
    }

    void keyFieldsAreHiddenFromInputMethods()
    {
        TestApp app;
        SettingsAIConfigPanel page(app.model());
        // Password mode hides the characters on screen; the two hints ask input methods not to
        // store or predict them.
        for (QLineEdit *field : {page.apiKeyField(), page.braveKeyField()}) {
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QVERIFY(field->inputMethodHints().testFlag(Qt::ImhSensitiveData));
            QVERIFY(field->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
        }
    }

    void theClearButtonShowsOnlyForASavedKeyNotBeingReplaced()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        // Sets just the flag that a key is saved; the test puts no key in the keychain. It comes
        // before the page is built and refreshed, so the page starts from this state.
        ai.setProfileHasSavedAPIKey(true);
        SettingsAIConfigPanel page(app.model());
        page.refresh();
        QVERIFY(page.clearKeyButton()->isVisibleTo(&page));
        QCOMPARE(text(page, u"keySourceLine"_s), u"当前鉴权来源：Norvelle 钥匙串"_s);
        // A typed key takes precedence over the saved one, so the source line changes and the
        // button for clearing the saved key goes away.
        QTest::keyClicks(page.apiKeyField(), u"sk-new-key-0123456789abcdef"_s);
        QVERIFY(!page.clearKeyButton()->isVisibleTo(&page));
        QCOMPARE(text(page, u"keySourceLine"_s), u"当前鉴权来源：新输入（本轮优先使用，并尝试保存）"_s);
    }

    void testingIsNotOfferedWhileTheRuntimeIsBusy()
    {
        TestApp app;
        SettingsAIConfigPanel page(app.model());
        // The flag is set by hand, without a real run. It blocks testing but leaves saving
        // available.
        app->aiRuns().isGenerating = true;
        QVERIFY(!page.testButton()->isEnabled());
        QVERIFY(page.saveButton()->isEnabled());
    }

    // The test button against the fake provider and the session's keyring:
    // a typed key (saved first by the test), or a key saved earlier and
    // read back from the keyring.
    void theTestButtonShowsTheVerdict_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("saveFirst");
        QTest::addColumn<QString>("stateLine");
        QTest::addColumn<QString>("headlineStart");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("badge");
        // The headline also states that no endpoint fallback took place, which fits the single
        // request counted in the test.
        const QString passed = u"成功：实际接口：/chat/completions。未发生 endpoint 回退"_s;
        QTest::newRow("typed key, answer") << QJsonObject{} << false << u"连接状态：最近一次测试成功"_s << passed
                                           << u"checkmark.circle.fill"_s << u"AI 连接已确认"_s;
        QTest::newRow("saved key, answer") << QJsonObject{} << true << u"连接状态：最近一次测试成功"_s << passed
                                           << u"checkmark.circle.fill"_s << u"AI 连接已确认"_s;
        // The headline is compared by its opening alone, so the text after the failure's category
        // may vary.
        QTest::newRow("typed key, 401") << QJsonObject{{u"status"_s, 401}, {u"body"_s, u"invalid api key"_s}} << false
                                        << u"连接状态：最近一次测试失败"_s << u"失败：认证失败："_s
                                        << u"xmark.octagon.fill"_s << u"AI 连接失败"_s;
    }
    void theTestButtonShowsTheVerdict()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, saveFirst);
        QFETCH(QString, stateLine);
        QFETCH(QString, headlineStart);
        QFETCH(QString, icon);
        QFETCH(QString, badge);
        // The Secret Service is reached over the D-Bus session bus; without one the keyring steps
        // could not work, so the test is skipped before it creates anything.
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the test session's keyring (scripts/test)");
        FakeModelProvider provider(chatAnswers(answer));
        QVERIFY(provider.isRunning());
        // A fresh UUID serves as profile id and, without its hyphens, as part of the key. Keyring
        // items of parallel or earlier runs therefore cannot be mistaken for this one.
        const QString id = newUuidString();
        const QString key = u"sk-test-SettingsPage"_s + QString(id).remove(u'-');
        // Declared before the app, which gets a pointer to it, so that it is destroyed after the
        // app.
        SecretServiceKeychain keychain;
        TestApp app(ownProfile(id), &keychain);
        AIProviderTopic &ai = app->aiProvider();
        SettingsAIConfigPanel page(app.model());
        fillIn(page, provider, key);
        if (saveFirst) {
            page.saveButton()->click();
            // The field is empty after saving, so the request that follows has to take its key
            // from the keyring.
            QVERIFY(page.apiKeyField()->text().isEmpty());
            QCOMPARE(text(page, u"keySourceLine"_s), u"当前鉴权来源：Norvelle 钥匙串"_s);
        }

        page.testButton()->click();
        // Running: no second test can be started, the page says so.
        QVERIFY(ai.isTestingAIConnection());
        QVERIFY(!page.testButton()->isEnabled());
        QVERIFY(page.saveButton()->isEnabled());
        QCOMPARE(symbol(page, u"connectionStatusIcon"_s), u"hourglass.circle"_s);
        QCOMPARE(text(page, u"connectionStateLine"_s), u"连接状态：正在测试"_s);
        QVERIFY(QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 20000));

        // Exactly one request: neither a retry nor a second endpoint was tried, in the 401 row as
        // well.
        QCOMPARE(provider.requests().size(), 1);
        // The fake provider is asked for a hash of the authorization, so the comparison proves
        // which key was sent without printing it on failure.
        QCOMPARE(provider.requests().constFirst().authorizationSHA256, FakeModelProvider::authorizationHash(key));
        QCOMPARE(text(page, u"connectionStateLine"_s), stateLine);
        QVERIFY2(text(page, u"connectionHeadline"_s).startsWith(headlineStart),
                 qPrintable(text(page, u"connectionHeadline"_s)));
        QCOMPARE(symbol(page, u"connectionStatusIcon"_s), icon);
        QCOMPARE(text(page, u"connectionBadge"_s), badge);
        QVERIFY(page.findChild<QWidget *>(u"testResultCard"_s)->isVisibleTo(&page));
        QCOMPARE(text(page, u"testResult"_s), ai.connectionTestResult());
        QVERIFY(!text(page, u"testResult"_s).contains(key));
        QVERIFY(page.testButton()->isEnabled());
        // The key is in the keyring, not in the field.
        QVERIFY(page.apiKeyField()->text().isEmpty());
        // Holds for the rows that did not save first, and for the 401 row: running a test stores
        // the typed key even when the provider refuses it.
        QVERIFY(keychain.readFirstProfileAPIKey(id) == AIKeyReadOutcome::value(key));
        QVERIFY(page.clearKeyButton()->isVisibleTo(&page));
        page.clearKeyButton()->click();
        QVERIFY(!page.clearKeyButton()->isVisibleTo(&page));
    }

    void aCooldownKeepsTheButtonOffUntilItEnds()
    {
        // The override reads this variable by reference, so assigning to it later moves the app's
        // clock. It is declared first because it must outlive the override.
        QDateTime now = QDateTime::currentDateTime();
        Clock::Override clock([&now] { return now; });
        // The 300 ms delay keeps the first request open while the second click arrives.
        FakeModelProvider provider(
            chatAnswers(QJsonObject{{u"status"_s, 429}, {u"body"_s, u"rate limit exceeded"_s}, {u"delayMs"_s, 300}}));
        QVERIFY(provider.isRunning());
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        SettingsAIConfigPanel page(app.model());
        fillIn(page, provider, u"sk-test-Cooldown0123456789abcdefgh"_s);
        page.testButton()->click();
        // This click falls into the running test and must be ignored; the request count of one
        // below proves it.
        page.testButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 20000));
        QCOMPARE(provider.requests().size(), 1);
        QCOMPARE(ai.aiConnectionTestState(), AIConnectionTestState::failed);
        // The refused request cooled the lanes: testing waits, saving does not.
        QVERIFY(!page.testButton()->isEnabled());
        QVERIFY2(page.testButton()->toolTip().contains(u"冷却中"_s), qPrintable(page.testButton()->toolTip()));
        QVERIFY(page.saveButton()->isEnabled());
        // Nothing announces the end of a cooldown; the page notices it.
        now = now.addSecs(40);
        QTRY_VERIFY_WITH_TIMEOUT(page.testButton()->isEnabled(), 5000);
        QVERIFY(page.testButton()->toolTip().isEmpty());
    }

    void choosingBraveWritesItsStatusLineButStoresNothingYet()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        SettingsAIConfigPanel page(app.model());
        const QString before = ai.webSearchConfigStatus();
        QTest::keyClicks(page.braveKeyField(), u"brave-key-123"_s);
        // Typing the key leaves the stored status text as it was, while the label already shows
        // the live status line.
        QCOMPARE(ai.webSearchConfigStatus(), before);
        QCOMPARE(text(page, u"webSearchStatus"_s), ai.webSearchStatusLine());

        QComboBox *picker = page.webSearchPicker();
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the signal is sent by hand.
        picker->setCurrentIndex(1);
        Q_EMIT picker->activated(1);
        QCOMPARE(ai.webSearchProvider(), WebSearchProvider::brave);
        QCOMPARE(text(page, u"webSearchExplanation"_s),
                 u"独立搜索 API，只需要 Brave Search API Key，不要求 AI Key。"_s);
        QCOMPARE(ai.webSearchConfigStatus(), ai.webSearchStatusLine());
        // The choice lives in the topic for now; no preference is written by picking an entry.
        QVERIFY(!app.preferences().contains(u"tovi.webSearch.provider"_s));
    }

    void narrowPagesStackTheirButtons()
    {
        TestApp app;
        app->aiProvider().setProfileHasSavedAPIKey(true);
        SettingsAIConfigPanel page(app.model());
        page.resize(900, 900);
        page.show();
        // Layout follows a resize through events, so the window must be exposed first and the
        // direction is polled: a row at 900 pixels, a stack at 200.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto *group = page.findChild<NORVELLEAdaptiveButtonGroup *>();
        QTRY_VERIFY(group->isRow());
        page.resize(200, 900);
        QTRY_VERIFY(!group->isRow());
    }
};

// The page is a widget and needs a full QApplication, which the guiless main would not create.
QTEST_MAIN(TestSettingsAIConfigPanel)
#include "tst_settings_ai_config_panel.moc"
