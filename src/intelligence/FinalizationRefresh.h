#pragma once

#include <QString>

class AppModel;

// The refresh after a chapter was finalized, recorded as the task-center
// task "定稿后刷新项目状态" with one journal line per step: the file tree and
// chapter index, the project overview, the local context index (background)
// and the manuscript build preview (background). The task completes once the
// background refreshes are started; it never fails. Ends with the status
// line "已定稿；索引和手稿预览后台刷新中". Main thread.
void refreshAfterChapterFinalization(AppModel &model, const QString &chapterURL);
