// Importing an outside project: a generated book of 3,000 chapters as the
// source, plus 200 research files, a node_modules of 20,000 files and a
// 20 MB single-file manuscript. The pre-scan (node_modules not entered), the
// copy and split into a new vault, the 20 MB split alone, the longest pause
// of the main thread while an import runs, and the switch to the new vault.
// Arguments: [--runs N] (default 3).

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/VaultTopic.h"
#include "bootstrap/ExternalProjectImport.h"
#include "bootstrap/ExternalProjectScan.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kModules = 20'000;
constexpr int kResearch = 200;
constexpr int kBigChapters = 2200;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// About 20 MB of UTF-8 in 2,200 chapters.
QByteArray bigManuscript()
{
    const QString body = repeatedChapterText(3000);
    QString text;
    text.reserve(qsizetype(kBigChapters) * 3100);
    for (int chapter = 1; chapter <= kBigChapters; ++chapter)
        text += u"第"_s + QString::number(chapter) + u"章 雨夜之"_s + QString::number(chapter) + u'\n' + body + u'\n';
    return text.toUtf8();
}

bool buildSource(const QString &root)
{
    generateVault(root, {});
    for (int i = 0; i < kResearch; ++i) {
        if (!writeFile(root + u"/参考资料/资料%1.pdf"_s.arg(i + 1), QByteArray(4096, 'p')))
            return false;
    }
    for (int i = 0; i < kModules; ++i) {
        if (!writeFile(root + u"/node_modules/pkg%1/index%2.js"_s.arg(i / 100).arg(i % 100), "x"))
            return false;
    }
    return writeFile(root + u"/全书.txt"_s, bigManuscript());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = runsArgument(app, 3);
    QTemporaryDir folder;
    const QString source = folder.filePath(u"外部项目"_s);
    if (!buildSource(source))
        return 1;
    const ExternalVaultImportScanReport report = scanExternalProject(source);
    std::printf("source: %lld candidates, %lld importable; load %s\n", qlonglong(report.candidates.size()),
                qlonglong(importableCandidates(report).size()), qPrintable(loadAverage()));

    const Stats scan = timedAfterReset(runs, [] {}, [&] {
        if (scanExternalProject(source).candidates.size() != report.candidates.size())
            std::exit(2);
    });
    int copyRun = 0;
    const Stats copy = timedAfterReset(runs, [] {}, [&] {
        const QString target = folder.filePath(u"copy%1"_s.arg(++copyRun));
        if (!copyExternalProjectIntoNewVault(report, source, target))
            std::exit(3);
    });
    const auto big = std::find_if(report.candidates.cbegin(), report.candidates.cend(),
                                  [](const ExternalVaultImportCandidate &c) { return c.relativePath == u"全书.txt"_s; });
    if (big == report.candidates.cend())
        return 4;
    int splitRun = 0;
    const Stats split = timedAfterReset(runs, [] {}, [&] {
        const QString target = folder.filePath(u"split%1"_s.arg(++splitRun));
        QDir().mkpath(target);
        const auto made = splitOversizedExternalText(*big, source + u"/全书.txt"_s, target);
        if (!made || made->mapping.isEmpty())
            std::exit(5);
    });

    // The whole flow, the switch left out: the editor turns dirty while the
    // copy runs and the last question is refused, so the flow ends at the
    // copy's result. The switch (the ordinary load of the new vault) is
    // timed on its own afterwards.
    std::vector<double> stalls, switches, preparedSwitches;
    for (int run = 0; run < runs; ++run) {
        BenchApp bench;
        bench.answerAlerts(0);
        bench.answerOpenPanel([&source](const UserPrompt::OpenPanel &) { return QStringList{source}; });
        const QString target = folder.filePath(u"flow%1"_s.arg(run));
        bench.answerSavePanel([target](const UserPrompt::SavePanel &) { return target; });
        const QString open = folder.filePath(u"open%1"_s.arg(run));
        writeFile(open + u"/01_正文卷/第1章.md"_s, "正文");
        VaultTopic &vault = bench.model().vault();
        vault.projectRoot = open;
        vault.hasProjectRootConfigured = true;
        EditorTopic &editor = bench.model().editor();
        if (!editor.openFile(open + u"/01_正文卷/第1章.md"_s))
            return 6;
        BackupTopic &backup = bench.model().backup();
        backup.importExternalVault();
        stalls.push_back(runUntil([&] {
            if (backup.externalVaultImportStatus().startsWith(u"正在复制外部项目"_s) && !editor.isDirty()) {
                editor.editorText = u"改动"_s;
                editor.isDirty = true;
                bench.answerAlerts(1);
            }
            return !backup.isExternalVaultImportRunning();
        }));
        if (!backup.externalVaultImportStatus().endsWith(u"，未切换 Vault"_s)) {
            std::fprintf(stderr, "import ended with: %s\n", qPrintable(backup.externalVaultImportStatus()));
            return 7;
        }
        editor.isDirty = false;
        // Every other run hands in what the flow works out on the pool after
        // its copy (outside the timing), as the flow does before its switch.
        const bool prepared = run % 2 == 1;
        if (prepared)
            vault.usePreparedVaultOpen(VaultTopic::prepareVaultOpen(target));
        QElapsedTimer clock;
        clock.start();
        vault.switchToConfirmedVault(target, u"已导入外部项目为标准 Vault"_s);
        (prepared ? preparedSwitches : switches).push_back(double(clock.nsecsElapsed()) / 1e6);
        waitForPoolTasks();
    }

    printStatsAgainst("pre-scan (node_modules not entered)", scan, 300);
    printStatsAgainst("copy and split into a new vault", copy, 12000);
    printStatsAgainst("split of the 20 MB manuscript", split, 3000);
    printStatsAgainst("longest main-thread pause, import without the switch", statsOf(stalls), 50);
    printStats("the switch to the new vault (its ordinary load)", statsOf(switches));
    printStatsAgainst("the switch with the open prepared on the pool, as the flow makes it", statsOf(preparedSwitches),
                      50);
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    waitForPoolTasks();
    return 0;
}
