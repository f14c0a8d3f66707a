// The book status overview on a synthetic book: 3,000 chapters with their
// outline and handoff files and a 3,000-entry binder order, 3,000 chapter
// cards and commits, a build preview of 12,000 sections, 6,000 engrams and
// 2,000 growth candidates.
//
//     bench_book_status [--runs N]   (default 30)

#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchMemoryBook.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/ChapterCommits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptDelivery.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/MemoryGrowthStore.h"
#include "memory/ProjectMemoryRecords.h"
#include "overview/BookStatusOverviewSource.h"
#include "overview/BookStatusTopic.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// Fills an app with a large synthetic book and times how its status overview is signed, built and
// refreshed. The cards, the build preview and the selected file are set directly in the app's
// topics, while the memory, growth and commit stores go to disk. The order of the measurements
// matters: cold builds follow a change of file times, warm builds rely on the last cold one, and
// the unchanged refresh needs a first refresh to have finished. A store that cannot be opened or
// saved ends the run through qFatal, so no times are printed for a book without it.
constexpr int kEngrams = 6000;
constexpr int kGrowth = 2000;

QList<ChapterCardRecord> cardsOf(const GeneratedVault &generated)
{
    QList<ChapterCardRecord> cards;
    for (qsizetype i = 0; i < generated.chapterRelativePaths.size(); ++i) {
        ChapterCardRecord card;
        card.relativePath = card.draftRelativePath = generated.chapterRelativePaths.at(i);
        card.title = card.relativePath.section(u'/', -1);
        // Chapters count from 1 while i counts from 0. previewOf and commitsOf number the same
        // way, which keeps cards, sections and commits on the same chapters.
        card.chapterNumber = i + 1;
        card.hasDraft = true;
        card.wordCount = 3000;
        card.hasOutline = card.hasHandoff = true;
        card.status = QStringLiteral("正文");
        // The remainder is zero for i = 0, 7, 14 and so on, so the first card and every seventh
        // after it stay unreviewed: 429 of 3,000 cards.
        card.aiReviewState = i % 7 ? QStringLiteral("已审阅") : QStringLiteral("未审阅");
        cards.append(card);
    }
    return cards;
}

// Four sections a chapter: its body, outline, handoff and a candidate left out.
ManuscriptBuildPreview previewOf(const GeneratedVault &generated)
{
    ManuscriptBuildPreview preview;
    ManuscriptAssemblyManifest &manifest = preview.assemblyManifest;
    manifest.readinessLevel = QStringLiteral("可导出成书");
    manifest.readinessSummary = QStringLiteral("全书可以进书。");
    qint64 order = 0;
    for (qsizetype i = 0; i < generated.chapterRelativePaths.size(); ++i) {
        const QString &path = generated.chapterRelativePaths.at(i);
        for (const QString &role : {QStringLiteral("正文"), QStringLiteral("细纲"), QStringLiteral("交接记录"),
                                    QStringLiteral("候选稿")}) {
            ManuscriptAssemblySection section;
            // The order runs through the whole manifest and does not restart for a chapter:
            // chapter 1 holds 1 to 4, chapter 2 holds 5 to 8.
            section.order = ++order;
            section.chapterNumber = i + 1;
            // Only the body uses the chapter's own path. The other roles append their name to it,
            // which keeps the four sections of a chapter apart by path.
            section.relativePath = role == u"正文" ? path : path + QStringLiteral(".") + role;
            section.role = role;
            section.included = role == u"正文";
            section.wordCount = 3000;
            section.hasOutline = section.hasHandoff = true;
            manifest.sections.append(section);
            preview.items.append({section.relativePath, section.title, role, 3000, 3000, section.included, {}});
        }
    }
    // These totals are not summed from the sections, so they must follow any change to the roles
    // or word counts above. With 3,000 chapters there are 3,000 included and 9,000 excluded
    // sections, and the word count covers the included ones alone: 3,000 times 3,000 is 9,000,000.
    // Each value goes to the manifest and the preview alike, so the two agree.
    manifest.includedCount = preview.includedCount = generated.chapterRelativePaths.size();
    manifest.excludedCount = preview.excludedCount = 3 * generated.chapterRelativePaths.size();
    manifest.wordCount = preview.wordCount = 3000 * generated.chapterRelativePaths.size();
    manifest.compileProvenance.binderOrderActive = true;
    manifest.compileProvenance.binderOrderStatus = QStringLiteral("Binder Order 已锁定");
    return preview;
}

