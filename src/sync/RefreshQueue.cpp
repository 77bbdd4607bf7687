/*
 * Holds each fetch() back until the total bound and its server's bound both leave room, then
 * passes it to the downloader. A fetch awaits a SlotAwaiter, which enqueues a Waiter and calls
 * grant(); grant() moves waiters from their server's line to m_toResume, and resumeGranted() wakes
 * them from the event loop. When a download ends, release() gives the slot back and grants again.
 * A change to a line's first waiter or running count must keep m_ready in step, because grant()
 * looks nowhere else.
 */
#include "RefreshQueue.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace tramlo::sync {

// Suspends the caller until the queue grants it a slot (or cancels it). A slot free at once is
// taken without suspending.
class RefreshQueue::SlotAwaiter
{
public:
    SlotAwaiter(RefreshQueue& queue, std::shared_ptr<Waiter> waiter)
        : m_queue(queue)
        , m_waiter(std::move(waiter))
    {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        // Stored before grant(), which may list the waiter for resuming.
        m_waiter->handle = handle;
        m_queue.enqueue(m_waiter);
        m_queue.grant();
        if (m_waiter->isGranted) {
            // Granted during grant(): go on now instead of waiting for the loop's next turn.
            auto& pending = m_queue.m_toResume;
            // Left in the list, the waiter would be resumed a second time. The timer that grant()
            // set may then find nothing to do, which is harmless.
            pending.erase(std::remove(pending.begin(), pending.end(), m_waiter), pending.end());
            return false;
        }
        return true;
    }

    bool await_resume() const noexcept { return m_waiter->isGranted && !m_waiter->isCancelled; }

private:
    RefreshQueue& m_queue;
    std::shared_ptr<Waiter> m_waiter;
};

RefreshQueue::RefreshQueue(Downloader& downloader, QueueLimits limits, QObject* parent)
    : QObject(parent)
    , m_downloader(downloader)
    , m_limits(limits)
{}

RefreshQueue::~RefreshQueue()
{
    // Waiting coroutines must end, or their frames would never be freed. They resume here, see
    // the queue gone, and return Cancelled without touching it.
    m_isClosing = true;
    std::deque<std::shared_ptr<Waiter>> pending;
    pending.swap(m_toResume);
    std::vector<std::shared_ptr<Waiter>> waiting; // after the granted ones, in the order asked
    for (ServerLine& line : m_servers) {
        waiting.insert(waiting.end(), line.waiting.begin(), line.waiting.end());
    }
    // m_servers is a hash and has no useful order; the numbers restore the order asked across
    // servers.
    std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        return a->number < b->number;
    });
    pending.insert(pending.end(), waiting.begin(), waiting.end());
    m_servers.clear();
    m_ready.clear();
    for (auto& waiter : pending) {
        waiter->isCancelled = true;
        waiter->handle.resume();
    }
}

QString RefreshQueue::serverOf(const QUrl& url)
{
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    return url.host().toLower() + u':' + QString::number(url.port(defaultPort));
}

QCoro::Task<DownloadResult> RefreshQueue::fetch(DownloadRequest request)
{
    const QString server = serverOf(request.url);
    const QPointer<RefreshQueue> self(this);
    auto waiter = std::make_shared<Waiter>(Waiter{.server = server, .group = request.cancelGroup});
    const bool mayStart = co_await SlotAwaiter(*this, waiter);
    // A QPointer clears only in QObject's own destructor, so while ~RefreshQueue resumes this
    // coroutine self is still set and m_isClosing has to tell. Testing self first keeps the member
    // from being read once the queue is gone.
    if (!self || m_isClosing || !mayStart) {
        if (self && !m_isClosing && waiter->isGranted) {
            release(server);
        }
        DownloadResult cancelled;
        cancelled.finalURL = request.url;
        cancelled.error = DownloadError::Cancelled;
        cancelled.errorText = tr("The download was cancelled");
        co_return cancelled;
    }
    Downloader& downloader = m_downloader;
    DownloadResult result = co_await downloader.fetch(std::move(request));
    // The queue may have been destroyed during the download; then there is no slot to give back.
    if (self && !m_isClosing) {
        release(server);
    }
    co_return result;
}

