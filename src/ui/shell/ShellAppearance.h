#pragma once

#include <QObject>
#include <QPalette>

#include "app/SessionRecords.h"

class AppModel;

// Keeps the application's palette on the chosen appearance and accent, so
// the window and every sheet follow: light or dark fixed palettes (the glass
// appearance is light), "跟随系统" the platform palette found at start; the
// accent becomes the highlight and link colour.
class ShellAppearance final : public QObject
{
    Q_OBJECT

public:
    ShellAppearance(AppModel &model, QObject *parent);

    static QPalette paletteFor(NORVELLEAppearanceMode mode, NORVELLEAccentTheme accent, const QPalette &platform);
    static QPalette lightPalette();
    static QPalette darkPalette();

private:
    void apply();

    AppModel &m_model;
    QPalette m_platform;
};
