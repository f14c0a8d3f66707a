/*
 * Lays three layers over each other in one grid cell (the output scroll, the idle area and the
 * composer dock) and keeps them in step with the application state. Topic changes start a
 * zero-interval timer, so several changes in one turn end in a single refresh(), which gathers the
 * inputs, builds or hides the cards and picks the output or the idle area. Scrolls are recorded in
 * m_pendingScroll and carried out by runPendingScroll() after the layout has settled. The
 * selection chip has a path of its own: m_selectionDirty marks it stale, and either refresh() or a
 * slower timer brings it up to date.
 */
#include "ai/chat/views/AssistantTakeoverView.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/chat/AssistantContextRelevance.h"
#include "ai/chat/AssistantLines.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantComposerInputPane.h"
#include "ai/chat/views/AssistantContextOverviewView.h"
#include "ai/chat/views/AssistantConversationViews.h"
#include "ai/chat/views/AssistantPlanFlowViews.h"
#include "ai/chat/views/AssistantStatusViews.h"
#include "ai/chat/views/AssistantStyle.h"
#include "ai/chat/views/AssistantTakeoverFlags.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewRecords.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterCandidateStatus.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/WorkspaceModes.h"
#include "tasks/TaskCenterTopic.h"

// One item laid out in the panel's content column: at most 720 wide, centred,
// the inset on each side, and its own top and bottom padding.
class CentredColumnLayout final : public QLayout
{
public:
    CentredColumnLayout(QWidget *parent, int top, int bottom)
        : QLayout(parent)
        , m_top(top)
        , m_bottom(bottom)
    {
        // The size and geometry functions below count m_top, m_bottom and the side inset, not the
        // layout's own margins, so the style's default margins are cleared.
        setContentsMargins(0, 0, 0, 0);
    }
    // The layout owns the item wrapper; the widget inside it belongs to its parent widget and is
    // not deleted here.
    ~CentredColumnLayout() override { delete m_item; }

    // The early return lets refreshSelectionAttachment() call this on each update without causing
    // a new layout pass when the padding stays the same.
    void setBottom(int bottom)
    {
        if (bottom == m_bottom)
            return;
        m_bottom = bottom;
        invalidate();
    }
    int bottom() const { return m_bottom; }

    // Holds a single item: adding another deletes the earlier wrapper and takes its place.
    void addItem(QLayoutItem *item) override
    {
        delete m_item;
        m_item = item;
    }
    int count() const override { return m_item ? 1 : 0; }
    // QLayout walks the items from index 0 until it gets null, so any index but 0 has to return
    // null.
    QLayoutItem *itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem *takeAt(int index) override
    {
        if (index != 0)
            return nullptr;
        // Ownership passes to the caller. Clearing m_item keeps the destructor from deleting the
        // same item a second time.
        QLayoutItem *item = m_item;
        m_item = nullptr;
        return item;
    }
    // Horizontal is reported even without an item, so the host takes the full width and the
    // centring happens in setGeometry(). Vertical growth is passed on only if the item asks for
    // it.
    Qt::Orientations expandingDirections() const override
    {
        return Qt::Horizontal | (m_item ? m_item->expandingDirections() & Qt::Vertical : Qt::Orientations());
    }
    bool hasHeightForWidth() const override { return m_item && m_item->hasHeightForWidth(); }
    // Needs an item: hasHeightForWidth() is false while the layout is empty and has to be asked
    // first. The height is measured at the narrowed column width, the one setGeometry() will hand
    // out, or wrapped text would get the wrong number of lines. With paddings 6 and 10, an item
    // 100 high gives 116.
    int heightForWidth(int width) const override
    {
        return m_item->heightForWidth(assistantCenteredColumn(width).width) + m_top + m_bottom;
    }
    QSize sizeHint() const override { return framed(m_item ? m_item->sizeHint() : QSize()); }
    QSize minimumSize() const override { return framed(m_item ? m_item->minimumSize() : QSize()); }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        if (!m_item)
            return;
        const AssistantColumnSpan span = assistantCenteredColumn(rect.width());
        // The height is kept from going negative when the rectangle is shorter than the paddings:
        // 12 high with paddings 6 and 10 gives -4, which becomes 0.
        m_item->setGeometry(
            QRect(rect.x() + span.x, rect.y() + m_top, span.width, qMax(0, rect.height() - m_top - m_bottom)));
    }

