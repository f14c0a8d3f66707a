// The chapter scan and the file-tree refresh on synthetic vaults.
//
//     bench_chapter_scan [--runs N] [--companions] [chapter counts...]   (default: 3000 10000)

#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "BenchApp.h"
#include "VaultGenerator.h"
#include "app/SharedRecords.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Counts folders as well as files, at every depth: a folder holding two files gives 1 + 2 = 3. An
// empty list gives 0, which ends the recursion.
qsizetype nodeCount(const QList<FileNode> &nodes)
{
    qsizetype count = nodes.size();
    for (const FileNode &node : nodes)
        count += nodeCount(node.children);
    return count;
}

} // namespace

// Unlike --runs, the --companions switch takes no value and applies to all chapter counts of the
// call. Arguments that are neither are read as chapter counts.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int runs = 7;
    bool companions = false;
    QList<int> counts;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else if (arguments[i] == u"--companions")
            companions = true;
        else
            counts.append(arguments[i].toInt());
    }
    if (counts.isEmpty())
        counts = {3000, 10000};

    std::printf("| chapters | files | tree nodes | roots (cold) ms | latest number ms | body files ms | "
                "file-tree refresh ms | chapterSpec of every chapter ms |\n|---|---|---|---|---|---|---|---|\n");
    for (int count : counts) {
        QTemporaryDir dir;
        VaultGeneratorOptions options;
        options.chapterCount = count;
        options.companionFiles = companions;
        const GeneratedVault vault = generateVault(dir.filePath(QStringLiteral("书稿")), options);

        BenchApp app;
        VaultTopic &vaultTopic = app.model().vault();
        ChaptersTopic &chapters = app.model().chapters();
        // The topics are pointed at the generated vault before the first measurement, because the
        // scans below get no path of their own.
        vaultTopic.projectRoot = vault.root;
        vaultTopic.mainOutlineRelativePath = vault.mainOutlineRelativePath;

        const double roots = medianMilliseconds(runs, [&] {
            // Cleared inside the timed step so that every run finds the roots anew. The
            // measurements after this one do not clear it.
            chapters.manuscriptRootDirectoriesCache.clear();
            chapters.manuscriptRootDirectories();
        });
        qint64 latest = 0;
        // The result is kept and printed in parentheses beside the time, so a scan that found too
        // little shows up in the table.
        const double latestMs = medianMilliseconds(runs, [&] { latest = chapters.latestChapterNumber(); });
        qsizetype bodyFiles = 0;
        const double bodyMs = medianMilliseconds(runs, [&] { bodyFiles = chapters.manuscriptChapterBodyFiles().size(); });
        // Also fills the tree whose nodes are counted for the row, so it has to come before the
        // printing.
        const double refresh = medianMilliseconds(runs, [&] { vaultTopic.refreshFileTree(); });
        // A single pass is enough, as it already makes one lookup per chapter, 3,000 for the
        // smaller default vault. The cache and its signature are both emptied first, so the pass
        // starts without specs from earlier calls.
        const double specs = medianMilliseconds(1, [&] {
            chapters.chapterSpecCache.clear();
            chapters.chapterSpecCacheSignature.clear();
            for (int number = 1; number <= count; ++number)
                chapters.chapterSpec(number);
        });
        // 第10000章 and above carry no number (one to four digits only): such chapters are not found.
        std::printf("| %d | %d | %lld | %.1f | %.1f (%lld) | %.1f (%lld) | %.1f | %.1f |\n", count, vault.files,
                    qint64(nodeCount(vaultTopic.tree())), roots, latestMs, qint64(latest), bodyMs, qint64(bodyFiles),
                    refresh, specs);
        std::fflush(stdout);
    }
    return 0;
}
