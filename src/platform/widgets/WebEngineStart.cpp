#include "platform/widgets/WebEngineStart.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

#include "app/LaunchHold.h"

namespace {

constexpr int kLongestHoldMs = 3000;

// Waits for the held window's first paint, then ends the launch's hold in
// the next turn of the event loop (after the frame reached the screen).
class Gate final : public QObject
{
public:
    void releaseAfter(QWidget *window)
    {
        if (!LaunchHold::isHeld() || m_window)
            return;
        m_window = window;
        window->installEventFilter(this);
        QTimer::singleShot(kLongestHoldMs, this, [this] { release(); });
    }

    void release()
    {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = nullptr;
        LaunchHold::release();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == m_window.data()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { release(); });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

Gate &gate()
{
    static Gate instance;
    return instance;
}

} // namespace

namespace WebEngineStart {

void hold()
{
    LaunchHold::hold();
}

void releaseAfterFirstFrame(QWidget *window)
{
    gate().releaseAfter(window);
}

bool isReady()
{
    return !LaunchHold::isHeld();
}

void whenReady(QObject *context, std::function<void()> action)
{
    LaunchHold::whenReleased(context, std::move(action));
}

} // namespace WebEngineStart
