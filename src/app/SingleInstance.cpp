#include "SingleInstance.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace tramlo::app {

namespace {

// Finding the running one: a start still in progress listens within moments.
constexpr int findTimeoutMs = 5000;
// Its answer: a running one busy with a large import or a slow disk answers late.
constexpr int answerTimeoutMs = 30000;
// One message is one line of UTF-8; addresses are at most a few KiB, paths shorter still.
constexpr qint64 maxMessageBytes = 64 * 1024;
constexpr std::size_t rememberedIDs = 64;

// "tramlo-feed/2 ID EXPIRES MESSAGE\n": the id makes a repeat recognisable, the expiry (ms since
// the epoch) tells the running one when the sender will have given up and said so.
constexpr QByteArrayView protocol = "tramlo-feed/2";

QString socketPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("tramlo-feed.socket"));
}

QByteArray ackFor(const QUuid& id)
{
    return "ok " + id.toByteArray(QUuid::WithoutBraces) + '\n';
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
    const QDeadlineTimer findDeadline(findTimeoutMs);
    const QDeadlineTimer answerDeadline(answerTimeoutMs);
    const QUuid id = QUuid::createUuid();
    const qint64 expires = QDateTime::currentMSecsSinceEpoch() + answerTimeoutMs;
    const QByteArray line = protocol.toByteArray() + ' ' + id.toByteArray(QUuid::WithoutBraces) +
                            ' ' + QByteArray::number(expires) + ' ' + message.toUtf8() + '\n';
    bool found = false;
    while (true) {
        if (m_lock.tryLock(0)) {
            if (listen()) {
                return Role::First;
            }
            error = tr("tramlo-feed: cannot listen on %1").arg(socketPath(m_folder));
            return Role::Failed;
        }
        // Someone holds the lock: hand the message over, once per connection, and wait on that
        // connection for the answer; only a connection closed unanswered sends it again.
        QLocalSocket socket;
        socket.connectToServer(socketPath(m_folder));
        if (socket.waitForConnected(500)) {
            found = true;
            socket.write(line);
            while (!answerDeadline.hasExpired()) {
                if (socket.canReadLine()) {
                    if (socket.readLine() == ackFor(id)) {
                        return Role::HandedOver;
                    }
                    break;
                }
                if (socket.state() != QLocalSocket::ConnectedState) {
                    break;
                }
                const int wait = int(answerDeadline.remainingTime());
                if (socket.bytesToWrite() > 0) {
                    socket.waitForBytesWritten(wait);
                } else {
                    socket.waitForReadyRead(wait);
                }
            }
        }
        if ((found ? answerDeadline : findDeadline).hasExpired()) {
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
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return m_server->listen(socketPath(m_folder));
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (m_connections >= maxConnections) {
            socket->abort(); // its sender tries again, once an idle one is closed
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that says nothing whole soon is no start of ours, or one that hung.
        QTimer::singleShot(m_idleTimeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { readMessage(socket); });
        readMessage(socket); // the line may be here already
    }
}

void SingleInstance::readMessage(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxMessageBytes) {
            socket->abort(); // no line ends: not one of ours
            socket->deleteLater();
        }
        return;
    }
    const QByteArray line = socket->readLine(maxMessageBytes + 1).chopped(1);
    // PROTOCOL ID EXPIRES MESSAGE; the message may hold spaces of its own.
    const QList<QByteArray> head = line.first(std::min<qsizetype>(line.size(), 96)).split(' ');
    const QUuid id = head.size() >= 3 ? QUuid::fromString(QLatin1String(head[1])) : QUuid();
    bool expiresRead = false;
    const qint64 expires = head.size() >= 3 ? head[2].toLongLong(&expiresRead) : 0;
    if (head.size() < 3 || head[0] != protocol || id.isNull() || !expiresRead) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const qsizetype start = head[0].size() + head[1].size() + head[2].size() + 3;
    const QString message =
        start <= line.size() ? QString::fromUtf8(line.sliced(start)).trimmed() : QString();
    // The answer first, so the sender is done before the window gets to work on the message.
    socket->write(ackFor(id));
    socket->flush();
    socket->disconnectFromServer();
    const bool repeated =
        std::find(m_delivered.begin(), m_delivered.end(), id) != m_delivered.end();
    if (repeated || QDateTime::currentMSecsSinceEpoch() > expires) {
        return; // already acted on, or its sender has given up and said so
    }
    m_delivered.push_back(id);
    if (m_delivered.size() > rememberedIDs) {
        m_delivered.pop_front();
    }
    Q_EMIT messageReceived(message);
}

} // namespace tramlo::app
