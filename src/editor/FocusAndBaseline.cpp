// Focus mode and the built-in editing performance baseline.

#include <algorithm>

#include <QElapsedTimer>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"

namespace {

// The UTF-16 offset where grapheme number `count` begins (the end when the text is shorter).
qsizetype offsetOfGrapheme(const QString &text, qsizetype count)
{
    // The prefix's size() is in UTF-16 code units, which QString insert and remove expect, while
    // the callers count in graphemes. The two differ as soon as a character takes more than one
    // unit.
    return TextUnits::graphemePrefix(text, count).size();
}

// Runs the operation back to back on the calling thread and times each run on its own. Nothing is
// reset between runs, so an operation that changes captured data hands its result to the next run.
template <typename F>
EditorPerformanceSample measureSample(const QString &name, int runs, F &&operation)
{
    QList<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        operation();
        // Converting to double before dividing keeps the fraction: 250000 ns becomes 0.25 ms, not
        // 0.
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return EditorTopic::performanceSample(name, std::move(times));
}

// The runtime state the scheduler audit is timed against: one admitted
// foreground chat request and one queued background digest, at `instant`.
AIModelRuntimeState baselineRuntimeState(const QDateTime &instant)
{
    // Both forms come from the same instant, so the epoch fields and the display fields of the
    // records agree.
    const double epoch = runtimeEpoch(instant);
    const QString stamp = displayTimestamp(instant);

    AIModelRuntimeRequestRecord active;
    active.id = QStringLiteral("performance-active-runtime");
    active.purpose = AIModelRuntimePurpose::defaultGeneration;
    active.title = QStringLiteral("体验基线 AI 对话");
    active.status = AIModelRuntimeRequestStatus::admitted;
    active.lane = AIModelRuntimeLane::chat;
    active.priority = 35;
    active.isBackground = false;
    active.queuePolicy = AIModelRuntimeQueuePolicy::recordOnly;
    active.healthStatus = AIModelRuntimeHealthStatus::running;
    active.reason = QStringLiteral("体验基线");
    active.startedAt = stamp;
    active.startedAtEpoch = epoch;
    active.lastHeartbeatAt = stamp;
    active.lastHeartbeatEpoch = epoch;
    active.heartbeatCount = 1;
    active.stallAfterSeconds = 30;
    active.hardTimeoutSeconds = 120;
    active.createdAt = stamp;
    active.updatedAt = stamp;

    AIModelRuntimeRequestRecord queued;
    queued.id = QStringLiteral("performance-queued-runtime");
    queued.purpose = AIModelRuntimePurpose::researchDigest;
    queued.title = QStringLiteral("体验基线资料摘要");
    queued.status = AIModelRuntimeRequestStatus::queued;
    queued.lane = AIModelRuntimeLane::retrieval;
    queued.priority = 65;
    queued.isBackground = true;
    queued.queuePolicy = AIModelRuntimeQueuePolicy::recordOnly;
    queued.healthStatus = AIModelRuntimeHealthStatus::waiting;
    queued.reason = QStringLiteral("体验基线");
    queued.expiresAtEpoch = epoch + 30;
    queued.createdAt = stamp;
    queued.updatedAt = stamp;

    AIModelRuntimeState state;
    state.schemaVersion = 3;
    state.activeRequestID = active.id;
    state.activePurpose = AIModelRuntimePurpose::defaultGeneration;
    state.activeTitle = active.title;
    state.activeRequests = {active};
    state.queue = {queued};
    // The lists hold copies of the records, so every field has to be filled in before this point.
    state.recent = {active, queued};
    return state;
}

} // namespace

// Takes the list by value because it sorts it; the caller's order of runs stays untouched.
EditorPerformanceSample EditorTopic::performanceSample(const QString &name, QList<double> runTimesMS)
{
    EditorPerformanceSample sample;
    sample.name = name;
    // Without runs only the name is set. Going on would divide by zero and read the last element
    // of an empty list.
    if (runTimesMS.isEmpty())
        return sample;
    std::sort(runTimesMS.begin(), runTimesMS.end());
    double sum = 0;
    for (double time : runTimesMS)
        sum += time;
    sample.averageMS = sum / double(runTimesMS.size());
    const qsizetype last = runTimesMS.size() - 1;
    // The conversion truncates: 40 runs give last = 39, 39 × 0.95 = 37.05, so index 37, the third
    // slowest run. A single run gives index 0.
    sample.p95MS = runTimesMS[std::min(last, qsizetype(double(last) * 0.95))];
    sample.maxMS = runTimesMS.last();
    return sample;
}

bool EditorTopic::passes16msTarget(const QList<EditorPerformanceSample> &samples)
{
    // A 95th percentile of exactly 16 ms fails, average and maximum play no part, and an empty
    // list passes.
    return std::all_of(samples.begin(), samples.end(), [](const EditorPerformanceSample &s) { return s.p95MS < 16; });
}

