/*
 * Keeps a card's content in one replaceable child widget, which the fill functions build. The
 * constructor runs the first part or all of them, buildNextPart() adds the waiting ones, and
 * build() swaps in a new widget for the old. m_nextPart counts the parts already run, and m_stale
 * marks content that has to be made again: rebuild() sets it on a hidden card that was shown
 * before, and showEvent() or content() clears it through build().
 */
#include "overview/views/ProjectOverviewSectionCard.h"

#include <QShowEvent>
#include <QVBoxLayout>

void showAddedWidgets(QLayout *layout, int from, int to)
{
    for (int i = from; i < to; ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        // A new child reports isHidden() although nobody hid it; the attribute tells that state
        // from a real hide() call. Spacer items have no widget and are skipped.
        if (widget && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            widget->show();
    }
}

ProjectOverviewSectionCard::ProjectOverviewSectionCard(Fill fill, int spacing, QWidget *parent)
    : ProjectOverviewSectionCard(QList<Fill>{std::move(fill)}, spacing, FirstBuild::whole, parent)
{}

ProjectOverviewSectionCard::ProjectOverviewSectionCard(QList<Fill> parts, int spacing, FirstBuild first,
                                                       QWidget *parent)
    : SurfaceFrame(parent)
    , m_parts(std::move(parts))
    , m_spacing(spacing)
{
    setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
               NORVELLEDesignTokens::hairline(), 1, NORVELLEDesignTokens::sectionPadding);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A build in steps needs at least one part, since build(1) reads m_parts.at(0).
    build(first == FirstBuild::inSteps ? 1 : m_parts.size());
}

void ProjectOverviewSectionCard::rebuild()
{
    if (m_shown && !isVisible()) {
        m_stale = true;
        return;
    }
    // An update that succeeds leaves m_nextPart alone, so parts still waiting can be added later.
    if (m_update && m_content && m_update(m_content)) {
        ++m_builds;
        ++m_updates;
        return;
    }
    build(m_parts.size());
}

bool ProjectOverviewSectionCard::buildNextPart()
{
    // A content to be made again is made whole.
    if (m_stale || m_nextPart >= m_parts.size())
        return false;
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    // Marks where the new items begin: with 3 items present and 2 added, only indexes 3 and 4 are
    // shown.
    const int before = layout->count();
    m_parts.at(m_nextPart++)(layout, m_content);
    if (m_content->isVisible())
        showAddedWidgets(layout, before, layout->count());
    return true;
}

QWidget *ProjectOverviewSectionCard::content()
{
    if (m_stale)
        build(m_parts.size());
    return m_content;
}

void ProjectOverviewSectionCard::build(qsizetype parts)
{
    m_stale = false;
    ++m_builds;
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_spacing);
    for (qsizetype part = 0; part < parts; ++part)
        m_parts.at(part)(layout, content);
    m_nextPart = parts;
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
        build(m_parts.size());
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and do not count. The callback runs after a stale content was remade, so it meets the
    // current one.
    if (m_onAppear && !event->spontaneous())
        m_onAppear();
}
