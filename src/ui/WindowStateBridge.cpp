#include "ui/WindowStateBridge.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "editor/EditorTopic.h"

namespace {

// The screens' usable areas, the primary screen first.
QList<QRectF> screenVisibleFrames()
{
    QList<QRectF> frames;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        frames.append(QRectF(primary->availableGeometry()));
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            frames.append(QRectF(screen->availableGeometry()));
    }
    return frames;
}

} // namespace

WindowStateBridge::WindowStateBridge(AppModel &model, QWidget *window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    window->installEventFilter(this);
}

WindowStateBridge::~WindowStateBridge()
{
    m_pendingPersist.cancel();
}

bool WindowStateBridge::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        if (!m_attached)
            attach();
        break;
    case QEvent::Move:
        if (m_attached)
            schedulePersist(kSettleDelay);
        break;
    case QEvent::Resize:
        if (m_attached) {
            // Resizes that showing and restoring the window cause are no live resize.
            m_resizedInBurst = m_resizedInBurst || !m_awaitingFirstRecord;
            schedulePersist(kSettleDelay);
        }
        break;
    case QEvent::Close:
        persistNow();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowStateBridge::attach()
{
    m_attached = true;
    m_awaitingFirstRecord = true;
    const auto frame = m_model.editor().restoreWindowFrameIfNeeded(screenVisibleFrames());
    m_restoredFrame = frame.has_value();
    if (frame)
        m_window->setGeometry(*frame);
    // Whatever frame is in use now, restored or default, is recorded shortly after.
    schedulePersist(kFirstRecordDelay);
}

void WindowStateBridge::schedulePersist(std::chrono::milliseconds delay)
{
    restartDelayedTask(m_pendingPersist, this, delay, [this] { settled(); });
}

void WindowStateBridge::settled()
{
    if (m_awaitingFirstRecord && m_restoredFrame && m_window)
        fitIntoScreen();
    m_awaitingFirstRecord = false;
    if (m_resizedInBurst) {
        m_resizedInBurst = false;
        m_model.editor().flushPendingWritingState();
    }
    persistNow();
}

void WindowStateBridge::fitIntoScreen()
{
    // The window manager's title bar and borders are known only once it has
    // framed the window: a restored content frame as tall as the screen then
    // pushes the status bar below its edge.
    if (m_window->isMaximized() || m_window->isFullScreen())
        return;
    const QRect outer = m_window->frameGeometry();
    const QRect inner = m_window->geometry();
    const QMarginsF decoration(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                               outer.bottom() - inner.bottom());
    if (decoration.isNull())
        return;
    if (const auto fitted = EditorTopic::fittedWindowFrame(QRectF(inner), decoration, screenVisibleFrames()))
        m_window->setGeometry(*fitted);
}

void WindowStateBridge::persistNow()
{
    if (m_window)
        m_model.editor().recordWindowFrame(QRectF(m_window->geometry()));
}
