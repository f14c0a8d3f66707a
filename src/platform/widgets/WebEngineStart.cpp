#include "platform/widgets/WebEngineStart.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

constexpr int kLongestHoldMs = 3000;

// Waits for the held window's first paint, then lets the waiting views go in
// the next turn of the event loop (after the frame reached the screen).
class Gate final : public QObject
{
public:
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> action;
    };

    bool ready = true;
    QList<Waiting> waiting;

    void releaseAfter(QWidget *window)
    {
        if (ready || m_window)
            return;
        m_window = window;
        window->installEventFilter(this);
        QTimer::singleShot(kLongestHoldMs, this, [this] { release(); });
    }

    void release()
    {
        if (ready)
            return;
        ready = true;
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = nullptr;
        const QList<Waiting> due = std::exchange(waiting, {});
        for (const Waiting &entry : due) {
            if (entry.context)
                entry.action();
        }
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
    gate().ready = false;
}

void releaseAfterFirstFrame(QWidget *window)
{
    gate().releaseAfter(window);
}

bool isReady()
{
    return gate().ready;
}

void whenReady(QObject *context, std::function<void()> action)
{
    Gate &g = gate();
    if (g.ready) {
        action();
        return;
    }
    g.waiting.append({context, std::move(action)});
}

} // namespace WebEngineStart
