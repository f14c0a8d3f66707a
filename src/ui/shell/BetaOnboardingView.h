#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QWidget>

class AppModel;
class NORVELLEAdaptiveButtonGroup;
class PublishedBase;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
namespace skillpanel {
class CooldownWatch;
}

// The first-run page, shown in its sheet: the header, the recommended next
// step, the four sections (the vault, the main outline, optional AI,
// beta feedback) and the footer with "稍后设置" and the way into writing.
// It keeps nothing of its own: every text and enabled state is drawn from
// the model's published state, again whenever one of the properties it
// reads is published (once per turn of the event loop, only while shown)
// and at every showing; every control calls one model operation.
class BetaOnboardingView final : public QWidget
{
    Q_OBJECT

public:
    // Runs an action once after a delay on the main thread; tests hand in
    // one they fire themselves.
    using DelayedCall = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

    explicit BetaOnboardingView(AppModel &model, QWidget *parent = nullptr);
    ~BetaOnboardingView() override;

    // The recommended next step and the footer's hint, from the three facts
    // of the project.
    static QString recommendationText(bool vaultReady, bool outlinePresent, bool rulePackPresent);
    static QString footerHintText(bool vaultReady, bool outlinePresent, bool rulePackPresent);

    // The timer the wait for an AI cooldown's end uses.
    void setDelayedCall(DelayedCall call);
    // How many times the page was drawn from the model.
    int redrawCount() const { return m_redraws; }
    // Draws the page now (a redraw already scheduled still runs).
    void redraw();

    QMenu *moreEntriesMenu() const { return m_moreMenu; }
    QAction *legacyImportAction() const { return m_legacyImport; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildRecommendation();
    QWidget *buildVaultSection();
    QWidget *buildOutlineSection();
    QWidget *buildAISection();
    QWidget *buildFeedbackSection();
    QWidget *buildFooter();
    void watch();
    void scheduleRedraw();
    bool rulePackPresent() const;

    void openMainOutlineFile();
    void previewEngineering();
    void runAIButton();
    void modelNameEdited(const QString &text);

    AppModel &m_model;
    DelayedCall m_delayedCall;
    std::unique_ptr<skillpanel::CooldownWatch> m_cooldown;
    bool m_redrawPending = false;
    int m_redraws = 0;

    QLabel *m_recommendation = nullptr;
    QLabel *m_vaultSymbol = nullptr;
    QLabel *m_vaultState = nullptr;
    QLabel *m_vaultPath = nullptr;
    QMenu *m_moreMenu = nullptr;
    QAction *m_legacyImport = nullptr;
    QLabel *m_outlineSymbol = nullptr;
    QLabel *m_outlineStatus = nullptr;
    QLabel *m_outlinePath = nullptr;
    QPushButton *m_openOutline = nullptr;
    QPushButton *m_createOutline = nullptr;
    QPushButton *m_chooseOutline = nullptr;
    QPushButton *m_preview = nullptr;
    QLabel *m_rulePackSymbol = nullptr;
    QLabel *m_rulePack = nullptr;
    QLabel *m_aiSymbol = nullptr;
    QLabel *m_aiStatus = nullptr;
    QPushButton *m_aiButton = nullptr;
    QLineEdit *m_modelName = nullptr;
    QLabel *m_diagnosticsStatus = nullptr;
    QLabel *m_footerHint = nullptr;
    QPushButton *m_primary = nullptr;
};
