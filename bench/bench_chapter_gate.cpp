// The chapter candidate gate's main-thread steps: the local hard checks of a
// 20,000-character candidate, the contract of a chapter with a 12 KB outline
// and the vault's real rule layers (book rules and style packs, the de-AI
// base, the style files), and the length range read from that outline.
//
//   ninja -C build bench_chapter_gate && build/bench/bench_chapter_gate [runs]
//
// Targets: hard checks <= 10 ms, contract <= 30 ms, length range <= 2 ms.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "ai/review/ChapterCandidateGate.h"
#include "ai/review/ChapterCandidateParsing.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

namespace {

QString repeatedUpTo(const QString &piece, qsizetype characters)
{
    QString text;
    while (text.size() < characters)
        text += piece;
    return text.left(characters);
}

// Scene prose with dialogue, line breaks and the odd explanatory phrase.
QString candidateText(qsizetype characters)
{
    return repeatedUpTo(
        QStringLiteral("他把登记表推回窗口，值班员在回执上按了章，说明天再来。走廊里的灯管闪了两下，"
                       "排队的人往前挪了一步。她低声道：“你先回去。”雨还在下，公交站的牌子被风吹歪。"
                       "他没有回答，只是把伞收起来，沿着墙根走到下一个路口，这意味着明天还得再排一次。\n"),
        characters);
}

// About 12 KB of outline: beats, prohibitions and a length target near the end.
QString outlineText()
{
    const QString lines = QStringLiteral("林舟必须在档案室找到缺页的登记册，推进调查并留下下一章钩子。\n"
                                         "不得让主角直接说出真相，不要解释系统的设计意图。\n"
                                         "场景：雨夜，值班室，旧打印机卡纸，名单被人改过。\n");
    return repeatedUpTo(lines, 4100) + QStringLiteral("\n本章约 3500 字，允许 3150-3850 个非空白字符。\n");
}

void report(const char *name, std::vector<double> times, double target)
{
    const Stats stats = statsOf(std::move(times));
    std::printf("%-34s median %7.3f ms  p95 %7.3f ms  max %7.3f ms  (target <= %.0f ms)\n", name, stats.median,
                stats.p95, stats.max, target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("书稿"));
    QDir().mkpath(root);
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = root;
    model.vault().hasProjectRootConfigured = true;
    (void)model.skillGrowth().ensureBookStyleFiles();
    (void)model.skillGrowth().ensureBookStyleSkillPack();
    model.skills().loadSkills();

    const QString outline = outlineText();
    const QString outlinePath = root + QStringLiteral("/01_正文卷/第3章_雨夜_细纲.md");
    if (!TextFile::writeUtf8Atomically(outlinePath, outline)) {
        std::fprintf(stderr, "could not write the outline\n");
        return 1;
    }
    CurrentChapterContext context;
    context.chapterNumber = 3;
    context.chapterTitle = QStringLiteral("雨夜");
    context.outlineURL = outlinePath;
    model.chapters().currentChapterContext = context;
    std::printf("outline: %lld bytes\n", static_cast<long long>(outline.toUtf8().size()));

    const QString prompt = QStringLiteral("按本章细纲写完整章节");
    const QString current = candidateText(6000);
    std::vector<double> contractTimes;
    ChapterCandidateContract contract;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        contract = makeChapterCandidateContract(model, prompt, current);
        contractTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("contract markdown: %lld characters, target: %s\n",
                static_cast<long long>(contract.promptMarkdown().size()), qPrintable(contract.targetLength));

    const QString candidate = candidateText(20000);
    std::vector<double> checkTimes;
    qsizetype issues = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        issues = chapterCandidateHardChecks(candidate, contract).size();
        checkTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("hard-check issues: %lld\n", static_cast<long long>(issues));

    std::vector<double> rangeTimes;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<TargetLengthRange> range = targetLengthRange(outline);
        rangeTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!range)
            std::printf("no range\n");
    }

    report("hard checks, 20,000 characters", checkTimes, 10);
    report("contract, 12 KB outline", contractTimes, 30);
    report("targetLengthRange, 12 KB outline", rangeTimes, 2);
    return 0;
}
