#pragma once

#include <QString>

#include "chapters/ChapterRecords.h"

// The built-in prompts used when the active rule pack has no template of its own.
// `rulePackTitle` is the display title of the vault's rule pack ("未选择" when none).
QString chapterOutlineBuiltInPrompt(const ChapterSpec &spec, const QString &rulePackTitle);
QString chapterDraftBuiltInPrompt(const ChapterSpec &spec, const QString &rulePackTitle);
QString bookOutlineBuiltInPrompt(const QString &rulePackTitle);
// The built-in behind the rule-pack template "humanize-current".
QString deAIRewriteBuiltInPrompt(const QString &rulePackTitle);
// The handoff document of a chapter: the "交接记录" heading, "Memory Delta",
// the unit line and the empty canon bullets.
QString chapterHandoffRecordText(const QString &chapterLabel);
// The handoff skeleton of the first chapter, for the prompt box when no file is open.
QString firstChapterHandoffSkeleton();

// The memory delta skeleton for a unit label: the canon bullets and a json
// block with one empty INSERT operation (the label JSON-escaped there).
QString memoryDeltaSkeleton(const QString &unitLabel);

// The starting texts of a new chapter's outline, draft and handoff files.
QString chapterOutlineFileSkeleton(const ChapterSpec &spec);
QString chapterDraftFileSkeleton(const ChapterSpec &spec);
QString chapterHandoffFileSkeleton(const ChapterSpec &spec);
