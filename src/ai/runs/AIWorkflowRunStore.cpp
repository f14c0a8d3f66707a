// The workflow run store (.norvelle/ai_workflows.json): saving a changed run,
// loading the store with the current run and plan, finding a run. The side
// files of the runs follow every save and load (AIWorkflowSidecarFiles.cpp).

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

#include <QFile>
#include <QFileInfo>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowManifest.h"
#include "ai/runs/AIWorkflowSidecarStaging.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Hashing.h"
#include "app/JsonNestedFormat.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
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

// The run encodings the writer made the store's bytes of, for the next save.
struct MadeEncodings {
    QHash<QString, AIWorkflowRunEncoding> made;
    bool formatted = false;
};

// A descriptor of the file a save replaces, kept open until the save's
// outcome; closed where it goes when nobody took it.
class HeldDescriptor
{
public:
    ~HeldDescriptor() { release(); }
    void hold(int descriptor) { m_descriptor.store(descriptor); }
    int take() { return m_descriptor.exchange(-1); }
    void release()
    {
        if (const int descriptor = take(); descriptor >= 0)
            ::close(descriptor);
    }

private:
    std::atomic<int> m_descriptor{-1};
};

// The bytes of `store` as json::format writes them, each run encoded again
// only when it differs from the copy its bytes in `cached` were made of;
// `made` receives the encodings of the runs now stored. Any thread: the
// store and the cache are the caller's own copies.
Result<QByteArray> formatRunStore(const AIWorkflowRunStore &store,
                                  const QHash<QString, AIWorkflowRunEncoding> &cached,
                                  QHash<QString, AIWorkflowRunEncoding> &made)
{
    made.clear();
    if (store.runs.isEmpty()) {
        auto encoded = json::toJsonValue(store);
        if (!encoded)
            return failure(encoded.error());
        return json::format(*encoded);
    }
    made.reserve(store.runs.size());
    QList<QByteArray> parts;
    parts.reserve(store.runs.size());
    qsizetype total = 0;
    for (const AIWorkflowRun &run : store.runs) {
        const auto known = cached.constFind(run.id);
        QByteArray bytes;
        if (known != cached.constEnd() && known->run == run) {
            bytes = known->bytes;
        } else {
            auto encoded = nestedRunBytes(run);
            if (!encoded)
                return failure(encoded.error());
            bytes = std::move(encoded).value();
        }
        total += bytes.size() + 10;
        made.insert(run.id, AIWorkflowRunEncoding{run, bytes});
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
    return formatted;
}

} // namespace

Result<QByteArray> AIRunsTopic::formattedAIWorkflowRunStore()
{
    QHash<QString, AIWorkflowRunEncoding> made;
    Result<QByteArray> formatted = formatRunStore(aiWorkflowRuns(), aiWorkflowRunEncodings, made);
    if (formatted)
        aiWorkflowRunEncodings = std::move(made);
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

    if (m_workflowRunSaveBatchDepth > 0) {
        const auto kept = std::find_if(m_batchedWorkflowRuns.begin(), m_batchedWorkflowRuns.end(),
                                       [&run](const AIWorkflowRun &batched) { return batched.id == run.id; });
        if (kept != m_batchedWorkflowRuns.end())
            *kept = run;
        else
            m_batchedWorkflowRuns.append(run);
        return;
    }
    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured()) {
        aiWorkflowStatus = QStringLiteral("AI Workflow 已保留在当前会话，尚未绑定 Vault");
        return;
    }
    const QString path = ProjectVaultPaths(vault.projectRoot()).aiWorkflowsFile();
    // The run's side files are written once the store stands; a run saved
    // again meanwhile waits with its newest state.
    if (m_workflowRunsAwaitingSidecarsStore != path) {
        m_workflowRunsAwaitingSidecars.clear();
        m_workflowRunsAwaitingSidecarsStore = path;
    }
    const auto waiting = std::find_if(m_workflowRunsAwaitingSidecars.begin(), m_workflowRunsAwaitingSidecars.end(),
                                      [&run](const AIWorkflowRun &awaiting) { return awaiting.id == run.id; });
    if (waiting != m_workflowRunsAwaitingSidecars.end())
        *waiting = run;
    else
        m_workflowRunsAwaitingSidecars.append(run);

    // The synced replace of the store waits mostly on the disk: the
    // background writer does it, after it has written and synced the saved
    // run's changed side files under hidden names, and the outcome comes back
    // to finishAIWorkflowRunSave. Nothing visible changes until the store
    // stands: a failed write runs no side step and leaves no staged file.
    auto staging = std::make_shared<AIWorkflowSidecarStaging>();
    stageAIWorkflowRunSidecars(run, *staging);
    // The file being replaced stays open until the save has its answer: the
    // file system frees its blocks when the last descriptor goes, which for
    // a store of megabytes takes as long as the rest of the save, and is
    // done on the pool, after it.
    auto previous = std::make_shared<HeldDescriptor>();
    auto encodings = std::make_shared<MadeEncodings>();
    const quint64 save = m_workflowRunSaves.handOver();
    BackgroundWriter::replaceStoreSigned(
        path,
        [store = aiWorkflowRuns(), cached = aiWorkflowRunEncodings, encodings, path, staging,
         previous]() mutable -> BackgroundWriter::Outcome {
            // The store is formatted here, from the cached bytes of the runs that did not change.
            Result<QByteArray> bytes = formatRunStore(store, cached, encodings->made);
            if (!bytes)
                return failure(bytes.error());
            encodings->formatted = true;
            staging->stageChanged();
            previous->hold(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            BackgroundWriter::Outcome written = writeFormattedJson(*bytes, path);
            if (!written)
                previous->release();
            // What is left of both belongs to the outcome from here on.
            staging.reset();
            previous.reset();
            encodings.reset();
            return written;
        },
        this,
        [this, path, save, run, stored = aiWorkflowRuns().runs, staging, previous,
         encodings](const BackgroundWriter::Outcome &written, const QString &signature) {
            if (const int descriptor = previous->take(); descriptor >= 0)
                startBackgroundTask([descriptor](const TaskHandle &) { ::close(descriptor); },
                                    TaskPriority::background);
            const VaultTopic &current = model().vault();
            // Every move of the vault root lands the writes first, so a store
            // of another path is another vault's; reopening this one keeps it.
            if (!current.hasProjectRootConfigured() || path != ProjectVaultPaths(current.projectRoot()).aiWorkflowsFile())
                return; // another vault's store: its staged files go with the staging
            // The newest save's encodings serve the next one.
            if (encodings->formatted && m_workflowRunSaves.isNewest(save))
                aiWorkflowRunEncodings = std::move(encodings->made);
            std::optional<QString> failure;
            if (!written)
                failure = written.error().message;
            finishAIWorkflowRunSave(save, failure, written ? keptCopyNote(*written) : QString(), signature, run,
                                    stored, *staging);
        });
}

