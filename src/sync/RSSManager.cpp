#include "RSSManager.h"

#include "model/Post.h"
#include "parsing/ParsedFeed.h"
#include "sync/FeedAddress.h"
#include "sync/FeedStatus.h"
#include "sync/RefreshQueue.h"
#include "sync/TerminalText.h"

#include <QCoroFuture>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>

namespace tramlo::sync {

namespace {

constexpr auto statusBatchInterval = std::chrono::seconds(1);
constexpr int keptEntries = 10000;

// The user's terminal sees exactly one line per failure, at once, and nothing else.
void printErrorLine(const char* prefix, const QString& description)
{
    const QByteArray line = prefix + terminalSafe(description).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

constexpr const char* fetchPrefix = "Error fetching feed: ";
constexpr const char* refreshPrefix = "Error refreshing feed: ";

QString feedForDisplay(const QString& title, const QString& url)
{
    return QStringLiteral("%1 (%2)").arg(title, addressForDisplay(QUrl(url)));
}

// What a reading hands back to the GUI thread: values only.
struct Reading
{
    parsing::ParsedFeed feed;
    std::vector<QUrl> feedLinks; // when it is no feed: the web addresses of feeds a page names
};

// Parses on Qt's thread pool; the GUI thread only awaits the future. A plain function, not a
// coroutine: g++ 12 lets a lambda inside a coroutine capture the caller's argument instead of the
// coroutine's own copy, which here freed the body twice.
QFuture<Reading> readOffThread(QByteArray body, QUrl baseURL, QString contentType)
{
    return QtConcurrent::run([body = std::move(body), baseURL, contentType] {
        Reading reading;
        reading.feed = parsing::readFeedDocument(body, baseURL, contentType);
        if (!reading.feed.isFeed) {
            for (const QUrl& link : parsing::findFeedLinks(body, baseURL)) {
                if (isWebAddress(link)) { // a page is outside input: never a file: address
                    reading.feedLinks.push_back(link);
                }
            }
        }
        return reading;
    });
}

std::vector<model::ModelContext::IncomingPost> incomingPosts(const parsing::ParsedFeed& feed)
{
    std::vector<model::ModelContext::IncomingPost> posts;
    posts.reserve(feed.entries.size());
    for (const parsing::ParsedEntry& entry : feed.entries) {
        posts.push_back({.entryKey = entry.entryKey,
                         .title = entry.title,
                         .link = entry.link,
                         .publicationDate = entry.pubDate,
                         .postDescription = entry.description});
    }
    return posts;
}

} // namespace

// Counts one subscription for as long as it runs, on every path out of addFeed(), and keeps
// its cancel group listed for cancelSubscription().
struct RSSManager::Subscription
{
    explicit Subscription(RSSManager& manager)
        : m_manager(&manager)
        , group(manager.m_downloader.newCancelGroup())
    {
        manager.m_subscriptionGroups.insert(group);
        manager.setRunningSubscriptions(manager.m_runningSubscriptions + 1);
    }

    ~Subscription()
    {
        if (m_manager) {
            m_manager->m_subscriptionGroups.remove(group);
            m_manager->setRunningSubscriptions(m_manager->m_runningSubscriptions - 1);
        }
    }

    Q_DISABLE_COPY_MOVE(Subscription)

    bool wasCancelled() const
    {
        return !m_manager || !m_manager->m_subscriptionGroups.contains(group);
    }

    QPointer<RSSManager> m_manager;
    quint64 group;
};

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
    , m_refreshInterval(refreshInterval)
{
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

QCoro::Task<AddFeedResult> RSSManager::addFeed(QString url)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!modelContext) {
        co_return AddFeedResult{};
    }
    const QPointer<RSSManager> self(this);
    const Subscription subscription(*this);
    auto cancelled = [&] {
        return AddFeedResult{.feed = nullptr, .errorMessage = {}, .wasCancelled = true};
    };
    auto alreadyThere = [&](const QString& address) -> model::FeedPtr {
        return self && self->modelContext ? self->modelContext->feedWithURL(address) : nullptr;
    };
    auto subscribed = [](model::FeedPtr existing) {
        return AddFeedResult{.feed = std::move(existing),
                             .errorMessage = tr("You're already subscribed to this feed."),
                             .alreadySubscribed = true};
    };

