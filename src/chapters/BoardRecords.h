#pragma once

// Records of the chapter boards: the chapter card projection, the chapter
// collections, the outliner batch action log, the in-memory card of the
// container boards and the boards' filter and mode. Every stored record is
// read strictly: a missing, null or mistyped key (other than an absent chapter
// number) fails the read of the whole file.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/Json.h"

// The three views of a container board. The raw value is the label shown.
enum class ContainerWorkspaceMode { cards, outline, scrivenings };

template <>
struct json::EnumTraits<ContainerWorkspaceMode> {
    static constexpr std::array cases{EnumCase{ContainerWorkspaceMode::cards, u"Threadboard"},
                                      EnumCase{ContainerWorkspaceMode::outline, u"Outliner"},
                                      EnumCase{ContainerWorkspaceMode::scrivenings, u"连读"}};
};

// The boards' chapter filter. The raw value is the label shown.
enum class ContainerChapterFilter {
    all,
    needsAction,
    missingOutline,
    missingDraft,
    missingHandoff,
    memoryAttention,
    pendingReview,
    candidate,
    compileAttention,
};

template <>
struct json::EnumTraits<ContainerChapterFilter> {
    static constexpr std::array cases{
        EnumCase{ContainerChapterFilter::all, u"全部"},
        EnumCase{ContainerChapterFilter::needsAction, u"待处理"},
        EnumCase{ContainerChapterFilter::missingOutline, u"缺细纲"},
        EnumCase{ContainerChapterFilter::missingDraft, u"未起稿"},
        EnumCase{ContainerChapterFilter::missingHandoff, u"缺交接"},
        EnumCase{ContainerChapterFilter::memoryAttention, u"Memory 缺口"},
        EnumCase{ContainerChapterFilter::pendingReview, u"待审"},
        EnumCase{ContainerChapterFilter::candidate, u"候选"},
        EnumCase{ContainerChapterFilter::compileAttention, u"导出关注"},
    };
};

// One chapter as a card (identity: relativePath).
struct ChapterCardRecord {
    QString title;
    QString summary;
    QString relativePath;
    QString draftRelativePath;
    QString outlineRelativePath; // empty: none
    QString handoffRelativePath; // empty: none
    qint64 wordCount = 0;
    QString status;
    QString updatedAt;
    std::optional<qint64> chapterNumber;
    bool hasDraft = false;
    bool hasOutline = false;
    bool hasHandoff = false;
    QString pov;
    QString coreEvent;
    QString theme;
    QString foreshadowing;
    QString aiReviewState;
    QString projectionSource; // "threadboard" or "chapter_index"

    friend bool operator==(const ChapterCardRecord &, const ChapterCardRecord &) = default;

    template <typename R = ChapterCardRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("title", &R::title),
                          json::field("summary", &R::summary),
                          json::field("relativePath", &R::relativePath),
                          json::field("draftRelativePath", &R::draftRelativePath),
                          json::field("outlineRelativePath", &R::outlineRelativePath),
                          json::field("handoffRelativePath", &R::handoffRelativePath),
                          json::field("wordCount", &R::wordCount),
                          json::field("status", &R::status),
                          json::field("updatedAt", &R::updatedAt),
                          json::field("chapterNumber", &R::chapterNumber),
                          json::field("hasDraft", &R::hasDraft),
                          json::field("hasOutline", &R::hasOutline),
                          json::field("hasHandoff", &R::hasHandoff),
                          json::field("pov", &R::pov),
                          json::field("coreEvent", &R::coreEvent),
                          json::field("theme", &R::theme),
                          json::field("foreshadowing", &R::foreshadowing),
                          json::field("aiReviewState", &R::aiReviewState),
                          json::field("projectionSource", &R::projectionSource)};
    }
};

// .norvelle/chapter_cards.json.
struct ChapterCardProjectionStore {
    // Its dates, roles, states and paths repeat: the quick reader shares them.
    static constexpr bool jsonSharesTexts = true;
    int schemaVersion = 1;
    QString updatedAt;
    QString source;
    QList<ChapterCardRecord> cards;

    friend bool operator==(const ChapterCardProjectionStore &, const ChapterCardProjectionStore &) = default;

    template <typename R = ChapterCardProjectionStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("updatedAt", &R::updatedAt),
                          json::field("source", &R::source), json::field("cards", &R::cards)};
    }
};

// One chapter in a collection (identity: relativePath).
struct ChapterCollectionMember {
    QString relativePath;
    QString title;
    std::optional<qint64> chapterNumber;
    QString status;
    qint64 wordCount = 0;
    QString reason;

