/*
 * Runs ten stages in a throw-away vault filled with an invented novel and reports each as a step.
 * runSmokeTestSuite drives them through a SmokeRun, which gathers the steps and the first error;
 * once there is an error, the remaining stages are skipped. The early stages write files and fill
 * the lists of a SmokeVault, and later ones hand that vault to the functions in SmokeTestServices,
 * so the order of the stages matters. builtInSmokeTestServices fills these functions with the
 * program's own index, search, memory and export code. The finished vault stays on disk for the
 * caller to remove.
 */
#include "tasks/SmokeTestSuite.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "intelligence/KeywordContextSearch.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "manuscript/ManuscriptWriters.h"
#include "memory/HierarchicalMemoryBuilder.h"
#include "memory/HierarchicalMemorySelection.h"
#include "tasks/SmokeTestFolder.h"
#include "tasks/TaskRecords.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/StoryBibleFileStore.h"

namespace {

// The invented cast: the protagonist keeps the duty log of an old railway
// station; the searches below look for these words.
const QString kProtagonist = QStringLiteral("林澈");
// Stored as the character's alias; the queries below use the main name.
const QString kProtagonistAlias = QStringLiteral("Lin Che");
const QString kElder = QStringLiteral("周伯");

// Holds both the protagonist's name and "异常记录", the two words of the query used by the search
// stages. Changing the wording here can take away what they are meant to find.
QString synopsisText()
{
    return QStringLiteral("# 烟测主纲要\n\n@tag: 主线 | 第二次降临\n\n"
                          "这是本地烟测用的主纲要：%1在旧车站发现一条异常记录，但暂时还无法解释它。\n")
        .arg(kProtagonist);
}

QString chapterOutlineText()
{
    return QStringLiteral("# 第1章《绿色年代》细纲\n\n"
                          "- 表层行动：%1整理旧车站的每日值班记录。\n"
                          "- 真实冲突：异常记录与系统的提示互相矛盾。\n"
                          "- 禁止漂移：不要一次解释全部历史。\n")
        .arg(kProtagonist);
}

// Both names go in through one arg call, which replaces %1 and %2 in a single pass, so a name that
// itself contained a place marker would not be filled in again.
QString chapterBodyText()
{
    return QStringLiteral("# 第1章《绿色年代》\n\n@pov: %1\n@char: %2\n@plot: 主线\n\n"
                          "%2说，旧车站那盏灯整夜都亮着，谁也没有去关。\n\n"
                          "%1把这句话写进值班日志，屏幕上随即弹出一条低风险提示。\n\n"
                          "他没有删掉那条异常记录，它还留在日志最后一行。\n")
        .arg(kProtagonist, kElder);
}

QString chapterHandoffText()
{
    return QStringLiteral("# 第1章《绿色年代》交接记录\n\nMemory Delta\n\n"
                          "- 已确认事实：%1发现了异常记录。\n"
                          "- 下一章钩子：低风险提示与实际记录不一致。\n")
        .arg(kProtagonist);
}

QString researchExtractedText()
{
    return QStringLiteral("%1需要核对值班日志里的异常记录。系统给出的低风险提示不能直接写成正史，只能作为参考。\n")
        .arg(kProtagonist);
}

// Two settings, one for each half of the query: the character is titled with the protagonist's
// name, the foreshadowing entry with "异常记录". Both carry the run's timestamp, while the ids are new
// in each run.
QList<NovelSettingItem> settingFixtures(const QString &now)
{
    NovelSettingItem character;
    character.id = newUpperUuidString();
    character.kind = NovelSettingKind::characters;
    character.title = kProtagonist;
    character.status = QStringLiteral("已确认");
    character.summary = QStringLiteral("旧车站的视角人物，对异常记录保持警觉。");
    character.aliases = {kProtagonistAlias};
    character.identity = QStringLiteral("值班记录员");
    character.desire = QStringLiteral("确认异常记录的真实来源");
    character.currentState = QStringLiteral("记录到异常但没有公开判断");
    character.updatedAt = now;

    NovelSettingItem hook;
    hook.id = newUpperUuidString();
    hook.kind = NovelSettingKind::foreshadows;
    hook.title = QStringLiteral("异常记录");
    hook.status = QStringLiteral("进行中");
    hook.startChapter = QStringLiteral("第1章");
    hook.summary = QStringLiteral("系统判定低风险，但异常记录持续存在。");
    hook.payoffTarget = QStringLiteral("后续揭示系统提示的真实影响");
    hook.updatedAt = now;
    return {character, hook};
}

// A stage's check that did not hold.
AppError checkFailed(const QString &message)
{
    // Code::Other sets a check that did not hold apart from errors handed on by a service or a
    // file write. The report shows just the message.
    return AppError{AppError::Code::Other, message};
}

// The three exports share these options and differ only in format. With outlines, handoffs, notes
// and the research digest switched off, the documentCount checks rest on what is left of the
// manuscript.
ManuscriptBuildOptions buildOptions(ManuscriptExportFormat format)
{
    ManuscriptBuildOptions options;
    options.format = format;
    options.includeOutlines = false;
    options.includeHandoffs = false;
    options.includeNotes = false;
    options.includeResearchDigest = false;
    options.excludeDraftsAndArchived = true;
    options.stripMetadataLines = true;
    options.includeSourceMarkers = true;
    return options;
}

// The run's own folder, made new: a name that exists already is refused
// rather than reused.
Status makeRunFolder(const QString &path)
{
    // mkdir makes one level and fails when the name exists, even as a link. The parent must
    // therefore have been prepared before, and a clash of names ends the run instead of mixing two
    // vaults.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return failure(AppError::fromErrno(errno, QStringLiteral("创建临时 vault"), path));
    return {};
}

// A single record of a task that has already succeeded, with one log entry and the same time in
// every time field. It exists to be written in the last stage and is unrelated to the task that
// tracks the real run.
NORVELLETaskCenterStore taskCenterFixture(const QString &now)
{
    NORVELLETaskRecord task;
    task.id = newUpperUuidString();
    task.kind = NORVELLETaskKind::smokeTest;
    task.status = NORVELLETaskStatus::succeeded;
    task.title = QStringLiteral("烟测任务记录");
    task.relatedPath = QStringLiteral("导出/smoke-manuscript.md");
    task.createdAt = now;
    task.updatedAt = now;
    task.startedAt = now;
    task.finishedAt = now;
    task.model = QStringLiteral("本机烟测");
    task.retryAction = QStringLiteral("smokeTest");
    task.summary = QStringLiteral("烟测任务记录写入成功");
    task.logs.append(NORVELLETaskLogEntry{newUpperUuidString(), now, QStringLiteral("烟测任务记录写入成功"),
                                          QStringLiteral("进度"), NORVELLETaskLogLevel::info,
                                          NORVELLETaskEventPhase::execute, QString()});
    return NORVELLETaskCenterStore{1, {task}};
}

// One run in progress: the steps so far, and the first error, which ends it.
class SmokeRun
{
public:
    bool failed() const { return m_error.has_value(); }
    void pass(const QString &name, const QString &detail)
    {
        m_steps.append(NORVELLESmokeTestStep{newUpperUuidString(), name, QStringLiteral("通过"), detail});
    }
    // Adds no step: finish does that, so the failure entry comes last. As stage returns early once
    // an error is set, a second error from a later stage cannot replace the first.
    void fail(const AppError &error) { m_error = error; }
    // Runs a stage unless an earlier one failed; the stage returns its detail or its error.
    void stage(const QString &name, const std::function<Result<QString>()> &work)
    {
        // A skipped stage leaves no entry in the report. If the third stage fails, the report
        // holds two passed steps and the failure entry, three in all.
        if (failed())
            return;
        // The work runs here and now, which is why the stage lambdas may capture the caller's
        // locals by reference.
        Result<QString> detail = work();
        if (!detail) {
            fail(detail.error());
            return;
        }
        pass(name, *detail);
    }
    // Callable only on an rvalue because it moves the steps out; the run must not be used
    // afterwards. Callers write std::move(run) to make that visible.
    NORVELLESmokeTestResult finish(const QString &vaultPath, const QString &date) &&
    {
        NORVELLESmokeTestResult result;
        result.id = newUpperUuidString();
        result.date = date;
        result.temporaryVaultPath = vaultPath;
        if (m_error) {
            // The entry carries the general failure name, not the stage's own. Which stage broke
            // follows from the last passed step before it and from the message.
            m_steps.append(NORVELLESmokeTestStep{newUpperUuidString(), smokeTestFailureStepName(),
                                                 QStringLiteral("失败"), m_error->message});
            result.passed = false;
            result.summary = QStringLiteral("本地端到端烟测失败：") + m_error->message;
        } else {
            result.passed = true;
            result.summary = QStringLiteral("本地端到端烟测通过：vault、设定、资料、索引、上下文检索、DOCX/PDF "
                                            "导出和任务记录均可用。");
        }
        // Must come after the failure entry has been appended, or that entry would be missing from
        // the result.
        result.steps = std::move(m_steps);
        return result;
    }

private:
    QList<NORVELLESmokeTestStep> m_steps;
    std::optional<AppError> m_error;
};

} // namespace

