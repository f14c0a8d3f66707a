/*
 * Drives the node inspector inside a real main window over a vault with a small graph, one setting
 * and a chapter file. The fixture writes those files, opens the Storygraph workspace and waits for
 * its first frame; a test then focuses a node, waits for the column to settle, and clicks rows or
 * buttons. Results are read from the shell's status line, the workspace view and the other topics.
 * Because the inspector is a read-only projection, several tests end by comparing the graph,
 * settings and chapter files byte for byte with the copies taken at the end of set-up.
 */
#include <QAbstractButton>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleFollowUps.h"
#include "storygraph/StorygraphInteractions.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceFrames.h"
#include "storygraph/views/StorygraphFocusBar.h"
#include "storygraph/views/StorygraphNodeInspector.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "support/ScriptedHttpServer.h"
#include "support/VaultFixture.h"
#include "ui/MainWindow.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/WorkspaceSplitView.h"

using namespace Qt::StringLiterals;

namespace {

using NK = StorygraphNodeKind;

StorygraphNode inspectorNode(const QString &id, NK kind, const QString &title)
{
    return StorygraphNode{.id = id, .kind = kind, .title = title};
}

StorygraphEvidenceRef inspectorEvidence(const QString &id, const QString &path, const QString &label,
                                        const QString &anchor = {})
{
    return StorygraphEvidenceRef{.id = id, .kind = u"正文"_s, .relativePath = path, .label = label, .anchor = anchor};
}

StorygraphEdge inspectorEdge(const QString &id, const QString &from, const QString &to, const QString &label,
                             const QString &kind = {})
{
    return StorygraphEdge{.id = id, .kind = kind, .fromNodeID = from, .toNodeID = to, .label = label};
}

// Replaces the settings' follow-up work with nothing, so that neither a sync from the sources nor
// a backup can run and disturb the prepared graph and files.
struct QuietStoryBible final : StoryBibleFollowUps {
    void syncStorygraphFromSources() override {}
    void runAutomaticBackupIfDue() override {}
};

// The graph: 林舟 with nine evidence references (two differing only in id),
// relations to 苏晚, the chapter, a missing node and himself; the chapter
// with no edges of its own beyond those; a hook known only by its Story Bible
// entry; a node with no source at all.
StorygraphStore inspectedGraph()
{
    StorygraphStore store;
    StorygraphNode hero = inspectorNode(u"hero"_s, NK::character, u"林舟"_s);
    hero.subtitle = u"主角"_s;
    hero.status = u"活跃"_s;
    hero.summary = u"离开雪城的人"_s;
    hero.relativePath = u"01_正文卷/第1章_开端.md"_s;
    // With h7 below, 林舟 has seven references of his own, of which h7 repeats h1 in all but id. Six
    // distinct ones and the three on edge e10 make the nine that the evidence section counts.
    for (int i = 1; i <= 6; ++i)
        hero.evidenceRefs.append(inspectorEvidence(u"h%1"_s.arg(i), u"01_正文卷/第1章_开端.md"_s, u"证据%1"_s.arg(i)));
    hero.evidenceRefs.append(
        inspectorEvidence(u"h7"_s, u"01_正文卷/第1章_开端.md"_s, u"证据1"_s)); // the id alone differs
    StorygraphNode ally = inspectorNode(u"ally"_s, NK::character, u"苏晚"_s);
    ally.evidenceRefs = {inspectorEvidence(u"a1"_s, u"笔记/苏晚.md"_s, QString())};
    StorygraphNode chapter = inspectorNode(u"ch1"_s, NK::chapter, u"第1章"_s);
    chapter.subtitle = u"开端"_s;
    chapter.relativePath = u"01_正文卷/第1章_开端.md"_s;
    StorygraphNode hook = inspectorNode(u"hook"_s, NK::hook, u"玉佩之谜"_s);
    hook.sourceSettingID = u"S1"_s;
    // Made of awkward values: a title that looks like markup, a path of two blanks, one reference
    // without a path and one whose file is not written to the vault.
    StorygraphNode bare = inspectorNode(u"bare"_s, NK::world, u"<b>x</b>"_s);
    bare.relativePath = u"  "_s;
    bare.evidenceRefs = {inspectorEvidence(u"b1"_s, QString(), u"无路径"_s, u"第3段"_s),
                         inspectorEvidence(u"b2"_s, u"笔记/不在.md"_s, u"丢失"_s)};
    // Has neither path, evidence, setting id nor edges, so the lists that depend on them are empty
    // and there is no source to open.
    StorygraphNode lone = inspectorNode(u"lone"_s, NK::chapter, u"第9章"_s);
    // The order matters: walkingTheGraphAndClosing removes 苏晚 by her index, 1.
    store.nodes = {hero, ally, chapter, hook, bare, lone};
    // Stored ahead of 关系2, so the expected row order cannot come from the order of storage, nor
    // from plain text order, which would put 10 before 2.
    StorygraphEdge toAlly = inspectorEdge(u"e10"_s, u"hero"_s, u"ally"_s, u"关系10"_s);
    toAlly.evidenceRefs = {inspectorEvidence(u"x1"_s, u"01_正文卷/第1章_开端.md"_s, u"边证据1"_s),
                           inspectorEvidence(u"x2"_s, u"01_正文卷/第1章_开端.md"_s, u"边证据2"_s),
                           inspectorEvidence(u"x3"_s, u"01_正文卷/第1章_开端.md"_s, u"边证据3"_s)};
    StorygraphEdge inChapter = inspectorEdge(u"e2"_s, u"ch1"_s, u"hero"_s, u"关系2"_s);
    // No node has the id "missing", and the empty label leaves the kind as the only text for the
    // row.
    StorygraphEdge gone = inspectorEdge(u"eg"_s, u"hero"_s, u"missing"_s, QString(), u"旧识"_s);
    StorygraphEdge blank = inspectorEdge(u"eb"_s, u"hero"_s, u"ally"_s, QString());
    StorygraphEdge self = inspectorEdge(u"es"_s, u"hero"_s, u"hero"_s, u"自省"_s);
    store.edges = {toAlly, inChapter, gone, blank, self};
    return store;
}

const QString kInspectedGraphFile = u".norvelle/storygraph/storygraph.json"_s;
const QString kSettingsFile = u".norvelle/settings/novel_settings.json"_s;
const QString kChapterFile = u"01_正文卷/第1章_开端.md"_s;

// Brings up the window with the inspected graph loaded. The steps depend on each other: replace
// the follow-ups, write the files, save the graph, build the window, load and open the workspace,
// wait for a frame, and take the byte copies last.
struct Inspecting {
    Inspecting()
    {
        vault.model().shell().shouldShowBetaOnboarding = false;
        vault.model().novelSettings().followUps = std::make_shared<QuietStoryBible>();
        // The id S1 is the one the hook node carries as its source setting, which lets that node
        // be traced to an entry in the settings.
        NovelSettingItem item;
        item.id = u"S1"_s;
        item.kind = NovelSettingKind::foreshadows;
        item.title = u"玉佩之谜"_s;
        vault.write(kSettingsFile, json::format(*json::toJsonValue(NovelSettingsStore{2, {item}})));
        vault.writeText(kChapterFile, u"# 第1章 开端\n\n雪落。\n"_s);
        vault.writeText(u"笔记/苏晚.md"_s, u"苏晚"_s);
        graph().storygraph = inspectedGraph();
        // A failed QVERIFY would by default just return from the constructor and let the test go
        // on with half a fixture; qFatal ends the process instead.
        if (!graph().saveStorygraph())
            qFatal("storygraph.json not written");
        // The assistant points at a server that must hear nothing.
        if (!server.listen())
            qFatal("no server");
        // With an address and a key in place, a request count of zero says that nothing was sent,
        // and not that the provider had no settings to send with.
        vault.model().aiProvider().baseURL = server.url(u"/v1"_s).toString();
        vault.model().aiProvider().apiKey = u"sk-test-inspector0123456789"_s;
        window = std::make_unique<MainWindow>(vault.model());
        window->resize(1440, 860);
        window->show();
        graph().loadStorygraphStartupCache();
        graph().openStorygraphWorkspace();
        // The cast gives null unless the workspace is already the primary area, and the next line
        // uses the result, so opening has to take effect before the call returns.
        view = qobject_cast<StorygraphWorkspaceView *>(window->contentView()->workspaceSplit()->primaryArea());
        // Waits only if no frame is there yet. The signal for an existing frame has already gone
        // by, and waiting for it could use up the full five seconds.
        if (!view->frames().hasFrame())
            QSignalSpy(view, &StorygraphWorkspaceView::frameApplied).wait(5000);
        // Taken after start-up, so whatever the window writes while opening belongs to the
        // starting state. untouched() must read the files in the same order.
        bytes = {vault.read(kInspectedGraphFile), vault.read(kSettingsFile), vault.read(kChapterFile)};
    }
    StorygraphTopic &graph() { return vault.model().storygraph(); }
    QString status() { return vault.model().shell().statusText(); }
    // Dereferences the lookup, so the id must be in the index of the frame now shown.
    const StorygraphNode &graphNode(const QString &id) { return *view->frame().index->node(id); }
    // Selects `id` as a tap does and waits for its column.
    StorygraphNodeInspector *inspect(const QString &id)
    {
        // The title is part of the condition because the column is kept from one node to the next
        // and may still show the previous text. The frame's selection and the end of the slide are
        // waited for as well, so a caller can click at once. If that does not happen in time the
        // result is null, which callers check first.
        view->focusStorygraphNode(graphNode(id), false);
        if (!QTest::qWaitFor([&] {
                return view->nodeInspector() && view->frame().selectedID == id && !view->isInspectorMoving() &&
                       view->nodeInspector()->titleText() == graphNode(id).title;
            }))
            return nullptr;
        return view->nodeInspector();
    }
    // Compares raw bytes, so even a rewrite with equal content but different formatting counts as
    // a change.
    bool untouched()
    {
        return bytes ==
               QList<QByteArray>{vault.read(kInspectedGraphFile), vault.read(kSettingsFile), vault.read(kChapterFile)};
    }

