#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include <QString>

#include "app/BackgroundWriter.h"

// Holds the writer thread inside a write of its own until released, so that
// what is handed over meanwhile waits in the queue.
class WriterGate
{
public:
    explicit WriterGate(const QString &path)
    {
        BackgroundWriter::appendLine(
            path,
            [this]() -> Status {
                m_entered = true;
                while (!m_open)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                m_left = true;
                return {};
            },
            nullptr, {});
        while (!m_entered)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A case that fails before it opens the gate lets the writer go too.
    ~WriterGate()
    {
        m_open = true;
        while (!m_left)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WriterGate(const WriterGate &) = delete;
    WriterGate &operator=(const WriterGate &) = delete;
    void open() { m_open = true; }
    // Opens from another thread after `delay`, for a caller that blocks meanwhile.
    void openAfter(std::chrono::milliseconds delay)
    {
        std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            m_open = true;
        }).detach();
    }

private:
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_left{false};
};
