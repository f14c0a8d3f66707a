#pragma once

#include <QString>

#include "app/AppError.h"

// Writes `text` as UTF-8 (atomically, parent folders created) only when no
// file exists at `path` of the vault `root` (VaultFiles: nothing through a
// link out); an existing file is left untouched.
Status writeFileIfMissing(const QString &root, const QString &path, const QString &text);
