/*
 * Pins down how the assistant turns its state into visible text, icons, tints and enabled flags,
 * again as calls to free functions with no widgets. Most slots are table driven: a row sets
 * several competing inputs at once, and the expected value shows which of them wins. The helpers
 * at the top build long answers, gate issues and pending reviews, so that a row spells out just
 * what matters to it. Expected strings are exact, including spaces and punctuation, and each slot
 * builds its own inputs.
 */
#include <QTest>

#include "ai/chat/AssistantPresentation.h"
#include "ai/review/AIReviewRecords.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

// Lets these types be stored in the data tables. The review store is a whole struct, so a row can
// carry a fully prepared review instead of many flags.
Q_DECLARE_METATYPE(AIChatScope)
Q_DECLARE_METATYPE(AISupervisorPlanStatus)
Q_DECLARE_METATYPE(AssistantTint)
Q_DECLARE_METATYPE(AssistantPendingReviewClass)
Q_DECLARE_METATYPE(AIGenerationReviewStore)

namespace {

// A cell of the current data row, inside an expression.
template <typename T>
const T &fetched(const char *name)
{
    // Reads from the row that QTest is running, so it works inside a data-driven slot and nowhere
    // else. T must be exactly the type given to addColumn, because QTest stops the run on a type
    // mismatch. The reference points into the table's own storage.
    return *static_cast<const T *>(QTest::qData(name, qMetaTypeId<T>()));
}
// Turns the bare column name into a string, so FETCHED(bool, enabled) reads the column "enabled".
// Unlike QFETCH it declares no local variable and can stand directly in an expression.
#define FETCHED(T, name) fetched<T>(#name)

// `count` CJK characters, with `blanks` spaces on each side.
QString answerText(int count, int blanks = 0)
{
    QString text(blanks, u' ');
    for (int i = 0; i < count; ++i)
        text += QChar(u'甲' + (i % 20));
    return text + QString(blanks, u' ');
}

ChapterCandidateGateIssue gateIssue(const QString &level, const QString &category, const QString &detail)
{
    ChapterCandidateGateIssue issue;
    issue.level = level;
    issue.category = category;
    issue.detail = detail;
    return issue;
}

// The smallest review used here: one candidate text and everything else at its default. Rows add a
// session, target or gate report to this base to steer the classification.
AIGenerationReviewStore pendingReview()
{
    AIGenerationReviewStore review;
    AIGeneratedVariant variant;
    variant.text = u"候选"_s;
    review.variants.append(variant);
    return review;
}

AIEditingSession session(AIEditingSessionKind kind)
{
    AIEditingSession s;
    s.kind = kind;
    return s;
}

} // namespace

