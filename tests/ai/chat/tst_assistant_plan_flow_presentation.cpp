/*
 * Checks with Qt Test the words, symbols, tints and list cuts that two assistant cards take from
 * plain helper functions, without building any widget. Where a slot has a partner ending in _data,
 * that partner fills a table first and QTest then runs the slot once per row. Inputs are small
 * structs or enum values, and results are compared with literal Chinese text, so a change of
 * wording in the helpers needs the same change here. The slots share no state, so they can run in
 * any order or singly.
 */
#include <QTest>

#include "ai/chat/AssistantPlanFlowPresentation.h"

using namespace Qt::StringLiterals;

// Gives the enums a metatype so that they can be column types in the data tables and be read back
// by QFETCH or QTEST.
Q_DECLARE_METATYPE(AISupervisorPlanStatus)
Q_DECLARE_METATYPE(AISupervisorContractStatus)
Q_DECLARE_METATYPE(AssistantTint)

namespace {

// Numbers from 1, so a stem with count 3 gives stem1, stem2, stem3. A count of 0 skips the loop
// and gives an empty list, which the "none" row of listLimits relies on.
QStringList numbered(const QString &stem, int count)
{
    QStringList items;
    for (int i = 1; i <= count; ++i)
        items.append(stem + QString::number(i));
    return items;
}

// Sets nothing but the title; the other fields keep what the default constructor gives them. The
// list has exactly count entries, in number order.
QList<AISupervisorContractCheck> checks(int count)
{
    QList<AISupervisorContractCheck> list;
    for (int i = 1; i <= count; ++i) {
        AISupervisorContractCheck check;
        check.title = u"检查"_s + QString::number(i);
        list.append(check);
    }
    return list;
}

// Reduces rows to their titles, so that one list comparison covers the number of rows, their order
// and their wording.
QStringList rowTitles(const QList<AssistantDetailRow> &rows)
{
    QStringList titles;
    for (const AssistantDetailRow &row : rows)
        titles.append(row.title);
    return titles;
}

} // namespace

