/*
 * Builds a column of empty widgets once, then fills them from the review topic in refresh(). The
 * topic holds the state: button handlers change it or call into it, and its changed signal comes
 * back through onReviewChanged(), which picks a full refresh, a small update or nothing.
 * Visibility matters, because changes that arrive while the sheet is hidden are skipped until the
 * topic's showingAIReviewQuickSheet flag turns true. Closing goes through the m_dismiss callback,
 * so the sheet needs no knowledge of the dialog around it.
 */
#include "ai/review/views/AIReviewQuickSheet.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/review/views/AIWriteStateStrip.h"
#include "ai/review/views/ReviewViewParts.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/views/ElidedLabel.h"
#include "settings/WorkspaceModes.h"
#include "storygraph/StorygraphTopic.h"

using ReviewParts::commandButton;
using ReviewParts::plainLabel;

// The preview's scroll view: at least 220, ideally 320, at most 420 high.
class PreviewScrollArea final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // A fixed height hint keeps the sheet's preferred size independent of how long the preview is;
    // the limits of 220 and 420 are set on the instance in the constructor below.
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), 320}; }
};

// Both arguments are kept for the widget's whole life: the model by reference, so it must outlive
// the sheet, and dismiss as a copy that the handlers call without testing it, so it must hold a
// callable.
AIReviewQuickSheet::AIReviewQuickSheet(AppModel &model, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("aiReviewQuickSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    m_title = new SymbolTextLine(2, true, 0, this);
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    layout->addWidget(m_title);
    m_note = plainLabel(QString(), ToneColor::secondary, 0, false, this, QStringLiteral("sheetNote"), true);
    layout->addWidget(m_note);
    m_strip = new AIWriteStateStrip(this);
    layout->addWidget(m_strip);
    m_boundary = new SymbolTextLine(-1, false, 0, this);
    m_boundary->setObjectName(QStringLiteral("sheetBoundary"));
    layout->addWidget(m_boundary);

    auto *surface = new SurfaceFrame(this);
    surface->setSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::fieldRadius,
                        NORVELLEDesignTokens::hairline(), 1, 0);
    auto *surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(1, 1, 1, 1);
    m_previewArea = new PreviewScrollArea(surface);
    m_previewArea->setObjectName(QStringLiteral("sheetPreviewArea"));
    // A resizable content widget follows the viewport's width, which is what makes the
    // word-wrapped label break its lines there and grow downwards.
    m_previewArea->setWidgetResizable(true);
    m_previewArea->setFrameShape(QFrame::NoFrame);
    // A scroll bar that is always present keeps the viewport width constant, so the text does not
    // wrap again when a longer candidate is chosen.
    m_previewArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_previewArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_previewArea->setMinimumHeight(220);
    m_previewArea->setMaximumHeight(420);
    // Leaves the viewport unpainted so the paper colour of the surrounding frame shows through.
    m_previewArea->viewport()->setAutoFillBackground(false);
    m_preview = new QLabel(m_previewArea);
    m_preview->setObjectName(QStringLiteral("sheetPreview"));
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setWordWrap(true);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setMargin(10);
    m_previewArea->setWidget(m_preview);
    surfaceLayout->addWidget(m_previewArea);
    // The only stretch factor in the column: spare height goes to the preview rather than to the
    // text lines or buttons.
    layout->addWidget(surface, 1);

    m_candidate = plainLabel(QString(), ToneColor::secondary, -1, false, this, QStringLiteral("sheetCandidate"));
    layout->addWidget(m_candidate);
    // A line count of 3 makes this an elided line, while the 0 given to the title and gate heading
    // means wrapping without a limit.
    m_deAI = new SymbolTextLine(0, false, 3, this);
    m_deAI->setObjectName(QStringLiteral("sheetDeAI"));
    layout->addWidget(m_deAI);
    m_gateTitle = new SymbolTextLine(0, false, 0, this);
    m_gateTitle->setObjectName(QStringLiteral("sheetGate"));
    layout->addWidget(m_gateTitle);
    m_gateSummary = ReviewParts::limitedLabel(3, ToneColor::secondary, -1, this, QStringLiteral("sheetGateSummary"));
    layout->addWidget(m_gateSummary);
    m_status = ReviewParts::limitedLabel(2, ToneColor::secondary, 0, this, QStringLiteral("sheetStatus"));
    layout->addWidget(m_status);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, this);
    buttons->setObjectName(QStringLiteral("sheetButtons"));
    // Accept and reject start without text because their wording depends on the kind of proposal;
    // refresh() sets title and tooltip together.
    m_accept = commandButton(QString(), QString(), true, buttons, QStringLiteral("sheetAccept"));
    m_diff = commandButton(QStringLiteral("查看差异"), QString(), false, buttons, QStringLiteral("sheetDiff"));
    m_later = commandButton(QStringLiteral("稍后处理"), QString(), false, buttons, QStringLiteral("sheetLater"));
    m_later->setFlat(true);
    buttons->addButton(m_accept);
    buttons->addButton(m_diff);
    buttons->addButton(m_later);
    layout->addWidget(buttons);
    m_reject = commandButton(QString(), QString(), false, this, QStringLiteral("sheetReject"));
    m_reject->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_reject);

    // The local name is itself a reference, so the lambdas below refer to the topic object and
    // stay valid after the constructor returns.
    AIReviewTopic &review = model.aiReview();
    // Acceptance can be refused. Only on success is the flag cleared and the sheet dismissed, in
    // that order.
    connect(m_accept, &QPushButton::clicked, this, [this, &review] {
        if (!review.acceptAIReview())
            return; // the refusal is in the status line; the sheet stays
        review.showingAIReviewQuickSheet = false;
        m_dismiss();
    });
    // Opens the review panel before the sheet goes away; the proposal itself is neither accepted
    // nor rejected here.
    connect(m_diff, &QPushButton::clicked, this, [this, &review] {
        m_model.shell().showRightPanel(RightPanelMode::aiReview, QString());
        review.showingAIReviewQuickSheet = false;
        m_dismiss();
    });
    connect(m_later, &QPushButton::clicked, this, &AIReviewQuickSheet::deferReview);
    connect(m_reject, &QPushButton::clicked, this, [this, &review] {
        review.rejectAIReview();
        m_dismiss();
    });
    connect(&review, &Topic::changed, this, &AIReviewQuickSheet::onReviewChanged);
    // The first fill has to be explicit, since onReviewChanged() reacts only to later changes.
    refresh();
}

