#pragma once

// A plain-text label of at most a given number of lines: the text wraps at
// the width it gets, keeps its own line breaks, and the last line allowed is
// cut at its tail with "…" when more text follows. Its height is always the
// height of the lines it shows.

#include <QLabel>
#include <QStringList>

class AssistantLineLimitedLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit AssistantLineLimitedLabel(int maximumLines, QWidget *parent = nullptr);
    void setMaximumLines(int lines);
    int maximumLines() const { return m_maximumLines; }
    // A one-line label may shrink its font down to `scale` (0.86: 86 %) before it cuts the text.
    void setMinimumScale(qreal scale);
    // The font the text is drawn in at `width`.
    QFont fittedFont(int width) const;
    // The lines drawn at the current width.
    QStringList shownLines() const { return linesAt(contentsRect().width()); }
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList layOut(int width) const;

    int m_maximumLines = 1;
    qreal m_minimumScale = 1;
    // The lines of the last width asked, for the text, font and limit they were laid out with.
    mutable QString m_laidOutKey;
    mutable QStringList m_laidOutLines;
};
