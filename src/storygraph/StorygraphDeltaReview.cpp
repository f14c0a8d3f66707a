// The review of a rebuilt projection: propose, accept, reject. Everything
// runs on the main thread from the writer's request to the last status line.
//
// A step whose file write failed has already put its failure on the
// Storygraph status line; the closing success line then leaves it there, so
// the writer sees what did not reach the disk.

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterCommits.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphDeltaDiff.h"
#include "storygraph/StorygraphDeltaFiles.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kAction = u"updateStorygraph"_s;
const QString kEventSource = u"StorygraphDelta"_s;
// saveStorygraph's line when storygraph.json was not written.
const QString kSaveFailure = u"Storygraph 保存失败："_s;

QString operationCountText(const StorygraphDeltaProposalStore &proposal)
{
    return QString::number(proposal.operations.size()) + u" 项变更"_s;
}

std::optional<AIWorkflowOutcomeArtifact> deltaArtifact(const QString &id, const QString &title, const QString &summary,
                                                       std::optional<AIWorkflowArtifactStatus> status = {})
{
    return AIWorkflowOutcomeArtifact{id, AIWorkflowArtifactKind::storygraphDelta, status, title, summary, {}};
}

// Without a vault there is no folder for the review files.
bool reportWithoutVault(StorygraphTopic &topic, AppModel &model)
{
    if (model.vault().hasProjectRootConfigured())
        return false;
    topic.storygraphStatus = u"Storygraph 尚未绑定 Vault，图谱未改动"_s;
    model.shell().statusText = u"Storygraph 尚未绑定 Vault，图谱未改动"_s;
    return true;
}

// The decision's common end: the pending file removed, the decided record
// logged and in memory, and its status line unless a write of this decision
// failed (`written` false: an earlier one did), whose line then stays.
StorygraphDeltaProposalStore decide(StorygraphTopic &topic, const StorygraphDeltaProposalStore &proposal,
                                    StorygraphDeltaProposalStatus status, const QString &now, bool written)
{
    written = topic.clearPendingStorygraphDelta() && written;
    StorygraphDeltaProposalStore decided = proposal;
    decided.status = status;
    decided.updatedAt = now;
    written = topic.appendStorygraphDeltaLog(decided) && written;
    topic.storygraphDeltaProposal = decided;
    if (written)
        topic.storygraphStatus = status == StorygraphDeltaProposalStatus::applied
                                     ? u"Storygraph Delta 已接受："_s + operationCountText(decided)
                                     : u"Storygraph Delta 已拒绝，图谱未写入"_s;
    return decided;
}

} // namespace

