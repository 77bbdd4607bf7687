#pragma once

// What the program was asked to do, read from its arguments before any QCoreApplication exists,
// and the two jobs that need no window: --import and --export.

#include <QString>
#include <QStringList>

namespace tramlo::app {

struct CommandLine
{
    enum class Action {
        Run,     // the window; `argument` is an address or a file to open, or empty
        Import,  // --import FILE
        Export,  // --export FILE|-
        Version, // --version
        Help,    // --help, -h
        SignIn,  // --sign-in ADDRESS --user NAME: `argument` is the address
        SignOut, // --sign-out
        Sync,    // --sync
        Refused, // `error` says why; exit 2
    };
    Action action = Action::Run;
    QString argument;
    QString user; // of --sign-in
    QString error;
};

CommandLine readCommandLine(const QStringList& arguments); // without the program's name

QString usageText();

// The jobs without a window. Each opens the default store, prints one line (the summary on
// standard output, or what went wrong on standard error) and returns the exit status: 0 or 1.
// Need a QCoreApplication configured with the app's names.
int runImport(const QString& path);
int runExport(const QString& path);

} // namespace tramlo::app
