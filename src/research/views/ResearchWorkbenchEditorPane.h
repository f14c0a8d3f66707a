#pragma once

#include <QScrollArea>

class AppModel;
class NORVELLEAdaptiveButtonGroup;
class NORVELLEGlassIconTile;
class PublishedBase;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The card editor of the research workbench: the header ("资料卡", the
// selection's status line or "未选择资料 · 当前为未保存草稿", the draft's
// type symbol), the evidence line, the card's fields, the archive
// suggestion, the evidence trail, the extracted text, the notes, "保存资料卡"
// and "删除". Every field edits researchDraft or researchTextInput at once;
// nothing is written until the writer saves. The evidence trail follows the
// draft and the typed text at most every 150 ms.
class ResearchWorkbenchEditorPane final : public QScrollArea
{
    Q_OBJECT

public:
    explicit ResearchWorkbenchEditorPane(AppModel &model, QWidget *parent = nullptr);
    ~ResearchWorkbenchEditorPane() override;

    QString subtitle() const;
    QString headerSymbol() const;
    QLineEdit *titleField() const { return m_title; }
    QComboBox *typePicker() const { return m_type; }
    QComboBox *statusPicker() const { return m_status; }
    QLabel *suggestionLabel() const { return m_suggestion; }
    QLabel *suggestionReason() const { return m_reason; }
    QLabel *evidenceLine() const { return m_boundary; }
    QLabel *evidenceTrail() const { return m_trail; }
    QPlainTextEdit *textEditor() const { return m_text; }
    QPlainTextEdit *notesEditor() const { return m_notes; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }
    NORVELLEAdaptiveButtonGroup *pickerRow() const { return m_pickers; }
    NORVELLEAdaptiveButtonGroup *buttonRow() const { return m_buttons; }

private:
    void onResearchChanged(const PublishedBase *property);
    void refreshDraft();
    void refreshHeader();
    void refreshTrail();
    void scheduleTrail();

    AppModel &m_model;
    QWidget *m_header = nullptr;
    NORVELLEGlassIconTile *m_icon = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_boundary = nullptr;
    QLineEdit *m_title = nullptr;
    NORVELLEAdaptiveButtonGroup *m_pickers = nullptr;
    QComboBox *m_type = nullptr;
    QComboBox *m_status = nullptr;
    QLineEdit *m_tags = nullptr;
    QLineEdit *m_chapter = nullptr;
    QLineEdit *m_settings = nullptr;
    QLabel *m_suggestion = nullptr;
    QLabel *m_reason = nullptr;
    QLineEdit *m_summary = nullptr;
    QLabel *m_trail = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    NORVELLEAdaptiveButtonGroup *m_buttons = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_delete = nullptr;
    QTimer *m_trailTimer = nullptr;
    // What the pane last published or showed of researchTextInput: a long
    // text is not read back from the editor on every announcement.
    QString m_shownText;
};