bool StorygraphTopic::proposeStorygraphDelta(const QString &source, bool openWorkspace)
{
    ShellTopic &shell = model().shell();
    ChatTopic &chat = model().chat();
    AIRunsTopic &runs = model().aiRuns();
    if (reportWithoutVault(*this, model()))
        return false;
    loadPendingStorygraphDelta();
    if (hasPendingStorygraphReview()) {
        const StorygraphDeltaProposalStore &kept = storygraphDeltaProposal();
        storygraphStatus = u"Storygraph Delta 待审：先接受或拒绝，再生成新的图谱更新"_s;
        chat.aiChatStatus = u"已有 Storygraph Delta 待审，我先保留当前提案，避免覆盖你的审阅队列"_s;
        shell.statusText = u"Storygraph Delta 待审"_s;
        runs.recordAIInteractionEvent(AIInteractionEventKind::waitingReview, u"Storygraph Delta 已在待审"_s,
                                      kept.summary, kEventSource, kept.workflowRunID, QString(), kept.id);
        return false;
    }

    model().novelSettings().loadNovelSettings(true);
    model().chapters().loadChapterIndex();
    prepareChapterIndexForStorygraph();
    const StorygraphStore base = currentStorygraphStore();
    const StorygraphStore candidate = applyStorygraphSourceMode(buildStorygraphProjection());
    const QList<StorygraphDeltaOperation> operations = diffStorygraphProjections(base, candidate);
    const QString now = displayTimestampNow();

    if (operations.isEmpty()) {
        StorygraphDeltaProposalStore idle;
        idle.createdAt = now;
        idle.updatedAt = now;
        storygraphDeltaProposal = idle;
        bool written = clearPendingStorygraphDelta();
        storygraph = applyStorygraphSourceMode(candidate);
        written = saveStorygraph() && written;
        if (written) {
            storygraphStatus = u"Storygraph 已是最新投影"_s;
            // The graph on disk is now the projection of the current sources,
            // as a sync would store it: the index hook must not take our own
            // save for an outside change. A rejected candidate on record is
            // left to the sync, which ends it.
            if (!loadStorygraphSyncState().hasSuppressedCandidate())
                rememberStorygraphSyncInputs();
        }
        chat.aiChatStatus = u"Storygraph 没有发现新的图谱变更"_s;
        shell.statusText = u"Storygraph 无需更新"_s;
        runs.recordAIInteractionEvent(AIInteractionEventKind::applied, u"Storygraph 无需更新"_s,
                                      u"当前投影与项目状态一致"_s, kEventSource, QString(), QString(), QString());
        recordAIWorkflowOutcome(runs, AIWorkflowActionOutcomeStatus::applied, kAction, u"Storygraph 无需更新"_s,
                                u"当前投影与项目状态一致"_s,
                                deltaArtifact(QString(), u"Storygraph 无需更新"_s, u"当前投影与项目状态一致"_s,
                                              AIWorkflowArtifactStatus::skipped));
        return true;
    }

    storygraph = base;
    const AIWorkflowRun &run = runs.aiWorkflowRun();
    const QString runID = !TextUnits::isBlank(run.id) && run.status != AIWorkflowRunStatus::idle ? run.id : QString();
    StorygraphDeltaProposalStore proposal;
    proposal.artifactID = proposal.id;
    proposal.workflowRunID = runID;
    proposal.status = StorygraphDeltaProposalStatus::pendingReview;
    proposal.source = source;
    proposal.summary = u"从当前正文索引和 Story Bible 生成 "_s + QString::number(operations.size()) +
                       u" 项图谱更新提案；接受前不写入图谱事实，不改正文或 canon。"_s;
    proposal.baseGeneratedAt = base.generatedAt;
    proposal.candidateGeneratedAt = candidate.generatedAt;
    proposal.candidateStore = candidate;
    proposal.operations = operations;
    proposal.createdAt = now;
    proposal.updatedAt = now;
    storygraphDeltaProposal = proposal;
    // A proposal whose file did not save stays under review in memory; its
    // failure stays on the status line.
    const bool written = savePendingStorygraphDelta();
    if (openWorkspace)
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
    if (written)
        storygraphStatus = u"Storygraph Delta 待审："_s + operationCountText(proposal);
    chat.aiChatStatus = u"已生成 Storygraph Delta 提案，等待你接受或拒绝"_s;
    shell.statusText = u"Storygraph Delta 待审"_s;
    runs.recordAIInteractionEvent(AIInteractionEventKind::producedArtifact, u"Storygraph Delta 已生成"_s,
                                  proposal.summary, kEventSource, runID, QString(), proposal.id);
    recordAIWorkflowOutcome(
        runs, AIWorkflowActionOutcomeStatus::producedArtifact, kAction, u"已生成 Storygraph Delta"_s, proposal.summary,
        deltaArtifact(proposal.id, u"已生成 Storygraph Delta"_s, proposal.summary, AIWorkflowArtifactStatus::ready),
        QString(), runID);
    const QString waitingDetail =
        u"接受后只写入 .norvelle/storygraph/storygraph.json 和 storygraph_delta.jsonl，不改正文或 Story Bible。"_s;
    recordAIWorkflowOutcome(
        runs, AIWorkflowActionOutcomeStatus::waitingReview, kAction, u"等待 Storygraph Delta 审阅"_s, waitingDetail,
        deltaArtifact(proposal.id, u"等待 Storygraph Delta 审阅"_s, waitingDetail), QString(), runID);
    return true;
}

