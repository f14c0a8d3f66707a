#pragma once

#include <functional>

#include <QList>

#include "ui/DesignComponents.h"

class QLayout;
class QVBoxLayout;

// Shows the widgets of `layout`'s items from `from` up to `to` (exclusive)
// that were not hidden on purpose: added to a shown widget, they would
// otherwise show a turn of the event loop later, laid out and drawn twice.
void showAddedWidgets(QLayout *layout, int from, int to);

// A card of the overview panel whose content `fill` builds into a column of
// the given spacing; rebuild() makes it again (the old content goes once
// the event loop is back, so a button of it may call what rebuilds it).
// A content of several parts may make its first build in steps: the first
// part at once, each next one when buildNextPart() is called (a long card
// comes on screen sooner); every later build makes all of them at once, so
// a card that was on screen never shows a part of its content.
// A card that has been on screen and is hidden (the panel closed) makes it
// again only when it shows next, or when its content is asked for.
// `onAppear` runs each time the card comes on screen. A card given an
// `update` lets it set the shown content's texts in place first: it
// answers false when the content's rows differ from what the state needs,
// and the content is made again.
class ProjectOverviewSectionCard final : public SurfaceFrame
{
    Q_OBJECT

public:
    using Fill = std::function<void(QVBoxLayout *layout, QWidget *content)>;
    using Update = std::function<bool(QWidget *content)>;
    ProjectOverviewSectionCard(Fill fill, int spacing, QWidget *parent);
    enum class FirstBuild { whole, inSteps };
    ProjectOverviewSectionCard(QList<Fill> parts, int spacing, FirstBuild first, QWidget *parent);
    void rebuild();
    // The next part of a first build made in steps, shown at once on a shown
    // card; false when no part was left (or the content was made again whole).
    bool buildNextPart();
    qsizetype partsLeft() const { return m_stale ? 0 : m_parts.size() - m_nextPart; }
    void setOnAppear(std::function<void()> onAppear) { m_onAppear = std::move(onAppear); }
    void setUpdate(Update update) { m_update = std::move(update); }
    QWidget *content();
    // How many times the content was drawn: made, or its texts set in place.
    int buildCount() const { return m_builds; }
    // How many of those set the texts in place.
    int updateCount() const { return m_updates; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Makes the content again with its first `parts` parts.
    void build(qsizetype parts);

    QList<Fill> m_parts;
    // The parts of the first build still to make.
    qsizetype m_nextPart = 0;
    std::function<void()> m_onAppear;
    Update m_update;
    QWidget *m_content = nullptr;
    int m_spacing;
    int m_builds = 0;
    int m_updates = 0;
    bool m_shown = false;
    bool m_stale = false;
};
