/*
 * Builds the chat bubbles, the idle card and the pending proposal card on a model from
 * VaultFixture and checks what they show and what their buttons do. A test puts its messages,
 * review store or open document into the model, creates the widget, finds its parts by object
 * name, and compares texts, visibility and the state left behind after a click. Bubble tests pass
 * the message straight to the constructor, while anything that hangs on the conversation also goes
 * through the ChatTopic. Each test and each data row gets its own fixture, so no state carries
 * over from one to the next.
 */
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantConversationViews.h"
#include "ai/review/AIReviewTopic.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "settings/WorkspaceModes.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// QTest's data table stores its cells as QVariants, so the scope enum has to be a known metatype
// for addColumn and QFETCH. The macro belongs at global scope, hence its place before the
// anonymous namespace.
Q_DECLARE_METATYPE(AIChatScope)

namespace {

// Gives count characters cycled from 20 neighbouring ideographs, each a single QChar and a single
// grapheme, so length and visible count agree. The blanks go on both ends: answerText(895, 5) is
// 905 long but 895 after trimming.
QString answerText(int count, int blanks = 0)
{
    QString text(blanks, u' ');
    for (int i = 0; i < count; ++i)
        text += QChar(u'甲' + (i % 20));
    return text + QString(blanks, u' ');
}

AIChatMessage message(const QString &role, const QString &text, AIChatScope scope = AIChatScope::currentChapter)
{
    AIChatMessage m;
    m.role = role;
    m.text = text;
    m.scope = scope;
    return m;
}

template <typename T>
T *child(QWidget *w, const QString &name)
{
    return w->findChild<T *>(name);
}

// A missing widget counts as hidden. isVisibleTo asks whether the widget would show if w did, so
// the answer does not depend on w being on screen.
bool shown(QWidget *w, const QString &name)
{
    QWidget *found = w->findChild<QWidget *>(name);
    return found && found->isVisibleTo(w);
}

// A review store with one selected candidate and a gate report holding the given issues. An empty
// list gives a candidate that passed the gate, which leaves the accept button enabled.
AIGenerationReviewStore pendingChapterCandidate(const QList<ChapterCandidateGateIssue> &issues)
{
    AIGenerationReviewStore review;
    AIGeneratedVariant variant;
    variant.text = u"第三章候选正文"_s;
    review.variants.append(variant);
    // The ID must match a variant in the list for the selection to resolve; append stored a copy,
    // which carries the same ID.
    review.selectedVariantID = variant.id;
    review.sourceAction = u"章节正文候选"_s;
    // The report is given a value first, because the next line reaches into it through the arrow
    // operator.
    review.chapterGateReport = ChapterCandidateGateReport{};
    review.chapterGateReport->issues = issues;
    return review;
}

ChapterCandidateGateIssue failing(const QString &category, const QString &detail)
{
    ChapterCandidateGateIssue issue;
    issue.level = u"fail"_s;
    issue.category = category;
    issue.detail = detail;
    return issue;
}

} // namespace

