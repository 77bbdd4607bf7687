#include "model/LiveQuery.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace tramlo::model {

template <typename Record>
LiveQuery<Record>::LiveQuery(ModelContext& context, Fetch fetch, QObject* parent)
    : LiveQueryBase(parent)
    , m_context(&context)
    , m_fetch(std::move(fetch))
{
    if constexpr (std::is_same_v<Record, Feed>) {
        connect(&context, &ModelContext::feedsChanged, this, [this] { refetch(); });
    } else {
        connect(&context, &ModelContext::postsChanged, this, [this] { refetch(); });
    }
    m_results = m_fetch(context);
}

template <typename Record>
void LiveQuery<Record>::refetch()
{
    if (!m_context) {
        return;
    }
    std::vector<RecordPtr> fresh = m_fetch(*m_context);
    // Identity makes this cheap and exact: the same records in the same order are equal vectors,
    // and then only a change made in place to one of them is news.
    if (fresh == m_results && std::none_of(fresh.begin(), fresh.end(), [this](const auto& record) {
            return m_context->wasUpdatedInLastAnnouncement(record->id);
        })) {
        return;
    }
    m_results = std::move(fresh);
    Q_EMIT resultsChanged();
}

template class LiveQuery<Feed>;
template class LiveQuery<Post>;

FeedQuery* feedsByTitle(ModelContext& context, QObject* parent)
{
    return new FeedQuery(
        context, [](ModelContext& c) { return c.fetchFeeds(FeedOrder::TitleAscending); }, parent);
}

PostQuery* postsOfFeed(ModelContext& context, const QUuid& feedID, QObject* parent)
{
    return new PostQuery(
        context,
        [feedID](ModelContext& c) { return c.fetchPosts(feedID, PostOrder::NewestFirst); },
        parent);
}

} // namespace tramlo::model
