// The skill optimizer's part of one accept or reject in the review panel on a
// full store (160 patches with 620-character proposals, 80 rejected entries,
// 5 guidance entries, about 1.5 MB) and a 2,000-entry growth queue: recording,
// the gate, the guidance, the store save and the growth queue save, on the
// main thread. The workflow run's record is timed apart on a run of 24
// artifacts and 80 events. Also a full load of the store and the slow-layer
// block of every request's rule layers.
//
// The growth queue's file is written on the background writer: the accept
// pays for handing it over, its write is timed apart (waited for).
//
//   ninja -C build bench_skill_optimizer && build/bench/bench_skill_optimizer [--runs N]
//
// Targets: accept and reject p95 <= 40 ms; a full load <= 40 ms; the slow-layer
// block <= 2 ms.

#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "ai/review/AIReviewRecords.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/BackgroundWriter.h"
#include "app/Hashing.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillOptimizerFeedback.h"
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

AIGenerationReviewStore reviewFor(int seed, bool accepted)
{
    AIGenerationReviewStore review;
    review.sourceAction = seed % 2 ? QStringLiteral("选区润色") : QStringLiteral("生成提案到审阅");
    review.baseText = prose(620, seed);
    review.variants = {AIGeneratedVariant{.id = QStringLiteral("v"), .title = QStringLiteral("原始生成"),
                                          .text = prose(620, seed + 1)}};
    review.selectedVariantID = QStringLiteral("v");
    review.targetFilePath = QStringLiteral("01_正文卷/第%1章.md").arg(seed % 40 + 1);
    review.baseDocumentHash = Hashing::sha256Hex(review.baseText);
    review.status = accepted ? AIEditingSessionStatus::applied : AIEditingSessionStatus::rejected;
    return review;
}

SkillGrowthDestination destinationOf(int k)
{
    return allCases<SkillGrowthDestination>()[size_t(k % 5)];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = std::max(5, runsArgument(application, 40));

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = folder.filePath(QStringLiteral("书稿"));
    model.vault().hasProjectRootConfigured = true;
    SkillGrowthTopic &growth = model.skillGrowth();

    // The full store, made through the real feedback path.
    growth.loadSkillOptimizer();
    growth.loadSkillGrowthQueue(true);
    for (int k = 0; growth.skillOptimizationStore().patches.size() < 160 ||
                    growth.skillOptimizationStore().rejectedPatchBuffer.size() < 80;
         ++k)
        growth.recordSkillOptimizerFeedback(reviewFor(k, k % 3 != 0), k % 3 != 0);
    growth.skillOptimizationStore.modify([](SkillOptimizationStore &store) {
        store.slowGuidance.clear();
        for (int k = 0; k < 5; ++k)
            store.slowGuidance.append(SlowSkillGuidance{.destination = destinationOf(k), .content = prose(900, k)});
    });
    growth.saveSkillOptimizer();
    SkillGrowthQueue queue;
    for (int k = 0; k < 2000; ++k) {
        SkillGrowthItem item;
        item.destination = destinationOf(k % 4 + 1);
        item.status = SkillGrowthStatus::candidate;
        item.title = QStringLiteral("候选 %1").arg(k);
        item.source = QStringLiteral("01_正文卷/第%1章.md").arg(k % 40 + 1);
        item.content = prose(400, k);
        item.sourceChecksum = QString::number(k);
        queue.items.append(item);
    }
    growth.skillGrowthQueue = queue;
    growth.saveSkillGrowthQueue();
    std::printf("store %lld bytes: %lld patches, %lld rejected, %lld guidance; growth queue %lld entries\n",
                static_cast<long long>(QFileInfo(growth.skillOptimizerFile()).size()),
                static_cast<long long>(growth.skillOptimizationStore().patches.size()),
                static_cast<long long>(growth.skillOptimizationStore().rejectedPatchBuffer.size()),
                static_cast<long long>(growth.skillOptimizationStore().slowGuidance.size()),
                static_cast<long long>(growth.skillGrowthQueue().items.size()));

    // Each sample is a new proposal; the store stays full (160 / 80 after every save).
    int seed = 100000;
    const auto decide = [&](bool accepted) {
        return timedAfterReset(
            runs, [&] {},
            [&] {
                growth.recordSkillOptimizerFeedback(reviewFor(seed += 2, accepted), accepted);
            });
    };
    const Stats accept = decide(true);
    // Each save has a change to write: identical bytes would leave the file alone.
    const Stats queueSave = timedAfterReset(
        runs, [&] { growth.skillGrowthQueue.modify([](SkillGrowthQueue &q) { q.items.last().title += u'.'; }); },
        [&] { growth.saveSkillGrowthQueue(); });
    // The same save waited for: the encoding and the synced write the writer thread does.
    const Stats queueWrite = timedAfterReset(
        runs, [&] { growth.skillGrowthQueue.modify([](SkillGrowthQueue &q) { q.items.last().title += u'.'; }); },
        [&] {
            growth.saveSkillGrowthQueue();
            BackgroundWriter::flush(growth.vaultSkillGrowthQueueFile());
        });
    const Stats storeSave = timedAfterReset(
        runs, [&] { growth.skillOptimizationStore.modify([](SkillOptimizationStore &store) { store.latestSummary += u'.'; }); },
        [&] { growth.saveSkillOptimizer(); });
    const Stats reject = decide(false);

    // The run's record alone: an artifact upserted, an event, the outcome, one run write.
    AIWorkflowRun run;
    run.actions = {AIWorkflowActionRecord{.title = QStringLiteral("动作"), .actionName = QStringLiteral("edit")}};
    for (int k = 0; k < 24; ++k)
        run.artifacts.append(AIWorkflowArtifact{.title = QStringLiteral("产物 %1").arg(k)});
    for (int k = 0; k < 80; ++k)
        run.events.append(AIWorkflowEvent{.title = QStringLiteral("事件 %1").arg(k)});
    model.aiRuns().saveAIWorkflowRuns(run);
    SkillPatch patch = growth.skillOptimizationStore().patches.first();
    patch.workflowRunID = run.id;
    const Stats onRun = timedAfterReset(
        runs, [&] { patch.id = newUpperUuidString(); }, [&] { growth.recordSkillPatchOnWorkflowRun(patch); });
    BackgroundWriter::flushAll();

    const Stats load = timedAfterReset(
        runs, [&] { growth.skillOptimizationStoreLoadSignature.clear(); }, [&] { growth.loadSkillOptimizer(); });
    qsizetype blockSize = 0;
    const Stats block =
        timedAfterReset(runs, [&] {}, [&] { blockSize = growth.skillOptimizerSlowLayerBlock(2400).size(); });
    std::printf("slow-layer block %lld characters\n", static_cast<long long>(blockSize));

    printStatsAgainst("accept (record, gate, guidance, saves)", accept, 40);
    printStatsAgainst("reject (record, gate, buffer, guidance, save)", reject, 40);
    printStatsAgainst("  of which saveSkillGrowthQueue (2,000 entries)", queueSave, 40);
    printStatsAgainst("  its write on the writer thread, waited for", queueWrite, 40);
    printStatsAgainst("  of which saveSkillOptimizer (full store)", storeSave, 40);
    printStatsAgainst("recordSkillPatchOnWorkflowRun (apart)", onRun, 40);
    printStatsAgainst("loadSkillOptimizer (full store)", load, 40);
    printStatsAgainst("skillOptimizerSlowLayerBlock(2400)", block, 2);
    const bool ok = accept.p95 <= 40 && reject.p95 <= 40 && load.p95 <= 40 && block.p95 <= 2;
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
