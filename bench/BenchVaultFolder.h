#pragma once

#include <cstdio>
#include <optional>

#include <QFileInfo>
#include <QString>

#include "app/VaultRelativePath.h"

// The vault a bench is asked to measure, taken absolute once. A folder that
// does not exist is refused: the program makes an empty vault where a
// remembered root is missing, so a bench started with a mistyped path (or an
// unexpanded shell variable) would measure an empty book and leave it behind,
// wherever it was started.
inline std::optional<QString> existingVaultFolder(const QString &given, const char *bench)
{
    const QString root = standardizedPath(given);
    if (!root.isEmpty() && QFileInfo(root).isDir())
        return root;
    std::fprintf(stderr,
                 "%s: no vault folder at \"%s\"; give a vault that exists (bench_vault_load generate DIR N writes "
                 "one)\n",
                 bench, qUtf8Printable(given));
    return std::nullopt;
}
