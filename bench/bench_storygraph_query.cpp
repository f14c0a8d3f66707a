// Storygraph questions at the size of a 3,000-chapter book: a graph of 6,000
// nodes (3,000 chapters, 1,800 characters, the rest relations, plot lines,
// hooks, events and world entries), 40,000 edges and 120,000 evidence
// references (30,000 on nodes, 90,000 on edges) with 40 signals.
//
//   - runStorygraphQuery on the main thread (the graph held in memory), for a
//     question naming two characters, a path question and a missing question;
//     the first query of a graph just loaded (its index built) apart; the
//     answers checked against the one-shot functions of the engine;
//   - the same in the hard-canon whitelist mode (1,000 chapter files declared);
//   - searchStorygraphContext, the same questions turned into context results;
//   - storygraphQuerySection, the chat prompt's section, on the pool;
//   - the relationship write-back of a 2,000-line draft (the save counted
//     apart) and the drafts of 3,000 timeline items.
//
//     bench_storygraph_query [--runs N]

#include <cstdio>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrentRun>

#include "BenchApp.h"
#include "BenchStats.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "intelligence/IntelligenceRecords.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphQuery.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StructureGraphDrafts.h"
#include "vault/VaultTopic.h"

namespace {

constexpr int kChapters = 3000;
constexpr int kCharacters = 1800;
constexpr int kNodes = 6000;
constexpr int kEdges = 40000;

const QString kSurnames = QStringLiteral("张李王赵钱孙周吴郑冯陈褚卫蒋沈韩杨朱秦尤许何吕施孔曹严华金魏陶姜");
const QString kGivenNames = QStringLiteral("三四五六七八九雪行舟岚川云峰青远明月霜寒");

QString characterName(int i)
{
    // 张三 and 李四 are characters 0 and 1; the rest two or three characters long.
    QString name = kSurnames.at(i % kSurnames.size());
    name += kGivenNames.at((i / kSurnames.size() + i) % kGivenNames.size());
    if (i >= kSurnames.size())
        name += kGivenNames.at(i / (kSurnames.size() * 2) % kGivenNames.size());
    return name;
}

StorygraphEvidenceRef evidence(int i)
{
    const int chapter = i % kChapters + 1;
    return StorygraphEvidenceRef{newUpperUuidString(), QStringLiteral("正文摘录"),
                                 QStringLiteral("01_正文卷/第%1章_长夜.md").arg(chapter, 4, 10, QLatin1Char('0')),
                                 QStringLiteral("第%1章 线索").arg(chapter), QStringLiteral("第 %1 行").arg(i % 97 + 1)};
}

StorygraphStore graphOfABigBook()
{
    StorygraphStore store;
    store.projectName = QStringLiteral("长夜行");
    int refs = 0;
    for (int i = 0; i < kNodes; ++i) {
        StorygraphNode node;
        if (i < kChapters) {
            node.id = QStringLiteral("chapter::%1").arg(i + 1);
            node.kind = StorygraphNodeKind::chapter;
            node.title = QStringLiteral("第%1章 长夜").arg(i + 1);
            node.relativePath = QStringLiteral("01_正文卷/第%1章_长夜.md").arg(i + 1, 4, 10, QLatin1Char('0'));
            node.chapterLabel = QStringLiteral("第%1章").arg(i + 1);
            node.summary = QStringLiteral("雨夜追踪，旧城门下的交易，埋下第%1条线索。").arg(i + 1);
        } else if (i < kChapters + kCharacters) {
            node.id = QStringLiteral("character::%1").arg(i - kChapters);
            node.kind = StorygraphNodeKind::character;
            node.title = characterName(i - kChapters);
            node.subtitle = QStringLiteral("人物");
            node.status = QStringLiteral("进行中");
            node.summary = QStringLiteral("出身北境，背负旧约。");
        } else {
            const int k = i - kChapters - kCharacters;
            node.kind = allCases<StorygraphNodeKind>()[3 + k % 5];
            node.id = rawValue(node.kind) + QStringLiteral("::%1").arg(k);
            node.title = rawValue(node.kind) + QStringLiteral(" %1 号").arg(k);
            node.summary = QStringLiteral("与主线相连的结构节点。");
        }
        for (int e = 0; e < 5; ++e)
            node.evidenceRefs.append(evidence(refs++));
        store.nodes.append(std::move(node));
    }
    for (int i = 0; i < kEdges; ++i) {
        StorygraphEdge edge;
        edge.id = QStringLiteral("edge::%1").arg(i);
        if (i % 4 == 0) { // character to character
            edge.kind = QStringLiteral("人物关系");
            edge.fromNodeID = store.nodes[kChapters + i / 4 % kCharacters].id;
            edge.toNodeID = store.nodes[kChapters + (i / 4 * 7 + 1) % kCharacters].id;
            edge.label = i % 8 == 0 ? QStringLiteral("同门") : QStringLiteral("宿敌");
        } else { // chapter to character or structure
            edge.kind = QStringLiteral("出场");
            edge.fromNodeID = store.nodes[i % kChapters].id;
            edge.toNodeID = store.nodes[kChapters + i * 13 % (kNodes - kChapters)].id;
        }
        for (int e = 0; e < (i % 4 == 0 ? 3 : 2) && refs < 120000; ++e)
            edge.evidenceRefs.append(evidence(refs++));
        store.edges.append(std::move(edge));
    }
    store.signalList.emplace();
    for (int i = 0; i < 40; ++i) {
        StorygraphSignal signal;
        signal.kind = allCases<StorygraphSignalKind>()[i % 3];
        signal.level = allCases<StorygraphSignalLevel>()[i % 3];
        signal.title = QStringLiteral("线索 %1 断档").arg(i);
        signal.detail = QStringLiteral("第%1章之后没有再出现。").arg(i * 70 + 1);
        store.signalList->append(signal);
    }
    std::printf("graph: %lld nodes, %lld edges, %d evidence references\n", qlonglong(store.nodes.size()),
                qlonglong(store.edges.size()), refs);
    return store;
}

QList<NovelSettingItem> settingItems(int relationships, int timeline)
{
    QList<NovelSettingItem> items;
    for (int i = 0; i < relationships; ++i) {
        NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::relationships);
        item.fromCharacter = characterName(i % kCharacters);
        item.toCharacter = characterName((i * 7 + 1) % kCharacters);
        item.relationType = i % 2 ? QStringLiteral("同门") : QStringLiteral("宿敌");
        item.title = item.fromCharacter + u'-' + item.toCharacter;
        item.notes = QStringLiteral("第%1章起的关系。").arg(i + 1);
        items.append(item);
    }
    for (int i = 0; i < timeline; ++i) {
        NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::timeline);
        item.startChapter = QStringLiteral("第%1章").arg(i + 1);
        item.title = QStringLiteral("第%1章 事件").arg(i + 1);
        item.summary = QStringLiteral("雨夜追踪，旧城门下的交易。");
        items.append(item);
    }
    return items;
}

