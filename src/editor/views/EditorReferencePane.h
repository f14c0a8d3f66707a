#pragma once

#include "editor/views/EditorMetrics.h"
#include "ui/DesignComponents.h"

class AppModel;
class QBoxLayout;
class QLabel;
class QToolButton;

// The read-only file pinned beside the document (an outline, a handoff
// record, the previous chapter, a research note): its name, its path in the
// vault and its text as read when it was pinned, with "打开" and "清除".
// Writes nothing; it follows the editor's pinned-reference state.
class EditorReferencePane final : public SurfaceFrame
{
    Q_OBJECT

public:
    static constexpr int kHeaderHorizontalPadding = 12;
    static constexpr int kHeaderSpacing = 8;

    explicit EditorReferencePane(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(EditorReferencePane)

    void setMetrics(NORVELLEEditorMetrics metrics) { m_metrics = metrics; }
    NORVELLEEditorMetrics metrics() const { return m_metrics; }

    // The one-row header fits when the label, the gap and the icon-only
    // buttons fit inside the header's padding.
    static bool headerFitsOneRow(int labelWidth, int iconButtonsWidth, int paneWidth);
    bool isHeaderStacked() const { return m_headerStacked; }

    QLabel *headerLabel() const { return m_headerLabel; }
    QToolButton *openButton() const { return m_open; }
    QToolButton *clearButton() const { return m_clear; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *pathLabel() const { return m_path; }
    QLabel *textLabel() const { return m_text; }
    // The text the label shows (the reference or the status line), as plain text.
    const QString &shownText() const { return m_shownText; }

    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrangeHeader(int width);

    AppModel &m_model;
    NORVELLEEditorMetrics m_metrics;
    QWidget *m_header = nullptr;
    QWidget *m_headerTitle = nullptr;
    QWidget *m_buttons = nullptr;
    QLabel *m_headerLabel = nullptr;
    QToolButton *m_open = nullptr;
    QToolButton *m_clear = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_path = nullptr;
    QLabel *m_text = nullptr;
    QString m_shownText;
    bool m_headerStacked = false;
    bool m_headerArranged = false;
};
