#pragma once

#include <QString>

// The fonts the writing surfaces show. A family named in the preferences or
// in a document (often a macOS one, "Songti SC") may not be installed here;
// the editor and the preview then show the CJK serif the set-up installs.
namespace EditorFonts {

// "Noto Serif CJK SC", the CJK serif the set-up installs.
QString cjkSerifFamily();
// Whether a family of that name is installed.
bool isInstalled(const QString &family);
// The family text in `preferred` shows in: itself when installed, else the
// CJK serif when that is, else `preferred` (the system's own fallback).
QString displayedFamily(const QString &preferred);

} // namespace EditorFonts
