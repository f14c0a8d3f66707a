#pragma once

// The chapter runtime contracts of .norvelle/story_runtime/runtime_contracts.json:
// what a drafted chapter must cover and avoid, the weight of each story
// strand, the expected Storygraph effects and memory inputs, and the
// fingerprints of the snapshots it was written against. Every key of every
// record is required on reading (there are no reading defaults); writing
// puts every field.
//
// The codecs are instantiated once, in StoryRuntimeContractRecords.cpp.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/Json.h"

// The three strands a story's runtime keeps moving: the main quest, the
// relationships ("fire") and the world ("constellation"), in this order. The
// raw value is a strand's id and display title.
enum class StoryRuntimeStrand { quest, fire, constellation };

template <>
struct json::EnumTraits<StoryRuntimeStrand> {
    static constexpr std::array cases{
        json::EnumCase{StoryRuntimeStrand::quest, u"主线 Quest"},
        json::EnumCase{StoryRuntimeStrand::fire, u"关系 Fire"},
        json::EnumCase{StoryRuntimeStrand::constellation, u"世界观 Constellation"},
    };
};

// The short labels the Storygraph's strand signals use: "主线", "关系", "世界观".
QString storyRuntimeStrandLabel(StoryRuntimeStrand strand);

// The weight of one strand in a chapter.
struct StoryRuntimeStrandTarget {
    QString id;
    StoryRuntimeStrand strand = StoryRuntimeStrand::quest;
    qint64 weight = 0;
    QString evidence;

    friend bool operator==(const StoryRuntimeStrandTarget &, const StoryRuntimeStrandTarget &) = default;

    template <typename R = StoryRuntimeStrandTarget>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("strand", &R::strand),
                          json::field("weight", &R::weight), json::field("evidence", &R::evidence)};
    }
};
size_t qHash(const StoryRuntimeStrandTarget &target, size_t seed = 0);

// One chapter runtime contract (note: `chapterLabel` precedes `chapterNumber`).
struct StoryRuntimeContract {
    QString id;
    qint64 schemaVersion = 1;
    QString workflowRunID;
    QString taskCenterID;
    QString chapterLabel;
    qint64 chapterNumber = 0;
    QString chapterTitle;
    QString targetLength;
    QString userPrompt;
    QString targetFilePath;
    QString outlinePath;
    QString handoffPath;
    QStringList mustCoverNodes;
    QStringList forbiddenZones;
    QList<StoryRuntimeStrandTarget> strandTargets;
    QStringList storygraphImpactHints;
    QStringList memoryInputs;
    QString canonSnapshotHash;
    QString styleSnapshotHash;
    QString storyBibleSnapshotHash;
    QString createdAt;
    QString updatedAt;

    friend bool operator==(const StoryRuntimeContract &, const StoryRuntimeContract &) = default;

    template <typename R = StoryRuntimeContract>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("schemaVersion", &R::schemaVersion),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("chapterLabel", &R::chapterLabel),
                          json::field("chapterNumber", &R::chapterNumber),
                          json::field("chapterTitle", &R::chapterTitle),
                          json::field("targetLength", &R::targetLength),
                          json::field("userPrompt", &R::userPrompt),
                          json::field("targetFilePath", &R::targetFilePath),
                          json::field("outlinePath", &R::outlinePath),
                          json::field("handoffPath", &R::handoffPath),
                          json::field("mustCoverNodes", &R::mustCoverNodes),
                          json::field("forbiddenZones", &R::forbiddenZones),
                          json::field("strandTargets", &R::strandTargets),
                          json::field("storygraphImpactHints", &R::storygraphImpactHints),
                          json::field("memoryInputs", &R::memoryInputs),
                          json::field("canonSnapshotHash", &R::canonSnapshotHash),
                          json::field("styleSnapshotHash", &R::styleSnapshotHash),
                          json::field("storyBibleSnapshotHash", &R::storyBibleSnapshotHash),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};
size_t qHash(const StoryRuntimeContract &contract, size_t seed = 0);

// The whole file: both keys required (an empty object does not read).
struct StoryRuntimeContractStore {
    qint64 schemaVersion = 1;
    QList<StoryRuntimeContract> contracts;

    friend bool operator==(const StoryRuntimeContractStore &, const StoryRuntimeContractStore &) = default;

    template <typename R = StoryRuntimeContractStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("contracts", &R::contracts)};
    }
};
size_t qHash(const StoryRuntimeContractStore &store, size_t seed = 0);

// The store from the file's bytes; the failure names the key path
// ("contracts.[2].memoryInputs") and what was wrong.
Result<StoryRuntimeContractStore> decodeStoryRuntimeContractStore(const QByteArray &bytes);
// The store's file bytes, as the store writer writes them.
QByteArray storyRuntimeContractStoreBytes(const StoryRuntimeContractStore &store);
