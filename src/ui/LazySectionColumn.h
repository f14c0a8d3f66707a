#pragma once

#include <functional>
#include <vector>

#include <QPointer>
#include <QScrollArea>

// A long column of sections in a scroll view that builds a section's widget
// only while it lies near the viewport; elsewhere the section is a gap of an
// estimated height (measured once built, and kept). A widget that leaves the
// neighbourhood is destroyed, so a volume of 3,000 chapters holds a screenful
// of widgets. What lies above the first visible section keeps its place on
// the screen when heights change. Main thread only.
class LazySectionColumn final : public QScrollArea
{
    Q_OBJECT

public:
    struct Sections {
        int count = 0;
        // A section's height at a content width before it was built.
        std::function<int(int index, int width)> estimatedHeight;
        // The widget of a section, parented to `parent`.
        std::function<QWidget *(int index, QWidget *parent)> build;
    };

    explicit LazySectionColumn(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(LazySectionColumn)

    // A widget above the sections (always built; may be null), then the sections.
    void setHeader(QWidget *header);
    void setSections(Sections sections);
    void setSpacing(int spacing);
    void setMargins(const QMargins &margins);
    // How far beyond the viewport, above and below, sections are built.
    void setOverscan(int pixels);

    int count() const { return int(m_slots.size()); }
    // The built widget of a section; null while it is a gap.
    QWidget *sectionWidget(int index) const;
    QList<int> builtSections() const;
    // The section's widget changed its height (a text arrived, it expanded).
    void remeasure(int index);
    // Rebuilds a built section (its content changed shape).
    void rebuild(int index);
    // Scrolls so that the section's top is at the viewport's top.
    void scrollToSection(int index);
    int sectionTop(int index) const;
    // Widgets built since the sections were set (a benchmark's counter).
    int buildCount() const { return m_builds; }

Q_SIGNALS:
    // A section's widget was built / is about to be destroyed.
    void sectionShown(int index);
    void sectionHidden(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Slot {
        int height = 0;
        bool measured = false;
        QPointer<QWidget> widget;
    };
    void resetHeights();
    void recomputeTops();
    void update();
    int measure(QWidget *widget) const;
    int contentWidth() const;
    int firstIndexBelow(int y) const;
    void placeContent();

    QWidget *m_content = nullptr;
    QPointer<QWidget> m_header;
    Sections m_sections;
    std::vector<Slot> m_slots;
    std::vector<int> m_tops;
    int m_spacing = 8;
    QMargins m_margins{12, 10, 12, 10};
    int m_overscan = 400;
    int m_width = -1;
    int m_builds = 0;
    bool m_updating = false;
};
