#pragma once

#include <optional>

#include <QString>

class AppModel;
struct CurrentChapterContext;

// The input of a writing task (generation into the prompt box, rewrite
// proposals, the chapter pipeline's steps, setting extraction): the book
// rule pack's name, the current file and chapter, the rule layers (or a
// note when the instruction already carries them), the Story Bible summary,
// `memoryBridge` (the chapter's memory bridge made for the instruction on the
// pool, makeWritingTaskMemoryBridge), the instruction as given, the first
// 10,000 characters of `editorText` (the open editor's text when absent),
// the book's style memory, three few-shot examples and the output rules.
// Built from the state and disk of this moment; nothing is cached or
// written. Main thread.
QString writingTaskPrompt(AppModel &model, const QString &instruction, const QString &memoryBridge,
                          const std::optional<QString> &editorText = std::nullopt);

// The book's style for prompts: the built-in de-AI base (its first 12,000
// characters), then the vault's four style files under their headings, each
// cut to its head and tail (TextUnits::headTailExcerpt). A file that is
// missing, unreadable, not UTF-8 or outside the vault gives an empty text,
// 长文风格与逻辑.md the built-in long-form text instead. Each file is read
// once (through the caller's SkillFileReads scope when one is open).
QString bookStylePromptText(AppModel &model);

// "当前章：…\n当前章类型：…\n当前章标签：…\n当前章文件：…".
QString chapterContextPromptLines(const CurrentChapterContext &chapter);
