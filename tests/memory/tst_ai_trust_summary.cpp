/*
 * Checks the wording that aiTrustSummaryPresentation and its helpers build from plain input
 * structs, with no vault or pool task involved. The fixtures mark both ends of the range:
 * calmInputs has nothing pending, while everythingWaits, built on top of it, together with
 * memoryWaiting raises five attention items. The tests compare mostly whole strings, so a changed
 * separator, order or phrase in the summary fails here. The helpers for attention items, evidence
 * and compact lines are also called directly, where one rule can be seen without the rest.
 */
#include <QTest>

#include "app/TextUnits.h"
#include "memory/AITrustSummary.h"

using namespace Qt::StringLiterals;

namespace {

// The scope lines carry their 读取： and 写入： prefixes; nothingInForce expects the boundary to show
// just 当前章 and 候选.
AITrustSummaryInputs calmInputs()
{
    AITrustSummaryInputs inputs;
    inputs.writeState.label = u"只读回答"_s;
    inputs.writeState.statusLine = u"只读"_s;
    inputs.writeState.detailLine = u"没有待写入的内容"_s;
    inputs.readScopeLine = u"读取：当前章"_s;
    inputs.writeScopeLine = u"写入：候选"_s;
    return inputs;
}

// The evidence opens with a line break and holds two entries; attentionInOrder expects only
// 本书记忆：旧城, the first line with text.
MemoryTrustInspectorPresentation memoryWaiting()
{
    MemoryTrustInspectorPresentation memory;
    memory.statusLabel = u"待审"_s;
    memory.needsAttention = true;
    memory.evidence = u"\n本书记忆：旧城\n层级记忆：钟声"_s;
    memory.nextAction = u"先在提案差异中接受或拒绝 Memory Delta；未确认前它只能作为候选。"_s;
    memory.boundary = u"Memory 只读召回"_s;
    return memory;
}

// Every area in force and every one needing attention.
AITrustSummaryInputs everythingWaits()
{
    AITrustSummaryInputs inputs = calmInputs();
    inputs.writeState.label = u"待审提案"_s;
    inputs.writeState.needsAttention = true;
    inputs.chapterWorkActive = true;
    inputs.chapterDraftCandidatePending = true;
    inputs.storyBibleRelevant = true;
    inputs.pendingSettingExtractions = 2;
    inputs.memoryRelevant = true;
    inputs.manuscriptIntent = true;
    inputs.manuscriptBlocked = true;
    inputs.manuscriptStatusLabel = u"阻塞"_s;
    inputs.manuscriptIsolationLine = u"成书清单待生成"_s;
    return inputs;
}

} // namespace

