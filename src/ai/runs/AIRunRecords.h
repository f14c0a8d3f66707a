#pragma once

// The artifact reverse index of the stored workflow runs (the runs are in
// AIWorkflowRecords.h, the model runtime in AIModelRuntimeRecords.h; the
// director's stores and the chapter commits in src/ai/director/).

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/runs/AIWorkflowRecords.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

// One artifact of a stored run in the reverse index (.norvelle/ai_workflows/index.json),
// with the keys it can be looked up by.
struct AIWorkflowArtifactReverseIndexEntry {
    QString id = newUpperUuidString(); // run id + "::" + artifact id
    QString workflowRunID;
    QString artifactID;
    AIWorkflowArtifactKind artifactKind = AIWorkflowArtifactKind::answer;
    AIWorkflowArtifactStatus artifactStatus = AIWorkflowArtifactStatus::expected;
    QString title;
    QString relativePath;
    QString editingSessionID; // empty for none
    QString taskCenterID;
    QStringList lookupKeys;
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const AIWorkflowArtifactReverseIndexEntry &,
                           const AIWorkflowArtifactReverseIndexEntry &) = default;

    template <typename R = AIWorkflowArtifactReverseIndexEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("artifactID", &R::artifactID),
                          json::field("artifactKind", &R::artifactKind),
                          json::field("artifactStatus", &R::artifactStatus),
                          json::field("title", &R::title),
                          json::field("relativePath", &R::relativePath),
                          json::field("editingSessionID", &R::editingSessionID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("lookupKeys", &R::lookupKeys),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// The reverse index: newest first, at most 480 entries. Derived from the
// stored runs at every save and load; nothing reads it back.
struct AIWorkflowArtifactReverseIndexStore {
    int schemaVersion = 1;
    QList<AIWorkflowArtifactReverseIndexEntry> links;
    friend bool operator==(const AIWorkflowArtifactReverseIndexStore &,
                           const AIWorkflowArtifactReverseIndexStore &) = default;

    template <typename R = AIWorkflowArtifactReverseIndexStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("links", &R::links)};
    }
};

// Codecs compiled once, in AIRunRecords.cpp.
NV_JSON_CODEC(AIWorkflowArtifactReverseIndexEntry);
NV_JSON_CODEC(AIWorkflowArtifactReverseIndexStore);
