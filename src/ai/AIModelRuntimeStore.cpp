// Reading the model runtime state of a vault (.norvelle/ai_runtime.json).
//
// Until the runtime scheduler is built this is the least the task center's
// restart recovery needs: the file is read, the requests the earlier process
// held as running are no longer counted as running here (nothing of that
// process runs in this one), and the task center then releases the tasks
// whose requests did not survive. Nothing is written back.

#include <algorithm>

#include "ai/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

void AIRunsTopic::loadAIModelRuntime()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).aiRuntimeFile();
    const QString signature = Hashing::fileSetFingerprint({path});
    if (signature == aiModelRuntimeLoadSignature) {
        model().taskCenter().reconcileRunningTasks(false);
        return;
    }
    StoreRead<AIModelRuntimeState> read = readJsonStore<AIModelRuntimeState>(path);
    if (read.missing()) {
        aiModelRuntimeState = AIModelRuntimeState{};
        aiModelRuntimeStatus = QStringLiteral("暂无 AI Runtime 记录");
        aiModelRuntimeLoadSignature = signature;
        model().taskCenter().reconcileRunningTasks(false);
        return;
    }
    if (read.unreadable()) {
        aiModelRuntimeState = AIModelRuntimeState{};
        aiModelRuntimeStatus = QStringLiteral("AI Runtime 读取失败：") + read.error.message;
        aiModelRuntimeLoadSignature = signature;
        return;
    }
    AIModelRuntimeState state = std::move(read.value);
    state.schemaVersion = std::max(state.schemaVersion, 3);
    state.activeRequestID.clear();
    state.activeTitle.clear();
    state.activePurpose.reset();
    state.activeRequests.clear();
    const qsizetype recent = state.recent.size();
    aiModelRuntimeState = state;
    aiModelRuntimeStatus =
        recent > 0 ? QStringLiteral("已加载 %1 条 AI Runtime").arg(recent) : QStringLiteral("暂无 AI Runtime 记录");
    aiModelRuntimeLoadSignature = signature;
    model().taskCenter().reconcileRunningTasks(false);
}
