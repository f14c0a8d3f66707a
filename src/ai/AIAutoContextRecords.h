#pragma once

// One item the automatic context retrieved for a request, and the count texts
// its summary line reports them by.

#include <QString>
#include <QStringList>

#include "app/Json.h"
#include "app/Uuid.h"
#include "intelligence/IntelligenceRecords.h"

// How an automatic context item was found.
enum class AIContextRetrievalRoute { localLexical, localSemantic, projectMemory, hierarchicalGlobalSelection, graphHybrid };

template <>
struct json::EnumTraits<AIContextRetrievalRoute> {
    static constexpr std::array cases{
        EnumCase{AIContextRetrievalRoute::localLexical, u"System-1 本地关键词"},
        EnumCase{AIContextRetrievalRoute::localSemantic, u"System-1 本地稀疏语义"},
        EnumCase{AIContextRetrievalRoute::projectMemory, u"System-1 本书记忆"},
        EnumCase{AIContextRetrievalRoute::hierarchicalGlobalSelection, u"System-2 层级全局选择"},
        EnumCase{AIContextRetrievalRoute::graphHybrid, u"System-2 图谱混合检索"},
    };
};

// Every key may be missing or null (a new id, source 文件, route
// "System-1 本地关键词", score 0, empty texts); a present value must be valid.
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
    static constexpr auto jsonFields()
    {
        using R = AIAutoContextItem;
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

// "<source raw value> <count>" for every source that occurs, in no fixed order.
QStringList aiAutoContextSourceCountTexts(const QList<AIAutoContextItem> &items);
// "<route raw value> <count>" for every route that occurs, in no fixed order.
QStringList aiAutoContextRouteCountTexts(const QList<AIAutoContextItem> &items);