void EditorTopic::toggleFocusMode()
{
    isFocusModeEnabled = !isFocusModeEnabled();
    focusModeStatus = isFocusModeEnabled() ? QStringLiteral("专注模式已开启") : QStringLiteral("已退出专注模式");
    // The three empty values pass no new selection or scroll position; only the mode change
    // prompts this save.
    saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}

void EditorTopic::startEditorPerformanceBaseline()
{
    editorPerformanceStatus = QStringLiteral("正在运行编辑性能剖析...");
    // Each start takes a new number and its task keeps a copy. Two quick starts give 1 and 2; when
    // the first task runs the counter is already 2, so only the second one measures.
    const int generation = ++editorPerformanceProfilingGeneration;
    // Deferred one turn so that the status can be shown before the run blocks the thread.
    startTask(this, [this, generation] { runEditorPerformanceBaselineIfCurrent(generation); });
}

void EditorTopic::runEditorPerformanceBaselineIfCurrent(int generation)
{
    if (generation == editorPerformanceProfilingGeneration)
        runEditorPerformanceBaseline();
}

// The order of the samples matters: the three text samples work on one shared string, each
// starting from what the one before left.
void EditorTopic::runEditorPerformanceBaseline()
{
    AppModel &app = model();
    // A local text, so the open document is not touched. 19 characters × 2600 lines make 49400.
    QString text = QStringLiteral("这是一段用于测量编辑响应的样本文本。\n").repeated(2600);
    QList<EditorPerformanceSample> samples;

    samples.append(measureSample(QStringLiteral("大文档中段插入"), 40, [&text] {
        // Counting the graphemes and finding the offset are part of the timed work, not just the
        // insertion.
        const qsizetype length = TextUnits::graphemeCount(text);
        text.insert(offsetOfGrapheme(text, length / 2), QStringLiteral("【插入】"));
    }));
    samples.append(measureSample(QStringLiteral("大文档中段删除"), 40, [&text] {
        const qsizetype length = TextUnits::graphemeCount(text);
        if (length <= 120)
            return;
        // Centres an eight-grapheme window on the middle: a length of 49560 gives start 24776 and
        // an end of 24784.
        const qsizetype start = length / 2 < 5 ? 0 : length / 2 - 4;
        // Both ends are looked up before the removal, since they are offsets into the same
        // unchanged text.
        const qsizetype from = offsetOfGrapheme(text, start);
        const qsizetype to = offsetOfGrapheme(text, std::min(start + 8, length));
        text.remove(from, to - from);
    }));
    samples.append(measureSample(QStringLiteral("分段拼接"), 30, [&text] {
        const QString tail = TextUnits::graphemeSuffix(text, 5000);
        // The first run cuts the text to 5000 + 1 + 5000 = 10001 characters, and later runs stay
        // at that size.
        text = tail + u'\n' + tail;
    }));
    const ChatTopic &chat = app.chat();
    AIRunsTopic &runs = app.aiRuns();
    // Measured before the runtime state is swapped below, so the status line is built from the
    // real state.
    samples.append(measureSample(QStringLiteral("AI 边界摘要刷新"), 120, [&chat, &runs] {
        const QString read = chat.aiChatReadScopeLine();
        const QString write = chat.aiChatWriteScopeLine();
        const QString joined = chat.aiChatReadScopeLine() + QStringLiteral("；") + chat.aiChatWriteScopeLine();
        const QString runtime = runs.aiRuntimeStatusLine();
        Q_UNUSED(read);
        Q_UNUSED(write);
        Q_UNUSED(joined);
        Q_UNUSED(runtime);
    }));

    // The audit runs against a synthetic state; the real one is put back afterwards.
    const AIModelRuntimeState kept = runs.aiModelRuntimeState();
    // The state and all 80 audits share this one instant, so the heartbeat age stays 0 and the
    // queued request's expiry stays 30 s ahead however long the runs take.
    const QDateTime auditInstant = Clock::now();
    runs.aiModelRuntimeState = baselineRuntimeState(auditInstant);
    samples.append(measureSample(QStringLiteral("AI Runtime 调度审计"), 80,
                                 [&runs, &auditInstant] { runs.auditAIModelRuntime(auditInstant); }));
    runs.aiModelRuntimeState = kept;

    EditorPerformanceReport report;
    report.generatedAt = displayTimestampNow();
    report.passed16msTarget = passes16msTarget(samples);
    report.note = QStringLiteral("这是本机体验基线：覆盖大文档编辑合成操作、AI 边界摘要刷新和 Runtime "
                                 "调度审计；仍非 Instruments UI 事件级测量。");
    report.samples = samples;
    // Read out before the report is moved from, because the status line below still needs it.
    const bool passed = report.passed16msTarget;
    editorPerformanceReport = std::move(report);
    editorPerformanceStatus = passed ? QStringLiteral("体验基线通过：P95 均低于 16ms（非 Instruments）")
                                     : QStringLiteral("体验基线告警：存在 P95 超过 16ms 的高频路径（非 Instruments）");
}
