// The local smoke test as a task of the task center.

#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "tasks/SmokeTestFolder.h"
#include "tasks/SmokeTestSuite.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/TaskFailureClassification.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Matches by substring, and the first hit wins: a status holding both "通过" and "失败" counts as
// success. The suite writes exactly "通过" or "失败"; a text that matches none of the words falls
// through to info.
NORVELLETaskLogLevel stepLevel(const QString &status)
{
    if (status.contains(QStringLiteral("通过")))
        return NORVELLETaskLogLevel::success;
    if (status.contains(QStringLiteral("失败")))
        return NORVELLETaskLogLevel::error;
    if (status.contains(QStringLiteral("警告")) || status.contains(QStringLiteral("跳过")))
        return NORVELLETaskLogLevel::warning;
    return NORVELLETaskLogLevel::info;
}

// Tests "通过" and "失败" in the same order as stepLevel, so level and phase of a line agree: success
// goes with artifact, error with error. Warnings and skipped steps have no phase of their own here
// and end up as execute.
NORVELLETaskEventPhase stepPhase(const QString &status)
{
    if (status.contains(QStringLiteral("通过")))
        return NORVELLETaskEventPhase::artifact;
    if (status.contains(QStringLiteral("失败")))
        return NORVELLETaskEventPhase::error;
    return NORVELLETaskEventPhase::execute;
}

} // namespace

// Overwrites the held services in place. A run that has already started works on the copy it took,
// so a change made here counts from the next run on.
void TaskCenterTopic::setSmokeTestServices(const SmokeTestServices &services)
{
    *m_smokeServices = services;
}

void TaskCenterTopic::runLocalSmokeTest()
{
    // Read once at the start and captured by the completion, because another vault may be open
    // when the run ends; finishSmokeTest compares the two roots.
    const QString vaultRoot = model().vault().projectRoot();
    const QString taskID = beginTask(NORVELLETaskKind::smokeTest, QStringLiteral("本地端到端烟测"), QString(),
                                     QStringLiteral("本机烟测"), QStringLiteral("smokeTest"), {});
    appendTaskLog(taskID, QStringLiteral("开始创建临时 vault 并运行本地链路"), QStringLiteral("准备"),
                  NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::plan, QString());
    smokeTestStatus = QStringLiteral("本地烟测运行中…");

    // The stages touch only their own vault and get copies of what they
    // need; the window keeps answering while they run (the PDF export waits
    // for the Typst compiler within its own time limit). The throw-away vault
    // is removed as soon as the run ends, however it ended.
    const QString folder = smokeTestsRoot.isEmpty() ? smokeTestsFolder() : smokeTestsRoot;
    // A local copy lets the worker lambda capture plain values, without `this`, so it reads no
    // member of the topic while it runs.
    const SmokeTestServices services = *m_smokeServices;
    // Raised before the task starts and lowered in its completion, so the two must stay paired. A
    // counter rather than a flag, since it can hold more than one run.
    ++m_smokeTestsRunning;
    startDetachedTask<SmokeRunOutcome>(
        this,
        [folder, services](const TaskHandle &) {
            SmokeRunOutcome outcome;
            outcome.result = runSmokeTestSuite(folder, services);
            // Cleanup comes after the suite has returned, passed or not. Its error is kept apart
            // from the result, so a vault that could not be removed adds a warning to the log but
            // does not turn a passed run into a failed one.
            if (Status removed = removeSmokeVault(folder, outcome.result.temporaryVaultPath); !removed)
                outcome.cleanupError = removed.error().message;
            return outcome;
        },
        [this, taskID, vaultRoot](SmokeRunOutcome outcome) {
            // Lowered before the result is handled, so whatever finishSmokeTest sets off already
            // sees this run as over.
            --m_smokeTestsRunning;
            finishSmokeTest(taskID, vaultRoot, outcome);
        });
}

// Reloads only when the signature changes. It joins the report's path and its fingerprint, so both
// a rewritten report and a switch to another vault lead to a new read.
void TaskCenterTopic::loadSmokeTestReport()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).smokeTestReportFile();
    const QString signature = path + u'|' + Hashing::fileSetFingerprint({path});
    if (signature == smokeTestReportLoadSignature)
        return;
    // Stored before the read, so a missing or unreadable report is not tried again on each call,
    // but only once its signature differs.
    smokeTestReportLoadSignature = signature;
    const StoreRead<NORVELLESmokeTestResult> read = readJsonStore<NORVELLESmokeTestResult>(path);
    if (read.loaded()) {
        lastSmokeTestResult = read.value;
        smokeTestStatus = read.value.summary;
        return;
    }
    // Without a readable report the earlier result is dropped, or the one of a vault opened before
    // would stay on show. A missing file reads as "not run yet", any other failure carries its
    // message.
    lastSmokeTestResult = std::nullopt;
    smokeTestStatus = read.missing() ? QStringLiteral("未运行烟测")
                                     : QStringLiteral("烟测报告读取失败：") + read.error.message;
}

