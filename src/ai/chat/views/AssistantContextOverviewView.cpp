/*
 * Draws a collapsible card from trust data that the book status topic keeps in cached form. A
 * change on one of six topics runs refresh(), which fills the headline and the summary line and
 * goes on to refreshDetails() while the panel's hook reports the card as expanded. Signature
 * strings, one for the evidence block and one per inspector, decide whether the widgets below are
 * rebuilt. Asking for newer trust data is a separate path that ends in requestTrustRefresh(): it
 * starts when the view or its Memory inspector is shown, or when the open file, the chapter or the
 * composer's text changes on screen.
 */
#include "ai/chat/views/AssistantContextOverviewView.h"

#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/chat/AssistantContextOverviewPresentation.h"
#include "ai/chat/AssistantContextRelevance.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantCardParts.h"
#include "ai/chat/views/AssistantLineLimitedLabel.h"
#include "ai/chat/views/AssistantStyle.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptDelivery.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/AssistantTrustRefresh.h"
#include "overview/BookStatusTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "ui/WrappedLabel.h"

using namespace AssistantCardParts;

namespace {

// The title over a trimmed text that keeps its line breaks, selectable.
QWidget *detailBlock(const QString &title, const QString &text, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("ai.contextOverview.detailBlock"));
    block->setProperty("rowTitle", title);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel *caption = AssistantStyle::plainLabel(block, QStringLiteral("ai.contextOverview.detailBlock.title"));
    styleText(caption, ToneColor::secondary, kCaption2, true);
    caption->setText(title);
    column->addWidget(caption);
    auto *value = new WrappedLabel(block, WrappedLabel::Hints::fromWidth);
    value->setObjectName(QStringLiteral("ai.contextOverview.detailBlock.text"));
    // With plain text format a value such as "<b>" appears as typed; a label's default format
    // could take it for markup.
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    styleText(value, ToneColor::secondary, kCaption2, false);
    value->setText(assistantContextDetailText(text));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(value);
    // A widget created under a parent that is already on screen starts out hidden, so a rebuild in
    // the expanded card has to show it explicitly. Under a hidden parent this only clears the
    // hidden flag.
    block->setVisible(true);
    return block;
}

// Lays out icon, title and value side by side, aligned at the top, so a value that runs to its
// second line leaves the icon and the title beside its first. The value has the only stretch and
// takes the width that is left.
QWidget *evidenceRow(const AssistantContextEvidenceRow &row, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("ai.contextOverview.evidence"));
    widget->setProperty("rowTitle", row.title);
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(symbolLabel(row.systemImage, ToneColor::secondary, 14, widget), 0, Qt::AlignTop);
    QLabel *title = AssistantStyle::plainLabel(widget, QStringLiteral("ai.contextOverview.evidence.title"));
    styleText(title, ToneColor::secondary, kCaption2, true);
    title->setText(row.title);
    // The fixed width makes the values of stacked rows start at the same x however long each title
    // is, so titles have to fit in 36 pixels.
    title->setFixedWidth(36);
    line->addWidget(title, 0, Qt::AlignTop);
    AssistantLineLimitedLabel *value =
        limitedLabel(2, QStringLiteral("ai.contextOverview.evidence.value"), ToneColor::secondary, kCaption2, false,
                     widget);
    setLimited(value, row.value);
    line->addWidget(value, 1);
    widget->setVisible(true);
    return widget;
}

// Fields are filled by position, so this order has to follow the declaration of
// AssistantStoryBibleLines. The last one is true while at least one extraction is pending.
AssistantStoryBibleLines storyBibleLines(AppModel &model)
{
    const NovelSettingsTopic &settings = model.novelSettings();
    return {settings.storyBibleStatusLine(), settings.storyBibleBoundaryLines(), settings.storyBibleGateLine(),
            !settings.pendingNovelSettingExtractions().isEmpty()};
}