// The order is fixed: runSmokeTestSuite picks the names by index, 0 to 9. Inserting or moving a
// name means renumbering the stages there, or steps are reported under the wrong title.
QStringList smokeTestStageNames()
{
    return {QStringLiteral("创建临时 vault"), QStringLiteral("写入 Story Bible"), QStringLiteral("写入资料库"),
            QStringLiteral("构建项目索引"),   QStringLiteral("上下文检索"),       QStringLiteral("检索索引检索"),
            QStringLiteral("层级记忆检索"),   QStringLiteral("手稿构建导出"),     QStringLiteral("DOCX/PDF 导出"),
            QStringLiteral("任务中心写入")};
}

QString smokeTestFailureStepName()
{
    return QStringLiteral("烟测失败");
}

// None of these lambdas captures anything, so copies of the services share no state through them
// and can go along to a background task.
SmokeTestServices builtInSmokeTestServices()
{
    SmokeTestServices services;
    services.buildProjectIndex = [](const SmokeVault &vault) -> Result<ProjectIntelligenceSnapshot> {
        // The counts are taken from the lists in memory; with the suite's fixtures these are one
        // research item and two settings.
        ProjectIntelligenceSnapshot snapshot =
            ProjectIntelligenceService::buildSnapshot(vault.root, vault.research.size(), vault.settings.size());
        // The snapshot is also written into the vault before it is returned, so the stage covers
        // saving as well as building, and a failed write fails the stage.
        if (auto written = ProjectIntelligenceService::writeSnapshot(snapshot, vault.root); !written)
            return failure(written.error());
        return snapshot;
    };
    services.searchProjectContext = [](const SmokeVault &vault, const QString &query,
                                       int limit) -> Result<QList<ProjectContextSearchResult>> {
        return searchProjectContext(vault.root, query, vault.research, NovelSettingsStore{2, vault.settings}, limit);
    };
    services.buildSemanticIndex = [](const SmokeVault &vault) -> Result<ProjectSemanticIndex> {
        ProjectSemanticIndex index = ProjectSemanticIndexService::buildIndex(
            vault.root, ResearchLibraryStore{2, vault.research}, NovelSettingsStore{2, vault.settings});
        // Saved in the vault's own index file, as with the project index; the search afterwards
        // works on the returned object, not on a re-read file.
        if (auto written = writeJSONFile(index, ProjectVaultPaths(vault.root).semanticIndexFile()); !written)
            return failure(written.error());
        return index;
    };
    // The vault parameter has no name because this search needs nothing beyond the index and the
    // query. It stays in the signature for services that do want the vault.
    services.rerankSemanticIndex = [](const SmokeVault &, const ProjectSemanticIndex &index, const QString &query,
                                      int limit) -> Result<QList<ProjectContextSearchResult>> {
        return ProjectSemanticIndexService::search(query, index, limit);
    };
    services.buildHierarchicalMemory = [](const SmokeVault &vault,
                                          const QList<ChapterIndexEntry> &chapters) -> Result<SmokeHierarchySummary> {
        const HierarchicalMemoryStore store =
            buildHierarchicalMemoryStore(vault.root, chapters, NovelSettingsStore{2, vault.settings});
        if (auto written = writeJSONFile(store, ProjectVaultPaths(vault.root).memoryHierarchyFile()); !written)
            return failure(written.error());
        // False for an empty store too. The suite then selects with no chapters instead of its
        // chapter list.
        const bool hasChapterArc = std::any_of(store.nodes.cbegin(), store.nodes.cend(), [](const auto &node) {
            return node.kind == HierarchicalMemoryNodeKind::chapterArc;
        });
        return SmokeHierarchySummary{int(store.nodes.size()), hasChapterArc};
    };
    services.selectHierarchicalMemory = [](const SmokeVault &vault, const QString &query,
                                           const QList<ChapterIndexEntry> &chapters, int limit) -> Result<int> {
        // Only the number of selected entries is passed on, as the suite asks for nothing but
        // whether there was a hit.
        return int(selectHierarchicalMemory(vault.root, query, chapters, NovelSettingsStore{2, vault.settings}, limit)
                       .size());
    };
    services.buildManuscriptExport = [](const QString &root, const ManuscriptBuildOptions &options,
                                        const QString &output,
                                        const TypstBookSettings &settings) -> Result<ManuscriptBuildResult> {
        auto written = ProjectIntelligenceService::writeManuscript(root, options, output, settings, std::nullopt);
        if (!written)
            return failure(written.error().error);
        return *written;
    };
    return services;
}