void StorygraphTopic::acceptStorygraphDelta()
{
    if (reportWithoutVault(*this, model()))
        return;
    const StorygraphDeltaProposalStore proposal = storygraphDeltaProposal();
    if (!isPendingStorygraphReview(proposal) || !proposal.candidateStore) {
        storygraphStatus = u"没有可接受的 Storygraph Delta"_s;
        return;
    }
    const QString now = displayTimestampNow();
    const StorygraphStore base = storygraph();
    storygraph = applyStorygraphSourceMode(*proposal.candidateStore);
    // The graph first: a proposal is decided only once its candidate is on disk.
    bool written = saveStorygraph();
    if (!written && storygraphStatus().startsWith(kSaveFailure)) {
        storygraph = base;
        storygraphStatus = u"Storygraph Delta 接受失败："_s + storygraphStatus().mid(kSaveFailure.size());
        return;
    }
    // Saved, though its decision log could not be made: the decision goes on
    // and that line stays.
    written = saveStorygraphSyncState(StorygraphSyncState{}) && written;
    const StorygraphDeltaProposalStore decided =
        decide(*this, proposal, StorygraphDeltaProposalStatus::applied, now, written);
    // The accepted chapters the proposal was built after have their
    // Storygraph step behind them.
    projectChapterCommitsStorygraph(model(), proposal.createdAt,
                                    u"Storygraph Delta 已接受；本章 Storygraph 投影已完成。"_s);
    model().chat().aiChatStatus = u"Storygraph 已按提案更新；正文、Story Bible 和 Memory 没有被改写"_s;
    model().shell().statusText = u"Storygraph Delta 已接受"_s;
    recordAIWorkflowOutcome(model().aiRuns(), AIWorkflowActionOutcomeStatus::applied, kAction,
                            u"Storygraph Delta 已接受"_s, decided.summary,
                            deltaArtifact(decided.id, u"Storygraph Delta 已接受"_s, decided.summary), QString(),
                            decided.workflowRunID);
}

void StorygraphTopic::rejectStorygraphDelta()
{
    if (reportWithoutVault(*this, model()))
        return;
    const StorygraphDeltaProposalStore proposal = storygraphDeltaProposal();
    if (!isPendingStorygraphReview(proposal)) {
        storygraphStatus = u"没有可拒绝的 Storygraph Delta"_s;
        return;
    }
    const QString now = displayTimestampNow();
    // Without its signature on disk the sync would install the candidate
    // unreviewed: the proposal stays pending then.
    if (proposal.candidateStore &&
        !saveStorygraphSyncState(StorygraphSyncState{1, storygraphCandidateSignature(*proposal.candidateStore), now,
                                                     u"用户拒绝 Storygraph Delta 提案："_s + proposal.id}))
        return;
    const StorygraphDeltaProposalStore decided =
        decide(*this, proposal, StorygraphDeltaProposalStatus::rejected, now, true);
    // Rejecting is the writer's decision on the chapter's Storygraph step too.
    projectChapterCommitsStorygraph(model(), proposal.createdAt,
                                    u"Storygraph Delta 已拒绝，图谱保持不变；本章 Storygraph 步骤已处理。"_s);
    model().chat().aiChatStatus = u"已拒绝 Storygraph Delta；当前图谱保持不变"_s;
    model().shell().statusText = u"Storygraph Delta 已拒绝"_s;
    recordAIWorkflowOutcome(model().aiRuns(), AIWorkflowActionOutcomeStatus::rejected, kAction,
                            u"Storygraph Delta 已拒绝"_s, decided.summary,
                            deltaArtifact(decided.id, u"Storygraph Delta 已拒绝"_s, decided.summary), QString(),
                            decided.workflowRunID);
}
