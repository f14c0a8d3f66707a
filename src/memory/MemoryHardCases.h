#pragma once

// Cases the story memory pipeline cannot handle cleanly ("hard cases"), and
// the one entry point every raiser calls.

#include <functional>
#include <optional>

#include <QString>

#include "app/Json.h"

class AppModel;

enum class ProjectMemoryHardCaseKind {
    structuredJSONFailed,
    legacyFallback,
    skippedOperation,
    conflictOperation,
    writeFailure,
    aiWorkflowFailure,
    aiWorkflowSidecarCorruption,
};

template <>
struct json::EnumTraits<ProjectMemoryHardCaseKind> {
    static constexpr std::array cases{
        EnumCase{ProjectMemoryHardCaseKind::structuredJSONFailed, u"structured_json_failed"},
        EnumCase{ProjectMemoryHardCaseKind::legacyFallback, u"legacy_fallback"},
        EnumCase{ProjectMemoryHardCaseKind::skippedOperation, u"skipped_operation"},
        EnumCase{ProjectMemoryHardCaseKind::conflictOperation, u"conflict_operation"},
        EnumCase{ProjectMemoryHardCaseKind::writeFailure, u"write_failure"},
        EnumCase{ProjectMemoryHardCaseKind::aiWorkflowFailure, u"ai_workflow_failure"},
        EnumCase{ProjectMemoryHardCaseKind::aiWorkflowSidecarCorruption, u"ai_workflow_sidecar_corruption"},
    };
};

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