// Asks for the delivery status once and takes each field from that one result, so the lines and
// the two flags agree with each other. These are matched by position as well.
AssistantManuscriptDeliveryLines manuscriptLines(AppModel &model)
{
    const ManuscriptDeliveryStatus delivery = manuscriptDeliveryStatus(model);
    return {delivery.briefLine,    delivery.statusLabel, delivery.summaryLine,   delivery.trustSummary,
            delivery.nextStepLine, delivery.isBlocked,   delivery.needsAttention};
}

// Joins what an inspector shows into one string that showInspector() compares with the last one
// drawn. A new field that can change on its own has to be added here, or its change will not
// redraw the inspector.
QString inspectorSignature(const AssistantContextInspector &p)
{
    // The separators keep neighbouring texts apart: bodies "ab" and "c" would otherwise give the
    // same string as "a" and "bc". Title T, tag G, tint 2, body x and detail k/v become T, G, 2
    // joined by 0x1f, then 0x1e x, then 0x1d k 0x1f v.
    QString signature = p.title + u'\x1f' + p.tag + u'\x1f' + QString::number(int(p.tint));
    for (const AssistantInspectorBody &body : p.bodies)
        signature += u'\x1e' + body.text;
    for (const AssistantDetailRow &row : p.details)
        signature += u'\x1d' + row.title + u'\x1f' + row.value;
    return signature;
}

} // namespace

AssistantContextOverviewView::AssistantContextOverviewView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("ai.contextOverview"));
    setToolTip(QStringLiteral("汇总本轮 AI 可依赖的章节、Story Bible、Memory 和成书边界；默认只显示作者需要知道的状态，"
                              "展开后查看证据。"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new SurfaceFrame(this);
    surface->setObjectName(QStringLiteral("ai.contextOverview.surface"));
    surface->setSurface(AssistantStyle::panelSurface(), AssistantStyle::cardRadius, AssistantStyle::hairline(), 1,
                        std::nullopt);
    outer->addWidget(surface);
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    QLabel *shield = symbolLabel(QStringLiteral("checkmark.shield"), ToneColor::primary, 14, surface);
    m_headline = limitedLabel(1, QStringLiteral("ai.contextOverview.headline"), ToneColor::primary, kCaption, true,
                              surface);
    // An ignored horizontal policy keeps the text's width out of the layout's minimum, so a long
    // headline cannot widen the panel; it gets the room the icon and the status leave.
    m_headline->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    m_status = wordLabel(QStringLiteral("ai.contextOverview.status"), surface);
    column->addLayout(headerRow(shield, m_headline, m_status));

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(6);
    m_summaryIcon = symbolLabel(QString(), ToneColor::accent, 14, surface);
    m_summaryIcon->setObjectName(QStringLiteral("ai.contextOverview.summaryIcon"));
    summaryRow->addWidget(m_summaryIcon, 0, Qt::AlignTop);
    m_summary = limitedLabel(1, QStringLiteral("ai.contextOverview.summary"), ToneColor::secondary, kCaption2, false,
                             surface);
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    summaryRow->addWidget(m_summary, 1, Qt::AlignTop);
    summaryRow->addSpacing(4);
    m_toggle = smallButton(QStringLiteral("ai.contextOverview.toggle"), QStringLiteral("checkmark.shield"), surface);
    summaryRow->addWidget(m_toggle, 0, Qt::AlignTop);
    column->addLayout(summaryRow);
    // The expanded flag lives behind the hooks, not in this view. The hook has to run first and
    // refresh() then reads the new value; without that call the click would change the flag but
    // not the card.
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        AssistantPanelHooks::run(m_hooks.toggleContext);
        refresh();
    });

    m_details = new QWidget(surface);
    m_details->setObjectName(QStringLiteral("ai.contextOverview.details"));
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 4, 0, 0);
    details->setSpacing(8);
    // Evidence and inspectors have separate containers. The evidence can then be cleared without
    // touching the inspectors, and positions in m_inspectorsLayout count inspector frames only.
    m_evidence = new QWidget(m_details);
    auto *evidence = new QVBoxLayout(m_evidence);
    evidence->setContentsMargins(0, 0, 0, 0);
    evidence->setSpacing(8);
    details->addWidget(m_evidence);
    m_inspectorsLayout = new QVBoxLayout;
    m_inspectorsLayout->setSpacing(8);
    details->addLayout(m_inspectorsLayout);
    column->addWidget(m_details);

    // The changed property is ignored because the card draws on values from all these topics.
    // Passing this as the context object ends the connections when the view is destroyed.
    const auto follow = [this](const PublishedBase *) { refresh(); };
    for (Topic *topic : std::initializer_list<Topic *>{&model.bookStatus(), &model.novelSettings(), &model.chat(),
                                                       &model.aiReview(), &model.chapters(), &model.manuscript()})
        connect(topic, &Topic::changed, this, follow);
    // The basis follows the open file and chapter, and the chapter the
    // composer names, while it is on screen (a hidden one asks when it comes
    // back); an unchanged signature makes the request cost nothing.
    const auto followOpenFile = [this](const PublishedBase *property) {
        // The property is recognised by its address. Chapters and chat are also in the list above,
        // so a change there first redraws from the cache and then, for these properties, asks for
        // new trust data.
        if ((property == &m_model.editor().selectedURL || property == &m_model.chapters().currentChapterContext ||
             property == &m_model.chat().aiChatInput) &&
            isVisible())
            requestTrustRefresh();
    };
    connect(&model.editor(), &Topic::changed, this, followOpenFile);
    connect(&model.chapters(), &Topic::changed, this, followOpenFile);
    connect(&model.chat(), &Topic::changed, this, followOpenFile);
    refresh();
}