private:
    // The inner width is capped before the insets are added. As minimumSize() goes through here
    // too, wide content cannot push the host's minimum beyond the column and its two insets.
    QSize framed(QSize inner) const
    {
        return {qMin(inner.width(), kAssistantSurfaceMaxWidth) + 2 * kAssistantSurfaceHorizontalInset,
                inner.height() + m_top + m_bottom};
    }

    QLayoutItem *m_item = nullptr;
    int m_top = 0;
    int m_bottom = 0;
};

// The selected passage the next turn reads, above the composer.
class AssistantSelectionAttachment final : public QWidget
{
public:
    // Builds the fixed parts of the chip; the title, detail, tooltip and accessible name stay
    // empty until showSelection() fills them.
    explicit AssistantSelectionAttachment(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("ai.selectionAttachment"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *frame = new SurfaceFrame(this);
        frame->setSurface(AssistantStyle::subtleSurface(), 8, withOpacity(AssistantStyle::hairline(), 0.78), 1,
                          std::nullopt);
        outer->addWidget(frame);
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(9, 7, 9, 7);
        row->setSpacing(8);
        auto *tile = new SurfaceFrame(frame);
        tile->setObjectName(QStringLiteral("ai.selectionAttachment.icon"));
        tile->setSurface(withOpacity(toneColor(ToneColor::accent), 0.12), 6, QColor(), 0, std::nullopt);
        tile->setFixedSize(20, 20);
        auto *tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->addWidget(symbolLabel(QStringLiteral("text.cursor"), ToneColor::accent, 11, tile), 0,
                              Qt::AlignCenter);
        row->addWidget(tile, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new MiddleElidedLabel(frame);
        m_title->setObjectName(QStringLiteral("ai.selectionAttachment.title"));
        // Keeps a title that contains markup characters from being read as rich text.
        m_title->setTextFormat(Qt::PlainText);
        styleText(m_title, ToneColor::primary, 0, true);
        texts->addWidget(m_title);
        m_detail = AssistantStyle::plainLabel(frame, QStringLiteral("ai.selectionAttachment.detail"));
        styleText(m_detail, ToneColor::secondary, -1, false);
        // With the Ignored policy a long detail line does not widen the dock; the label takes the
        // width that the stretch in the row leaves it.
        m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(m_detail);
        row->addLayout(texts, 1);
        auto *badge = new CapsuleLabel(QStringLiteral("写入需确认"), withOpacity(toneColor(ToneColor::accent), 0.1), frame);
        badge->setObjectName(QStringLiteral("ai.selectionAttachment.badge"));
        styleText(badge, ToneColor::accent, -1, true);
        badge->setContentsMargins(7, 4, 7, 4);
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }

    // Sets the visible texts, the tooltip and the accessible name from the same snapshot, so they
    // cannot describe different selections. The length comes from graphemeCount() rather than
    // text.size(), which would count UTF-16 units.
    void showSelection(const EditorSelectionSnapshot &snapshot)
    {
        const QString range = snapshot.lineRangeLabel();
        const qsizetype characters = TextUnits::graphemeCount(snapshot.text);
        const QString title = assistantSelectionTitle(snapshot.relativePath);
        m_title->setFullText(title);
        m_detail->setText(assistantSelectionDetail(range, characters));
        setToolTip(assistantSelectionHelp(snapshot.relativePath, range));
        setAccessibleName(assistantSelectionAccessibleName(snapshot.relativePath, range, characters));
    }

private:
    MiddleElidedLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
};

namespace {

constexpr int kScrollMilliseconds = 180;
constexpr std::chrono::milliseconds kTaskCenterReloadDelay{80};
// The chip follows a dragged selection at most this often (a caret move
// only starts the timer).
constexpr std::chrono::milliseconds kSelectionFollowDelay{100};

// An empty strip whose position serves as a scroll target. The bottom one also has a job through
// its height: it reserves room for the dock that covers the end of the output.
QWidget *anchor(const QString &name, int height, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->setFixedHeight(height);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

// A card of the output around one of the read-only contents.
SurfaceFrame *outputCard(const QString &name, const QString &help, const QColor &surface, QWidget *parent)
{
    auto *card = new SurfaceFrame(parent);
    card->setObjectName(name);
    card->setSurface(surface, AssistantStyle::cardRadius, AssistantStyle::hairline(), 1, std::nullopt);
    card->setToolTip(help);
    // Callers reach this column through card->layout() and add the card's contents to it.
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    return card;
}

} // namespace

// The closing refresh() uses the anchors, columns, composer, hooks and scroll timer, so all of
// them have to exist before it. m_flags is made in the initialiser list because panelHooks()
// builds on it.
AssistantTakeoverView::AssistantTakeoverView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_flags(new AssistantTakeoverFlags(this))
{
    setObjectName(QStringLiteral("ai.panel"));
    setAutoFillBackground(true);
    auto *layers = new QGridLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->setSpacing(0);

    // The output scroll.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ai.output"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *holder = new QWidget(m_scroll);
    holder->setObjectName(QStringLiteral("ai.output.content"));
    auto *holderColumn = new CentredColumnLayout(holder, 8, 0);
    auto *stack = new QWidget(holder);
    stack->setObjectName(QStringLiteral("ai.output.stack"));
    m_stack = new QVBoxLayout(stack);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(8);
    m_topAnchor = anchor(QStringLiteral("assistant-output-top"), 1, stack);
    m_messages = new QWidget(stack);
    m_messages->setObjectName(QStringLiteral("ai.messages"));
    m_messageLayout = new QVBoxLayout(m_messages);
    m_messageLayout->setContentsMargins(0, 0, 0, 0);
    m_messageLayout->setSpacing(8);
    // The dock lies over the scroll area, so without this height the last lines of the output
    // could not be scrolled clear of it. It starts at the value for no chip and follows the chip
    // in refreshSelectionAttachment().
    m_bottomAnchor = anchor(QStringLiteral("assistant-output-bottom"), assistantOutputBottomClearance(false), stack);
    m_stack->addWidget(m_topAnchor);
    m_stack->addWidget(m_messages);
    m_stack->addWidget(m_bottomAnchor);
    // Takes up the spare height when the content is shorter than the viewport, so the cards stay
    // together at the top. ensure() inserts before the bottom anchor at the latest, which keeps
    // this stretch last.
    m_stack->addStretch(1);
    holderColumn->addWidget(stack);
    // QScrollArea wants the widget's layout in place before setWidget() is called.
    m_scroll->setWidget(holder);
    layers->addWidget(m_scroll, 0, 0);

    // The idle area: the idle card resting just above the dock.
    m_idleArea = new QWidget(this);
    m_idleArea->setObjectName(QStringLiteral("ai.idleArea"));
    auto *idleLayout = new QVBoxLayout(m_idleArea);
    idleLayout->setContentsMargins(0, 0, 0, 0);
    idleLayout->setSpacing(0);
    idleLayout->addStretch(1);
    auto *idleHost = new QWidget(m_idleArea);
    // The column stays empty until refresh() first finds no output and builds the idle card.
    m_idleColumn = new CentredColumnLayout(idleHost, 0, assistantIdleBottomPadding(false));
    idleLayout->addWidget(idleHost);
    layers->addWidget(m_idleArea, 0, 0);

    // The composer dock over the bottom edge.
    m_dock = new QWidget(this);
    m_dock->setObjectName(QStringLiteral("ai.composerDock"));
    // The dock paints its own background, or the output scrolling beneath it would show through.
    m_dock->setAutoFillBackground(true);
    auto *dockLayout = new QVBoxLayout(m_dock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    dockLayout->setSpacing(0);
    auto *hairline = new SurfaceFrame(m_dock);
    hairline->setSurface(withOpacity(AssistantStyle::hairline(), 0.45), 0, QColor(), 0, std::nullopt);
    hairline->setFixedHeight(1);
    dockLayout->addWidget(hairline);
    auto *rowHost = new QWidget(m_dock);
    rowHost->setObjectName(QStringLiteral("ai.composerRow"));
    auto *rowColumn = new CentredColumnLayout(rowHost, 6, 10);
    auto *row = new QWidget(rowHost);
    m_dockColumn = new QVBoxLayout(row);
    m_dockColumn->setContentsMargins(0, 0, 0, 0);
    m_dockColumn->setSpacing(8);
    m_composer = new AssistantComposerInputPane(model, row);
    m_dockColumn->addWidget(m_composer);
    rowColumn->addWidget(row);
    dockLayout->addWidget(rowHost);
    // Bottom alignment keeps the dock at its own height; without it the dock would fill the shared
    // cell and cover the output.
    layers->addWidget(m_dock, 0, 0, Qt::AlignBottom);
    m_dock->raise();

    // The hooks are kept as a member because children built later by ensure() are handed the same
    // set.
    m_hooks = panelHooks();
    m_composer->setPanelHooks(m_hooks);

    // Scrolling: a request waits for the layout to settle (the range stops
    // changing), then the bar glides to the anchor.
    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setSingleShot(true);
    m_scrollTimer->setInterval(0);
    connect(m_scrollTimer, &QTimer::timeout, this, &AssistantTakeoverView::runPendingScroll);
    m_scrollAnimation = new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this);
    m_scrollAnimation->setDuration(kScrollMilliseconds);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_pendingScroll != PendingScroll::none) {
            // Restarting the timer on each range change puts the scroll off until a turn in which
            // the range has stayed still.
            m_scrollTimer->start();
        } else if (m_scrollAnimation->state() == QAbstractAnimation::Running && m_lastScroll == ScrollTarget::bottom) {
            // A glide to the bottom is already under way, so its end moves along with the content:
            // with a viewport of 600, an anchor bottom that goes from 1500 to 1600 moves the end
            // from 900 to 1000. A glide to the top needs no such correction.
            m_scrollAnimation->setEndValue(scrollValueFor(ScrollTarget::bottom));
        }
    });

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, &AssistantTakeoverView::refresh);
    // The editor is left out because its own connection below also ends in scheduleRefresh().
    // Chapters stands in both places; the second call finds the timer running and does nothing.
    for (Topic *topic : std::initializer_list<Topic *>{&model.chat(), &model.aiRuns(), &model.aiReview(),
                                                       &model.aiProvider(), &model.shell(), &model.chapters(),
                                                       &model.novelSettings()})
        connect(topic, &Topic::changed, this, &AssistantTakeoverView::scheduleRefresh);
    // The chip follows the editor's selection and what decides the effective
    // scope; other chat changes (the status lines of a running turn) leave it.
    const auto selectionChanged = [this] {
        m_selectionDirty = true;
        scheduleRefresh();
    };
    connect(&model.editor(), &Topic::changed, this, selectionChanged);
    connect(&model.chapters(), &Topic::changed, this, selectionChanged);
    // A selection the views report is saved quietly and published only with
    // the next reported save: the chip follows the report itself, without
    // the rest of the panel.
    m_selectionTimer = new QTimer(this);
    m_selectionTimer->setSingleShot(true);
    m_selectionTimer->setInterval(kSelectionFollowDelay);
    connect(m_selectionTimer, &QTimer::timeout, this, [this] {
        // A refresh() during the delay may already have updated the chip and cleared the flag,
        // which leaves nothing to do here.
        if (!m_selectionDirty)
            return;
        m_selectionDirty = false;
        refreshSelectionAttachment();
    });
    connect(&model.editor(), &EditorTopic::reportedSelectionChanged, this, [this] {
        m_selectionDirty = true;
        // A running timer is not restarted. Reports at 0, 10 and 90 ms give one update at about
        // 100 ms; restarting would hold the chip back until the dragging paused.
        if (!m_selectionTimer->isActive())
            m_selectionTimer->start();
    });
    connect(&model.chat(), &Topic::changed, this, [this, selectionChanged](const PublishedBase *property) {
        ChatTopic &chat = m_model.chat();
        // The signal names the changed property by address. A property outside this list still
        // gets the general refresh from the connection above, but without a new snapshot of the
        // selection.
        if (property == &chat.aiChatInput || property == &chat.aiChatScope || property == &chat.aiChatSelectedURLs ||
            property == &chat.lastAIChatSubmittedScope || property == &chat.aiChatStatus)
            selectionChanged();
    });
    connect(m_flags, &AssistantTakeoverFlags::changed, this, [this] {
        // Runs at once rather than through the timer, so a section just opened is built before the
        // toggle asks for its scroll to the top. That request comes last and so replaces a scroll
        // to the bottom that this refresh may have set.
        refresh();
        // The children read the flags through their hooks.
        if (m_runtime && m_runtime->isVisibleTo(this))
            m_runtime->refresh();
    });
    refresh();
}

