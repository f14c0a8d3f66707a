#pragma once

#include <functional>

#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/ToneColor.h"

class AdaptiveGridLayout;
class AppModel;
struct BookmakingInputs;
class ManuscriptTopic;
struct ManuscriptAssemblyIssue;
struct ManuscriptBuildPreviewItem;
struct ManuscriptDeliveryState;
struct ManuscriptReadinessRow;
enum class TypstBookPreset;
class QVBoxLayout;
class SurfaceFrame;
struct BookStatusMetric;
struct BookStatusOverview;
struct ProjectIntelligenceSnapshot;
struct ProjectHealthWarning;
struct ProjectIndexedFile;
struct ProjectReferenceEntry;
struct ProjectTagEntry;

// The right panel's project overview: its sections, each built from the
// published state it shows and built again when that state is published
// anew. The lists are shown as stored and only their first entries get a
// row, so a large vault costs no more to draw than a small one.
class ProjectOverviewPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectOverviewPanel(AppModel &model, QWidget *parent = nullptr);

    // On coming on screen: after 80 ms, unless a workspace transition came
    // meanwhile, refreshAfterAppearance while the editor shows the overview.
    static void scheduleAppearanceRefresh(AppModel &model);
    // Loads the stored snapshot when it has no files, asks for the build
    // preview when it has no items, and rebuilds the book status overview
    // when its signature moved on.
    static void refreshAfterAppearance(AppModel &model);

    // The header: the icon tile, the title block, "问 AI" and the menu.
    static QWidget *overviewHeader(AppModel &model, QWidget *parent);
    static QWidget *overviewTitle(QWidget *parent);
    // Puts "下一步写什么" into the assistant in plan mode; sends nothing.
    static void askAINextStep(AppModel &model);
    static QWidget *maintenanceMenu(AppModel &model, QWidget *parent);
    static void refreshOverviewNow(AppModel &model);
    static void refreshContextIndexNow(AppModel &model);
    // The manuscript card "成书台" (manuscriptBuildCard), shown again when the
    // delivery state, the options, the build status, the Typst preset or
    // settings or compiler status, the cover or the open file is published:
    // in place while the content's shape (manuscriptCardShape) holds, else
    // made again. A publication that moves the delivery state too (a preset,
    // the open file) works it out first and shows both at once. Its
    // disclosures stay as the writer left them while the card lives.
    static SurfaceFrame *manuscriptCardSection(AppModel &model, QWidget *parent);

    // --- The manuscript card (src/manuscript/views/), all from one delivery state

    // What the card keeps while it lives: whether its disclosures are open,
    // and the setters of the shown content: registered while it is built,
    // each sets its widgets' texts, tints and states from a delivery state
    // and the other inputs as they are now.
    struct ManuscriptCardViewState {
        using Setter = std::function<void(const ManuscriptDeliveryState &)>;
        bool optionsExpanded = false;
        bool checklistExpanded = false;
        QList<Setter> setters;
        // The shape the shown content was built for.
        QStringList shape;
    };
    // Runs `set` on `state`, and keeps it among the view's setters (no view:
    // only runs it).
    static void showInPlace(ManuscriptCardViewState *view, const ManuscriptDeliveryState &state,
                            ManuscriptCardViewState::Setter set);
    // What the card's rows are made of: a cover or not, a failed
    // cover save's line, the candidate note, the titles of the summary and
    // checklist rows, chips and tiles, and how many issues and items the
    // export list shows. A content of another shape is made again.
    static QStringList manuscriptCardShape(AppModel &model);
    // The card's children in order (ProjectOverviewManuscriptCardViews.cpp).
    static void manuscriptBuildCard(AppModel &model, ManuscriptCardViewState &view, QVBoxLayout *layout,
                                    QWidget *parent);
    // The children after the build status line: the freshness row and the export list.
    static void manuscriptCardTail(AppModel &model, ManuscriptCardViewState &view, QVBoxLayout *layout,
                                   QWidget *parent);
    static QWidget *manuscriptCardHeader(AppModel &model, const ManuscriptDeliveryState &state,
                                         ManuscriptCardViewState *view, QWidget *parent);
    static QWidget *manuscriptActionsMenu(AppModel &model, ManuscriptCardViewState *view, QWidget *parent);
    static QWidget *manuscriptOptionsDisclosure(AppModel &model, ManuscriptCardViewState &view, QWidget *parent);
    // The readiness check while the hint blocks, else the export in the selected format.
    static void runManuscriptPrimaryAction(AppModel &model);

    // "导出前可信度" with the gate, the summary, the chips and the checklist
    // (ProjectOverviewManuscriptReadinessViews.cpp).
    static QWidget *manuscriptReadinessSection(AppModel &model, const ManuscriptDeliveryState &state,
                                               ManuscriptCardViewState &view, QWidget *parent);
    static QWidget *manuscriptReadinessHeader(const ManuscriptDeliveryState &state, ManuscriptCardViewState *view,
                                              QWidget *parent);
    static QWidget *manuscriptDeliveryActionLine(const ManuscriptDeliveryState &state, ManuscriptCardViewState *view,
                                                 QWidget *parent);
    static QWidget *manuscriptCompileGateCard(const ManuscriptDeliveryState &state, ManuscriptCardViewState *view,
                                              QWidget *parent);
    static QWidget *manuscriptCompileSummaryCard(AppModel &model, const ManuscriptDeliveryState &state,
                                                 ManuscriptCardViewState *view, QWidget *parent);
    static QWidget *manuscriptCompileSummaryRow(const ManuscriptReadinessRow &row, QWidget *parent);
    // The six chips in one row, or in two rows of three when one does not
    // fit; the order chip follows the chapters and the order at once.
    static QWidget *manuscriptMetricChips(AppModel &model, const ManuscriptDeliveryState &state,
                                          ManuscriptCardViewState *view, QWidget *parent);
    static QWidget *manuscriptMetricChip(const QString &text, const QString &symbol, ToneColor tint, QWidget *parent);
    // Shows another row's texts, tints and symbol on a summary or checklist row, or a chip.
    static void setManuscriptReadinessRow(QWidget *widget, const ManuscriptReadinessRow &row);
    static void setManuscriptMetricChip(QWidget *chip, const ManuscriptReadinessRow &row);
    static QWidget *manuscriptCompileChecklistDisclosure(const ManuscriptDeliveryState &state,
                                                         ManuscriptCardViewState &view, QWidget *parent);
    static QWidget *manuscriptCompileChecklistRow(const ManuscriptReadinessRow &row, QWidget *parent);

    // "成书台控制面": six tiles, three receipt pills, the cover and preview
    // buttons and, under them, a failed cover save's line; "导出格式" with the
    // template line, "套用模板" and for PDF the preset gallery
    // (ProjectOverviewManuscriptTemplateViews.cpp).
    // What the bench and its tiles show: the format, the Typst inputs, the cover, the preview's counts.
    static BookmakingInputs bookmakingInputs(AppModel &model, const ManuscriptDeliveryState &state);
    static QWidget *bookmakingBench(AppModel &model, const ManuscriptDeliveryState &state, QWidget *parent,
                                    ManuscriptCardViewState *view = nullptr);
    // The format PDF, then the forced refresh.
    static void showPDFPreviewManifest(AppModel &model);
    static QWidget *manuscriptFormatTemplateSection(AppModel &model, QWidget *parent,
                                                    ManuscriptCardViewState *view = nullptr);
    static QWidget *manuscriptFormatPicker(AppModel &model, ManuscriptCardViewState *view, QWidget *parent);
    static QWidget *manuscriptTemplateStatusRow(AppModel &model, ManuscriptCardViewState *view, QWidget *parent);
    static QWidget *typstPresetGallery(AppModel &model, ManuscriptCardViewState *view, QWidget *parent);
    static QWidget *typstPresetCard(AppModel &model, TypstBookPreset preset, ManuscriptCardViewState *view,
                                    QWidget *parent);

    // "交稿新鲜度" and "导出清单预览（按成书顺序）" (ProjectOverviewManuscriptPreviewViews.cpp).
    // With a view, a later state of other texts or another hint puts a new row in its place.
    static QWidget *manuscriptDeliveryFreshnessRow(AppModel &model, const ManuscriptDeliveryState &state,
                                                   QWidget *parent, ManuscriptCardViewState *view = nullptr);
    // The receipt path, time and detail of the freshness, then the live notes: trimmed, blanks dropped, " · ".
    static QString manuscriptDeliveryDetailLine(const ManuscriptDeliveryState &state);
    static QWidget *manuscriptExportListPreview(const ManuscriptDeliveryState &state, QWidget *parent,
                                                ManuscriptCardViewState *view = nullptr);
    static QWidget *manuscriptExportPreviewRow(const ManuscriptBuildPreviewItem &item, QWidget *parent);
    static void setManuscriptExportPreviewRow(QWidget *row, const ManuscriptBuildPreviewItem &item);
    static QWidget *manuscriptIssueList(const QList<ManuscriptAssemblyIssue> &issues, QWidget *parent);
    static void setManuscriptIssueRow(QWidget *row, const ManuscriptAssemblyIssue &issue);
    static constexpr qsizetype shownExportItems = 8;
    static constexpr qsizetype shownIssues = 4;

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
    static QWidget *writingAssetsHeader(const QString &generatedAt, const QString &intelligenceStatus, QWidget *parent);
    static QWidget *writingAssetTiles(const ProjectIntelligenceSnapshot &snapshot, QWidget *parent);
    static QWidget *writingAssetTile(const QString &symbol, const QString &value, const QString &title,
                                     QWidget *parent);

    // "健康检查", "标签与引用" and "文件索引": the snapshot's first 8
    // warnings, 6 tags and 6 references, and 10 files, in stored order.
    static SurfaceFrame *healthCheckSection(AppModel &model, QWidget *parent);
    static SurfaceFrame *tagReferenceSection(AppModel &model, QWidget *parent);
    static SurfaceFrame *fileIndexSection(AppModel &model, QWidget *parent);
    static void healthCheckContent(const ProjectIntelligenceSnapshot &snapshot, QVBoxLayout *layout, QWidget *parent);
    static void tagReferenceContent(AppModel &model, const ProjectIntelligenceSnapshot &snapshot, QVBoxLayout *layout,
                                    QWidget *parent);
    static void fileIndexContent(const ProjectIntelligenceSnapshot &snapshot, QVBoxLayout *layout, QWidget *parent);
    static QWidget *healthCheckHeader(const ProjectIntelligenceSnapshot &snapshot, QWidget *parent);
    static QWidget *tagReferenceHeader(const ProjectIntelligenceSnapshot &snapshot, QWidget *parent);
    static QWidget *fileIndexHeader(const ProjectIntelligenceSnapshot &snapshot, QWidget *parent);
    static QWidget *healthWarningRow(const ProjectHealthWarning &warning, QWidget *parent);
    static QWidget *tagRow(AppModel &model, const ProjectTagEntry &tag, QWidget *parent);
    static QWidget *referenceRow(AppModel &model, const ProjectReferenceEntry &reference, QWidget *parent);
    static QWidget *indexedFileRow(const ProjectIndexedFile &file, QWidget *parent);
    // The symbol of an indexed file's role ("doc.text" for a role outside the known ones).
    static QString fileRoleSymbol(const QString &role);
    // How many entries of each list get a row.
    static constexpr qsizetype shownWarnings = 8;
    static constexpr qsizetype shownTags = 6;
    static constexpr qsizetype shownReferences = 6;
    static constexpr qsizetype shownFiles = 10;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followSignatureInputs();

    AppModel &m_model;
    bool m_signatureRefreshPending = false;
};

// An invisible 1 × 1 text that gives a card an accessibility identifier
// (its object name) and label; it stays visible to accessibility clients.
class ProjectOverviewAXMarker final : public QLabel
{
    Q_OBJECT

public:
    ProjectOverviewAXMarker(const QString &identifier, const QString &label, QWidget *parent);
    const QString &identifier() const { return m_identifier; }
    const QString &label() const { return m_label; }

private:
    QString m_identifier;
    QString m_label;
};
