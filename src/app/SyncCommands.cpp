/*
 * Runs sign-in, sign-out and a single sync from the command line, each as a coroutine driven to
 * its end on the event loop, with the job's result as the exit status. Results go to standard
 * output, while the password prompt and errors go to standard error. Sign-in stores the account
 * and password that the later jobs read back. Sign-out and sync also open the store, and a sync
 * that finds it locked is handed to the running app instead.
 */
#include "SyncCommands.h"

#include "SingleInstance.h"
#include "TerminalJob.h"

#include "model/Store.h"
#include "sync/FeedApply.h"
#include "sync/ServerSync.h"
#include "sync/SyncAccount.h"
#include "sync/TTRSSClient.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace tramlo::app {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SyncCommands", text);
}

// One line from standard input, its line end removed; with echo off when it is a terminal.
std::optional<QString> readPasswordLine()
{
    const bool isTerminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (isTerminal) {
        std::fprintf(stderr, "Password: ");
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        // Only echo goes off, so the terminal still handles line editing; the saved settings are
        // put back after the read.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool isRead = static_cast<bool>(std::getline(std::cin, line));
    if (isTerminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    // Input that ends before any character gives no password, while a bare line end gives an empty
    // one. A last line without a line end, such as abc, still counts as read.
    if (!isRead && line.empty()) {
        return std::nullopt;
    }
    // A piped line that ends in CR LF still has its CR here, since getline removes only the LF.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return QString::fromStdString(line);
}

// Runs a job's coroutine on the application's event loop; its result is the exit status.
int runJob(QCoro::Task<int> job)
{
    // Stays 1 unless the job delivers a result. The loop's own exit code is not used, so the job's
    // status travels through this variable.
    int status = 1;
    auto finished = job.then([&status](int result) {
        status = result;
        QCoreApplication::exit(0);
    });
    // then() may have finished at once, before the loop runs: then exec would wait forever.
    if (!finished.isReady()) {
        QCoreApplication::exec();
    }
    return status;
}

QCoro::Task<int> signIn(sync::SavedAccount account, QString password)
{
    QNetworkAccessManager network;
    sync::TTRSSClient client(network, {QUrl(account.address), account.user, password});
    const sync::SyncResult<bool> result = co_await client.signIn();
    if (!result.ok()) {
        printLine(stderr, tr("tramlo-feed: %1").arg(result.errorText));
        co_return 1;
    }
    // Reached only once the server has accepted the password, so a mistyped one replaces nothing
    // that was kept.
    const sync::PasswordResult stored = co_await sync::writePassword(account, password);
    saveAccount(account);
    if (stored.isServiceMissing) {
        printLine(stderr,
                  tr("tramlo-feed: %1: the password was not kept; sign in again where one runs, "
                     "or in the app's File menu for the app's session only.")
                      .arg(stored.errorText));
    }
    printLine(stdout, tr("Signed in to %1 as %2.").arg(account.address, account.user));
    co_return 0;
}

QCoro::Task<int> signOut()
{
    const std::optional<sync::SavedAccount> account = sync::savedAccount();
    if (!account) {
        printLine(stdout, tr("Not signed in."));
        co_return 0;
    }
    // The server's feeds and posts stay, as the app's own feeds.
    const std::unique_ptr<model::Store> store = openJobStore();
    // Ends before anything is forgotten: the account and password remain, and the sign-out can be
    // repeated.
    if (!store) {
        co_return 1;
    }
    sync::ServerSync::forgetServer(*store);
    co_await sync::deletePassword(*account);
    // Last, so that a sign-out cut short while the password is being deleted still finds the
    // account next time.
    sync::forgetAccount();
    printLine(stdout, tr("Signed out of %1.").arg(account->address));
    co_return 0;
}

QCoro::Task<int> syncOnce()
{
    const std::optional<sync::SavedAccount> account = sync::savedAccount();
    if (!account) {
        printLine(stderr, tr("tramlo-feed: not signed in to a sync server (see --sign-in)"));
        co_return 1;
    }
    const sync::PasswordResult password = co_await sync::readPassword(*account);
    if (!password.isFound) {
        printLine(stderr,
                  tr("tramlo-feed: the Secret Service has no password for %1 at %2; sign in again")
                      .arg(account->user, account->address));
        co_return 1;
    }
    bool isLocked = false;
    const std::unique_ptr<model::Store> store = openJobStore(&isLocked);
    if (isLocked) {
        // The running app writes the store: it syncs, as on its Refresh All.
        SingleInstance instance;
        QString error;
        // Success here means the running app took the message; the sync's own outcome is not
        // reported back, yet the exit status is 0.
        if (instance.claimOrHandOver(syncMessage, error) == SingleInstance::Role::HandedOver) {
            printLine(stdout, tr("Handed the sync to the running Tramlo Feed."));
            co_return 0;
        }
        printLine(stderr,
                  error.isEmpty() ? tr("tramlo-feed: the running app did not answer") : error);
        co_return 1;
    }
    if (!store) {
        co_return 1;
    }
    // Declared in order of dependence, so each object is destroyed before those it was given.
    QNetworkAccessManager network;
    sync::TTRSSClient client(network, {QUrl(account->address), account->user, password.password});
    sync::FeedApply apply;
    sync::ServerSync serverSync(*store, client, apply);
    const sync::SyncResult<sync::SyncSummary> result = co_await serverSync.run();
    if (!result.ok()) {
        printLine(stderr, tr("tramlo-feed: %1").arg(result.errorText));
        co_return 1;
    }
    printLine(stdout, sync::summaryText(result.value));
    co_return 0;
}

} // namespace

int runSync()
{
    return runJob(syncOnce());
}

int runSignIn(const QString& address, const QString& user)
{
    // Tested before the prompt, so nobody types a password for an address that cannot work.
    if (!sync::apiAddress(address).isValid()) {
        printLine(stderr,
                  tr("tramlo-feed: \xe2\x80\x9c%1\xe2\x80\x9d is not a web address").arg(address));
        return 1;
    }
    const std::optional<QString> password = readPasswordLine();
    if (!password) {
        printLine(stderr, tr("tramlo-feed: no password was given"));
        return 1;
    }
    return runJob(signIn({address, user}, *password));
}

int runSignOut()
{
    return runJob(signOut());
}

} // namespace tramlo::app
