#pragma once

// Keeps the assistant's two trust presentations (BookStatusTopic) in step
// with what the current AI turn may rely on. Main thread.
//
// The presentations are built by the Memory services; until those are in
// place they keep their initial values, and a refresh only records the
// signature of its inputs and counts itself.

class AppModel;
class QString;

// The inputs a refresh depends on, as one text: the vault root, the open
// file, the current chapter, the plan, the pending proposal, the setting
// counts, the build preview, the manifest, the chapter cards and the index.
QString assistantTrustPresentationSignature(AppModel &model);
// Returns at once when the signature is unchanged (unless `force`); else
// stores it and increments the refresh generation.
void refreshAssistantTrustPresentations(AppModel &model, bool force);
