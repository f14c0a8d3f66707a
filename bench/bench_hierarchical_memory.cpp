// The hierarchical memory and the memory growth ledger of a 3,000-chapter
// book: 3,000 chapters of 3,000 characters (9 M), 3,000 Story Bible items,
// 10,000 engrams and 20,000 growth candidates, about 60 MB in all. The build
// cold (nothing kept in the process), warm (after a settings change: the
// chapter and memory files' results kept) and from the cache; the selection
// for a 20-character query and for a recall query with a 1,200-character
// editor tail; the peak memory a cold build and a selection add; a recording
// into the ledger and its audit text.
//
//     ninja -C build bench/bench_hierarchical_memory
//     taskset -c 3 build/bench/bench_hierarchical_memory --runs 7
//
// `--profile cold`, `--profile warm` or `--profile cache` only repeats that
// build (`--runs` times) after the book is made, for a profiler (perf record,
// heaptrack; under `valgrind --tool=callgrind --instr-atstart=no` only those
// builds are counted, instruction counts that do not move with the machine's
// load).
// `--dump <folder>` writes the stores of a cold build, of warm builds after a
// setting, a chapter file and an engram changed, and of a cold build of the
// changed book, at a fixed clock (cold.json, warm-*.json, cold-after.json):
// the bytes of two versions of the build compare with `cmp`, and so do the
// answers of the two selections on the cold build (selection-*.txt).

#include <cstdio>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "BenchMemory.h"
#include "BenchMemoryBook.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "memory/HierarchicalMemoryBuilder.h"
#include "memory/HierarchicalMemorySelection.h"
#include "memory/HierarchyTermCounter.h"
#include "memory/MemoryGrowthIntake.h"
#include "memory/ProjectMemoryRecords.h"
#include "vault/ProjectVaultPaths.h"

