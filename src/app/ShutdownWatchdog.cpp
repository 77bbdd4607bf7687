/*
 * A separate thread sleeps in poll() on two descriptors, one for signal numbers and one for
 * control bytes. The first signal posts a quit to the GUI thread and starts the grace period; when
 * the GUI thread takes the quit, the closing period begins. A missed deadline or a second signal
 * ends the process at once, while the destructor's stop byte ends the watch quietly.
 */
#include "ShutdownWatchdog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tramlo::app {

namespace {

constexpr char quitTaken = 'q';
constexpr char stop = 's';

// What one poll() saw: a signal's number, a control byte, or neither before the deadline.
struct Wake
{
    int signalNumber = 0;
    char control = 0;
};

Wake waitFor(int signalFD, int controlFD, int timeoutMilliseconds)
{
    std::array<pollfd, 2> fds = {pollfd{signalFD, POLLIN, 0}, pollfd{controlFD, POLLIN, 0}};
    Wake wake;
    int ready = -1;
    // poll() fails with EINTR after a handler ran on this thread, even under SA_RESTART. The wait
    // then starts over with the full timeout.
    do {
        ready = ::poll(fds.data(), fds.size(), timeoutMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return wake;
    }
    // Any event counts, not just POLLIN: after a hangup read() returns 0, which is turned into a
    // stop.
    if (fds[1].revents != 0) {
        char byte = 0;
        wake.control = ::read(controlFD, &byte, 1) == 1 ? byte : stop; // closed: stop
    }
    if (fds[0].revents != 0) {
        unsigned char byte = 0;
        wake.signalNumber = ::read(signalFD, &byte, 1) == 1 ? int(byte) : 0;
        // A control byte read just above wins over the stop for a lost signal pipe.
        if (wake.signalNumber == 0 && wake.control == 0) {
            wake.control = stop; // the signal pipe is gone: nothing left to watch
        }
    }
    return wake;
}

// stdio may be locked by the stuck thread; write(2) is not.
void writeNote(const char* text)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

const char* signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

int milliseconds(std::chrono::milliseconds duration)
{
    return int(duration.count());
}

} // namespace

ShutdownWatchdog::ShutdownWatchdog(int signalFD, Periods periods)
    : m_signalFD(signalFD)
    , m_periods(periods)
{
    if (::pipe2(m_control, O_CLOEXEC) != 0) {
        // -1 tells the destructor that there is nothing to close. Without a thread isRunning()
        // stays false, and QuitOnSignal then installs no handlers.
        m_control[0] = m_control[1] = -1;
        return;
    }
    m_thread = std::thread([this] { watch(); });
}

ShutdownWatchdog::~ShutdownWatchdog()
{
    if (m_thread.joinable()) {
        // The byte wakes the thread even from a wait without a deadline. The join has to come
        // before the closing below, because the thread still polls these descriptors.
        [[maybe_unused]] const ssize_t written = ::write(m_control[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : m_control) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool ShutdownWatchdog::isRunning() const
{
    return m_thread.joinable();
}

void ShutdownWatchdog::watch()
{
    Wake wake;
    while (wake.signalNumber == 0) {
        wake = waitFor(m_signalFD, m_control[0], -1);
        if (wake.control == stop) {
            return;
        }
    }
    // `wake` is overwritten by the next wait, but the exit status after a missed deadline needs
    // the first signal.
    const int signalNumber = wake.signalNumber;
    const int controlFD = m_control[1];
    // Posting an event is safe from any thread; the call runs when the GUI thread gets to it.
    QMetaObject::invokeMethod(
        &m_guiThreadReceiver,
        [controlFD] {
            // Written before quit(), so the watchdog learns that the GUI thread responds before
            // the closing work starts.
            [[maybe_unused]] const ssize_t written = ::write(controlFD, &quitTaken, 1);
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);

    bool taken = false;
    for (;;) {
        const std::chrono::milliseconds period = taken ? m_periods.closing : m_periods.grace;
        wake = waitFor(m_signalFD, m_control[0], milliseconds(period));
        // Tested before the signal: once the destructor has asked for the stop, a signal read in
        // the same turn no longer ends the process.
        if (wake.control == stop) {
            return;
        }
        if (wake.signalNumber != 0) {
            endProcess(wake.signalNumber, "asked to quit a second time");
        }
        if (wake.control == quitTaken) {
            taken = true; // the event loop is closing; give it the closing period
            continue;
        }
        // Neither a signal nor a byte came, so the period ran out. After SIGTERM, number 15, the
        // exit status is 128 + 15 = 143.
        if (wake.control == 0) {
            endProcess(signalNumber,
                       taken ? "the window did not finish closing in time"
                             : "the window did not respond in time");
        }
    }
}

// _exit() runs no destructors or atexit handlers and flushes no stdio buffers, since any of these
// could wait on the stuck thread. The line is built in a stack buffer and cut off if too long.
void ShutdownWatchdog::endProcess(int signalNumber, const char* why)
{
    char line[200];
    std::snprintf(line,
                  sizeof line,
                  "tramlo-feed: %s after %s; quitting now, changes not yet saved are lost\n",
                  why,
                  signalName(signalNumber));
    writeNote(line);
    ::_exit(128 + signalNumber);
}

} // namespace tramlo::app
