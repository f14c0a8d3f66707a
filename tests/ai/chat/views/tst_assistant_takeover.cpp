/*
 * Drives the whole assistant panel, from the conversation and status card to the composer dock,
 * against a vault fixture or a scripted provider. Tests set up topics and documents, show the
 * view, and compare what it displays, where it places it and how often it scrolls. Anything the
 * view handles on appearance, such as scope repair, has to be prepared before it is shown. Later
 * changes reach it through queued refreshes and an animated scroll, so tests wait or poll before
 * reading. Requested scrolls and scrolls carried out are counted separately, and several tests
 * depend on that difference.
 */
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantComposerInputPane.h"
#include "ai/chat/views/AssistantConversationViews.h"
#include "ai/chat/views/AssistantStatusViews.h"
#include "ai/chat/views/AssistantTakeoverFlags.h"
#include "ai/chat/views/AssistantTakeoverView.h"
#include "ai/director/DirectorRecovery.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/WorkspaceModes.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using Section = AssistantTakeoverFlags::Section;

namespace {

// Opening a document at this path gives the model a current chapter, chapter 1, which the scope
// and next chapter tests depend on.
const QString kChapter = u"01_正文卷/第1章_开端.md"_s;

// Odd numbers are assistant messages and even ones the user's, so message(13) after twelve others
// is an answer. The id, such as "m13", is what the bubble comparisons use.
AIChatMessage message(int i, const QString &text = QString())
{
    AIChatMessage m;
    m.id = u"m%1"_s.arg(i);
    m.role = i % 2 ? u"assistant"_s : u"user"_s;
    m.text = text.isEmpty() ? u"第%1条"_s.arg(i) : text;
    return m;
}

// A textLength of 0 keeps the short numbered text. Otherwise every message is that many repeated
// characters: ten of 300 overflow a panel 500 high, which the scroll tests need.
QList<AIChatMessage> messages(int count, int textLength = 0)
{
    QList<AIChatMessage> list;
    for (int i = 1; i <= count; ++i)
        list.append(message(i, textLength ? QString(textLength, u'字') : QString()));
    return list;
}

// True for a widget that exists and is not hidden below root. A missing widget gives false, so a
// negated check does not prove that it was built.
bool shown(QWidget *root, const QString &name)
{
    auto *found = root->findChild<QWidget *>(name);
    return found && found->isVisibleTo(root);
}

// Lets queued refreshes, layouts and the scroll glide run out.
void settle(QScrollBar *bar = nullptr)
{
    QTest::qWait(20);
    // The bar only says that a scroll is expected: its value is not read here. The extra 260 ms
    // let the glide finish, so a position read afterwards is the resting one.
    if (bar)
        QTest::qWait(260);
}

// Takes the direct children of the message list in child order, so the result also checks the
// sequence. The cast drops the layout and other objects, and hidden bubbles are left out.
QStringList shownBubbleIDs(AssistantTakeoverView &view)
{
    QStringList ids;
    QWidget *list = view.findChild<QWidget *>(u"ai.messages"_s);
    for (QObject *child : list->children())
        if (auto *bubble = qobject_cast<AssistantMessageBubble *>(child); bubble && bubble->isVisibleTo(&view))
            ids.append(bubble->message().id);
    return ids;
}

// "第01行的正文内容。" to "第20行…", one a line, ten characters each.
QString twentyLines()
{
    QString text;
    for (int line = 1; line <= 20; ++line)
        text += u"第%1行的正文内容。\n"_s.arg(line, 2, 10, QChar(u'0'));
    return text;
}

// A dispatched plan with a title and summary, enough for the plan card to have something to show
// when its section is opened.
AISupervisorActionPlan readyPlan()
{
    AISupervisorActionPlan plan;
    plan.title = u"续写第1章"_s;
    plan.summary = u"读取当前章，生成正文候选"_s;
    plan.status = AISupervisorPlanStatus::dispatched;
    return plan;
}

// Owns the vault and the view on top of its model. The member order matters: app refers into
// vault, and view, declared last, is destroyed first while the model still exists.
struct Panel {
    VaultFixture vault;
    AppModel &app = vault.model();
    std::unique_ptr<AssistantTakeoverView> view;

