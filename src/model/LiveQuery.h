#pragma once

// An ordered result kept up to date when stored records of its type change.

#include "model/ModelContext.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tramlo::model {

class LiveQueryBase : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveQueryBase)

public:
    using QObject::QObject;

Q_SIGNALS:
    // The list itself changed (records came, went or moved); an item model resets (or diffs).
    void resultsChanged();
    // The list stayed; the records at these positions of results() changed in place (ascending).
    void recordsUpdated(const QList<int>& positions);
};

template <typename Record>
class LiveQuery : public LiveQueryBase
{
public:
    using RecordPtr = std::shared_ptr<const Record>;
    using Fetch = std::function<std::vector<RecordPtr>(ModelContext&)>;

    // The list's first `limit` records, and whether that is all of it.
    struct Page
    {
        std::vector<RecordPtr> records;
        bool isComplete = true;
        // From a continuation: the records are the list from its start, not those after the
        // records given (the list moved in a way the place of the last one cannot tell).
        bool fromStart = false;
    };

    using PageFetch = std::function<Page(ModelContext&, std::size_t limit)>;
    // The next `limit` records after `loaded` (the list's beginning, as results() holds it).
    using PageContinuation =
        std::function<Page(ModelContext&, const std::vector<RecordPtr>& loaded, std::size_t limit)>;

    // Fetches at once, then follows the context's announcements of Record's type (pending inserts
    // and deletions count: the context's fetches see them). Fetches again only when a change may
    // move the list (a record of it came or went, or a field it sorts by changed), and emits
    // resultsChanged only when the list or its order really changed; changes in place of listed
    // records are recordsUpdated, without a fetch. With `owner`, the list holds only records of
    // that owner (a feed's posts): changes of other owners' records are not looked at.
    LiveQuery(ModelContext& context,
              Fetch fetch,
              std::optional<QUuid> owner = std::nullopt,
              QObject* parent = nullptr);

    // A long list by the page: fetches the first `pageSize` records at once and more on
    // fetchMore; results() is then the list's beginning (isComplete says whether it is all).
    // Changes are followed as above for the records fetched; a change of a record not fetched yet
    // is seen when it is fetched (the context holds one object per record).
    LiveQuery(ModelContext& context,
              PageFetch fetch,
              std::size_t pageSize,
              std::optional<QUuid> owner = std::nullopt,
              QObject* parent = nullptr);

    // Further pages from then on start after the last record fetched instead of fetching the
    // list's beginning again; `continuation` must give what the page fetch would give there.
    void setContinuation(PageContinuation continuation);

    const std::vector<RecordPtr>& results() const { return m_results; }

    bool isComplete() const { return m_isComplete; }

    // The next page, or every record left; resultsChanged when the list grew.
    void fetchMore();
    void fetchAll();

private:
    void follow(const ChangeSet& changes);
    void take(Page page);
    void fetchUpTo(std::size_t limit);
    Page fetch();

    QPointer<ModelContext> m_context; // a query outliving its store goes quiet, never dangles
    PageFetch m_fetch;
    PageContinuation m_continue;
    std::size_t m_pageSize;
    std::size_t m_limit; // records asked for; SIZE_MAX for all
    bool m_isComplete = true;
    std::optional<QUuid> m_owner;
    std::vector<RecordPtr> m_results;
    std::unordered_map<QUuid, int, UuidHash> m_positions; // of m_results, by id
};

extern template class LiveQuery<Feed>;
extern template class LiveQuery<Post>;

using FeedQuery = LiveQuery<Feed>;
using PostQuery = LiveQuery<Post>;

// Posts a list fetches at first: more than a screenful of cards.
inline constexpr std::size_t postPageSize = 50;

// The two queries the app shows: all feeds by title; one feed's posts, newest first (by the
// page, `postPageSize` at a time).
FeedQuery* feedsByTitle(ModelContext& context, QObject* parent = nullptr);
PostQuery* postsOfFeed(ModelContext& context, const QUuid& feedID, QObject* parent = nullptr);

} // namespace tramlo::model
