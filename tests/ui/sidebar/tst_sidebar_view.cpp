/*
 * Drives a SidebarView by mouse clicks and by direct changes to the shell model, then reads back
 * the selected rail item, the visible panel, the status text and the number of refreshes run. Most
 * tests use the Sidebar helper, which pairs a view with its own vault and replaces its loaders
 * with counters; the last ones open a whole MainWindow to see the rail, the settings workspace and
 * the right panel act together. Selection and model state are compared straight after a click,
 * while layout, focus and delayed loads are polled. To prove that a delayed load does not run, a
 * test waits past the longest delay before it reads the counters.
 */
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/views/SearchPanel.h"
#include "platform/DocumentOpener.h"
#include "platform/widgets/SafeWebView.h"
#include "research/ResearchTopic.h"
#include "settings/SettingsNavigation.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "support/DeferredTurns.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/MainWindow.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/RightPanelView.h"
#include "ui/shell/WorkspaceSplitView.h"
#include "ui/sidebar/LibrarySidebarPanel.h"
#include "ui/sidebar/ProjectPanel.h"
#include "ui/sidebar/SettingsSidebarPanel.h"
#include "ui/sidebar/SidebarPanelSwitch.h"
#include "ui/sidebar/SidebarRail.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/StorygraphSidebarPanel.h"
#include "vault/VaultTopic.h"
#include "vault/views/FileTreeSidebar.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using RailItem = SidebarView::RailItem;

// Test data columns carry their values as QVariant, so the enums used as column types are declared
// to the meta-type system. The macro specialises a global template, which is why these lines stand
// outside the anonymous namespace.
Q_DECLARE_METATYPE(RailItem)
Q_DECLARE_METATYPE(RightPanelMode)
Q_DECLARE_METATYPE(PrimaryWorkspaceMode)

namespace {

// A sidebar of its own over a vault, shown, with its refreshes counted.
struct Sidebar {
    // The default of 348 lies above 340, the width at which the rail turns wide, so a plain
    // Sidebar has a labelled rail and a panel column beside it.
    explicit Sidebar(int width = 348, bool railOnly = false)
    {
        vault.model().shell().shouldShowBetaOnboarding = false;
        // Model state is set before the view is built, so the view starts with a configured
        // project. Without this flag the header would read 未选择小说项目 instead of the vault's folder
        // name.
        vault.vault().hasProjectRootConfigured = true;
        view = std::make_unique<SidebarView>(vault.model(), railOnly);
        view->resize(width, 760);
        // The reference reaches the view's own set of loaders, so these assignments replace them
        // in place, before the view is shown or clicked. The lambdas capture this, which means a
        // Sidebar has to stay where it was constructed; the tests keep it as a local.
        SidebarView::Refreshes &r = view->refreshes();
        r.loadNovelTemplates = [this] { ++templates; };
        r.loadResearchLibrary = [this] { ++library; };
        r.loadTaskCenter = [this] { ++tasks; };
        r.loadSkills = [this] { ++skills; };
        r.loadSkillGrowthQueue = [this] { ++growth; };
        view->show();
    }
    // Finds the button by object name, "rail." plus the item's raw value, for example
    // rail.library. The result is null if no child has that name, so the raw values and the object
    // names have to change together.
    QAbstractButton *button(RailItem item) const
    {
        return view->findChild<QAbstractButton *>(u"rail."_s + SidebarView::rawValue(item));
    }
    // Sends a real press and release to the button. Tests that only need a starting selection call
    // selectRailItem on the view instead, which bypasses the button.
    void click(RailItem item) const { QTest::mouseClick(button(item), Qt::LeftButton); }
    ShellTopic &shell() { return vault.model().shell(); }
    // Every action the sidebar deferred so far (260 ms at the most) has had its turn.
    void waitPastDeferred(std::chrono::milliseconds delay = 260ms) { QVERIFY(::waitPastDeferred(delay)); }

    // Declared before the view because members are destroyed in reverse order: the view is built
    // on vault.model() and has to go first.
    VaultFixture vault;
    std::unique_ptr<SidebarView> view;
    int templates = 0;
    int library = 0;
    int tasks = 0;
    int skills = 0;
    int growth = 0;
};

} // namespace

