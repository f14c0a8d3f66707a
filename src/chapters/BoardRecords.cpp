#include "chapters/BoardRecords.h"

#include "app/TextUnits.h"

QString OutlinerBatchActionRecord::summaryLine() const
{
    const QString filterPart = TextUnits::isBlank(filter) ? QStringLiteral("未记录筛选") : filter;
    const QString digestPart =
        TextUnits::isBlank(promptDigest) ? QStringLiteral("摘要未生成") : QStringLiteral("摘要 ") + promptDigest;
    return summary + QStringLiteral(" · ") + filterPart + QStringLiteral(" · ") + QString::number(targetCount) +
           QStringLiteral(" 章 · ") + digestPart;
}
