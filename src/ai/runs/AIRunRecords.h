#pragma once

// Stores of the director and the chapter commits (the workflow runs are in
// AIWorkflowRecords.h, the model runtime in AIModelRuntimeRecords.h). Their
// full forms arrive with the subsystems that own them; these carry the
// initial values and what the chapter workflow reads.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "ai/runs/AIWorkflowRecords.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"
#include "tasks/TaskRecords.h"

// One artifact of a stored run in the reverse index (.norvelle/ai_workflows/index.json),
// with the keys it can be looked up by.
struct AIWorkflowArtifactReverseIndexEntry {
    QString id = newUpperUuidString(); // run id + "::" + artifact id
    QString workflowRunID;
    QString artifactID;
    AIWorkflowArtifactKind artifactKind = AIWorkflowArtifactKind::answer;
    AIWorkflowArtifactStatus artifactStatus = AIWorkflowArtifactStatus::expected;
    QString title;
    QString relativePath;
    QString editingSessionID; // empty for none
    QString taskCenterID;
    QStringList lookupKeys;
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const AIWorkflowArtifactReverseIndexEntry &,
                           const AIWorkflowArtifactReverseIndexEntry &) = default;

    template <typename R = AIWorkflowArtifactReverseIndexEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("artifactID", &R::artifactID),
                          json::field("artifactKind", &R::artifactKind),
                          json::field("artifactStatus", &R::artifactStatus),
                          json::field("title", &R::title),
                          json::field("relativePath", &R::relativePath),
                          json::field("editingSessionID", &R::editingSessionID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("lookupKeys", &R::lookupKeys),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// The reverse index: newest first, at most 480 entries. Derived from the
// stored runs at every save and load; nothing reads it back.
struct AIWorkflowArtifactReverseIndexStore {
    int schemaVersion = 1;
    QList<AIWorkflowArtifactReverseIndexEntry> links;
    friend bool operator==(const AIWorkflowArtifactReverseIndexStore &,
                           const AIWorkflowArtifactReverseIndexStore &) = default;

    template <typename R = AIWorkflowArtifactReverseIndexStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("links", &R::links)};
    }
};

enum class AIDirectorRuntimeStatus { idle, running, waitingReview, completed, blocked, failed, cancelled };

template <>
struct json::EnumTraits<AIDirectorRuntimeStatus> {
    static constexpr std::array cases{
        json::EnumCase{AIDirectorRuntimeStatus::idle, u"待命"},
        json::EnumCase{AIDirectorRuntimeStatus::running, u"运行中"},
        json::EnumCase{AIDirectorRuntimeStatus::waitingReview, u"等待审阅"},
        json::EnumCase{AIDirectorRuntimeStatus::completed, u"已完成"},
        json::EnumCase{AIDirectorRuntimeStatus::blocked, u"已阻止"},
        json::EnumCase{AIDirectorRuntimeStatus::failed, u"失败"},
        json::EnumCase{AIDirectorRuntimeStatus::cancelled, u"已取消"},
    };
};

// The steps of a director run; the raw values are also the labels.
enum class AIDirectorCheckpointKind {
    preflight,
    outline,
    contract,
    generation,
    humanize,
    inspection,
    proposalReview,
    chapterCommit,
    memoryDelta,
    storygraphDelta,
    chapterQueue,
    recovery
};

template <>
struct json::EnumTraits<AIDirectorCheckpointKind> {
    static constexpr std::array cases{
        json::EnumCase{AIDirectorCheckpointKind::preflight, u"写前检查"},
        json::EnumCase{AIDirectorCheckpointKind::outline, u"主纲/章纲"},
        json::EnumCase{AIDirectorCheckpointKind::contract, u"章节合同"},
        json::EnumCase{AIDirectorCheckpointKind::generation, u"正文候选"},
        json::EnumCase{AIDirectorCheckpointKind::humanize, u"去AI化"},
        json::EnumCase{AIDirectorCheckpointKind::inspection, u"审校"},
        json::EnumCase{AIDirectorCheckpointKind::proposalReview, u"提案差异"},
        json::EnumCase{AIDirectorCheckpointKind::chapterCommit, u"Chapter Commit"},
        json::EnumCase{AIDirectorCheckpointKind::memoryDelta, u"Memory Delta"},
        json::EnumCase{AIDirectorCheckpointKind::storygraphDelta, u"Storygraph Delta"},
        json::EnumCase{AIDirectorCheckpointKind::chapterQueue, u"章节队列"},
        json::EnumCase{AIDirectorCheckpointKind::recovery, u"恢复指引"},
    };
};

// One step of a director run (the fields the presentation reads; the rest
// come with the director).
struct AIDirectorRuntimeCheckpoint {
    QString id = newUuidString();
    AIDirectorCheckpointKind kind = AIDirectorCheckpointKind::preflight;
    NORVELLETaskCheckpointStatus status = NORVELLETaskCheckpointStatus::pending;
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const AIDirectorRuntimeCheckpoint &, const AIDirectorRuntimeCheckpoint &) = default;
};

