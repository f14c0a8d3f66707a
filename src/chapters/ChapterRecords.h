#pragma once

// The records that describe one chapter: the open chapter, a chapter index
// row, the chapter plan from the outline, the chapter's workflow state and
// companion files, and the records of the chapter identity and binder order
// stores.

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"

#include "app/Json.h"

// The chapter being worked on in the editor (not stored).
struct CurrentChapterContext {
    QString projectName;
    std::optional<qint64> chapterNumber;
    QString chapterTitle;
    QString chapterLabel;
    QString documentRole;
    QString relativePath;
    QString currentURL;
    QString outlineURL; // empty: none
    QString draftURL;   // empty: none
    QString handoffURL; // empty: none

    friend bool operator==(const CurrentChapterContext &, const CurrentChapterContext &) = default;

    // "第N章 · title"; the prologue (0) shows as "楔子 · title" unless the title
    // already begins with 楔子 or 序章; without a number the title alone.
    QString chapterDisplayLabel() const;
};

// One chapter of .norvelle/chapter_index.json (a bare JSON array of these).
struct ChapterIndexEntry {
    qint64 number = 0;
    QString title;
    QString role;
    QString relativePath;
    QString updatedAt;

    friend bool operator==(const ChapterIndexEntry &, const ChapterIndexEntry &) = default;

    template <typename R = ChapterIndexEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("number", &R::number), json::field("title", &R::title),
                          json::field("role", &R::role), json::field("relativePath", &R::relativePath),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// The plan of one chapter as the outline documents give it (not stored).
struct ChapterSpec {
    qint64 number = 1;
    QString title;
    QString summary;
    QString targetLength;

    friend bool operator==(const ChapterSpec &, const ChapterSpec &) = default;

    bool hasTargetLength() const;
    QString targetLengthPromptLine() const;
    QString targetLengthAndSummary(const QString &fallback) const;
};

// The main outline's chapter rows (not stored).
struct OutlineChapterPlans {
    QHash<qint64, ChapterSpec> tableRows; // rows with a volume cell, first row per number
    QHash<qint64, ChapterSpec> looseRows; // any row naming the number, first row per number
    QHash<qint64, QString> volumes;       // the volume cell of the first chapter table row per number
};

// The number of a chapter about to be created and where it comes from (not stored).
struct NewChapterNumberPlan {
    qint64 number = 1;
    qint64 indexMaximum = 0; // largest number above 0 in the chapter index
    qint64 scanMaximum = 0;  // largest number above 0 in the vault's file names
    QString basis;
    bool isFirstChapter = false;

    friend bool operator==(const NewChapterNumberPlan &, const NewChapterNumberPlan &) = default;

    // "下一章编号：第N章 · 依据：…（章节索引最大 I，文件名扫描最大 S）。" ("第一章编号" for the first chapter).
    QString description() const;
};

// The next step offered for a chapter.
enum class ChapterPrimaryIntent {
    openOfficialDraft,
    renameCandidate,
    openOutline,
    generateDraft,
    reviewDraft,
    finalize,
    extractMemory,
    prepareNextChapter,
};

// Where one chapter stands in its outline, body and handoff workflow (not stored).
struct ChapterWorkflowSnapshot {
    bool isAvailable = false;
    ChapterSpec spec;
    QString outlineURL; // empty: none
    QString draftURL;
    QString handoffURL;
    ChapterPrimaryIntent primaryIntent = ChapterPrimaryIntent::openOutline;
    QString outlineState;
    QString draftState;
    QString handoffState;

    friend bool operator==(const ChapterWorkflowSnapshot &, const ChapterWorkflowSnapshot &) = default;

    // No chapter known: chapter 1 "第1章", nothing found, every state "未建".
    static ChapterWorkflowSnapshot unavailable();
};

// A folder and the chapter files of one number it holds (not stored).
struct ChapterFilesInFolder {
    QString folder;
    QStringList files;
    friend bool operator==(const ChapterFilesInFolder &, const ChapterFilesInFolder &) = default;
};

// The three companion files of one chapter: one folder, and one base name
// unless files the chapter already has there carry another; the files may
// or may not exist.
struct ChapterWorkflowFiles {
    ChapterSpec spec;
    QString outline;
    QString draft;
    QString handoff;

    friend bool operator==(const ChapterWorkflowFiles &, const ChapterWorkflowFiles &) = default;

    using TextProvider = std::function<QString(const ChapterWorkflowFiles &)>;
    // Creates the outline's folder, then writes each flagged file that does not
    // exist yet (outline, draft, handoff in this order) with its provider's
    // text, inside the vault `vaultRoot` (VaultFiles: nothing through a link
    // out). An existing file is never rewritten; a failure stops at once and
    // leaves the files written before it.
    Status writeMissingFiles(const QString &vaultRoot, bool writeOutline, bool writeDraft, bool writeHandoff,
                             const TextProvider &outlineText, const TextProvider &draftText,
                             const TextProvider &handoffText) const;
};

// One chapter file on disk offered to identity reconciliation (not stored).
struct ChapterIdentityCandidate {
    QString relativePath;
    QString title;
    QString role;
    std::optional<qint64> chapterNumber;
    bool included = false;
    QString contentDigest; // 16 hex digits, empty when the file could not be read

