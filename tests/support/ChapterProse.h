#pragma once

#include <QString>

// A paragraph of a chapter's prose, so that a body holding it is written
// (isPlaceholderChapterDraft says no) and counts 字: 130 characters, none of
// them whitespace, none of the draft template's phrases. `n` makes bodies differ.
inline QString chapterProse(int n = 0)
{
    return QStringLiteral("雨夜里林岚推开旧城的门，灯在风里晃了一下。") + QString::number(n) +
           QString(130 - 21 - QString::number(n).size(), QChar(u'雨'));
}