// What the plan card and the chapter-flow card show, from plain inputs.
class TestAssistantPlanFlowPresentation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void planStatus_data()
    {
        QTest::addColumn<AISupervisorPlanStatus>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("word");
        QTest::addColumn<AssistantTint>("tint");
        QTest::newRow("idle") << AISupervisorPlanStatus::idle << u"circle"_s << u"待命"_s << AssistantTint::secondary;
        QTest::newRow("routing") << AISupervisorPlanStatus::routing << u"sparkles"_s << u"判断中"_s
                                 << AssistantTint::secondary;
        QTest::newRow("dispatched") << AISupervisorPlanStatus::dispatched << u"checkmark.circle"_s << u"已分派"_s
                                    << AssistantTint::accent;
        QTest::newRow("needs configuration") << AISupervisorPlanStatus::needsConfiguration << u"key"_s
                                             << u"需要配置"_s << AssistantTint::accent;
        QTest::newRow("blocked") << AISupervisorPlanStatus::blocked << u"exclamationmark.triangle"_s << u"已阻止"_s
                                 << AssistantTint::orange;
    }
    void planStatus()
    {
        QFETCH(AISupervisorPlanStatus, status);
        QFETCH(QString, symbol);
        QFETCH(QString, word);
        QFETCH(AssistantTint, tint);
        // Compares the whole struct at once. The parentheses around the braced value are needed
        // because the preprocessor would otherwise split the macro argument at its commas.
        QCOMPARE(assistantPlanStatusPresentation(status), (AssistantSymbolWord{symbol, word, tint}));
    }

    void contractCheck_data()
    {
        QTest::addColumn<AISupervisorContractStatus>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<AssistantTint>("tint");
        QTest::newRow("pass") << AISupervisorContractStatus::pass << u"checkmark.circle"_s << AssistantTint::accent;
        QTest::newRow("warning") << AISupervisorContractStatus::warning << u"exclamationmark.circle"_s
                                 << AssistantTint::orange;
        QTest::newRow("needs configuration") << AISupervisorContractStatus::needsConfiguration << u"key"_s
                                             << AssistantTint::accent;
        QTest::newRow("blocked") << AISupervisorContractStatus::blocked << u"xmark.octagon"_s << AssistantTint::red;
    }
    void contractCheck()
    {
        QFETCH(AISupervisorContractStatus, status);
        QFETCH(QString, symbol);
        QFETCH(AssistantTint, tint);
        // The look also carries a word, as the plan status does; it is not compared here, so this
        // slot pins symbol and tint alone.
        const AssistantSymbolWord look = assistantContractCheckPresentation(status);
        QCOMPARE(look.systemImage, symbol);
        QCOMPARE(look.tint, tint);
    }

    void chips()
    {
        AISupervisorActionPlan plan;
        plan.mode = AISupervisorMode::agent;
        plan.scope = AIChatScope::projectSettings;
        plan.actionName = u"generateChapterDraft"_s;
        // The chips come in a fixed order: mode, scope, action name. The first two get a Chinese
        // label and a translated value, while the action name passes through unchanged.
        QCOMPARE(assistantPlanChips(plan), (QStringList{u"模式 主管"_s, u"范围 大纲与设定"_s, u"generateChapterDraft"_s}));
        plan.mode = AISupervisorMode::plan;
        plan.scope = AIChatScope::none;
        // The plan is reused with its old action name, so mid(0, 2) keeps the comparison to the
        // two chips whose inputs changed.
        QCOMPARE(assistantPlanChips(plan).mid(0, 2), (QStringList{u"模式 规划"_s, u"范围 只聊天"_s}));
    }

    void summaryShown_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("shown");
        QTest::newRow("empty") << QString() << false;
        // Spaces, tabs and both kinds of line break count as blank, so a summary made of them is
        // hidden just like an empty one.
        QTest::newRow("blanks and line breaks") << u"  \n\t \r\n"_s << false;
        QTest::newRow("text with inner line breaks") << u"甲\n乙"_s << true;
    }
    void summaryShown()
    {
        QFETCH(QString, summary);
        QTEST(assistantPlanShowsSummary(summary), "shown");
    }

    void listLimits_data()
    {
        QTest::addColumn<int>("outputCount");
        QTest::addColumn<int>("checkCount");
        QTest::addColumn<QString>("outputs");
        QTest::addColumn<int>("shownChecks");
        QTest::newRow("none") << 0 << 0 << QString() << 0;
        QTest::newRow("one of each") << 1 << 1 << u"预期产物：产物1"_s << 1;
        // Outputs are cut to the first three and checks to the first four. With 4 and 6 as input,
        // output 4 and checks 5 and 6 drop out, and nothing in the line hints at the cut.
        QTest::newRow("four outputs, six checks") << 4 << 6 << u"预期产物：产物1 / 产物2 / 产物3"_s << 4;
        QTest::newRow("ten outputs, twenty checks") << 10 << 20 << u"预期产物：产物1 / 产物2 / 产物3"_s << 4;
    }
    void listLimits()
    {
        QFETCH(int, outputCount);
        QFETCH(int, checkCount);
        QTEST(assistantPlanExpectedOutputsLine(numbered(u"产物"_s, outputCount)), "outputs");
        const QList<AISupervisorContractCheck> all = checks(checkCount);
        const QList<AISupervisorContractCheck> shown = assistantPlanShownChecks(all);
        // QTEST looks up the column by the type of its first argument. The column holds int while
        // size() returns qsizetype, so the cast is required.
        QTEST(int(shown.size()), "shownChecks");
        // Matching position by position shows that the kept checks are the leading ones, in their
        // original order.
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(shown.at(i).id, all.at(i).id);
    }

    void flowBadgeAndSummary_data()
    {
        QTest::addColumn<bool>("candidate");
        QTest::addColumn<bool>("commit");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("summary");
        const QString candidate = u"正文候选待审，接受前不写入正文、Memory 或 Storygraph。"_s;
        // Both flags are set to fix the precedence: a waiting draft hides the open commit in badge
        // and summary alike.
        QTest::newRow("candidate and commit: the candidate wins") << true << true << u"待审"_s << candidate;
        QTest::newRow("candidate only") << true << false << u"待审"_s << candidate;
        QTest::newRow("open commit: its next step without the prefix")
            << false << true << u"待闭合"_s << u"确认定稿交接，让这一章有可追溯的章末状态和下一章约束。"_s;
        QTest::newRow("neither: the fixed chain") << false << false << u"受控"_s << kAssistantChapterFlowFixedChain;
    }
    void flowBadgeAndSummary()
    {
        AssistantChapterFlowInputs in;
        QFETCH(bool, candidate);
        QFETCH(bool, commit);
        in.chapterDraftCandidate = candidate;
        in.hasOpenCommit = commit;
        // Given in every row, even where no commit is open, so the other rows also show that the
        // hint is ignored there. The expected summary lacks its leading "下一步：".
        in.commitNextStepHint = u"下一步：确认定稿交接，让这一章有可追溯的章末状态和下一章约束。"_s;
        QTEST(assistantChapterFlowBadge(in), "badge");
        QTEST(assistantChapterFlowSummary(in), "summary");
    }

    void flowToggleTitle()
    {
        QCOMPARE(assistantChapterFlowToggleTitle(false), u"链路"_s);
        QCOMPARE(assistantChapterFlowToggleTitle(true), u"收起"_s);
    }

    void flowDetailRows_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::addColumn<QString>("detailLine");
        QTest::addColumn<QString>("nextStep");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("writeState");
        QTest::newRow("all four")
            << true << u"接受后写入第1章"_s << u"下一步：补细纲"_s
            << QStringList{u"写入状态"_s, u"目标与状态"_s, u"接受后闭环"_s, u"下一步"_s}
            << u"待审提案\n接受后写入第1章"_s;
        // Covers the optional parts together: no commit drops the third row, a blank next step
        // drops the fourth, and an empty detail line leaves no trailing line break after the write
        // status.
        QTest::newRow("an empty detail line is trimmed away")
            << false << QString() << u"  \n "_s << QStringList{u"写入状态"_s, u"目标与状态"_s} << u"待审提案"_s;
    }
    void flowDetailRows()
    {
        AssistantChapterFlowInputs in;
        QFETCH(bool, commit);
        in.hasOpenCommit = commit;
        in.commitNextStepHint = u"下一步：确认定稿交接。"_s;
        in.writeStatusLine = u"待审提案"_s;
        QFETCH(QString, detailLine);
        in.writeDetailLine = detailLine;
        // A blank note does not remove its row; the value becomes "暂无", which is checked below at
        // index 1 for both data rows.
        in.gateStatusNote = u"  \n"_s;
        QFETCH(QString, nextStep);
        in.nextStepHint = nextStep;
        const QList<AssistantDetailRow> rows = assistantChapterFlowDetailRows(in);
        // Has to come before the indexed checks. A mismatch returns from the slot, so a list that
        // is too short is reported here instead of being read past its end.
        QTEST(rowTitles(rows), "titles");
        QTEST(rows.at(0).value, "writeState");
        QCOMPARE(rows.at(1).value, u"暂无"_s);
        // Index 2 is the commit row just when a commit is open. Here the hint keeps its "下一步："
        // prefix, unlike in the summary text.
        if (commit)
            QCOMPARE(rows.at(2).value, u"下一步：确认定稿交接。"_s);
    }
};

// Runs the slots under a QCoreApplication, since no GUI is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAssistantPlanFlowPresentation)
#include "tst_assistant_plan_flow_presentation.moc"
