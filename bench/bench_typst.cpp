// The book typesetter on a 500,000-character chapter: the Typst book source
// and the Markdown preview's HTML (pure functions, run on the calling thread),
// the compiler runner's own cost around a compiler that does nothing, and
// cold compiles of 5,000 and 500,000 characters with the built-in typst
// command of the resources (a fresh executable key, so each includes the
// version probe, as the first compile of a run does).
//
//   ninja -C build bench_typst && taskset -c 0 build/bench/bench_typst [--runs N] [--no-compile]

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "VaultGenerator.h"
#include "app/TextFile.h"
#include "editor/MarkdownHTML.h"
#include "platform/ChildProcess.h"
#include "typst/TypstBookSource.h"
#include "typst/TypstCompiler.h"

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The generated prose with what a chapter also holds now and then: section
// headings, scene breaks, emphasis, code, links, a small table, Typst's
// special characters.
QString chapterText(const QString &root, int characters)
{
    VaultGeneratorOptions options;
    options.chapterCount = 1;
    options.charactersPerChapter = characters;
    generateVault(root, options);
    QString prose;
    const QString volume = QDir(root).filePath(QStringLiteral("01_正文卷"));
    for (const QString &name : QDir(volume).entryList({QStringLiteral("*.md")}, QDir::Files))
        prose = TextFile::readUtf8(QDir(volume).filePath(name)).valueOr(QString());
    const QStringList paragraphs = prose.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    QStringList lines;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i % 40 == 20)
            lines << QStringLiteral("## 第%1节").arg(i / 40 + 1);
        if (i % 60 == 59)
            lines << QStringLiteral("***");
        if (i % 25 == 5)
            lines << QStringLiteral("他说：**别回头**，看 `第%1号` 档案，[地图](https://example.com/map) 占 100% #%1。")
                         .arg(i);
        if (i % 200 == 100)
            lines << QStringLiteral("| 人物 | 身份 |") << QStringLiteral("| --- | --- |")
                  << QStringLiteral("| 林 | 侦探 |") << QStringLiteral("| 周 | 线人 |");
        lines << paragraphs[i];
    }
    return lines.join(QStringLiteral("\n\n"));
}

template <typename Work>
double timeMS(Work &&work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

// A compiler that only writes its output: what is left of a compile is the runner's own work.
const char *kIdleCompiler = "#!/bin/sh\n"
                            "if [ \"$1\" = --version ]; then echo 'typst 0.14.2 (idle)'; exit 0; fi\n"
                            "for output; do :; done\n"
                            ": > \"$output\"\n";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 9;
    bool compile = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--no-compile")
            compile = false;
    }

    QTemporaryDir temp;
    const QString long500k = chapterText(temp.filePath(QStringLiteral("gen-long")), 500'000);
    const QString short5k = chapterText(temp.filePath(QStringLiteral("gen-short")), 5'000);
    const TypstBookSettings settings = TypstBookSettings::defaults();
    std::printf("chapter: %lld UTF-16 units, %lld lines\n", static_cast<long long>(long500k.size()),
                static_cast<long long>(long500k.count(u'\n') + 1));

    std::vector<double> sourceTimes, htmlTimes;
    qsizetype sourceSize = 0;
    qsizetype blocks = 0;
    for (int run = 0; run < runs; ++run) {
        sourceTimes.push_back(timeMS([&] {
            sourceSize = typstBookSource({{QStringLiteral("第一章 长夜"), long500k}}, settings).size();
        }));
        htmlTimes.push_back(timeMS([&] { blocks = markdownBodyHTML(long500k).size(); }));
    }
    std::printf("typstBookSource      median %7.1f ms  (%lld UTF-16 units of source)\n", median(sourceTimes),
                static_cast<long long>(sourceSize));
    std::printf("markdownBodyHTML     median %7.1f ms  (%lld blocks)\n", median(htmlTimes),
                static_cast<long long>(blocks));

    // The runner around an idle compiler, against running that compiler directly.
    const QString vault = temp.filePath(QStringLiteral("vault"));
    QDir().mkpath(vault + QStringLiteral("/01_正文卷"));
    const QString idle = temp.filePath(QStringLiteral("idle/typst"));
    QDir().mkpath(temp.filePath(QStringLiteral("idle")));
    {
        QFile file(idle);
        if (!file.open(QIODevice::WriteOnly) || file.write(kIdleCompiler) < 0)
            return 1;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    TypstRenderRequest request;
    request.sourceURL = vault + QStringLiteral("/01_正文卷/第1章.md");
    request.sourceText = typstBookSource({{QStringLiteral("第一章 长夜"), long500k}}, settings);
    request.outputURL = vault + QStringLiteral("/.norvelle/typst-preview/第1章_0123456789ab.pdf");
    request.projectRoot = vault;
    request.packageDirectory = vault + QStringLiteral("/.norvelle/typst/packages");
    request.packageCacheDirectory = vault + QStringLiteral("/.norvelle/typst/cache");
    const TypstCommand idleCommand{idle};
    if (!compileTypstPDF(request, idleCommand)) // the probe, once
        return 1;
    std::vector<double> runnerTimes, directTimes;
    const QStringList arguments = typstCompileArguments(request, typstWorkingSourceURL(request.sourceURL, request.projectRoot));
    for (int run = 0; run < runs; ++run) {
        runnerTimes.push_back(timeMS([&] { (void)compileTypstPDF(request, idleCommand); }));
        directTimes.push_back(timeMS([&] { (void)ChildProcess::run(idle, arguments, std::chrono::seconds(10)); }));
    }
    std::printf("runner overhead      median %7.1f ms  (compile %.1f ms, the idle compiler alone %.1f ms)\n",
                median(runnerTimes) - median(directTimes), median(runnerTimes), median(directTimes));

    if (!compile)
        return 0;
    const auto command = locateTypstCommand();
    if (!command) {
        std::fprintf(stderr, "no typst command: %s\n", qPrintable(command.error().description));
        return 1;
    }
    request.fontPaths = typstFontPaths();
    request.timeLimit = kTypstExportTimeLimit;
    int key = 0;
    for (const auto &[label, text] : {std::pair{"5,000", short5k}, std::pair{"500,000", long500k}}) {
        request.sourceText = typstBookSource({{QStringLiteral("第一章 长夜"), text}}, settings);
        std::vector<double> times;
        qint64 bytes = 0;
        for (int run = 0; run < std::min(runs, 3); ++run) {
            // A link of its own is a new executable key: the version probe runs again.
            const QString alias = temp.filePath(QStringLiteral("typst-%1").arg(++key));
            QFile::link(command->executableURL, alias);
            const auto result = [&] {
                QElapsedTimer clock;
                clock.start();
                auto r = compileTypstPDF(request, TypstCommand{alias});
                times.push_back(double(clock.nsecsElapsed()) / 1e6);
                return r;
            }();
            if (!result) {
                std::fprintf(stderr, "compile failed: %s\n", qPrintable(result.error().description));
                return 1;
            }
            bytes = QFileInfo(request.outputURL).size();
        }
        std::printf("cold compile %-8s median %7.0f ms  (PDF %lld KB)\n", label, median(times),
                    static_cast<long long>(bytes / 1024));
    }
    return 0;
}
