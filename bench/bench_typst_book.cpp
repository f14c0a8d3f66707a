// A whole book through the bundled Typst: 1,000 chapters of the synthetic
// vault (about 3,000 characters each) as one book source, compiled once by
// the typst command (as an export does) and by the book preview's resident
// compiler, cold and again after a one-chapter edit (near the end of the
// book, and in the first chapter, which moves every page after it). Prints
// each time, the PDF's size and page count, and the peak memory of the
// compiler process (the one-off compile's from the kernel's account of the
// reaped child, the resident compiler's from its /proc high-water mark).
//
//   ninja -C build bench_typst_book && taskset -c 4 build/bench/bench_typst_book [chapters [copy of the source]]

#include <atomic>
#include <cstdio>
#include <thread>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "VaultGenerator.h"
#include "app/TextFile.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstBookSource.h"
#include "typst/TypstCompiler.h"
#include "typst/TypstResidentCompiler.h"
#include "typst/TypstTemplate.h"

namespace {

// The largest resident set of any reaped child so far, in MB.
double childrenPeakMB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double processPeakMB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression line(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0;
}

// The page objects of a PDF as Typst writes them ("/Type /Page", not "/Pages").
int pageCount(const QString &pdf)
{
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    const QByteArray marker("/Type /Page");
    int pages = 0;
    for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + marker.size())) {
        const qsizetype next = at + marker.size();
        if (next >= bytes.size() || bytes.at(next) != 's')
            ++pages;
    }
    return pages;
}

void report(const char *what, const TypstResult<TypstRenderResult> &result, double ms)
{
    if (!result) {
        std::printf("%-52s failed: %s\n", what, qPrintable(result.error().description));
        return;
    }
    std::printf("%-52s %8.0f ms  (PDF %lld KB, %d pages)\n", what, ms,
                static_cast<long long>(QFileInfo(result->outputURL).size() / 1024), pageCount(result->outputURL));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int chapters = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir vault;
    VaultGeneratorOptions options;
    options.chapterCount = chapters;
    options.chaptersPerVolume = 0;
    generateVault(vault.path(), options);
    const QString volume = QDir(vault.path()).filePath(QStringLiteral("01_正文卷"));
    std::vector<TypstBookChapter> book;
    for (const QString &name : QDir(volume).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        book.push_back({QFileInfo(name).completeBaseName(),
                        TextFile::readUtf8(QDir(volume).filePath(name)).valueOr(QString())});
    qsizetype characters = 0;
    for (const TypstBookChapter &chapter : book)
        characters += chapter.text.size();
    const auto sourceOf = [&] {
        return typstBookSource(QList<TypstBookChapter>(book.begin(), book.end()), presetSettings(TypstBookPreset::readingCopy),
                               managedTypstTemplate(presetSettings(TypstBookPreset::readingCopy)),
                               TypstBookFrontMatter{QStringLiteral("雨夜"), std::nullopt, std::nullopt});
    };

    TypstRenderRequest request;
    request.projectRoot = vault.path();
    request.sourceURL = vault.path() + QStringLiteral("/全书.typ");
    request.sourceText = sourceOf();
    request.fontPaths = typstFontPaths();
    request.timeLimit = kTypstExportTimeLimit;
    // A second argument keeps a copy of the book's source there.
    if (argc > 2)
        (void)TextFile::writeUtf8Atomically(QString::fromLocal8Bit(argv[2]), request.sourceText);
    std::printf("book: %zu chapters, %lld UTF-16 units of text, %lld of Typst source\n", book.size(),
                static_cast<long long>(characters), static_cast<long long>(request.sourceText.size()));

    // The one-off command, as an export runs it.
    request.outputURL = vault.path() + QStringLiteral("/导出.pdf");
    QElapsedTimer clock;
    clock.start();
    const auto once = compileTypstPDF(request);
    report("typst command, whole book", once, double(clock.nsecsElapsed()) / 1e6);
    std::printf("%-52s %8.0f MB\n", "  peak memory of the compiler", childrenPeakMB());

    // The resident compiler of the book preview; its high-water mark is
    // sampled while it runs (it is ended after a compile that leaves it
    // holding more than its limit).
    TypstResidentCompiler resident;
    std::atomic<bool> sampling{true};
    std::atomic<double> residentPeakMB{0};
    std::thread sampler([&] {
        while (sampling.load()) {
            if (const qint64 running = resident.processId(); running > 0)
                residentPeakMB.store(std::max(residentPeakMB.load(), processPeakMB(running)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    request.outputURL = vault.path() + QStringLiteral("/预览.pdf");
    clock.restart();
    auto compiled = resident.compile(request);
    report("resident compiler, first compile", compiled, double(clock.nsecsElapsed()) / 1e6);
    std::printf("%-52s %8.0f MB\n", "  peak memory of the compiler so far", residentPeakMB.load());

    const size_t late = book.size() * 9 / 10;
    book[late].text += QStringLiteral("\n\n雨停了，他终于看清了那扇门。");
    request.sourceText = sourceOf();
    clock.restart();
    compiled = resident.compile(request);
    report("resident compiler, after an edit near the end", compiled, double(clock.nsecsElapsed()) / 1e6);

    book[0].text.prepend(QStringLiteral("那一夜的雨，比往年都大。\n\n"));
    request.sourceText = sourceOf();
    clock.restart();
    compiled = resident.compile(request);
    report("resident compiler, after an edit in chapter 1", compiled, double(clock.nsecsElapsed()) / 1e6);
    sampling.store(false);
    sampler.join();
    std::printf("%-52s %8.0f MB (%s)\n", "  peak memory of the resident compiler", residentPeakMB.load(),
                resident.processId() > 0 ? "still running" : "ended for holding more than its limit");
    resident.stop();
    return 0;
}