namespace {

// Writes the lines straight into a stored record, with the caller's redaction applied to the text.
// The Story Bible step, for example, becomes "通过：写入 Story Bible · 2 条设定".
void appendStepLines(NORVELLETaskRecord &task, const NORVELLESmokeTestResult &result,
                     const std::function<QString(const QString &)> &redact)
{
    for (const NORVELLESmokeTestStep &step : result.steps) {
        TaskCenterTopic::appendLogEntry(
            task, redact(step.status + QStringLiteral("：") + step.name + QStringLiteral(" · ") + step.detail),
            step.name, stepLevel(step.status), stepPhase(step.status), QString());
    }
}

} // namespace

// Writes the report first, then closes the task either through the open vault's task functions or,
// after a switch of vaults, through the stored record.
void TaskCenterTopic::finishSmokeTest(const QString &taskID, const QString &vaultRoot, const SmokeRunOutcome &outcome)
{
    const NORVELLESmokeTestResult &result = outcome.result;
    // The run belongs to the vault it began in: its report and its task are
    // there, also when another vault is open by now.
    const bool sameVault = model().vault().projectRoot() == vaultRoot;
    const QString reportPath = ProjectVaultPaths(vaultRoot).smokeTestReportFile();
    const auto written = writeJSONFile(result, reportPath);
    // Leaves before any member is touched: lastSmokeTestResult and smokeTestStatus describe the
    // open vault and must not take over the result of another one.
    if (!sameVault) {
        closeSmokeTaskOfAnotherVault(taskID, vaultRoot, outcome, bool(written));
        return;
    }
    lastSmokeTestResult = result;
    smokeTestStatus = result.summary;
    // Built the same way as in loadSmokeTestReport and taken after the write, so the next load
    // finds an equal signature and does not read back what is already in memory. After a failed
    // write the old signature stays.
    if (written)
        smokeTestReportLoadSignature = reportPath + u'|' + Hashing::fileSetFingerprint({reportPath});

    // The step lines go in before the task is completed or failed, so the log shows the stages
    // ahead of the ending.
    for (const NORVELLESmokeTestStep &step : result.steps) {
        appendTaskLog(taskID, step.status + QStringLiteral("：") + step.name + QStringLiteral(" · ") + step.detail,
                      step.name, stepLevel(step.status), stepPhase(step.status), QString());
    }
    if (written) {
        appendTaskLog(taskID, QStringLiteral("烟测报告已写入 smoke_test_report.json"), QStringLiteral("产物"),
                      NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::artifact,
                      QStringLiteral(".norvelle/smoke_test_report.json"));
    } else {
        // A report that could not be written is logged as an error, yet the ending below still
        // follows result.passed alone.
        appendTaskLog(taskID, QStringLiteral("烟测报告写入失败：") + written.error().message, QStringLiteral("产物"),
                      NORVELLETaskLogLevel::error, NORVELLETaskEventPhase::error, QString());
    }
    if (!outcome.cleanupError.isEmpty()) {
        appendTaskLog(taskID, QStringLiteral("临时 vault 清理失败：") + outcome.cleanupError, QStringLiteral("收尾"),
                      NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::error, QString());
    }

    if (result.passed) {
        completeTask(taskID, result.summary);
        recordTaskWorkflowEvent(taskID, AIWorkflowActionOutcomeStatus::producedArtifact, QStringLiteral("任务完成"),
                                result.summary);
        updateTaskSubtask(taskID, AIWorkflowSubtaskStatus::succeeded, result.summary);
        taskCenterStatus = QStringLiteral("任务完成：") + result.summary;
    } else {
        failTask(taskID, result.summary, QStringLiteral("本地端到端烟测失败"));
    }
}

// The first vault's task must not stay "运行中": its stored record gets the
// same lines and ending it would have had with that vault open.
void TaskCenterTopic::closeSmokeTaskOfAnotherVault(const QString &taskID, const QString &vaultRoot,
                                                   const SmokeRunOutcome &outcome, bool reportWritten)
{
    // The steps, report line, cleanup line and ending are added within one updateStoredTask call
    // and in the order finishSmokeTest uses. Keep both in step when a line changes.
    const NORVELLESmokeTestResult &result = outcome.result;
    const auto redact = [this](const QString &text) { return redactSecrets(text); };
    // Worked out from the summary before the record is opened; only the failure branch uses it.
    const TaskFailureClassification classification = classifyTaskFailure(result.summary);
    (void)updateStoredTask(vaultRoot, taskID, [&](NORVELLETaskRecord &task, const QString &) {
        appendStepLines(task, result, redact);
        if (reportWritten)
            appendLogEntry(task, QStringLiteral("烟测报告已写入 smoke_test_report.json"), QStringLiteral("产物"),
                           NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::artifact,
                           QStringLiteral(".norvelle/smoke_test_report.json"));
        if (!outcome.cleanupError.isEmpty())
            appendLogEntry(task, redact(QStringLiteral("临时 vault 清理失败：") + outcome.cleanupError),
                           QStringLiteral("收尾"), NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::error,
                           QString());
        if (result.passed)
            completionMutation(task, redact(result.summary));
        else
            failureMutation(task, redact(result.summary), QStringLiteral("本地端到端烟测失败"),
                            classification.category, classification.hint);
    });
}
