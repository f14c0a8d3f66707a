#pragma once

#include <functional>

#include "ui/DesignComponents.h"

class QVBoxLayout;

// A card of the overview panel whose content `fill` builds into a column of
// the given spacing; rebuild() makes it again (the old content goes once
// the event loop is back, so a button of it may call what rebuilds it).
// `onAppear` runs each time the card comes on screen.
class ProjectOverviewSectionCard final : public SurfaceFrame
{
    Q_OBJECT

public:
    using Fill = std::function<void(QVBoxLayout *layout, QWidget *content)>;
    ProjectOverviewSectionCard(Fill fill, int spacing, QWidget *parent);
    void rebuild();
    void setOnAppear(std::function<void()> onAppear) { m_onAppear = std::move(onAppear); }
    QWidget *content() const { return m_content; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    Fill m_fill;
    std::function<void()> m_onAppear;
    QWidget *m_content = nullptr;
    int m_spacing;
};
