/*
 * Keeps the sync account in two places: address and user in an ini file, the password in the
 * desktop's keychain under a key made from both. The ini functions finish before they return,
 * while the password functions are coroutines that start one keychain job and resume when it
 * reports back. The two halves do not call each other, so signing in or out completely takes a
 * call to each.
 */
#include "SyncAccount.h"

#include <QCoroSignal>
#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

#include <memory>

namespace tramlo::sync {

Q_LOGGING_CATEGORY(logAccount, "tramlo.sync.SyncAccount")

namespace {

// Stored passwords are looked up under this name; changing it would leave existing ones unfound.
const QString secretService = QStringLiteral("Tramlo Feed sync");

QSettings settings()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return QSettings(folder + u"/sync.ini"_qs, QSettings::IniFormat);
}

// The secret's name: one per user and server.
QString keyOf(const SavedAccount& account)
{
    // User "ann" at address "host" gives "ann@host". The address is used exactly as saved, so a
    // different spelling of it is a different key.
    return account.user + u'@' + account.address;
}

bool isServiceMissing(QKeychain::Error error)
{
    // EntryNotFound is an answer from a working service that simply holds no such password, so it
    // does not count as missing.
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound;
}

template <typename Job>
std::unique_ptr<Job> newJob(const SavedAccount& account)
{
    auto job = std::make_unique<Job>(secretService);
    // The job would otherwise delete itself after finishing, while the unique_ptr still owns it
    // and the caller has yet to read its result.
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain-text file
    job->setKey(keyOf(account));
    return job;
}

} // namespace

std::optional<SavedAccount> savedAccount()
{
    QSettings file = settings();
    SavedAccount account{file.value(u"account/address"_qs).toString(),
                         file.value(u"account/user"_qs).toString()};
    // Half an account counts as none: both values are needed to form the key.
    if (account.address.isEmpty() || account.user.isEmpty()) {
        return std::nullopt;
    }
    return account;
}

void saveAccount(const SavedAccount& account)
{
    QSettings file = settings();
    file.setValue(u"account/address"_qs, account.address);
    file.setValue(u"account/user"_qs, account.user);
    file.sync();
}

void forgetAccount()
{
    QSettings file = settings();
    // Removes the whole group, address and user together. The password stays in the keychain until
    // deletePassword() is called, which needs the account's values, so read them before this.
    file.remove(u"account"_qs);
    file.sync();
}

// The account is taken by value because the coroutine suspends and a reference could dangle by
// then. If no password is stored, both isFound and isServiceMissing are false.
QCoro::Task<PasswordResult> readPassword(SavedAccount account)
{
    auto job = newJob<QKeychain::ReadPasswordJob>(account);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    PasswordResult result;
    if (job->error() == QKeychain::NoError) {
        result.password = job->textData();
        result.isFound = true;
        co_return result;
    }
    result.isServiceMissing = isServiceMissing(job->error());
    result.errorText = job->errorString();
    co_return result;
}

QCoro::Task<PasswordResult> writePassword(SavedAccount account, QString password)
{
    auto job = newJob<QKeychain::WritePasswordJob>(account);
    job->setTextData(password);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    PasswordResult result;
    result.isFound = true;
    if (job->error() == QKeychain::NoError) {
        co_return result;
    }
    qCDebug(logAccount) << "the Secret Service did not take the password:" << job->errorString();
    // On failure the password is handed back for the caller to hold; on success that field stays
    // empty. isFound is true either way.
    result.password = password;
    result.isServiceMissing = true;
    result.errorText =
        QStringLiteral(
            "No Secret Service is running (%1): the password is kept only until Tramlo Feed quits.")
            .arg(job->errorString());
    co_return result;
}

QCoro::Task<> deletePassword(SavedAccount account)
{
    auto job = newJob<QKeychain::DeletePasswordJob>(account);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // An entry that is already gone is the wanted outcome. Other errors are only logged, so the
    // caller is not told of them.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        qCInfo(logAccount) << "the Secret Service did not delete the password:"
                           << job->errorString();
    }
}

} // namespace tramlo::sync
