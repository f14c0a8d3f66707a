// The comparison sheet on a large book: 3,000 chapter files, listed from the
// chapter index and, with an empty index, from the file tree with its sort;
// choosing a chapter; the comparison prompt with a 14,000-character chapter
// version and a 14,000-character writer's version. Then the book style
// package with a 20 MB 00_大纲与设定 of 200 files (the four style files among
// them, about 100 KB each) and a growth queue of 1,000 items: the export,
// and the import of a package that carries the whole folder, each timed
// from the call to its status line, with the main thread's longest pause.
//
//   ninja -C build bench_style_package && build/bench/bench_style_package [--runs N]
//
// Targets (p95): the candidate list <= 60 ms from the index, <= 120 ms from
// the tree; selectComparisonTarget <= 10 ms; the prompt <= 30 ms; export and
// import <= 3 s each, no main-thread pause (the call included) over 50 ms.

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "ai/review/AIReviewTopic.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "platform/ZipArchive.h"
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

struct PackageRun {
    double wallMs = 0; // the call to the status line
    double pauseMs = 0; // the longest main-thread pause, the call included
    QString status;
};

// One export or import: the call, then the event loop until the status line
// leaves `busy`, a 16 ms timer measuring the pauses in between.
template <typename Call>
PackageRun timedPackageStep(SkillsTopic &skills, const QString &busy, Call &&call)
{
    PackageRun run;
    QElapsedTimer wall;
    wall.start();
    call();
    const double callMs = double(wall.nsecsElapsed()) / 1e6;
    const double gap = runUntil([&] { return skills.personalStyleStatus() != busy; }, 16);
    run.wallMs = double(wall.nsecsElapsed()) / 1e6;
    run.pauseMs = std::max(callMs, std::max(0.0, gap - 16.0));
    run.status = skills.personalStyleStatus();
    return run;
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
    VaultTopic &vault = model.vault();
    vault.projectRoot = root;
    vault.hasProjectRootConfigured = true;
    QDir().mkpath(root + QStringLiteral("/00_大纲与设定"));
    QList<ChapterIndexEntry> index;
    // Thirty volumes of a hundred chapters, written in reverse so the tree's order is not the answer.
    for (int k = 3000; k >= 1; --k) {
        const QString relative = QStringLiteral("01_正文卷/第%1卷/第%2章_正文.md").arg((k - 1) / 100 + 1).arg(k);
        QDir().mkpath(QFileInfo(root + u'/' + relative).path());
        if (!TextFile::writeUtf8Atomically(root + u'/' + relative, prose(k == 1 ? 20000 : 200, k)))
            return 2;
        index.prepend(ChapterIndexEntry{k, QStringLiteral("章%1").arg(k), QStringLiteral("正文"), relative, {}});
    }
    vault.refreshFileTree();
    model.skills().loadSkills();
    AIReviewTopic &review = model.aiReview();
    ChaptersTopic &chapters = model.chapters();
    std::printf("3,000 chapter files; load %s\n", qPrintable(loadAverage()));

    chapters.chapterIndex = index;
    qsizetype listed = 0;
    const Stats fromIndex = timedAfterReset(runs, [] {}, [&] { listed = review.comparisonCandidateURLs().size(); });
    chapters.chapterIndex = QList<ChapterIndexEntry>{};
    qsizetype sorted = 0;
    const Stats fromTree = timedAfterReset(runs, [] {}, [&] { sorted = review.comparisonCandidateURLs().size(); });
    const QString first = root + QStringLiteral("/01_正文卷/第1卷/第1章_正文.md");
    const Stats select = timedAfterReset(runs, [] {}, [&] { review.selectComparisonTarget(first, true); });
    review.comparisonUserText = prose(14000, 9);
    const QString instruction = review.comparisonInstruction(QStringLiteral("compare"));
    qsizetype promptLength = 0;
    const Stats prompt =
        timedAfterReset(runs, [] {}, [&] { promptLength = review.comparisonUserPrompt(instruction).size(); });

    std::printf("listed %lld from the index, %lld from the tree; prompt %lld characters\n",
                static_cast<long long>(listed), static_cast<long long>(sorted), static_cast<long long>(promptLength));
    printStatsAgainst("comparisonCandidateURLs, chapter index", fromIndex, 60);
    printStatsAgainst("comparisonCandidateURLs, tree and sort", fromTree, 120);
    printStatsAgainst("selectComparisonTarget (20,000-character file)", select, 10);
    printStatsAgainst("comparisonUserPrompt (14,000 + 14,000)", prompt, 30);

    // ---- the book style package
    const QString style = root + QStringLiteral("/00_大纲与设定/");
    const QStringList styleNames{QStringLiteral("用户写作风格.md"), QStringLiteral("去AI化规则.md"),
                                 QStringLiteral("长文风格与逻辑.md"), QStringLiteral("用户写作风格样本.md")};
    QList<ZipEntrySource> whole{ZipEntrySource::folderEntry(QStringLiteral("user_style"))};
    for (int k = 0; k < 200; ++k) {
        const QString name = k < 4 ? styleNames.at(k) : QStringLiteral("设定%1.md").arg(k);
        // About 100 KB each, 20 MB in all.
        if (!TextFile::writeUtf8Atomically(style + name, prose(34'000, k)))
            return 2;
        whole.append(ZipEntrySource::fileEntry(QStringLiteral("user_style/") + name, style + name));
    }
    SkillGrowthTopic &growth = model.skillGrowth();
    growth.skillGrowthQueue.modify([](SkillGrowthQueue &queue) {
        for (int k = 0; k < 1000; ++k) {
            SkillGrowthItem item;
            item.id = QStringLiteral("ITEM-%1").arg(k);
            item.destination = SkillGrowthDestination::personalStyle;
            item.title = QStringLiteral("句式 %1").arg(k);
            item.content = prose(400, k);
            item.updatedAt = QStringLiteral("2026-12-%1 08:00").arg(1 + k % 28, 2, 10, QChar(u'0'));
            queue.items.append(item);
        }
    });
    model.skills().syncBookStyleFiles();
    QTemporaryDir out;
    const QString exported = out.filePath(QStringLiteral("本书风格包.zip"));
    const QString carried = out.filePath(QStringLiteral("整个文件夹.zip"));
    if (!makeZipArchive(QStringLiteral("Norvelle-本书风格包-20261228_091500"), whole, carried))
        return 2;
    SkillsTopic &skills = model.skills();
    std::vector<double> exportWall, exportPause, importWall, importPause;
    QString exportStatus, importStatus;
    const int packageRuns = std::max(5, runs / 3);
    for (int k = 0; k < packageRuns; ++k) {
        const PackageRun run = timedPackageStep(skills, QStringLiteral("正在后台导出本书风格包..."),
                                                [&] { skills.exportBookStylePackageTo(exported); });
        exportWall.push_back(run.wallMs);
        exportPause.push_back(run.pauseMs);
        exportStatus = run.status;
    }
    for (int k = 0; k < packageRuns; ++k) {
        // Each import replaces a changed sample file (kept first) and merges the queue.
        if (!TextFile::writeUtf8Atomically(style + styleNames.at(3), prose(34'000, 100 + k)))
            return 2;
        const PackageRun run = timedPackageStep(skills, QStringLiteral("正在读取本书风格包..."),
                                                [&] { skills.importBookStylePackageFrom(carried); });
        importWall.push_back(run.wallMs);
        importPause.push_back(run.pauseMs);
        importStatus = run.status;
    }
    const Stats exportStats = statsOf(exportWall), exportGap = statsOf(exportPause);
    const Stats importStats = statsOf(importWall), importGap = statsOf(importPause);
    std::printf("export: %s; import: %s\n", qPrintable(exportStatus), qPrintable(importStatus));
    printStatsAgainst("exportBookStylePackage (20 MB folder, 1,000 queue items)", exportStats, 3000);
    printStatsAgainst("  main thread: longest pause", exportGap, 50);
    printStatsAgainst("importBookStylePackage (200-file, 20 MB package)", importStats, 3000);
    printStatsAgainst("  main thread: longest pause", importGap, 50);

    const bool ok = fromIndex.p95 <= 60 && fromTree.p95 <= 120 && select.p95 <= 10 && prompt.p95 <= 30 &&
                    listed == 3000 && sorted == 3000 && exportStats.p95 <= 3000 && importStats.p95 <= 3000 &&
                    exportGap.p95 <= 50 && importGap.p95 <= 50 &&
                    exportStatus.startsWith(QStringLiteral("已导出本书风格包：")) &&
                    importStatus.startsWith(QStringLiteral("已导入本书风格包"));
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
