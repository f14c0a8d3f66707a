/*
 * Tests what happens when a chat answer leaves the conversation, either for the prompt box or as a
 * proposal waiting for review. Simple cases hand a made-up message to an app model on a
 * VaultFixture. Cases that depend on what was open, selected or asked at sending time run real
 * turns through Harness, with replies from a scripted HTTP server, because the conversion looks
 * back at the turn that produced the answer. Results are read from the chat status, the prompt
 * text and the review store, and a refusal must leave that store untouched. Prefilling the
 * composer and extracting a chapter body are covered as well.
 */
#include <QTest>

#include "ai/chat/ChatAnswerActions.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/WorkspaceModes.h"
#include "support/ScriptedProvider.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-answer-actions-0123456789abcdef"_s;
// Lists chapter 7 only, with the same title as the draft file that chapterTarget writes.
const QString kOutline = u"# 总纲\n\n| 章 | 标题 | 功能 | 卷 | 字数 |\n|---|---|---|---|---|\n"
                         u"| 7 | 雨夜 | 追查旧案 | 第一卷 | 3000字 |\n"_s;
// Status texts are compared whole, so a change of wording in the app has to be repeated here.
const QString kNoTarget = u"请先打开一个文件，或在上一句里明确第几章，再把回答作为提案审阅"_s;
const QString kPendingRefusal = u"已有待审提案：先接受或拒绝，再把聊天回答转入提案差异"_s;

// Builds exactly the requested number of characters, none of them blank and each one UTF-16 unit,
// so size() equals the argument and trimming removes nothing. The length tests around 1800 depend
// on that.
QString filler(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i)
        text += QChar(u'甲' + (i % 30));
    return text;
}

// Such a message never went through a turn, so it suits only the cases where the conversion needs
// nothing recorded at sending time.
AIChatMessage message(const QString &text, AIChatScope scope = AIChatScope::currentEditor)
{
    AIChatMessage m;
    m.role = u"assistant"_s;
    m.text = text;
    m.scope = scope;
    return m;
}

// A confirmed provider; turns are answered from the script.
struct Harness {
    // Must stay the first member: the references below bind to objects inside it, and members are
    // initialised in the order of declaration.
    ScriptedProvider provider{kKey};
    VaultFixture &vault = provider.vault;
    AppModel &app = provider.app;
    ChatTopic &chat = app.chat();
    AIReviewTopic &review = app.aiReview();
    EditorTopic &editor = app.editor();

    bool listen() { return provider.listen(); }
    // One answered turn; the answer's message.
    AIChatMessage turn(const QString &question, const QString &answer)
    {
        // Queued before sending, so the server already has its reply when the request arrives.
        provider.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(answer)));
        chat.aiChatInput = question;
        chat.sendAIChat();
        // Waits until the chat has no model run left and the app is no longer generating, so that
        // the message list is settled and another turn can follow. On a timeout a default message
        // is returned and no failure is raised here; callers notice by comparing its text or
        // scope.
        if (!QTest::qWaitFor([this] {
                return chat.findChildren<AIModelRun *>().isEmpty() && !app.aiRuns().isGenerating();
            }))
            return {};
        return chat.aiChatMessages().constLast();
    }
    void select(const QString &needle)
    {
        const qsizetype at = editor.currentEditorPlainText().indexOf(needle);
        // Inside a helper QVERIFY returns from the helper only: the test is marked as failed but
        // its remaining lines still run.
        QVERIFY(at >= 0);
        // The first match is selected, by start offset and length in the editor's plain text. A
        // length of zero clears the selection, which a later test uses.
        editor.saveEditorSession(int(at), int(needle.size()), 0.0, true);
    }
};

} // namespace

