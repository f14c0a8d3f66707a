#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include "ai/gateway/CancellationToken.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorRuntimeRecords.h"
#include "ai/runs/AIRunRecords.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/Published.h"
#include "app/SaveSequence.h"

class QTimer;
struct AIWorkflowSidecarStaging;
struct ChapterCommitRecord;
struct OpenAIResponsesClient;

// A workflow side file as last decoded or written: it is read again only
// when one of these changed (the content hash is of the bytes written).
struct AIWorkflowSidecarStamp {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    size_t contentHash = 0;
    bool sameFileAs(const AIWorkflowSidecarStamp &other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode &&
               device == other.device;
    }
};

// A run's entries of the artifact reverse index, with what they were made of.
struct AIWorkflowRunIndexEntries {
    QList<AIWorkflowArtifact> artifacts;
    QStringList taskCenterIDs;
    QList<AIWorkflowArtifactReverseIndexEntry> entries;
};

// A stored run with its bytes as they stand in ai_workflows.json.
struct AIWorkflowRunEncoding {
    AIWorkflowRun run;
    QByteArray bytes;
};

// A side-file folder as its ".json" names were last listed, with each
// name's path and its name in the file system's encoding.
struct AIWorkflowSidecarFolderScan {
    AIWorkflowSidecarStamp stamp;
    QStringList jsonFiles;
    QStringList paths;
    QList<QByteArray> nativeNames;
};

// What the recovery pass found among the side files of the stored runs, to be
// carried out once the store itself stands: per run folder, in the order
// they were looked at, the files to quarantine and whether its corrupt/
// folder needs pruning; then the problem that ended the look, if any.
struct AIWorkflowSidecarRecoveryPlan {
    struct DamagedFile {
        QString path;
        QString folder;
        QString reason;
    };
    struct RunFolder {
        QString path;
        QList<DamagedFile> damaged;
        bool hasCorruptFolder = false;
        bool finished = false; // both of its folders were looked at
    };
    QList<RunFolder> runFolders;
    QString failure;
};

// AI workflow runs, the model runtime, the director runtime and the running AI tasks.
class AIRunsTopic final : public Topic
{
    Q_OBJECT

public:
    explicit AIRunsTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(AIRunsTopic)

    // --- Workflow run store (AIWorkflowRunStore.cpp)

    // Makes `run` (compacted, its manifest derived) the current run, files it
    // in the store newest first (at most 120) and hands ai_workflows.json to
    // the background writer; once it stands, the side files follow and
    // aiWorkflowStatus says how it went (see the function).
    void saveAIWorkflowRuns(const AIWorkflowRun &run);
    // One step that reports into a workflow run several times (a model run's
    // ending: the review's artifacts, the request, the outcome, the subtask)
    // writes ai_workflows.json and the runs' side files once instead of once
    // per report. While a batch is open, saveAIWorkflowRuns updates the runs
    // in memory at once and keeps the run for later; when the outermost
    // batch closes, each kept run is saved in the order it was first kept,
    // with its newest state. Main thread.
    class SaveBatch
    {
    public:
        explicit SaveBatch(AIRunsTopic &runs);
        ~SaveBatch();
        Q_DISABLE_COPY_MOVE(SaveBatch)

    private:
        AIRunsTopic &m_runs;
    };
    // Reads ai_workflows.json (after a save still on its way has landed)
    // unless unchanged since the last load or save; restores the current run
    // and the supervisor plan.
    void loadAIWorkflowRuns();
    // The current run when it has the (trimmed) id, else the first stored one.
    std::optional<AIWorkflowRun> findAIWorkflowRun(const QString &id) const;
    // The bytes of aiWorkflowRuns as json::format writes them, made from the
    // cached bytes of every run that did not change since it was encoded.
    Result<QByteArray> formattedAIWorkflowRunStore();

    // --- Side files of the stored runs (AIWorkflowSidecarFiles.cpp)
    //
    // .norvelle/ai_workflows/<run>/subtasks/*.json and artifacts/*.json, the
    // quarantine <run>/corrupt/ and index.json, all derived from the store.
    // Each does nothing without a vault and returns a failure text, or "" on
    // success; the save and the load show it after their own text.

