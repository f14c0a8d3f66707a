// The testers' diagnostics package with a 3,000-chapter vault open, 80 AI
// runs in the history and 2,000 supervisor log entries: the part on the main
// thread (both summaries) and the part on the pool (four files, the ZIP).
// Then the software migration package of an application folder with 50
// app-managed packs, 200 personal templates and a 2,000-item general queue:
// the export's main-thread part and its pool part, and the import's pool
// part (unpack, decode, replace) and its main-thread rest.
//
//     bench_backup [--runs N] [--chapters N] [--migration-runs N]   (defaults 20, 3000, 5)

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/chat/ChatTopic.h"
#include "app/AppPaths.h"
#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "backup/BackupTopic.h"
#include "backup/BetaDiagnostics.h"
#include "backup/PackageFiles.h"
#include "backup/PackageNames.h"
#include "backup/SoftwareMigration.h"
#include "platform/ZipArchive.h"
#include "prompts/PromptHistoryRecords.h"
#include "research/ResearchTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"

using namespace Qt::StringLiterals;

namespace {

void writeBenchFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

int benchSoftwareMigration(AppModel &model, const QString &scratch, int runs)
{
    // Each import takes a new second, so its backup names are free.
    qint64 second = 0;
    Clock::Override clock([&second] { return QDateTime(QDate(2026, 12, 28), QTime(9, 0)).addSecs(second); });
    const QString support = appSupportDirectory();
    for (int i = 0; i < 50; ++i) {
        const QString pack = support + u"/skills/pack-%1"_s.arg(i, 2, 10, QChar(u'0'));
        writeBenchFile(pack + u"/SKILL.md"_s, u"---\nname: 规则包 %1\n---\n"_s.arg(i).toUtf8() + QByteArray(6000, 'x'));
        writeBenchFile(pack + u"/检查清单.md"_s, QByteArray(3000, 'y'));
    }
    for (int i = 0; i < 200; ++i)
        writeBenchFile(support + u"/NovelTemplates/模板-%1.json"_s.arg(i),
                       u"{\"id\": \"t%1\", \"name\": \"模板 %1\"}\n"_s.arg(i).toUtf8() + QByteArray(2000, ' '));
    SkillGrowthQueue queue;
    for (int i = 0; i < 2000; ++i) {
        SkillGrowthItem item;
        item.destination = SkillGrowthDestination::commonSkill;
        item.title = u"通用规则 %1"_s.arg(i);
        item.source = u"手动"_s;
        item.content = QString(200, u'文');
        queue.items.append(item);
    }
    writeBenchFile(support + u"/skill_growth_queue.json"_s, json::toJsonBytes(queue).valueOr({}));
    model.skillGrowth().loadSkillGrowthQueue(true);
    model.skills().loadSkills(); // as the start-up has done
    BackupTopic &backup = model.backup();

    std::printf("\nsoftware migration: 50 packs, 200 templates, %lld queue items; load average %s\n",
                qlonglong(model.skillGrowth().skillGrowthQueue().items.size()), qPrintable(loadAverage()));
    NORVELLESoftwareMigrationArchivePayload payload;
    bool ok = true;
    const Stats prepare = timedAfterReset(
        runs, [] {},
        [&] {
            Result<NORVELLESoftwareMigrationArchivePayload> prepared = backup.prepareSoftwareMigrationExport();
            ok = ok && prepared.hasValue();
            if (prepared)
                payload = std::move(*prepared);
        });
    printStatsAgainst("export, main thread: packs, stores, payload", prepare, 30);
    const QString zip = scratch + u"/软件迁移包.zip"_s;
    const Stats write = timedAfterReset(
        runs, [] {},
        [&] {
            const Result<QString> written = writeSoftwareMigrationArchive(payload, zip);
            ok = ok && written.hasValue();
            if (written)
                removeScratchFolder(*written);
        });
    printStatsAgainst("export, pool: copies, JSON, ZIP", write, 1000);

    QString unpacked;
    std::optional<SoftwareMigrationPackageContents> contents;
    const Stats pool = timedAfterReset(
        runs,
        [&] {
            removeScratchFolder(unpacked);
            ++second;
        },
        [&] {
            unpacked = scratchFolderURL(u"NorvelleSoftwareImport"_s);
            ok = ok && extractZipArchive(zip, unpacked).hasValue();
            const Result<QString> root = locateSoftwareMigrationPackageRoot(unpacked);
            Result<SoftwareMigrationPackageContents> prepared =
                root ? BackupTopic::prepareSoftwareMigrationImport(*root) : failure(root.error());
            ok = ok && prepared.hasValue();
            contents = prepared ? std::optional(std::move(*prepared)) : std::nullopt;
        });
    printStatsAgainst("import, pool: unpack, decode, replace", pool, 1500);
    // The main-thread rest runs one step per turn of the event loop: the
    // largest step is the longest the window waits.
    std::vector<double> largestOfStep;
    int call = 0;
    const Stats main = timedAfterReset(
        runs, [] {},
        [&] {
            const bool warmUp = call++ == 0;
            if (!contents) {
                ok = false;
                return;
            }
            const QList<std::function<Status()>> steps = backup.softwareImportSteps(*contents);
            largestOfStep.resize(steps.size());
            for (qsizetype i = 0; i < steps.size(); ++i) {
                QElapsedTimer timer;
                timer.start();
                ok = ok && steps.at(i)().hasValue();
                if (!warmUp)
                    largestOfStep[i] = std::max(largestOfStep[i], timer.nsecsElapsed() / 1e6);
            }
        });
    printStatsAgainst("import, main thread: all steps", main, 1500);
    std::printf("import, main thread: largest of each step (queue, settings, reloads, packs, templates, queue "
                "reload):");
    for (const double ms : largestOfStep)
        std::printf(" %.2f", ms);
    std::printf(" ms (target <= 50 ms)\n");
    removeScratchFolder(unpacked);
    std::printf("package %lld bytes; load average at end %s%s\n", qlonglong(QFileInfo(zip).size()),
                qPrintable(loadAverage()), ok ? "" : "; MIGRATION FAILED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 20);
    const int chapters = intArgument(application, u"--chapters", 3000);
    const int migrationRuns = intArgument(application, u"--migration-runs", 5);

    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_s)));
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
            const auto scratch = writeBetaDiagnosticsArchive(
                destination, stamp, markdown, json, betaDiagnosticsFeedbackForm(), betaDiagnosticsPrivacyNote());
            written = written && scratch.hasValue();
            if (scratch)
                removeScratchFolder(*scratch);
        });
    printStats("pool: four files + ZIP over the destination", archive);
    std::printf("pool part: %.1f ms CPU (user + system) per call\n", (cpuMilliseconds() - cpuBefore) / (runs + 1));
    std::printf("summary %lld + %lld bytes; load average at end %s%s\n", qlonglong(markdown.toUtf8().size()),
                qlonglong(json.size()), qPrintable(loadAverage()), written ? "" : "; WRITE FAILED");
    if (!written)
        return 1;
    return benchSoftwareMigration(model, dir.path(), migrationRuns);
}
