#include "QuitOnSignal.h"

#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tramlo::app {

namespace {

constexpr std::array signalsThatQuit = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the watchdog: a handler may do little more than write(2).
int signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int number)
{
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

void closeSignalPipe()
{
    for (int& fd : signalPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QuitOnSignal(ShutdownWatchdog::Periods{}, parent)
{}

QuitOnSignal::QuitOnSignal(ShutdownWatchdog::Periods periods, QObject* parent)
    : QObject(parent)
{
    // Non-blocking: a burst of signals must never block the handler on a full pipe.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        return; // signals keep their default: the process ends as it would without us
    }
    m_watchdog = std::make_unique<ShutdownWatchdog>(signalPipe[1], periods);
    if (!m_watchdog->isRunning()) {
        m_watchdog.reset();
        closeSignalPipe();
        return;
    }

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : signalsThatQuit) {
        ::sigaction(number, &action, nullptr);
    }
}

QuitOnSignal::~QuitOnSignal()
{
    if (!m_watchdog) {
        return;
    }
    for (const int number : signalsThatQuit) {
        std::signal(number, SIG_DFL);
    }
    m_watchdog.reset();
    closeSignalPipe();
}

} // namespace tramlo::app
