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

#include <cstdio>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "BenchMemory.h"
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

constexpr int kChapters = 3000;
constexpr int kSettings = 3000;
constexpr int kEngrams = 10000;
constexpr int kGrowthCandidates = 20000;

const QString kHan = QStringLiteral("雨夜旧城灯火长街码头信件誓言秘密伤痕钟声归来离开风起潮落暗巷钟楼渡口山门");

QString prose(QRandomGenerator &random, int characters)
{
    QString text;
    text.reserve(characters);
    for (int i = 0; i < characters; ++i)
        text += (i % 17 == 16) ? QChar(u'，') : kHan.at(random.bounded(int(kHan.size())));
    return text;
}

QString characterName(int n)
{
    return QStringLiteral("角色%1").arg(n);
}

QList<ChapterIndexEntry> chapterIndex(const QString &root)
{
    static const QRegularExpression name(QStringLiteral("^第(\\d+)章_(.+)\\.md$"));
    QList<ChapterIndexEntry> index;
    QDirIterator files(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QRegularExpressionMatch match = name.match(files.fileName());
        if (!match.hasMatch())
            continue;
        index.append(ChapterIndexEntry{match.captured(1).toLongLong(), match.captured(2), QStringLiteral("正文"),
                                       path.mid(root.size() + 1), QStringLiteral("2026-03-01 09:00")});
    }
    std::sort(index.begin(), index.end(), [](const auto &a, const auto &b) { return a.number < b.number; });
    return index;
}

NovelSettingsStore settings(QRandomGenerator &random)
{
    NovelSettingsStore store;
    const NovelSettingKind kinds[] = {NovelSettingKind::characters, NovelSettingKind::characters,
                                      NovelSettingKind::relationships, NovelSettingKind::foreshadows,
                                      NovelSettingKind::mainArcs,     NovelSettingKind::subArcs,
                                      NovelSettingKind::timeline,     NovelSettingKind::world};
    for (int i = 0; i < kSettings; ++i) {
        NovelSettingItem item = blankNovelSettingItem(kinds[i % 8]);
        item.id = QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0'));
        item.summary = prose(random, 120);
        item.startChapter = QStringLiteral("第%1章").arg(1 + random.bounded(kChapters));
        if (item.kind == NovelSettingKind::characters) {
            item.title = characterName(i);
            item.aliases = {QStringLiteral("阿%1").arg(i)};
            item.currentState = prose(random, 60);
        } else if (item.kind == NovelSettingKind::relationships) {
            item.title = QStringLiteral("关系%1").arg(i);
            item.fromCharacter = characterName(i - 2);
            item.toCharacter = characterName(i - 1);
        } else {
            item.title = rawValue(item.kind) + QString::number(i);
            item.payoffTarget = QStringLiteral("第%1章").arg(1 + random.bounded(kChapters));
        }
        store.items.append(item);
    }
    return store;
}

QString engram(QRandomGenerator &random, int n)
{
    const int chapter = 1 + n % kChapters;
    return QStringLiteral("---\nnorvelle_kind: \"memory_engram\"\nschema_version: 1\nid: \"engram-%1\"\n"
                          "status: \"confirmed\"\noperation: INSERT\nmemory_key: \"chapter_delta:%1\"\n"
                          "memory_class: \"project_canon\"\nchapter_label: \"第%2章《标题》\"\n"
                          "source_relative_path: \"01_正文卷/第%2章.md\"\nevidence_id: \"e%1\"\n"
                          "created_at: \"2026-03-01 09:00\"\nstatement: |\n  %3%4\n"
                          "confirmed_canon: |\n  %5\nnext_hook: |\n  %6\n")
        .arg(n)
        .arg(chapter)
        .arg(characterName(random.bounded(kSettings)), prose(random, 150), prose(random, 150), prose(random, 80));
}

void writeGrowthLedger(const QString &root, QRandomGenerator &random)
{
    MemoryGrowthStore store = freshMemoryGrowthStore(root);
    for (int i = 0; i < kGrowthCandidates; ++i) {
        const MemoryGrowthEvidence evidence = makeMemoryGrowthEvidence(
            MemoryGrowthEvidenceKind::chapterHandoff, QStringLiteral("01_正文卷/第%1章.md").arg(1 + i % kChapters),
            QString::number(i), prose(random, 120));
        MemoryGrowthCandidate candidate = makeMemoryGrowthCandidate(
            root, QStringLiteral("第%1章").arg(1 + i % kChapters), MemoryGrowthOperation::insert,
            QStringLiteral("k%1").arg(i), QStringLiteral("project_canon"), prose(random, 60),
            QStringLiteral("src · %1").arg(i), QString::number(i), {evidence});
        candidate.updatedAt = QStringLiteral("2026-03-%1 09:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        store.candidates.append(candidate);
    }
    if (!writeJSONFile(store, memoryGrowthStorePath(root)))
        qFatal("cannot write the growth ledger");
}

qint64 folderBytes(const QString &root)
{
    qint64 bytes = 0;
    QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return bytes;
}

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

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

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("雨巷"));
    QRandomGenerator random(20260309);
    VaultGeneratorOptions options;
    options.chapterCount = kChapters;
    generateVault(root, options);
    const QList<ChapterIndexEntry> index = chapterIndex(root);
    NovelSettingsStore store = settings(random);
    {
        QFile engrams(ProjectVaultPaths(root).memoryEngramsFile());
        QDir().mkpath(ProjectVaultPaths(root).memoryFolder());
        if (!engrams.open(QIODevice::WriteOnly))
            qFatal("cannot write engrams.yaml");
        for (int n = 0; n < kEngrams; ++n)
            engrams.write(engram(random, n).toUtf8());
    }
    writeGrowthLedger(root, random);
    settle(root);
    std::printf("vault: %lld chapters, %lld settings, %d engrams, %d growth candidates, %.1f MB\n",
                qint64(index.size()), qint64(store.items.size()), kEngrams, kGrowthCandidates,
                double(folderBytes(root)) / 1024 / 1024);

    // Cold: nothing of the book kept in the process (the files in the page cache).
    resetPeak();
    const double residentBefore = statusMegabytes("VmRSS:");
    std::vector<double> cold;
    std::shared_ptr<const HierarchicalMemoryGraph> graph;
    for (int i = 0; i < runs; ++i) {
        forgetEverything(root);
        cold.push_back(millisecondsOf([&] { graph = hierarchicalMemoryGraph(root, index, store); }));
    }
    std::printf("graph: %lld nodes, %lld edges\n", qint64(graph->store.nodes.size()), qint64(graph->store.edges.size()));
    printStats("build cold", statsOf(cold));

    // Warm: a setting saved; what the chapter files and the memory snapshot gave is kept.
    std::vector<double> warm;
    for (int i = 0; i < runs; ++i) {
        store.items[i].summary += QStringLiteral("改");
        warm.push_back(millisecondsOf([&] { graph = hierarchicalMemoryGraph(root, index, store); }));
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
