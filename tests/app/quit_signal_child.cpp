// A real process for the quit-signal and terminal-output tests: the app's own signal handling and
// message handler, with a GUI thread that is free, briefly busy, stuck, or stuck while closing.
//
//     quit_signal_child MODE GRACE_MS CLOSING_MS
//
// Prints "ready" once its event loop runs (and, unless free, once the GUI thread is busy), and
// "saved" when the event loop has returned: the stand-in for the store's save on the way out.

#include "app/QuitOnSignal.h"
#include "app/TerminalMessages.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

[[noreturn]] void blockForever()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return 2;
    }
    tramlo::app::installTerminalSafeMessages();
    QCoreApplication application(argc, argv);
    const QByteArray mode = argv[1];
    const tramlo::app::ShutdownWatchdog::Periods periods{
        .grace = std::chrono::milliseconds(std::atoi(argv[2])),
        .closing = std::chrono::milliseconds(std::atoi(argv[3]))};

    int status = 0;
    {
        const tramlo::app::QuitOnSignal quitOnSignal(periods);
        if (mode == "stuck-closing") {
            QObject::connect(&application, &QCoreApplication::aboutToQuit, blockForever);
        }
        QTimer::singleShot(0, &application, [&mode] {
            say("ready");
            if (mode == "stuck") {
                blockForever();
            } else if (mode == "busy") {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            } else if (mode == "warn") {
                qWarning("the server said \x1b]0;owned\x07 at https://ann:s3cret@example.org/feed");
                qWarning("two\nlines\r");
                QCoreApplication::quit();
            }
        });
        status = QCoreApplication::exec();
        say("saved");
    }
    return status;
}
