#pragma once

// Keeps one running Tramlo Feed per user: the first start holds a lock file and listens on a
// local socket in the runtime folder; a later start hands its argument over that socket and
// ends, so there is never a second window or a second writer on the store.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <map>

class QLocalServer;
class QLocalSocket;

namespace tramlo::app {

class SingleInstance : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // The socket and lock file live in `folder` (the runtime folder unless a test names one).
    explicit SingleInstance(const QString& folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultFolder();

    enum class Role {
        First,      // this process listens: go on and open the window
        HandedOver, // the running one took the message: exit 0
        Failed,     // another holds the lock but does not answer: `error` says so
    };
    // Becomes the first instance, or hands `message` (an address, an absolute path, or empty to
    // raise the window) to the one that is. Waits a few seconds for one that is starting, and up
    // to 30 s for an answer from one that is running but busy; the message is sent once and
    // carries an id, so however the wait ends the running one acts on it at most once, and not
    // at all after this start has given up.
    Role claimOrHandOver(const QString& message, QString& error);

    // Hands an OPML file to the running instance, which imports it and answers with its summary
    // line (or why it failed, with `succeeded` false). Never becomes the first instance: with
    // none running it fails. Waits as claimOrHandOver does.
    Role handOverImport(const QString& path, QString& answer, bool& succeeded, QString& error);

    // In the first instance: imports a handed-over file and gives the line to answer with.
    struct ImportAnswer
    {
        bool succeeded = false;
        QString line;
    };

    void setImportHandler(std::function<ImportAnswer(const QString& path)> handler)
    {
        m_importHandler = std::move(handler);
    }

    // In the first instance: a connection that has not sent a whole message within this time is
    // closed (a test shortens it).
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }

    // Connections served at once; a later one is closed at once (its sender tries again).
    static constexpr int maxConnections = 16;

Q_SIGNALS:
    // In the first instance: a later start's argument (empty: just show the window). Once per
    // hand-over, however often its sender had to send it.
    void messageReceived(const QString& message);

private:
    Role exchange(QByteArrayView kind,
                  const QString& message,
                  bool mayClaim,
                  QByteArray& answer,
                  QString& error);
    bool listen();
    void acceptConnections();
    void readMessage(QLocalSocket* socket);
    void answerImport(QLocalSocket* socket, const QUuid& id, const QString& path);

    QString m_folder;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    int m_connections = 0;
    std::chrono::milliseconds m_idleTimeout = std::chrono::seconds(5);
    std::deque<QUuid> m_delivered; // the latest hand-overs' ids, to drop a repeat
    std::function<ImportAnswer(const QString&)> m_importHandler;
    std::map<QUuid, QByteArray> m_importAnswers; // answered imports, for a repeat of one
};

} // namespace tramlo::app
