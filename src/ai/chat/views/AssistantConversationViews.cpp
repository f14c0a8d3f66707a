/*
 * Draws the messages of a conversation as bubbles, along with a card for the idle state and a card
 * for a proposal awaiting a decision. A bubble settles in its constructor which controls its
 * message gets; after that only its fold state changes, through setExpanded() and refreshBody().
 * Its buttons and menu entries emit the bubble's own signals, which the constructor connects to
 * the chat topic. The two cards hold the model instead: topic changes run their refresh(), and the
 * proposal card passes accept and reject on to the review topic.
 */
#include "ai/chat/views/AssistantConversationViews.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/chat/AssistantPresentation.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantStyle.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/WorkspaceModes.h"
#include "ui/WrappedLabel.h"

namespace {

// Steps a font's size up or down from its own. A font set in pixels reports a point size of -1, so
// 10 stands in for it. The result never falls below 7: 10 with step -1 gives 9, and 7 with step -1
// stays 7. Without semibold the weight is left as it was.
QFont sized(QFont font, int step, bool semibold)
{
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(qMax<qreal>(7, base + step));
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// A symbol and a text side by side.
QWidget *iconText(const QString &symbol, const QString &text, ToneColor tone, int step, bool semibold,
                  QWidget *parent, const QString &name, QLabel **textLabel = nullptr)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(symbolLabel(symbol, tone, 12, box));
    QLabel *label = AssistantStyle::plainLabel(box, name + QStringLiteral(".text"));
    label->setText(text);
    label->setFont(sized(label->font(), step, semibold));
    QPalette palette = label->palette();
    // WindowText is the palette role a QLabel draws its text with.
    palette.setColor(QPalette::WindowText, toneColor(tone));
    label->setPalette(palette);
    row->addWidget(label, 1);
    // Hands the inner label to a caller that sets its text later, as the pending review card does
    // with its title. The box remains its parent.
    if (textLabel)
        *textLabel = label;
    return box;
}

// Makes a label for text of unknown length. Plain text format matters here because messages may
// contain tags or markup characters, which have to appear as typed.
QLabel *wrapped(QWidget *parent, const QString &name, ToneColor tone, int step, bool semibold = false)
{
    auto *label = new WrappedLabel(parent, WrappedLabel::Hints::fromWidth);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(sized(label->font(), step, semibold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone));
    label->setPalette(palette);
    return label;
}

QPushButton *smallButton(const QString &text, const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(symbolIcon(symbol), text, parent);
    button->setObjectName(name);
    button->setProperty("symbol", symbol);
    // Inside a dialog a push button is auto-default and could be triggered by Return; this
    // switches that off.
    button->setAutoDefault(false);
    button->setFont(sized(button->font(), -1, true));
    return button;
}

// A read-only plain-text view as tall as its document: it lays out once per
// width, where a wrapped label of a long text lays out on every resize.
class DocumentHeightTextEdit final : public QTextEdit
{
public:
    explicit DocumentHeightTextEdit(QWidget *parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        // The view is always as tall as its text, so it has nothing to scroll. Without scroll bars
        // its text width also does not depend on its height, which keeps the height update below
        // from starting another layout.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        // Together with the viewport setting above, this lets the bubble's surface show through.
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        // The default margin would indent the text against the folded label whose place it takes.
        document()->setDocumentMargin(0);
        // The signal arrives when the text or a new width has changed the laid-out size. The
        // height is rounded up so that the last line is not cut: 120.3 becomes 121, plus 2 gives
        // 123.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this](const QSizeF &size) { setFixedHeight(qCeil(size.height()) + 2); });
    }
};

} // namespace