    // Writes one subtask at once (no limit, nothing removed); a failure goes
    // into aiWorkflowStatus ("AI Workflow 子任务保存失败：…").
    void saveAIWorkflowSubtaskSidecar(const AIWorkflowSubtaskRecord &subtask, const QString &runID);
    // The run's 24 newest subtasks / last 24 artifacts, other ".json" files removed.
    QString writeAIWorkflowSubtaskSidecars(const AIWorkflowRun &run);
    QString writeAIWorkflowArtifactSidecars(const AIWorkflowRun &run);
    // Both writers for the first 120 runs; with reason "load" and every run
    // written, the store's schemaVersion is raised to at least 2 (in memory).
    QString migrateAIWorkflowRunSidecars(const QList<AIWorkflowRun> &runs, const QString &reason);
    // Removes every run folder (and every link) that no given run owns.
    QString pruneOrphanAIWorkflowRunFolders(const QList<AIWorkflowRun> &runs);
    // Writes index.json from all artifacts of the given runs (480 newest).
    QString rebuildAIWorkflowArtifactReverseIndex(const QList<AIWorkflowRun> &runs);
    // Moves the side files of the first 120 runs that do not decode into
    // their run's corrupt/ folder with a note, keeps 40 entries there, and
    // files one hard case when anything was moved.
    QString recoverCorruptAIWorkflowSidecars(const QList<AIWorkflowRun> &runs);
    // The two halves of the recovery: looking (lstat, and reading only files
    // that changed; nothing is moved) and carrying out what was found.
    AIWorkflowSidecarRecoveryPlan surveyCorruptAIWorkflowSidecars(const QList<AIWorkflowRun> &runs);
    QString applyAIWorkflowSidecarRecovery(const AIWorkflowSidecarRecoveryPlan &plan);
    // After a load: recovery, migration, pruning and the index, all four run.
    QString maintainAIWorkflowSidecars(const QList<AIWorkflowRun> &runs, const QString &reason);

    // --- Interaction log (AIInteractionKernel.cpp)

    // Appends one event (texts trimmed; a blank run id means the active run),
    // keeps the newest 80 and saves.
    void recordAIInteractionEvent(AIInteractionEventKind kind, const QString &title, const QString &detail,
                                  const QString &source, const QString &workflowRunID, const QString &taskCenterID,
                                  const QString &artifactID);
    void loadAIInteractionKernel();
    void saveAIInteractionKernel();

    // --- What action handlers report into their run (AIWorkflowOutcomes.cpp)
    //
    // Each finds its run by the given id, else the current run unless it is
    // idle or has no instruction; without a run it does nothing.

    // Records that the run's current action is carried out by a task center task.
    void linkAIWorkflowActionToTask(const QString &taskCenterID, const QString &workflowRunID);
    // Inserts or updates one handler subtask of the current action.
    void recordAIWorkflowSubtaskStatus(AIWorkflowSubtaskStatus status, const QString &id, const QString &role,
                                       const QString &capability, const QStringList &allowedOutputs,
                                       const QString &summary, const QString &artifactID,
                                       const QString &taskCenterID, const QString &workflowRunID);
    // The outcome the task center reports for a task linked to a run.
    void recordAIWorkflowTaskOutcome(AIWorkflowActionOutcomeStatus status, const QString &title,
                                     const QString &detail, const QString &artifactID, const QString &taskCenterID,
                                     const QString &workflowRunID);
    // Appends an outcome to the run's current action (a fresh execution when
    // it has none), moves its phase, and on a failure blocks the action, fails
    // the run and registers the failure review; the caller saves the run.
    // The AI preflight found no usable configuration for the request
    // `title`: the current action gets a failed outcome "… 需要配置 AI 连接"
    // (no failure review), waits in the preflight, and the action, the run
    // and the plan read needsConfiguration. Nothing for a run without actions.
    void recordAIWorkflowNeedsConfiguration(const QString &title, const QString &detail,
                                            const QString &workflowRunID);
    void appendAIWorkflowActionOutcome(AIWorkflowRun &run, AIWorkflowActionOutcomeStatus status, const QString &title,
                                       const QString &detail, const QString &artifactID,
                                       const QString &taskCenterID, const QString &handler,
                                       const QString &timestamp);

    // --- Director runtime (src/ai/director/)
    //
    // .norvelle/story_runtime/director_runtime.json, read and written
    // synchronously on the main thread; every line of aiDirectorRuntimeStatus
    // also goes to the agent log.

