#pragma once

// A book from a story idea: the writer's idea becomes a complete
// master-outline candidate, handed to the proposal review as a diff against
// the book's outline. The run never writes the outline itself; accepting the
// proposal does. Main thread; only the model call leaves it.

#include <QString>

#include "app/AppError.h"

class AppModel;
class TaskCenterTopic;

// The idea (trimmed) turned into a master-outline proposal: preflight,
// admission, the outline file, then one foreground model call tracked as a
// task center task "从 IDEA 建书" whose retry calls this again with the idea.
// A blank idea, a refused preflight or admission, or an outline that cannot
// be prepared or read leaves no task and `isGenerating` false.
void bootstrapNovelFromIdea(AppModel &model, const QString &idea);

// The book's main outline (absolute path), created from the default template
// and recorded as the main outline when the book has none; a recorded one is
// opened in the editor. Fails when the file cannot be made or does not lie
// inside the vault.
Result<QString> prepareMainOutlineForIdea(AppModel &model);

// The master-outline prompt: the task, the idea, the target file, the first
// 9,000 characters of the base (or the note that there is none), the output
// boundary and the eleven required sections under "# <book title> 主纲要".
QString ideaBootstrapPrompt(const QString &idea, const QString &outlineRelativePath, const QString &outlineBase,
                            const QString &bookTitle);

// The book title of the heading: the project name, else the vault folder's name.
QString ideaBootstrapBookTitle(AppModel &model);

// The task center's retry of "bootstrapNovelFromIdea": the idea from the payload.
void registerIdeaBootstrapRetryHandler(AppModel &model, TaskCenterTopic &center);
