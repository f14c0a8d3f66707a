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
    build();
}

void ProjectOverviewSectionCard::rebuild()
{
    if (m_shown && !isVisible()) {
        m_stale = true;
        return;
    }
    if (m_update && m_content && m_update(m_content)) {
        ++m_builds;
        ++m_updates;
        return;
    }
    build();
}

QWidget *ProjectOverviewSectionCard::content()
{
    if (m_stale)
        build();
    return m_content;
}

void ProjectOverviewSectionCard::build()
{
    m_stale = false;
    ++m_builds;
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
    // Shown at once on a shown card: left to the layout, it would show in a
    // later turn of the event loop, laid out and drawn a second time.
    if (isVisible())
        content->show();
}

void ProjectOverviewSectionCard::showEvent(QShowEvent *event)
{
    SurfaceFrame::showEvent(event);
    m_shown = true;
    if (m_stale)
        build();
    if (m_onAppear && !event->spontaneous())
        m_onAppear();
}
