#pragma once

#include <QString>
#include <QWidget>

class AdaptiveGridLayout;
class AppModel;
class QVBoxLayout;
class SurfaceFrame;
struct BookStatusMetric;
struct BookStatusOverview;

// The right panel's project overview: its sections, each built from the
// published state it shows and built again when that state is published
// anew. The lists are shown as stored and only their first entries get a
// row, so a large vault costs no more to draw than a small one.
class ProjectOverviewPanel final : public QWidget
{
    Q_OBJECT

public:
    // A grid's columns: as many as fit at least `minimumWidth` wide, none
    // wider than `maximumWidth` (0: no limit), `spacing` apart.
    struct GridColumns {
        int minimumWidth;
        int maximumWidth;
        int spacing;
    };
    // The asset tiles' two flexible columns and the metric cards' adaptive ones.
    static constexpr GridColumns columns{92, 0, 8};
    static constexpr GridColumns bookStatusColumns{170, 240, 8};
    static AdaptiveGridLayout *makeGrid(const GridColumns &grid, QWidget *parent);

    // "书稿状态": the book status overview as published, rebuilt when it is;
    // coming on screen runs refreshBookStatusIfChanged.
    static SurfaceFrame *bookStatusSection(AppModel &model, QWidget *parent);
    static void bookStatusCardContent(const BookStatusOverview &overview, QVBoxLayout *layout, QWidget *parent);
    static QWidget *bookStatusHeader(const BookStatusOverview &overview, QWidget *parent);
    static QWidget *bookStatusMetricCard(const BookStatusMetric &metric, QWidget *parent);
    // Rebuilds the overview when its signature moved on.
    static void refreshBookStatusIfChanged(AppModel &model);
};
