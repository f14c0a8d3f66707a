/*
 * Gathers the cards, the build preview, the AI review, the Binder Order and the commit overview
 * into one status and shows it as chips, a next step, an order warning and two text lines. A
 * change only marks a recompute as pending; queued turns then do the slow parts first and end in
 * recompute(), which fills m_status and calls present() and arrange(). The accessors take a
 * pending recompute before they answer, so they may do that work inside the call. The chip row is
 * a single widget that moves between the first row and a scroll area as the width allows.
 */
#include "ui/threadboard/ThreadboardStatusStrip.h"

#include <chrono>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "app/AppModel.h"
#include "app/MainThreadSteps.h"
#include "app/ShellTopic.h"
#include "chapters/ChapterRecords.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ThreadboardRequests.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/ChapterCommitOverview.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

namespace {

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// a tint is added; secondary ends at the last return.
ToneColor tone(ThreadboardTint tint)
{
    switch (tint) {
    case ThreadboardTint::orange:
        return ToneColor::orange;
    case ThreadboardTint::green:
        return ToneColor::green;
    case ThreadboardTint::red:
        return ToneColor::red;
    case ThreadboardTint::secondary:
        break;
    }
    return ToneColor::secondary;
}

// The light orange block under the first row while the orders disagree: its
// label and the repair button in a row while both fit, else the button below.
class OrderDifferenceBlock final : public RowOrColumnWidget
{
public:
    explicit OrderDifferenceBlock(QWidget *parent)
        : RowOrColumnWidget(8, parent)
    {
        boxLayout()->setContentsMargins(8, 6, 8, 6);
    }
    // Must run before the block is asked for its row width, since rowWidth() reads both pointers.
    // The text is passed apart from the label that holds it because its font sets the measure.
    void setParts(QWidget *label, QLabel *text, QWidget *button)
    {
        m_text = text;
        m_button = button;
        boxLayout()->addWidget(label, 1);
        boxLayout()->addWidget(button, 0, Qt::AlignVCenter);
    }

protected:
    // Room for a short sentence of the text beside the button.
    int rowWidth() const override
    {
        // Measured from 24 sample characters and not from the actual sentence, so the switch
        // between row and column does not depend on the text shown. With characters 13 wide and a
        // button of 90 the row needs 312 + 90 + 46 = 448.
        return m_text->fontMetrics().horizontalAdvance(QString(24, QChar(0x4e2d))) + m_button->sizeHint().width() + 16 +
               8 + 22;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor orange = toneColor(ToneColor::orange);
        painter.setPen(QPen(withOpacity(orange, 0.28), 1));
        painter.setBrush(withOpacity(orange, 0.08));
        // A pen 1 wide is centred on its path, so the inset of 0.5 keeps the whole stroke inside
        // the widget: at a width of 100 the path runs from 0.5 to 99.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }

private:
    QLabel *m_text = nullptr;
    QWidget *m_button = nullptr;
};

// The height one line of the label takes with its Chinese values, as the
// label measures it: the fallback font that draws them is taller than the
// label's own, which is all an empty label takes.
int lineHeightOfValues(const QLabel &label)
{
    const QRect line =
        label.fontMetrics().boundingRect(QRect(0, 0, 4096, 4096), Qt::AlignLeft | Qt::TextSingleLine, u"顺序"_s);
    const QMargins margins = label.contentsMargins();
    return line.height() + 2 * (label.margin() + label.frameWidth()) + margins.top() + margins.bottom();
}

} // namespace

// The lasting widgets are made once here. Later work changes their texts, styles and visibility
// and the place of the chip row; only the chips are built anew, in present().
ThreadboardStatusStrip::ThreadboardStatusStrip(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"threadboard.statusStrip"_s);
    setAccessibleName(u"Threadboard 状态"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(5);
    // The strip never widens the workspace: too narrow for one row, it takes the compact arrangement.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_firstRow = new QHBoxLayout;
    m_firstRow->setSpacing(10);
    auto *title = new QWidget(this);
    auto *titleBox = new QHBoxLayout(title);
    titleBox->setContentsMargins(0, 0, 0, 0);
    titleBox->setSpacing(4);
    titleBox->addWidget(symbolLabel(u"rectangle.grid.2x2"_s, ToneColor::secondary, 13, title));
    m_title = toneLabel(u"Threadboard 状态"_s, ToneColor::secondary, 0, true, title, u"threadboard.statusTitle"_s);
    titleBox->addWidget(m_title);
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_firstRow->addWidget(title);

    m_chips = new QWidget(this);
    m_chips->setObjectName(u"threadboard.statusChips"_s);
    m_chipBox = new QHBoxLayout(m_chips);
    m_chipBox->setContentsMargins(0, 0, 0, 0);
    m_chipBox->setSpacing(10);
    m_chips->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The chips stand at index 1, right after the title; arrange() puts them back at that index
    // when they return from the scroll area.
    m_firstRow->addWidget(m_chips);
    m_firstRow->addStretch(1);

    m_nextButton = new QPushButton(this);
    m_nextButton->setObjectName(u"threadboard.nextAction"_s);
    m_nextButton->setAutoDefault(false);
    m_nextButton->setFlat(true);
    m_nextButton->setCursor(Qt::PointingHandCursor);
    connect(m_nextButton, &QPushButton::clicked, this, &ThreadboardStatusStrip::performNextAction);
    m_stable = toneLabel(threadboardNextActionTitle(ThreadboardNextAction::stable), ToneColor::green, 0, false, this,
                         u"threadboard.nextAction"_s);
    m_stable->setPixmap(QPixmap());
    // The button and the label share the end of the row: present() shows the label when the action
    // is stable and the button otherwise, and arrange() measures whichever of the two is meant.
    m_firstRow->addWidget(m_nextButton);
    m_firstRow->addWidget(m_stable);
    column->addLayout(m_firstRow);

    m_chipScroll = new QScrollArea(this);
    m_chipScroll->setObjectName(u"threadboard.statusChipsScroll"_s);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chip row keeps the size that arrange() gives it with adjustSize(); a resizable one would
    // be resized along with the viewport.
    m_chipScroll->setWidgetResizable(false);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    m_chipScroll->hide();
    column->addWidget(m_chipScroll);

    auto *difference = new OrderDifferenceBlock(this);
    m_difference = difference;
    m_difference->setObjectName(u"threadboard.orderDifference"_s);
    m_difference->setToolTip(u"手动调整仍然保留；这里提示 Threadboard / Binder / Compile 需要校准。"_s);
    auto *label = new QWidget(m_difference);
    auto *labelBox = new QHBoxLayout(label);
    labelBox->setContentsMargins(0, 0, 0, 0);
    labelBox->setSpacing(8);
    labelBox->addWidget(symbolLabel(u"arrow.up.arrow.down.square"_s, ToneColor::orange, 14, label), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(toneLabel(u"章节顺序差异"_s, ToneColor::orange, 0, true, label));
    m_differenceText =
        toneLabel(QString(), ToneColor::secondary, -1, false, label, u"threadboard.orderDifference.text"_s);
    m_differenceText->setWordWrap(true);
    // The width the sentence would like does not count in the layout, so a long one wraps in the
    // space left instead of pushing the repair button away.
    m_differenceText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_differenceText);
    labelBox->addLayout(texts, 1);
    m_repair =
        new QPushButton(symbolIcon(u"arrow.up.arrow.down.square"_s, QColor(Qt::white)), u"按章号校准"_s, m_difference);
    m_repair->setObjectName(u"threadboard.orderDifference.repair"_s);
    m_repair->setAutoDefault(false);
    const QColor orange = toneColor(ToneColor::orange);
    m_repair->setStyleSheet(
        u"QPushButton { color: white; font-weight: 600; background: %1; border: none; border-radius: 6px; padding: 3px 10px; }"_s
            .arg(orange.name()));
    m_repair->setToolTip(u"按卷和章号重建 Binder Order；会备份旧顺序，不移动或重命名正文文件。"_s);
    connect(m_repair, &QPushButton::clicked, this, &ThreadboardStatusStrip::calibrateByChapterNumber);
    difference->setParts(label, m_differenceText, m_repair);
    m_difference->hide();
    column->addWidget(m_difference);

    auto *trustBox = new QVBoxLayout;
    trustBox->setSpacing(1);
    m_trust = toneLabel(QString(), ToneColor::secondary, -1, false, this, u"threadboard.orderTrust"_s);
    m_trust->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The book line loses its middle when it is too long.
    m_book = new MiddleElidedLabel(this);
    m_book->setObjectName(u"threadboard.bookPreview"_s);
    styleText(m_book, ToneColor::secondary, -1, false);
    m_book->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Their texts come a few turns after the strip's first frame: each line
    // holds its height from the start, so the board below never moves when
    // they come.
    for (QLabel *line : {m_trust, static_cast<QLabel *>(m_book)})
        line->setMinimumHeight(lineHeightOfValues(*line));
    trustBox->addWidget(m_trust);
    trustBox->addWidget(m_book);
    column->addLayout(trustBox);

    // A published value the strip reads changes: the inputs are taken again.
    connect(&model.manuscript(), &Topic::changed, this, [this](const PublishedBase *property) {
        // The topic has one signal for all its values, so the changed one is picked out by
        // address; changes of the others cost no recompute here.
        if (property == &m_model.manuscript().manuscriptBuildPreview)
            scheduleRecompute();
    });
    connect(&model.aiReview(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.aiReview().aiReview || property == &m_model.aiReview().lastRejectedAIReview)
            scheduleRecompute();
    });
    // Not in the turn that makes the strip (a board's open): the Binder
    // Order's alignment looks up every chapter file.
    scheduleRecompute();
}

