#pragma once

// Saves of the director runtime store grouped into one write: while a batch
// is open, saveDirectorRuntime normalizes the store in memory and marks it
// to be written; the outermost batch writes it once when it closes. For an
// operation that records several checkpoints in one turn (a range with its
// first step, the end of a pipeline run). Main thread.

class AIRunsTopic;

class DirectorRuntimeSaveBatch
{
public:
    explicit DirectorRuntimeSaveBatch(AIRunsTopic &runs);
    ~DirectorRuntimeSaveBatch();
    DirectorRuntimeSaveBatch(const DirectorRuntimeSaveBatch &) = delete;
    DirectorRuntimeSaveBatch &operator=(const DirectorRuntimeSaveBatch &) = delete;

    // Whether a batch of `runs` is open; marks a save as owed when it is.
    static bool deferSave(const AIRunsTopic &runs);

private:
    AIRunsTopic &m_runs;
};
