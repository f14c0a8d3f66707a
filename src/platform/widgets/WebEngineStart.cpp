#include "platform/widgets/WebEngineStart.h"

#include <algorithm>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QByteArrayList>
#include <QDir>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include "app/LaunchHold.h"

namespace {

constexpr int kLongestHoldMs = 3000;
constexpr int kLongestWaitForIdleMs = 100;

// Waits for the held window's first paint, then ends the launch's hold once
// the event loop has nothing left to do (the frame reached the screen).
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
        disconnect(m_idle);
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
            // What the first frame left queued (input, timers) goes first:
            // the hold ends when the main thread would wait for events, or
            // shortly after the frame in a loop that never waits.
            if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
                m_idle = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                    disconnect(m_idle);
                    QTimer::singleShot(0, this, [this] { release(); });
                });
            }
            QTimer::singleShot(kLongestWaitForIdleMs, this, [this] { release(); });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QMetaObject::Connection m_idle;
};

Gate &gate()
{
    static Gate instance;
    return instance;
}

} // namespace

namespace WebEngineStart {

QByteArray chromiumFlags(const QByteArray &flags, bool sandboxOff)
{
    const QList<QByteArray> words = flags.simplified().split(' ');
    if (!sandboxOff || words.contains("--no-zygote"))
        return flags;
    return flags.trimmed().isEmpty() ? QByteArray("--no-zygote") : flags.trimmed() + " --no-zygote";
}

bool sandboxOff(const QByteArray &flags)
{
    return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
           flags.simplified().split(' ').contains("--no-sandbox");
}

void prepareEnvironment()
{
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray wanted = chromiumFlags(flags, sandboxOff(flags));
    if (wanted != flags)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", wanted);
    // Without a graphics device the X11 platform loads no OpenGL (its
    // integration would load the processor's driver and LLVM with it).
    if (!openGLMayDraw() && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

bool hasGraphicsDevice(const QString &devices)
{
    const QDir folder(devices);
    if (folder.exists(QStringLiteral("dxg")))
        return true;
    static const QRegularExpression nvidia(QStringLiteral("^nvidia[0-9]+$"));
    const QStringList nodes = folder.entryList(QDir::System | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    if (std::any_of(nodes.cbegin(), nodes.cend(), [](const QString &node) { return nvidia.match(node).hasMatch(); }))
        return true;
    return !QDir(folder.filePath(QStringLiteral("dri")))
                .entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::System | QDir::Files)
                .isEmpty();
}

bool openGLMayDraw()
{
    static const bool may = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
                            qEnvironmentVariableIsSet("QSG_RHI_BACKEND") ||
                            hasGraphicsDevice(QStringLiteral("/dev"));
    return may;
}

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
