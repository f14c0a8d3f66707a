#pragma once

#include <functional>

#include <QWidget>

#include "ai/review/ReviewPanelPresentation.h"

class AIWriteStateStrip;
class NORVELLEAdaptiveButtonGroup;
class AppModel;
class ElidedLabel;
class PublishedBase;
class QLabel;
class QPushButton;
class QScrollArea;
class SymbolTextLine;

// The sheet a new proposal opens over the window: what kind of proposal
// waits and where, what accepting it writes, a preview of the chosen
// candidate, and accept / view the diff / later / reject. It writes nothing
// itself; `dismiss` closes the presenting dialog.
class AIReviewQuickSheet final : public QWidget
{
    Q_OBJECT

public:
    AIReviewQuickSheet(AppModel &model, std::function<void()> dismiss, QWidget *parent = nullptr);

    // "稍后处理": closes the sheet; a proposal still pending keeps waiting in
    // the panel, and the two status lines say so.
    void deferReview();
    void refresh();

    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *diffButton() const { return m_diff; }
    QPushButton *laterButton() const { return m_later; }
    QPushButton *rejectButton() const { return m_reject; }
    QScrollArea *previewArea() const { return m_previewArea; }
    AIWriteStateStrip *writeStateStrip() const { return m_strip; }

    static constexpr int kPreviewLimit = 1400;

private:
    void onReviewChanged(const PublishedBase *property);

    AppModel &m_model;
    std::function<void()> m_dismiss;
    SymbolTextLine *m_title = nullptr;
    QLabel *m_note = nullptr;
    AIWriteStateStrip *m_strip = nullptr;
    SymbolTextLine *m_boundary = nullptr;
    QScrollArea *m_previewArea = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_candidate = nullptr;
    SymbolTextLine *m_deAI = nullptr;
    SymbolTextLine *m_gateTitle = nullptr;
    ElidedLabel *m_gateSummary = nullptr;
    ElidedLabel *m_status = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_diff = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_reject = nullptr;
};
