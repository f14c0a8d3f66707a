#include "platform/TerminationSignals.h"

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// [0] is written by the handler, [1] read on the context's thread.
int g_pipe[2] = {-1, -1};

void handleSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: an ending is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &number, 1);
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

QPointer<QSocketNotifier> &currentNotifier()
{
    static QPointer<QSocketNotifier> notifier;
    return notifier;
}

} // namespace

void TerminationSignals::install(QObject *context, std::function<void(int signal)> onSignal)
{
    delete currentNotifier();
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    auto *notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, context);
    currentNotifier() = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        unsigned char number = 0;
        while (::read(g_pipe[1], &number, 1) == 1)
            onSignal(number);
    });
    // Without a receiver (its context gone) the signals end the process again.
    QObject::connect(notifier, &QObject::destroyed, [] { setHandler(SIG_DFL); });
    setHandler(handleSignal);
}
