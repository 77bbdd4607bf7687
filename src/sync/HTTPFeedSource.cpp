/*
 * Serves stored feeds over HTTP: requestFor() builds a request from the record, and fetch()
 * downloads through the queue, then has the body parsed off the calling thread. Each stage can end
 * the work early, in the order failed, not modified, not a feed, document. The store is left to
 * whoever receives the FetchedFeed.
 */
#include "HTTPFeedSource.h"

#include "sync/FeedAddress.h"
#include "sync/RefreshQueue.h"
#include "sync/RefreshSupport.h"

#include <QCoreApplication>
#include <QCoroFuture>

namespace tramlo::sync {

HTTPFeedSource::HTTPFeedSource(RefreshQueue& queue)
    : m_queue(queue)
{}

std::optional<FeedRequest> HTTPFeedSource::requestFor(const model::Feed& feed) const
{
    const std::optional<FeedAddress> address = readFeedAddress(feed.url);
    if (!address) {
        return std::nullopt;
    }
    return FeedRequest{
        .url = address->url, .etag = feed.httpETag, .lastModified = feed.httpLastModified};
}

QCoro::Task<FetchedFeed> HTTPFeedSource::fetch(FeedRequest request)
{
    // Named before the co_await: g++ 12 destroys a braced temporary passed to a coroutine inside
    // a co_await expression twice.
    DownloadRequest download{.url = request.url,
                             .etag = request.etag,
                             .lastModified = request.lastModified,
                             .cancelGroup = request.cancelGroup};
    const DownloadResult result = co_await m_queue.fetch(std::move(download));

    FetchedFeed fetched;
    fetched.finalURL = result.finalURL;
    // Checked first, so a failed download returns with no validators and no new address, just the
    // reason and the final URL.
    if (result.error) {
        fetched.outcome = FetchedFeed::Outcome::Failed;
        fetched.failure = FetchFailure{.error = result.error,
                                       .message = result.errorText,
                                       .httpStatus = result.httpStatus,
                                       .retryAfter = result.retryAfter};
        co_return fetched;
    }
    fetched.etag = result.etag;
    fetched.lastModified = result.lastModified;
    // Set before the not-modified return, because FeedApply records a permanent move for an
    // unchanged feed too. Fully encoded, so the stored text reads back as the same address.
    if (result.isPermanentMove) {
        fetched.movedTo = result.finalURL.toString(QUrl::FullyEncoded);
    }
    if (result.isNotModified) {
        fetched.outcome = FetchedFeed::Outcome::NotModified; // nothing to read
        co_return fetched;
    }
    Reading reading = co_await readOffThread(result.body, result.finalURL, result.contentType);
    if (reading.feed.isFeed) {
        fetched.outcome = FetchedFeed::Outcome::Document;
        fetched.document = std::move(reading.feed);
        // Prepared along with the parsing, which spares FeedApply from computing contents and
        // digests itself.
        fetched.posts = std::move(reading.posts);
    } else {
        // An error page or a login portal: no feed, and nothing the store may lose posts to.
        fetched.outcome = FetchedFeed::Outcome::NotAFeed;
        fetched.feedLinks = std::move(reading.feedLinks);
        // failure.error stays absent: an answer did arrive, and wasCancelled() must be false.
        // FeedApply records just the message for this outcome.
        fetched.failure.httpStatus = result.httpStatus;
        fetched.failure.message =
            QCoreApplication::translate("tramlo::sync::RSSManager", "The document is not a feed");
    }
    co_return fetched;
}

} // namespace tramlo::sync
