// The whole per-vault load (start-up with a remembered vault through the
// first document) and the chapter index rebuild on synthetic vaults.
//
//     bench_vault_load [--runs N] [chapter counts...]        (default: 1000 3000 10000)
//     bench_vault_load generate DIR N [--binder-order] [--one-folder] [--story-bible]
//                                                            writes a vault (with a Binder Order of every chapter,
//                                                            every chapter in 01_正文卷, a book's Story Bible of
//                                                            4,200 items)
//     bench_vault_load load DIR [--runs N]                   measures one vault
//     bench_vault_load reload-index DIR                      only the index reload (for strace)
//     bench_vault_load open DIR                              one start and its background work (for strace)
//     bench_vault_load sync-storygraph DIR                   opens the vault and stores its synced Storygraph
//
// Each vault is measured in a child process of its own so that the peak
// memory (getrusage maxrss) is that of the load alone. The first start of a
// vault creates its stores (project metadata, chapter index, file cache); the
// runs then measure later starts, as a writer reopening the book sees them
// (the file cache read from its file, as a new process would), and starts
// with the file cache deleted (the first open of a book after this version).
// After each start the open's background work (the open pipeline: project
// snapshot, semantic index, manuscript preview, the start-up prompt's pack,
// the identity reconciliation) runs to its end outside the timing, as the
// next start of the book would find its stores.

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "BenchApp.h"
#include "BenchVaultFolder.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIdentity.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// One start-up with `root` remembered: preferences, the per-vault load and the first document.
struct Start {
    QTemporaryDir dir;
    PreferenceStore preferences{dir.filePath(QStringLiteral("preferences.ini"))};
    SilentPrompt prompt;
    // The open's event loop turns run the saved keys' check.
    EmptyKeychain keychain;
    std::unique_ptr<AppModel> model;

    explicit Start(const QString &root)
    {
        preferences.setValue(QStringLiteral("tovi.projectRoot"), root);
        preferences.setValue(QStringLiteral("tovi.betaOnboardingCompleted"), true);
    }
    void run() { model = std::make_unique<AppModel>(AppModel::Services{&preferences, &prompt, &keychain}); }
};

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Resident memory now (VmRSS), in MB.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

