// What project engineering takes from a book-sized master outline: the
// heading sections, the twenty-five engineering documents, the fourteen
// setting candidates, and the candidates' merge into a Story Bible of 2,000
// items with its write; then the preview, the first build, the unchanged
// rebuild and the automatic build that finds a vault pack among 200. The outline is the generated vault's Synopsis.md
// (its 3,000-row chapter table) with a section for every block title of the
// engineering documents and a 3,000-row "6.5.1 章级索引" table, about 1.2 MB.
//
//     bench_project_engineering [--runs N] [--chapters N] [--settings N]
//     (defaults: 15 runs, 3,000 chapters of 300 characters, 2,000 Story Bible items)

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "bootstrap/EngineeringDocuments.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "bootstrap/OutlineExtraction.h"
#include "bootstrap/OutlineSettingCandidates.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// A section for every block title of the consolidated documents, each with
// lines that the keyword tests of the candidates and topics find too.
QString blockSections(int chapters)
{
    QStringList titles;
    for (const auto *blocks : {&worldEngineeringBlocks(), &characterEngineeringBlocks(), &blueprintEngineeringBlocks(),
                               &supervisionEngineeringBlocks()}) {
        for (const EngineeringBlockSpec &block : *blocks) {
            if (!block.sectionTitles.isEmpty() && !block.sectionTitles.constFirst().startsWith(u"6."))
                titles.append(block.sectionTitles.constFirst());
        }
    }
    QString text;
    for (const QString &title : std::as_const(titles)) {
        text += QStringLiteral("\n## ") + title + QStringLiteral("\n\n");
        for (int i = 1; i <= 30; ++i)
            text += QStringLiteral("- %1的第%2条：人物、制度、阵营、伏笔与回收在这里交汇，主角的目标和代价都写清。\n")
                        .arg(title)
                        .arg(i);
        text += QStringLiteral("\n### %1细则\n\n%2\n").arg(title, repeatedChapterText(1500));
    }
    text += QStringLiteral(
        "\n## 6.5 正文结构\n\n全书任务链分为三段。\n\n### 6.5.1 章级索引\n\n"
        "| 章 | 场面钉子 | 争夺物 | 不可逆改变 | 价值转折 | 章末继承状态 |\n| --- | --- | --- | --- | --- | --- |\n");
    for (int number = 1; number <= chapters; ++number)
        text += QStringLiteral(
                    "| 第%1章 | 雨夜里的第%1次投递，站长在门口等她 | 第%1封没有寄出的信 | 回执站的门第%1次关上 | "
                    "从相信配给单到怀疑编号 | 林舟带着第%1个问题离开，信件被扣在柜台，雨还没停 |\n")
                    .arg(number);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 15);
    VaultGeneratorOptions options;
    options.chapterCount = intArgument(application, u"--chapters", 3000);
    options.charactersPerChapter = 300;
    options.settingItemCount = intArgument(application, u"--settings", 2000);

    QTemporaryDir dir;
    const GeneratedVault generated = generateVault(dir.path(), options);
    const QString outlinePath = generated.root + u'/' + generated.mainOutlineRelativePath;
    QFile file(outlinePath);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QString outline = QString::fromUtf8(file.readAll()) + blockSections(options.chapterCount);
    std::printf("outline: %.2f MB, %lld lines, %lld headings; Story Bible: %lld items; load %s\n",
                double(outline.toUtf8().size()) / 1e6, qlonglong(outline.count(u'\n') + 1),
                qlonglong(outlineHeadingSections(outline).size()), qlonglong(generated.settings.items.size()),
                qPrintable(loadAverage()));

    const auto nothing = [] {};
    const Stats sections = timedAfterReset(runs, nothing, [&] { (void)outlineHeadingSections(outline); });
    printStats("outlineHeadingSections", sections);

    BenchApp app;
    app.showGeneratedVault(generated);
    qsizetype documentUnits = 0;
    const Stats documents = timedAfterReset(runs, nothing, [&] {
        documentUnits = 0;
        for (const EngineeringDocument &document :
             engineeringDocuments(app.model(), outlinePath, outline, QStringLiteral("雨城")))
            documentUnits += document.content.size();
    });
    printStats("engineeringDocuments (25)", documents);
    std::printf("  %lld UTF-16 units in all\n", qlonglong(documentUnits));

    qsizetype excerpts = 0;
    const Stats candidates = timedAfterReset(runs, nothing, [&] {
        excerpts = 0;
        for (const OutlineSettingCandidate &candidate : outlineSettingCandidates(outline))
            excerpts += candidate.excerpt.isEmpty() ? 0 : 1;
    });
    printStats("outlineSettingCandidates (14)", candidates);
    std::printf("  %lld candidates with an excerpt\n", qlonglong(excerpts));

    // Every run merges into the generated store again (restored untimed), so
    // each adds the candidates and writes the whole store: once as the Story
    // Bible loaded it (the file unchanged since), once changed on disk since
    // the load (read and decoded again).
    NovelSettingsTopic &settings = app.model().novelSettings();
    const QString storePath = ProjectVaultPaths(generated.root).novelSettingsFile();
    QFile storeFile(storePath);
    if (!storeFile.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray storeBytes = storeFile.readAll();
    storeFile.close();
    const auto restoreStore = [&] {
        QFile reset(storePath);
        if (reset.open(QIODevice::WriteOnly | QIODevice::Truncate))
            reset.write(storeBytes);
    };
    qsizetype added = 0;
    const auto merge = [&] {
        auto merged = mergeOutlineSettingCandidates(settings, outline);
        added = merged ? *merged : -1;
    };
    const auto restoreAndLoad = [&] {
        restoreStore();
        settings.loadNovelSettings(false);
    };
    printStats("merge into 2,000 loaded items, with the write", timedAfterReset(runs, restoreAndLoad, merge));
    std::printf("  %lld items added a run, store %.2f MB\n", qlonglong(added),
                double(QFileInfo(storePath).size()) / 1e6);
    printStats("merge, the file changed since the load (read, decode)", timedAfterReset(runs, restoreStore, merge));
    std::printf("  %lld items added a run; load %s\n", qlonglong(added), qPrintable(loadAverage()));

    // The preview and the build on a vault that holds only the outline (a
    // fresh folder "雨城" for every first build, made untimed).
    BenchApp builder;
    VaultTopic &vault = builder.model().vault();
    QTemporaryDir buildDir;
    int folderNumber = 0;
    const QString outlineRelative = QStringLiteral("00_大纲与设定/主纲要.md");
    const auto freshVault = [&] {
        const QString root = buildDir.filePath(QStringLiteral("%1/雨城").arg(++folderNumber));
        QDir().mkpath(root + QStringLiteral("/00_大纲与设定"));
        QFile outlineFile(root + u'/' + outlineRelative);
        if (outlineFile.open(QIODevice::WriteOnly))
            outlineFile.write(outline.toUtf8());
        outlineFile.close();
        vault.projectRoot = root;
        vault.hasProjectRootConfigured = true;
        vault.loadProjectMetadata();
        vault.mainOutlineRelativePath = outlineRelative;
        vault.showingOutlineEnrichmentPreview = false;
    };
    int builtCount = 0;
    bool builtAsExpected = true;
    const auto build = [&](int expected) {
        return [&, expected] {
            buildProjectFromMainOutline(builder.model());
            const QString status = vault.mainOutlineStatus();
            builtAsExpected = builtAsExpected && status.startsWith(QStringLiteral("已从主纲要构建工程 · %1 个文件").arg(expected));
            ++builtCount;
        };
    };
    printStats("first build in a vault holding only the outline", timedAfterReset(runs, freshVault, build(31)));
    printStats("rebuild from the unchanged outline (1 file written)", timedAfterReset(runs, nothing, build(1)));
    std::printf("  %d builds, every status as expected: %s\n", builtCount, builtAsExpected ? "yes" : "NO");

    qsizetype unchanged = 0;
    const Stats preview = timedAfterReset(runs, nothing, [&] {
        previewMainOutlineEngineering(builder.model());
        unchanged = 0;
        for (const OutlineEnrichmentPreviewFile &entry : vault.outlineEnrichmentPreview().files)
            unchanged += entry.operation == u"无变化" ? 1 : 0;
    });
    printStats("preview of the built vault (25 files read, compared)", preview);
    std::printf("  %lld of 25 entries \"无变化\"\n", qlonglong(unchanged));

    // 200 packs of the vault loaded: the automatic build finds one and stops.
    for (int i = 1; i <= 200; ++i) {
        const QString folder = vault.projectRoot() + QStringLiteral("/skills/pack-%1").arg(i);
        QDir().mkpath(folder);
        QFile skill(folder + QStringLiteral("/SKILL.md"));
        if (skill.open(QIODevice::WriteOnly))
            skill.write(QStringLiteral("---\nname: pack-%1\ndescription: 规则 %1\n---\n\n# 规则 %1\n").arg(i).toUtf8());
    }
    builder.model().skills().loadSkills();
    bool ran = false;
    const Stats automatic =
        timedAfterReset(runs, nothing, [&] { ran = autoBuildProjectFromDetectedOutline(builder.model()); });
    printStats("automatic build with 200 vault packs loaded (returns false)", automatic, 58, 3);
    std::printf("  %lld packs loaded, ran: %s; load %s\n", qlonglong(builder.model().skills().skills().size()),
                ran ? "yes" : "no", qPrintable(loadAverage()));
    return 0;
}
