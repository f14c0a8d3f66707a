/*
 * Checks how a query is turned into search terms, how text and graph nodes are scored with them,
 * and how the picks become a prompt block that can be kept for a later launch. The small helpers
 * build nodes, edges and stores by hand, so ranking rules can be tested with exact numbers, while
 * LampBook writes a real vault to disk for the end-to-end tests. The caching tests rely on one
 * order: wait for the files to settle, drop the in-memory state, then read the build counter
 * around the call under test. That counter is compared with a value taken shortly before, not with
 * a fixed number, because it runs on across tests.
 */
#include <functional>

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "memory/HierarchicalMemoryBuilder.h"
#include "memory/HierarchicalMemorySelection.h"
#include "memory/HierarchyIds.h"
#include "memory/HierarchyTermCounter.h"
#include "support/FileTimes.h"
#include "support/GoldenText.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// Frozen time for the tests that compare whole blocks, so a date taken from the clock cannot
// change between two calls or between runs.
const QDateTime kNow(QDate(2026, 3, 9), QTime(21, 5));

// The time stamp is the same on each node made here, so it cannot be what separates two nodes in a
// ranking.
HierarchicalMemoryNode node(const QString &id, HierarchicalMemoryNodeKind kind, const QString &title,
                            const QString &summary = QString())
{
    HierarchicalMemoryNode made;
    made.id = id;
    made.kind = kind;
    made.title = title;
    made.summary = summary;
    made.updatedAt = u"2026-03-09 21:05"_s;
    return made;
}

HierarchicalMemoryEdge edge(const QString &from, const QString &to, double weight)
{
    // The id is built from both ends, so a to b gives "a--t--b" and the opposite edge of a cycle
    // gets an id of its own, "b--t--a".
    return HierarchicalMemoryEdge{from + u"--t--"_s + to, from, to, u"t"_s, {}, weight};
}

// Takes the lists by value because it fills in links on the nodes before moving them into the
// store. The caller's nodes stay as they were.
HierarchicalMemoryStore storeOf(QList<HierarchicalMemoryNode> nodes, QList<HierarchicalMemoryEdge> edges)
{
    // Mirrors the edges into the nodes' own child and parent lists, so both views of the graph
    // agree. With edges a to b and b to a, node a ends up with b as child and as parent. An end
    // that matches no node is skipped, and a repeated edge would add its link twice.
    for (const HierarchicalMemoryEdge &e : std::as_const(edges)) {
        for (HierarchicalMemoryNode &n : nodes) {
            if (n.id == e.fromNodeID)
                n.childIDs.append(e.toNodeID);
            if (n.id == e.toNodeID)
                n.parentIDs.append(e.fromNodeID);
        }
    }
    HierarchicalMemoryStore store;
    store.nodes = std::move(nodes);
    store.edges = std::move(edges);
    return store;
}

// Keeps the order of the selections, so comparing the result checks the ranking as well as the
// membership.
QStringList nodeIDs(const QList<HierarchicalMemorySelection> &selections)
{
    QStringList ids;
    for (const HierarchicalMemorySelection &selection : selections)
        ids.append(selection.nodeID);
    return ids;
}

// Starts from a blank item of the kind, so fields a test does not set hold that kind's defaults.
NovelSettingItem item(NovelSettingKind kind, const QString &id, const QString &title)
{
    NovelSettingItem made = blankNovelSettingItem(kind);
    made.id = id;
    made.title = title;
    return made;
}

ChapterIndexEntry entry(qint64 number, const QString &title, const QString &path)
{
    return ChapterIndexEntry{number, title, u"正文"_s, path, u"2026-03-01 09:00"_s};
}

