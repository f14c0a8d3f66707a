#pragma once

// "生成提案到审阅": the prompt box's instruction becomes new text for the open
// file, which ends as the one pending proposal and never in the file itself.
// The set-up on the main thread locks one request (instruction, editor
// baseline, target, chapter contract, model request, task); the run builds
// the context prompt on the pool, asks the model once (or in segments for a
// whole chapter), passes a chapter candidate through the gate and hands the
// result to review preparation. Main thread, except where said.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "ai/context/AIGenerationRequestSnapshot.h"
#include "ai/review/AIReviewRecords.h"
#include "ai/review/ChapterCandidateContract.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "prompts/PromptHistoryRecords.h"
#include "tasks/TaskRecords.h"

class AIModelRun;
class AppModel;
class ChapterCandidateGateRun;
class ChunkedChapterDraftRun;
class GatewayError;

// ---- Prompts, target label and snapshot (pure unless they take the model)

// The instruction of a blank prompt box: continue the chapter of `spec`.
QString chapterDraftTaskInstruction(const ChapterSpec &spec);
// The system prompt of the single-call candidate.
QString candidateGenerationSystemPrompt(AppModel &model);
// The context prompt followed by the locked contract and its rule.
QString appendLockedContractBlock(const QString &contextPrompt, const QString &contractPromptText);
// "目标：<chapter> · <target> · 当前正文 N 字（含未保存编辑）"; N counts the
// trimmed baseline in user-perceived characters.
QString generationTargetLabel(AppModel &model, const QString &editorBaseline, const QString &targetPath);
// "当前章：…\n当前章类型：…\n当前章标签：…\n当前章文件：…".
QString currentChapterContextPromptText(const CurrentChapterContext &context);
// What the context preparation may read, taken now. The chapter index, the
// semantic index and the research items are shared with the stores (Qt's
// implicit sharing), never copied.
AIGenerationRequestSnapshot makeGenerationRequestSnapshot(AppModel &model, const QString &instruction,
                                                          const QString &editorBaseline);
// The task summary of a candidate with a gate report.
QString proposalGateTaskSummary(const ChapterCandidateGateReport &report, const QString &candidate);

// ---- The locked request

struct LockedGenerationRequest {
    QString targetLabel;
    bool editorHasText = false;
    bool fallbackInstructionUsed = false;
    bool chapterCandidate = false;
    bool fullDraftRequested = false;
    AIModelRuntimePolicy policy;
    int configuredMaxOutputTokens = 0;
    std::shared_ptr<const AIGenerationRequestSnapshot> snapshot;
    QString contractPromptText;
    std::optional<ChapterCandidateContract> contract;
    QString instruction;
    QString editorBaseline;
    QString baselineHash;
    QString targetPath; // vault-relative
    QString runtimeContractID;
};

// Builds the locked request for the open file and starts its run; called
// once the connection is confirmed and the target is unchanged. Nothing
// starts when the runtime refuses (it says why): false.
bool startProposalGeneration(AppModel &model, const QString &apiKey);
// The story runtime contract of a chapter candidate; its id, or empty.
QString lockChapterRuntimeContract(AppModel &model, const ChapterCandidateContract &contract,
                                   const QString &targetPath, const QString &taskCenterID);

// One run of "生成提案到审阅": one model run (its request, task, foreground
// registration and token) held through every call it makes. Deletes itself
// once it ended.
class ProposalGenerationRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProposalGenerationRun)
public:
    ProposalGenerationRun(AppModel &model, LockedGenerationRequest request, AIModelRun *run, QObject *parent);
    ~ProposalGenerationRun() override;

    // Writes the plan, then prepares the context on the pool and asks the model.
    void runProposalGeneration();

    const LockedGenerationRequest &request() const { return m_request; }
    AIModelRun *modelRun() const { return m_run; }

private:
    void contextPrepared(const QString &contextPrompt, qint64 elapsedMs);
    void chunkedDraftEnded();
    void outputReceived(const QString &output);
    void gateEnded();
    // The ends.
    void finishProposalGeneration(const QString &candidate, const std::optional<ChapterCandidateGateReport> &report);
    void handleProposalGenerationFailure(const GatewayError &error);
    void endAsCancelled();
    void endWithPartialCandidate(const QString &message, const QString &partialText);
    void endAsFailed(const std::function<void()> &failRun);
    // The candidate becomes the pending proposal (and its chapter commit is registered).
    void prepareProposal(const QString &sourceAction, const QString &text,
                         const std::optional<ChapterCandidateGateReport> &report);
    void log(const QString &stage, const QString &message, NORVELLETaskEventPhase phase);
    bool isStopped() const;
    void done();

    AppModel &m_model;
    LockedGenerationRequest m_request;
    AIModelRun *m_run;
    PromptRunStart m_runStart;
    QString m_userPrompt;
    QString m_taskID;
    QPointer<ChunkedChapterDraftRun> m_chunked;
    QPointer<ChapterCandidateGateRun> m_gate;
    bool m_ended = false;
};