// Each test that touches the app builds its own VaultFixture or Harness, so neither rows nor slots
// see one another's files, chat or proposals.
class TestChatAnswerActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void prefill_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<std::optional<AIChatScope>>("scope");
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<QString>("input");
        QTest::newRow("trimmed") << u"  本章下一步\n"_s << u" 只读判断 \n"_s << std::optional<AIChatScope>()
                                 << std::optional<QString>() << u"本章下一步"_s;
        // A prompt of nothing but blanks is put into the input as it came, where trimming would
        // leave it empty.
        QTest::newRow("blank kept untrimmed") << u" \n "_s << QString() << std::optional(AIChatScope::projectSettings)
                                              << std::optional(u"已放入"_s) << u" \n "_s;
        QTest::newRow("scope and status") << u"看这段"_s << QString() << std::optional(AIChatScope::currentSelection)
                                          << std::optional(u"已把选区交给 AI"_s) << u"看这段"_s;
    }

    // Filling the composer sends and writes nothing.
    void prefill()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, instruction);
        QFETCH(std::optional<AIChatScope>, scope);
        QFETCH(std::optional<QString>, status);
        QFETCH(QString, input);
        VaultFixture vault;
        AppModel &app = vault.model();
        // Scope and status are given known values first, so the row that passes empty optionals
        // can show that prefilling leaves both as they were.
        app.chat().aiChatScope = AIChatScope::currentChapter;
        app.shell().statusText = u"原状态"_s;
        prefillAIChat(app, prompt, instruction, scope, status);
        QCOMPARE(app.chat().aiChatInput(), input);
        QCOMPARE(app.chat().aiChatSupplementalInstructionContext(), instruction.trimmed());
        QCOMPARE(app.chat().aiChatScope(), scope.value_or(AIChatScope::currentChapter));
        QCOMPARE(app.shell().statusText(), status.value_or(u"原状态"_s));
        QVERIFY(app.chat().aiChatMessages().isEmpty());
    }

    void promptBox_data()
    {
        // The two sides of the limit: 1800 characters still fit the prompt box, 1801 do not.
        QTest::addColumn<int>("characters");
        QTest::newRow("1800") << 1800;
        QTest::newRow("1801") << 1801;
    }

    // A short answer goes to the prompt box; a long one becomes a proposal
    // on the open file, whose base is the text the writer sees.
    void promptBox()
    {
        QFETCH(int, characters);
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"雨夜。\n\n她走了。"_s));
        const QString answer = filler(characters);
        const QString promptBefore = app.shell().promptText();
        // The padding adds six blanks, so the 1800 row passes 1806 characters in. It must still
        // count as short, which means that the limit applies to the trimmed text.
        app.chat().placeAIChatAnswerInPrompt(message(u"\n  "_s + answer + u"  \n"_s));
        if (characters <= 1800) {
            QCOMPARE(app.shell().promptText(), answer);
            QCOMPARE(app.shell().rightPanelMode(), RightPanelMode::prompts);
            QCOMPARE(app.chat().aiChatStatus(), u"已放到提示词框，未改文件"_s);
            QVERIFY(!app.aiReview().aiReview().isPending());
            return;
        }
        QCOMPARE(app.shell().promptText(), promptBefore);
        QCOMPARE(app.chat().aiChatStatus(), u"长正文已转入待审提案；不再塞回输入框"_s);
        const AIGenerationReviewStore &proposal = app.aiReview().aiReview();
        QVERIFY(proposal.isPending());
        QCOMPARE(proposal.sourceAction, u"AI 对话回答"_s);
        // The base and its hash both come from the editor's text, so the proposal can be matched
        // with what is open.
        QCOMPARE(proposal.baseText, vault.editor().currentEditorPlainText());
        QCOMPARE(proposal.baseDocumentHash, Hashing::sha256Hex(vault.editor().currentEditorPlainText()));
        QCOMPARE(proposal.targetFilePath, u"01_正文卷/第1章.md"_s);
        QCOMPARE(proposal.selectedVariant()->text, answer);
    }

    void emptyAnswersAreRefused()
    {
        VaultFixture vault;
        ChatTopic &chat = vault.model().chat();
        const QString promptBefore = vault.model().shell().promptText();
        // No file is open either, yet the status speaks of an empty answer and not of a missing
        // target, so the emptiness check has to come first.
        chat.placeAIChatAnswerInPrompt(message(u" \n"_s));
        QCOMPARE(chat.aiChatStatus(), u"AI 回答为空，无法放入输入框"_s);
        chat.proposeAIChatAnswerForReview(message(QString()));
        QCOMPARE(chat.aiChatStatus(), u"AI 回答为空，无法进入提案差异"_s);
        QCOMPARE(vault.model().shell().promptText(), promptBefore);
    }

    // The selection the turn was sent with, even after it was cleared and a
    // later turn went out without one.
    void aSelectionAnswerTargetsItsTurnsSelection()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第1章.md"_s, u"她走进雨里。\n\n门外没有人。"_s));
        // Has to happen before the turn, because the target is taken from the selection at the
        // moment of sending.
        h.select(u"她走进雨里。"_s);
        h.chat.aiChatScope = AIChatScope::currentSelection;
        const AIChatMessage answer = h.turn(u"润色这句"_s, u"她没入雨幕。"_s);
        QCOMPARE(answer.scope, AIChatScope::currentSelection);
        h.editor.saveEditorSession(0, 0, 0.0, true);
        h.chat.aiChatScope = AIChatScope::none;
        h.turn(u"随便聊聊"_s, u"好的"_s);
        // The chat's latest target is now empty, so the proposal below can find the old selection
        // only through the record of its own turn.
        QVERIFY(!h.chat.lastAIChatSelectionTarget);

        h.chat.proposeAIChatAnswerForReview(answer);
        const AIGenerationReviewStore &proposal = h.review.aiReview();
        QVERIFY(proposal.isPending());
        QVERIFY(proposal.selectionTarget);
        QCOMPARE(proposal.selectionTarget->text, u"她走进雨里。"_s);
        // The base is the selected sentence and not the whole file; the second paragraph stays out
        // of the proposal.
        QCOMPARE(proposal.baseText, u"她走进雨里。"_s);
        QCOMPARE(proposal.selectedVariant()->text, u"她没入雨幕。"_s);
    }

    // An answer about one file never becomes a proposal on another.
    void anOldAnswerWhileAnotherFileIsOpen()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第1章.md"_s, u"第一章的正文。"_s));
        h.chat.aiChatScope = AIChatScope::currentEditor;
        const AIChatMessage answer = h.turn(u"这章怎么改"_s, u"改好的第一章。"_s);
        QVERIFY(h.vault.openDocument(u"01_正文卷/第2章.md"_s, u"第二章的正文。"_s));
        h.chat.proposeAIChatAnswerForReview(answer);
        QCOMPARE(h.chat.aiChatStatus(), u"这条回答来自 01_正文卷/第1章.md；请先打开该文件再转为提案"_s);
        QVERIFY(!h.review.aiReview().isPending());

        // Opening the source file again is enough for the same answer to convert, so a refusal
        // uses nothing up.
        QVERIFY(h.editor.openFile(h.vault.path(u"01_正文卷/第1章.md"_s)));
        h.chat.proposeAIChatAnswerForReview(answer);
        QCOMPARE(h.chat.aiChatStatus(), u"只读回答已转为待审正文提案；接受前不改正文"_s);
        QCOMPARE(h.review.aiReview().targetFilePath, u"01_正文卷/第1章.md"_s);
    }

    void chapterTarget_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("draftExists");
        QTest::addColumn<QString>("status");
        QTest::newRow("named in the question") << u"第7章的开头怎么写"_s << u"雨从傍晚开始下。"_s << true
                                              << u"已定位 01_正文卷/第07章_雨夜.md，聊天长文已转入待审正文候选"_s;
        // A chapter heading in the answer does not choose a target; only the question does.
        QTest::newRow("only in the answer") << u"开头怎么写"_s << u"# 第7章 雨夜\n雨从傍晚开始下。"_s << true
                                           << kNoTarget;
        // The outline still lists chapter 7, but no draft file is written, so locating the chapter
        // succeeds and opening it fails with a status of its own.
        QTest::newRow("draft cannot be opened") << u"第7章的开头怎么写"_s << u"雨从傍晚开始下。"_s << false
                                               << u"定位第7章正文失败：无法打开正文文件"_s;
    }

    // With no file open, the chapter the question named: its draft opens
    // and becomes the proposal's base.
    void chapterTarget()
    {
        QFETCH(QString, question);
        QFETCH(QString, answer);
        QFETCH(bool, draftExists);
        QFETCH(QString, status);
        Harness h;
        QVERIFY(h.listen());
        h.vault.writeMainOutline(u"00_大纲与设定/总纲.md"_s, kOutline);
        // A neighbouring draft makes sure that the chapter is chosen by its number and not because
        // it is the only file in the folder.
        h.vault.writeText(u"01_正文卷/第06章_前夜.md"_s, u"前一章。"_s);
        if (draftExists)
            h.vault.writeText(u"01_正文卷/第07章_雨夜.md"_s, u"旧的第七章。"_s);
        h.chat.aiChatScope = AIChatScope::none;
        const AIChatMessage reply = h.turn(question, answer);
        // Confirms that the turn really finished, since turn() gives back an empty message on a
        // timeout.
        QCOMPARE(reply.text, answer);
        h.chat.proposeAIChatAnswerForReview(reply);
        QCOMPARE(h.chat.aiChatStatus(), status);
        // Only the success status starts with this word. Both refusals must leave no proposal
        // pending and no file selected.
        if (!status.startsWith(u"已定位 "_s)) {
            QVERIFY(!h.review.aiReview().isPending());
            QCOMPARE(h.editor.selectedURL(), QString());
            return;
        }
        QCOMPARE(h.editor.selectedURL(), h.vault.path(u"01_正文卷/第07章_雨夜.md"_s));
        const AIGenerationReviewStore &proposal = h.review.aiReview();
        QVERIFY(proposal.isPending());
        QCOMPARE(proposal.sourceAction, u"章节正文候选（由聊天回答转入）"_s);
        QCOMPARE(proposal.baseText, u"旧的第七章。"_s);
        QCOMPARE(proposal.targetFilePath, u"01_正文卷/第07章_雨夜.md"_s);
    }

    // Converting never replaces a pending proposal, from either action.
    void aRefusedConversionLeavesThePendingProposal()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"正文。"_s));
        app.chat().proposeAIChatAnswerForReview(message(u"门卫的候选。"_s));
        QVERIFY(app.aiReview().aiReview().isPending());
        // A copy, not a reference: compared through a reference, the store would always equal
        // itself.
        const AIGenerationReviewStore before = app.aiReview().aiReview();
        const QString promptBefore = app.shell().promptText();

        app.chat().proposeAIChatAnswerForReview(message(u"另一段回答。"_s));
        QCOMPARE(app.chat().aiChatStatus(), kPendingRefusal);
        QVERIFY(app.aiReview().aiReview() == before);
        // 2000 characters exceed the 1800 limit, so the prompt box action takes the proposal path
        // and meets the same refusal. The prompt check at the end shows that it does not fall back
        // to filling the box.
        app.chat().placeAIChatAnswerInPrompt(message(filler(2000)));
        QCOMPARE(app.chat().aiChatStatus(), kPendingRefusal);
        QVERIFY(app.aiReview().aiReview() == before);
        QCOMPARE(app.shell().promptText(), promptBefore);
    }

    // While a run that ends in a review is under way, an answer is not made
    // a proposal (the run's own would replace it without a word when it
    // ends): the conversion says why, the answer stays in the conversation,
    // and the run's proposal is the one left pending.
    void aConversionWaitsForAReviewRun_data()
    {
        QTest::addColumn<bool>("outline");
        QTest::newRow("rewrite of the open file") << false;
        QTest::newRow("outline completion") << true;
    }
    void aConversionWaitsForAReviewRun()
    {
        QFETCH(bool, outline);
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第1章.md"_s, u"正文。"_s));
        const AIChatMessage answer = h.turn(u"这段怎么改"_s, u"改成这样。"_s);
        QCOMPARE(answer.text, u"改成这样。"_s);
        // The first turn has already sent a request, so the wait below counts from here.
        const qsizetype sent = h.provider.sent();
        ScriptedHttpResponse held = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"运行给出的候选。"_s));
        // The held reply keeps the run under way for as long as the test needs, with no dependence
        // on timing.
        held.stall = true;
        h.provider.server.enqueue(held);
        if (outline) {
            const ChapterWorkflowFiles files = h.app.chapters().chapterWorkflowFiles(1, QString());
            QVERIFY(h.app.chapters().startChapterOutlineCompletion(files, u"补齐"_s).started());
        } else {
            h.app.shell().promptText = u"改写这一段"_s;
            h.review.generateReplacingEditor();
        }
        // Lets the event loop run until the request has reached the server, so the conversions
        // below are tried in the middle of the run.
        QTRY_COMPARE(h.provider.sent(), sent + 1);
        QVERIFY(h.review.isReviewRunUnderWay());
        const QList<AIChatMessage> conversation = h.chat.aiChatMessages();

        const QString refusal = u"AI 正在生成提案，请等待完成或停止后再转为待审正文"_s;
        h.chat.proposeAIChatAnswerForReview(answer);
        QCOMPARE(h.chat.aiChatStatus(), refusal);
        QVERIFY(!h.review.aiReview().isPending());
        // Long enough to need a proposal, so this action must be refused in the same way.
        h.chat.placeAIChatAnswerInPrompt(message(filler(2000)));
        QCOMPARE(h.chat.aiChatStatus(), refusal);
        QVERIFY(!h.review.aiReview().isPending());
        QCOMPARE(h.chat.aiChatMessages(), conversation);

        // From here the run can finish. Its end and its proposal are waited for separately, and
        // the text compared last shows that the pending proposal is the run's own and not the
        // earlier answer.
        h.provider.server.releaseStalled();
        QTRY_VERIFY(!h.review.isReviewRunUnderWay());
        QTRY_VERIFY(h.review.aiReview().isPending());
        QCOMPARE(h.review.aiReview().variants.constFirst().text, u"运行给出的候选。"_s);
    }

    void noFileAndNoChapter()
    {
        VaultFixture vault;
        ChatTopic &chat = vault.model().chat();
        // The heading names chapter 3, but no question did, so the answer still has no target.
        chat.proposeAIChatAnswerForReview(message(u"# 第3章\n正文"_s));
        QCOMPARE(chat.aiChatStatus(), kNoTarget);
        QVERIFY(!vault.model().aiReview().aiReview().isPending());
    }

    void chapterBody_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("body");
        // Expected order of preference: a markdown or md fence, then any other fence, then the
        // text from a chapter heading on, and finally the whole answer trimmed. Here a plain fence
        // comes first and is passed over for the markdown one.
        QTest::newRow("markdown fence wins wherever it stands")
            << u"说明\n```\n代码\n```\n正文如下：\n```markdown\n雨夜。\n\n她走了。\n```\n"_s << u"雨夜。\n\n她走了。"_s;
        // The language name is matched without regard to case, and attributes after it do not leak
        // into the body.
        QTest::newRow("info string dropped with its line")
            << u"```Markdown {.chapter}\n第一段\n```"_s << u"第一段"_s;
        QTest::newRow("md fence") << u"```md\n正文\n```"_s << u"正文"_s;
        QTest::newRow("any fence") << u"前言\n```text\n正文\n```"_s << u"正文"_s;
        // A fence with only blank content does not count as a body, so the search goes on to the
        // chapter heading.
        QTest::newRow("empty fence falls through")
            << u"```markdown\n\n```\n# 第3章 雨夜\n她走了。"_s << u"# 第3章 雨夜\n她走了。"_s;
        // Chinese numerals are accepted in the heading, and the chatty line before it is dropped.
        QTest::newRow("chapter heading") << u"好的，这是正文。\n# 第三章 雨夜\n她走了。\n"_s
                                         << u"# 第三章 雨夜\n她走了。"_s;
        QTest::newRow("plain") << u"  只是回答。 \n"_s << u"只是回答。"_s;
        // Without a closing fence nothing is cut out, and the opening marker stays in the result.
        QTest::newRow("unclosed fence") << u"```markdown\n正文"_s << u"```markdown\n正文"_s;
    }

    void chapterBody()
    {
        QFETCH(QString, answer);
        QFETCH(QString, body);
        QCOMPARE(chatAnswerChapterBody(answer), body);
    }

    // Records go with their answers past the 200 kept messages.
    void theTurnRecordLivesWithItsAnswer()
    {
        Harness h;
        QVERIFY(h.listen());
        h.chat.aiChatScope = AIChatScope::none;
        const AIChatMessage answer = h.turn(u"第一问"_s, u"第一答"_s);
        QVERIFY(h.chat.aiChatTurnRecord(answer.id));
        QList<AIChatMessage> messages = h.chat.aiChatMessages();
        QCOMPARE(messages.size(), 2);
        // 2 + 198 messages fill the list to exactly 200. The second turn adds a question and an
        // answer, so the two oldest drop out, and the first answer's record has to go with them.
        for (int i = 0; i < 198; ++i)
            messages.append(message(QString::number(i)));
        h.chat.aiChatMessages = messages;
        const AIChatMessage later = h.turn(u"第二问"_s, u"第二答"_s);
        QCOMPARE(h.chat.aiChatMessages().size(), 200);
        QVERIFY(!h.chat.aiChatTurnRecord(answer.id));
        QVERIFY(h.chat.aiChatTurnRecord(later.id));
    }
};

QTEST_GUILESS_MAIN(TestChatAnswerActions)
#include "tst_chat_answer_actions.moc"
