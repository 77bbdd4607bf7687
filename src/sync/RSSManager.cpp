#include "RSSManager.h"

#include "model/Post.h"
#include "parsing/ParsedFeed.h"
#include "sync/Downloader.h"
#include "sync/FeedAddress.h"

#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tramlo::sync {

namespace {

// The user's terminal sees exactly one line per failure, at once, and nothing else.
void printErrorLine(const char* prefix, QString description)
{
    description.replace(u'\n', u' ');
    const QByteArray line = prefix + description.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

constexpr const char* fetchPrefix = "Error fetching feed: ";
constexpr const char* refreshPrefix = "Error refreshing feed: ";

AddFeedResult alreadySubscribedTo(const model::FeedPtr& existing)
{
    return {.feed = existing,
            .errorMessage = RSSManager::tr("You're already subscribed to this feed."),
            .alreadySubscribed = true};
}

} // namespace

// Counts one subscription for as long as it runs, on every path out of addFeed().
struct RSSManager::Subscription
{
    explicit Subscription(RSSManager& manager)
        : m_manager(&manager)
    {
        manager.setRunningSubscriptions(manager.m_runningSubscriptions + 1);
    }

    ~Subscription()
    {
        if (m_manager) {
            m_manager->setRunningSubscriptions(m_manager->m_runningSubscriptions - 1);
        }
    }

    Q_DISABLE_COPY_MOVE(Subscription)

    QPointer<RSSManager> m_manager;
};

RSSManager::RSSManager(Downloader& downloader,
                       std::chrono::milliseconds refreshInterval,
                       QObject* parent)
    : QObject(parent)
    , m_downloader(downloader)
    , m_refreshInterval(refreshInterval)
{}

RSSManager::~RSSManager() = default;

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

    const std::optional<FeedAddress> address = readFeedAddress(url);
    if (!address) {
        co_return AddFeedResult{.feed = nullptr,
                                .errorMessage = tr("That doesn't look like a web address.")};
    }
    QString feedAddress = address->text;
    if (const model::FeedPtr existing = modelContext->feedWithURL(feedAddress)) {
        co_return alreadySubscribedTo(existing);
    }
    DownloadResult download = co_await m_downloader.fetch(address->url);
    if (!self || !self->modelContext) {
        co_return AddFeedResult{};
    }
    if (download.error) {
        printErrorLine(fetchPrefix, download.errorText);
        co_return AddFeedResult{.feed = nullptr,
                                .errorMessage =
                                    tr("Couldn't download the feed: %1").arg(download.errorText)};
    }

    parsing::ParsedFeed parsed =
        parsing::readFeedDocument(download.body, download.finalURL, download.contentType);
    if (!parsed.isFeed) {
        // A web page that names its feeds: subscribe to the first one it names.
        // A page is outside input: only a web address it names is followed, never a file: one.
        const std::vector<QUrl> links = parsing::findFeedLinks(download.body, download.finalURL);
        const auto link = std::find_if(links.begin(), links.end(), isWebAddress);
        if (link == links.end()) {
            co_return AddFeedResult{.feed = nullptr,
                                    .errorMessage = tr("No feed was found at this address.")};
        }
        feedAddress = link->toString(QUrl::FullyEncoded); // as the page wrote it, escapes kept
        // Compared as a typed address would be: the page's link may name a feed already held.
        if (const std::optional<FeedAddress> linked = readFeedAddress(feedAddress)) {
            if (const model::FeedPtr existing = modelContext->feedWithURL(linked->text)) {
                co_return alreadySubscribedTo(existing);
            }
        }
        download = co_await m_downloader.fetch(*link);
        if (!self || !self->modelContext) {
            co_return AddFeedResult{};
        }
        if (download.error) {
            printErrorLine(fetchPrefix, download.errorText);
            co_return AddFeedResult{
                .feed = nullptr,
                .errorMessage = tr("Couldn't download the feed: %1").arg(download.errorText)};
        }
        parsed = parsing::readFeedDocument(download.body, download.finalURL, download.contentType);
        if (!parsed.isFeed) {
            co_return AddFeedResult{.feed = nullptr,
                                    .errorMessage = tr("No feed was found at this address.")};
        }
    }

    // Present even when empty; only a document without a title falls back to the address.
    const QString title = parsed.feedTitle.value_or(feedAddress);
    parsed = {};
    // A second subscription to the address may have finished while this one downloaded.
    if (const model::FeedPtr existing = modelContext->feedWithURL(feedAddress)) {
        co_return alreadySubscribedTo(existing);
    }
    model::FeedPtr feed = model::makeFeed(feedAddress, title);
    modelContext->insert(feed);
    modelContext->save(); // a failure stays pending; automatic saving retries it

    // The document is read a second time here; the HTTP cache may serve it.
    co_await refreshFeed(feed);
    co_return AddFeedResult{.feed = feed, .errorMessage = {}};
}

QCoro::Task<> RSSManager::refreshFeed(model::FeedPtr feed)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!modelContext || !feed || !modelContext->feed(feed->id)) {
        co_return;
    }
    const std::optional<FeedAddress> address = readFeedAddress(feed->url);
    if (!address) {
        co_return;
    }
    const QUuid feedID = feed->id; // copied before the wait: only ids are trusted after it
    const QPointer<RSSManager> self(this);

    const DownloadResult download = co_await m_downloader.fetch(address->url);

    // Deleted while we waited (the manager, the store, or the feed): store nothing.
    if (!self || !self->modelContext || !self->modelContext->feed(feedID)) {
        co_return;
    }
    if (download.error) {
        printErrorLine(refreshPrefix, download.errorText);
        co_return;
    }
    const parsing::ParsedFeed parsed =
        parsing::readFeedDocument(download.body, download.finalURL, download.contentType);
    if (!parsed.isFeed) {
        // An error page or a login portal must not wipe the feed's posts.
        printErrorLine(refreshPrefix,
                       tr("The document at %1 is not a feed").arg(download.finalURL.toString()));
        co_return;
    }

    // From here to the save there is no wait: two refreshes of one feed never mix their posts.
    std::vector<model::ModelContext::IncomingPost> incoming;
    incoming.reserve(parsed.entries.size());
    for (const parsing::ParsedEntry& entry : parsed.entries) {
        incoming.push_back({.entryKey = entry.entryKey,
                            .title = entry.title,
                            .link = entry.link,
                            .publicationDate = entry.pubDate,
                            .postDescription = entry.description});
    }
    // A damaged document may have lost entries on the way: it removes none.
    modelContext->mergePosts(feedID, incoming, !parsed.isDamaged);
    modelContext->save();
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

QCoro::Task<> RSSManager::refreshAllFeeds()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!modelContext) {
        co_return;
    }
    const QPointer<RSSManager> self(this);
    // The list fetched now: feeds added during the run wait for the next one.
    const std::vector<model::FeedPtr> feeds = modelContext->fetchFeeds();
    for (const model::FeedPtr& feed : feeds) {
        co_await refreshFeed(feed);
        if (!self) {
            co_return;
        }
    }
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
