// The interaction log of a vault (.norvelle/ai_interactions.json): the newest
// 80 things the AI side understood, planned, ran, produced or applied.

#include <algorithm>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kMaxInteractionEvents = 80;

void keepNewestEvents(AIInteractionKernelState &state)
{
    if (state.recentEvents.size() > kMaxInteractionEvents)
        state.recentEvents.remove(0, state.recentEvents.size() - kMaxInteractionEvents);
}

} // namespace

void AIRunsTopic::recordAIInteractionEvent(AIInteractionEventKind kind, const QString &title, const QString &detail,
                                           const QString &source, const QString &workflowRunID,
                                           const QString &taskCenterID, const QString &artifactID)
{
    AIInteractionEvent event;
    event.kind = kind;
    event.title = TextUnits::trimmed(title);
    event.detail = TextUnits::trimmed(detail);
    event.source = TextUnits::trimmed(source);
    event.workflowRunID = TextUnits::trimmed(workflowRunID);
    if (event.workflowRunID.isEmpty())
        event.workflowRunID = model().taskCenter().activeAIWorkflowRunID();
    event.taskCenterID = TextUnits::trimmed(taskCenterID);
    event.artifactID = TextUnits::trimmed(artifactID);
    aiInteractionKernel.modify([&event](AIInteractionKernelState &state) {
        state.schemaVersion = std::max(state.schemaVersion, 1);
        state.recentEvents.append(event);
        keepNewestEvents(state);
    });
    saveAIInteractionKernel();
}

void AIRunsTopic::loadAIInteractionKernel()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).aiInteractionsFile();
    // A save still on its way lands first, with its outcome.
    BackgroundWriter::flush(path);
    const QString signature = Hashing::fileSetFingerprint({path});
    if (signature == aiInteractionKernelLoadSignature)
        return;
    // A missing or damaged log starts empty; a damaged file is set aside by
    // the first save that replaces it.
    StoreRead<AIInteractionKernelState> read = readJsonStore<AIInteractionKernelState>(path);
    AIInteractionKernelState state;
    if (read.loaded()) {
        state = std::move(read.value);
        state.schemaVersion = std::max(state.schemaVersion, 1);
        keepNewestEvents(state);
    }
    aiInteractionKernel = state;
    aiInteractionKernelLoadSignature = signature;
}

void AIRunsTopic::saveAIInteractionKernel()
{
    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured())
        return;
    const QString path = ProjectVaultPaths(vault.projectRoot()).aiInteractionsFile();
    // Encoded and written on the background writer's thread; the load
    // signature is the one measured there right after the newest save.
    const quint64 save = m_interactionKernelSaves.handOver();
    BackgroundWriter::replaceStoreSigned(
        path,
        [path, state = aiInteractionKernel()]() -> BackgroundWriter::Outcome { return writeJSONFile(state, path); },
        this, [this, path, save](const BackgroundWriter::Outcome &written, const QString &signature) {
            // Only the newest save of this vault's log speaks: an older
            // one's failure is overtaken, another vault's is not this one's.
            if (path != ProjectVaultPaths(model().vault().projectRoot()).aiInteractionsFile() ||
                !m_interactionKernelSaves.isNewest(save))
                return;
            if (!written) {
                aiWorkflowStatus = QStringLiteral("AI 交互内核保存失败：") + written.error().message;
                return;
            }
            aiInteractionKernelLoadSignature = signature;
        });
}
