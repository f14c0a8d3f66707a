// The testers' diagnostics package with a 3,000-chapter vault open, 80 AI
// runs in the history and 2,000 supervisor log entries: the part on the main
// thread (both summaries) and the part on the pool (four files, the ZIP).
//
//     bench_backup [--runs N] [--chapters N]   (defaults 20, 3000)

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/chat/ChatTopic.h"
#include "backup/BackupTopic.h"
#include "backup/BetaDiagnostics.h"
#include "backup/PackageFiles.h"
#include "backup/PackageNames.h"
#include "prompts/PromptHistoryRecords.h"
#include "research/ResearchTopic.h"
#include "vault/HistoryTopic.h"

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 20);
    const int chapters = intArgument(application, u"--chapters", 3000);

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = chapters;
    options.charactersPerChapter = 3000;
    options.researchCardCount = 200;
    const GeneratedVault generated = generateVault(dir.filePath(u"书稿"_s), options);
    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    model.research().researchLibrary = generated.research;
    QList<PromptHistoryEntry> history;
    for (int i = 0; i < 80; ++i) {
        PromptHistoryEntry entry;
        entry.date = u"2026-03-01 09:%1"_s.arg(i % 60, 2, 10, QChar(u'0'));
        entry.action = u"续写"_s;
        entry.model = u"deepseek-chat"_s;
        entry.status = u"完成"_s;
        entry.durationMS = 1200 + i;
        entry.prompt = QString(4000, u'文');
        entry.output = QString(3000, u'文');
        if (i % 2 == 0)
            entry.usageSummary = PromptHistoryUsageSummary::fromEstimates(800, 1200, 600);
        history.append(entry);
    }
    model.history().promptHistory = history;
    QStringList log;
    for (int i = 0; i < 2000; ++i)
        log.append(u"总管第 %1 步：读取 %2/01_正文卷 并整理上下文，准备下一轮写作计划。"_s.arg(i).arg(generated.root));
    model.chat().agentLog = log;
    BackupTopic &backup = model.backup();

    std::printf("vault: %d files; load average at start %s\n\n", generated.files, qPrintable(loadAverage()));

    QString markdown;
    QByteArray json;
    const Stats summaries = timedAfterReset(
        runs, [] {},
        [&] {
            markdown = backup.betaDiagnosticsSummaryMarkdown();
            json = backup.betaDiagnosticsSummaryJSON().valueOr({});
        });
    printStats("main thread: Markdown + JSON summaries", summaries);

    const QString destination = dir.filePath(u"诊断.zip"_s);
    const QString stamp = packageTimestamp();
    bool written = true;
    const double cpuBefore = cpuMilliseconds();
    const Stats archive = timedAfterReset(
        runs, [] {},
        [&] {
            const auto scratch = writeBetaDiagnosticsArchive(destination, stamp, markdown, json,
                                                             betaDiagnosticsFeedbackForm(),
                                                             betaDiagnosticsPrivacyNote());
            written = written && scratch.hasValue();
            if (scratch)
                removeScratchFolder(*scratch);
        });
    printStats("pool: four files + ZIP over the destination", archive);
    std::printf("pool part: %.1f ms CPU (user + system) per call\n",
                (cpuMilliseconds() - cpuBefore) / (runs + 1));
    std::printf("summary %lld + %lld bytes; load average at end %s%s\n", qlonglong(markdown.toUtf8().size()),
                qlonglong(json.size()), qPrintable(loadAverage()), written ? "" : "; WRITE FAILED");
    return written ? 0 : 1;
}
