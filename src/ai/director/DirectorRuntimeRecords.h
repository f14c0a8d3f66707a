#pragma once

// The records of the director's store (.norvelle/story_runtime/director_runtime.json):
// its runs, their checkpoints, the cross-chapter family of role sessions a
// run keeps and the fixed texts the director puts into new records.
//
// Runs, checkpoints and the store read leniently: a missing (or null) key
// takes its reading default; a family and a session read strictly. In every
// record a present key must hold the right JSON type and an enumeration one
// of its raw values, or the whole file fails. Writing puts every field, and
// `artifactKind` of a checkpoint only when it holds a value.
//
// The codecs are instantiated once, in DirectorRuntimeRecords.cpp: readers
// and writers of the file go through the functions at the end.

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "ai/runs/AIWorkflowRecords.h"
#include "app/Json.h"
#include "tasks/TaskRecords.h"

// The status of a run and of a session family.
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

// The steps of a director run, in their order; the raw values are also the
// labels and a kind's id.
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

// The five long-lived roles of a session family, in family order.
enum class AIDirectorAgentRole { director, writer, reviewer, memoryCurator, storygraphCurator };

template <>
struct json::EnumTraits<AIDirectorAgentRole> {
    static constexpr std::array cases{
        json::EnumCase{AIDirectorAgentRole::director, u"Director"},
        json::EnumCase{AIDirectorAgentRole::writer, u"Writer"},
        json::EnumCase{AIDirectorAgentRole::reviewer, u"Reviewer"},
        json::EnumCase{AIDirectorAgentRole::memoryCurator, u"Memory Curator"},
        json::EnumCase{AIDirectorAgentRole::storygraphCurator, u"Storygraph Curator"},
    };
};

// The status of one role session. Its blocked state reads "已阻塞", that of a
// run "已阻止": neither enumeration takes the other's word, and a session
// has no cancelled state.
enum class AIDirectorAgentSessionStatus { idle, running, waitingReview, completed, blocked, failed };

template <>
struct json::EnumTraits<AIDirectorAgentSessionStatus> {
    static constexpr std::array cases{
        json::EnumCase{AIDirectorAgentSessionStatus::idle, u"待命"},
        json::EnumCase{AIDirectorAgentSessionStatus::running, u"运行中"},
        json::EnumCase{AIDirectorAgentSessionStatus::waitingReview, u"等待审阅"},
        json::EnumCase{AIDirectorAgentSessionStatus::completed, u"已完成"},
        json::EnumCase{AIDirectorAgentSessionStatus::blocked, u"已阻塞"},
        json::EnumCase{AIDirectorAgentSessionStatus::failed, u"失败"},
    };
};

// "Director Runtime 只能推进检查点、产出候选和提案差异；……": what a run may write.
QString directorRuntimeWriteBoundary();
// "跨章 Agent Session Family：……": the summary of every new family.
QString directorSessionFamilySummary();
// "失败时回到对应检查点重试；……": the retry policy of every new session.
QString directorAgentRetryPolicy();
// What a role attends to when its session is made without a focus.
QString defaultAgentFocus(AIDirectorAgentRole role);

// The long-lived state of one role. Every key is required on reading.
struct AIDirectorAgentSession {
    QString id;
    AIDirectorAgentRole role = AIDirectorAgentRole::director;
    AIDirectorAgentSessionStatus status = AIDirectorAgentSessionStatus::idle;
    QList<qint64> chapterNumbers;
    qint64 currentChapterNumber = 0;
    QString focus;
    QString lastDecision;
    QString handoffSummary;
    QString retryPolicy;
    QString workflowRunID;
    QString taskCenterID;
    AIDirectorCheckpointKind lastCheckpointKind = AIDirectorCheckpointKind::preflight;
    QString lastArtifactID;
    QString createdAt;
    QString updatedAt;

    friend bool operator==(const AIDirectorAgentSession &, const AIDirectorAgentSession &) = default;

