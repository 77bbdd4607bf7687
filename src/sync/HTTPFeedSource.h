#pragma once

// Feeds over plain HTTP(S): downloads through the refresh queue (its bounds, its order), sends
// the stored validators, and reads the document on Qt's thread pool.

#include "sync/FeedSource.h"

namespace tramlo::sync {

class RefreshQueue;

class HTTPFeedSource final : public FeedSource
{
public:
    explicit HTTPFeedSource(RefreshQueue& queue);

    // Every feed whose stored address reads as an http or https address.
    std::optional<FeedRequest> requestFor(const model::Feed& feed) const override;
    QCoro::Task<FetchedFeed> fetch(FeedRequest request) override;

private:
    RefreshQueue& m_queue;
};

} // namespace tramlo::sync