// Reports failures inside the result rather than as an error of its own. The caller passes
// temporaryVaultPath to removeSmokeVault once it has the result.
NORVELLESmokeTestResult runSmokeTestSuite(const QString &folder, const SmokeTestServices &services)
{
    // One reading of the clock serves the folder name, the fixtures and the report's date, so they
    // agree even when the run takes long.
    const QDateTime started = Clock::now();
    const QString now = displayTimestamp(started);
    // The prefix must match the one removeSmokeVault demands, or the vault could not be removed.
    // The six characters from a new UUID keep apart two runs that start within the same time
    // stamp.
    const QString vaultPath =
        QDir(folder).filePath(QStringLiteral("SmokeVault-") + fileStamp(started) + u'-' + newUpperUuidString().left(6));
    const ProjectVaultPaths paths(vaultPath);
    const QStringList names = smokeTestStageNames();
    // The lists start empty and are filled by the second and third stages. The services take the
    // vault from here, so a stage that needs settings or research must come after those two.
    SmokeVault vault{vaultPath, {}, {}};
    SmokeRun run;

    run.stage(names[0], [&]() -> Result<QString> {
        // Comes before makeRunFolder, which neither creates missing parents nor checks who owns
        // them.
        if (auto prepared = preparePrivateFolder(folder); !prepared)
            return failure(prepared.error());
        if (auto made = makeRunFolder(vaultPath); !made)
            return failure(made.error());
        const QList<std::pair<QString, QString>> files{
            {QStringLiteral("00_大纲与设定/Synopsis.md"), synopsisText()},
            {QStringLiteral("01_正文卷/001_绿色年代_细纲.md"), chapterOutlineText()},
            {QStringLiteral("01_正文卷/001_绿色年代_正文.md"), chapterBodyText()},
            {QStringLiteral("01_正文卷/001_绿色年代_交接记录.md"), chapterHandoffText()},
        };
        for (const auto &[relative, text] : files) {
            const QString path = QDir(vaultPath).filePath(relative);
            // Each file's folder is made just before the file, so a new entry in the list may name
            // a new subfolder without further steps.
            if (auto folderMade = TextFile::ensureFolder(deletingLastPathComponent(path)); !folderMade)
                return failure(folderMade.error());
            if (auto written = TextFile::writeUtf8Atomically(path, text); !written)
                return failure(written.error());
        }
        return vaultPath;
    });

    run.stage(names[1], [&]() -> Result<QString> {
        // Kept in the vault as well as on disk: the services below get the settings from this
        // list.
        vault.settings = settingFixtures(now);
        if (auto written = StoryBibleFileStore(paths).writeNovelSettingsStore(NovelSettingsStore{2, vault.settings});
            !written)
            return failure(written.error());
        // The outer QString matters where string concatenation with + yields a QStringBuilder
        // expression: it gives the Result a finished string, here "2 条设定".
        return QString(QString::number(vault.settings.size()) + QStringLiteral(" 条设定"));
    });

    run.stage(names[2], [&]() -> Result<QString> {
        ResearchItem item;
        item.title = QStringLiteral("旧车站资料摘录");
        item.sourceType = ResearchSourceType::text;
        item.status = ResearchStatus::reference;
        item.tags = QStringLiteral("旧车站；异常记录；值班日志");
        item.oneLineSummary = QStringLiteral("用于烟测资料库检索和资料总汇路径。");
        item.aiSummary = QStringLiteral("这条资料说明值班日志会记录低风险提示和异常记录之间的差异。");
        // The callback turns the file's full path into one relative to the vault. The text is
        // written ahead of the index because the index entry records the path this call returns.
        auto textPath = ResearchLibraryFileStore(paths).writeResearchExtractedText(
            researchExtractedText(), item.id,
            [&vaultPath](const QString &file) { return vaultRelativePath(vaultPath, file); });
        if (!textPath)
            return failure(textPath.error());
        item.extractedTextRelativePath = *textPath;
        vault.research = {item};
        if (auto written = writeJSONFile(ResearchLibraryStore{2, vault.research}, paths.researchIndexFile()); !written)
            return failure(written.error());
        return QString(QString::number(vault.research.size()) + QStringLiteral(" 条资料"));
    });

    // Shared by the context search and the index search, so both are asked for the same words,
    // which occur in the chapter files and the settings.
    const QString query = kProtagonist + QStringLiteral(" 异常记录");
    run.stage(names[3], [&]() -> Result<QString> {
        auto snapshot = services.buildProjectIndex(vault);
        if (!snapshot)
            return failure(snapshot.error());
        // A snapshot that was built without an error can still be empty; at least one chapter and
        // one word must have been counted in the files of the first stage.
        if (snapshot->chapterCount < 1 || snapshot->totalWords < 1)
            return failure(checkFailed(QStringLiteral("项目索引没有识别到正文或字数。")));
        return QString(QString::number(snapshot->chapterCount) + QStringLiteral(" 章 · ") +
                       QString::number(snapshot->totalWords) + QStringLiteral(" 字词"));
    });

    run.stage(names[4], [&]() -> Result<QString> {
        auto results = services.searchProjectContext(vault, query, 30);
        if (!results)
            return failure(results.error());
        // An empty list is a valid answer from the service but a failure here, since the fixtures
        // contain the words searched for.
        if (results->isEmpty())
            return failure(checkFailed(QStringLiteral("上下文检索没有召回任何结果。")));
        return QString(QStringLiteral("召回 ") + QString::number(results->size()) + QStringLiteral(" 条"));
    });

    run.stage(names[5], [&]() -> Result<QString> {
        auto index = services.buildSemanticIndex(vault);
        if (!index)
            return failure(index.error());
        // Searches the index built just above, so building and searching are one stage; the detail
        // gives the index's size first and then the hits.
        auto hits = services.rerankSemanticIndex(vault, *index, query, 30);
        if (!hits)
            return failure(hits.error());
        if (hits->isEmpty())
            return failure(checkFailed(QStringLiteral("检索索引没有召回任何结果。")));
        return QString(QString::number(index->entryCount) + QStringLiteral(" 条上下文 · 召回 ") +
                       QString::number(hits->size()));
    });

    run.stage(names[6], [&]() -> Result<QString> {
        // Made by hand instead of taken from the project index, so this stage uses no result of
        // the earlier index stage.
        const QList<ChapterIndexEntry> chapters{ChapterIndexEntry{1, QStringLiteral("第一章"), QStringLiteral("正文"),
                                                                  QStringLiteral("01_正文/第01章.md"), now}};
        auto hierarchy = services.buildHierarchicalMemory(vault, chapters);
        if (!hierarchy)
            return failure(hierarchy.error());
        // Passes the chapter list only if the hierarchy has a chapter node; otherwise the
        // selection works without chapters and must still find at least one entry.
        auto hits =
            services.selectHierarchicalMemory(vault, kProtagonist + QStringLiteral(" 伏笔 异常记录"),
                                              hierarchy->hasChapterArc ? chapters : QList<ChapterIndexEntry>{}, 12);
        if (!hits)
            return failure(hits.error());
        if (*hits < 1)
            return failure(checkFailed(QStringLiteral("层级记忆没有召回任何结果。")));
        return QString(QString::number(hierarchy->nodeCount) + QStringLiteral(" 个节点 · 召回 ") +
                       QString::number(*hits));
    });

    // Set up outside the stages because both export stages use them. The folder itself is created
    // in the first of the two, which the second can rely on since it runs only after that one has
    // passed.
    const QString exportFolder = paths.exportFolder();
    const TypstBookSettings bookSettings = TypstBookSettings::defaults();
    run.stage(names[7], [&]() -> Result<QString> {
        if (auto made = TextFile::ensureFolder(exportFolder); !made)
            return failure(made.error());
        const QString output = QDir(exportFolder).filePath(QStringLiteral("smoke-manuscript.md"));
        auto built = services.buildManuscriptExport(vaultPath, buildOptions(ManuscriptExportFormat::markdown), output,
                                                    bookSettings);
        if (!built)
            return failure(built.error());
        // A success reported by the service is not enough: the file must be on disk and at least
        // one document must have gone into it.
        if (!QFileInfo(output).isFile() || built->documentCount < 1)
            return failure(checkFailed(QStringLiteral("手稿导出没有生成文件。")));
        return QString(QString::number(built->documentCount) + QStringLiteral(" 个文档 · ") +
                       QString::number(built->wordCount) + QStringLiteral(" 字词"));
    });

    run.stage(names[8], [&]() -> Result<QString> {
        const QString docx = QDir(exportFolder).filePath(QStringLiteral("smoke-manuscript.docx"));
        const QString pdf = QDir(exportFolder).filePath(QStringLiteral("smoke-manuscript.pdf"));
        auto docxBuilt =
            services.buildManuscriptExport(vaultPath, buildOptions(ManuscriptExportFormat::docx), docx, bookSettings);
        if (!docxBuilt)
            return failure(docxBuilt.error());
        // Starts only after the DOCX export has returned without an error; the files of both are
        // then checked together, so one missing file fails the stage.
        auto pdfBuilt =
            services.buildManuscriptExport(vaultPath, buildOptions(ManuscriptExportFormat::pdf), pdf, bookSettings);
        if (!pdfBuilt)
            return failure(pdfBuilt.error());
        if (!QFileInfo(docx).isFile() || !QFileInfo(pdf).isFile() || docxBuilt->documentCount < 1 ||
            pdfBuilt->documentCount < 1)
            return failure(checkFailed(QStringLiteral("DOCX/PDF 手稿导出没有生成文件。")));
        return QStringLiteral("DOCX 与 PDF 均已生成");
    });

    run.stage(names[9], [&]() -> Result<QString> {
        // The path comes from the throw-away vault, so the task list of the vault the user has
        // open is not touched.
        if (auto written = writeJSONFile(taskCenterFixture(now), paths.taskCenterFile()); !written)
            return failure(written.error());
        return QStringLiteral("task_center.json 已生成");
    });

    // Reached after a failure as well. The vault path is reported even if its folder was never
    // made, which removeSmokeVault accepts as nothing to do.
    return std::move(run).finish(vaultPath, now);
}