// Reads the chat topic once to sort the message into writer, local report or answer, and builds
// the controls to match. Nothing here follows later changes of the topic, so a message whose kind
// changes needs a new bubble.
AssistantMessageBubble::AssistantMessageBubble(AppModel &model, const AIChatMessage &message, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
{
    const bool writer = isAssistantWriterRole(message.role);
    // A line of the program's own (a readiness report, a failed turn) is
    // drawn as such, not as the AI's.
    const bool local = !writer && model.chat().isLocalReport(message);
    // A memory extraction's answer is memory, advice, a check and a
    // Storygraph answer are answers: none is offered as chapter text.
    const bool offersReview = !writer && !local && !model.chat().isReadOnlyAnswer(message);
    // The folded text differs from the message exactly for a long answer.
    m_foldedText = assistantDisplayedText(message.role, message.text, message.scope, false, offersReview, local);
    m_localReport = local;
    m_long = m_foldedText.size() != message.text.size() || m_foldedText != message.text;
    setObjectName(writer ? QStringLiteral("ai.message.user") : QStringLiteral("ai.message.assistant"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bubble = new SurfaceFrame(this);
    bubble->setObjectName(QStringLiteral("ai.message.bubble"));
    const QColor accent = toneColor(ToneColor::accent);
    if (writer)
        bubble->setSurface(withOpacity(accent, 0.1), AssistantStyle::cardRadius, withOpacity(accent, 0.22), 1, 10);
    else
        bubble->setSurface(AssistantStyle::mutedSurface(), AssistantStyle::cardRadius, AssistantStyle::hairline(), 1,
                           10);
    // A writer's bubble is pushed to the right and an answer fills the row. In a row 600 wide the
    // writer's bubble is at most 420, while an answer gets 576. In a row 400 wide the fixed gap of
    // 42 leaves the writer's bubble at most 358.
    if (writer) {
        outer->addSpacing(42);
        outer->addStretch(1);
        bubble->setMaximumWidth(420);
        outer->addWidget(bubble);
    } else {
        outer->addWidget(bubble, 1);
        outer->addSpacing(24);
    }
    auto *column = new QVBoxLayout(bubble);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    const AssistantMessageRole role = assistantMessageRole(writer, local);
    header->addWidget(
        iconText(role.symbol, role.label, ToneColor::primary, -1, true, bubble, QStringLiteral("ai.message.role")));
    header->addStretch(1);
    QLabel *scope = AssistantStyle::plainLabel(bubble, QStringLiteral("ai.message.scope"));
    scope->setText(assistantMessageTag(message.scope, local));
    styleText(scope, ToneColor::secondary, -1);
    header->addWidget(scope);
    if (!writer) {
        auto *menuButton = new QToolButton(bubble);
        menuButton->setObjectName(QStringLiteral("ai.message.menu"));
        menuButton->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), toneColor(ToneColor::secondary)));
        menuButton->setAutoRaise(true);
        // The button has no action of its own, so a click opens the menu at once.
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setToolTip(kAssistantReadOnlyAnswerNote);
        // QToolButton::setMenu() does not take ownership; the parent given here is what deletes
        // the menu with the button.
        auto *menu = new QMenu(menuButton);
        if (offersReview) {
            QAction *propose = menu->addAction(symbolIcon(QStringLiteral("square.split.2x1")),
                                               assistantProposeMenuTitle(message.scope));
            // The menu entry and the inline button below emit the same signal, so what a proposal
            // does is bound in one place, at the end of the constructor.
            connect(propose, &QAction::triggered, this, [this] { Q_EMIT proposeRequested(m_message); });
        }
        // Offered for every answer, and for a long one this is the only way to place it, since the
        // inline button is then left out.
        QAction *place = menu->addAction(symbolIcon(QStringLiteral("text.cursor")), QStringLiteral("放入输入框"));
        connect(place, &QAction::triggered, this, [this] { Q_EMIT placeRequested(m_message); });
        menuButton->setMenu(menu);
        header->addWidget(menuButton);
    }
    column->addLayout(header);

    if (m_long) {
        auto *bar = new QWidget(bubble);
        bar->setObjectName(QStringLiteral("ai.message.longBar"));
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(symbolLabel(QStringLiteral("text.alignleft"), ToneColor::secondary, 12, bar));
        m_longLabel = AssistantStyle::plainLabel(bar, QStringLiteral("ai.message.longLabel"));
        styleText(m_longLabel, ToneColor::secondary, -1, true);
        row->addWidget(m_longLabel);
        row->addStretch(1);
        // The text stays empty here because refreshBody() sets it with each change of the fold
        // state. The icon is removed next, as the bar already starts with the same symbol.
        m_expand = smallButton(QString(), QStringLiteral("text.alignleft"), QStringLiteral("ai.message.expand"), bar);
        m_expand->setIcon(QIcon());
        connect(m_expand, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
        row->addWidget(m_expand);
        column->addWidget(bar);
    }
    m_text = wrapped(bubble, QStringLiteral("ai.message.text"), ToneColor::primary, 0);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_text);

    if (!writer) {
        auto *actions = new NORVELLEAdaptiveButtonGroup(8, bubble);
        actions->setObjectName(QStringLiteral("ai.message.inlineActions"));
        if (offersReview) {
            QPushButton *propose =
                smallButton(assistantProposeButtonTitle(message.scope), QStringLiteral("square.split.2x1"),
                            QStringLiteral("ai.message.propose"), actions);
            propose->setToolTip(kAssistantReadOnlyAnswerNote);
            connect(propose, &QPushButton::clicked, this, [this] { Q_EMIT proposeRequested(m_message); });
            actions->addButton(propose);
        }
        // A long answer keeps this action in the menu only.
        if (!m_long) {
            QPushButton *place = smallButton(QStringLiteral("放入输入框"), QStringLiteral("text.cursor"),
                                             QStringLiteral("ai.message.place"), actions);
            connect(place, &QPushButton::clicked, this, [this] { Q_EMIT placeRequested(m_message); });
            actions->addButton(place);
        }
        column->addWidget(actions);
        ChatTopic &chat = model.chat();
        // The chat topic is the receiver, so Qt drops the connection when either side is destroyed
        // and the captured reference is not used after the topic is gone. A writer's bubble has no
        // control that emits these signals and is left unconnected.
        connect(this, &AssistantMessageBubble::proposeRequested, &chat,
                [&chat](const AIChatMessage &m) { chat.proposeAIChatAnswerForReview(m); });
        connect(this, &AssistantMessageBubble::placeRequested, &chat,
                [&chat](const AIChatMessage &m) { chat.placeAIChatAnswerInPrompt(m); });
    }
    refreshBody();
}

