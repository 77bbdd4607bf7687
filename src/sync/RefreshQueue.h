#pragma once

// Decides when a download may start: at most a few at once and fewer per server (host and
// port), in the order they were asked for; a download whose server is busy lets later ones for
// other servers go first. Every download of the app that a feed or a page asks for goes through
// the one queue, so nothing ever exceeds the bounds. Never parses, never stores.

#include "sync/Downloader.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <coroutine>
#include <deque>
#include <memory>
#include <set>
#include <utility>

namespace tramlo::sync {

struct QueueLimits
{
    int running = 6;   // downloads at once
    int perServer = 2; // ... of which to one host and port
};

class RefreshQueue : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RefreshQueue)

public:
    explicit RefreshQueue(Downloader& downloader,
                          QueueLimits limits = {},
                          QObject* parent = nullptr);
    ~RefreshQueue() override; // ends every waiting download with Cancelled

    // Waits for a slot, downloads, frees the slot.
    QCoro::Task<DownloadResult> fetch(DownloadRequest request);

    // Ends the group's downloads, waiting or running, with Cancelled.
    void cancel(quint64 group);

    // A new group for cancel(), from the downloader's numbering.
    quint64 newCancelGroup() { return m_downloader.newCancelGroup(); }

    int runningCount() const { return m_running; }

    int waitingCount() const { return m_waitingCount; }

    const QueueLimits& limits() const { return m_limits; }

    // "host:port", what the per-server bound counts.
    static QString serverOf(const QUrl& url);

private:
    struct Waiter
    {
        QString server{};
        quint64 group = 0;
        quint64 number = 0; // the order asked in
        std::coroutine_handle<> handle{};
        bool isGranted = false;
        bool isCancelled = false;
    };
    class SlotAwaiter;

    // One server's downloads: those waiting, in the order asked for, and how many run.
    struct ServerLine
    {
        std::deque<std::shared_ptr<Waiter>> waiting;
        int running = 0;
    };

    void enqueue(const std::shared_ptr<Waiter>& waiter);
    void grant();
    void release(const QString& server);
    void resumeGranted();
    bool isReady(const ServerLine& line) const;
    void markReady(const QString& server, const ServerLine& line);
    void unmarkReady(const QString& server, const ServerLine& line);

    Downloader& m_downloader;
    QueueLimits m_limits;
    int m_running = 0;
    int m_waitingCount = 0;
    quint64 m_nextNumber = 0;
    // Granting is a look at the first of the servers that have a free slot and a download
    // waiting, ordered by when that download was asked for: constant work however many wait.
    QHash<QString, ServerLine> m_servers;
    std::set<std::pair<quint64, QString>> m_ready;  // (first waiter's number, server)
    std::deque<std::shared_ptr<Waiter>> m_toResume; // granted or cancelled, resumed from the loop
    bool m_isResumeScheduled = false;
    bool m_isClosing = false;
};

} // namespace tramlo::sync
