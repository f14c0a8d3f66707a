#pragma once

#include <QString>

class AppModel;

// The chapter that finalization and the memory steps act on: the current
// chapter's draft when it exists, else the file the chapter context came
// from, else the open file; empty when none.
QString currentChapterTargetURL(const AppModel &model);

// "AI 抽取本书记忆" for the open chapter: refused without a chapter ("没有打开
// 章节") and before the chapter is finalized ("请先确认定稿"), and without AI.
// The memory delta request itself comes with the memory pipeline: until then
// the request is refused with a status that says so; the book's memory is
// never touched.
void requestChapterMemoryDelta(AppModel &model);
