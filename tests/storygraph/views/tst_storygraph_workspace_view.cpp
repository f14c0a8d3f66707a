/*
 * Drives the storygraph screen inside a real main window over a fixture vault, and checks what it
 * shows, what the topic publishes and what lands on disk. A test builds a Workspace, which stores
 * the graph and the chosen view before the window exists, then calls open() to bring up the screen
 * and wait for its first frame. From there it types, clicks or replaces the published graph. The
 * results of a new graph, query or selection come with a later frame, so those checks wait with
 * the QTRY macros, while clicks on buttons are mostly compared at once.
 */
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "app/BackgroundWriter.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceFrames.h"
#include "storygraph/views/StorygraphCanvasView.h"
#include "storygraph/views/StorygraphFocusBar.h"
#include "storygraph/views/StorygraphOverviewDashboard.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "support/ClippedText.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/MainWindow.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/WorkspaceSplitView.h"

using namespace Qt::StringLiterals;

namespace {

using K = StorygraphNodeKind;
using V = StorygraphViewKind;

StorygraphNode node(const QString &id, K kind, const QString &title)
{
    return StorygraphNode{.id = id, .kind = kind, .title = title};
}

// Tests pick nodes out of this graph by position: nodes[1] is the hero and nodes[2] the event. The
// totals "5 节点 · 2 关系" and the values on the overview cards are counted from it too, so adding or
// reordering entries breaks them. It holds no hook and no world node, which is why those two cards
// read 0.
StorygraphStore bookGraph()
{
    StorygraphStore store;
    store.nodes = {node(u"project"_s, K::project, u"长夜行"_s), node(u"hero"_s, K::character, u"林舟"_s),
                   node(u"ev"_s, K::event, u"雪夜出城"_s), node(u"plot"_s, K::plot, u"出城线"_s),
                   node(u"ch1"_s, K::chapter, u"第1章"_s)};
    // A chain from hero to event to chapter. The project and plot nodes stay unconnected, and the
    // second edge has no label.
    store.edges = {StorygraphEdge{.id = u"e1"_s, .fromNodeID = u"hero"_s, .toNodeID = u"ev"_s, .label = u"参与"_s},
                   StorygraphEdge{.id = u"e2"_s, .fromNodeID = u"ev"_s, .toNodeID = u"ch1"_s}};
    return store;
}

// Both paths are relative to the vault's root.
const QString kGraphFile = u".norvelle/storygraph/storygraph.json"_s;
const QString kViewsFile = u".norvelle/storygraph/storygraph_views.json"_s;

struct Workspace {
    // Passing nullopt writes no storygraph.json, which gives the screen of a vault without a
    // stored graph. The view is written only when it differs from overview, so a default Workspace
    // leaves storygraph_views.json unwritten.
    explicit Workspace(const std::optional<StorygraphStore> &store = bookGraph(), V view = V::overview)
    {
        // Set before the window is built, so the window never sees the flag on.
        vault.model().shell().shouldShowBetaOnboarding = false;
        if (store) {
            graph().storygraph = *store;
            // A QVERIFY here would merely return from the constructor and let the test go on
            // without its graph, so a failed write ends the run.
            if (!graph().saveStorygraph())
                qFatal("storygraph.json not written");
        }
        if (view != V::overview) {
            graph().storygraphViewState.modify([view](StorygraphViewState &s) { s.selectedView = view; });
            graph().saveStorygraphViewState();
        }
        // The window comes after the stored files and before the cache load, so it is already up
        // when the loaded graph is published.
        window = std::make_unique<MainWindow>(vault.model());
        window->resize(1440, 860);
        window->show();
        graph().loadStorygraphStartupCache();
    }
    StorygraphTopic &graph() { return vault.model().storygraph(); }
    QString status() { return vault.model().shell().statusText(); }
    // Null when the primary area holds some other widget, as it may once the user has gone back to
    // editing.
    StorygraphWorkspaceView *screen()
    {
        return qobject_cast<StorygraphWorkspaceView *>(window->contentView()->workspaceSplit()->primaryArea());
    }
    // Expects the topic to put the screen in place during the call, while its first frame may come
    // later. Returns null if no storygraph screen appeared.
    StorygraphWorkspaceView *open()
    {
        graph().openStorygraphWorkspace();
        StorygraphWorkspaceView *view = screen();
        // Waits only when there is no frame yet: a frameApplied that has already fired would not
        // come again, and the wait would run its full five seconds. The wait's result is not
        // checked, so after a timeout the view comes back without a frame.
        if (view && !view->frames().hasFrame()) {
            QSignalSpy applied(view, &StorygraphWorkspaceView::frameApplied);
            applied.wait(5000);
        }
        return view;
    }
    // Types `text` and waits for its frame.
    void type(StorygraphWorkspaceView *view, const QString &text)
    {
        QLineEdit *field = view->focusBar()->field();
        field->setFocus();
        // Field and query are both emptied, so the commit below is not joined to text from an
        // earlier call.
        field->clear();
        view->setStorygraphFocusQuery(QString());
        // Chinese arrives through the input method, as one commit.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        // sendEvent delivers the commit before it returns; only the frame built from it has to be
        // waited for.
        QCoreApplication::sendEvent(field, &commit);
        // The frame carries the trimmed query, although the view keeps the typed spaces. For blank
        // text the expected query is empty, so if the frame's query was empty already this passes
        // at once. A failure here returns from this helper alone, and the calling test runs on,
        // marked as failed.
        QTRY_COMPARE(view->frame().query, text.trimmed());
    }

