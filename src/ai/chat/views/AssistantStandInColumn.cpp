/*
 * Stacks the status cards and the latest chat messages in a scroll area above the composer. The
 * column owns the detail flags, and the status card, the diagnostics and the composer reach them
 * through one set of hooks whose lambdas capture the column. Chat changes go through
 * refreshConversation(), which reuses bubbles by message id, and review changes through
 * refreshPending(), which picks between the pending card and the idle card.
 */
#include "ai/chat/views/AssistantStandInColumn.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/AIReviewTopic.h"
#include "ai/ChatTopic.h"
#include "ai/chat/AssistantLines.h"
#include "ai/chat/views/AssistantComposerInputPane.h"
#include "ai/chat/views/AssistantConversationViews.h"
#include "ai/chat/views/AssistantStatusViews.h"
#include "ai/chat/views/AssistantStyle.h"
#include "app/AppModel.h"

namespace {
constexpr qsizetype kShownMessages = 10;
}

AssistantStandInColumn::AssistantStandInColumn(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("ai.panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ai.output"));
    // The holder follows the viewport's width, so its contents wrap instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(AssistantStyle::surfaceHorizontalInset, 10, AssistantStyle::surfaceHorizontalInset, 10);
    column->setSpacing(10);
    m_status = new AssistantUnifiedStatusCard(model, holder);
    m_runtime = new AssistantRuntimeDiagnosticsDisclosure(model, holder);
    m_pending = new AssistantPendingReviewCard(model, holder);
    m_idle = new AssistantIdlePromptCard(model, holder);
    column->addWidget(m_status);
    column->addWidget(m_runtime);
    column->addWidget(m_pending);
    column->addWidget(m_idle);
    // Bubbles get a layout of their own, so their positions count from 0 regardless of the cards
    // above.
    m_messages = new QVBoxLayout;
    m_messages->setSpacing(8);
    column->addLayout(m_messages);
    // The stretch takes up spare height and keeps a short conversation at the top.
    column->addStretch(1);
    m_scroll->setWidget(holder);
    layout->addWidget(m_scroll, 1);
    m_composer = new AssistantComposerInputPane(model, this);
    layout->addWidget(m_composer);

    AssistantPanelHooks hooks;
    hooks.isPlanShown = [this] { return m_showPlan; };
    hooks.isChapterFlowShown = [this] { return m_showChapterFlow; };
    hooks.isContextShown = [this] { return m_showContext; };
    hooks.isRuntimeShown = [this] { return m_showRuntime; };
    hooks.isConfigShown = [this] { return m_showConfig; };
    // Writing the flag redraws nothing by itself, so the card that shows it is refreshed here.
    hooks.setConfigShown = [this](bool shown) {
        m_showConfig = shown;
        m_status->refresh();
    };
    // These three toggles only flip a flag. A widget that displays it has to refresh itself after
    // the call, as AssistantChapterDraftFlowContent does.
    hooks.togglePlan = [this] { m_showPlan = !m_showPlan; };
    hooks.toggleChapterFlow = [this] { m_showChapterFlow = !m_showChapterFlow; };
    hooks.toggleContext = [this] { m_showContext = !m_showContext; };
    hooks.toggleRuntime = [this] {
        m_showRuntime = !m_showRuntime;
        m_runtime->refresh();
    };
    hooks.scrollToOutputTopWhenOpening = [this](bool opening) {
        if (opening)
            m_scroll->verticalScrollBar()->setValue(0);
    };
    hooks.offerContextOverview = [] { return false; };
    hooks.hasRuntimeDiagnostics = [] { return true; };
    hooks.showConfigurationDiagnostics = [this] { return canToggleConnectionDiagnostics(m_model); };
    hooks.conversationEmpty = [this] { return m_model.chat().aiChatMessages().isEmpty(); };
    m_status->setPanelHooks(hooks);
    m_runtime->setPanelHooks(hooks);
    m_composer->setPanelHooks(hooks);

    connect(&model.chat(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.chat().aiChatMessages)
            refreshConversation();
    });
    connect(&model.aiReview(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.aiReview().aiReview)
            refreshPending();
    });
    refreshPending();
    refreshConversation();
}

void AssistantStandInColumn::refreshPending()
{
    m_pending->setVisible(isAIReviewPending(m_model));
    // The idle card needs both an empty conversation and no pending review, so it never appears
    // beside the pending card.
    m_idle->setVisible(m_model.chat().aiChatMessages().isEmpty() && !isAIReviewPending(m_model));
}

void AssistantStandInColumn::refreshConversation()
{
    const QList<AIChatMessage> &all = m_model.chat().aiChatMessages();
    // With 13 messages the window starts at index 3; with 4 the difference is negative and is
    // raised to 0, which shows them all.
    const QList<AIChatMessage> shown = all.mid(qMax<qsizetype>(0, all.size() - kShownMessages));
    QHash<QString, AssistantMessageBubble *> kept;
    bool added = false;
    for (const AIChatMessage &message : shown) {
        // Taking a bubble out of m_bubbles marks it as still wanted. What remains after the loop
        // has left the window and is deleted.
        AssistantMessageBubble *bubble = m_bubbles.take(message.id);
        // A bubble holds its own copy of the message, so changed content needs a new bubble. An
        // unchanged one is kept, along with its expanded state.
        if (!bubble || bubble->message() != message) {
            delete bubble;
            bubble = new AssistantMessageBubble(m_model, message, m_scroll->widget());
            added = true;
        }
        kept.insert(message.id, bubble);
    }
    qDeleteAll(m_bubbles);
    m_bubbles = kept;
    // In the conversation's order.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        AssistantMessageBubble *bubble = m_bubbles.value(shown.at(i).id);
        // Each bubble is taken out and put back at its index. When the window slides by one, the
        // nine kept bubbles move to 0 to 8 and the new one lands at 9.
        m_messages->removeWidget(bubble);
        m_messages->insertWidget(int(i), bubble);
        bubble->setVisible(true);
    }
    // The idle card depends on whether there are messages, so it is checked again here.
    refreshPending();
    if (added)
        QTimer::singleShot(0, m_scroll, [scroll = m_scroll] {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        });
}
