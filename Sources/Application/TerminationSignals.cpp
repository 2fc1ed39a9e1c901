/*
 * Carries a signal out of its handler, where hardly anything may be called, to the Qt event loop
 * through a non-blocking pipe. note() makes the pipe and installs the handler; endOnSignal()
 * watches the read end, so it does nothing unless note() got its pipe first. Bytes written in
 * between wait in the pipe.
 */
#include "Application/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"

namespace {

// The read and write ends of the pipe on which a signal wakes the event loop.
int signalPipe[2] = {-1, -1};

constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void noteSignal(int)
{
    // The write may change errno, and the handler can interrupt code that is about to read its
    // own.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void TerminationSignals::note()
{
    // Made before the handlers that write to it, and kept on a second call. Non-blocking, so that
    // a full pipe cannot stall the handler, nor an empty one the loop that drains it.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : endingSignals)
        ::sigaction(signal, &action, nullptr);
}

void TerminationSignals::endOnSignal(CorvelloApp& corvello)
{
    if (signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &corvello);
    QObject::connect(notifier, &QSocketNotifier::activated, &corvello, [&corvello, fd = signalPipe[0]] {
        char bytes[16];
        // Emptied first, or the notifier would fire again; several waiting signals become one
        // ending.
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        if (!corvello.endWithoutAsking()) {
            // No window may be left to say it in: the system's log keeps what a program writes.
            const std::optional<QString> why = corvello.store()->recoveryError();
            std::fprintf(stderr, "Tavolin Vantor ended as the system asked, but the open designs could not be saved for "
                                 "recovery%s%s\n",
                         why ? ": " : ".", why ? qPrintable(*why) : "");
        }
    });
}

void TerminationSignals::restoreDefaults()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals)
        ::sigaction(signal, &action, nullptr);
}
