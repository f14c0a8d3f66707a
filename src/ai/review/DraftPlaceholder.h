#pragma once

#include <QString>

// Whether a chapter draft is still a placeholder rather than prose. Only the
// writer's text counts: the starting template's own lines (headings, the
// "> 本章字数/体量目标" line, "正文从这里开始。", the novel template's
// "> 正文候选区。…" starter body) are left out first. What is left is a
// placeholder when it is empty, under 121 non-whitespace characters, or
// under 601 and still carrying one of the template's phrases. This is the
// one test of whether a chapter is written: the cards, the book's counts and
// the old-manuscript import ask it.
bool isPlaceholderChapterDraft(const QString &draftText);
