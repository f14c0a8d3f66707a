#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include "app/SessionRecords.h"

class AppModel;
class QComboBox;
class QLabel;
class SettingsSegmentedPicker;
class SettingsStepper;

// One accent colour to pick: its dot and name on a surface tinted when chosen.
class AccentThemeSwatch final : public QAbstractButton
{
    Q_OBJECT

public:
    AccentThemeSwatch(NORVELLEAccentTheme theme, QWidget *parent = nullptr);
    NORVELLEAccentTheme theme() const { return m_theme; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NORVELLEAccentTheme m_theme;
    bool m_selected = false;
};

// The "外观" page: the theme mode, the accent colour and the legacy
// rich-text layout. The accent is saved at once, the rest at the page commit.
class SettingsAppearancePanel final : public QWidget
{
    Q_OBJECT

public:
    SettingsAppearancePanel(AppModel &model, const QStringList &fontFamilies, QWidget *parent = nullptr);

    SettingsSegmentedPicker *themePicker() const { return m_theme; }
    QList<AccentThemeSwatch *> swatches() const { return m_swatches; }
    QComboBox *fontPicker() const { return m_font; }
    // The family the editor and the preview actually show, and why.
    QLabel *fontInUse() const { return m_fontInUse; }
    SettingsStepper *sizeStepper() const { return m_size; }
    SettingsStepper *lineSpacingStepper() const { return m_lineSpacing; }
    SettingsStepper *indentStepper() const { return m_indent; }
    SettingsSegmentedPicker *alignmentPicker() const { return m_alignment; }

private:
    void refresh();

    AppModel &m_model;
    SettingsSegmentedPicker *m_theme = nullptr;
    QList<AccentThemeSwatch *> m_swatches;
    QComboBox *m_font = nullptr;
    QLabel *m_fontInUse = nullptr;
    SettingsStepper *m_size = nullptr;
    SettingsStepper *m_lineSpacing = nullptr;
    SettingsStepper *m_indent = nullptr;
    SettingsSegmentedPicker *m_alignment = nullptr;
};
