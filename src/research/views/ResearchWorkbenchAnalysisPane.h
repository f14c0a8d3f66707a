#pragma once

#include <QScrollArea>

class AppModel;
class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

// "AI 理解", the workbench's pane of actions on the selected saved card:
// "AI 理解资料", the "处理" menu (linking to the Story Bible, Markdown,
// AI OCR, local OCR, the original), the AI summary of the draft and the
// "吸收" menu (current chapter, the two promotions, 已吸收). Every enable
// rule reads the topics' published state; the long work runs as their tasks.
class ResearchWorkbenchAnalysisPane final : public QScrollArea
{
    Q_OBJECT

public:
    explicit ResearchWorkbenchAnalysisPane(AppModel &model, QWidget *parent = nullptr);
    ~ResearchWorkbenchAnalysisPane() override;

    QPushButton *analyzeButton() const { return m_analyze; }
    QToolButton *processButton() const { return m_process; }
    QToolButton *absorbButton() const { return m_absorb; }
    QMenu *processMenu() const { return m_processMenu; }
    QMenu *absorbMenu() const { return m_absorbMenu; }
    QAction *linkSettingsAction() const { return m_linkSettings; }
    QAction *markdownAction() const { return m_markdown; }
    QAction *aiOCRAction() const { return m_aiOCR; }
    QAction *localOCRAction() const { return m_localOCR; }
    QAction *openOriginalAction() const { return m_openOriginal; }
    QAction *bySuggestionAction() const { return m_bySuggestion; }
    QAction *markAbsorbedAction() const { return m_markAbsorbed; }
    QPlainTextEdit *summaryEditor() const { return m_summary; }
    // The page limits named in the help of "处理".
    static QString processHelp();

private:
    void refresh();

    AppModel &m_model;
    QPushButton *m_analyze = nullptr;
    QToolButton *m_process = nullptr;
    QMenu *m_processMenu = nullptr;
    QAction *m_linkSettings = nullptr;
    QAction *m_markdown = nullptr;
    QAction *m_aiOCR = nullptr;
    QAction *m_localOCR = nullptr;
    QAction *m_openOriginal = nullptr;
    QPlainTextEdit *m_summary = nullptr;
    QToolButton *m_absorb = nullptr;
    QMenu *m_absorbMenu = nullptr;
    QAction *m_bySuggestion = nullptr;
    QAction *m_markAbsorbed = nullptr;
    QTimer *m_blockTimer = nullptr;
};
