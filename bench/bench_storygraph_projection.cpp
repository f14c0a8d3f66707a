// The projection builder over a 3,000-chapter vault of 3,000 characters a
// chapter with its cards, 300 Story Bible items, 80 setting documents holding
// 140 tables, 12 world maps with sidecars and a project intelligence snapshot
// of 3,200 files (the snapshot is handed in, not rebuilt); the whole build
// (the documents' parses kept from the build before, as in a running
// program, and forgotten before each run), and its family steps alone over
// the documents as read. Then the signals
// and the hard-canon whitelist filter over a projection of the size such a
// book's families make (3,500 nodes, 4,000 edges). Memory is the peak
// resident size above the resident size before the call, on a fresh heap.
//
//     bench_storygraph_projection [--runs N]

#include <cstdio>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchMemory.h"
#include "BenchStorygraph.h"
#include "VaultGenerator.h"
#include "app/JsonStore.h"
#include "app/VaultRelativePath.h"
#include "platform/FreedMemory.h"
#include "storygraph/StorygraphDocumentCache.h"
#include "storygraph/StorygraphFilters.h"
#include "storygraph/StorygraphProjection.h"
#include "storygraph/StorygraphSignals.h"

namespace {

ProjectIndexedFile indexed(const QString &path, const QString &title, const QString &role, qint64 characters)
{
    return ProjectIndexedFile{.relativePath = path, .title = title, .role = role, .characterCount = characters};
}

StorygraphBuildInput inputOf(const GeneratedVault &vault)
{
    StorygraphBuildInput input;
    input.projectRoot = vault.root;
    input.metadata.projectID = QStringLiteral("BENCH");
    input.metadata.projectName = QStringLiteral("长夜行");
    input.mainOutlineRelativePath = vault.mainOutlineRelativePath;
    input.textExtensions = {QStringLiteral("md"), QStringLiteral("txt"), QStringLiteral("typ")};
    QSet<QString> volumes;
    for (qsizetype i = 0; i < vault.chapterRelativePaths.size(); ++i) {
        const QString &path = vault.chapterRelativePaths[i];
        const QString title = QStringLiteral("第%1章").arg(i + 1);
        input.chapterIndex.append({qint64(i + 1), title, QStringLiteral("正文"), path, displayTimestampNow()});
        ChapterCardRecord card;
        card.title = title;
        card.summary = QStringLiteral("雨夜追逐，旧信浮现。");
        card.relativePath = path;
        card.wordCount = 3000;
        card.status = QStringLiteral("已完成");
        input.chapterCards.append(card);
        input.files.append(indexed(path, title, QStringLiteral("正文"), 3000));
        volumes.insert(relativeFolderPath(path));
    }
    input.manuscriptRootRelativePaths = QStringList(volumes.cbegin(), volumes.cend());
    input.files.append(
        indexed(vault.mainOutlineRelativePath, QStringLiteral("全书总纲"), QStringLiteral("大纲"), 90000));
    for (const QString &path : vault.settingDocumentRelativePaths)
        input.files.append(indexed(path, lastPathComponent(path), QStringLiteral("设定"), 4000));
    for (int i = 0; input.files.size() < 3200; ++i)
        input.files.append(
            indexed(QStringLiteral("资料/笔记%1.md").arg(i), QStringLiteral("笔记"), QStringLiteral("资料"), 800));
    input.novelSettings =
        readJsonStore<NovelSettingsStore>(vault.root + QStringLiteral("/.norvelle/settings/novel_settings.json")).value;
    return input;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int runs = 9;
    const QStringList arguments = application.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
    }

    QTemporaryDir dir;
    const GeneratedVault vault = generateVault(dir.filePath(QStringLiteral("书稿")), storygraphVaultOptions());
    const StorygraphBuildInput input = inputOf(vault);
    std::printf("vault: %d files, %.1f MB; %lld chapters, %lld cards, %lld Story Bible items, %lld indexed files\n",
                vault.files, double(vault.bytes) / (1024.0 * 1024.0), qint64(input.chapterIndex.size()),
                qint64(input.chapterCards.size()), qint64(input.novelSettings.items.size()),
                qint64(input.files.size()));

    StorygraphStore built;
    const auto build = [&] { built = buildStorygraphProjection(input); };
    returnFreedMemoryToSystem();
    const double buildPeak = extraPeakMegabytes(build);
    const double buildMs = medianMilliseconds(runs, build);
    // The same with no document parse kept from an earlier build (the first
    // projection after start).
    const double coldBuildMs = medianMilliseconds(runs, [&] {
        clearStorygraphDocumentParses();
        build();
    });
    const StorygraphSourceSelection sources(input);
    qsizetype tables = 0;
    const QList<StorygraphMarkdownDocument> documents = sources.storygraphMarkdownSourceDocuments();
    for (const StorygraphMarkdownDocument &document : documents)
        tables += storygraphMarkdownTables(document).size();
    // The family steps alone (chapters to text references) over the
    // documents as read: a fresh build's tables each run.
    qsizetype familyNodes = 0;
    qsizetype familyEdges = 0;
    const auto families = [&] {
        StorygraphBuild familyBuild(sources);
        addStorygraphProjectNode(familyBuild);
        addStorygraphFamilies(familyBuild, documents);
        familyNodes = familyBuild.nodesByID.size();
        familyEdges = familyBuild.edges.size();
    };
    const double familiesMs = medianMilliseconds(runs, families);
    qsizetype evidence = 0;
    for (const StorygraphNode &node : built.nodes)
        evidence += node.evidenceRefs.size();
    for (const StorygraphEdge &edge : built.edges)
        evidence += edge.evidenceRefs.size();
    std::printf("built: %lld nodes, %lld edges, %lld evidence references, %lld maps, %lld signals; %lld documents "
                "with %lld tables read\n",
                qint64(built.nodes.size()), qint64(built.edges.size()), qint64(evidence),
                qint64(built.worldMaps->size()), qint64(built.signalList->size()), qint64(documents.size()),
                qint64(tables));

