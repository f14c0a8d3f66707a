#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "settings/NovelSettingRecords.h"

// AI setting extraction: the model is asked for setting entries of one kind
// and answers with a JSON array of payloads (or an object holding it under
// `items`); the entries become candidates that the writer confirms or
// discards (NovelSettingsTopic). The operation itself is
// NovelSettingsTopic::extractNovelSettings.

// One extracted entry: the 43 fields of NovelSettingItem other than `id`
// and `updatedAt`, each optional. A missing key and JSON null are both
// absent; a present key must have the right type (texts, string arrays,
// history entries with both keys, `kind` one of the seven raw values).
// Other keys are ignored. Read only, never written.
struct NovelSettingItemPayload {
    std::optional<NovelSettingKind> kind;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> status;
    std::optional<QString> links;
    std::optional<QString> startChapter;
    std::optional<QString> endChapter;
    std::optional<QString> summary;
    std::optional<QString> notes;
    std::optional<QStringList> aliases;
    std::optional<QString> identity;
    std::optional<QString> worldview;
    std::optional<QString> values;
    std::optional<QString> desire;
    std::optional<QString> fear;
    std::optional<QString> weakness;
    std::optional<QString> habit;
    std::optional<QString> stressResponse;
    std::optional<QString> backgroundDetail;
    std::optional<QString> currentState;
    std::optional<QList<NovelStateHistoryEntry>> stateHistory;
    std::optional<QString> fromCharacter;
    std::optional<QString> toCharacter;
    std::optional<QString> relationType;
    std::optional<QString> publicState;
    std::optional<QString> privateTension;
    std::optional<QString> relationHistory;
    std::optional<QString> updatedInChapter;
    std::optional<QString> hookType;
    std::optional<QString> lastMentionedIn;
    std::optional<QString> payoffTarget;
    std::optional<QString> seedText;
    std::optional<QString> resolutionNote;
    std::optional<QStringList> participants;
    std::optional<QString> cause;
    std::optional<QString> outcome;
    std::optional<QString> downstreamConstraint;
    std::optional<QString> entityKind;
    std::optional<QString> boundary;
    std::optional<QString> cost;
    std::optional<QString> taboo;
    std::optional<QStringList> affectedCharacters;
    std::optional<QString> sourceOfTruth;

    template <typename R = NovelSettingItemPayload>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("kind", &R::kind),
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
                          json::field("sourceOfTruth", &R::sourceOfTruth)};
    }
};

// The kind's focus line of the extraction prompt (also the rule pack
// templates' {{setting_hint}}).
QString novelSettingExtractionFocus(NovelSettingKind kind);

// The built-in extraction prompt for `kind`; `rulePackTitle` is the display
// title of the vault's rule pack (empty: "未选择").
QString novelSettingExtractionPrompt(NovelSettingKind kind, const QString &rulePackTitle);

// The JSON part of a model answer: from the first "[" to the last "]" when
// that pair stands in order, else the same with "{" and "}", else the
// trimmed answer. The bracket pair wins, so an object whose `items` array is
// the only array yields that array; "[…]" in prose before an object breaks
// the slice. Pure; never fails.
QString extractJSONPayloadText(const QString &answer);

// The setting items of an answer for `kind`: payloads without a title
// dropped, every other payload made an item (novelSettingItemFromPayload).
// One malformed payload, a text that is not JSON, or an object without
// `items` fails the whole answer with a Chinese reason ("第 3 条 aliases
// 应为字符串数组").
Result<QList<NovelSettingItem>> parseNovelSettingExtraction(const QString &answer, NovelSettingKind kind);

// The most candidates one extraction stages: the first ones of the answer,
// and the status line and the task say that the rest were left out.
inline constexpr qsizetype kNovelSettingCandidateLimit = 500;

// Codecs compiled once, in SettingExtraction.cpp.
NV_JSON_CODEC(NovelSettingItemPayload);
