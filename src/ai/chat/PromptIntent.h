#pragma once

#include <QString>

// What a typed prompt asks for, judged locally before any model call, so a
// question that only wants advice never turns into a write and a request
// for chapter prose takes the chapter-draft road. Pure; any thread.

// The prompt asks what to do next and wants only a judgement, not a write.
bool isReadOnlyNextStepQuestion(const QString &prompt);
// The prompt forbids writing or asks only to be answered: it contains one of
// the ask-only words ("不要生成", "只是问", "只分析", "只回答", "只聊天", …),
// compared case-insensitively.
bool isAskOnlyRequest(const QString &prompt);
// The prompt asks for chapter prose (a chapter draft candidate).
bool classifyPromptIntent(const QString &prompt);
// The prompt asks to draft the next chapter: a next-chapter word (下一章,
// 下章, 下一节, 下个章节, 下一章节) together with a drafting word (生成, 写,
// 正文, 候选, 起草, 撰写, 完成, 补完, 写完, draft), on the trimmed,
// lower-cased text.
bool asksForNextChapterDraft(const QString &prompt);
// The prompt asks to extract the chapter's memory ("抽取当前章记忆", "抽取本章
// Memory Delta", "生成记忆增量", the chapter inspector's "《…》记忆闭环"): on
// the trimmed, lower-cased text, one ending in 》记忆闭环; else never a
// question (？ or ?): 记忆闭环 with 补, 抽取 or 提取 with 记忆 or memory
// delta, or 生成 with 记忆增量 or memory delta. Its answer is memory, never
// chapter text.
bool asksToExtractChapterMemory(const QString &prompt);
// The prompt asks for a check of what is written ("检查", "审校", "诊断",
// "有没有", "是否", …): an inspection, whose answer is a report. Whether it
// also asks for a change is the caller's to test.
bool asksForCheck(const QString &prompt);
// The prompt names the book preview ("书籍预览", "排版预览", "Typst 预览",
// "book preview") as a request, not a question about it (no ？ or ?, no
// 为什么, 怎么, 如何, 吗): the local command, never a chapter.
bool asksForBookPreview(const QString &prompt);
