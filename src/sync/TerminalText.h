#pragma once

// Makes text fit for a terminal or a status line: what a feed or a server sends reaches standard
// output and standard error only through these, so it can neither drive the terminal nor
// reveal a password written into an address. Pure functions; any thread.

#include <QString>
#include <QUrl>

namespace tramlo::sync {

// The text with every character a terminal would act on replaced by U+FFFD: C0 controls (line
// breaks included; tab is kept), DEL, C1 controls, and the bidi overrides and isolates that
// could make a line read differently from what it holds. Any password in an address within the
// text ("https://user:secret@host/") is removed ("https://user@host/").
QString terminalSafe(QString text);

// The address as it may be printed or shown: without its password, made terminal-safe.
QString addressForDisplay(const QUrl& url);

// The text with the password of every address within it removed ("https://user:secret@host/"
// becomes "https://user@host/"); nothing else changed. For texts a window shows as they are.
QString withoutPasswords(QString text);

} // namespace tramlo::sync
