// The local smoke test as a task of the task center.

#include "ai/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "tasks/SmokeTestFolder.h"
#include "tasks/SmokeTestSuite.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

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

NORVELLETaskEventPhase stepPhase(const QString &status)
{
    if (status.contains(QStringLiteral("通过")))
        return NORVELLETaskEventPhase::artifact;
    if (status.contains(QStringLiteral("失败")))
        return NORVELLETaskEventPhase::error;
    return NORVELLETaskEventPhase::execute;
}

} // namespace

void TaskCenterTopic::setSmokeTestServices(const SmokeTestServices &services)
{
    *m_smokeServices = services;
}

void TaskCenterTopic::runLocalSmokeTest()
{
    const QString vaultRoot = model().vault().projectRoot();
    const QString taskID = beginTask(NORVELLETaskKind::smokeTest, QStringLiteral("本地端到端烟测"), QString(),
                                     QStringLiteral("本机烟测"), QStringLiteral("smokeTest"), {});
    appendTaskLog(taskID, QStringLiteral("开始创建临时 vault 并运行本地链路"), QStringLiteral("准备"),
                  NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::plan, QString());
    smokeTestStatus = QStringLiteral("本地烟测运行中…");

    // The stages touch only their own vault and get copies of what they
    // need; the window keeps answering while they run (the PDF export waits
    // for the Typst compiler within its own time limit).
    const QString folder = smokeTestsRoot.isEmpty() ? smokeTestsFolder() : smokeTestsRoot;
    const SmokeTestServices services = *m_smokeServices;
    ++m_smokeTestsRunning;
    startDetachedTask<NORVELLESmokeTestResult>(
        this, [folder, services](const TaskHandle &) { return runSmokeTestSuite(folder, services); },
        [this, taskID, vaultRoot](NORVELLESmokeTestResult result) {
            --m_smokeTestsRunning;
            finishSmokeTest(taskID, vaultRoot, result);
        });
}

void TaskCenterTopic::finishSmokeTest(const QString &taskID, const QString &vaultRoot,
                                      const NORVELLESmokeTestResult &result)
{
    lastSmokeTestResult = result;
    smokeTestStatus = result.summary;
    // The run belongs to the vault it began in: its report goes there, and
    // after a vault switch the task is no longer in the store shown.
    const bool sameVault = model().vault().projectRoot() == vaultRoot;
    const QString reportPath = ProjectVaultPaths(vaultRoot).smokeTestReportFile();
    const auto written = writeJSONFile(result, reportPath);
    if (!sameVault)
        return;

    for (const NORVELLESmokeTestStep &step : result.steps) {
        appendTaskLog(taskID, step.status + QStringLiteral("：") + step.name + QStringLiteral(" · ") + step.detail,
                      step.name, stepLevel(step.status), stepPhase(step.status), QString());
    }
    if (written) {
        appendTaskLog(taskID, QStringLiteral("烟测报告已写入 smoke_test_report.json"), QStringLiteral("产物"),
                      NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::artifact,
                      QStringLiteral(".norvelle/smoke_test_report.json"));
    } else {
        appendTaskLog(taskID, QStringLiteral("烟测报告写入失败：") + written.error().message, QStringLiteral("产物"),
                      NORVELLETaskLogLevel::error, NORVELLETaskEventPhase::error, QString());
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
