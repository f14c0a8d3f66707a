/*
 * Runs rerank on hand-built hit lists whose expected scores can be worked out on paper: a fused
 * relevance out of 100, plus points for signals, less penalties. The cases go from inputs that
 * yield nothing, through the fusing of hits on one item, to the signals and then the greedy pick,
 * where a hit loses points once similar ones were taken. The last case also calls
 * orderByScoreThenTitle directly. Input is passed as arguments throughout, so the cases share no
 * state.
 */
#include <cmath>

#include <QSet>
#include <QTest>

#include "intelligence/ProjectSemanticIndexService.h"
#include "intelligence/ScoreOrder.h"

using namespace Qt::StringLiterals;
using Hits = QList<ProjectContextSearchResult>;
using ProjectSemanticIndexService::rerank;

namespace {

// Leaves the snippet empty, which costs a hit 6 points in rerank. An empty subtitle falls back to
// sourceID, so a path given as the ID also reaches the signals that read the subtitle, such as the
// chapter bonus.
ProjectContextSearchResult hit(ProjectContextSearchSource source, const QString &sourceID, double score,
                               const QString &title = {}, const QString &subtitle = {})
{
    ProjectContextSearchResult h;
    h.source = source;
    h.sourceID = sourceID;
    h.title = title.isEmpty() ? sourceID : title;
    h.subtitle = subtitle.isEmpty() ? sourceID : subtitle;
    h.score = score;
    return h;
}

QStringList idsOf(const Hits &hits)
{
    QStringList ids;
    for (const ProjectContextSearchResult &h : hits)
        ids.append(h.sourceID);
    return ids;
}

// The length check comes first and keeps scores[i] in range. The tolerance is absolute, so it also
// works where the expected score is 0.
bool scoresAre(const Hits &hits, const QList<double> &scores)
{
    if (hits.size() != scores.size())
        return false;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        if (std::abs(hits[i].score - scores[i]) > 1e-9)
            return false;
    }
    return true;
}

} // namespace

