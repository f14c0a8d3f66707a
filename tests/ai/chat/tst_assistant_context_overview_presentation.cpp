/*
 * Checks the functions that turn trust presentations into display texts, symbols, tints and rows,
 * without any widget. Most slots are table-driven: a _data function names the columns and fills
 * the rows, and the slot of the same name runs once per row, fetching inputs with QFETCH and
 * comparing with the column named in QTEST. Several tests start from a default-constructed
 * presentation, so its initial texts are part of what is pinned here.
 */
#include <QTest>

#include "ai/chat/AssistantContextOverviewPresentation.h"

using namespace Qt::StringLiterals;

// Lets the enum values be stored in the test tables, which keep their cells by meta type.
Q_DECLARE_METATYPE(AssistantTint)
Q_DECLARE_METATYPE(AssistantContextInspectorKind)

// What the context overview shows, from the trust presentations and the lines it is given.
class TestAssistantContextOverviewPresentation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The input is whatever a default-constructed presentation holds, so a changed default
        // text fails here too.
        QTest::newRow("initial next action") << AITrustSummaryPresentation{}.nextAction
                                             << u"继续写作；需要核对依据时展开刷新。"_s;
        QTest::newRow("initial evidence") << AITrustSummaryPresentation{}.evidence << u"待刷新。"_s;
        // Blanks around the text go, then the label 关键证据：, then the label 下一步： that has come to
        // the front; the two lines left, 甲 and 乙, are joined with a middle dot.
        QTest::newRow("evidence, then next step, then two lines")
            << u"  关键证据：\n下一步：甲\n乙 "_s << u"甲 · 乙"_s;
        // The order of the labels matters: here only the leading 依据： is dropped, although 下一步： is
        // dropped in the row above.
        QTest::newRow("basis before next step keeps the second") << u"依据：下一步：甲"_s << u"下一步：甲"_s;
        QTest::newRow("two line breaks") << u"甲\n乙\n丙"_s << u"甲 · 乙 · 丙"_s;
        // Text with nothing left after trimming becomes the placeholder 暂无 and never an empty
        // string.
        QTest::newRow("only blanks") << u" \n\t"_s << u"暂无"_s;
    }
    void displayValue()
    {
        QFETCH(QString, text);
        QTEST(assistantContextDisplayValue(text), "shown");
    }

    // The detail text is trimmed at its ends only: the label 下一步： and the inner line break
    // survive, where the display value would give 甲 · 乙.
    void detailTextKeepsItsLines()
    {
        QCOMPARE(assistantContextDetailText(u"\n 下一步：甲\n乙 \n"_s), u"下一步：甲\n乙"_s);
        QCOMPARE(assistantContextDetailText(u" \n "_s), u"暂无"_s);
    }

    void initialSummary()
    {
        const AITrustSummaryPresentation summary;
        QCOMPARE(assistantContextPanelTint(summary), AssistantTint::accent);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // argument.
        QCOMPARE(assistantContextSummaryLine(summary),
                 (AssistantContextSummaryLine{u"checkmark.circle"_s, AssistantTint::accent,
                                              u"继续写作；需要核对依据时展开刷新。"_s}));
        const QList<AssistantContextEvidenceRow> rows = assistantContextEvidenceRows(summary);
        // The size is checked first because QCOMPARE leaves the slot on failure, so the at() calls
        // below stay in range.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0), (AssistantContextEvidenceRow{u"quote.bubble"_s, u"依据"_s, u"待刷新。"_s}));
        // For the boundary row only title and symbol are pinned; its text is left open.
        QCOMPARE(rows.at(1).title, u"边界"_s);
        QCOMPARE(rows.at(1).systemImage, u"lock.shield"_s);
        QCOMPARE(rows.at(2), (AssistantContextEvidenceRow{u"arrow.forward.circle"_s, u"下一步"_s,
                                                          u"继续写作；需要核对依据时展开刷新。"_s}));
    }

    void summaryLine_data()
    {
        QTest::addColumn<QString>("nextAction");
        QTest::addColumn<QString>("evidence");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<AssistantTint>("tint");
        // The evidence stands in for a next action that is empty, and loses its label like any
        // display value: 关键证据：第1章 is shown as 第1章.
        QTest::newRow("empty next action shows the evidence")
            << QString() << u"关键证据：第1章"_s << false << u"第1章"_s << u"checkmark.circle"_s
            << AssistantTint::accent;
        // Emptiness is judged on the raw text, before trimming. Three blanks therefore do not fall
        // back to the evidence 第1章 but end as the placeholder.
        QTest::newRow("a next action of blanks is not empty")
            << u"   "_s << u"关键证据：第1章"_s << false << u"暂无"_s << u"checkmark.circle"_s << AssistantTint::accent;
        QTest::newRow("empty next action, blank evidence")
            << QString() << u" "_s << false << u"暂无"_s << u"checkmark.circle"_s << AssistantTint::accent;
        // Attention changes the symbol and the tint, while the text is still made the usual way,
        // from 下一步：核对 to 核对.
        QTest::newRow("attention turns the icon orange")
            << u"下一步：核对"_s << QString() << true << u"核对"_s << u"exclamationmark.triangle"_s
            << AssistantTint::orange;
    }
    void summaryLine()
    {
        AITrustSummaryPresentation summary;
        QFETCH(QString, nextAction);
        QFETCH(QString, evidence);
        QFETCH(bool, attention);
        summary.nextAction = nextAction;
        summary.evidence = evidence;
        summary.needsAttention = attention;
        const AssistantContextSummaryLine line = assistantContextSummaryLine(summary);
        QTEST(line.text, "text");
        QTEST(line.systemImage, "symbol");
        QTEST(line.tint, "tint");
        // The panel's tint depends on the attention flag alone in these rows, whichever text the
        // line shows.
        QCOMPARE(assistantContextPanelTint(summary), attention ? AssistantTint::orange : AssistantTint::accent);
    }

    void toggleTitle()
    {
        QCOMPARE(assistantContextToggleTitle(false), u"依据"_s);
        QCOMPARE(assistantContextToggleTitle(true), u"收起"_s);
    }

    // The expected lists fix the order as well as the choice: story bible, memory, manuscript,
    // with irrelevant ones left out and no gap kept.
    void inspectorsByRelevance_data()
    {
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("memory");
        QTest::addColumn<bool>("manuscript");
        QTest::addColumn<QList<AssistantContextInspectorKind>>("kinds");
        using K = AssistantContextInspectorKind;
        QTest::newRow("none") << false << false << false << QList<K>{};
        QTest::newRow("memory only") << false << true << false << QList<K>{K::memory};
        QTest::newRow("all three in order") << true << true << true << QList<K>{K::storyBible, K::memory, K::manuscript};
        QTest::newRow("settings and manuscript") << true << false << true << QList<K>{K::storyBible, K::manuscript};
    }
    void inspectorsByRelevance()
    {
        QFETCH(bool, settings);
        QFETCH(bool, memory);
        QFETCH(bool, manuscript);
        // The braces fill the relevance flags by position, so their order must match the struct's.
        QTEST(assistantContextInspectors({settings, memory, manuscript}), "kinds");
    }

    void manuscriptTint_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<AssistantTint>("tint");
        // The deciding row: with both flags set, blocked outranks attention and gives red.
        QTest::newRow("blocked and in need of attention") << true << true << AssistantTint::red;
        QTest::newRow("blocked") << true << false << AssistantTint::red;
        QTest::newRow("attention") << false << true << AssistantTint::orange;
        QTest::newRow("clear") << false << false << AssistantTint::accent;
    }
    void manuscriptTint()
    {
        QFETCH(bool, blocked);
        QFETCH(bool, attention);
        AssistantManuscriptDeliveryLines lines;
        lines.blocked = blocked;
        lines.needsAttention = attention;
        QTEST(assistantManuscriptInspector(lines).tint, "tint");
    }

    // The one flag drives three results: the tag, the tint and whether the second detail block,
    // 候选门禁, is there at all.
    void storyBibleInspector_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<AssistantTint>("tint");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("candidates pending") << true << u"候选"_s << AssistantTint::orange
                                            << QStringList{u"Codex 可信摘要"_s, u"候选门禁"_s};
        QTest::newRow("no candidates") << false << u"canon"_s << AssistantTint::accent
                                       << QStringList{u"Codex 可信摘要"_s};
    }
    void storyBibleInspector()
    {
        QFETCH(bool, pending);
        const AssistantContextInspector inspector =
            assistantStoryBibleInspector({u"Story Bible / Codex：2 条候选待确认"_s, u"甲\n乙"_s, u"门禁"_s, pending});
        QCOMPARE(inspector.identifier, u"ai.storyBibleCodexInspector"_s);
        QCOMPARE(inspector.title, u"Story Bible / Codex：2 条候选待确认"_s);
        QTEST(inspector.tag, "tag");
        QTEST(inspector.tint, "tint");
        QStringList blocks;
        for (const AssistantDetailRow &row : inspector.details)
            blocks.append(row.title);
        // A mismatch leaves the slot here, so at(0) below is reached only with at least one block
        // present.
        QTEST(blocks, "blocks");
        QCOMPARE(inspector.details.at(0).value, u"甲\n乙"_s);
    }

    void memoryInspectorReadsTheMemoryPresentation()
    {
        // Only three fields are set. The expected boundary, detail and evidence are read back from
        // this object, while the tag 待刷新 comes from its defaults.
        MemoryTrustInspectorPresentation memory;
        memory.sourceChain = u"\n来源链\n"_s;
        memory.nextAction = u"下一步：记住伏笔"_s;
        memory.needsAttention = true;
        const AssistantContextInspector inspector = assistantMemoryInspector(memory);
        QCOMPARE(inspector.identifier, u"ai.memoryTrustInspector"_s);
        QCOMPARE(inspector.tint, AssistantTint::orange);
        QCOMPARE(inspector.tag, u"待刷新"_s);
        // Body texts unchanged, detail blocks trimmed, no prefix dropped.
        QCOMPARE(inspector.bodies, (QList<AssistantInspectorBody>{{u"\n来源链\n"_s, true}, {memory.boundary, false}}));
        // The source chain loses its outer line breaks here though the body above keeps them, and
        // the next action keeps its label 下一步：, unlike in the summary line.
        QCOMPARE(inspector.details,
                 (QList<AssistantDetailRow>{{u"Memory 可信摘要"_s, memory.detail},
                                            {u"记忆来源链"_s, u"来源链"_s},
                                            {u"召回证据"_s, memory.evidence},
                                            {u"下一步"_s, u"下一步：记住伏笔"_s}}));
    }
};

QTEST_GUILESS_MAIN(TestAssistantContextOverviewPresentation)
#include "tst_assistant_context_overview_presentation.moc"