AssistantTakeoverView::~AssistantTakeoverView()
{
    // The children hold hooks into the flags: they go first.
    m_refreshTimer->stop();
    m_selectionTimer->stop();
    m_scrollAnimation->stop();
    // The cards, bubbles, composer and chip all live under these three widgets. Left to the base
    // destructor, they would go after this object's own members and together with m_flags, and a
    // hook called during their teardown could reach something already destroyed.
    delete m_dock;
    delete m_scroll;
    delete m_idleArea;
}

AssistantPanelHooks AssistantTakeoverView::panelHooks()
{
    AssistantPanelHooks hooks = m_flags->hooks([this](bool opening) { scrollToOutputTopWhenOpening(opening); });
    // The conditions gather their inputs afresh on each call instead of reading m_inputs, so a
    // child that asks between two refreshes gets the current state. The two about diagnostics pass
    // true because m_inputs is gathered without the run details.
    hooks.offerContextOverview = [this] { return shouldOfferAssistantContextOverview(gatherInputs(false)); };
    hooks.hasRuntimeDiagnostics = [this] { return hasAssistantRuntimeDiagnostics(gatherInputs(true)); };
    hooks.showConfigurationDiagnostics = [this] {
        return shouldShowAssistantConfigurationDiagnostics(gatherInputs(true));
    };
    hooks.conversationEmpty = [this] { return m_model.chat().aiChatMessages().isEmpty(); };
    return hooks;
}