    // Separate from construction so that a test can first put messages, scope or documents in
    // place; the view then finds them when it appears.
    void open(int width = 344, int height = 700)
    {
        view = std::make_unique<AssistantTakeoverView>(app);
        view->resize(width, height);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
};

} // namespace

// Functions ending in _data supply the rows for the test of the same name, which runs once per row
// with a new fixture.
class TestAssistantTakeover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "写到第3章" with chapter 2 written but not finalized: the director's
    // step line reaches the status card and the conversation (read-only),
    // and the composer keeps what the writer typed.
    void aDirectorStepIsShownAndTheComposerKeepsTheRequest()
    {
        // A confirmed connection: the card's detail line shows the activity.
        ScriptedProvider h(u"sk-director-step-0123456789abcdef"_s);
        QVERIFY(h.listen());
        // Has the shape of Panel but borrows the vault and model from the provider fixture. It is
        // declared after h, so its view goes before the model does.
        struct {
            VaultFixture &vault;
            AppModel &app;
            std::unique_ptr<AssistantTakeoverView> view;
        } p{h.vault, h.app, nullptr};
        ChaptersTopic &chapters = p.app.chapters();
        const ChapterWorkflowFiles two = chapters.chapterWorkflowFiles(2, QString());
        // The workflow files come as paths that the fixture's write and open calls need relative
        // to the vault.
        const auto rel = [&p](const QString &path) { return p.app.vault().vaultRelativePath(path); };
        // 22 characters ten times over, 220 in all, so chapter 2 counts as written.
        const QString draft = u"雨从傍晚开始下，码头上的灯一盏接一盏地灭了。"_s.repeated(10);
        p.vault.writeText(rel(two.outline), goldenText(u"chapters/executable_outline.md"_s));
        // The handoff still holds just its placeholder entry. This is what leaves chapter 2
        // unfinalized and makes the director stop at the confirmation point instead of going on to
        // chapter 3.
        p.vault.writeText(rel(two.handoff), u"# 交接记录\n\n- 待填写\n"_s);
        QVERIFY(p.vault.openDocument(rel(two.draft), draft));
        p.view = std::make_unique<AssistantTakeoverView>(p.app);
        p.view->resize(344, 700);
        p.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
        settle();
        auto *input = p.view->findChild<QPlainTextEdit *>(u"ai.input"_s);
        QVERIFY(input);
        input->setFocus();
        input->setPlainText(u"写到第3章"_s);
        // Return in the composer submits the request. The topic checks that follow come before any
        // wait, so the director's step has to be complete when the key event returns.
        QTest::keyClick(input, Qt::Key_Return);

        const QString line =
            u"第2章正文已存在；Director 暂停在人工确认点。请先确认定稿交接，再让 AI 抽取 Memory Delta。"_s;
        const AIDirectorRuntimeRun *run = newestDirectorRun(p.app.aiRuns().aiDirectorRuntime());
        QVERIFY(run);
        QCOMPARE(run->checkpoints.constLast().kind, AIDirectorCheckpointKind::chapterCommit);
        ChatTopic &chat = p.app.chat();
        QCOMPARE(chat.aiChatInput(), u"写到第3章"_s);
        QCOMPARE(chat.aiChatStatus(), line);
        QCOMPARE(p.app.shell().statusText(), u"等待确认定稿交接"_s);
        // The director decides this step from the files alone: nothing may reach the provider.
        QCOMPARE(h.sent(), 0);
        // The view catches up through a queued refresh. Reading the input again afterwards proves
        // that the refresh does not clear it, beyond the topic still holding the text.
        settle();
        QCOMPARE(input->toPlainText(), u"写到第3章"_s);
        auto *card = p.view->findChild<AssistantUnifiedStatusCard *>();
        QVERIFY(card && card->isVisibleTo(p.view.get()));
        // The wide or the narrow detail line, whichever the width shows, carries it.
        auto *detail = card->findChild<QLabel *>(u"ai.unifiedStatus.detail"_s);
        auto *narrow = card->findChild<QLabel *>(u"ai.unifiedStatus.detailNarrow"_s);
        QVERIFY(detail->isVisibleTo(card) || narrow->isVisibleTo(card));
        QCOMPARE(detail->toolTip(), line);
        QCOMPARE(narrow->toolTip(), line);
        // The bubble is found by its exact text, since its id is not known to the test. The absent
        // propose button is what makes the message read-only.
        AssistantMessageBubble *said = nullptr;
        for (auto *bubble : p.view->findChildren<AssistantMessageBubble *>())
            if (bubble->message().text == line)
                said = bubble;
        QVERIFY(said);
        QVERIFY(!said->findChild<QPushButton *>(u"ai.message.propose"_s));

        // Once something else speaks, the card no longer repeats the step.
        chat.aiChatStatus = u"等待提问"_s;
        settle();
        QVERIFY(detail->toolTip() != line);
    }

