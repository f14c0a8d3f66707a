// Reading picked files and folders for the AI on synthetic vaults: the
// vault root, one folder of 3,000 and of 30,000 chapters, a picked 2 GB file
// (a text head, a sparse rest) and a 40-page PDF. Every case runs on the
// thread pool, as the chat send runs it; memory is the peak resident size
// above the resident size before the call (the peak is reset per case).
//
//     bench_context_builder [--runs N]

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include "../tests/support/PdfFixture.h"
#include "BenchApp.h"
#include "BenchMemory.h"
#include "VaultGenerator.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "app/TextUnits.h"

namespace {

void measure(const char *name, const QString &root, const QStringList &picked, int runs)
{
    AIChatRequestSnapshot snapshot;
    snapshot.projectRoot = root;
    snapshot.selectedContextURLs = picked;
    QString body;
    const auto build = [&] {
        body = QtConcurrent::run([&snapshot] {
                   return AIContextBackgroundBuilder::selectedItemsContextContent(snapshot);
               }).result();
    };
    // Memory on the first call, before the timed ones left freed pages resident.
    const double extra = extraPeakMegabytes(build);
    const double ms = medianMilliseconds(runs, build);
    std::printf("| %s | %.2f | %.1f | %lld |\n", name, ms, extra, qint64(TextUnits::graphemeCount(body)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    int runs = 7;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
    }

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chaptersPerVolume = 0; // all 3,000 chapters in one folder
    const GeneratedVault vault = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    VaultGeneratorOptions large;
    large.chapterCount = 30000;
    large.chaptersPerVolume = 0;
    large.charactersPerChapter = 300;
    const GeneratedVault largeVault = generateVault(dir.filePath(QStringLiteral("大书稿")), large);

    const QString hugeFile = vault.root + QStringLiteral("/资料/huge.txt");
    QDir().mkpath(vault.root + QStringLiteral("/资料"));
    {
        QFile huge(hugeFile);
        huge.open(QIODevice::WriteOnly);
        huge.write(repeatedChapterText(20000).toUtf8());
        huge.resize(2LL * 1024 * 1024 * 1024); // a sparse rest
    }
    const QString pdf = vault.root + QStringLiteral("/资料/四十页.pdf");
    {
        QFile file(pdf);
        file.open(QIODevice::WriteOnly);
        file.write(pdfWithPages(numberedPages(40)));
    }

    std::printf("| case | median ms | extra peak MB | characters |\n|---|---|---|---|\n");
    measure("vault root (3,000 chapters)", vault.root, {vault.root}, runs);
    measure("folder of 3,000 files", vault.root, {vault.root + QStringLiteral("/01_正文卷")}, runs);
    measure("folder of 30,000 files", largeVault.root, {largeVault.root + QStringLiteral("/01_正文卷")}, runs);
    measure("picked 2 GB file", vault.root, {hugeFile}, runs);
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        measure("40-page PDF (pages 1-12)", vault.root, {pdf}, runs);
    return 0;
}
