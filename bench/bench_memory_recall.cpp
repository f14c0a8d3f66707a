// Recall of a 3,000-chapter book's memory: episodes.yaml and engrams.yaml with
// 33,000 records (about 15 MB) loaded, parsed and reduced, recalled and
// rendered cold and with the stamp cache; a hard case into an 80-case store;
// the memory skill section; a 20,000-node hierarchy store written.
//
//     ninja -C build bench_memory_recall && taskset -c 7 build/bench/bench_memory_recall 20

#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BenchStats.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "intelligence/IntelligenceRecords.h"
#include "memory/MemoryHardCaseStore.h"
#include "memory/MemoryRecordWriter.h"
#include "memory/MemorySkills.h"
#include "memory/ProjectMemoryRecall.h"
#include "memory/ProjectMemoryRecords.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// One episode and ten engrams a chapter give 3,000 + 30,000 = 33,000 records.
constexpr int kChapters = 3000;
// engram() depends on this number: its ids are unique because n stays below it, its skipped record
// is n == 9, and stamps are spaced 11 a chapter, so a value above 11 would run into the next
// chapter's stamps.
constexpr int kEngramsPerChapter = 10;

// Prose over about 3,000 common ideographs, with the book's names in some records.
QString prose(int seed, int characters)
{
    // The text depends on nothing but the seed and the length, so two runs of the bench work on
    // the same book. The same seed with a greater length continues the same characters.
    QString text;
    // Room for the three names of two characters that may follow, so appending them needs no new
    // allocation.
    text.reserve(characters + 8);
    // Unsigned arithmetic wraps at 32 bits by definition. The multiplication spreads neighbouring
    // seeds far apart, so that consecutive chapters don't get similar text.
    quint32 state = quint32(seed) * 2654435761u + 12345u;
    for (int i = 0; i < characters; ++i) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, hence the shift by 8. The
        // remainder keeps the character within U+4E00 to U+59B7.
        text += QChar(char16_t(0x4E00 + (state >> 8) % 3000));
    }
    // The three tests are independent: seed 77 gets the first two names, seed 1001 gets all three,
    // and most seeds get none. The query in main() looks for these names.
    if (seed % 7 == 0)
        text += QStringLiteral("林舟");
    if (seed % 11 == 0)
        text += QStringLiteral("旧城");
    if (seed % 13 == 0)
        text += QStringLiteral("雨夜");
    return text;
}

// Each field wraps on its own, with days held to 1 to 28 so that the date exists in any month.
// stamp(13200) gives month 1 + 5, day 1 + 20, hour 220 % 24 = 4 and minute 0: "2026-06-21 04:00".
// It is a varied date and not a running clock: 2799 falls on 02-28, 2800 on 02-01.
QString stamp(int n)
{
    return QStringLiteral("2026-%1-%2 %3:%4")
        .arg(1 + n / 2500 % 12, 2, 10, QChar(u'0'))
        .arg(1 + n / 100 % 28, 2, 10, QChar(u'0'))
        .arg(n / 60 % 24, 2, 10, QChar(u'0'))
        .arg(n % 60, 2, 10, QChar(u'0'));
}

// One record without its "---" separator, which main() adds. It shares its stamp with the
// chapter's first engram, and its label holds the chapter number that the query asks for.
QString episode(int chapter)
{
    return joinRecordLines({
        yamlQuotedField(QStringLiteral("norvelle_kind"), QStringLiteral("memory_episode")),
        yamlBareField(QStringLiteral("schema_version"), QStringLiteral("1")),
        yamlQuotedField(QStringLiteral("id"), QStringLiteral("episode-%1").arg(chapter)),
        yamlQuotedField(QStringLiteral("event"), QStringLiteral("chapter_finalized")),
        yamlQuotedField(QStringLiteral("status"), QStringLiteral("confirmed")),
        yamlQuotedField(QStringLiteral("chapter_label"), QStringLiteral("第%1章《标题》").arg(chapter)),
        yamlQuotedField(QStringLiteral("created_at"), stamp(chapter * 11)),
        yamlBlockField(QStringLiteral("summary"), prose(chapter, 200)),
    });
}

