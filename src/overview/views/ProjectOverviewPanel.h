#pragma once

#include <QString>
#include <QWidget>

class AdaptiveGridLayout;
class AppModel;
class QVBoxLayout;
class SurfaceFrame;
struct BookStatusMetric;
struct BookStatusOverview;
struct ProjectIntelligenceSnapshot;

// The right panel's project overview: its sections, each built from the
// published state it shows and built again when that state is published
// anew. The lists are shown as stored and only their first entries get a
// row, so a large vault costs no more to draw than a small one.
class ProjectOverviewPanel final : public QWidget
{
    Q_OBJECT

public:
    // A grid's columns, `spacing` apart: `count` of them sharing the width,
    // or (count 0) as many as fit, each at least `minimumWidth` wide and none
    // wider than `maximumWidth` (0: no limit).
    struct GridColumns {
        int minimumWidth;
        int maximumWidth;
        int spacing;
        int count;
    };
    // The asset tiles' two flexible columns and the metric cards' adaptive ones.
    static constexpr GridColumns columns{92, 0, 8, 2};
    static constexpr GridColumns bookStatusColumns{170, 240, 8, 0};
    static AdaptiveGridLayout *makeGrid(const GridColumns &grid, QWidget *parent);

    // "书稿状态": the book status overview as published, rebuilt when it is;
    // coming on screen runs refreshBookStatusIfChanged.
    static SurfaceFrame *bookStatusSection(AppModel &model, QWidget *parent);
    static void bookStatusCardContent(const BookStatusOverview &overview, QVBoxLayout *layout, QWidget *parent);
    static QWidget *bookStatusHeader(const BookStatusOverview &overview, QWidget *parent);
    static QWidget *bookStatusMetricCard(const BookStatusMetric &metric, QWidget *parent);
    // Rebuilds the overview when its signature moved on.
    static void refreshBookStatusIfChanged(AppModel &model);

    // "写作资产": the snapshot's six counts and the two index status lines,
    // built again when the snapshot or either line is published.
    static SurfaceFrame *writingAssetsSection(AppModel &model, QWidget *parent);
    static QWidget *writingAssetsHeader(const QString &generatedAt, const QString &intelligenceStatus,
                                        QWidget *parent);
    static QWidget *writingAssetTiles(const ProjectIntelligenceSnapshot &snapshot, QWidget *parent);
    static QWidget *writingAssetTile(const QString &symbol, const QString &value, const QString &title,
                                     QWidget *parent);
};
