#pragma once

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in a terminal, the terminal
// closing) into an ordinary quit of the event loop, so that changes still waiting for automatic
// saving are saved on the way out like on any other quit. A watchdog thread carries the request,
// so the signal still ends the process when the GUI thread is stuck (see ShutdownWatchdog).

#include "ShutdownWatchdog.h"

#include <QObject>

#include <memory>

namespace tramlo::app {

class QuitOnSignal : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuitOnSignal)

public:
    // One at a time: the signal handler writes to the pipe of the one that lives. Destroy it
    // once everything that saves on the way out is done: until then the watchdog keeps watching.
    explicit QuitOnSignal(QObject* parent = nullptr);
    explicit QuitOnSignal(ShutdownWatchdog::Periods periods, QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    std::unique_ptr<ShutdownWatchdog> m_watchdog;
};

} // namespace tramlo::app