    // Reads the store unless the file is unchanged since the last load or
    // save: normalized, newest first, at most 80 runs. A damaged file leaves
    // the store empty and is set aside under a name the status line gives;
    // file paths outside the vault are emptied (one agent-log line each); a
    // reading that had to make up ids, times or sessions is saved once.
    void loadDirectorRuntime();
    // Normalizes aiDirectorRuntime and writes it; without a vault it stays in
    // memory only. Returns whether the file was written.
    bool saveDirectorRuntime();
    // One step of a run: appends the checkpoint (trimmed texts, the kind's
    // default hint, the run's ids and target for empty ones), moves the run's
    // status, next step and session family, saves, then mirrors the step
    // into its task (when it has one), its workflow run's subtask
    // "director-<run>-<slug>" and the interaction log, with one workflow-run
    // save; a failed step files its failure review. Nothing for an unknown run.
    void recordDirectorCheckpoint(const DirectorCheckpointReport &report);
    // Sets a run's (and its family's) status and next step, and saves; a run
    // that ends there (completed, cancelled, failed) ends its open steps.
    void setDirectorRunStatus(const QString &runID, AIDirectorRuntimeStatus status, const QString &nextSafeAction);
    // A run blocked by a rejected proposal ends its open steps (skipped), saved.
    void settleDirectorRunSteps(const QString &runID);
    // At vault open: nothing is in flight after a quit. A whole-chapter
    // pipeline run left running ends cancelled; every step left running
    // ends (skipped), and an ended run's open steps end with it. Saved once.
    void settleDirectorRunsLeftOpen();
    // The queue's write-back for one chapter of the run: marks it completed
    // and blocked or clears them, sets `status` (or derives it from the
    // lists), the next step, and saves.
    void updateDirectorQueueChapter(const QString &runID, qint64 chapter, bool blocked, bool completed,
                                    const QString &nextSafeAction, std::optional<AIDirectorRuntimeStatus> status);
    // The writer's Stop: a director queue run whose dispatched step is still
    // in flight (its newest checkpoint running) records a `recovery`
    // checkpoint skipped with the stop's hint and ends cancelled, so it is
    // not left "运行中" (a restart included). The whole-chapter pipeline
    // records its own stop.
    void recordDirectorStop();
    // The writer's decision on a chapter candidate (waiting, applied,
    // rejected, failed) as a checkpoint of the run it belongs to, and the
    // chapter moved in that run's queue.
    void recordChapterCommitCheckpoint(const ChapterCommitRecord &commit);
    // A chapter's confirmed Memory Delta: the checkpoint, the chapter
    // completed and the queue moved to the next open planned chapter (or
    // completed).
    void recordMemoryDeltaCheckpoint(qint64 chapter, const QString &artifactID, const QString &workflowRunID,
                                     const QString &taskCenterID, const QString &summary);
    // The run a chapter's feedback belongs to: the one that started the
    // workflow run `workflowRunID`, else the first one still running or
    // waiting for review that covers the chapter; none below chapter 1.
    std::optional<qsizetype> directorFeedbackRunIndex(qint64 chapter, const QString &workflowRunID) const;
    // The failure review of a failed checkpoint, redacted, as a memory hard
    // case ("Director Runtime 失败 · <kind>"); nothing without a vault.
    void fileDirectorFailureReview(const AIDirectorRuntimeRun &run, const AIDirectorRuntimeCheckpoint &checkpoint);
    // redactAIWorkflowSecrets, then the first 12,000 characters.
    QString redactDirectorSecrets(const QString &text) const;

    // Puts away a pending supervisor plan or workflow run that belongs to
    // another editor context than the file now open (`url`, empty for none).
    void collapseStaleAIPlan(const QString &url);

    // --- Model runtime: budgets and the scheduler (AIModelRuntimeScheduler.cpp)
    //
    // Every AI feature sends its model requests in one order: admit, get the
    // key, prepare (which records the request and hands back the client),
    // open its task and register its run, call the model, then finish or
    // fail the request by the id that preparation gave it (AIModelRun does
    // all of this). Every change of the state is saved at once.

    // The writer's output-token setting, evaluated now.
    int effectiveMaxOutputTokens() const;
    AIModelRuntimePolicy aiModelRuntimePolicy(AIModelRuntimePurpose purpose) const;

