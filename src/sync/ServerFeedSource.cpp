/*
 * Claims feeds by id alone and answers each fetch at once with NotModified, giving the request's
 * own address back as the final one.
 */
#include "ServerFeedSource.h"

namespace tramlo::sync {

std::optional<FeedRequest> ServerFeedSource::requestFor(const model::Feed& feed) const
{
    // nullopt says that this source does not serve the feed.
    if (!m_feedIDs.contains(feed.id)) {
        return std::nullopt;
    }
    FeedRequest request;
    request.url = QUrl(feed.url);
    request.remoteID = feed.id.toString(QUuid::WithoutBraces);
    return request;
}

QCoro::Task<FetchedFeed> ServerFeedSource::fetch(FeedRequest request)
{
    FetchedFeed fetched;
    fetched.outcome = FetchedFeed::Outcome::NotModified;
    fetched.finalURL = request.url;
    co_return fetched;
}

} // namespace tramlo::sync
