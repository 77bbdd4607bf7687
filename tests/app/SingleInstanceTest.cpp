#include "SingleInstanceTest.h"

#include "app/SingleInstance.h"

#include <QDateTime>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <future>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using tramlo::app::SingleInstance;

namespace {

// A later start's hand-over, made on a thread of its own as a second process would: its waits
// block, while this thread plays the running one.
std::future<SingleInstance::Role> handOverFromAnotherThread(const QString& folder,
                                                            const QString& message)
{
    return std::async(std::launch::async, [folder, message] {
        SingleInstance second(folder);
        QString error;
        return second.claimOrHandOver(message, error);
    });
}

// One line as a later start sends it, on a connection of its own; the answer line, or empty.
QByteArray sendLine(const QString& folder, const QByteArray& line)
{
    QLocalSocket socket;
    socket.connectToServer(folder + u"/tramlo-feed.socket"_s);
    if (!socket.waitForConnected(5000)) {
        return {};
    }
    socket.write(line);
    // The running one answers and closes, or closes without an answer.
    if (!QTest::qWaitFor(
            [&] { return socket.canReadLine() || socket.state() != QLocalSocket::ConnectedState; },
            10000)) {
        return "(no answer, not closed)";
    }
    return socket.canReadLine() ? socket.readLine() : QByteArray();
}

QByteArray handOverLine(const QUuid& id, qint64 expires, const QByteArray& message)
{
    return "tramlo-feed/2 " + id.toByteArray(QUuid::WithoutBraces) + ' ' +
           QByteArray::number(expires) + ' ' + message + '\n';
}

} // namespace

void SingleInstanceTest::init()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

// The running one is stuck for longer than a start used to wait (5 s, sending again every 2 s):
// the start waits, and the message is acted on once when the running one gets to it.
void SingleInstanceTest::aBusyFirstActsOnTheHandOverOnce()
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QString error;
    QCOMPARE(first.claimOrHandOver({}, error), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    auto second = handOverFromAnotherThread(folder.path(), u"https://example.com/feed"_s);
    // Busy: this thread turns no event loop for 7 s.
    second.wait_for(7s);
    QTRY_VERIFY_WITH_TIMEOUT(second.wait_for(0s) == std::future_status::ready, 30000);

    QCOMPARE(second.get(), SingleInstance::Role::HandedOver);
    QCoreApplication::processEvents();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.front().front().toString(), u"https://example.com/feed"_s);
}

// A start whose connection closed unanswered sends its message again with the same id; one that
// has given up has said so. Both are answered, neither is acted on; lines of another protocol
// are not answered at all.
void SingleInstanceTest::aRepeatedOrExpiredHandOverIsAnsweredButNotActedOn()
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QString error;
    QCOMPARE(first.claimOrHandOver({}, error), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    const QUuid id = QUuid::createUuid();
    const QByteArray ack = "ok " + id.toByteArray(QUuid::WithoutBraces) + '\n';
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 30'000;
    const qint64 earlier = QDateTime::currentMSecsSinceEpoch() - 1;

    QCOMPARE(sendLine(folder.path(), handOverLine(id, later, "one two")), ack);
    QCOMPARE(sendLine(folder.path(), handOverLine(id, later, "one two")), ack);
    const QUuid expired = QUuid::createUuid();
    QCOMPARE(sendLine(folder.path(), handOverLine(expired, earlier, "late")),
             "ok " + expired.toByteArray(QUuid::WithoutBraces) + '\n');
    QCOMPARE(sendLine(folder.path(), "https://example.com/old-style\n"), QByteArray());
    QCOMPARE(sendLine(folder.path(), "tramlo-feed/2 not-an-id 1 x\n"), QByteArray());

    QCoreApplication::processEvents();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.front().front().toString(), u"one two"_s);
}

namespace {

// `count` connections to the running one, each sending part of a line and never the rest.
std::vector<std::unique_ptr<QLocalSocket>> idleConnections(const QString& folder, int count)
{
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QLocalSocket>());
        sockets.back()->connectToServer(folder + u"/tramlo-feed.socket"_s);
        if (sockets.back()->waitForConnected(5000)) {
            sockets.back()->write("tramlo-feed/2 ");
            sockets.back()->waitForBytesWritten(5000);
        }
        QCoreApplication::processEvents(); // accepted in this order
    }
    return sockets;
}

} // namespace

// At most 16 local connections are served at once: a later one is closed at once.
void SingleInstanceTest::connectionsBeyondSixteenAreClosed()
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    first.setIdleTimeout(1h); // none is closed for being idle here
    QString error;
    QCOMPARE(first.claimOrHandOver({}, error), SingleInstance::Role::First);

    const auto sockets = idleConnections(folder.path(), SingleInstance::maxConnections + 1);

    QTRY_COMPARE(sockets.back()->state(), QLocalSocket::UnconnectedState);
    for (int i = 0; i < SingleInstance::maxConnections; ++i) {
        QCOMPARE(sockets[i]->state(), QLocalSocket::ConnectedState);
    }
}

// A connection that never finishes a message is closed after the idle time (5 s; shortened
// here), and a real start held off by a full set of them gets through once they are gone.
void SingleInstanceTest::idleConnectionsAreClosed()
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    first.setIdleTimeout(300ms);
    QString error;
    QCOMPARE(first.claimOrHandOver({}, error), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    const auto sockets = idleConnections(folder.path(), SingleInstance::maxConnections);
    auto second = handOverFromAnotherThread(folder.path(), u"https://example.com/feed"_s);

    for (const auto& socket : sockets) {
        QTRY_COMPARE(socket->state(), QLocalSocket::UnconnectedState);
    }
    QTRY_VERIFY_WITH_TIMEOUT(second.wait_for(0s) == std::future_status::ready, 30000);
    QCOMPARE(second.get(), SingleInstance::Role::HandedOver);
    QCOMPARE(received.size(), 1);
}
