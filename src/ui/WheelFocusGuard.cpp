/*
 * Keeps a wheel turn over an unfocused combo box or spin box from changing its value, through one
 * event filter on the whole application. Polish events lower the focus policy before the control
 * is first shown, and wheel events are then judged as they arrive.
 */
#include "ui/WheelFocusGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace {

bool isGuarded(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

bool insideScrollArea(const QWidget *widget)
{
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(parent))
            return true;
        // Tested after the cast, so a scroll area that is itself a window still counts.
        if (parent->isWindow())
            break;
    }
    return false;
}

} // namespace

void WheelFocusGuard::install()
{
    static WheelFocusGuard *guard = nullptr;
    // Repeated calls add no second filter; a call before the application exists does nothing and
    // may be repeated later.
    if (guard || !qApp)
        return;
    guard = new WheelFocusGuard(qApp);
    qApp->installEventFilter(guard);
}

bool WheelFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // A wheel over the control would otherwise give it the focus first.
        if (isGuarded(watched)) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::Wheel:
        if (isGuarded(watched)) {
            auto *widget = static_cast<QWidget *>(watched);
            // A focused control, or one outside any scroll area, keeps the wheel for itself.
            if (!widget->hasFocus() && insideScrollArea(widget)) {
                // Ignored, the wheel goes on to the parents: the panel scrolls.
                event->ignore();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
