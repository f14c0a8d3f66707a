// The director's writes that tests start as a child and end at a chosen
// write: started by tst_director_kill_recovery.
//
//     director_write_child <preferences.ini> <vault root> <operation> <file name> <nth>
//
// Opens the vault as the program does, then runs <operation>:
//   checkpoints  records the checkpoints "第1步" … "第40步" into the run R1
//                of chapter 12, each saving the director's store;
//   accept       proposes a candidate for chapter 12 (its contract, review
//                and chapter commit, with the run R1 of workflow W1 waiting
//                for it) and accepts it as the writer does.
// Once the <nth> write of a file named <file name> stands, it prints
// "written" and waits to be killed ("-" prints "wrote <name>" for every
// write and goes on); it prints "finished" when the operation ended.

#include <cstdio>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include "ai/director/ChapterCommits.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorRuntimeStore.h"
#include "ai/director/StoryRuntimeContracts.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ChapterCandidateContract.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/BackgroundWriter.h"
#include "app/Hashing.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "support/ChildApp.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kChapter = u"01_正文卷/第12章_雨夜_正文.md"_s;

QString &stopName()
{
    static QString name;
    return name;
}

std::atomic<int> &stopAt()
{
    static std::atomic<int> nth{1};
    return nth;
}

void stopAfter(const QString &path)
{
    const QString name = lastPathComponent(path);
    if (stopName() == u"-"_s) {
        std::printf("wrote %s\n", name.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    if (name != stopName() || --stopAt() > 0)
        return;
    std::printf("written\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

AIDirectorRuntimeRun chapterRun(const QString &workflowRunID)
{
    AIDirectorRuntimeRun run;
    run.id = u"R1"_s;
    run.goal = u"第12章"_s;
    run.status = AIDirectorRuntimeStatus::running;
    run.chapterNumber = 12;
    run.targetChapterNumber = 12;
    run.workflowRunID = workflowRunID;
    run.createdAt = run.updatedAt = u"2026-03-01 09:00"_s;
    return run;
}

void recordCheckpoints(AppModel &model)
{
    for (int step = 1; step <= 40; ++step) {
        DirectorCheckpointReport report;
        report.runID = u"R1"_s;
        report.kind = AIDirectorCheckpointKind::generation;
        report.status = NORVELLETaskCheckpointStatus::running;
        report.summary = u"第"_s + QString::number(step) + u"步"_s;
        model.aiRuns().recordDirectorCheckpoint(report);
    }
}

// The writer's candidate for chapter 12 in review, as "生成提案到审阅" leaves it.
bool proposeChapter(AppModel &model)
{
    const QString task =
        model.taskCenter().beginTask(NORVELLETaskKind::aiGeneration, u"生成提案"_s, kChapter, QString(), QString(), {});
    ChapterCandidateContract contractTask;
    contractTask.chapterLabel = u"第12章"_s;
    contractTask.chapterTitle = u"雨夜"_s;
    contractTask.userPrompt = u"推进主线冲突"_s;
    const StoryRuntimeContract contract =
        createStoryRuntimeContract(model, contractTask, kChapter, QString(), QString(), task);
    AIGenerationReviewInput input;
    input.sourceAction = u"生成提案到审阅"_s;
    input.baseText = model.editor().currentEditorPlainText();
    input.output = u"新正文：雨夜里林岚读完旧信。"_s;
    input.baseDocumentHash = Hashing::sha256Hex(input.baseText);
    input.targetFilePath = kChapter;
    input.chapterGateReport = ChapterCandidateGateReport{true, false, u"验收通过"_s};
    input.storyRuntimeContractID = contract.id;
    input.taskCenterID = task;
    model.aiReview().prepareAIGenerationReview(input);
    const std::optional<ChapterCommitRecord> commit = createChapterCommit(model, contract.id, task);
    if (!commit)
        return false;
    model.aiRuns().recordChapterCommitCheckpoint(*commit);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 6)
        return 2;
    const QString root = arguments[2];
    const QString operation = arguments[3];
    ChildApp child(arguments[1], root);
    AppModel &model = child.model();
    model.openVaultAtLaunch();
    if (!model.editor().openFile(root + u'/' + kChapter))
        return 3;
    model.aiRuns().aiDirectorRuntime.modify([](AIDirectorRuntimeStore &store) { store.runs = {chapterRun(u"W1"_s)}; });
    if (!model.aiRuns().saveDirectorRuntime())
        return 3;
    if (operation == u"accept"_s && !proposeChapter(model))
        return 3;
    BackgroundWriter::flushAll();

    stopName() = arguments[4];
    stopAt() = arguments[5].toInt();
    TextFile::setReplaceObserver(&stopAfter);
    if (operation == u"checkpoints"_s)
        recordCheckpoints(model);
    else if (operation == u"accept"_s && !model.aiReview().acceptAIReview())
        return 4;
    BackgroundWriter::flushAll();
    std::printf("finished\n");
    std::fflush(stdout);
    return 0;
}
