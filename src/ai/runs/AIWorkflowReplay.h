/*
 * Defines the flat item that the steps of a workflow run are turned into for replay, whichever
 * kind of record they came from, and its JSON form.
 */
#pragma once

#include <QList>
#include <QString>

#include "ai/runs/AIWorkflowRecords.h"

// Where a replay item comes from.
enum class AIWorkflowReplaySource { run, manifest, action, executor, subtask, event, artifact };

// Pairs each source with the text that stands for it in JSON, so a new enumerator needs its own
// entry here.
template <>
struct json::EnumTraits<AIWorkflowReplaySource> {
    static constexpr std::array cases{
        EnumCase{AIWorkflowReplaySource::run, u"Workflow"},   EnumCase{AIWorkflowReplaySource::manifest, u"Run Manifest"},
        EnumCase{AIWorkflowReplaySource::action, u"动作"},    EnumCase{AIWorkflowReplaySource::executor, u"执行器"},
        EnumCase{AIWorkflowReplaySource::subtask, u"子任务"}, EnumCase{AIWorkflowReplaySource::event, u"事件"},
        EnumCase{AIWorkflowReplaySource::artifact, u"产物"},
    };
};

// One step of a workflow run's replay.
struct AIWorkflowTimelineItem {
    QString id;
    AIWorkflowReplaySource source = AIWorkflowReplaySource::event;
    AIWorkflowEventLevel level = AIWorkflowEventLevel::info;
    QString title;
    QString detail;
    QString createdAt;
    QString relatedID;

    // Compares all seven members, id and createdAt included, so two items with the same text but
    // different ids are unequal.
    friend bool operator==(const AIWorkflowTimelineItem &, const AIWorkflowTimelineItem &) = default;

    // A member left out of this tuple would still count in operator== but would be missing from
    // the JSON.
    template <typename R = AIWorkflowTimelineItem>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),         json::field("source", &R::source),
                          json::field("level", &R::level),   json::field("title", &R::title),
                          json::field("detail", &R::detail), json::field("createdAt", &R::createdAt),
                          json::field("relatedID", &R::relatedID)};
    }
};

// Codecs compiled once, in AIWorkflowReplay.cpp.
NV_JSON_CODEC(AIWorkflowTimelineItem);
