#pragma once

#include <QWidget>

class NORVELLEAdaptiveButtonGroup;
class AppModel;
class PublishedBase;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class SurfaceFrame;

// The settings page "AI 服务": the online AI switch, the endpoint, the key,
// the connection test and the web search service. A thin view over the AI
// configuration: it keeps no state and redraws from the topic on each change.
class SettingsAIConfigPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsAIConfigPanel(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SettingsAIConfigPanel)

    QLineEdit *baseURLField() const { return m_baseURL; }
    QLineEdit *modelField() const { return m_model; }
    QLineEdit *outputLimitField() const { return m_outputLimit; }
    QLineEdit *apiKeyField() const { return m_apiKey; }
    QLineEdit *braveKeyField() const { return m_braveKey; }
    QCheckBox *onlineSwitch() const { return m_online; }
    QComboBox *webSearchPicker() const { return m_webSearch; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *testButton() const { return m_test; }
    QPushButton *clearKeyButton() const { return m_clearKey; }
    // Redraws every derived line now (changes are otherwise followed as they come).
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildConfiguration();
    QWidget *buildWebSearchCard();
    void onChanged(const PublishedBase *property);
    void layoutModelCells(int width);

    AppModel &m_app;
    QLabel *m_badge = nullptr;
    QProgressBar *m_busy = nullptr;
    QCheckBox *m_online = nullptr;
    QLabel *m_onlineDescription = nullptr;
    QLineEdit *m_baseURL = nullptr;
    QLineEdit *m_model = nullptr;
    QLineEdit *m_outputLimit = nullptr;
    QGridLayout *m_modelGrid = nullptr;
    QWidget *m_modelCell = nullptr;
    QWidget *m_limitCell = nullptr;
    QLineEdit *m_apiKey = nullptr;
    QLabel *m_keySourceIcon = nullptr;
    QLabel *m_keyHint = nullptr;
    QLabel *m_keySourceLine = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_stateLine = nullptr;
    QLabel *m_headline = nullptr;
    NORVELLEAdaptiveButtonGroup *m_buttons = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_test = nullptr;
    QPushButton *m_clearKey = nullptr;
    SurfaceFrame *m_resultCard = nullptr;
    QLabel *m_result = nullptr;
    QComboBox *m_webSearch = nullptr;
    QLabel *m_webSearchExplanation = nullptr;
    QLineEdit *m_braveKey = nullptr;
    QLabel *m_webSearchStatus = nullptr;
    QTimer *m_blockedRecheck = nullptr;
};