// A small book: two volumes' chapters, a lamp keeper, a hook and an engram.
struct LampBook {
    // Declared first because root is computed from it, and members are initialised in declaration
    // order. The directory is deleted together with the book, so paths taken from root must not be
    // used after that.
    QTemporaryDir dir;
    // The folder name matters: it shows up as the first step of the structure path, 灯塔 / 01 正文卷 /
    // 第2章 · 雨夜, that a test below expects.
    QString root = dir.filePath(u"灯塔"_s);
    QList<ChapterIndexEntry> index{entry(1, u"旧城"_s, u"01_正文卷/第1章_旧城.md"_s),
                                   entry(2, u"雨夜"_s, u"01_正文卷/第2章_雨夜.md"_s)};
    NovelSettingsStore settings;

    LampBook()
    {
        // Chapter 1 holds both the keeper's title 守灯人 and the alias 灯叔. Chapter 2 holds neither,
        // which lets a test show that it can be picked without a match of its own.
        writeTestFile(root + u"/01_正文卷/第1章_旧城.md"_s,
                      "# 第1章 旧城\n\n守灯人在旧城点灯，灯叔说伏笔要在第二章回收。");
        writeTestFile(root + u"/01_正文卷/第2章_雨夜.md"_s, "# 第2章 雨夜\n\n雨夜里，林澈没有回头。");
        NovelSettingItem keeper = item(NovelSettingKind::characters, u"C1"_s, u"守灯人"_s);
        // The alias is what ties the query 灯叔 to the keeper, whose title and summary do not
        // contain it.
        keeper.aliases = {u"灯叔"_s};
        keeper.summary = u"旧城唯一的守灯人。"_s;
        NovelSettingItem hook = item(NovelSettingKind::foreshadows, u"F1"_s, u"那盏灯"_s);
        hook.summary = u"灯叔留下的那盏灯为何整夜亮着。"_s;
        // The payoff target names chapter 2 while the summary names 灯叔, so this hook connects the
        // query 灯叔 to a chapter whose text never mentions it.
        hook.payoffTarget = u"第2章"_s;
        settings = NovelSettingsStore{2, {keeper, hook}};
        // The chapter label carries the number and title of the first index entry, so the two must
        // be changed together.
        writeTestFile(
            ProjectVaultPaths(root).memoryEngramsFile(),
            "---\nnorvelle_kind: \"memory_engram\"\nid: \"engram-1\"\nstatus: \"confirmed\"\n"
            "operation: INSERT\nmemory_key: \"chapter_delta:第1章《旧城》\"\nchapter_label: \"第1章《旧城》\"\n"
            "evidence_id: \"e1\"\ncreated_at: \"2026-03-01 09:00\"\nstatement: |\n  灯叔在旧城点亮了灯。\n");
    }
};

// A new process: nothing of the book kept in memory, its file cache read
// again from its file.
void forgetTheProcess(const QString &root)
{
    forgetHierarchicalMemoryCache();
    FileContentCache::forgetVault(root);
}

using BookChange = std::function<void(LampBook &book, QString &query)>;

} // namespace

// Lets a BookChange travel through a test data column. The macro specialises a template, so it has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(BookChange)

