#pragma once

#include <functional>
#include <memory>

class QObject;

// The one way to stop a model or search call: whoever holds a copy of the
// token (Stop, a replacing run) cancels it, and every call started with it
// ends as cancelled. A call knows it was cancelled by its token, never by the
// wording of an error. Copies share one state; callable from any thread.
class CancellationToken
{
public:
    // A fresh token that is not cancelled.
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;

    // Runs `action` once on `context`'s thread after the token is cancelled,
    // always through its event queue (so never inside `cancel()`); queued at
    // once when the token already is. Nothing runs once `context` is gone.
    void whenCancelled(QObject *context, std::function<void()> action) const;

    friend bool operator==(const CancellationToken &a, const CancellationToken &b) { return a.m_state == b.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};