// The flag is cleared whether or not a proposal still waits, and m_dismiss() comes last, so the
// status lines are already written when the dialog closes.
void AIReviewQuickSheet::deferReview()
{
    AIReviewTopic &review = m_model.aiReview();
    review.showingAIReviewQuickSheet = false;
    // If the proposal was settled in the meantime, both status lines keep their present text
    // instead of announcing a wait that no longer exists.
    if (review.aiReview().isPending()) {
        const AIReviewDeferMessages messages = aiReviewDeferMessages(aiReviewSheetKind(review.aiReview()));
        review.aiReviewStatus = messages.reviewStatus;
        m_model.shell().statusText = messages.statusText;
    }
    m_dismiss();
}

// The signal carries the address of the property that changed, so the comparisons are by identity,
// not by value. A change of write state touches only the strip and the status line, while a new
// review, status or last applied review rebuilds the whole content. The last branch has no
// visibility test: the flag turning true refreshes a sheet that is still hidden, and the flag
// turning false does nothing.
void AIReviewQuickSheet::onReviewChanged(const PublishedBase *property)
{
    const AIReviewTopic &review = m_model.aiReview();
    // Only while shown: a hidden sheet is brought up to date when it opens.
    if (isVisible() && property == &review.aiWriteState) {
        m_strip->setPresentation(review.aiWriteState());
        m_status->setFullText(review.aiWriteState().reviewLine);
    } else if (isVisible() && (property == &review.aiReview || property == &review.aiReviewStatus ||
                               property == &review.lastAppliedAIReview)) {
        refresh();
    } else if (property == &review.showingAIReviewQuickSheet && review.showingAIReviewQuickSheet())
        refresh();
}

// Can be called at any time and repeatedly: it reads the topic afresh and overwrites the widgets.
// Optional parts are hidden when their data is absent, and their old text stays in the hidden
// widget until the next value replaces it.
void AIReviewQuickSheet::refresh()
{
    const AIReviewTopic &topic = m_model.aiReview();
    const AIGenerationReviewStore &review = topic.aiReview();
    const AIReviewPanelPresentation p = aiReviewPanelPresentation(review, topic.aiReviewStatus(), false);
    m_title->setContent(QStringLiteral("sparkles.rectangle.stack"), p.sheetTitle, ToneColor::primary);
    m_note->setText(p.sheetNote);
    m_strip->setPresentation(topic.aiWriteState());
    m_boundary->setContent(QStringLiteral("lock.shield"), p.writeBoundary, ToneColor::secondary);
    m_preview->setText(topic.selectedAIReviewVariantPreview(kPreviewLimit));

    // Null when no variant is selected; the same pointer then hides the candidate line and
    // disables accept further down.
    const AIGeneratedVariant *chosen = review.selectedVariant();
    m_candidate->setVisible(chosen);
    if (chosen)
        m_candidate->setText(QStringLiteral("当前提案：") + variantPickerEntry(*chosen));

    m_deAI->setVisible(review.deAIQualityReport.has_value());
    if (const auto &report = review.deAIQualityReport) {
        // Only a negative delta counts as worse: -3 gives the orange triangle, while 0 or 3 gives
        // the seal in the secondary tone.
        const bool worse = report->delta < 0;
        m_deAI->setContent(worse ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.seal.fill"),
                           report->summary, worse ? ToneColor::orange : ToneColor::secondary);
    }
    m_gateTitle->setVisible(review.chapterGateReport.has_value());
    m_gateSummary->setVisible(review.chapterGateReport.has_value());
    // Binds the optional itself and tests whether it holds a value, so the gate is dereferenced
    // only when a report exists.
    if (const auto &gate = review.chapterGateReport) {
        const AIReviewGateHeading heading = aiReviewGateHeading(*gate, true);
        m_gateTitle->setContent(heading.symbol, heading.title, gate->passed ? ToneColor::accent : ToneColor::orange);
        m_gateSummary->setFullText(gate->summary);
    }
    // This line comes from the write state, the same source onReviewChanged() uses for its small
    // update; aiReviewStatus reaches the sheet through the panel presentation instead.
    m_status->setFullText(topic.aiWriteState().reviewLine);

    // Accept stays enabled for a candidate its gate blocks: the write guard
    // refuses it and says why, and the sheet stays open.
    m_accept->setText(p.sheetAcceptTitle);
    m_accept->setToolTip(p.sheetAcceptHelp);
    m_accept->setEnabled(chosen);
    m_reject->setText(p.sheetRejectTitle);
    m_reject->setToolTip(p.sheetRejectHelp);
}
