// The skill packs' main-thread costs: a repeated skills load of a vault with
// 50 packs and nothing changed (installers, normalisations and the change
// signature still run), the rule-layer block from 200 KB of packs, the local
// radar and alarm scans of a 30,000-character chapter, a template resolution
// from a 200 KB SKILL.md with a 500,000-character editor text, generating a
// pack of all twenty modules (with the reload of the 50 packs), and the
// review content of a 50-file pack.
//
//   ninja -C build bench_skills && build/bench/bench_skills [runs]
//
// Targets: load < 20 ms, rule layers < 5 ms, radar < 30 ms, alarm < 10 ms,
// resolution <= 5 ms, generation <= 100 ms, review content <= 20 ms.

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "app/TextFile.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/DeAIRadar.h"
#include "skills/LocalAlarm.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

namespace {

// A chapter-like text: ordinary sentences with a few template phrases in
// every paragraph, so the rules find work to do.
QString chapterText(qsizetype characters)
{
    const QString paragraph = QStringLiteral(
        "他把登记表推回窗口，值班员在回执上按了章，说明天再来。走廊里的灯管闪了两下，排队的人往前挪了一步。"
        "值得注意的是，表格第三栏写错了日期。她低声道：“你先回去。”雨还在下，公交站的牌子被风吹歪。"
        "他没有回答，只是把伞收起来，沿着墙根走到下一个路口。\n");
    QString text;
    while (text.size() < characters)
        text += paragraph;
    return text.left(characters);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 30;

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("书稿"));
    QDir().mkpath(root);

    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = root;
    model.vault().hasProjectRootConfigured = true;

    // 50 packs of about 4 KB each (200 KB of pack text).
    const QString body = QStringLiteral("规则：写做或不做，不写差点做。每一条都落到动作、物件和后果。\n").repeated(60);
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("pack-%1").arg(i, 2, 10, QLatin1Char('0'));
        (void)TextFile::writeUtf8Atomically(root + QStringLiteral("/skills/") + name + QStringLiteral("/SKILL.md"),
                                            QStringLiteral("---\nname: ") + name +
                                                QStringLiteral("\ndescription: 规则包\n---\n\n# 规则 ") + name +
                                                QStringLiteral("\n\n") + body);
    }
    SkillsTopic &skills = model.skills();
    skills.loadSkills();
    std::printf("packs listed: %lld\n", static_cast<long long>(skills.skills().size()));

    const double load = medianMilliseconds(runs, [&skills] { skills.loadSkills(); });
    std::printf("loadSkills, 50 packs, unchanged: %.2f ms (target < 20)\n", load);

    // The largest budget any caller asks for, over the biggest pack as the book rule pack.
    QList<SkillProfile> listed = skills.skills();
    listed.first().body = body.repeated(50).left(200 * 1024 / 3);
    skills.skills = listed;
    qsizetype length = 0;
    const double layers = medianMilliseconds(
        runs, [&skills, &length] { length = skills.ruleLayersPromptBlock(10000, 4000, true).size(); });
    std::printf("rule layers from 200 KB of packs: %.2f ms, %lld characters (target < 5)\n", layers,
                static_cast<long long>(length));

    const QString chapter = chapterText(30000);
    int score = 0;
    const double radar = medianMilliseconds(runs, [&chapter, &score] { score = localDeAIQualityScore(chapter).score; });
    std::printf("radar scan, 30,000 characters: %.2f ms, score %d (target < 30)\n", radar, score);
    qsizetype hits = 0;
    const double alarm = medianMilliseconds(runs, [&chapter, &hits] { hits = localAlarmIssues(chapter).size(); });
    std::printf("alarm scan, 30,000 characters: %.2f ms, %lld issues (target < 10)\n", alarm,
                static_cast<long long>(hits));

    // A 200 KB book rule pack whose templates section comes last, and a
    // 500,000-character chapter open in the editor.
    listed = skills.skills();
    listed.first().body = body.repeated(50).left(200 * 1024 / 3 - builtInPromptTemplatesSection().size()) +
                          QStringLiteral("\n") + builtInPromptTemplatesSection();
    skills.skills = listed;
    skills.selectedSkillID = listed.first().id;
    model.editor().selectedURL = root + QStringLiteral("/01_正文卷/第1章.md");
    model.editor().liveEditorText = chapterText(500000);
    const ChapterSpec spec{1, QStringLiteral("雨夜"), QStringLiteral("出发"), QStringLiteral("8000字")};
    qsizetype resolved = 0;
    const double resolution = medianMilliseconds(runs, [&skills, &spec, &resolved] {
        resolved = skills.promptTemplateTextWithFallback(QStringLiteral("rewrite-draft"), spec, [] {
                             return QString();
                         }).size();
    });
    std::printf("template resolution, 200 KB SKILL.md, 500,000-character editor text: %.2f ms, %lld characters "
                "(target <= 5)\n",
                resolution, static_cast<long long>(resolved));

    // A new pack of all twenty modules each run (its folder removed between
    // runs, untimed), with the reload of the skills it ends in.
    const QString generated = SkillsTopic::appManagedSkillsFolder() + QStringLiteral("/new-novel-skill");
    std::vector<double> generation;
    for (int i = 0; i <= runs; ++i) {
        QDir(generated).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        skills.createSkillScaffold();
        if (i > 0)
            generation.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(generation.begin(), generation.end());
    std::printf("generating all twenty modules with the reload of %lld packs: %.2f ms, %s (target <= 100)\n",
                static_cast<long long>(skills.skills().size()), generation[generation.size() / 2],
                qPrintable(skills.skillScaffoldStatus()));

    // 50 companion files of 8,000 characters, each cut to 6,000.
    const QString reviewed = folder.filePath(QStringLiteral("review-pack"));
    for (int i = 0; i < 50; ++i)
        (void)TextFile::writeUtf8Atomically(reviewed + QStringLiteral("/第%1章.md").arg(i + 1), chapterText(8000));
    qsizetype content = 0;
    const double review = medianMilliseconds(
        runs, [&reviewed, &content] { content = SkillsTopic::skillScaffoldReviewContent(reviewed).size(); });
    std::printf("review content of a 50-file pack: %.2f ms, %lld characters (target <= 20)\n", review,
                static_cast<long long>(content));
    return 0;
}
