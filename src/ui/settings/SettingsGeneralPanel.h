#pragma once

#include <QWidget>

class AppModel;
class PublishedBase;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The "通用" page: the six switches, the genre guardrails with their rules,
// the three status lines and the five actions.
class SettingsGeneralPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsGeneralPanel(AppModel &model, QWidget *parent = nullptr);

    QCheckBox *toggle(const QString &title) const;
    QComboBox *genrePicker() const { return m_genre; }
    QLabel *guardrailSummary() const { return m_summary; }
    QLabel *recordNote() const { return m_recordNote; }
    QLabel *chapterLabel() const { return m_chapter; }
    QPushButton *action(const QString &title) const;

private:
    void refresh();
    // Focus mode changed while the page is shown: its status and the session file.
    void focusModeDidChange();

    AppModel &m_model;
    QList<QCheckBox *> m_toggles;
    QComboBox *m_genre = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_recordNote = nullptr;
    QLabel *m_focusStatus = nullptr;
    QLabel *m_sessionStatus = nullptr;
    QLabel *m_performanceStatus = nullptr;
    QLabel *m_chapter = nullptr;
    QList<QPushButton *> m_actions;
    bool m_focusShown = false;
};
