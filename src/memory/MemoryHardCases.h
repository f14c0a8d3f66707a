#pragma once

// Cases the story memory pipeline cannot handle cleanly ("hard cases"), and
// the one entry point every raiser calls: the case is kept in the vault's
// hard-case store and, once, filed into the skill growth queue so that the
// book's rules can be distilled from it. Main thread.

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

// Files a hard case of the open vault: nothing without an open vault whose
// folder exists; a store that cannot be written is one agent-log line
// ("记忆困难样本记录失败：…") and the raiser goes on. With
// `queueForSkillGrowth` the stored case goes to the growth queue once.
void recordMemoryHardCase(AppModel &model, const MemoryHardCaseReport &report);

// Files a stored case into the skill growth queue unless it was filed
// before (its mark, or an item of its checksum in the queue), then marks it.
void queueMemoryHardCaseForGrowth(AppModel &model, const ProjectMemoryHardCase &hardCase);

// The Markdown content of a hard case's growth item.
QString memoryHardCaseGrowthContent(const ProjectMemoryHardCase &hardCase);

// Tests watch the calls: every report is handed to `observer` (none: nobody watches).
void setMemoryHardCaseObserver(std::function<void(const MemoryHardCaseReport &)> observer);
