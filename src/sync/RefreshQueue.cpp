#include "RefreshQueue.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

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
        m_waiter->handle = handle;
        m_queue.m_waiting.push_back(m_waiter);
        m_queue.grant();
        if (m_waiter->isGranted) {
            // Granted during grant(): go on now instead of waiting for the loop's next turn.
            auto& pending = m_queue.m_toResume;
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
    for (auto& waiter : m_waiting) {
        waiter->isCancelled = true;
        pending.push_back(waiter);
    }
    m_waiting.clear();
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
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if ((*it)->group == group) {
            (*it)->isCancelled = true;
            m_toResume.push_back(*it);
            it = m_waiting.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    m_downloader.cancel(group);
    if (changed && !m_isResumeScheduled) {
        m_isResumeScheduled = true;
        QTimer::singleShot(0, this, &RefreshQueue::resumeGranted);
    }
}

void RefreshQueue::grant()
{
    for (auto it = m_waiting.begin(); it != m_waiting.end() && m_running < m_limits.running;) {
        int& onServer = m_runningPerServer[(*it)->server];
        if (onServer >= m_limits.perServer) {
            ++it;
            continue;
        }
        ++onServer;
        ++m_running;
        (*it)->isGranted = true;
        m_toResume.push_back(*it);
        it = m_waiting.erase(it);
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
    auto found = m_runningPerServer.find(server);
    if (found != m_runningPerServer.end() && --found.value() <= 0) {
        m_runningPerServer.erase(found);
    }
    grant();
}

void RefreshQueue::resumeGranted()
{
    m_isResumeScheduled = false;
    const QPointer<RefreshQueue> self(this);
    // One at a time from the front: if a resumed download ends the queue, its destructor finds
    // the rest still listed and ends them.
    while (self && !m_toResume.empty()) {
        const std::shared_ptr<Waiter> waiter = m_toResume.front();
        m_toResume.pop_front();
        waiter->handle.resume();
    }
}

} // namespace tramlo::sync
