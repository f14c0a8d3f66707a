/*
 * Drives the settings pages by clicks and direct calls and checks which page shows and which save
 * operations run when a page is left. Some tests go through the whole main window, where
 * openSettingsPage brings up the view; others build a SettingsView themselves with their own list
 * of pages. A SaveRecorder listens to the model's topics, so it is created after the page under
 * test shows: its list then holds just the saves of the steps that follow. Views taken out of the
 * window are deleted through the event queue, so the tests that check for this send the deferred
 * deletes themselves.
 */
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/views/SettingsAIConfigPanel.h"
#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "platform/widgets/SafeWebView.h"
#include "settings/SettingsNavigation.h"
#include "support/MemoryKeychain.h"
#include "support/ScratchFileSystem.h"
#include "support/ScriptedUserPrompt.h"
#include "support/TestApp.h"
#include "ui/MainWindow.h"
#include "ui/settings/SettingsChromeViews.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/WorkspaceSplitView.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

namespace {

TestApp::Prepare onboardingDone()
{
    return [](PreferenceStore &p) { p.setValue(u"tovi.betaOnboardingCompleted"_s, true); };
}

// The save operations a commit ran, in order: "savePreferences" (its status
// line) and "saveAIConfiguration" (the web search status it always sets).
class SaveRecorder
{
public:
    // m_context is the receiver of both connections and is declared after events, so it is
    // destroyed first: the connections are cut while the list they append to still exists.
    explicit SaveRecorder(AppModel &model)
    {
        // Each preference save sets the chat scope to its default again, at
        // once; its line comes with the write's outcome.
        QObject::connect(&model.chat(), &Topic::changed, &m_context, [this, &model](const PublishedBase *p) {
            // Topic::changed is one signal for the whole topic, so the published field is
            // recognised by its address. Changes of the topic's other fields are ignored.
            if (p == &model.chat().aiChatScope)
                events.append(u"savePreferences"_s);
        });
        QObject::connect(&model.aiProvider(), &Topic::changed, &m_context, [this, &model](const PublishedBase *p) {
            if (p == &model.aiProvider().webSearchConfigStatus)
                events.append(u"saveAIConfiguration"_s);
        });
    }
    // Entries are appended in the order they are published, so comparing the whole list checks the
    // order of the saves and also that none ran twice.
    QStringList events;

private:
    QObject m_context;
};

// Leaving the AI page stores its configuration first and the preferences second; leaving one of
// the others stores the preferences alone. The list is the complete expectation, not a minimum.
QStringList commitOperations(SettingsPage page)
{
    if (page == SettingsPage::ai)
        return {u"saveAIConfiguration"_s, u"savePreferences"_s};
    return {u"savePreferences"_s};
}

// The main window at 1280 × 800, shown and exposed.
bool showAt1280(MainWindow &window)
{
    window.resize(1280, 800);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Rows are found by object name, a fixed prefix plus the page's title, as in settings.page.外观. No
// match gives null, and the callers use the result at once.
QAbstractButton *sidebarRow(SettingsView *view, const QString &title)
{
    return view->findChild<QAbstractButton *>(u"settings.page."_s + title);
}

const QList<SettingsPage> kAllPages{SettingsPage::general, SettingsPage::appearance, SettingsPage::editor,
                                    SettingsPage::ai, SettingsPage::logs};

} // namespace

class TestSettingsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { SafeWebView::registerScheme(); }