// Takes a reading of the topics and writes nothing back. Without run details the fields in the
// last block keep their defaults, so a condition that depends on them has to be given
// gatherInputs(true).
AssistantTakeoverInputs AssistantTakeoverView::gatherInputs(bool withRunDetails)
{
    ChatTopic &chat = m_model.chat();
    AIRunsTopic &runs = m_model.aiRuns();
    const AISupervisorActionPlan &plan = chat.aiSupervisorPlan();
    const AIGenerationReviewStore &review = m_model.aiReview().aiReview();
    AssistantTakeoverInputs in;
    in.hasVisibleMessages = !chat.aiChatMessages().isEmpty();
    in.chatInput = chat.aiChatInput();
    in.planStatus = plan.status;
    in.planDisplayable = assistantPlanHasDisplayableContent(plan.status, plan.title, plan.summary);
    AssistantStatusInputs status;
    status.planTitle = plan.title;
    status.planSummary = plan.summary;
    status.chatStatus = chat.aiChatStatus();
    status.statusText = m_model.shell().statusText();
    in.emptyInputBlock = isAssistantEmptyInputBlock(status);
    in.chapterWorkActive = isChapterWorkContextActive(m_model);
    in.runtimeBusy = runs.isAIRuntimeBusy();
    in.reviewPending = review.isPending();
    in.reviewIsChapterDraftSession = isChapterDraftCandidate(review);
    in.hasPendingSettingExtractions = !m_model.novelSettings().pendingNovelSettingExtractions().isEmpty();
    in.novelSettingsRelevant = isNovelSettingsContextRelevant(m_model);
    in.manuscriptDeliveryIntent = isManuscriptDeliveryIntent(m_model);
    if (withRunDetails) {
        AIProviderTopic &provider = m_model.aiProvider();
        const AIInteractionKernelState &kernel = runs.aiInteractionKernel();
        in.testingConnection = provider.isTestingAIConnection();
        in.requestRunning = runs.isAIRequestRunning();
        // Text that counts as blank is treated as no test result.
        in.hasConnectionTestResult = !TextUnits::isBlank(provider.connectionTestResult());
        in.hasProviderReport = kernel.lastProviderReport.has_value();
        in.hasRecentEvents = !kernel.recentEvents.isEmpty();
        in.needsSafeRecovery = needsAISafeRecovery(m_model);
        in.hasLatestWorkflowRun = latestAssistantWorkflowRun(m_model).has_value();
    }
    return in;
}