// A short message has neither the bar's label nor its button, so it must not get past this check.
// A repeated value is ignored too, which spares a second layout.
void AssistantMessageBubble::setExpanded(bool expanded)
{
    if (!m_long || expanded == m_expanded)
        return;
    m_expanded = expanded;
    refreshBody();
}

// Brings the text and the bar in line with m_expanded. The constructor calls it once for the first
// fill and setExpanded() after each change.
void AssistantMessageBubble::refreshBody()
{
    if (!m_long) {
        m_text->setText(m_message.text);
        return;
    }
    m_longLabel->setText(m_expanded ? QStringLiteral("长输出已展开") : assistantFoldedLongAnswerLabel(m_message.scope, m_localReport));
    m_expand->setText(m_expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
    if (m_expanded) {
        // Built on the first expansion, so a long answer that stays folded is never laid out in
        // full. Later it is only hidden and shown again, with its text already set.
        if (!m_expandedText) {
            m_expandedText = new DocumentHeightTextEdit(m_text->parentWidget());
            m_expandedText->setObjectName(QStringLiteral("ai.message.expandedText"));
            m_expandedText->setFont(m_text->font());
            m_expandedText->setPlainText(m_message.text);
            // The cast relies on the bubble's layout being the QVBoxLayout made in the
            // constructor; another layout type there would break it. Inserting right after m_text
            // puts the full text above the action buttons.
            auto *column = static_cast<QVBoxLayout *>(m_text->parentWidget()->layout());
            column->insertWidget(column->indexOf(m_text) + 1, m_expandedText);
        }
        // The label goes before the full text appears, so the column never holds both visible.
        m_text->hide();
        m_expandedText->show();
    } else {
        m_text->setText(m_foldedText);
        m_text->show();
        if (m_expandedText)
            m_expandedText->hide();
    }
}

AssistantIdlePromptCard::AssistantIdlePromptCard(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("ai.idlePrompt"));
    setAccessibleName(QStringLiteral("AI 就绪，写入类结果会先进入提案差异"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SurfaceFrame(this);
    card->setSurface(withOpacity(AssistantStyle::subtleSurface(), 0.62), AssistantStyle::compactRadius,
                     withOpacity(AssistantStyle::hairline(), 0.72), 1, std::nullopt);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 9, 10, 9);
    column->setSpacing(7);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(iconText(QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("AI 就绪"),
                            ToneColor::secondary, 0, true, card, QStringLiteral("ai.idlePrompt.title")));
    top->addSpacing(8);
    top->addStretch(1);
    m_binding = new MiddleElidedLabel(card);
    m_binding->setObjectName(QStringLiteral("ai.idlePrompt.binding"));
    m_binding->setTextFormat(Qt::PlainText);
    styleText(m_binding, ToneColor::secondary, -1);
    top->addWidget(m_binding, 0);
    column->addLayout(top);
    QLabel *note = wrapped(card, QStringLiteral("ai.idlePrompt.note"), ToneColor::secondary, -1);
    note->setText(QStringLiteral("输出会出现在这里；写入类结果会先停在提案差异，接受前不会改正文。"));
    column->addWidget(note);
    // Any change of either topic leads to refresh(), whose missing parameter drops the property.
    // The label needs both topics because the open file stands in when there is no chapter.
    for (Topic *topic : std::initializer_list<Topic *>{&model.chapters(), &model.editor()})
        connect(topic, &Topic::changed, this, &AssistantIdlePromptCard::refresh);
    refresh();
}

// Takes the first name that exists: the current chapter, else the last part of the open file's
// path, else the text for no chapter.
void AssistantIdlePromptCard::refresh()
{
    QString label = QStringLiteral("未绑定章节");
    if (const std::optional<CurrentChapterContext> &chapter = m_model.chapters().currentChapterContext())
        label = chapter->chapterDisplayLabel();
    else if (const QString url = m_model.editor().selectedURL(); !url.isEmpty())
        label = url.section(u'/', -1, -1, QString::SectionSkipEmpty);
    // Most topic changes leave the name alone; comparing first spares the label an update for
    // those.
    if (m_binding->fullText() != label)
        m_binding->setFullText(label);
}

// Builds the card once. Only the title, the detail line and the accept button are kept as members,
// because refresh() changes them; the badge and the other two buttons stay as they are made here.
AssistantPendingReviewCard::AssistantPendingReviewCard(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("ai.pendingReviewCard"));
    setToolTip(QStringLiteral("这里就是 AI 生成正文后的确认入口；接受前正文不变，候选停在提案差异。"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SurfaceFrame(this);
    card->setSurface(AssistantStyle::cardSurface(), AssistantStyle::cardRadius, AssistantStyle::hairline(), 1, 10);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setSpacing(10);

    auto *header = new NORVELLEAdaptiveButtonGroup(8, card);
    header->setObjectName(QStringLiteral("ai.pendingReview.header"));
    // Created without text; the last argument stores the label in m_title for refresh() to fill.
    QWidget *title = iconText(QStringLiteral("square.split.2x1"), QString(), ToneColor::primary, 0, true, header,
                              QStringLiteral("ai.pendingReview.title"), &m_title);
    m_title->setWordWrap(true);
    header->addControl(title);
    auto *badge = new QWidget(header);
    badge->setObjectName(QStringLiteral("ai.pendingReview.badge"));
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->addWidget(new CapsuleLabel(QStringLiteral("正文未改"), withOpacity(toneColor(ToneColor::accent), 0.1), badge));
    header->addControl(badge);
    column->addWidget(header);

    m_detail = wrapped(card, QStringLiteral("ai.pendingReview.detail"), ToneColor::secondary, -1);
    column->addWidget(m_detail);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, card);
    buttons->setObjectName(QStringLiteral("ai.pendingReview.buttons"));
    QPushButton *open = smallButton(QStringLiteral("查看差异"), QStringLiteral("doc.text.magnifyingglass"),
                                    QStringLiteral("ai.pendingReview.open"), buttons);
    m_accept = smallButton(QString(), QStringLiteral("checkmark"), QStringLiteral("ai.pendingReview.accept"), buttons);
    QPushButton *reject =
        smallButton(QStringLiteral("拒绝"), QStringLiteral("xmark"), QStringLiteral("ai.pendingReview.reject"), buttons);
    reject->setToolTip(QStringLiteral("拒绝本轮提案，目标正文不变。"));
    buttons->addButton(open);
    buttons->addButton(m_accept);
    buttons->addButton(reject);
    column->addWidget(buttons);

    // Opening only switches the right panel to the review and leaves the proposal undecided; the
    // two buttons connected below decide it.
    connect(open, &QPushButton::clicked, this,
            [this] { m_model.shell().showRightPanel(RightPanelMode::aiReview, QString()); });
    connect(m_accept, &QPushButton::clicked, this, [this] { m_model.aiReview().acceptAIReview(); });
    connect(reject, &QPushButton::clicked, this, [this] { m_model.aiReview().rejectAIReview(); });
    // Only a change of the proposal itself, recognised by the property's address, redraws the
    // card. The target line and the summary are read again at that moment, not followed on their
    // own.
    connect(&model.aiReview(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.aiReview().aiReview)
            refresh();
    });
    refresh();
}

// Passes the proposal, its target line and its summary to one function and copies the result into
// the widgets, so the wording and the rule for blocking are decided outside this card.
void AssistantPendingReviewCard::refresh()
{
    AIReviewTopic &review = m_model.aiReview();
    const AssistantPendingReviewPresentation p =
        assistantPendingReview(review.aiReview(), review.pendingAIReviewTargetLine(), review.pendingAIReviewSummary());
    m_title->setText(p.title);
    m_detail->setText(p.detailLine);
    m_accept->setText(p.acceptTitle);
    // A disabled button emits no clicked signal, so a blocked proposal cannot be accepted from
    // this card. The tooltip is set in both states, and Qt shows it on a disabled button as well.
    m_accept->setEnabled(!p.acceptBlocked);
    m_accept->setToolTip(p.acceptHelp);
}
