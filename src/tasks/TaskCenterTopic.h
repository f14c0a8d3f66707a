#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QMap>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/Published.h"
#include "app/SaveSequence.h"
#include "tasks/SmokeTestRecords.h"
#include "tasks/TaskCenterFormat.h"
#include "tasks/TaskRecords.h"

struct SmokeTestServices;
// One smoke run as the task sees it: the result, and why its throw-away vault
// could not be removed (empty when it was).
struct SmokeRunOutcome {
    NORVELLESmokeTestResult result;
    QString cleanupError;
};
enum class AIWorkflowActionOutcomeStatus;
enum class AIWorkflowSubtaskStatus;

// The task center: one record per long operation of the vault, kept in
// .norvelle/task_center.json (newest first, at most 200), mirrored into the
// linked AI workflow run, with failures classified and filed as samples, and
// tasks left behind by an earlier process closed at the next load.
//
// Everything runs on the main thread; every change rewrites the file at once.
// Texts reach the store, its journals and the samples only masked
// (`redactSecrets`); failures are classified on the text as given, first.
class TaskCenterTopic final : public Topic
{
    Q_OBJECT

public:
    explicit TaskCenterTopic(AppModel &model);
    ~TaskCenterTopic() override;
    Q_DISABLE_COPY_MOVE(TaskCenterTopic)

    // --- The store (TaskCenterStore.cpp)

    QString taskCenterFileURL() const;
    // Brings `taskCenter` in line with the file: an unchanged file is not read
    // again; then the restart recovery runs. `reportStatus` writes the status line.
    void loadTaskCenter(bool reportStatus);
    // Keeps the newest 200 tasks and writes the file; while a SaveBatch is
    // open, once, when the outermost batch closes.
    void saveTaskCenter(bool reportStatus);
    // One step that opens a task and writes its first lines saves the store
    // once instead of once per change: the saves asked for meanwhile are
    // made when the outermost batch closes, in the same main-thread step.
    class SaveBatch
    {
    public:
        explicit SaveBatch(TaskCenterTopic &center);
        ~SaveBatch();
        Q_DISABLE_COPY_MOVE(SaveBatch)

    private:
        TaskCenterTopic &m_center;
    };
    // Keeps a selection that names a task, else selects the first task (or none).
    void normalizeTaskSelection();
    // Brings the task center to the front; with `reload`, reloads it 80 ms later.
    void openTaskCenter(bool reload);
    void reloadTaskCenterIfShown(bool reportStatus);
    static std::optional<NORVELLETaskCheckpoint> lastCompletedCheckpoint(const NORVELLETaskRecord &task);
    // The two store paths and the task's related path: the evidence a failure sample names.
    static QStringList taskEvidencePaths(const NORVELLETaskRecord &task);

    // --- Lifecycle (TaskLifecycle.cpp)

    // The payload key holding the id of the app process that began a task.
    static QString processIDPayloadKey();

    QString beginTask(NORVELLETaskKind kind, const QString &title, const QString &relatedPath, const QString &model,
                      const QString &retryAction, const QMap<QString, QString> &payload);
    void appendTaskLog(const QString &taskID, const QString &message, const QString &stage, NORVELLETaskLogLevel level,
                       NORVELLETaskEventPhase phase, const QString &artifactPath);
    void appendTaskCheckpoint(const QString &taskID, const QString &label, const QString &stage,
                              const QString &chapterLabel, const QString &artifactPath,
                              NORVELLETaskCheckpointStatus status, const QString &note);
    // Succeeded, unless the task was cancelled meanwhile (then a journal line only).
    void completeTask(const QString &taskID, const QString &summary);
    // Cancelled; on a task that already finished only a journal line.
    void cancelTask(const QString &taskID, const QString &reason);
    // Failed with a category and hint, mirrored into the workflow run, filed as a sample.
    void failTask(const QString &taskID, const QString &message, const std::optional<QString> &summary);
    void retryLatestFailedTask();

