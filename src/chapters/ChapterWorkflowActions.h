#pragma once

#include <optional>

#include <QString>

class AppModel;

// The chapter workflow's steps besides draft generation: open or prepare the
// current chapter's outline, draft and handoff, confirm the chapter as
// finalized, prepare the next chapter. Each prepares files and texts; none
// writes chapter text or asks a model.

// Opens (creating when missing) the outline of the chapter `request` names,
// else of the current chapter, and prefills the assistant. `generate` absent:
// whether the request asks to fill the outline.
void openChapterOutline(AppModel &model, const QString &request, std::optional<bool> generate);
void openChapterDraft(AppModel &model);
void openChapterHandoff(AppModel &model);
// Confirms the open chapter as finalized, then prepares the memory step.
// Stops with the finalization's own status when nothing was confirmed.
void finalizeChapter(AppModel &model);
// Creates the next chapter's three files, opens its draft and prepares its next step.
void prepareNextChapter(AppModel &model);
