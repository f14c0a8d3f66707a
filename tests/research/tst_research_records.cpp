#include <QTest>

#include "research/ResearchRecords.h"

using namespace Qt::StringLiterals;

namespace {

ResearchItem fullCard()
{
    ResearchItem item;
    item.title = u"旧城志"_s;
    item.sourceType = ResearchSourceType::pdf;
    item.status = ResearchStatus::candidate;
    item.sourceURL = u"https://example.org/a"_s;
    item.originalRelativePath = u".norvelle/research/items/A/original.pdf"_s;
    item.extractedTextRelativePath = u".norvelle/research/items/A/extracted.txt"_s;
    item.tags = u"城；史"_s;
    item.relatedChapter = u"第1章"_s;
    item.relatedSettings = u"青石城"_s;
    item.suggestedSettingKind = NovelSettingKind::world;
    item.suggestedSettingReason = u"命中地点"_s;
    item.oneLineSummary = u"一句话"_s;
    item.aiSummary = u"AI 摘要"_s;
    item.userNotes = u"笔记"_s;
    ResearchEvidenceTrace trace;
    trace.sourceRoute = u"来源路线"_s;
    trace.extractionRoute = u"提取路线"_s;
    trace.retrievalRoute = u"检索路线"_s;
    trace.matchSignals = {u"信号一"_s, u"信号二"_s};
    trace.sourceRefs = {u"引用不在其中"_s};
    item.evidenceTrace = trace;
    return item;
}

} // namespace

// The research card's own behaviour beyond its JSON form.
class TestResearchRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchableTextHoldsTheSixteenPartsInOrder()
    {
        const QStringList lines = fullCard().searchableText().split(u'\n');
        const QStringList expected{u"旧城志"_s,   u"PDF"_s,     u"候选设定"_s, u"https://example.org/a"_s,
                                   u"城；史"_s,    u"第1章"_s,    u"青石城"_s,   u"地点/组织"_s,
                                   u"命中地点"_s,  u"一句话"_s,   u"AI 摘要"_s,  u"笔记"_s,
                                   u"来源路线"_s,  u"提取路线"_s, u"检索路线"_s, u"信号一"_s,
                                   u"信号二"_s};
        QCOMPARE(lines, expected);
    }

    void searchableTextLeavesOutPathsReferencesAndTheText()
    {
        const QString text = fullCard().searchableText();
        QVERIFY(!text.contains(u"original.pdf"_s));
        QVERIFY(!text.contains(u"extracted.txt"_s));
        QVERIFY(!text.contains(u"引用不在其中"_s));
    }

    void aBlankCardKeepsItsEmptyParts()
    {
        ResearchItem blank;
        const QStringList lines = blank.searchableText().split(u'\n');
        QCOMPARE(lines.size(), 16);
        QCOMPARE(lines.at(0), u"新资料"_s);
        QCOMPARE(lines.at(1), u"文本"_s);
        QCOMPARE(lines.at(2), u"待整理"_s);
        QCOMPARE(lines.at(7), QString()); // no suggested kind
        for (int part = 12; part < 16; ++part)
            QCOMPARE(lines.at(part), QString()); // no trace
    }
};

QTEST_GUILESS_MAIN(TestResearchRecords)
#include "tst_research_records.moc"
