#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QSemaphore>

// Holds background jobs at a gate until released: the first `held` jobs
// that pass the gate wait there, later ones go through. Releases everything
// when it goes, so a failed test never leaves a job waiting.
//
//     JobLatch latch;
//     topic.backgroundJobGate = latch.gate();
//     ... start the job, QTRY_COMPARE(latch.entered(), 1), act, latch.release();
class JobLatch
{
public:
    explicit JobLatch(int held = 1)
        : m_state(std::make_shared<State>())
    {
        m_state->held = held;
    }
    ~JobLatch() { release(); }
    JobLatch(const JobLatch &) = delete;
    JobLatch &operator=(const JobLatch &) = delete;

    std::function<void()> gate() const
    {
        return [state = m_state] {
            ++state->entered;
            if (state->held.fetch_sub(1) > 0)
                state->open.acquire();
        };
    }
    // How many jobs reached the gate so far.
    int entered() const { return m_state->entered.load(); }
    void release() { m_state->open.release(1000); }

private:
    struct State {
        QSemaphore open;
        std::atomic<int> held{0};
        std::atomic<int> entered{0};
    };
    std::shared_ptr<State> m_state;
};