    // --- Retry and task actions (TaskActions.cpp)

    // A retry re-enters the command that began the task. The subsystem that
    // owns the command registers it under the retry action id its tasks
    // carry; the handler prepares its inputs from the task's payload and
    // returns a refusal text when it cannot (nothing is re-entered then).
    using RetryHandler = std::function<std::optional<QString>(const NORVELLETaskRecord &task)>;
    void registerRetryHandler(const QString &retryAction, RetryHandler handler);
    bool hasRetryHandler(const QString &retryAction) const;
    // Re-runs the task by its retry action; the old record stays as it was.
    void retryTask(const NORVELLETaskRecord &task);
    // The selected task, else the first task of the store.
    std::optional<NORVELLETaskRecord> selectedTaskRecord() const;
    // The first task with that id; none without one.
    std::optional<NORVELLETaskRecord> taskRecordWithID(const QString &taskID) const;
    // Opening a task's file: only files inside the vault (or the smoke test
    // folder) open; text files in the editor, documents and images with the
    // desktop's application, anything else is only shown in its folder.
    void openTaskRelatedItem(const NORVELLETaskRecord &task);
    void openTaskArtifact(const QString &path);
    // Removes the succeeded, failed and cancelled tasks.
    void clearFinishedTasks();
    // Empties the whole store after the writer confirmed it; false when refused.
    bool clearAllTasks();
    void markSelectedTaskCancelled();
    // The absolute path of a task file when it may be opened; empty when it is
    // missing or lies outside the vault and the smoke test folder.
    QString resolveTaskFilePath(const QString &path) const;

    using TaskMutation = std::function<void(NORVELLETaskRecord &, const QString &)>;
    // Changes one task (found by id; unknown ids change nothing), stamps it,
    // keeps or moves the selection and saves. `text` is masked before the
    // mutation sees it.
    void updateTask(const QString &taskID, const QString &text, const TaskMutation &mutation);
    // Applies `mutation` (with an empty text) to a task of another vault's
    // stored task center and writes that store; refused when it does not
    // decode whole or holds no such task.
    Status updateStoredTask(const QString &vaultRoot, const QString &taskID, const TaskMutation &mutation);
    void applyTaskFailure(const QString &taskID, const QString &message, const std::optional<QString> &summary,
                          NORVELLETaskFailureCategory category, const QString &hint);
    std::optional<qsizetype> findTaskIndex(const QString &taskID) const;

    static void appendLogEntry(NORVELLETaskRecord &task, const QString &message, const QString &stage,
                               NORVELLETaskLogLevel level, NORVELLETaskEventPhase phase, const QString &artifactPath);
    static void appendCheckpointEntry(NORVELLETaskRecord &task, const QString &label, const QString &stage,
                                      const QString &chapterLabel, const QString &artifactPath,
                                      NORVELLETaskCheckpointStatus status, const QString &note);
    static void completionMutation(NORVELLETaskRecord &task, const QString &summary);
    static void cancellationMutation(NORVELLETaskRecord &task, const QString &reason);
    static void failureMutation(NORVELLETaskRecord &task, const QString &message, const std::optional<QString> &summary,
                                NORVELLETaskFailureCategory category, const QString &hint);

    // Masks the configured keys, bearer credentials and key-shaped tokens,
    // then everything the shared redactor knows.
    QString redactSecrets(const QString &text) const;

    // --- The local smoke test (SmokeTest.cpp)

    // Runs the smoke test as a task of its own: the stages run on a worker
    // thread in a throw-away vault of the private smoke folder; the result,
    // the task's journal and the report are written back on the main thread.
    void runLocalSmokeTest();
    bool isSmokeTestRunning() const { return m_smokeTestsRunning > 0; }
    // Tests hand in their own subsystems and folder.
    void setSmokeTestServices(const SmokeTestServices &services);
    // The open vault's stored report, when it changed since the last look:
    // the smoke test line and result follow it (none stored: "未运行烟测").
    void loadSmokeTestReport();
    QString smokeTestsRoot{};
    QString smokeTestReportLoadSignature{};

