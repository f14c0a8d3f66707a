#pragma once

#include <QWidget>

#include "skills/views/SkillPanelParts.h"

class AppModel;
class QScrollArea;
class QVBoxLayout;

// The settings page "本书规则与风格": six cards in a scroll area — the rule
// layers, the current rule pack, Skills growth, the module library, the
// custom pack template and its check result.
class SettingsSkillPanel final : public QWidget
{
    Q_OBJECT

public:
    SettingsSkillPanel(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SettingsSkillPanel)

    // Replaces the single-shot timer of the delayed steps (tests).
    void setDelayedCall(skillpanel::DelayedCall call) { m_delayedCall = std::move(call); }

private:
    skillpanel::DelayedCall m_delayedCall;
};
