#pragma once

#include <QWidget>

#include "ai/review/ReviewPanelPresentation.h"
#include "ui/DesignComponents.h"

class AIReviewMergeSection;
class AIWriteStateStrip;
class AppModel;
class ElidedLabel;
class PublishedBase;
class QAction;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class SymbolTextLine;

// Accept, the more menu and reject of the review panel: in one row when
// they fit, else accept above the other two.
class AIReviewActionBar final : public RowOrColumnWidget
{
    Q_OBJECT

public:
    explicit AIReviewActionBar(QWidget *parent = nullptr);
    QPushButton *acceptButton() const { return m_accept; }
    QToolButton *moreButton() const { return m_more; }
    QPushButton *rejectButton() const { return m_reject; }
    QSize minimumSizeHint() const override;

protected:
    int rowWidth() const override;

private:
    QPushButton *m_accept = nullptr;
    QToolButton *m_more = nullptr;
    QPushButton *m_reject = nullptr;
    QWidget *m_rest = nullptr;
};

// The right panel's review tab: the one pending proposal with its write
// boundaries, quality and gate reports, the editable chosen candidate, the
// action bar and the paragraph merge; with nothing pending, why not, a retry
// after a failure and the menu that brings an earlier proposal back.
class AIReviewPanel final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit AIReviewPanel(AppModel &model, QWidget *parent = nullptr);

    const AIReviewPanelPresentation &presentation() const { return m_presentation; }
    AIWriteStateStrip *writeStateStrip() const { return m_strip; }
    AIReviewActionBar *actionBar() const { return m_actionBar; }
    QMenu *moreMenu() const { return m_moreMenu; }
    QMenu *restoreMenu() const { return m_restoreMenu; }
    QPushButton *retryButton() const { return m_retry; }
    QComboBox *versionPicker() const { return m_picker; }
    QPlainTextEdit *candidateEditor() const { return m_editor; }
    AIReviewMergeSection *mergeSection() const { return m_merge; }
    QWidget *gateCard() const { return m_gateCard; }
    QWidget *editorCard() const { return m_editorCard; }
    QWidget *deAICard() const { return m_deAICard; }
    QWidget *idleBlock() const { return m_idle; }
    NORVELLEAdaptiveButtonGroup *idleControls() const { return m_idleControls; }

    // The diff list follows an edit of the candidate after this pause.
    static constexpr int kDiffPauseMs = 150;
    // Redraws everything from the current state.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildHeaderCard(QVBoxLayout *layout);
    void buildGateCard(QVBoxLayout *layout);
    void buildEditorCard(QVBoxLayout *layout);
    void onReviewChanged(const PublishedBase *property);
    void onRunsChanged();
    // Out of sight the panel only notes that it is behind; it catches up when shown.
    bool deferWhileHidden();
    void refreshStrip();
    void refreshHeader(const AIGenerationReviewStore &review);
    void refreshActionBar(const AIGenerationReviewStore &review);
    void refreshGateCard(const AIGenerationReviewStore &review);
    void refreshEditor(const AIGenerationReviewStore &review);
    void refreshPicker(const AIGenerationReviewStore &review);
    void onCandidateEdited();

    AppModel &m_model;
    AIReviewPanelPresentation m_presentation;
    bool m_editing = false;
    bool m_settingEditor = false;
    bool m_hidden = false; // hidden after having been shown
    bool m_behind = false; // something changed while hidden

    QWidget *m_header = nullptr;
    AIWriteStateStrip *m_strip = nullptr;
    ElidedLabel *m_status = nullptr;
    QWidget *m_boundaries = nullptr;
    QList<SymbolTextLine *> m_boundaryLines;
    SurfaceFrame *m_deAICard = nullptr;
    SymbolTextLine *m_deAIScore = nullptr;
    QLabel *m_deAISummary = nullptr;
    QLabel *m_deAIRisk = nullptr;
    QWidget *m_proposalControls = nullptr;
    QComboBox *m_picker = nullptr;
    QStringList m_pickerIDs;
    AIReviewActionBar *m_actionBar = nullptr;
    QMenu *m_moreMenu = nullptr;
    QAction *m_appendEntry = nullptr;
    QAction *m_mergeSelectedEntry = nullptr;
    QWidget *m_idle = nullptr;
    QLabel *m_emptyMessage = nullptr;
    NORVELLEAdaptiveButtonGroup *m_idleControls = nullptr;
    QPushButton *m_retry = nullptr;
    QToolButton *m_restoreButton = nullptr;
    QMenu *m_restoreMenu = nullptr;
    QAction *m_restoreRejected = nullptr;
    QAction *m_restoreRecord = nullptr;
    QAction *m_rollback = nullptr;

    SurfaceFrame *m_gateCard = nullptr;
    SymbolTextLine *m_gateTitle = nullptr;
    QLabel *m_gateRepaired = nullptr;
    QLabel *m_gateSummary = nullptr;
    QWidget *m_gateIssues = nullptr;
    QWidget *m_gateDeepReview = nullptr;
    QLabel *m_gateDeepReviewText = nullptr;

    SurfaceFrame *m_editorCard = nullptr;
    SymbolTextLine *m_editorTitle = nullptr;
    QLabel *m_lengthSummary = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QTimer *m_diffPause = nullptr;

    AIReviewMergeSection *m_merge = nullptr;
};
