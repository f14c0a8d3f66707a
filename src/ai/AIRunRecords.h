/*
 * Gives the AI runtime and the chapter commits plain value records that compare field by field
 * and, where jsonFields is declared, are mapped to JSON keys. Status values sit in commit and
 * request records, which in turn sit in the lists of a store or state. Two types also supply a
 * jsonDecodingBase that differs from their default value. Nothing here sorts, trims or enforces a
 * limit, so the code that fills the lists has to keep those rules.
 */
#pragma once

// Stores of the model runtime and the director (the workflow runs are in
// AIWorkflowRecords.h). Their full forms arrive with the subsystems that own
// them; these carry the initial values and what the task center reads.

#include <QList>
#include <QMap>
#include <QString>

#include "ai/AIWorkflowRecords.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

// Carries only its schema version and declares no jsonFields, so two of these are equal whenever
// their versions are.
struct AIWorkflowArtifactReverseIndexStore {
    int schemaVersion = 1;
    friend bool operator==(const AIWorkflowArtifactReverseIndexStore &,
                           const AIWorkflowArtifactReverseIndexStore &) = default;
};

struct AIDirectorRuntimeStore {
    int schemaVersion = 1;
    friend bool operator==(const AIDirectorRuntimeStore &, const AIDirectorRuntimeStore &) = default;
};

struct StoryRuntimeContractStore {
    int schemaVersion = 1;
    friend bool operator==(const StoryRuntimeContractStore &, const StoryRuntimeContractStore &) = default;
};

// How far an accepted chapter has been carried into one target.
enum class ChapterCommitProjectionState { pending, done, skipped, blocked, failed };

template <>
struct json::EnumTraits<ChapterCommitProjectionState> {
    // The texts tie the enum to its JSON form; rewording one can leave a stored text that matches
    // no case.
    static constexpr std::array cases{json::EnumCase{ChapterCommitProjectionState::pending, u"待投影"},
                                      json::EnumCase{ChapterCommitProjectionState::done, u"已投影"},
                                      json::EnumCase{ChapterCommitProjectionState::skipped, u"跳过"},
                                      json::EnumCase{ChapterCommitProjectionState::blocked, u"已阻止"},
                                      json::EnumCase{ChapterCommitProjectionState::failed, u"失败"}};
};

// Tracks each target separately, so one may be done while another has failed. A fresh status has
// four targets pending and aiWorkflow already done.
struct ChapterCommitProjectionStatus {
    ChapterCommitProjectionState draft = ChapterCommitProjectionState::pending;
    ChapterCommitProjectionState handoff = ChapterCommitProjectionState::pending;
    ChapterCommitProjectionState memory = ChapterCommitProjectionState::pending;
    ChapterCommitProjectionState storygraph = ChapterCommitProjectionState::pending;
    // Unlike its neighbours this target starts as done, so a new commit does not show it as
    // outstanding work.
    ChapterCommitProjectionState aiWorkflow = ChapterCommitProjectionState::done;
    QString note;
    friend bool operator==(const ChapterCommitProjectionStatus &, const ChapterCommitProjectionStatus &) = default;

    // The key strings are independent of the member names: renaming a member leaves the JSON key
    // alone. A new member joins the comparison by itself, but reaches JSON only when it is also
    // listed here.
    static constexpr auto jsonFields()
    {
        using R = ChapterCommitProjectionStatus;
        return std::tuple{json::field("draft", &R::draft),           json::field("handoff", &R::handoff),
                          json::field("memory", &R::memory),         json::field("storygraph", &R::storygraph),
                          json::field("aiWorkflow", &R::aiWorkflow), json::field("note", &R::note)};
    }
};

// One chapter commit, as far as the chapter workflow reads it; the director
// completes the record. Every key may be missing.
struct ChapterCommitRecord {
    // Stays 0 until a number is set or decoded.
    qint64 chapterNumber = 0;
    QString targetFilePath;
    ChapterCommitProjectionStatus projectionStatus;
    QString createdAt;
    QString updatedAt;
    friend bool operator==(const ChapterCommitRecord &, const ChapterCommitRecord &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Tolerant;
    // The value to decode onto. It differs from a default-constructed record, whose two timestamps
    // are empty: here both hold the current time, so a commit without recorded times appears as
    // created now.
    static ChapterCommitRecord jsonDecodingBase()
    {
        ChapterCommitRecord base;
        base.createdAt = displayTimestampNow();
        // Copies the first reading instead of asking the clock again, so the two times cannot
        // differ by a tick.
        base.updatedAt = base.createdAt;
        return base;
    }
    static constexpr auto jsonFields()
    {
        using R = ChapterCommitRecord;
        return std::tuple{json::field("chapterNumber", &R::chapterNumber),
                          json::field("targetFilePath", &R::targetFilePath),
                          json::field("projectionStatus", &R::projectionStatus),
                          json::field("createdAt", &R::createdAt), json::field("updatedAt", &R::updatedAt)};
    }
};

// .norvelle/story_runtime/chapter_commits.json, newest first.
struct ChapterCommitStore {
    int schemaVersion = 1;
    // The newest-first order is a convention for whoever inserts; neither the list nor the
    // comparison restores it, and the same commits in another order make an unequal store.
    QList<ChapterCommitRecord> commits;
    friend bool operator==(const ChapterCommitStore &, const ChapterCommitStore &) = default;

