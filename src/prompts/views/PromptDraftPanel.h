#pragma once

#include <QList>
#include <QWidget>

#include "prompts/PromptKind.h"

class AppModel;
class NORVELLEAdaptiveButtonGroup;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

// The prompt box of the right panel: the editable AI instruction draft with
// its eight templates, copy, context pack, generation into the box and Stop,
// the few-shot examples with their live preview, and the main generation
// into review. All data lives in the model; the panel keeps only which
// template button is highlighted.
class PromptDraftPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit PromptDraftPanel(AppModel &model, QWidget *parent = nullptr);

    PromptKind selectedTemplate() const { return m_selectedTemplate; }
    int templateColumns() const { return m_templateColumns; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOutTemplateGrid();
    void refreshTemplateHighlight();
    void refreshPromptEditor();
    void refreshButtons();
    void rebuildFewShotCards();
    void refreshFewShotTexts();

    AppModel &m_model;
    PromptKind m_selectedTemplate = PromptKind::chapterOneOutline;
    QGridLayout *m_templateGrid = nullptr;
    QList<QPushButton *> m_templateButtons;
    int m_templateColumns = 0;
    QPlainTextEdit *m_promptEditor = nullptr;
    NORVELLEAdaptiveButtonGroup *m_actions = nullptr;
    QPushButton *m_generateToBox = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_mainButton = nullptr;
    // While a generation button is blocked it is looked at again each second:
    // a cooldown ends without any change being announced.
    QTimer *m_blockedRecheck = nullptr;
    QWidget *m_cardsHolder = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QList<QString> m_cardIDs;
    QLabel *m_fewShotStatus = nullptr;
    QPlainTextEdit *m_previewInput = nullptr;
    QPlainTextEdit *m_previewOutput = nullptr;
    // Set while the panel itself puts the model's text into a field.
    bool m_writingBack = false;
};