    const std::optional<FeedAddress> address = readFeedAddress(url);
    if (!address) {
        co_return AddFeedResult{.feed = nullptr, .errorMessage = feedAddressProblem(url)};
    }
    if (model::FeedPtr existing = alreadyThere(address->text)) {
        co_return subscribed(std::move(existing));
    }
    QString feedAddress = address->text;
    // Requests are named before the co_await: g++ 12 destroys a braced temporary passed to a
    // coroutine inside a co_await expression twice.
    DownloadRequest pageRequest{.url = address->url, .cancelGroup = subscription.group};
    DownloadResult download = co_await m_queue->fetch(std::move(pageRequest));
    if (!self || !self->modelContext || subscription.wasCancelled()) {
        co_return cancelled();
    }
    auto downloadFailed = [&](const QString& shownAddress) {
        printErrorLine(fetchPrefix,
                       addressForDisplay(QUrl(shownAddress)) + QStringLiteral(": ") +
                           download.errorText);
        return AddFeedResult{.feed = nullptr,
                             .errorMessage =
                                 tr("Couldn't download the feed: %1").arg(download.errorText)};
    };
    if (download.error) {
        co_return downloadFailed(feedAddress);
    }
    Reading reading =
        co_await readOffThread(download.body, download.finalURL, download.contentType);
    if (!self || !self->modelContext || subscription.wasCancelled()) {
        co_return cancelled();
    }
    if (!reading.feed.isFeed) {
        // A web page that names its feeds: subscribe to the first of them that downloads and is
        // a feed.
        if (reading.feedLinks.empty()) {
            co_return AddFeedResult{.feed = nullptr,
                                    .errorMessage = tr("No feed was found at this address.")};
        }
        const std::vector<QUrl> links = reading.feedLinks;
        QStringList failures; // "address (why)" for each link tried
        QString lastDownloadError;
        for (const QUrl& link : links) {
            feedAddress = link.toString(QUrl::FullyEncoded); // as the page wrote it, escapes kept
            // Compared as a typed address would be: the page's link may name a feed already held.
            if (const std::optional<FeedAddress> linked = readFeedAddress(feedAddress)) {
                if (model::FeedPtr existing = alreadyThere(linked->text)) {
                    co_return subscribed(std::move(existing));
                }
            }
            DownloadRequest linkRequest{.url = link, .cancelGroup = subscription.group};
            download = co_await m_queue->fetch(std::move(linkRequest));
            if (!self || !self->modelContext || subscription.wasCancelled()) {
                co_return cancelled();
            }
            if (download.error) {
                lastDownloadError = addressForDisplay(QUrl(feedAddress)) + QStringLiteral(": ") +
                                    download.errorText;
                failures << tr("%1 (%2)").arg(addressForDisplay(link), download.errorText);
                continue;
            }
            reading =
                co_await readOffThread(download.body, download.finalURL, download.contentType);
            if (!self || !self->modelContext || subscription.wasCancelled()) {
                co_return cancelled();
            }
            if (reading.feed.isFeed) {
                break;
            }
            failures << tr("%1 (not a feed)").arg(addressForDisplay(link));
        }
        if (!reading.feed.isFeed) {
            if (!lastDownloadError.isEmpty()) {
                printErrorLine(fetchPrefix, lastDownloadError);
            }
            co_return AddFeedResult{
                .feed = nullptr,
                .errorMessage =
                    failures.size() == 1
                        ? tr("The page's feed could not be added: %1.").arg(failures.front())
                        : tr("None of the page's feeds could be added: %1.")
                              .arg(failures.join(QStringLiteral("; ")))};
        }
    }
    if (download.isPermanentMove) {
        feedAddress = download.finalURL.toString(QUrl::FullyEncoded);
    }
    // Another subscription to the address may have finished while this one downloaded.
    if (model::FeedPtr existing = alreadyThere(feedAddress)) {
        co_return subscribed(std::move(existing));
    }

    // One reading serves both the feed and its posts; from here on nothing waits.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Present even when empty; only a document without a title falls back to the address, shown
    // without any password written into it.
    model::FeedPtr feed =
        model::makeFeed(feedAddress, reading.feed.feedTitle.value_or(terminalSafe(feedAddress)));
    modelContext->insert(feed);
    modelContext->update(feed, [&](model::Feed& record) {
        record.homePage = reading.feed.homePage;
        record.httpETag = download.etag;
        record.httpLastModified = download.lastModified;
        recordSuccess(
            record,
            now,
            entriesLeftOutNote(int(reading.feed.entries.size()), reading.feed.entriesLeftOut));
    });
    modelContext->mergePosts(feed->id, incomingPosts(reading.feed), !reading.feed.isDamaged);
    modelContext->save(); // a failure stays pending; automatic saving retries it
    co_return AddFeedResult{.feed = feed, .errorMessage = {}};
}

void RSSManager::cancelSubscription()
{
    const QSet<quint64> groups = std::exchange(m_subscriptionGroups, {});
    for (const quint64 group : groups) {
        m_queue->cancel(group);
    }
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
            auto run = refreshAllFeeds();
            Q_UNUSED(run);
        });
    }
    m_updateTimer->setInterval(m_refreshInterval);
    m_updateTimer->start(); // restarts a running timer: there is only ever one
}

const QTimer* RSSManager::updateTimer() const
{
    return m_updateTimer;
}

} // namespace tramlo::sync
