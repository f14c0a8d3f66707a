#pragma once

#include "ai/AIWorkflowRecords.h"

class AIRunsTopic;

// One step that reports into a workflow run several times (a model run's
// ending: the review's artifacts, the request, the outcome, the subtask)
// writes ai_workflows.json and the runs' side files once instead of once per
// report. While a batch is open, saveAIWorkflowRuns updates the runs in
// memory at once and keeps the run for later; when the outermost batch
// closes, each kept run is saved in the order it was first kept, with its
// newest state. Main thread.
class AIWorkflowRunSaveBatch
{
public:
    explicit AIWorkflowRunSaveBatch(AIRunsTopic &runs);
    ~AIWorkflowRunSaveBatch();
    AIWorkflowRunSaveBatch(const AIWorkflowRunSaveBatch &) = delete;
    AIWorkflowRunSaveBatch &operator=(const AIWorkflowRunSaveBatch &) = delete;

    // For saveAIWorkflowRuns: true when a batch of `runs` is open and kept
    // `run` (already compacted) for its end.
    static bool keepForBatchEnd(const AIRunsTopic &runs, const AIWorkflowRun &run);

private:
    AIRunsTopic &m_runs;
};
