// The workflow run store (.norvelle/ai_workflows.json): saving a changed run,
// loading the store with the current run and plan, finding a run.

#include <algorithm>

#include <QFileInfo>

#include "ai/AIRunsTopic.h"
#include "ai/AIWorkflowManifest.h"
#include "ai/ChatTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kMaxStoredRuns = 120;

AIWorkflowRun newEmptyRun()
{
    return AIWorkflowRun{};
}

// The plan the assistant shows for a run: its last action, or the empty plan.
AISupervisorActionPlan planOfRun(const AIWorkflowRun &run)
{
    if (run.actions.isEmpty())
        return AISupervisorActionPlan::empty();
    const AIWorkflowActionRecord &action = run.actions.constLast();
    AISupervisorActionPlan plan;
    plan.title = action.title;
    plan.summary = action.summary;
    plan.mode = action.mode;
    plan.scope = action.scope;
    plan.actionName = action.actionName;
    plan.source = run.routerSource;
    plan.status = action.status;
    plan.expectedOutputs = action.expectedOutputs;
    plan.contractChecks = action.contractChecks;
    plan.actionContract = action.actionContract;
    plan.actionExecution = action.actionExecution;
    plan.createdAt = action.updatedAt;
    return plan;
}

} // namespace

void AIRunsTopic::saveAIWorkflowRuns(const AIWorkflowRun &changed)
{
    AIWorkflowRun run = compactedAIWorkflowRun(changed);
    run.manifest = derivedAIWorkflowManifest(run);
    aiWorkflowRun = run;

    aiWorkflowRuns.modify([&run](AIWorkflowRunStore &store) {
        store.schemaVersion = std::max(store.schemaVersion, 2);
        const auto same = std::find_if(store.runs.begin(), store.runs.end(),
                                       [&run](const AIWorkflowRun &stored) { return stored.id == run.id; });
        if (same != store.runs.end())
            *same = run;
        else
            store.runs.prepend(run);
        // Fixed-width stamps: the text order is the time order.
        std::stable_sort(store.runs.begin(), store.runs.end(),
                         [](const AIWorkflowRun &a, const AIWorkflowRun &b) { return a.updatedAt > b.updatedAt; });
        if (store.runs.size() > kMaxStoredRuns)
            store.runs.resize(kMaxStoredRuns);
    });

    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured()) {
        aiWorkflowStatus = QStringLiteral("AI Workflow 已保留在当前会话，尚未绑定 Vault");
        return;
    }
    const QString path = ProjectVaultPaths(vault.projectRoot()).aiWorkflowsFile();
    auto written = writeJSONFile(aiWorkflowRuns(), path);
    if (!written) {
        aiWorkflowStatus = QStringLiteral("AI Workflow 保存失败：") + written.error().message;
        return;
    }
    aiWorkflowRunsLoadSignature = Hashing::fileSetFingerprint({path});
    // The per-run sidecar files and the artifact reverse index come with the
    // workflow sidecars; nothing to maintain until then.
    aiWorkflowStatus = QStringLiteral("已保存 AI Workflow：") + rawValue(run.status) + keptCopyNote(*written);
}

void AIRunsTopic::loadAIWorkflowRuns()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).aiWorkflowsFile();
    const QString signature = Hashing::fileSetFingerprint({path});
    if (signature == aiWorkflowRunsLoadSignature)
        return;
    const StoreRead<AIWorkflowRunStore> read = readJsonStore<AIWorkflowRunStore>(path);
    if (read.missing()) {
        aiWorkflowRuns = AIWorkflowRunStore{};
        aiWorkflowStatus = QStringLiteral("暂无 AI Workflow 记录");
        aiWorkflowRunsLoadSignature = signature;
        return;
    }
    if (read.unreadable()) {
        aiWorkflowRuns = AIWorkflowRunStore{};
        aiWorkflowRun = newEmptyRun();
        model().chat().aiSupervisorPlan = AISupervisorActionPlan::empty();
        aiWorkflowStatus = QStringLiteral("AI Workflow 读取失败：") + read.error.message;
        aiWorkflowRunsLoadSignature = signature;
        return;
    }
    aiWorkflowRuns = read.value;
    const AIWorkflowRun current = read.value.runs.isEmpty() ? newEmptyRun() : read.value.runs.constFirst();
    aiWorkflowRun = current;
    model().chat().aiSupervisorPlan = planOfRun(current);
    const qsizetype count = read.value.runs.size();
    aiWorkflowStatus =
        count > 0 ? QStringLiteral("已加载 %1 条 AI Workflow").arg(count) : QStringLiteral("暂无 AI Workflow 记录");
    aiWorkflowRunsLoadSignature = signature;
}

std::optional<AIWorkflowRun> AIRunsTopic::findAIWorkflowRun(const QString &id) const
{
    const QString trimmed = TextUnits::trimmed(id);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (aiWorkflowRun().id == trimmed)
        return aiWorkflowRun();
    for (const AIWorkflowRun &run : aiWorkflowRuns().runs) {
        if (run.id == trimmed)
            return run;
    }
    return std::nullopt;
}