    template <typename R = AIDirectorAgentSession>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("role", &R::role),
                          json::field("status", &R::status),
                          json::field("chapterNumbers", &R::chapterNumbers),
                          json::field("currentChapterNumber", &R::currentChapterNumber),
                          json::field("focus", &R::focus),
                          json::field("lastDecision", &R::lastDecision),
                          json::field("handoffSummary", &R::handoffSummary),
                          json::field("retryPolicy", &R::retryPolicy),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("lastCheckpointKind", &R::lastCheckpointKind),
                          json::field("lastArtifactID", &R::lastArtifactID),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};
size_t qHash(const AIDirectorAgentSession &session, size_t seed = 0);

// The cross-chapter family of a run's role sessions. Every key is required
// on reading.
struct AIDirectorSessionFamily {
    QString id;
    qint64 schemaVersion = 1;
    QString goal;
    AIDirectorRuntimeStatus status = AIDirectorRuntimeStatus::idle;
    QList<qint64> plannedChapterNumbers;
    QList<AIDirectorAgentSession> sessions;
    QString summary;
    QString createdAt;
    QString updatedAt;

    friend bool operator==(const AIDirectorSessionFamily &, const AIDirectorSessionFamily &) = default;

    template <typename R = AIDirectorSessionFamily>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("schemaVersion", &R::schemaVersion),
                          json::field("goal", &R::goal),
                          json::field("status", &R::status),
                          json::field("plannedChapterNumbers", &R::plannedChapterNumbers),
                          json::field("sessions", &R::sessions),
                          json::field("summary", &R::summary),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};
size_t qHash(const AIDirectorSessionFamily &family, size_t seed = 0);

// One checkpoint of a run. Missing keys read as: a new id, `preflight`,
// `pending`, the kind's raw value as label, empty texts, no artifact kind,
// now, and `updatedAt` = `createdAt`.
struct AIDirectorRuntimeCheckpoint {
    QString id;
    AIDirectorCheckpointKind kind = AIDirectorCheckpointKind::preflight;
    NORVELLETaskCheckpointStatus status = NORVELLETaskCheckpointStatus::pending;
    QString label;
    QString summary;
    QString recoveryHint;
    QString workflowRunID;
    QString taskCenterID;
    QString artifactID;
    std::optional<AIWorkflowArtifactKind> artifactKind;
    QString targetFilePath;
    QString createdAt;
    QString updatedAt;

    friend bool operator==(const AIDirectorRuntimeCheckpoint &, const AIDirectorRuntimeCheckpoint &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    static void jsonDidDecode(AIDirectorRuntimeCheckpoint &checkpoint, const QJsonObject &object);
    template <typename R = AIDirectorRuntimeCheckpoint>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("status", &R::status),
                          json::field("label", &R::label),
                          json::field("summary", &R::summary),
                          json::field("recoveryHint", &R::recoveryHint),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("artifactID", &R::artifactID),
                          json::field("artifactKind", &R::artifactKind),
                          json::field("targetFilePath", &R::targetFilePath),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};
size_t qHash(const AIDirectorRuntimeCheckpoint &checkpoint, size_t seed = 0);

// One director run. Missing keys read as the defaults below; a missing
// `targetChapterNumber` is the run's `chapterNumber`, a missing
// `sessionFamily` a new family made from the run (makeSessionFamilyForRun),
// a missing `createdAt` now and a missing `updatedAt` the `createdAt`.
struct AIDirectorRuntimeRun {
    QString id;
    qint64 schemaVersion = 1;
    QString goal;
    QString targetFilePath;
    QString targetFileHash;
    qint64 chapterNumber = 0;
    QString chapterLabel;
    qint64 targetChapterNumber = 0;
    QList<qint64> plannedChapterNumbers;
    QList<qint64> completedChapterNumbers;
    QList<qint64> blockedChapterNumbers;
    AIDirectorRuntimeStatus status = AIDirectorRuntimeStatus::idle;
    QString workflowRunID;
    QString taskCenterID;
    AIDirectorCheckpointKind currentCheckpoint = AIDirectorCheckpointKind::preflight;
    QList<AIDirectorRuntimeCheckpoint> checkpoints; // oldest first
    AIDirectorSessionFamily sessionFamily;
    QList<AIWorkflowArtifactKind> requiredArtifacts{AIWorkflowArtifactKind::proposal,
                                                    AIWorkflowArtifactKind::chapterCommit,
                                                    AIWorkflowArtifactKind::memoryDelta,
                                                    AIWorkflowArtifactKind::storygraphDelta};
    QString nextSafeAction;
    QString writeBoundary = directorRuntimeWriteBoundary();
    QString createdAt;
    QString updatedAt;