    static constexpr auto jsonFields()
    {
        using R = ChapterCommitStore;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("commits", &R::commits)};
    }
};

// Covers a request from admission to its end. The order of the values carries no ranking, so test
// for the particular states that matter instead of comparing them by size.
enum class AIModelRuntimeRequestStatus { admitted, queued, rejected, coolingDown, expired, completed, failed, cancelled };

template <>
struct json::EnumTraits<AIModelRuntimeRequestStatus> {
    static constexpr std::array cases{
        EnumCase{AIModelRuntimeRequestStatus::admitted, u"已接纳"},
        EnumCase{AIModelRuntimeRequestStatus::queued, u"已排队"},
        EnumCase{AIModelRuntimeRequestStatus::rejected, u"已拒绝"},
        EnumCase{AIModelRuntimeRequestStatus::coolingDown, u"冷却中"},
        EnumCase{AIModelRuntimeRequestStatus::expired, u"已过期"},
        EnumCase{AIModelRuntimeRequestStatus::completed, u"已完成"},
        EnumCase{AIModelRuntimeRequestStatus::failed, u"失败"},
        EnumCase{AIModelRuntimeRequestStatus::cancelled, u"已取消"},
    };
};

// One model request of the runtime, as far as the task center's recovery
// reads it; the scheduler completes the record.
struct AIModelRuntimeRequestRecord {
    QString id;
    QString title;
    // A record built without a status counts as queued, not as running or finished.
    AIModelRuntimeRequestStatus status = AIModelRuntimeRequestStatus::queued;
    QString reason;
    // These two ids point to a task and a workflow run by text only; the record neither owns them
    // nor checks that they exist, and both start empty.
    QString taskCenterID;
    QString workflowRunID;
    friend bool operator==(const AIModelRuntimeRequestRecord &, const AIModelRuntimeRequestRecord &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    static constexpr auto jsonFields()
    {
        using R = AIModelRuntimeRequestRecord;
        return std::tuple{json::field("id", &R::id),
                          json::field("title", &R::title),
                          json::field("status", &R::status),
                          json::field("reason", &R::reason),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("workflowRunID", &R::workflowRunID)};
    }
};

// .norvelle/ai_runtime.json: the requests running, recorded without running,
// and recently finished (each list newest first).
struct AIModelRuntimeState {
    // A state made in memory starts at version 3, while jsonDecodingBase starts at 1. Raising this
    // number does not change the version assumed for decoding.
    int schemaVersion = 3;
    QString activeRequestID;
    QString activeTitle;
    // Optional, so that no purpose stays distinct from an empty one; the active id and title
    // beside it have only the empty string for that.
    std::optional<QString> activePurpose;
    // One overall time and, in the map below, one for each lane that has an entry. The 0 is the
    // epoch itself and so lies in the past, which leaves a fresh state without a pending cooldown.
    double cooldownUntilEpoch = 0;
    QMap<QString, double> cooldownUntilEpochByLane;
    QList<AIModelRuntimeRequestRecord> activeRequests;
    // Chat and retrieval have separate limits, each starting at one. They are plain data:
    // activeRequests can hold more entries unless the code that adds them looks here first.
    int maxChatConcurrency = 1;
    int maxRetrievalConcurrency = 1;
    QString lastSchedulerAuditAt;
    double lastSchedulerAuditEpoch = 0;
    QList<AIModelRuntimeRequestRecord> queue;
    QList<AIModelRuntimeRequestRecord> recent;
    // The doubles are compared exactly, so an audit that changes nothing but
    // lastSchedulerAuditEpoch still yields an unequal state.
    friend bool operator==(const AIModelRuntimeState &, const AIModelRuntimeState &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    // The value to decode onto, equal to the default state except for its version.
    static AIModelRuntimeState jsonDecodingBase()
    {
        AIModelRuntimeState base;
        // A file without a schemaVersion key is thus taken as version 1; with the default of 3 it
        // would pass for a current one.
        base.schemaVersion = 1;
        return base;
    }
    static constexpr auto jsonFields()
    {
        using R = AIModelRuntimeState;
        // Each key is paired with its own member pointer, so the order may differ from the
        // declarations, as activePurpose and activeTitle do.
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("activeRequestID", &R::activeRequestID),
                          json::field("activePurpose", &R::activePurpose),
                          json::field("activeTitle", &R::activeTitle),
                          json::field("cooldownUntilEpoch", &R::cooldownUntilEpoch),
                          json::field("cooldownUntilEpochByLane", &R::cooldownUntilEpochByLane),
                          json::field("activeRequests", &R::activeRequests),
                          json::field("maxChatConcurrency", &R::maxChatConcurrency),
                          json::field("maxRetrievalConcurrency", &R::maxRetrievalConcurrency),
                          json::field("lastSchedulerAuditAt", &R::lastSchedulerAuditAt),
                          json::field("lastSchedulerAuditEpoch", &R::lastSchedulerAuditEpoch),
                          json::field("queue", &R::queue),
                          json::field("recent", &R::recent)};
    }
};