    // The chapter fields of 1,000 setting items against the 3,000 chapters:
    // bare numbers, marked chapters and title words.
    QList<NovelSettingItem> linkedItems;
    for (int i = 0; i < 1000; ++i) {
        NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::timeline);
        item.links = QStringLiteral("%1、第%2章、雨夜").arg(i % 3000 + 1).arg((i * 7) % 3000 + 1);
        item.startChapter = QStringLiteral("第%1章").arg(i + 1);
        item.payoffTarget = QStringLiteral("第%1章，终章").arg((i * 13) % 3000 + 1);
        linkedItems.append(item);
    }
    qsizetype linked = 0;
    const auto links = [&] {
        const StorygraphBuild linkBuild(sources); // a fresh build: no part searched before
        linked = 0;
        for (const NovelSettingItem &item : std::as_const(linkedItems))
            linked += linkBuild.settingChapterNodeIDs(item).size();
    };
    const double linksMs = medianMilliseconds(runs, links);

    StorygraphStore big = storygraphOfABigBook();
    big.nodes.prepend(StorygraphNode{QStringLiteral("project::P"),
                                     StorygraphNodeKind::project,
                                     QStringLiteral("长夜行"),
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {}});
    const QList<ChapterIndexEntry> chapters = sources.projectedChapterEntries();
    QList<StorygraphSignal> signalList;
    const auto signals_ = [&] { signalList = makeStorygraphSignals(big.nodes, chapters, sources.chapterNumberCap()); };

    // Two whitelists: 60 declared files (the outline, 19 setting documents,
    // 40 chapters), and half the book declared file by file (3,500 paths,
    // the nodes' own files and the files their evidence names).
    StorygraphBuildInput smallWhitelistInput = input;
    smallWhitelistInput.metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
    QStringList fewFiles = vault.settingDocumentRelativePaths.mid(0, 19);
    for (int i = 1; i <= 40; ++i)
        fewFiles << QStringLiteral("01_正文卷/第%1章_雨夜.md").arg(i, 4, 10, QLatin1Char('0'));
    smallWhitelistInput.metadata.hardCanonRelativePaths = fewFiles;
    const StorygraphSourceSelection smallWhitelist(smallWhitelistInput);
    StorygraphBuildInput wideWhitelistInput = smallWhitelistInput;
    QStringList halfTheBook;
    for (int i = 1; i <= 1750; ++i)
        halfTheBook << QStringLiteral("01_正文卷/第%1章.md").arg(i)
                    << QStringLiteral("01_正文卷/第%1章_雨夜.md").arg(i, 4, 10, QLatin1Char('0'));
    wideWhitelistInput.metadata.hardCanonRelativePaths = halfTheBook;
    const StorygraphSourceSelection wideWhitelist(wideWhitelistInput);
    StorygraphStore narrowed;
    const auto filterSmall = [&] { narrowed = applyStorygraphHardCanonWhitelist(big, smallWhitelist); };
    const auto filterWide = [&] { narrowed = applyStorygraphHardCanonWhitelist(big, wideWhitelist); };

    const double signalsMs = medianMilliseconds(runs, signals_);
    const double smallMs = medianMilliseconds(runs, filterSmall);
    const qsizetype smallKept = narrowed.nodes.size();
    const double wideMs = medianMilliseconds(runs, filterWide);
    std::printf("| measure | median ms | extra peak MB |\n|---|---|---|\n");
    std::printf("| build the projection | %.2f | %.1f |\n", buildMs, buildPeak);
    std::printf("| the same, no document parse kept | %.2f | |\n", coldBuildMs);
    std::printf("| the family steps, documents read (%lld nodes, %lld edges) | %.2f | |\n", qint64(familyNodes),
                qint64(familyEdges), familiesMs);
    std::printf("| chapter fields of 1,000 items against 3,000 chapters (%lld ids) | %.2f | |\n", qint64(linked),
                linksMs);
    std::printf("| signals of 3,500 nodes (%lld signals) | %.2f | |\n", qint64(signalList.size()), signalsMs);
    std::printf("| whitelist filter of 3,500 nodes, 4,000 edges, 60 declared files (%lld nodes kept) | %.2f | |\n",
                qint64(smallKept), smallMs);
    std::printf("| the same, 3,500 declared files (%lld nodes kept) | %.2f | |\n", qint64(narrowed.nodes.size()),
                wideMs);
    return 0;
}
