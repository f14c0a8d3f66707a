/*
 * Checks the free functions that decide which parts of the assistant panel are shown, and those
 * that supply its scroll signature, column geometry, selection texts and scope repair. Most tests
 * come in pairs: a _data slot fills a table with inputs and expected results, and the slot of the
 * same name fetches one row and compares. The display inputs are plain structs that start from a
 * quiet or a blocked baseline and change a field or two, so a row shows what that change does. No
 * app model, vault or window is involved.
 */
#include <QTest>

#include "ai/chat/AssistantTakeoverPresentation.h"

using namespace Qt::StringLiterals;

// addColumn and QFETCH carry values through QMetaType, so the column types are declared to it
// here. The macro specializes a template and has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(AssistantTakeoverInputs)
Q_DECLARE_METATYPE(AssistantSectionFlags)
Q_DECLARE_METATYPE(AssistantColumnSpan)
Q_DECLARE_METATYPE(AIChatScope)
Q_DECLARE_METATYPE(std::optional<AIChatScope>)

namespace {

// The baseline with every field at its default. The tables rely on those defaults showing nothing
// at all: the first row of conditions_data would fail if one of them started to count as output.
AssistantTakeoverInputs quiet()
{
    return AssistantTakeoverInputs{};
}

// Blank input, idle runtime, no review and a plan blocked on the empty input.
AssistantTakeoverInputs blockedOnEmptyInput()
{
    AssistantTakeoverInputs in;
    in.planStatus = AISupervisorPlanStatus::blocked;
    in.planDisplayable = true;
    // Kept apart from planStatus because a plan can be blocked for other reasons; a row below
    // clears only this field and gets the status card back.
    in.emptyInputBlock = true;
    return in;
}

// Takes a pointer to member, so one helper can switch on whichever flag a row is about.
// flagsWith(&AssistantSectionFlags::config) leaves the other flags at their defaults, which ties
// the expected result to that flag alone.
AssistantSectionFlags flagsWith(bool AssistantSectionFlags::*flag)
{
    AssistantSectionFlags flags;
    flags.*flag = true;
    return flags;
}

// The scope has no default here because its label becomes part of the scroll signature, so the
// callers have to choose it.
AIChatMessage message(const QString &id, const QString &role, const QString &text, AIChatScope scope)
{
    AIChatMessage m;
    m.id = id;
    m.role = role;
    m.text = text;
    m.scope = scope;
    return m;
}

} // namespace

