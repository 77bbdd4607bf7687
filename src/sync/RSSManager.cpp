#include "RSSManager.h"

#include "sync/FeedAddress.h"
#include "sync/FeedStatus.h"
#include "sync/RefreshQueue.h"
#include "sync/RefreshSupport.h"

#include <QCoroFuture>
#include <QThread>

namespace tramlo::sync {

namespace {

constexpr auto statusBatchInterval = std::chrono::seconds(1);

} // namespace

RSSManager::RSSManager(Downloader& downloader,
                       std::chrono::milliseconds refreshInterval,
                       QObject* parent)
    : RSSManager(downloader, QueueLimits{}, refreshInterval, parent)
{}

RSSManager::RSSManager(Downloader& downloader,
                       QueueLimits limits,
                       std::chrono::milliseconds refreshInterval,
                       QObject* parent)
    : QObject(parent)
    , m_downloader(downloader)
    , m_queue(new RefreshQueue(downloader, limits, this))
{
    m_schedule.defaultInterval = refreshInterval;
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setInterval(statusBatchInterval);
    connect(&m_statusTimer, &QTimer::timeout, this, &RSSManager::applyPendingStatus);
}

RSSManager::~RSSManager()
{
    applyPendingStatus();
}

void RSSManager::setStatusBatchInterval(std::chrono::milliseconds interval)
{
    m_statusTimer.setInterval(interval);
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
    if (trigger == RefreshTrigger::Automatic &&
        automaticRefreshWaits(*feed, QDateTime::currentDateTimeUtc())) {
        co_return false;
    }
    const std::optional<FeedAddress> address = readFeedAddress(feed->url);
    if (!address) {
        co_return false;
    }
    const QUuid feedID = feed->id; // copied before the wait: only ids are trusted after it
    const QString title = feed->title;
    const QPointer<RSSManager> self(this);
    ++m_refreshing[feedID];
    Q_EMIT feedRefreshStarted(feedID);

    DownloadRequest request{
        .url = address->url, .etag = feed->httpETag, .lastModified = feed->httpLastModified};
    const DownloadResult download = co_await m_queue->fetch(std::move(request));
    feed.reset(); // may be stale now

    // Deleted while we waited (the manager, the store, or the feed): store nothing.
    if (!self) {
        co_return false;
    }
    if (!modelContext || !modelContext->feed(feedID)) {
        finishRefresh(feedID, false);
        co_return false;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (download.error) {
        printErrorLine(refreshPrefix,
                       feedForDisplay(title, address->text) + QStringLiteral(": ") +
                           download.errorText);
        recordStatus(
            feedID, [download, now](model::Feed& record) { recordFailure(record, download, now); });
        finishRefresh(feedID, false);
        co_return false;
    }
    const QString movedTo =
        download.isPermanentMove ? download.finalURL.toString(QUrl::FullyEncoded) : QString();
    if (download.isNotModified) {
        // Unchanged: nothing to read, nothing to write but when it succeeded.
        recordStatus(feedID, [download, now, movedTo](model::Feed& record) {
            recordSuccess(record, now);
            if (!movedTo.isEmpty()) {
                record.url = movedTo;
            }
        });
        finishRefresh(feedID, true);
        co_return true;
    }

    const Reading reading =
        co_await readOffThread(download.body, download.finalURL, download.contentType);
    if (!self) {
        co_return false;
    }
    const model::FeedPtr current = modelContext ? modelContext->feed(feedID) : nullptr;
    if (!current) {
        finishRefresh(feedID, false);
        co_return false;
    }
    if (!reading.feed.isFeed) {
        // An error page or a login portal must not wipe the feed's posts.
        const QString message = tr("The document is not a feed");
        printErrorLine(refreshPrefix,
                       feedForDisplay(title, address->text) + QStringLiteral(": ") + message);
        recordStatus(feedID,
                     [message, now](model::Feed& record) { recordFailure(record, message, now); });
        finishRefresh(feedID, false);
        co_return false;
    }

    // From here to the end there is no wait: two refreshes of one feed never mix their posts.
    // Pending status changes join this write, so they reach the file in the same save.
    applyPendingStatus();
    modelContext->mergePosts(feedID, incomingPosts(reading.feed), !reading.feed.isDamaged);
    modelContext->update(current, [&](model::Feed& record) {
        recordSuccess(
            record,
            now,
            entriesLeftOutNote(int(reading.feed.entries.size()), reading.feed.entriesLeftOut));
        record.httpETag = download.etag;
        record.httpLastModified = download.lastModified;
        if (!reading.feed.homePage.isEmpty()) {
            record.homePage = reading.feed.homePage;
        }
        if (!movedTo.isEmpty()) {
            record.url = movedTo;
        }
    });
    // Saved by the context's automatic saving: results that end close together share one save.
    finishRefresh(feedID, true);
    co_return true;
}

void RSSManager::finishRefresh(const QUuid& feedID, bool succeeded)
{
    auto found = m_refreshing.find(feedID);
    if (found != m_refreshing.end() && --found.value() <= 0) {
        m_refreshing.erase(found);
    }
    Q_EMIT feedRefreshFinished(feedID, succeeded);
}

void RSSManager::recordStatus(const QUuid& feedID, std::function<void(model::Feed&)> change)
{
    m_pendingStatus.emplace_back(feedID, std::move(change));
    if (!m_statusTimer.isActive()) {
        m_statusTimer.start();
    }
}

void RSSManager::applyPendingStatus()
{
    m_statusTimer.stop();
    auto pending = std::exchange(m_pendingStatus, {});
    if (!modelContext) {
        return;
    }
    for (auto& [feedID, change] : pending) {
        if (const model::FeedPtr feed = modelContext->feed(feedID)) {
            modelContext->update(feed, change);
        }
    }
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
    modelContext->save();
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
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A feed already under way is not asked for twice; automatic passes skip waiting feeds.
    // (A loop, not a lambda: g++ 12 may hand a lambda in a coroutine the caller's arguments.)
    std::vector<model::FeedPtr> due;
    for (const model::FeedPtr& feed : feeds) {
        if (feed && !isRefreshing(feed->id) &&
            (trigger == RefreshTrigger::Manual || !automaticRefreshWaits(*feed, now))) {
            due.push_back(feed);
        }
    }
    feeds = std::move(due);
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
    // Every refresh starts now and waits in the queue, in title order.
    std::vector<QCoro::Task<>> refreshes;
    refreshes.reserve(feeds.size());
    for (const model::FeedPtr& feed : feeds) {
        refreshes.push_back(counted(self, refreshOne(feed, trigger)));
    }
    for (QCoro::Task<>& refresh : refreshes) {
        co_await std::move(refresh);
    }
    if (!self) {
        co_return;
    }
    if (--m_activePasses == 0) {
        m_lastPassFinished = QDateTime::currentDateTimeUtc();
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
