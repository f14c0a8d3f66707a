#pragma once

// Cases the story memory pipeline cannot handle cleanly ("hard cases"), and
// the one entry point every raiser calls.

#include <functional>
#include <optional>

#include <QString>

#include "memory/MemoryHardCaseStore.h"

class AppModel;

// One hard case as a raiser hands it over.
struct MemoryHardCaseReport {
    ProjectMemoryHardCaseKind kind = ProjectMemoryHardCaseKind::writeFailure;
    QString title;
    std::optional<QString> sourceURL;
    std::optional<QString> sourceLabel;
    QString detail;
    QString excerpt;
    bool queueForSkillGrowth = true;
};

// Files a hard case of the open vault. The hard-case store and its growth
// item come with the memory pipeline; until then nothing is kept.
void recordMemoryHardCase(AppModel &model, const MemoryHardCaseReport &report);

// Tests watch the calls: every report is handed to `observer` (none: nobody watches).
void setMemoryHardCaseObserver(std::function<void(const MemoryHardCaseReport &)> observer);
