/*
 * Builds a bar that shows a pending delta proposal and passes the user's decision on to the
 * Storygraph topic. The constructor creates the widgets once, including a fixed set of chips, and
 * refresh() then fills, shows or hides them. refresh() runs at the end of construction and again
 * when the topic reports a change of its delta proposal, so the button handlers change nothing in
 * the view themselves. The text getters read the widgets back instead of the proposal, and so
 * report what the last refresh() put there.
 */
#include "storygraph/views/StorygraphDeltaReviewStrip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ai/review/views/ReviewViewParts.h"
#include "app/AppModel.h"
#include "editor/views/ElidedLabel.h"
#include "storygraph/StorygraphTopic.h"
#include "ui/DesignComponents.h"

namespace {

constexpr int kChipLimit = 4;

} // namespace

StorygraphDeltaReviewStrip::StorygraphDeltaReviewStrip(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("storygraphDeltaReview"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *panel = new SurfaceFrame(this);
    panel->setSurface(NORVELLEDesignTokens::sectionBackground(), 0, QColor(Qt::transparent), 0, std::nullopt);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    auto *badge = new NORVELLEGlassIconTile(QStringLiteral("arrow.triangle.branch"), 30, toneColor(ToneColor::accent),
                                            false, 0.6, panel);
    row->addWidget(badge, 0, Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(toneLabel(QStringLiteral("Storygraph Delta 待审"), ToneColor::primary, 1, true, panel,
                              QStringLiteral("storygraphDeltaTitle")));
    m_summary = ReviewParts::limitedLabel(2, ToneColor::secondary, 0, panel, QStringLiteral("storygraphDeltaSummary"));
    text->addWidget(m_summary);
    m_chipRow = new QHBoxLayout;
    m_chipRow->setSpacing(6);
    const QColor chipFill = withOpacity(toneColor(ToneColor::secondary), 0.10);
    // refresh() indexes m_chips from 0 up to kChipLimit without a size check, so this loop has to
    // create that many chips before the first refresh().
    for (int i = 0; i < kChipLimit; ++i) {
        auto *chip = new CapsuleLabel(QString(), chipFill, panel);
        chip->setObjectName(QStringLiteral("storygraphDeltaChip"));
        chip->setContentsMargins(7, 3, 7, 3);
        styleText(chip, ToneColor::secondary, -1);
        m_chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    m_more = toneLabel(QString(), ToneColor::secondary, -1, false, panel, QStringLiteral("storygraphDeltaMore"));
    m_chipRow->addWidget(m_more);
    // The stretch takes the spare width, so the chips and the "+N" label stay packed at the left.
    m_chipRow->addStretch(1);
    text->addLayout(m_chipRow);
    row->addLayout(text, 1);

    m_reject = ReviewParts::commandButton(QStringLiteral("拒绝"), QStringLiteral("xmark"), false, panel,
                                          QStringLiteral("storygraphDeltaReject"));
    m_accept = ReviewParts::commandButton(QStringLiteral("接受"), QStringLiteral("checkmark"), true, panel,
                                          QStringLiteral("storygraphDeltaAccept"));
    row->addWidget(m_reject, 0, Qt::AlignTop);
    row->addWidget(m_accept, 0, Qt::AlignTop);
    outer->addWidget(panel);

    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("storygraphDeltaDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(NORVELLEDesignTokens::hairline().name(QColor::HexArgb)));
    outer->addWidget(divider);

    // The handlers below hold this reference into the model, so the model has to live as long as
    // the strip can be clicked.
    StorygraphTopic &storygraph = m_model.storygraph();
    connect(m_reject, &QPushButton::clicked, this, [&storygraph] { storygraph.rejectStorygraphDelta(); });
    connect(m_accept, &QPushButton::clicked, this, [&storygraph] { storygraph.acceptStorygraphDelta(); });
    // The signal carries the address of the published value that changed. Comparing it with the
    // delta proposal skips refreshes for the topic's other values.
    connect(&storygraph, &Topic::changed, this, [this, &storygraph](const PublishedBase *p) {
        if (p == &storygraph.storygraphDeltaProposal)
            refresh();
    });
    // The signal reports later changes only; a proposal already pending at construction is picked
    // up here.
    refresh();
}

void StorygraphDeltaReviewStrip::refresh()
{
    StorygraphTopic &storygraph = m_model.storygraph();
    const bool pending = storygraph.hasPendingStorygraphReview();
    setVisible(pending);
    // With nothing pending the labels are left as they were, so the hidden strip still holds the
    // texts of the last proposal shown.
    if (!pending)
        return;
    const StorygraphDeltaProposalStore &proposal = storygraph.storygraphDeltaProposal();
    m_summary->setFullText(proposal.summary);
    const qsizetype count = proposal.operations.size();
    // With 6 operations the four chips show kinds 0 to 3 and the label reads "+2"; with 3, the
    // fourth chip is hidden and the label is hidden and emptied. The i < count test also keeps the
    // index inside the operations list.
    for (qsizetype i = 0; i < kChipLimit; ++i) {
        QLabel *chip = m_chips[i];
        chip->setVisible(i < count);
        if (i < count)
            chip->setText(rawValue(proposal.operations[i].kind));
    }
    m_more->setVisible(count > kChipLimit);
    m_more->setText(count > kChipLimit ? QStringLiteral("+") + QString::number(count - kChipLimit) : QString());
}

QStringList StorygraphDeltaReviewStrip::chipTexts() const
{
    QStringList texts;
    for (const QLabel *chip : m_chips) {
        // isHidden() asks for the chip's own flag. isVisible() would be false for every chip while
        // the strip or a parent is not on screen, and the list would come back empty.
        if (!chip->isHidden())
            texts.append(chip->text());
    }
    return texts;
}

QString StorygraphDeltaReviewStrip::moreText() const
{
    return m_more->isHidden() ? QString() : m_more->text();
}

QString StorygraphDeltaReviewStrip::summaryText() const
{
    return m_summary->fullText();
}
