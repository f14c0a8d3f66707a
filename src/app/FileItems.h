#pragma once

#include <QString>

#include "app/AppError.h"

// Whole items of the file system (a file, a link or a folder with
// everything below it), handled without following links.
namespace FileItems {

// Removes what stands at `path`: a file or a link itself, or a folder with
// its contents (a link inside is removed, never followed). Nothing there is
// no failure; the first entry that cannot be removed stops it with its error.
Status removeItem(const QString &path);

} // namespace FileItems
