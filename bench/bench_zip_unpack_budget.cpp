// The unpack budget of the ZIP layer on archives of 10,000 and 100,000
// entries: the check of the declared sizes from the listed headers (what
// every reader adds), beside the header pass it follows, which every read
// made before the budget too.
//
//     bench_zip_unpack_budget [--runs N]   (default 20)

#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchStats.h"
#include "platform/ZipArchive.h"

using namespace Qt::StringLiterals;

namespace {

// A book of `count` small chapters, as a backup lists them.
QList<ZipEntrySource> chapters(int count)
{
    QList<ZipEntrySource> entries;
    entries.reserve(count + count / 100 + 1);
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0)
            entries.append(ZipEntrySource::folderEntry(u"卷%1"_s.arg(i / 100)));
        entries.append(ZipEntrySource::bytesEntry(u"卷%1/第%2章.md"_s.arg(i / 100).arg(i),
                                                  QByteArray("第") + QByteArray::number(i) + QByteArray("章\n正文")));
    }
    return entries;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 20);
    QTemporaryDir dir;
    std::printf("load average at start %s\n\n", qPrintable(loadAverage()));
    std::printf("| Entries | Budget check | Header pass (listing) | Target (check) |\n|---|---|---|---|\n");
    bool ok = true;
    for (const int count : {10'000, 100'000}) {
        const QString archive = dir.filePath(u"书-%1.zip"_s.arg(count));
        if (!makeZipArchive(u"书"_s, chapters(count), archive)) {
            std::printf("the archive of %d entries could not be written\n", count);
            return 1;
        }
        QList<ZipEntryInfo> listed;
        const Stats listing = timedAfterReset(
            std::max(1, runs / 4), [] {},
            [&] {
                auto entries = listZipArchive(archive);
                ok = ok && entries.hasValue();
                if (entries)
                    listed = std::move(*entries);
            });
        const ZipUnpackBudget budget = ZipUnpackBudget::replacing(u"备份包"_s, 0);
        const Stats check = timedAfterReset(
            runs, [] {}, [&] { ok = ok && checkZipUnpackBudget(listed, archive, budget).hasValue(); });
        const double perTenThousand = check.median * 10'000.0 / double(listed.size());
        std::printf("| %lld (ZIP %.1f MB) | %.3f ms (p95 %.3f; %.3f ms per 10,000) | %.0f ms (p95 %.0f) | ≤ 1 ms per "
                    "10,000 |\n",
                    qlonglong(listed.size()), double(QFileInfo(archive).size()) / 1e6, check.median, check.p95,
                    perTenThousand, listing.median, listing.p95);
    }
    std::printf("\nload average at end %s%s\n", qPrintable(loadAverage()), ok ? "" : "; A CHECK FAILED");
    return ok ? 0 : 1;
}