    // Declared before the window, because members are destroyed in reverse order and the window
    // refers to the vault's model until it is gone.
    VaultFixture vault;
    std::unique_ptr<MainWindow> window;
};

// Counts how often the view state was announced. Topic::changed is shared by the topic's published
// fields and passes the field's address, so calls for other fields are told apart by comparing
// pointers.
int viewStateAnnouncements(QSignalSpy &spy, StorygraphTopic &graph)
{
    int count = 0;
    for (const QList<QVariant> &call : std::as_const(spy))
        count += call.at(0).value<const PublishedBase *>() == &graph.storygraphViewState;
    return count;
}

} // namespace

// QSignalSpy keeps signal arguments as QVariants, so this pointer type must be known to the
// meta-type system before it can be read back with value().
Q_DECLARE_METATYPE(const PublishedBase *)

class TestStorygraphWorkspaceView : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object. AA_ShareOpenGLContexts has
    // no effect if set later, and the scheme is registered at the same early point.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    // Registered once before the first test, so a spy on Topic::changed can record the argument.
    void initTestCase() { qRegisterMetaType<const PublishedBase *>(); }

    // The view kind comes from the stored view state, while query and selection start empty. With
    // neither of them there is no hits row, no clear button and no inspector column.
    void aFreshScreenShowsTheStoredKind()
    {
        Workspace w(bookGraph(), V::plot);
        StorygraphWorkspaceView *view = w.open();
        QVERIFY(view);
        QCOMPARE(view->contentKind(), V::plot);
        // The picker's button ids are the numeric values of the view kinds, so a kind can be cast
        // straight to its button.
        QVERIFY(view->picker()->button(int(V::plot))->isChecked());
        QVERIFY(view->focusBar()->field()->text().isEmpty());
        QCOMPARE(view->focusBar()->field()->placeholderText(), u"搜索人物、伏笔、章节、世界观；回车聚焦第一个命中"_s);
        QVERIFY(!view->focusBar()->hitsRow()->isVisible());
        QVERIFY(!view->focusBar()->clearButton()->isVisible());
        QVERIFY(!view->inspectorColumn());
        // The plot view is the canvas, no stand-in.
        QVERIFY(view->content()->findChild<StorygraphCanvasView *>());
        QVERIFY(!view->content()->findChild<NORVELLEEmptyState *>());
        QCOMPARE(view->zoomLabelText(), u"88%"_s);
    }

    // Lists object names, not texts. An empty list still runs the whole check, because the test
    // adds the clear button's name itself and then scans the screen for clipped text.
    void noTextIsCutAtTheDefaultWindow_data()
    {
        // Each view with the names of the texts that must lie wholly in sight.
        QTest::addColumn<V>("view");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("overview") << V::overview << QStringList();
        QTest::newRow("characters") << V::characters
                                    << QStringList{u"characterRelationGraph.title"_s, u"characterRelationGraph.count"_s};
        QTest::newRow("plot") << V::plot << QStringList();
        QTest::newRow("hooks") << V::hooks << QStringList();
        QTest::newRow("timeline") << V::timeline
                                  << QStringList{u"storygraphTimeline.title"_s, u"storygraphTimeline.subtitle"_s,
                                                 u"storygraphTimeline.count"_s};
        QTest::newRow("world") << V::world
                               << QStringList{u"worldMapPanel.title"_s, u"worldMapPanel.subtitle"_s,
                                              u"worldMapPanel.import"_s};
        QTest::newRow("chapter matrix") << V::chapterMatrix << QStringList();
    }
    void noTextIsCutAtTheDefaultWindow()
    {
        QFETCH(V, view);
        QFETCH(QStringList, shown);
        StorygraphStore store = bookGraph();
        // Together with the event of bookGraph this makes seven events, so the views have more to
        // lay out than the bare graph gives them.
        for (int i = 0; i < 6; ++i)
            store.nodes.append(node(u"event%1"_s.arg(i), K::event, u"事件%1"_s.arg(i)));
        store.worldMaps = QList<StorygraphWorldMap>{
            StorygraphWorldMap{.id = u"M"_s, .title = u"长安"_s, .relativePath = u".norvelle/assets/maps/长安.png"_s}};
        Workspace w(store, view);
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        w.vault.makeFolder(u".norvelle/assets/maps"_s);
        // The picture can be saved only once the Workspace has made the vault, and must be there
        // before open() builds a screen that may show it.
        QVERIFY(image.save(w.vault.path(u".norvelle/assets/maps/长安.png"_s), "PNG"));
        StorygraphWorkspaceView *screen = w.open();
        QVERIFY(screen);
        QCOMPARE(screen->contentKind(), view);
        // A selection shows "清除聚焦" in the focus bar.
        screen->focusStorygraphNode(store.nodes[1], false);
        // The clear button appears with the selection, and with its label it takes width from the
        // search field. That makes this the tighter layout to measure.
        QTRY_VERIFY(screen->focusBar()->clearButton()->isVisible());
        // Layout requests are posted events. Delivering them now settles the geometry; otherwise
        // the measurements below could use the sizes from before the button appeared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(screen->focusBar()->clearButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        shown.append(u"storygraph.clearFocus"_s);
        // Named texts must exist and lie wholly in sight. The scan further down covers the rest,
        // but could not report a widget that is missing altogether.
        for (const QString &name : std::as_const(shown)) {
            QWidget *widget = screen->findChild<QWidget *>(name);
            QVERIFY2(widget, qPrintable(name));
            QVERIFY2(ClippedText::fullyShown(widget), qPrintable(name));
        }
        const QStringList cut = ClippedText::clippedTexts(screen);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    // The button's style follows the width of the bar in both directions: label and symbol when
    // there is room, the symbol alone when there is not. The tooltip still says what the button
    // does once the label is gone.
    void theClearButtonKeepsItsSymbolWhereItsLabelDoesNotFit()
    {
        Workspace w;
        StorygraphWorkspaceView *screen = w.open();
        screen->focusStorygraphNode(bookGraph().nodes[1], false);
        StorygraphFocusBar *bar = screen->focusBar();
        QTRY_VERIFY(bar->clearButton()->isVisible());
        QCOMPARE(bar->clearButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        // Narrower than the field's placeholder and the label beside it.
        bar->resize(bar->field()->fontMetrics().horizontalAdvance(bar->field()->placeholderText()) + 60, bar->height());
        // Compared without waiting, so the style has to change within the resize itself.
        QCOMPARE(bar->clearButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(bar->clearButton()->toolTip(), u"清除 Storygraph 搜索和节点聚焦"_s);
        bar->resize(1200, bar->height());
        QCOMPARE(bar->clearButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    }

    // Each click moves the zoom by 8 points from the default of 88%. Nine steps up reach 160% (88
    // + 72) and the tenth stays there; five steps down reach 48% (88 - 40) and the sixth stays
    // there.
    void theZoomStripStepsWithinItsRange()
    {
        Workspace w;
        StorygraphWorkspaceView *view = w.open();
        QStringList shown;
        for (int i = 0; i < 10; ++i) {
            view->zoomInButton()->click();
            // The reset button doubles as the readout, so its text is the zoom in force after each
            // click.
            shown.append(view->zoomResetButton()->text());
        }
        QCOMPARE(shown, (QStringList{u"96%"_s, u"104%"_s, u"112%"_s, u"120%"_s, u"128%"_s, u"136%"_s, u"144%"_s,
                                     u"152%"_s, u"160%"_s, u"160%"_s}));
        view->zoomResetButton()->click();
        QCOMPARE(view->zoomResetButton()->text(), u"88%"_s);
        shown.clear();
        for (int i = 0; i < 6; ++i) {
            view->zoomOutButton()->click();
            shown.append(view->zoomResetButton()->text());
        }
        QCOMPARE(shown, (QStringList{u"80%"_s, u"72%"_s, u"64%"_s, u"56%"_s, u"48%"_s, u"48%"_s}));
        view->zoomResetButton()->click();
        QCOMPARE(view->zoomResetButton()->text(), u"88%"_s);
        // The view state stores the zoom as a fraction: 0.88 for the 88% on the button.
        QCOMPARE(w.graph().storygraphViewState().zoom, 0.88);
        QCOMPARE(view->zoomOutButton()->toolTip(), u"缩小"_s);
        QCOMPARE(view->zoomInButton()->toolTip(), u"放大"_s);
    }

    // Holding an outlying zoom to the range happens in memory. Neither loading the file nor
    // opening the screen writes the corrected value back, which the comparison of bytes at the end
    // proves.
    void aZoomEditedOnDiskIsShownWithinTheRange()
    {
        Workspace w;
        StorygraphViewState state;
        // Far above the upper bound of 1.6, so the load has to pull it down.
        state.zoom = 40;
        w.vault.write(kViewsFile, json::format(*json::toJsonValue(state)));
        const QByteArray before = w.vault.read(kViewsFile);
        // The file was edited after the Workspace was built, so it has to be loaded again for the
        // topic to see the new zoom.
        w.graph().loadStorygraphViewState();
        QCOMPARE(w.graph().storygraphViewState().zoom, 1.6); // held to the range when read
        StorygraphWorkspaceView *view = w.open();
        QCOMPARE(view->zoomResetButton()->text(), u"160%"_s);
        QCOMPARE(view->displayZoom(), 1.6);
        QCOMPARE(w.vault.read(kViewsFile), before);
    }

    // The view Enter switches to depends on the kind of the hit. Here the hit is an event, so the
    // screen leaves the stored plot view for the timeline; a character would lead to the
    // characters view.
    void enterFocusesTheFirstHitInItsView()
    {
        Workspace w(bookGraph(), V::plot);
        StorygraphWorkspaceView *view = w.open();
        const QByteArray graphBytes = w.vault.read(kGraphFile);
        w.type(view, u" 雪夜 "_s);
        QVERIFY(view->focusBar()->hitsRow()->isVisible());
        QVERIFY(view->focusBar()->clearButton()->isVisible());
        QCOMPARE(view->focusBar()->hitCountLabel()->text(), u"1 个命中"_s);
        QCOMPARE(view->focusBar()->hitChips().first()->toolTip(), u"聚焦：雪夜出城"_s);
        QCOMPARE(w.vault.model().shell().statusText(), w.status()); // typing writes no line

        // The spy starts after the typing, so it counts what Enter causes and nothing from the
        // search.
        QSignalSpy changes(&w.graph(), &Topic::changed);
        QTest::keyClick(view->focusBar()->field(), Qt::Key_Return);
        QCOMPARE(w.status(), u"Storygraph 已聚焦：雪夜出城"_s);
        QCOMPARE(view->selectedStorygraphNodeID(), u"ev"_s);
        QCOMPARE(w.graph().storygraphViewState().selectedView, V::timeline);
        QCOMPARE(view->contentKind(), V::timeline);
        QVERIFY(viewStateAnnouncements(changes, w.graph()) > 0);
        // The switch is saved as well as published, so a later screen starts in the timeline.
        QCOMPARE(json::fromJsonBytes<StorygraphViewState>(w.vault.read(kViewsFile))->selectedView, V::timeline);
        // A second Enter on the same hit selects what is already selected in the view already
        // shown. The spy is emptied first to prove that the unchanged view state is not announced
        // again.
        changes.clear();
        QTest::keyClick(view->focusBar()->field(), Qt::Key_Return);
        QCOMPARE(viewStateAnnouncements(changes, w.graph()), 0);
        // The query keeps its typed spaces; trimming applies to the search, not to what the user
        // sees in the field.
        QCOMPARE(view->storygraphFocusQuery(), u" 雪夜 "_s);
        // Focusing a node is a matter for the screen and its view state, so the graph file must
        // stay the same byte for byte.
        QCOMPARE(w.vault.read(kGraphFile), graphBytes);

        // The clear button: both gone, the kind stays.
        view->focusBar()->clearButton()->click();
        QCOMPARE(w.status(), u"已清除 Storygraph 聚焦"_s);
        QVERIFY(view->selectedStorygraphNodeID().isEmpty());
        QVERIFY(view->focusBar()->field()->text().isEmpty());
        QVERIFY(!view->focusBar()->hitsRow()->isVisible());
        QCOMPARE(w.graph().storygraphViewState().selectedView, V::timeline);
    }

    // A query of blanks counts as no query and shows neither hits row nor clear button. A query
    // without matches does show the row, with a count of 0, and Enter then has nothing to focus.
    void blanksAndMissesDoNothing()
    {
        Workspace w;
        StorygraphWorkspaceView *view = w.open();
        w.type(view, u"   "_s);
        QVERIFY(!view->focusBar()->hitsRow()->isVisible());
        QVERIFY(!view->focusBar()->clearButton()->isVisible());
        // A marker text: if Enter wrote any status line of its own, the marker would be gone.
        w.vault.model().shell().statusText = u"前"_s;
        w.type(view, u"不存在的词"_s);
        QVERIFY(view->focusBar()->hitsRow()->isVisible());
        QCOMPARE(view->focusBar()->hitCountLabel()->text(), u"0 个命中"_s);
        QTest::keyClick(view->focusBar()->field(), Qt::Key_Return);
        QCOMPARE(w.status(), u"前"_s);
        QVERIFY(view->selectedStorygraphNodeID().isEmpty());
    }

    // Separates what belongs to the screen from what belongs to the view state. Selection and
    // query die with the first screen, while view kind and zoom are found again by the second.
    void aReturnToTheStorygraphStartsAFreshScreen()
    {
        Workspace w(bookGraph(), V::plot);
        // A QPointer turns null when the widget is destroyed, which is how the test sees that the
        // first screen is really gone and not just hidden.
        QPointer<StorygraphWorkspaceView> first = w.open();
        w.type(first, u"林舟"_s);
        QTest::keyClick(first->focusBar()->field(), Qt::Key_Return);
        QCOMPARE(first->selectedStorygraphNodeID(), u"hero"_s);
        // One step from 88% to 96%, the value the second screen must show.
        first->zoomInButton()->click();
        const auto menu = first->actionsButton()->menu()->actions();
        QStringList titles;
        for (QAction *action : menu)
            titles.append(action->isSeparator() ? u"-"_s : action->text());
        // The order matters to the test too, since the first entry is triggered below to leave the
        // screen.
        QCOMPARE(titles, (QStringList{u"回到编辑"_s, u"同步投影"_s, u"生成更新提案"_s, u"-"_s, u"导入世界观地图"_s}));
        menu.first()->trigger();
        QCOMPARE(w.status(), u"已回到编辑区"_s);
        // The old screen need not be destroyed inside the trigger call. Waiting for it also makes
        // sure that open() below cannot return the same widget.
        QTRY_VERIFY(!first);
        StorygraphWorkspaceView *second = w.open();
        QVERIFY(second);
        QVERIFY(second->selectedStorygraphNodeID().isEmpty());
        QVERIFY(second->storygraphFocusQuery().isEmpty());
        // Enter on 林舟, a character, moved the first screen from plot to characters, so the second
        // opens there.
        QCOMPARE(second->contentKind(), V::characters);
        QCOMPARE(second->zoomLabelText(), u"96%"_s);
    }

    // Watches the generation counter, which rises by one for each display load requested. Without
    // a graph the screen adds a request of its own to the one made by opening; with a graph in
    // memory it does not.
    void theDisplayLoadRunsOnceWhenShownEmpty()
    {
        {
            // The inner blocks keep the two cases apart: this window and vault are gone before the
            // next Workspace is built.
            Workspace w(std::nullopt);
            const int before = w.graph().storygraphDisplayLoadGeneration;
            w.graph().openStorygraphWorkspace();
            // The open's own request and the screen's: the later supersedes the earlier.
            QCOMPARE(w.graph().storygraphDisplayLoadGeneration, before + 2);
            QTRY_COMPARE(w.graph().storygraphStatus(), u"Storygraph 暂无缓存投影，点击同步生成"_s);
        }
        {
            Workspace w;
            const int before = w.graph().storygraphDisplayLoadGeneration;
            w.graph().openStorygraphWorkspace();
            QCOMPARE(w.graph().storygraphDisplayLoadGeneration, before + 1);
        }
    }

    // The row turns into a column at a window width of 900 and back at 1600. The switch follows
    // the window's layout, so both checks wait for it.
    void thePickerRowStacksWhenNarrow()
    {
        Workspace w;
        StorygraphWorkspaceView *view = w.open();
        auto *row = qobject_cast<RowOrColumnWidget *>(view->pickerRow());
        QVERIFY(row);
        w.window->resize(900, 860);
        QTRY_VERIFY(!row->isRow());
        w.window->resize(1600, 860);
        QTRY_VERIFY(row->isRow());
        // Even in the wide window the strip of buttons stays within 620 pixels and does not
        // stretch with the row.
        QVERIFY(view->picker()->buttons().first()->parentWidget()->width() <= 620);
    }

    // The cards count nodes by kind, while some of their subtitles count other things, such as
    // signals or maps. The signal rows cover the special cases by index: 0 names no node, 1 has
    // markup as its title and 2 names a node that does not exist.
    void theOverviewCardsAndSignals()
    {
        StorygraphStore store = bookGraph();
        QList<StorygraphSignal> signalList;
        for (int i = 0; i < 12; ++i) {
            StorygraphSignal signal;
            signal.kind = StorygraphSignalKind::hookUrgency;
            signal.level = i == 0 ? StorygraphSignalLevel::urgent : StorygraphSignalLevel::attention;
            signal.title = i == 1 ? u"<img src=x>"_s : u"信号%1"_s.arg(i);
            // An empty id marks a signal about the whole book, while "nobody" is an id without a
            // node. The first must disable its row; the second leaves it enabled but makes its
            // click do nothing.
            signal.nodeID = i == 0 ? QString() : (i == 2 ? u"nobody"_s : u"hero"_s);
            signalList.append(signal);
        }
        store.signalList = signalList;
        // The map is counted in the world card's subtitle, not in its value: the value stays 0
        // because there is no world node.
        store.worldMaps = QList<StorygraphWorldMap>{StorygraphWorldMap{.id = u"m"_s}};
        Workspace w(store);
        StorygraphWorkspaceView *view = w.open();
        auto *overview = qobject_cast<StorygraphOverviewDashboard *>(view->content());
        QVERIFY(overview);
        QTRY_COMPARE(overview->totalsText(), u"5 节点 · 2 关系"_s);
        QStringList values;
        // Flattening each card into title=value|subtitle lets one comparison cover the text of all
        // cards and their order.
        for (NORVELLEStatCard *card : overview->cards())
            values.append(card->title() + u"="_s + card->value() + u"|"_s + card->subtitle());
        QCOMPARE(values, (QStringList{u"章节=1|0 份交接 · 0 个索引项"_s, u"人物=1|0 条关系"_s,
                                      u"情节线=1|主线、支线、章级内容线"_s, u"伏笔=0|12 条需关注"_s,
                                      u"时间线=1|事件节点"_s, u"世界观=0|1 张地图 · 地点、组织、制度、规则"_s}));
        QCOMPARE(overview->signalCountText(), u"12 条"_s);
        // The count above names all 12 signals, but the list stops at 8 rows.
        QCOMPARE(overview->signalRows().size(), 8);
        QAbstractButton *whole = overview->signalRows().first();
        QVERIFY(!whole->isEnabled());
        QCOMPARE(whole->toolTip(), u"这是全书节奏信号"_s);
        QCOMPARE(whole->findChild<QLabel *>(u"storygraph.signalSymbol"_s)->property("symbol").toString(),
                 u"pin.fill"_s);
        auto *markup = overview->signalRows()[1]->findChild<QLabel *>(u"storygraph.signalTitle"_s);
        // A QLabel left at its automatic format would render the title as rich text. Plain text
        // shows the tag as typed.
        QCOMPARE(markup->textFormat(), Qt::PlainText);
        QCOMPARE(overview->signalRows()[2]->toolTip(), u"跳转到信号来源"_s);
        w.vault.model().shell().statusText = u"前"_s;
        overview->signalRows()[2]->click(); // names no node: nothing
        QCOMPARE(w.status(), u"前"_s);
        QCOMPARE(overview->statusRowTexts(),
                 (QStringList{u"Storygraph 投影"_s, u"AI 抽取候选 0 个自动种子"_s, u"StoryGraph 提案：无待审变更"_s}));

        // A card switches its view and saves it.
        overview->cards().first()->click();
        // The view state changes within the click, while the content is swapped a little later and
        // is therefore waited for below.
        QCOMPARE(w.graph().storygraphViewState().selectedView, V::chapterMatrix);
        QCOMPARE(json::fromJsonBytes<StorygraphViewState>(w.vault.read(kViewsFile))->selectedView, V::chapterMatrix);
        QTRY_COMPARE(view->contentKind(), V::chapterMatrix);
    }

    // With no stored graph the overview still appears, with its six cards at 0 and no signal panel
    // at all.
    void thePlaceholderStoreShowsZeros()
    {
        Workspace w(std::nullopt);
        StorygraphWorkspaceView *view = w.open();
        auto *overview = qobject_cast<StorygraphOverviewDashboard *>(view->content());
        QTRY_COMPARE(overview->totalsText(), u"0 节点 · 0 关系"_s);
        QCOMPARE(overview->cards().size(), 6);
        for (NORVELLEStatCard *card : overview->cards())
            QCOMPARE(card->value(), u"0"_s);
        // Index 4 is the timeline card. Without events its subtitle changes from "事件节点" to this
        // notice that chapter order is shown instead.
        QCOMPARE(overview->cards()[4]->subtitle(), u"将回退显示章节顺序"_s);
        QVERIFY(!overview->signalPanel());
    }

    void aFailedViewStateSaveIsSaid()
    {
        Workspace w;
        StorygraphWorkspaceView *view = w.open();
        // A folder with content at the file's path makes the save fail whatever the user's rights.
        // The path is free because a Workspace opened on the overview has not written the file.
        QDir(w.vault.root()).mkpath(kViewsFile + u"/x"_s); // a folder where the file goes
        view->picker()->button(int(V::hooks))->click();
        // The save runs in the background. Flushing completes it, so its failure is known before
        // the status is read.
        BackgroundWriter::flushAll();
        QVERIFY(w.graph().storygraphStatus().startsWith(u"Storygraph 视图状态保存失败："_s));
        // The label may shorten its text to fit, so the full text behind it is compared.
        QCOMPARE(view->findChild<MiddleElidedLabel *>(u"storygraph.status"_s)->fullText(),
                 w.graph().storygraphStatus());
        // The choice stands on the screen even though it could not be saved.
        QCOMPARE(view->contentKind(), V::hooks);
        QVERIFY(view->picker()->button(int(V::hooks))->isChecked());
    }

    // Replaces the published graph twice, as a sync would. Losing some other node must leave the
    // selection alone; losing the selected one must clear both the selection and the inspected
    // node.
    void aSyncThatRemovesTheSelectedNodeDropsIt()
    {
        Workspace w;
        StorygraphWorkspaceView *view = w.open();
        view->focusStorygraphNode(w.graph().storygraph().nodes[2], false);
        QTRY_COMPARE(view->frame().selectedID, u"ev"_s);
        QVERIFY(view->frame().inspectedStorygraphNode);
        StorygraphStore kept = w.graph().storygraph();
        // Index 1 is the hero, so five nodes become four and the selected event stays. The edge
        // that starts at the hero is left in, so the index is also built from an edge with a
        // missing end.
        kept.nodes.removeAt(1);
        w.graph().storygraph = kept;
        // Waiting for the new index matters: checked any earlier, the selection would still belong
        // to the old graph and prove nothing.
        QTRY_VERIFY(view->frame().index->nodes.size() == 4);
        QCOMPARE(view->selectedStorygraphNodeID(), u"ev"_s);
        StorygraphStore removed = kept;
        // With the hero gone, index 1 is now the event itself, the selected node.
        removed.nodes.removeAt(1);
        w.graph().storygraph = removed;
        QTRY_VERIFY(view->selectedStorygraphNodeID().isEmpty());
        QTRY_VERIFY(!view->frame().inspectedStorygraphNode);
    }

    // The screen writes its view state and nothing else.
    void theScreenLeavesTheGraphAndTheBibleAlone()
    {
        Workspace w;
        const QString bible = u".norvelle/settings/novel_settings.json"_s;
        const QString pending = u".norvelle/storygraph/storygraph_pending_delta.json"_s;
        // Gives the vault a settings file, so there are bytes to compare at the end.
        w.vault.write(bible, "{\"schemaVersion\": 2, \"items\": []}\n");
        StorygraphWorkspaceView *view = w.open();
        const QByteArray graphBytes = w.vault.read(kGraphFile);
        const QByteArray bibleBytes = w.vault.read(bible);
        w.type(view, u"林"_s);
        // The chips come with the frame for the query, and first() on an empty list would be
        // invalid.
        QTRY_VERIFY(!view->focusBar()->hitChips().isEmpty());
        view->focusBar()->hitChips().first()->click();
        QTest::keyClick(view->focusBar()->field(), Qt::Key_Return);
        view->zoomInButton()->click();
        view->zoomOutButton()->click();
        view->zoomResetButton()->click();
        // Overview comes last because the next step clicks one of its cards.
        for (const V kind : {V::hooks, V::world, V::overview})
            view->picker()->button(int(kind))->click();
        QTRY_VERIFY(qobject_cast<StorygraphOverviewDashboard *>(view->content()));
        // Index 1 is the characters card; clicking it is one more way to switch the view.
        qobject_cast<StorygraphOverviewDashboard *>(view->content())->cards()[1]->click();
        view->focusBar()->clearButton()->click();
        QCOMPARE(w.vault.read(kGraphFile), graphBytes);
        QCOMPARE(w.vault.read(bible), bibleBytes);
        // No step above may leave a proposal behind, so the pending file must not even exist.
        QVERIFY(!QFileInfo::exists(w.vault.path(pending)));
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp and has
// no header for moc to process.
QTEST_MAIN(TestStorygraphWorkspaceView)
#include "tst_storygraph_workspace_view.moc"
