// Local retrieval on a whole book: the semantic index build, its file, its
// query, the keyword context search over every file (cold and warm, beside
// ripgrep when it is installed), the rerank and a request snapshot's copy of
// the index; then the workbench's search from the sidebar's search panel
// (offscreen): the first search that builds and writes the index, a warm
// search from Return to the rows on screen, the publication, the background
// refresh's longest main-thread pause and the panel's 12 rows laid out.
//
//     bench_context_search [--runs N] [--chapters N] [--settings N] [--research N] [--workbench-only]
//                          [--index-only] [--keep-index FILE] [--keyword-only]
//     (defaults: 7 runs, 3,000 chapters, 2,000 Story Bible items, 500 research
//     cards; the workbench adds 33,000 memory records). --index-only stops
//     after the index's build and file rows, so the process's peak is the
//     build's; --keep-index copies the written semantic_index.json to FILE,
//     to compare the index of two builds of the program. --keyword-only
//     times the keyword search alone: the process's first (the files in the
//     page cache, none read by the process before), then warm, beside
//     `rg -j1`, wall and CPU time (the process's, ripgrep's with children).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include "BenchApp.h"
#include "BenchMemory.h"
#include "BenchMemoryBook.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/KeywordContextSearch.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "intelligence/SemanticIndexFile.h"
#include "intelligence/views/SearchPanel.h"
#include "research/ResearchTextReadCache.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// Wall time of one call of `work`, in milliseconds: 2,500,000 ns on the timer come back as 2.5.
// The result of `work` is dropped, so callers store what they need through a captured variable.
// Work that `work` leaves running on other threads is not waited for.
template <typename F>
double milliseconds(F &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Calls the same `work` `runs` times in a row and keeps every sample, the first included; a caller
// that wants warm figures does an untimed run before. Whatever `work` assigns to its captures is
// left as the last run set it, and later steps use those values.
template <typename F>
Stats timed(int runs, F &&work)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i)
        samples.push_back(milliseconds(work));
    return statsOf(samples);
}

