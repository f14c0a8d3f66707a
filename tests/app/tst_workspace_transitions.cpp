/*
 * Checks how the shell's panel calls leave the settings workspace and the Storygraph, and how
 * actions deferred behind such a switch run or lapse. The tests share the editor's
 * workspaceTransitionGeneration as their measure: panel calls are judged by how far they advance
 * it, and a deferred action runs only while the value it was scheduled under still stands. Each
 * test builds its own TestApp, so no state carries over. The deferred actions need the event loop,
 * which the QTRY macros turn while they wait.
 */
#include <QTest>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Sets the two fields directly instead of going through the panel calls under test. Callers take
// their "before" values afterwards, so nothing that happens here enters the counts.
void arrange(ShellTopic &shell, bool storygraph, bool settingsVisible)
{
    shell.primaryWorkspaceMode = storygraph ? PrimaryWorkspaceMode::storygraph : PrimaryWorkspaceMode::editor;
    shell.isSettingsWorkspaceVisible = settingsVisible;
}

} // namespace

class TestWorkspaceTransitions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelOperations_data()
    {
        QTest::addColumn<bool>("select"); // selectRightPanelMode, else showRightPanel
        QTest::addColumn<bool>("storygraph");
        QTest::addColumn<bool>("settingsVisible");
        QTest::addColumn<RightPanelMode>("requested");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("transitions");
        QTest::addColumn<bool>("storygraphAfter");
        QTest::addColumn<QString>("statusAfter");

        // A row that requests this panel changes nothing on the panel side, so a true in its
        // "changed" column can come only from leaving a workspace.
        const RightPanelMode shown = RightPanelMode::takeover; // the initial panel
        QTest::newRow("show: nothing to change")
            << false << false << false << shown << u"已打开任务中心"_s << false << 0 << false << u"已打开任务中心"_s;
        QTest::newRow("show: another panel") << false << false << false << RightPanelMode::tasks << u"已打开任务中心"_s
                                             << true << 0 << false << u"已打开任务中心"_s;
        // An empty status asks for the current status line to be kept, which is why 就绪 is expected
        // although the row passes no text.
        QTest::newRow("show: leaves the Storygraph")
            << false << true << false << shown << QString() << true << 1 << false << u"就绪"_s;
        // Each workspace that is left counts one transition: the Storygraph and the settings
        // together give 2, while the plain panel switch two rows above gives 0.
        QTest::newRow("show: leaves the Storygraph and the settings")
            << false << true << true << RightPanelMode::overview << u"已打开项目总览"_s << true << 2 << false
            << u"已打开项目总览"_s;
        QTest::newRow("select: Storygraph stays, same panel")
            << true << true << false << shown << QString() << false << 0 << true << u"就绪"_s;
        QTest::newRow("select: Storygraph stays, another panel")
            << true << true << false << RightPanelMode::research << u"已打开资料面板"_s << true << 0 << true
            << u"已打开资料面板"_s;
        // selectRightPanelMode leaves only the settings here, so the count is 1 and the Storygraph
        // is still the primary workspace; showRightPanel from the same start would count 2.
        QTest::newRow("select: leaves the settings")
            << true << true << true << shown << QString() << true << 1 << true << u"就绪"_s;
    }

    void panelOperations()
    {
        QFETCH(bool, select);
        QFETCH(bool, storygraph);
        QFETCH(bool, settingsVisible);
        QFETCH(RightPanelMode, requested);
        QFETCH(QString, status);
        TestApp app;
        ShellTopic &shell = app.model().shell();
        arrange(shell, storygraph, settingsVisible);
        // Set in every row, so the check below can tell a call that clears it from one that leaves
        // it alone.
        shell.pendingAIConfigurationReturnToAssistant = true;
        const QString statusBefore = shell.statusText();
        const int before = app.model().editor().workspaceTransitionGeneration;

        const bool changed =
            select ? shell.selectRightPanelMode(requested, status) : shell.showRightPanel(requested, status);
        // QTEST compares with the named column of the current row, so the expected values need no
        // QFETCH of their own.
        QTEST(changed, "changed");
        QTEST(app.model().editor().workspaceTransitionGeneration - before, "transitions");
        QTEST(shell.primaryWorkspaceMode() == PrimaryWorkspaceMode::storygraph, "storygraphAfter");
        QCOMPARE(shell.rightPanelMode(), requested);
        QVERIFY(!shell.isSettingsWorkspaceVisible());
        // The pending return to the assistant goes only with the settings workspace.
        QCOMPARE(shell.pendingAIConfigurationReturnToAssistant(), !settingsVisible);
        if (status.isEmpty())
            QCOMPARE(shell.statusText(), statusBefore);
        QTEST(shell.statusText(), "statusAfter");
    }

    // The second call asks for the panel already shown and returns false. Scheduling with false
    // leaves the generation as it is, so the first action is not outdated and both run, giving 2.
    void samePanelTwiceRunsBothDeferredActions()
    {
        TestApp app;
        ShellTopic &shell = app.model().shell();
        int reloads = 0;
        const bool first = shell.showRightPanel(RightPanelMode::tasks, u"已打开任务中心"_s);
        shell.scheduleAfterWorkspaceTransition(first, 80ms, [&] { ++reloads; });
        const int generation = app.model().editor().workspaceTransitionGeneration;
        const bool second = shell.showRightPanel(RightPanelMode::tasks, u"已打开任务中心"_s);
        shell.scheduleAfterWorkspaceTransition(second, 80ms, [&] { ++reloads; });
        QVERIFY(first);
        QVERIFY(!second);
        QCOMPARE(app.model().editor().workspaceTransitionGeneration, generation); // same captured value
        // No events have been processed yet, so a count of 0 proves that scheduling does not run
        // the action inside the call.
        QCOMPARE(reloads, 0);
        QTRY_COMPARE(reloads, 2);
    }

    void switchingAgainWithinThePauseSkipsTheFirstAction()
    {
        TestApp app;
        ShellTopic &shell = app.model().shell();
        QStringList reloaded;
        // The panel call is an argument, so it completes before the scheduling starts. A plain
        // panel switch counts 0 transitions in the table above, so it is the scheduling with true
        // that outdates an earlier action.
        shell.scheduleAfterWorkspaceTransition(shell.showRightPanel(RightPanelMode::tasks, u"已打开任务中心"_s), 80ms,
                                               [&] { reloaded << u"任务中心"_s; });
        shell.scheduleAfterWorkspaceTransition(shell.showRightPanel(RightPanelMode::research, u"已打开资料面板"_s),
                                               80ms, [&] { reloaded << u"资料"_s; });
        // Scheduled later with the same pause, the second fires after the first would have.
        QTRY_COMPARE(reloaded, QStringList({u"资料"_s}));
        QCOMPARE(shell.statusText(), u"已打开资料面板"_s);
    }

    void anyOtherTransitionOutdatesTheAction()
    {
        TestApp app;
        ShellTopic &shell = app.model().shell();
        bool ran = false;
        shell.scheduleAfterWorkspaceTransition(false, 20ms, [&] { ran = true; });
        ++app.model().editor().workspaceTransitionGeneration; // e.g. the editor workspace reset by a vault switch
        bool later = false;
        // Scheduled after the increment, so it holds the new value and runs. Its 40 ms outlast the
        // first action's 20 ms: once it has run, the first has had its turn, and a false "ran"
        // means skipped, not merely late.
        shell.scheduleAfterWorkspaceTransition(false, 40ms, [&] { later = true; });
        QTRY_VERIFY(later);
        QVERIFY(!ran);
    }

    void performIfRightPanelVisible_data()
    {
        QTest::addColumn<bool>("storygraph");
        QTest::addColumn<bool>("settingsVisible");
        QTest::addColumn<RightPanelMode>("shown");
        QTest::addColumn<bool>("runs");
        // The only row that runs the action; each row below differs from it in a single condition,
        // so each condition is shown to be enough to stop it.
        QTest::newRow("panel shown beside the editor") << false << false << RightPanelMode::tasks << true;
        QTest::newRow("settings workspace visible") << false << true << RightPanelMode::tasks << false;
        QTest::newRow("Storygraph in the primary area") << true << false << RightPanelMode::tasks << false;
        QTest::newRow("another panel") << false << false << RightPanelMode::overview << false;
    }

    void performIfRightPanelVisible()
    {
        QFETCH(bool, storygraph);
        QFETCH(bool, settingsVisible);
        QFETCH(RightPanelMode, shown);
        TestApp app;
        ShellTopic &shell = app.model().shell();
        arrange(shell, storygraph, settingsVisible);
        // Assigned directly because showRightPanel would hide the settings and leave the
        // Storygraph, undoing what arrange has just set up.
        shell.rightPanelMode = shown;
        bool ran = false;
        shell.performIfRightPanelVisible(RightPanelMode::tasks, [&] { ran = true; });
        // Read with no event loop in between, so the row that expects true also demands that the
        // action runs within the call.
        QTEST(ran, "runs");
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceTransitions)
#include "tst_workspace_transitions.moc"
