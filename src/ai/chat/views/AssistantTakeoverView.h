#pragma once

// The assistant in the right panel: an output area filling the panel (the
// status card, the pending proposal, the run details, the last ten messages,
// the plan and chapter-flow cards and the context overview in one scroll
// area, or the idle card when none of them has anything to show) and the
// composer dock lying over its bottom edge. The panel owns the five detail
// flags and the position of its output; it writes to the application state
// only when it comes on screen.

#include <functional>

#include <QHash>
#include <QWidget>

#include "ai/chat/AssistantTakeoverPresentation.h"
#include "ai/chat/views/AssistantPanelHooks.h"

class AppModel;
class AssistantChapterDraftFlowContent;
class AssistantComposerInputPane;
class AssistantContextOverviewView;
class AssistantIdlePromptCard;
class AssistantMessageBubble;
class AssistantPendingReviewCard;
class AssistantPlanDetailsContent;
class AssistantRuntimeDiagnosticsDisclosure;
class AssistantSelectionAttachment;
class AssistantTakeoverFlags;
class AssistantUnifiedStatusCard;
class CentredColumnLayout;
class QPropertyAnimation;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class SurfaceFrame;

class AssistantTakeoverView final : public QWidget
{
    Q_OBJECT

public:
    enum class ScrollTarget { top, bottom };

    explicit AssistantTakeoverView(AppModel &model, QWidget *parent = nullptr);
    ~AssistantTakeoverView() override;

    AssistantTakeoverFlags &flags() const { return *m_flags; }
    AssistantComposerInputPane *composer() const { return m_composer; }
    // What the panel hands its children.
    const AssistantPanelHooks &hooks() const { return m_hooks; }
    QScrollArea *outputScroll() const { return m_scroll; }
    ScrollTarget scrollTarget() const { return m_scrollTarget; }
    int scrollNonce() const { return m_scrollNonce; }
    // Where the last scroll went and how many ran (each glides 180 ms).
    ScrollTarget lastScroll() const { return m_lastScroll; }
    int scrollsRun() const { return m_scrollsRun; }
    bool isSelectionAttached() const { return m_selectionAttached; }
    // Brings every element in line with the application state now; the
    // panel also does it once per turn of the event loop after a change.
    void refresh();
    // Opening a section brings the output to its top; closing one does nothing.
    void scrollToOutputTopWhenOpening(bool opening);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRefresh();
    // The run-details terms only when asked: they read the workflow runs.
    AssistantTakeoverInputs gatherInputs(bool withRunDetails);
    AssistantPanelHooks panelHooks();
    void syncBubbles(const QList<AIChatMessage> &visible);
    void refreshSelectionAttachment();
    void applyBottomClearance();
    void prepareOutputOnAppear();
    void refreshOnAppear();
    // A request through the nonce: the target is read when it is handled.
    void requestScroll(ScrollTarget target);
    void scrollOutput(ScrollTarget target);
    void runPendingScroll();
    int scrollValueFor(ScrollTarget target) const;

    // Builds an element of the output the first time it is needed, in its place.
    template <typename Child>
    Child *ensure(Child *&slot, const std::function<Child *()> &make);

    AppModel &m_model;
    AssistantTakeoverFlags *m_flags = nullptr;
    AssistantPanelHooks m_hooks;
    AssistantTakeoverInputs m_inputs;

    // The output.
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_stack = nullptr;
    QWidget *m_topAnchor = nullptr;
    QWidget *m_bottomAnchor = nullptr;
    AssistantUnifiedStatusCard *m_status = nullptr;
    AssistantPendingReviewCard *m_pending = nullptr;
    AssistantRuntimeDiagnosticsDisclosure *m_runtime = nullptr;
    QWidget *m_messages = nullptr;
    QVBoxLayout *m_messageLayout = nullptr;
    QHash<QString, AssistantMessageBubble *> m_bubbles;
    SurfaceFrame *m_planCard = nullptr;
    AssistantPlanDetailsContent *m_plan = nullptr;
    SurfaceFrame *m_flowCard = nullptr;
    AssistantChapterDraftFlowContent *m_flow = nullptr;
    AssistantContextOverviewView *m_context = nullptr;

    // The idle area.
    QWidget *m_idleArea = nullptr;
    CentredColumnLayout *m_idleColumn = nullptr;
    AssistantIdlePromptCard *m_idle = nullptr;

    // The composer dock.
    QWidget *m_dock = nullptr;
    QVBoxLayout *m_dockColumn = nullptr;
    AssistantSelectionAttachment *m_attachment = nullptr;
    AssistantComposerInputPane *m_composer = nullptr;
    bool m_selectionAttached = false;
    bool m_selectionDirty = true;

    // Scrolling.
    ScrollTarget m_scrollTarget = ScrollTarget::bottom;
    int m_scrollNonce = 0;
    enum class PendingScroll { none, byNonce, top, bottom };
    PendingScroll m_pendingScroll = PendingScroll::none;
    ScrollTarget m_lastScroll = ScrollTarget::bottom;
    int m_scrollsRun = 0;
    bool m_outputShown = false;
    QString m_scrollSignature;
    QTimer *m_scrollTimer = nullptr;
    QPropertyAnimation *m_scrollAnimation = nullptr;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_selectionTimer = nullptr;
};