// Sameness is judged by the list's buffer address and size, not card by card. QList shares its
// data and m_cards holds a reference, so a caller that edits its own list gets another buffer.
// Equal cards in separate buffers count as new, which costs one more pass over them but gives no
// wrong kinds. The inputs are stored at once; only the status made from them waits.
void ThreadboardStatusStrip::setInputs(const QList<ContainerCard> &cards, bool isLoading,
                                       const ChapterMemoryStatusResolver &resolver, qint64 projectSnapshotCount)
{
    // The same cards under the same resolver (a load starting, the
    // snapshots counted) keep their kinds.
    if (cards.constData() != m_cards.constData() || cards.size() != m_cards.size() || !resolver.isCopyOf(m_resolver))
        m_memoryKinds.reset();
    m_cards = cards;
    m_loading = isLoading;
    m_resolver = resolver;
    m_snapshots = projectSnapshotCount;
    scheduleRecompute();
}

void ThreadboardStatusStrip::scheduleRecompute()
{
    // Changes that come while a recompute is pending join it: a setInputs() and two topic changes
    // in one turn end in one recompute, which reads the latest values.
    if (m_recomputePending)
        return;
    m_recomputePending = true;
    // The memory kinds of every card and the Binder Order's alignment (kept
    // by the chapters topic) are made in turns of their own before the rest:
    // on a 3,000-chapter volume each takes several milliseconds.
    runInTurnOfItsOwn(this, [this] {
        if (m_recomputePending)
            ensureMemoryKinds();
    });
    runInTurnOfItsOwn(this, [this] {
        // The result is dropped on purpose: recompute() asks again and gets what the topic has
        // kept.
        if (m_recomputePending)
            (void)m_model.chapters().loadBinderOrder();
    });
    // An accessor may have done the work before these steps run; they then find the flag cleared
    // and do nothing. If the flag was set again meanwhile, the older steps serve the newer request
    // and its own steps find nothing left.
    runInTurnOfItsOwn(this, [this] { takePending(); });
}