    // Five pages times seven ways of leaving give 35 rows. The page is stored as an int and cast
    // back to SettingsPage in the test.
    void leavingAPageCommitsItOnce_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("leave");
        for (SettingsPage page : kAllPages)
            for (const QString &leave : {u"switch"_s, u"done"_s, u"back"_s, u"hide"_s, u"rightPanel"_s,
                                         u"focusMode"_s, u"windowClose"_s})
                QTest::addRow("%s by %s", qPrintable(rawValue(page)), qPrintable(leave)) << int(page) << leave;
    }
    void leavingAPageCommitsItOnce()
    {
        QFETCH(int, page);
        QFETCH(QString, leave);
        const auto shown = SettingsPage(page);
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        QVERIFY(showAt1280(window));
        openSettingsPage(app.model(), shown);
        auto *view = window.findChild<SettingsView *>();
        QVERIFY(view && view->isSettingsViewVisible());
        QCOMPARE(view->selectedPage(), shown);

        SaveRecorder recorder(app.model());
        if (leave == u"switch") {
            // The target has to differ from the page shown, since choosing the current page again
            // is no leave and saves nothing. From general it goes to appearance, from the other
            // four to general.
            const SettingsPage other = shown == SettingsPage::general ? SettingsPage::appearance : SettingsPage::general;
            sidebarRow(view, rawValue(other))->click();
            QCOMPARE(view->selectedPage(), other);
        } else if (leave == u"done") {
            view->findChild<QPushButton *>(u"settings.done"_s)->click();
            QVERIFY(!app->shell().isSettingsWorkspaceVisible());
        } else if (leave == u"back") {
            view->findChild<QPushButton *>(u"settings.back"_s)->click();
            QVERIFY(!app->shell().isSettingsWorkspaceVisible());
        } else if (leave == u"hide") {
            SettingsWorkspacePane::done(app.model());
        } else if (leave == u"rightPanel") {
            app->shell().showRightPanel(RightPanelMode::tasks, u"已打开任务中心"_s);
        } else if (leave == u"focusMode") {
            app->editor().toggleFocusMode();
            QVERIFY(!view->isVisible());
        } else {
            window.close();
        }
        QCOMPARE(recorder.events, commitOperations(shown));
        // The view that went away is gone and saves nothing more.
        const QPointer<SettingsView> guard(view);
        // Deletion is deferred, and processEvents would not deliver it. Sending the DeferredDelete
        // events directly destroys the view now, and the guard, taken while it still existed,
        // turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // done, back, hide and rightPanel must have destroyed the view. A switch changes the page
        // inside the same view, focus mode is checked as hidden, and a closed window is still an
        // object on the stack, so no deletion is demanded for those three.
        if (leave != u"switch" && leave != u"focusMode" && leave != u"windowClose")
            QVERIFY(!guard);
        QCOMPARE(recorder.events, commitOperations(shown));
    }

    void thePageOnShowAgainSavesNothing()
    {
        TestApp app(onboardingDone());
        SettingsView view(app.model(), SettingsPage::appearance, kAllPages);
        view.resize(900, 700);
        view.show();
        SaveRecorder recorder(app.model());
        sidebarRow(&view, u"外观"_s)->click();
        view.selectSettingsPage(SettingsPage::appearance);
        QCOMPARE(recorder.events, QStringList());
        // A page the host does not offer cannot be chosen.
        view.selectSettingsPage(SettingsPage::backup);
        QCOMPARE(view.selectedPage(), SettingsPage::appearance);
        QCOMPARE(recorder.events, QStringList());
        // Exactly one row is highlighted.
        int highlighted = 0;
        // Counting over all rows finds an old highlight that was left behind; the check after it
        // then says that the one highlighted row is the right one.
        for (QAbstractButton *row : view.sidebar()->rows())
            highlighted += row->property("selected").toBool() ? 1 : 0;
        QCOMPARE(highlighted, 1);
        QVERIFY(sidebarRow(&view, u"外观"_s)->property("selected").toBool());
    }

    void theWidthChoosesTheLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::newRow("720: split") << 720 << false;
        QTest::newRow("719: compact") << 719 << true;
    }
    void theWidthChoosesTheLayout()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        TestApp app(onboardingDone());
        SettingsView view(app.model(), SettingsPage::general, kAllPages);
        view.resize(width, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.isCompact(), compact);
        QCOMPARE(view.sidebar()->isVisible(), !compact);
        QCOMPARE(view.pagePicker()->isVisible(), compact);
        if (!compact)
            return;
        QCOMPARE(view.pagePicker()->accessibleName(), u"设置页面"_s);
        QStringList items;
        for (int i = 0; i < view.pagePicker()->count(); ++i)
            items.append(view.pagePicker()->itemText(i));
        QCOMPARE(items, (QStringList{u"通用"_s, u"外观"_s, u"正文与预览"_s, u"AI 服务"_s, u"记录与安全"_s}));
        SaveRecorder recorder(app.model());
        // Emits the picker's signal by hand, as a user's choice would, with an index counted from
        // 0: 通用 0, 外观 1, 正文与预览 2, AI 服务 3.
        view.pagePicker()->activated(3);
        QCOMPARE(view.selectedPage(), SettingsPage::ai);
        QVERIFY(view.pageContent()->findChild<SettingsAIConfigPanel *>());
        // The one save belongs to 通用, the page that was left. The AI configuration is stored when
        // the AI page is left in its turn, so no saveAIConfiguration appears yet.
        QCOMPARE(recorder.events, QStringList{u"savePreferences"_s});
    }

    void aOnePageHostListsThatPage()
    {
        TestApp app(onboardingDone());
        SettingsView view(app.model(), SettingsPage::personalization, {SettingsPage::personalization});
        view.resize(900, 600);
        view.show();
        QCOMPARE(view.sidebar()->rows().size(), 1);
        QCOMPARE(view.sidebar()->rows().first()->text(), u"本书规则与风格"_s);
        QVERIFY(view.sidebar()->rows().first()->property("selected").toBool());
        QCOMPARE(view.pagePicker()->count(), 1);
        QCOMPARE(view.titleBlock()->title(), u"本书规则与风格"_s);
        QCOMPARE(view.pageContent()->objectName(), u"settingsSkillPanel"_s);
    }

    void aChangedPageOutsideTheHostsListFallsBack_data()
    {
        QTest::addColumn<QList<SettingsPage>>("pages");
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("expected");
        // Starting on backup, the second page offered, tells the two outcomes apart: falling back
        // gives project, while staying put would give backup.
        QTest::newRow("sheet: first visible")
            << QList<SettingsPage>{SettingsPage::project, SettingsPage::backup} << int(SettingsPage::backup)
            << int(SettingsPage::project);
        QTest::newRow("no pages: general") << QList<SettingsPage>{} << int(SettingsPage::backup)
                                           << int(SettingsPage::general);
    }
    void aChangedPageOutsideTheHostsListFallsBack()
    {
        QFETCH(QList<SettingsPage>, pages);
        QFETCH(int, initial);
        QFETCH(int, expected);
        TestApp app(onboardingDone());
        // The first page is taken as passed.
        SettingsView view(app.model(), SettingsPage(initial), pages);
        QCOMPARE(view.selectedPage(), SettingsPage(initial));
        view.show();
        // ai is in neither list. selectSettingsPage ignores such a request and keeps the page;
        // setInitialPage moves to the first page offered, or to general when the list is empty.
        view.setInitialPage(SettingsPage::ai);
        QCOMPARE(view.selectedPage(), SettingsPage(expected));
    }

    void openSettingsPageBringsItsPageForward()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        QVERIFY(showAt1280(window));
        openSettingsPage(app.model(), SettingsPage::general);
        auto *view = window.findChild<SettingsView *>();
        QCOMPARE(view->sidebar()->rows().size(), 5);

        // AI from 通用: 通用 is saved, the AI page shows.
        SaveRecorder recorder(app.model());
        openSettingsPage(app.model(), SettingsPage::ai);
        QCOMPARE(window.findChild<SettingsView *>(), view);
        QCOMPARE(view->selectedPage(), SettingsPage::ai);
        QCOMPARE(recorder.events, QStringList{u"savePreferences"_s});
        QCOMPARE(app->shell().statusText(), u"已打开设置"_s);

        // The writer moves on; the same page asked for again comes forward again.
        sidebarRow(view, u"外观"_s)->click();
        // The page last asked for is already ai, so the requested value does not change here,
        // although the view has moved to 外观. The request has to act on each call, not just on a
        // new value.
        openSettingsPage(app.model(), SettingsPage::ai);
        QCOMPARE(view->selectedPage(), SettingsPage::ai);

        // A page outside the five: shown, with its row after them.
        openSettingsPage(app.model(), SettingsPage::personalization);
        QCOMPARE(view->selectedPage(), SettingsPage::personalization);
        QCOMPARE(view->sidebar()->rows().size(), 6);
        QCOMPARE(view->sidebar()->rows().last()->text(), u"本书规则与风格"_s);
    }

    void anUnwritablePreferenceFileIsReported()
    {
        ScratchFileSystem scratch;
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        // The model gets pointers to the store, the prompt and the keychain, so these are declared
        // before it and outlive it. The store's file lies on the scratch file system, which is
        // remounted below to make writes fail and then work again.
        PreferenceStore store(scratch.path() + u"/preferences.ini"_s);
        store.setValue(u"tovi.betaOnboardingCompleted"_s, true);
        ScriptedUserPrompt prompt;
        MemoryKeychain keychain;
        AppModel model(AppModel::Services{&store, &prompt, &keychain});
        SettingsView view(model, SettingsPage::general, kAllPages);
        view.show();
        model.preferences().openLastFileOnLaunch = false;

        QVERIFY(scratch.remountReadOnly());
        view.selectSettingsPage(SettingsPage::appearance);
        // The write runs in the background and its outcome reaches the status line later, so the
        // check has to wait for the writer to finish.
        BackgroundWriter::flushAll();
        QCOMPARE(model.shell().statusText(), u"设置保存失败：偏好文件无法写入 "_s + store.filePath());
        QVERIFY(!model.preferences().openLastFileOnLaunch());

        // Writable again: the next commit writes what is still in the model.
        QVERIFY(scratch.remountReadWrite());
        view.selectSettingsPage(SettingsPage::general);
        BackgroundWriter::flushAll();
        QCOMPARE(model.shell().statusText(), u"设置已保存"_s);
        // A second store reads the file afresh, so the value cannot come from the first store's
        // memory. A missing key would become true through value_or and fail the comparison.
        PreferenceStore reread(store.filePath());
        QCOMPARE(reread.boolean(u"tovi.openLastFileOnLaunch"_s).value_or(true), false);
    }

    void ctrlCommaToTheAIPageAndBack()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        QVERIFY(showAt1280(window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(app->shell().isSettingsWorkspaceVisible());
        QPointer<SettingsView> view = window.findChild<SettingsView *>();
        QCOMPARE(view->selectedPage(), SettingsPage::general);
        sidebarRow(view, u"AI 服务"_s)->click();
        auto *panel = view->findChild<SettingsAIConfigPanel *>();
        QVERIFY(panel && panel->isVisible());
        panel->modelField()->clear();
        QTest::keyClicks(panel->modelField(), u"qwen-max"_s);
        view->findChild<QPushButton *>(u"settings.done"_s)->click();
        QVERIFY(!app->shell().isSettingsWorkspaceVisible());
        QCOMPARE(window.contentView()->workspaceSplit()->primaryArea()->objectName(), u"editorSlot"_s);
        QCOMPARE(app.restart()->aiProvider().modelName(), u"qwen-max"_s);

        // Without this the old view could still be a child of the window, and the search for a new
        // one might return it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!view);
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        auto *fresh = window.findChild<SettingsView *>();
        QVERIFY(fresh && fresh->isVisible());
        QCOMPARE(fresh->selectedPage(), SettingsPage::general);
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settings_view.moc"
