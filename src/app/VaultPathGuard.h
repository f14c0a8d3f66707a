#pragma once

#include <optional>

#include <QString>

// Where a stored vault-relative path may lead. A path from a store, an index
// or a model answer is joined to the vault root, cleaned and checked against
// the canonical root: absolute paths, ".." escapes and symlinks that leave
// the vault give no value.
std::optional<QString> resolvedInsideVault(const QString &root, const QString &relativePath);
