/*
 * Checks how a research card is linked to items of the Story Bible and how a kind is suggested for
 * archiving it. The first tests take the steps one by one: the hits an item gets in a text, the
 * search in a long text, the points for signal keywords and the choice between equal scores. The
 * later ones call linkResearchToStoryBible() and read the result from the card's tags, related
 * fields, suggestion and notes. Together they also fix what a repeated, blank or source-only link
 * does to a card.
 */
#include <QTest>

#include "research/ResearchStoryBibleLinking.h"
#include "settings/NovelSettingRecords.h"

using namespace Qt::StringLiterals;

namespace {

NovelSettingItem setting(NovelSettingKind kind, const QString &title)
{
    NovelSettingItem item = blankNovelSettingItem(kind);
    item.title = title;
    return item;
}

// The line and weight of the only hit, or "" and 0 without one.
std::pair<QString, int> onlyHit(const NovelSettingItem &item, const QString &text)
{
    // With a single item, the first note line and the score of its kind can belong to nothing
    // else.
    const ResearchStoryBibleHits hits = researchStoryBibleHits({item}, ResearchHaystack(text));
    if (hits.noteLines.isEmpty())
        return {QString(), 0};
    return {hits.noteLines.constFirst(), hits.scores.value(item.kind)};
}

// A card whose own fields hold no signal keyword.
ResearchItem quietCard()
{
    ResearchItem card;
    // The card's own fields count towards a suggestion too, so a keyword in this title would
    // disturb the tests that expect none.
    card.title = u"摘录"_s;
    return card;
}

} // namespace