// The "AI 当前依据" summary over its inputs and the memory inspector.
class TestAITrustSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingInForce()
    {
        const AITrustSummaryPresentation shown = aiTrustSummaryPresentation(calmInputs(), {});
        QCOMPARE(shown.headline, u"AI 当前依据：0 条可信边界已就绪"_s);
        QCOMPARE(shown.statusLabel, u"可信"_s);
        QVERIFY(!shown.needsAttention);
        QCOMPARE(shown.evidence, u"关键证据：暂无稳定上下文；AI 应先询问或只做只读说明。"_s);
        QCOMPARE(shown.nextAction, u"下一步：可以继续写当前章；AI 保持只读或候选制，作者接受前不改真源。"_s);
        QCOMPARE(shown.boundary, u"依据：暂无自动依据 · 只读回答 · Memory 按需召回 · 当前章 · 候选"_s);
        QCOMPARE(shown.detail.split(u'\n').last(), u"门禁：只读回答、待审提案、已接受写入三种状态保持分离。"_s);
    }

    void attentionInOrder()
    {
        const AITrustSummaryPresentation shown = aiTrustSummaryPresentation(everythingWaits(), memoryWaiting());
        // The order matters: the first entry is also the one the next action below names, and the
        // five entries match the count in the headline.
        QCOMPARE(aiTrustAttentionItems(everythingWaits(), memoryWaiting()),
                 (QStringList{u"待审提案"_s, u"章节候选待审"_s, u"Story Bible 候选 2"_s, u"Memory 待审"_s,
                              u"成书导出 阻塞"_s}));
        QCOMPARE(shown.headline, u"AI 当前依据：5 项需要注意"_s);
        QCOMPARE(shown.statusLabel, u"待审"_s);
        QVERIFY(shown.needsAttention);
        QCOMPARE(shown.nextAction,
                 u"下一步：先处理 待审提案；确认前 AI 输出不能进入正文、Story Bible、Memory 或章节顺序。"_s);
        QVERIFY(
            shown.boundary.startsWith(u"依据：章节候选 / Story Bible / Memory / 成书导出 · 待审提案 · Memory 待审 · "));
        // Four evidence items at most: the manuscript one is dropped.
        QCOMPARE(shown.evidence, u"关键证据：章节候选链路 · Story Bible 待建立 · 设定候选 2 · 本书记忆：旧城"_s);
    }

    // Each row expects the hint that takes over once the ones above it are settled, so the rows
    // read as the order of precedence.
    void nextActionPrecedence_data()
    {
        QTest::addColumn<int>("step"); // how much of everythingWaits() is settled
        QTest::addColumn<QString>("nextAction");
        QTest::newRow("write state")
            << 0 << u"下一步：先处理 待审提案；确认前 AI 输出不能进入正文、Story Bible、Memory 或章节顺序。"_s;
        QTest::newRow("chapter candidate")
            << 1 << u"下一步：在提案差异中审阅章节候选，接受后再补交接、Memory 和 Storygraph。"_s;
        QTest::newRow("chapter commit")
            << 2 << u"下一步：补齐章节接受后的交接、Memory Delta、Storygraph 投影和导出 readiness。"_s;
        QTest::newRow("Story Bible") << 3 << u"下一步：先确认或拒绝 Story Bible 候选；确认前它们不是 canon。"_s;
        QTest::newRow("memory") << 4 << u"下一步：先在提案差异中接受或拒绝 Memory Delta；未确认前它只能作为候选。"_s;
        QTest::newRow("manuscript attention") << 5 << u"下一步：先生成成书清单。"_s;
        QTest::newRow("manuscript blocked only") << 6 << u"下一步：先处理 成书导出 阻塞"_s;
    }
    void nextActionPrecedence()
    {
        QFETCH(int, step);
        AITrustSummaryInputs inputs = everythingWaits();
        MemoryTrustInspectorPresentation memory = memoryWaiting();
        inputs.manuscriptIsolationNote = u"先生成成书清单。"_s;
        // everythingWaits sets only the blocked flag. With this one set too, row 5 shows the
        // isolation note; when step 6 clears it, blocked alone still yields the general 先处理 成书导出
        // 阻塞.
        inputs.manuscriptNeedsAttention = true;
        // Steps add up: step 3 also applies 1 and 2, so a hint appears only when everything ahead
        // of it is settled.
        if (step >= 1)
            inputs.writeState.needsAttention = false;
        // The candidate turns into a committed chapter, but chapterWorkActive stays true until
        // step 3, which is what asks for the follow-up work.
        if (step >= 2) {
            inputs.chapterDraftCandidatePending = false;
            inputs.hasCurrentChapterCommit = true;
        }
        if (step >= 3)
            inputs.chapterWorkActive = false;
        if (step >= 4)
            inputs.pendingSettingExtractions = 0;
        if (step >= 5)
            memory.needsAttention = false;
        if (step >= 6)
            inputs.manuscriptNeedsAttention = false;
        QTEST(aiTrustSummaryPresentation(inputs, memory).nextAction, "nextAction");
    }

    void compactLines()
    {
        // After trimming and removal of the prefix 70 characters remain; they are cut to the last
        // 54 behind three dots. A text of 56 passes whole.
        const QString scope = QString(70, u'读');
        const QString compact = compactTrustLine(u"  读取："_s + scope + u"\n"_s, u"读取："_s);
        QCOMPARE(compact, u"..."_s + QString(54, u'读'));
        QCOMPARE(compactTrustLine(u"读取：当前章"_s, u"读取："_s), u"当前章"_s);
        // The text starts with 写 but not with the whole prefix, so nothing is stripped.
        QCOMPARE(compactTrustLine(QString(56, u'写'), u"写入："_s), QString(56, u'写'));
    }

    void evidenceOfAnOpenFile()
    {
        AITrustSummaryInputs inputs = calmInputs();
        // The path has 3 + 36 = 39 graphemes and keeps its last 32, so the folder is lost before
        // the end of the file name.
        inputs.openFileRelative = u"资料/"_s + QString(36, u'档');
        QCOMPARE(TextUnits::graphemeCount(inputs.openFileRelative), 39);
        QCOMPARE(aiTrustEvidenceLine(inputs, {}), u"关键证据：..."_s + QString(32, u'档'));
        inputs.openFileRelative = u"笔记.md"_s;
        QCOMPARE(aiTrustEvidenceLine(inputs, {}), u"关键证据：笔记.md"_s);
        // The open file is still set: a chapter label replaces it in the evidence.
        inputs.chapterDisplayLabel = u"第3章 · 雨夜"_s;
        QCOMPARE(aiTrustEvidenceLine(inputs, {}), u"关键证据：当前章 第3章 · 雨夜"_s);
    }

    void storyBibleLines()
    {
        AITrustSummaryInputs inputs = calmInputs();
        inputs.storyBibleRelevant = true;
        inputs.settingCount = 5;
        // A related count above zero wins over the five confirmed settings; at zero the line falls
        // back to the confirmed count.
        inputs.relatedSettingCount = 1;
        QCOMPARE(aiTrustEvidenceLine(inputs, {}), u"关键证据：Story Bible 关联 1"_s);
        inputs.relatedSettingCount = 0;
        QCOMPARE(aiTrustEvidenceLine(inputs, {}), u"关键证据：Story Bible 已确认 5"_s);
    }
};

QTEST_GUILESS_MAIN(TestAITrustSummary)
#include "tst_ai_trust_summary.moc"
