#pragma once

#include <atomic>
#include <memory>

// The handle of one started background or deferred task: cancellable
// cooperatively, and observable for whether it ended. A default-constructed
// handle means "nothing is running".
class TaskHandle
{
public:
    struct State {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
    };

    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {}

    bool isNull() const { return !m_state; }
    explicit operator bool() const { return !isNull(); }

    void cancel() const
    {
        if (m_state)
            m_state->cancelled.store(true);
    }
    bool isCancelled() const { return m_state && m_state->cancelled.load(); }
    bool isFinished() const { return m_state && m_state->finished.load(); }
    bool isRunning() const { return m_state && !m_state->finished.load(); }

    const std::shared_ptr<State> &state() const { return m_state; }

    friend bool operator==(const TaskHandle &a, const TaskHandle &b) { return a.m_state == b.m_state; }

private:
    std::shared_ptr<State> m_state;
};
