/*
 * Works the AI settings page with clicks and key strokes and compares the provider topic, the
 * preferences and the test keychain with what the page shows. Typing reaches the topic at once,
 * while storing a key or a search provider takes a separate save. Labels are found by object name,
 * and icons and tones are read from dynamic properties, so no test depends on pixels.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "ai/AIProviderTopic.h"
#include "ai/AIRunsTopic.h"
#include "ai/views/SettingsAIConfigPanel.h"
#include "support/TestApp.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

// The name has to belong to a QLabel below root, since the result of the search is used directly.
QString text(const QWidget &root, const QString &name)
{
    return root.findChild<QLabel *>(name)->text();
}

// The icon's name is kept as a property of the label; a label without it reads as an empty string.
QString symbol(const QWidget &root, const QString &name)
{
    return root.findChild<QLabel *>(name)->property("symbol").toString();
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
        // Building the page sets the switch from the topic, and that alone must not write the
        // preference.
        QVERIFY(!app.preferences().contains(u"tovi.ai.onlineAIEnabled"_s));
        page.onlineSwitch()->click();
        QVERIFY(!ai.onlineAIEnabled());
        QCOMPARE(app.preferences().value(u"tovi.ai.onlineAIEnabled"_s).toBool(), false);
        QVERIFY(ai.aiStatus().contains(u"在线 AI 已关闭"_s));
        QCOMPARE(text(page, u"onlineDescription"_s), u"当前只使用本地写作流程，不读取 Keychain，也不发起 AI 请求。"_s);
        // Off wins over whatever the last test said.
        ai.connectionTestResult = u"成功：连接可用"_s;
        // Without the switch being off, this "成功" result would give the green check mark.
        QCOMPARE(symbol(page, u"connectionStatusIcon"_s), u"power.circle"_s);
        QCOMPARE(page.findChild<QLabel *>(u"connectionBadge"_s)->property("tone").toInt(), int(ToneColor::secondary));
    }

    void theStatusIconFollowsTheLastResult_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("tone");
        QTest::newRow("not tested") << QString() << u"questionmark.circle"_s << int(ToneColor::secondary);
        // The icon follows from how the result text begins. A text that is neither a success nor a
        // call for configuration, such as "HTTP 401", counts as a failure.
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
        // Set after the page is built, so the page has to follow the change by itself.
        app->aiProvider().connectionTestResult = result;
        QCOMPARE(symbol(page, u"connectionStatusIcon"_s), icon);
        QCOMPARE(page.findChild<QLabel *>(u"connectionStatusIcon"_s)->property("tone").toInt(), tone);
        // The page is never shown here, so isVisible() would be false in every row; isVisibleTo()
        // asks whether the card would appear along with the page.
        QCOMPARE(page.findChild<QWidget *>(u"testResultCard"_s)->isVisibleTo(&page), !result.isEmpty());
    }

    void editsCommitAtOnceAndReturnSavesExceptInAKeyField()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        SettingsAIConfigPanel page(app.model());
        page.show();
        QTest::keyClicks(page.modelField(), u"x"_s);
        QCOMPARE(ai.modelName(), u"gpt-5.2x"_s);
        // The edit goes into the selected profile as well as the working value, before anything is
        // saved.
        QCOMPARE(ai.aiProfiles().at(*ai.selectedAIProfileIndex(ai.aiProfiles())).modelName, u"gpt-5.2x"_s);

        QTest::keyClicks(page.apiKeyField(), u"sk-test-key-0123456789abcdef"_s);
        QCOMPARE(ai.apiKey(), u"sk-test-key-0123456789abcdef"_s);
        // Return in the key field must not store a key: the profile stays unlisted and the
        // keychain empty.
        QTest::keyClick(page.apiKeyField(), Qt::Key_Return);
        QVERIFY(!ai.isProfileListedWithAPIKey(ai.selectedAIProfileID()));
        QVERIFY(app.memoryKeychain().itemKeys().isEmpty());

        // The same key press in the model field saves, and takes along the key typed earlier.
        QTest::keyClick(page.modelField(), Qt::Key_Return);
        QVERIFY(ai.isProfileListedWithAPIKey(ai.selectedAIProfileID()));
        QVERIFY(!app.memoryKeychain().itemKeys().isEmpty());
    }

    void keyFieldsAreHiddenFromInputMethods()
    {
        TestApp app;
        SettingsAIConfigPanel page(app.model());
        for (QLineEdit *field : {page.apiKeyField(), page.braveKeyField()}) {
            // Password echo hides the characters on screen; the two hints ask the input method not
            // to store the text or offer predictions from it.
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QVERIFY(field->inputMethodHints().testFlag(Qt::ImhSensitiveData));
            QVERIFY(field->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
        }
    }

    void theClearButtonShowsOnlyForASavedKeyNotBeingReplaced()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.setProfileHasSavedAPIKey(true);
        SettingsAIConfigPanel page(app.model());
        page.refresh();
        QVERIFY(page.clearKeyButton()->isVisibleTo(&page));
        QCOMPARE(text(page, u"keySourceLine"_s), u"当前鉴权来源：Norvelle 钥匙串"_s);
        // A typed key takes precedence over the saved one, so the source line changes and there is
        // no button to clear the saved key meanwhile.
        QTest::keyClicks(page.apiKeyField(), u"sk-new-key-0123456789abcdef"_s);
        QVERIFY(!page.clearKeyButton()->isVisibleTo(&page));
        QCOMPARE(text(page, u"keySourceLine"_s), u"当前鉴权来源：新输入（本轮优先使用，并尝试保存）"_s);
    }

    void testingIsNotOfferedWhileTheRuntimeIsBusy()
    {
        TestApp app;
        SettingsAIConfigPanel page(app.model());
        // A running generation blocks only the connection test; the settings can still be saved.
        app->aiRuns().isGenerating = true;
        QVERIFY(!page.testButton()->isEnabled());
        QVERIFY(page.saveButton()->isEnabled());
    }

    void choosingBraveWritesItsStatusLineButStoresNothingYet()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        SettingsAIConfigPanel page(app.model());
        const QString before = ai.webSearchConfigStatus();
        QTest::keyClicks(page.braveKeyField(), u"brave-key-123"_s);
        // Typing a key leaves the stored status alone; only the label on the page shows the
        // current line.
        QCOMPARE(ai.webSearchConfigStatus(), before);
        QCOMPARE(text(page, u"webSearchStatus"_s), ai.webSearchStatusLine());

        QComboBox *picker = page.webSearchPicker();
        picker->setCurrentIndex(1);
        // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex(), so
        // the test has to send it.
        Q_EMIT picker->activated(1);
        QCOMPARE(ai.webSearchProvider(), WebSearchProvider::brave);
        QCOMPARE(text(page, u"webSearchExplanation"_s),
                 u"独立搜索 API，只需要 Brave Search API Key，不要求 AI Key。"_s);
        QCOMPARE(ai.webSearchConfigStatus(), ai.webSearchStatusLine());
        // The choice lives in the topic only; the preference is not written by picking an entry.
        QVERIFY(!app.preferences().contains(u"tovi.webSearch.provider"_s));
    }

    void narrowPagesStackTheirButtons()
    {
        TestApp app;
        app->aiProvider().setProfileHasSavedAPIKey(true);
        SettingsAIConfigPanel page(app.model());
        page.resize(900, 900);
        page.show();
        // The layout gets its real width only once the window is up, and the group turns after a
        // resize event; hence the waiting checks below.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto *group = page.findChild<AdaptiveButtonGroup *>();
        QTRY_VERIFY(group->isRow());
        page.resize(200, 900);
        QTRY_VERIFY(!group->isRow());
    }
};

QTEST_MAIN(TestSettingsAIConfigPanel)
#include "tst_settings_ai_config_panel.moc"