// Ten engrams a chapter over four keys: the newer ones replace the older.
QString engram(int chapter, int n)
{
    // Chapter 12 with n = 3 is engram 123. The number is also the seed of the statement, so the
    // names are spread over the engrams by number and not by chapter.
    const int number = chapter * kEngramsPerChapter + n;
    // The key ends in n % 4, so n = 0, 4 and 8 share one key, 1, 5 and 9 the next, then 2 and 6,
    // then 3 and 7. The first four insert and the rest update. As n = 9 is skipped, the last
    // confirmed records of the four keys are 8, 5, 6 and 7.
    return joinRecordLines({
        yamlQuotedField(QStringLiteral("norvelle_kind"), QStringLiteral("memory_engram")),
        yamlBareField(QStringLiteral("schema_version"), QStringLiteral("1")),
        yamlQuotedField(QStringLiteral("id"), QStringLiteral("engram-%1").arg(number)),
        yamlQuotedField(QStringLiteral("status"), n == 9 ? QStringLiteral("skipped") : QStringLiteral("confirmed")),
        yamlBareField(QStringLiteral("operation"), n < 4 ? QStringLiteral("INSERT") : QStringLiteral("UPDATE")),
        yamlQuotedField(QStringLiteral("memory_key"), QStringLiteral("character_state:人物%1_%2").arg(chapter).arg(n % 4)),
        yamlQuotedField(QStringLiteral("memory_class"), QStringLiteral("character_state")),
        yamlQuotedField(QStringLiteral("chapter_label"), QStringLiteral("第%1章《标题》").arg(chapter)),
        yamlQuotedField(QStringLiteral("created_at"), stamp(chapter * 11 + n)),
        yamlBlockField(QStringLiteral("statement"), prose(number, 60)),
    });
}

// Replaces what the file held. An empty text counts as success, since write() then returns 0 and
// reports failure as -1. The file is closed when the function returns, so its size can be read
// right after.
bool writeFile(const QString &path, const QString &text)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) >= 0;
}

