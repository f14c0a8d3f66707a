#pragma once

#include <functional>
#include <optional>

#include <QSet>
#include <QString>

#include "vault/ProjectRecords.h"

class AppModel;

// The hard-canon path set of a book: the vault-relative paths ("/"
// separators, no leading "/" or ".", never under .norvelle/, compared
// exactly) that alone count as canon while the book runs in hard-canon
// whitelist mode.
//
// Built from the declared paths (normalized, repeats dropped), then the main
// outline as the app holds it and as the metadata records it; when that
// leaves nothing, the outline `mainOutlineURL` finds (the recorded file or
// the detected one; asked only then, because the detection walks the vault).
QSet<QString> hardCanonRelativePathSet(const QString &root, const NORVELLEProjectMetadata &metadata,
                                       const QString &mainOutlineRelativePath,
                                       const std::function<QString()> &mainOutlineURL);

// The set while the whitelist mode is on and the set is not empty; none
// otherwise (the mode then has no effect anywhere).
std::optional<QSet<QString>> activeHardCanonRelativePaths(const QString &root, const NORVELLEProjectMetadata &metadata,
                                                          const QString &mainOutlineRelativePath,
                                                          const std::function<QString()> &mainOutlineURL);

// Both over the model's vault state (main thread).
QSet<QString> hardCanonRelativePathSet(const AppModel &model);
std::optional<QSet<QString>> activeHardCanonRelativePaths(const AppModel &model);