    friend bool operator==(const AIDirectorRuntimeRun &, const AIDirectorRuntimeRun &) = default;

    // The checkpoint with the newest updatedAt text, of equals the one stored
    // last (the later step of one minute); none without checkpoints.
    const AIDirectorRuntimeCheckpoint *latestCheckpoint() const;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    static void jsonDidDecode(AIDirectorRuntimeRun &run, const QJsonObject &object);
    template <typename R = AIDirectorRuntimeRun>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("schemaVersion", &R::schemaVersion),
                          json::field("goal", &R::goal),
                          json::field("targetFilePath", &R::targetFilePath),
                          json::field("targetFileHash", &R::targetFileHash),
                          json::field("chapterNumber", &R::chapterNumber),
                          json::field("chapterLabel", &R::chapterLabel),
                          json::field("targetChapterNumber", &R::targetChapterNumber),
                          json::field("plannedChapterNumbers", &R::plannedChapterNumbers),
                          json::field("completedChapterNumbers", &R::completedChapterNumbers),
                          json::field("blockedChapterNumbers", &R::blockedChapterNumbers),
                          json::field("status", &R::status),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("currentCheckpoint", &R::currentCheckpoint),
                          json::field("checkpoints", &R::checkpoints),
                          json::field("sessionFamily", &R::sessionFamily),
                          json::field("requiredArtifacts", &R::requiredArtifacts),
                          json::field("nextSafeAction", &R::nextSafeAction),
                          json::field("writeBoundary", &R::writeBoundary),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};
size_t qHash(const AIDirectorRuntimeRun &run, size_t seed = 0);

// The whole file; both keys may be missing (1, no runs).
struct AIDirectorRuntimeStore {
    qint64 schemaVersion = 1;
    QList<AIDirectorRuntimeRun> runs;

    friend bool operator==(const AIDirectorRuntimeStore &, const AIDirectorRuntimeStore &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = AIDirectorRuntimeStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("runs", &R::runs)};
    }
};
size_t qHash(const AIDirectorRuntimeStore &store, size_t seed = 0);

// A new session of `role`: a new id, `createdAt` = `updatedAt` = `now`, the
// retry policy text, and `focus` as given unless it is empty, then the
// role's default focus (a focus of blanks only stays as it is).
AIDirectorAgentSession makeAgentSession(AIDirectorAgentRole role, AIDirectorAgentSessionStatus status,
                                        const QList<qint64> &chapterNumbers, qint64 currentChapterNumber,
                                        const QString &focus, const QString &now);
// A new family for `run`: a new id, version 1, the run's goal, status and
// planned chapters, no sessions, the family summary, `createdAt` =
// `updatedAt` = `now`.
AIDirectorSessionFamily makeSessionFamilyForRun(const AIDirectorRuntimeRun &run, const QString &now);

// The store from the file's bytes; the failure names the key path
// ("runs.[3].status") and what was wrong. `madeValuesAtReading`, when given,
// says whether a missing key took a value made at this reading (a run's or a
// checkpoint's new id or reading time, a run's new family): the same bytes
// read again would give other values.
Result<AIDirectorRuntimeStore> decodeDirectorRuntimeStore(const QByteArray &bytes,
                                                          bool *madeValuesAtReading = nullptr);
// The store's file bytes, as the store writer writes them.
QByteArray directorRuntimeStoreBytes(const AIDirectorRuntimeStore &store);