void RefreshQueue::cancel(quint64 group)
{
    if (group == 0) {
        return;
    }
    bool changed = false;
    for (auto line = m_servers.begin(); line != m_servers.end();) {
        auto& waiting = line->waiting;
        if (std::none_of(waiting.begin(), waiting.end(), [group](const auto& waiter) {
                return waiter->group == group;
            })) {
            ++line;
            continue;
        }
        // Taken out of m_ready before the line changes: the entry is found by the first waiter's
        // number, which the loop below may remove.
        unmarkReady(line.key(), *line);
        for (auto it = waiting.begin(); it != waiting.end();) {
            if ((*it)->group == group) {
                (*it)->isCancelled = true;
                m_toResume.push_back(*it);
                it = waiting.erase(it);
                --m_waitingCount;
                changed = true;
            } else {
                ++it;
            }
        }
        markReady(line.key(), *line);
        if (waiting.empty() && line->running == 0) {
            line = m_servers.erase(line);
        } else {
            ++line;
        }
    }
    m_downloader.cancel(group);
    // Cancelling waiters frees no slot, so this needs no grant(), only a turn of the loop to wake
    // them.
    if (changed && !m_isResumeScheduled) {
        m_isResumeScheduled = true;
        QTimer::singleShot(0, this, &RefreshQueue::resumeGranted);
    }
}

bool RefreshQueue::isReady(const ServerLine& line) const
{
    return !line.waiting.empty() && line.running < m_limits.perServer;
}

void RefreshQueue::markReady(const QString& server, const ServerLine& line)
{
    if (isReady(line)) {
        m_ready.emplace(line.waiting.front()->number, server);
    }
}

void RefreshQueue::unmarkReady(const QString& server, const ServerLine& line)
{
    if (isReady(line)) {
        m_ready.erase({line.waiting.front()->number, server});
    }
}

void RefreshQueue::enqueue(const std::shared_ptr<Waiter>& waiter)
{
    waiter->number = m_nextNumber++;
    ServerLine& line = m_servers[waiter->server];
    line.waiting.push_back(waiter);
    ++m_waitingCount;
    // Behind other waiters nothing changes: the line is already listed under its first number, or
    // its server is full and release() will list it.
    if (line.waiting.size() == 1) {
        markReady(waiter->server, line);
    }
}

void RefreshQueue::grant()
{
    // With bounds 6 and 2, and numbers 0, 1, 2 for server a and 3 for b: 0 and 1 start, a is full
    // and drops out of m_ready, 3 starts, and 2 waits for a release.
    while (m_running < m_limits.running && !m_ready.empty()) {
        const QString server = m_ready.begin()->second;
        m_ready.erase(m_ready.begin());
        ServerLine& line = m_servers[server];
        const std::shared_ptr<Waiter> waiter = line.waiting.front();
        line.waiting.pop_front();
        --m_waitingCount;
        // Counted from the grant, not from the resume, so the bounds also hold in the time
        // between.
        ++line.running;
        ++m_running;
        waiter->isGranted = true;
        m_toResume.push_back(waiter);
        markReady(server, line);
    }
    if (!m_toResume.empty() && !m_isResumeScheduled) {
        // Resumed from the event loop, never from inside the release of another download: a
        // chain of downloads that end at once must not nest on the stack.
        m_isResumeScheduled = true;
        QTimer::singleShot(0, this, &RefreshQueue::resumeGranted);
    }
}

void RefreshQueue::release(const QString& server)
{
    --m_running;
    const auto found = m_servers.find(server);
    if (found != m_servers.end()) {
        unmarkReady(server, *found);
        --found->running;
        if (found->running <= 0 && found->waiting.empty()) {
            m_servers.erase(found);
        } else {
            markReady(server, *found);
        }
    }
    grant();
}

void RefreshQueue::resumeGranted()
{
    // Cleared before resuming, so that a grant made by a resumed coroutine can set a new timer.
    m_isResumeScheduled = false;
    const QPointer<RefreshQueue> self(this);
    // One at a time from the front: if a resumed download ends the queue, its destructor finds
    // the rest still listed and ends them.
    while (self && !m_toResume.empty()) {
        const std::shared_ptr<Waiter> waiter = m_toResume.front();
        // Removed before resuming, or a destructor run from inside resume() would resume the same
        // coroutine again.
        m_toResume.pop_front();
        waiter->handle.resume();
    }
}

} // namespace tramlo::sync
