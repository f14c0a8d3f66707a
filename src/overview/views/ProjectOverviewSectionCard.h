#pragma once

#include <functional>

#include "ui/DesignComponents.h"

class QVBoxLayout;

// A card of the overview panel whose content `fill` builds into a column of
// the given spacing; rebuild() makes it again (the old content goes once
// the event loop is back, so a button of it may call what rebuilds it).
// A card that has been on screen and is hidden (the panel closed) makes it
// again only when it shows next, or when its content is asked for.
// `onAppear` runs each time the card comes on screen.
class ProjectOverviewSectionCard final : public SurfaceFrame
{
    Q_OBJECT

public:
    using Fill = std::function<void(QVBoxLayout *layout, QWidget *content)>;
    ProjectOverviewSectionCard(Fill fill, int spacing, QWidget *parent);
    void rebuild();
    void setOnAppear(std::function<void()> onAppear) { m_onAppear = std::move(onAppear); }
    QWidget *content();
    // How many times the content was made.
    int buildCount() const { return m_builds; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();

    Fill m_fill;
    std::function<void()> m_onAppear;
    QWidget *m_content = nullptr;
    int m_spacing;
    int m_builds = 0;
    bool m_shown = false;
    bool m_stale = false;
};
