#pragma once

#include <chrono>

#include <QObject>
#include <QPointer>

#include "app/TaskHandle.h"

class AppModel;
class QWidget;

// Keeps the main window's frame in the open vault's writing session. When
// the window is first shown it applies the saved frame (once per launch) and
// records the frame in use 0.1 s later; after moves and resizes it records
// the frame 0.25 s after the last event of a burst (one pending save at a
// time); when the window closes it records at once.
//
// Linux window managers do not tell an application when a live resize ends,
// so the end of a resize burst stands for it: the pending save of a burst
// that contained a resize first brings pending writing state to disk
// (EditorTopic::flushPendingWritingState), then records the frame.
//
// The frame is the window's geometry (its content area in virtual-desktop
// coordinates), which is also what is applied back. At the first record,
// once the window manager has framed the window, a restored frame that with
// its title bar and borders is larger than its screen is fitted into it.
class WindowStateBridge final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFirstRecordDelay{100};
    static constexpr std::chrono::milliseconds kSettleDelay{250};

    WindowStateBridge(AppModel &model, QWidget *window);
    ~WindowStateBridge() override;
    Q_DISABLE_COPY_MOVE(WindowStateBridge)

    bool eventFilter(QObject *watched, QEvent *event) override;
    // Whether a delayed save of the frame is waiting.
    bool isSavePending() const { return m_pendingPersist.isRunning(); }

private:
    void attach();
    void schedulePersist(std::chrono::milliseconds delay);
    void persistNow();
    void settled();
    void fitIntoScreen();

    AppModel &m_model;
    QPointer<QWidget> m_window;
    TaskHandle m_pendingPersist;
    bool m_attached = false;
    bool m_awaitingFirstRecord = false;
    bool m_resizedInBurst = false;
    bool m_restoredFrame = false;
};
