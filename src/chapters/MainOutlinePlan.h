#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "chapters/BoardRecords.h"

// The planned chapters of the master outline's chapter table, as chapter
// cards of no files (status "主纲计划", source "main_outline").

// The cell without "**", with '"' turned into "'", trimmed.
QString cleanOutlineCell(const QString &cell);
// The text trimmed; when it has more than `limit` characters (graphemes), its
// first `limit` of them trimmed again and "…".
QString clippedText(const QString &text, qsizetype limit);
// The first two non-empty cells from the third on (separator dashes left
// out), joined by " / " and clipped to 220 characters.
QString outlinePlanSummary(const QStringList &cells);
// The last cell clipped to 180 characters when it speaks of 伏笔, 埋点,
// 推进, 章末 or 回收; else "未标注".
QString outlinePlanForeshadowing(const QStringList &cells);

// The plan cards of an outline's text, sorted by chapter number: one per row
// whose first cell is a number from 1 to `limit` and whose title cell is
// neither empty nor "标题"; the first row of a number decides, even when its
// title leaves it out. `outlineRelativePath` is the outline's vault path,
// `updatedAt` the stamp every card gets.
QList<ChapterCardRecord> mainOutlinePlanCards(const QString &outlineText, const QString &outlineRelativePath,
                                              qint64 limit, const QString &updatedAt);