    // Members are destroyed in reverse order: the window goes first, while the server and the
    // model it uses still exist.
    VaultFixture vault;
    ScriptedHttpServer server;
    std::unique_ptr<MainWindow> window;
    // Not owned, and set once in the constructor. After the workspace has been left and opened
    // again, a test has to fetch the view anew.
    StorygraphWorkspaceView *view = nullptr;
    QList<QByteArray> bytes;
};

// Counts the events of one type a widget gets.
struct EventCount final : QObject {
    // The filter is removed by QObject when the counter is destroyed, so a counter on the stack
    // needs no clean-up.
    EventCount(QObject *watched, QEvent::Type type)
        : type(type)
    {
        watched->installEventFilter(this);
    }
    // Sees the event before the widget does; returning false passes it on, so counting does not
    // alter what is counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == type;
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

// Reads the text from the "lines" property of a row. The lines of a row are joined by a line
// break, as in "苏晚\n关系"; a row without the property would give an empty string.
QStringList rowLines(const QList<QAbstractButton *> &rows)
{
    QStringList lines;
    for (QAbstractButton *row : rows)
        lines.append(row->property("lines").toString());
    return lines;
}

} // namespace

class TestStorygraphNodeInspector : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object. Sharing OpenGL contexts has
    // to be set by then, as setting it later has no effect.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void theColumnShowsTheNodeAndItsLists()
    {
        Inspecting w;
        QVERIFY(!w.view->inspectorColumn());
        StorygraphNodeInspector *inspector = w.inspect(u"hero"_s);
        QVERIFY(inspector);
        QCOMPARE(w.view->inspectorColumn()->width(), 336 + 28);
        QCOMPARE(inspector->kindLine(), u"人物 · 只读投影"_s);
        QVERIFY(inspector->detailsBlock());
        // Own references and the edges', the one differing only in id dropped: 9.
        QCOMPARE(inspector->sectionCount(u"证据"_s), u"9"_s);
        // The section counts nine references but builds six rows, so the count must come from the
        // full list and not from the rows.
        QCOMPARE(inspector->sectionRows(u"证据"_s).size(), 6);
        QCOMPARE(inspector->sectionRows(u"证据"_s).first()->toolTip(), u"跳转证据：01_正文卷/第1章_开端.md"_s);
        // Relations by their text: "关系" (both empty) and the kind 旧识 stand in; 2 before 10; the self-loop twice.
        QCOMPARE(inspector->sectionCount(u"邻接关系"_s), u"6"_s);
        // Five edges touch 林舟. Four give one row each and the self-loop two, which makes six; the
        // indexes 3 and 5 used below refer to this order.
        QCOMPARE(rowLines(inspector->sectionRows(u"邻接关系"_s)),
                 (QStringList{u"苏晚\n关系"_s, u"第1章\n关系2"_s, u"苏晚\n关系10"_s, u"未知节点\n旧识"_s,
                              u"林舟\n自省"_s, u"林舟\n自省"_s}));
        QCOMPARE(inspector->sectionCount(u"关联章节"_s), u"1"_s);
        // A chapter is listed by its subtitle when it has one; 第9章, which has none, is listed by
        // its title in the test of bare nodes.
        QCOMPARE(rowLines(inspector->sectionRows(u"关联章节"_s)), QStringList{u"开端"_s});
        QVERIFY(inspector->openSourceButton()->isEnabled());
        QCOMPARE(inspector->findChild<QLabel *>(u"storygraph.inspectorNote"_s)->text(),
                 u"这里不改 canon。需要改人物关系、伏笔状态或世界规则时，让 AI 生成 Delta 或回到来源文档。"_s);

        // A missing end: counted, its tap does nothing.
        w.vault.model().shell().statusText = u"前"_s;
        // The status line was set to a marker just before, so any message from this tap would
        // replace it and be noticed.
        inspector->sectionRows(u"邻接关系"_s)[3]->click();
        QCOMPARE(w.status(), u"前"_s);
        QCOMPARE(w.view->selectedStorygraphNodeID(), u"hero"_s);
        // Both rows of the self-loop answer.
        inspector->sectionRows(u"邻接关系"_s)[5]->click();
        QCOMPARE(w.status(), u"Storygraph 已聚焦：林舟"_s);
        QVERIFY(w.untouched());
    }

