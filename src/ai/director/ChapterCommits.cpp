// The chapter commits of the open vault: their store, their creation when a
// chapter candidate enters review, and the four events that move them.

#include "ai/director/ChapterCommits.h"

#include <QFileInfo>

#include "ai/director/ChapterCommitLines.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorSaveBatch.h"
#include "ai/director/StoryRuntimeContracts.h"
#include "ai/director/StoryRuntimeStoreFiles.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using Projection = ChapterCommitProjectionState;

const QString kCommitSaveFailure = u"Chapter Commit 保存失败："_s;

QString commitsFile(const AppModel &model)
{
    return ProjectVaultPaths(model.vault().projectRoot()).chapterCommitsFile();
}

// Writes the four target states and the note together, so nothing of an earlier event's projection
// survives. The aiWorkflow state is done in each case.
void setProjection(ChapterCommitProjectionStatus &status, Projection draft, Projection handoff, Projection memory,
                   Projection storygraph, const QString &note)
{
    status.draft = draft;
    status.handoff = handoff;
    status.memory = memory;
    status.storygraph = storygraph;
    status.aiWorkflow = Projection::done;
    status.note = note;
}

// Gives a position rather than a pointer, so callers can carry it along with their own copy of the
// list. With repeated ids the first one wins, which is the newest in a list kept newest first.
std::optional<qsizetype> commitIndex(const QList<ChapterCommitRecord> &commits, const QString &id)
{
    for (qsizetype i = 0; i < commits.size(); ++i) {
        if (commits.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

// An unset id and one made of blanks both come back empty, which the callers read as "the review
// names no commit".
QString reviewCommitID(const AIGenerationReviewStore &review)
{
    return TextUnits::trimmed(review.chapterCommitID.value_or(QString()));
}

// The store with the commit the review names; none without one.
struct ReviewCommit {
    QString id;
    ChapterCommitStore store;
    qsizetype index = 0;
    // Goes through the index, so the struct can be moved without leaving a stale reference. Edits
    // land in this copy of the store and reach the file once it is passed to
    // saveChapterCommitStore. The index must come from commitIndex on the same list.
    ChapterCommitRecord &commit() { return store.commits[index]; }
};

// The commit as the writer's acceptance leaves it: applied with variant
// `applied` (none when a restart found the candidate in the chapter), its
// prose hash the chapter's text as written.
void markChapterCommitApplied(ChapterCommitRecord &commit, const QString &applied, const QString &prose)
{
    commit.status = ChapterCommitStatus::applied;
    commit.appliedVariantID = applied;
    // With blank prose the hash taken from the candidate at creation stays. Otherwise the text is
    // hashed untrimmed, exactly as it was read.
    if (!TextUnits::isBlank(prose))
        commit.proseHash = Hashing::sha256Hex(prose);
    // Repeats are dropped, so marking the same acceptance twice adds no second set of lines. The
    // first 24 lines are kept, so older checks take precedence over these.
    commit.gateChecks = normalizedCommitLines(
        commit.gateChecks +
        QStringList{u"作者已在提案差异中接受候选："_s + (applied.isEmpty() ? u"（重启后按正文补记）"_s : applied),
                    u"正文投影已完成；交接、Memory Delta、Storygraph Delta 仍需受控确认。"_s,
                    u"Storygraph 只读投影可随已接受正文刷新；不得把候选直接写入 Storygraph Delta。"_s});
    // The draft alone is done. Memory left pending keeps the commit from being dropped by
    // insertChapterCommit, and Storygraph left pending is what projectChapterCommitsStorygraph
    // looks for.
    setProjection(
        commit.projectionStatus, Projection::done, Projection::pending, Projection::pending, Projection::pending,
        u"正文已由提案差异接受；Storygraph 只读投影可刷新；交接、Memory Delta 和 Storygraph Delta 仍走后续受控流程。"_s);
}

// What a waiting commit's chapter holds after a restart: the candidate
// (the acceptance wrote it and was cut off), the text it was proposed
// against, something else, or nothing readable.
enum class CommitTargetText { candidate, base, other, unknown };

struct CommitTarget {
    CommitTargetText state = CommitTargetText::unknown;
    QString text;
};

// Compares the chapter file's hash with the two hashes stored in the commit. A blank path, one
// that does not resolve and a file that cannot be read all leave the state unknown with an empty
// text.
CommitTarget commitTargetText(const QString &root, const ChapterCommitRecord &commit)
{
    CommitTarget target;
    if (TextUnits::isBlank(commit.targetFilePath))
        return target;
    const QString path = resolveStoredVaultPath(root, TextUnits::trimmed(commit.targetFilePath));
    if (path.isEmpty())
        return target;
    Result<QString> text = TextFile::readUtf8(path);
    if (!text)
        return target;
    target.text = std::move(*text);
    // A final line break is the editor's, not the text's.
    const QString whole = Hashing::sha256Hex(target.text);
    // Both forms are hashed because the stored hash may come from either. If the candidate was
    // "abc" and the file holds "abc" plus a line break, the whole text misses but the trimmed one
    // matches; a hash taken with the line break matches the whole text.
    const QString trimmed = Hashing::sha256Hex(TextUnits::trimmed(target.text));
    // A commit created without candidate text has an empty prose hash, and that must not count as
    // a match.
    const auto holds = [&](const QString &hash) { return !hash.isEmpty() && (hash == whole || hash == trimmed); };
    // The candidate is tested before the base, so a candidate identical to the text it was
    // proposed against counts as accepted, not as untouched.
    if (holds(commit.proseHash))
        target.state = CommitTargetText::candidate;
    else if (holds(commit.baseDocumentHash))
        target.state = CommitTargetText::base;
    else
        target.state = CommitTargetText::other;
    return target;
}

// Whether the run that takes the commit still waits for its review: the
// last checkpoint naming the commit is its pending proposal review.
bool directorRunStillWaitsFor(AIRunsTopic &runs, const ChapterCommitRecord &commit)
{
    const std::optional<qsizetype> index = runs.directorFeedbackRunIndex(commit.chapterNumber, commit.workflowRunID);
    if (!index)
        return false;
    // The loop runs to the end and keeps overwriting, so the last checkpoint naming the commit
    // decides. A pending review followed by a later checkpoint for the same commit no longer
    // counts as waiting.
    const AIDirectorRuntimeCheckpoint *last = nullptr;
    for (const AIDirectorRuntimeCheckpoint &checkpoint : runs.aiDirectorRuntime().runs.at(*index).checkpoints) {
        if (checkpoint.artifactID == commit.id)
            last = &checkpoint;
    }
    return last && last->kind == AIDirectorCheckpointKind::proposalReview &&
           last->status == NORVELLETaskCheckpointStatus::pending;
}

std::optional<ReviewCommit> reviewCommitInStore(AppModel &model, const AIGenerationReviewStore &review);

// Empty both without an editing session and when the session has no run id.
QString sessionRunID(const AIGenerationReviewStore &review)
{
    return review.editingSession ? review.editingSession->workflowRunID.value_or(QString()) : QString();
}

AIWorkflowOutcomeArtifact commitArtifact(const QString &id)
{
    AIWorkflowOutcomeArtifact artifact;
    artifact.id = id;
    artifact.kind = AIWorkflowArtifactKind::chapterCommit;
    return artifact;
}

} // namespace

QString chapterCommitsLabel()
{
    return u".norvelle/story_runtime/chapter_commits.json"_s;
}

// Label or title come first, then the stored path as it is, then the general words for the current
// chapter. One of label and title is enough for the first case.
QString chapterCommitDisplayLabel(const ChapterCommitRecord &commit)
{
    if (!TextUnits::isBlank(commit.chapterLabel) || !TextUnits::isBlank(commit.chapterTitle))
        return ChapterText::labelledChapterTitle(commit.chapterLabel, commit.chapterTitle);
    return TextUnits::isBlank(commit.targetFilePath) ? u"当前章"_s : commit.targetFilePath;
}

// Decides what insertChapterCommit may drop. Waiting and failed commits are not resolved, nor is
// an applied one whose memory is pending, blocked or failed. The Storygraph state plays no part:
// an applied commit with its memory done counts as resolved while Storygraph is still pending.
bool isResolvedChapterCommit(const ChapterCommitRecord &commit)
{
    if (commit.status == ChapterCommitStatus::rejected)
        return true;
    const Projection memory = commit.projectionStatus.memory;
    return commit.status == ChapterCommitStatus::applied && (memory == Projection::done || memory == Projection::skipped);
}

void insertChapterCommit(QList<ChapterCommitRecord> &commits, const ChapterCommitRecord &commit)
{
    // Removing the same id first makes this a replacement: the commit moves to the front and its
    // id stays unique in the list.
    commits.removeIf([&commit](const ChapterCommitRecord &c) { return c.id == commit.id; });
    commits.prepend(commit);
    // A commit still waiting for the writer, or accepted with its memory
    // still to come, stays: its later event would otherwise change nothing.
    for (qsizetype i = commits.size() - 1; i >= 1 && commits.size() > kMaxChapterCommits; --i) {
        // The walk starts at the oldest entry, so a removal shifts just the entries already looked
        // at, and it stops before index 0, the commit just inserted. The list may stay above the
        // limit: two over it with one resolved commit ends one over.
        if (isResolvedChapterCommit(commits.at(i)))
            commits.removeAt(i);
    }
}

ChapterCommitStore ChaptersTopic::loadChapterCommitStore()
{
    return loadStoryRuntimeStore<ChapterCommitStore>(model(), commitsFile(model()), chapterCommitsLoadSignature,
                                                     chapterCommitStoreCache, &decodeChapterCommitStore,
                                                     u"Chapter Commit 读取失败："_s);
}

// Writes the file first and replaces the cache after that succeeded, so a failed write leaves the
// cached store as it was. The load signature handed to the writer is the one
// loadChapterCommitStore passes on, so both functions must keep using the same pair.
bool saveChapterCommitStore(AppModel &model, qint64 schemaVersion, const QList<ChapterCommitRecord> &commits)
{
    ChaptersTopic &chapters = model.chapters();
    const ChapterCommitStore store{schemaVersion, commits};
    if (!writeStoryRuntimeStore(model, commitsFile(model), chapterCommitStoreBytes(store), kCommitSaveFailure,
                                chapters.chapterCommitsLoadSignature))
        return false;
    chapters.chapterCommitStoreCache = store;
    return true;
}

namespace {

// None has two causes: the review names no commit, which is settled before the store is loaded, or
// the store no longer holds the named one. Callers treat both alike.
std::optional<ReviewCommit> reviewCommitInStore(AppModel &model, const AIGenerationReviewStore &review)
{
    ReviewCommit found;
    found.id = reviewCommitID(review);
    if (found.id.isEmpty())
        return std::nullopt;
    found.store = model.chapters().loadChapterCommitStore();
    const std::optional<qsizetype> index = commitIndex(found.store.commits, found.id);
    if (!index)
        return std::nullopt;
    found.index = *index;
    return found;
}

} // namespace

std::optional<ChapterCommitRecord> chapterCommitForReview(AppModel &model, const AIGenerationReviewStore &review)
{
    if (std::optional<ReviewCommit> found = reviewCommitInStore(model, review))
        return found->commit();
    return std::nullopt;
}

// The file is preferred because it holds what was written. The editor's text stands in when the
// path is blank, does not resolve or cannot be read. A file that reads as empty is returned as
// empty and does not fall back to the editor.
QString acceptedProseText(AppModel &model, const AIGenerationReviewStore &review)
{
    if (!TextUnits::isBlank(review.targetFilePath)) {
        const QString path = resolveStoredVaultPath(model.vault().projectRoot(), TextUnits::trimmed(review.targetFilePath));
        if (!path.isEmpty()) {
            if (Result<QString> text = TextFile::readUtf8(path))
                return *text;
        }
    }
    return model.editor().currentEditorPlainText();
}

// Builds the commit from the pending review, stores it, then links the review to it and reports
// it. Without a pending review nothing is created. The contract and the gate report are both
// optional, and the line builders receive them as such.
std::optional<ChapterCommitRecord> createChapterCommit(AppModel &model, const QString &runtimeContractID,
                                                       const QString &taskCenterID)
{
    AIReviewTopic &reviews = model.aiReview();
    // A copy, not a reference: the review store is modified further down, and the commit should be
    // built from one unchanged state.
    const AIGenerationReviewStore review = reviews.aiReview();
    if (!review.isPending())
        return std::nullopt;
    const std::optional<StoryRuntimeContract> contract = findStoryRuntimeContract(model, runtimeContractID);
    const std::optional<ChapterCandidateGateReport> &report = review.chapterGateReport;
    const QString now = displayTimestampNow();
    const QString candidate = selectedCandidateText(review);
    // No text gives an empty hash instead of the hash of an empty text, which would later match an
    // empty chapter file in commitTargetText.
    const QString proseHash = candidate.isEmpty() ? QString() : Hashing::sha256Hex(candidate);
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    const std::optional<qint64> currentNumber = chapter ? chapter->chapterNumber : std::nullopt;

    ChapterCommitRecord commit;
    commit.id = newUpperUuidString();
    commit.schemaVersion = 2;
    commit.status = ChapterCommitStatus::waitingReview;
    // A session's run id is taken even if it is unset, giving an empty one. The task centre's
    // active run is asked just when there is no session.
    if (review.editingSession)
        commit.workflowRunID = review.editingSession->workflowRunID.value_or(QString());
    else
        commit.workflowRunID = model.taskCenter().activeAIWorkflowRunID();
    commit.taskCenterID = taskCenterID;
    commit.storyRuntimeContractID = runtimeContractID;
    commit.editingSessionID = review.editingSession ? review.editingSession->id : QString();
    if (contract) {
        commit.chapterNumber = contract->chapterNumber;
        commit.chapterLabel = contract->chapterLabel;
        commit.chapterTitle = contract->chapterTitle;
    } else {
        commit.chapterNumber = runtimeContractChapterNumber(QString(), currentNumber);
    }
    commit.targetFilePath = review.targetFilePath;
    commit.baseDocumentHash = review.baseDocumentHash;
    // Without a report gatePassed stays unset, which means no verdict and differs from false.
    if (report) {
        commit.gatePassed = report->passed;
        commit.reviewSummary = report->summary;
    } else {
        commit.reviewSummary = u"等待作者在提案差异中接受或拒绝。"_s;
    }
    commit.proseHash = proseHash;
    commit.chapterSummary = commitChapterSummary(contract, report, candidate);
    commit.factDeltas = commitFactDeltas(contract, report, review);
    commit.memoryDeltas = commitMemoryDeltas(contract, report);
    commit.storygraphDeltas = commitStorygraphDeltas(contract);
    commit.missedNodes = commitMissedNodes(report);
    commit.blockingIssues = commitBlockingIssues(report);
    // Reads the two lists filled just above, so it must come after them.
    commit.unresolvedPromises = commitUnresolvedPromises(commit.missedNodes, commit.blockingIssues);
    commit.nextConstraints = commitNextConstraints(contract);
    commit.gateChecks = commitGateChecks(contract, report, review, proseHash);
    for (const AIGeneratedVariant &variant : review.variants)
        commit.producedArtifacts.append(variant.title);
    setProjection(commit.projectionStatus, Projection::pending, Projection::pending, Projection::pending,
                  Projection::pending, u"候选已生成，等待作者审阅；接受前不写正文、不更新 Memory 或 Storygraph。"_s);
    commit.createdAt = now;
    commit.updatedAt = now;
    // Zero stands for "no number found". If the current chapter is 7, the commit becomes chapter
    // 7, and an empty label becomes "第7章"; a label from the contract is kept.
    if (commit.chapterNumber == 0 && currentNumber) {
        commit.chapterNumber = *currentNumber;
        if (commit.chapterLabel.isEmpty())
            commit.chapterLabel = u"第"_s + QString::number(*currentNumber) + u"章"_s;
    }

    // Loaded right before the insert, and the loaded schema version is written back unchanged.
    ChapterCommitStore store = model.chapters().loadChapterCommitStore();
    insertChapterCommit(store.commits, commit);
    saveChapterCommitStore(model, store.schemaVersion, store.commits);

    // This link is what the later events rely on: reviewCommitID reads the id from the review, not
    // from the session. The session gets the same ids so that both name one commit.
    reviews.aiReview.modify([&](AIGenerationReviewStore &open) {
        open.chapterCommitID = commit.id;
        open.storyRuntimeContractID = runtimeContractID;
        if (open.editingSession) {
            open.editingSession->chapterCommitID = commit.id;
            open.editingSession->storyRuntimeContractID = runtimeContractID;
            open.editingSession->updatedAt = now;
        }
    });
    // A blank task id skips the log entry; the workflow outcome below is recorded either way.
    if (!TextUnits::isBlank(taskCenterID))
        model.taskCenter().appendTaskLog(
            taskCenterID,
            u"Chapter Commit 已进入待审："_s + (commit.chapterLabel.isEmpty() ? u"当前章"_s : commit.chapterLabel) +
                u"，接受后再推进正文 / Memory / Storygraph 投影。"_s,
            u"章节提交"_s, NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::artifact, chapterCommitsLabel());
    recordAIWorkflowOutcome(model.aiRuns(), AIWorkflowActionOutcomeStatus::waitingReview, u"generateChapterDraft"_s,
                            u"Chapter Commit 等待审阅"_s, commit.reviewSummary, commitArtifact(commit.id),
                            taskCenterID);
    return commit;
}

// Carries the writer's decision into the commit the review names. A skipped review becomes a
// rejection and an applied one an acceptance; other resolutions merely refresh the stamp and are
// saved without an outcome or a checkpoint.
void resolveChapterCommitReview(AppModel &model, const AIGenerationReviewStore &review,
                                AIWorkflowArtifactStatus resolution)
{
    std::optional<ReviewCommit> found = reviewCommitInStore(model, review);
    if (!found)
        return;
    const QString &id = found->id;
    ChapterCommitStore &store = found->store;
    const QString now = displayTimestampNow();
    // The selected variant stands in when no applied one is set. An applied id that is set but
    // empty is used as it is.
    const QString applied = review.appliedVariantID.value_or(review.selectedVariantID);
    ChapterCommitRecord &commit = found->commit();
    std::optional<AIWorkflowActionOutcomeStatus> outcome;
    QString title;
    if (resolution == AIWorkflowArtifactStatus::skipped) {
        commit.status = ChapterCommitStatus::rejected;
        setProjection(commit.projectionStatus, Projection::skipped, Projection::skipped, Projection::skipped,
                      Projection::skipped, u"作者拒绝候选，所有写后投影跳过。"_s);
        outcome = AIWorkflowActionOutcomeStatus::rejected;
        title = u"Chapter Commit 已拒绝"_s;
    } else if (resolution == AIWorkflowArtifactStatus::applied) {
        markChapterCommitApplied(commit, applied, acceptedProseText(model, review));
        outcome = AIWorkflowActionOutcomeStatus::applied;
        title = u"Chapter Commit 已接受"_s;
    }
    commit.updatedAt = now;
    // Copied after the stamp is set, so the checkpoint receives the same state that goes to the
    // store.
    const ChapterCommitRecord saved = commit;
    saveChapterCommitStore(model, store.schemaVersion, store.commits);
    if (!outcome)
        return;
    recordAIWorkflowOutcome(model.aiRuns(), *outcome, u"chapterCommitReview"_s, title, saved.projectionStatus.note,
                            commitArtifact(id), QString(), sessionRunID(review));
    model.aiRuns().recordChapterCommitCheckpoint(saved);
}

// Takes a rejected candidate back into review by resetting status, applied variant and projection.
// The prose hash and base hash stay, since recoverChapterCommitsAfterRestart needs them to
// recognise the chapter's text.
void restoreChapterCommit(AppModel &model, const AIGenerationReviewStore &review)
{
    std::optional<ReviewCommit> found = reviewCommitInStore(model, review);
    if (!found)
        return;
    const QString &id = found->id;
    ChapterCommitStore &store = found->store;
    ChapterCommitRecord &commit = found->commit();
    commit.status = ChapterCommitStatus::waitingReview;
    commit.appliedVariantID.clear();
    commit.reviewSummary = u"候选已恢复，等待作者重新审阅。"_s;
    setProjection(commit.projectionStatus, Projection::pending, Projection::pending, Projection::pending,
                  Projection::pending, u"候选已恢复为待审状态；接受前不写正文、不更新 Memory 或 Storygraph Delta。"_s);
    commit.gateChecks = normalizedCommitLines(commit.gateChecks +
                                              QStringList{u"作者恢复了先前拒绝的候选；Chapter Commit 重新进入待审。"_s,
                                                          u"恢复候选不会写正文；仍需作者再次接受。"_s});
    commit.updatedAt = displayTimestampNow();
    const ChapterCommitRecord saved = commit;
    saveChapterCommitStore(model, store.schemaVersion, store.commits);
    // The session's run id is used when there is a session, even an empty one; otherwise the run
    // the commit was created under.
    recordAIWorkflowOutcome(model.aiRuns(), AIWorkflowActionOutcomeStatus::waitingReview, u"chapterCommitReview"_s,
                            u"Chapter Commit 已恢复待审"_s, saved.projectionStatus.note, commitArtifact(id),
                            saved.taskCenterID, review.editingSession ? sessionRunID(review) : saved.workflowRunID);
}

// Marks the memory delta from source as written on one commit. A commit named by the open review
// is taken whatever its status; the search by chapter runs when the review names none, and accepts
// applied commits alone.
void projectChapterCommitMemory(AppModel &model, const QString &source, const QString &target,
                                const QString &summary)
{
    ChapterCommitStore store = model.chapters().loadChapterCommitStore();
    std::optional<qsizetype> index;
    const QString named = reviewCommitID(model.aiReview().aiReview());
    if (!named.isEmpty()) {
        // A named commit that is not in the store ends with no index. There is no second try by
        // chapter number.
        index = commitIndex(store.commits, named);
    } else {
        // The delta's own chapter: the newest accepted commit of its number,
        // else of its body file. Another chapter's commit is never marked.
        const QString root = model.vault().projectRoot();
        const std::optional<qint64> number = ChapterText::chapterNumberFromText(QFileInfo(source).fileName());
        QList<ChapterCommitRecord> candidates;
        for (const ChapterCommitRecord &commit : std::as_const(store.commits)) {
            if (commit.status != ChapterCommitStatus::applied)
                continue;
            // A number found in the file name rules out the path test: if it yields 12, a commit
            // numbered 0 is passed over even if it targets that very file.
            if (number ? commit.chapterNumber == *number : chapterCommitTargetsPath(commit, root, source))
                candidates.append(commit);
        }
        // The pointer leads into the candidates copy, so the commit is looked up again by id to
        // edit the entry that will be saved.
        if (const ChapterCommitRecord *latest = latestChapterCommit(candidates))
            index = commitIndex(store.commits, latest->id);
    }
    // The memory itself is already written at this point, so a missing commit changes the status
    // text and nothing else.
    if (!index) {
        model.aiRuns().aiWorkflowStatus = u"未找到本章 Chapter Commit；Memory 已写入，章节提交未更新"_s;
        return;
    }
    const QString line = TextUnits::isBlank(summary)
                             ? u"Memory Delta 已确认写入："_s + source + u" -> "_s + target
                             : TextUnits::trimmed(summary);
    ChapterCommitRecord &commit = store.commits[*index];
    commit.memoryDeltas = normalizedCommitLines(commit.memoryDeltas + QStringList{line});
    // The handoff is closed together with the memory, and the draft state is left alone.
    // Storygraph goes back to pending even if it was done, so that a later projection covers the
    // new memory as well.
    ChapterCommitProjectionStatus &p = commit.projectionStatus;
    p.handoff = Projection::done;
    p.memory = Projection::done;
    p.storygraph = Projection::pending;
    p.note = u"Memory Delta 已确认；Storygraph 仍是只读投影，等待 Delta 提案或增量同步。"_s;
    commit.gateChecks = normalizedCommitLines(commit.gateChecks +
                                              QStringList{u"Memory Delta 由作者接受后写入，不由章节候选直接写入。"_s,
                                                          u"Storygraph 等待从正文 / Memory 真源生成待审投影。"_s});
    commit.updatedAt = displayTimestampNow();
    const ChapterCommitRecord saved = commit;
    saveChapterCommitStore(model, store.schemaVersion, store.commits);
    recordAIWorkflowOutcome(model.aiRuns(), AIWorkflowActionOutcomeStatus::applied,
                            u"chapterCommitMemoryProjection"_s, u"Chapter Commit Memory 投影已确认"_s, line,
                            commitArtifact(saved.id), saved.taskCenterID, saved.workflowRunID);
    model.aiRuns().recordMemoryDeltaCheckpoint(saved.chapterNumber, saved.id, saved.workflowRunID, saved.taskCenterID,
                                               line);
}

// Closes the Storygraph projection of the applied commits that a sync at coveredAt has seen, and
// returns how many moved. Without a vault or a stamp it returns 0.
qsizetype projectChapterCommitsStorygraph(AppModel &model, const QString &coveredAt, const QString &note)
{
    if (!model.vault().hasProjectRootConfigured() || TextUnits::isBlank(coveredAt))
        return 0;
    ChapterCommitStore store = model.chapters().loadChapterCommitStore();
    const QString now = displayTimestampNow();
    qsizetype moved = 0;
    for (ChapterCommitRecord &commit : store.commits) {
        ChapterCommitProjectionStatus &p = commit.projectionStatus;
        // Stamps are "yyyy-MM-dd HH:mm": their text order is their time order.
        if (commit.status != ChapterCommitStatus::applied || p.storygraph != Projection::pending ||
            commit.updatedAt > coveredAt)
            continue;
        // Equal stamps count as covered: on one day, a commit stamped 10:05 is taken by a sync at
        // 10:05 or 10:06, but not by one at 10:04.
        p.storygraph = Projection::done;
        p.note = note;
        commit.updatedAt = now;
        ++moved;
    }
    // Nothing moved means nothing is written.
    if (moved > 0)
        saveChapterCommitStore(model, store.schemaVersion, store.commits);
    return moved;
}

// Settles the commits a restart left waiting. Each is compared with its chapter file and becomes
// applied or failed, except the one belonging to a review that is still pending. Commits already
// decided are not changed, but their run is told again if it still waits.
void recoverChapterCommitsAfterRestart(AppModel &model)
{
    if (!model.vault().hasProjectRootConfigured())
        return;
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    const QString pending = review.isPending() ? reviewCommitID(review) : QString();
    ChapterCommitStore store = model.chapters().loadChapterCommitStore();
    const QString root = model.vault().projectRoot();
    const QString now = displayTimestampNow();
    const QString note = u"候选在重启后失效，请重新生成；正文未改动。"_s;
    AIRunsTopic &runs = model.aiRuns();
    QList<ChapterCommitRecord> failed;
    // Commits whose run is told of their decision again: an acceptance cut
    // off after its chapter or its commit was written.
    QList<ChapterCommitRecord> decided;
    for (ChapterCommitRecord &commit : store.commits) {
        if (commit.status == ChapterCommitStatus::applied || commit.status == ChapterCommitStatus::rejected) {
            if (directorRunStillWaitsFor(runs, commit))
                decided.append(commit);
            continue;
        }
        if (commit.status != ChapterCommitStatus::waitingReview || commit.id == pending)
            continue;
        const CommitTarget target = commitTargetText(root, commit);
        // A waiting commit has had its applied variant empty since creation or cleared by a
        // restore, so the check line says the acceptance was added after a restart.
        if (target.state == CommitTargetText::candidate) {
            // The chapter holds the candidate: it was accepted.
            markChapterCommitApplied(commit, commit.appliedVariantID, target.text);
            commit.updatedAt = now;
            decided.append(commit);
            continue;
        }
        commit.status = ChapterCommitStatus::failed;
        // A text that is neither the candidate nor the base gets its own note, asking the writer
        // to check the chapter before generating again.
        commit.projectionStatus.note = target.state == CommitTargetText::other
                                           ? u"候选在重启后失效，请重新生成；正文已与提案前不同，请先核对。"_s
                                           : note;
        commit.updatedAt = now;
        failed.append(commit);
    }
    if (failed.isEmpty() && decided.isEmpty())
        return;
    // Saved before the runs are told. If the work stops in between, the next restart finds these
    // commits decided and their run still waiting, and reports the decision again.
    saveChapterCommitStore(model, store.schemaVersion, store.commits);
    // One write of the director store and of the workflow runs for all of
    // them, not one for each commit left waiting.
    const DirectorRuntimeSaveBatch directorSaves(runs);
    // Both batches are scope objects and must outlive the two loops below.
    const AIRunsTopic::SaveBatch workflowSaves(runs);
    for (const ChapterCommitRecord &commit : std::as_const(decided))
        runs.recordChapterCommitCheckpoint(commit);
    for (const ChapterCommitRecord &commit : std::as_const(failed)) {
        const std::optional<qsizetype> run = runs.directorFeedbackRunIndex(commit.chapterNumber, commit.workflowRunID);
        // The commit is already stored as failed; without a run there is just no one to give a
        // recovery checkpoint to.
        if (!run)
            continue;
        DirectorCheckpointReport report;
        report.runID = runs.aiDirectorRuntime().runs.at(*run).id;
        report.kind = AIDirectorCheckpointKind::recovery;
        report.status = NORVELLETaskCheckpointStatus::running;
        report.summary = chapterCommitDisplayLabel(commit) + u"："_s + note;
        report.recoveryHint = u"重新生成"_s + chapterCommitDisplayLabel(commit) + u"候选，再进入提案差异。"_s;
        report.artifactID = commit.id;
        report.artifactKind = AIWorkflowArtifactKind::chapterCommit;
        report.taskCenterID = commit.taskCenterID;
        report.workflowRunID = commit.workflowRunID;
        // The stored path may be vault-relative or absolute, so it goes through
        // chapterCommitPathKey with the root instead of being passed on raw.
        report.targetFilePath = chapterCommitPathKey(model.vault().projectRoot(), commit.targetFilePath);
        runs.recordDirectorCheckpoint(report);
    }
}
