#pragma once

#include <QString>
#include <QStringList>

// The path of `file` relative to the vault `root` ("01_正文卷/第3章.md"):
// both are standardized ("." and ".." removed, links not resolved). A file
// outside the vault, and the vault folder itself, give their bare file name.
QString vaultRelativePath(const QString &root, const QString &file);

// The standardized absolute form of a path (no trailing slash).
QString standardizedPath(const QString &path);

// The paths in order, each standardized path kept once (its first occurrence).
QStringList uniqueByStandardizedPath(const QStringList &paths);

// The last component of a path ("/书/01_正文卷/第3章.md" → "第3章.md"); trailing
// slashes are ignored, "/" stays "/".
QString lastPathComponent(const QString &path);

// The path without its last component ("/书/01_正文卷/第3章.md" → "/书/01_正文卷");
// the root of an absolute path is "/", a bare name gives ".".
QString deletingLastPathComponent(const QString &path);

// The folder of a vault-relative path ("01_正文卷/第3章.md" → "01_正文卷"),
// without a trailing slash; empty for a file at the vault root.
QString relativeFolderPath(const QString &relativePath);

// Whether `path` is `folder` or lies below it ("a/b" is below "a", "ab" is not).
bool isSameOrBelowPath(QStringView path, QStringView folder);

// The extension of the last component, lower-cased ("第3章.MD" → "md"); empty
// when it has none (a leading dot does not start an extension).
QString lowerPathExtension(const QString &path);

// The cleaned absolute path a vault-relative path names, judged by its text
// alone (links not looked at): empty for an absolute path or a ".." escape.
QString vaultPathByText(const QString &root, const QString &relativePath);

// The absolute path a stored vault-relative path names, or an empty string
// when it would leave the vault: an absolute path, a ".." escape, or a
// symbolic link on the way that points outside the vault's real folder.
QString resolveStoredVaultPath(const QString &root, const QString &relativePath);
