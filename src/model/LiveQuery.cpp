#include "model/LiveQuery.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace tramlo::model {

template <typename Record>
LiveQuery<Record>::LiveQuery(ModelContext& context,
                             Fetch fetch,
                             std::optional<QUuid> owner,
                             QObject* parent)
    : LiveQueryBase(parent)
    , m_context(&context)
    , m_fetch(std::move(fetch))
    , m_owner(owner)
{
    if constexpr (std::is_same_v<Record, Feed>) {
        connect(&context, &ModelContext::feedsChanged, this, [this] {
            if (m_context) {
                follow(m_context->announcedFeedChanges());
            }
        });
    } else {
        connect(&context, &ModelContext::postsChanged, this, [this] {
            if (m_context) {
                follow(m_context->announcedPostChanges());
            }
        });
    }
    take(m_fetch(context));
}

template <typename Record>
void LiveQuery<Record>::take(std::vector<RecordPtr> results)
{
    m_results = std::move(results);
    m_positions.clear();
    m_positions.reserve(m_results.size());
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        m_positions.emplace(m_results[i]->id, static_cast<int>(i));
    }
}

template <typename Record>
void LiveQuery<Record>::follow(const ChangeSet& changes)
{
    bool mayMove = false;
    QList<int> updated;
    const auto& marked = changes.markedFeeds();
    const bool allMarked =
        !marked.empty() &&
        (!m_owner || std::find(marked.begin(), marked.end(), *m_owner) != marked.end());
    for (const RecordChange& change : changes.changes()) {
        const auto listed = m_positions.find(change.id);
        if (listed == m_positions.end() && m_owner && change.owner != *m_owner) {
            continue; // another feed's post, neither listed nor coming
        }
        if (listed == m_positions.end() || change.kind != ChangeKind::Updated ||
            (change.parts & OrderPart) != 0) {
            mayMove = true;
            break;
        }
        updated.append(listed->second);
    }
    if (mayMove) {
        std::vector<RecordPtr> fresh = m_fetch(*m_context);
        if (fresh != m_results) {
            take(std::move(fresh));
            Q_EMIT resultsChanged();
            return;
        }
        // Identity makes this exact: the same records in the same order; what changed in place
        // is news.
        updated.clear();
        for (const RecordChange& change : changes.changes()) {
            if (const auto listed = m_positions.find(change.id);
                listed != m_positions.end() && change.kind == ChangeKind::Updated) {
                updated.append(listed->second);
            }
        }
    }
    if (allMarked) {
        updated.clear();
        for (int i = 0; i < static_cast<int>(m_results.size()); ++i) {
            updated.append(i);
        }
    }
    if (!updated.isEmpty()) {
        std::sort(updated.begin(), updated.end());
        updated.erase(std::unique(updated.begin(), updated.end()), updated.end());
        Q_EMIT recordsUpdated(updated);
    }
}

template class LiveQuery<Feed>;
template class LiveQuery<Post>;

FeedQuery* feedsByTitle(ModelContext& context, QObject* parent)
{
    return new FeedQuery(
        context,
        [](ModelContext& c) { return c.fetchFeeds(FeedOrder::TitleAscending); },
        std::nullopt,
        parent);
}

PostQuery* postsOfFeed(ModelContext& context, const QUuid& feedID, QObject* parent)
{
    return new PostQuery(
        context,
        [feedID](ModelContext& c) { return c.fetchPosts(feedID, PostOrder::NewestFirst); },
        feedID,
        parent);
}

} // namespace tramlo::model
