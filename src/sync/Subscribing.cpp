// The feed manager's subscribing: one reading of the typed address (or of the feed a page
// names), the duplicate checks, and cancelling.

#include "RSSManager.h"

#include "sync/FeedAddress.h"
#include "sync/FeedStatus.h"
#include "sync/RefreshQueue.h"
#include "sync/RefreshSupport.h"
#include "sync/TerminalText.h"

#include <QCoroFuture>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace tramlo::sync {

namespace {

constexpr std::size_t maxPageFeedLinksTried = 5;

} // namespace

// Counts one subscription for as long as it runs, on every path out of addFeed(), and keeps
// its cancel group listed for cancelSubscription().
struct RSSManager::Subscription
{
    explicit Subscription(RSSManager& manager)
        : m_manager(&manager)
        , group(manager.m_queue->newCancelGroup())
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
    FeedRequest pageRequest{.url = address->url, .cancelGroup = subscription.group};
    FetchedFeed fetched = co_await m_httpSource.fetch(std::move(pageRequest));
    if (!self || !self->modelContext || subscription.wasCancelled()) {
        co_return cancelled();
    }
    if (fetched.outcome == FetchedFeed::Outcome::Failed) {
        printErrorLine(fetchPrefix,
                       addressForDisplay(QUrl(feedAddress)) + QStringLiteral(": ") +
                           fetched.failure.message);
        co_return AddFeedResult{
            .feed = nullptr,
            .errorMessage = tr("Couldn't download the feed: %1").arg(fetched.failure.message)};
    }
    if (fetched.outcome != FetchedFeed::Outcome::Document) {
        // A web page that names its feeds: subscribe to the first of them that downloads and is
        // a feed.
        if (fetched.feedLinks.empty()) {
            co_return AddFeedResult{.feed = nullptr,
                                    .errorMessage = tr("No feed was found at this address.")};
        }
        // The first few, in the page's order: a page naming 50,000 would otherwise keep the
        // sheet busy for an hour and send that many requests.
        const std::vector<QUrl> links(
            fetched.feedLinks.begin(),
            fetched.feedLinks.begin() +
                std::ptrdiff_t(std::min(fetched.feedLinks.size(), maxPageFeedLinksTried)));
        const std::size_t named = fetched.feedLinks.size();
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
            FeedRequest linkRequest{.url = link, .cancelGroup = subscription.group};
            fetched = co_await m_httpSource.fetch(std::move(linkRequest));
            if (!self || !self->modelContext || subscription.wasCancelled()) {
                co_return cancelled();
            }
            if (fetched.outcome == FetchedFeed::Outcome::Failed) {
                lastDownloadError = addressForDisplay(QUrl(feedAddress)) + QStringLiteral(": ") +
                                    fetched.failure.message;
                failures << tr("%1 (%2)").arg(addressForDisplay(link), fetched.failure.message);
                continue;
            }
            if (fetched.outcome == FetchedFeed::Outcome::Document) {
                break;
            }
            failures << tr("%1 (not a feed)").arg(addressForDisplay(link));
        }
        if (fetched.outcome != FetchedFeed::Outcome::Document) {
            if (!lastDownloadError.isEmpty()) {
                printErrorLine(fetchPrefix, lastDownloadError);
            }
            co_return AddFeedResult{
                .feed = nullptr,
                .errorMessage =
                    failures.size() == 1
                        ? tr("The page's feed could not be added: %1.").arg(failures.front())
                    : named > links.size()
                        ? tr("None of the first %1 of the page's %2 feeds could be added: %3.")
                              .arg(links.size())
                              .arg(named)
                              .arg(failures.join(QStringLiteral("; ")))
                        : tr("None of the page's feeds could be added: %1.")
                              .arg(failures.join(QStringLiteral("; ")))};
        }
    }
    if (!fetched.movedTo.isEmpty()) {
        feedAddress = fetched.movedTo;
    }
    // Another subscription to the address may have finished while this one downloaded.
    if (model::FeedPtr existing = alreadyThere(feedAddress)) {
        co_return subscribed(std::move(existing));
    }

    // One reading serves both the feed and its posts; from here on nothing waits. A document
    // without a title falls back to the address, shown without any password written into it.
    model::FeedPtr feed =
        m_apply->subscribe(*modelContext, feedAddress, terminalSafe(feedAddress), fetched, now());
    co_return AddFeedResult{.feed = feed, .errorMessage = {}};
}

void RSSManager::cancelSubscription()
{
    const QSet<quint64> groups = std::exchange(m_subscriptionGroups, {});
    for (const quint64 group : groups) {
        m_queue->cancel(group);
    }
}

} // namespace tramlo::sync
