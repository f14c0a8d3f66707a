#pragma once

// Automatically recalled context: one recalled piece with the route that
// found it, the outcome of one recall and its status line, and the budget
// line of the writer's explicitly picked files and folders.

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include "ai/context/AIContextRetrievalRoute.h"
#include "app/Json.h"
#include "app/Uuid.h"
#include "intelligence/IntelligenceRecords.h"

// One recalled piece of context. Every key is written; a stored object that
// lacks one reads its default (a fresh id among them), but a value that is
// there must be valid: an unknown source or route fails the item.
struct AIAutoContextItem {
    QString id = newUpperUuidString();
    ProjectContextSearchSource source = ProjectContextSearchSource::file;
    QString sourceID;
    QString title;
    QString subtitle;
    QString snippet;
    double score = 0;
    QString matchReason;
    QStringList matchedTerms;
    AIContextRetrievalRoute retrievalRoute = AIContextRetrievalRoute::localLexical;

    friend bool operator==(const AIAutoContextItem &, const AIAutoContextItem &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = AIAutoContextItem>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("source", &R::source),
                          json::field("sourceID", &R::sourceID),
                          json::field("title", &R::title),
                          json::field("subtitle", &R::subtitle),
                          json::field("snippet", &R::snippet),
                          json::field("score", &R::score),
                          json::field("matchReason", &R::matchReason),
                          json::field("matchedTerms", &R::matchedTerms),
                          json::field("retrievalRoute", &R::retrievalRoute)};
    }
};

// Covers the same ten fields as ==.
size_t qHash(const AIAutoContextItem &item, size_t seed = 0);

// The outcome of one automatic recall.
struct AIAutoContextResult {
    QList<AIAutoContextItem> items; // in recall order
    int estimatedCharacters = 0;
    // The first line of the router's clue block: what the recall used, or why it did not run.
    QString boundaryLine;

    friend bool operator==(const AIAutoContextResult &, const AIAutoContextResult &) = default;

    // "自动上下文：3 条 · 文件 2 / 记忆 1 · System-1 本书记忆 1 / System-1 本地关键词 2 · 约 900 字",
    // or "自动上下文：未召回" without items.
    QString statusLine() const;
};

// The status line of a non-empty recall from one source label and one route
// label per piece: "自动上下文：<n> 条 · <sources> · <routes> · 约 <characters> 字",
// each list "label count" per label in code-point order, joined with " / ".
QString autoContextCountsStatusLine(const QStringList &sourceLabels, const QStringList &routeLabels,
                                    qint64 characters);

// That line for recalled pieces of any kind with a `source` and a `retrievalRoute`.
template <typename Pieces>
QString autoContextStatusLineOf(const Pieces &pieces, qint64 characters)
{
    QStringList sources;
    QStringList routes;
    for (const auto &piece : pieces) {
        sources.append(rawValue(piece.source));
        routes.append(rawValue(piece.retrievalRoute));
    }
    return autoContextCountsStatusLine(sources, routes, characters);
}

// The chat composer's summary of the files and folders the writer picked.
struct AIChatContextBudget {
    int authorizedCount = 0;
    int includedFileCount = 0;
    int skippedFileCount = 0;
    int truncatedFileCount = 0;
    int estimatedCharacters = 0;
    bool reachedFileLimit = false;
    bool reachedCharacterLimit = false;

    friend bool operator==(const AIChatContextBudget &, const AIChatContextBudget &) = default;

    // "已授权 2 项 / 纳入 30 个文件 / 跳过 1 个 / 截断 0 个 / 约 120000 字[ / 已到文件数上限][ / 已到上下文字数上限]"
    QString summaryLine() const;
};

// Codecs compiled once, in AIAutoContext.cpp.
NV_JSON_CODEC(AIAutoContextItem);
