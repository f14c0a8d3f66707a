#pragma once

#include <QString>

// Whether a chapter draft is still a placeholder rather than prose. Only the
// writer's text counts: the starting template's own lines (headings, the
// "> 本章字数/体量目标" line, "正文从这里开始。", the novel template's
// "> 正文候选区。…" starter body) are left out first. What is left is a
// placeholder when it is empty, or when each of its lines still carries one
// of the template's phrases ("体量目标", "当前正文为空", …) and together they
// hold fewer than 601 non-whitespace characters. Any line of the writer's
// own is prose, whatever its length: a four-line poem is a written chapter.
// Lines without a letter or a digit (a scene break, an ellipsis) are neither.
// This is the one test of whether a chapter is written: the cards, the
// chapter index, the book's counts, the compile, the memory work, the draft
// label, the supervisor's gate and the director's queue ask it.
bool isPlaceholderChapterDraft(const QString &draftText);

// The chapter's text without the draft template's instruction lines (the
// "> 本章字数/体量目标" line, "正文从这里开始。", the starter body's
// "> 正文候选区。…"), which are notes to the writer, never a paragraph of the
// book; the headings stay. A line the writer typed on after "正文从这里开始。"
// keeps what the writer typed.
QString withoutDraftTemplateLines(const QString &draftText);