    // False when the request must not be sent: the refusal is recorded and
    // `aiStatus` and `statusText` say why.
    bool admitAIModelRequest(AIModelRuntimePurpose purpose, const QString &title);
    // Records the admitted request, makes it the active one and returns its
    // client; its id is then in lastAdmittedAIModelRuntimeRequestID. Checks
    // the lanes once more (a request admitted meanwhile may have taken the
    // slot) and, when they are taken, records and reports the refusal as
    // admission does and returns none. (Callers include ai/gateway/ModelClient.h.)
    // The request reports into the current run (`linkToWorkflowRun`), else
    // into the active one, unless it stays off the runs (`offWorkflowRuns`).
    std::optional<OpenAIResponsesClient> prepareAIModelRequest(const QString &apiKey, AIModelRuntimePurpose purpose,
                                                               const QString &title, bool linkToWorkflowRun,
                                                               bool offWorkflowRuns = false);
    // Ends the request `id` (trimmed) with `status`; `message` becomes its
    // reason unless blank. Only that request's records change.
    void finishAIModelRequest(const QString &id, AIModelRuntimeRequestStatus status, const QString &message);
    void finishActiveAIModelRequest(AIModelRuntimeRequestStatus status, const QString &message);
    // Ends the request `id` as failed with `errorText` (as it may be stored),
    // or as cancelled when `cancelled` (the run's token says so). A rate
    // limit, quota or time-out in the text cools both lanes down for 35 s,
    // or for as long as the provider asked (`retryAfterSeconds`, at most an
    // hour) when that is longer.
    void failAIModelRequest(const QString &id, const QString &errorText, bool cancelled,
                            std::optional<double> retryAfterSeconds = std::nullopt);
    void failActiveAIModelRequest(const QString &errorText, bool cancelled,
                                  std::optional<double> retryAfterSeconds = std::nullopt);
    void recordAIModelRequestHeartbeat(const QString &id, const QString &note);
    void heartbeatActiveAIModelRequest(const QString &note);
    // Ties the request to its task-center task (and that task to the
    // request's workflow run) and notes it in the task.
    void markAIModelRequestAdmitted(const QString &requestID, const QString &taskCenterID, const QString &note);
    void attachTaskToActiveAIModelRequest(const QString &taskCenterID, const QString &note);
    int admittedAIModelRequestCount(AIModelRuntimeLane lane) const;
    // The request `id` is still admitted (not ended by its run, Stop or the watchdog).
    bool isAIModelRequestAdmitted(const QString &id) const;
    // One task-center checkpoint for the record's status (nothing without a task).
    void logAIModelRequestCheckpoint(const AIModelRuntimeRequestRecord &record);

    // --- Model runtime: watchdog, store and restart (AIModelRuntimeStore.cpp)

    // Marks stalled and timed-out requests, releases the foreground channel
    // when the foreground run's request timed out, expires old refusals and
    // clears ended cooldowns. Writes nothing; returns whether any record,
    // cooldown or the foreground changed (the audit stamps aside).
    bool auditAIModelRuntime(const QDateTime &now);
    // Audits, trims and writes ai_runtime.json; a failed write keeps the state
    // in memory and is retried by the next save or the watchdog's next round.
    void saveAIModelRuntime();
    // Reads ai_runtime.json unless unchanged since the last load or save,
    // cancels what an earlier process left unfinished, saves, and lets the
    // task center release the tasks whose requests did not survive.
    void loadAIModelRuntime();
    void recoverAIModelRuntimeAfterRestart(const QDateTime &now);
    void cancelAIModelTasksAfterRestart(const QList<AIModelRuntimeRequestRecord> &records);
    void upsertRecentAIModelRequest(const AIModelRuntimeRequestRecord &record);
    QString aiModelRuntimeFileSignature() const;
    // While requests are admitted or a save is pending, the watchdog audits
    // (and saves what changed) every `runtimeWatchdogInterval`.
    bool isRuntimeWatchdogRunning() const;
    void runRuntimeWatchdogRound();

    // --- Model runtime: what the interface shows (AIModelRuntimeStatus.cpp)

