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
    int m_maximumLines = 1;
};
