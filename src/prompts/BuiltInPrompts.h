#pragma once

#include <QString>

#include "chapters/ChapterRecords.h"

// The built-in prompts used when the active rule pack has no template of its own.
// `rulePackTitle` is the display title of the vault's rule pack ("未选择" when none).
QString chapterOutlineBuiltInPrompt(const ChapterSpec &spec, const QString &rulePackTitle);
