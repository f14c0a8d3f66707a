#include "overview/views/ProjectOverviewSectionCard.h"

#include <QShowEvent>
#include <QVBoxLayout>

ProjectOverviewSectionCard::ProjectOverviewSectionCard(Fill fill, int spacing, QWidget *parent)
    : SurfaceFrame(parent)
    , m_fill(std::move(fill))
    , m_spacing(spacing)
{
    setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
               NORVELLEDesignTokens::hairline(), 1, NORVELLEDesignTokens::sectionPadding);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void ProjectOverviewSectionCard::rebuild()
{
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_spacing);
    m_fill(layout, content);
    if (m_content) {
        this->layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    this->layout()->addWidget(content);
}

void ProjectOverviewSectionCard::showEvent(QShowEvent *event)
{
    SurfaceFrame::showEvent(event);
    if (m_onAppear && !event->spontaneous())
        m_onAppear();
}
