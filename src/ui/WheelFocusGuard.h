#pragma once

#include <QObject>

// Combo boxes and spin boxes inside a scrolled panel take the mouse wheel
// only while they have the keyboard focus; otherwise the wheel scrolls the
// panel, so scrolling past a control never changes its value. The wheel no
// longer gives them the focus (a click or Tab does). One filter for the
// whole application.
class WheelFocusGuard final : public QObject
{
    Q_OBJECT

public:
    // Installs the guard on the running application (once; later calls do nothing).
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