    // The active request's record (else the first admitted one); null when none.
    const AIModelRuntimeRequestRecord *activeAIModelRuntimeRecord() const;
    // The active record, else the newest recent one; null when none.
    const AIModelRuntimeRequestRecord *latestAIModelRuntimeRecord() const;
    bool isAIRequestRunning() const;
    bool isAIRuntimeBusy() const;
    // title · lane · health of the active request, else the first waiting
    // refusal, else the foreground operation, else "就绪".
    QString aiRuntimeStatusLine() const;
    QString aiRuntimeStatusSymbolName() const;
    // Empty when a request of `purpose` could start at `now`; else why not.
    QString aiRequestBlockReason(AIModelRuntimePurpose purpose, const QDateTime &now) const;
    // When the cooldown that blocks `purpose` at `now` ends (the block reason
    // says "冷却中"); none without one. Views wait for it: its end announces nothing.
    std::optional<QDateTime> aiRequestCooldownEnd(AIModelRuntimePurpose purpose, const QDateTime &now) const;
    QString latestAIModelRequestSummary() const;
    bool hasLinkedTaskForLatestAIModelRequest() const;
    void openLatestAIModelRequestTask();
    bool canSendAIChat() const;
    QString aiChatSendHint() const;

    // --- Runtime lines of a workflow run (AIWorkflowRuntimeLines.cpp)

    // The "模型运行预算" event on the current run (not idle, with an instruction).
    void recordAIModelRuntimeBudget(const AIModelRuntimePolicy &policy);
    // The request's line on the run it names; an outcome for an ended request.
    void recordAIModelRequestOnWorkflowRun(const AIModelRuntimeRequestRecord &record);

    // --- Running AI tasks and Stop (AITaskControl.cpp)
    //
    // A run is known by its CancellationToken: Stop and a replacing run cancel
    // it, and a run compares it with the registry before it touches the
    // foreground fields, so a run that was replaced never clears its successor.

    bool hasCancellableAIRequest() const;
    // Makes `run` the foreground run (a previous one is only asked to cancel)
    // and ties it to its request `requestID` (else the active request).
    void registerActiveAITask(const CancellationToken &run, const QString &operationName,
                              const std::optional<QString> &taskCenterID, const QString &requestID = {});
    // Makes `run` the foreground run of work that holds no model request (a
    // Brave search): the run before is asked to cancel, no request is touched.
    void registerActiveTaskWithoutRequest(const CancellationToken &run, const QString &operationName,
                                          const QString &taskCenterID);
    // Stop: the foreground run, else the background run holding the active request.
    void cancelActiveAIRequest(bool userInitiated);
    // Before another vault opens: the foreground run is stopped and its own
    // request and task are closed while the stores of its vault are the
    // ones in memory (the run's late ending then writes nothing).
    void stopForegroundAIRunBeforeVaultSwitch();
    void registerBackgroundAIRuntimeTask(const CancellationToken &run, const QString &requestID,
                                         const QString &taskCenterID);
    void unregisterBackgroundAIRuntimeTask(const QString &requestID, const QString &taskCenterID);
    bool cancelBackgroundAIRuntimeTask(const QString &requestID, const QString &taskCenterID, const QString &message);
    bool holdsForeground(const CancellationToken &run) const;
    // Clears the foreground fields and `isGenerating` when they belong to
    // `run`; returns whether they did.
    bool releaseForeground(const CancellationToken &run);

private:
    // What stands in the way of a request of one purpose now, as admission
    // and the block reason test it, in their order.
    struct LaneCheck {
        AIModelRuntimeLane lane = AIModelRuntimeLane::chat;
        double cooldownUntil = 0; // the later of the global and the lane cooldown
        bool coolingDown = false;
        qint64 cooldownSecondsLeft = 0; // rounded up, at least 1 while cooling down
        bool laneFull = false;
        bool foregroundOccupied = false; // only for a foreground purpose
        bool foregroundGenerating = false;
    };
    LaneCheck laneCheck(AIModelRuntimePurpose purpose, double nowEpoch) const;
    struct Refusal {
        AIModelRuntimeRequestStatus status = AIModelRuntimeRequestStatus::rejected;
        QString reason;
        double cooldownUntil = 0;
    };
    // Why a request of `purpose` cannot start at `nowEpoch`; none when it can.
    // `withGenerating` adds the running-generation rule (admission only: a
    // feature may already show itself generating when it prepares).
    std::optional<Refusal> admissionRefusal(AIModelRuntimePurpose purpose, double nowEpoch, bool withGenerating) const;
    void refuseAIModelRequest(AIModelRuntimePurpose purpose, const QString &title, const Refusal &refusal,
                              const QDateTime &now);
    void recordRefusedAIModelRequest(AIModelRuntimeRequestRecord record);
    void recordAdmittedAIModelRequest(AIModelRuntimeRequestRecord record);
    void updateRuntimeWatchdog();
    // The foreground release after a hard time-out.
    void releaseForegroundAfterTimeout(const QList<AIModelRuntimeRequestRecord> &timedOut);
    // What the status lines and the review panel show after the release.
    void reportForegroundTimeout();

