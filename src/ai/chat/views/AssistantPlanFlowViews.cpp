#include "ai/chat/views/AssistantPlanFlowViews.h"

#include <utility>

AssistantPlanDetailsContent::AssistantPlanDetailsContent(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
}

void AssistantPlanDetailsContent::setPanelHooks(AssistantPanelHooks hooks)
{
    m_hooks = std::move(hooks);
    refresh();
}

void AssistantPlanDetailsContent::refresh() {}

AssistantChapterDraftFlowContent::AssistantChapterDraftFlowContent(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
}

void AssistantChapterDraftFlowContent::setPanelHooks(AssistantPanelHooks hooks)
{
    m_hooks = std::move(hooks);
    refresh();
}

void AssistantChapterDraftFlowContent::refresh() {}
