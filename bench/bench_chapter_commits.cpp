// The chapter runtime contracts and chapter commits at the size of a long
// book, in a vault on disk: 240 contracts and 240 commits stored, chapter
// files of 3,000 chapters' book, a 1 MB Story Bible text in the chapter task.
// Contract creation (strand detection over the task plus one
// load-insert-save), commit creation for a pending review and its
// acceptance (the accepted file read and hashed, save, director feedback),
// and the current commit with the three loop lines while nothing changed.
//
//     bench_chapter_commits [--runs N]

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchDirector.h"
#include "BenchStats.h"
#include "ai/director/ChapterCommits.h"
#include "ai/director/ChapterPostAcceptLoop.h"
#include "ai/director/StoryRuntimeContracts.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ChapterCandidateContract.h"
#include "app/Hashing.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/ProjectVaultPaths.h"

namespace {

using namespace DirectorBench;

// Builds the candidate contract that main uses both for the strand detection alone and for
// contract creation, so the two timings work on the same text. Everything but the Story Bible has
// a fixed size: twelve beats, twelve forbidden moves and two snapshots. The caller supplies the
// Story Bible, because its size is what makes the detection expensive.
ChapterCandidateContract chapterTask(const QString &storyBible)
{
    ChapterCandidateContract task;
    task.chapterLabel = QStringLiteral("第81章");
    task.chapterTitle = QStringLiteral("雨夜归人");
    task.targetLength = QStringLiteral("3000-3500 字");
    task.userPrompt = QStringLiteral("推进主线：主角与守夜人结盟，揭开旧案的第一条线索；注意人物关系与城中制度。");
    for (int i = 0; i < 12; ++i)
        task.requiredBeats.append(QStringLiteral("节点%1：人物状态变化，埋下伏笔，关系推进，地点转换").arg(i));
    for (int i = 0; i < 12; ++i)
        task.forbiddenMoves.append(QStringLiteral("禁区%1：不得提前揭示真凶").arg(i));
    // Each snapshot repeats one character that takes three bytes in UTF-8, so 6,000 characters
    // become 18,000 bytes when stored and the 9,000 of the style snapshot become 27,000.
    task.canonSnapshot = QString(6000, u'律');
    task.styleSnapshot = QString(9000, u'风');
    task.storyBibleSnapshot = storyBible;
    return task;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 15);
    QTemporaryDir folder;
    const QString root = folder.path() + QStringLiteral("/长夜");
    QDir().mkpath(root);
    BenchApp app;
    AppModel &model = app.model();
    // The load and save calls below receive only the model, so the root has to be set before the
    // first of them.
    model.vault().projectRoot = root;
    model.vault().hasProjectRootConfigured = true;
    const ProjectVaultPaths paths(root);

    writeFile(paths.chapterCommitsFile(), chapterCommitStoreBytes(bigCommitStore(root)));
    writeFile(paths.runtimeContractsFile(), storyRuntimeContractStoreBytes(bigContractStore()));
    const QString target = chapterPath(0, 80);
    // The file holds the same 3,500 characters that propose() gives as the review's output. The
    // acceptance therefore reads prose that matches the proposal, as if it had already been
    // written to the chapter.
    writeFile(root + u'/' + target, QString(3500, u'雨').toUtf8());
    QString storyBible;
    // The limit counts UTF-8 bytes, not characters. One line is 29 three-byte characters and a
    // newline, 88 bytes, so the loop stops after 11,916 lines at 1,048,608 bytes. Converting the
    // whole text on each turn is slow, but it happens before any timing starts.
    while (storyBible.toUtf8().size() < 1024 * 1024)
        storyBible += QStringLiteral("寒山城守夜人制度：城主府掌管夜巡权限，北境组织与旧案相关。\n");
    const ChapterCandidateContract task = chapterTask(storyBible);

