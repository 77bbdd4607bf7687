// Entry point: the arguments, the jobs that need no window (--import, --export), then the one
// running instance with its store and window.

#include "CommandLine.h"
#include "QuitOnSignal.h"
#include "SingleInstance.h"
#include "StoreProblem.h"
#include "SyncCommands.h"
#include "TerminalJob.h"
#include "TerminalMessages.h"
#include "Tramlo_FeedApp.h"

#include "model/Store.h"
#include "sync/RSSManager.h"
#include "ui/ContentView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

using tramlo::app::printLine;

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// What is handed to the running instance: a local file by its absolute path (the two processes
// may not share a working folder), anything else as given.
QString messageFor(const QString& argument)
{
    if (argument.isEmpty() || argument.contains(u"://") || argument.startsWith(u"feed:")) {
        return argument;
    }
    const QFileInfo file(argument);
    return file.exists() ? file.absoluteFilePath() : argument;
}

} // namespace

int main(int argc, char** argv)
{
    tramlo::app::installTerminalSafeMessages();
    // Read before any application object exists, so answering needs no display.
    const tramlo::app::CommandLine command = tramlo::app::readCommandLine(argumentsOf(argc, argv));
    using Action = tramlo::app::CommandLine::Action;
    switch (command.action) {
    case Action::Version:
        std::printf("tramlo-feed %s\n", TRAMLO_VERSION);
        return 0;
    case Action::Help:
        std::printf("%s\n", tramlo::app::usageText().toLocal8Bit().constData()); // our own lines
        return 0;
    case Action::Refused:
        printLine(stderr, command.error);
        return 2;
    case Action::Import:
    case Action::Export: {
        QCoreApplication core(argc, argv);
        tramlo::app::Tramlo_FeedApp::configureNames();
        return command.action == Action::Import ? tramlo::app::runImport(command.argument)
                                                : tramlo::app::runExport(command.argument);
    }
    case Action::SignIn:
    case Action::SignOut:
    case Action::Sync: {
        QCoreApplication core(argc, argv);
        tramlo::app::Tramlo_FeedApp::configureNames();
        // One line says how it went; the layers' notes of what they did would bury it.
        QLoggingCategory::setFilterRules(
            QStringLiteral("tramlo.*.debug=false\ntramlo.*.info=false"));
        if (command.action == Action::SignIn) {
            return tramlo::app::runSignIn(command.argument, command.user);
        }
        return command.action == Action::SignOut ? tramlo::app::runSignOut()
                                                 : tramlo::app::runSync();
    }
    case Action::Run:
        break;
    }

    QApplication application(argc, argv);
    tramlo::app::Tramlo_FeedApp::configureApplication();
    const tramlo::app::QuitOnSignal quitOnSignal;

    // One instance per user: a later start hands its argument over and ends.
    tramlo::app::SingleInstance instance;
    QString error;
    switch (instance.claimOrHandOver(messageFor(command.argument), error)) {
    case tramlo::app::SingleInstance::Role::HandedOver:
        return 0;
    case tramlo::app::SingleInstance::Role::Failed:
        printLine(stderr, error);
        return 1;
    case tramlo::app::SingleInstance::Role::First:
        break;
    }

    tramlo::app::Tramlo_FeedApp app;
    const bool exitAfterFirstPaint =
        qEnvironmentVariable("TRAMLO_EXIT_AFTER_FIRST_PAINT") == QLatin1String("1");
    if (!app.open(tramlo::model::Store::defaultPath(), error)) {
        printLine(stderr, error);
        // Started from a menu, nobody sees standard error: a window says it too.
        const auto box =
            tramlo::app::makeStoreProblemBox(tramlo::model::Store::defaultPath(), error);
        QObject::connect(box.get(), &QDialog::finished, &application, &QCoreApplication::quit);
        box->show();
        if (exitAfterFirstPaint) {
            QTimer::singleShot(0, box.get(), &QDialog::reject);
        }
        application.exec();
        return 1;
    }
    // A store kept aside names its copy on stderr itself.
    app.show();
    QObject::connect(&instance,
                     &tramlo::app::SingleInstance::messageReceived,
                     &app.window(),
                     [&app](const QString& message) { app.openArgument(message); });
    instance.setImportHandler([&app](const QString& path) { return app.importHandedOver(path); });
    if (!command.argument.isEmpty()) {
        app.openArgument(messageFor(command.argument));
    }
    if (exitAfterFirstPaint) {
        app.quitAfterFirstPaint();
    }
    // For the benchmarks of a day in the tray: the window closed once its first pass is through,
    // and every feed refreshed each N milliseconds.
    if (qEnvironmentVariable("TRAMLO_CLOSE_AFTER_START_UP") == QLatin1String("1")) {
        QObject::connect(&app.window(),
                         &tramlo::ui::ContentView::startUpPassFinished,
                         &app.window(),
                         &QWidget::close,
                         Qt::SingleShotConnection);
    }
    if (const int tick = qEnvironmentVariableIntValue("TRAMLO_REFRESH_EVERY_MS"); tick > 0) {
        tramlo::sync::RefreshSchedule schedule = app.rssManager().schedule();
        schedule.defaultInterval = std::chrono::milliseconds(tick);
        app.rssManager().setSchedule(schedule);
    }
    return application.exec();
}
