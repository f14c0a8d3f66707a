// Reading an old manuscript: a 20 MB UTF-8 manuscript of 2,200 chapters
// (each with a numbered list inside) and the same text in GB18030. Read and
// decode, the encoding guess on 64 KiB, the chapter recognition, and the
// longest pause of the main thread while a whole load runs on the pool;
// then the 2,200 chapters written into a vault of 12 chapters (6,600 files):
// the whole import and the main thread's longest pause meanwhile.
// Arguments: [--runs N] (default 5).

#include <cstdio>

#include <QCoreApplication>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "bootstrap/LegacyChapterRecognition.h"
#include "bootstrap/LegacyManuscriptReading.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kChapters = 2200;

// About 9 KB of UTF-8 a chapter: a heading, 40 indented paragraphs of 72 characters
// and a numbered list of three lines.
QString manuscript()
{
    const QString paragraph = u"夜色沉沉，城门外的雨一直没有停。她握着那封旧信，在檐下站了很久，"
                              u"直到更鼓响过三声，才转身走进巷子深处。巷口的灯笼被风吹得摇摇晃晃，"
                              u"照出一地碎金。"_s;
    QString text;
    text.reserve(qsizetype(kChapters) * 3300);
    text += u"书名：旧城夜雨\n作者：佚名\n\n"_s;
    for (int chapter = 1; chapter <= kChapters; ++chapter) {
        text += u"第"_s + QString::number(chapter) + u"章 雨夜之"_s + QString::number(chapter) + u'\n';
        for (int p = 0; p < 40; ++p) {
            text += u"\u3000\u3000"_s + paragraph + u'\n';
            if (p == 10)
                text += u"1、带上钥匙\n2、关好门窗\n3. 别回头\n"_s;
        }
    }
    return text;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The longest main-thread pause while one load of `path` runs on the pool.
double loadStall(const QString &path, int alertAnswer)
{
    BenchApp bench;
    bench.answerAlerts(alertAnswer);
    BackupTopic &backup = bench.model().backup();
    backup.loadLegacyManuscript(path);
    const double stall = runUntil([&] { return !backup.isLegacyImportRunning(); });
    if (backup.legacyImportSession().chapters.size() != kChapters) {
        std::fprintf(stderr, "load gave %lld chapters: %s\n", qlonglong(backup.legacyImportSession().chapters.size()),
                     qPrintable(backup.legacyImportStatus()));
        std::exit(3);
    }
    return stall;
}

struct ImportFigures {
    double total = 0; // ms, from the click to the report
    double stall = 0; // ms, the plan on the main thread or the longest heartbeat gap after it
};

// Loads `path`, then imports its chapters into a fresh vault of 12 chapters.
ImportFigures importFigures(const QString &path)
{
    QTemporaryDir vaultFolder;
    VaultGeneratorOptions options;
    options.chapterCount = 12;
    options.chaptersPerVolume = 0;
    options.companionFiles = true;
    BenchApp bench;
    bench.showGeneratedVault(generateVault(vaultFolder.path(), options));
    BackupTopic &backup = bench.model().backup();
    backup.loadLegacyManuscript(path);
    runUntil([&] { return !backup.isLegacyImportRunning(); });
    QElapsedTimer clock;
    clock.start();
    backup.importLegacyChapters();
    const double plan = double(clock.nsecsElapsed()) / 1e6;
    const double gap = runUntil([&] { return !backup.isLegacyImportRunning(); });
    ImportFigures figures{double(clock.nsecsElapsed()) / 1e6, std::max(plan, gap)};
    if (!backup.legacyImportStatus().startsWith(u"导入完成：2200 章"_s)) {
        std::fprintf(stderr, "import: %s\n", qPrintable(backup.legacyImportStatus()));
        std::exit(4);
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = runsArgument(app, 5);
    QTemporaryDir folder;
    const QString text = manuscript();
    const QByteArray utf8 = text.toUtf8();
    QStringEncoder encoder("GB18030");
    const QByteArray gb18030 = encoder(text);
    const QString utf8Path = folder.filePath(u"旧稿.txt"_s);
    const QString gbPath = folder.filePath(u"旧稿-GB18030.txt"_s);
    if (!writeFile(utf8Path, utf8) || !writeFile(gbPath, gb18030) || encoder.hasError())
        return 1;
    std::printf("manuscript: %lld characters, %.1f MB UTF-8, %.1f MB GB18030, %d chapters; load %s\n",
                qlonglong(text.size()), double(utf8.size()) / 1e6, double(gb18030.size()) / 1e6, kChapters,
                qPrintable(loadAverage()));

    const Stats readUtf8 = timedAfterReset(runs, [] {}, [&] {
        if (readLegacyManuscript(utf8Path).text.size() != text.size())
            std::exit(2);
    });
    const Stats readGb = timedAfterReset(runs, [] {}, [&] {
        if (readLegacyManuscript(gbPath, LegacyTextEncoding::gb18030).text.size() != text.size())
            std::exit(2);
    });
    const Stats detect = timedAfterReset(runs, [] {}, [&] {
        if (detectLegacyEncoding(gb18030).encoding != LegacyTextEncoding::gb18030)
            std::exit(2);
    });
    const Stats question = timedAfterReset(runs, [] {}, [&] {
        if (!legacyEncodingQuestion(u"旧稿.txt"_s, gb18030).suggested)
            std::exit(2);
    });
    const Stats recognition = timedAfterReset(runs, [] {}, [&] {
        if (legacyChapterCandidates(text, QString(), u"旧稿.txt"_s).chapters.size() != kChapters)
            std::exit(2);
    });
    std::vector<double> stallsUtf8, stallsGb;
    for (int run = 0; run < runs; ++run) {
        stallsUtf8.push_back(loadStall(utf8Path, -1));
        stallsGb.push_back(loadStall(gbPath, 0)); // the default button: the detector's GB18030
    }

    std::vector<double> importTotals, importStalls;
    for (int run = 0; run < runs; ++run) {
        const ImportFigures figures = importFigures(utf8Path);
        importTotals.push_back(figures.total);
        importStalls.push_back(figures.stall);
    }

    printStatsAgainst("read and decode, UTF-8", readUtf8, 300);
    printStatsAgainst("read and decode, GB18030", readGb, 400);
    printStatsAgainst("encoding guess on 64 KiB", detect, 20);
    printStatsAgainst("encoding question (guess and sample lines)", question, 20);
    printStatsAgainst("recognition, 2,200 chapters", recognition, 1500);
    printStatsAgainst("longest main-thread pause, UTF-8 load", statsOf(stallsUtf8), 50);
    printStatsAgainst("longest main-thread pause, GB18030 load", statsOf(stallsGb), 50);
    printStatsAgainst("import of 2,200 chapters (6,600 files)", statsOf(importTotals), 12000);
    printStatsAgainst("longest main-thread pause, import", statsOf(importStalls), 50);
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    waitForPoolTasks();
    return 0;
}
