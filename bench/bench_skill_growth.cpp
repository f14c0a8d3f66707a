// Skill growth on a full queue (2,000 entries, 300 of them general rules in
// the application's file) and a 2 MB 用户写作风格.md: one publication with its
// snapshot, the book-style pack sync and the reload of the packs; the
// publication gate of an entry with 50 evidence references; the refinement
// prompt; the queue save. Also how .norvelle/file_snapshots grows over 50
// publications into the 2 MB file.
//
//   ninja -C build bench_skill_growth && build/bench/bench_skill_growth [--runs N]
//
// Targets: a publication <= 200 ms; the gate <= 30 ms; the prompt <= 10 ms;
// the queue save <= 80 ms, also its write on the background writer waited
// for (p95 each).

#include <cstdio>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "app/BackgroundWriter.h"
#include "app/TextFile.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

namespace {

QString prose(qsizetype characters, int seed)
{
    const QString line = QStringLiteral("他把回执压在灯下，说明天再来，门外排队的人没有散。");
    QString text = QString::number(seed);
    while (text.size() < characters)
        text += line;
    return text.left(characters);
}

SkillGrowthItem entry(int k, SkillGrowthDestination destination, SkillGrowthStatus status)
{
    SkillGrowthItem item;
    item.id = QStringLiteral("%1-ENTRY").arg(k, 8, 10, QLatin1Char('0'));
    item.destination = destination;
    item.status = status;
    item.title = QStringLiteral("候选 %1").arg(k);
    item.source = QStringLiteral("00_大纲与设定/人物.md");
    item.content = prose(400, k);
    item.aiSummary = prose(300, k + 7);
    item.sourceChecksum = QString::number(k);
    item.createdAt = item.updatedAt = QStringLiteral("2025-06-01 08:00");
    return item;
}

qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = std::max(5, runsArgument(application, 30));

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    BenchApp bench;
    AppModel &model = bench.model();
    const QString root = folder.filePath(QStringLiteral("书稿"));
    model.vault().projectRoot = root;
    model.vault().hasProjectRootConfigured = true;
    QDir().mkpath(root + QStringLiteral("/00_大纲与设定"));
    QDir().mkpath(root + QStringLiteral("/01_正文卷"));
    const QString styleFile = root + QStringLiteral("/00_大纲与设定/用户写作风格.md");
    const QString twoMegabytes = QStringLiteral("# 用户写作风格\n\n") + prose(700 * 1024, 1);
    if (!TextFile::writeUtf8Atomically(styleFile, twoMegabytes))
        return 2;
    SkillGrowthTopic &growth = model.skillGrowth();
    SkillsTopic &skills = model.skills();
    skills.loadSkills();
    growth.loadSkillGrowthQueue(true);

    SkillGrowthQueue queue;
    for (int k = 0; k < 2000; ++k) {
        const SkillGrowthDestination destination =
            k < 300 ? SkillGrowthDestination::commonSkill : allCases<SkillGrowthDestination>()[size_t(k % 4 + 1)];
        queue.items.append(entry(k, destination, k % 2 ? SkillGrowthStatus::published : SkillGrowthStatus::pendingAI));
    }
    growth.skillGrowthQueue = queue;
    growth.saveSkillGrowthQueue();
    BackgroundWriter::flushAll();
    std::printf("queue %lld entries (%lld + %lld bytes); style file %lld bytes; load %s\n",
                static_cast<long long>(growth.skillGrowthQueue().items.size()),
                static_cast<long long>(QFileInfo(growth.appManagedSkillGrowthQueueFile()).size()),
                static_cast<long long>(QFileInfo(growth.vaultSkillGrowthQueueFile()).size()),
                static_cast<long long>(QFileInfo(styleFile).size()), qPrintable(loadAverage()));

    // Each run publishes a fresh candidate of the book's style at the front of the queue.
    int seed = 10000;
    const auto putCandidate = [&] {
        SkillGrowthItem item = entry(++seed, SkillGrowthDestination::personalStyle, SkillGrowthStatus::candidate);
        item.evidenceKind = SkillGrowthEvidenceKind::humanSample;
        growth.skillGrowthQueue.modify([&item](SkillGrowthQueue &q) { q.items.prepend(item); });
        growth.selectedSkillGrowthItemID = item.id;
    };
    const QString snapshots = root + QStringLiteral("/.norvelle/file_snapshots");
    const qint64 snapshotsBefore = folderBytes(snapshots);
    const Stats publish = timedAfterReset(runs, putCandidate, [&] { growth.publishSkillGrowthCandidate(); });
    if (!growth.skillGrowthStatus().startsWith(QStringLiteral("已加入 Skills 成长")))
        std::printf("publication failed: %s\n", qPrintable(growth.skillGrowthStatus()));
    // Up to 50 publications in all, then the snapshot folder's growth.
    for (int k = runs + 1; k < 50; ++k) {
        putCandidate();
        growth.publishSkillGrowthCandidate();
    }
    BackgroundWriter::flushAll();
    const qint64 snapshotsAfter = folderBytes(snapshots);

    // Fifty chapters, none finalized: every reference is judged (its handoff record looked for).
    SkillGrowthItem wide = entry(1, SkillGrowthDestination::personalStyle, SkillGrowthStatus::candidate);
    wide.evidenceKind = SkillGrowthEvidenceKind::humanSample;
    QStringList references;
    for (int k = 0; k < 50; ++k)
        references.append(QStringLiteral("01_正文卷/第%1章.md").arg(k + 1));
    wide.source = references.constFirst();
    wide.evidenceRefs = references;
    const Stats gate = timedAfterReset(runs, [] {}, [&] { (void)growth.skillGrowthPublicationGate(wide, wide.aiSummary); });
    SkillGrowthItem long_ = wide;
    long_.content = prose(20000, 3);
    const Stats prompt = timedAfterReset(runs, [] {}, [&] { (void)growth.skillGrowthRefinementPrompt(long_); });
    const Stats save = timedAfterReset(
        runs, [&] { growth.skillGrowthQueue.modify([](SkillGrowthQueue &q) { q.items.last().title += u'.'; }); },
        [&] { growth.saveSkillGrowthQueue(); });

    printStatsAgainst("publish (snapshot, append, pack sync, loadSkills)", publish, 200);
    printStatsAgainst("publication gate, 50 evidence references", gate, 30);
    printStatsAgainst("skillGrowthRefinementPrompt (20,000 characters)", prompt, 10);
    const Stats write = timedAfterReset(
        runs, [&] { growth.skillGrowthQueue.modify([](SkillGrowthQueue &q) { q.items.last().title += u'.'; }); },
        [&] {
            growth.saveSkillGrowthQueue();
            BackgroundWriter::flushAll();
        });
    printStatsAgainst("saveSkillGrowthQueue (2,000 entries, main thread)", save, 80);
    printStatsAgainst("  its write on the writer thread, waited for", write, 80);
    std::printf("file_snapshots: %lld bytes before, %lld after 50 publications into the %lld-byte file (+%lld)\n",
                static_cast<long long>(snapshotsBefore), static_cast<long long>(snapshotsAfter),
                static_cast<long long>(QFileInfo(styleFile).size()),
                static_cast<long long>(snapshotsAfter - snapshotsBefore));
    const bool ok = publish.p95 <= 200 && gate.p95 <= 30 && prompt.p95 <= 10 && save.p95 <= 80 && write.p95 <= 80;
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
