#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QHash>
#include <QLabel>

class QTextLayout;

// A plain-text label (word-wrapped unless told otherwise) that keeps the heights it measured for its
// last few widths: one layout pass asks a label several times, and each
// answer of a plain QLabel shapes the whole text again. The heights are
// forgotten when the text, its format, the margin, the indent, the font or
// the style change. What it measured is also kept for the whole program, by
// everything the measure depends on (text, format, font, margins, indent,
// alignment), so a view built again (the settings pages, the command
// center) does not shape the same texts again to lay them out. Resized to
// widths it has not had, a label whose text fits on its own lines there
// takes the height it has at any such width (found once for the text). A
// plain text is also drawn from the lines it was last laid out in, while
// its text and font stay the same and its size breaks and cuts the lines
// where they were, instead of being shaped again on every paint (those
// lines are kept for the whole program too, by text, font, size and
// alignment, as a rebuilt view draws the same texts again); what it draws
// is what QLabel draws.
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
    ~WrappedLabel() override;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Whether QLabel would draw the text as a plain string in one colour
    // (no text control, frame, indent, mnemonic, decoration or style sheet).
    bool drawsPlainText() const;
    struct Painted;
    static std::shared_ptr<const Painted> layOut(const QString &text, const QFont &font, QSize size, int flags);
    static QHash<QString, std::shared_ptr<const Painted>> &keptLines();
    // Everything but the width that a measure of this label depends on.
    QString measureKey() const;
    // The height at `width` when the text is as wide there as on its own
    // lines alone (none broken but at its line breaks), from what was
    // measured for the text; nothing when that is not known.
    std::optional<int> unbrokenHeight(int width) const;
    // QLabel's own size hint and minimum size hint, as kept for the program.
    std::pair<QSize, QSize> standardHints() const;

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
    mutable QString m_fontKey;
    mutable Measure m_measures[kept];
    mutable int m_next = 0;
    std::shared_ptr<const Painted> m_painted;
};
