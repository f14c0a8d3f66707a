#pragma once

#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QTimer>

class QTextBlock;
class QTextList;

// The rich-text view's document layout: one column of paragraphs at the
// page width, each with its alignment, margins, first-line indent, line
// height and character formats, pictures drawn by the registered handlers.
//
// Each paragraph keeps its height until its text, its format or the page
// width changes, and its top is the running sum of the heights before it, so
// an edit lays out only the paragraphs it touched and the paragraphs after it
// are not visited; the paint and the hit test look only at the paragraphs on
// screen. A new document (or a new width) is laid out from the top in steps
// between events, and at once as far down as a paint, a hit test or a
// paragraph's place asks; the paragraphs not reached yet count with an
// estimated height, corrected as they are laid out.
class RichTextViewLayout final : public QAbstractTextDocumentLayout
{
    Q_OBJECT

public:
    explicit RichTextViewLayout(QTextDocument *document);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    // Lays out at once what the steps have not reached yet.
    void finishLayout();
    // Whether every paragraph has its laid-out height.
    bool isLayoutFinished() const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Lays out the paragraph and returns its height (margins included).
    qreal layoutBlock(const QTextBlock &block) const;
    // The bullet or number of a list item, before its first line.
    void drawListMarker(QPainter *painter, const QPointF &offset, const QTextBlock &block, const QTextList &list) const;
    // A paragraph's height guessed from its length, before it is laid out.
    struct Estimate {
        qreal advance = 1;    // of one character
        qreal lineHeight = 0; // of one line at the default font
        qreal width = 0;      // of the text column
        qreal scaling = 1;
    };
    Estimate estimate() const;
    qreal estimatedHeight(const QTextBlock &block, const Estimate &estimate) const;
    // Lays out paragraph `index` (the block `block`) and records its height.
    void settle(int index, const QTextBlock &block) const;
    // The top of paragraph `index` (`index` == count: the end of the last one).
    qreal topOf(int index) const;
    // The paragraph at document height `y`, laying out the ones above it first.
    int blockIndexAt(qreal y) const;
    // Lays out the paragraphs from the top until one starts below `y`.
    void settleDownTo(qreal y) const;
    void settleThrough(int index) const;
    void skipSettled() const;
    void step();
    void scheduleSteps() const;
    // Reports a new document size now or, while painting or answering a
    // question of the view, from the event loop.
    void reportSize(bool now) const;
    qreal pageWidth() const;

    mutable std::vector<qreal> m_heights;
    // Per paragraph: whether its height is laid out, outdated or estimated.
    mutable std::vector<char> m_settled;
    // m_tops[i] is the top of paragraph i, valid for i <= m_topsValid.
    mutable std::vector<qreal> m_tops;
    mutable int m_topsValid = 0;
    // Every paragraph before this one is laid out.
    mutable int m_settledPrefix = 0;
    // Without a page width: the right end of the widest line laid out.
    mutable qreal m_widest = 0;
    mutable QSizeF m_reportedSize;
    mutable QTimer m_steps;
    mutable QTimer m_sizeReport;
};
