/*
 * Shows a write state as a tinted card whose colours, texts, tooltip and accessibility strings are
 * all set in setPresentation(). The constructor only lays out the labels and then passes an empty
 * presentation through the same path, so the card is styled from the start.
 */
#include "ai/review/views/AIWriteStateStrip.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ai/review/views/ReviewViewParts.h"
#include "editor/views/ElidedLabel.h"

AIWriteStateStrip::AIWriteStateStrip(QWidget *parent)
    : SurfaceFrame(parent)
{
    setObjectName(QStringLiteral("writeStateStrip"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(5);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_label = new SymbolTextLine(0, true, -1, this);
    m_label->setObjectName(QStringLiteral("writeStateLabel"));
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    // At the panel's width a status such as "Memory Delta 等待接受或拒绝" and
    // a detail naming a long path wrap within the card instead of being cut.
    m_status = ReviewParts::limitedLabel(2, ToneColor::secondary, -1, this, QStringLiteral("writeStateStatus"));
    // limitedLabel() takes no weight, so the semibold is added on top of the font it has already
    // set.
    QFont font = m_status->font();
    font.setWeight(QFont::DemiBold);
    m_status->setFont(font);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_status, 1);
    layout->addLayout(row);
    m_detail = ReviewParts::limitedLabel(6, ToneColor::secondary, -1, this, QStringLiteral("writeStateDetail"));
    layout->addWidget(m_detail);
    setPresentation({});
}

void AIWriteStateStrip::setPresentation(const AIWriteStatePresentation &presentation)
{
    // An equal presentation is skipped to spare the restyling. m_shown lets the constructor's
    // first call through, which could otherwise match the still empty member.
    if (m_shown && presentation == m_presentation)
        return;
    m_shown = true;
    // Must be stored before tint() is called, because tint() reads m_presentation and not the
    // argument.
    m_presentation = presentation;
    const QColor tone = toneColor(tint());
    setSurface(withOpacity(tone, 0.045), 8, withOpacity(tone, 0.15), 1, 8);
    m_label->setContent(presentation.systemImage, presentation.label, tint());
    m_status->setFullText(presentation.statusLine);
    m_detail->setFullText(presentation.detailLine);
    // Both labels can be elided, so the tooltip carries their full text.
    setToolTip(presentation.statusLine + u'。' + presentation.detailLine);
    setAccessibleName(presentation.label + u'：' + presentation.statusLine);
    setAccessibleDescription(presentation.detailLine);
    update();
}
