#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class AppModel;
class AdaptiveHeader;
class MiddleElidedLabel;
class PublishedBase;
class QCheckBox;
class QLabel;
class QProgressDialog;
class QPushButton;
class QVBoxLayout;
class SettingsStepper;
struct NORVELLEBackupRestorePreview;

// The "备份与恢复" page: the local ZIP snapshots (folder, backing up now,
// the latest one to WebDAV), the automatic backup rules and the ways back
// from a snapshot with the last restore preview. It keeps nothing of its
// own: every control writes its BackupTopic property at once (the page
// commit saves them), every button runs one operation, whose line shows in
// the card's header.
class SettingsBackupPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsBackupPanel(AppModel &model, QWidget *parent = nullptr);

    // A card header: the title with its symbol beside the status text when
    // both fit, else above it (the status then wraps).
    static AdaptiveHeader *settingsCardHeader(const QString &title, const QString &symbol, QLabel *status,
                                              QWidget *parent);
    // The preview of a restore: title, meta line, the manifest's and the
    // change summary's lines and the three path lists that are not empty.
    static QWidget *restorePreviewSummary(const NORVELLEBackupRestorePreview &preview, QWidget *parent);
    // "<title>：<count>", the first five paths, then "另有 n 项".
    static QWidget *restorePreviewPathList(const QString &title, const QStringList &paths, QWidget *parent);

    QPushButton *action(const QString &title) const;
    QCheckBox *toggle(const QString &title) const;
    SettingsStepper *intervalStepper() const { return m_steppers.value(0); }
    SettingsStepper *thresholdStepper() const { return m_steppers.value(1); }
    SettingsStepper *retentionStepper() const { return m_steppers.value(2); }
    MiddleElidedLabel *folderLine() const { return m_folder; }
    QLabel *backupStatusLabel() const { return m_backupStatus; }
    // webDAVStatus under the folder line, shown once an upload started from this page.
    QLabel *uploadStatusLabel() const { return m_uploadStatus; }
    QLabel *restoreStatusLabel() const { return m_restoreStatus; }
    // The restore preview on show; none without a preview.
    QWidget *restorePreview() const { return m_preview; }

private:
    QWidget *localSnapshotCard();
    QWidget *localSnapshotButtons(QWidget *parent);
    QWidget *automaticBackupRulesCard();
    QWidget *backupRuleSteppers(QWidget *parent);
    QWidget *restoreEntryCard();
    QWidget *restoreEntryButtons(QWidget *parent);
    QPushButton *addAction(QWidget *group, const QString &title, const QString &symbol, bool prominent,
                           std::function<void()> run);
    void refresh(const PublishedBase *changed);
    void refreshPreview();
    void refreshRestoreProgress();
    void refreshUploadStatus(const PublishedBase *changed);

    AppModel &m_model;
    QLabel *m_backupStatus = nullptr;
    QLabel *m_restoreStatus = nullptr;
    MiddleElidedLabel *m_folder = nullptr;
    QLabel *m_uploadStatus = nullptr;
    // A button of this page that may send a backup copy was pressed.
    bool m_uploadArmed = false;
    QList<QCheckBox *> m_toggles;
    QList<SettingsStepper *> m_steppers;
    QList<QPushButton *> m_actions;
    QList<QPushButton *> m_restoreButtons;
    // Shown while a restore unpacks or copies on the pool.
    QPointer<QProgressDialog> m_progress;
    QVBoxLayout *m_restoreLayout = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_preview = nullptr;
};
