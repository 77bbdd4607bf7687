#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <limits>

namespace tramlo::app {

namespace {

constexpr int handOverTimeoutMs = 5000;
// One message is one line of UTF-8; addresses are at most a few KiB, paths shorter still.
constexpr qint64 maxMessageBytes = 64 * 1024;

QString socketPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("tramlo-feed.socket"));
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
    , m_lock(QDir(folder).filePath(QStringLiteral("tramlo-feed.lock")))
{
    // Never stale by age: the lock is held for the whole run; an owner that died leaves one that
    // QLockFile recognises by its process id.
    m_lock.setStaleLockTime(std::numeric_limits<int>::max());
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder;
}

SingleInstance::Role SingleInstance::claimOrHandOver(const QString& message, QString& error)
{
    QDir().mkpath(m_folder);
    const QDeadlineTimer deadline(handOverTimeoutMs);
    while (true) {
        if (m_lock.tryLock(0)) {
            if (listen()) {
                return Role::First;
            }
            error = tr("tramlo-feed: cannot listen on %1").arg(socketPath(m_folder));
            return Role::Failed;
        }
        // Someone holds the lock: hand the message over, waiting for a start still in progress.
        QLocalSocket socket;
        socket.connectToServer(socketPath(m_folder));
        if (socket.waitForConnected(500)) {
            socket.write(message.toUtf8() + '\n');
            if (socket.waitForBytesWritten(2000) && socket.waitForReadyRead(2000) &&
                socket.readLine().trimmed() == "ok") {
                return Role::HandedOver;
            }
        }
        if (deadline.hasExpired()) {
            error = tr("tramlo-feed: another Tramlo Feed is running but does not answer");
            return Role::Failed;
        }
        QThread::msleep(100);
    }
}

bool SingleInstance::listen()
{
    // A socket left by a run that crashed: the lock is ours, so nobody listens on it.
    QLocalServer::removeServer(socketPath(m_folder));
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    return m_server->listen(socketPath(m_folder));
}

void SingleInstance::readConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto readMessage = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxMessageBytes) {
                    socket->abort(); // no line ends: not one of ours
                }
                return;
            }
            const QString message = QString::fromUtf8(socket->readLine()).trimmed();
            socket->write("ok\n");
            socket->disconnectFromServer();
            Q_EMIT messageReceived(message);
        };
        connect(socket, &QLocalSocket::readyRead, socket, readMessage);
        readMessage(); // the line may be here already
    }
}

} // namespace tramlo::app