    void idleCardAboveTheDockWhenNothingToShow()
    {
        // Nothing is prepared: no messages, no document and no selection, so the output area stays
        // hidden and the idle card takes its place.
        Panel p;
        p.open();
        QVERIFY(!p.view->outputScroll()->isVisible());
        QVERIFY(shown(p.view.get(), u"ai.idlePrompt"_s));
        QVERIFY(shown(p.view.get(), u"ai.input"_s));
        QVERIFY(!shown(p.view.get(), u"ai.selectionAttachment"_s));
        // The card rests 180 points above the bottom edge.
        QWidget *card = p.view->findChild<QWidget *>(u"ai.idlePrompt"_s);
        // A y equal to the card's height is the row just below it, so mapping that point gives the
        // lower edge in view coordinates: 520 in a view 700 high.
        const int cardBottom = card->mapTo(p.view.get(), QPoint(0, card->height())).y();
        QCOMPARE(p.view->height() - cardBottom, 180);
        // The dock lies over the output, on the bottom edge.
        QWidget *dock = p.view->findChild<QWidget *>(u"ai.composerDock"_s);
        QCOMPARE(dock->geometry().bottom(), p.view->rect().bottom());
        QCOMPARE(dock->width(), p.view->width());
    }

    void twelveMessagesShowTheLastTen()
    {
        Panel p;
        p.app.chat().aiChatMessages = messages(12);
        p.open();
        QVERIFY(p.view->outputScroll()->isVisible());
        QVERIFY(!shown(p.view.get(), u"ai.idlePrompt"_s));
        QStringList expected;
        for (int i = 3; i <= 12; ++i)
            expected.append(u"m%1"_s.arg(i));
        QCOMPARE(shownBubbleIDs(*p.view), expected);

        // A new answer: the ones still shown are kept, the oldest goes.
        QHash<QString, AssistantMessageBubble *> before;
        for (auto *bubble : p.view->findChildren<AssistantMessageBubble *>())
            before.insert(bubble->message().id, bubble);
        p.app.chat().aiChatMessages.modify([](QList<AIChatMessage> &list) { list.append(message(13)); });
        // Refreshing directly avoids waiting for the queued refresh.
        p.view->refresh();
        expected.removeFirst();
        expected.append(u"m13"_s);
        QCOMPARE(shownBubbleIDs(*p.view), expected);
        for (auto *bubble : p.view->findChildren<AssistantMessageBubble *>())
            if (bubble->message().id != u"m13"_s)
                QCOMPARE(bubble, before.value(bubble->message().id));
        // findChildren() also returns hidden widgets, so a count of ten means that the bubble of
        // m3 is not left behind in the tree.
        QCOMPARE(p.view->findChildren<AssistantMessageBubble *>().size(), 10);
    }