    friend bool operator==(const ChapterIdentityCandidate &, const ChapterIdentityCandidate &) = default;
};

// One stable chapter identity of .norvelle/chapter_identity.json.
struct ChapterIdentityRecord {
    QString id;
    QString relativePath;
    QString title;
    QString role;
    std::optional<qint64> chapterNumber;
    QString containerRelativePath;
    QStringList relatedRelativePaths;
    QStringList aliases;
    QString contentDigest;
    QString createdAt;
    QString updatedAt;
    QString lastSeenAt;
    QString source;
    bool isPresent = true;

    friend bool operator==(const ChapterIdentityRecord &, const ChapterIdentityRecord &) = default;

    template <typename R = ChapterIdentityRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("relativePath", &R::relativePath),
                          json::field("title", &R::title),
                          json::field("role", &R::role),
                          json::field("chapterNumber", &R::chapterNumber),
                          json::field("containerRelativePath", &R::containerRelativePath),
                          json::field("relatedRelativePaths", &R::relatedRelativePaths),
                          json::field("aliases", &R::aliases),
                          json::field("contentDigest", &R::contentDigest),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt),
                          json::field("lastSeenAt", &R::lastSeenAt),
                          json::field("source", &R::source),
                          json::field("isPresent", &R::isPresent)};
    }
};

// .norvelle/chapter_identity.json.
struct ChapterIdentityStore {
    // Its dates, roles, states and paths repeat: the quick reader shares them.
    static constexpr bool jsonSharesTexts = true;
    int schemaVersion = 1;
    QString updatedAt;
    QString source;
    QList<ChapterIdentityRecord> records;

    friend bool operator==(const ChapterIdentityStore &, const ChapterIdentityStore &) = default;

    template <typename R = ChapterIdentityStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("updatedAt", &R::updatedAt),
                          json::field("source", &R::source), json::field("records", &R::records)};
    }
};

// One place in the manual chapter order.
struct BinderOrderEntry {
    QString id; // the role anchor of a numbered chapter file, else the path
    qint64 sortIndex = 0;
    QString relativePath;
    QString role;
    std::optional<qint64> chapterNumber;
    QString title;
    QString parentRelativePath;

    friend bool operator==(const BinderOrderEntry &, const BinderOrderEntry &) = default;

    template <typename R = BinderOrderEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("sortIndex", &R::sortIndex),
                          json::field("relativePath", &R::relativePath),
                          json::field("role", &R::role),
                          json::field("chapterNumber", &R::chapterNumber),
                          json::field("title", &R::title),
                          json::field("parentRelativePath", &R::parentRelativePath)};
    }
};

// One logged change of the manual order.
struct BinderOrderOperation {
    QString id;
    qint64 serial = 0;
    QString kind;
    QString source;
    QString summary;
    QString createdAt;
    QString movedRelativePath;
    QString targetRelativePath;
    QString direction;
    qint64 changedPositionCount = 0;
    QStringList beforePreview;
    QStringList afterPreview;

    friend bool operator==(const BinderOrderOperation &, const BinderOrderOperation &) = default;

    template <typename R = BinderOrderOperation>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("serial", &R::serial),
                          json::field("kind", &R::kind),
                          json::field("source", &R::source),
                          json::field("summary", &R::summary),
                          json::field("createdAt", &R::createdAt),
                          json::field("movedRelativePath", &R::movedRelativePath),
                          json::field("targetRelativePath", &R::targetRelativePath),
                          json::field("direction", &R::direction),
                          json::field("changedPositionCount", &R::changedPositionCount),
                          json::field("beforePreview", &R::beforePreview),
                          json::field("afterPreview", &R::afterPreview)};
    }
};

// .norvelle/binder_order.json: the writer's manual chapter order. Every key
// may be missing or null and then takes its default; a present key of the
// wrong type still fails the whole read.
struct BinderOrderStore {
    int schemaVersion = 1;
    QString updatedAt;
    QString source = QStringLiteral("manual");
    QList<BinderOrderEntry> entries;
    qint64 operationSerial = 0;
    std::optional<BinderOrderOperation> lastOperation;
    QList<BinderOrderOperation> recentOperations; // oldest first

    friend bool operator==(const BinderOrderStore &, const BinderOrderStore &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Tolerant;
    template <typename R = BinderOrderStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("updatedAt", &R::updatedAt),
                          json::field("source", &R::source),
                          json::field("entries", &R::entries),
                          json::field("operationSerial", &R::operationSerial),
                          json::field("lastOperation", &R::lastOperation),
                          json::field("recentOperations", &R::recentOperations)};
    }
};

// Codecs compiled once, in ChapterRecords.cpp.
NV_JSON_CODEC(ChapterIndexEntry);
NV_JSON_CODEC(ChapterIdentityRecord);
NV_JSON_CODEC(ChapterIdentityStore);
NV_JSON_CODEC(BinderOrderStore);