// The kinds follow the order of the cards, one for each, so both lists share their indexes. An
// empty card list still leaves a value in the optional, which marks the work as done until
// setInputs() resets it.
void ThreadboardStatusStrip::ensureMemoryKinds()
{
    if (m_memoryKinds)
        return;
    QList<ChapterMemoryStatusKind> kinds;
    kinds.reserve(m_cards.size());
    for (const ContainerCard &card : std::as_const(m_cards))
        kinds.append(m_resolver.status(card).kind);
    m_memoryKinds = std::move(kinds);
}

void ThreadboardStatusStrip::takePending()
{
    if (m_recomputePending)
        recompute();
}

// The reference is to the member that the next recompute overwrites, so copy what has to outlast
// it.
const ThreadboardStatus &ThreadboardStatusStrip::status()
{
    takePending();
    return m_status;
}

// Counts the pending recompute too, as it is taken first: with nothing pending before, three
// setInputs() calls in a row raise the number by one, not three.
int ThreadboardStatusStrip::computations()
{
    takePending();
    return m_computations;
}

QWidget *ThreadboardStatusStrip::chipRow()
{
    takePending();
    return m_chips;
}

// The list is a copy, but its labels belong to chips that the next present() deletes; do not keep
// the pointers beyond that.
QList<QLabel *> ThreadboardStatusStrip::chipLabels()
{
    takePending();
    return m_chipLabels;
}