namespace {

using namespace memory_book;

void forgetEverything(const QString &root)
{
    forgetHierarchicalMemoryCache();
    const ProjectVaultPaths paths(root);
    forgetCachedProjectMemoryFile(paths.memoryEngramsFile());
    forgetCachedProjectMemoryFile(paths.memoryEpisodesFile());
}

void settle(const QString &root)
{
    // The kept results wait until the files' last change is 50 ms old.
    QThread::msleep(120);
    Q_UNUSED(root);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int runs = 7;
    const QStringList arguments = application.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < arguments.size())
        runs = arguments.at(at + 1).toInt();
    QString dump;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--dump")); at > 0 && at + 1 < arguments.size())
        dump = arguments.at(at + 1);
    QString profile;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--profile")); at > 0 && at + 1 < arguments.size())
        profile = arguments.at(at + 1);

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("雨巷"));
    memory_book::MemoryBook book = memory_book::makeMemoryBook(root);
    const QList<ChapterIndexEntry> index = book.index;
    NovelSettingsStore &store = book.settings;
    QRandomGenerator random(20260310);
    settle(root);
    std::printf("vault: %lld chapters, %lld settings, %d engrams, %d growth candidates, %.1f MB\n",
                qint64(index.size()), qint64(store.items.size()), kEngrams, kGrowthCandidates,
                double(folderBytes(root)) / 1024 / 1024);

    if (!dump.isEmpty()) {
        const Clock::Override clock(QDateTime(QDate(2026, 3, 10), QTime(9, 30)));
        const auto write = [&](const char *name) {
            const QString path = dump + QLatin1Char('/') + QLatin1String(name);
            if (!writeJSONFile(hierarchicalMemoryGraph(root, index, store)->store, path))
                qFatal("cannot write %s", qPrintable(path));
        };
        write("cold.json");
        // The selections' answers, scores to the last bit (their ids are fresh each run).
        const auto writeSelection = [&](const char *name, const QString &query, int limit) {
            QFile file(dump + QLatin1Char('/') + QLatin1String(name));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                qFatal("cannot write %s", name);
            const auto graph = hierarchicalMemoryGraph(root, index, store);
            for (const HierarchicalMemorySelection &selection : selectHierarchicalMemoryNodes(*graph, query, limit)) {
                file.write(QStringLiteral("%1 %2 %3 | %4 | %5\n")
                               .arg(selection.nodeID, QString::number(selection.score, 'g', 17), selection.reason,
                                    selection.path.join(QLatin1Char('/')),
                                    selection.matchedTerms.join(QLatin1Char(',')))
                               .toUtf8());
            }
            file.write(hierarchicalMemoryPromptBlock(root, query, index, store, limit).toUtf8());
        };
        QRandomGenerator tail(7);
        writeSelection("selection-short.txt", QStringLiteral("角色12的伏笔与第1500章旧城的雨夜钟声"), 8);
        writeSelection("selection-recall.txt",
                       QStringLiteral("第1500章 · 标题 第1500章《标题》 02_第二卷/第1500章_标题.md 第1500章 ") +
                           characterName(12) + QStringLiteral(" 阿12 ") + prose(tail, 1200),
                       6);
        store.items[5].summary += QStringLiteral("改");
        write("warm-setting.json");
        QFile chapter(root + QLatin1Char('/') + index.at(40).relativePath);
        if (!chapter.open(QIODevice::Append) || chapter.write("\n补一句。") < 0)
            qFatal("cannot change a chapter");
        chapter.close();
        settle(root);
        write("warm-chapter.json");
        QFile engrams(ProjectVaultPaths(root).memoryEngramsFile());
        if (!engrams.open(QIODevice::Append) ||
            engrams.write(engram(random, kEngrams + 1).toUtf8()) < 0)
            qFatal("cannot add an engram");
        engrams.close();
        settle(root);
        write("warm-engram.json");
        forgetEverything(root);
        write("cold-after.json");
        return 0;
    }

    if (!profile.isEmpty()) {
        // One minute for all builds: a build in another minute restamps what it keeps.
        const Clock::Override clock(QDateTime(QDate(2026, 3, 10), QTime(9, 30)));
        std::shared_ptr<const HierarchicalMemoryGraph> graph = hierarchicalMemoryGraph(root, index, store);
        std::vector<double> times;
        CALLGRIND_START_INSTRUMENTATION;
        for (int i = 0; i < runs; ++i) {
            if (profile == QStringLiteral("cold"))
                forgetEverything(root);
            else if (profile == QStringLiteral("warm"))
                store.items[i].summary += QStringLiteral("改");
            times.push_back(millisecondsOf([&] {
                if (profile != QStringLiteral("cache"))
                    graph.reset();
                graph = hierarchicalMemoryGraph(root, index, store);
            }));
        }
        CALLGRIND_STOP_INSTRUMENTATION;
        printStats(profile == QStringLiteral("cold")   ? "build cold"
                   : profile == QStringLiteral("warm") ? "build warm (a setting changed)"
                                                       : "build from the cache",
                   statsOf(times));
        return 0;
    }

    // Cold: nothing of the book kept in the process (the files in the page cache).
    resetPeak();
    const double residentBefore = statusMegabytes("VmRSS:");
    std::vector<double> cold;
    std::shared_ptr<const HierarchicalMemoryGraph> graph;
    for (int i = 0; i < runs; ++i) {
        forgetEverything(root);
        // The program's callers hold a graph for one selection only, so the
        // last one is let go before the next build (and its release timed).
        cold.push_back(millisecondsOf([&] {
            graph.reset();
            graph = hierarchicalMemoryGraph(root, index, store);
        }));
    }
    std::printf("graph: %lld nodes, %lld edges\n", qint64(graph->store.nodes.size()), qint64(graph->store.edges.size()));
    printStats("build cold", statsOf(cold));

    // Warm: a setting saved; what the chapter files and the memory snapshot gave is kept.
    std::vector<double> warm;
    for (int i = 0; i < runs; ++i) {
        store.items[i].summary += QStringLiteral("改");
        warm.push_back(millisecondsOf([&] {
            graph.reset();
            graph = hierarchicalMemoryGraph(root, index, store);
        }));
    }
    printStats("build warm (a setting changed)", statsOf(warm));
    std::vector<double> hit;
    for (int i = 0; i < runs * 3; ++i)
        hit.push_back(millisecondsOf([&] { graph = hierarchicalMemoryGraph(root, index, store); }));
    printStats("build from the cache", statsOf(hit));

    const QString shortQuery = QStringLiteral("角色12的伏笔与第1500章旧城的雨夜钟声");
    std::vector<double> shortRuns;
    qsizetype hits = 0;
    for (int i = 0; i < runs; ++i)
        shortRuns.push_back(millisecondsOf(
            [&] { hits = selectHierarchicalMemory(root, shortQuery, index, store, 8).size(); }));
    std::printf("short query: %lld graphemes, %lld terms, %lld hits\n", qint64(TextUnits::graphemeCount(shortQuery)),
                qint64(hierarchyQueryTerms(shortQuery).size()), qint64(hits));
    printStats("selection, 20-character query", statsOf(shortRuns));

    QRandomGenerator tail(7);
    const QString recallQuery = QStringLiteral("第1500章 · 标题 第1500章《标题》 02_第二卷/第1500章_标题.md 第1500章 ") +
                                characterName(12) + QStringLiteral(" 阿12 ") + prose(tail, 1200);
    std::vector<double> longRuns;
    for (int i = 0; i < runs; ++i)
        longRuns.push_back(millisecondsOf(
            [&] { hits = selectHierarchicalMemory(root, recallQuery, index, store, 6).size(); }));
    std::printf("recall query: %lld graphemes, %lld terms, %lld hits\n", qint64(TextUnits::graphemeCount(recallQuery)),
                qint64(hierarchyQueryTerms(recallQuery).size()), qint64(hits));
    printStats("selection, recall query with the editor tail", statsOf(longRuns));

    std::printf("extra peak resident memory (cold builds, selections): %.1f MB\n",
                statusMegabytes("VmHWM:") - residentBefore);

    // The ledger: a recording (load, change, save through the writer) and the audit text.
    const auto record = [&](int i) {
        if (!recordConfirmedMemoryGrowth(root, QStringLiteral("第%1章").arg(i), QStringLiteral("INSERT"),
                                         QStringLiteral("bench-%1").arg(i), QStringLiteral("project_canon"),
                                         QStringLiteral("事实 %1").arg(i), QStringLiteral("01_正文卷/第1章.md"),
                                         QStringLiteral("src"), QString::number(i), prose(random, 120)))
            qFatal("recording failed");
    };
    std::vector<double> recordings;
    for (int i = 0; i < runs; ++i) {
        settle(root);
        memoryGrowthAuditText(root, 6); // the ledger read and kept, as between two confirmations
        recordings.push_back(millisecondsOf([&] { record(i); }));
    }
    printStats("recording into 20,000 candidates (ledger kept)", statsOf(recordings));
    std::vector<double> backToBack;
    for (int i = 0; i < runs; ++i)
        backToBack.push_back(millisecondsOf([&] { record(100 + i); }));
    printStats("recording right after a recording", statsOf(backToBack));
    const double firstAudit = millisecondsOf([&] { memoryGrowthAuditText(root, 6); });
    settle(root);
    memoryGrowthAuditText(root, 6);
    std::vector<double> audits;
    for (int i = 0; i < runs * 3; ++i)
        audits.push_back(millisecondsOf([&] { memoryGrowthAuditText(root, 6); }));
    std::printf("audit text right after a recording (parses the ledger): %.1f ms\n", firstAudit);
    printStats("audit text, warm", statsOf(audits));
    return 0;
}
