#pragma once

// The model runtime's vocabulary: the purposes of model requests with their
// lanes, queue policies, budgets and watchdog limits; the request record and
// the runtime state kept in .norvelle/ai_runtime.json; and the fixed texts
// that admission and the watchdog write. Pure values and functions, any thread.

#include <optional>
#include <utility>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

// ---------------------------------------------------------------- purposes

// What a model request is for. The raw value is the case name: stored, and
// shown wherever a purpose is shown.
enum class AIModelRuntimePurpose {
    router,
    quickChat,
    quickProposal,
    chapterOutlineProposal,
    longFormDraft,
    chapterDraftChunk,
    memoryDelta,
    settingExtraction,
    skillScaffoldReview,
    skillGrowth,
    researchWeb,
    researchAnalysis,
    researchOCR,
    researchDigest,
    defaultGeneration,
};

template <>
struct json::EnumTraits<AIModelRuntimePurpose> {
    using P = AIModelRuntimePurpose;
    static constexpr std::array cases{
        EnumCase{P::router, u"router"},
        EnumCase{P::quickChat, u"quickChat"},
        EnumCase{P::quickProposal, u"quickProposal"},
        EnumCase{P::chapterOutlineProposal, u"chapterOutlineProposal"},
        EnumCase{P::longFormDraft, u"longFormDraft"},
        EnumCase{P::chapterDraftChunk, u"chapterDraftChunk"},
        EnumCase{P::memoryDelta, u"memoryDelta"},
        EnumCase{P::settingExtraction, u"settingExtraction"},
        EnumCase{P::skillScaffoldReview, u"skillScaffoldReview"},
        EnumCase{P::skillGrowth, u"skillGrowth"},
        EnumCase{P::researchWeb, u"researchWeb"},
        EnumCase{P::researchAnalysis, u"researchAnalysis"},
        EnumCase{P::researchOCR, u"researchOCR"},
        EnumCase{P::researchDigest, u"researchDigest"},
        EnumCase{P::defaultGeneration, u"defaultGeneration"},
    };
};

enum class AIModelRuntimeLane { chat, retrieval };

template <>
struct json::EnumTraits<AIModelRuntimeLane> {
    static constexpr std::array cases{EnumCase{AIModelRuntimeLane::chat, u"chat"},
                                      EnumCase{AIModelRuntimeLane::retrieval, u"retrieval"}};
};

// What admission does with a request whose lane is busy: refuse it, or only
// record it in the queue for display. Neither is ever resumed.
enum class AIModelRuntimeQueuePolicy { reject, recordOnly };

template <>
struct json::EnumTraits<AIModelRuntimeQueuePolicy> {
    static constexpr std::array cases{EnumCase{AIModelRuntimeQueuePolicy::reject, u"reject"},
                                      EnumCase{AIModelRuntimeQueuePolicy::recordOnly, u"recordOnly"}};
};

// The retrieval lane carries web research, research analysis and the digest;
// everything else (OCR included) runs in the chat lane.
AIModelRuntimeLane laneOf(AIModelRuntimePurpose purpose);
// The lane as the writer reads it ("对话通道", "检索通道"); the raw value is
// the stored form only.
QString laneDisplayName(AIModelRuntimeLane lane);
AIModelRuntimeQueuePolicy defaultQueuePolicy(AIModelRuntimePurpose purpose);
// Skill growth and the research digest only.
bool isBackgroundByDefault(AIModelRuntimePurpose purpose);
// The recorded priority; a background request's is the foreground one + 20, at most 100.
int defaultPriority(AIModelRuntimePurpose purpose, bool isBackground);

struct AIModelRuntimeWatchdogLimits {
    double stallSeconds = 0;
    double hardSeconds = 0;
    friend bool operator==(const AIModelRuntimeWatchdogLimits &, const AIModelRuntimeWatchdogLimits &) = default;
};
// With a request time-out T: stall 0.45 × T within 30…180, hard T; without
// one, the purpose's own pair.
AIModelRuntimeWatchdogLimits watchdogLimits(AIModelRuntimePurpose purpose, std::optional<double> timeoutSeconds);

// Everything a purpose fixes before its request starts; computed, never stored.
struct AIModelRuntimePolicy {
    AIModelRuntimePurpose purpose = AIModelRuntimePurpose::defaultGeneration;
    int maxOutputTokens = 0;
    std::optional<double> timeoutSeconds;
    QString note;
    friend bool operator==(const AIModelRuntimePolicy &, const AIModelRuntimePolicy &) = default;
};