void AssistantTakeoverView::scheduleRefresh()
{
    // The first change of a turn starts the timer and later ones find it active: five topics
    // changing together lead to one refresh.
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
}

// Returns the existing child untouched, or builds it and inserts it at its place in the output.
// The slot must be one of the members listed in order; for any other, the search would fail and at
// + 1 would step past the end. A new kind of card therefore needs an entry there as well.
template <typename Child>
Child *AssistantTakeoverView::ensure(Child *&slot, const std::function<Child *()> &make)
{
    if (slot)
        return slot;
    // Has to come before order is filled: slot refers to one of the members copied into that
    // array, and the search looks for the new pointer.
    slot = make();
    // In the output's order: before the first later element that exists.
    const std::array<QWidget *, 9> order{m_topAnchor, m_status,   m_pending, m_runtime,     m_messages,
                                         m_planCard,  m_flowCard, m_context, m_bottomAnchor};
    QWidget *widget = slot;
    const auto at = std::find(order.begin(), order.end(), widget);
    // Cards can be built in any sequence and still end up in order. If m_runtime comes first,
    // m_messages is the next existing element and it goes before that; m_pending, built later,
    // then finds m_runtime and goes before it. The bottom anchor exists from the constructor on,
    // so a listed card finds a neighbour.
    for (auto next = at + 1; next != order.end(); ++next) {
        if (*next) {
            m_stack->insertWidget(m_stack->indexOf(*next), widget);
            return slot;
        }
    }
    return slot;
}