    void theSlideMovesOnePictureOfTheColumn()
    {
        Inspecting w;
        // Calls the view directly, because inspect() returns only after the slide has ended and
        // this test needs to act during it.
        w.view->focusStorygraphNode(w.graphNode(u"hero"_s), false);
        QTRY_VERIFY(w.view->isInspectorMoving());
        QWidget *column = w.view->inspectorColumn();
        // Two widgets are watched: the column for the moves that make up the slide, and the
        // inspector inside it for its own repainting.
        EventCount moves(column, QEvent::Move);
        EventCount paints(w.view->nodeInspector(), QEvent::Paint);
        // Half way the picked neighbour's text comes in and is painted, not the old picture.
        QTRY_VERIFY(moves.count >= 2 && paints.count >= 1);
        // Remembered so that a later, higher count shows that the inspector was painted again
        // after the second pick.
        const int before = paints.count;
        // Changes the node while the column is still sliding. The column must take the new text
        // without being replaced or starting over as another widget.
        w.view->focusStorygraphNode(w.graphNode(u"ally"_s), false);
        QTRY_COMPARE(w.view->nodeInspector()->titleText(), u"苏晚"_s);
        QTRY_VERIFY(!w.view->isInspectorMoving());
        const QRect shown = column->geometry();
        QCOMPARE(w.view->inspectorColumn(), column);
        QVERIFY(paints.count > before);
        // An effect left on the column after the slide would still affect how it is drawn.
        QVERIFY(!column->graphicsEffect());
        // QRect::right() is left + width - 1, so this means a gap of 12 pixels on the right: in a
        // parent 1000 wide the last column pixel would be 987.
        QCOMPARE(shown.right(), w.view->inspectorColumn()->parentWidget()->width() - 1 - 12);
        // Each step of the slide moved a picture of the column: the column is
        // drawn for its own changes (the frames, the new text), not twice a step.
        QVERIFY2(paints.count <= 8, qPrintable(u"%1 paints over %2 moves"_s.arg(paints.count).arg(moves.count)));
    }