    // Uses the same three inputs as the task, so this figure can be set against the full contract
    // creation below to see what the load, insert and save add.
    printStats("  of which strand detection over the task",
               timedAfterReset(
                   runs, [] {},
                   [&] { detectStoryRuntimeStrands(task.userPrompt, task.requiredBeats, task.storyBibleSnapshot); }));
    StoryRuntimeContractStore stored = loadStoryRuntimeContractStore(model);
    // Counts up across runs so that the first contract's prompt differs each time (第1次, 第2次 and so
    // on). No save gets the same contents as the one before it.
    int change = 0;
    printStats("  of which the save of 240 contracts (one changed)",
               timedAfterReset(
                   runs, [&] { stored.contracts[0].userPrompt = QStringLiteral("第%1次").arg(++change); },
                   [&] { saveStoryRuntimeContractStore(model, 1, stored.contracts); }));
    printStats("create a contract (strands over 1 MB, load-insert-save)",
               timedAfterReset(
                   runs, [] {},
                   [&] { createStoryRuntimeContract(model, task, target, QString(), QString(), QString()); }));
    // Read from disk state again after the creation runs, since the store loaded earlier predates
    // them. constFirst() requires a non-empty list.
    const QString contractID = loadStoryRuntimeContractStore(model).contracts.constFirst().id;

    AIReviewTopic &review = model.aiReview();
    // Puts a fresh proposal in place before a measurement. Base and output share no character, so
    // the proposal replaces the whole text, and the hash is taken from the very base text passed
    // along. The contract id ties the review to the contract that the commit is created for.
    const auto propose = [&] {
        AIGenerationReviewInput input;
        input.sourceAction = QStringLiteral("生成提案到审阅");
        input.baseText = QString(3500, u'旧');
        input.output = QString(3500, u'雨');
        input.baseDocumentHash = Hashing::sha256Hex(input.baseText);
        input.targetFilePath = target;
        input.chapterGateReport = ChapterCandidateGateReport{true, false, QStringLiteral("验收通过")};
        input.storyRuntimeContractID = contractID;
        review.prepareAIGenerationReview(input);
    };
    printStats("create a commit for the pending review (load-insert-save)",
               timedAfterReset(runs, propose, [&] { createChapterCommit(model, contractID, QString()); }));
    // Declared outside the call because the reset step fills it and the timed step reads it.
    AIGenerationReviewStore accepted;
    printStats("accept: resolve the commit (prose read and hashed, save)",
               timedAfterReset(
                   runs,
                   [&] {
                       // The order matters: the commit is created from the pending review, and the
                       // resolution needs that commit. All of this is reset work and stays out of
                       // the reported time.
                       propose();
                       createChapterCommit(model, contractID, QString());
                       accepted = review.aiReview();
                       // Changes only the local copy. The topic's own review is not marked applied
                       // here, and the next run replaces it through propose().
                       accepted.status = AIEditingSessionStatus::applied;
                       accepted.appliedVariantID = accepted.selectedVariantID;
                   },
                   [&] { resolveChapterCommitReview(model, accepted, AIWorkflowArtifactStatus::applied); }));

    // currentChapterCommit() takes no chapter argument, so the chapter's file is made the editor's
    // selection first.
    model.editor().selectedURL = root + u'/' + target;
    // Twenty times as many samples as the steps above, 300 for 15 runs, because a single call is
    // short when nothing changed.
    printStats("current commit, files unchanged",
               timedAfterReset(
                   runs * 20, [] {}, [&] { currentChapterCommit(model); }),
               58, 4);
    // The three calls are timed together, so the figure is the cost of one full refresh of these
    // lines and not of each line.
    printStats("loop status line + detail + next step, files unchanged",
               timedAfterReset(
                   runs * 20, [] {},
                   [&] {
                       chapterPostAcceptLoopStatusLine(model);
                       chapterPostAcceptLoopDetail(model);
                       chapterPostAcceptNextStep(model);
                   }),
               58, 4);
    // Both counts are read back from the stores after all runs, so they show what the measurements
    // left behind.
    std::printf("commits %lld, contracts %lld\n", qint64(model.chapters().loadChapterCommitStore().commits.size()),
                qint64(loadStoryRuntimeContractStore(model).contracts.size()));
    return 0;
}
