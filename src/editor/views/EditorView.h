#pragma once

#include <QWidget>

#include "editor/views/EditorColumnLayout.h"
#include "editor/views/EditorMetrics.h"
#include "ui/DesignComponents.h"

class AppModel;
enum class RichEditorMode;
class ContainerWorkspaceView;
class EditorStatusRow;
class EditorWorkSurfaceView;
class NORVELLEGlassIconTile;
class NORVELLEStatusBadge;
class PublishedBase;
class QBoxLayout;
class QButtonGroup;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The centre column of the main window: the Threadboard of the folder open
// as a container workspace, or else the editor column of the open document
// (header, chapter action bar, toolbar, work surface, status row). Keeps no
// state of its own: it shows what the model holds and acts through it.
class EditorView final : public QWidget
{
    Q_OBJECT

public:
    explicit EditorView(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(EditorView)
    ~EditorView() override;

    // What the header shows, from the model as it stands.
    static QString headerTitle(AppModel &model);
    static QString headerSubtitle(AppModel &model);
    struct StatusBadge {
        QString text;
        QString symbol;
        ToneColor tint = ToneColor::secondary;
    };
    static StatusBadge statusBadge(AppModel &model);

    NORVELLEEditorMetrics metrics() const { return m_metrics; }
    const EditorColumnLayout &columnLayout() const { return m_layout; }
    EditorColumnLayout::HeaderArrangement headerArrangement() const { return m_arrangement; }

    // Places a toolbar or the chapter action bar in its slot (the view takes
    // it over); the slot shows while it holds a widget and, for the bar,
    // while the open chapter's workflow is available.
    void setChapterActionBar(QWidget *bar);
    void setSourceToolbar(QWidget *toolbar);
    void setRichFormatToolbar(QWidget *toolbar);

    QWidget *editorColumn() const { return m_column; }
    ContainerWorkspaceView *containerWorkspace() const { return m_container; }
    NORVELLEGlassIconTile *iconTile() const { return m_iconTile; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    NORVELLEStatusBadge *statusBadgeView() const { return m_badge; }
    QToolButton *threadboardButton() const { return m_threadboard; }
    QWidget *modePicker() const { return m_picker; }
    QToolButton *writeSegment() const { return m_writeSegment; }
    QToolButton *previewSegment() const { return m_previewSegment; }
    QToolButton *saveButton() const { return m_save; }
    QToolButton *saveAsButton() const { return m_saveAs; }
    QWidget *chapterActionBarSlot() const { return m_chapterBarSlot; }
    QWidget *sourceToolbar() const { return m_sourceToolbar; }
    QWidget *richFormatToolbar() const { return m_richToolbar; }
    EditorWorkSurfaceView *workSurface() const { return m_workSurface; }
    EditorStatusRow *statusRow() const { return m_statusRow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader();
    void showContainerOrEditor();
    void refreshHeader();
    void refreshSlots();
    void relayout(bool force = false);
    void arrangeHeader(EditorColumnLayout::HeaderArrangement arrangement);
    void applyButtonLabels(bool titles);
    void applyControlSize();
    void refreshReferenceCompletions();
    int badgeReserveWidth();
    // The write/preview picker's choice.
    void chooseEditorMode(RichEditorMode mode);
    void onEditorModeChanged();

    AppModel &m_model;
    NORVELLEEditorMetrics m_metrics;
    EditorColumnLayout m_layout;
    EditorColumnLayout::HeaderArrangement m_arrangement = EditorColumnLayout::HeaderArrangement::oneRow;
    bool m_arranged = false;
    // The widest status badge of the open document so far ("未保存" included),
    // so that the save state flipping never flips the header's arrangement.
    int m_badgeReserve = 0;
    QString m_badgeReserveDocument;
    bool m_columnShownBefore = false;

    QStackedWidget *m_stack = nullptr;
    ContainerWorkspaceView *m_container = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QWidget *m_header = nullptr;
    NORVELLEGlassIconTile *m_iconTile = nullptr;
    QWidget *m_titleBlock = nullptr;
    MiddleElidedLabel *m_title = nullptr;
    MiddleElidedLabel *m_subtitle = nullptr;
    NORVELLEStatusBadge *m_badge = nullptr;
    QToolButton *m_threadboard = nullptr;
    QWidget *m_picker = nullptr;
    QButtonGroup *m_modeGroup = nullptr;
    QToolButton *m_writeSegment = nullptr;
    QToolButton *m_previewSegment = nullptr;
    QWidget *m_saveGroup = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_saveAs = nullptr;
    SurfaceFrame *m_chapterBarSlot = nullptr;
    QWidget *m_chapterBar = nullptr;
    QWidget *m_sourceToolbar = nullptr;
    QWidget *m_richToolbar = nullptr;
    EditorWorkSurfaceView *m_workSurface = nullptr;
    EditorStatusRow *m_statusRow = nullptr;
};
