/*
 * Declares the settings page that shows AI run records, snapshots and typing performance, with
 * read access to its labels and buttons for callers that need to inspect them.
 */
#pragma once

#include <QWidget>

class AppModel;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SettingsView;

// The "记录与安全" page: the AI run records, the open file's snapshots, the
// editing baseline's verdict and the safety boundary.
class SettingsLogsPanel final : public QWidget
{
    Q_OBJECT

public:
    // The number of records the refresh button asks the history topic to load.
    static constexpr int kHistoryLimit = 80;

    SettingsLogsPanel(AppModel &model, SettingsView &view, QWidget *parent = nullptr);

    QPushButton *action(const QString &title) const;
    QLabel *historyExplanation() const { return m_explanation; }
    QLabel *verdict() const { return m_verdict; }
    QLabel *performanceNote() const { return m_note; }
    // The rows of the performance card as shown, one string per label.
    QStringList sampleLines() const;

private:
    void refreshHistory();
    void refreshSnapshots();
    void refreshPerformance();

    AppModel &m_model;
    SettingsView &m_view;
    QLabel *m_historyStatus = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_snapshotStatus = nullptr;
    class QCheckBox *m_backups = nullptr;
    QLabel *m_verdict = nullptr;
    QLabel *m_note = nullptr;
    QWidget *m_samples = nullptr;
    QVBoxLayout *m_samplesLayout = nullptr;
    // Holds the buttons of the first three cards for lookup by title; Qt's parent chain owns them.
    QList<QPushButton *> m_actions;
};