// The second stage of local retrieval: fusion by item, signals, greedy pick.
class TestSemanticRerank : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingToPick_data()
    {
        QTest::addColumn<Hits>("primary");
        QTest::addColumn<int>("limit");
        QTest::newRow("no hits") << Hits{} << 10;
        QTest::newRow("no positive score")
            << Hits{hit(ProjectContextSearchSource::file, u"a.md"_s, 0), hit(ProjectContextSearchSource::memory, u"m"_s, -3)}
            << 10;
        QTest::newRow("limit 0") << Hits{hit(ProjectContextSearchSource::file, u"a.md"_s, 5)} << 0;
    }
    void nothingToPick()
    {
        QFETCH(Hits, primary);
        QFETCH(int, limit);
        QVERIFY(rerank(primary, {}, u"雨夜"_s, limit).isEmpty());
    }

    void aKeywordAndASemanticHitOfOneFileFuse()
    {
        ProjectContextSearchResult keyword = hit(ProjectContextSearchSource::file, u"a.md"_s, 40);
        keyword.matchReason = u"文件关键词召回：标题命中 林舟。"_s;
        keyword.matchedTerms = {u"林舟"_s};
        keyword.snippet = u"无可预览文本"_s;
        ProjectContextSearchResult semantic = keyword;
        // The copy would otherwise share the keyword hit's id, and the check on fused.id could not
        // tell which hit survived.
        semantic.id = newUpperUuidString();
        semantic.score = 20;
        semantic.matchReason = u"本地检索召回：语义向量重叠 林舟；相似度 0.20。"_s;
        semantic.matchedTerms = {u"LIN"_s, u"林舟"_s};
        semantic.snippet = u"林舟回到旧城。"_s;
        semantic.retrievalRoute = AIContextRetrievalRoute::localSemantic;
        // A second file at 90 makes the fused 45 read as relevance 0.5.
        const Hits picked = rerank({keyword, hit(ProjectContextSearchSource::memory, u"m"_s, 90)}, {semantic},
                                   QString(), 10);
        // The scores 40 and 20 fuse to 45, and 45 / 90 gives the 50 in the reason text, which
        // leaves the file below the memory hit.
        QCOMPARE(idsOf(picked), (QStringList{u"m"_s, u"a.md"_s}));
        const ProjectContextSearchResult &fused = picked.at(1);
        QCOMPARE(fused.id, keyword.id);
        QCOMPARE(fused.retrievalRoute, AIContextRetrievalRoute::localLexical);
        // The keyword snippet only says that there is no text to preview, so the semantic hit's
        // real text replaces it.
        QCOMPARE(fused.snippet, u"林舟回到旧城。"_s);
        QCOMPARE(fused.matchedTerms, (QStringList{u"林舟"_s, u"LIN"_s}));
        QCOMPARE(fused.matchReason, u"文件关键词召回：标题命中 林舟。\n本地检索召回：语义向量重叠 林舟；相似度 0.20。\n"
                                    u"RAG 重排：融合分 50；正文/工程文件；命中 2 个检索词。"_s);
        // 50 + 8 + 2 × 2.5, less nothing: no other file was picked before it.
        QCOMPARE(fused.score, 63.0);
    }

    void aLaterPrimaryHitTakesItsPlace()
    {
        // The first and third hits are one item by source and sourceID; their subtitles reveal
        // whose fields survive. A best score of 0.5 reads as 50 and not 100, so the divisor does
        // not drop below 1.
        const Hits primary{hit(ProjectContextSearchSource::file, u"a.md"_s, 0.5, u"同名"_s, u"x"_s),
                           hit(ProjectContextSearchSource::storygraph, u"n"_s, 0.5, u"同名"_s, u"x"_s),
                           hit(ProjectContextSearchSource::file, u"a.md"_s, 0.5, u"同名"_s, u"y"_s)};
        // file: 50 + 8 − 6 (no snippet); Storygraph: 50 + 12 + 5 − 6. Then the
        // file, at equal title, keeps the first place it was met at.
        const Hits picked = rerank(primary, {}, QString(), 10);
        QCOMPARE(idsOf(picked), (QStringList{u"n"_s, u"a.md"_s}));
        QCOMPARE(picked.at(1).subtitle, u"y"_s);
        // Turned into a second file, the middle hit ties with a.md in score and title, which
        // leaves input position to decide. Had the later a.md hit moved the item to its own
        // position, b.md would come first.
        ProjectContextSearchResult storygraph = primary.at(1);
        storygraph.source = ProjectContextSearchSource::file;
        storygraph.sourceID = u"b.md"_s;
        const Hits tied = rerank({primary.at(0), storygraph, primary.at(2)}, {}, QString(), 10);
        QCOMPARE(idsOf(tied), (QStringList{u"a.md"_s, u"b.md"_s}));
        QCOMPARE(tied.at(0).subtitle, u"y"_s);
    }

    void theSignalsOfAStoryBibleHit()
    {
        ProjectContextSearchResult setting =
            hit(ProjectContextSearchSource::storyBible, u"s1"_s, 87, u"林舟"_s, u"人物 · 定稿"_s);
        setting.settingKind = NovelSettingKind::characters;
        // Four entries count as three terms, since the one with a trailing space equals the first
        // once trimmed: 3 × 2.5 = 7.5.
        setting.matchedTerms = {u"林舟"_s, u"林舟 "_s, u"雨夜"_s, u"旧城"_s};
        setting.snippet = QString(120, u'雨');
        setting.matchReason = u"Story Bible关键词召回：标题命中 林舟。"_s;
        const Hits picked = rerank({hit(ProjectContextSearchSource::memory, u"m"_s, 100), setting}, {}, u" 林舟 "_s, 1);
        QCOMPARE(idsOf(picked), QStringList{u"s1"_s});
        QCOMPARE(picked.first().score, 87 + 14 + 6 + 7.5 + 10 + 2);
        // The last 2 points, for the long snippet, are in the score, but the expected text stops
        // after five labels and does not name them.
        QCOMPARE(picked.first().matchReason, u"Story Bible关键词召回：标题命中 林舟。\nRAG 重排：融合分 87；Story Bible "
                                             u"优先；设定 canon 可信；命中 3 个检索词；标题/路径原句命中。"_s);
    }

    // The single hit scores 1, so each row starts from 100. A file adds 8, research 4, and an
    // empty snippet takes 6: the plain file row gives 100 + 8 − 6 = 102, and what differs from
    // that is the row's own signal.
    void trustAndPhraseSignals_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<double>("score");
        const int file = int(ProjectContextSearchSource::file);
        const int research = int(ProjectContextSearchSource::research);
        // The path has both a chapter number and the handoff mark. The handoff's 6 points replace
        // the chapter's 4: 102 + 6 = 108.
        QTest::newRow("handoff before 第") << file << u"01_正文卷/第3章_handoff.md"_s << QString() << QString()
                                            << u"融合分 100；正文/工程文件；交接记录；缺少可预览片段"_s << 108.0;
        QTest::newRow("a chapter") << file << u"01_正文卷/第3章.md"_s << QString() << QString()
                                   << u"融合分 100；正文/工程文件；章节正文；缺少可预览片段"_s << 106.0;
        QTest::newRow("an outline") << file << u"Outline.md"_s << QString() << QString()
                                    << u"融合分 100；正文/工程文件；纲要/细纲；缺少可预览片段"_s << 105.0;
        QTest::newRow("any other file") << file << u"notes.md"_s << QString() << QString()
                                        << u"融合分 100；正文/工程文件；缺少可预览片段"_s << 102.0;
        // Research with an empty snippet stands at 100 + 4 − 6 = 98, and being unsorted takes
        // another 4. Absorbed research gains 5 instead.
        QTest::newRow("research not sorted yet") << research << u"网页 · 待整理"_s << QString() << QString()
                                                 << u"融合分 100；资料库参考；资料未整理降权；缺少可预览片段"_s << 94.0;
        QTest::newRow("research absorbed") << research << u"网页 · 已吸收"_s << QString() << QString()
                                           << u"融合分 100；资料库参考；已吸收资料；缺少可预览片段"_s << 103.0;
        QTest::newRow("research parked") << research << u"网页 · 暂存"_s << QString() << QString()
                                         << u"融合分 100；资料库参考；资料未整理降权；缺少可预览片段"_s << 94.0;
        QTest::newRow("the query in the snippet") << file << u"notes.md"_s << u"林舟回到旧城"_s << u"林舟"_s
                                                  << u"融合分 100；正文/工程文件；摘要原句命中"_s << 114.0;
        // The character does occur in the snippet, so it is the query's length that withholds the
        // 6 points of the row above.
        QTest::newRow("one character is no phrase") << file << u"notes.md"_s << u"林舟回到旧城"_s << u"林"_s
                                                    << u"融合分 100；正文/工程文件"_s << 108.0;
        QTest::newRow("a readable snippet") << file << u"notes.md"_s << QString(80, u'雨') << QString()
                                            << u"融合分 100；正文/工程文件；片段可读"_s << 110.0;
    }
    void trustAndPhraseSignals()
    {
        QFETCH(int, source);
        QFETCH(QString, subtitle);
        QFETCH(QString, snippet);
        QFETCH(QString, query);
        QFETCH(QString, labels);
        QFETCH(double, score);
        ProjectContextSearchResult h = hit(ProjectContextSearchSource(source), u"x"_s, 1, u"标题"_s, subtitle);
        h.snippet = snippet;
        const Hits picked = rerank({h}, {}, query, 5);
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().matchReason, u"RAG 重排："_s + labels + u"。"_s);
        QCOMPARE(picked.first().score, score);
    }

    // Each file already picked costs the next one 6 here. After the first at 56 the others fall to
    // 50, so the setting at 51 goes next; the last file pays twice, 56 − 12 = 44.
    void repeatingARegionCostsMoreThanRepeatingASource()
    {
        Hits primary;
        for (int n : {1, 2, 3})
            primary.append(hit(ProjectContextSearchSource::file, u"01_正文卷/第%1章.md"_s.arg(n), 0.5, u"第%1章"_s.arg(n)));
        ProjectContextSearchResult setting = hit(ProjectContextSearchSource::storyBible, u"s"_s, 0.37, u"林舟"_s);
        setting.settingKind = NovelSettingKind::characters;
        primary.append(setting);
        // Files: 50 + 8 + 4 − 6 = 56; the setting: 37 + 14 + 6 − 6 = 51.
        const Hits picked = rerank(primary, {}, QString(), 10);
        QCOMPARE(idsOf(picked), (QStringList{u"01_正文卷/第1章.md"_s, u"s"_s, u"01_正文卷/第2章.md"_s,
                                             u"01_正文卷/第3章.md"_s}));
        QVERIFY(scoresAre(picked, {56, 51, 50, 44}));
        QCOMPARE(idsOf(rerank(primary, {}, QString(), 1)), QStringList{u"01_正文卷/第1章.md"_s});
    }

    void scoresWithinTheToleranceGoByTitle()
    {
        // 56.0005 and 56: the title that sorts first wins, at the score met first.
        const Hits picked = rerank({hit(ProjectContextSearchSource::file, u"b/第10章.md"_s, 0.500005, u"第10章"_s),
                                    hit(ProjectContextSearchSource::file, u"a/第2章.md"_s, 0.5, u"第2章"_s)},
                                   {}, QString(), 1);
        // Titles are ordered by number, 2 before 10; comparing character by character would put
        // the 1 of 10 first.
        QCOMPARE(idsOf(picked), QStringList{u"a/第2章.md"_s});
        QVERIFY(std::abs(picked.first().score - 56.0005) < 1e-9);
    }

    void penaltiesStopAtZero()
    {
        // Research in use: 5 + 4 + 3 − 6 = 6, and 4 + 4 + 3 − 6 = 5 less 6 once the first is in.
        const Hits picked = rerank({hit(ProjectContextSearchSource::research, u"r1"_s, 0.05, u"甲"_s, u"网页 · 可参考"_s),
                                    hit(ProjectContextSearchSource::research, u"r2"_s, 0.04, u"乙"_s, u"网页 · 可参考"_s)},
                                   {}, QString(), 5);
        QCOMPARE(idsOf(picked), (QStringList{u"r1"_s, u"r2"_s}));
        // 5 − 6 would be −1. The hit is still returned, at 0: a score above zero is required of
        // the input, not of the reranked result.
        QVERIFY(scoresAre(picked, {6, 0}));
    }

    // Close scores on a ladder finer than the tolerances: the order depends
    // on nothing but the input, and every hit comes out once.
    void aLadderOfCloseScoresOrdersTheSameEveryRun()
    {
        Hits hits;
        for (int i = 0; i < 2000; ++i) {
            const auto source = ProjectContextSearchSource(i % 6);
            // 7919 shares no factor with 2000, so the scores are 2000 different values from 10 to
            // 19.995 in steps of 0.005, while titles repeat after 37 hits.
            ProjectContextSearchResult h =
                hit(source, u"item/%1"_s.arg(i), 10 + 0.005 * ((i * 7919) % 2000), u"第%1章"_s.arg(i % 37),
                    u"卷%1 · 待整理"_s.arg(i % 11));
            if (source == ProjectContextSearchSource::storyBible)
                h.settingKind = NovelSettingKind(i % 7);
            hits.append(h);
        }
        const Hits first = rerank(hits, {}, u"第3章"_s, 2000);
        QCOMPARE(first.size(), 2000);
        const QStringList firstIDs = idsOf(first);
        QCOMPARE(QSet<QString>(firstIDs.cbegin(), firstIDs.cend()).size(), 2000);
        for (int run = 0; run < 3; ++run)
            QCOMPARE(idsOf(rerank(hits, {}, u"第3章"_s, 2000)), firstIDs);

        // Neighbours 0.005 apart count as equal at a tolerance of 0.01, but hits several steps
        // apart do not, so closeness is not transitive. A comparator built straight on it would
        // break the strict weak ordering that std::sort requires; hence the checks that the
        // indices are a permutation and repeat.
        const auto order = [&hits] {
            return orderByScoreThenTitle(
                hits.size(), 0.01, [&](qsizetype i) { return hits[i].score; },
                [&](qsizetype i) -> const QString & { return hits[i].title; });
        };
        const std::vector<qsizetype> sorted = order();
        QCOMPARE(qsizetype(sorted.size()), hits.size());
        QCOMPARE(QSet<qsizetype>(sorted.cbegin(), sorted.cend()).size(), hits.size());
        for (int run = 0; run < 3; ++run)
            QVERIFY(order() == sorted);
    }
};

QTEST_GUILESS_MAIN(TestSemanticRerank)
#include "tst_semantic_rerank.moc"