// Linking a research card to the Story Bible and the archive suggestion.
class TestResearchStoryBibleLinking : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hitRules_data()
    {
        QTest::addColumn<NovelSettingItem>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("weight");

        // The padding must not reach the note line, which shows the trimmed title.
        NovelSettingItem hero = setting(NovelSettingKind::characters, u" 林舟 "_s);
        hero.aliases = {u"阿舟"_s};
        QTest::newRow("an alias") << hero << u"那天阿舟进了城"_s << u"林舟 · 人物 · 命中词：阿舟"_s << 7;
        // The text holds both the title and the alias. The title is the word shown, and the weight
        // stays 7 instead of adding up.
        QTest::newRow("the title first") << hero << u"林舟，也叫阿舟"_s << u"林舟 · 人物 · 命中词：林舟"_s << 7;
        // Without a title there is no hit, although the alias is in the text.
        NovelSettingItem nameless = setting(NovelSettingKind::characters, u"  "_s);
        nameless.aliases = {u"阿舟"_s};
        QTest::newRow("a blank title with an alias") << nameless << u"阿舟"_s << QString() << 0;

        // A relationship needs two signs in the text: both ends weigh 10, one end with the title
        // weighs 7, and one end alone is no hit. The second end is padded and still matches. The
        // note line names no matched word.
        NovelSettingItem pair = setting(NovelSettingKind::relationships, u"师徒之约"_s);
        pair.fromCharacter = u"林舟"_s;
        pair.toCharacter = u" 沈青 "_s;
        QTest::newRow("both ends") << pair << u"林舟与沈青"_s << u"师徒之约 · 关系"_s << 10;
        QTest::newRow("one end and the title") << pair << u"林舟的师徒之约"_s << u"师徒之约 · 关系"_s << 7;
        QTest::newRow("one end alone") << pair << u"林舟独行"_s << QString() << 0;

        NovelSettingItem hook = setting(NovelSettingKind::foreshadows, u"铜铃"_s);
        // The seed has 40 characters and the text contains all of them, while the note shows the
        // first 24, two runs of ten and four more.
        hook.seedText = u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"_s;
        QTest::newRow("a long seed shows 24") << hook << u"序章：" + hook.seedText + u"。"_s
                                              << u"铜铃 · 钩子 · 命中词：一二三四五六七八九十一二三四五六七八九十一二三四"_s
                                              << 8;
        NovelSettingItem arc = setting(NovelSettingKind::subArcs, u"寻剑"_s);
        arc.participants = {u"沈青"_s};
        QTest::newRow("a participant of an arc") << arc << u"沈青出发"_s << u"寻剑 · 剧情线 · 命中词：沈青"_s << 7;
        NovelSettingItem event = setting(NovelSettingKind::timeline, u"大水"_s);
        // The match ignores case, and the note keeps the item's spelling, "Anna", not the "ANNA"
        // of the text.
        event.participants = {u"Anna"_s};
        QTest::newRow("a participant of an event, any case")
            << event << u"ANNA was there"_s << u"大水 · 时间事件 · 命中词：Anna"_s << 8;
        NovelSettingItem city = setting(NovelSettingKind::world, u"青石城"_s);
        city.affectedCharacters = {u"林舟"_s};
        QTest::newRow("an affected character") << city << u"林舟"_s << u"青石城 · 世界规则 · 命中词：林舟"_s << 8;
    }
    void hitRules()
    {
        QFETCH(NovelSettingItem, item);
        QFETCH(QString, text);
        const auto [line, weight] = onlyHit(item, text);
        QTEST(line, "line");
        QTEST(weight, "weight");
    }

    void aLongTextIsSearchedLikeAShortOne()
    {
        // Past the length where the pair filter starts: a word at the very
        // end, one with a pair the text lacks, and one in another case.
        QString text(5000, u'文');
        text += u"林舟 Alpha"_s;
        const ResearchHaystack haystack(text);
        QVERIFY(haystack.contains(u"林舟"_s));
        QVERIFY(haystack.contains(u"alpha"_s));
        QVERIFY(haystack.contains(u"文文文"_s));
        // Both characters occur in the text, but not in this order, so finding them separately is
        // not enough.
        QVERIFY(!haystack.contains(u"舟林"_s));
        // QString::contains() would find an empty string in any text. The haystack must not, or an
        // empty word would count as a hit.
        QVERIFY(!haystack.contains(QString()));
    }

    void sevenKeywordHitsGiveTwelvePointsAndListFour()
    {
        ResearchSuggestionScores scores;
        ResearchSuggestionReasons reasons;
        // The signals are taken by position in these tests, so a change of their order has to be
        // followed here. The check of the kind catches that for this one.
        const ResearchKeywordSignal &foreshadows = researchSignalKeywords().at(4);
        QCOMPARE(foreshadows.kind, NovelSettingKind::foreshadows);
        applyResearchKeywordSignal(foreshadows, ResearchHaystack(u"伏笔 线索 暗示 悬念 钩子 回收 谜题"_s), scores,
                                   reasons);
        // A single hit gives 3 points, as the two cases below show. Seven hits would make 21 at
        // that rate but give 12. The reason names the first four words and leaves out the other
        // three.
        QCOMPARE(scores.value(NovelSettingKind::foreshadows), 12);
        QCOMPARE(reasons.value(NovelSettingKind::foreshadows), QStringList{u"伏笔信号：伏笔、线索、暗示、悬念"_s});
        applyResearchKeywordSignal(researchSignalKeywords().at(2), ResearchHaystack(u"城市"_s), scores, reasons);
        QCOMPARE(scores.value(NovelSettingKind::world), 3);
        // The capital letter shows that keywords match in any case.
        applyResearchKeywordSignal(researchSignalKeywords().at(0), ResearchHaystack(u"Trust"_s), scores, reasons);
        QCOMPARE(scores.value(NovelSettingKind::relationships), 3);
    }

    void equalScoresGoByPriority_data()
    {
        QTest::addColumn<NovelSettingKind>("first");
        QTest::addColumn<NovelSettingKind>("second");
        // The kinds stand from the strongest to the weakest. Each row pairs two neighbours, so
        // seven kinds make six rows.
        const QList<NovelSettingKind> order{NovelSettingKind::relationships, NovelSettingKind::timeline,
                                            NovelSettingKind::world,         NovelSettingKind::characters,
                                            NovelSettingKind::foreshadows,   NovelSettingKind::mainArcs,
                                            NovelSettingKind::subArcs};
        for (qsizetype i = 0; i + 1 < order.size(); ++i)
            QTest::addRow("%s over %s", qPrintable(rawValue(order[i])), qPrintable(rawValue(order[i + 1])))
                << order[i] << order[i + 1];
    }
    void equalScoresGoByPriority()
    {
        QFETCH(NovelSettingKind, first);
        QFETCH(NovelSettingKind, second);
        const auto suggestion =
            researchSettingSuggestion(quietCard(), u"平常的一天"_s, std::nullopt, {{second, 8}, {first, 8}});
        QVERIFY(suggestion);
        QCOMPARE(suggestion->kind, first);
        QCOMPARE(suggestion->reason, u"命中现有"_s + rawValue(first) + u"设定"_s);
    }

    void theWebRuleAndNoSuggestion_data()
    {
        QTest::addColumn<ResearchSourceType>("type");
        QTest::addColumn<bool>("suggested");
        // With no hit and no keyword, a web source is still suggested for the world kind. A pasted
        // text gets no suggestion.
        QTest::newRow("a web page") << ResearchSourceType::webpage << true;
        QTest::newRow("a web search") << ResearchSourceType::webSearch << true;
        QTest::newRow("a pasted text") << ResearchSourceType::text << false;
    }
    void theWebRuleAndNoSuggestion()
    {
        QFETCH(ResearchSourceType, type);
        QFETCH(bool, suggested);
        ResearchItem card = quietCard();
        card.sourceType = type;
        // An old suggestion is set on purpose: linking must replace it or, when nothing is
        // suggested, clear it.
        card.suggestedSettingKind = NovelSettingKind::mainArcs;
        card.suggestedSettingReason = u"旧建议"_s;
        linkResearchToStoryBible({}, card, u"平常的一天"_s, std::nullopt);
        if (suggested) {
            QCOMPARE(card.suggestedSettingKind, std::optional(NovelSettingKind::world));
            QCOMPARE(card.suggestedSettingReason, u"网页资料更适合先沉淀为可核对背景"_s);
            QCOMPARE(card.userNotes, u"自动关联：\n- 建议归档：地点/组织（网页资料更适合先沉淀为可核对背景）"_s);
        } else {
            QVERIFY(!card.suggestedSettingKind);
            QCOMPARE(card.suggestedSettingReason, QString());
            QCOMPARE(card.userNotes, QString()); // no hit, no suggestion, no source: no block
        }
    }

    void aBlankTextLeavesTheCardAsItIs()
    {
        ResearchItem card = quietCard();
        card.suggestedSettingKind = NovelSettingKind::world;
        card.suggestedSettingReason = u"旧建议"_s;
        card.userNotes = u"笔记"_s;
        const ResearchItem before = card;
        NovelSettingItem hero = setting(NovelSettingKind::characters, u"林舟"_s);
        // U+3000 is the ideographic space and counts as blank. The item and the source would both
        // add something for a real text, but here even the old suggestion stays, unlike in the
        // test above, where a text without hits clears it.
        linkResearchToStoryBible({hero}, card, u" \n\u3000\n "_s, u"来源"_s);
        QCOMPARE(card, before);
    }

    void aSourceAloneGivesItsLine()
    {
        ResearchItem card = quietCard();
        card.userNotes = u"  我的笔记 \n"_s;
        // An empty source still gets its line, while std::nullopt gives none. The user's notes are
        // trimmed and kept in front, with a blank line before the block.
        linkResearchToStoryBible({}, card, u"平常的一天"_s, QString());
        QCOMPARE(card.userNotes, u"我的笔记\n\n自动关联：\n- 关联来源："_s);
    }

    void linkingTwiceAddsNoDuplicates()
    {
        NovelSettingItem hero = setting(NovelSettingKind::characters, u"林舟"_s);
        hero.startChapter = u"第1章"_s;
        // A blank end chapter must add nothing to the card's chapters. The start chapter is shared
        // with the city below, so it has to appear once.
        hero.endChapter = u" "_s;
        NovelSettingItem city = setting(NovelSettingKind::world, u"青石城"_s);
        city.startChapter = u"第1章"_s;
        city.endChapter = u"第3章"_s;
        // This title is not in the text, so the item must leave no mark on the card.
        NovelSettingItem unrelated = setting(NovelSettingKind::mainArcs, u"远征"_s);
        ResearchItem card = quietCard();
        // The tag the card already has stays in front of the kinds that linking adds.
        card.tags = u"搜索入库"_s;
        const QString text = u"林舟回到青石城。"_s;
        linkResearchToStoryBible({hero, city, unrelated}, card, text, u"摘录"_s);
        QCOMPARE(card.tags, u"搜索入库；人物；地点/组织"_s);
        QCOMPARE(card.relatedSettings, u"林舟；青石城"_s);
        QCOMPARE(card.relatedChapter, u"第1章；第3章"_s);
        // Characters and world are both hit, and world stands higher in the priority order, so it
        // would win even on equal scores.
        QCOMPARE(card.suggestedSettingKind, std::optional(NovelSettingKind::world));
        QCOMPARE(card.suggestedSettingReason, u"命中现有地点/组织设定"_s);
        const QString firstBlock = u"自动关联：\n- 关联来源：摘录\n- 林舟 · 人物 · 命中词：林舟\n"
                                   u"- 青石城 · 世界规则 · 命中词：青石城\n- 建议归档：地点/组织（命中现有地点/组织设定）"_s;
        QCOMPARE(card.userNotes, firstBlock);

        // The second run reads the kind labels the first put into the tags:
        // "人物" is a character signal, "组织" a world signal.
        linkResearchToStoryBible({hero, city, unrelated}, card, text, u"摘录"_s);
        QCOMPARE(card.tags, u"搜索入库；人物；地点/组织"_s);
        QCOMPARE(card.relatedSettings, u"林舟；青石城"_s);
        QCOMPARE(card.relatedChapter, u"第1章；第3章"_s);
        QCOMPARE(card.suggestedSettingKind, std::optional(NovelSettingKind::world));
        // The tag reads 地点/组织, but the reason lists 组织 first: the words follow the order of the
        // keyword list, not that of the text.
        QCOMPARE(card.suggestedSettingReason, u"命中现有地点/组织设定；世界规则信号：组织、地点"_s);
        // Tags, settings and chapters are merged, but the notes get a new block on each run. The
        // first block stays unchanged in front, and the second differs from it because the reason
        // has grown.
        QCOMPARE(card.userNotes.count(u"自动关联："_s), 2);
        QVERIFY(card.userNotes.startsWith(firstBlock + u"\n\n自动关联：\n"_s));
    }
};

QTEST_GUILESS_MAIN(TestResearchStoryBibleLinking)
#include "tst_research_story_bible_linking.moc"