// Scoring the hierarchy for a query, ranking and explaining the picks, and
// the prompt section.
class TestHierarchicalMemorySelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so a graph
    // cached by one row cannot serve the next.
    void init() { forgetHierarchicalMemoryCache(); }

    void queryTerms_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        // Pairs and three-character runs are taken across the space, which is how 城伏 arises from
        // 旧城 伏笔. The pairs 旧城 and 伏笔 are already there as words and are not listed again.
        QTest::newRow("words then pairs then runs then whole")
            << u"旧城 伏笔"_s << QStringList{u"旧城"_s, u"伏笔"_s, u"城伏"_s, u"旧城伏"_s, u"城伏笔"_s, u"旧城 伏笔"_s};
        // A single character yields no terms, so such a query can score only through the match of
        // the whole query, as the first row of the text scores shows.
        QTest::newRow("one ideograph") << u" 灯 "_s << QStringList{};
        // The lone letter a is too short to be a word and survives only inside the whole query,
        // which keeps its punctuation. Latin letters are not cut into pairs.
        QTest::newRow("latin words lower-cased")
            << u"Lin Che, a!"_s << QStringList{u"lin"_s, u"che"_s, u"lin che, a!"_s};
        QTest::newRow("blank") << u" \n "_s << QStringList{};
    }

    void queryTerms()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, terms);
        QCOMPARE(hierarchyQueryTerms(query), terms);
    }

    void textScores_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<double>("score");
        // There are no terms for one character, so the 7.0 is the whole-query part alone: max(1 ×
        // 0.75, 7).
        QTest::newRow("one character, contained") << u"守灯人"_s << u"灯"_s << 7.0;
        QTest::newRow("blank text") << u"  "_s << u"灯"_s << 0.0;
        // 旧城 twice (1.2 × 2) and 伏笔 once (1.2).
        QTest::newRow("terms counted") << u"旧城的伏笔在旧城"_s << u"旧城 伏笔"_s << 3.6;
        // The whole query: max(5 × 0.75, 7), then its terms.
        QTest::newRow("whole query") << u"旧城 伏笔"_s << u"旧城 伏笔"_s << 7.0 + 1.2 + 1.2 + 1.7;
        // Four letters weigh 4 × 0.34 = 1.36 and both words count once folded. The 7 points are
        // absent, so the whole-query match ignores case but still tells é from e.
        QTest::newRow("case and diacritics") << u"CAFÉ café"_s << u"cafe"_s << 2.0 * 1.36;
        // Overlapping matches would give three hits in aaaa. Counting goes on after the end of a
        // hit, which leaves two.
        QTest::newRow("non-overlapping") << u"aaaa"_s << u"aa"_s << 7.0 + 2 * 1.2;
        // Seventy repeats still count as twelve, so a long repetitive text cannot outweigh the
        // rest without bound.
        QTest::newRow("twelve hits at most") << QString(u"灯塔"_s).repeated(70) << u"灯塔"_s << 7.0 + 12 * 1.2;
    }

    void textScores()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(double, score);
        const double got = hierarchyTextScore(text, query, hierarchyQueryTerms(query));
        // Sums of values such as 1.2 are not exact in binary, hence the tolerance. Seventeen
        // digits are enough to tell any two doubles apart in the failure message.
        QVERIFY2(qAbs(got - score) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
    }

    // A node's evidence lines score as their text reads, whether the graph
    // keeps their folded form (lowering or folding changes them) or joins
    // them again while it scores.
    void evidenceLinesScoreAsTheirText_data()
    {
        QTest::addColumn<QString>("excerpt");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("lines");
        // Spells out the expected layout: title, path and excerpt joined by spaces, with a line
        // break between snippets. The rows below search across these joints, so a change of
        // separator would break them.
        const QString chinese = u"正文：旧城 01/a.md 守灯人在旧城点灯\n细纲：旧城 01/a.md 守灯人在旧城点灯"_s;
        QTest::newRow("joined again") << u"守灯人在旧城点灯"_s << u"点灯"_s << chinese;
        QTest::newRow("joined again, path and excerpt") << u"守灯人在旧城点灯"_s << u"a.md 守灯"_s << chinese;
        QTest::newRow("joined again, across the lines") << u"守灯人在旧城点灯"_s << u"点灯\n细纲"_s << chinese;
        QTest::newRow("kept folded")
            << u"CAFÉ Lamp"_s << u"cafe lamp"_s << u"正文：旧城 01/a.md CAFÉ Lamp\n细纲：旧城 01/a.md CAFÉ Lamp"_s;
    }

    void evidenceLinesScoreAsTheirText()
    {
        QFETCH(QString, excerpt);
        QFETCH(QString, query);
        QFETCH(QString, lines);
        // The title 甲 occurs in none of the queries, so the node's score comes from its evidence
        // alone.
        HierarchicalMemoryNode lamp = node(u"memory::m"_s, HierarchicalMemoryNodeKind::memory, u"甲"_s);
        for (const QString &role : {u"正文"_s, u"细纲"_s}) {
            HierarchicalMemoryEvidenceSnippet snippet;
            snippet.title = role + u"：旧城"_s;
            snippet.relativePath = u"01/a.md"_s;
            snippet.excerpt = excerpt;
            lamp.evidenceSnippets.append(snippet);
        }
        const auto graph = hierarchicalMemoryGraphOf(storeOf({lamp}, {}));
        const QList<HierarchicalMemorySelection> picked = selectHierarchicalMemoryNodes(*graph, query, 3);
        QCOMPARE(picked.size(), 1);
        // Evidence counts 2.2 times its plain text score. The check that follows makes sure the
        // row really matches something, so that two zeros cannot pass as agreement.
        const double expected = 2.2 * hierarchyTextScore(lines, query, hierarchyQueryTerms(query));
        QVERIFY(expected > 0);
        QVERIFY2(qAbs(picked.at(0).score - expected) < 1e-9, qPrintable(QString::number(picked.at(0).score)));
    }

    // Counting while lowering each unit gives the counts of the lowered text,
    // also where lowering changes a text's length or reads surrogate pairs.
    void loweredCountsAreThoseOfTheLoweredText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("upper-case ASCII") << u"ABC abc AbC"_s;
        QTest::newRow("Chinese with Latin") << u"林澈 ABC 林澈"_s;
        QTest::newRow("Greek capital sigma") << u"ΣΑΣ σας"_s;
        QTest::newRow("dotted capital I, lowered to two units") << u"İSTANBUL istanbul"_s;
        QTest::newRow("Deseret, surrogate pairs") << u"𐐀𐐨 x"_s;
    }

    void loweredCountsAreThoseOfTheLoweredText()
    {
        QFETCH(QString, text);
        // The terms are picked for the awkward rows: i followed by U+0307 is what İ lowers to, so
        // that term spans a character that grew by one unit, and the Deseret letter takes two
        // units.
        const HierarchyTermCounter counter(
            {u"abc"_s, u"林澈"_s, u"σ"_s, u"i\u0307s"_s, u"𐐨"_s, u"istanbul"_s});
        HierarchyTermCounter::Counts lowered(counter);
        HierarchyTermCounter::Counts plain(counter);
        counter.countLowered(text, 64, lowered);
        counter.count(text.toLower(), 64, plain);
        // Two empty results would also be equal, so each row has to contain at least one of the
        // terms.
        QVERIFY(!plain.found().empty());
        QVERIFY(lowered.found() == plain.found());
    }

    // The table's lower case is QString::toLower's, also where lowering
    // changes the length or reads surrogate pairs; a text that lowers to
    // itself is shared, not copied.
    void loweredTextIsTheLowerCase_data()
    {
        // Must come first, because it also adds the text column that the rows below fill.
        loweredCountsAreThoseOfTheLoweredText_data();
        QTest::newRow("Chinese and lower-case ASCII") << u"林澈在旧城 abc，雨夜"_s;
        QTest::newRow("upper case after a long lower run") << u"林澈在旧城的雨夜里等了很久 abcdefgh Z"_s;
        // A high surrogate with no partner has no lower case and must come through unchanged
        // instead of being paired with the character after it.
        QTest::newRow("a lone surrogate") << (u"林"_s + QChar(char16_t(0xD800)) + u"澈"_s);
        QTest::newRow("full-width capitals") << u"ＡＢＣ林澈"_s;
        QTest::newRow("empty") << QString();
    }

    void loweredTextIsTheLowerCase()
    {
        QFETCH(QString, text);
        const QString lowered = loweredForTermSearch(text);
        QCOMPARE(lowered, text.toLower());
        if (lowered == text)
            QVERIFY(lowered.isSharedWith(text) || text.isEmpty());
    }

    void aBlankQueryFindsNothing()
    {
        LampBook book;
        const quint64 built = hierarchicalMemoryBuilds();
        QVERIFY(selectHierarchicalMemory(book.root, u" \n"_s, book.index, book.settings, 6).isEmpty());
        // The blank query has to be turned away before any graph work, so the counter stays where
        // it was.
        QCOMPARE(hierarchicalMemoryBuilds(), built);
        QCOMPARE(hierarchicalMemoryPromptBlock(book.root, QString(), book.index, book.settings, 6),
                 u"### 层级记忆召回（hierarchical selection）\n"
                 u"暂无层级命中。继续以当前章、Story Bible、本书记忆和本地上下文索引为准。"_s);
        // The query would match here, so the empty result comes from the limit of 0 alone.
        QVERIFY(selectHierarchicalMemory(book.root, u"灯"_s, book.index, book.settings, 0).isEmpty());
    }

    // None of the titles contains a query term. The hooks get their 9.0 because the query speaks
    // of 伏笔 and that is their kind, while the character scores nothing and is left out even though
    // the limit of 10 has room. Equal scores come out in id order.
    void theForeshadowingBoostSelectsEveryHook()
    {
        QList<HierarchicalMemoryNode> nodes;
        for (int i = 0; i < 4; ++i)
            nodes.append(node(u"setting::F%1"_s.arg(i), HierarchicalMemoryNodeKind::foreshadow, u"钩%1"_s.arg(i)));
        nodes.append(node(u"setting::C"_s, HierarchicalMemoryNodeKind::character, u"某某"_s));
        const auto graph = hierarchicalMemoryGraphOf(storeOf(nodes, {}));
        const QList<HierarchicalMemorySelection> picked = selectHierarchicalMemoryNodes(*graph, u"回顾伏笔"_s, 10);
        QCOMPARE(nodeIDs(picked),
                 (QStringList{u"setting::F0"_s, u"setting::F1"_s, u"setting::F2"_s, u"setting::F3"_s}));
        QCOMPARE(picked.constFirst().score, 9.0);
        QCOMPARE(picked.constFirst().reason, u"层级记忆召回：伏笔；节点直接命中；命中 伏笔；System-2 分数 9.0。"_s);
    }

    // Chapter 2 does not mention 灯叔, so its score has to come up from below. That is why the
    // reason speaks of a raise from children and the list of matched terms is empty.
    void aParentIsRaisedByItsChildren()
    {
        LampBook book;
        const QList<ProjectContextSearchResult> hits =
            selectHierarchicalMemory(book.root, u"灯叔"_s, book.index, book.settings, 12);
        const auto chapter = std::find_if(hits.cbegin(), hits.cend(),
                                          [](const auto &hit) { return hit.sourceID == u"hierarchy/chapter::2"; });
        QVERIFY(chapter != hits.cend());
        QCOMPARE(chapter->title, u"第2章 · 雨夜"_s);
        // The path step is a readable form of the folder name: 01_正文卷 is shown as 01 正文卷.
        QCOMPARE(chapter->subtitle, u"章节弧 · 灯塔 / 01 正文卷 / 第2章 · 雨夜"_s);
        QVERIFY2(chapter->matchReason.startsWith(u"层级记忆召回：章节弧；由子节点/证据向上补分；"
                                                 u"结构路径 灯塔 / 01 正文卷 / 第2章 · 雨夜；System-2 分数 "_s),
                 qPrintable(chapter->matchReason));
        QVERIFY(chapter->matchedTerms.isEmpty());
        QCOMPARE(chapter->source, ProjectContextSearchSource::hierarchicalMemory);
        QCOMPARE(chapter->retrievalRoute, AIContextRetrievalRoute::hierarchicalGlobalSelection);
        QVERIFY(!chapter->settingKind);
        // The two line breaks after the heading appear as two spaces, so the snippet stays on one
        // line.
        QCOMPARE(chapter->snippet, u"正文：雨夜：# 第2章 雨夜  雨夜里，林澈没有回头。"_s);
    }

    // While a is being scored, its child b looks back at a, finds it unfinished and counts it as
    // 0. The result for b is then kept, not worked out again from its own side.
    void aCycleIsScoredOnce()
    {
        // Two characters that name each other.
        const auto graph =
            hierarchicalMemoryGraphOf(storeOf({node(u"a"_s, HierarchicalMemoryNodeKind::character, u"甲"_s, u"灯"_s),
                                               node(u"b"_s, HierarchicalMemoryNodeKind::character, u"乙"_s, u"灯"_s)},
                                              {edge(u"a"_s, u"b"_s, 0.85), edge(u"b"_s, u"a"_s, 0.85)}));
        const QList<HierarchicalMemorySelection> picked = selectHierarchicalMemoryNodes(*graph, u"灯"_s, 5);
        QCOMPARE(picked.size(), 2);
        // Store order decides: a is scored first, so b counts a as 0 and a gets b's share.
        const double direct = 1.8 * 7.0;
        QCOMPARE(picked.at(0).nodeID, u"a"_s);
        QVERIFY(qAbs(picked.at(0).score - (direct + 0.85 * direct * 0.42)) < 1e-9);
        QVERIFY(qAbs(picked.at(1).score - direct) < 1e-9);
    }

    void nearScoresFollowTheNodeID()
    {
        // What a parent gets from the leaf at edge weight 1: 0.42 of the leaf's 9.0, or 3.78.
        // Dividing by it below makes the edges add exactly 1.0004 and 1.0.
        const double share = 0.42 * 9.0;
        const auto graph = hierarchicalMemoryGraphOf(
            storeOf({node(u"b-node"_s, HierarchicalMemoryNodeKind::foreshadow, u"乙"_s),
                     node(u"a-node"_s, HierarchicalMemoryNodeKind::foreshadow, u"甲"_s),
                     node(u"leaf"_s, HierarchicalMemoryNodeKind::foreshadow, u"丙"_s)},
                    {edge(u"b-node"_s, u"leaf"_s, 1.0004 / share), edge(u"a-node"_s, u"leaf"_s, 1.0 / share)}));
        // The scores are 10.0004 for b-node and 10.0 for a-node. A gap that small counts as a tie,
        // so the id decides and a-node comes first despite its lower score. The leaf, a full point
        // behind, stays last.
        const QList<HierarchicalMemorySelection> picked = selectHierarchicalMemoryNodes(*graph, u"伏笔"_s, 3);
        QVERIFY(qAbs(picked.at(1).score - 10.0004) < 1e-9);
        QCOMPARE(nodeIDs(picked), (QStringList{u"a-node"_s, u"b-node"_s, u"leaf"_s}));
    }

    void theLimitKeepsTheBest()
    {
        QList<HierarchicalMemoryNode> nodes;
        // Node n9 has ten hits, still below the cap of twelve, so the ten scores all differ. From
        // the twelfth node on, further repeats would tie and the expected order would rest on the
        // ids.
        for (int i = 0; i < 10; ++i)
            nodes.append(node(u"n%1"_s.arg(i), HierarchicalMemoryNodeKind::memory, u"记忆%1"_s.arg(i),
                              QString(u"灯塔 "_s).repeated(i + 1)));
        const auto graph = hierarchicalMemoryGraphOf(storeOf(nodes, {}));
        QCOMPARE(selectHierarchicalMemoryNodes(*graph, u"灯塔"_s, 20).size(), 10);
        QCOMPARE(nodeIDs(selectHierarchicalMemoryNodes(*graph, u"灯塔"_s, 3)),
                 (QStringList{u"n9"_s, u"n8"_s, u"n7"_s}));
    }

    void theReasonNamesSixOfTheMatchedTerms()
    {
        const auto graph = hierarchicalMemoryGraphOf(
            storeOf({node(u"m"_s, HierarchicalMemoryNodeKind::memory, u"甲乙丙丁戊己庚"_s)}, {}));
        const QList<HierarchicalMemorySelection> picked = selectHierarchicalMemoryNodes(*graph, u"甲乙丙丁戊己庚"_s, 1);
        QCOMPARE(picked.size(), 1);
        // Two limits are at work. The title contains all twelve terms of the query, but the list
        // stops at eight: the word, its six pairs and the first run of three. The reason then
        // names the first six of those.
        QCOMPARE(picked.constFirst().matchedTerms, (QStringList{u"甲乙丙丁戊己庚"_s, u"甲乙"_s, u"乙丙"_s, u"丙丁"_s,
                                                                u"丁戊"_s, u"戊己"_s, u"己庚"_s, u"甲乙丙"_s}));
        QVERIFY2(picked.constFirst().reason.contains(u"；命中 甲乙丙丁戊己庚、甲乙、乙丙、丙丁、丁戊、戊己；"_s),
                 qPrintable(picked.constFirst().reason));
        // A node without a parent has a path made of its own title.
        QCOMPARE(picked.constFirst().path, QStringList{u"甲乙丙丁戊己庚"_s});
    }

    // A later launch that asks the same of an unchanged book takes the
    // block its vault's file cache kept: no graph is built, no chapter read.
    // Any input of the build, or another question, builds again.
    void aKeptBlockServesOnlyItsInputs_data()
    {
        QTest::addColumn<BookChange>("change");
        QTest::newRow("a chapter rewritten") << BookChange([](LampBook &book, QString &) {
            writeTestFile(book.root + u"/01_正文卷/第2章_雨夜.md"_s, "# 第2章 雨夜\n\n灯叔在雨夜里回了旧城。");
        });
        QTest::newRow("a chapter added to the index") << BookChange([](LampBook &book, QString &) {
            writeTestFile(book.root + u"/01_正文卷/第3章_灯灭.md"_s, "# 第3章 灯灭\n\n灯叔熄了灯。");
            book.index.append(entry(3, u"灯灭"_s, u"01_正文卷/第3章_灯灭.md"_s));
        });
        QTest::newRow("a setting changed") << BookChange([](LampBook &book, QString &) {
            book.settings.items[0].summary = u"旧城最后的守灯人。"_s;
        });
        QTest::newRow("the memory written") << BookChange([](LampBook &book, QString &) {
            writeTestFile(ProjectVaultPaths(book.root).memoryEngramsFile(),
                          "---\nnorvelle_kind: \"memory_engram\"\nid: \"engram-2\"\nstatus: \"confirmed\"\n"
                          "operation: INSERT\nmemory_key: \"chapter_delta:第2章《雨夜》\"\n"
                          "chapter_label: \"第2章《雨夜》\"\nevidence_id: \"e2\"\n"
                          "created_at: \"2026-03-01 09:00\"\nstatement: |\n  灯叔的灯灭了。\n");
        });
        QTest::newRow("another question") << BookChange([](LampBook &, QString &query) { query = u"雨夜 林澈"_s; });
    }
    void aKeptBlockServesOnlyItsInputs()
    {
        QFETCH(BookChange, change);
        Clock::Override clock(kNow);
        LampBook book;
        QString query = u"灯叔 旧城 伏笔"_s;
        // The block is asked for after the files have settled, and again after each change, since
        // the kept block is tied to the state of the files it was built from. The macro polls
        // until the check holds or it times out.
        QTRY_VERIFY(allFilesSettled(book.root));
        const QString first = hierarchicalMemoryPromptBlock(book.root, query, book.index, book.settings, 4);

        forgetTheProcess(book.root);
        // Taken after the first build, so an unchanged count proves that the second call was
        // served from what the vault's cache file holds.
        const quint64 built = hierarchicalMemoryBuilds();
        QCOMPARE(hierarchicalMemoryPromptBlock(book.root, query, book.index, book.settings, 4), first);
        QCOMPARE(hierarchicalMemoryBuilds(), built);

        change(book, query);
        QTRY_VERIFY(allFilesSettled(book.root));
        forgetTheProcess(book.root);
        const QString changed = hierarchicalMemoryPromptBlock(book.root, query, book.index, book.settings, 4);
        QCOMPARE(hierarchicalMemoryBuilds(), built + 1);
        // Compares against a fresh selection that goes around the kept block. It comes after the
        // counter check because it may build a graph itself.
        QCOMPARE(changed, hierarchicalMemoryPromptBlock(
                              selectHierarchicalMemory(book.root, query, book.index, book.settings, 4)));
        // Drops what is held for this vault before the book, and its directory with it, goes away.
        forgetTheProcess(book.root);
    }

    // A scope takes the inputs once for one vault, index and settings; an
    // index or settings of another snapshot are taken anew, so a question
    // asked within it gives what it gives outside.
    void aScopeTakesTheInputsOfOneSnapshotOnce_data()
    {
        QTest::addColumn<BookChange>("change");
        QTest::newRow("a chapter added to the index") << BookChange([](LampBook &book, QString &) {
            writeTestFile(book.root + u"/01_正文卷/第3章_灯灭.md"_s, "# 第3章 灯灭\n\n灯叔熄了灯。");
            book.index.append(entry(3, u"灯灭"_s, u"01_正文卷/第3章_灯灭.md"_s));
        });
        QTest::newRow("a setting changed")
            << BookChange([](LampBook &book, QString &) { book.settings.items[0].summary = u"旧城最后的守灯人。"_s; });
    }
    void aScopeTakesTheInputsOfOneSnapshotOnce()
    {
        QFETCH(BookChange, change);
        Clock::Override clock(kNow);
        LampBook book;
        const QString query = u"灯叔 旧城 伏笔"_s;
        QTRY_VERIFY(allFilesSettled(book.root));
        const QString first = hierarchicalMemoryPromptBlock(book.root, query, book.index, book.settings, 4);
        // Copies of the first snapshot, taken before the change, so both snapshots can be asked
        // for inside the same scope.
        const QList<ChapterIndexEntry> firstIndex = book.index;
        const NovelSettingsStore firstSettings = book.settings;
        // The change needs a query to write to, but the question stays the same here, so it gets a
        // copy that is not read again.
        QString changedQuery = query;
        change(book, changedQuery);
        QTRY_VERIFY(allFilesSettled(book.root));
        // Worked out before the scope exists, so it shows what the changed book gives outside one.
        const QString expected =
            hierarchicalMemoryPromptBlock(selectHierarchicalMemory(book.root, query, book.index, book.settings, 4));
        forgetTheProcess(book.root);

        // Stays in force until the end of the function, so the questions below, about two
        // different snapshots, are asked within one scope.
        const HierarchicalMemoryInputsScope scope;
        QCOMPARE(hierarchicalMemoryPromptBlock(book.root, query, firstIndex, firstSettings, 4), first);
        // Read after the first snapshot has been served, so it does not matter whether that call
        // had to build.
        const quint64 built = hierarchicalMemoryBuilds();
        QCOMPARE(hierarchicalMemoryPromptBlock(book.root, query, book.index, book.settings, 4), expected);
        QCOMPARE(hierarchicalMemoryBuilds(), built + 1); // not the block kept for the first snapshot
        forgetTheProcess(book.root);
    }

    void thePromptBlock()
    {
        Clock::Override clock(kNow);
        LampBook book;
        const QString block =
            hierarchicalMemoryPromptBlock(book.root, u"灯叔 旧城 伏笔"_s, book.index, book.settings, 4);

        // Compares the full text with a stored file, so a change in wording, order or score format
        // shows up here even where the other tests look at just a part.
        QCOMPARE_GOLDEN(block, u"hierarchical_memory/lamp_book.txt"_s);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output included after
// it is required because the Q_OBJECT class is defined in this .cpp, and it must follow the class.
QTEST_GUILESS_MAIN(TestHierarchicalMemorySelection)
#include "tst_hierarchical_memory_selection.moc"
