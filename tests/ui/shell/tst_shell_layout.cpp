/*
 * Checks how the main window shares its width and swaps its areas, first as plain arithmetic and
 * then in a live window. The table-driven slots call static ShellLayout functions with a window or
 * split width and an optional chosen width, so no widget is involved. The later slots build a
 * MainWindow on an application model, change that model or send mouse events to a divider, and
 * read the outcome back from ContentView and WorkspaceSplitView. Two widths are kept apart
 * throughout: the one the user chose, stored as dragged, and the one shown, which is that choice
 * clamped to the space at hand.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorView.h"
#include "editor/views/SplitResizeHandle.h"
#include "platform/widgets/SafeWebView.h"
#include "storygraph/StorygraphTopic.h"
#include "support/TestApp.h"
#include "ui/MainWindow.h"
#include "ui/shell/BottomStatusBar.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/RightPanelView.h"
#include "ui/shell/ShellLayout.h"
#include "ui/shell/WorkspaceSplitView.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

namespace {

// A drag on a divider as the pointer delivers it: press, one move, release.
void drag(NORVELLESplitResizeHandle *handle, int dx)
{
    // x = 6 lies inside the 12 px that remain between sidebar and split view (1440 - 348 - 1080).
    // The global point is taken once, before the press, so a handle that moves during the drag
    // does not shift the later events.
    const QPointF local(6, 100);
    const QPointF global = handle->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &press);
    // Qt reports a move with no button of its own and the held one in the buttons mask; the
    // release below is the reverse. Local and global positions both shift by dx, so the distance
    // is the same whichever of them the handle reads.
    QMouseEvent move(QEvent::MouseMove, local + QPointF(dx, 0), global + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(dx, 0), global + QPointF(dx, 0), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(handle, &release);
}

// Hands TestApp a callback that marks onboarding as completed in the preferences, so the setup is
// passed in at construction. The window tests also clear the shell's own onboarding flag before
// they build a window.
TestApp::Prepare onboardingDone()
{
    return [](PreferenceStore &p) { p.setValue(u"tovi.betaOnboardingCompleted"_s, true); };
}

} // namespace

class TestShellLayout : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls a static initMain() before it creates the application object. The shared
    // OpenGL context attribute has to be set that early; set from initTestCase() it would come too
    // late.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    // An empty "chosen" means nothing was dragged, so the default applies: 348 at 1440, but 270 at
    // 1359. A chosen width is held between 270 and an upper bound that depends on the window: 300
    // at 1200, at least 380 at 1300, and 400 at 1440. The settings rail is 46 wide and ignores the
    // choice.
    void sidebarWidth_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<std::optional<int>>("chosen");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<int>("shown");
        QTest::newRow("default at 1440") << 1440 << std::optional<int>() << false << 348;
        QTest::newRow("just below wide") << 1359 << std::optional<int>() << false << 270;
        QTest::newRow("1000, bound 270 too") << 1000 << std::optional<int>() << false << 270;
        // At 1000 the upper bound has come down to the lower one, so 390 gives the same 270 as no
        // choice at all.
        QTest::newRow("dragged far at 1000") << 1000 << std::optional<int>(390) << false << 270;
        // This row and the next belong together: the stored 380 is the same, and the window alone
        // decides whether 300 or 380 is shown.
        QTest::newRow("380 stored at 1200") << 1200 << std::optional<int>(380) << false << 300;
        QTest::newRow("380 back at 1300") << 1300 << std::optional<int>(380) << false << 380;
        QTest::newRow("+30 at 1440") << 1440 << std::optional<int>(378) << false << 378;
        QTest::newRow("+80 at 1440") << 1440 << std::optional<int>(428) << false << 400;
        QTest::newRow("below minimum") << 1440 << std::optional<int>(100) << false << 270;
        QTest::newRow("settings, whatever dragged") << 1440 << std::optional<int>(380) << true << 46;
    }
    void sidebarWidth()
    {
        QFETCH(int, window);
        QFETCH(std::optional<int>, chosen);
        QFETCH(bool, settings);
        QFETCH(int, shown);
        QCOMPARE(ShellLayout::resolvedSidebarWidth(chosen, window, settings), shown);
    }

    // The lower bound of the panel is 292. The upper one is 460 at a split of 1080, but 366 at
    // 698, which is what remains after 320 for the primary area and 12 for the divider (698 - 320
    // - 12).
    void rightPanelWidth_data()
    {
        QTest::addColumn<int>("split");
        QTest::addColumn<std::optional<int>>("chosen");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("primaryMinimum");
        QTest::newRow("1080 default capped") << 1080 << std::optional<int>() << 344 << 560;
        // With the default panel the primary area's minimum is 698 - 292 - 12 = 394. In the 1080
        // rows the same sum gives more than 560, for example 1080 - 344 - 12 = 724, and the
        // minimum stops at 560.
        QTest::newRow("698 default raised") << 698 << std::optional<int>() << 292 << 394;
        QTest::newRow("698 widened to the bound") << 698 << std::optional<int>(500) << 366 << 320;
        QTest::newRow("1080 stored 544") << 1080 << std::optional<int>(544) << 460 << 560;
        QTest::newRow("1080 below the lower bound") << 1080 << std::optional<int>(100) << 292 << 560;
    }
    void rightPanelWidth()
    {
        QFETCH(int, split);
        QFETCH(std::optional<int>, chosen);
        QFETCH(int, shown);
        QFETCH(int, primaryMinimum);
        // The resolved panel width, not the chosen one, goes into the second function. A wrong
        // clamp in the first therefore ends the row before the minimum is compared.
        const int panel = ShellLayout::resolvedRightPanelWidth(chosen, split);
        QCOMPARE(panel, shown);
        QCOMPARE(ShellLayout::primaryMinimumWidth(split, panel, false), primaryMinimum);
    }

    // Without a panel the minimum is the split width itself, held between 320 and 560: 1080 gives
    // 560, 300 gives 320 and 450 stays 450.
    void collapsedPanelLeavesThePrimaryAreaItsMinimum_data()
    {
        QTest::addColumn<int>("split");
        QTest::addColumn<int>("primaryMinimum");
        QTest::newRow("wide") << 1080 << 560;
        QTest::newRow("narrow") << 300 << 320;
        QTest::newRow("between") << 450 << 450;
    }
    void collapsedPanelLeavesThePrimaryAreaItsMinimum()
    {
        QFETCH(int, split);
        QFETCH(int, primaryMinimum);
        // The panel width of 344 is passed although the panel is collapsed, to prove that it is
        // ignored. Subtracting it and the divider from 450 would leave just 94.
        QCOMPARE(ShellLayout::primaryMinimumWidth(split, 344, true), primaryMinimum);
    }

    // The real window: drags on both dividers, the bounds, the reset, the
    // settings workspace's rail and focus mode.
    void dragsAndResetsInTheWindow()
    {
        // The steps of this slot build on one another: each drag starts from the width the
        // previous step left, so none of them can be moved or dropped without recomputing the
        // numbers after it.
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *view = window.contentView();
        QCOMPARE(view->width(), 1440);
        QCOMPARE(view->sidebarWidth(), 348);
        WorkspaceSplitView *split = view->workspaceSplit();
        QCOMPARE(split->width(), 1080);
        QCOMPARE(split->rightPanelWidth(), 344);
        QCOMPARE(split->primaryMinimumWidth(), 560);
        QCOMPARE(split->rightPanel()->width(), 344);

        drag(view->sidebarHandle(), 30);
        QCOMPARE(view->chosenSidebarWidth(), std::optional<int>(378));
        QCOMPARE(view->sidebarWidth(), 378);
        // The second drag adds to the first: 378 + 50 = 428 is stored, while 400 is shown. The
        // split view then gets 1440 - 400 - 12 = 1028.
        drag(view->sidebarHandle(), 50);
        QCOMPARE(view->chosenSidebarWidth(), std::optional<int>(428));
        QCOMPARE(view->sidebarWidth(), 400);
        QCOMPARE(split->width(), 1440 - 400 - 12);

        // The start of a drag is the width shown, not the one stored.
        drag(split->rightPanelHandle(), -200);
        // The panel sits to the right of its divider, so a drag to the left widens it: 344 + 200 =
        // 544 is stored and 460 is shown.
        QCOMPARE(split->chosenRightPanelWidth(), std::optional<int>(544));
        QCOMPARE(split->rightPanelWidth(), 460);
        QTest::mouseDClick(split->rightPanelHandle(), Qt::LeftButton, {}, QPoint(6, 100));
        QVERIFY(!split->chosenRightPanelWidth());

        // Settings: the rail alone, a divider that does not move; the width comes back after.
        app->shell().isSettingsWorkspaceVisible = true;
        QCOMPARE(view->sidebarWidth(), 46);
        QVERIFY(!view->sidebarHandle()->isResizable());
        drag(view->sidebarHandle(), 40);
        QCOMPARE(view->sidebarWidth(), 46);
        app->shell().isSettingsWorkspaceVisible = false;
        // The stored 428 outlived the settings workspace and is clamped to 400 once more.
        QCOMPARE(view->sidebarWidth(), 400);

        QTest::mouseDClick(view->sidebarHandle(), Qt::LeftButton, {}, QPoint(6, 100));
        QCOMPARE(view->sidebarWidth(), 348);

        // A narrow window clamps; the stored width stays.
        drag(view->sidebarHandle(), 32);
        // The drag from the default stored 348 + 32 = 380. As in the sidebarWidth rows, a window
        // of 1200 shows 300 of it, and the full 380 returns with the width of 1440.
        window.resize(1200, 800);
        QCOMPARE(view->sidebarWidth(), 300);
        window.resize(1440, 860);
        QCOMPARE(view->sidebarWidth(), 380);
    }

    void collapseRemovesThePanelAndExpandBuildsANewOne()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WorkspaceSplitView *split = window.contentView()->workspaceSplit();
        app->shell().selectRightPanelMode(RightPanelMode::overview, QString());
        // Two mode changes leave two entries on the back stack. They mark this panel, so the empty
        // stack after expanding shows that a new panel was built and the old one was not brought
        // back.
        app->shell().selectRightPanelMode(RightPanelMode::tasks, QString());
        QCOMPARE(split->rightPanel()->backStack().size(), 2);

        window.rightPanelToolbarAction()->trigger();
        QVERIFY(app->shell().isRightPanelCollapsed());
        QVERIFY(!split->rightPanel());
        QVERIFY(!split->rightPanelHandle()->isVisible());
        // The divider goes along with the panel, so the primary area takes the whole split width,
        // without the 12 px gap.
        QCOMPARE(split->primaryArea()->width(), split->width());
        QCOMPARE(window.rightPanelToolbarAction()->text(), u"展开 AI"_s);
        QCOMPARE(app.preferences().boolean(u"tovi.ui.rightPanelCollapsed"_s), std::optional<bool>(true));

        window.rightPanelToolbarAction()->trigger();
        QVERIFY(split->rightPanel());
        QVERIFY(split->rightPanel()->backStack().isEmpty());
        QCOMPARE(window.rightPanelToolbarAction()->text(), u"收起 AI"_s);

        // The panel's own collapse button: the panel outlives the click's
        // handler, hidden, and goes afterwards.
        QPointer<RightPanelView> panel = split->rightPanel();
        // The QPointer turns null by itself when the panel is destroyed, which lets the checks
        // below tell a panel that is detached and hidden from one that is gone. Right after
        // click() the split view has already let go of it; the object itself disappears once the
        // event loop runs, hence the QTRY_VERIFY.
        panel->findChild<QToolButton *>(u"rightPanel.collapse"_s)->click();
        QVERIFY(app->shell().isRightPanelCollapsed());
        QVERIFY(!split->rightPanel());
        QVERIFY(panel && panel->isHidden());
        QTRY_VERIFY(!panel);
    }

    // The collapsed panel is remembered: a later start begins without it.
    void collapsedStateSurvivesARestart()
    {
        TestApp app(onboardingDone());
        app->preferences().toggleRightPanel();
        // The second model has to outlive the window built on it. Declared first, it is destroyed
        // last.
        std::unique_ptr<AppModel> later = app.restart();
        QVERIFY(later->shell().isRightPanelCollapsed());
        later->shell().shouldShowBetaOnboarding = false;
        MainWindow window(*later);
        QVERIFY(!window.contentView()->workspaceSplit()->rightPanel());
    }

    void focusModeMovesTheOneEditor()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *view = window.contentView();
        // The pointer is kept so that later checks can compare identity: focus mode has to show
        // this very editor, not a second one with the same content.
        EditorView *editor = view->editorView();
        QCOMPARE(view->findChildren<EditorView *>().size(), 1);
        drag(view->sidebarHandle(), 30);

        // Settings are opened before focus mode is entered, so that leaving it has to bring back
        // the settings workspace and not simply the editor.
        app->shell().isSettingsWorkspaceVisible = true;
        app->editor().toggleFocusMode();
        QCOMPARE(view->findChildren<EditorView *>().size(), 1);
        QCOMPARE(view->editorView(), editor);
        QVERIFY(editor->isVisible());
        QVERIFY(!view->workspaceSplit()->isVisible());
        QVERIFY(!view->sidebarArea()->isVisible());
        QVERIFY(view->statusBar()->isVisible());
        QCOMPARE(editor->width(), view->width());
        QVERIFY(!window.rightPanelToolbarAction()->isVisible());
        QVERIFY(window.exitFocusToolbarAction()->isVisible());

        window.exitFocusToolbarAction()->trigger();
        QVERIFY(!app->editor().isFocusModeEnabled());
        QCOMPARE(app->editor().focusModeStatus(), u"已退出专注模式"_s);
        QVERIFY(view->workspaceSplit()->isVisible());
        // The settings workspace again, with the rail; the dragged width is kept for later.
        QVERIFY(view->workspaceSplit()->primaryArea()->inherits("SettingsWorkspacePane"));
        QCOMPARE(view->sidebarWidth(), 46);
        QVERIFY(!editor->isVisible());
        app->shell().isSettingsWorkspaceVisible = false;
        QCOMPARE(view->sidebarWidth(), 378);
        QVERIFY(editor->isVisible());
        QCOMPARE(view->findChildren<EditorView *>().size(), 1);
    }

    void primaryAreaFollowsTheModel()
    {
        // The window is never shown in this slot: the primary area is swapped within the model
        // call, with no event loop turn in between.
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        WorkspaceSplitView *split = window.contentView()->workspaceSplit();
        QCOMPARE(split->primaryArea()->objectName(), u"editorSlot"_s);
        app->storygraph().openStorygraphWorkspace();
        QCOMPARE(app->shell().statusText(), u"已打开 Storygraph"_s);
        QCOMPARE(split->primaryArea()->objectName(), u"storygraphWorkspace"_s);
        // Settings take precedence over the Storygraph workspace without replacing it as the mode
        // underneath, which is why done() leads back to the graph and not to the editor.
        app->shell().isSettingsWorkspaceVisible = true;
        QCOMPARE(split->primaryArea()->objectName(), u"settingsWorkspace"_s);
        // Read beforehand because the counter is compared by its step: done() has to raise it by
        // exactly one.
        const int generation = app->editor().workspaceTransitionGeneration;
        SettingsWorkspacePane::done(app.model());
        QCOMPARE(app->editor().workspaceTransitionGeneration, generation + 1);
        QCOMPARE(split->primaryArea()->objectName(), u"storygraphWorkspace"_s);
        app->shell().showRightPanel(RightPanelMode::takeover, u"已打开写作中枢"_s);
        QCOMPARE(split->primaryArea()->objectName(), u"editorSlot"_s);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// below it; without that include its meta-object would be missing at link time.
QTEST_MAIN(TestShellLayout)
#include "tst_shell_layout.moc"