    void selectionChipAndClearance()
    {
        Panel p;
        const QString text = twentyLines();
        QVERIFY(p.vault.openDocument(kChapter, text));
        p.open();
        // The spacer at the end of the output, which keeps the last message clear of the dock
        // lying over it. Its height has to follow the dock's: 168 without the chip, 226 with it.
        QWidget *bottom = p.view->findChild<QWidget *>(u"assistant-output-bottom"_s);
        QCOMPARE(bottom->height(), 168);
        QVERIFY(!p.view->isSelectionAttached());

        const qsizetype from = text.indexOf(u"第12行"_s);
        const qsizetype to = text.indexOf(u"第19行"_s);
        p.vault.editor().saveEditorSession(int(from), int(to - from), 0.0, true);
        settle();
        QVERIFY(p.view->isSelectionAttached());
        QVERIFY(shown(p.view.get(), u"ai.selectionAttachment"_s));
        QCOMPARE(bottom->height(), 226);
        auto *chip = p.view->findChild<QWidget *>(u"ai.selectionAttachment"_s);
        const QString detail = p.view->findChild<QLabel *>(u"ai.selectionAttachment.detail"_s)->text();
        QCOMPARE(detail, u"选区 · L12-L18 · "_s + QString::number(to - from) + u" 字"_s);
        QVERIFY(chip->toolTip().startsWith(u"AI 当前选区上下文："_s + kChapter + u":L12-L18"_s));
        QCOMPARE(p.view->findChild<QLabel *>(u"ai.selectionAttachment.badge"_s)->text(), u"写入需确认"_s);

        // The same selection under another scope: no chip.
        p.app.chat().aiChatInput = u"只聊天：今天天气"_s;
        settle();
        QVERIFY(!p.view->isSelectionAttached());
        QVERIFY(!shown(p.view.get(), u"ai.selectionAttachment"_s));
        QCOMPARE(bottom->height(), 168);
    }

