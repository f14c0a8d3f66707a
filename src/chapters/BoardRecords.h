#pragma once

// Records of the chapter boards. The full card, collection and outliner forms
// are completed with the board subsystem; these hold what the application
// state needs today.

#include <QList>
#include <QString>

#include "app/Json.h"

enum class ContainerWorkspaceMode { cards, outline, scrivenings };

template <>
struct json::EnumTraits<ContainerWorkspaceMode> {
    static constexpr std::array cases{EnumCase{ContainerWorkspaceMode::cards, u"Threadboard"},
                                      EnumCase{ContainerWorkspaceMode::outline, u"Outliner"},
                                      EnumCase{ContainerWorkspaceMode::scrivenings, u"连读"}};
};

enum class ContainerChapterFilter {
    all,
    needsAction,
    missingOutline,
    missingDraft,
    missingHandoff,
    memoryAttention,
    pendingReview,
    candidate,
    compileAttention,
};

template <>
struct json::EnumTraits<ContainerChapterFilter> {
    static constexpr std::array cases{
        EnumCase{ContainerChapterFilter::all, u"全部"},
        EnumCase{ContainerChapterFilter::needsAction, u"待处理"},
        EnumCase{ContainerChapterFilter::missingOutline, u"缺细纲"},
        EnumCase{ContainerChapterFilter::missingDraft, u"未起稿"},
        EnumCase{ContainerChapterFilter::missingHandoff, u"缺交接"},
        EnumCase{ContainerChapterFilter::memoryAttention, u"Memory 缺口"},
        EnumCase{ContainerChapterFilter::pendingReview, u"待审"},
        EnumCase{ContainerChapterFilter::candidate, u"候选"},
        EnumCase{ContainerChapterFilter::compileAttention, u"导出关注"},
    };
};

struct ChapterCardRecord {
    QString relativePath;
    friend bool operator==(const ChapterCardRecord &, const ChapterCardRecord &) = default;
};

struct ChapterCollectionRecord {
    QString id;
    friend bool operator==(const ChapterCollectionRecord &, const ChapterCollectionRecord &) = default;
};

struct OutlinerBatchActionStore {
    int schemaVersion = 1;
    friend bool operator==(const OutlinerBatchActionStore &, const OutlinerBatchActionStore &) = default;
};

struct ContainerCard {
    QString relativePath;
    friend bool operator==(const ContainerCard &, const ContainerCard &) = default;
};