// Qt Test runs the private slots in the order written and feeds a test from the slot of the same
// name ending in _data, once per row. The class has no fields, so a test that needs a sidebar, a
// panel or a window builds its own as a local.
class TestSidebarView : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain before it constructs the application object. AA_ShareOpenGLContexts
    // takes effect only if set that early, so this cannot move into initTestCase.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void rawValuesAreExact_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("item");
        QTest::newRow("project") << u"project"_s << int(RailItem::project);
        QTest::newRow("templates") << u"templates"_s << int(RailItem::templates);
        QTest::newRow("storygraph") << u"storygraph"_s << int(RailItem::storygraph);
        QTest::newRow("settings") << u"settings"_s << int(RailItem::settings);
        // The near misses expect -1: lookup takes no account of a different case or stray spaces,
        // so "Project" and " cloud" find nothing although "project" and "cloud" name items.
        QTest::newRow("capitalised") << u"Project"_s << -1;
        QTest::newRow("upper case") << u"SEARCH"_s << -1;
        QTest::newRow("padded") << u" cloud"_s << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void rawValuesAreExact()
    {
        QFETCH(QString, raw);
        QFETCH(int, item);
        const std::optional<RailItem> found = SidebarView::railItemFromRawValue(raw);
        // The column holds an int so that -1 can stand for "no item"; an empty optional is mapped
        // to it before the comparison.
        QCOMPARE(found ? int(*found) : -1, item);
        // Round trip over the full list of items, which also covers those without a row in the
        // table, such as search and skills.
        for (RailItem each : SidebarView::allRailItems())
            QCOMPARE(SidebarView::railItemFromRawValue(SidebarView::rawValue(each)), std::optional<RailItem>(each));
    }

    void widths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("railOnly");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("railWidth");
        QTest::addColumn<bool>("labels");
        // 339 and 340 sit on either side of the switch from the 46 pixel rail to the 96 pixel one,
        // so a move of the threshold by a single pixel fails one of the two rows.
        QTest::newRow("339: compact") << 339 << false << 760 << 46 << false;
        QTest::newRow("340: wide") << 340 << false << 760 << 96 << true;
        QTest::newRow("400: wide") << 400 << false << 760 << 96 << true;
        QTest::newRow("270: compact") << 270 << false << 760 << 46 << false;
        QTest::newRow("rail-only") << 46 << true << 760 << 46 << false;
        // Extra room does not widen a rail-only sidebar: at 400 the rail stays at 46 without
        // labels, where the ordinary sidebar of that width gets 96.
        QTest::newRow("rail-only offered 400") << 400 << true << 760 << 46 << false;
        // Same width as the helper's default with two extreme heights: the rail's layout depends
        // on width alone, and at 420 the buttons still have to fit without overlapping.
        QTest::newRow("short window") << 348 << false << 420 << 96 << true;
        QTest::newRow("tall window") << 348 << false << 1600 << 96 << true;
    }
    void widths()
    {
        QFETCH(int, width);
        QFETCH(bool, railOnly);
        QFETCH(int, height);
        QFETCH(int, railWidth);
        QFETCH(bool, labels);
        Sidebar s(width, railOnly);
        // The helper always starts at a height of 760, so the row's height is applied here, before
        // the wait for the window to be exposed and before any geometry is read.
        s.view->resize(width, height);
        QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
        SidebarRail *rail = s.view->rail();
        QCOMPARE(rail->width(), railWidth);
        QCOMPARE(rail->isWide(), labels);
        QCOMPARE(rail->wordmark()->isVisible(), labels);
        QCOMPARE(s.view->panelColumn()->isVisible(), !railOnly);
        QCOMPARE(s.view->currentPanel() != nullptr, !railOnly);
        // One pixel is left between the rail and the panel column: a 96 pixel rail covers x 0 to
        // 95, so the column begins at 97.
        if (!railOnly)
            QCOMPARE(s.view->panelColumn()->geometry().left(), railWidth + 1);
        // Seven items in order from the top, settings at the bottom edge.
        int top = rail->brandTile()->geometry().bottom();
        for (RailItem item : SidebarView::allRailItems()) {
            SidebarRailButton *button = rail->button(item);
            QVERIFY(button->isVisible());
            QCOMPARE(button->isWide(), labels);
            // A wide button leaves 10 pixels of the rail free, 96 - 10 = 86, while a compact one
            // has a fixed width of 34 inside the 46 pixel rail.
            QCOMPARE(button->width(), labels ? railWidth - 10 : 34);
            if (item == RailItem::settings)
                break;
            // QRect::bottom() is the last row inside the rectangle, so the strict comparison lets
            // neighbouring buttons touch but not share a row.
            QVERIFY(button->geometry().top() > top);
            top = button->geometry().bottom();
        }
        SidebarRailButton *settings = rail->button(RailItem::settings);
        // The extra 1 accounts for the inclusive bottom(): in a rail 760 high the button's last
        // row has to be 751, since 760 - 751 - 1 leaves the 8 pixel margin. Measuring from the
        // bottom edge keeps the check valid for the 420 and 1600 rows too.
        QCOMPARE(rail->height() - settings->geometry().bottom() - 1, 8);
        QVERIFY(settings->geometry().top() > top);
    }

    void theRailButtonsSpeakAndSelect()
    {
        Sidebar s;
        SidebarRailButton *library = s.view->rail()->button(RailItem::library);
        QCOMPARE(library->objectName(), u"rail.library"_s);
        QCOMPARE(library->accessibleName(), u"资料库"_s);
        QCOMPARE(library->accessibleDescription(), u"资料库"_s);
        QCOMPARE(library->toolTip(), u"资料库"_s);
        QCOMPARE(s.view->rail()->button(RailItem::templates)->toolTip(), u"小说模板集 / 类型星球"_s);
        QCOMPARE(s.view->rail()->brandTile()->accessibleName(), u"Norvelle 小说工作台"_s);
        // The symbol scale of the two smaller symbols.
        QCOMPARE(s.view->rail()->button(RailItem::cloud)->symbolScale(), 15.5 / 26);
        QCOMPARE(s.view->rail()->button(RailItem::project)->symbolScale(), 16.0 / 26);
        // A click at the row's far end selects it; exactly one item looks selected.
        QTest::mouseClick(library, Qt::LeftButton, {}, QPoint(library->width() - 2, library->height() / 2));
        QCOMPARE(s.view->selectedRailItem(), RailItem::library);
        // Counting over the full list catches a former item that keeps its highlight, which a
        // check of the clicked button alone would not notice.
        int selected = 0;
        for (RailItem item : SidebarView::allRailItems())
            selected += s.view->rail()->button(item)->isSelected() ? 1 : 0;
        QCOMPARE(selected, 1);
        QVERIFY(library->isSelected());
    }

    void selection_data()
    {
        QTest::addColumn<RailItem>("item");
        QTest::addColumn<bool>("alreadySelected");
        QTest::addColumn<bool>("vaultAvailable");
        QTest::addColumn<PrimaryWorkspaceMode>("primary");
        QTest::addColumn<bool>("settingsShown");
        QTest::addColumn<RightPanelMode>("rightPanel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("searchFocus");
        QTest::addColumn<bool>("dialog");
        const auto editor = PrimaryWorkspaceMode::editor;
        const auto graph = PrimaryWorkspaceMode::storygraph;
        const auto prompts = RightPanelMode::prompts;
        // A first selection starts on the Storygraph (图谱 selected) with the prompts beside the editor; a
        // second one where the first left the window. The status line reads "标记" before the click.
        QTest::newRow("project") << RailItem::project << false << true << editor << false << prompts << u"已打开项目"_s
                                 << false << false;
        // Without an available vault the click still selects the item and writes the status, and
        // in addition asks the project entry question.
        QTest::newRow("project, no vault")
            << RailItem::project << false << false << editor << false << prompts << u"已打开项目"_s << false << true;
        // Clicking the item that is already selected changes nothing, so the marker 标记 survives.
        // The next row shows the exception: with no vault available, even a repeated click on
        // project writes the status and asks again.
        QTest::newRow("project again") << RailItem::project << true << true << editor << false << prompts << u"标记"_s
                                       << false << false;
        QTest::newRow("project again, no vault")
            << RailItem::project << true << false << editor << false << prompts << u"已打开项目"_s << false << true;
        QTest::newRow("templates") << RailItem::templates << false << true << editor << false << prompts
                                   << u"已打开小说星球"_s << false << false;
        QTest::newRow("templates again") << RailItem::templates << true << true << editor << false << prompts
                                         << u"标记"_s << false << false;
        QTest::newRow("storygraph") << RailItem::storygraph << false << true << graph << false << prompts
                                    << u"已打开 Storygraph"_s << false << false;
        QTest::newRow("storygraph again")
            << RailItem::storygraph << true << true << graph << false << prompts << u"标记"_s << false << false;
        QTest::newRow("search") << RailItem::search << false << true << editor << false << prompts << u"已打开搜索"_s
                                << true << false;
        // Search is the other item that acts on a repeated click, writing its status and taking
        // the focus again. The row also runs without a vault, which shows that search asks no
        // question there.
        QTest::newRow("search again") << RailItem::search << true << false << editor << false << prompts
                                      << u"已打开搜索"_s << true << false;
        QTest::newRow("library") << RailItem::library << false << true << editor << false << RightPanelMode::research
                                 << u"已打开资料面板"_s << false << false;
        QTest::newRow("library again") << RailItem::library << true << true << editor << false
                                       << RightPanelMode::research << u"标记"_s << false << false;
        QTest::newRow("skills") << RailItem::skills << false << true << editor << false << prompts << u"已打开规则库"_s
                                << false << false;
        QTest::newRow("skills again") << RailItem::skills << true << true << editor << false << prompts << u"标记"_s
                                      << false << false;
        QTest::newRow("cloud") << RailItem::cloud << false << true << editor << false << RightPanelMode::tasks
                               << u"已打开任务中心"_s << false << false;
        QTest::newRow("cloud again") << RailItem::cloud << true << true << editor << false << RightPanelMode::tasks
                                     << u"标记"_s << false << false;
        // Settings is shown over the primary workspace and does not change its mode. The first
        // click therefore ends on the Storygraph opened during setup, while the repeated one ends
        // on the editor, because its setup never opens the Storygraph.
        QTest::newRow("settings") << RailItem::settings << false << true << graph << true << prompts << u"已打开设置"_s
                                  << false << false;
        QTest::newRow("settings again") << RailItem::settings << true << true << editor << true << prompts
                                        << u"已打开设置"_s << false << false;
    }
    void selection()
    {
        QFETCH(RailItem, item);
        QFETCH(bool, alreadySelected);
        QFETCH(bool, vaultAvailable);
        QFETCH(PrimaryWorkspaceMode, primary);
        QFETCH(bool, settingsShown);
        QFETCH(RightPanelMode, rightPanel);
        QFETCH(QString, status);
        QFETCH(bool, searchFocus);
        QFETCH(bool, dialog);
        Sidebar s;
        s.shell().rightPanelMode = RightPanelMode::prompts;
        // Points the project root at a folder the test never creates, while
        // hasProjectRootConfigured stays true. This is a chosen project that cannot be reached,
        // not the state of having chosen none.
        if (!vaultAvailable)
            s.vault.vault().projectRoot = s.vault.path(u"gone"_s);
        // Two answers are queued because the row "project again, no vault" asks twice, once while
        // the item is preselected and once for the click under test.
        s.vault.prompt().answerAlert(u"取消"_s);
        s.vault.prompt().answerAlert(u"取消"_s);
        // A fresh view starts on project, so opening the Storygraph moves the selection away and
        // makes the click on project a real first one. The storygraph row skips this step, since
        // it would already select the item being tested.
        if (alreadySelected)
            s.view->selectRailItem(item);
        else if (item != RailItem::storygraph)
            s.vault.model().storygraph().openStorygraphWorkspace();
        QCOMPARE(s.view->selectedRailItem() == item, alreadySelected);
        // Taken after the setup, so a question asked during preselection is not counted against
        // the click. The marker text is likewise written last, so that setup cannot overwrite it.
        const int asked = s.vault.prompt().asked().size();
        s.shell().statusText = u"标记"_s;

        s.click(item);

        QCOMPARE(s.view->selectedRailItem(), item);
        QCOMPARE(s.view->rail()->button(item)->isSelected(), true);
        QCOMPARE(s.shell().primaryWorkspaceMode(), primary);
        QCOMPARE(s.shell().isSettingsWorkspaceVisible(), settingsShown);
        QCOMPARE(s.shell().rightPanelMode(), rightPanel);
        QCOMPARE(s.shell().statusText(), status);
        QCOMPARE(s.view->isSearchFieldFocused(), searchFocus);
        // The view reports the search focus at once, but the query field may receive keyboard
        // focus only when events are processed, hence the polling on the widget itself.
        if (searchFocus) {
            auto *panel = qobject_cast<SearchPanel *>(s.view->currentPanel());
            QVERIFY(panel);
            QTRY_VERIFY(panel->queryField()->hasFocus());
        }
        QCOMPARE(s.vault.prompt().asked().size() - asked, dialog ? 1 : 0);
        if (dialog) {
            const ScriptedUserPrompt::Asked &question = s.vault.prompt().asked().last();
            QCOMPARE(question.title, u"项目入口"_s);
            QCOMPARE(question.message, u"先选择一本书的工程，再进入书籍首页。"_s);
            QCOMPARE(question.buttons,
                     QStringList({u"新建"_s, u"打开"_s, u"导入外部 Vault / 工程化"_s, u"旧稿导入"_s, u"取消"_s}));
            // The scripted 取消 has already ended the question by the time the click returns, so the
            // flag has to be down again here.
            QVERIFY(!s.view->showingProjectEntryMenu());
        }
    }

    void libraryThenCloudRunsOnlyTheTaskRefresh()
    {
        Sidebar s;
        s.click(RailItem::library);
        s.click(RailItem::cloud);
        // The polling stops at the first refresh. Waiting past the longest delay afterwards gives
        // a late library load, or a second task load, the chance to show up before the exact
        // counts are compared.
        QTRY_COMPARE_WITH_TIMEOUT(s.tasks, 1, 5000);
        s.waitPastDeferred();
        QCOMPARE(s.library, 0);
        QCOMPARE(s.tasks, 1);
    }

    void libraryAloneReloadsTheLibrary()
    {
        Sidebar s;
        s.click(RailItem::library);
        // The panel's own 80 ms reload, then the selection's 180 ms one: each the unchanged-signature load.
        QTRY_COMPARE_WITH_TIMEOUT(s.library, 2, 5000);
        // Reaching 2 is not enough: the wait would expose a third load arriving after the polling
        // has stopped.
        s.waitPastDeferred();
        QCOMPARE(s.library, 2);
        QCOMPARE(s.tasks, 0);
    }

    void aTransitionDuringTheDelayDropsTheRefresh_data()
    {
        QTest::addColumn<RailItem>("item");
        QTest::addColumn<int>("interruption");
        // 0: the settings workspace opened elsewhere; 1: the Storygraph shown; 2: another item selected.
        QTest::newRow("library, settings") << RailItem::library << 0;
        QTest::newRow("library, storygraph") << RailItem::library << 1;
        QTest::newRow("cloud, settings") << RailItem::cloud << 0;
        QTest::newRow("cloud, storygraph") << RailItem::cloud << 1;
        QTest::newRow("templates, settings") << RailItem::templates << 0;
        QTest::newRow("templates, other item") << RailItem::templates << 2;
        QTest::newRow("skills, settings") << RailItem::skills << 0;
        QTest::newRow("skills, other item") << RailItem::skills << 2;
    }
    // The interruption follows the click with no wait between them, so the delayed loads are still
    // pending when the window moves on. Unlike a mere change of right panel page, these
    // transitions also stop the panel's own reload, so the library count is 0 and not 1.
    void aTransitionDuringTheDelayDropsTheRefresh()
    {
        QFETCH(RailItem, item);
        QFETCH(int, interruption);
        Sidebar s;
        s.click(item);
        if (interruption == 0)
            openSettingsPage(s.vault.model(), SettingsPage::general);
        else if (interruption == 1)
            s.vault.model().storygraph().openStorygraphWorkspace();
        else
            s.click(RailItem::search);
        s.waitPastDeferred();
        QCOMPARE(s.library, 0);
        QCOMPARE(s.tasks, 0);
        QCOMPARE(s.templates, 0);
        // Search has no counter among the refreshes, so the click that interrupts with it cannot
        // disturb these sums.
        QCOMPARE(s.skills + s.growth, 0);
    }

    void theLibraryRefreshNeedsTheResearchPage()
    {
        // The generation is untouched and 资料 stays selected, but the right panel shows the prompts:
        // only the panel's own reload runs, not the selection's.
        Sidebar s;
        s.click(RailItem::library);
        s.shell().selectRightPanelMode(RightPanelMode::prompts, QString());
        QCOMPARE(s.view->selectedRailItem(), RailItem::library);
        s.waitPastDeferred();
        QCOMPARE(s.library, 1);
    }

    void templatesLoadOnceUnlessLeft()
    {
        Sidebar s;
        s.click(RailItem::templates);
        // The selection's refresh and the panel's own, both behind the rail guard.
        QTRY_COMPARE_WITH_TIMEOUT(s.templates, 2, 5000);
        // The second visit to templates ends before its delays have run out, so neither of its two
        // refreshes runs and the count stays at the 2 of the first visit.
        s.click(RailItem::project);
        s.click(RailItem::templates);
        s.click(RailItem::project);
        s.waitPastDeferred();
        QCOMPARE(s.templates, 2);
    }

    void skillsRefresh_data()
    {
        QTest::addColumn<bool>("signatureChanged");
        QTest::addColumn<bool>("packsLoaded");
        QTest::addColumn<int>("loads");
        // The packs are loaded when the signature differs or when none are present; only the row
        // with a matching signature and packs in place expects 0. The growth queue does not depend
        // on either and is refreshed in all four rows.
        QTest::newRow("changed signature") << true << true << 1;
        QTest::newRow("unchanged, packs loaded") << false << true << 0;
        QTest::newRow("unchanged, no packs") << false << false << 1;
        QTest::newRow("changed, no packs") << true << false << 1;
    }
    void skillsRefresh()
    {
        QFETCH(bool, signatureChanged);
        QFETCH(bool, packsLoaded);
        QFETCH(int, loads);
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        // Storing the current signature makes the model look up to date, and any other text makes
        // it stale. A single default SkillProfile is enough to count as loaded packs.
        skills.skillsLoadSignature = signatureChanged ? u"an older signature"_s : skills.currentSkillsLoadSignature();
        skills.skills = packsLoaded ? QList<SkillProfile>{SkillProfile{}} : QList<SkillProfile>{};
        // Called directly first, to test the decision without the rail or any delay, so both
        // counters can be compared at once.
        s.view->refreshSkillsIfStale();
        QCOMPARE(s.skills, loads);
        QCOMPARE(s.growth, 1);
        // Through the rail: one refresh per opening, however the panel appears.
        s.click(RailItem::skills);
        QTRY_COMPARE_WITH_TIMEOUT(s.growth, 2, 5000);
        s.waitPastDeferred();
        QCOMPARE(s.growth, 2);
        // The counting loader neither stores a signature nor fills in packs, so each opening meets
        // the same state and decides the same way. With loads = 1 the count goes 1, 2, 3 over the
        // test; with loads = 0 it stays at 0.
        QCOMPARE(s.skills, 2 * loads);
        // Away and back: one more.
        s.click(RailItem::search);
        s.click(RailItem::skills);
        QTRY_COMPARE_WITH_TIMEOUT(s.growth, 3, 5000);
        s.waitPastDeferred();
        QCOMPARE(s.growth, 3);
        QCOMPARE(s.skills, 3 * loads);
    }

    void syncFollowsTheWindow_data()
    {
        QTest::addColumn<RailItem>("current");
        // Changes made elsewhere, one property at a time.
        QTest::addColumn<QString>("changes");
        QTest::addColumn<RailItem>("expected");
        // The settings change comes last, after the Storygraph and the tasks page are already
        // showing, and still decides the selection.
        QTest::newRow("settings wins") << RailItem::search << u"primary=storygraph;right=tasks;settings=1"_s
                                       << RailItem::settings;
        QTest::newRow("storygraph over tasks")
            << RailItem::project << u"right=tasks;primary=storygraph"_s << RailItem::storygraph;
        QTest::newRow("tasks") << RailItem::project << u"right=tasks"_s << RailItem::cloud;
        QTest::newRow("research") << RailItem::search << u"right=research"_s << RailItem::library;
        QTest::newRow("overview") << RailItem::search << u"right=overview"_s << RailItem::project;
        QTest::newRow("novel settings") << RailItem::cloud << u"right=novelSettings"_s << RailItem::project;
        // Prompts belongs to no rail item of its own, so an item such as search, which does not
        // depend on the window's state, stays selected.
        QTest::newRow("prompts while search") << RailItem::search << u"right=prompts"_s << RailItem::search;
        QTest::newRow("review while skills") << RailItem::skills << u"right=review"_s << RailItem::skills;
        // Storygraph cannot stay selected once the editor is back, and prompts names no successor,
        // so the selection falls back to project. The row after it shows the same fallback when
        // the settings workspace closes.
        QTest::newRow("prompts while storygraph")
            << RailItem::storygraph << u"right=prompts;primary=editor"_s << RailItem::project;
        QTest::newRow("ai review while settings")
            << RailItem::settings << u"right=aiReview;settings=0"_s << RailItem::project;
        QTest::newRow("an unchanged value")
            << RailItem::search << u"right=takeover;primary=editor"_s << RailItem::search;
    }
    void syncFollowsTheWindow()
    {
        QFETCH(RailItem, current);
        QFETCH(QString, changes);
        QFETCH(RailItem, expected);
        Sidebar s;
        s.view->selectRailItem(current);
        QCOMPARE(s.view->selectedRailItem(), current);
        // QHash::value returns a value-initialised mode for a name it does not hold, so a misspelt
        // mode in a row would be applied quietly as that one. New modes used in the rows have to
        // be added here.
        const QHash<QString, RightPanelMode> modes{
            {u"overview"_s, RightPanelMode::overview}, {u"takeover"_s, RightPanelMode::takeover},
            {u"prompts"_s, RightPanelMode::prompts},   {u"aiReview"_s, RightPanelMode::aiReview},
            {u"tasks"_s, RightPanelMode::tasks},       {u"novelSettings"_s, RightPanelMode::novelSettings},
            {u"research"_s, RightPanelMode::research}, {u"review"_s, RightPanelMode::review}};
        // The changes are applied one by one in the order written, and the selection follows after
        // each. For "right=tasks;primary=storygraph" it goes from project to cloud and then to
        // storygraph, so the order within a row matters.
        for (const QString &change : changes.split(u';')) {
            const QString key = change.section(u'=', 0, 0);
            const QString value = change.section(u'=', 1);
            // The parser has no error branch: a key other than right and primary sets the settings
            // flag, which is on only for "1", and a primary value other than editor means the
            // Storygraph.
            if (key == u"right"_s)
                s.shell().rightPanelMode = modes.value(value);
            else if (key == u"primary"_s)
                s.shell().primaryWorkspaceMode =
                    value == u"editor"_s ? PrimaryWorkspaceMode::editor : PrimaryWorkspaceMode::storygraph;
            else
                s.shell().isSettingsWorkspaceVisible = value == u"1"_s;
        }
        // Compared without polling, so the sync has to run inside the property assignment and not
        // in a later turn of the event loop. The button and the header have to agree with the view
        // at the same moment.
        QCOMPARE(s.view->selectedRailItem(), expected);
        QVERIFY(s.view->rail()->button(expected)->isSelected());
        QCOMPARE(s.view->panelHeader()->title(), railItemPresentation(expected).title);
    }

    void theSwitchRunsTheLibraryActionsOnce()
    {
        Sidebar s;
        // One stored item gives the library something to select and edit. It is written to disk
        // before loadResearchLibrary reads the index.
        s.vault.write(
            u".norvelle/research/index.json"_s,
            R"({"schemaVersion": 2, "items": [{"id": "A", "title": "旧城志", "createdAt": "2026-01-09 08:00"}]})");
        ResearchTopic &research = s.vault.model().research();
        research.selectedResearchID = u"A"_s;
        research.loadResearchLibrary(true);
        s.click(RailItem::library);
        // QPointer turns null when the widget is destroyed, which lets the test tell a hidden
        // panel from a deleted one without touching freed memory.
        QPointer<QWidget> panel = s.view->currentPanel();
        QVERIFY(qobject_cast<LibrarySidebarPanel *>(panel.data()));
        // The draft is edited as a copy and assigned back as a whole, so the change passes through
        // the model's property and is seen as unsaved.
        ResearchItem draft = research.researchDraft();
        draft.userNotes = u"新笔记"_s;
        research.researchDraft = draft;
        QVERIFY(research.hasUnsavedResearchDraftChanges());
        QSignalSpy changes(&research, &Topic::changed);
        // Leaving: the draft saved, the panel hidden at once and deleted once control is back in the loop.
        s.click(RailItem::search);
        QVERIFY(!research.hasUnsavedResearchDraftChanges());
        QVERIFY(s.vault.read(u".norvelle/research/index.json"_s).contains("新笔记"));
        // Still alive right after the click: the panel may not be deleted inside the event that
        // replaces it. The polling further down runs the event loop, where the deletion then takes
        // place.
        QVERIFY(panel);
        QVERIFY(!panel->isVisible());
        QTRY_VERIFY(!panel);
        // Back and away again with nothing edited: nothing saved.
        s.click(RailItem::library);
        // Opening the library again may itself signal changes, so the spy is emptied here and
        // records only what leaving the panel causes.
        changes.clear();
        s.click(RailItem::search);
        QVERIFY(changes.isEmpty());
    }

    void theStorygraphOpensTwice()
    {
        Sidebar s;
        // Attached before the click, because the status changes to be counted happen while the
        // click is being handled.
        QSignalSpy changes(&s.vault.model().storygraph(), &Topic::changed);
        s.click(RailItem::storygraph);
        int opened = 0;
        // The signal's first argument is the address of the property that changed. Comparing it
        // with storygraphStatus counts the status announcements alone and ignores other properties
        // of the topic; one click has to produce two.
        for (const QList<QVariant> &change : changes)
            opened += change.first().value<const PublishedBase *>() == &s.vault.model().storygraph().storygraphStatus;
        QCOMPARE(opened, 2);
        auto *panel = qobject_cast<StorygraphSidebarPanel *>(s.view->currentPanel());
        QVERIFY(panel);
        QCOMPARE(panel->nodeCountText(), u"0 节点"_s);
        QCOMPARE(panel->edgeCountText(), u"0 关系"_s);
        QCOMPARE(panel->statusText(), s.vault.model().storygraph().storygraphStatus());
        // The status follows the model and wraps inside the card.
        const QString longStatus = QString(u"Storygraph 正在重建投影，"_s).repeated(12);
        s.vault.model().storygraph().storygraphStatus = longStatus;
        QCOMPARE(panel->statusText(), longStatus);
        auto *status = panel->findChild<QLabel *>(u"storygraphSidebarStatus"_s);
        QVERIFY(status->wordWrap());
        // Twelve repetitions cannot fit on a line of the card, so the label has to grow beyond two
        // lines of text. The new height arrives with a later layout pass, hence the polling; the
        // width check after it rules out growth sideways.
        QTRY_VERIFY(status->height() > status->fontMetrics().height() * 2);
        QVERIFY(status->width() <= panel->width());
        QCOMPARE(s.view->panelHeader()->title(), u"Storygraph"_s);
        // The Storygraph header carries no vault name, unlike the project header, which shows the
        // folder's name.
        QCOMPARE(s.view->panelHeader()->vaultName(), QString());
    }

    void theHeaderNamesTheVault()
    {
        Sidebar s;
        QCOMPARE(s.view->panelHeader()->title(), u"项目"_s);
        QCOMPARE(s.view->panelHeader()->subtitle(), u"当前正在写作的小说项目"_s);
        QCOMPARE(s.view->panelHeader()->vaultName(), QFileInfo(s.vault.root()).fileName());
        const QString longName = QString(u"一部名字很长很长的长篇小说"_s).repeated(6);
        // Only the path changes and no such folder is created: the header takes its name from the
        // last path component.
        s.vault.vault().projectRoot = s.vault.path(longName);
        QCOMPARE(s.view->panelHeader()->vaultName(), longName);
        MiddleElidedLabel *label = s.view->panelHeader()->vaultLabel();
        // The header keeps the whole name while the label shows a shortened one once layout has
        // settled. The checks below require the cut in the middle, with the first and last
        // characters still visible.
        QTRY_VERIFY(label->text() != longName);
        QVERIFY(label->text().contains(u'…'));
        QVERIFY(label->text().startsWith(longName.left(1)));
        QVERIFY(label->text().endsWith(longName.right(1)));
        QTRY_VERIFY(label->geometry().right() < s.view->panelHeader()->width());
        QVERIFY(label->geometry().left() > s.view->panelHeader()->findChild<QLabel *>(u"sidebarPanelTitle"_s)->x());
        // The project root keeps its long path here, so this shows that the configured flag alone
        // decides whether a name or the placeholder appears.
        s.vault.vault().hasProjectRootConfigured = false;
        QCOMPARE(s.view->panelHeader()->vaultName(), u"未选择小说项目"_s);
    }

    // A subtitle too long for the header ends in "…" on one line; the header still holds it whole.
    void aLongSubtitleEndsInAnEllipsis()
    {
        Sidebar s(SidebarView::kMinimumWidth);
        s.view->selectRailItem(RailItem::skills);
        const QString full = s.view->panelHeader()->subtitle();
        QCOMPARE(full, u"App 通用规则、本书规则和 AI 写作偏好"_s);
        auto *label = s.view->panelHeader()->findChild<NORVELLECommandTextLabel *>(u"sidebarPanelSubtitle"_s);
        QVERIFY(label);
        // Narrower than its text (the test's fonts are smaller than a desktop's).
        s.view->panelHeader()->setFixedWidth(label->sizeHint().width());
        // The label is fitted only after the narrower header has been laid out, so the shortened
        // text is polled for.
        QTRY_VERIFY(label->shownText().endsWith(u'…'));
        // Removing the final "…" leaves the visible part, which has to be an exact beginning of
        // the full subtitle; a cut in the middle would not pass.
        QVERIFY(full.startsWith(label->shownText().chopped(1)));
        QVERIFY(label->geometry().right() < s.view->panelHeader()->width());
        // A height equal to the size hint means the text was shortened on one line and did not
        // wrap.
        QCOMPARE(label->height(), label->sizeHint().height());
    }

    void theEntryDialogCallsEachOperation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("status");
        // The question column names the panel that the chosen button opens next. It is empty for
        // 旧稿导入 and 取消, which open none, so there the entry dialog itself remains the last thing
        // asked.
        QTest::newRow("新建") << u"新建"_s << u"新建小说 Vault"_s << u"标记"_s;
        QTest::newRow("打开") << u"打开"_s << u"选择当前小说项目文件夹"_s << u"标记"_s;
        QTest::newRow("导入外部") << u"导入外部 Vault / 工程化"_s << u"导入外部 Vault / 工程化外部项目"_s << u"标记"_s;
        QTest::newRow("旧稿导入") << u"旧稿导入"_s << QString() << u"旧稿导入需要先选择 Vault"_s;
        QTest::newRow("取消") << u"取消"_s << QString() << u"标记"_s;
    }
    void theEntryDialogCallsEachOperation()
    {
        QFETCH(QString, button);
        QFETCH(QString, question);
        QFETCH(QString, status);
        Sidebar s;
        // The vault folder was removed while open.
        QVERIFY(QDir(s.vault.root()).removeRecursively());
        const QString root = s.vault.vault().projectRoot();
        s.vault.prompt().answerAlert(button);
        // An empty optional answers the open or save panel as cancelled, so whichever operation
        // the button starts stops there and the vault stays as it was.
        s.vault.prompt().answerOpen(std::nullopt);
        s.vault.prompt().answerSave(std::nullopt);
        // Selecting project with its folder gone already asks the question and uses the first
        // queued answer. The marker and the second answer follow, so the click below is a repeated
        // selection with a question of its own.
        s.view->selectRailItem(RailItem::project);
        s.shell().statusText = u"标记"_s;
        s.vault.prompt().answerAlert(button);
        s.click(RailItem::project);
        const QList<ScriptedUserPrompt::Asked> &asked = s.vault.prompt().asked();
        QCOMPARE(asked.last().title.isEmpty() && asked.last().message.isEmpty(), false);
        if (question.isEmpty()) {
            QCOMPARE(asked.last().title, u"项目入口"_s);
        } else {
            // The expected text may be the title of one kind of panel or the message of another,
            // so either match is accepted.
            QVERIFY(asked.last().title == question || asked.last().message == question);
        }
        // 旧稿导入 replaces the click's status with its own message, while 导入外部 and 取消 end on the
        // 已打开项目 that the click wrote.
        if (button != u"新建"_s && button != u"打开"_s)
            QCOMPARE(s.shell().statusText(), button == u"旧稿导入"_s ? status : u"已打开项目"_s);
        // Cancelled behind the button: nothing changed.
        QCOMPARE(s.vault.vault().projectRoot(), root);
        // Holds for 旧稿导入 as well: with no vault available it reports the reason in the status line
        // and does not open its sheet.
        QVERIFY(!s.vault.model().backup().showingLegacyImportSheet());
        QCOMPARE(s.view->selectedRailItem(), RailItem::project);
        QVERIFY(!s.view->showingProjectEntryMenu());
    }

    void theSettingsPanelButtons_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("page");
        QTest::newRow("通用") << u"通用"_s << int(SettingsPage::general);
        QTest::newRow("外观") << u"外观"_s << int(SettingsPage::appearance);
        QTest::newRow("正文与预览") << u"正文与预览"_s << int(SettingsPage::editor);
        QTest::newRow("AI 服务") << u"AI 服务"_s << int(SettingsPage::ai);
        QTest::newRow("记录与安全") << u"记录与安全"_s << int(SettingsPage::logs);
    }
    // The panel is built directly on a model, without a SidebarView around it, so the checks read
    // the effects on the shell itself.
    void theSettingsPanelButtons()
    {
        QFETCH(QString, label);
        QFETCH(int, page);
        VaultFixture vault;
        SettingsSidebarPanel panel(vault.model());
        panel.resize(260, 600);
        panel.show();
        // The visible label is part of the object name, as in sidebar.action.通用, so renaming a
        // button changes how it is found here and in the window tests.
        auto *button = panel.findChild<SidebarActionButton *>(u"sidebar.action."_s + label);
        QVERIFY(button);
        QCOMPARE(button->accessibleName(), label);
        QCOMPARE(button->toolTip(), label);
        QCOMPARE(button->height(), SidebarActionButton::kHeight);
        // The empty space left of the chevron takes the click too.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 30, 3));
        QVERIFY(vault.model().shell().isSettingsWorkspaceVisible());
        QCOMPARE(int(vault.model().shell().settingsWorkspacePage()), page);
        QCOMPARE(vault.model().shell().statusText(), u"已打开设置"_s);
    }

    void theHelpButtons()
    {
        VaultFixture vault;
        SettingsSidebarPanel panel(vault.model());
        panel.resize(260, 600);
        panel.show();
        const auto button = [&panel](const QString &label) {
            return panel.findChild<SidebarActionButton *>(u"sidebar.action."_s + label);
        };
        // Five settings pages and three help actions, 5 + 3 = 8. A new button in the panel has to
        // be reflected here.
        QCOMPARE(panel.findChildren<SidebarActionButton *>().size(), 8);
        QStringList opened;
        // Catches the path that would otherwise be handed to the desktop. The lambda refers to a
        // local list, so the opener is cleared straight after the click, before later code could
        // call it and before the list goes out of scope.
        setDocumentOpener([&opened](const QString &path) { opened.append(path); });
        QTest::mouseClick(button(u"用户手册"_s), Qt::LeftButton);
        setDocumentOpener({});
        QCOMPARE(vault.model().shell().statusText(), u"已打开用户手册"_s);
        QCOMPARE(opened.size(), 1);
        QTest::mouseClick(button(u"功能与快捷键索引"_s), Qt::LeftButton);
        QVERIFY(vault.model().shell().showingHelpCenter());
        // A second click leaves the help centre showing: the button opens and does not toggle.
        QTest::mouseClick(button(u"功能与快捷键索引"_s), Qt::LeftButton);
        QVERIFY(vault.model().shell().showingHelpCenter());
        // The save panel answered "取消": no package, nothing else.
        vault.model().shell().statusText = u"标记"_s;
        vault.prompt().answerSave(std::nullopt);
        QTest::mouseClick(button(u"导出诊断包"_s), Qt::LeftButton);
        QCOMPARE(vault.prompt().savePanels().size(), 1);
        QCOMPARE(vault.prompt().savePanels().first().title, u"导出 Norvelle 内测诊断包"_s);
        QCOMPARE(vault.model().shell().statusText(), u"标记"_s);
        // Confirms that the queued cancellation was really consumed, so the unchanged status comes
        // from a cancelled save and not from a button that did nothing.
        QVERIFY(vault.prompt().allAnswersUsed());
    }

    void aDeferredActionAfterTheSidebarIsGoneDoesNothing()
    {
        Sidebar s;
        s.click(RailItem::skills);
        // Destroys the view while the refreshes of the skills click are still pending. The
        // counters live in the Sidebar, not in the view, so they can still be read once the delays
        // have passed, and both have to be 0.
        s.view.reset();
        s.waitPastDeferred();
        QCOMPARE(s.skills + s.growth, 0);
    }

    void railOnlyKeepsTheSelectionState()
    {
        VaultFixture vault;
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.resize(1440, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SidebarView *sidebar = window.contentView()->sidebar();
        QCOMPARE(sidebar->width(), 348);
        QVERIFY(sidebar->rail()->isWide());
        auto *settings = sidebar->findChild<QAbstractButton *>(u"rail.settings"_s);
        QTest::mouseClick(settings, Qt::LeftButton);
        QVERIFY(vault.model().shell().isSettingsWorkspaceVisible());
        QVERIFY(sidebar->isRailOnly());
        QCOMPARE(sidebar->width(), 46);
        QVERIFY(!sidebar->rail()->isWide());
        QVERIFY(!sidebar->panelColumn()->isVisible());
        QCOMPARE(sidebar->selectedRailItem(), RailItem::settings);
        // The pointer is unchanged, so switching to rail-only reshapes the existing sidebar and
        // does not build another. This is how the selection survives the switch.
        QCOMPARE(window.contentView()->sidebar(), sidebar);
        // Back through the rail: the same sidebar, full again.
        QTest::mouseClick(sidebar->findChild<QAbstractButton *>(u"rail.search"_s), Qt::LeftButton);
        QVERIFY(!vault.model().shell().isSettingsWorkspaceVisible());
        QVERIFY(!sidebar->isRailOnly());
        QCOMPARE(sidebar->selectedRailItem(), RailItem::search);
        QVERIFY(qobject_cast<SearchPanel *>(sidebar->currentPanel()));
        QVERIFY(sidebar->rail()->isWide());
        // Closed elsewhere: the sync brings the rail along.
        openSettingsPage(vault.model(), SettingsPage::ai);
        QCOMPARE(sidebar->selectedRailItem(), RailItem::settings);
        // Clears the flag directly, without 完成. The sync then finds no item for the current right
        // panel page and falls back to project, so the settings panel is not kept.
        vault.model().shell().isSettingsWorkspaceVisible = false;
        QCOMPARE(sidebar->selectedRailItem(), RailItem::project);
        QVERIFY(qobject_cast<ProjectPanel *>(sidebar->currentPanel()));
    }

    // 设置 opens the settings workspace and leaves the rail alone on screen;
    // its "完成" brings the sidebar back with 设置 still chosen, so the
    // settings panel is seen, until the window moves on.
    void theSettingsPanelShowsAfterDone()
    {
        VaultFixture vault;
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.resize(1440, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SidebarView *sidebar = window.contentView()->sidebar();
        // Remembered so that the test can show that opening settings and closing it with 完成 leaves
        // the right panel on the page it had.
        const RightPanelMode before = vault.model().shell().rightPanelMode();
        QTest::mouseClick(sidebar->findChild<QAbstractButton *>(u"rail.settings"_s), Qt::LeftButton);
        QVERIFY(sidebar->isRailOnly());
        auto *done = window.findChild<QPushButton *>(u"settings.done"_s);
        QVERIFY(done && done->isVisible());
        QTest::mouseClick(done, Qt::LeftButton);
        QVERIFY(!vault.model().shell().isSettingsWorkspaceVisible());
        QVERIFY(!sidebar->isRailOnly());
        // The difference from a plain change of the flag: after 完成 settings stays selected
        // although its workspace is closed.
        QCOMPARE(sidebar->selectedRailItem(), RailItem::settings);
        QCOMPARE(vault.model().shell().rightPanelMode(), before);
        auto *panel = qobject_cast<SettingsSidebarPanel *>(sidebar->currentPanel());
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        // Its buttons open the workspace at their page.
        auto *appearance = panel->findChild<SidebarActionButton *>(u"sidebar.action.外观"_s);
        QVERIFY(appearance && appearance->isVisible());
        QTest::mouseClick(appearance, Qt::LeftButton);
        QVERIFY(vault.model().shell().isSettingsWorkspaceVisible());
        QCOMPARE(vault.model().shell().settingsWorkspacePage(), SettingsPage::appearance);
        QTest::mouseClick(window.findChild<QPushButton *>(u"settings.done"_s), Qt::LeftButton);
        QVERIFY(qobject_cast<SettingsSidebarPanel *>(sidebar->currentPanel()));
        // The window moving on takes the selection along again.
        vault.model().shell().showRightPanel(RightPanelMode::tasks, u"已打开任务中心"_s);
        QCOMPARE(sidebar->selectedRailItem(), RailItem::cloud);
        // Closed by anything but "完成": the sync's own rules, as before.
        openSettingsPage(vault.model(), SettingsPage::ai);
        // The tasks page is still set from the step above and would make the sync choose cloud.
        // Prompts belongs to no item, so closing the workspace now leads to project.
        vault.model().shell().rightPanelMode = RightPanelMode::prompts;
        vault.model().shell().isSettingsWorkspaceVisible = false;
        QCOMPARE(sidebar->selectedRailItem(), RailItem::project);
    }

    void theLibraryExpandsACollapsedRightPanel()
    {
        VaultFixture vault;
        vault.model().shell().shouldShowBetaOnboarding = false;
        // Set before the window is built, so the right panel starts collapsed and is not folded
        // away later.
        vault.model().shell().isRightPanelCollapsed = true;
        MainWindow window(vault.model());
        window.resize(1440, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WorkspaceSplitView *split = window.contentView()->workspaceSplit();
        // A collapsed panel may not have been created yet or may exist hidden; both count as not
        // shown.
        QVERIFY(!split->rightPanel() || !split->rightPanel()->isVisible());
        QTest::mouseClick(window.contentView()->sidebar()->findChild<QAbstractButton *>(u"rail.library"_s),
                          Qt::LeftButton);
        QVERIFY(!vault.model().shell().isRightPanelCollapsed());
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::research);
        QCOMPARE(vault.model().shell().statusText(), u"已打开资料面板"_s);
        // The model has changed by the time the click returns, but the panel is created or shown
        // later, so the pointer is fetched again on each attempt. Its page is polled in the same
        // way.
        QTRY_VERIFY(split->rightPanel() && split->rightPanel()->isVisible());
        QVERIFY(split->rightPanel()->page());
        QTRY_VERIFY(split->rightPanel()->page()->isVisible());
    }
};

QTEST_MAIN(TestSidebarView)
#include "tst_sidebar_view.moc"