// The writer's output-token setting as typed: blank or not a base-10 integer
// (optional sign, digits only, within 64 bits) gives 4000, anything else is
// clamped to 256…16000.
int effectiveMaxOutputTokens(const QString &setting);
// The purpose's row applied to the effective setting `effectiveTokens`.
AIModelRuntimePolicy aiModelRuntimePolicy(AIModelRuntimePurpose purpose, int effectiveTokens);

// The most answer body, in bytes as they arrive, that a request of the
// purpose receives: the transfer stops one byte past it ("服务器返回的数据超过
// …，已停止接收。"), so a runaway answer is never held whole. Each bound lies
// below what the answer's reader accepts (an answer's text is never longer
// than its body) and far above what the purpose's output budget lets a
// model write. A request may lower it further (`AIModelRunRequest::maxAnswerBytes`).
qint64 maxAnswerBodyBytes(AIModelRuntimePurpose purpose);
// The connection test's answer, which is only looked at for its first line.
inline constexpr qint64 kConnectionTestAnswerBodyBytes = 1'000'000;

// ---------------------------------------------------------------- statuses

enum class AIModelRuntimeRequestStatus {
    admitted,
    queued,
    rejected,
    coolingDown,
    expired,
    completed,
    failed,
    cancelled
};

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

enum class AIModelRuntimeHealthStatus { waiting, running, stalled, timedOut, blocked, expired, finished };

template <>
struct json::EnumTraits<AIModelRuntimeHealthStatus> {
    static constexpr std::array cases{
        EnumCase{AIModelRuntimeHealthStatus::waiting, u"等待中"},
        EnumCase{AIModelRuntimeHealthStatus::running, u"运行中"},
        EnumCase{AIModelRuntimeHealthStatus::stalled, u"疑似停滞"},
        EnumCase{AIModelRuntimeHealthStatus::timedOut, u"已超时"},
        EnumCase{AIModelRuntimeHealthStatus::blocked, u"已阻止"},
        EnumCase{AIModelRuntimeHealthStatus::expired, u"已过期"},
        EnumCase{AIModelRuntimeHealthStatus::finished, u"已结束"},
    };
};

// The health a record has when none is given: it follows from the status.
AIModelRuntimeHealthStatus defaultHealth(AIModelRuntimeRequestStatus status);

// ---------------------------------------------------------------- records

// One model request, admitted or refused. Every key may be missing when
// read (defaults in jsonDidDecode, filled in dependency order); a value of
// the wrong type or an unknown raw value makes the file unreadable.
struct AIModelRuntimeRequestRecord {
    QString id = newUpperUuidString();
    AIModelRuntimePurpose purpose = AIModelRuntimePurpose::defaultGeneration;
    QString title;
    AIModelRuntimeRequestStatus status = AIModelRuntimeRequestStatus::queued;
    AIModelRuntimeLane lane = AIModelRuntimeLane::chat;
    int priority = 0;
    bool isBackground = false;
    AIModelRuntimeQueuePolicy queuePolicy = AIModelRuntimeQueuePolicy::recordOnly;
    AIModelRuntimeHealthStatus healthStatus = AIModelRuntimeHealthStatus::waiting;
    QString reason;
    QString taskCenterID;
    QString workflowRunID;
    QString model;
    int maxOutputTokens = 0;
    std::optional<double> timeoutSeconds;
    QString startedAt;
    double startedAtEpoch = 0;
    QString finishedAt;
    QString lastHeartbeatAt;
    double lastHeartbeatEpoch = 0;
    int heartbeatCount = 0;
    double stallAfterSeconds = 0;
    double hardTimeoutSeconds = 0;
    double expiresAtEpoch = 0;
    double cooldownUntilEpoch = 0;
    QString createdAt = displayTimestampNow();
    QString updatedAt = createdAt;
    friend bool operator==(const AIModelRuntimeRequestRecord &, const AIModelRuntimeRequestRecord &) = default;

