#pragma once

#include "ui/DesignComponents.h"

class AppModel;
class PublishedBase;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The right panel's review page: the local alarm over the editor text and
// the fixed seven-item AI deep review, whose instruction and answer land in
// the prompt box. Neither changes the manuscript.
class ReviewResultsPanelView final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit ReviewResultsPanelView(AppModel &model, QWidget *parent = nullptr);

    void runLocalAlarm();
    void runAIDeepReview();
    // Whether a request could start now, and the button to match.
    void refreshDeepReviewButton();

    QPushButton *deepReviewButton() const { return m_deepReview; }
    QPushButton *localAlarmButton() const { return m_localAlarm; }
    QPlainTextEdit *resultEditor() const { return m_result; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onLocalCheckChanged(const PublishedBase *property);
    void refreshIssues();
    void refreshResult();

    AppModel &m_model;
    QPushButton *m_deepReview = nullptr;
    QPushButton *m_localAlarm = nullptr;
    QLabel *m_issueCount = nullptr;
    QLabel *m_checkStatus = nullptr;
    QLabel *m_noIssues = nullptr;
    QScrollArea *m_issueArea = nullptr;
    QWidget *m_issueList = nullptr;
    QLabel *m_resultPlaceholder = nullptr;
    QPlainTextEdit *m_result = nullptr;
    QTimer *m_cooldownTimer = nullptr;
    bool m_settingResult = false;
};