void AssistantTakeoverView::refresh()
{
    // A direct call also covers a refresh that was waiting, so the same work is not repeated in
    // the next turn.
    m_refreshTimer->stop();
    m_inputs = gatherInputs(false);
    const AssistantSectionFlags &flags = m_flags->values();
    // Clearing the flag here also leaves the selection timer with nothing to do if it is still
    // running.
    if (m_selectionDirty) {
        m_selectionDirty = false;
        refreshSelectionAttachment();
    }
    const bool output = hasAssistantOutput(m_inputs, flags);
    if (output) {
        QWidget *stack = m_topAnchor->parentWidget();
        const bool status = shouldShowAssistantStatusCard(m_inputs, flags);
        // The cards below share one pattern: build at the first need, then switch visibility. A
        // card that is no longer wanted is hidden and kept, and one that was never needed stays
        // null, hence the checks before setVisible().
        if (status)
            ensure<AssistantUnifiedStatusCard>(m_status, [&] {
                auto *card = new AssistantUnifiedStatusCard(m_model, stack);
                card->setPanelHooks(m_hooks);
                return card;
            })->refresh();
        if (m_status)
            m_status->setVisible(status);
        if (m_inputs.reviewPending)
            ensure<AssistantPendingReviewCard>(m_pending,
                                               [&] { return new AssistantPendingReviewCard(m_model, stack); });
        if (m_pending)
            m_pending->setVisible(m_inputs.reviewPending);
        if (flags.runtime)
            ensure<AssistantRuntimeDiagnosticsDisclosure>(m_runtime, [&] {
                auto *disclosure = new AssistantRuntimeDiagnosticsDisclosure(m_model, stack);
                disclosure->setPanelHooks(m_hooks);
                return disclosure;
            });
        if (m_runtime)
            m_runtime->setVisible(flags.runtime);
        syncBubbles(visibleCopilotMessages(m_model.chat().aiChatMessages()));
        const bool plan = shouldShowAssistantPlanDetails(m_inputs, flags);
        if (plan) {
            ensure<SurfaceFrame>(m_planCard, [&] {
                SurfaceFrame *card = outputCard(
                    QStringLiteral("ai.planCard"),
                    QStringLiteral("AI 自动判断后的只读摘要；路由、handler 和合同检查默认收进详情。写入仍进入提案差异或确认按钮。"),
                    AssistantStyle::mutedSurface(), stack);
                // m_plan is set together with m_planCard and the card is kept from then on, so
                // m_plan can be used without a check once ensure() has returned. m_flow and
                // m_flowCard go together in the same way.
                m_plan = new AssistantPlanDetailsContent(m_model, card);
                m_plan->setPanelHooks(m_hooks);
                card->layout()->addWidget(m_plan);
                return card;
            });
            m_plan->refresh();
        }
        if (m_planCard)
            m_planCard->setVisible(plan);
        const bool flow = shouldShowChapterDraftCandidateFlow(m_inputs, flags);
        if (flow) {
            ensure<SurfaceFrame>(m_flowCard, [&] {
                SurfaceFrame *card = outputCard(
                    QStringLiteral("ai.chapterDraftCandidateFlow"),
                    QStringLiteral("展示章节正文候选的受控链路；这里只读说明目标、读取边界、验收和提案差异，不执行写入。"),
                    AssistantStyle::cardSurface(), stack);
                m_flow = new AssistantChapterDraftFlowContent(m_model, card);
                m_flow->setPanelHooks(m_hooks);
                card->layout()->addWidget(m_flow);
                return card;
            });
            m_flow->refresh();
        }
        if (m_flowCard)
            m_flowCard->setVisible(flow);
        const bool context = shouldShowAssistantContextOverview(m_inputs, flags);
        if (context) {
            ensure<AssistantContextOverviewView>(m_context, [&] {
                auto *overview = new AssistantContextOverviewView(m_model, stack);
                overview->setPanelHooks(m_hooks);
                return overview;
            })->refresh();
        }
        if (m_context)
            m_context->setVisible(context);
    } else {
        if (!m_idle) {
            m_idle = new AssistantIdlePromptCard(m_model, m_idleArea);
            // Adding the card to the column moves it from m_idleArea to the column's host widget.
            m_idleColumn->addWidget(m_idle);
        }
    }
    // Without output the cards are not updated one by one; hiding the scroll area hides them
    // together, and the next pass with output brings them up to date.
    m_scroll->setVisible(output);
    m_idleArea->setVisible(!output);

    // The output's scroll triggers: coming on screen, and new output.
    const QList<AIChatMessage> &messages = m_model.chat().aiChatMessages();
    const QString signature = assistantOutputScrollSignature(messages.isEmpty() ? nullptr : &messages.constLast(),
                                                             m_inputs.planDisplayable, m_inputs.reviewPending);
    // Output that has just appeared goes to the bottom whatever its signature. Output already on
    // show does so when the signature differs from the last one, and an empty stored signature
    // counts as nothing to compare with.
    if (output && !m_outputShown)
        scrollOutput(ScrollTarget::bottom);
    else if (output && !m_scrollSignature.isEmpty() && signature != m_scrollSignature)
        scrollOutput(ScrollTarget::bottom);
    // Both are stored without output too, so output that comes back later takes the first branch
    // again.
    m_outputShown = output;
    m_scrollSignature = signature;
}