QPushButton *ThreadboardStatusStrip::nextActionButton()
{
    takePending();
    return m_nextButton;
}

QLabel *ThreadboardStatusStrip::stableLabel()
{
    takePending();
    return m_stable;
}

QWidget *ThreadboardStatusStrip::orderDifferenceBlock()
{
    takePending();
    return m_difference;
}

QLabel *ThreadboardStatusStrip::orderDifferenceLabel()
{
    takePending();
    return m_differenceText;
}

QPushButton *ThreadboardStatusStrip::orderRepairButton()
{
    takePending();
    return m_repair;
}

QLabel *ThreadboardStatusStrip::orderTrustLabel()
{
    takePending();
    return m_trust;
}

MiddleElidedLabel *ThreadboardStatusStrip::bookPreviewLabel()
{
    takePending();
    return m_book;
}

void ThreadboardStatusStrip::recompute()
{
    // Cleared before anything is read, so a change published during the work queues a new
    // recompute instead of being lost behind a flag still set. It also ends a loop: present()
    // calls nextActionHelp(), which calls takePending(), and a flag still set there would start
    // recompute() again.
    m_recomputePending = false;
    ++m_computations;
    ThreadboardStatusInputs inputs;
    inputs.cards = m_cards;
    // An accessor can lead here before the queued turn has made the kinds; without this call the
    // next line could read an empty optional.
    ensureMemoryKinds();
    inputs.memoryKinds = *m_memoryKinds;
    inputs.isLoading = m_loading;
    inputs.projectSnapshotCount = m_snapshots;
    inputs.preview = m_model.manuscript().manuscriptBuildPreview();
    AIReviewTopic &reviews = m_model.aiReview();
    inputs.reviewPending = reviews.aiReview().isPending();
    // A review that is not pending does not count as a memory delta, whatever it holds.
    inputs.reviewIsMemoryDelta = inputs.reviewPending && isMemoryDeltaReview(reviews.aiReview());
    inputs.canRollbackLastApplied = reviews.canRollbackLastAppliedAIReview();
    inputs.rejectedReviewHasVariants = !reviews.lastRejectedAIReview().variants.isEmpty();
    // Kept by the chapters topic while the order file and its inputs stay the same.
    inputs.alignment = m_model.chapters().loadBinderOrder();
    inputs.commits = chapterCommitOverview(m_model);
    m_status = threadboardStatus(inputs);
    present();
}

