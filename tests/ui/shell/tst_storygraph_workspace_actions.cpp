/*
 * Walks through the actions menu of the Storygraph workspace on a real vault and checks what each
 * item does to the model. The single slot opens the workspace, finds the menu button on its page
 * and triggers the items one after another, reading status texts, chat settings and counters after
 * each. The steps share one model and depend on their order: the import step, for example, expects
 * the status text that the rebuild left behind.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "storygraph/StorygraphTopic.h"
#include "support/VaultFixture.h"
#include "ui/MainWindow.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/WorkspaceSplitView.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Finds an item by its visible text, or returns null. The test uses the result unchecked, which
// works because it compares the full list of titles first and stops there if one is missing.
QAction *menuItem(QToolButton *button, const QString &title)
{
    for (QAction *action : button->menu()->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

} // namespace

// The Storygraph workspace's "动作" menu and what its items call.
class TestStorygraphWorkspaceActions : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void theActionsMenuCallsItsOperations()
    {
        VaultFixture vault;
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        StorygraphTopic &graph = vault.model().storygraph();
        graph.loadStorygraphStartupCache();
        graph.openStorygraphWorkspace();
        // Fetched after the workspace was opened, since opening it replaces the primary area's
        // widget.
        QWidget *page = window.contentView()->workspaceSplit()->primaryArea();
        QCOMPARE(page->objectName(), u"storygraphWorkspace"_s);
        auto *button = page->findChild<QToolButton *>(u"storygraph.actions"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), u"动作"_s);
        QCOMPARE(button->toolTip(), u"Storygraph 操作；图谱本身保持只读投影"_s);
        // Separators are written as "-", so the comparison covers the grouping and order of the
        // items as well as their names.
        QStringList titles;
        for (QAction *action : button->menu()->actions())
            titles.append(action->isSeparator() ? u"-"_s : action->text());
        QCOMPARE(titles, (QStringList{u"回到编辑"_s, u"同步投影"_s, u"生成更新提案"_s, u"-"_s, u"导入世界观地图"_s}));

        // "同步投影": the rebuild 30 ms later.
        menuItem(button, u"同步投影"_s)->trigger();
        // trigger() returns with the rebuild still to come, so this text is visible first. The
        // final one needs the event loop, and the run counter then shows that one click caused one
        // rebuild.
        QCOMPARE(graph.storygraphStatus(), u"正在同步 Storygraph 投影..."_s);
        QTRY_COMPARE(graph.storygraphStatus(), u"Storygraph 已按当前小说内容重建"_s);
        QCOMPARE(graph.storygraphRebuildRuns, 1);

        // "导入世界观地图": the open panel; cancelled, nothing changes.
        vault.prompt().answerOpen(std::nullopt);
        // The panel is answered inside trigger(), so the answer had to be queued beforehand. An
        // empty answer stands for a cancelled panel.
        menuItem(button, u"导入世界观地图"_s)->trigger();
        QCOMPARE(vault.prompt().asked().last().title, u"导入世界观地图"_s);
        QCOMPARE(graph.storygraphStatus(), u"Storygraph 已按当前小说内容重建"_s);

        // "生成更新提案": the assistant in agent mode over the book's settings, then the proposal.
        vault.model().chat().aiSupervisorMode = AISupervisorMode::ask;
        // The mode was set to ask just before, so that agent can only be the result of this click.
        menuItem(button, u"生成更新提案"_s)->trigger();
        QCOMPARE(vault.model().chat().aiSupervisorMode(), AISupervisorMode::agent);
        QCOMPARE(vault.model().chat().aiChatScope(), AIChatScope::projectSettings);
        QCOMPARE(vault.model().chat().aiChatStatus(), u"Storygraph 没有发现新的图谱变更"_s);

        // "同步投影" waits while a Delta is pending.
        StorygraphDeltaProposalStore pending;
        // The proposal gets both the pending status and one operation, so it is not an empty one.
        pending.status = StorygraphDeltaProposalStatus::pendingReview;
        pending.operations = {StorygraphDeltaOperation{}};
        graph.storygraphDeltaProposal = pending;
        QVERIFY(!menuItem(button, u"同步投影"_s)->isEnabled());
        // A default-constructed proposal counts as nothing pending. The item follows the model
        // without the menu being opened.
        graph.storygraphDeltaProposal = StorygraphDeltaProposalStore{};
        QVERIFY(menuItem(button, u"同步投影"_s)->isEnabled());

        // "回到编辑".
        const int transitions = vault.model().editor().workspaceTransitionGeneration;
        // The counter was read just before, as it is compared by its step of one.
        menuItem(button, u"回到编辑"_s)->trigger();
        QCOMPARE(vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::editor);
        QCOMPARE(vault.model().shell().statusText(), u"已回到编辑区"_s);
        QCOMPARE(vault.model().editor().workspaceTransitionGeneration, transitions + 1);
    }
};

QTEST_MAIN(TestStorygraphWorkspaceActions)
#include "tst_storygraph_workspace_actions.moc"
