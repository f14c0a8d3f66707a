#pragma once

// The chapter commits of .norvelle/story_runtime/chapter_commits.json: one
// AI-drafted chapter candidate on its way into the manuscript, with where it
// came from, its review state, the gate's findings, what it carries (facts,
// memory and Storygraph deltas, open promises, next constraints) and how far
// its results have been projected.
//
// The store and a present `projectionStatus` read strictly; a commit reads
// leniently: a missing (or null) key takes its default, a present one must
// hold the right JSON type and a status one of its raw values. Writing puts
// every field, `gatePassed` only when it holds a verdict.
//
// The codecs are instantiated once, in ChapterCommitRecords.cpp.

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/Json.h"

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

// The projection of one commit; when present, all six keys are required.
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
size_t qHash(const ChapterCommitProjectionStatus &status, size_t seed = 0);

// The review state of a chapter commit.
enum class ChapterCommitStatus { waitingReview, applied, rejected, failed };

template <>
struct json::EnumTraits<ChapterCommitStatus> {
    static constexpr std::array cases{json::EnumCase{ChapterCommitStatus::waitingReview, u"待审"},
                                      json::EnumCase{ChapterCommitStatus::applied, u"已应用"},
                                      json::EnumCase{ChapterCommitStatus::rejected, u"已拒绝"},
                                      json::EnumCase{ChapterCommitStatus::failed, u"失败"}};
};

// One chapter commit. Missing keys read as the defaults below; a missing
// `id` is a new one, a missing `chapterSummary` the `reviewSummary`, a
// missing `createdAt` now and a missing `updatedAt` the `createdAt`.
struct ChapterCommitRecord {
    QString id;
    qint64 schemaVersion = 1;
    QString workflowRunID;
    QString taskCenterID;
    QString storyRuntimeContractID;
    QString editingSessionID;
    qint64 chapterNumber = 0;
    QString chapterLabel;
    QString chapterTitle;
    ChapterCommitStatus status = ChapterCommitStatus::waitingReview;
    QString targetFilePath; // vault-relative, or absolute as older stores hold it
    QString baseDocumentHash;
    QString appliedVariantID;
    std::optional<bool> gatePassed; // none: no verdict
    QString reviewSummary;
    QString proseHash;
    QString chapterSummary;
    QStringList factDeltas;
    QStringList memoryDeltas;
    QStringList storygraphDeltas;
    QStringList unresolvedPromises;
    QStringList nextConstraints;
    QStringList gateChecks;
    QStringList missedNodes;
    QStringList blockingIssues;
    QStringList producedArtifacts;
    ChapterCommitProjectionStatus projectionStatus;
    QString createdAt;
    QString updatedAt;

    friend bool operator==(const ChapterCommitRecord &, const ChapterCommitRecord &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    static void jsonDidDecode(ChapterCommitRecord &commit, const QJsonObject &object);
    template <typename R = ChapterCommitRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("schemaVersion", &R::schemaVersion),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("storyRuntimeContractID", &R::storyRuntimeContractID),
                          json::field("editingSessionID", &R::editingSessionID),
                          json::field("chapterNumber", &R::chapterNumber),
                          json::field("chapterLabel", &R::chapterLabel),
                          json::field("chapterTitle", &R::chapterTitle),
                          json::field("status", &R::status),
                          json::field("targetFilePath", &R::targetFilePath),
                          json::field("baseDocumentHash", &R::baseDocumentHash),
                          json::field("appliedVariantID", &R::appliedVariantID),
                          json::field("gatePassed", &R::gatePassed),
                          json::field("reviewSummary", &R::reviewSummary),
                          json::field("proseHash", &R::proseHash),
                          json::field("chapterSummary", &R::chapterSummary),
                          json::field("factDeltas", &R::factDeltas),
                          json::field("memoryDeltas", &R::memoryDeltas),
                          json::field("storygraphDeltas", &R::storygraphDeltas),
                          json::field("unresolvedPromises", &R::unresolvedPromises),
                          json::field("nextConstraints", &R::nextConstraints),
                          json::field("gateChecks", &R::gateChecks),
                          json::field("missedNodes", &R::missedNodes),
                          json::field("blockingIssues", &R::blockingIssues),
                          json::field("producedArtifacts", &R::producedArtifacts),
                          json::field("projectionStatus", &R::projectionStatus),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};
size_t qHash(const ChapterCommitRecord &commit, size_t seed = 0);

// The whole file, newest first: both keys required.
struct ChapterCommitStore {
    qint64 schemaVersion = 1;
    QList<ChapterCommitRecord> commits;

    friend bool operator==(const ChapterCommitStore &, const ChapterCommitStore &) = default;

    template <typename R = ChapterCommitStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("commits", &R::commits)};
    }
};
size_t qHash(const ChapterCommitStore &store, size_t seed = 0);

// The store from the file's bytes; the failure names the key path
// ("commits.[4].projectionStatus.note") and what was wrong.
Result<ChapterCommitStore> decodeChapterCommitStore(const QByteArray &bytes);
// The store's file bytes, as the store writer writes them.
QByteArray chapterCommitStoreBytes(const ChapterCommitStore &store);