inline QString defaultAIDirectorWriteBoundary()
{
    return QStringLiteral("Director Runtime 只能推进检查点、产出候选和提案差异；不能直接写正文、Memory、Story Bible 或 "
                          "Storygraph canon。");
}

// One director run (the fields the presentation reads).
struct AIDirectorRuntimeRun {
    QString id = newUuidString();
    AIDirectorRuntimeStatus status = AIDirectorRuntimeStatus::idle;
    QList<AIDirectorRuntimeCheckpoint> checkpoints; // oldest first
    QString nextSafeAction;
    QString writeBoundary = defaultAIDirectorWriteBoundary();
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const AIDirectorRuntimeRun &, const AIDirectorRuntimeRun &) = default;

    // The checkpoint with the newest updatedAt text (the first of equals); none without checkpoints.
    const AIDirectorRuntimeCheckpoint *latestCheckpoint() const
    {
        const AIDirectorRuntimeCheckpoint *latest = nullptr;
        for (const AIDirectorRuntimeCheckpoint &checkpoint : checkpoints) {
            if (!latest || checkpoint.updatedAt > latest->updatedAt)
                latest = &checkpoint;
        }
        return latest;
    }
};

struct AIDirectorRuntimeStore {
    int schemaVersion = 1;
    QList<AIDirectorRuntimeRun> runs;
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
    static constexpr std::array cases{json::EnumCase{ChapterCommitProjectionState::pending, u"待投影"},
                                      json::EnumCase{ChapterCommitProjectionState::done, u"已投影"},
                                      json::EnumCase{ChapterCommitProjectionState::skipped, u"跳过"},
                                      json::EnumCase{ChapterCommitProjectionState::blocked, u"已阻止"},
                                      json::EnumCase{ChapterCommitProjectionState::failed, u"失败"}};
};

struct ChapterCommitProjectionStatus {
    ChapterCommitProjectionState draft = ChapterCommitProjectionState::pending;
    ChapterCommitProjectionState handoff = ChapterCommitProjectionState::pending;
    ChapterCommitProjectionState memory = ChapterCommitProjectionState::pending;
    ChapterCommitProjectionState storygraph = ChapterCommitProjectionState::pending;
    ChapterCommitProjectionState aiWorkflow = ChapterCommitProjectionState::done;
    QString note;
    friend bool operator==(const ChapterCommitProjectionStatus &, const ChapterCommitProjectionStatus &) = default;

    template <typename R = ChapterCommitProjectionStatus>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("draft", &R::draft),           json::field("handoff", &R::handoff),
                          json::field("memory", &R::memory),         json::field("storygraph", &R::storygraph),
                          json::field("aiWorkflow", &R::aiWorkflow), json::field("note", &R::note)};
    }
};

// The review state of a chapter commit.
enum class ChapterCommitStatus { waitingReview, applied, rejected, failed };

template <>
struct json::EnumTraits<ChapterCommitStatus> {
    static constexpr std::array cases{json::EnumCase{ChapterCommitStatus::waitingReview, u"待审"},
                                      json::EnumCase{ChapterCommitStatus::applied, u"已应用"},
                                      json::EnumCase{ChapterCommitStatus::rejected, u"已拒绝"},
                                      json::EnumCase{ChapterCommitStatus::failed, u"失败"}};
};

// One chapter commit, as far as the chapter workflow reads it; the director
// completes the record. Every key may be missing.
struct ChapterCommitRecord {
    qint64 chapterNumber = 0;
    QString chapterLabel;
    QString chapterTitle;
    ChapterCommitStatus status = ChapterCommitStatus::waitingReview;
    QString targetFilePath;
    QString chapterSummary;
    ChapterCommitProjectionStatus projectionStatus;
    QString createdAt;
    QString updatedAt;
    friend bool operator==(const ChapterCommitRecord &, const ChapterCommitRecord &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Tolerant;
    static ChapterCommitRecord jsonDecodingBase()
    {
        ChapterCommitRecord base;
        base.createdAt = displayTimestampNow();
        base.updatedAt = base.createdAt;
        return base;
    }
    template <typename R = ChapterCommitRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("chapterNumber", &R::chapterNumber),
                          json::field("chapterLabel", &R::chapterLabel),
                          json::field("chapterTitle", &R::chapterTitle),
                          json::field("status", &R::status),
                          json::field("targetFilePath", &R::targetFilePath),
                          json::field("chapterSummary", &R::chapterSummary),
                          json::field("projectionStatus", &R::projectionStatus),
                          json::field("createdAt", &R::createdAt), json::field("updatedAt", &R::updatedAt)};
    }
};

// .norvelle/story_runtime/chapter_commits.json, newest first.
struct ChapterCommitStore {
    int schemaVersion = 1;
    QList<ChapterCommitRecord> commits;
    friend bool operator==(const ChapterCommitStore &, const ChapterCommitStore &) = default;

    template <typename R = ChapterCommitStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("commits", &R::commits)};
    }
};

// Codecs compiled once, in AIRunRecords.cpp.
NV_JSON_CODEC(AIWorkflowArtifactReverseIndexEntry);
NV_JSON_CODEC(AIWorkflowArtifactReverseIndexStore);
NV_JSON_CODEC(ChapterCommitStore);
