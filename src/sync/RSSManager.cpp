#include "RSSManager.h"

#include "sync/FeedAddress.h"
#include "sync/FeedStatus.h"
#include "sync/RefreshQueue.h"
#include "sync/RefreshSupport.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QThread>

namespace tramlo::sync {

RSSManager::RSSManager(RefreshQueue& queue,
                       std::chrono::milliseconds refreshInterval,
                       QObject* parent)
    : QObject(parent)
    , m_queue(&queue)
    , m_httpSource(queue)
    , m_apply(new FeedApply(this))
{
    m_schedule.defaultInterval = refreshInterval;
}

RSSManager::~RSSManager()
{
    m_apply->flush();
}

void RSSManager::setStatusBatchInterval(std::chrono::milliseconds interval)
{
    m_apply->setBatchInterval(interval);
}

void RSSManager::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); });
}

QDateTime RSSManager::now() const
{
    return m_clock();
}

bool RSSManager::hasPendingStatus() const
{
    return m_apply->hasPending();
}

bool RSSManager::isLoading() const
{
    return m_runningSubscriptions > 0;
}

void RSSManager::setRunningSubscriptions(int count)
{
    m_runningSubscriptions = count;
    Q_EMIT isLoadingChanged(isLoading());
}

QCoro::Task<> RSSManager::refreshFeed(model::FeedPtr feed, RefreshTrigger trigger)
{
    co_await refreshOne(std::move(feed), trigger);
}

QCoro::Task<bool> RSSManager::refreshOne(model::FeedPtr feed, RefreshTrigger trigger)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!modelContext || !feed || !modelContext->feed(feed->id)) {
        co_return false;
    }
    if (trigger == RefreshTrigger::Automatic && automaticRefreshWaits(*feed, now())) {
        co_return false;
    }
    FeedSource& source = sourceFor(*feed);
    std::optional<FeedRequest> request = source.requestFor(*feed);
    if (!request) {
        co_return false;
    }
    const QUuid feedID = feed->id; // copied before the wait: only ids are trusted after it
    const QString shown = feedForDisplay(feed->title, feed->url);
    const QPointer<RSSManager> self(this);
    ++m_refreshing[feedID];
    Q_EMIT feedRefreshStarted(feedID);

    const FetchedFeed fetched = co_await source.fetch(std::move(*request));
    feed.reset(); // may be stale now

    // Deleted while we waited (the manager, the store, or the feed): store nothing.
    if (!self) {
        co_return false;
    }
    if (!modelContext || !modelContext->feed(feedID)) {
        finishRefresh(feedID, false);
        co_return false;
    }
    // From here to the end there is no wait: two refreshes of one feed never mix their posts.
    const FeedApply::Applied applied = m_apply->apply(*modelContext, feedID, fetched, now());
    if (!applied.succeeded && !applied.failure.isEmpty()) {
        printErrorLine(refreshPrefix, shown + QStringLiteral(": ") + applied.failure);
    }
    finishRefresh(feedID, applied.succeeded);
    co_return applied.succeeded;
}

FeedSource& RSSManager::sourceFor(const model::Feed& feed)
{
    for (auto source = m_sources.rbegin(); source != m_sources.rend(); ++source) {
        if ((*source)->requestFor(feed)) {
            return **source;
        }
    }
    return m_httpSource;
}

void RSSManager::addSource(FeedSource& source)
{
    m_sources.push_back(&source);
}

void RSSManager::finishRefresh(const QUuid& feedID, bool succeeded)
{
    auto found = m_refreshing.find(feedID);
    if (found != m_refreshing.end() && --found.value() <= 0) {
        m_refreshing.erase(found);
    }
    Q_EMIT feedRefreshFinished(feedID, succeeded);
}

void RSSManager::deleteFeed(const model::FeedPtr& feed)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!modelContext || !feed) {
        return;
    }
    for (const model::PostPtr& post : modelContext->fetchPosts(feed->id)) {
        modelContext->remove(post);
    }
    modelContext->remove(feed);
    modelContext->saveInBackground();
}

QCoro::Task<> RSSManager::refreshAllFeeds(RefreshTrigger trigger)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!modelContext) {
        co_return;
    }
    // The list fetched now: feeds added during the pass wait for the next one.
    co_await runPass(modelContext->fetchFeeds(model::FeedOrder::TitleAscending), trigger);
}

