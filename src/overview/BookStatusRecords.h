#pragma once

#include <QList>
#include <QString>

#include "app/Clock.h"
#include "app/Json.h"

// How far an area of the book can be trusted. The raw value is the label shown.
enum class BookStatusTrustLevel { good, attention, blocked, idle };

template <>
struct json::EnumTraits<BookStatusTrustLevel> {
    static constexpr std::array cases{
        EnumCase{BookStatusTrustLevel::good, u"稳定"}, EnumCase{BookStatusTrustLevel::attention, u"待确认"},
        EnumCase{BookStatusTrustLevel::blocked, u"阻塞"}, EnumCase{BookStatusTrustLevel::idle, u"待检查"}};
};

// The area a metric card covers; the raw value is the case name and the identity.
enum class BookStatusMetricKind { binder, corkboard, snapshot, compile, authorSovereignty };

template <>
struct json::EnumTraits<BookStatusMetricKind> {
    static constexpr std::array cases{
        EnumCase{BookStatusMetricKind::binder, u"binder"}, EnumCase{BookStatusMetricKind::corkboard, u"corkboard"},
        EnumCase{BookStatusMetricKind::snapshot, u"snapshot"}, EnumCase{BookStatusMetricKind::compile, u"compile"},
        EnumCase{BookStatusMetricKind::authorSovereignty, u"authorSovereignty"}};
};

// The title the overview shows for a kind ("Binder", "AI 主权", ...).
QString bookStatusMetricTitle(BookStatusMetricKind kind);
// The symbol name the overview shows beside it ("sidebar.left", ...).
QString bookStatusMetricSymbolName(BookStatusMetricKind kind);

// One metric card of the book status overview (identity: the kind's raw value).
struct BookStatusMetric {
    BookStatusMetricKind kind = BookStatusMetricKind::binder;
    BookStatusTrustLevel level = BookStatusTrustLevel::idle;
    QString value;
    QString detail;
    QString action;

    friend bool operator==(const BookStatusMetric &, const BookStatusMetric &) = default;

    template <typename R = BookStatusMetric>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("kind", &R::kind), json::field("level", &R::level),
                          json::field("value", &R::value), json::field("detail", &R::detail),
                          json::field("action", &R::action)};
    }
};

// The state of the whole book in a few lines plus metric cards. A new one
// carries the defaults below until the overview builder fills it; reading
// JSON still needs every key.
struct BookStatusOverview {
    QString generatedAt = displayTimestampNow();
    QString progressLine = QStringLiteral("尚未建立书稿状态。");
    QString deliveryLine = QStringLiteral("交付边界待检查。");
    QString memoryLine = QStringLiteral("Memory 边界待检查。");
    QString memoryTrustLine = QStringLiteral("Memory 可信摘要待检查。");
    QString recoveryLine = QStringLiteral("恢复边界待检查。");
    QString nextActionLine = QStringLiteral("先打开项目总览并刷新章节索引。");
    QList<BookStatusMetric> metrics;
    friend bool operator==(const BookStatusOverview &, const BookStatusOverview &) = default;

    template <typename R = BookStatusOverview>
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::field("generatedAt", &R::generatedAt),         json::field("progressLine", &R::progressLine),
            json::field("deliveryLine", &R::deliveryLine),       json::field("memoryLine", &R::memoryLine),
            json::field("memoryTrustLine", &R::memoryTrustLine), json::field("recoveryLine", &R::recoveryLine),
            json::field("nextActionLine", &R::nextActionLine),   json::field("metrics", &R::metrics)};
    }
};

// How the stored manual binder order fits the chapter files present (not
// stored). Inactive — no file, an unreadable one, or no entries — has every
// other field 0 or empty.
struct BinderOrderAlignment {
    bool isActive = false;
    qint64 entryCount = 0;
    qint64 missingCount = 0;   // present chapter files no entry names
    qint64 staleCount = 0;     // distinct entry paths whose file is gone
    qint64 duplicateCount = 0; // entries repeating a path already named
    qint64 numericMismatchCount = 0;
    QString numericMismatchSummary; // "第5章排在第3章前"
    QString numericMismatchPath;    // "<earlier> -> <later>"
    qint64 operationSerial = 0;
    QString lastOperationSummary;

    friend bool operator==(const BinderOrderAlignment &, const BinderOrderAlignment &) = default;

    // The one-line summary the overview and the board's status strip show:
    // "未写入 Binder Order", "已排序 12" or the long form with the counts.
    QString binderOrderAlignmentSummary() const;
};

struct ManuscriptCompileProvenance;

// The one judgement of the chapter order the boards' status strip and the
// build card (成书台) show: each count the larger of the compile's
// provenance (while a preview was built with the order) and the alignment
// against the chapters the vault has now, which follows a change at once.
// The alignment matches by path, so it also sees an order that still names
// a chapter by another file than its body, which the compile's look-up by
// chapter number passes over.
struct ChapterOrderJudgement {
    qint64 missing = 0;
    qint64 stale = 0;
    qint64 duplicate = 0;
    qint64 numeric = 0;
    bool active = false; // a Binder Order is in use

    bool needsRepair() const { return active && (missing > 0 || stale > 0 || duplicate > 0); }
    bool hasDifference() const { return needsRepair() || (active && numeric > 0); }
};

ChapterOrderJudgement judgeChapterOrder(const ManuscriptCompileProvenance &provenance, bool previewBuilt,
                                        const BinderOrderAlignment &alignment);

struct AITrustSummaryPresentation {
    QString headline = QStringLiteral("AI 当前依据：按需刷新");
    QString statusLabel = QStringLiteral("待刷新");
    QString boundary = QStringLiteral("当前依据展开后刷新；默认不阻塞写作、输入和切换。");
    QString evidence = QStringLiteral("关键证据：待刷新。");
    QString nextAction = QStringLiteral("下一步：继续写作；需要核对依据时展开刷新。");
    QString detail = QStringLiteral("当前依据尚未刷新。展开后会汇总章节、Story Bible、Memory 和成书边界。");
    bool needsAttention = false;
    friend bool operator==(const AITrustSummaryPresentation &, const AITrustSummaryPresentation &) = default;
};

struct MemoryTrustInspectorPresentation {
    QString headline = QStringLiteral("Memory：按需刷新");
    QString statusLabel = QStringLiteral("待刷新");
    QString sourceChain = QStringLiteral("记忆来源链会在展开当前依据后刷新；默认不阻塞写作、输入和切换。");
    QString boundary = QStringLiteral("Memory 可信摘要按需刷新；正文、Story Bible 和作者确认内容仍是真源。");
    QString detail =
        QStringLiteral("Memory 详情尚未刷新。展开当前依据时会读取当前章、Story Bible、Memory Delta 和成长候选。");
    QString evidence = QStringLiteral("Memory 证据待刷新。");
    QString nextAction = QStringLiteral("继续写作；需要核对连续性时展开当前依据刷新 Memory。");
    bool needsAttention = false;
    friend bool operator==(const MemoryTrustInspectorPresentation &,
                           const MemoryTrustInspectorPresentation &) = default;
};

// Codecs compiled once, in BookStatusRecords.cpp.
NV_JSON_CODEC(BookStatusMetric);
NV_JSON_CODEC(BookStatusOverview);
