#include "ai/chat/views/AssistantContextOverviewView.h"

#include <utility>

AssistantContextOverviewView::AssistantContextOverviewView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
}

void AssistantContextOverviewView::setPanelHooks(AssistantPanelHooks hooks)
{
    m_hooks = std::move(hooks);
    refresh();
}

void AssistantContextOverviewView::refresh() {}
