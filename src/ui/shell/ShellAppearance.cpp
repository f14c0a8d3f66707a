/*
 * Computes one palette from the appearance and accent preferences and puts it on the application
 * and its top-level windows. The constructor runs apply once, and a change to either preference
 * runs it again. apply takes its colours from paletteFor, which picks a base palette and lays the
 * accent over it. The platform's palette has to be read before the first apply, because from then
 * on the application returns the one set here.
 */
#include "ui/shell/ShellAppearance.h"

#include <QApplication>
#include <QWidget>

#include "app/AppModel.h"
#include "ui/Theme.h"
#include "vault/PreferencesTopic.h"

namespace {

// The palette the platform gave the application before the first change.
QPalette &platformPaletteAtStart()
{
    // The static keeps the first reading, so a ShellAppearance created later gets this palette too
    // and not one that an earlier apply installed.
    static QPalette palette = QApplication::palette();
    return palette;
}

} // namespace

ShellAppearance::ShellAppearance(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_platform(platformPaletteAtStart())
{
    connect(&m_model.preferences(), &Topic::changed, this, [this](const PublishedBase *property) {
        const PreferencesTopic &preferences = m_model.preferences();
        if (property == &preferences.appearanceMode || property == &preferences.accentTheme)
            apply();
    });
    // The signal reports later changes only, so the current preferences are applied here;
    // m_platform is already filled by the initialiser list.
    apply();
}

QPalette ShellAppearance::lightPalette()
{
    // Highlight and Link are not set here; paletteFor adds them from the accent.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(247, 247, 244));
    palette.setColor(QPalette::WindowText, QColor(38, 37, 30));
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    palette.setColor(QPalette::AlternateBase, QColor(240, 239, 235));
    palette.setColor(QPalette::Text, QColor(38, 37, 30));
    palette.setColor(QPalette::Button, QColor(238, 237, 232));
    palette.setColor(QPalette::ButtonText, QColor(38, 37, 30));
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 240));
    palette.setColor(QPalette::ToolTipText, QColor(38, 37, 30));
    palette.setColor(QPalette::PlaceholderText, QColor(122, 121, 116));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    // setColor without a group writes all groups, so these three calls must come after the general
    // ones. Disabled text is first (38, 37, 30), then (160, 159, 154); in the other order the grey
    // would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(160, 159, 154));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(160, 159, 154));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(160, 159, 154));
    return palette;
}

QPalette ShellAppearance::darkPalette()
{
    // Sets the same roles as lightPalette, so neither appearance leaves a role to the default that
    // the other fixes.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 29, 26));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    palette.setColor(QPalette::Base, QColor(22, 21, 20));
    palette.setColor(QPalette::AlternateBase, QColor(38, 37, 33));
    palette.setColor(QPalette::Text, QColor(235, 235, 235));
    palette.setColor(QPalette::Button, QColor(45, 44, 38));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    palette.setColor(QPalette::ToolTipBase, QColor(45, 44, 38));
    palette.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 146));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 116));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 116));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 116));
    return palette;
}

QPalette ShellAppearance::paletteFor(NORVELLEAppearanceMode mode, NORVELLEAccentTheme accent, const QPalette &platform)
{
    QPalette palette;
    switch (mode) {
    case NORVELLEAppearanceMode::system:
        palette = platform;
        break;
    case NORVELLEAppearanceMode::dark:
        palette = darkPalette();
        break;
    default:
        palette = lightPalette();
        break;
    }
    // Laid over the platform palette as well, so the accent shows under the system appearance too.
    // The disabled group keeps the base palette's highlight and link.
    const QColor color = Theme::accent(accent);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::Link})
            palette.setColor(group, role, color);
    return palette;
}

void ShellAppearance::apply()
{
    const PreferencesTopic &preferences = m_model.preferences();
    const QPalette palette = paletteFor(preferences.appearanceMode(), preferences.accentTheme(), m_platform);
    // Colours set on a window itself win over the application's, so once the loop below has run, a
    // later change needs both steps to reach that window.
    QApplication::setPalette(palette);
    // Windows already open take it at once (new ones start from the application's).
    for (QWidget *window : QApplication::topLevelWidgets())
        window->setPalette(palette);
}