void ThreadboardStatusStrip::present()
{
    const ThreadboardStatus &s = m_status;
    setToolTip(s.helpText);
    setAccessibleDescription(s.helpText);

    // Only the direct children are listed, as each chip deletes its own icon and label; a
    // recursive list would hold those as well, and they would be deleted twice. The label list is
    // cleared right after because its pointers are dead by then.
    qDeleteAll(m_chips->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    m_chipLabels.clear();
    for (const ThreadboardStatusMetric &metric : s.metrics) {
        auto *chip = new QWidget(m_chips);
        auto *box = new QHBoxLayout(chip);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(3);
        box->addWidget(symbolLabel(metric.icon, tone(metric.tint), 13, chip));
        QLabel *label = toneLabel(metric.text(), tone(metric.tint), 0, metric.emphasized, chip,
                                  u"threadboard.statusChip."_s + metric.title);
        box->addWidget(label);
        if (!metric.help.isEmpty())
            chip->setToolTip(metric.help);
        m_chipBox->addWidget(chip);
        // Shown now, not on the layout's next turn: the arrangement below
        // measures the chips, and a chip not yet shown counts as nothing
        // (the strip then kept the wide row and cut the chips off).
        chip->show();
        m_chipLabels.append(label);
    }
    // The row reads as one name for a screen reader: chips "甲 1" and "乙 2" give "甲 1，乙 2".
    m_chips->setAccessibleName(QStringList([&] {
                                   QStringList texts;
                                   for (const ThreadboardStatusMetric &metric : s.metrics)
                                       texts.append(metric.text());
                                   return texts;
                               }())
                                   .join(u"，"_s));
    m_chips->adjustSize();

    const bool stable = s.nextAction == ThreadboardNextAction::stable;
    const QString title = threadboardNextActionTitle(s.nextAction);
    m_stable->setVisible(stable);
    m_nextButton->setVisible(!stable);
    if (stable) {
        m_stable->setText(u"✓ "_s + title);
    } else {
        m_nextButton->setText(title + u"  ›"_s);
        m_nextButton->setIcon(symbolIcon(u"arrow.forward.circle"_s, toneColor(ToneColor::orange)));
        const QColor orange = toneColor(ToneColor::orange);
        // HexArgb writes the alpha into the colour text; the plain name() leaves it out, and the
        // background of 14 percent would turn opaque.
        m_nextButton->setStyleSheet(
            u"QPushButton { color: %1; font-weight: 600; background: %2; border: none; border-radius: 10px; padding: 2px 8px; }"_s
                .arg(orange.name(QColor::HexArgb), withOpacity(orange, 0.14).name(QColor::HexArgb)));
        const QString help = nextActionHelp();
        m_nextButton->setToolTip(help);
        m_nextButton->setAccessibleName(u"Threadboard 下一步："_s + title);
        m_nextButton->setAccessibleDescription(help);
    }

    m_difference->setVisible(s.hasOrderDifference);
    m_differenceText->setText(s.orderDifferenceText);
    m_differenceText->setToolTip(s.orderDifferenceText);
    m_difference->setAccessibleName(u"章节顺序差异："_s + s.orderDifferenceText);

    m_trust->setText(s.orderTrustText);
    styleText(m_trust, tone(s.orderTrustTint), -1, false);
    m_trust->setProperty("symbol", s.orderTrustSymbol);
    m_book->setFullText(s.bookPreviewLine);
    for (QLabel *label : {m_trust, static_cast<QLabel *>(m_book)})
        label->setToolTip(s.orderTrustHelp);
    // Names the whole book line, since the label may show it with its middle cut.
    m_trust->setAccessibleName(u"Threadboard 顺序可信度："_s + s.orderTrustText + u"。"_s + s.bookPreviewLine);
    m_trust->setAccessibleDescription(s.orderTrustHelp);
    // Comes last because it measures the chips and the next step control, whose texts have just
    // been set.
    arrange();
}

QWidget *ThreadboardStatusStrip::nextActionControl()
{
    takePending();
    return shownNextActionControl();
}

// Takes nothing pending, unlike nextActionControl(): arrange() calls it during a resize and from
// within present(), where it has to match the values on screen.
QWidget *ThreadboardStatusStrip::shownNextActionControl() const
{
    return m_status.nextAction == ThreadboardNextAction::stable ? static_cast<QWidget *>(m_stable) : m_nextButton;
}

// Empty when stable. Otherwise the sentence of the action is followed by the AI write state, which
// is read at the time of the call and not kept in m_status, so the tooltip holds the state as it
// was at the last present().
QString ThreadboardStatusStrip::nextActionHelp()
{
    takePending();
    if (m_status.nextAction == ThreadboardNextAction::stable)
        return {};
    const AIWriteStatePresentation state = aiWriteStatePresentation(m_model);
    return threadboardNextActionSentence(m_status.nextAction) + state.statusLine + u"。"_s + state.detailLine;
}

void ThreadboardStatusStrip::performNextAction()
{
    // A click acts on the newest status, even when the change behind it has not been painted yet.
    takePending();
    const ThreadboardNextAction action = m_status.nextAction;
    ShellTopic &shell = m_model.shell();
    switch (action) {
    case ThreadboardNextAction::stable:
        return;
    case ThreadboardNextAction::resolveProposalDiff:
        m_model.preferences().expandRightPanel();
        shell.showRightPanel(RightPanelMode::aiReview, QString());
        shell.statusText = u"已打开提案差异"_s;
        return;
    case ThreadboardNextAction::calibrateChapterOrder:
        calibrateByChapterNumber();
        return;
    case ThreadboardNextAction::fixExportBlockers: {
        // The overview is of no use behind a collapsed panel.
        m_model.preferences().expandRightPanel();
        const bool changed = shell.showRightPanel(RightPanelMode::overview, u"已打开项目总览"_s);
        // The delayed step captures the model and not the strip, so it does not touch the strip,
        // which may be gone by the time it runs.
        AppModel *model = &m_model;
        shell.scheduleAfterWorkspaceTransition(changed, std::chrono::milliseconds(80),
                                               [model] { model->intelligence().refreshOverviewPanelIfVisible(); });
        shell.statusText = u"已打开项目总览，检查导出阻塞"_s;
        return;
    }
    // An action without a case above becomes an AI request, and so does a newly added one until it
    // gets its own case.
    default:
        break;
    }
    const QString request = threadboardAIRequestTitle(action);
    const QString instruction = m_status.aiRequest(threadboardNextActionInstruction(action));
    // The panel opens first, so the writer sees the unsent text the question speaks of;
    // 取消 leaves composer, scope and instruction as they were. Nothing is sent.
    m_model.preferences().expandRightPanel();
    shell.showRightPanel(RightPanelMode::takeover, QString());
    prefillThreadboardRequest(m_model, request, instruction, AIChatScope::projectSettings,
                              u"已把一句话 Threadboard 请求放入 AI 输入框"_s);
}

// Both the repair button and the next step end here. No pending recompute is taken, because
// setInputs() has already stored the newest cards and the rewrite does not use the derived status.
void ThreadboardStatusStrip::calibrateByChapterNumber()
{
    // A copy: the question runs the event loop, and a reload meanwhile replaces the strip's cards.
    const QList<ContainerCard> cards = m_cards;
    rewriteBinderOrderAfterAsking(m_model, BinderOrderRewriteKind::calibrateByChapterNumber, std::nullopt, cards);
}

// For the values shown: a resize does not take what is pending (the
// recompute arranges the strip again when it presents).
void ThreadboardStatusStrip::arrange()
{
    const int available =
        contentsRect().width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    // Adds the title with its icon, the chips, the control and three gaps. With 600 available, 140
    // + 330 + 110 + 3 * 10 = 610 is too much and the chips go to the scroll area. The sum does not
    // depend on where the chips are now, so the two arrangements do not flip back and forth at one
    // width.
    const int needed = m_title->parentWidget()->sizeHint().width() + m_chips->sizeHint().width() +
                       shownNextActionControl()->sizeHint().width() + 3 * m_firstRow->spacing();
    // When the margins use up the whole width, as before a real size is set, the strip counts as
    // wide and the chips are not moved for nothing.
    const bool wide = available <= 0 || needed <= available;
    const bool inScroll = m_chipScroll->widget() == m_chips;
    if (wide && inScroll) {
        // takeWidget() gives up ownership of the row; inserting it in the layout makes the strip
        // its parent again. A change of parent hides a widget, hence the show() after each move.
        m_chipScroll->takeWidget();
        m_firstRow->insertWidget(1, m_chips);
        m_chips->show();
    } else if (!wide && !inScroll) {
        m_firstRow->removeWidget(m_chips);
        m_chipScroll->setWidget(m_chips);
        m_chips->show();
    }
    // The scroll area does not resize its widget, so the row is given its full size here, and the
    // area's height follows it so that no chip is cut at the bottom.
    m_chips->adjustSize();
    m_chipScroll->setFixedHeight(m_chips->sizeHint().height());
    m_chipScroll->setVisible(!wide);
    m_wide = wide;
}

// Only the width decides the arrangement, so a change of height alone leaves the chips where they
// are.
void ThreadboardStatusStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Both colours are asked for at each paint, so a changed token shows with the next repaint.
void ThreadboardStatusStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
    painter.setBrush(NORVELLEDesignTokens::sectionBackground());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