    // The title trimmed; the purpose's raw value when that is blank.
    QString displayTitle() const;
    // purpose · lane · 前台/后台 · 优先级 · 策略 · 健康 · model (else
    // `currentModelName`) · budget · time-out · heartbeats · limits · reason.
    QString summaryLine(const QString &currentModelName) const;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = AIModelRuntimeRequestRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("purpose", &R::purpose),
                          json::field("title", &R::title),
                          json::field("status", &R::status),
                          json::field("lane", &R::lane),
                          json::field("priority", &R::priority),
                          json::field("isBackground", &R::isBackground),
                          json::field("queuePolicy", &R::queuePolicy),
                          json::field("healthStatus", &R::healthStatus),
                          json::field("reason", &R::reason),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("model", &R::model),
                          json::field("maxOutputTokens", &R::maxOutputTokens),
                          json::field("timeoutSeconds", &R::timeoutSeconds),
                          json::field("startedAt", &R::startedAt),
                          json::field("startedAtEpoch", &R::startedAtEpoch),
                          json::field("finishedAt", &R::finishedAt),
                          json::field("lastHeartbeatAt", &R::lastHeartbeatAt),
                          json::field("lastHeartbeatEpoch", &R::lastHeartbeatEpoch),
                          json::field("heartbeatCount", &R::heartbeatCount),
                          json::field("stallAfterSeconds", &R::stallAfterSeconds),
                          json::field("hardTimeoutSeconds", &R::hardTimeoutSeconds),
                          json::field("expiresAtEpoch", &R::expiresAtEpoch),
                          json::field("cooldownUntilEpoch", &R::cooldownUntilEpoch),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
    // Title, lane, priority, health and the last change follow from the
    // fields read before them when their keys are missing.
    static void jsonDidDecode(AIModelRuntimeRequestRecord &record, const QJsonObject &object);
};

// The runtime of one vault: the active request, the admitted, refused and
// recent requests (each list newest first), the lane limits, the cooldowns
// and the last watchdog audit.
struct AIModelRuntimeState {
    int schemaVersion = 3;
    QString activeRequestID;
    std::optional<AIModelRuntimePurpose> activePurpose;
    QString activeTitle;
    double cooldownUntilEpoch = 0;
    QMap<QString, double> cooldownUntilEpochByLane;
    QList<AIModelRuntimeRequestRecord> activeRequests;
    int maxChatConcurrency = 1;
    int maxRetrievalConcurrency = 1;
    QString lastSchedulerAuditAt;
    double lastSchedulerAuditEpoch = 0;
    QList<AIModelRuntimeRequestRecord> queue;
    QList<AIModelRuntimeRequestRecord> recent;
    friend bool operator==(const AIModelRuntimeState &, const AIModelRuntimeState &) = default;

    // A lane cooldown ends after `epoch`.
    bool hasFutureLaneCooldown(double epoch) const;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    // A file without a version is of the first one.
    static AIModelRuntimeState jsonDecodingBase()
    {
        AIModelRuntimeState base;
        base.schemaVersion = 1;
        return base;
    }
    template <typename R = AIModelRuntimeState>
    static constexpr auto jsonFields()
    {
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

// How many records each list keeps.
inline constexpr qsizetype kMaxActiveRuntimeRequests = 4;
inline constexpr qsizetype kMaxQueuedRuntimeRequests = 12;
inline constexpr qsizetype kMaxRecentRuntimeRequests = 24;

// ---------------------------------------------------------------- texts

// Seconds as a whole number within 0.001 of one, else with one decimal.
QString formatRuntimeSeconds(double seconds);

// Seconds since 1970 with the milliseconds of `time`.
double runtimeEpoch(const QDateTime &time);

// Why a request of a busy lane was not run, by the queue policy.
QString laneBusyAdmissionReason(AIModelRuntimeLane lane, AIModelRuntimeQueuePolicy policy);
// The AI status title and the status line message of a refusal.
std::pair<QString, QString> admissionOutcomeTexts(AIModelRuntimeRequestStatus status);
// Empty unless `isBusy`; names the foreground operation when it has a name.
QString foregroundBusyMessage(bool isBusy, const QString &operationName);

// The sentences the watchdog and the restart recovery add to a reason.
QString schedulerStallSentence(double stallSeconds);
QString schedulerHardTimeoutSentence(double hardSeconds);
QString schedulerQueueExpirySentence();
QString schedulerRestartSentence();
// `reason` with `sentence` appended after "；" (or as the reason when it is
// blank), unless the reason already holds it.
QString appendingSchedulerReason(const QString &reason, const QString &sentence);

// Codecs compiled once, in AIModelRuntimeRecords.cpp.
NV_JSON_CODEC(AIModelRuntimeRequestRecord);
NV_JSON_CODEC(AIModelRuntimeState);
