// The vault's walk with a stamp per file (VaultSearchSources::
// vaultSearchableFilesWithStamps), as the open's refreshes take it: from a
// thread of the background pool, borrowing the pool's idle threads for the
// folders near the root. Each pool size given is measured in turn, runs
// alternated, the pool's threads started beforehand.
//
//     bench_vault_walk DIR [--runs N] [pool sizes...]     (default: 14 8 4 2 1)
//
// Prints, per pool size, the median wall time of a walk and the median CPU
// of the whole process during it (every thread), in ms.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>

#include "BenchStats.h"
#include "app/TaskStarter.h"
#include "intelligence/VaultSearchSources.h"

namespace {

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    qsizetype files = 0;
};

// One walk on a thread of the background pool, whose size is `threads`.
Sample walkOnce(const QString &root, int threads)
{
    QThreadPool &pool = backgroundThreadPool();
    pool.setMaxThreadCount(threads);
    // The pool's threads exist before the timing, as they do at an open.
    {
        QSemaphore started;
        QSemaphore go;
        for (int i = 0; i < threads; ++i)
            pool.start([&] {
                started.release();
                go.acquire();
            });
        started.acquire(threads);
        go.release(threads);
        pool.waitForDone();
    }
    Sample sample;
    QSemaphore done;
    const double cpuBefore = processCpuMs();
    pool.start([&] {
        QElapsedTimer wall;
        wall.start();
        sample.files = VaultSearchSources::vaultSearchableFilesWithStamps(root).size();
        sample.wallMs = double(wall.nsecsElapsed()) / 1e6;
        done.release();
    });
    done.acquire();
    pool.waitForDone();
    sample.cpuMs = processCpuMs() - cpuBefore;
    return sample;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int runs = 15;
    if (const std::optional<QString> value = takeOption(arguments, QStringLiteral("--runs")))
        runs = value->toInt();
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: bench_vault_walk DIR [--runs N] [pool sizes...]\n");
        return 2;
    }
    const QString root = arguments.takeFirst();
    std::vector<int> sizes;
    for (const QString &argument : std::as_const(arguments))
        sizes.push_back(argument.toInt());
    if (sizes.empty())
        sizes = {14, 8, 4, 2, 1};
    (void)walkOnce(root, sizes.front()); // the listings in the page cache
    std::map<int, std::vector<Sample>> samples;
    for (int run = 0; run < runs; ++run) {
        for (const int size : sizes)
            samples[size].push_back(walkOnce(root, size));
    }
    for (const int size : sizes) {
        std::vector<double> wall;
        std::vector<double> cpu;
        for (const Sample &sample : samples[size]) {
            wall.push_back(sample.wallMs);
            cpu.push_back(sample.cpuMs);
        }
        std::printf("pool of %2d: %lld files, wall %.2f ms, CPU %.2f ms (medians of %d)\n", size,
                    static_cast<long long>(samples[size].front().files), median(wall), median(cpu), runs);
    }
    return 0;
}