// The query as the engine's one-shot functions give it, without the index.
StorygraphQueryResult oneShotQuery(const StorygraphStore &store, const QString &question, int limit)
{
    StorygraphQueryResult result;
    result.query = TextUnits::trimmed(question);
    result.intent = classifyStorygraphQueryIntent(result.query);
    const QStringList terms = storygraphQueryTerms(result.query, store.nodes);
    const StorygraphNodeTable table = storygraphNodeTable(store.nodes);
    result.nodeHits = storygraphQueryNodeHits(store.nodes, store.edges, result.query, terms, limit);
    result.edgeHits = storygraphQueryEdgeHits(store.edges, table, result.query, terms, limit);
    result.pathSteps = storygraphQueryPath(result.intent, result.nodeHits, result.edgeHits, store.edges, table);
    result.signalList =
        storygraphQuerySignals(store.signalList.value_or(QList<StorygraphSignal>{}), result.query, terms, result.intent);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 15;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size())
        runs = args.at(at + 1).toInt();

    BenchApp bench;
    // A vault of its own: the write-back snapshots and saves its settings file.
    QTemporaryDir vault;
    bench.model().vault().projectRoot = vault.path();
    bench.model().vault().hasProjectRootConfigured = true;
    bench.model().novelSettings().loadNovelSettings(false);
    StorygraphTopic &topic = bench.model().storygraph();
    const StorygraphStore graph = graphOfABigBook();
    topic.storygraph = graph;

    const QList<std::pair<const char *, QString>> questions{
        {"张三和李四是什么关系", QStringLiteral("张三和李四是什么关系")},
        {"张三和李四怎么关联 (path)", QStringLiteral("张三和李四怎么关联")},
        {"还缺哪条线索 (missing)", QStringLiteral("还缺哪条线索")},
        {"one character: 雪", QStringLiteral("雪")},
    };
    for (const auto &entry : questions) {
        // Plain names, not a structured binding: clang 14 cannot capture one in a lambda.
        const char *const label = entry.first;
        const QString &question = entry.second;
        StorygraphQueryResult result;
        const Stats s = timedAfterReset(runs, [] {}, [&] { result = topic.runStorygraphQuery(question, 8); });
        printStats(qPrintable(QStringLiteral("runStorygraphQuery  %1").arg(QString::fromUtf8(label))), s);
        std::printf("    %lld node hits, %lld edge hits, %lld steps, %lld signals\n",
                    qlonglong(result.nodeHits.size()), qlonglong(result.edgeHits.size()),
                    qlonglong(result.pathSteps.size()), qlonglong(result.signalList.size()));
    }
    QList<std::pair<const char *, QString>> checked = questions;
    checked += {{"titles with spaces", QStringLiteral("第1章 长夜 和 张三为什么")},
                {"a line feed", QStringLiteral("张三\n李四怎么关联")},
                {"evidence words", QStringLiteral("正文摘录 第 3 行 线索")},
                {"labels", QStringLiteral("同门 宿敌")},
                {"blank", QString()}};
    for (const auto &[label, question] : checked) {
        // Path steps draw a new id each: compared without it.
        auto withoutStepIDs = [](StorygraphQueryResult result) {
            for (StorygraphQueryPathStep &step : result.pathSteps)
                step.id.clear();
            return result;
        };
        const bool same = withoutStepIDs(topic.runStorygraphQuery(question, 8)) ==
                          withoutStepIDs(oneShotQuery(graph, question, 8));
        std::printf("    %s: the same answers as the one-shot functions: %s\n", label, same ? "yes" : "NO");
    }
    printStats("runStorygraphQuery, first of a graph just loaded (index built)",
               timedAfterReset(
                   runs, [&] { topic.storygraph = graph; },
                   [&] { (void)topic.runStorygraphQuery(questions.first().second, 8); }));
    printStats("one query without the index (storygraphQueryOf)",
               timedAfterReset(runs, [] {}, [&] { (void)storygraphQueryOf(graph, questions.first().second, 8); }));
    for (const auto &entry : questions) {
        const char *const label = entry.first;
        const QString &question = entry.second;
        QList<ProjectContextSearchResult> results;
        const Stats s = timedAfterReset(runs, [] {}, [&] { results = topic.searchStorygraphContext(question, 8); });
        printStats(qPrintable(QStringLiteral("searchStorygraphContext  %1").arg(QString::fromUtf8(label))), s);
    }
    for (const auto &entry : questions) {
        const char *const label = entry.first;
        const QString &question = entry.second;
        QString section;
        // Each run is one task on the shared pool, timed from the main thread.
        const Stats s = timedAfterReset(runs, [] {}, [&] {
            section = QtConcurrent::run(QThreadPool::globalInstance(), [&graph, question = question] {
                          return AIContextBackgroundBuilder::storygraphQuerySection(question, graph);
                      }).result();
        });
        printStats(qPrintable(QStringLiteral("storygraphQuerySection (pool)  %1").arg(QString::fromUtf8(label))), s);
    }

    // The hard-canon whitelist mode with 1,000 chapter files declared: the
    // graph narrowed once, then kept with its index.
    {
        NORVELLEProjectMetadata metadata = bench.model().vault().projectMetadata();
        metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        QStringList declared;
        for (int chapter = 1; chapter <= 1000; ++chapter)
            declared.append(QStringLiteral("01_正文卷/第%1章_长夜.md").arg(chapter, 4, 10, QLatin1Char('0')));
        metadata.hardCanonRelativePaths = declared;
        bench.model().vault().projectMetadata = metadata;
        const StorygraphQueryResult narrowed = topic.runStorygraphQuery(questions.first().second, 8);
        printStats("runStorygraphQuery, whitelist mode, first (narrowed, index built)",
                   timedAfterReset(
                       runs, [&] { topic.storygraph = graph; },
                       [&] { (void)topic.runStorygraphQuery(questions.first().second, 8); }));
        for (const auto &entry : questions) {
                const char *const label = entry.first;
            const QString &question = entry.second;
            const Stats s = timedAfterReset(runs, [] {}, [&] { (void)topic.runStorygraphQuery(question, 8); });
            printStats(qPrintable(QStringLiteral("runStorygraphQuery whitelist  %1").arg(QString::fromUtf8(label))),
                       s);
        }
        std::printf("    whitelist: %lld node hits, %lld edge hits\n", qlonglong(narrowed.nodeHits.size()),
                    qlonglong(narrowed.edgeHits.size()));
        metadata.storySystemSourceMode = StorySystemSourceMode::mainOutlineAnchored;
        bench.model().vault().projectMetadata = metadata;
    }

    // The drafts: 2,000 relationship items and 3,000 timeline items.
    NovelSettingsTopic &settings = bench.model().novelSettings();
    NovelSettingsStore store;
    store.items = settingItems(2000, kChapters);
    settings.novelSettings = store;
    printStats("generateStructureGraphDrafts (2,000 + 3,000 items)",
               timedAfterReset(runs, [] {}, [&] { topic.generateStructureGraphDrafts(); }));
    printStats("timelineDraftText (3,000 items)",
               timedAfterReset(runs, [] {}, [&] { (void)timelineDraftText(store.items); }));

    // A 2,000-line draft with every tenth line edited: the merge, then the
    // whole write-back (the save of the settings file included).
    topic.generateStructureGraphDrafts();
    QStringList lines = topic.relationshipGraphDraft().split(u'\n');
    for (qsizetype i = 4; i < lines.size(); i += 10)
        lines[i].replace(QStringLiteral("同门"), QStringLiteral("反目"));
    const QString edited = lines.join(u'\n');
    const QString now = displayTimestampNow();
    printStats("mergeRelationshipDraft (2,000 lines, 200 edited)",
               timedAfterReset(runs, [] {}, [&] { (void)mergeRelationshipDraft(store.items, edited, now); }));
    // Each run changes one relation more, so that every save writes new
    // bytes over the file (the same bytes again would leave it in place).
    int round = 0;
    printStats("writeBackRelationshipGraphDraft (2,000 lines)",
               timedAfterReset(
                   runs,
                   [&] {
                       settings.novelSettings = store;
                       QStringList run = lines;
                       run[4].replace(QStringLiteral(" --> "), QStringLiteral("%1 --> ").arg(++round));
                       topic.relationshipGraphDraft = run.join(u'\n');
                   },
                   [&] { topic.writeBackRelationshipGraphDraft(); }));
    printStats("  saveNovelSettings of the same bytes (left in place)",
               timedAfterReset(runs, [] {}, [&] { (void)settings.saveNovelSettings(); }));
    // The save as the write-back makes it: new bytes replace the file.
    printStats("  saveNovelSettings writing new bytes",
               timedAfterReset(
                   runs,
                   [&] {
                       settings.novelSettings.modify([&round](NovelSettingsStore &changed) {
                           changed.items[0].relationType = QStringLiteral("反目%1").arg(++round);
                       });
                   },
                   [&] { (void)settings.saveNovelSettings(); }));
    std::printf("status: %s\n", qPrintable(topic.structureGraphStatus()));
    return 0;
}
