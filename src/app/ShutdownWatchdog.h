#pragma once

// Makes a quit signal end the process whatever the GUI thread is doing. A thread of its own waits
// for the signal handler's byte and asks the event loop to quit, which saves pending changes on
// the way out as any quit does. When the GUI thread does not take that request within the grace
// period (it is stuck in some long piece of work), or does not finish within the closing period
// after taking it, the watchdog notes it on standard error and ends the process itself; a second
// signal while it waits ends the process at once. It never touches the store: records belong to
// the GUI thread, so what the stuck thread had not saved is lost, as with any forced end.

#include <QObject>

#include <chrono>
#include <thread>

namespace tramlo::app {

class ShutdownWatchdog
{
public:
    struct Periods
    {
        std::chrono::milliseconds grace{std::chrono::seconds(5)};
        std::chrono::milliseconds closing{std::chrono::seconds(30)};
    };

    // Reads signal numbers (one byte each) from signalFD, which stays the caller's. Construct and
    // destroy on the GUI thread; destroying it stops the watchdog (the process is done closing).
    ShutdownWatchdog(int signalFD, Periods periods);
    ~ShutdownWatchdog();
    Q_DISABLE_COPY_MOVE(ShutdownWatchdog)

    // False when the watchdog could not start; the caller then quits on the event loop alone.
    bool isRunning() const;

private:
    void watch();
    void endProcess(int signalNumber, const char* why);

    int m_signalFD;
    Periods m_periods;
    int m_control[2] = {-1, -1}; // GUI thread -> watchdog: 'q' quit taken, 's' stop
    QObject m_guiThreadReceiver; // queued calls run on the GUI thread through it
    std::thread m_thread;
};

} // namespace tramlo::app
