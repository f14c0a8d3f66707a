#pragma once

// The book's memory growth ledger, `.norvelle/memory/growth.json`: every
// memory operation the writer confirmed becomes a candidate with its
// evidence, every judgement on it a decision. It never changes manuscript
// text, the Story Bible or the Storygraph; prompts and the trust summaries
// read it.
//
// The file is decoded strictly (every key of every record, raw values from
// the tables). A missing file and one that cannot be read or decoded both
// load as a fresh store; a damaged file is remembered and set aside
// (`growth.json.unreadable-<stamp>`, the JsonStore.h rule) by the first save
// instead of being overwritten.
//
// Load and save take the vault root, not the model: callable from any thread.
// Saves go through the process's one background writer, so a reader on the
// pool sees the old file or the new one, never part of one.

#include <array>
#include <optional>

#include <QList>
#include <QString>

#include "app/AppError.h"
#include "app/Json.h"
#include "app/JsonStore.h"

enum class MemoryGrowthStatus { candidate, accepted, skipped, conflict, deleted, archived };
enum class MemoryGrowthOperation { insert, update, remove, skip, conflict };
enum class MemoryGrowthDecisionKind { accepted, skipped, conflict, deleted, archived };
enum class MemoryGrowthEvidenceKind {
    finalizedChapter,
    chapterHandoff,
    storyBible,
    confirmedMemory,
    researchEvidence,
    aiCandidate,
    systemObservation,
};

// The status's raw value is also its label in the audit text.
template <>
struct json::EnumTraits<MemoryGrowthStatus> {
    static constexpr std::array cases{
        EnumCase{MemoryGrowthStatus::candidate, u"候选"}, EnumCase{MemoryGrowthStatus::accepted, u"已确认"},
        EnumCase{MemoryGrowthStatus::skipped, u"已跳过"}, EnumCase{MemoryGrowthStatus::conflict, u"冲突待审"},
        EnumCase{MemoryGrowthStatus::deleted, u"已删除"}, EnumCase{MemoryGrowthStatus::archived, u"已归档"},
    };
};

template <>
struct json::EnumTraits<MemoryGrowthOperation> {
    static constexpr std::array cases{
        EnumCase{MemoryGrowthOperation::insert, u"INSERT"},     EnumCase{MemoryGrowthOperation::update, u"UPDATE"},
        EnumCase{MemoryGrowthOperation::remove, u"DELETE"},     EnumCase{MemoryGrowthOperation::skip, u"SKIP"},
        EnumCase{MemoryGrowthOperation::conflict, u"CONFLICT"},
    };
};

template <>
struct json::EnumTraits<MemoryGrowthDecisionKind> {
    static constexpr std::array cases{
        EnumCase{MemoryGrowthDecisionKind::accepted, u"accepted"},
        EnumCase{MemoryGrowthDecisionKind::skipped, u"skipped"},
        EnumCase{MemoryGrowthDecisionKind::conflict, u"conflict"},
        EnumCase{MemoryGrowthDecisionKind::deleted, u"deleted"},
        EnumCase{MemoryGrowthDecisionKind::archived, u"archived"},
    };
};

template <>
struct json::EnumTraits<MemoryGrowthEvidenceKind> {
    static constexpr std::array cases{
        EnumCase{MemoryGrowthEvidenceKind::finalizedChapter, u"定稿正文"},
        EnumCase{MemoryGrowthEvidenceKind::chapterHandoff, u"交接记录"},
        EnumCase{MemoryGrowthEvidenceKind::storyBible, u"Story Bible"},
        EnumCase{MemoryGrowthEvidenceKind::confirmedMemory, u"已确认记忆"},
        EnumCase{MemoryGrowthEvidenceKind::researchEvidence, u"资料证据"},
        EnumCase{MemoryGrowthEvidenceKind::aiCandidate, u"AI 候选"},
        EnumCase{MemoryGrowthEvidenceKind::systemObservation, u"系统记录"},
    };
};

// 1.0 for finalized chapters and handoffs, 0.96 Story Bible, 0.9 confirmed
// memory, 0.58 research, 0.36 AI candidates, 0.72 system observations.
double memoryGrowthEvidenceWeight(MemoryGrowthEvidenceKind kind);

struct MemoryGrowthEvidence {
    QString id; // "evidence-" + 16 digest digits
    MemoryGrowthEvidenceKind kind = MemoryGrowthEvidenceKind::systemObservation;
    QString sourceRelativePath;
    QString sourceID;
    QString excerpt;  // trimmed, at most 900 characters
    QString checksum; // the digits of `id`
    double weight = 0;
    QString createdAt;
    friend bool operator==(const MemoryGrowthEvidence &, const MemoryGrowthEvidence &) = default;

