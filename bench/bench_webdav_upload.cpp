// One backup ZIP of the 3,000-chapter generated vault copied to Apache's
// mod_dav on 127.0.0.1 (the tests' WebDAV server): wall time of the whole
// upload (two MKCOL and the PUT), the memory it adds at its peak, the main
// thread's CPU time per upload and the longest pause of the main thread's
// event loop while it runs. `curl -T` of the same file is the anchor.
//
//     bench_webdav_upload [--runs N] [--chapters N]   (defaults 5, 3000)

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchBackupVault.h"
#include "BenchMemory.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "backup/WebDAVClient.h"
#include "platform/ZipArchive.h"
#include "support/WebDAVServer.h"

using namespace Qt::StringLiterals;

namespace {

// The server is configured with this pair, and both the client and the curl anchor log in with it,
// so a change here reaches all three.
const QString kUser = u"writer"_s;
const QString kPassword = u"bench-secret"_s;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const char *field)
{
    // A status line such as "VmRSS:   12345 kB" loses its prefix, is trimmed to "12345 kB" and
    // gives 12345. An unreadable file or an absent field gives -1, which callers must not mistake
    // for a size.
    QFile file(u"/proc/self/status"_s);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole field name match, not merely the start of a longer one.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak (VmHWM) again from the current resident size.
double threadCpuMs()
{
    // This clock counts only the calling thread, so work done on other threads during an upload is
    // not in the figure.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A run counts as failed until its result says otherwise, and longestGapMs stays 0 when the gaps
// were not watched.
struct UploadRun {
    double wallMs = 0;
    double mainCpuMs = 0;
    double longestGapMs = 0;
    qint64 extraPeakKiB = 0;
    bool ok = false;
};

// One upload, the event loop spinning until it is done. With `watchGaps` a
// 1 ms timer records the longest pause between its ticks.
UploadRun uploadOnce(const WebDAVClient &client, const QString &zip, bool watchGaps)
{
    UploadRun run;
    QObject context;
    // The callback and the tick handler write to these locals by reference, so the function must
    // not return before the upload has reported.
    bool done = false;
    QElapsedTimer gapClock;
    QTimer ticker;
    double lastTick = 0;
    if (watchGaps) {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        // Each tick measures the time since the one before: ticks at 3.0, 4.1 and 12.6 ms give a
        // longest gap of 8.5 ms. The first is measured from the clock's start, since lastTick
        // begins at 0.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double now = double(gapClock.nsecsElapsed()) / 1e6;
            run.longestGapMs = std::max(run.longestGapMs, now - lastTick);
            lastTick = now;
        });
        gapClock.start();
        ticker.start();
    }
    // The resident size is read before the peak is reset, so the later VmHWM minus this value is
    // what the upload added, not what the process already held.
    const qint64 rssBefore = statusKiB("VmRSS");
    resetPeak();
    const double cpuBefore = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    // A failure also sets done; otherwise the loop below would never end. The wall time is taken
    // first, so printing an error does not count in it.
    client.upload(zip, u"Norvelle/Backups"_s, QFileInfo(zip).fileName(), &context, [&](WebDAVResult result) {
        run.wallMs = double(wall.nsecsElapsed()) / 1e6;
        run.ok = bool(result);
        if (!result)
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(result.error().message()));
        done = true;
    });
    // WaitForMoreEvents sleeps until something arrives, so waiting adds little to the thread's CPU
    // time.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.mainCpuMs = threadCpuMs() - cpuBefore;
    run.extraPeakKiB = statusKiB("VmHWM") - rssBefore;
    ticker.stop();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 5);
    const int chapters = intArgument(application, u"--chapters", 3000);
    if (!WebDAVServer::isAvailable()) {
        std::fprintf(stderr, "needs apache2 (apache2-bin)\n");
        return 1;
    }

    QTemporaryDir dir;
    const GeneratedVault generated = generateBackupBenchVault(dir.filePath(u"书稿"_s), chapters);
    const QString zip = dir.filePath(u"Norvelle_备份_bench.zip"_s);
    if (!makeZipArchive(generated.root, zip)) {
        std::fprintf(stderr, "could not make the ZIP\n");
        return 1;
    }

    WebDAVServer server({kUser, kPassword, false});
    if (!server.start()) {
        std::fprintf(stderr, "apache did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    const WebDAVClient client(server.baseURL().toString(), kUser, kPassword);
    std::printf("ZIP of %d chapters: %.1f MB; load average at start %s\n\n", chapters,
                double(QFileInfo(zip).size()) / 1e6, qPrintable(loadAverage()));

    (void)uploadOnce(client, zip, false); // warm-up: folders made, caches warm
    std::vector<double> wall, cpu, peak, gaps;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        // Time and CPU come from the run without the 1 ms timer, whose ticks would add to both;
        // only the gaps need the watched run.
        const UploadRun timed = uploadOnce(client, zip, false);
        const UploadRun watched = uploadOnce(client, zip, true);
        ok = ok && timed.ok && watched.ok;
        wall.push_back(timed.wallMs);
        cpu.push_back(timed.mainCpuMs);
        // The worse of the two runs is kept, and 5120 KiB becomes 5.0.
        peak.push_back(double(std::max(timed.extraPeakKiB, watched.extraPeakKiB)) / 1024.0);
        gaps.push_back(watched.longestGapMs);
    }
    // Every upload uses the same name, so the one stored file stands for the last of them. The
    // check compares byte sizes, and a missing file counts as 0 and fails it.
    const bool identical = QFile(server.storedFile(u"Norvelle/Backups/"_s + QFileInfo(zip).fileName())).size() ==
                           QFileInfo(zip).size();

    std::vector<double> anchor;
    const QString curl = QStandardPaths::findExecutable(u"curl"_s);
    if (!curl.isEmpty()) {
        for (int i = 0; i < runs; ++i) {
            QProcess process;
            QElapsedTimer timer;
            timer.start();
            // The time includes starting the curl process. Its own file name leaves the uploaded
            // ZIP untouched.
            process.start(curl, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-u"_s, kUser + u':' + kPassword, u"-T"_s, zip,
                                 server.baseURL().toString() + u"/Norvelle/Backups/curl.zip"_s});
            process.waitForFinished(-1);
            anchor.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }

    // The same watch with nothing to do, for what the machine's load alone gives.
    std::vector<double> idleGaps;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        QTimer ticker;
        double last = 0;
        double longest = 0;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        ticker.start();
        // Each idle watch lasts as long as the median upload, so both had the same time to meet a
        // pause. The ticker also wakes this loop to check the clock.
        while (clock.elapsed() < qint64(statsOf(wall).median))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        idleGaps.push_back(longest);
    }

    std::printf("| measure | median | max | target |\n|---|---|---|---|\n");
    std::printf("| upload (MKCOL, MKCOL, PUT), wall | %.0f ms | %.0f ms | <= 1,500 ms |\n", statsOf(wall).median,
                statsOf(wall).max);
    if (!anchor.empty())
        std::printf("| curl -T of the same file (anchor, PUT only) | %.0f ms | %.0f ms | |\n", statsOf(anchor).median,
                    statsOf(anchor).max);
    std::printf("| extra peak memory | %.1f MB | %.1f MB | <= 16 MB |\n", statsOf(peak).median, statsOf(peak).max);
    std::printf("| main-thread CPU per upload | %.2f ms | %.2f ms | <= 5 ms |\n", statsOf(cpu).median,
                statsOf(cpu).max);
    std::printf("| longest main-thread gap | %.1f ms | %.1f ms | <= 16 ms |\n", statsOf(gaps).median,
                statsOf(gaps).max);
    std::printf("| longest gap of an idle main thread (anchor) | %.1f ms | %.1f ms | |\n", statsOf(idleGaps).median,
                statsOf(idleGaps).max);
    std::printf("\nload average at end %s; %s\n", qPrintable(loadAverage()),
                ok && identical ? "every upload stored the whole file" : "FAILED");
    // The exit code reflects failed uploads or a size mismatch; a missed target shows only in the
    // table.
    return ok && identical ? 0 : 1;
}