    // The chip shows the selection the writer has now, which the editor
    // reported but saved quietly (published only with a reported save): a
    // new one, one after a send, one after a restart restored another, and
    // none once the writer clicked back to a caret.
    void selectionChipFollowsTheLiveSelection_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("line"); // the line then selected; 0: a caret
        QTest::newRow("another selection") << u"select"_s << 5;
        QTest::newRow("after a send") << u"send"_s << 5;
        QTest::newRow("after a restart") << u"restart"_s << 9;
        QTest::newRow("a caret after a selection") << u"select"_s << 0;
    }

    void selectionChipFollowsTheLiveSelection()
    {
        QFETCH(QString, before);
        QFETCH(int, line);
        ScriptedProvider h(u"sk-live-selection-0123456789abcdef"_s);
        QVERIFY(h.listen());
        EditorTopic &editor = h.app.editor();
        const QString text = twentyLines();
        // Pads the number as twentyLines() does, otherwise a single digit line would not be found.
        // The length of 10 leaves out the newline, which is why the chips below read 10 characters
        // on one line.
        const auto lineStart = [&text](int n) { return int(text.indexOf(u"第%1行"_s.arg(n, 2, 10, QChar(u'0')))); };
        const int lineLength = 10;
        QVERIFY(h.vault.openDocument(kChapter, text));
        std::unique_ptr<AssistantTakeoverView> view;
        // A lambda because the restart row needs a second view over the same model.
        const auto open = [&] {
            view = std::make_unique<AssistantTakeoverView>(h.app);
            view->resize(344, 700);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        };
        // Returns an empty string when no selection is attached, even if the label still exists
        // with older text, so one comparison covers both the chip's text and its absence.
        const auto detail = [&view] {
            auto *label = view->findChild<QLabel *>(u"ai.selectionAttachment.detail"_s);
            return label && view->isSelectionAttached() ? label->text() : QString();
        };
        const auto chipOf = [](int n) { return u"选区 · L%1 · 10 字"_s.arg(n); };

        // What the writer selected before, saved with the session.
        editor.saveEditorSession(lineStart(7), lineLength, 0.0, true);
        open();
        QTRY_COMPARE(detail(), chipOf(7));

        if (before == u"send") {
            editor.noteEditorSessionChange(lineStart(9), lineLength, 0.0);
            // The answer is queued before the key press so that the server has one ready when the
            // request comes in.
            h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"这一行很平稳。"_s)));
            auto *input = view->findChild<QPlainTextEdit *>(u"ai.input"_s);
            input->setFocus();
            input->setPlainText(u"不要修改，只说说选中的这一行写得怎么样"_s);
            QTest::keyClick(input, Qt::Key_Return);
            QTRY_COMPARE(h.sent(), 1);
            // Waits until no model run is left and generation has ended, so that the next
            // selection is made on an idle panel and not in the middle of an answer.
            QTRY_VERIFY(h.app.chat().findChildren<AIModelRun *>().isEmpty() && !h.app.aiRuns().isGenerating());
            // What was sent is the selection of the moment, and so is the chip.
            QVERIFY(h.server.requests().constLast().body.contains(u"第09行的正文内容。"_s.toUtf8()));
            QTRY_COMPARE(detail(), chipOf(9));
        } else if (before == u"restart") {
            view.reset();
            editor.restoreEditorSession();
            open();
            QTRY_COMPARE(detail(), chipOf(7));
        }

        // The writer selects again; the editor reports it and saves it quietly.
        editor.noteEditorSessionChange(line ? lineStart(line) : lineStart(3), line ? lineLength : 0, 0.0);
        QTRY_COMPARE(detail(), line ? chipOf(line) : QString());
        QCOMPARE(shown(view.get(), u"ai.selectionAttachment"_s), line != 0);
    }

    void idleCardLiftsWithTheChip()
    {
        // No chapter work: a document outside the manuscript.
        Panel p;
        QVERIFY(p.vault.openDocument(u"笔记/想法.md"_s, u"一段想法的文字。\n第二行。\n"_s));
        // The session is saved before the view exists, so the chip has to be there on appearance
        // and not just after a later change.
        p.vault.editor().saveEditorSession(0, 4, 0.0, true);
        p.open();
        QVERIFY(p.view->isSelectionAttached());
        QVERIFY(shown(p.view.get(), u"ai.idlePrompt"_s));
        QWidget *card = p.view->findChild<QWidget *>(u"ai.idlePrompt"_s);
        // 238 is the resting 180 plus 58, the same 58 by which the chip raises the output's bottom
        // spacer from 168 to 226. The two have to change together if the chip's height does.
        QCOMPARE(p.view->height() - card->mapTo(p.view.get(), QPoint(0, card->height())).y(), 238);
    }

    // A scope that points at nothing falls back to the open chapter. Without a chapter there is
    // nothing to fall back to and it stays, and a deliberate chat-only scope is left alone even
    // when a chapter is open.
    void scopeRepairedOnAppearance_data()
    {
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<bool>("chapterOpen");
        QTest::addColumn<AIChatScope>("after");
        QTest::newRow("picked files, none picked, chapter open")
            << AIChatScope::selectedItems << true << AIChatScope::currentChapter;
        QTest::newRow("picked files, none picked, no chapter")
            << AIChatScope::selectedItems << false << AIChatScope::selectedItems;
        QTest::newRow("selection without one, chapter open")
            << AIChatScope::currentSelection << true << AIChatScope::currentChapter;
        QTest::newRow("chat only stays") << AIChatScope::none << true << AIChatScope::none;
    }

    void scopeRepairedOnAppearance()
    {
        QFETCH(AIChatScope, scope);
        QFETCH(bool, chapterOpen);
        QFETCH(AIChatScope, after);
        Panel p;
        if (chapterOpen)
            QVERIFY(p.vault.openDocument(kChapter, u"正文。\n"_s));
        // Confirms the precondition, so a path that no longer counts as a chapter fails here and
        // not in the scope comparison.
        QCOMPARE(p.vault.chapters().currentChapterContext().has_value(), chapterOpen);
        p.app.chat().aiChatScope = scope;
        p.open();
        QCOMPARE(p.app.chat().aiChatScope(), after);
        // Coming on screen asks for the end of the output once.
        QCOMPARE(p.view->scrollNonce(), 1);
        QCOMPARE(p.view->scrollTarget(), AssistantTakeoverView::ScrollTarget::bottom);
    }

    void nextChapterPlanLineOnAppearance()
    {
        Panel p;
        QVERIFY(p.vault.openDocument(kChapter, u"正文。\n"_s));
        // A marker that the view must replace on appearance. With chapter 1 open the next one is
        // 2, so the new line has to contain that digit.
        p.vault.chapters().nextChapterCreationStatus = u"未计算下一章编号"_s;
        p.open();
        QVERIFY(p.vault.chapters().nextChapterCreationStatus() != u"未计算下一章编号"_s);
        QVERIFY(p.vault.chapters().nextChapterCreationStatus().contains(u'2'));
    }

    // The delayed task-center reload runs only while the panel still shows,
    // and quietly: the task center's own line is left as it stands.
    void taskCenterReloadAfterTheDelay_data()
    {
        QTest::addColumn<bool>("switchAway");
        QTest::newRow("still shown") << false;
        QTest::newRow("switched within 80 ms") << true;
    }

    void taskCenterReloadAfterTheDelay()
    {
        QFETCH(bool, switchAway);
        Panel p;
        TaskCenterTopic &center = p.app.taskCenter();
        // Loads the list while it is still empty. The file written next is therefore known on disk
        // only, and a task showing up in the topic proves that the delayed reload ran.
        center.loadTaskCenter(false);
        // Another process wrote the file since the vault's load.
        p.vault.write(u".norvelle/task_center.json"_s,
                      R"({"schemaVersion": 1, "tasks": [{"id": "A", "title": "导出", "status": "成功", "kind": "手稿导出"}]})");
        p.app.shell().rightPanelMode = RightPanelMode::takeover;
        center.taskCenterStatus = u"任务中心已更新：3 条任务"_s;
        // Built by hand because open() waits for exposure and settles, which would use up part of
        // the delay before the mode can be switched.
        p.view = std::make_unique<AssistantTakeoverView>(p.app);
        p.view->resize(344, 600);
        p.view->show();
        if (switchAway)
            p.app.shell().rightPanelMode = RightPanelMode::tasks;
        // Still inside the 80 ms delay, so the list must be empty in both rows: the reload may not
        // run at once.
        QTest::qWait(30);
        QVERIFY(center.taskCenter().tasks.isEmpty());
        // That nothing happens cannot be polled for, so this row waits a fixed time, about 180 ms
        // in all and well past the delay. The other row stops as soon as the task arrives.
        if (switchAway)
            QTest::qWait(150);
        else
            QTRY_COMPARE(center.taskCenter().tasks.size(), 1);
        QCOMPARE(center.taskCenter().tasks.isEmpty(), switchAway);
        QCOMPARE(center.taskCenterStatus(), u"任务中心已更新：3 条任务"_s);
    }

    void openingASectionScrollsToTheTop()
    {
        Panel p;
        // Ten messages of 300 characters in a panel 500 high give the scroll bar a range; the
        // checks on its maximum and value confirm this starting point at the end of the output.
        p.app.chat().aiChatMessages = messages(10, 300);
        p.app.chat().aiSupervisorPlan = readyPlan();
        p.open(344, 500);
        QScrollBar *bar = p.view->outputScroll()->verticalScrollBar();
        settle(bar);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        const int nonce = p.view->scrollNonce();

        const AssistantPanelHooks &hooks = p.view->hooks();
        // Opening a section is a request to scroll: it raises the nonce by one and sets the target
        // to the top. The move itself runs later, so the bar is read after settling.
        hooks.togglePlan();
        QVERIFY(p.view->flags().values().plan);
        QCOMPARE(p.view->scrollNonce(), nonce + 1);
        QCOMPARE(p.view->scrollTarget(), AssistantTakeoverView::ScrollTarget::top);
        QVERIFY(shown(p.view.get(), u"ai.planCard"_s));
        settle(bar);
        // The top anchor at the top edge, under the column's 8 points of padding.
        QWidget *top = p.view->findChild<QWidget *>(u"assistant-output-top"_s);
        QCOMPARE(top->mapTo(p.view->outputScroll()->widget(), QPoint()).y(), 8);
        QCOMPARE(bar->value(), 8);

        // Closing scrolls nowhere; a write through the binding neither.
        bar->setValue(bar->maximum() / 2);
        const int resting = bar->value();
        hooks.togglePlan();
        QCOMPARE(p.view->scrollNonce(), nonce + 1);
        // Setting the flag directly shows the section but asks for no scroll, unlike the toggle
        // hooks. Content added this way must not move what the writer is reading.
        hooks.setRuntimeShown(true);
        QCOMPARE(p.view->scrollNonce(), nonce + 1);
        QVERIFY(shown(p.view.get(), u"ai.runtime.title"_s));
        settle(bar);
        QCOMPARE(p.view->scrollNonce(), nonce + 1);
        QCOMPARE(bar->value(), resting);
    }

    // The run details opened from the status card scroll to the top; their own
    // control closes them where the output stands.
    void runDetailsOpenAtTheTopAndCloseInPlace()
    {
        Panel p;
        p.app.chat().aiChatMessages = messages(10, 300);
        p.open(344, 500);
        QScrollBar *bar = p.view->outputScroll()->verticalScrollBar();
        settle(bar);
        const int nonce = p.view->scrollNonce();
        p.view->hooks().toggleRuntime();
        QCOMPARE(p.view->scrollNonce(), nonce + 1);
        QCOMPARE(p.view->scrollTarget(), AssistantTakeoverView::ScrollTarget::top);
        auto *header = p.view->findChild<QToolButton *>(u"ai.runtime.title"_s);
        QVERIFY(header && header->isVisibleTo(p.view.get()));
        settle(bar);
        QCOMPARE(bar->value(), 8);

        bar->setValue(bar->maximum() / 2);
        const int resting = bar->value();
        // The nonce counts requests, this one counts scrolls carried out. Both have to stay the
        // same, or closing could still move the output by a path that does not raise the nonce.
        const int runs = p.view->scrollsRun();
        // The click goes to the section's own header and not to the toggleRuntime hook used above,
        // so it covers the second way of changing the flag.
        QTest::mouseClick(header, Qt::LeftButton);
        QVERIFY(!p.view->flags().values().runtime);
        settle(bar);
        QVERIFY(!shown(p.view.get(), u"ai.runtime.diagnostics.toggle"_s));
        QCOMPARE(p.view->scrollNonce(), nonce + 1);
        QCOMPARE(p.view->scrollsRun(), runs);
        QCOMPARE(bar->value(), resting);
    }

    // The number picks the change made in the test: 0 appends a message, 1 lengthens the last one,
    // 2 assigns a review with one variant.
    void newOutputScrollsToTheEnd_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("a new message") << 0;
        QTest::newRow("a growing answer") << 1;
        QTest::newRow("a review turning pending") << 2;
    }

    void newOutputScrollsToTheEnd()
    {
        QFETCH(int, change);
        Panel p;
        p.app.chat().aiChatMessages = messages(10, 300);
        p.open(344, 500);
        QScrollBar *bar = p.view->outputScroll()->verticalScrollBar();
        settle(bar);
        // Starts from the top, so that ending at the maximum proves a movement.
        bar->setValue(0);
        const int runs = p.view->scrollsRun();
        const int nonce = p.view->scrollNonce();
        switch (change) {
        case 0:
            p.app.chat().aiChatMessages.modify([](QList<AIChatMessage> &list) { list.append(message(11, QString(300, u'新'))); });
            break;
        case 1:
            // The message count stays at ten here, so the view has to notice a change in the last
            // text and not just in the length of the list.
            p.app.chat().aiChatMessages.modify([](QList<AIChatMessage> &list) { list.last().text += u"续写"_s; });
            break;
        default: {
            AIGenerationReviewStore review;
            AIGeneratedVariant variant;
            variant.text = u"候选正文"_s;
            review.variants.append(variant);
            p.app.aiReview().aiReview = review;
        }
        }
        settle(bar);
        // Exactly one scroll per change, even though the layout grows as well. The nonce stays
        // put: following new output is not a request like opening a section.
        QCOMPARE(p.view->scrollsRun(), runs + 1);
        QCOMPARE(p.view->lastScroll(), AssistantTakeoverView::ScrollTarget::bottom);
        QCOMPARE(p.view->scrollNonce(), nonce);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // The column takes the width less 20, capped at 720: 400 gives 380, 320 gives 300, and 1000
    // would give 980 but stops at 720.
    void columnsCentredAndInset_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columnWidth");
        QTest::newRow("1000 wide") << 1000 << 720;
        QTest::newRow("400 wide") << 400 << 380;
        QTest::newRow("320 wide") << 320 << 300;
    }

    void columnsCentredAndInset()
    {
        QFETCH(int, width);
        QFETCH(int, columnWidth);
        Panel p;
        p.app.chat().aiChatMessages = messages(2);
        p.open(width, 700);
        // The nested lookup also checks that the input lies inside the composer row.
        QWidget *composer = p.view->findChild<QWidget *>(u"ai.composerRow"_s)->findChild<QWidget *>(u"ai.input"_s);
        QVERIFY(composer);
        QWidget *row = p.view->composer()->parentWidget();
        QCOMPARE(row->width(), columnWidth);
        // Half of what is left over on either side: 140 at a width of 1000, and 10 at 400 or 320.
        QCOMPARE(row->x(), (width - columnWidth) / 2);
        // The output column centres in what the scroll bar leaves.
        QWidget *stack = p.view->findChild<QWidget *>(u"ai.output.stack"_s);
        const int viewport = p.view->outputScroll()->viewport()->width();
        // The same rule applied to the viewport and not the view, because a visible scroll bar
        // takes width from the output but not from the composer.
        QCOMPARE(stack->width(), qMin(720, viewport - 20));
        QCOMPARE(stack->x(), (viewport - stack->width()) / 2);
    }

    void planAndFlowCardsFramed()
    {
        Panel p;
        QVERIFY(p.vault.openDocument(kChapter, u"正文。\n"_s));
        AIGenerationReviewStore review;
        AIGeneratedVariant variant;
        variant.text = u"候选正文"_s;
        review.variants.append(variant);
        AIEditingSession session;
        // The session kind marks the pending variant as a chapter draft, and the flow card is
        // expected for such a session. It is set before open(), so the card must be there on
        // appearance.
        session.kind = AIEditingSessionKind::chapterDraftCandidate;
        review.editingSession = session;
        p.app.aiReview().aiReview = review;
        p.open();
        auto *flow = p.view->findChild<QWidget *>(u"ai.chapterDraftCandidateFlow"_s);
        QVERIFY(flow && flow->isVisibleTo(p.view.get()));
        QCOMPARE(flow->toolTip(), u"展示章节正文候选的受控链路；这里只读说明目标、读取边界、验收和提案差异，不执行写入。"_s);
        QVERIFY(shown(p.view.get(), u"ai.pendingReviewCard"_s));
        QVERIFY(shown(p.view.get(), u"ai.unifiedStatus"_s));
        // Looks for the widget itself, not its visibility: without a plan the card must not have
        // been built at all.
        QVERIFY(!p.view->findChild<QWidget *>(u"ai.planCard"_s));
    }
};

QTEST_MAIN(TestAssistantTakeover)
#include "tst_assistant_takeover.moc"
