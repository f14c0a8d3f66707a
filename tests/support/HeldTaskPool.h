#pragma once

#include <memory>

#include <QSemaphore>

#include "app/TaskStarter.h"

// Every thread of the task pool held by a job of its own until release():
// what is queued meanwhile waits behind them, so a case can look at the
// turns before it runs. Releases when it goes, so a failed case never
// leaves a thread waiting.
//
//     HeldTaskPool held;
//     QTRY_VERIFY(held.allHeld());
//     ... act, check nothing ran yet, held.release();
class HeldTaskPool
{
public:
    HeldTaskPool()
        : m_threads(taskThreadPool().maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            startBackgroundTask([gate = m_gate](const TaskHandle &) { gate->acquire(); }, TaskPriority::high);
    }
    ~HeldTaskPool() { release(); }
    HeldTaskPool(const HeldTaskPool &) = delete;
    HeldTaskPool &operator=(const HeldTaskPool &) = delete;

    bool allHeld() const { return taskThreadPool().activeThreadCount() == m_threads; }
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_gate->release(m_threads);
        }
    }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_threads;
    bool m_released = false;
};
