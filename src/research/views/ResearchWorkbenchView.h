#pragma once

#include <QDialog>

class AppModel;
class QLabel;
class QProgressBar;
class QTabWidget;
class QSplitter;
class ResearchBoundaryStrip;
class ResearchWorkbenchAnalysisPane;
class ResearchWorkbenchEditorPane;
class ResearchWorkbenchListPane;

// "写作资料库", the research workbench: a header (title, subtitle, the busy
// indicator, "关闭", the boundary strip) over the three panes, laid out by
// the width of their area: one tab view below 720 px, the list beside a tab
// view of the other two up to 1,180 px, all three side by side from there.
// Opening it reloads the library 80 ms later (unless it closed or the vault
// changed meanwhile); closing it saves the card's unsaved edits.
class ResearchWorkbenchView final : public QDialog
{
    Q_OBJECT

public:
    enum class Arrangement { tabs, twoParts, threeParts };

    explicit ResearchWorkbenchView(AppModel &model, QWidget *parent = nullptr);
    ~ResearchWorkbenchView() override;

    bool isResearchWorkbenchVisible() const { return m_visible; }
    Arrangement arrangement() const { return m_arrangement; }
    // Lays the panes out for an area of this width (resizing does it too).
    void arrangeFor(int width);
    bool isFullHeader() const { return m_full; }
    bool isBusyShown() const;
    ResearchWorkbenchListPane *listPane() const { return m_list; }
    ResearchWorkbenchEditorPane *editorPane() const { return m_editor; }
    ResearchWorkbenchAnalysisPane *analysisPane() const { return m_analysis; }
    ResearchBoundaryStrip *boundaryStrip() const { return m_strip; }
    QWidget *panesArea() const { return m_area; }
    // How many times the delayed load after opening ran.
    int delayedLoadCount() const { return m_loads; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshHeader();
    void refreshBusy();
    void takePanes();

    AppModel &m_model;
    QWidget *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QProgressBar *m_busy = nullptr;
    ResearchBoundaryStrip *m_strip = nullptr;
    QWidget *m_area = nullptr;
    QWidget *m_container = nullptr;
    ResearchWorkbenchListPane *m_list = nullptr;
    ResearchWorkbenchEditorPane *m_editor = nullptr;
    ResearchWorkbenchAnalysisPane *m_analysis = nullptr;
    Arrangement m_arrangement = Arrangement::threeParts;
    bool m_arranged = false;
    bool m_full = true;
    bool m_visible = false;
    int m_loads = 0;
};
