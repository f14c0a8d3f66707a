#pragma once

#include <QString>

class AppModel;

// "确认定稿": the writer's declaration that a chapter's text is final, the
// gate in front of memory extraction.

// A chapter file's stem: its base name without extension, less the first of
// "_交接记录", "_细纲", "_正文", "_候选版" it ends with.
QString chapterStem(const QString &chapterURL);
// The chapter's handoff file (it need not exist): the current chapter's when
// its stem matches, else an existing companion, else stem + "_交接记录.md".
QString chapterHandoffURL(const AppModel &model, const QString &chapterURL);
// The confirmed handoff block written for a chapter whose text is `text`.
QString chapterFinalizationHandoffBlock(const AppModel &model, const QString &chapterURL, const QString &text);
// The book-wide handoff file in 00_大纲与设定 (it need not exist).
QString globalHandoffURL(const AppModel &model);

// Snapshots the target chapter, appends the confirmed block to its handoff
// file (heading "定稿交接") and an entry to the book-wide handoff file, then
// refreshes the file tree and the chapter bar. False, with "没有打开文件" or
// "交接记录写入失败" (the reason in the prompt box), when nothing was confirmed.
bool confirmChapterFinalization(AppModel &model);
