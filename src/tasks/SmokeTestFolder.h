#pragma once

#include <QString>

#include "app/AppError.h"

// Where the smoke test leaves its throw-away vaults: "NorvelleSmokeTests" in
// the user's own cache folder ($XDG_CACHE_HOME/Norvelle, else
// ~/.cache/Norvelle), never the shared temporary folder, where another user
// could plant folders or links under the names a run is about to use.
QString smokeTestsFolder();

// Creates the folder (and its Norvelle parent) with mode 0700 and checks that
// it is a real folder, not a link, owned by this user and closed to others;
// a folder of ours that is open to others is closed first. The folder's path,
// or why it cannot be used.
Result<QString> preparePrivateFolder(const QString &folder);

// Removes the throw-away vault of one run: only a real folder (never a link)
// named "SmokeVault-…" directly inside `folder`, with everything below it;
// links inside are removed, never followed. Nothing there is nothing to do.
Status removeSmokeVault(const QString &folder, const QString &vaultPath);
