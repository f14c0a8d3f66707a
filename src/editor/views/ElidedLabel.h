#pragma once

#include <QLabel>

// A label of at most N lines (one by default) that shortens its text when
// space runs out: a single line in the middle or at the end as asked, the
// last of several lines at the end. The full text stays in the tool tip.
class ElidedLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    // Whether the full text is copied into the tool tip (on by default).
    void setMirrorsToolTip(bool mirrors) { m_mirrorsToolTip = mirrors; }
    // Lines the text may take; more than one wraps at the width.
    void setLineLimit(int lines);
    int lineLimit() const { return m_lines; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_full;
    Qt::TextElideMode m_mode;
    bool m_mirrorsToolTip = true;
    int m_lines = 1;
};
