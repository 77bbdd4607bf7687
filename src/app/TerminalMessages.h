#pragma once

// Every Qt message of the process (qDebug, qWarning and the rest, from every layer and from Qt
// itself) reaches standard error as terminal-safe lines: no control character or bidi override
// a feed or a server put in the text, and no password of an address.

#include <QtGlobal>

namespace tramlo::app {

// Installs the handler for the whole process; returns the one it replaced.
QtMessageHandler installTerminalSafeMessages();

// What the handler writes for one message: Qt's usual format (QT_MESSAGE_PATTERN applies), each
// line made terminal-safe and ended by a line break; empty when the pattern prints nothing.
QByteArray
terminalSafeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace tramlo::app
