#pragma once

#include "ai/review/WriteStatePresentation.h"
#include "ui/DesignComponents.h"

class ElidedLabel;
class SymbolTextLine;

// Where AI output stands with respect to the manuscript, as one compact
// card: the state's badge, its status and its explanation, both wrapping
// within the card (two and six lines at most). Orange while the state needs
// the writer, the accent colour otherwise.
class AIWriteStateStrip final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit AIWriteStateStrip(QWidget *parent = nullptr);
    void setPresentation(const AIWriteStatePresentation &presentation);
    const AIWriteStatePresentation &presentation() const { return m_presentation; }
    ToneColor tint() const { return m_presentation.needsAttention ? ToneColor::orange : ToneColor::accent; }

private:
    AIWriteStatePresentation m_presentation;
    bool m_shown = false;
    SymbolTextLine *m_label = nullptr;
    ElidedLabel *m_status = nullptr;
    ElidedLabel *m_detail = nullptr;
};
