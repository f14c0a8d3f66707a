#pragma once

// A complete new vault made from a novel template: the folder, the standard
// folders and stores, the master outline and starter documents, the setting
// candidates, the book's rule pack, the template copy and the project
// metadata; then the switch to it with the outline open.

#include <QString>

#include "app/AppError.h"

class AppModel;
struct NovelTemplateManifest;

// The templates panel's "新建完整小说 Vault": the selected template (one
// still to come is refused), a save panel proposing "<genre>新书" as a safe
// file name, the question before replacing an existing vault's metadata
// (backed up either way), the unsaved-changes question, then the creation.
// Reports in novelTemplateStatus and statusText.
void createVaultFromSelectedNovelTemplate(AppModel &model);

// The creation itself, once the writer agreed to leave the open vault. An
// existing project.json or template_manifest.json is backed up before it is
// replaced. A failure returns the first error, with the previous root, its
// preference and the root text back as they were (and the previous vault's
// settings reread); what was written before it stays, nothing is rolled back.
Status createVaultFromNovelTemplate(AppModel &model, const NovelTemplateManifest &manifest, const QString &folder);
