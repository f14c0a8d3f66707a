#pragma once

#include <QList>
#include <QString>

#include "app/Clock.h"

struct BookStatusMetric {
    QString title;
    QString value;
    friend bool operator==(const BookStatusMetric &, const BookStatusMetric &) = default;
};

struct BookStatusOverview {
    QString generatedAt = displayTimestampNow();
    QString progressLine = QStringLiteral("尚未建立书稿状态。");
    QString deliveryLine = QStringLiteral("交付边界待检查。");
    QString memoryLine = QStringLiteral("Memory 边界待检查。");
    QString memoryTrustLine = QStringLiteral("Memory 可信摘要待检查。");
    QString recoveryLine = QStringLiteral("恢复边界待检查。");
    QString nextActionLine = QStringLiteral("先打开项目总览并刷新章节索引。");
    QList<BookStatusMetric> metrics;
    friend bool operator==(const BookStatusOverview &, const BookStatusOverview &) = default;
};

struct AITrustSummaryPresentation {
    QString headline = QStringLiteral("AI 当前依据：按需刷新");
    QString statusLabel = QStringLiteral("待刷新");
    QString boundary = QStringLiteral("当前依据展开后刷新；默认不阻塞写作、输入和切换。");
    QString evidence = QStringLiteral("关键证据：待刷新。");
    QString nextAction = QStringLiteral("下一步：继续写作；需要核对依据时展开刷新。");
    QString detail = QStringLiteral("当前依据尚未刷新。展开后会汇总章节、Story Bible、Memory 和成书边界。");
    bool needsAttention = false;
    friend bool operator==(const AITrustSummaryPresentation &, const AITrustSummaryPresentation &) = default;
};

struct MemoryTrustInspectorPresentation {
    QString headline = QStringLiteral("Memory：按需刷新");
    QString statusLabel = QStringLiteral("待刷新");
    QString sourceChain = QStringLiteral("记忆来源链会在展开当前依据后刷新；默认不阻塞写作、输入和切换。");
    QString boundary = QStringLiteral("Memory 可信摘要按需刷新；正文、Story Bible 和作者确认内容仍是真源。");
    QString detail =
        QStringLiteral("Memory 详情尚未刷新。展开当前依据时会读取当前章、Story Bible、Memory Delta 和成长候选。");
    QString evidence = QStringLiteral("Memory 证据待刷新。");
    QString nextAction = QStringLiteral("继续写作；需要核对连续性时展开当前依据刷新 Memory。");
    bool needsAttention = false;
    friend bool operator==(const MemoryTrustInspectorPresentation &,
                           const MemoryTrustInspectorPresentation &) = default;
};
