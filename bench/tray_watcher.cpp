// A stand-in StatusNotifierWatcher (a panel that shows tray items) for the tray benchmark: it
// registers on the session bus and answers until it is ended.

#include "app/DesktopStandIns.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    tramlo::test::StatusNotifierWatcherStandIn watcher;
    if (!watcher.start()) {
        std::fprintf(stderr, "tray_watcher: no session bus\n");
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    return application.exec();
}
