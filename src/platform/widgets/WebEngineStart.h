#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

class QObject;
class QWidget;

// Starting the web engine (its profile, its processes) costs about a second
// and a hundred megabytes; the program shows its window first. Views that
// need a web page ask `isReady()` and, while it says no, show a plain
// stand-in and wait for `whenReady`. Without a hold (tests, tools) the
// engine is always ready.
namespace WebEngineStart {

// The engine's own command-line flags (QTWEBENGINE_CHROMIUM_FLAGS) for a
// process whose engine sandbox is off or on. With the sandbox on, the
// engine's start waits on the main thread until its helper processes (the
// zygotes) have started, a good tenth of a second; with it off they serve
// no purpose and the flags ask for none ("--no-zygote"): pages then start
// their processes in the background. The sandbox is never turned off here.
QByteArray chromiumFlags(const QByteArray &flags, bool sandboxOff);
// Whether the engine will run without its sandbox: QTWEBENGINE_DISABLE_SANDBOX
// set, or "--no-sandbox" among `flags`.
bool sandboxOff(const QByteArray &flags);
// Main thread, before the application object (no other thread reads the
// environment yet): sets the flags above for the engine started later, and
// leaves X11's OpenGL out where openGLMayDraw() says no.
void prepareEnvironment();

// Whether `devices` (the system's /dev) holds a node of a graphics device
// that OpenGL could draw on: a DRM card or render node (dri/card*,
// dri/renderD*), an NVIDIA device (nvidia0, nvidia1, …) or WSL's (dxg).
// Without one, OpenGL here is drawn by the processor (Mesa's llvmpipe).
bool hasGraphicsDevice(const QString &devices);
// Whether the web views may draw with OpenGL in this process: a graphics
// device is there, or QT_QUICK_BACKEND / QSG_RHI_BACKEND chose Qt Quick's
// backend. When not, the X11 platform loads no OpenGL at all (unless
// QT_XCB_GL_INTEGRATION says otherwise: its integration would load the
// processor's driver and LLVM, about 50 MB and 45 ms before the window) and
// the views take Qt Quick's software renderer without asking OpenGL for its
// renderer, as they would after asking. Read once.
bool openGLMayDraw();

// Holds the start: views made from now on wait, and with them the launch's
// background work (`LaunchHold`).
void hold();
// Ends the hold once `window` has painted its first frame (or a few seconds
// passed, for a window that never paints).
void releaseAfterFirstFrame(QWidget *window);
bool isReady();
// Runs `action` once the engine may start (at once when it may already),
// unless `context` is gone by then.
void whenReady(QObject *context, std::function<void()> action);

} // namespace WebEngineStart