// Polls every 10 ms without a time limit. A file without a stamp ends the loop at once.
void waitUntilSettled(const QString &path)
{
    for (auto s = fileStampOf(path); s && !s->isSettled(); s = fileStampOf(path))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Builds a tree with ten children to a node: node 257 hangs under node 25, that one under node 2,
// and that one under node 0. A parent is therefore appended before its children.
HierarchicalMemoryStore hierarchy(int nodes)
{
    HierarchicalMemoryStore store;
    store.projectName = QStringLiteral("长河");
    for (int i = 0; i < nodes; ++i) {
        HierarchicalMemoryNode node{QStringLiteral("node-%1").arg(i), HierarchicalMemoryNodeKind::chapterArc,
                                    QStringLiteral("第%1章").arg(i), prose(i, 40)};
        node.parentIDs = {QStringLiteral("node-%1").arg(i / 10)};
        // Set before the evidence below, which takes its source from the first entry.
        node.sourceIDs = {QStringLiteral("memory/engrams.yaml#engram-%1").arg(i)};
        // Evidence on every fourth node, as the builder attaches it to chapters with memory.
        if (i % 4 == 0) {
            HierarchicalMemoryEvidenceSnippet snippet;
            snippet.sourceID = node.sourceIDs.constFirst();
            snippet.relativePath = QStringLiteral("01_正文卷/第%1章.md").arg(i);
            snippet.title = node.title;
            snippet.excerpt = prose(i, 60);
            snippet.chapterNumber = i;
            snippet.weight = 0.8;
            node.evidenceSnippets = {snippet};
        }
        // The list takes a copy, so node can still be read for the edge that follows.
        store.nodes.append(node);
        store.edges.append(HierarchicalMemoryEdge{QStringLiteral("edge-%1").arg(i), node.parentIDs.constFirst(),
                                                  node.id, QStringLiteral("contains"), {}, 1.0});
    }
    return store;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A missing argument means 20 runs. Text that is no number converts to 0 and is raised to 5,
    // like any smaller count.
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    QTemporaryDir dir;
    const QString root = dir.path();
    const ProjectVaultPaths paths(root);
    // Opening a file for writing doesn't create its folder, so without this both writes below
    // would fail.
    QDir().mkpath(paths.memoryFolder());
    QString episodes;
    QString engrams;
    for (int chapter = 1; chapter <= kChapters; ++chapter) {
        episodes += QStringLiteral("---\n") + episode(chapter) + QStringLiteral("\n\n");
        for (int n = 0; n < kEngramsPerChapter; ++n)
            engrams += QStringLiteral("---\n") + engram(chapter, n) + QStringLiteral("\n\n");
    }
    // Nothing is measured on an incomplete book: a failed write ends the bench with exit code 1.
    if (!writeFile(paths.memoryEpisodesFile(), episodes) || !writeFile(paths.memoryEngramsFile(), engrams))
        return 1;
    waitUntilSettled(paths.memoryEpisodesFile());
    waitUntilSettled(paths.memoryEngramsFile());
    const auto records = projectMemorySnapshot(root);
    std::printf("memory: %lld records (%lld current), %.1f MB\n", qint64(records->records.size()),
                qint64(records->current.size()),
                double(QFileInfo(paths.memoryEpisodesFile()).size() + QFileInfo(paths.memoryEngramsFile()).size()) /
                    1048576.0);

    // The reset for the cold runs. Both files have to be forgotten, or a run would parse one and
    // find the other still cached.
    const auto forget = [&] {
        forgetCachedProjectMemoryFile(paths.memoryEpisodesFile());
        forgetCachedProjectMemoryFile(paths.memoryEngramsFile());
    };
    // Three names that prose() scatters through the records and one chapter number that occurs in
    // the labels, so the query meets both kinds of match.
    const QString query = QStringLiteral("林舟 旧城 第1200章 雨夜");
    printStats("load, parse and reduce, cold", timedAfterReset(runs, forget, [&] { (void)projectMemorySnapshot(root); }));
    printStats("recallProjectMemory, cold",
               timedAfterReset(runs, forget, [&] { (void)recallProjectMemory(root, query, 12); }));
    (void)recallProjectMemory(root, query, 12);
    // The reset is empty on purpose: the untimed call just before has filled the cache, and these
    // runs are to find it so.
    printStats("recallProjectMemory, stamp cache",
               timedAfterReset(runs, [] {}, [&] { (void)recallProjectMemory(root, query, 12); }));
    // Same limit of 12, but with no words to match, which separates the cost of matching from the
    // rest.
    printStats("recallProjectMemory, blank query, stamp cache",
               timedAfterReset(runs, [] {}, [&] { (void)recallProjectMemory(root, QString(), 12); }));
    printStats("recalledMemoryPromptBlock, cold",
               timedAfterReset(runs, forget, [&] { (void)recalledMemoryPromptBlock(root, query, 8); }));
    (void)recalledMemoryPromptBlock(root, query, 8);
    printStats("recalledMemoryPromptBlock, stamp cache",
               timedAfterReset(runs, [] {}, [&] { (void)recalledMemoryPromptBlock(root, query, 8); }));

    // A folder of its own, so the cases don't touch the episodes and engrams measured above.
    QTemporaryDir caseDir;
    for (int i = 0; i < 80; ++i)
        (void)recordProjectMemoryHardCase(caseDir.path(), ProjectMemoryHardCaseKind::writeFailure,
                                          QStringLiteral("样本 %1").arg(i), QStringLiteral("来源 %1").arg(i),
                                          prose(i, 700), prose(i + 1, 1200));
    int raised = 0;
    // The counter changes source, detail and excerpt with each raise, so a run brings a new case
    // into the filled store and doesn't repeat the one before.
    printStats("recordProjectMemoryHardCase, 80-case store", timedAfterReset(runs, [] {}, [&] {
                   ++raised;
                   (void)recordProjectMemoryHardCase(caseDir.path(), ProjectMemoryHardCaseKind::legacyFallback,
                                                     QStringLiteral("新样本"), QStringLiteral("来源 新%1").arg(raised),
                                                     prose(raised, 700), prose(raised, 1200));
               }));

    const QString chapterText = QStringLiteral("第3章 伏笔 人物 关系 ") + prose(3, 2400);
    // A much shorter call than the others, so it gets twenty times the runs.
    printStats("memorySkillControllerSection", timedAfterReset(runs * 20, [] {}, [&] {
                   (void)memorySkillControllerSection(chapterText, QStringLiteral("交接记录 Story Bible"), 6);
               }),
               58, 3);

    // Built once outside the timing; the runs cover encoding and writing alone.
    const HierarchicalMemoryStore store = hierarchy(20000);
    const QString hierarchyFile = paths.memoryHierarchyFile();
    // The old file is removed before each run, so a run creates the file and doesn't replace one.
    // The last one written stays for the size printed below.
    printStats("hierarchy store, 20,000 nodes, encoded and written",
               timedAfterReset(runs, [&] { QFile::remove(hierarchyFile); },
                               [&] { (void)writeJSONFile(store, hierarchyFile); }));
    std::printf("hierarchy.json: %.1f MB\n", double(QFileInfo(hierarchyFile).size()) / 1048576.0);
    return 0;
}
