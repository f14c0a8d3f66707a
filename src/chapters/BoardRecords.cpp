/*
 * Formats a batch action's summary line and holds the single compiled instance of the board
 * records' JSON codecs.
 */
#include "chapters/BoardRecords.h"

#include "app/JsonWriter.h"
#include "app/TextUnits.h"

QString OutlinerBatchActionRecord::summaryLine() const
{
    const QString filterPart = TextUnits::isBlank(filter) ? QStringLiteral("未记录筛选") : filter;
    const QString digestPart =
        TextUnits::isBlank(promptDigest) ? QStringLiteral("摘要未生成") : QStringLiteral("摘要 ") + promptDigest;
    return summary + QStringLiteral(" · ") + filterPart + QStringLiteral(" · ") + QString::number(targetCount) +
           QStringLiteral(" 章 · ") + digestPart;
}

// Each line pairs with an NV_JSON_CODEC line at the end of the header; keep both lists in step.
NV_JSON_CODEC_INSTANCE(ChapterCardRecord);
NV_JSON_CODEC_INSTANCE(ChapterCardProjectionStore);
NV_JSON_CODEC_INSTANCE(ChapterCollectionStore);
NV_JSON_CODEC_INSTANCE(OutlinerBatchActionStore);
