#pragma once

#include <QString>

// The path of `file` relative to the vault `root` ("01_正文卷/第3章.md"):
// both are standardized ("." and ".." removed, links not resolved). A file
// outside the vault, and the vault folder itself, give their bare file name.
QString vaultRelativePath(const QString &root, const QString &file);

// The standardized absolute form of a path (no trailing slash).
QString standardizedPath(const QString &path);