    void emptyListsAndBareNodes()
    {
        Inspecting w;
        // 第9章 gives the empty state of two sections, while the third still has a row.
        StorygraphNodeInspector *lone = w.inspect(u"lone"_s);
        QVERIFY(lone);
        QVERIFY(!lone->detailsBlock());
        QCOMPARE(lone->sectionCount(u"证据"_s), u"0"_s);
        QCOMPARE(lone->sectionEmptyText(u"证据"_s),
                 u"暂无证据引用；同步后会从正文、设定、交接记录和表格中继续增长。"_s);
        QCOMPARE(lone->sectionEmptyText(u"邻接关系"_s),
                 u"暂无邻接关系。可以让右侧 AI 从当前章或设定中抽取关系，生成 Storygraph Delta 提案。"_s);
        // A chapter is its own chapter reference.
        QCOMPARE(rowLines(lone->sectionRows(u"关联章节"_s)), QStringList{u"第9章"_s});
        QVERIFY(!lone->openSourceButton()->isEnabled());

        StorygraphNodeInspector *bare = w.inspect(u"bare"_s);
        QVERIFY(bare);
        QCOMPARE(bare->titleText(), u"<b>x</b>"_s);
        // The label must treat the title as plain text, or the tags would be taken as formatting
        // and not shown.
        QCOMPARE(bare->findChild<QLabel *>(u"storygraph.inspectorTitle"_s)->textFormat(), Qt::PlainText);
        QCOMPARE(bare->sectionEmptyText(u"关联章节"_s), u"暂无直接章节引用。章节矩阵会在同步后补足跨章分布。"_s);
        // The evidence path is the only source there is.
        QVERIFY(bare->openSourceButton()->isEnabled());
        // Rows keep the order of the references: index 0 has no path, index 1 names a file that
        // does not exist. Both can be clicked; each explains itself in the status line, and
        // neither leaves the Storygraph nor changes the selection.
        QAbstractButton *unbound = bare->sectionRows(u"证据"_s)[0];
        // With no path to show, the second line falls to the anchor, 第3段.
        QCOMPARE(unbound->property("lines").toString(), u"无路径\n第3段"_s);
        QCOMPARE(unbound->toolTip(), u"证据暂未绑定文件"_s);
        unbound->click();
        QCOMPARE(w.status(), u"这条 Storygraph 证据还没有绑定来源文件"_s);
        bare->sectionRows(u"证据"_s)[1]->click();
        QCOMPARE(w.status(), u"未找到 Storygraph 证据来源：笔记/不在.md"_s);
        QCOMPARE(w.vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);
        QCOMPARE(w.view->selectedStorygraphNodeID(), u"bare"_s);
        QVERIFY(w.untouched());
    }

