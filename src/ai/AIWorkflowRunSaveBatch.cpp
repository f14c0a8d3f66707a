/*
 * Counts the open batches of each topic in one shared table and collects the runs saved meanwhile;
 * the destructor that brings the count to zero hands them back to saveAIWorkflowRuns, which then
 * writes them.
 */
#include "ai/AIWorkflowRunSaveBatch.h"

#include <QHash>
#include <QList>

#include "ai/AIRunsTopic.h"

namespace {

struct OpenBatch {
    int depth = 0;
    // The newest state of each run saved meanwhile, in the order first saved.
    QList<AIWorkflowRun> runs;
};

// By topic; only the main thread opens batches.
QHash<const AIRunsTopic *, OpenBatch> &openBatches()
{
    static QHash<const AIRunsTopic *, OpenBatch> batches;
    return batches;
}

} // namespace

AIWorkflowRunSaveBatch::AIWorkflowRunSaveBatch(AIRunsTopic &runs)
    : m_runs(runs)
{
    ++openBatches()[&runs].depth;
}

AIWorkflowRunSaveBatch::~AIWorkflowRunSaveBatch()
{
    auto found = openBatches().find(&m_runs);
    if (found == openBatches().end() || --found->depth > 0)
        return;
    // With the entry gone, keepForBatchEnd answers false to the saves below, so they write instead
    // of keeping the run again.
    const QList<AIWorkflowRun> kept = std::move(found->runs);
    openBatches().erase(found);
    for (const AIWorkflowRun &run : kept)
        m_runs.saveAIWorkflowRuns(run);
}

bool AIWorkflowRunSaveBatch::keepForBatchEnd(const AIRunsTopic &runs, const AIWorkflowRun &run)
{
    auto found = openBatches().find(&runs);
    if (found == openBatches().end() || found->depth <= 0)
        return false;
    for (AIWorkflowRun &kept : found->runs) {
        if (kept.id == run.id) {
            // Saves of A, B, A leave A's second state first, then B.
            kept = run;
            return true;
        }
    }
    found->runs.append(run);
    return true;
}
