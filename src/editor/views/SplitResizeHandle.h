#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

// The divider on a border between two columns (or an upper and a lower area).
// It shows where the border can be dragged, shows a resize cursor while the
// pointer is over it and offers to reset the column's width (double click,
// context menu). The owner does the dragging (`NORVELLESplitHandleDrag`
// below, or its own): it sets `active` while its drag on this border runs and
// supplies the reset action.
class NORVELLESplitResizeHandle final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kThickness = 12;

    NORVELLESplitResizeHandle(bool horizontal, const QString &label, bool isResizable,
                              std::function<void()> resetAction = {}, QWidget *parent = nullptr);
    ~NORVELLESplitResizeHandle() override;
    Q_DISABLE_COPY_MOVE(NORVELLESplitResizeHandle)

    bool isHorizontal() const { return m_horizontal; }
    bool isResizable() const { return m_isResizable; }
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    bool isHovering() const { return m_isHovering; }
    bool isHighlighted() const { return m_isResizable && (m_isHovering || m_isActive); }
    // The label, plus how to reset when a resizable handle has a reset action.
    QString helpText() const;
    void setAccentColor(const QColor &color);

    // The colours of the three layers as drawn now.
    QColor washColor() const;
    QColor lineColor() const;
    qreal lineWidth() const { return isHighlighted() ? 2.0 : 1.0; }
    QColor dotColor() const;

    // Hover as the pointer reports it: a resizable handle pushes the resize
    // cursor on entering and pops it once on leaving.
    void setHovering(bool hovering);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QColor hairlineColor() const;

    const bool m_horizontal;
    const QString m_label;
    const bool m_isResizable;
    const std::function<void()> m_resetAction;
    QColor m_accent;
    bool m_isActive = false;
    bool m_isHovering = false;
};

// A left-button drag of a horizontal handle's border, heard on the handle's
// mouse events. The press takes the column's width from `startWidth`; each
// move and the release give `apply` that width plus the pointer's travel
// (for a column left of the border, dragging right widens it) or minus it (a
// column on the right). The handle is active while the drag runs; the bounds
// are the owner's, applied when it lays out. Owned by the handle.
class NORVELLESplitHandleDrag final : public QObject
{
    Q_OBJECT

public:
    enum class Column { left, right };

    NORVELLESplitHandleDrag(NORVELLESplitResizeHandle *handle, Column column, std::function<int()> startWidth,
                            std::function<void(int width)> apply);
    Q_DISABLE_COPY_MOVE(NORVELLESplitHandleDrag)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NORVELLESplitResizeHandle *const m_handle;
    const int m_sign;
    const std::function<int()> m_startWidth;
    const std::function<void(int)> m_apply;
    std::optional<int> m_dragStartWidth;
    int m_dragStartX = 0;
};
