#include "SingleInstance.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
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
// "tramlo-feed/2-import ID EXPIRES PATH\n": answered once the file is imported, with
// "ok ID SUMMARY\n" or "failed ID WHY\n".
constexpr QByteArrayView importProtocol = "tramlo-feed/2-import";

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
    QByteArray answer;
    return exchange(protocol, message, true, answer, error);
}

SingleInstance::Role SingleInstance::handOverImport(const QString& path,
                                                    QString& answer,
                                                    bool& succeeded,
                                                    QString& error)
{
    QByteArray line;
    const Role role = exchange(importProtocol, path, false, line, error);
    succeeded = line.startsWith("ok ");
    // "ok ID TEXT" / "failed ID TEXT": the text after the id.
    answer = QString::fromUtf8(line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1)).trimmed();
    return role;
}

SingleInstance::Role SingleInstance::exchange(
    QByteArrayView kind, const QString& message, bool mayClaim, QByteArray& answer, QString& error)
{
    QDir().mkpath(m_folder);
    const QDeadlineTimer findDeadline(findTimeoutMs);
    const QDeadlineTimer answerDeadline(answerTimeoutMs);
    const QUuid id = QUuid::createUuid();
    const qint64 expires = QDateTime::currentMSecsSinceEpoch() + answerTimeoutMs;
    const QByteArray line = kind.toByteArray() + ' ' + id.toByteArray(QUuid::WithoutBraces) + ' ' +
                            QByteArray::number(expires) + ' ' + message.toUtf8() + '\n';
    bool found = false;
    while (true) {
        if (!mayClaim && !QFileInfo::exists(m_lock.fileName())) {
            error = tr("tramlo-feed: Tramlo Feed is not running");
            return Role::Failed;
        }
        if (mayClaim && m_lock.tryLock(0)) {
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
                    const QByteArray reply = socket.readLine();
                    const QByteArray ack = ackFor(id).chopped(1);
                    const QByteArray failed = "failed " + id.toByteArray(QUuid::WithoutBraces);
                    if (reply == ackFor(id) || reply.startsWith(ack + ' ') ||
                        reply.startsWith(failed + ' ')) {
                        answer = reply;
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
    const bool isImport = head.size() >= 3 && head[0] == importProtocol;
    if (head.size() < 3 || (head[0] != protocol && !isImport) || id.isNull() || !expiresRead ||
        (isImport && !m_importHandler)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const qsizetype start = head[0].size() + head[1].size() + head[2].size() + 3;
    const QString message =
        start <= line.size() ? QString::fromUtf8(line.sliced(start)).trimmed() : QString();
    if (isImport) {
        if (QDateTime::currentMSecsSinceEpoch() > expires) {
            socket->abort(); // its sender has given up: nothing is imported behind its back
            socket->deleteLater();
            return;
        }
        answerImport(socket, id, message);
        return;
    }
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

// The import runs before the answer: the answer is its summary. A repeat gets the same answer.
void SingleInstance::answerImport(QLocalSocket* socket, const QUuid& id, const QString& path)
{
    auto known = m_importAnswers.find(id);
    if (known == m_importAnswers.end()) {
        const ImportAnswer result = m_importHandler(path);
        QByteArray text = result.line.toUtf8();
        text.replace('\n', ' ');
        const QByteArray reply = (result.succeeded ? "ok " : "failed ") +
                                 id.toByteArray(QUuid::WithoutBraces) + ' ' + text + '\n';
        if (m_importAnswers.size() >= rememberedIDs) {
            m_importAnswers.erase(m_importAnswers.begin());
        }
        known = m_importAnswers.emplace(id, reply).first;
    }
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(known->second);
        socket->flush();
        socket->disconnectFromServer();
    }
}

} // namespace tramlo::app