    // --- Mirroring into the AI workflow run (TaskWorkflowMirror.cpp)

    // The run new tasks belong to: the current run while it routes or is dispatched.
    QString activeAIWorkflowRunID() const;
    void linkTaskToWorkflowRun(const QString &taskID, const QString &workflowRunID);
    void recordTaskWorkflowEvent(const QString &taskID, AIWorkflowActionOutcomeStatus status, const QString &title,
                                 const QString &detail);
    void updateTaskSubtask(const QString &taskID, AIWorkflowSubtaskStatus status, const QString &summary);

    // --- Failure samples (TaskFailureSamples.cpp)

    bool shouldFileFailureSample(const NORVELLETaskRecord &task) const;
    QString failureReviewDocument(const NORVELLETaskRecord &task) const;
    QString failureExcerpt(const NORVELLETaskRecord &task) const;
    // Files one masked review of a failed AI task into the skill growth queue
    // (once per task).
    void fileFailureSample(const QString &taskID);

    // --- Restart recovery (TaskRecovery.cpp)

    // Releases the tasks shown as running or queued that nothing runs any
    // more: AI tasks whose model request is gone (after a grace period), and
    // tasks an earlier process began. Returns how many it closed.
    int reconcileRunningTasks(bool reportStatus);
    // Closes a task as cancelled with `message`, mirrored into its workflow run
    // (outcome failed "任务已取消", subtask skipped), and says so in the status.
    void releaseAsCancelled(const QString &taskID, const QString &message);

    NV_PUBLISHED(NORVELLETaskCenterStore, taskCenter);
    NV_PUBLISHED(std::optional<QString>, selectedTaskID);
    NV_PUBLISHED(QString, taskCenterStatus, QStringLiteral("未加载任务中心"));
    NV_PUBLISHED(QString, smokeTestStatus, QStringLiteral("未运行烟测"));
    NV_PUBLISHED(std::optional<NORVELLESmokeTestResult>, lastSmokeTestResult);

    // Plain working state: caches, signatures, counters and task handles.
    QString taskCenterLoadSignature{};
    // Why the file on disk could not be read (fully or in part); empty when it
    // could. Cleared when a save replaces that file.
    QString taskCenterReadFailure{};
    // The error of the last failed save; while set, the store in memory holds
    // changes the file lacks, so a load keeps it rather than reading the file.
    QString pendingTaskCenterSaveError{};
    // "；已保留无法读取的原文件：…" after the save that set a damaged file aside, else empty.
    QString taskCenterKeptCopyNote{};
    TaskCenterStoreFormatter taskCenterFormatter{};

private:
    // The task when it is linked to a workflow run; tasks of no run are not mirrored.
    std::optional<NORVELLETaskRecord> linkedTask(const QString &taskID) const;
    void applySelectionRule(const QString &changedTaskID);
    // Opens a resolved task file; false when there is none.
    bool openTaskFile(const QString &path);

    // Applies a finished run to the task that began it, in the vault it began in.
    void finishSmokeTest(const QString &taskID, const QString &vaultRoot, const SmokeRunOutcome &outcome);
    void closeSmokeTaskOfAnotherVault(const QString &taskID, const QString &vaultRoot, const SmokeRunOutcome &outcome,
                                      bool reportWritten);

    void writeTaskCenter(bool reportStatus);

    int m_saveBatchDepth = 0;
    SaveSequence m_taskCenterSaves;
    // A save asked for inside a batch, and whether one of them reports.
    std::optional<bool> m_deferredSaveReports;
    QMap<QString, RetryHandler> m_retryHandlers;
    std::unique_ptr<SmokeTestServices> m_smokeServices;
    int m_smokeTestsRunning = 0;
};