// Relies on ids being unique within visible. Going from a, b, c to b, c, d, the loop takes b and c
// out of m_bubbles and builds d; a is left over there and is deleted after the loop.
void AssistantTakeoverView::syncBubbles(const QList<AIChatMessage> &visible)
{
    // Bubbles are kept by message id; one whose message changed is built anew.
    QHash<QString, AssistantMessageBubble *> kept;
    kept.reserve(visible.size());
    for (const AIChatMessage &message : visible) {
        AssistantMessageBubble *bubble = m_bubbles.take(message.id);
        // The whole message is compared, so a reply whose text grows under the same id gets a new
        // bubble each time.
        if (!bubble || bubble->message() != message) {
            delete bubble;
            bubble = new AssistantMessageBubble(m_model, message, m_messages);
        }
        kept.insert(message.id, bubble);
    }
    qDeleteAll(m_bubbles);
    m_bubbles = std::move(kept);
    // Deleted bubbles have already dropped out of the layout, so those kept usually stand at the
    // right index and are not moved. With b and c kept, index 2 is empty and d is inserted there.
    for (qsizetype i = 0; i < visible.size(); ++i) {
        AssistantMessageBubble *bubble = m_bubbles.value(visible.at(i).id);
        QLayoutItem *item = m_messageLayout->itemAt(int(i));
        if (!item || item->widget() != bubble) {
            // Takes a bubble that stands elsewhere out of its old place, so that it is not in the
            // layout twice; for a new bubble it does nothing.
            m_messageLayout->removeWidget(bubble);
            m_messageLayout->insertWidget(int(i), bubble);
        }
        // A widget created under a parent that is already on screen stays hidden until it is
        // shown.
        bubble->setVisible(true);
    }
    m_messages->setVisible(!visible.isEmpty());
}

void AssistantTakeoverView::refreshSelectionAttachment()
{
    // The snapshot (a copy of the passage and its digest) is taken only
    // when the chip shows it: a selection under another scope costs nothing.
    std::optional<EditorSelectionSnapshot> snapshot;
    if (hasEditorSelection(m_model) && m_model.chat().effectiveAIChatScope() == AIChatScope::currentSelection)
        snapshot = currentEditorSelectionSnapshot(m_model);
    m_selectionAttached = snapshot.has_value();
    if (snapshot) {
        if (!m_attachment) {
            // The chip shares the composer's parent and goes in at index 0, which puts it above
            // the composer.
            m_attachment = new AssistantSelectionAttachment(m_composer->parentWidget());
            m_dockColumn->insertWidget(0, m_attachment);
        }
        m_attachment->showSelection(*snapshot);
    }
    if (m_attachment)
        m_attachment->setVisible(m_selectionAttached);
    // The chip makes the dock taller, so the end of the output and the idle card both need a
    // different clearance. Changing the anchor's height can change the scroll range, and a running
    // glide to the bottom then follows it.
    m_bottomAnchor->setFixedHeight(assistantOutputBottomClearance(m_selectionAttached));
    m_idleColumn->setBottom(assistantIdleBottomPadding(m_selectionAttached));
}

void AssistantTakeoverView::scrollToOutputTopWhenOpening(bool opening)
{
    if (opening)
        requestScroll(ScrollTarget::top);
}

