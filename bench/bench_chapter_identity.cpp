// Chapter identity reconciliation and the chapter index order on synthetic vaults.
//
//     bench_chapter_identity [--runs N] [chapter counts...]   (default: 3000 10000)

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include "BenchApp.h"
#include "VaultGenerator.h"
#include "app/FileContentCache.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterIdentity.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

// Each chapter count gets its own vault and its own model, and produces one table row. The
// measurements inside a row depend on their order, because each one starts from the files that the
// earlier ones left.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int runs = 7;
    QList<int> counts;
    for (int i = 0; i < arguments.size(); ++i) {
        // The extra increment consumes the value, so it is not taken for a chapter count: "--runs
        // 3 500" gives 3 runs and the single count 500.
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else
            counts.append(arguments[i].toInt());
    }
    if (counts.isEmpty())
        counts = {3000, 10000};

    std::printf(
        "| chapters | reconcile (first) ms | reconcile (unchanged) ms | reconcile (unchanged, no file cache) ms "
        "| index sort ms | index sort with binder order ms |\n|---|---|---|---|---|---|\n");
    for (int count : counts) {
        QTemporaryDir dir;
        VaultGeneratorOptions options;
        options.chapterCount = count;
        const GeneratedVault vault = generateVault(dir.filePath(QStringLiteral("书稿")), options);

        BenchApp app;
        app.model().vault().projectRoot = vault.root;
        ChaptersTopic &chapters = app.model().chapters();
        QList<ChapterIndexEntry> entries;
        for (const QString &file : chapters.manuscriptChapterBodyFiles()) {
            const QString relative = vaultRelativePath(vault.root, file);
            // A file name without a recognisable number is entered as chapter 0 instead of being
            // dropped.
            entries.append(
                ChapterIndexEntry{ChapterNames::chapterNumberFromFileName(lastPathComponent(file)).value_or(0),
                                  chapters.chapterTitleFromFileName(file), QStringLiteral("正文"), relative,
                                  QStringLiteral("2025-03-01 09:42")});
        }
        // Scan order reversed, so that the sort has work.
        std::reverse(entries.begin(), entries.end());

        QElapsedTimer timer;
        timer.start();
        // Timed once and not as a median, because only the first call meets a vault that has not
        // been reconciled before.
        reconcileChapterIdentityStore(vault.root, entries, QStringLiteral("chapter_index"));
        const double first = double(timer.nsecsElapsed()) / 1e6;
        // Digests from the vault's file cache (read back from its file, as a new process does) ...
        const double unchanged = medianMilliseconds(runs, [&] {
            FileContentCache::forgetVault(vault.root);
            reconcileChapterIdentityStore(vault.root, entries, QStringLiteral("chapter_index"));
        });
        // ... and with every file read and hashed again.
        const double uncached = medianMilliseconds(runs, [&] {
            // Both copies of the digests have to go. Dropping only the memory would let them be
            // read back from the file, and removing only the file would leave them in memory.
            FileContentCache::forgetVault(vault.root);
            QFile::remove(vault.root + QStringLiteral("/.norvelle/file_cache.json"));
            reconcileChapterIdentityStore(vault.root, entries, QStringLiteral("chapter_index"));
        });
        const auto sortEntries = [&] {
            // Every run sorts its own copy. Sorting entries in place would hand later runs a list
            // already in order. The time includes making that copy.
            QList<ChapterIndexEntry> sorted = entries;
            std::stable_sort(sorted.begin(), sorted.end(), [&](const ChapterIndexEntry &a, const ChapterIndexEntry &b) {
                return chapters.chapterEntryPrecedesInBinderOrder(a, b);
            });
        };
        // Has to run before the binder order is saved below, since the same lambda is timed again
        // afterwards and only the saved store differs.
        const double plainSort = medianMilliseconds(runs, sortEntries);
        BinderOrderStore store;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ChapterIndexEntry &entry = entries[i];
            // Positions follow the reversed list in steps of ten: the first entry gets 10, the
            // second 20, and the last of 3,000 gets 30,000.
            store.entries.append(BinderOrderEntry{binderChapterIdentityID(entry.relativePath, entry.role, entry.number),
                                                  (i + 1) * 10, entry.relativePath, entry.role, entry.number,
                                                  entry.title, relativeFolderPath(entry.relativePath)});
        }
        (void)saveBinderOrder(store, vault.root, false);
        const double binderSort = medianMilliseconds(runs, sortEntries);
        std::printf("| %d | %.1f | %.1f | %.1f | %.1f | %.1f |\n", count, first, unchanged, uncached, plainSort,
                    binderSort);
        // Shows the finished row at once, even when the output goes to a pipe, while the next and
        // possibly larger vault is still being generated.
        std::fflush(stdout);
    }
    return 0;
}
