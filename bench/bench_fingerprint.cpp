// The change signature of a 3,000-chapter book against a bare stat() of each
// file: store loaders fingerprint their files on the main thread before any
// decoding, so the signature must cost about what reading the metadata costs
// and never read contents. The chapter files are sparse 1 MB files, so any
// content read would show at once as gigabytes of I/O.
//
//   ninja -C build bench_fingerprint && build/bench/bench_fingerprint [files] [runs]

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "app/Hashing.h"

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;

    QTemporaryDir vault;
    const QString folder = vault.filePath(QStringLiteral("01_正文卷"));
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 1; i <= files; ++i) {
        const QString path = folder + QStringLiteral("/第%1章.md").arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(1024 * 1024)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
            return 1;
        }
        paths.append(path);
    }
    // The order a loader would pass them in is arbitrary; reverse it so the sort has work.
    std::reverse(paths.begin(), paths.end());
    std::vector<QByteArray> native;
    for (const QString &path : paths)
        native.push_back(QFile::encodeName(path));

    std::vector<double> statTimes, fingerprintTimes;
    qsizetype length = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        long long sizes = 0;
        for (const QByteArray &path : native) {
            struct stat info {
            };
            if (::stat(path.constData(), &info) == 0)
                sizes += info.st_size;
        }
        statTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (sizes != 1024LL * 1024 * files)
            return 2;

        timer.restart();
        const QString fingerprint = Hashing::fileSetFingerprint(paths);
        fingerprintTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        length = fingerprint.size();
    }

    const double bare = median(statTimes);
    const double signature = median(fingerprintTimes);
    std::printf("files: %d (sparse 1 MB each), runs: %d, fingerprint length: %lld characters\n", files, runs,
                static_cast<long long>(length));
    std::printf("bare stat of each file:   %8.2f ms (median)\n", bare);
    std::printf("fileSetFingerprint:       %8.2f ms (median)\n", signature);
    std::printf("ratio:                    %8.2f x\n", signature / bare);
    return 0;
}
