#pragma once

#include <chrono>

#include <QAbstractButton>
#include <QList>
#include <QTimer>
#include <QWidget>

#include "typst/TypstBookSettings.h"

class AppModel;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class SettingsSegmentedPicker;

// One book preset in the gallery: title, use, layout line and purpose;
// pressing it applies the preset.
class TypstPresetCard final : public QAbstractButton
{
    Q_OBJECT

public:
    TypstPresetCard(TypstBookPreset preset, QWidget *parent = nullptr);
    TypstBookPreset preset() const { return m_preset; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TypstBookPreset m_preset;
    bool m_selected = false;
    QWidget *m_check = nullptr;
};

// The "正文与预览" page: which editor serves which file, the Typst
// publishing template (presets, compile trigger and failure policy, the
// source and its actions) and the Markdown preview refresh. A typed change
// of the source shows "自定义" at once and is stored when typing pauses
// (or when the page is committed), not on every keystroke.
class SettingsEditorPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTemplateSavePause{600};
    // The presets offered for picking, in order ("自定义" is only ever shown as current).
    static QList<TypstBookPreset> offeredPresets();

    explicit SettingsEditorPanel(AppModel &model, QWidget *parent = nullptr);

    // Runs the pending template save now, if one waits, as a commit of the
    // page ("设置已保存"); whether one did. The save at a pause in typing
    // says nothing unless it fails.
    bool flushTemplateEdit();
    bool hasPendingTemplateEdit() const { return m_templateSave.isActive(); }

    QList<TypstPresetCard *> presetCards() const { return m_cards; }
    QLabel *currentTemplateLabel() const { return m_current; }
    QMenu *presetMenu() const { return m_menu; }
    QPlainTextEdit *templateEditor() const { return m_source; }
    QPushButton *action(const QString &title) const;
    SettingsSegmentedPicker *compileTriggerPicker() const { return m_trigger; }
    SettingsSegmentedPicker *failurePolicyPicker() const { return m_failure; }
    SettingsSegmentedPicker *markdownPreviewPicker() const { return m_markdown; }

private:
    void refreshPreset();
    void refreshActions();
    void refreshPickers();
    void templateTyped();

    AppModel &m_model;
    QList<TypstPresetCard *> m_cards;
    QLabel *m_currentIcon = nullptr;
    QLabel *m_current = nullptr;
    QLabel *m_descriptionIcon = nullptr;
    QLabel *m_description = nullptr;
    QMenu *m_menu = nullptr;
    SettingsSegmentedPicker *m_trigger = nullptr;
    SettingsSegmentedPicker *m_failure = nullptr;
    SettingsSegmentedPicker *m_markdown = nullptr;
    QPlainTextEdit *m_source = nullptr;
    QList<QPushButton *> m_actions;
    QLabel *m_compilerStatus = nullptr;
    QTimer m_templateSave;
    bool m_settingSource = false;
};