    void walkingTheGraphAndClosing()
    {
        Inspecting w;
        // Picks a view explicitly, so that a jump to another one while walking from node to node
        // would be noticed below.
        w.graph().storygraphViewState.modify([](StorygraphViewState &s) { s.selectedView = StorygraphViewKind::plot; });
        QLineEdit *field = w.view->focusBar()->field();
        // Text is delivered the way an input method commits it, without key events. sendEvent
        // returns after the field has handled it.
        QInputMethodEvent commit;
        commit.setCommitString(u"林"_s);
        QCoreApplication::sendEvent(field, &commit);
        StorygraphNodeInspector *inspector = w.inspect(u"hero"_s);
        QVERIFY(inspector);
        // A QPointer turns null when the widget is deleted, so it can tell both that the column is
        // reused and that it is gone at last.
        QPointer<QWidget> column = w.view->inspectorColumn();
        inspector->sectionRows(u"关联章节"_s).first()->click();
        QCOMPARE(w.status(), u"Storygraph 已聚焦：第1章"_s);
        // The status line changes with the click, but the inspector's text follows later, hence
        // the retry.
        QTRY_COMPARE(w.view->nodeInspector()->titleText(), u"第1章"_s);
        QCOMPARE(w.view->inspectorColumn(), column.data()); // the same column, the neighbour in it
        QCOMPARE(w.view->contentKind(), StorygraphViewKind::plot);
        QCOMPARE(w.view->storygraphFocusQuery(), u"林"_s);
        // Two hops: back to 林舟 through the chapter's relation.
        w.view->nodeInspector()->sectionRows(u"邻接关系"_s).first()->click();
        QTRY_COMPARE(w.view->nodeInspector()->titleText(), u"林舟"_s);

        // Closing clears the selection and the view gives up its column at once; the widget itself
        // is deleted later, which is why only that check retries. The typed focus query survives.
        w.view->nodeInspector()->closeButton()->click();
        QCOMPARE(w.status(), u"已清除 Storygraph 聚焦"_s);
        QVERIFY(!w.view->inspectorColumn());
        QTRY_VERIFY(!column);
        QCOMPARE(w.view->storygraphFocusQuery(), u"林"_s);

        // A sync that removes the inspected node closes the column without a line.
        QVERIFY(w.inspect(u"ally"_s));
        w.vault.model().shell().statusText = u"前"_s;
        // Edits a copy and assigns it whole, since the assignment is what the workspace reacts to.
        // The edges to 苏晚 stay in the copy and now point to a node that is gone.
        StorygraphStore without = w.graph().storygraph();
        without.nodes.removeAt(1);
        w.graph().storygraph = without;
        QTRY_VERIFY(!w.view->inspectorColumn());
        QCOMPARE(w.status(), u"前"_s);
    }

