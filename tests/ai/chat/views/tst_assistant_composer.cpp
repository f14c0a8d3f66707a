/*
 * Drives the composer pane with key events, clicks and menu actions, and checks what reaches the
 * chat, shell, run and provider topics. Typed text sits in the text field at first; it is copied
 * to aiChatInput when the typing pause runs out, or at once by a send, a menu action or
 * commitDraftToModel. Each test builds its own Host and must call start() before it touches a
 * widget, because start() creates the pane. Host logs the changes of aiChatInput, which lets a
 * test tell one copy from two or none. Requests are answered by a scripted server.
 */
#include <QAction>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantComposerInputPane.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "research/ResearchTopic.h"
#include "settings/WorkspaceModes.h"
#include "support/ScriptedProvider.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-composer-0123456789abcdef"_s;

// A composer on a confirmed provider; every value written to aiChatInput is recorded.
struct Host {
    // Members are initialised in this order and destroyed in reverse: app refers into provider,
    // the topics refer into app, and pane is built on app. Keep provider first, so that the pane
    // is gone before the model it uses.
    ScriptedProvider provider{kKey};
    AppModel &app = provider.app;
    ChatTopic &chat = app.chat();
    AIRunsTopic &runs = app.aiRuns();
    ShellTopic &shell = app.shell();
    std::unique_ptr<AssistantComposerInputPane> pane;
    QStringList inputWrites;

    // Returns false when the server cannot listen or the window is not exposed in time. The
    // accessors below dereference pane, so they may be used only after this has run.
    bool start()
    {
        if (!provider.listen())
            return false;
        // This builder ignores the snapshot and the file reading and returns a constant, so a send
        // does not depend on what context could be collected.
        chat.aiChatPromptBuilder = [](const AIChatRequestSnapshot &, const AIContextBackgroundBuilder::FileReading &) {
            return u"### 问题"_s;
        };
        pane = std::make_unique<AssistantComposerInputPane>(app);
        pane->resize(340, 140);
        // The pane has to be on screen because tests check isVisible(), which is false for a child
        // of a hidden window.
        pane->show();
        // The signal carries the address of the member that changed, so comparing addresses picks
        // out aiChatInput. The pane is the context object, which ends the connection when the pane
        // is destroyed.
        QObject::connect(&chat, &Topic::changed, pane.get(), [this](const PublishedBase *p) {
            if (p == &chat.aiChatInput)
                inputWrites.append(chat.aiChatInput());
        });
        return QTest::qWaitForWindowExposed(pane.get());
    }
    // Looked up by object name on every call. Renaming the widget in the pane makes this return
    // null, and the same goes for the three accessors that follow.
    QPlainTextEdit *input() const { return pane->findChild<QPlainTextEdit *>(u"ai.input"_s); }
    QPushButton *send() const { return pane->findChild<QPushButton *>(u"ai.send"_s); }
    QPushButton *stop() const { return pane->findChild<QPushButton *>(u"ai.stop"_s); }
    QLabel *placeholder() const { return pane->findChild<QLabel *>(u"ai.input.placeholder"_s); }
    // One key event per character, as a keyboard (or a committed input method) types it.
    void type(const QString &text)
    {
        for (const QChar ch : text) {
            // The key code says nothing, so the edit has to go by the event's text. sendEvent
            // delivers at once without entering the event loop, so the pane's timer cannot fire
            // between two characters of one call.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(input(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(input(), &release);
        }
    }
    // What the chat turned into a question of the writer.
    QStringList questions() const
    {
        QStringList asked;
        for (const AIChatMessage &message : chat.aiChatMessages())
            if (message.role == u"user")
                asked.append(message.text);
        return asked;
    }
    QAction *menuItem(const QString &text) const
    {
        // Item texts and enabled states follow the application state, so the menu is brought up to
        // date before the search. The text must match exactly; null means no such item, and a test
        // that changes state should ask again instead of keeping an old pointer.
        pane->refreshCommandMenu();
        for (QAction *action : pane->commandMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // Puts the runs topic into the state of a running, cancellable request without sending one, so
    // no scripted answer is needed.
    void makeRunning()
    {
        runs.activeAIGenerationTask = CancellationToken();
        runs.isGenerating = true;
    }
};

// Returns once the pause the last keystroke started has run out: a timer as
// long, started after it, fires after it.
void waitPastTheCopyPause()
{
    QTimer after;
    after.setSingleShot(true);
    // A coarse timer may fire up to five percent early and could then overtake the pane's own
    // timer, which would end the wait too soon.
    after.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&after, &QTimer::timeout);
    after.start(AssistantComposerInputPane::draftCopyPause);
    // wait() runs the event loop, which the pane's timer needs in order to fire. It returns as
    // soon as the signal comes; 20 seconds is just the upper limit.
    QVERIFY(fired.wait(20000));
}

} // namespace