    friend bool operator==(const ChapterCollectionMember &, const ChapterCollectionMember &) = default;

    template <typename R = ChapterCollectionMember>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("relativePath", &R::relativePath),   json::field("title", &R::title),
                          json::field("chapterNumber", &R::chapterNumber), json::field("status", &R::status),
                          json::field("wordCount", &R::wordCount),         json::field("reason", &R::reason)};
    }
};

// One smart collection of chapters, such as the next chapters to write (identity: id).
struct ChapterCollectionRecord {
    QString id;
    QString title;
    QString summary;
    QString kind;
    qint64 priority = 0;
    QString suggestedPrompt;
    QList<ChapterCollectionMember> members;

    friend bool operator==(const ChapterCollectionRecord &, const ChapterCollectionRecord &) = default;

    template <typename R = ChapterCollectionRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("title", &R::title),
                          json::field("summary", &R::summary),
                          json::field("kind", &R::kind),
                          json::field("priority", &R::priority),
                          json::field("suggestedPrompt", &R::suggestedPrompt),
                          json::field("members", &R::members)};
    }
};

// .norvelle/chapter_collections.json.
struct ChapterCollectionStore {
    // Its dates, roles, states and paths repeat: the quick reader shares them.
    static constexpr bool jsonSharesTexts = true;
    int schemaVersion = 1;
    QString updatedAt;
    QString source;
    QList<ChapterCollectionRecord> collections;

    friend bool operator==(const ChapterCollectionStore &, const ChapterCollectionStore &) = default;

    template <typename R = ChapterCollectionStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("updatedAt", &R::updatedAt),
                          json::field("source", &R::source), json::field("collections", &R::collections)};
    }
};

// One batch action over the chapters of a board filter (identity: id).
struct OutlinerBatchActionRecord {
    QString id;
    QString createdAt;
    QString source;
    QString actionKind; // "filtered-worklist" or "batch-memory"
    QString filter;     // the filter's raw value as it was when the action ran
    QString summary;
    qint64 targetCount = 0;
    qint64 authorizedFileCount = 0;
    QStringList targetRelativePaths;
    QStringList previewLines;
    QString promptDigest;

    friend bool operator==(const OutlinerBatchActionRecord &, const OutlinerBatchActionRecord &) = default;

    // "<summary> · <filter or 未记录筛选> · <n> 章 · <摘要 digest or 摘要未生成>";
    // the filter and digest are shown as stored when they are not blank.
    QString summaryLine() const;

    template <typename R = OutlinerBatchActionRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("createdAt", &R::createdAt),
                          json::field("source", &R::source),
                          json::field("actionKind", &R::actionKind),
                          json::field("filter", &R::filter),
                          json::field("summary", &R::summary),
                          json::field("targetCount", &R::targetCount),
                          json::field("authorizedFileCount", &R::authorizedFileCount),
                          json::field("targetRelativePaths", &R::targetRelativePaths),
                          json::field("previewLines", &R::previewLines),
                          json::field("promptDigest", &R::promptDigest)};
    }
};

// .norvelle/outliner_batch_actions.json. A store made without arguments is the
// empty store used when the file is missing or unreadable (source "outliner").
struct OutlinerBatchActionStore {
    int schemaVersion = 1;
    QString updatedAt;
    QString source = QStringLiteral("outliner");
    QList<OutlinerBatchActionRecord> actions; // oldest first

    friend bool operator==(const OutlinerBatchActionStore &, const OutlinerBatchActionStore &) = default;

    template <typename R = OutlinerBatchActionStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("updatedAt", &R::updatedAt),
                          json::field("source", &R::source), json::field("actions", &R::actions)};
    }
};

// One chapter as the container boards show it (not stored; identity: id).
// File locations are absolute paths, empty for none.
struct ContainerCard {
    QString id;
    QString title;
    QString summary;
    QString relativePath;
    QString primaryURL;
    QString draftURL;
    QString outlineURL;
    QString handoffURL;
    qint64 wordCount = 0;
    QString status;
    QString updatedAt;
    std::optional<qint64> chapterNumber;
    bool hasDraft = false;
    bool hasOutline = false;
    bool hasHandoff = false;
    QString pov;
    QString coreEvent;
    QString theme;
    QString foreshadowing;
    QString aiReviewState;

    friend bool operator==(const ContainerCard &, const ContainerCard &) = default;
};

// Codecs compiled once, in BoardRecords.cpp.
NV_JSON_CODEC(ChapterCardRecord);
NV_JSON_CODEC(ChapterCardProjectionStore);
NV_JSON_CODEC(ChapterCollectionStore);
NV_JSON_CODEC(OutlinerBatchActionStore);
