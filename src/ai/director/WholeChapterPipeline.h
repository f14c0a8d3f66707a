#pragma once

// The whole-chapter pipeline ("AI 总管"): on the file open in the editor a
// generation agent writes a candidate, a de-AI agent rewrites it and an
// inspection agent reviews the rewrite; the final text becomes the pending
// proposal. The editor and the file are never written by the pipeline, and
// the intermediate candidates live only inside the run. Every step is a
// checkpoint of its director run, a task log and a prompt-history entry.
// The three calls run one after another under one model request, task and
// foreground registration. The command "运行整章流水线…" (the chapter bar's
// menu, the command center) and the task center's retry of an `aiDirector`
// task start it. Main thread; only the model calls leave it.

#include <QString>

class AppModel;
class TaskCenterTopic;

// Starts a run, or says why it cannot (admission, preflight, no open file,
// not a Markdown, Typst or plain-text file, a file outside the vault, a
// pending review, the writer declined the confirmation): then nothing of the
// pipeline exists.
void runWholeChapterPipeline(AppModel &model);

// The generation step's instruction for the open file.
QString directorGenerationInstruction(AppModel &model);

// The warning with "继续运行" (default) and "取消" (Escape); true only for the first.
bool confirmWholeChapterPipeline(AppModel &model, const QString &message, const QString &informativeText);

// The task center's retry of "aiDirector": a fresh run on the file open now.
void registerWholeChapterPipelineRetryHandler(AppModel &model, TaskCenterTopic &center);