// The composer: its keys, the mirroring of the draft into aiChatInput, the
// send and stop buttons and the command menu.
class TestAssistantComposer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void returnKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("composing");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("lineBreak");
        QTest::addColumn<QString>("blocked"); // both status lines; empty: not written by the composer
        // The flag sends says that the key asks for a send. Whether a question really goes out
        // also depends on the state column, so the expected values below combine the two.
        struct Key {
            const char *name;
            int key;
            Qt::KeyboardModifiers modifiers;
            bool composing;
            bool sends;
        };
        const Key keys[] = {
            {"plain", Qt::Key_Return, {}, false, true},
            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, true},
            {"Ctrl", Qt::Key_Return, Qt::ControlModifier, false, true},
            {"Shift", Qt::Key_Return, Qt::ShiftModifier, false, false},
            {"Alt", Qt::Key_Return, Qt::AltModifier, false, false},
            {"Meta", Qt::Key_Return, Qt::MetaModifier, false, false},
            {"during preedit", Qt::Key_Return, {}, true, false},
        };
        const QString empty = u"输入内容后发送"_s;
        const QString running = u"已有 AI 请求正在运行；请等待或停止后继续。"_s;
        for (const Key &k : keys) {
            // A key that does not send breaks the line, except during composition, where it
            // belongs to the input method. Shift gives sends false and composing false, so breaks
            // is true; the preedit row gives false for both sends and breaks.
            const bool breaks = !k.sends && !k.composing;
            // Seven keys in three states make 21 rows. A sending key is refused when the draft is
            // blank or a request is running, and those rows expect a message; with text and
            // nothing running it sends, and blocked stays empty.
            QTest::addRow("%s, empty", k.name) << k.key << k.modifiers << k.composing << u"empty"_s << false << breaks
                                               << (k.sends ? empty : QString());
            QTest::addRow("%s, text", k.name)
                << k.key << k.modifiers << k.composing << u"text"_s << k.sends << breaks << QString();
            QTest::addRow("%s, running", k.name) << k.key << k.modifiers << k.composing << u"running"_s << false
                                                 << breaks << (k.sends ? running : QString());
        }
    }
    void returnKey()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, composing);
        QFETCH(QString, state);
        QFETCH(bool, sent);
        QFETCH(bool, lineBreak);
        QFETCH(QString, blocked);
        Host h;
        QVERIFY(h.start());
        // Queued before the key press, so that a request finds its answer waiting.
        h.provider.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"好"_s)));
        // The empty state is two blanks, not an empty string, which shows that a blank draft is
        // refused too. The other draft has blanks around it to show the trimming: the question
        // must arrive as 问一句.
        const QString draft = state == u"empty" ? u"  "_s : u"  问一句  "_s;
        h.input()->setFocus();
        h.type(draft);
        if (state == u"running")
            h.makeRunning();
        // Preedit text is shown in the field but is not part of its document, so toPlainText()
        // still returns the draft without "wo".
        if (composing) {
            QInputMethodEvent preedit(u"wo"_s, {});
            QCoreApplication::sendEvent(h.input(), &preedit);
        }
        // Both status lines get a known value after all the setup, so a difference found later
        // comes from the key press.
        h.chat.aiChatStatus = u"之前"_s;
        h.shell.statusText = u"之前"_s;
        QTest::keyClick(h.input(), Qt::Key(key), modifiers);

        QCOMPARE(h.questions(), sent ? QStringList{u"问一句"_s} : QStringList{});
        // Four outcomes for the field. A send empties it, a line break is added to the untrimmed
        // draft, and composition leaves the draft alone. A refusal while running leaves the
        // trimmed text, so "  问一句  " becomes 问一句, while a refused blank draft keeps its two
        // blanks.
        if (sent)
            QCOMPARE(h.input()->toPlainText(), QString());
        else if (lineBreak)
            QCOMPARE(h.input()->toPlainText(), draft + u'\n');
        else if (composing)
            QCOMPARE(h.input()->toPlainText(), draft);
        else
            QCOMPARE(h.input()->toPlainText(), TextUnits::trimmed(draft).isEmpty() ? draft : u"问一句"_s);
        if (blocked.isEmpty()) {
            // A send lets the chat write a status of its own, so this rules out just the
            // composer's message. The shell line is stricter: it must have changed after a send
            // and must still read 之前 otherwise.
            QVERIFY(h.chat.aiChatStatus() != u"输入内容后发送");
            QCOMPARE(h.shell.statusText() == u"之前", !sent);
        } else {
            QCOMPARE(h.chat.aiChatStatus(), blocked);
            QCOMPARE(h.shell.statusText(), blocked);
            // The refused text is in aiChatInput already: blanks stay blanks.
            QCOMPARE(h.chat.aiChatInput(), state == u"empty" ? draft : u"问一句"_s);
        }
    }

    void typedTextReachesTheSupervisorAndTheDelayedCopyNeverFires()
    {
        Host h;
        QVERIFY(h.start());
        h.provider.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"好"_s)));
        h.input()->setFocus();
        h.type(u"第三章哪里拖沓"_s);
        QVERIFY(h.inputWrites.isEmpty()); // no write per keystroke
        QTest::keyClick(h.input(), Qt::Key_Return);
        QCOMPARE(h.questions(), QStringList{u"第三章哪里拖沓"_s});
        waitPastTheCopyPause();
        // Two writes are expected: the text when it is sent, then the empty string when the input
        // is cleared. The wait beforehand gives a copy still pending from the typing its chance to
        // add a third.
        QCOMPARE(h.inputWrites, (QStringList{u"第三章哪里拖沓"_s, QString()}));
        QCOMPARE(h.input()->toPlainText(), QString());
    }

    void delayedCopyAfterAPause()
    {
        Host h;
        QVERIFY(h.start());
        // Set before typing, to show at the end that the delayed copy also clears it.
        h.chat.aiChatSupplementalInstructionContext = u"附加说明"_s;
        h.type(u"甲"_s);
        // After both waits 400 ms have passed since 甲 but 200 ms since 乙. The pause must therefore
        // be longer than 200 ms for this test to hold.
        QTest::qWait(200);
        h.type(u"乙"_s);
        QTest::qWait(200);
        QVERIFY(h.inputWrites.isEmpty()); // each keystroke restarts the pause
        // One write with both characters: 甲 must not have been copied by itself.
        QTRY_COMPARE(h.inputWrites, QStringList{u"甲乙"_s});
        QCOMPARE(h.chat.aiChatSupplementalInstructionContext(), QString());
    }

    void closingWithinThePauseCopiesNothing()
    {
        Host h;
        QVERIFY(h.start());
        h.type(u"没写完"_s);
        // Hiding the pane drops the pending copy, and the text is not written out on the way
        // either.
        h.pane->hide();
        waitPastTheCopyPause();
        QVERIFY(h.inputWrites.isEmpty());
        h.type(u"再"_s);
        // The second part types into the hidden pane and then destroys it. Waiting afterwards runs
        // the event loop past the moment when a timer that outlived the pane would fire.
        h.pane.reset();
        waitPastTheCopyPause();
        QVERIFY(h.inputWrites.isEmpty());
    }

    void outsideChangeReplacesTheDraftWithoutWriteBack()
    {
        Host h;
        QVERIFY(h.start());
        h.type(u"旧草稿"_s);
        h.chat.aiChatInput = u"外部放入的回答"_s;
        // Read straight after the assignment, so the field must follow the model within the same
        // call. It also gives up the draft that was still waiting to be copied.
        QCOMPARE(h.input()->toPlainText(), u"外部放入的回答"_s);
        QVERIFY(h.placeholder()->isHidden());
        // Gives the copy left over from 旧草稿 time to run. The single entry expected next is the
        // outside write itself; a second one would mean that the pane had written back.
        QTest::qWait(500);
        QCOMPARE(h.inputWrites, QStringList{u"外部放入的回答"_s});
        QCOMPARE(h.chat.aiChatInput(), u"外部放入的回答"_s);
    }

    void commitClearsTheSupplementalInstructionOnlyWhenTheTextDiffers()
    {
        Host h;
        QVERIFY(h.start());
        h.chat.aiChatInput = u"同一句"_s;
        h.chat.aiChatSupplementalInstructionContext = u"附加说明"_s;
        // The field already mirrors 同一句, so this commit finds no difference and leaves the
        // supplemental instruction in place.
        h.pane->commitDraftToModel();
        QCOMPARE(h.chat.aiChatSupplementalInstructionContext(), u"附加说明"_s);
        h.type(u"又"_s);
        h.pane->commitDraftToModel();
        // Typing went on at the end of the text set from outside: 同一句 plus 又. A cursor left at the
        // start would give 又同一句.
        QCOMPARE(h.chat.aiChatInput(), u"同一句又"_s);
        QCOMPARE(h.chat.aiChatSupplementalInstructionContext(), QString());
    }

    void placeholderWhileBlank()
    {
        Host h;
        QVERIFY(h.start());
        QVERIFY(h.placeholder()->isVisible());
        QVERIFY(h.placeholder()->text().startsWith(u"一句话即可，AI 自动判断入口："_s));
        // With the plain format pinned, markup characters in the hint would be shown as they are
        // and not interpreted.
        QCOMPARE(h.placeholder()->textFormat(), Qt::PlainText);
        h.type(u" "_s);
        QVERIFY(h.placeholder()->isVisible()); // a blank is still an empty draft
        h.type(u"字"_s);
        QVERIFY(h.placeholder()->isHidden());
        // The field holds one blank and one character here, so this range is for a single-line
        // draft.
        const int height = h.input()->height();
        QVERIFY(height >= 48 && height <= 72);
        QCOMPARE(h.pane->findChild<QWidget *>(u"ai.inputBlock"_s)->toolTip(),
                 u"Enter 发送；Shift-Enter 换行；Ctrl-Enter 也可发送。"_s);
    }

    void sendButtonFollowsTheState()
    {
        Host h;
        QVERIFY(h.start());
        QCOMPARE(h.send()->text(), u"发送"_s);
        QVERIFY(!h.send()->isEnabled());
        h.type(u"问"_s);
        QVERIFY(h.send()->isEnabled());
        QCOMPARE(h.send()->toolTip(), u"发送给右侧 AI；写入类动作仍进入提案差异。"_s);
        // The test changes provider state and nothing else, so the button has to relabel itself on
        // the topic's signal. Online AI is switched back on before the running state, so that 等待任务
        // is checked with AI enabled.
        h.app.aiProvider().onlineAIEnabled = false;
        QCOMPARE(h.send()->text(), u"启用 AI"_s);
        h.app.aiProvider().onlineAIEnabled = true;
        h.makeRunning();
        QCOMPARE(h.send()->text(), u"等待任务"_s);
        QVERIFY(!h.send()->isEnabled());
    }

    void stopExistsOnlyWhileCancellableAndLeavesTheDraft()
    {
        Host h;
        QVERIFY(h.start());
        QVERIFY(h.stop()->isHidden());
        h.type(u"草稿留着"_s);
        h.makeRunning();
        QVERIFY(h.stop()->isVisible());
        // The checks follow without a wait: the click must cancel the request and hide the button
        // before it returns. The draft is neither sent nor cleared by stopping.
        QTest::mouseClick(h.stop(), Qt::LeftButton);
        QVERIFY(!h.runs.hasCancellableAIRequest());
        QVERIFY(h.stop()->isHidden());
        QCOMPARE(h.input()->toPlainText(), u"草稿留着"_s);
    }

    void menuSectionsAndItems()
    {
        Host h;
        QVERIFY(h.start());
        QStringList texts;
        // Section titles are actions of the same menu, so they are collected with the items;
        // entries without text, such as separators, are left out.
        for (QAction *action : h.pane->commandMenu()->actions())
            if (!action->text().isEmpty())
                texts.append(action->text());
        for (const QString &title : {u"快捷指令"_s, u"AI 连接"_s, u"授权上下文"_s, u"查看"_s, u"打开"_s})
            QVERIFY2(texts.contains(title), qPrintable(title));
        // Five titles and 13 items make 18. Adding or removing a menu item means changing this
        // number.
        QCOMPARE(texts.size(), 5 + 13);
    }

    void menuItemsCommitTheDraftFirst_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("读取当前章") << u"读取当前章"_s;
        QTest::newRow("选择文件/文件夹") << u"选择文件/文件夹"_s;
        QTest::newRow("更新 Storygraph") << u"更新 Storygraph"_s;
        QTest::newRow("connection") << u"测试 AI 连接"_s;
        QTest::newRow("打开设定面板") << u"打开设定面板"_s;
    }
    void menuItemsCommitTheDraftFirst()
    {
        QFETCH(QString, item);
        Host h;
        QVERIFY(h.start());
        // Scope and mode start at values that the items must change, so that currentChapter,
        // projectSettings and agent below can only come from the action.
        h.chat.aiChatScope = AIChatScope::none;
        h.chat.aiSupervisorMode = AISupervisorMode::ask;
        h.type(u" 刚打的字 "_s);
        // Holds what aiChatInput contained at the latest change of another value. An item that
        // acted before committing the draft would leave the old input here.
        QString seen;
        const auto watch = [&] { seen = h.chat.aiChatInput(); };
        // The operation reads the input when it changes what it changes.
        QObject::connect(&h.chat, &Topic::changed, h.pane.get(), [&](const PublishedBase *p) {
            // The input's own change is skipped; otherwise the commit alone would fill seen and
            // prove nothing about the order.
            if (p != &h.chat.aiChatInput)
                watch();
        });
        QObject::connect(&h.shell, &Topic::changed, h.pane.get(), watch);
        QObject::connect(&h.app.aiProvider(), &Topic::changed, h.pane.get(), watch);
        QAction *action = h.menuItem(item);
        QVERIFY(action);
        // The picker's answer has to be in place before trigger(), because the item asks for it
        // while it runs.
        if (item == u"选择文件/文件夹")
            h.provider.vault.prompt().answerOpen(QStringList{h.provider.vault.path(u"资料"_s)});
        action->trigger();
        QCOMPARE(seen, u"刚打的字"_s);
        if (item == u"读取当前章") {
            QCOMPARE(h.chat.aiChatScope(), AIChatScope::currentChapter);
            QCOMPARE(h.chat.aiSupervisorMode(), AISupervisorMode::agent);
        } else if (item == u"更新 Storygraph") {
            QCOMPARE(h.chat.aiChatScope(), AIChatScope::projectSettings);
            QCOMPARE(h.chat.aiSupervisorMode(), AISupervisorMode::agent);
            QCOMPARE(h.shell.primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);
        } else if (item == u"打开设定面板") {
            QCOMPARE(h.shell.rightPanelMode(), RightPanelMode::novelSettings);
        }
        // Leaves time for the copy started by typing. The field was typed with blanks around the
        // text, so a late untrimmed copy would show up in the next comparison.
        QTest::qWait(420);
        QCOMPARE(h.chat.aiChatInput(), u"刚打的字"_s);
    }

    void quickCommandReplacesTheDraftAndTakesFocus()
    {
        Host h;
        QVERIFY(h.start());
        // hasFocus() is true only in the active window, so the window must be activated before
        // focus can be checked.
        h.pane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.pane.get()));
        h.chat.aiChatSupplementalInstructionContext = u"附加"_s;
        h.type(u"写了一半"_s);
        h.menuItem(u"下一章写什么"_s)->trigger();
        QCOMPARE(h.input()->toPlainText(), u"下一章写什么"_s);
        QCOMPARE(h.chat.aiChatInput(), u"下一章写什么"_s);
        QCOMPARE(h.chat.aiChatSupplementalInstructionContext(), QString());
        QVERIFY(h.input()->hasFocus());
        // A quick command fills the field and stops there; sending is left to the writer.
        QVERIFY(h.questions().isEmpty());
        // The half-written draft had started the pause. Its copy must not bring 写了一半 back.
        QTest::qWait(420);
        QCOMPARE(h.chat.aiChatInput(), u"下一章写什么"_s);
    }

    void menuEnabling()
    {
        Host h;
        QVERIFY(h.start());
        // False for a disabled item and also for a text that is not in the menu.
        const auto enabled = [&h](const QString &text) {
            QAction *action = h.menuItem(text);
            return action && action->isEnabled();
        };
        // Both values are emptied so that the item starts with nothing to show. A test result by
        // itself then enables it.
        h.app.aiProvider().connectionTestResult = QString();
        h.runs.aiInteractionKernel = AIInteractionKernelState{};
        QVERIFY(!enabled(u"查看连接诊断"_s));
        h.app.aiProvider().connectionTestResult = u"连接正常"_s;
        QVERIFY(enabled(u"查看连接诊断"_s));
        bool configShown = false;
        bool scrolledWith = false;
        // These hooks take the place of the surrounding panel: the pane reads and sets the shown
        // state through them and keeps no copy that the test would have to match.
        AssistantPanelHooks hooks;
        hooks.isConfigShown = [&] { return configShown; };
        hooks.setConfigShown = [&](bool v) { configShown = v; };
        hooks.scrollToOutputTopWhenOpening = [&](bool v) { scrolledWith = v; };
        h.pane->setPanelHooks(hooks);
        h.menuItem(u"查看连接诊断"_s)->trigger();
        QVERIFY(configShown && scrolledWith);
        // The same entry changes its text once the diagnosis is shown, since the pane asks
        // isConfigShown when the menu is refreshed.
        QVERIFY(h.menuItem(u"收起连接诊断"_s));

        // The basis: the picked files count, not the wording of their status line.
        h.app.chapters().currentChapterContext = std::nullopt;
        h.chat.aiChatSelectedURLs = QStringList{};
        h.chat.aiChatSelectedContextStatus = u"未选择 AI 上下文"_s;
        QVERIFY(!enabled(u"查看当前依据"_s));
        h.chat.aiChatSelectedContextStatus = u"未附加额外上下文"_s;
        h.chat.aiChatSelectedURLs = QStringList{h.provider.vault.path(u"资料.md"_s)};
        QVERIFY(enabled(u"查看当前依据"_s));

        // A title alone does not make a plan worth viewing: the item stays disabled while the
        // status is idle and is enabled once it is dispatched.
        AISupervisorActionPlan plan;
        plan.title = u"旧计划"_s;
        plan.status = AISupervisorPlanStatus::idle;
        h.chat.aiSupervisorPlan = plan;
        QVERIFY(!enabled(u"查看运行计划"_s));
        plan.status = AISupervisorPlanStatus::dispatched;
        h.chat.aiSupervisorPlan = plan;
        QVERIFY(enabled(u"查看运行计划"_s));

        // This item needs an open chapter, and currentChapterContext was emptied above.
        QVERIFY(!enabled(u"打开本章资料"_s));
        QVERIFY(enabled(u"打开设定面板"_s));
        QVERIFY(!enabled(u"查看提案差异"_s));
        h.app.aiProvider().apiKey = QString();
        h.app.aiProvider().selectedAIProfileID = u"none"_s;
        // The 配置 AI label is checked only if the provider reports no usable key. Choosing it must
        // lead to the configuration without starting a connection test.
        if (!h.app.aiProvider().hasUsableAPIKey()) {
            QVERIFY(h.menuItem(u"配置 AI"_s));
            h.menuItem(u"配置 AI"_s)->trigger();
            QVERIFY(!h.app.aiProvider().isTestingAIConnection());
        }
    }

    // "打开本章资料" refreshes the chapter's research and reports both counts.
    void openingTheChaptersResearchRefreshesIt()
    {
        Host h;
        QVERIFY(h.start());
        // One card belongs to chapter 12 and one to chapter 3. With chapter 12 open, the status
        // below must count 1 card, and R1 must be the one selected.
        h.provider.vault.write(u".norvelle/research/index.json"_s,
                               R"({"schemaVersion": 2, "items": [{"id": "R1", "relatedChapter": "第12章 · 雨夜"},
                                   {"id": "R2", "relatedChapter": "第3章"}]})");
        CurrentChapterContext chapter;
        chapter.chapterNumber = 12;
        chapter.chapterTitle = u"雨夜"_s;
        chapter.relativePath = u"01_正文卷/第12章_雨夜.md"_s;
        h.app.chapters().currentChapterContext = chapter;
        QAction *open = h.menuItem(u"打开本章资料"_s);
        QVERIFY(open && open->isEnabled());
        open->trigger();
        // Nothing waits between the trigger and this check, so the refresh has to be complete when
        // the action returns.
        QCOMPARE(h.app.research().researchStatus(), u"已刷新本章资料：1 条资料卡，0 条设定"_s);
        QCOMPARE(h.app.research().selectedResearchID(), std::optional<QString>(u"R1"_s));
        QCOMPARE(h.shell.rightPanelMode(), RightPanelMode::research);
    }

    void chooseFilesCallsThePicker()
    {
        Host h;
        QVERIFY(h.start());
        // Writing a file inside makes 资料 an existing folder that the picker can return.
        h.provider.vault.write(u"资料/设定.md"_s, QByteArray(300, 'a'));
        h.provider.vault.prompt().answerOpen(QStringList{h.provider.vault.path(u"资料"_s)});
        h.menuItem(u"选择文件/文件夹"_s)->trigger();
        QCOMPARE(h.provider.vault.prompt().asked().size(), 1);
        // The selection keeps the folder that was picked, not the file found in it.
        QCOMPARE(h.chat.aiChatSelectedURLs(), QStringList{h.provider.vault.path(u"资料"_s)});
        QCOMPARE(h.chat.aiChatScope(), AIChatScope::selectedItems);
    }

};

QTEST_MAIN(TestAssistantComposer)
#include "tst_assistant_composer.moc"