// The assistant's texts, icons and tints from their inputs.
class TestAssistantPresentation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendButtonRows_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("testing");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("help");
        const QString sendHelp = u"发送给右侧 AI；写入类动作仍进入提案差异。"_s;
        const QString testHelp = u"AI 连接未确认；点击后先测试当前配置，成功后自动发送这条输入。"_s;
        // Online AI is off, the key is missing and a connection test is under way, yet the running
        // request decides title, help and the disabled state.
        QTest::newRow("running wins over everything")
            << true << false << false << false << true << true << u"等待任务"_s << false << u"已有 AI 请求正在运行"_s;
        // Online AI and key are missing here too, so a blank draft outranks the setup prompts.
        // This is the other case in which the button is disabled.
        QTest::newRow("blank draft") << false << true << false << false << false << false << u"发送"_s << false
                                     << u"输入内容后发送"_s;
        // The setup cases keep the button enabled, because a click on it leads to the settings
        // instead of sending.
        QTest::newRow("online AI off") << false << false << false << true << false << true << u"启用 AI"_s << true
                                       << u"在线 AI 已关闭；点击后会打开 AI 服务设置，本地写作不受影响。"_s;
        QTest::newRow("no key") << false << false << true << false << false << false << u"配置 AI"_s << true
                                << u"AI 未配置；点击后会打开 AI 服务设置，输入会保留。"_s;
        // While a test runs the title is the same whether or not the connection was confirmed
        // before; just the help text differs. The button stays enabled in both rows.
        QTest::newRow("testing, confirmed") << false << false << true << true << true << true << u"测试中"_s << true
                                            << sendHelp;
        QTest::newRow("testing, unconfirmed")
            << false << false << true << true << true << false << u"测试中"_s << true << testHelp;
        QTest::newRow("confirmed") << false << false << true << true << false << true << u"发送"_s << true << sendHelp;
        QTest::newRow("unconfirmed") << false << false << true << true << false << false << u"测试并发送"_s << true
                                     << testHelp;
    }
    void sendButtonRows()
    {
        QFETCH(bool, running);
        QFETCH(bool, blank);
        QFETCH(bool, online);
        QFETCH(bool, key);
        QFETCH(bool, testing);
        QFETCH(bool, confirmed);
        AssistantSendButtonInputs in;
        in.requestRunning = running;
        // Passed in every row, though it is expected as help text in the running row alone. The
        // other rows thereby show that it does not leak into the idle button.
        in.blockedMessage = u"已有 AI 请求正在运行"_s;
        in.draftBlank = blank;
        in.onlineAIEnabled = online;
        in.hasUsableKey = key;
        in.testingConnection = testing;
        in.connectionConfirmed = confirmed;
        const AssistantSendButtonState state = assistantSendButtonState(in);
        QCOMPARE(state.title, FETCHED(QString, title));
        QCOMPARE(state.enabled, FETCHED(bool, enabled));
        QCOMPARE(state.helpText, FETCHED(QString, help));
    }

    void returnKeyModifiers_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("sends");
        // Plain Return, the keypad's Enter and Ctrl send. Shift, Alt and Meta do not, and the last
        // row shows that Ctrl does not override Shift. Single modifiers are wrapped explicitly
        // because the column type is the flags type, not the enum.
        QTest::newRow("plain") << Qt::KeyboardModifiers() << true;
        QTest::newRow("keypad") << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
        QTest::newRow("shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("alt") << Qt::KeyboardModifiers(Qt::AltModifier) << false;
        QTest::newRow("meta") << Qt::KeyboardModifiers(Qt::MetaModifier) << false;
        QTest::newRow("ctrl+shift") << (Qt::ControlModifier | Qt::ShiftModifier) << false;
    }
    void returnKeyModifiers()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QCOMPARE(assistantReturnKeyAction(modifiers) == AssistantReturnKey::send, FETCHED(bool, sends));
    }

    void bubbleFold_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("text");
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<bool>("folded");
        QTest::addColumn<int>("excerpt");
        QTest::addColumn<int>("count");
        using S = AIChatScope;
        // The limits are tested on both sides. 900 characters stay whole and 901 fold; up to 3000
        // the excerpt has 700 characters, and from 3001 it shrinks to 420. The last two columns
        // are unused in rows that do not fold.
        QTest::newRow("900 whole") << u"assistant"_s << answerText(900) << S::currentChapter << false << 0 << 0;
        QTest::newRow("901 folded") << u"assistant"_s << answerText(901) << S::currentChapter << true << 700 << 901;
        QTest::newRow("3000 → 700") << u"assistant"_s << answerText(3000) << S::none << true << 700 << 3000;
        QTest::newRow("3001 → 420") << u"assistant"_s << answerText(3001) << S::none << true << 420 << 3001;
        // The fold decision counts the padding: 895 + 2 × 5 = 905, which is over 900. The number
        // shown to the user does not, hence 895. The excerpt is 695 because the five leading
        // blanks fall within the first 700 characters and are trimmed off.
        QTest::newRow("905 with blanks counts 895")
            << u"assistant"_s << answerText(895, 5) << S::currentChapter << true << 695 << 895;
        // The writer's own messages are left whole at any length tested here, while the next row
        // shows that a role other than "user" or "assistant" folds like an answer.
        QTest::newRow("writer's 5000 whole") << u"user"_s << answerText(5000) << S::none << false << 0 << 0;
        QTest::newRow("unknown role is an answer")
            << u"system"_s << answerText(1200) << S::currentSelection << true << 700 << 1200;
        // 901 emoji with skin tone: 1802+ UTF-16 units, still 901 characters.
        QTest::newRow("graphemes, not code units")
            << u"assistant"_s << QString(u"👍🏽"_s).repeated(900) << S::none << false << 0 << 0;
    }
    void bubbleFold()
    {
        QFETCH(QString, role);
        QFETCH(QString, text);
        QFETCH(AIChatScope, scope);
        QFETCH(bool, folded);
        QFETCH(int, excerpt);
        QFETCH(int, count);
        QCOMPARE(isLongAssistantAnswer(role, text), folded);
        const QString shown = assistantDisplayedText(role, text, scope, false);
        // With the last argument true, the expanded state, the text must come back untouched,
        // including the padding that the folded form trims.
        QCOMPARE(assistantDisplayedText(role, text, scope, true), text);
        if (!folded) {
            QCOMPARE(shown, text);
            return;
        }
        // Just the selection scope gets its own hint. A chat with no scope shares the chapter
        // wording, as it also does in selectionWording.
        const QString hint = scope == AIChatScope::currentSelection ? u"可转为待审选区，在提案差异里处理。"_s
                                                                    : u"可转为待审正文，在提案差异里处理。"_s;
        const QString head = u"已生成长文本，约 "_s + QString::number(count) + u" 字。"_s + hint + u"\n\n"_s;
        QVERIFY(shown.startsWith(head));
        QVERIFY(shown.endsWith(u"\n\n..."_s));
        // Cuts out the excerpt between header and tail. The 5 is the length of the tail checked
        // above, two line breaks plus three dots, so for 901 characters exactly the 700 of the
        // excerpt remain.
        const QString body = shown.mid(head.size(), shown.size() - head.size() - 5);
        // Counts user-visible characters, not UTF-16 units, to match the unit in which the limits
        // are given.
        QCOMPARE(TextUnits::graphemeCount(body), excerpt);
        QCOMPARE(body, TextUnits::trimmed(body));
    }

    void selectionWording_data()
    {
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<QString>("folded");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("menu");
        QTest::newRow("selection") << AIChatScope::currentSelection << u"长选区输出已折叠"_s << u"转为待审选区"_s
                                   << u"转为待审选区提案"_s;
        QTest::newRow("chapter") << AIChatScope::currentChapter << u"长正文输出已折叠"_s << u"转为待审正文"_s
                                 << u"转为待审正文提案"_s;
        QTest::newRow("none") << AIChatScope::none << u"长正文输出已折叠"_s << u"转为待审正文"_s << u"转为待审正文提案"_s;
    }
    void selectionWording()
    {
        QFETCH(AIChatScope, scope);
        // The three labels must agree on one scope: a selection answer is named as a selection in
        // all of them, and the chapter and none scopes read the same.
        QCOMPARE(assistantFoldedLongAnswerLabel(scope), FETCHED(QString, folded));
        QCOMPARE(assistantProposeButtonTitle(scope), FETCHED(QString, button));
        QCOMPARE(assistantProposeMenuTitle(scope), FETCHED(QString, menu));
    }

    void pendingReviewCard_data()
    {
        QTest::addColumn<AIGenerationReviewStore>("review");
        QTest::addColumn<AssistantPendingReviewClass>("cls");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<bool>("blocked");
        using C = AssistantPendingReviewClass;
        // The session kind points to a selection rewrite, but the source action marks a memory
        // update and takes precedence.
        AIGenerationReviewStore memory = pendingReview();
        memory.sourceAction = u"记忆增量"_s;
        memory.editingSession = session(AIEditingSessionKind::selectionRewrite);
        QTest::newRow("memory, whatever the session") << memory << C::memory << u"Memory Delta 等待确认"_s
                                                      << u"记忆候选已生成，确认前不会写入本书记忆。"_s
                                                      << u"接受写入记忆"_s << false;
        AIGenerationReviewStore gateOnly = pendingReview();
        // An empty report is enough to make the review a chapter candidate, even without a
        // session. With no issues in it, accepting stays possible.
        gateOnly.chapterGateReport = ChapterCandidateGateReport{};
        QTest::newRow("chapter by gate report only") << gateOnly << C::chapterCandidate << u"正文候选已生成"_s
                                                     << u"章节正文候选已生成，当前正文还没有被改动。"_s
                                                     << u"接受写入正文"_s << false;
        AIGenerationReviewStore chapter = pendingReview();
        chapter.editingSession = session(AIEditingSessionKind::chapterDraftCandidate);
        QTest::newRow("chapter by session") << chapter << C::chapterCandidate << u"正文候选已生成"_s
                                            << u"章节正文候选已生成，当前正文还没有被改动。"_s << u"接受写入正文"_s
                                            << false;
        AIGenerationReviewStore hardFail = pendingReview();
        hardFail.chapterGateReport = ChapterCandidateGateReport{};
        // A single issue at level "fail" blocks accepting. Class, title and status stay those of
        // an ordinary chapter candidate, so the block shows in the flag and the help text.
        hardFail.chapterGateReport->issues.append(gateIssue(u"fail"_s, u"本地硬检查"_s, u"字数不足"_s));
        QTest::newRow("a failed local hard check blocks")
            << hardFail << C::chapterCandidate << u"正文候选已生成"_s << u"章节正文候选已生成，当前正文还没有被改动。"_s
            << u"接受写入正文"_s << true;
        // Classification and blocking are separate decisions: the copied gate report does not turn
        // the memory review into a chapter one, yet its failed issue still blocks it.
        AIGenerationReviewStore memoryGate = memory;
        memoryGate.chapterGateReport = hardFail.chapterGateReport;
        QTest::newRow("memory with a failing gate is blocked too")
            << memoryGate << C::memory << u"Memory Delta 等待确认"_s << u"记忆候选已生成，确认前不会写入本书记忆。"_s
            << u"接受写入记忆"_s << true;
        AIGenerationReviewStore selectionFile = pendingReview();
        // Target kind and selection target disagree on purpose. The presence of a selection
        // snapshot decides, even a default one; the next row reaches the same class through the
        // target kind without a snapshot.
        selectionFile.selectionTarget = EditorSelectionSnapshot{};
        selectionFile.targetKind = AIEditingTargetKind::currentFile;
        QTest::newRow("selection target wins over currentFile")
            << selectionFile << C::selection << u"选区提案等待确认"_s << u"选区修改候选已生成，原选区还没有被替换。"_s
            << u"接受写入"_s << false;
        AIGenerationReviewStore selectionKind = pendingReview();
        selectionKind.targetKind = AIEditingTargetKind::currentSelection;
        QTest::newRow("selection by target kind") << selectionKind << C::selection << u"选区提案等待确认"_s
                                                  << u"选区修改候选已生成，原选区还没有被替换。"_s << u"接受写入"_s
                                                  << false;
        AIGenerationReviewStore outline = pendingReview();
        outline.editingSession = session(AIEditingSessionKind::currentFileProposal);
        // The file sits in the folder of chapter texts and the session is a general file proposal,
        // but the expected class is outline, so the wording must not speak of chapter text.
        outline.targetFilePath = u"01_正文卷/第3章_雨夜_细纲.md"_s;
        QTest::newRow("an outline is no chapter text")
            << outline << C::outline << u"章节细纲等待确认"_s << u"章节细纲补全已生成，细纲还没有被改动。"_s
            << u"接受写入"_s << false;
        AIGenerationReviewStore file = pendingReview();
        file.editingSession = session(AIEditingSessionKind::chatAnswerProposal);
        QTest::newRow("current file") << file << C::currentFile << u"正文提案等待确认"_s
                                      << u"正文提案已生成，当前文件还没有被改动。"_s << u"接受写入"_s << false;
    }
    void pendingReviewCard()
    {
        QFETCH(AIGenerationReviewStore, review);
        // Both detail arguments are blank, one as spaces and one as a null string. The expected
        // line below therefore ends in the two default sentences, each set off by one space.
        const AssistantPendingReviewPresentation p = assistantPendingReview(review, u"  "_s, QString());
        QCOMPARE(p.reviewClass, FETCHED(AssistantPendingReviewClass, cls));
        QCOMPARE(p.title, FETCHED(QString, title));
        QFETCH(QString, status);
        QCOMPARE(p.statusSentence, status);
        QCOMPARE(p.acceptTitle, FETCHED(QString, accept));
        QCOMPARE(p.acceptBlocked, FETCHED(bool, blocked));
        QCOMPARE(p.detailLine, status + u" 目标已锁定。 接受前不改正文。"_s);
        // A blocked review explains its reason in the help text instead, and
        // blockedReasonNamesTheFirstTwoIssues covers that wording.
        if (!p.acceptBlocked)
            QCOMPARE(p.acceptHelp, u"把当前选中的候选写入锁定目标；应用前会校验目标和基线。"_s);
    }

    void blockedReasonNamesTheFirstTwoIssues()
    {
        AIGenerationReviewStore review = pendingReview();
        review.chapterGateReport = ChapterCandidateGateReport{};
        // One warning and three failures, with the warning first. This shows that the help text is
        // built from the blocking issues and not from the first entries of the raw list.
        review.chapterGateReport->issues = {gateIssue(u"warn"_s, u"提示"_s, u"只是提醒"_s),
                                            gateIssue(u"fail"_s, u"验收门"_s, u"缺少场景"_s),
                                            gateIssue(u"fail"_s, u"本地硬检查"_s, u"字数不足"_s),
                                            gateIssue(u"fail"_s, u"格式"_s, u"含解释文字"_s)};
        const AssistantPendingReviewPresentation p =
            assistantPendingReview(review, u" 目标：第3章 "_s, u"\n三处修改\n"_s);
        QVERIFY(p.acceptBlocked);
        const QList<ChapterCandidateGateIssue> blocking = review.chapterGateReport->acceptanceGateIssues();
        // Guards the at(0) to at(2) calls below. The expected text is taken from this list, so the
        // test does not depend on the order in which the gate returns its issues.
        QVERIFY(blocking.size() >= 3);
        QCOMPARE(p.acceptHelp, u"章节候选尚未通过验收，不能写入正文。"_s + blocking.at(0).category + u"："_s +
                                   blocking.at(0).detail + u"；"_s + blocking.at(1).category + u"："_s +
                                   blocking.at(1).detail);
        // Two reasons are the limit: the third blocking issue must be absent, or the help text
        // would grow with each failure.
        QVERIFY(!p.acceptHelp.contains(blocking.at(2).detail));
        // Here the caller's target and change texts replace the default sentences. They arrive
        // with spaces and line breaks around them and must be trimmed before being joined by
        // single spaces.
        QCOMPARE(p.detailLine, u"章节正文候选已生成，当前正文还没有被改动。 目标：第3章 三处修改"_s);
    }

    void statusPrecedence_data()
    {
        QTest::addColumn<AISupervisorPlanStatus>("plan");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("review");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<AssistantTint>("tint");
        using P = AISupervisorPlanStatus;
        using T = AssistantTint;
        // Word, icon and tint are decided by separate rules, so one row may take them from
        // different inputs. Read the columns one by one when changing a precedence, since a
        // reorder in one function need not fit the other two.
        QTest::newRow("fresh start") << P::idle << QString() << QString() << false << false << true << u"就绪"_s
                                     << u"bubble.left.and.bubble.right"_s << T::secondary;
        QTest::newRow("fresh, unconfirmed") << P::idle << QString() << QString() << false << false << false
                                            << u"就绪"_s << u"key"_s << T::secondary;
        QTest::newRow("needs configuration") << P::needsConfiguration << u"需要先配置"_s << QString() << false << false
                                             << true << u"待配置"_s << u"key"_s << T::secondary;
        // The same blocked plan is shown as ready while the input is still blank, and as an error
        // once something is typed in the next row. An empty box alone is thus not presented as a
        // failure.
        QTest::newRow("blocked on empty input, input blank")
            << P::blocked << u"空输入"_s << u"  "_s << false << false << true << u"就绪"_s
            << u"bubble.left.and.bubble.right"_s << T::secondary;
        QTest::newRow("blocked on empty input, input typed")
            << P::blocked << u"空输入"_s << u"问"_s << false << false << true << u"受阻"_s
            << u"exclamationmark.triangle"_s << T::red;
        // The plan is blocked, but its summary reports a fallback to local handling, so the card
        // shows a calm word and the accent tint instead of red.
        QTest::newRow("controlled fallback") << P::blocked << u"已转本地兜底"_s << u"x"_s << false << false << true
                                             << u"受控"_s << u"checkmark.shield"_s << T::accent;
        // Shows the split clearly: the running task decides the word, while the pending review
        // decides icon and tint. Once the run ends, the next row changes nothing but the word.
        QTest::newRow("running with a pending review")
            << P::dispatched << u"在写"_s << QString() << true << true << true << u"运行中"_s << u"square.split.2x1"_s
            << T::orange;
        QTest::newRow("review after the run") << P::dispatched << u"在写"_s << QString() << false << true << true
                                              << u"待审"_s << u"square.split.2x1"_s << T::orange;
        // An unconfirmed connection overrides the review's icon with the key, but leaves the
        // review's word and orange tint alone.
        QTest::newRow("review, unconfirmed") << P::idle << QString() << QString() << false << true << false
                                             << u"待审"_s << u"key"_s << T::orange;
        QTest::newRow("busy alone") << P::routing << u"判断中"_s << QString() << true << false << true << u"运行中"_s
                                    << u"sparkles"_s << T::accent;
        QTest::newRow("dispatched") << P::dispatched << u"已分派"_s << QString() << false << false << true
                                    << u"就绪"_s << u"sparkles"_s << T::accent;
    }
    void statusPrecedence()
    {
        AssistantStatusInputs in;
        in.planStatus = FETCHED(AISupervisorPlanStatus, plan);
        in.planSummary = FETCHED(QString, summary);
        // Title and summary are filled or left empty together, so the idle rows with an empty
        // summary look like a session that has no plan yet.
        in.planTitle = in.planSummary.isEmpty() ? QString() : u"计划"_s;
        in.chatInput = FETCHED(QString, input);
        in.chatStatus = u"等待提问"_s;
        in.statusText = u"就绪"_s;
        in.runtimeBusy = FETCHED(bool, busy);
        in.reviewPending = FETCHED(bool, review);
        in.connectionConfirmed = FETCHED(bool, confirmed);
        // Fixed to true, so a key icon in these rows comes from the unconfirmed connection or the
        // plan status and not from a missing key.
        in.hasUsableKey = true;
        QCOMPARE(assistantStatusTitle(in), FETCHED(QString, word));
        QCOMPARE(assistantStatusSystemImage(in), FETCHED(QString, icon));
        QCOMPARE(assistantStatusTint(in), FETCHED(AssistantTint, tint));
    }

    void statusDetail_data()
    {
        QTest::addColumn<AISupervisorPlanStatus>("plan");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("review");
        QTest::addColumn<bool>("chapterReview");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("detail");
        using P = AISupervisorPlanStatus;
        const QString hint = u"把问题、修改或推进目标直接写进下方输入框。"_s;
        QTest::newRow("fresh") << P::idle << QString() << false << false << false << true << true << true << hint;
        // Key and confirmation are both missing, and the missing key is named first. The next row
        // has a key, which leaves the unconfirmed connection as the thing to mention.
        QTest::newRow("no key") << P::idle << QString() << false << false << false << false << false << true
                                << u"需要模型时再配置 AI；正文编辑、章节和导出可继续。"_s;
        QTest::newRow("never confirmed") << P::idle << QString() << false << false << false << false << true << true
                                         << u"发送前会先测试连接；正文编辑、章节和导出不受影响。"_s;
        // The review flags are set as well, so the runtime line is shown to come before both
        // review sentences. The next two rows clear busy and tell a chapter candidate from other
        // proposals.
        QTest::newRow("runtime line") << P::dispatched << u"x"_s << true << true << true << true << true << false
                                      << u"运行中：AI 对话"_s;
        QTest::newRow("chapter review") << P::dispatched << u"x"_s << false << true << true << true << true << false
                                        << u"正文候选已生成；可预览差异、接受写入或拒绝。"_s;
        QTest::newRow("other review") << P::idle << QString() << false << true << false << true << true << false
                                      << u"有待审提案；可预览差异、接受写入或拒绝。"_s;
        // Differs from the first row just in the conversation no longer being empty: the opening
        // hint gives way to the routing line.
        QTest::newRow("routing hint") << P::idle << QString() << false << false << false << true << true << false
                                      << u"AI 判定优先 · 预判：问 · 只聊天"_s;
        // "依据：" is removed because it leads the trimmed text. "下一步：" begins the second line, not
        // the whole text, so it stays, and the line break becomes " · ".
        QTest::newRow("prefixes only at the start, once each")
            << P::dispatched << u"  依据：第一行\n下一步：第二行  "_s << false << false << false << true << true
            << false << u"第一行 · 下一步：第二行"_s;
        // The prefixes are taken off one after another, evidence, next step, then basis, and the
        // blank left after the first does not stop the second from matching.
        QTest::newRow("all three prefixes") << P::dispatched << u"关键证据： 下一步：依据：甲"_s << false << false
                                            << false << true << true << false << u"甲"_s;
    }
    void statusDetail()
    {
        AssistantStatusInputs in;
        in.planStatus = FETCHED(AISupervisorPlanStatus, plan);
        in.planSummary = FETCHED(QString, summary);
        in.chatStatus = u"等待提问"_s;
        in.statusText = u"就绪"_s;
        in.runtimeBusy = FETCHED(bool, busy);
        in.reviewPending = FETCHED(bool, review);
        in.reviewIsChapterCandidate = FETCHED(bool, chapterReview);
        in.connectionConfirmed = FETCHED(bool, confirmed);
        in.hasUsableKey = FETCHED(bool, key);
        in.conversationEmpty = FETCHED(bool, empty);
        in.runtimeStatusLine = u"运行中：AI 对话"_s;
        in.routingHintLine = u"AI 判定优先 · 预判：问 · 只聊天"_s;
        QCOMPARE(assistantStatusDetail(in), FETCHED(QString, detail));
    }

    void compaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << u" \n "_s << u"暂无"_s;
        // Removing the prefix leaves nothing, so the placeholder appears just as it does for blank
        // input.
        QTest::newRow("only a prefix") << u"依据："_s << u"暂无"_s;
        // Each prefix is tried once, in a fixed order. "下一步：" is tested while "依据：" still leads,
        // so it does not match; then "依据：" is removed and "下一步：甲" remains, with no second pass.
        QTest::newRow("out of order keeps the later") << u"依据：下一步：甲"_s << u"下一步：甲"_s;
        // A CR LF pair counts as one break; treating its two characters separately would put an
        // empty part between 乙 and 丙.
        QTest::newRow("line breaks") << u"甲\n乙\r\n丙"_s << u"甲 · 乙 · 丙"_s;
        QTest::newRow("evidence, then next step, then two lines") << u"关键证据：\n下一步：甲\n乙"_s << u"甲 · 乙"_s;
        QTest::newRow("an empty line stays a part") << u"甲\n\n乙"_s << u"甲 ·  · 乙"_s;
    }
    void compaction()
    {
        QFETCH(QString, text);
        QCOMPARE(compactStatusDetail(text), FETCHED(QString, line));
    }

    void detailsMenuEntries()
    {
        AssistantStatusInputs in;
        AssistantDetailFlags flags;
        QVERIFY(assistantDetailsMenuEntries(in, flags).isEmpty());
        in.planStatus = AISupervisorPlanStatus::idle;
        in.planTitle = u"旧标题"_s;
        // An old title is not enough: an idle plan offers no entry, even if a previous run left
        // its title behind.
        QVERIFY(assistantDetailsMenuEntries(in, flags).isEmpty());
        in.planStatus = AISupervisorPlanStatus::dispatched;
        flags.chapterWorkActive = flags.offerContextOverview = flags.hasRuntimeDiagnostics =
            flags.showConfigurationDiagnostics = true;
        // Marks two panels as already open. Their entries must read "收起", while the three others
        // keep "查看".
        flags.showChapterFlow = flags.showConfig = true;
        QStringList titles;
        for (const AssistantMenuEntry &entry : assistantDetailsMenuEntries(in, flags))
            titles << entry.title + u'/' + entry.systemImage;
        // Title and icon are joined with a slash so that one comparison checks wording, icon,
        // count and order of the menu together.
        QCOMPARE(titles, (QStringList{u"查看运行计划/slider.horizontal.3"_s, u"收起章节链路/checklist"_s,
                                      u"查看当前依据/checkmark.shield"_s, u"查看运行详情/terminal"_s,
                                      u"收起连接诊断/stethoscope"_s}));
    }

    void runtimeTitle_data()
    {
        QTest::addColumn<bool>("testing");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("title");
        // The rows peel off one condition at a time: testing beats running, running beats
        // recovery, and recovery beats the newest event. A blank event title leaves the bare
        // heading without a dangling separator.
        QTest::newRow("testing") << true << true << true << u"e"_s << u"运行详情 · 正在确认连接"_s;
        QTest::newRow("running") << false << true << true << u"e"_s << u"运行详情 · 运行中：AI 对话"_s;
        QTest::newRow("recovery") << false << false << true << u"e"_s << u"运行详情 · 安全恢复"_s;
        QTest::newRow("newest event") << false << false << false << u"回答完成"_s << u"运行详情 · 回答完成"_s;
        QTest::newRow("blank event") << false << false << false << u" "_s << u"运行详情"_s;
    }
    void runtimeTitle()
    {
        AssistantRuntimeTitleInputs in;
        in.testingConnection = FETCHED(bool, testing);
        in.requestRunning = FETCHED(bool, running);
        in.runtimeStatusLine = u"运行中：AI 对话"_s;
        in.needsSafeRecovery = FETCHED(bool, recovery);
        in.newestEventTitle = FETCHED(QString, event);
        QCOMPARE(assistantRuntimeDiagnosticsTitle(in), FETCHED(QString, title));
    }

    void tenEventsListFiveToTen()
    {
        QList<AIInteractionEvent> events;
        for (int i = 1; i <= 10; ++i) {
            AIInteractionEvent event;
            event.title = u"事件"_s + QString::number(i);
            // Gives the last event a kind of its own, so that the headline check below can tell it
            // from the running ones.
            event.kind = i == 10 ? AIInteractionEventKind::producedArtifact : AIInteractionEventKind::running;
            events.append(event);
        }
        const QList<AIInteractionEvent> shown = assistantRecentRunEvents(events);
        // Just the newest six are kept, in their original order: of 10 events, 10 − 6 = 4 are
        // dropped and the list starts at number 5.
        QCOMPARE(shown.size(), 6);
        QCOMPARE(shown.first().title, u"事件5"_s);
        QCOMPARE(shown.last().title, u"事件10"_s);
        // The headline uses the kind's identifier as it is, untranslated, followed by the title.
        QCOMPARE(assistantRunEventHeadline(shown.last()), u"producedArtifact · 事件10"_s);
        // Fewer than six events are returned in full, so the cut must not run below the start of
        // the list.
        QCOMPARE(assistantRecentRunEvents(events.mid(0, 2)).size(), 2);
        QCOMPARE(assistantRowValue(u" \n"_s), u"暂无"_s);
    }
};

// Starts the slots without a GUI application. Qt::KeyboardModifiers and the tint enum are plain
// values, so nothing here needs a window system.
QTEST_GUILESS_MAIN(TestAssistantPresentation)
#include "tst_assistant_presentation.moc"
