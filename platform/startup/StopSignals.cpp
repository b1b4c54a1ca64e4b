/*
 * Turns a stop signal into two one-byte writes: one wakes the event loop through a socket
 * notifier, the other starts a detached thread's countdown to _exit. install() must come before
 * endLoopOf(), which does nothing while the loop's pipe is not open.
 */
#include "StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// Read by the loop, and by the thread that ends the process.
int g_loopPipe[2] = {-1, -1};
int g_endPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(g_loopPipe[1], &byte, 1);
    written = write(g_endPipe[1], &byte, 1);
}

[[noreturn]] void endProcessLate()
{
    char byte = 0;
    while (read(g_endPipe[0], &byte, 1) < 0) {}
    const timespec grace = {0, StopSignals::graceMs * 1000000L};
    nanosleep(&grace, nullptr);
    _exit(0);
}

}

void StopSignals::install()
{
    if (g_endPipe[0] >= 0)
        return;
    // The loop's pipe is non-blocking so that the notifier can read until it is empty; the end
    // pipe blocks, so its thread sleeps until the first signal.
    if (pipe2(g_loopPipe, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(g_endPipe, O_CLOEXEC) != 0)
        return;
    std::thread(endProcessLate).detach();
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void StopSignals::endLoopOf(QObject* application)
{
    if (g_loopPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_loopPipe[0], QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, application, [] {
        char bytes[16];
        while (read(g_loopPipe[0], bytes, sizeof bytes) > 0) {}
        QCoreApplication::exit(0);
    });
}
