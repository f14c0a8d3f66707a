#pragma once

#include <QLabel>

// A word-wrapped plain-text label that keeps the heights it measured for its
// last few widths: one layout pass asks a label several times, and each
// answer of a plain QLabel shapes the whole text again. The heights are
// forgotten when the text, its format, the margin, the indent, the font or
// the style change.
class WrappedLabel final : public QLabel
{
    Q_OBJECT

public:
    enum class Hints {
        // QLabel's own size hints.
        standard,
        // Hints one line high and as narrow as the widest character, so the
        // height comes from heightForWidth alone once the width is known (a
        // plain wrapped label's hints wrap the text at three guessed widths).
        fromWidth,
    };

    explicit WrappedLabel(QWidget *parent = nullptr, Hints hints = Hints::standard);
    WrappedLabel(const QString &text, QWidget *parent, Hints hints = Hints::standard);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Measure {
        int width = -1;
        int height = 0;
    };
    static constexpr int kept = 4;
    Hints m_hints;
    mutable QString m_measuredText;
    mutable Qt::TextFormat m_measuredFormat = Qt::PlainText;
    mutable int m_measuredMargin = 0;
    mutable int m_measuredIndent = 0;
    mutable bool m_measured = false;
    mutable Measure m_measures[kept];
    mutable int m_next = 0;
};
