#pragma once

// The Markdown preview's page: the converter's blocks inside a self-contained
// HTML page styled for the appearance mode, with the selection menu script
// that hands a selection to the assistant. Pure; any thread.

#include <QString>

enum class NORVELLEAppearanceMode;

QString buildPreviewPage(const QString &markdown, NORVELLEAppearanceMode appearanceMode);
