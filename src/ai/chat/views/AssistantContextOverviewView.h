#pragma once

// What the current AI turn may rely on: chapters, Story Bible, Memory and the
// boundary of the assembled book. Collapsed a header and one line; expanded
// the evidence, the summary and the trust inspectors that matter now. Its one
// control flips the panel's context flag.

#include <QWidget>

#include "ai/chat/views/AssistantPanelHooks.h"

class AppModel;

class AssistantContextOverviewView final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantContextOverviewView(AppModel &model, QWidget *parent = nullptr);
    // Expanded follows `isContextShown`; "依据"/"收起" runs `toggleContext`.
    void setPanelHooks(AssistantPanelHooks hooks);
    void refresh();

private:
    AppModel &m_model;
    AssistantPanelHooks m_hooks;
};
