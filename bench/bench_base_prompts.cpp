// The two prompts every AI request starts from, built on the main thread for
// a book whose style files have grown large (用户写作风格.md 2 MB,
// 用户写作风格样本.md 8 MB) with full rule layers (a 60 KB book rule pack,
// the style pack, the app-managed packs, few-shot examples); recording a
// style sample onto the 8 MB file; and "同步本书风格" when nothing changed.
//
//   ninja -C build bench_base_prompts && build/bench/bench_base_prompts [--runs N]
//
// Targets: each prompt p95 <= 40 ms and <= 25 MB extra peak memory;
// recordUserStyleSample <= 80 ms; syncBookStyleFiles unchanged <= 30 ms and
// no file written.

#include <cstdio>
#include <malloc.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "BenchApp.h"
#include "BenchMemory.h"
#include "BenchStats.h"
#include "app/TextFile.h"
#include "skills/BaseSystemPrompt.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "skills/WritingTaskPrompt.h"
#include "vault/VaultTopic.h"

namespace {

// About `bytes` of UTF-8 style notes and samples, in lines.
QString styleNotes(const QString &heading, qint64 bytes)
{
    const QString line = QStringLiteral("- 对白承担试探和让步，动作落到回执、签字页和排队的人身上，不替读者解释。\n");
    QString text = heading + QStringLiteral("\n\n");
    const qsizetype lines = qsizetype(bytes / line.toUtf8().size());
    text.reserve(text.size() + lines * line.size());
    for (qsizetype i = 0; i < lines; ++i)
        text += line;
    return text;
}

bool write(const QString &path, const QString &text)
{
    if (TextFile::writeUtf8Atomically(path, text))
        return true;
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
}

// Modification times of every file under `folder`.
QStringList stamps(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        out << file + QLatin1Char('|') + QString::number(QFileInfo(file).lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

// The extra peak of one call, with the memory earlier calls freed given back first.
template <typename F>
double transientMegabytes(F &&work)
{
    malloc_trim(0);
    return extraPeakMegabytes(std::forward<F>(work));
}

void report(const char *name, const Stats &stats, double peak, double target)
{
    std::printf("%-40s median %7.2f ms  p95 %7.2f ms  max %7.2f ms  extra peak %5.1f MB  (target <= %.0f ms)\n",
                name, stats.median, stats.p95, stats.max, peak, target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = std::max(5, runsArgument(application, 30));

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("书稿"));
    const QString style = root + QStringLiteral("/00_大纲与设定/");
    if (!write(style + QStringLiteral("用户写作风格.md"), styleNotes(QStringLiteral("# 用户写作风格"), 2'000'000)) ||
        !write(style + QStringLiteral("用户写作风格样本.md"),
               styleNotes(QStringLiteral("# 用户写作风格样本"), 8'000'000)) ||
        !write(root + QStringLiteral("/skills/shu-gao-project-skill/SKILL.md"),
               QStringLiteral("---\nname: shu-gao-project-skill\ndescription: 书稿规则\n---\n\n# 书稿规则包\n\n") +
                   styleNotes(QStringLiteral("## 硬规则"), 60'000)))
        return 1;

    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = root;
    model.vault().hasProjectRootConfigured = true;
    SkillsTopic &skills = model.skills();
    skills.loadSkills();
    QList<FewShotExample> examples;
    for (int i = 0; i < 4; ++i)
        examples.append({QString::number(i), QStringLiteral("示例"), QStringLiteral("把这段改具体。"),
                         QStringLiteral("他把回执压在灯下，说明天再来。")});
    skills.fewShotExamples = examples;
    const QString bridge = QStringLiteral("### 当前章记忆桥\n当前没有可稳定绑定的章节文件。");
    const QString instruction = QStringLiteral("续写本章下一场戏");

    qsizetype systemSize = 0;
    qsizetype taskSize = 0;
    const Stats system = statsOf(sortedMilliseconds(runs, [&] { systemSize = baseSystemPrompt(model).size(); }));
    const double systemPeak = transientMegabytes([&] { systemSize = baseSystemPrompt(model).size(); });
    const Stats task =
        statsOf(sortedMilliseconds(runs, [&] { taskSize = writingTaskPrompt(model, instruction, bridge).size(); }));
    const double taskPeak = transientMegabytes([&] { taskSize = writingTaskPrompt(model, instruction, bridge).size(); });
    std::printf("system prompt %lld characters, writing task %lld characters\n", static_cast<long long>(systemSize),
                static_cast<long long>(taskSize));

    SkillGrowthTopic &growth = model.skillGrowth();
    const QString sample = styleNotes(QStringLiteral("样本"), 6000);
    const Stats record = statsOf(sortedMilliseconds(runs, [&] { growth.recordUserStyleSample(sample); }));
    const double recordPeak = transientMegabytes([&] { growth.recordUserStyleSample(sample); });
    std::printf("samples file after the runs: %lld bytes\n",
                static_cast<long long>(QFileInfo(style + QStringLiteral("用户写作风格样本.md")).size()));

    // The samples just recorded reach the pack once; then, with every file
    // settled, nothing is left to write.
    skills.syncBookStyleFiles();
    QThread::sleep(2);
    skills.syncBookStyleFiles();
    const QStringList before = stamps(root);
    const Stats sync = statsOf(sortedMilliseconds(runs, [&] { skills.syncBookStyleFiles(); }));
    const double syncPeak = transientMegabytes([&] { skills.syncBookStyleFiles(); });
    const QStringList after = stamps(root);
    const bool untouched = after == before;
    for (const QString &line : after) {
        if (!before.contains(line))
            std::printf("written: %s\n", qPrintable(line));
    }

    report("baseSystemPrompt", system, systemPeak, 40);
    report("writingTaskPrompt", task, taskPeak, 40);
    report("recordUserStyleSample, 8 MB samples", record, recordPeak, 80);
    report("syncBookStyleFiles, nothing changed", sync, syncPeak, 30);
    std::printf("unchanged sync wrote %s (%s)\n", untouched ? "no file" : "FILES", qPrintable(skills.personalStyleStatus()));
    return untouched ? 0 : 1;
}
