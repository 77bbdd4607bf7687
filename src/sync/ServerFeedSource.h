#pragma once

// The feed source for the feeds a sync server serves: the server fetches them and its posts
// arrive through the sync (ServerSync), so a refresh of such a feed downloads nothing and
// reports it unchanged. Holds only the ids of the feeds it claims.

#include "sync/FeedSource.h"

#include <QSet>
#include <QUuid>

namespace tramlo::sync {

class ServerFeedSource : public FeedSource
{
public:
    ServerFeedSource() = default;

    void setFeeds(QSet<QUuid> feedIDs) { m_feedIDs = std::move(feedIDs); }

    const QSet<QUuid>& feeds() const { return m_feedIDs; }

    std::optional<FeedRequest> requestFor(const model::Feed& feed) const override;
    QCoro::Task<FetchedFeed> fetch(FeedRequest request) override;

private:
    QSet<QUuid> m_feedIDs;
};

} // namespace tramlo::sync
