#pragma once

#include <QList>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class StorygraphWorkspaceView;
struct StorygraphWorkspaceFrame;

// The search-and-focus bar of the Storygraph workspace: the field (bound to
// the screen's search text; Enter focuses the first hit), "清除聚焦" while
// there is a focus, and while the trimmed text is not empty the hit count
// and a chip for each of the first eight hits.
class StorygraphFocusBar final : public QWidget
{
    Q_OBJECT

public:
    explicit StorygraphFocusBar(StorygraphWorkspaceView &shell, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }
    QWidget *hitsRow() const { return m_hitsRow; }
    QLabel *hitCountLabel() const { return m_count; }
    QList<QToolButton *> hitChips() const { return m_chips; }

    // The screen's query or selection changed (the clear button, the hits row).
    void followFocus();
    // A finished frame: the count and the chips.
    void showFrame(const StorygraphWorkspaceFrame &frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrangeHits();
    // "清除聚焦" keeps its label while it fits beside a field that shows its
    // whole placeholder; else the symbol alone.
    void fitClearLabel();

    StorygraphWorkspaceView &m_shell;
    QBoxLayout *m_searchRow = nullptr;
    QWidget *m_fieldFrame = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    QWidget *m_hitsRow = nullptr;
    QBoxLayout *m_hitsLayout = nullptr;
    QLabel *m_count = nullptr;
    QScrollArea *m_chipScroll = nullptr;
    QWidget *m_chipHolder = nullptr;
    QList<QToolButton *> m_chips;
};
