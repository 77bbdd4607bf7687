#pragma once

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in a terminal, the terminal
// closing) into an ordinary quit of the event loop, so that changes still waiting for automatic
// saving are saved on the way out like on any other quit.

#include <QObject>

class QSocketNotifier;

namespace tramlo::app {

class QuitOnSignal : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuitOnSignal)

public:
    // One at a time: the signal handler writes to the pipe of the one that lives.
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tramlo::app