// The message bubbles, the idle card and the pending proposal card.
class TestAssistantConversation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pin the folding limit and its exceptions. The bar column is only compared for
    // folded rows, so the others leave it empty.
    void bubbleFoldsLongAnswers_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("text");
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<bool>("folded");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("actions"); // inline actions and menu
        using S = AIChatScope;
        // 900 characters is the longest answer still shown whole; the next row, one longer, folds.
        QTest::newRow("900") << u"assistant"_s << answerText(900) << S::currentChapter << false << QString() << true;
        QTest::newRow("901") << u"assistant"_s << answerText(901) << S::currentChapter << true << u"长正文输出已折叠"_s
                             << true;
        // Trimmed, this is 895 characters and would stay open; with five blanks at each end it is
        // 905 and folds. The limit is thus taken on the raw text, while the summary checked below
        // counts the trimmed text and says 895.
        QTest::newRow("905 with blanks") << u"assistant"_s << answerText(895, 5) << S::none << true
                                         << u"长正文输出已折叠"_s << true;
        QTest::newRow("3001 selection") << u"assistant"_s << answerText(3001) << S::currentSelection << true
                                        << u"长选区输出已折叠"_s << true;
        // The writer's own messages stay whole at any length tried here and carry neither inline
        // actions nor a menu.
        QTest::newRow("writer 5000") << u"user"_s << answerText(5000) << S::none << false << QString() << false;
        // A role other than user is drawn like an assistant's: labelled AI, with actions.
        QTest::newRow("unknown role") << u"tool"_s << answerText(40) << S::none << false << QString() << true;
    }
    void bubbleFoldsLongAnswers()
    {
        QFETCH(QString, role);
        QFETCH(QString, text);
        QFETCH(AIChatScope, scope);
        QFETCH(bool, folded);
        QFETCH(QString, bar);
        QFETCH(bool, actions);
        VaultFixture fixture;
        AssistantMessageBubble bubble(fixture.model(), message(role, text, scope));
        bubble.resize(340, 400);
        bubble.show();
        QCOMPARE(shown(&bubble, u"ai.message.longBar"_s), folded);
        QCOMPARE(shown(&bubble, u"ai.message.inlineActions"_s), actions);
        QCOMPARE(shown(&bubble, u"ai.message.menu"_s), actions);
        // Folding hides the inline place button even though the rest of the inline actions stay;
        // the menu still offers that action, as actionsPassTheWholeAnswer shows.
        QCOMPARE(shown(&bubble, u"ai.message.place"_s), actions && !folded);
        QCOMPARE(child<QLabel>(&bubble, u"ai.message.role.text"_s)->text(), role == u"user" ? u"你"_s : u"AI"_s);
        QCOMPARE(child<QLabel>(&bubble, u"ai.message.scope"_s)->text(), rawValue(scope));
        QLabel *body = child<QLabel>(&bubble, u"ai.message.text"_s);
        // An unfolded bubble shows the text exactly as given, and the fold bar's texts below do
        // not apply to it.
        if (!folded) {
            QCOMPARE(body->text(), text);
            return;
        }
        QCOMPARE(child<QLabel>(&bubble, u"ai.message.longLabel"_s)->text(), bar);
        QCOMPARE(child<QPushButton>(&bubble, u"ai.message.expand"_s)->text(), u"展开"_s);
        // A folded body opens with a count of graphemes in the trimmed text, not of QChars in the
        // raw one.
        QVERIFY(body->text().startsWith(u"已生成长文本，约 "_s +
                                        QString::number(TextUnits::graphemeCount(TextUnits::trimmed(text)))));
        // Only the selection scope changes the wording; the none scope gets the chapter text
        // wording too.
        QCOMPARE(child<QPushButton>(&bubble, u"ai.message.propose"_s)->text(),
                 scope == AIChatScope::currentSelection ? u"转为待审选区"_s : u"转为待审正文"_s);
    }

    // Goes through one full cycle on a very long answer. The button is looked up once and clicked
    // twice, so it has to remain the same widget while its caption changes.
    void expandShowsTheWholeTextAndFoldsAgain()
    {
        VaultFixture fixture;
        const QString text = answerText(60000);
        AssistantMessageBubble bubble(fixture.model(), message(u"assistant"_s, text));
        bubble.resize(320, 400);
        bubble.show();
        QPushButton *expand = child<QPushButton>(&bubble, u"ai.message.expand"_s);
        QTest::mouseClick(expand, Qt::LeftButton);
        QTextEdit *whole = child<QTextEdit>(&bubble, u"ai.message.expandedText"_s);
        QVERIFY(whole && whole->isVisibleTo(&bubble) && whole->isReadOnly());
        QCOMPARE(whole->toPlainText(), text);
        QVERIFY(!child<QLabel>(&bubble, u"ai.message.text"_s)->isVisibleTo(&bubble));
        QCOMPARE(child<QLabel>(&bubble, u"ai.message.longLabel"_s)->text(), u"长输出已展开"_s);
        QCOMPARE(expand->text(), u"收起"_s);
        // The bubble was sized to 400, so a greater height shows that the editor grows with its
        // text instead of scrolling inside the bubble.
        QVERIFY(whole->height() > 400); // as tall as its document
        QTest::mouseClick(expand, Qt::LeftButton);
        QVERIFY(!whole->isVisibleTo(&bubble));
        // The trailing dots mark the short form, which proves the label went back to the excerpt
        // and did not keep the whole text.
        QVERIFY(child<QLabel>(&bubble, u"ai.message.text"_s)->text().endsWith(u"\n\n..."_s));
    }

    void modelTextIsShownLiterally_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::newRow("short") << false;
        QTest::newRow("long, expanded") << true;
    }
    // Markup in an answer must appear as typed characters. A QLabel left at its default AutoText
    // format would render these tags, turning the answer into a picture, a link and bold text.
    void modelTextIsShownLiterally()
    {
        QFETCH(bool, expanded);
        VaultFixture fixture;
        QString text = u"<img src=\"file:///etc/passwd\"><a href=\"https://example.invalid\">点我</a><b>粗</b>"_s;
        // 1000 more characters take the text past the 900 limit, so this row exercises the
        // expanded editor and the other one the plain label.
        if (expanded)
            text += answerText(1000);
        AssistantMessageBubble bubble(fixture.model(), message(u"assistant"_s, text));
        bubble.show();
        // Called for the short text as well: with nothing to unfold, it must stay in the label.
        bubble.setExpanded(true);
        if (expanded) {
            QTextEdit *whole = child<QTextEdit>(&bubble, u"ai.message.expandedText"_s);
            QCOMPARE(whole->toPlainText(), text);
            QVERIFY(!whole->acceptRichText());
        } else {
            QLabel *body = child<QLabel>(&bubble, u"ai.message.text"_s);
            QCOMPARE(body->textFormat(), Qt::PlainText);
            QCOMPARE(body->text(), text);
            QVERIFY(!body->openExternalLinks());
        }
        // Sweeps all labels of the bubble, not just the body, so a label added later is held to
        // the same format. The object name in the failure message tells which one broke the rule.
        for (QLabel *label : bubble.findChildren<QLabel *>())
            if (!label->text().isEmpty()) // symbols are pictures
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    }

    // At 1200 characters the bubble is folded and displays only an excerpt. Both signals must
    // still carry the full text, or a proposal would be made from the shortened form.
    void actionsPassTheWholeAnswer()
    {
        VaultFixture fixture;
        ChatTopic &chat = fixture.model().chat();
        const QString text = answerText(1200);
        AssistantMessageBubble bubble(fixture.model(), message(u"assistant"_s, text, AIChatScope::currentSelection));
        bubble.show();
        QSignalSpy propose(&bubble, &AssistantMessageBubble::proposeRequested);
        QSignalSpy place(&bubble, &AssistantMessageBubble::placeRequested);
        // A marker value: the test does not fix the new wording, only that the click replaced this
        // one. It is set again before the menu action, since the first click has already
        // overwritten it.
        chat.aiChatStatus = u"之前"_s;
        QTest::mouseClick(child<QPushButton>(&bubble, u"ai.message.propose"_s), Qt::LeftButton);
        QCOMPARE(propose.count(), 1);
        QCOMPARE(propose.at(0).at(0).value<AIChatMessage>().text, text);
        QVERIFY(chat.aiChatStatus() != u"之前");
        // The entries are addressed by position, so their order is part of what is checked:
        // conversion first, placing in the input box second.
        QMenu *menu = child<QToolButton>(&bubble, u"ai.message.menu"_s)->menu();
        QCOMPARE(menu->actions().at(0)->text(), u"转为待审选区提案"_s);
        QCOMPARE(menu->actions().at(1)->text(), u"放入输入框"_s);
        chat.aiChatStatus = u"之前"_s;
        menu->actions().at(1)->trigger();
        QCOMPARE(place.count(), 1);
        QCOMPARE(place.at(0).at(0).value<AIChatMessage>().text, text);
        QVERIFY(chat.aiChatStatus() != u"之前");
    }

    // An answer to a read-only question offers no conversion to chapter
    // text, neither as a button nor in its menu, and the conversion itself
    // refuses it; an answer to a writing request keeps it.
    void readOnlyAnswersAreNotOfferedAsChapterText_data()
    {
        // The pairs of similar wording matter most. Naming a relation makes a question read-only,
        // but not when the sentence asks for a rewrite; a check is read-only until it also asks
        // for polishing. The word for generating is not enough by itself either, as the book
        // preview row shows.
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("offered");
        QTest::newRow("next-step advice") << u"本章下一步"_s << false;
        QTest::newRow("what the next chapter holds") << u"下一章写什么"_s << false;
        QTest::newRow("ask-only wording") << u"只分析一下第二场的节奏，不要生成提案"_s << false;
        QTest::newRow("chat only") << u"只回答，不读正文：主角几岁？"_s << false;
        QTest::newRow("Storygraph relations") << u"张三和李四的人物关系链是什么？"_s << false;
        QTest::newRow("Storygraph foreshadowing") << u"第3章埋下的伏笔有哪些？"_s << false;
        QTest::newRow("a rewrite naming a relation") << u"改写这段，让两人的人物关系更紧张"_s << true;
        QTest::newRow("chapter prose") << u"生成本章完整正文"_s << true;
        QTest::newRow("a plain request") << u"帮我把这段雨夜写得更冷一些"_s << true;
        QTest::newRow("a check") << u"检查这一章有没有AI味"_s << false;
        QTest::newRow("a check of the writing") << u"看看第3章写得是否拖沓"_s << false;
        QTest::newRow("a check that asks for the rewrite") << u"检查这段有没有AI味，然后润色"_s << true;
        QTest::newRow("a book preview request") << u"生成书籍预览"_s << false;
        // Memory, not chapter text: the chapter inspector's "补 Memory" included.
        QTest::newRow("the chapter's memory") << u"抽取当前章记忆"_s << false;
        QTest::newRow("the inspector's memory loop") << u"《第3章 · 雨夜》记忆闭环"_s << false;
    }
    void readOnlyAnswersAreNotOfferedAsChapterText()
    {
        QFETCH(QString, question);
        QFETCH(bool, offered);
        VaultFixture fixture;
        ChatTopic &chat = fixture.model().chat();
        // With a chapter open, a refusal further down cannot be put down to there being no
        // document.
        QVERIFY(fixture.openDocument(u"01_正文卷/第03章_雨夜.md"_s, u"# 第3章《雨夜》\n\n雨。\n"_s));
        const AIChatMessage answer = message(u"assistant"_s, u"张三救过李四，两人因此结下旧怨。"_s);
        // The bubble is handed only the answer. The question can reach it solely through this
        // list, where it stands just before the answer, so the list is filled before the bubble is
        // built.
        chat.aiChatMessages = QList<AIChatMessage>{message(u"user"_s, question), answer};
        AssistantMessageBubble bubble(fixture.model(), answer);
        bubble.show();
        // Tests for existence, not visibility: for a read-only answer the button must not be
        // created at all.
        QCOMPARE(child<QPushButton>(&bubble, u"ai.message.propose"_s) != nullptr, offered);
        QStringList entries;
        for (QAction *action : child<QToolButton>(&bubble, u"ai.message.menu"_s)->menu()->actions())
            entries.append(action->text());
        QCOMPARE(entries.contains(u"转为待审正文提案"_s), offered);
        // Calls the conversion directly, past the button and the menu, so the refusal has to come
        // from the topic itself. For offered rows the same call must leave a pending review.
        chat.proposeAIChatAnswerForReview(answer);
        QCOMPARE(fixture.model().aiReview().aiReview().isPending(), offered);
    }

    // The readiness check answers in the chat with its own report: drawn as
    // the program's, never offered as chapter text, and the conversion
    // refuses it even after a writing request.
    void aLocalReportIsNotAnAIAnswer()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        ChatTopic &chat = model.chat();
        // The chapter is written to disk and the tree refreshed before the document is opened, so
        // the readiness check finds it both in the tree and in the editor.
        vault.writeText(u"01_正文卷/第07章_归途.md"_s, u"# 第7章《归途》\n\n他回来了。\n"_s);
        vault.vault().refreshFileTree();
        QVERIFY(vault.openDocument(u"01_正文卷/第07章_归途.md"_s, u"# 第7章《归途》\n\n他回来了。\n"_s));
        chat.aiChatInput = u"生成第7章完整正文"_s;
        model.manuscript().inspectManuscriptReadiness();
        // The check appends its result to the conversation, so the newest message is the report.
        const AIChatMessage report = chat.aiChatMessages().constLast();
        QVERIFY(report.text.startsWith(u"成书检查完成："_s));
        QVERIFY(chat.isLocalReport(report));

        AssistantMessageBubble bubble(model, report);
        bubble.show();
        QCOMPARE(child<QLabel>(&bubble, u"ai.message.role.text"_s)->text(), u"本机"_s);
        QVERIFY(!child<QPushButton>(&bubble, u"ai.message.propose"_s));
        // The shared prefix covers both conversion entries, the one for chapter text and the one
        // for a selection.
        for (QAction *action : child<QToolButton>(&bubble, u"ai.message.menu"_s)->menu()->actions())
            QVERIFY(!action->text().startsWith(u"转为待审"_s));
        chat.proposeAIChatAnswerForReview(report);
        QVERIFY(!model.aiReview().aiReview().isPending());
        // The refusal gives its reason in the chat status, so the writer is not left with a click
        // that seems to do nothing.
        QCOMPARE(chat.aiChatStatus(), u"这是本机检查或状态报告，不是 AI 正文，不能转为待审正文"_s);

        // An AI answer in the same conversation is still drawn as the AI's.
        AssistantMessageBubble answer(model, message(u"assistant"_s, u"雨停了。"_s));
        QCOMPARE(child<QLabel>(&answer, u"ai.message.role.text"_s)->text(), u"AI"_s);
    }

    // A long report of the program's own (the readiness check of a long
    // book) folds as the program's, tagged as such, never as generated text.
    void aLongLocalReportSaysItIsTheProgramsOwn()
    {
        VaultFixture vault;
        ChatTopic &chat = vault.model().chat();
        // The opening phrase adds 7 characters to the 1467, so the folded body must announce 1474,
        // well past the folding limit.
        const QString text = u"成书检查完成："_s + answerText(1467);
        chat.appendLocalReport(text, AIChatScope::projectSettings);
        AssistantMessageBubble bubble(vault.model(), chat.aiChatMessages().constLast());
        bubble.resize(340, 400);
        bubble.show();
        QCOMPARE(child<QLabel>(&bubble, u"ai.message.role.text"_s)->text(), u"本机"_s);
        // The report was appended with the project settings scope, yet the tag names it as a local
        // report: its origin takes the place of the scope here.
        QCOMPARE(child<QLabel>(&bubble, u"ai.message.scope"_s)->text(), u"本机报告"_s);
        QCOMPARE(child<QLabel>(&bubble, u"ai.message.longLabel"_s)->text(), u"本机报告已折叠"_s);
        const QString body = child<QLabel>(&bubble, u"ai.message.text"_s)->text();
        QVERIFY2(body.startsWith(u"本机报告，约 "_s + QString::number(TextUnits::graphemeCount(text)) + u" 字。\n\n"_s),
                 qPrintable(body.left(40)));
        QVERIFY(!body.contains(u"已生成"_s));
    }

    void writerMessageSitsAtTheTrailingEdge()
    {
        VaultFixture fixture;
        AssistantMessageBubble bubble(fixture.model(), message(u"user"_s, answerText(5000)));
        bubble.resize(700, 200);
        bubble.show();
        // The frame's geometry is settled by the layout, so it is read only after the window has
        // been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        QWidget *frame = child<QWidget>(&bubble, u"ai.message.bubble"_s);
        QVERIFY(frame->width() <= 420);
        // QRect::right() is left + width - 1, so the last column of a 700 wide bubble is 699.
        // Equality means the frame touches the edge with no margin.
        QCOMPARE(frame->geometry().right(), bubble.width() - 1);
    }

    // The label must follow the editor's selection after the card exists, showing the file name
    // without its folders. The full text is compared because the drawn text may be shortened in
    // the middle.
    void idleCardBinding()
    {
        VaultFixture fixture;
        AssistantIdlePromptCard card(fixture.model());
        auto *binding = child<MiddleElidedLabel>(&card, u"ai.idlePrompt.binding"_s);
        QCOMPARE(binding->fullText(), u"未绑定章节"_s);
        fixture.editor().selectedURL = fixture.path(u"正文/第一卷/雨夜里的长长的章节名.md"_s);
        QCOMPARE(binding->fullText(), u"雨夜里的长长的章节名.md"_s);
    }

    void pendingCardBlocksOnEveryAcceptanceIssue()
    {
        VaultFixture fixture;
        AIReviewTopic &review = fixture.model().aiReview();
        review.aiReview = pendingChapterCandidate(
            {failing(u"本地硬检查"_s, u"字数不足"_s), failing(u"验收门"_s, u"缺少场景"_s), failing(u"格式"_s, u"含解释"_s)});
        AssistantPendingReviewCard card(fixture.model());
        card.resize(300, 300);
        card.show();
        QCOMPARE(child<QLabel>(&card, u"ai.pendingReview.title.text"_s)->text(), u"正文候选已生成"_s);
        QPushButton *accept = child<QPushButton>(&card, u"ai.pendingReview.accept"_s);
        QCOMPARE(accept->text(), u"接受写入正文"_s);
        QVERIFY(!accept->isEnabled());
        // Of the three failures only the local hard check and the acceptance gate are named,
        // joined by a full-width semicolon; the format issue is left out of the tooltip.
        QCOMPARE(accept->toolTip(), u"章节候选尚未通过验收，不能写入正文。本地硬检查：字数不足；验收门：缺少场景"_s);
        QVERIFY(child<QLabel>(&card, u"ai.pendingReview.detail"_s)
                    ->text()
                    .startsWith(u"章节正文候选已生成，当前正文还没有被改动。 "_s));

        // Replaces the whole store under a living card. The button fetched earlier must be updated
        // in place, since the test goes on using that pointer.
        review.aiReview = pendingChapterCandidate({});
        QVERIFY(accept->isEnabled());
        QCOMPARE(accept->toolTip(), u"把当前选中的候选写入锁定目标；应用前会校验目标和基线。"_s);
    }

    // A pending outline completion is named as the write state names it,
    // never as chapter text.
    void pendingOutlineIsNoTextProposal()
    {
        VaultFixture fixture;
        AIReviewTopic &review = fixture.model().aiReview();
        AIGenerationReviewStore outline;
        AIGeneratedVariant variant;
        variant.text = u"## 第3章细纲\n- 雨夜相遇"_s;
        outline.variants.append(variant);
        outline.selectedVariantID = variant.id;
        // Source action and target describe an outline file here, in contrast to
        // pendingChapterCandidate, and there is no gate report.
        outline.sourceAction = u"补齐章节细纲"_s;
        outline.targetKind = AIEditingTargetKind::currentFile;
        outline.targetFilePath = u"01_正文卷/第3章_雨夜_细纲.md"_s;
        outline.status = AIEditingSessionStatus::pending;
        review.aiReview = outline;
        AssistantPendingReviewCard card(fixture.model());
        card.resize(300, 300);
        card.show();
        QCOMPARE(child<QLabel>(&card, u"ai.pendingReview.title.text"_s)->text(), u"章节细纲等待确认"_s);
        QVERIFY(child<QLabel>(&card, u"ai.pendingReview.detail"_s)
                    ->text()
                    .startsWith(u"章节细纲补全已生成，细纲还没有被改动。 "_s));
        // Polls instead of comparing at once, as the write state may only catch up when the event
        // loop runs.
        QTRY_COMPARE(review.aiWriteState().statusLine, u"章节细纲 等待接受或拒绝"_s);
    }

    void pendingCardButtons()
    {
        VaultFixture fixture;
        AppModel &app = fixture.model();
        app.aiReview().aiReview = pendingChapterCandidate({});
        AssistantPendingReviewCard card(app);
        card.show();
        // Starts from another panel mode and a marker status, so the test can tell that opening
        // switches the panel and leaves the status line alone.
        app.shell().rightPanelMode = RightPanelMode::takeover;
        app.shell().statusText = u"原来的状态"_s;
        QTest::mouseClick(child<QPushButton>(&card, u"ai.pendingReview.open"_s), Qt::LeftButton);
        QCOMPARE(app.shell().rightPanelMode(), RightPanelMode::aiReview);
        QCOMPARE(app.shell().statusText(), u"原来的状态"_s);
        // Rejecting comes last because it ends the pending review that the card and its open
        // button are about.
        QTest::mouseClick(child<QPushButton>(&card, u"ai.pendingReview.reject"_s), Qt::LeftButton);
        QVERIFY(!app.aiReview().aiReview().isPending());
    }
};

// Supplies main() with a QApplication, which widgets need. The include after it brings in the moc
// output for a Q_OBJECT class declared in a source file.
QTEST_MAIN(TestAssistantConversation)
#include "tst_assistant_conversation.moc"