void AssistantContextOverviewView::setPanelHooks(AssistantPanelHooks hooks)
{
    // Other hooks may report another expanded state, so the card is drawn again at once.
    m_hooks = std::move(hooks);
    refresh();
}

// Redraws from cached data and does not request a trust refresh. It also answers changes of
// bookStatus, so a request from here would let each such change start another one.
void AssistantContextOverviewView::refresh()
{
    const AITrustSummaryPresentation &summary = m_model.bookStatus().cachedAITrustSummaryPresentation();
    setLimited(m_headline, summary.headline);
    setTinted(m_status, summary.statusLabel, assistantContextPanelTint(summary));
    const AssistantContextSummaryLine line = assistantContextSummaryLine(summary);
    setSymbol(m_summaryIcon, line.systemImage, AssistantStyle::tone(line.tint), 14);
    setLimited(m_summary, line.text);
    const bool expanded = AssistantPanelHooks::read(m_hooks.isContextShown);
    m_toggle->setText(assistantContextToggleTitle(expanded));
    m_details->setVisible(expanded);
    // A collapsed card leaves its details as they were. They catch up on the next expansion,
    // because the toggle ends in refresh() too.
    if (expanded)
        refreshDetails();
}

void AssistantContextOverviewView::refreshDetails()
{
    const AITrustSummaryPresentation &summary = m_model.bookStatus().cachedAITrustSummaryPresentation();
    const QList<AssistantContextEvidenceRow> rows = assistantContextEvidenceRows(summary);
    // The evidence is rebuilt only if its texts differ, so an unrelated topic change leaves a text
    // selection in the block alone. Detail "d" with values "a" and "b" gives d, a, b joined by
    // 0x1e. Even with an empty detail one row adds a separator, so the first expansion differs
    // from the empty m_shownEvidence and builds the block.
    QString signature = summary.detail;
    for (const AssistantContextEvidenceRow &row : rows)
        signature += u'\x1e' + row.value;
    if (signature != m_shownEvidence) {
        m_shownEvidence = signature;
        clearLayout(m_evidence->layout());
        auto *list = new QWidget(m_evidence);
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(5);
        for (const AssistantContextEvidenceRow &row : rows)
            listLayout->addWidget(evidenceRow(row, list));
        m_evidence->layout()->addWidget(list);
        list->setVisible(true);
        m_evidence->layout()->addWidget(detailBlock(QStringLiteral("AI 当前依据"), summary.detail, m_evidence));
    }

    AssistantContextRelevance relevance;
    relevance.novelSettings = isNovelSettingsContextRelevant(m_model);
    relevance.memory = isMemoryContextRelevant(m_model);
    relevance.manuscriptDelivery = isManuscriptDeliveryIntent(m_model);
    const QList<AssistantContextInspectorKind> shown = assistantContextInspectors(relevance);
    // Walks all three kinds and not just the relevant ones, because an inspector that has lost its
    // relevance must be hidden. It is kept with its content and its open state for the next time.
    for (const AssistantContextInspectorKind kind :
         {AssistantContextInspectorKind::storyBible, AssistantContextInspectorKind::memory,
          AssistantContextInspectorKind::manuscript}) {
        if (!shown.contains(kind)) {
            // The contains() test has to come first: operator[] would insert an empty Inspector
            // whose frame is null, and the call on it would crash.
            if (m_inspectors.contains(int(kind)))
                m_inspectors[int(kind)].frame->setVisible(false);
            continue;
        }
        // Built on first need, so a kind that never becomes relevant costs no widgets. The
        // reference is good for this pass only, since inserting another kind into the QHash may
        // move the entries.
        Inspector &slot = inspector(int(kind));
        switch (kind) {
        case AssistantContextInspectorKind::storyBible:
            showInspector(slot, assistantStoryBibleInspector(storyBibleLines(m_model)));
            break;
        case AssistantContextInspectorKind::memory:
            showInspector(slot, assistantMemoryInspector(m_model.bookStatus().cachedMemoryTrustInspectorPresentation()));
            break;
        case AssistantContextInspectorKind::manuscript:
            showInspector(slot, assistantManuscriptInspector(manuscriptLines(m_model)));
            break;
        }
    }
}