    // The side files' helpers (AIWorkflowSidecarFiles.cpp).
    QString aiWorkflowSidecarText(const QString &path) const;
    // .norvelle/ai_workflows as a real folder inside the vault (made when
    // `create`); none without a vault, when it is missing or when it is
    // unusable (then `failureText` says why).
    std::optional<QString> aiWorkflowSidecarRoot(bool create, QString &failureText) const;
    QString ensureAIWorkflowSidecarFolder(const QString &folder);
    // The run's folder in that root, or its `kind` folder (subtasks,
    // artifacts) when `kind` is given, each level a real folder (made when
    // `create`); none, with no failure text, without a vault, without a
    // folder name for the id or when a level is missing and not made.
    std::optional<QString> aiWorkflowRunSidecarFolder(const QString &runID, const QString &kind, bool create,
                                                      QString &failureText);
    void forgetAIWorkflowSidecarFiles(const QString &pathOrFolder);
    template <typename T>
    QString writeAIWorkflowSidecarFile(const QString &path, const T &record);
    template <typename T, typename IdOf>
    QString writeAIWorkflowSidecarFolder(const QString &runID, const QString &kind, const QList<T> &records,
                                         IdOf idOf);
    // The survey of one subtasks or artifacts folder (`folderStamp` its
    // lstat): its damaged files are added to `damaged`.
    QString surveyCorruptAIWorkflowSidecarFolder(const QString &folder, const AIWorkflowSidecarStamp &folderStamp,
                                                 bool isSubtask,
                                                 QList<AIWorkflowSidecarRecoveryPlan::DamagedFile> &damaged);
    QString quarantineCorruptAIWorkflowSidecar(const QString &file, const QString &folder, const QString &reason);
    QString pruneAIWorkflowCorruptFolder(const QString &runFolder);
    // Encodes the saved run's side files and picks those that changed, to be
    // staged in its folders as they already stand (nothing visible is made).
    void stageAIWorkflowRunSidecars(const AIWorkflowRun &run, AIWorkflowSidecarStaging &staging);

    // The outcome of the store save handed over as `save`, on the main
    // thread (AIWorkflowRunStore.cpp): the write's failure, or none with the
    // kept-copy note and the load signature measured after the write;
    // `savedRun` is the run that save was made for, `stored` the runs it wrote.
    void finishAIWorkflowRunSave(quint64 save, const std::optional<QString> &failure, const QString &keptCopyNote,
                                 const QString &signature, const AIWorkflowRun &savedRun,
                                 const QList<AIWorkflowRun> &stored, AIWorkflowSidecarStaging &staging);

