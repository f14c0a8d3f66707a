#pragma once

// The Storygraph and its companions. Full node, edge and evidence forms
// arrive with the Storygraph subsystem.

#include <QList>
#include <QString>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

enum class StorySystemSourceMode { mainOutlineAnchored, hardCanonWhitelist };

template <>
struct json::EnumTraits<StorySystemSourceMode> {
    static constexpr std::array cases{EnumCase{StorySystemSourceMode::mainOutlineAnchored, u"主纲锚定"},
                                      EnumCase{StorySystemSourceMode::hardCanonWhitelist, u"硬 canon 白名单"}};
};

enum class StorySystemDataLayer { sourceOfTruth, projection, proposal, viewState, runtimeAudit };

inline QString storygraphProjectionBoundary()
{
    return QStringLiteral("Storygraph 是内容的只读图像化投影；接受 Storygraph Delta 只刷新图谱和审计，不写正文、Story "
                          "Bible、Memory Delta、交接记录或 canon。");
}

struct StorygraphStore {
    int schemaVersion = 3;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    StorySystemDataLayer dataLayer = StorySystemDataLayer::projection;
    QString projectionBoundary = storygraphProjectionBoundary();
    int nodeCount() const { return 0; }
    int edgeCount() const { return 0; }
    friend bool operator==(const StorygraphStore &, const StorygraphStore &) = default;
};

struct StorygraphViewState {
    int schemaVersion = 1;
    QString view = QStringLiteral("overview");
    double zoom = 0.88;
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const StorygraphViewState &, const StorygraphViewState &) = default;
};

enum class StorygraphDeltaProposalStatus { idle, pendingReview, applied, rejected };

// One change of a Storygraph delta proposal (its content comes with the delta query).
struct StorygraphDeltaOperation {
    QString id = newUuidString();
    friend bool operator==(const StorygraphDeltaOperation &, const StorygraphDeltaOperation &) = default;
};

struct StorygraphDeltaProposalStore {
    int schemaVersion = 1;
    QString id = newUuidString();
    StorygraphDeltaProposalStatus status = StorygraphDeltaProposalStatus::idle;
    StorySystemDataLayer dataLayer = StorySystemDataLayer::proposal;
    StorySystemDataLayer targetLayer = StorySystemDataLayer::projection;
    QString createdAt = displayTimestampNow();
    QString updatedAt = displayTimestampNow();
    QList<StorygraphDeltaOperation> operations;
    QString summary;
    QString writeBoundary;
    friend bool operator==(const StorygraphDeltaProposalStore &, const StorygraphDeltaProposalStore &) = default;
};

struct StorygraphMatrixFocus {
    QString nodeID;
    QString chapterRelativePath;
    friend bool operator==(const StorygraphMatrixFocus &, const StorygraphMatrixFocus &) = default;
};