// Writes the engrams as plain text, one record after another, and the growth candidates through
// their own save function. The fixed seed makes the random text repeat from run to run, so timings
// of different runs compare the same content.
void writeMemory(const QString &root)
{
    QRandomGenerator random(7);
    const QString path = ProjectVaultPaths(root).memoryEngramsFile();
    // Opening a QFile for writing creates the file but not its parent folders, so the folder has
    // to be there first.
    QDir().mkpath(QFileInfo(path).path());
    QFile engrams(path);
    if (!engrams.open(QIODevice::WriteOnly))
        qFatal("cannot write engrams.yaml");
    for (int n = 0; n < kEngrams; ++n)
        engrams.write(memory_book::engram(random, n).toUtf8());
    engrams.close();
    MemoryGrowthStore growth;
    for (int i = 0; i < kGrowth; ++i) {
        MemoryGrowthCandidate candidate;
        candidate.id = QStringLiteral("growth-%1").arg(i);
        candidate.title = QStringLiteral("第%1章").arg(1 + i);
        // Status and eligibility are tied together: i % 3 is zero exactly when i % 6 is 0 or 3, so
        // candidates with those two status values are the eligible ones, 667 of 2,000.
        candidate.status = MemoryGrowthStatus(i % 6);
        candidate.injectionEligible = i % 3 == 0;
        candidate.statement = memory_book::prose(random, 60);
        growth.candidates.append(candidate);
    }
    if (!saveMemoryGrowthStore(growth, root))
        qFatal("cannot write the growth store");
}

QList<ChapterCommitRecord> commitsOf(int count)
{
    QList<ChapterCommitRecord> commits;
    for (int i = 0; i < count; ++i) {
        ChapterCommitRecord commit;
        commit.id = QStringLiteral("commit-%1").arg(i);
        commit.chapterNumber = i + 1;
        // The status repeats every 4 commits and the projection states every 5, so a combination
        // comes back after 20. The storygraph state runs one step ahead of the memory state:
        // commit 4 has status 0, memory 4 and storygraph 0.
        commit.status = ChapterCommitStatus(i % 4);
        commit.projectionStatus.memory = ChapterCommitProjectionState(i % 5);
        commit.projectionStatus.storygraph = ChapterCommitProjectionState((i + 1) % 5);
        commits.append(commit);
    }
    return commits;
}

// New times on every store the build reads: each is read and decoded again.
void touchStores(const QString &root)
{
    const ProjectVaultPaths paths(root);
    // Kept between calls so that each call sets a later time than the one before, even when two
    // fall within the same second. The first call sets 3,599 seconds before now, the next 3,598
    // seconds before its own now.
    static qint64 second = 0;
    const QDateTime when = QDateTime::currentDateTime().addSecs(-3600 + ++second);
    for (const QString &path : {paths.memoryEngramsFile(), paths.memoryGrowthFile(), paths.chapterCommitsFile(),
                                paths.binderOrderFile(), paths.fileSnapshotIndexFile()}) {
        // setFileTime needs an open file, and ReadWrite opens it without cutting its content.
        // Where a store does not exist yet, opening it this way creates an empty one.
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(when, QFileDevice::FileModificationTime);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 30);

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.companionFiles = true;
    options.binderOrder = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    writeMemory(generated.root);

    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    QCoreApplication::processEvents();
    // Assigned after the vault has been shown and its events have run, so what those steps load
    // cannot replace these values.
    model.chapters().chapterCards = cardsOf(generated);
    model.manuscript().manuscriptBuildPreview = previewOf(generated);
    model.editor().selectedURL = generated.root + QStringLiteral("/") + generated.chapterRelativePaths.first();
    if (!saveChapterCommitStore(model, 1, commitsOf(3000)))
        qFatal("cannot write the chapter commits");

    std::printf("book status overview, %lld chapters, %lld sections, %d engrams, %d growth candidates (load %s)\n",
                qlonglong(generated.chapterRelativePaths.size()),
                qlonglong(model.manuscript().manuscriptBuildPreview().assemblyManifest.sections.size()), kEngrams,
                kGrowth, qPrintable(loadAverage()));

    const Stats signature =
        timedAfterReset(runs, [] {}, [&] { (void)bookStatusOverviewSignature(model); });
    printStats("signature (target <= 0.5 ms)", signature, 52, 4);

    const Stats delivery = timedAfterReset(runs, [] {}, [&] { (void)manuscriptDeliveryStatus(model); });
    printStatsAgainst("delivery results (all seven at once)", delivery, 3);

    std::vector<double> coldSamples;
    // Takes a fifth of the runs but at least three samples: the default 30 gives six.
    for (int i = 0; i < std::max(3, runs / 5); ++i) {
        // Done before the timer starts, so setting the file times is not part of the sample.
        touchStores(generated.root);
        QElapsedTimer timer;
        timer.start();
        (void)makeBookStatusOverview(model);
        coldSamples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printStatsAgainst("makeBookStatusOverview, every store changed", statsOf(coldSamples), 250);

    // Depends on the loop above: its last build has read the stores at their present times, and
    // nothing touches them from here on.
    const Stats warm = timedAfterReset(runs, [] {}, [&] { (void)makeBookStatusOverview(model); });
    printStatsAgainst("makeBookStatusOverview, nothing changed on disk", warm, 15);

    refreshBookStatusOverview(model);
    // Waits until the first refresh has delivered an overview with metrics. Without this wait the
    // timed calls could meet a refresh still under way rather than a finished overview.
    runUntil([&] { return !model.bookStatus().cachedBookStatusOverview().metrics.isEmpty(); });
    const Stats unchanged = timedAfterReset(runs, [] {}, [&] { refreshBookStatusOverview(model); });
    printStats("refresh with an unchanged signature (target <= 1 ms)", unchanged, 52, 4);
    std::printf("memory file parses so far: %llu\n", static_cast<unsigned long long>(projectMemoryFileParses()));
    return 0;
}
