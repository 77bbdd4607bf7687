// Entry point: the two courtesy options, then the application with its store and window.

#include "QuitOnSignal.h"
#include "TerminalMessages.h"
#include "Tramlo_FeedApp.h"

#include "model/Store.h"
#include "sync/TerminalText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

QByteArray text(const char* english)
{
    return QCoreApplication::translate("main", english).toLocal8Bit();
}

// The app takes no arguments besides --version and --help. Read before the QApplication exists,
// so both work without a display; Qt's own options are refused like any other.
std::optional<int> handleArguments(int argc, char** argv)
{
    if (argc < 2) {
        return std::nullopt;
    }
    const char* argument = argv[1];
    if (argc == 2 && std::strcmp(argument, "--version") == 0) {
        std::printf("tramlo-feed %s\n", TRAMLO_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
        std::printf("%s\n",
                    text("Usage: tramlo-feed [--version | --help] \xe2\x80\x94 a desktop feed "
                         "reader; it takes no other arguments and has no settings.")
                        .constData());
        return 0;
    }
    const char* unknown = std::strcmp(argument, "--version") == 0 ||
                                  std::strcmp(argument, "--help") == 0 ||
                                  std::strcmp(argument, "-h") == 0
                              ? argv[2]
                              : argument;
    std::fprintf(
        stderr,
        "%s\n",
        QCoreApplication::translate("main",
                                    "tramlo-feed: unknown argument \xe2\x80\x9c%1\xe2\x80\x9d "
                                    "(try --help)")
            .arg(tramlo::sync::terminalSafe(QString::fromLocal8Bit(unknown)))
            .toLocal8Bit()
            .constData());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    tramlo::app::installTerminalSafeMessages();
    if (const std::optional<int> status = handleArguments(argc, argv)) {
        return *status;
    }

    QApplication application(argc, argv);
    tramlo::app::Tramlo_FeedApp::configureApplication();
    const tramlo::app::QuitOnSignal quitOnSignal;

    tramlo::app::Tramlo_FeedApp app;
    QString error;
    if (!app.open(tramlo::model::Store::defaultPath(), error)) {
        std::fprintf(stderr, "%s\n", tramlo::sync::terminalSafe(error).toLocal8Bit().constData());
        return 1;
    }
    // A store kept aside names its copy on stderr itself.
    app.show();
    if (qEnvironmentVariable("TRAMLO_EXIT_AFTER_FIRST_PAINT") == QLatin1String("1")) {
        app.quitAfterFirstPaint();
    }
    return application.exec();
}
