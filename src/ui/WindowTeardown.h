#pragma once

#include <QVariant>
#include <QWidget>

// A window on its way out hides what it holds once more (QDialog's
// destructor hides it, QWidget's hides the children of a visible window),
// after its own part and maybe its neighbours are gone. A view that commits
// when it is hidden must not commit then: the objects its commit reaches may
// be freed already. Each window marks itself first thing in its destructor;
// such a view asks before committing.
namespace WindowTeardown {

inline constexpr char kProperty[] = "norvelleTearingDown";

inline void mark(QWidget &window)
{
    window.setProperty(kProperty, true);
}

// Whether `widget` or a widget holding it is being destroyed.
inline bool isUnderway(const QWidget *widget)
{
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget->property(kProperty).toBool())
            return true;
    }
    return false;
}

} // namespace WindowTeardown