// Returns the slot of a kind and builds its empty widgets on the first call. Texts, icons and the
// final position come from showInspector(), which has to follow.
AssistantContextOverviewView::Inspector &AssistantContextOverviewView::inspector(int kind)
{
    auto found = m_inspectors.find(kind);
    if (found != m_inspectors.end())
        return *found;
    Inspector slot;
    auto *frame = new SurfaceFrame(m_details);
    frame->setSurface(AssistantStyle::cardSurface(), AssistantStyle::cardRadius, AssistantStyle::hairline(), 1,
                      std::nullopt);
    slot.frame = frame;
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    slot.icon = symbolLabel(QString(), ToneColor::primary, 14, frame);
    slot.title = limitedLabel(2, QStringLiteral("ai.inspector.title"), ToneColor::primary, kCaption, true, frame);
    slot.title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    slot.tag = wordLabel(QStringLiteral("ai.inspector.tag"), frame);
    column->addLayout(headerRow(slot.icon, slot.title, slot.tag));
    slot.bodies = new QWidget(frame);
    auto *bodies = new QVBoxLayout(slot.bodies);
    bodies->setContentsMargins(0, 0, 0, 0);
    bodies->setSpacing(8);
    column->addWidget(slot.bodies);
    slot.disclosure = smallButton(QStringLiteral("ai.inspector.disclosure"), QString(), frame);
    column->addWidget(slot.disclosure, 0, Qt::AlignLeft);
    slot.details = new QWidget(frame);
    slot.details->setObjectName(QStringLiteral("ai.inspector.details"));
    auto *details = new QVBoxLayout(slot.details);
    details->setContentsMargins(0, 4, 0, 0);
    details->setSpacing(7);
    slot.details->setVisible(false);
    column->addWidget(slot.details);
    // The handler captures the widget and not the slot, which is a local that is copied into the
    // hash below. The open state is the widget's own hidden flag, so it survives when
    // showInspector() replaces the content inside.
    QWidget *content = slot.details;
    connect(slot.disclosure, &QToolButton::clicked, content,
            [content] { content->setVisible(content->isHidden()); });
    // Only the Memory frame is watched; its Show event leads to a trust refresh in eventFilter().
    if (kind == int(AssistantContextInspectorKind::memory))
        frame->installEventFilter(this);
    m_inspectorsLayout->addWidget(frame);
    return *m_inspectors.insert(kind, slot);
}

