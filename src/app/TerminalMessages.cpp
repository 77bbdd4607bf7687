#include "TerminalMessages.h"

#include "sync/TerminalText.h"

#include <QString>

#include <cstdio>

namespace tramlo::app {

namespace {

void writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray lines = terminalSafeMessage(type, context, message);
    if (!lines.isEmpty()) {
        std::fwrite(lines.constData(), 1, size_t(lines.size()), stderr);
        std::fflush(stderr);
    }
}

} // namespace

QByteArray
terminalSafeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString formatted = qFormatLogMessage(type, context, message);
    if (formatted.isEmpty()) {
        return {};
    }
    // A message may hold several lines (Qt's own do); each is cleaned on its own so that the line
    // breaks stay while a carriage return or an escape inside a line does not.
    QByteArray out;
    for (const QStringView line : QStringView(formatted).split(u'\n')) {
        out += sync::terminalSafe(line.toString()).toLocal8Bit();
        out += '\n';
    }
    return out;
}

QtMessageHandler installTerminalSafeMessages()
{
    return qInstallMessageHandler(writeMessage);
}

} // namespace tramlo::app