// Shares m_pendingScroll with scrollOutput(), so the later of two calls decides and one scroll
// runs. Unlike scrollOutput(), it also records the target and raises the nonce, both of which can
// be read from outside.
void AssistantTakeoverView::requestScroll(ScrollTarget target)
{
    m_scrollTarget = target;
    ++m_scrollNonce;
    m_pendingScroll = PendingScroll::byNonce;
    m_scrollTimer->start();
}

void AssistantTakeoverView::scrollOutput(ScrollTarget target)
{
    m_pendingScroll = target == ScrollTarget::top ? PendingScroll::top : PendingScroll::bottom;
    m_scrollTimer->start();
}

// A y position in the content equals the bar value that puts that line at the top of the viewport.
// The top anchor sits under the holder's padding of 8, so its value is 8 if the range allows. For
// the bottom, an anchor ending at 1500 in a viewport of 600 gives 900, while one ending at 400
// gives -200, which is raised to the bar's minimum.
int AssistantTakeoverView::scrollValueFor(ScrollTarget target) const
{
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    QWidget *content = m_scroll->widget();
    int value = 0;
    if (target == ScrollTarget::top) {
        value = m_topAnchor->mapTo(content, QPoint()).y();
    } else {
        const int anchorBottom = m_bottomAnchor->mapTo(content, QPoint(0, m_bottomAnchor->height())).y();
        value = anchorBottom - m_scroll->viewport()->height();
    }
    return qBound(bar->minimum(), value, bar->maximum());
}

void AssistantTakeoverView::runPendingScroll()
{
    // A request made while the output is hidden is kept, not dropped; it runs when the timer is
    // next started with the output on screen.
    if (m_pendingScroll == PendingScroll::none || !m_scroll->isVisible())
        return;
    // Lay out what the last changes asked for first, so the range is final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const ScrollTarget target = m_pendingScroll == PendingScroll::byNonce ? m_scrollTarget
                                : m_pendingScroll == PendingScroll::top  ? ScrollTarget::top
                                                                         : ScrollTarget::bottom;
    // Cleared after the layout pass: that pass may report a new range and start the timer again,
    // and the extra timeout then finds nothing pending and returns.
    m_pendingScroll = PendingScroll::none;
    m_lastScroll = target;
    ++m_scrollsRun;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The old glide is stopped first so that it does not go on moving the bar. If the bar is
    // already at the end value no new glide starts, though the scroll has been counted.
    m_scrollAnimation->stop();
    const int end = scrollValueFor(target);
    if (bar->value() == end)
        return;
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(end);
    m_scrollAnimation->start();
}

void AssistantTakeoverView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; the panel has not been opened anew then.
    if (event->spontaneous())
        return;
    refreshOnAppear();
    prepareOutputOnAppear();
    // Comes last so that it reads the chapter status and the scope the two calls before it may
    // have written.
    refresh();
}

void AssistantTakeoverView::prepareOutputOnAppear()
{
    ChatTopic &chat = m_model.chat();
    if (m_model.chapters().currentChapterContext()) {
        const AIChatScope scope = chat.aiChatScope();
        // False under any other scope, even when text is selected in the editor.
        const bool hasSelection =
            scope == AIChatScope::currentSelection && hasEditorSelection(m_model);
        // The scope is written only if a repair is returned, so a scope that still fits causes no
        // change.
        if (const std::optional<AIChatScope> repaired =
                assistantScopeRepairedOnAppear(scope, !chat.aiChatSelectedURLs().isEmpty(), hasSelection, true))
            chat.aiChatScope = *repaired;
    }
    requestScroll(ScrollTarget::bottom);
}

void AssistantTakeoverView::refreshOnAppear()
{
    ChaptersTopic &chapters = m_model.chapters();
    chapters.nextChapterCreationStatus = chapters.newChapterPlanLine(chapters.resolveNewChapterNumber(false));
    // Dropped when the workspace or the right panel changed within the delay;
    // an unchanged task center file is not read again.
    AppModel *model = &m_model;
    // The callback holds the model and not this, so it does not depend on the panel still existing
    // when the delay ends.
    m_model.shell().scheduleAfterWorkspaceTransition(false, kTaskCenterReloadDelay, [model] {
        model->shell().performIfRightPanelVisible(RightPanelMode::takeover,
                                                  [model] { model->taskCenter().loadTaskCenter(false); });
    });
}