// Content is rebuilt only when the signature changes, while position and visibility are settled on
// each call, because another inspector may have been made or this one hidden in between.
void AssistantContextOverviewView::showInspector(Inspector &slot, const AssistantContextInspector &p)
{
    const QString signature = inspectorSignature(p);
    if (signature != slot.shown) {
        slot.shown = signature;
        slot.frame->setObjectName(p.identifier);
        slot.frame->setToolTip(p.toolTip);
        setSymbol(slot.icon, p.systemImage, ToneColor::primary, 14);
        setLimited(slot.title, p.title);
        setTinted(slot.tag, p.tag, p.tint);
        slot.frame->setProperty("tint", int(p.tint));
        clearLayout(slot.bodies->layout());
        for (const AssistantInspectorBody &body : p.bodies) {
            AssistantLineLimitedLabel *text = limitedLabel(3, QStringLiteral("ai.inspector.body"),
                                                           ToneColor::secondary, kCaption2, false, slot.bodies);
            if (body.medium) {
                QFont font = text->font();
                font.setWeight(QFont::Medium);
                text->setFont(font);
            }
            setLimited(text, body.text);
            slot.bodies->layout()->addWidget(text);
            text->setVisible(true);
        }
        slot.disclosure->setText(p.disclosureTitle);
        slot.disclosure->setIcon(symbolIcon(p.disclosureImage, toneColor(ToneColor::secondary)));
        slot.disclosure->setProperty("symbol", p.disclosureImage);
        clearLayout(slot.details->layout());
        for (const AssistantDetailRow &row : p.details)
            slot.details->layout()->addWidget(detailBlock(row.title, row.value, slot.details));
    }
    // In the relevance order, whatever order they were first made in.
    const int position = m_inspectorsLayout->indexOf(slot.frame);
    // Counts the inspectors made so far whose kind is smaller, hidden ones included since they
    // keep their place in the layout. A count is needed because QHash iterates in no fixed order.
    // If kind 2 was made first, kind 0 is appended at 1; no key is smaller, so wanted is 0 and it
    // moves to the front.
    int wanted = 0;
    for (auto it = m_inspectors.cbegin(); it != m_inspectors.cend(); ++it) {
        if (it.key() < int(p.kind))
            ++wanted;
    }
    if (position != wanted) {
        // Removal comes first because the count leaves out this frame: wanted is an index into the
        // layout without it.
        m_inspectorsLayout->removeWidget(slot.frame);
        m_inspectorsLayout->insertWidget(wanted, slot.frame);
    }
    // Comes last, so the frame appears filled and in place. Showing a visible frame again sends no
    // Show event, so repeated refreshes do not make the Memory frame ask for trust data each time.
    slot.frame->setVisible(true);
}

void AssistantContextOverviewView::requestTrustRefresh()
{
    // Counts requests, not results: one that finds nothing changed is counted as well.
    ++m_trustRefreshRequests;
    refreshAssistantTrustPresentations(m_model, false);
}

// Makes up for the file, chapter and input changes that were passed over while the view was
// hidden.
void AssistantContextOverviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    requestTrustRefresh();
}

bool AssistantContextOverviewView::eventFilter(QObject *watched, QEvent *event)
{
    // The Memory inspector coming on screen asks again (a no-op while nothing changed).
    if (event->type() == QEvent::Show && m_inspectors.contains(int(AssistantContextInspectorKind::memory)) &&
        watched == m_inspectors.value(int(AssistantContextInspectorKind::memory)).frame)
        requestTrustRefresh();
    // The event is only observed. Returning true for it would keep Show from reaching the frame.
    return QWidget::eventFilter(watched, event);
}
