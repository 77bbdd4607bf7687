#pragma once

// The sync account's jobs without a window: --sign-in checks a password against the server and
// keeps the account, --sign-out forgets it (the server's
// feeds and posts stay, as the app's own), --sync syncs once. Each prints one line and returns the
// exit status. Need a QCoreApplication configured with the app's names.

#include <QString>

namespace tramlo::app {

// The password is one line of standard input when that is not a terminal, else typed at a
// prompt without echo.
// What --sync hands to the running app, which then syncs.
inline const QString syncMessage = QStringLiteral("--sync");

int runSignIn(const QString& address, const QString& user);
int runSignOut();
// One sync with the account's server, without a window: one summary line.
int runSync();

} // namespace tramlo::app
