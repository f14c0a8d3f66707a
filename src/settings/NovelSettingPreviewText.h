#pragma once

#include <QList>
#include <QString>

#include "settings/NovelSettingRecords.h"

// The texts the settings workbench's preview shows for one item. Pure.

struct NovelSettingPreviewBlock {
    QString title;
    QString text; // as composed; an empty text is shown as "未填写"
    friend bool operator==(const NovelSettingPreviewBlock &, const NovelSettingPreviewBlock &) = default;
};

// The summary blocks of the item's own kind ("人物卡" and "状态历史", "关系边"
// and "关系历史", …): each line a label and the value as stored, "未填写" for
// an empty value; a list joined by "、" (empty entries kept).
QList<NovelSettingPreviewBlock> novelSettingPreviewBlocks(const NovelSettingItem &item);