QCoro::Task<> RSSManager::runPass(std::vector<model::FeedPtr> feeds, RefreshTrigger trigger)
{
    const QPointer<RSSManager> self(this);
    const QDateTime passStart = now();
    // A feed already under way is not asked for twice; automatic passes skip waiting feeds.
    // (A loop, not a lambda: g++ 12 may hand a lambda in a coroutine the caller's arguments.)
    // A feed a pass will start in a later slice is not asked for again either.
    std::vector<model::FeedPtr> due;
    for (const model::FeedPtr& feed : feeds) {
        if (feed && !isRefreshing(feed->id) && !m_passStarting.contains(feed->id) &&
            (trigger == RefreshTrigger::Manual || !automaticRefreshWaits(*feed, passStart))) {
            due.push_back(feed);
        }
    }
    feeds = std::move(due);
    for (const model::FeedPtr& feed : feeds) {
        ++m_passStarting[feed->id];
    }
    // Status-only outcomes of the pass (all unchanged, say) reach the store as one batch.
    m_apply->hold();
    ++m_activePasses;
    m_passTotal += int(feeds.size());
    Q_EMIT refreshProgressChanged(m_passFinished, m_passTotal);

    auto counted = [](QPointer<RSSManager> manager, QCoro::Task<bool> refresh) -> QCoro::Task<> {
        co_await std::move(refresh);
        if (manager) {
            ++manager->m_passFinished;
            Q_EMIT manager->refreshProgressChanged(manager->m_passFinished, manager->m_passTotal);
        }
    };
    // Every refresh starts within moments and waits in the queue, in title order: a slice at a
    // time, the window answering between slices.
    std::vector<QCoro::Task<>> refreshes;
    refreshes.reserve(feeds.size());
    for (std::size_t i = 0; i < feeds.size(); ++i) {
        if (i > 0 && i % m_passStartSlice == 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self) {
                co_return; // the started refreshes end by themselves
            }
        }
        const QUuid feedID = feeds[i]->id;
        if (auto starting = m_passStarting.find(feedID);
            starting != m_passStarting.end() && --starting.value() <= 0) {
            m_passStarting.erase(starting);
        }
        refreshes.push_back(counted(self, refreshOne(feeds[i], trigger)));
    }
    for (QCoro::Task<>& refresh : refreshes) {
        co_await std::move(refresh);
    }
    if (!self) {
        co_return;
    }
    m_apply->release();
    if (--m_activePasses == 0) {
        m_lastPassFinished = now();
        m_passFinished = 0;
        m_passTotal = 0;
        Q_EMIT refreshPassFinished();
    }
}

void RSSManager::refreshFeedNow(const model::FeedPtr& feed)
{
    auto run = refreshFeed(feed, RefreshTrigger::Manual); // ends by itself
    Q_UNUSED(run);
}

void RSSManager::refreshAllNow()
{
    auto run = refreshAllFeeds(RefreshTrigger::Manual);
    Q_UNUSED(run);
}

void RSSManager::refreshFeeds(const std::vector<model::FeedPtr>& feeds)
{
    if (!modelContext) {
        return;
    }
    auto run = runPass(feeds, RefreshTrigger::Automatic);
    Q_UNUSED(run);
}

bool RSSManager::isRefreshing(const QUuid& feedID) const
{
    return m_refreshing.contains(feedID);
}

bool RSSManager::isRefreshPassRunning() const
{
    return m_activePasses > 0;
}

std::optional<QDateTime> RSSManager::lastPassFinished() const
{
    return m_lastPassFinished;
}

QCoro::Task<DownloadResult> RSSManager::fetchThroughQueue(QUrl url, qint64 maxBodyBytes)
{
    DownloadRequest request{.url = url, .maxBodyBytes = maxBodyBytes};
    co_return co_await m_queue->fetch(std::move(request));
}

void RSSManager::startUpdateTimer()
{
    if (!m_updateTimer) {
        m_updateTimer = new QTimer(this);
        connect(m_updateTimer, &QTimer::timeout, this, [this] {
            // The run is not kept: it ends by itself, and stops early if the manager goes.
            auto run = refreshDueFeeds();
            Q_UNUSED(run);
        });
    }
    if (const RefreshSchedule::Interval tick = m_schedule.tick()) {
        m_updateTimer->setInterval(*tick);
        m_updateTimer->start(); // restarts a running timer: there is only ever one
    } else {
        m_updateTimer->stop(); // every feed is refreshed by hand
    }
}

void RSSManager::setSchedule(RefreshSchedule schedule)
{
    if (schedule == m_schedule) {
        return;
    }
    m_schedule = std::move(schedule);
    if (m_updateTimer && (m_updateTimer->isActive() || m_schedule.tick())) {
        startUpdateTimer();
    }
}

QCoro::Task<> RSSManager::refreshDueFeeds()
{
    if (!modelContext) {
        co_return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<model::FeedPtr> due;
    for (const model::FeedPtr& feed : modelContext->fetchFeeds(model::FeedOrder::TitleAscending)) {
        if (m_schedule.isDue(*feed, now)) {
            due.push_back(feed);
        }
    }
    if (!due.empty()) {
        co_await runPass(std::move(due), RefreshTrigger::Automatic);
    }
}

const QTimer* RSSManager::updateTimer() const
{
    return m_updateTimer;
}

} // namespace tramlo::sync