void AIRunsTopic::finishAIWorkflowRunSave(quint64 save, const std::optional<QString> &failure,
                                          const QString &keptCopyNote, const QString &signature,
                                          const AIWorkflowRun &savedRun, const QList<AIWorkflowRun> &stored,
                                          AIWorkflowSidecarStaging &staging)
{
    if (!m_workflowRunSaves.isNewest(save)) {
        // A newer save was handed over: its outcome follows, runs the side
        // steps and says how it went; a damaged file set aside is told now.
        if (!failure && !keptCopyNote.isEmpty())
            aiWorkflowStatus = aiWorkflowStatus() + keptCopyNote;
        return;
    }
    if (failure) {
        // The runs keep waiting for the next save that stands.
        aiWorkflowStatus = QStringLiteral("AI Workflow 保存失败：") + *failure;
        return;
    }
    aiWorkflowRunsLoadSignature = signature;
    const QList<AIWorkflowRun> awaiting = std::exchange(m_workflowRunsAwaitingSidecars, {});
    // The side files follow the store; every step runs, the first failure is shown.
    aiWorkflowSidecarStaging = &staging;
    QStringList failures{applyAIWorkflowSidecarRecovery(surveyCorruptAIWorkflowSidecars(stored))};
    for (const AIWorkflowRun &run : awaiting)
        failures << writeAIWorkflowSubtaskSidecars(run) << writeAIWorkflowArtifactSidecars(run);
    failures << pruneOrphanAIWorkflowRunFolders(stored) << rebuildAIWorkflowArtifactReverseIndex(stored);
    aiWorkflowSidecarStaging = nullptr;
    const auto failed =
        std::find_if(failures.cbegin(), failures.cend(), [](const QString &text) { return !text.isEmpty(); });
    aiWorkflowStatus = (failed != failures.cend() ? QStringLiteral("AI Workflow 已保存，附属记录维护失败：") + *failed
                                                  : QStringLiteral("已保存 AI Workflow：") + rawValue(savedRun.status)) +
                       keptCopyNote;
}

AIRunsTopic::SaveBatch::SaveBatch(AIRunsTopic &runs)
    : m_runs(runs)
{
    ++m_runs.m_workflowRunSaveBatchDepth;
}

AIRunsTopic::SaveBatch::~SaveBatch()
{
    if (--m_runs.m_workflowRunSaveBatchDepth > 0)
        return;
    const QList<AIWorkflowRun> kept = std::exchange(m_runs.m_batchedWorkflowRuns, {});
    for (const AIWorkflowRun &run : kept) {
        // The record as it stands now: a change made since, or a store
        // loaded in its place (another vault), is not overwritten by the
        // copy the batch kept.
        if (const std::optional<AIWorkflowRun> current = m_runs.findAIWorkflowRun(run.id))
            m_runs.saveAIWorkflowRuns(*current);
    }
}

void AIRunsTopic::loadAIWorkflowRuns()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).aiWorkflowsFile();
    // A save still on its way lands first, and its outcome (the load
    // signature and the side files among it) is delivered: the load never
    // reads back this process's own write as if another had changed the file.
    BackgroundWriter::flush(path);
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
