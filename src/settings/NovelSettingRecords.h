#pragma once

#include <optional>

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/Json.h"

template <typename T>
struct StoreRead; // app/JsonStore.h

// The Story Bible's records: the seven kinds, the setting item with its 45
// stored fields, the state-history entry and the store of
// .norvelle/settings/novel_settings.json.
//
// The store is decoded strictly: every key of every item must be there with
// the right JSON type, `kind` must be one of the seven Chinese raw values,
// keys not listed are ignored, and `schemaVersion` is kept as read. One bad
// item makes the whole file unreadable; the reason names the item and the
// key ("第 12 条缺少字段 updatedAt").

enum class NovelSettingKind { characters, relationships, foreshadows, mainArcs, subArcs, timeline, world };

// The raw value is at once the kind's label, its identity and its JSON value.
template <>
struct json::EnumTraits<NovelSettingKind> {
    static constexpr std::array cases{
        EnumCase{NovelSettingKind::characters, u"人物"},  EnumCase{NovelSettingKind::relationships, u"关系"},
        EnumCase{NovelSettingKind::foreshadows, u"埋点"}, EnumCase{NovelSettingKind::mainArcs, u"主线"},
        EnumCase{NovelSettingKind::subArcs, u"支线"},     EnumCase{NovelSettingKind::timeline, u"时间线"},
        EnumCase{NovelSettingKind::world, u"地点/组织"},
    };
};

// "新人物", "新关系", "新埋点", "新主线", "新支线", "新事件", "新设定": the title
// of a new item, and how an item without a title is shown.
QString novelSettingDefaultTitle(NovelSettingKind kind);

// One step of a character's state over the chapters.
struct NovelStateHistoryEntry {
    QString chapter; // as the writer writes it
    QString summary;
    friend bool operator==(const NovelStateHistoryEntry &, const NovelStateHistoryEntry &) = default;
    template <typename R = NovelStateHistoryEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("chapter", &R::chapter), json::field("summary", &R::summary)};
    }
};

// One setting entry of the book. All 45 fields are stored and always present;
// texts and lists may be empty. Nothing here has a default: a new item starts
// from blankNovelSettingItem or names every field it needs (an item made with
// NovelSettingItem{} has empty fields and the kind characters).
struct NovelSettingItem {
    QString id; // upper-case UUID text, made when the item is created
    NovelSettingKind kind{};
    QString title;
    QString subtitle;
    QString status; // free text: 草稿, 进行中, 已确认, 已回收, 待确认; hooks 已埋 … 已放弃
    QString links;  // joined by "、"
    QString startChapter;
    QString endChapter;
    QString summary;
    QString notes;
    QStringList aliases;
    QString identity;
    QString worldview;
    QString values;
    QString desire;
    QString fear;
    QString weakness;
    QString habit;
    QString stressResponse;
    QString backgroundDetail;
    QString currentState;
    QList<NovelStateHistoryEntry> stateHistory;
    QString fromCharacter;
    QString toCharacter;
    QString relationType;
    QString publicState;
    QString privateTension;
    QString relationHistory;
    QString updatedInChapter;
    QString hookType; // as the model is told to write it; not checked
    QString lastMentionedIn;
    QString payoffTarget;
    QString seedText;
    QString resolutionNote;
    QStringList participants;
    QString cause;
    QString outcome;
    QString downstreamConstraint;
    QString entityKind; // 地点, 组织, 制度, 技术, 物件, 世界规则 as the model is told; not checked
    QString boundary;
    QString cost;
    QString taboo;
    QStringList affectedCharacters;
    QString sourceOfTruth;
    QString updatedAt; // "yyyy-MM-dd HH:mm" of the last change; never parsed back

