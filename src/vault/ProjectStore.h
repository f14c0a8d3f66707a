#pragma once

#include <optional>

#include <QString>

#include "vault/ProjectRecords.h"

namespace ProjectStore {

struct MetadataRead {
    NORVELLEProjectMetadata metadata;
    ProjectMetadataReadOutcome outcome = ProjectMetadataReadOutcome::createdDefault;
    // project.json exists but is readable in neither the current nor the flat
    // form; whoever saves the fresh record must keep the old file first.
    bool unreadableFileExists = false;
};

// The metadata of the vault folder `root`, never failing: the current form as
// stored, the older flat form (an object of texts) migrated, or a new record
// named after the folder. Writes nothing.
MetadataRead readProjectMetadata(const QString &root);

// The largest project.json read; anything bigger is not metadata.
inline constexpr qint64 kProjectMetadataReadLimit = 8LL * 1024 * 1024;

} // namespace ProjectStore

// The text trimmed of blanks and line breaks; no value when nothing is left.
std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text);

// The book name recorded in the vault `root` (its trimmed projectName), else
// the vault folder's name. Reads only; never fails.
QString projectNameFromVault(const QString &root);