int measureLoad(const QString &root, int runs)
{
    Start first(root);
    first.run(); // creates project.json, the chapter index and the file cache
    const QString opened = first.model->editor().selectedURL();
    const qsizetype indexed = first.model->chapters().chapterIndex().size();
    settleBackgroundWork();
    first.model.reset();

    // Each start forgets the cache in memory first (a new process reads it
    // from its file); the identity reconciliation it leaves in the
    // background is waited for outside the timing.
    const auto medianStart = [&](bool withoutFileCache) {
        std::vector<double> times;
        for (int i = 0; i <= runs; ++i) {
            FileContentCache::forgetVault(root);
            if (withoutFileCache)
                QFile::remove(QDir(root).filePath(QStringLiteral(".norvelle/file_cache.json")));
            Start start(root);
            QElapsedTimer timer;
            timer.start();
            start.run();
            if (i > 0) // the first is the warm-up
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            settleBackgroundWork();
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double load = medianStart(false);
    const double firstLoad = medianStart(true);

    Start start(root);
    start.run();
    settleBackgroundWork();
    ChaptersTopic &chapters = start.model->chapters();
    const QList<FileNode> tree = start.model->vault().tree();
    // A real rebuild: with the load signature forgotten the stored index is
    // not taken as it is.
    const double rebuild = medianMilliseconds(runs, [&] {
        chapters.chapterIndexLoadSignature.clear();
        chapters.rebuildChapterIndex(tree);
    });
    waitForBackgroundChapterIdentityReconciliations();
    const double reloadUnchanged = medianMilliseconds(runs, [&] { chapters.loadChapterIndex(); });
    const double reloadFresh = medianMilliseconds(runs, [&] {
        chapters.chapterIndexLoadSignature.clear();
        chapters.loadChapterIndex();
    });
    const double detection = medianMilliseconds(runs, [&] { start.model->vault().detectMainOutline(); });
    std::printf("%.1f %.1f %.1f %.3f %.1f %.1f %.1f %lld %s\n", load, firstLoad, rebuild, reloadUnchanged, reloadFresh,
                detection, peakMegabytes(), qint64(indexed), qPrintable(QDir(root).relativeFilePath(opened)));
    return 0;
}

// For strace: the index is read by a model that never loaded it (no
// signature yet), then loaded again unchanged, each between two markers
// written to stderr.
int reloadIndexOnly(const QString &root)
{
    BenchApp app;
    app.model().vault().projectRoot = root;
    std::fputs("reload-index-begin\n", stderr);
    std::fflush(stderr);
    app.model().chapters().loadChapterIndex();
    std::fputs("reload-index-end\n", stderr);
    std::fflush(stderr);
    // The next load of the unchanged file stops at its signature.
    std::fputs("reload-unchanged-begin\n", stderr);
    std::fflush(stderr);
    app.model().chapters().loadChapterIndex();
    std::fputs("reload-unchanged-end\n", stderr);
    std::fflush(stderr);
    std::printf("%lld entries: %s\n", qint64(app.model().chapters().chapterIndex().size()),
                qPrintable(app.model().chapters().chapterIndexStatus()));
    return 0;
}

// For strace: one start with the vault remembered, its background
// reconciliation waited for, between two markers written to stderr; then the
// resident and peak memory.
int openOnce(const QString &root)
{
    Start start(root);
    std::fputs("open-begin\n", stderr);
    std::fflush(stderr);
    start.run();
    const double residentAtOpen = residentMegabytes();
    const double background = settleBackgroundWork();
    std::fputs("open-end\n", stderr);
    std::fflush(stderr);
    std::printf("%lld entries: %s; resident %.1f MB at the first document, %.1f MB after the background work "
                "(%.0f ms), peak %.1f MB\n",
                qint64(start.model->chapters().chapterIndex().size()),
                qPrintable(start.model->chapters().chapterIndexStatus()), residentAtOpen, residentMegabytes(),
                background, peakMegabytes());
    return 0;
}

// Opens the vault, lets the open settle, syncs its Storygraph (which stores
// storygraph.json) and lets that settle too.
int syncStorygraphOnce(const QString &root)
{
    Start start(root);
    start.run();
    settleBackgroundWork();
    const bool synced = start.model->storygraph().syncStorygraph();
    settleBackgroundWork();
    std::printf("%s: %s\n", synced ? "synced" : "not synced", qPrintable(start.model->storygraph().storygraphStatus()));
    return synced ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int runs = 7;
    if (const std::optional<QString> value = takeOption(arguments, QStringLiteral("--runs")))
        runs = value->toInt();
    const bool binderOrder = arguments.removeAll(QStringLiteral("--binder-order")) > 0;
    const bool oneFolder = arguments.removeAll(QStringLiteral("--one-folder")) > 0;
    const bool storyBible = arguments.removeAll(QStringLiteral("--story-bible")) > 0;
    // The vault folder of every command is taken absolute: what an open
    // writes must not depend on the working folder. Every command but
    // `generate` measures a vault that must exist.
    if (arguments.size() >= 2 && !arguments[0].isEmpty() && !arguments[0].front().isDigit()) {
        arguments[1] = standardizedPath(arguments[1]);
        if (arguments[0] != u"generate" && !existingVaultFolder(arguments[1], "bench_vault_load"))
            return 2;
    }
    if (arguments.size() == 3 && arguments[0] == u"generate") {
        VaultGeneratorOptions options;
        options.chapterCount = arguments[2].toInt();
        options.binderOrder = binderOrder;
        if (oneFolder)
            options.chaptersPerVolume = 0;
        GeneratedVault vault = generateVault(arguments[1], options);
        if (storyBible) {
            const QString path = ProjectVaultPaths(arguments[1]).novelSettingsFile();
            if (!writeJSONFile(storyBibleBookStore(), path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            vault.files += 1;
            vault.bytes += QFileInfo(path).size();
        }
        std::printf("%d files, %lld bytes\n", vault.files, vault.bytes);
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == u"load")
        return measureLoad(arguments[1], runs);
    if (arguments.size() == 2 && arguments[0] == u"reload-index")
        return reloadIndexOnly(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == u"open")
        return openOnce(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == u"sync-storygraph")
        return syncStorygraphOnce(arguments[1]);

    QList<int> counts;
    for (const QString &argument : std::as_const(arguments))
        counts.append(argument.toInt());
    if (counts.isEmpty())
        counts = {1000, 3000, 10000};

    std::printf("| chapters | files | load ms | load without file cache ms | index rebuild ms | unchanged index reload "
                "ms | index read ms | outline detection ms | peak MB | indexed | first document |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int count : counts) {
        QTemporaryDir dir;
        VaultGeneratorOptions options;
        options.chapterCount = count;
        const QString root = dir.filePath(QStringLiteral("书稿"));
        const GeneratedVault vault = generateVault(root, options);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("load"), root, QStringLiteral("--runs"), QString::number(runs)});
        if (!child.waitForFinished(600'000)) {
            child.kill();
            std::fprintf(stderr, "load of %d chapters did not finish\n", count);
            return 1;
        }
        const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
        if (fields.size() < 9)
            return 1;
        std::printf("| %d | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", count, vault.files,
                    qPrintable(fields[0]), qPrintable(fields[1]), qPrintable(fields[2]), qPrintable(fields[3]),
                    qPrintable(fields[4]), qPrintable(fields[5]), qPrintable(fields[6]), qPrintable(fields[7]),
                    qPrintable(fields[8]));
        std::fflush(stdout);
    }
    return 0;
}
