#pragma once

// Where the sync account lives: its server address and user name in the app's settings
// (sync.ini in the config folder), its password in the desktop's Secret Service through
// QtKeychain and nowhere else: never in a file of ours, never in a log. Without a Secret Service
// a password is not kept here at all: the running app holds it in its sync client until it quits.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tramlo::sync {

struct SavedAccount
{
    QString address; // the server's base address as the person gave it
    QString user;
};

// The account signed in to, if any.
std::optional<SavedAccount> savedAccount();
void saveAccount(const SavedAccount& account);
void forgetAccount();

struct PasswordResult
{
    QString password;
    bool isFound = false;
    bool isServiceMissing = false; // no Secret Service answered; errorText says what happened
    QString errorText;
};

// The password of an account, from the Secret Service.
QCoro::Task<PasswordResult> readPassword(SavedAccount account);

// Stores it in the Secret Service; when none answers, the result says so (isServiceMissing, with
// a sentence for the person in errorText) and the caller keeps it for the session only.
QCoro::Task<PasswordResult> writePassword(SavedAccount account, QString password);

QCoro::Task<> deletePassword(SavedAccount account);

} // namespace tramlo::sync