class TestAssistantTakeoverPresentation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conditions_data()
    {
        // Row values are streamed by position: two inputs first, then five expected results in the
        // order of these calls. A new column needs a value of the matching type at the same place
        // in each row.
        QTest::addColumn<AssistantTakeoverInputs>("in");
        QTest::addColumn<AssistantSectionFlags>("flags");
        QTest::addColumn<bool>("statusCard");
        QTest::addColumn<bool>("planCard");
        QTest::addColumn<bool>("flowCard");
        QTest::addColumn<bool>("contextOverview");
        QTest::addColumn<bool>("output");

        QTest::newRow("nothing to show: idle") << quiet() << AssistantSectionFlags{} << false << false << false
                                               << false << false;
        // The plan is displayable, which would normally bring the status card, but a block caused
        // only by sending nothing hides it and leaves no output.
        QTest::newRow("empty send blocked: no status card")
            << blockedOnEmptyInput() << AssistantSectionFlags{} << false << false << false << false << false;
        // Opening the connection diagnostics ends that exception, so the same inputs now show the
        // card and count as output.
        QTest::newRow("empty send blocked, connection diagnostics open")
            << blockedOnEmptyInput() << flagsWith(&AssistantSectionFlags::config) << true << false << false << false
            << true;
        {
            // The next three rows each break one condition of the empty-send case: the input is no
            // longer blank, the block has another reason, or the runtime is busy. Any one of them
            // is enough to bring the status card back.
            AssistantTakeoverInputs typed = blockedOnEmptyInput();
            typed.chatInput = u"下一章写什么"_s;
            QTest::newRow("blocked plan with typed input shows the card")
                << typed << AssistantSectionFlags{} << true << false << false << false << true;
            AssistantTakeoverInputs otherReason = blockedOnEmptyInput();
            otherReason.emptyInputBlock = false;
            QTest::newRow("blocked for another reason shows the card")
                << otherReason << AssistantSectionFlags{} << true << false << false << false << true;
            AssistantTakeoverInputs busy = blockedOnEmptyInput();
            busy.runtimeBusy = true;
            QTest::newRow("blocked while busy shows the card")
                << busy << AssistantSectionFlags{} << true << false << false << false << true;
        }
        // The flag only asks for the plan details; without a displayable plan there is nothing to
        // open.
        QTest::newRow("plan flag while the plan is idle: nothing")
            << quiet() << flagsWith(&AssistantSectionFlags::plan) << false << false << false << false << false;
        {
            // A displayable plan brings the status card by itself, while the details card also
            // needs the plan flag. The two rows differ only in that flag.
            AssistantTakeoverInputs plan;
            plan.planStatus = AISupervisorPlanStatus::dispatched;
            plan.planDisplayable = true;
            QTest::newRow("displayable plan, flag off") << plan << AssistantSectionFlags{} << true << false << false
                                                        << false << true;
            QTest::newRow("displayable plan, flag on") << plan << flagsWith(&AssistantSectionFlags::plan) << true
                                                       << true << false << false << true;
        }
        {
            // A chapter candidate during chapter work opens the flow with no flag set. The row
            // copies the struct when it is streamed, so changing candidate afterwards does not
            // disturb this row.
            AssistantTakeoverInputs candidate;
            candidate.chapterWorkActive = true;
            candidate.reviewPending = true;
            candidate.reviewIsChapterDraftSession = true;
            QTest::newRow("chapter work and a chapter candidate: flow without the flag")
                << candidate << AssistantSectionFlags{} << true << false << true << false << true;
            // Chapter work is a precondition for the flow that neither the candidate nor the flag
            // can replace. The status card stays because the review is still pending.
            candidate.chapterWorkActive = false;
            QTest::newRow("chapter candidate without chapter work: no flow even with the flag")
                << candidate << flagsWith(&AssistantSectionFlags::chapterFlow) << true << false << false << false
                << true;
            // reviewPending stays false here, so the flow depends on the review being a chapter
            // draft session and not on it still waiting for a decision.
            AssistantTakeoverInputs resolved;
            resolved.chapterWorkActive = true;
            resolved.reviewIsChapterDraftSession = true;
            QTest::newRow("resolved chapter candidate still shows the flow")
                << resolved << AssistantSectionFlags{} << true << false << true << false << true;
            // Without any candidate the flow appears only on request, through its flag.
            AssistantTakeoverInputs chapter;
            chapter.chapterWorkActive = true;
            QTest::newRow("chapter work, flow flag on") << chapter << flagsWith(&AssistantSectionFlags::chapterFlow)
                                                        << true << false << true << false << true;
            // The overview needs both the context flag and something that offers it. Chapter work,
            // pending setting extractions and a delivery intent each offer it on their own, as
            // this row and the two in the later block show.
            QTest::newRow("chapter work offers the context overview")
                << chapter << flagsWith(&AssistantSectionFlags::context) << true << false << false << true << true;
        }
        QTest::newRow("context flag while nothing offers it")
            << quiet() << flagsWith(&AssistantSectionFlags::context) << false << false << false << false << false;
        {
            // No status card appears here, yet output is true: the overview alone is enough to
            // count as output.
            AssistantTakeoverInputs settings;
            settings.hasPendingSettingExtractions = true;
            QTest::newRow("pending setting extractions offer the overview")
                << settings << flagsWith(&AssistantSectionFlags::context) << false << false << false << true << true;
            AssistantTakeoverInputs delivery;
            delivery.manuscriptDeliveryIntent = true;
            QTest::newRow("delivery intent offers the overview")
                << delivery << flagsWith(&AssistantSectionFlags::context) << false << false << false << true << true;
        }
        // Output can be true while all four sections are off, so it must not be reduced to a
        // simple OR of the other columns. Run details do this here and visible messages do it
        // below.
        QTest::newRow("run details alone are output") << quiet() << flagsWith(&AssistantSectionFlags::runtime)
                                                      << false << false << false << false << true;
        {
            AssistantTakeoverInputs messages;
            messages.hasVisibleMessages = true;
            QTest::newRow("messages alone") << messages << AssistantSectionFlags{} << false << false << false
                                            << false << true;
            // Any pending review brings the status card, but one that is not a chapter draft
            // session leaves the candidate flow closed.
            AssistantTakeoverInputs pending;
            pending.reviewPending = true;
            QTest::newRow("a pending review brings the status card")
                << pending << AssistantSectionFlags{} << true << false << false << false << true;
        }
    }

    void conditions()
    {
        QFETCH(AssistantTakeoverInputs, in);
        QFETCH(AssistantSectionFlags, flags);
        QFETCH(bool, statusCard);
        QFETCH(bool, planCard);
        QFETCH(bool, flowCard);
        QFETCH(bool, contextOverview);
        QFETCH(bool, output);
        // The five functions are asked about the same pair of inputs, so a row fixes a whole panel
        // state and not a single answer. QCOMPARE leaves the slot on the first mismatch, so later
        // columns of a failing row go unchecked.
        QCOMPARE(shouldShowAssistantStatusCard(in, flags), statusCard);
        QCOMPARE(shouldShowAssistantPlanDetails(in, flags), planCard);
        QCOMPARE(shouldShowChapterDraftCandidateFlow(in, flags), flowCard);
        QCOMPARE(shouldShowAssistantContextOverview(in, flags), contextOverview);
        QCOMPARE(hasAssistantOutput(in, flags), output);
    }

    void idleAfterEmptySend_data()
    {
        QTest::addColumn<AssistantTakeoverInputs>("in");
        QTest::addColumn<bool>("configOpen");
        QTest::addColumn<bool>("idle");
        QTest::newRow("blocked on the empty input") << blockedOnEmptyInput() << false << true;
        QTest::newRow("connection diagnostics open") << blockedOnEmptyInput() << true << false;
        AssistantTakeoverInputs spaces = blockedOnEmptyInput();
        // Includes U+3000, the ideographic space typed with Chinese input methods, so the blank
        // test has to recognise Unicode whitespace and not just ASCII.
        spaces.chatInput = u" \n\u3000"_s;
        QTest::newRow("input of blanks counts as empty") << spaces << false << true;
        // A review waiting for a decision is something to show, so the panel is not idle even
        // though the send was empty.
        AssistantTakeoverInputs pending = blockedOnEmptyInput();
        pending.reviewPending = true;
        QTest::newRow("a pending review") << pending << false << false;
        AssistantTakeoverInputs failed = blockedOnEmptyInput();
        // emptyInputBlock is still true, so the expected false shows that the function checks the
        // plan status as well as the reason.
        failed.planStatus = AISupervisorPlanStatus::needsConfiguration;
        QTest::newRow("a plan waiting for configuration is not the empty-send block") << failed << false << false;
    }

    void idleAfterEmptySend()
    {
        QFETCH(AssistantTakeoverInputs, in);
        QFETCH(bool, configOpen);
        QFETCH(bool, idle);
        // Only config varies in this table; the other flags stay at their defaults and no row says
        // how they would affect the result.
        AssistantSectionFlags flags;
        flags.config = configOpen;
        QCOMPARE(isAssistantIdleAfterEmptySend(in, flags), idle);
    }

    void runDetailTerms()
    {
        AssistantTakeoverInputs in;
        QVERIFY(!hasAssistantRuntimeDiagnostics(in));
        QVERIFY(!shouldShowAssistantConfigurationDiagnostics(in));
        // Walks over pointers to members and sets one field on a fresh struct each time, so each
        // term has to be sufficient without help from the others.
        for (bool AssistantTakeoverInputs::*term :
             {&AssistantTakeoverInputs::testingConnection, &AssistantTakeoverInputs::requestRunning,
              &AssistantTakeoverInputs::hasRecentEvents, &AssistantTakeoverInputs::needsSafeRecovery,
              &AssistantTakeoverInputs::hasLatestWorkflowRun}) {
            AssistantTakeoverInputs one;
            one.*term = true;
            QVERIFY(hasAssistantRuntimeDiagnostics(one));
            // These five count as run details but must not open the configuration diagnostics.
            QVERIFY(!shouldShowAssistantConfigurationDiagnostics(one));
        }
        // A connection test result and a provider report belong to both groups, so both functions
        // must return true for either one.
        for (bool AssistantTakeoverInputs::*term :
             {&AssistantTakeoverInputs::hasConnectionTestResult, &AssistantTakeoverInputs::hasProviderReport}) {
            AssistantTakeoverInputs one;
            one.*term = true;
            QVERIFY(hasAssistantRuntimeDiagnostics(one));
            QVERIFY(shouldShowAssistantConfigurationDiagnostics(one));
        }
    }

    void visibleMessages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("firstShown");
        QTest::addColumn<int>("shown");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("three") << 3 << 0 << 3;
        QTest::newRow("exactly ten") << 10 << 0 << 10;
        // The last ten are kept: 12 - 10 = 2 is the first index shown. The row name counts from
        // one, hence messages 3 to 12.
        QTest::newRow("twelve show 3 to 12") << 12 << 2 << 10;
        QTest::newRow("the cap of 200") << 200 << 190 << 10;
    }

    void visibleMessages()
    {
        QFETCH(int, count);
        QFETCH(int, firstShown);
        QFETCH(int, shown);
        QList<AIChatMessage> messages;
        // Each id is the message's own index, so comparing ids later proves both where the slice
        // starts and that the order is kept.
        for (int i = 0; i < count; ++i)
            messages.append(message(QString::number(i), i % 2 ? u"assistant"_s : u"user"_s, u"第%1条"_s.arg(i),
                                    AIChatScope::currentChapter));
        const QList<AIChatMessage> visible = visibleCopilotMessages(messages);
        // Compared before the loop because a mismatch returns here, which keeps at(i) below from
        // running past the end of a shorter list.
        QCOMPARE(visible.size(), shown);
        for (int i = 0; i < shown; ++i)
            QCOMPARE(visible.at(i).id, QString::number(firstShown + i));
    }

    void scrollSignature_data()
    {
        QTest::addColumn<bool>("hasMessage");
        QTest::addColumn<bool>("plan");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("signature");
        // The fields are id, role, scope label, text length, plan and pending review. The answer
        // built in the test has five characters, hence the 5. Without a message the first four
        // fields collapse into the single word "empty".
        QTest::newRow("a message") << true << false << true << u"m1|assistant|当前选区|5|false|true"_s;
        QTest::newRow("a message and a plan") << true << true << false << u"m1|assistant|当前选区|5|true|false"_s;
        QTest::newRow("no message") << false << true << false << u"empty|true|false"_s;
        QTest::newRow("no message, review pending") << false << false << true << u"empty|false|true"_s;
    }

    void scrollSignature()
    {
        QFETCH(bool, hasMessage);
        QFETCH(bool, plan);
        QFETCH(bool, pending);
        QFETCH(QString, signature);
        const AIChatMessage last = message(u"m1"_s, u"assistant"_s, u"答案甲乙丙"_s, AIChatScope::currentSelection);
        QCOMPARE(assistantOutputScrollSignature(hasMessage ? &last : nullptr, plan, pending), signature);
    }

    // What pulls the output to its end changes the signature; the text itself does not count.
    void scrollSignatureFollowsNewOutput()
    {
        const AIChatMessage answer = message(u"a"_s, u"assistant"_s, u"开头"_s, AIChatScope::currentChapter);
        const QString before = assistantOutputScrollSignature(&answer, false, false);
        // The text grows from two characters to five, so the length field changes and a streamed
        // answer keeps altering the signature.
        AIChatMessage grown = answer;
        grown.text += u"，继续"_s;
        QVERIFY(assistantOutputScrollSignature(&grown, false, false) != before);
        AIChatMessage rescoped = answer;
        rescoped.scope = AIChatScope::none;
        QVERIFY(assistantOutputScrollSignature(&rescoped, false, false) != before);
        AIChatMessage sameLength = answer;
        // Different words, but again two characters, so the signature must stay equal. Adding the
        // text itself to the signature would break this check.
        sameLength.text = u"结尾"_s;
        QCOMPARE(assistantOutputScrollSignature(&sameLength, false, false), before);
        QVERIFY(assistantOutputScrollSignature(&answer, false, true) != before);
        QVERIFY(assistantOutputScrollSignature(&answer, true, false) != before);
    }

    void centredColumn_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<AssistantColumnSpan>("span");
        // The column is at most 720 wide and keeps 10 free on each side. At 1000 the cap applies
        // and x is (1000 - 720) / 2 = 140; at 400 the width is 400 - 20 = 380 and x is 10.
        QTest::newRow("1000 wide: 720 centred") << 1000 << AssistantColumnSpan{140, 720};
        QTest::newRow("400 wide: full width less the insets") << 400 << AssistantColumnSpan{10, 380};
        QTest::newRow("320 wide") << 320 << AssistantColumnSpan{10, 300};
        QTest::newRow("exactly 720 and the insets") << 740 << AssistantColumnSpan{10, 720};
        // 12 - 20 would be negative, so the width stops at zero. x stays at the inset of 10 and is
        // not recomputed from the centre.
        QTest::newRow("narrower than the insets") << 12 << AssistantColumnSpan{10, 0};
    }

    void centredColumn()
    {
        QFETCH(int, available);
        QFETCH(AssistantColumnSpan, span);
        const AssistantColumnSpan got = assistantCenteredColumn(available);
        QCOMPARE(got.x, span.x);
        QCOMPARE(got.width, span.width);
    }

    void clearances()
    {
        // The true variants add 58 in both functions (168 to 226, 180 to 238), and the idle
        // padding stays 12 above the output clearance. Changing one number alone breaks that
        // relation.
        QCOMPARE(assistantOutputBottomClearance(false), 168);
        QCOMPARE(assistantOutputBottomClearance(true), 226);
        QCOMPARE(assistantIdleBottomPadding(false), 180);
        QCOMPARE(assistantIdleBottomPadding(true), 238);
    }

    void selectionTitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        const QString forty = u"01_正文卷/"_s + QString(33, u'章'); // 40 characters
        // 42 is the longest title left whole. One character more and only the last 40 remain
        // behind three dots, so the end of the path, with the file name, is what survives.
        QTest::newRow("42 characters stay whole") << u"ab"_s + forty << u"ab"_s + forty;
        QTest::newRow("43 characters keep the last 40") << u"abc"_s + forty << u"..."_s + forty;
        QTest::newRow("short") << u"第1章.md"_s << u"第1章.md"_s;
        // The emoji takes two UTF-16 units, so QString::size() gives 43 and a limit based on it
        // would shorten this title wrongly.
        const QString emoji = QString(41, u'字') + u"😀"_s; // 42 characters, 43 UTF-16 units
        QTest::newRow("counted in characters, not units") << emoji << emoji;
    }

    void selectionTitle()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(assistantSelectionTitle(path), title);
    }

    void selectionTexts()
    {
        const QString path = u"01_正文卷/第3章_很长很长很长很长很长很长很长很长很长很长很长的标题.md"_s;
        // The detail line carries only the line range and character count, while the help and the
        // accessible name below spell out the whole path, not the shortened title.
        QCOMPARE(assistantSelectionDetail(u"L12-L18"_s, 240), u"选区 · L12-L18 · 240 字"_s);
        QCOMPARE(assistantSelectionHelp(path, u"L12-L18"_s),
                 u"AI 当前选区上下文："_s + path + u":L12-L18。直接在输入框输入要求；写入仍需提案差异确认。"_s);
        QCOMPARE(assistantSelectionAccessibleName(path, u"L12-L18"_s, 240),
                 u"AI 当前选区 "_s + path + u":L12-L18，240 字"_s);
    }

    void scopeRepair_data()
    {
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("chapter");
        QTest::addColumn<std::optional<AIChatScope>>("repaired");
        // An empty optional means that the scope is left alone; a value is the scope to switch to.
        const std::optional<AIChatScope> stays;
        const std::optional<AIChatScope> chapter = AIChatScope::currentChapter;
        // Repair happens when the scope has lost what it refers to and a chapter is available to
        // fall back on.
        QTest::newRow("picked files scope without files") << AIChatScope::selectedItems << false << false << true
                                                          << chapter;
        QTest::newRow("picked files scope with files") << AIChatScope::selectedItems << true << false << true
                                                       << stays;
        // With no chapter there is nothing to fall back on, so the scope stays even though its
        // files are gone.
        QTest::newRow("picked files scope, no chapter") << AIChatScope::selectedItems << false << false << false
                                                        << stays;
        QTest::newRow("selection scope without a selection") << AIChatScope::currentSelection << false << false
                                                             << true << chapter;
        QTest::newRow("selection scope with a selection") << AIChatScope::currentSelection << false << true << true
                                                          << stays;
        QTest::newRow("selection scope, no chapter") << AIChatScope::currentSelection << false << false << false
                                                     << stays;
        // The last two rows use the same availability that triggers a repair above, which shows
        // that only the picked-files and selection scopes are ever changed in this table.
        QTest::newRow("chat only is never changed") << AIChatScope::none << false << false << true << stays;
        QTest::newRow("settings scope is never changed") << AIChatScope::projectSettings << false << false << true
                                                         << stays;
    }

    void scopeRepair()
    {
        QFETCH(AIChatScope, scope);
        QFETCH(bool, picked);
        QFETCH(bool, selection);
        QFETCH(bool, chapter);
        QFETCH(std::optional<AIChatScope>, repaired);
        QCOMPARE(assistantScopeRepairedOnAppear(scope, picked, selection, chapter), repaired);
    }
};

// Creates a QCoreApplication only, so tests added here cannot use widgets or other GUI classes.
// The class with Q_OBJECT lives in this source file, so the moc output has to be included after
// it.
QTEST_GUILESS_MAIN(TestAssistantTakeoverPresentation)
#include "tst_assistant_takeover_presentation.moc"
