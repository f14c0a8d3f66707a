// The Storygraph Delta review at the size of a 3,000-chapter book: a graph of
// 6,000 nodes, 40,000 edges and 120,000 evidence references, and its first
// proposal (every node and edge an addition). Timed: the diff, the candidate
// signature (a first one and one repeated over the same ids), the pending
// file's write, a load that finds the file unchanged, the acceptance (the graph saved, the file removed, the log line), and the
// review strip taking the new proposal. The projection build is timed by
// bench_storygraph_projection.
//
//     bench_storygraph_delta [--runs N]

#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "BenchStorygraph.h"
#include "VaultGenerator.h"
#include "app/BackgroundWriter.h"
#include "storygraph/StorygraphDeltaDiff.h"
#include "storygraph/StorygraphDeltaFiles.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/views/StorygraphDeltaReviewStrip.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// 6,000 nodes with two references each, 40,000 edges with two or three.
StorygraphStore graphOfABigBook()
{
    StorygraphStore store;
    store.projectName = QStringLiteral("长夜行");
    const QString summary = repeatedChapterText(40);
    int references = 0;
    for (int i = 0; i < 6000; ++i) {
        StorygraphNode node = bigBookNode(i, summary);
        node.evidenceRefs = {bigBookEvidence(references), bigBookEvidence(references + 1)};
        references += 2;
        store.nodes.append(std::move(node));
    }
    for (int i = 0; i < 40000; ++i) {
        StorygraphEdge edge{QStringLiteral("edge::%1").arg(i),
                            QStringLiteral("人物关系"),
                            store.nodes[i % 6000].id,
                            store.nodes[(i * 7 + 1) % 6000].id,
                            QStringLiteral("同门"),
                            {},
                            {}};
        for (int e = 0; e < (i % 10 < 7 ? 3 : 2); ++e)
            edge.evidenceRefs.append(bigBookEvidence(references++));
        store.edges.append(std::move(edge));
    }
    return store;
}

// The same graph with the first letter of every id in upper case: as many
// ids, as long, none of them the graph's own.
StorygraphStore withOtherIDs(StorygraphStore store)
{
    const auto rename = [](QString &id) { id[0] = id[0].toUpper(); };
    for (StorygraphNode &node : store.nodes)
        rename(node.id);
    for (StorygraphEdge &edge : store.edges) {
        rename(edge.id);
        rename(edge.fromNodeID);
        rename(edge.toNodeID);
    }
    return store;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int runs = 9;
    const QStringList arguments = application.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
    }

    const StorygraphStore candidate = graphOfABigBook();
    qsizetype references = 0;
    for (const StorygraphNode &node : candidate.nodes)
        references += node.evidenceRefs.size();
    for (const StorygraphEdge &edge : candidate.edges)
        references += edge.evidenceRefs.size();
    std::printf("graph: %lld nodes, %lld edges, %lld evidence references\n", qint64(candidate.nodes.size()),
                qint64(candidate.edges.size()), qint64(references));

    const StorygraphStore base;
    QList<StorygraphDeltaOperation> operations;
    const Stats diff = timedAfterReset(
        runs, [] {}, [&] { operations = diffStorygraphProjections(base, candidate); });
    // A first signature works out every id's sort key: runs alternate between
    // the graph and its copy with other ids, so none is found from the run
    // before. A repeated one over the same ids, as every sync after the first,
    // finds them all.
    const StorygraphStore renamed = withOtherIDs(candidate);
    QString signature;
    bool flip = false;
    const Stats signCold = timedAfterReset(
        runs, [] {}, [&] { signature = storygraphCandidateSignature((flip = !flip) ? renamed : candidate); });
    signature = storygraphCandidateSignature(candidate);
    const Stats signRepeated = timedAfterReset(
        runs, [] {}, [&] {
            if (storygraphCandidateSignature(candidate) != signature)
                qFatal("a repeated signature differs from the first");
        });

    QTemporaryDir folder;
    const GeneratedVault vault =
        generateVault(folder.filePath(QStringLiteral("书稿")), VaultGeneratorOptions{.chapterCount = 1});
    BenchApp app;
    app.showGeneratedVault(vault);
    StorygraphTopic &graph = app.model().storygraph();
    StorygraphDeltaProposalStore proposal;
    proposal.artifactID = proposal.id;
    proposal.status = StorygraphDeltaProposalStatus::pendingReview;
    proposal.source = QStringLiteral("手动命令");
    proposal.summary =
        QStringLiteral("从当前正文索引和 Story Bible 生成 %1 项图谱更新提案；接受前不写入图谱事实，不改正文或 canon。")
            .arg(operations.size());
    proposal.candidateStore = candidate;
    proposal.operations = operations;

    // Each write a proposal of another id, so no write is skipped as identical.
    const Stats write = timedAfterReset(
        runs,
        [&] {
            proposal.id = newUpperUuidString();
            proposal.artifactID = proposal.id;
            graph.storygraphDeltaProposal = proposal;
        },
        [&] {
            if (!graph.savePendingStorygraphDelta())
                qFatal("the pending file was not written");
        });
    const QString pendingFile = ProjectVaultPaths(vault.root).storygraphPendingDeltaFile();
    std::printf("pending file: %.1f MB\n", double(QFileInfo(pendingFile).size()) / (1024.0 * 1024.0));

    graph.storygraphDeltaProposal = StorygraphDeltaProposalStore{};
    const Stats unchangedLoad = timedAfterReset(
        runs, [] {}, [&] { graph.loadPendingStorygraphDelta(); });
    if (graph.hasPendingStorygraphReview())
        qFatal("the unchanged file was read");

    const QString graphFile = ProjectVaultPaths(vault.root).storygraphFile();
    const Stats accept = timedAfterReset(
        runs,
        [&] {
            QFile::remove(graphFile);
            graph.storygraph = StorygraphStore{};
            proposal.id = newUpperUuidString();
            graph.storygraphDeltaProposal = proposal;
            if (!graph.savePendingStorygraphDelta())
                qFatal("the pending file was not written");
        },
        [&] { graph.acceptStorygraphDelta(); });
    if (graph.storygraphDeltaProposal().status != StorygraphDeltaProposalStatus::applied)
        qFatal("the proposal was not accepted: %s", qPrintable(graph.storygraphStatus()));

    QWidget host;
    auto *strip = new StorygraphDeltaReviewStrip(app.model(), &host);
    host.resize(1200, 200);
    host.show();
    const Stats shown = timedAfterReset(
        runs,
        [&] {
            graph.storygraphDeltaProposal = StorygraphDeltaProposalStore{};
            proposal.id = newUpperUuidString();
        },
        [&] {
            graph.storygraphDeltaProposal = proposal;
            strip->grab();
        });
    if (strip->isHidden())
        qFatal("the strip did not show");
    BackgroundWriter::flushAll();

    printStats("diff, first proposal (all additions)", diff);
    std::printf("  %lld operations\n", qint64(operations.size()));
    printStats("candidate signature, first (every sort key new)", signCold);
    printStats("candidate signature, repeated (sort keys kept)", signRepeated);
    printStats("pending file write", write);
    printStats("pending load, file unchanged", unchangedLoad, 58, 4);
    printStats("accept (graph saved, file removed, log line)", accept);
    printStats("review strip takes the proposal (and paints)", shown);
    return 0;
}
