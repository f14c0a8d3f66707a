/*
 * Checks the search over chapter cards and chapter collections, from splitting the query to the
 * hits that reach the automatic chat context. The helpers card() and collection() build records
 * with fixed texts, and the queries are chosen to hit or miss those texts, so changing a helper
 * can shift scores in several tests. The search tests pass lists straight to the functions and
 * compare score, matched terms, order and snippet. Two further tests place records in the vault's
 * chapters topic and use recalledItem() to see that a hit arrives with its source ID.
 */
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/context/AIAutoContext.h"
#include "ai/context/ContextPack.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterCardSearch.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceRecords.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Title, summary and foreshadowing are fixed, so 渡口 and 铜钱 match any card built here unless a test
// replaces those fields. The POV and core event are the parts a test varies.
ChapterCardRecord card(const QString &path, const QString &pov, const QString &coreEvent = u"未标注"_s)
{
    ChapterCardRecord record;
    record.title = u"第3章 · 渡口"_s;
    record.summary = u"夜雨里众人赶到渡口。"_s;
    record.relativePath = path;
    record.draftRelativePath = path;
    record.wordCount = 3200;
    record.status = u"正文"_s;
    record.pov = pov;
    record.coreEvent = coreEvent;
    record.theme = u"未标注"_s;
    record.foreshadowing = u"铜钱"_s;
    record.aiReviewState = u"未审阅"_s;
    record.projectionSource = u"threadboard"_s;
    return record;
}

ChapterCollectionRecord collection(const QString &id, const QString &title, int memberCount)
{
    ChapterCollectionRecord record;
    record.id = id;
    record.title = title;
    record.summary = u"按章节顺序排出的写作队列。"_s;
    record.kind = u"writing"_s;
    record.priority = 10;
    record.suggestedPrompt = u"先写哪一章？"_s;
    for (int i = 1; i <= memberCount; ++i) {
        ChapterCollectionMember member;
        member.relativePath = u"01_正文卷/第%1章.md"_s.arg(i);
        // arg() replaces both %1 marks with the same number, so member 13 is 第13章 · 节13.
        member.title = u"第%1章 · 节%1"_s.arg(i);
        member.chapterNumber = i;
        member.status = u"细纲"_s;
        member.reason = u"尚未形成正文"_s;
        record.members.append(member);
    }
    return record;
}

// The item of `sourceID` that the automatic context recalls for `query`.
std::optional<AIAutoContextItem> recalledItem(VaultFixture &vault, const QString &query, const QString &sourceID)
{
    const AIAutoContextResult recalled = vault.model().chat().collectAutoContext(query, AIChatScope::currentChapter, 4);
    for (const AIAutoContextItem &item : recalled.items) {
        // The recall may return other items as well, so the wanted one is picked by source ID. It
        // is returned as a copy because the result list ends with this function.
        if (item.sourceID == sourceID)
            return item;
    }
    return std::nullopt;
}

} // namespace

class TestChapterCardSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void terms_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        // Terms keep their order and their repeats: 林舟 comes out twice, and the score counts on
        // that.
        QTest::newRow("blanks and punctuation")
            << u" 林舟，渡口\n雨夜。 林舟 "_s << QStringList{u"林舟"_s, u"渡口"_s, u"雨夜"_s, u"林舟"_s};
        // Each of these ideographs takes two UTF-16 units. A splitter that looked at single units
        // would find no letters in them and lose the term.
        QTest::newRow("ideograph outside the basic plane") << u"𠀀𠀁-甲"_s << QStringList{u"𠀀𠀁"_s, u"甲"_s};
        // The plus sign is a symbol, not punctuation, so it does not separate terms as the hyphen
        // above does.
        QTest::newRow("symbols stay") << u"A+B"_s << QStringList{u"A+B"_s};
    }

    void terms()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, terms);
        QCOMPARE(splitSearchQueryTerms(query), terms);
    }

    void score_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<double>("score");
        QTest::addColumn<QStringList>("matched");
        // The expected scores fit 0.55 plus 0.08 for each matched term plus 0.12 when the whole
        // query stands in the text. One term that is also the phrase gives 0.55 + 0.08 + 0.12 =
        // 0.75, and four terms without the phrase give 0.55 + 0.32 = 0.87.
        QTest::newRow("a POV name") << u"林舟"_s << 0.75 << QStringList{u"林舟"_s};
        QTest::newRow("capitals find small letters") << u"LIN"_s << 0.75 << QStringList{u"LIN"_s};
        QTest::newRow("two separate words") << u"林舟 铜钱"_s << 0.71 << QStringList{u"林舟"_s, u"铜钱"_s};
        QTest::newRow("four terms, no phrase")
            << u"林舟 铜钱 渡口 未审阅"_s << 0.87 << QStringList{u"林舟"_s, u"铜钱"_s, u"渡口"_s, u"未审阅"_s};
        // The ideographic space separates the words. Both copies count, 0.55 + 0.16 = 0.71, and
        // the phrase with that space is not in the card.
        QTest::newRow("a repeated word counts twice")
            << u"渡口"_s + QChar(0x3000) + u"渡口"_s << 0.71 << QStringList{u"渡口"_s, u"渡口"_s};
        // Uncapped this would be 0.55 + 0.40 + 0.12 = 1.07, so the row shows the upper limit of
        // 0.92.
        QTest::newRow("five terms and the phrase, capped")
            << u"林舟/lin/铜钱/未审阅/正文"_s << 0.92
            << QStringList{u"林舟"_s, u"lin"_s, u"铜钱"_s, u"未审阅"_s, u"正文"_s};
        QTest::newRow("no term") << u"刀客"_s << 0.0 << QStringList();
    }

    void score()
    {
        QFETCH(QString, query);
        QFETCH(double, score);
        QFETCH(QStringList, matched);
        ChapterCardRecord one = card(u"01_正文卷/第3章_渡口.md"_s, u"林舟"_s, u"lin 与 铜钱"_s);
        // The phrase of the capped row stands in the card's text as it is.
        one.summary = u"林舟/lin/铜钱/未审阅/正文"_s;
        const QList<ProjectContextSearchResult> hits = searchChapterCards({one}, query, 8);
        // An empty term list stands for no hit at all, so the 0.0 of such a row is never compared.
        if (matched.isEmpty()) {
            QVERIFY(hits.isEmpty());
            return;
        }
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().score, score);
        QCOMPARE(hits.first().matchedTerms, matched);
    }

    void blankQueryFindsNothing()
    {
        QVERIFY(searchChapterCards({card(u"a.md"_s, u"林舟"_s)}, u" \n\t"_s, 8).isEmpty());
    }

    void bestFirstInCardOrderUpToTheLimit()
    {
        QList<ChapterCardRecord> cards;
        // Cards whose number is a multiple of three hold the phrase in the POV. The others match
        // 林舟 there and 铜钱 in the foreshadowing, so all 20 cards are hits and the limit has to drop
        // twelve.
        for (int i = 0; i < 20; ++i)
            cards.append(card(u"卷/第%1章.md"_s.arg(i + 1), i % 3 == 2 ? u"林舟 铜钱"_s : u"林舟"_s));
        // The limit must apply after ranking. Stopping at the first eight matches would leave out
        // cards 9, 12, 15 and 18.
        const QList<ProjectContextSearchResult> hits = searchChapterCards(cards, u"林舟 铜钱"_s, 8);
        QCOMPARE(hits.size(), 8);
        QStringList order;
        for (const ProjectContextSearchResult &hit : hits)
            order.append(hit.sourceID);
        // Cards 3, 6, …, 18 hold the phrase (0.83); then the 0.71 ones in card order.
        QCOMPARE(order, (QStringList{u"chapter-card/卷/第3章.md"_s, u"chapter-card/卷/第6章.md"_s,
                                     u"chapter-card/卷/第9章.md"_s, u"chapter-card/卷/第12章.md"_s,
                                     u"chapter-card/卷/第15章.md"_s, u"chapter-card/卷/第18章.md"_s,
                                     u"chapter-card/卷/第1章.md"_s, u"chapter-card/卷/第2章.md"_s}));
    }

    void hitReachesTheAutomaticContext()
    {
        VaultFixture vault;
        vault.chapters().chapterCards = QList{card(u"01_正文卷/第3章_渡口.md"_s, u"林舟"_s)};
        const QList<ProjectContextSearchResult> hits =
            searchChapterCards(vault.chapters().chapterCards(), u"林舟"_s, 8);
        QCOMPARE(hits.size(), 1);
        // Fields without a value are shown as 未标注 rather than left out, while the theme and the
        // review state have no line in the snippet.
        QCOMPARE(hits.first().snippet,
                 u"摘要：夜雨里众人赶到渡口。\n状态：正文 · 字数：3200\nPOV：林舟\n核心事件：未标注\n"
                 u"伏笔/埋点：铜钱\n路径：01_正文卷/第3章_渡口.md"_s);

        const std::optional<AIAutoContextItem> item =
            recalledItem(vault, u"林舟"_s, u"chapter-card/01_正文卷/第3章_渡口.md"_s);
        QVERIFY(item);
        QCOMPARE(autoContextClueLine(*item),
                 u"- Storygraph：第3章 · 渡口（章节卡片 · 正文）· System-2 层级全局选择 · 命中章节卡片投影\n"
                 u"RAG 重排：融合分 75；Storygraph 图谱投影；图谱混合召回；命中 1 个检索词；摘要原句命中。"_s);
    }
    void collectionScore_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<double>("score");
        QTest::addColumn<QStringList>("matched");
        QTest::newRow("one title word") << u"写作队列"_s << 0.75 << QStringList{u"写作队列"_s};
        // Two scattered terms rank below a single term that is the whole query: 0.72 against 0.75.
        QTest::newRow("two terms, not the whole query")
            << u"写作队列 先写"_s << 0.72 << QStringList{u"写作队列"_s, u"先写"_s};
        QTest::newRow("five terms and the whole query, capped")
            << u"节1/细纲/writing/尚未形成正文/先写"_s << 0.9
            << QStringList{u"节1"_s, u"细纲"_s, u"writing"_s, u"尚未形成正文"_s, u"先写"_s};
        QTest::newRow("letter case ignored") << u"WRITING"_s << 0.75 << QStringList{u"WRITING"_s};
        // The searched text does not reach as far as the 13th member, so a collection can contain
        // a chapter that the search does not find.
        QTest::newRow("only the 13th member holds it") << u"节13"_s << 0.0 << QStringList();
    }

    void collectionScore()
    {
        QFETCH(QString, query);
        QFETCH(double, score);
        QFETCH(QStringList, matched);
        // Thirteen members are needed for the last data row, which looks for a title beyond the
        // searched ones.
        ChapterCollectionRecord one = collection(u"next-writing"_s, u"下一步写作队列"_s, 13);
        // The capped row's whole query stands in the summary as it is.
        one.summary = u"节1/细纲/writing/尚未形成正文/先写"_s;
        const QList<ProjectContextSearchResult> hits = searchChapterCollections({one}, query, 6);
        if (matched.isEmpty()) {
            QVERIFY(hits.isEmpty());
            return;
        }
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().score, score);
        QCOMPARE(hits.first().matchedTerms, matched);
    }

    void collectionHitListsEightMembersAndCountsAll()
    {
        const ChapterCollectionRecord one = collection(u"next-writing"_s, u"下一步写作队列"_s, 13);
        const QString trimmed = u"写作队列"_s;
        const std::optional<ProjectContextSearchResult> hit =
            chapterCollectionSearchHit(one, trimmed, splitSearchQueryTerms(trimmed));
        QVERIFY(hit);
        QCOMPARE(hit->sourceID, u"chapter-collection/next-writing"_s);
        QCOMPARE(hit->source, ProjectContextSearchSource::storygraph);
        QCOMPARE(hit->subtitle, u"章节智能筛选集 · 13 章"_s);
        QCOMPARE(hit->matchReason, u"命中章节智能筛选集"_s);
        QCOMPARE(hit->retrievalRoute, AIContextRetrievalRoute::hierarchicalGlobalSelection);
        QString members;
        // Just the first eight of the 13 members are listed, in their own order, while the
        // subtitle above still gives the full count.
        for (int i = 1; i <= 8; ++i)
            members += u"\n- 第%1章 · 节%1：尚未形成正文 · 01_正文卷/第%1章.md"_s.arg(i);
        QCOMPARE(hit->snippet, u"按章节顺序排出的写作队列。\n建议问法：先写哪一章？\n命中章节："_s + members);
        // Building the same hit twice gives two different ids. Use sourceID, which stays the same,
        // to recognise a collection.
        QVERIFY(hit->id != searchChapterCollections({one}, trimmed, 6).first().id);

        const std::optional<ProjectContextSearchResult> empty =
            chapterCollectionSearchHit(collection(u"gaps"_s, u"写作队列缺口"_s, 0), trimmed, {trimmed});
        QVERIFY(empty);
        QVERIFY(empty->snippet.endsWith(u"\n命中章节：\n- 暂无"_s));
        QCOMPARE(empty->subtitle, u"章节智能筛选集 · 0 章"_s);
    }

    void collectionsFindNothing_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("collections");
        // The two rows separate the causes: here matching collections exist but the query is
        // blank, and below the query is good but the list is empty.
        QTest::newRow("blank query") << u" \n\t"_s << 2;
        QTest::newRow("no collections") << u"写作队列"_s << 0;
    }

    void collectionsFindNothing()
    {
        QFETCH(QString, query);
        QFETCH(int, collections);
        QList<ChapterCollectionRecord> list;
        for (int i = 0; i < collections; ++i)
            list.append(collection(u"c%1"_s.arg(i), u"写作队列"_s, 2));
        QVERIFY(searchChapterCollections(list, query, 6).isEmpty());
    }

    void equalCollectionScoresKeepListOrderUpToTheLimit()
    {
        const QList<ChapterCollectionRecord> list{collection(u"a"_s, u"写作队列甲"_s, 1),
                                                  collection(u"b"_s, u"写作队列乙"_s, 1),
                                                  collection(u"c"_s, u"写作队列丙"_s, 1)};
        // All three titles hold the query and score the same, so the limit of 2 must keep a and b,
        // the first two in the list.
        const QList<ProjectContextSearchResult> hits = searchChapterCollections(list, u"写作队列"_s, 2);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits[0].sourceID, u"chapter-collection/a"_s);
        QCOMPARE(hits[1].sourceID, u"chapter-collection/b"_s);
    }

    void collectionHitReachesTheAutomaticContext()
    {
        VaultFixture vault;
        vault.chapters().chapterCollections = QList{collection(u"next-writing"_s, u"下一步写作队列"_s, 3)};
        const std::optional<AIAutoContextItem> item =
            recalledItem(vault, u"下一步写作队列"_s, u"chapter-collection/next-writing"_s);
        QVERIFY(item);
        // Just the first line is fixed; the ranking details that follow it are left open, unlike
        // in the card test, which compares the full text.
        QVERIFY(autoContextClueLine(*item).startsWith(
            u"- Storygraph：下一步写作队列（章节智能筛选集 · 3 章）· System-2 层级全局选择 · 命中章节智能筛选集\n"_s));
    }
};

QTEST_GUILESS_MAIN(TestChapterCardSearch)
#include "tst_chapter_card_search.moc"
