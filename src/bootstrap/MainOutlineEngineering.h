#pragma once

// The project engineering of the master outline, in two steps: the plan is
// previewed (nothing written; the preview sheet opens on
// showingOutlineEnrichmentPreview), then built from the outline's text at
// that moment, which closes the sheet on success and leaves it open with the
// reason in the status lines otherwise. The preview runs through the review
// services (`AIReviewServices::outlinePreview`), which the accepted-outline
// review step calls too. Main thread.

class AppModel;

void previewMainOutlineEngineering(AppModel &model);
void buildMainOutlineEngineering(AppModel &model);
