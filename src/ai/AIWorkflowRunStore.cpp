// The workflow run store (.norvelle/ai_workflows.json): saving a changed run,
// loading the store with the current run and plan, finding a run. The side
// files of the runs follow every save and load (AIWorkflowSidecarFiles.cpp).

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "ai/AIRunsTopic.h"
#include "ai/AIWorkflowManifest.h"
#include "ai/AIWorkflowRunSaveBatch.h"
#include "ai/AIWorkflowSidecarStaging.h"
#include "ai/ChatTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonNestedFormat.h"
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

// A run as it stands inside ai_workflows.json, as an element of "runs".
Result<QByteArray> nestedRunBytes(const AIWorkflowRun &run)
{
    auto encoded = json::toJsonValue(run);
    if (!encoded)
        return failure(encoded.error());
    return json::formatNestedListElement(*encoded);
}

} // namespace

Result<QByteArray> AIRunsTopic::formattedAIWorkflowRunStore()
{
    const AIWorkflowRunStore &store = aiWorkflowRuns();
    if (store.runs.isEmpty()) {
        auto encoded = json::toJsonValue(store);
        if (!encoded)
            return failure(encoded.error());
        aiWorkflowRunEncodings.clear();
        return json::format(*encoded);
    }
    // Each run is encoded again only when it differs from the copy its
    // cached bytes were made of; runs no longer stored leave the cache.
    QHash<QString, AIWorkflowRunEncoding> encodings;
    encodings.reserve(store.runs.size());
    QList<QByteArray> parts;
    parts.reserve(store.runs.size());
    qsizetype total = 0;
    for (const AIWorkflowRun &run : store.runs) {
        const auto cached = aiWorkflowRunEncodings.constFind(run.id);
        QByteArray bytes;
        if (cached != aiWorkflowRunEncodings.constEnd() && cached->run == run) {
            bytes = cached->bytes;
        } else {
            auto made = nestedRunBytes(run);
            if (!made)
                return failure(made.error());
            bytes = std::move(made).value();
        }
        total += bytes.size() + 10;
        encodings.insert(run.id, AIWorkflowRunEncoding{run, bytes});
        parts.append(std::move(bytes));
    }
    const QByteArray tail = "    ],\n    \"schemaVersion\": " + QByteArray::number(store.schemaVersion) + "\n}\n";
    QByteArray formatted;
    formatted.reserve(total + tail.size() + 20);
    formatted.append("{\n    \"runs\": [\n");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        formatted.append(parts.at(i));
        formatted.append(i + 1 < parts.size() ? ",\n" : "\n");
    }
    formatted.append(tail);
    aiWorkflowRunEncodings = std::move(encodings);
    return formatted;
}

void AIRunsTopic::saveAIWorkflowRuns(const AIWorkflowRun &changed)
{
    AIWorkflowRun run = compactedAIWorkflowRun(changed);
    run.manifest = derivedAIWorkflowManifest(run);
    // A late report on an older stored run is filed in place; only the
    // current run or a new one becomes current.
    const bool alreadyStored = std::any_of(aiWorkflowRuns().runs.cbegin(), aiWorkflowRuns().runs.cend(),
                                           [&run](const AIWorkflowRun &stored) { return stored.id == run.id; });
    if (run.id == aiWorkflowRun().id || !alreadyStored)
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

    if (AIWorkflowRunSaveBatch::keepForBatchEnd(*this, run))
        return;
    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured()) {
        aiWorkflowStatus = QStringLiteral("AI Workflow 已保留在当前会话，尚未绑定 Vault");
        return;
    }
    const QString path = ProjectVaultPaths(vault.projectRoot()).aiWorkflowsFile();
    auto formatted = formattedAIWorkflowRunStore();
    if (!formatted) {
        aiWorkflowStatus = QStringLiteral("AI Workflow 保存失败：") + formatted.error().message;
        return;
    }
    const QList<AIWorkflowRun> stored = aiWorkflowRuns().runs;
    // The synced replace of the store waits mostly on the disk. Another
    // thread does it, after it has written and synced the saved run's changed
    // side files under hidden names; meanwhile the recovery pass looks at the
    // side files. Nothing visible changes until the store stands: a failed
    // write runs no side step and leaves no staged file.
    AIWorkflowSidecarStaging staging;
    stageAIWorkflowRunSidecars(run, staging);
    std::promise<Result<JsonWriteOutcome>> replaced;
    std::future<Result<JsonWriteOutcome>> writing = replaced.get_future();
    auto replaceStore = [bytes = std::move(formatted).value(), path, staging = &staging,
                         replaced = std::move(replaced)]() mutable {
        staging->stageChanged();
        // The file being replaced stays open until the save has its answer:
        // the file system frees its blocks when the last descriptor goes,
        // which for a store of megabytes takes as long as the rest of the
        // save, and is done here, after it.
        const int previous = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        Result<JsonWriteOutcome> written = writeFormattedJson(bytes, path);
        const bool freedLater = written.hasValue() && previous >= 0;
        if (previous >= 0 && !freedLater)
            ::close(previous);
        replaced.set_value(std::move(written));
        if (freedLater)
            ::close(previous);
    };
    const auto task = std::make_shared<decltype(replaceStore)>(std::move(replaceStore));
    try {
        std::thread([task] { (*task)(); }).detach();
    } catch (const std::system_error &) {
        (*task)(); // no thread to be had: the same steps, one after the other
    }
    const AIWorkflowSidecarRecoveryPlan recovery = surveyCorruptAIWorkflowSidecars(stored);
    const Result<JsonWriteOutcome> written = writing.get();
    if (!written) {
        aiWorkflowStatus = QStringLiteral("AI Workflow 保存失败：") + written.error().message;
        return;
    }
    aiWorkflowRunsLoadSignature = Hashing::fileSetFingerprint({path});
    // The side files follow the store; all five steps run, the first failure is shown.
    aiWorkflowSidecarStaging = &staging;
    const QString failures[] = {applyAIWorkflowSidecarRecovery(recovery), writeAIWorkflowSubtaskSidecars(run),
                                writeAIWorkflowArtifactSidecars(run), pruneOrphanAIWorkflowRunFolders(stored),
                                rebuildAIWorkflowArtifactReverseIndex(stored)};
    aiWorkflowSidecarStaging = nullptr;
    const auto failed =
        std::find_if(std::begin(failures), std::end(failures), [](const QString &text) { return !text.isEmpty(); });
    aiWorkflowStatus = (failed != std::end(failures)
                            ? QStringLiteral("AI Workflow 已保存，附属记录维护失败：") + *failed
                            : QStringLiteral("已保存 AI Workflow：") + rawValue(run.status)) +
                       keptCopyNote(*written);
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
    const QString maintenance = maintainAIWorkflowSidecars(read.value.runs, QStringLiteral("load"));
    const qsizetype count = read.value.runs.size();
    if (!maintenance.isEmpty())
        aiWorkflowStatus = QStringLiteral("已加载 %1 条 AI Workflow，附属记录维护失败：").arg(count) + maintenance;
    else if (count > 0)
        aiWorkflowStatus = QStringLiteral("已加载 %1 条 AI Workflow").arg(count);
    else
        aiWorkflowStatus = QStringLiteral("暂无 AI Workflow 记录");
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
