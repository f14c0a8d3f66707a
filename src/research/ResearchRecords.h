#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"
#include "settings/NovelSettingRecords.h"

enum class ResearchSourceType { text, pdf, image, webpage, webSearch, file };

template <>
struct json::EnumTraits<ResearchSourceType> {
    static constexpr std::array cases{
        EnumCase{ResearchSourceType::text, u"文本"},      EnumCase{ResearchSourceType::pdf, u"PDF"},
        EnumCase{ResearchSourceType::image, u"图片"},     EnumCase{ResearchSourceType::webpage, u"网页"},
        EnumCase{ResearchSourceType::webSearch, u"检索"}, EnumCase{ResearchSourceType::file, u"文件"},
    };
};

// The source type of a file by its lower-cased extension alone (the file is
// not opened): pdf; the picture types; html and htm as web pages; text and
// source formats as text; anything else, and no extension, as a file. Never
// webSearch.
ResearchSourceType researchSourceType(const QString &path);

enum class ResearchStatus { inbox, reference, candidate, absorbed, archived };

template <>
struct json::EnumTraits<ResearchStatus> {
    static constexpr std::array cases{
        EnumCase{ResearchStatus::inbox, u"待整理"},       EnumCase{ResearchStatus::reference, u"可参考"},
        EnumCase{ResearchStatus::candidate, u"候选设定"}, EnumCase{ResearchStatus::absorbed, u"已吸收"},
        EnumCase{ResearchStatus::archived, u"暂存"},
    };
};

// How a card's material came in and what it may be used for; every key is
// required when the object is there.
struct ResearchEvidenceTrace {
    int schemaVersion = 1;
    QString sourceRoute;
    QString extractionRoute;
    QString retrievalRoute;
    QStringList matchSignals;
    QStringList sourceRefs;
    QString markItDownStatus;
    QString aiReadBoundary;
    QString canonBoundary;
    double confidence = 0;
    QString updatedAt;
    friend bool operator==(const ResearchEvidenceTrace &, const ResearchEvidenceTrace &) = default;

    template <typename R = ResearchEvidenceTrace>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("sourceRoute", &R::sourceRoute),
                          json::field("extractionRoute", &R::extractionRoute),
                          json::field("retrievalRoute", &R::retrievalRoute),
                          json::field("matchSignals", &R::matchSignals),
                          json::field("sourceRefs", &R::sourceRefs),
                          json::field("markItDownStatus", &R::markItDownStatus),
                          json::field("aiReadBoundary", &R::aiReadBoundary),
                          json::field("canonBoundary", &R::canonBoundary),
                          json::field("confidence", &R::confidence),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// One research library card. Every key may be missing on reading and takes
// the blank card's value (a missing `updatedAt` is `createdAt`); a present
// value of the wrong type or an unknown raw value fails the whole library.
struct ResearchItem {
    QString id = newUpperUuidString();
    QString title = QStringLiteral("新资料");
    ResearchSourceType sourceType = ResearchSourceType::text;
    ResearchStatus status = ResearchStatus::inbox;
    QString sourceURL;
    QString originalRelativePath;
    QString extractedTextRelativePath;
    QString tags; // separated by "；"
    QString relatedChapter;
    QString relatedSettings;
    QString oneLineSummary;
    QString aiSummary;
    QString userNotes;
    // The Story Bible kind the card may become and why.
    std::optional<NovelSettingKind> suggestedSettingKind;
    QString suggestedSettingReason;
    std::optional<ResearchEvidenceTrace> evidenceTrace;
    QString createdAt = displayTimestampNow();
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const ResearchItem &, const ResearchItem &) = default;

    // What the library filter searches: the title, the source and status
    // labels, the source, the three lists, the suggested kind's label and
    // reason, the summaries and notes, then the trace's three routes and its
    // match signals, one part a line (sixteen parts, empty ones kept). Paths,
    // source references and the extracted text are not in it.
    QString searchableText() const;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = ResearchItem>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("title", &R::title),
                          json::field("sourceType", &R::sourceType),
                          json::field("status", &R::status),
                          json::field("sourceURL", &R::sourceURL),
                          json::field("originalRelativePath", &R::originalRelativePath),
                          json::field("extractedTextRelativePath", &R::extractedTextRelativePath),
                          json::field("tags", &R::tags),
                          json::field("relatedChapter", &R::relatedChapter),
                          json::field("relatedSettings", &R::relatedSettings),
                          json::field("suggestedSettingKind", &R::suggestedSettingKind),
                          json::field("suggestedSettingReason", &R::suggestedSettingReason),
                          json::field("oneLineSummary", &R::oneLineSummary),
                          json::field("aiSummary", &R::aiSummary),
                          json::field("userNotes", &R::userNotes),
                          json::field("evidenceTrace", &R::evidenceTrace),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
    // Decoding starts from the blank card without its id and stamps, made
    // once: a fresh id and the clock are read only for the keys that are
    // absent (a library of thousands of cards names them all).
    static ResearchItem jsonDecodingBase()
    {
        static const ResearchItem base = [] {
            ResearchItem blank;
            blank.id.clear();
            blank.createdAt.clear();
            blank.updatedAt.clear();
            return blank;
        }();
        return base;
    }
    static void jsonDidDecode(ResearchItem &item, const QJsonObject &object)
    {
        if (json::isAbsent(object, QLatin1StringView("id")))
            item.id = newUpperUuidString();
        if (json::isAbsent(object, QLatin1StringView("createdAt")))
            item.createdAt = displayTimestampNow();
        if (json::isAbsent(object, QLatin1StringView("updatedAt")))
            item.updatedAt = item.createdAt;
    }
};

struct ResearchLibraryStore {
    int schemaVersion = 2;
    QList<ResearchItem> items;
    friend bool operator==(const ResearchLibraryStore &, const ResearchLibraryStore &) = default;

    template <typename R = ResearchLibraryStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("items", &R::items)};
    }
};

// One cached extracted text, valid while its file's date and size are unchanged.
struct ResearchTextCacheEntry {
    QString relativePath;
    std::optional<QDateTime> modifiedAt;
    std::optional<qint64> fileSize;
    QString text;
    quint64 accessedAt = 0; // the cache's access counter at the last read or store
};

// Codecs compiled once, in ResearchRecords.cpp.
NV_JSON_CODEC(ResearchLibraryStore);