    friend bool operator==(const NovelSettingItem &, const NovelSettingItem &) = default;
    template <typename R = NovelSettingItem>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("title", &R::title),
                          json::field("subtitle", &R::subtitle),
                          json::field("status", &R::status),
                          json::field("links", &R::links),
                          json::field("startChapter", &R::startChapter),
                          json::field("endChapter", &R::endChapter),
                          json::field("summary", &R::summary),
                          json::field("notes", &R::notes),
                          json::field("aliases", &R::aliases),
                          json::field("identity", &R::identity),
                          json::field("worldview", &R::worldview),
                          json::field("values", &R::values),
                          json::field("desire", &R::desire),
                          json::field("fear", &R::fear),
                          json::field("weakness", &R::weakness),
                          json::field("habit", &R::habit),
                          json::field("stressResponse", &R::stressResponse),
                          json::field("backgroundDetail", &R::backgroundDetail),
                          json::field("currentState", &R::currentState),
                          json::field("stateHistory", &R::stateHistory),
                          json::field("fromCharacter", &R::fromCharacter),
                          json::field("toCharacter", &R::toCharacter),
                          json::field("relationType", &R::relationType),
                          json::field("publicState", &R::publicState),
                          json::field("privateTension", &R::privateTension),
                          json::field("relationHistory", &R::relationHistory),
                          json::field("updatedInChapter", &R::updatedInChapter),
                          json::field("hookType", &R::hookType),
                          json::field("lastMentionedIn", &R::lastMentionedIn),
                          json::field("payoffTarget", &R::payoffTarget),
                          json::field("seedText", &R::seedText),
                          json::field("resolutionNote", &R::resolutionNote),
                          json::field("participants", &R::participants),
                          json::field("cause", &R::cause),
                          json::field("outcome", &R::outcome),
                          json::field("downstreamConstraint", &R::downstreamConstraint),
                          json::field("entityKind", &R::entityKind),
                          json::field("boundary", &R::boundary),
                          json::field("cost", &R::cost),
                          json::field("taboo", &R::taboo),
                          json::field("affectedCharacters", &R::affectedCharacters),
                          json::field("sourceOfTruth", &R::sourceOfTruth),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// The item every new draft starts from: a fresh upper-case UUID, the kind,
// status "草稿", everything else empty, `updatedAt` now.
NovelSettingItem blankNovelSettingItem(NovelSettingKind kind);

// The item's texts that search and the memory build read, in this order:
// every text field but id and updatedAt, each list joined by spaces, the
// state history as one "chapter summary" line an entry. Fields are as
// stored (untrimmed, blanks kept); 42 entries.
QStringList novelSettingItemTextFields(const NovelSettingItem &item);

// The whole file. Its JSON form is written by hand (below) so that a file
// that does not decode says which item and key are wrong.
struct NovelSettingsStore {
    int schemaVersion = 2; // 2 for every store the program creates; kept as read
    QList<NovelSettingItem> items; // insertion order, never reordered
    friend bool operator==(const NovelSettingsStore &, const NovelSettingsStore &) = default;
};

// The reason why `value` is not a valid array of entries of type T: "第 3 条
// aliases 应为字符串数组". `failedPath` is the decoder's path inside entry
// `index` (0-based) where it stopped.
QString novelSettingEntryFailure(qsizetype index, const QJsonValue &entry, const QStringList &failedPath);

template <>
struct json::Codec<NovelSettingsStore> {
    static QJsonValue encode(const NovelSettingsStore &store, EncodeContext &c);
    static bool decode(const QJsonValue &j, NovelSettingsStore &out, DecodeContext &c);
};

// Decodes a JSON array of records T entry by entry; on the first failure
// returns false with the Chinese reason of novelSettingEntryFailure in `c`.
template <typename T>
bool decodeNovelSettingEntries(const QJsonArray &array, QList<T> &out, json::DecodeContext &c)
{
    QList<T> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        json::DecodeContext entry;
        T value{};
        if (!json::Codec<T>::decode(array[i], value, entry)) {
            c.error = AppError{AppError::Code::Decode, novelSettingEntryFailure(i, array[i], entry.path.parts())};
            return false;
        }
        result.append(std::move(value));
    }
    out = std::move(result);
    return true;
}

// Codecs compiled once, in NovelSettingRecords.cpp.
NV_JSON_CODEC(NovelSettingsStore);

// readJsonStore of the store's file through the quick reader
// (JsonQuickReader.h): the same state, value and error, without a
// QJsonDocument of a large Story Bible held beside its items.
StoreRead<NovelSettingsStore> readNovelSettingsFile(const QString &path);
// The store in `bytes` when the quick reader takes them, none when it leaves
// them to the stores' decoder (which then names the item and key at fault).
std::optional<NovelSettingsStore> decodeNovelSettingsQuickly(QByteArrayView bytes);