// Drops the page cache of these files only (the machine is shared).
void evictFromPageCache(const QStringList &paths)
{
    for (const QString &path : paths) {
        // A file that cannot be opened is skipped. In the advice below, offset 0 with length 0
        // covers the whole file, however long it is; it is a hint to the kernel, which may keep
        // pages.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// ripgrep's time for counting `term` in the files, or -1 without ripgrep.
double ripgrepMilliseconds(const QString &program, const QString &term, const QStringList &files, int threads)
{
    // The term is searched as a literal (`-F`), so characters special in a regular expression
    // count as themselves, and the `--` before it keeps a term that starts with a dash from being
    // read as an option. With `threads` 0 no `-j` is passed and ripgrep chooses the number itself.
    QStringList arguments{QStringLiteral("-F"), QStringLiteral("-c"), QStringLiteral("--no-messages")};
    if (threads > 0)
        arguments << QStringLiteral("-j") << QString::number(threads);
    arguments << QStringLiteral("--") << term;
    arguments += files;
    QProcess rg;
    rg.setStandardOutputFile(QProcess::nullDevice());
    // The timer starts before the process does, so the figure holds ripgrep's start-up as well as
    // its search. The output goes to the null device, so no pipe has to be drained meanwhile.
    QElapsedTimer timer;
    timer.start();
    rg.start(program, arguments);
    // False when the program did not start or ran longer than 60 seconds. The exit code is not
    // looked at, so a term found in no file still gives a time.
    if (!rg.waitForFinished(60000))
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

bool searchRunning(const IntelligenceTopic &intelligence)
{
    // The status text is the only sign used here that a search is under way. If the topic's
    // wording changes, this prefix must change with it, or the waits below would end at their
    // first check and time nothing.
    return intelligence.projectSearchStatus().startsWith(u"正在后台检索");
}

void pressReturn(QLineEdit *field)
{
    // `sendEvent` delivers at once and straight to the field, whatever has the focus, so the
    // field's handlers have run when this function returns. The events can live on the stack
    // because `sendEvent` does not take them over.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &release);
}

void printRow(const char *operation, const Stats &stats, const QString &other)
{
    // One row of the Markdown table whose header the caller has printed: the three figures with
    // one decimal, then free text. `other` may be empty, which leaves the last cell blank.
    std::printf("| %s | %.1f | %.1f | %.1f | %s |\n", operation, stats.median, stats.p95, stats.max, qPrintable(other));
}

void printLoadAverage()
{
    // Printed at the end of each kind of run, so that figures taken on a busy machine can be told
    // from those of an idle one. Where `/proc/loadavg` cannot be opened, only the label appears.
    std::printf("\nload average: ");
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("%s", load.readAll().constData());
}

// How long a pause is still watched for after a search or refresh ends: the
// paint its publication asked for comes in a later turn.
constexpr int kSettleMs = 100;

// runUntil(`done`) with the settle; `finished` gets the milliseconds of
// `timer` when `done` first held.
template <typename Done>
double pauseUntil(const QElapsedTimer &timer, Done done, double &finished)
{
    // Returns what `runUntil` measured, which the callers record as the longest pause. `timer`
    // must be started before the action being measured, so that `finished` also counts the part
    // that ran before this wait began. The wrapper notes the time inside the condition, so the
    // settle is not added to it.
    return runUntil(
        [&] {
            if (!done())
                return false;
            finished = double(timer.nsecsElapsed()) / 1e6;
            return true;
        },
        1, kSettleMs);
}

// The workbench's search over the generated book and 33,000 memory records.
void workbenchFigures(const GeneratedVault &vault, int runs)
{
    // The memory records are written before the app opens the vault, so they are part of the
    // project from the start. The folder is made first because opening a file for writing does not
    // create its parent folders.
    QFile engrams(ProjectVaultPaths(vault.root).memoryEngramsFile());
    QDir().mkpath(ProjectVaultPaths(vault.root).memoryFolder());
    if (!engrams.open(QIODevice::WriteOnly))
        qFatal("cannot write engrams.yaml");
    // A fixed seed makes the 33,000 records the same in each run of the program, so figures of two
    // builds can be compared. The generator is passed on from record to record, so changing their
    // order or number changes the content of those that follow.
    QRandomGenerator random(20261219);
    for (int n = 0; n < 33000; ++n)
        engrams.write(memory_book::engram(random, n).toUtf8());
    engrams.close();

    BenchApp app;
    app.showGeneratedVault(vault);
    // The model gets the same research and settings as the snapshot further down, so a search
    // through the panel and the direct call of `perform` work on the same book.
    app.model().research().researchLibrary = vault.research;
    app.model().novelSettings().novelSettings = vault.settings;
    IntelligenceTopic &intelligence = app.model().intelligence();
    // In a scroll area as the sidebar holds it, so a paint covers the rows on screen.
    QScrollArea scroll;
    scroll.setFrameShape(QFrame::NoFrame);
    scroll.setWidgetResizable(true);
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area owns the panel from `setWidget` on and deletes it with itself, so `panel` is
    // a reference that holds as long as `scroll` does.
    auto *shown = new SearchPanel(app.model(), &scroll);
    scroll.setWidget(shown);
    SearchPanel &panel = *shown;
    scroll.resize(300, 1000);
    scroll.show();
    // The open's own background work (the overview, the chapter identities)
    // ends first: the figures are the search's.
    settleBackgroundWork();
    QLineEdit *field = panel.queryField();
    // The title of the middle item, number 1,000 of 2,000 counting from 0, so the query names
    // something in the book. `value` gives a default item rather than failing when there are no
    // settings.
    const QString query = vault.settings.items.value(vault.settings.items.size() / 2).title;
    field->setText(query);
    intelligence.projectSearchQuery = query;
    std::printf("\nworkbench search (query \"%s\", 33,000 memory records)\n\n", qPrintable(query));
    std::printf("| operation | median ms | p95 ms | max ms | other |\n|---|---|---|---|---|\n");

    // The first search: no index in memory or on disk, so it builds and writes one.
    const QString indexFile = ProjectVaultPaths(vault.root).semanticIndexFile();
    std::vector<double> first;
    std::vector<double> firstPauses;
    bool noteShown = true;
    // A third of the runs, as each one builds a whole index: 7 runs give 2 rounds, and 1 or 2 runs
    // still give one.
    for (int i = 0; i < std::max(runs / 3, 1); ++i) {
        // Both the file and the index in memory have to go before each round. With either of them
        // left, the search could start from an existing index and the row would no longer time a
        // build.
        QFile::remove(indexFile);
        intelligence.projectSemanticIndex = ProjectSemanticIndex{};
        QElapsedTimer timer;
        timer.start();
        pressReturn(field);
        // Read right after Return, before the event loop turns again, while the search has only
        // just begun. One round with the note hidden is enough to turn the whole row to "note
        // missing".
        noteShown = noteShown && !panel.indexBuildingNote()->isHidden();
        double finished = 0;
        firstPauses.push_back(pauseUntil(timer, [&] { return !searchRunning(intelligence); }, finished));
        first.push_back(finished);
    }
    printRow("first search: build, write, publish", statsOf(first),
             intelligence.projectSemanticIndexStatus() + QStringLiteral(" · ") + intelligence.projectSearchStatus() +
                 (noteShown ? QStringLiteral(" · 正在建立检索索引… shown") : QStringLiteral(" · note missing")));
    printRow("first search: longest main-thread pause", statsOf(firstPauses), QString());

    // The panel shows a set of hits in a turn after the one that published
    // it (no hits at once).
    int setsShown = 0;
    QObject::connect(panel.resultsModel(), &QAbstractItemModel::dataChanged, [&] { ++setsShown; });
    QObject::connect(panel.resultsModel(), &QAbstractItemModel::rowsInserted, [&] { ++setsShown; });
    // `before` must be read ahead of the action that publishes; read afterwards it could already
    // include the new rows, and the loop would wait for a change that has happened. An empty
    // result ends the wait at once, as no row signal is to be expected then.
    const auto waitForRows = [&](int before) {
        while (setsShown == before && !intelligence.projectSearchResults().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    const auto paintNextRows = [&](int before) {
        waitForRows(before);
        // `repaint` paints before it returns, so the paint falls inside the caller's timing.
        // `update` would only ask for one in a later turn.
        panel.resultsView()->viewport()->repaint();
    };

    // Warm: from Return to the rows painted.
    std::vector<double> warm;
    // One round more than asked for, and the first is thrown away as a warm-up: 7 runs make 8
    // searches and 7 samples. It also keeps the cost of the first search after the rebuilds out of
    // the figures.
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int before = setsShown;
        pressReturn(field);
        runUntil([&] { return !searchRunning(intelligence); });
        paintNextRows(before);
        if (i > 0)
            warm.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printRow("warm search, Return to the rows on screen", statsOf(warm),
             QString::number(panel.resultsModel()->rowCount()) + QStringLiteral(" rows"));

    // The publication on the main thread: an outcome handed in as the pool would.
    WorkbenchContextSearch::Snapshot snapshot;
    snapshot.query = query;
    snapshot.root = vault.root;
    snapshot.research = vault.research;
    snapshot.settings = vault.settings;
    snapshot.index = intelligence.projectSemanticIndex();
    // Done once, here on the main thread and outside the timing, so the loop below measures the
    // publication without the search. Its fused hits are used again for the layout rows at the
    // end.
    const WorkbenchContextSearch::Outcome outcome = WorkbenchContextSearch::perform(snapshot);
    std::vector<double> publish;
    for (int i = 0; i < runs * 3; ++i) {
        // Each round starts from an empty panel. The events are processed before `before` is read
        // and the timer started, so neither the clearing nor its signals count towards the
        // publication.
        intelligence.projectSearchResults = {};
        QApplication::processEvents();
        const int before = setsShown;
        QElapsedTimer timer;
        timer.start();
        intelligence.publishProjectContextSearch(intelligence.projectContextSearchGeneration, vault.root, query, outcome);
        paintNextRows(before);
        publish.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printRow("publish an outcome (and the panel's rows)", statsOf(publish),
             QString::number(outcome.fused.size()) + QStringLiteral(" hits"));

    // The background refresh: its longest main-thread pause, publication included.
    std::vector<double> refreshPauses;
    std::vector<double> refresh;
    for (int i = 0; i < std::max(runs / 3, 1); ++i) {
        QElapsedTimer timer;
        timer.start();
        intelligence.refreshProjectSemanticIndexInBackground(QStringLiteral("手动重建"));
        double finished = 0;
        // As with the search, the end of the refresh is known from the status text alone, so this
        // prefix must match the topic's wording. The timer started before the call, so the part of
        // the refresh that runs inside it counts in `finished`.
        refreshPauses.push_back(pauseUntil(
            timer, [&] { return !intelligence.projectSemanticIndexStatus().startsWith(u"正在后台刷新"); }, finished));
        refresh.push_back(finished);
    }
    printRow("background refresh: longest main-thread pause", statsOf(refreshPauses),
             QStringLiteral("refresh %1 ms · ").arg(statsOf(refresh).median, 0, 'f', 0) +
                 intelligence.projectSemanticIndexStatus());

    // The panel's 12 rows laid out and painted.
    std::vector<double> rows;
    for (int i = 0; i < runs * 3; ++i) {
        intelligence.projectSearchResults = {};
        QApplication::processEvents();
        const int before = setsShown;
        QElapsedTimer timer;
        timer.start();
        // The hits go straight into the topic, with no search and no publication, so this row
        // times the display alone. After the rows have arrived, `activate` and `repaint` force the
        // layout and the paint that Qt would otherwise put off to a later turn.
        intelligence.projectSearchResults = outcome.fused;
        waitForRows(before);
        panel.layout()->activate();
        panel.repaint();
        rows.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printRow("the panel with 12 rows laid out and painted", statsOf(rows),
             QString::number(panel.resultsModel()->rowCount()) + QStringLiteral(" rows"));
}

} // namespace

// The keyword search alone, its first run in the process first.
void keywordFigures(const GeneratedVault &vault, const QString &term, const QStringList &paths, int runs)
{
    QList<ProjectContextSearchResult> hits;
    const auto keyword = [&] {
        hits = searchProjectContext(vault.root, term, vault.research.items, vault.settings, 50);
    };
    // Heap and CPU are read before the first search, as the figures after it are differences from
    // these two. Another search ahead of this point would make the next one warm.
    const double heapBefore = heapInUseMegabytes();
    const double cpuBefore = cpuMilliseconds();
    const double first = milliseconds(keyword);
    // Taken before the wait for the pool, while `keptCpu` further down is taken after it from the
    // same starting point. The second figure therefore includes the first and is not to be added
    // to it.
    const double firstCpu = cpuMilliseconds() - cpuBefore;
    // The texts the first search did not decode are kept after it, in the background.
    QElapsedTimer keeping;
    keeping.start();
    waitForPoolTasks();
    // Counted from the start of the search, not from its end: a search of 40 ms followed by 25 ms
    // of waiting gives 65 ms.
    const double keptAfter = first + double(keeping.nsecsElapsed()) / 1e6;
    const double keptCpu = cpuMilliseconds() - cpuBefore;
    const double keptHeap = heapInUseMegabytes() - heapBefore;
    std::vector<double> warm;
    std::vector<double> warmCpu;
    for (int i = 0; i < runs; ++i) {
        // The CPU clock is read outside the timed call, so reading it does not lengthen the wall
        // time. CPU time covers the whole process, so it can exceed the wall time when several
        // threads work at once.
        const double before = cpuMilliseconds();
        warm.push_back(milliseconds(keyword));
        warmCpu.push_back(cpuMilliseconds() - before);
    }
    std::printf("| operation | median ms | p95 ms | max ms | other |\n|---|---|---|---|---|\n");
    std::printf("| `searchProjectContext` \"%s\", the process's first | %.0f | | | CPU %.0f ms, %lld hits; every "
                "text kept %.0f ms after it began (CPU %.0f ms in all), holding %.1f MB of heap |\n",
                qPrintable(term), first, firstCpu, qint64(hits.size()), keptAfter, keptCpu, keptHeap);
    const Stats warmStats = statsOf(warm);
    std::printf("| `searchProjectContext` \"%s\", warm | %.1f | %.1f | %.1f | CPU %.1f ms (median) |\n",
                qPrintable(term), warmStats.median, warmStats.p95, warmStats.max, statsOf(warmCpu).median);
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (rg.isEmpty()) {
        std::printf("| `rg -F -c -j1` on the same files | | | | ripgrep not installed |\n");
        return;
    }
    // An untimed run, so that the program and the files are in the page cache before the samples
    // are taken.
    ripgrepMilliseconds(rg, term, paths, 1);
    std::vector<double> samples;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        // With `true` the children's time is included, which is where ripgrep's own CPU time
        // falls. The helper waits for the process to end before the second reading is taken.
        const double before = cpuMilliseconds(true);
        samples.push_back(ripgrepMilliseconds(rg, term, paths, 1));
        cpu.push_back(cpuMilliseconds(true) - before);
    }
    const Stats s = statsOf(samples);
    std::printf("| `rg -F -c -j1` on the same files | %.1f | %.1f | %.1f | CPU %.1f ms (median) |\n", s.median, s.p95,
                s.max, statsOf(cpu).median);
}

int main(int argc, char **argv)
{
    // Has to be set before `QApplication` is constructed, as that is when Qt picks its platform
    // plugin. A value already in the environment is kept, so the panel can also be run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const bool workbenchOnly = arguments.contains(QStringLiteral("--workbench-only"));
    const bool indexOnly = arguments.contains(QStringLiteral("--index-only"));
    const bool keywordOnly = arguments.contains(QStringLiteral("--keyword-only"));
    QString keptIndexFile;
    int runs = 7;
    VaultGeneratorOptions options;
    options.settingItemCount = 2000;
    options.researchCardCount = 500;
    // An option is read only when another argument follows it, so one at the very end is ignored.
    // `++i` steps over the value: in `--runs 5 --chapters 100` the loop looks at places 0 and 2.
    // The flags without a value were found above and match no branch here.
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == u"--runs")
            runs = arguments[++i].toInt();
        else if (arguments[i] == u"--chapters")
            options.chapterCount = arguments[++i].toInt();
        else if (arguments[i] == u"--settings")
            options.settingItemCount = arguments[++i].toInt();
        else if (arguments[i] == u"--research")
            options.researchCardCount = arguments[++i].toInt();
        else if (arguments[i] == u"--keep-index")
            keptIndexFile = arguments[++i];
    }

    // The whole vault, with the index file written into it, is deleted when `main` returns. That
    // is why a copy has to be asked for to compare indexes afterwards.
    QTemporaryDir dir;
    const GeneratedVault vault = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    const QList<VaultSearchSources::SearchableFile> files = VaultSearchSources::vaultSearchableFiles(vault.root);
    QStringList paths;
    qint64 characters = 0;
    for (const VaultSearchSources::SearchableFile &file : files) {
        paths.append(file.path);
        // A file that cannot be read adds nothing. The size is in UTF-16 units, so a character
        // outside the basic plane counts as two.
        characters += VaultSearchSources::readSearchableFile(file.path).value_or(QString()).size();
    }
    std::printf("vault: %d chapters, %lld files searched (%.1f MB, %.1f M characters), %d settings, %d research "
                "cards; pool of %d threads\n\n",
                options.chapterCount, qint64(files.size()), double(vault.bytes) / 1e6, double(characters) / 1e6,
                int(vault.settings.items.size()), int(vault.research.items.size()),
                taskThreadPool().maxThreadCount());
    // Tested first, so it wins when `--keyword-only` is given too. Every mode works on the vault
    // generated above and prints the line that describes it.
    if (workbenchOnly) {
        workbenchFigures(vault, runs);
        printLoadAverage();
        return 0;
    }
    if (keywordOnly) {
        keywordFigures(vault, QFileInfo(files.value(files.size() / 2).relativePath).completeBaseName().section(u'_', 1),
                       paths, runs);
        printLoadAverage();
        return 0;
    }

    // ---------------------------------------------------------------- build
    ProjectSemanticIndex index;
    std::vector<double> buildSamples;
    std::vector<double> buildCpuSamples;
    double extraPeak = 0;
    double processPeak = 0;
    // Half the runs, at least one: 7 runs give 3 builds.
    for (int i = 0; i < std::max(runs / 2, 1); ++i) {
        // Frees the previous index outside the timing, so a build does not share memory with the
        // one before it and its time holds no release of the old entries.
        index = ProjectSemanticIndex{};
        const auto build = [&] {
            const double cpuBefore = cpuMilliseconds();
            index = ProjectSemanticIndexService::buildIndex(vault.root, vault.research, vault.settings);
            buildCpuSamples.push_back(cpuMilliseconds() - cpuBefore);
        };
        // Memory is measured in the first round only, before earlier builds have left anything on
        // the heap. `VmHWM` is the high-water mark of the resident memory, so it is read right
        // after that build, before later steps can raise it.
        if (i == 0) {
            extraPeak = extraPeakMegabytes([&] { buildSamples.push_back(milliseconds(build)); });
            processPeak = statusMegabytes("VmHWM:");
        } else
            buildSamples.push_back(milliseconds(build));
    }
    // The sum over the entries of what their vectors hold: a term that occurs in two entries
    // counts twice, unlike in the vocabulary. It is 64 bits wide because thousands of entries are
    // added up.
    qint64 terms = 0;
    for (const ProjectSemanticIndexEntry &entry : index.entries)
        terms += entry.vector.size();
    std::printf("| operation | median ms | p95 ms | max ms | other |\n|---|---|---|---|---|\n");
    const Stats build = statsOf(buildSamples);
    std::printf("| `buildIndex` | %.0f | %.0f | %.0f | %d entries, %lld vector terms, vocabulary %d, extra peak %.0f "
                "MB, the process's peak while building %.0f MB, CPU of the process %.0f ms (median) |\n",
                build.median, build.p95, build.max, index.entryCount, terms, index.vocabularyCount, extraPeak,
                processPeak, statsOf(buildCpuSamples).median);

    // ---------------------------------------------------------------- file
    const QString indexFile = ProjectVaultPaths(vault.root).semanticIndexFile();
    // The old file is removed inside the timing, so each run creates a new one. A failed write
    // ends the program, as the rows after it would describe a file that is not there.
    const Stats write = timed(runs, [&] {
        QFile::remove(indexFile);
        if (!writeSemanticIndexFile(index, indexFile))
            qFatal("cannot write the index");
    });
    // The stores' writer encodes on one thread; the same bytes.
    const Stats serialWrite = timed(runs, [&] {
        QFile::remove(indexFile);
        if (!writeJSONFile(index, indexFile))
            qFatal("cannot write the index");
    });
    std::printf("| `writeSemanticIndexFile` of the index | %.0f | %.0f | %.0f | %.1f MB; `writeJSONFile` (encoding on "
                "one thread) %.0f |\n",
                write.median, write.p95, write.max, double(QFileInfo(indexFile).size()) / 1e6, serialWrite.median);
    std::optional<ProjectSemanticIndex> stored;
    const Stats read = timed(runs, [&] { stored = readStoredSemanticIndex(vault.root); });
    // Only the presence and the number of entries are checked here. The comparison of whole
    // indexes follows with the quick reader, which an `--index-only` run does not reach.
    if (!stored || stored->entries.size() != index.entries.size())
        qFatal("the stored index did not read back");
    // What the index read holds: the heap it adds while it is kept.
    stored.reset();
    const double heapBefore = heapInUseMegabytes();
    stored = readStoredSemanticIndex(vault.root);
    const double storedHeap = heapInUseMegabytes() - heapBefore;
    std::printf("| `readStoredSemanticIndex` (read and decode) | %.0f | %.0f | %.0f | the index read holds %.1f MB "
                "of heap |\n",
                read.median, read.p95, read.max, storedHeap);
    if (!keptIndexFile.isEmpty()) {
        // `QFile::copy` refuses to overwrite, so an earlier copy is removed first. What is copied
        // is the file of the last `writeJSONFile` run, since that loop came after the one with
        // `writeSemanticIndexFile`.
        QFile::remove(keptIndexFile);
        if (!QFile::copy(indexFile, keptIndexFile))
            qFatal("cannot copy the index to %s", qPrintable(keptIndexFile));
    }
    if (indexOnly) {
        printLoadAverage();
        return 0;
    }
    // The steps of both: JSON value, its text, the text parsed, the value decoded.
    QJsonValue value;
    const Stats encode = timed(runs, [&] { value = json::toJsonValue(index).value(); });
    QByteArray text;
    const Stats format = timed(runs, [&] { text = json::format(value); });
    // The writer's own path: the bytes straight from the records, in the
    // store's (unindented) layout; the indented ones are those of the value.
    QByteArray direct;
    const Stats bytes = timed(runs, [&] {
        // A new context for each run, so no run starts with what an earlier one left in it.
        json::WriteContext context;
        direct = json::encodeBytes(index, context);
    });
    QByteArray pooled;
    const Stats pooledBytes = timed(runs, [&] {
        json::WriteContext context;
        pooled = encodeSemanticIndexFile(index, context);
    });
    // The file must not depend on how the work was shared among threads: the pieces have to be
    // joined in the order of the records. This compares byte for byte, not just by value.
    if (pooled != direct)
        qFatal("the bytes encoded on the pool differ from those of one thread");
    QByteArray indented;
    const Stats indentedBytes = timed(runs, [&] { indented = json::toJsonBytes(index).value(); });
    if (indented != text)
        qFatal("the bytes written straight from the records differ from the QJsonValue's");
    const Stats parse = timed(runs, [&] { value = json::parse(text).value(); });
    // The unindented and the indented bytes differ as text, so they are compared as parsed values.
    // `value` holds the result of parsing the indented text at this point.
    if (json::parse(direct).value() != value)
        qFatal("the unindented bytes hold another value");
    const Stats decode = timed(runs, [&] { stored = json::fromJsonValue<ProjectSemanticIndex>(value).value(); });
    const Stats quick = timed(runs, [&] { stored = decodeSemanticIndexQuickly(direct); });
    // `stored` now holds the result of the quick reader, which replaced that of the decoding
    // above, so it is the quick reader that is compared with the built index.
    if (!stored || *stored != index)
        qFatal("the quick reader read another index");
    std::printf("| steps: bytes straight from the records on the pool %.0f, on one thread %.0f (indented %.0f, %.1f MB); "
                "the quick read of the bytes %.0f; through a JSON value: encode %.0f, format %.0f; parse %.0f, decode "
                "%.0f | | | | |\n",
                pooledBytes.median, bytes.median, indentedBytes.median, double(indented.size()) / 1e6, quick.median,
                encode.median, format.median, parse.median, decode.median);

    // ---------------------------------------------------------------- query
    const QString chapterTitle =
        QFileInfo(files.value(files.size() / 2).relativePath).completeBaseName().section(u'_', 1);
    const QString settingTitle = vault.settings.items.value(vault.settings.items.size() / 2).title;
    // A title alone, two titles in one query, and a fixed phrase not taken from the generated
    // book, to see how the time changes with the query.
    const QStringList queries{chapterTitle, settingTitle + u' ' + chapterTitle, QStringLiteral("主角遇险 旧规则失效")};
    QList<ProjectContextSearchResult> semanticHits;
    for (const QString &query : queries) {
        const Stats search = timed(runs, [&] { semanticHits = ProjectSemanticIndexService::search(query, index, 50); });
        std::printf("| `search` \"%s\" | %.2f | %.2f | %.2f | %lld hits |\n", qPrintable(query), search.median,
                    search.p95, search.max, qint64(semanticHits.size()));
    }

    // ---------------------------------------------------------------- keyword search
    const QString term = chapterTitle;
    QList<ProjectContextSearchResult> keywordHits;
    const auto keyword = [&] {
        keywordHits = searchProjectContext(vault.root, term, vault.research.items, vault.settings, 50);
    };
    std::vector<double> cold;
    QStringList researchTexts;
    for (const ResearchItem &item : vault.research.items)
        researchTexts.append(vault.root + u'/' + item.extractedTextRelativePath);
    for (int i = 0; i < std::max(runs / 2, 1); ++i) {
        // The research cards' texts are evicted with the vault's files, and their cached copies in
        // the process are dropped below. With only one of the two done, a text could still come
        // from memory. Both happen before the timing starts.
        evictFromPageCache(paths + researchTexts);
        for (const ResearchItem &item : vault.research.items)
            invalidateResearchTextCache(vault.root, item.extractedTextRelativePath);
        cold.push_back(milliseconds(keyword));
    }
    const Stats coldStats = statsOf(cold);
    std::printf("| `searchProjectContext` \"%s\", page cache cold | %.0f | %.0f | %.0f | %lld hits |\n",
                qPrintable(term), coldStats.median, coldStats.p95, coldStats.max, qint64(keywordHits.size()));
    // The last cold round began with an empty cache, so one untimed search comes before the warm
    // samples.
    keyword();
    const Stats warm = timed(runs, keyword);
    std::printf("| `searchProjectContext` \"%s\", warm | %.1f | %.1f | %.1f | %lld hits |\n", qPrintable(term),
                warm.median, warm.p95, warm.max, qint64(keywordHits.size()));
    // The same hits as reading and decoding every file.
    const auto withoutIds = [](QList<ProjectContextSearchResult> hits) {
        for (ProjectContextSearchResult &hit : hits)
            hit.id.clear();
        return hits;
    };
    if (withoutIds(keywordHits) != withoutIds(searchProjectContext(vault.root, term, vault.research.items, vault.settings,
                                                                   50, {}, &VaultSearchSources::readSearchableFile)))
        qFatal("the keyword search found other hits than reading every file");
    // This and the next measurement overwrite `keywordHits` with hits from files only, so the
    // comparison above has to come first. The two differ just in the reader passed at the end,
    // which shows what decoding every file costs.
    const Stats decodingEveryFile = timed(runs, [&] {
        keywordHits = searchProjectContext(vault.root, term, {}, {}, 50, ContextSearchSources{true, false, false},
                                           &VaultSearchSources::readSearchableFile);
    });
    const Stats filesOnly = timed(runs, [&] {
        keywordHits = searchProjectContext(vault.root, term, {}, {}, 50, ContextSearchSources{true, false, false});
    });
    // The part of the files-only time that goes into finding the files and their stamps, before
    // any text is searched.
    const Stats walk = timed(runs, [&] { (void)VaultSearchSources::vaultSearchableFilesWithStamps(vault.root); });
    std::printf("| `searchProjectContext` files only, warm | %.1f | %.1f | %.1f | decoding every file %.1f; the walk "
                "with stamps alone %.1f |\n",
                filesOnly.median, filesOnly.p95, filesOnly.max, decodingEveryFile.median, walk.median);
    // The chat's query holds up to 900 characters of the editor's text, so
    // about as many ideograph pairs are looked for at once.
    const QString chatQuery =
        VaultSearchSources::readSearchableFile(files.value(files.size() / 3).path).value_or(QString()).right(900);
    const qsizetype chatTerms = KeywordContextSearch::contextSearchTerms(chatQuery).size();
    const Stats chat = timed(runs, [&] {
        keywordHits = searchProjectContext(vault.root, chatQuery, vault.research.items, vault.settings, 50);
    });
    std::printf("| `searchProjectContext`, a chat query of 900 characters, warm | %.1f | %.1f | %.1f | %lld terms, "
                "%lld hits |\n",
                chat.median, chat.p95, chat.max, qint64(chatTerms), qint64(keywordHits.size()));
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (rg.isEmpty()) {
        std::printf("| `rg -F -c` on the same files | | | | ripgrep not installed |\n");
    } else {
        // First with ripgrep's own choice of threads, then with one, each after an untimed run of
        // the same kind.
        for (int threads : {0, 1}) {
            ripgrepMilliseconds(rg, term, paths, threads);
            std::vector<double> samples;
            for (int i = 0; i < runs; ++i)
                samples.push_back(ripgrepMilliseconds(rg, term, paths, threads));
            const Stats s = statsOf(samples);
            std::printf("| `rg -F -c` on the same files, warm%s | %.1f | %.1f | %.1f | |\n",
                        threads == 1 ? ", `-j 1`" : "", s.median, s.p95, s.max);
        }
    }

    // ---------------------------------------------------------------- rerank and snapshot
    // Every Story Bible item's meta line holds its status: 50 hits of each route.
    const QString status = vault.settings.items.value(0).status;
    keywordHits = searchProjectContext(vault.root, status, vault.research.items, vault.settings, 50);
    semanticHits = ProjectSemanticIndexService::search(status, index, 50);
    QList<ProjectContextSearchResult> picked;
    // Reranking is short, so it gets three times the runs: 21 by default. Both hit lists were
    // fetched with the same status as query, which is also the query passed here.
    const Stats rerank =
        timed(runs * 3, [&] { picked = ProjectSemanticIndexService::rerank(keywordHits, semanticHits, status, 30); });
    std::printf("| `rerank` of %lld + %lld hits to 30 | %.2f | %.2f | %.2f | |\n", qint64(keywordHits.size()),
                qint64(semanticHits.size()), rerank.median, rerank.p95, rerank.max);
    AIChatRequestSnapshot snapshot;
    // The snapshot is emptied by the first function, apart from the copy in the second, so each
    // copy goes into a snapshot without an index.
    const Stats copy = timedAfterReset(
        runs * 3, [&] { snapshot = AIChatRequestSnapshot{}; }, [&] { snapshot.projectSemanticIndex = index; });
    // Qt's lists share their data until one of them is written to, so equal addresses mean that no
    // entry was copied. `constData` is needed for the test: `data` on a non-const list would
    // detach it and cause the very copy being looked for.
    const bool shared = snapshot.projectSemanticIndex.entries.constData() == index.entries.constData();
    std::printf("| the index copied into a request snapshot | %.4f | %.4f | %.4f | %s |\n", copy.median, copy.p95,
                copy.max, shared ? "shared, not copied" : "deep copy");
    // Last, because it changes the vault: it adds the memory records and deletes and rebuilds the
    // index file. Run earlier, it would alter the book that the figures above are taken from.
    workbenchFigures(vault, runs);
    printLoadAverage();
    return 0;
}
