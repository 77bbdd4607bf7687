/*
 * Holds an ordered list of records and keeps it current from the change sets the context
 * announces. A read from the start goes through the page fetch with `m_limit`, and `take` then
 * replaces the list, its completeness and the index of positions together. With a continuation
 * set, `fetchMore` can append just the next page instead. `follow` sorts each change into one to
 * ignore, one made in place, or one that may move the list and so costs a new fetch. Lists are
 * compared by record pointer, which works because the context hands out one object per record.
 */
#include "model/LiveQuery.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

namespace tramlo::model {

template <typename Record>
LiveQuery<Record>::LiveQuery(ModelContext& context,
                             Fetch fetch,
                             std::optional<QUuid> owner,
                             QObject* parent)
    : LiveQuery(
          context,
          [whole = std::move(fetch)](ModelContext& c, std::size_t) {
              // The limit is ignored and the page is always complete, so a later fetchMore or
              // fetchAll returns without fetching.
              return Page{.records = whole(c), .isComplete = true};
          },
          std::numeric_limits<std::size_t>::max(),
          owner,
          parent)
{}

// A page size of 0 becomes 1; otherwise fetchMore would ask for no more than before.
template <typename Record>
LiveQuery<Record>::LiveQuery(ModelContext& context,
                             PageFetch fetch,
                             std::size_t pageSize,
                             std::optional<QUuid> owner,
                             QObject* parent)
    : LiveQueryBase(parent)
    , m_context(&context)
    , m_fetch(std::move(fetch))
    , m_pageSize(std::max<std::size_t>(pageSize, 1))
    , m_limit(m_pageSize)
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
    // `this->` is needed: the bare name is the constructor's parameter, already moved from. No
    // signal goes out for this first list.
    take(this->fetch());
}

template <typename Record>
typename LiveQuery<Record>::Page LiveQuery<Record>::fetch()
{
    return m_fetch(*m_context, m_limit);
}

template <typename Record>
void LiveQuery<Record>::setContinuation(PageContinuation continuation)
{
    m_continue = std::move(continuation);
}

template <typename Record>
void LiveQuery<Record>::fetchMore()
{
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    // Stops at the maximum instead of wrapping round to a small limit: 50 + 50 gives 100, while a
    // limit already at the maximum stays there.
    const std::size_t limit = m_limit > max - m_pageSize ? max : m_limit + m_pageSize;
    // Without a continuation, or with no record to follow on from, the list is read from its start
    // up to the larger limit. fetchUpTo itself returns early when the list is complete or the
    // context is gone.
    if (!m_continue || m_isComplete || !m_context || m_results.empty()) {
        fetchUpTo(limit);
        return;
    }
    // The list fetched so far is its exact beginning (every change that may move it fetches it
    // again): the next page follows on from its last record.
    Page more = m_continue(*m_context, m_results, m_pageSize);
    // Raised before any signal goes out, so a later fetch in `follow` covers the new page too.
    m_limit = limit;
    if (more.fromStart) {
        // Not after the records fetched after all (see Page): the list read again.
        const bool changed = more.records != m_results;
        take(std::move(more));
        if (changed) {
            Q_EMIT resultsChanged();
        }
        return;
    }
    m_isComplete = more.isComplete;
    if (more.records.empty()) {
        return;
    }
    m_results.reserve(m_results.size() + more.records.size());
    for (RecordPtr& record : more.records) {
        // The size before the append is the new record's position: after 50 records the next one
        // gets 50. The id is read before the record is moved from.
        m_positions.emplace(record->id, static_cast<int>(m_results.size()));
        m_results.push_back(std::move(record));
    }
    Q_EMIT resultsChanged();
}

template <typename Record>
void LiveQuery<Record>::fetchAll()
{
    fetchUpTo(std::numeric_limits<std::size_t>::max());
}

template <typename Record>
void LiveQuery<Record>::fetchUpTo(std::size_t limit)
{
    if (m_isComplete || !m_context) {
        return;
    }
    m_limit = std::max(m_limit, limit);
    Page page = fetch();
    // Must come before `take`, which is given the page's records. Pointers are compared, so a
    // record changed in place does not count here.
    const bool changed = page.records != m_results;
    take(std::move(page));
    if (changed) {
        Q_EMIT resultsChanged();
    }
}

template <typename Record>
void LiveQuery<Record>::take(Page page)
{
    m_isComplete = page.isComplete;
    m_results = std::move(page.records);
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
    // A mark names a feed, not its posts. With an owner it matters only if that feed is marked;
    // without one, any mark touches the whole list.
    const bool allMarked =
        !marked.empty() &&
        (!m_owner || std::find(marked.begin(), marked.end(), *m_owner) != marked.end());
    for (const RecordChange& change : changes.changes()) {
        const auto listed = m_positions.find(change.id);
        if (listed == m_positions.end() && m_owner && change.owner != *m_owner) {
            continue; // another feed's post, neither listed nor coming
        }
        if (listed == m_positions.end() && !m_isComplete && m_owner &&
            change.kind == ChangeKind::Updated && (change.parts & OrderPart) == 0) {
            continue; // changed in place beyond the page: fetched as it is when scrolled to
        }
        // An unlisted id that gets this far may belong in the list now, and only a fetch can tell
        // where. One such change is enough, so the loop stops.
        if (listed == m_positions.end() || change.kind != ChangeKind::Updated ||
            (change.parts & OrderPart) != 0) {
            mayMove = true;
            break;
        }
        updated.append(listed->second);
    }
    if (mayMove) {
        Page fresh = fetch();
        // Taken even if the records are the same: when 50 of 50 are listed and an older post
        // arrives, the same 50 come back but are no longer the whole list.
        m_isComplete = fresh.isComplete;
        if (fresh.records != m_results) {
            take(std::move(fresh));
            Q_EMIT resultsChanged();
            return;
        }
        // Identity makes this exact: the same records in the same order; what changed in place
        // is news.
        updated.clear();
        // The first loop may have stopped early, so the positions are gathered afresh from the
        // whole set.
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
        // Listeners are promised ascending positions, and each needs naming only once: 7, 2, 7
        // goes out as 2, 7.
        std::sort(updated.begin(), updated.end());
        updated.erase(std::unique(updated.begin(), updated.end()), updated.end());
        Q_EMIT recordsUpdated(updated);
    }
}

// The member bodies are visible only here, so another record type would need its own line, and its
// own branch in the constructor, which treats any type but Feed as posts.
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

// The feed's id serves twice: the fetches select by it, and as the owner it lets `follow` skip
// other feeds' posts.
PostQuery* postsOfFeed(ModelContext& context, const QUuid& feedID, QObject* parent)
{
    auto* query = new PostQuery(
        context,
        [feedID](ModelContext& c, std::size_t limit) {
            PostPage page = c.fetchPostsPage(feedID, limit);
            return PostQuery::Page{.records = std::move(page.posts), .isComplete = page.isComplete};
        },
        postPageSize,
        feedID,
        parent);
    query->setContinuation(
        [feedID](ModelContext& c, const std::vector<PostPtr>& loaded, std::size_t limit) {
            PostPage page = c.fetchPostsPageAfter(feedID, loaded, limit);
            return PostQuery::Page{.records = std::move(page.posts),
                                   .isComplete = page.isComplete,
                                   .fromStart = page.fromStart};
        });
    return query;
}

} // namespace tramlo::model
