#pragma once

#include <functional>

#include "ui/DesignComponents.h"

class QVBoxLayout;

// A card of the overview panel whose content `fill` builds into a column of
// the given spacing; rebuild() makes it again (the old content goes once
// the event loop is back, so a button of it may call what rebuilds it).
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
    void rebuild();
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
    void build();

    Fill m_fill;
    std::function<void()> m_onAppear;
    Update m_update;
    QWidget *m_content = nullptr;
    int m_spacing;
    int m_builds = 0;
    int m_updates = 0;
    bool m_shown = false;
    bool m_stale = false;
};
