#pragma once

// The vault's memory hard cases (`.norvelle/memory/hard_cases.json`): failures
// of the memory machinery worth learning from, one entry per checksum, at
// most 80, most recently seen first. Every operation reads the file, changes
// it and writes it back through the one JSON writer. The decoded store is
// kept by the file's stamp (and our own write keeps what it wrote), so a
// file nobody else changed is not decoded again. Main thread (the
// read-change-write is not locked).

#include <array>
#include <optional>

#include <QList>
#include <QString>

#include "app/AppError.h"
#include "app/Clock.h"
#include "app/Json.h"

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

struct ProjectMemoryHardCase {
    QString id;
    ProjectMemoryHardCaseKind kind = ProjectMemoryHardCaseKind::writeFailure;
    QString title;
    QString source;
    QString detail;
    QString contentExcerpt;
    QString checksum;
    qint64 occurrenceCount = 1;
    std::optional<QString> skillGrowthQueuedAt;
    QString createdAt = displayTimestampNow();
    QString lastSeenAt = createdAt;
    friend bool operator==(const ProjectMemoryHardCase &, const ProjectMemoryHardCase &) = default;
    // Every key is required, so a decoded case never keeps the stamps of "now":
    // not reading the clock for each entry keeps a large file's decoding cheap.
    static ProjectMemoryHardCase jsonDecodingBase() { return ProjectMemoryHardCase{.createdAt = QString()}; }

    template <typename R = ProjectMemoryHardCase>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("title", &R::title),
                          json::field("source", &R::source),
                          json::field("detail", &R::detail),
                          json::field("contentExcerpt", &R::contentExcerpt),
                          json::field("checksum", &R::checksum),
                          json::field("occurrenceCount", &R::occurrenceCount),
                          json::field("skillGrowthQueuedAt", &R::skillGrowthQueuedAt),
                          json::field("createdAt", &R::createdAt),
                          json::field("lastSeenAt", &R::lastSeenAt)};
    }
};

struct ProjectMemoryHardCaseStore {
    qint64 schemaVersion = 1;
    QList<ProjectMemoryHardCase> items;
    friend bool operator==(const ProjectMemoryHardCaseStore &, const ProjectMemoryHardCaseStore &) = default;

    template <typename R = ProjectMemoryHardCaseStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("items", &R::items)};
    }
};

inline constexpr qsizetype kMemoryHardCaseLimit = 80;

// The store as read: a missing file is schema 1 without items; so is one that
// cannot be read or decoded, which is then `unreadable` (with the reason) and
// is set aside by the next save instead of being overwritten.
struct LoadedMemoryHardCases {
    qint64 schemaVersion = 1;
    QList<ProjectMemoryHardCase> items;
    std::optional<AppError> unreadable;
};
LoadedMemoryHardCases loadProjectMemoryHardCaseStore(const QString &vaultRoot);

// Sorts (last seen, then created, newest first, stably), keeps the first 80
// and writes. Gives the kept-copy note of a damaged file the write set aside
// ("；已保留无法读取的原文件：…", empty when none).
Result<QString> saveProjectMemoryHardCases(qint64 schemaVersion, QList<ProjectMemoryHardCase> items,
                                           const QString &vaultRoot);

// CR LF to LF, trimmed; longer than `limit` user-perceived characters: the
// first `limit`, trimmed again, + "\n[已截断]".
QString clipHardCaseText(const QString &text, qsizetype limit);

// SHA-256 hex of the kind's raw value, source, detail and excerpt (clipped)
// joined by LF. The title is not part of it.
QString projectMemoryHardCaseChecksum(ProjectMemoryHardCaseKind kind, const QString &source, const QString &detail,
                                      const QString &excerpt);

struct RecordedMemoryHardCase {
    ProjectMemoryHardCase hardCase;
    QString keptCopyNote; // a damaged store set aside by this write, else ""
};

// Records a case: a repeat of the same checksum raises its occurrence count
// and takes the new detail and excerpt; a new one goes first. The four texts
// pass the redactor before they are clipped (a failed request's detail may
// echo a key), so the checksum is over what is stored. Fails only with the
// write's error; the file is then as it was.
Result<RecordedMemoryHardCase> recordProjectMemoryHardCase(const QString &vaultRoot, ProjectMemoryHardCaseKind kind,
                                                           const QString &title, const QString &source,
                                                           const QString &detail, const QString &contentExcerpt);

// Marks every case of `checksum` as handed to skill growth now (also moving
// it to the front); writes the file also when none matched. Gives the
// kept-copy note as saveProjectMemoryHardCases.
Result<QString> markProjectMemoryHardCaseQueued(const QString &vaultRoot, const QString &checksum);

// How often a load decoded the file (tests and benchmarks).
quint64 memoryHardCaseStoreDecodes();

// Codecs compiled once, in MemoryHardCaseStore.cpp.
NV_JSON_CODEC(ProjectMemoryHardCaseStore);
