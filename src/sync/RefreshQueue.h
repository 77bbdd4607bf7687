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

    int waitingCount() const { return int(m_waiting.size()); }

    const QueueLimits& limits() const { return m_limits; }

    // "host:port", what the per-server bound counts.
    static QString serverOf(const QUrl& url);

private:
    struct Waiter
    {
        QString server{};
        quint64 group = 0;
        std::coroutine_handle<> handle{};
        bool isGranted = false;
        bool isCancelled = false;
    };
    class SlotAwaiter;

    void grant();
    void release(const QString& server);
    void resumeGranted();

    Downloader& m_downloader;
    QueueLimits m_limits;
    int m_running = 0;
    QHash<QString, int> m_runningPerServer;
    std::deque<std::shared_ptr<Waiter>> m_waiting;  // in the order asked for
    std::deque<std::shared_ptr<Waiter>> m_toResume; // granted or cancelled, resumed from the loop
    bool m_isResumeScheduled = false;
    bool m_isClosing = false;
};

} // namespace tramlo::sync