    template <typename R = MemoryGrowthEvidence>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("sourceRelativePath", &R::sourceRelativePath),
                          json::field("sourceID", &R::sourceID),
                          json::field("excerpt", &R::excerpt),
                          json::field("checksum", &R::checksum),
                          json::field("weight", &R::weight),
                          json::field("createdAt", &R::createdAt)};
    }
};

struct MemoryGrowthCandidate {
    QString id; // "growth-" + 16 digest digits
    QString title;
    QString scope;
    MemoryGrowthOperation operation = MemoryGrowthOperation::insert;
    MemoryGrowthStatus status = MemoryGrowthStatus::candidate;
    QString memoryKey;
    QString memoryClass;
    QString statement;
    QString sourceOfTruth;
    QString evidenceID;
    double confidence = 0; // 0 … 1
    bool injectionEligible = false;
    QList<MemoryGrowthEvidence> evidence;
    QString createdAt; // the first recording's; kept when the candidate is replaced
    QString updatedAt;
    friend bool operator==(const MemoryGrowthCandidate &, const MemoryGrowthCandidate &) = default;

    template <typename R = MemoryGrowthCandidate>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("title", &R::title),
                          json::field("scope", &R::scope),
                          json::field("operation", &R::operation),
                          json::field("status", &R::status),
                          json::field("memoryKey", &R::memoryKey),
                          json::field("memoryClass", &R::memoryClass),
                          json::field("statement", &R::statement),
                          json::field("sourceOfTruth", &R::sourceOfTruth),
                          json::field("evidenceID", &R::evidenceID),
                          json::field("confidence", &R::confidence),
                          json::field("injectionEligible", &R::injectionEligible),
                          json::field("evidence", &R::evidence),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

struct MemoryGrowthDecision {
    QString id; // "decision-" + 16 digest digits
    QString candidateID;
    MemoryGrowthDecisionKind decision = MemoryGrowthDecisionKind::accepted;
    QString actor;
    QString reason;
    QString target;
    QString createdAt;
    friend bool operator==(const MemoryGrowthDecision &, const MemoryGrowthDecision &) = default;

    template <typename R = MemoryGrowthDecision>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("candidateID", &R::candidateID),
                          json::field("decision", &R::decision),
                          json::field("actor", &R::actor),
                          json::field("reason", &R::reason),
                          json::field("target", &R::target),
                          json::field("createdAt", &R::createdAt)};
    }
};

struct MemoryGrowthStore {
    qint64 schemaVersion = 1;
    QString generatedAt; // set when the store is first made, never changed
    QString updatedAt;   // the last recording's
    QString projectName;
    QList<MemoryGrowthCandidate> candidates; // newest first
    QList<MemoryGrowthDecision> decisions;   // newest first
    friend bool operator==(const MemoryGrowthStore &, const MemoryGrowthStore &) = default;

    template <typename R = MemoryGrowthStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("generatedAt", &R::generatedAt),
                          json::field("updatedAt", &R::updatedAt),         json::field("projectName", &R::projectName),
                          json::field("candidates", &R::candidates),       json::field("decisions", &R::decisions)};
    }
};

// The first `length` digits (all 64 at most) of the lower-case hex SHA-256 of
// the text's UTF-8 bytes.
QString memoryGrowthDigest(const QString &text, qsizetype length);

// The operation whose raw value is exactly `word` (case-sensitive), if any.
std::optional<MemoryGrowthOperation> memoryGrowthOperationFromRawValue(const QString &word);

// Schema 1, both stamps now, the vault folder's name, no records.
MemoryGrowthStore freshMemoryGrowthStore(const QString &vaultRoot);

QString memoryGrowthStorePath(const QString &vaultRoot);

// The store as read: a missing file and a damaged one both give a fresh
// store; a damaged one is `unreadable` (with the reason) and is set aside by
// the next save. The parsed file is kept in the process by its file stamp
// (a file changed in the last 50 ms is read again), and our own save drops it.
struct LoadedMemoryGrowthStore {
    MemoryGrowthStore store;
    std::optional<AppError> unreadable;
};
LoadedMemoryGrowthStore loadMemoryGrowthStore(const QString &vaultRoot);

// Writes the whole store through the background writer and waits for the
// write; fails with the writer's error (the previous file then stays). The
// outcome names a damaged file this save set aside.
Result<JsonWriteOutcome> saveMemoryGrowthStore(const MemoryGrowthStore &store, const QString &vaultRoot);

// How many times this process parsed a growth file (tests, the benchmark).
quint64 memoryGrowthStoreParses();

// Codecs compiled once, in MemoryGrowthStore.cpp.
NV_JSON_CODEC(MemoryGrowthStore);