    // The rows go down the order in which a source is chosen: 林舟 has a path and opens it although
    // he has evidence too, 苏晚 has evidence only, and the hook has just a setting id. An empty
    // `opened` means that no file is expected to open.
    void openingTheSource_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("status");
        QTest::newRow("its own file") << u"hero"_s << kChapterFile << u"已跳转：林舟"_s;
        QTest::newRow("the first evidence file") << u"ally"_s << u"笔记/苏晚.md"_s << u"已跳转证据：苏晚"_s;
        QTest::newRow("only a setting id") << u"hook"_s << QString() << u"已定位 Story Bible：玉佩之谜"_s;
    }
    void openingTheSource()
    {
        QFETCH(QString, node);
        QFETCH(QString, opened);
        QFETCH(QString, status);
        Inspecting w;
        StorygraphNodeInspector *inspector = w.inspect(node);
        QVERIFY(inspector);
        QVERIFY(inspector->openSourceButton()->isEnabled());
        QCOMPARE(inspector->openSourceButton()->toolTip(), u"跳转到节点来源"_s);
        inspector->openSourceButton()->click();
        QCOMPARE(w.status(), status);
        // A setting is shown in the right panel while the graph stays in the middle; a file takes
        // over the primary area, and the workspace must then be entered again.
        if (opened.isEmpty()) {
            QCOMPARE(w.vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);
            QCOMPARE(w.vault.model().shell().rightPanelMode(), RightPanelMode::novelSettings);
            // Compares with a filled optional, so having no selected setting fails as well.
            QCOMPARE(w.vault.model().novelSettings().selectedNovelSettingID(), std::optional<QString>(u"S1"_s));
        } else {
            QCOMPARE(w.vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::editor);
            QCOMPARE(w.vault.editor().selectedURL(), w.vault.path(opened));
            // A return to the Storygraph starts with no inspector.
            w.graph().openStorygraphWorkspace();
            // Fetched again because `w.view` belongs to the visit that ended when the editor took
            // the primary area.
            auto *again =
                qobject_cast<StorygraphWorkspaceView *>(w.window->contentView()->workspaceSplit()->primaryArea());
            QVERIFY(again);
            QVERIFY(again->selectedStorygraphNodeID().isEmpty());
            QVERIFY(!again->inspectorColumn());
        }
        QVERIFY(w.untouched());
    }

    // An empty input box gets a ready-made line, while a draft stays as it was. In both cases the
    // graph's text goes into the supplemental context and not into the box.
    void askingTheAssistant_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("input");
        QTest::newRow("an empty composer") << QString() << u"检查 Storygraph 节点"_s;
        QTest::newRow("a draft") << u"帮我看看第三章的节奏"_s << u"帮我看看第三章的节奏"_s;
    }
    void askingTheAssistant()
    {
        QFETCH(QString, held);
        QFETCH(QString, input);
        Inspecting w;
        ChatTopic &chat = w.vault.model().chat();
        chat.aiChatInput = held;
        StorygraphNodeInspector *inspector = w.inspect(u"hero"_s);
        QVERIFY(inspector);
        QCOMPARE(inspector->askButton()->toolTip(), u"把当前 Storygraph 焦点放入右侧 AI 输入框，不自动发送"_s);
        inspector->askButton()->click();
        QCOMPARE(chat.aiChatInput(), input);
        const QString focus = chat.aiChatSupplementalInstructionContext();
        // Expects exactly the text built from the node, its neighbours and its edges in the
        // current frame. The headings are checked separately because two equally incomplete texts
        // would also compare equal.
        QCOMPARE(focus, storygraphFocusText(w.graphNode(u"hero"_s), w.view->frame().selectedNodeNeighbours,
                                            w.view->frame().selectedNodeIncidentEdges));
        for (const QString &heading :
             {u"### 聚焦节点"_s, u"### 邻接关系"_s, u"### 相邻节点"_s, u"### 证据引用"_s, u"### 我想让你判断"_s})
            QVERIFY2(focus.contains(heading), qPrintable(heading));
        QCOMPARE(chat.aiChatScope(), AIChatScope::projectSettings);
        QCOMPARE(chat.aiSupervisorMode(), AISupervisorMode::ask);
        QCOMPARE(w.status(), u"Storygraph 聚焦已交给 AI 输入框"_s);
        QCOMPARE(w.vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);
        // The server has been listening since set-up; handing over the focus must not send
        // anything.
        QCOMPARE(w.server.requestCount(), 0);
        QVERIFY(w.untouched());
    }

    // Narrows the inspector in two steps: at 150 the buttons leave their common row but keep their
    // text, at 40 the text goes and the icon stays. The layout follows the new width through
    // events, so the changes are waited for.
    void theActionsStackWhenNarrow()
    {
        Inspecting w;
        StorygraphNodeInspector *inspector = w.inspect(u"hero"_s);
        QVERIFY(inspector);
        QTRY_VERIFY(inspector->actionsInRow());
        QCOMPARE(inspector->openSourceButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        inspector->setFixedWidth(150);
        QTRY_VERIFY(!inspector->actionsInRow());
        QCOMPARE(inspector->askButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        inspector->setFixedWidth(40);
        QTRY_COMPARE(inspector->openSourceButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
};

QTEST_MAIN(TestStorygraphNodeInspector)
#include "tst_storygraph_node_inspector.moc"
