#pragma once

// Handing the writer's selection in an editor or a preview to the assistant.
// The selection is the one the editor session records (the views save it
// just before they call these). Main thread.

#include <optional>

#include <QString>

#include "editor/EditorRecords.h"

class AppModel;

// The recorded selection when it belongs to the open document and is not empty.
std::optional<EditorSelectionSnapshot> currentEditorSelectionSnapshot(AppModel &model);

// The question of "向 AI 提问" on a selection, in every editor and preview.
void askAboutSelectionInAIChat(AppModel &model);
// Points the chat at the selection and prepares its input; sends nothing.
void sendSelectionToAIChat(AppModel &model, const std::optional<QString> &question = std::nullopt);
// Rewrites the selection into a proposal for review.
void aiRewriteCurrentSelection(AppModel &model);
// The inline ask or rewrite box of the source editor.
void runInlineSelectionAction(AppModel &model, const QString &prompt, bool rewrite);
// Finds text copied from a rendered view in the open document; exactly one
// place becomes the editor selection (true). Otherwise the chat status says
// why (several places, none) and false.
bool locateExternalSelection(AppModel &model, const QString &text, const QString &sourceLabel);

// The assistant's chat input prefilled: the trimmed prompt (the untrimmed one
// when trimming leaves nothing) and the trimmed extra instruction.
void prefillAIChat(AppModel &model, const QString &prompt, const QString &instruction);