    // Files a failed run as a hard case of the story memory.
    void queueAIWorkflowFailureReview(const AIWorkflowRun &run, const QString &sourceKey, const QString &title,
                                      const QString &detail);
    std::optional<AIWorkflowRun> targetAIWorkflowRun(const QString &workflowRunID) const;
    // The assistant's plan shows the execution of the current run's action.
    void mirrorExecutionIntoPlan(const AIWorkflowActionExecution &execution, bool wasCurrent);
    // The workflow subtask "director-<run>-<slug>" of a director step.
    void mirrorDirectorSubtask(const QString &runID, const AIDirectorRuntimeCheckpoint &checkpoint);
    // A step that ended without a checkpoint of its own (a later stage began,
    // or its run ended): its subtask, and a closing entry in its task's
    // checkpoints, so the task no longer shows it running or pending.
    void mirrorEndedDirectorStep(const QString &runID, const AIDirectorRuntimeCheckpoint &checkpoint);
    // At the open: a task whose latest entry of a step is still open while
    // the run has ended that step (written before the end reached it) gets
    // the closing entry. Whether any was added.
    bool closeEndedStepsInTasks();
    // Ends the open steps of the run at `index` (settleOpenDirectorSteps) and
    // mirrors them; the caller saves. Whether any step closed.
    bool settleDirectorRunAt(qsizetype index);

public:
    NV_PUBLISHED(bool, isGenerating);
    NV_PUBLISHED(AIInteractionKernelState, aiInteractionKernel);
    NV_PUBLISHED(AIWorkflowRun, aiWorkflowRun);
    NV_PUBLISHED(AIWorkflowRunStore, aiWorkflowRuns);
    NV_PUBLISHED(QString, aiWorkflowStatus, QStringLiteral("未加载 AI Workflow"));
    NV_PUBLISHED(AIDirectorRuntimeStore, aiDirectorRuntime);
    NV_PUBLISHED(QString, aiDirectorRuntimeStatus, QStringLiteral("未加载 Director Runtime"));
    NV_PUBLISHED(AIModelRuntimeState, aiModelRuntimeState);
    NV_PUBLISHED(QString, aiModelRuntimeStatus, QStringLiteral("未加载 AI Runtime"));

    // Plain working state: caches, signatures, counters and task handles.
    QString aiWorkflowRunsLoadSignature{};
    // The stored runs' bytes by run id (formattedAIWorkflowRunStore).
    QHash<QString, AIWorkflowRunEncoding> aiWorkflowRunEncodings{};
    QString aiWorkflowArtifactReverseIndexLoadSignature{};
    std::optional<AIWorkflowArtifactReverseIndexStore> aiWorkflowArtifactReverseIndexCache{};
    // Each run's index entries, and the runs the index was last made of, in order.
    QHash<QString, AIWorkflowRunIndexEntries> aiWorkflowRunIndexEntries{};
    QStringList aiWorkflowIndexedRunIDs{};
    // Side files as last decoded or written here, by absolute path.
    QHash<QString, AIWorkflowSidecarStamp> knownAIWorkflowSidecarFiles{};
    // Side-file folders whose ".json" files all decoded, as they stood then.
    QHash<QString, AIWorkflowSidecarFolderScan> knownAIWorkflowSidecarFolders{};
    // The saved run's side files prepared during a save, while its side steps run.
    AIWorkflowSidecarStaging *aiWorkflowSidecarStaging = nullptr;
    QString aiInteractionKernelLoadSignature{};
    QString aiDirectorRuntimeLoadSignature{};
    QString aiModelRuntimeLoadSignature{};
    QString lastAdmittedAIModelRuntimeRequestID{};
    // The error of the last failed save of ai_runtime.json; empty once a save succeeds.
    QString pendingAIModelRuntimeSaveError{};
    std::chrono::milliseconds runtimeWatchdogInterval{5000};
    // The foreground channel: the run, its name, its task and its request.
    std::optional<CancellationToken> activeAIGenerationTask{};
    QString activeAIOperationName{};
    std::optional<QString> activeAITaskCenterID{};
    QString activeAIModelRequestID{};
    QMap<QString, CancellationToken> backgroundAIModelRuntimeTasksByRequestID{};
    QMap<QString, QString> backgroundAIModelRuntimeTaskCenterIDsByRequestID{};
    QMap<QString, QString> backgroundAIModelRuntimeRequestIDsByTaskCenterID{};

private:
    QTimer *m_runtimeWatchdog = nullptr;
    // The line of the last load or save, also appended to the agent log.
    void publishDirectorRuntimeStatus(const QString &line);

    // The open save batch's depth and the newest state of each run saved
    // meanwhile, in the order first saved.
    int m_workflowRunSaveBatchDepth = 0;
    QList<AIWorkflowRun> m_batchedWorkflowRuns;
    SaveSequence m_workflowRunSaves;
    SaveSequence m_runtimeSaves;
    SaveSequence m_interactionKernelSaves;
    // The runs whose store saves were handed over and whose side files wait
    // for the store to stand (newest state of each, in the order first
    // saved), and the store file they belong to.
    QList<AIWorkflowRun> m_workflowRunsAwaitingSidecars;
    QString m_workflowRunsAwaitingSidecarsStore;
};
