// The context's reads: fetches in their orders, lookups by id and address, unread counts.

#include "ContextPrivate.h"

#include <QCollator>

#include <algorithm>
#include <compare>
#include <limits>
#include <unordered_set>

namespace tramlo::model {

namespace {

// The date a list newest first orders a post by: an undated post stands where it was first seen.
std::int64_t newestFirstDate(const Post& post)
{
    // A date that is present but invalid is treated like a missing one, so the key then comes from
    // firstSeen and not from an invalid QDateTime.
    const bool dated = post.publicationDate && post.publicationDate->isValid();
    return (dated ? *post.publicationDate : post.firstSeen).toMSecsSinceEpoch();
}

} // namespace

// The list must already be in newest first order: the last post alone gives the place, and the
// scan below stops at the first different key from the back.
PagePlace PagePlace::after(const std::vector<PostPtr>& loaded)
{
    PagePlace place;
    if (loaded.empty()) {
        // With nothing loaded the place lies before the whole list. No date is greater than the
        // maximum, and at an equal date no orderIndex is below the minimum, so precedes() turns no
        // post away.
        place.date = std::numeric_limits<std::int64_t>::max();
        place.orderIndex = std::numeric_limits<std::int64_t>::min();
        return place;
    }
    const Post& last = *loaded.back();
    place.date = newestFirstDate(last);
    place.orderIndex = last.orderIndex;
    // Posts of the same place are contiguous at the end of the loaded ones.
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        // For loaded keys (date 300, index 1), (200, 5), (200, 5) the loop collects the last two
        // posts and stops at the first. Those two are what tells loaded posts from unloaded ones
        // at the same place.
        if (newestFirstDate(**it) != place.date || (*it)->orderIndex != place.orderIndex) {
            break;
        }
        // Raw pointers, compared by identity: they own nothing, so the place must not be used
        // after the loaded list has let its posts go.
        place.loadedAtPlace.insert(it->get());
    }
    return place;
}

// True when the place comes before the post, that is, when the post still has to be loaded. With a
// place of date 200 and index 5, a post at (200, 6) or (100, 1) passes, while (200, 4) and (300,
// 9) do not.
bool PagePlace::precedes(const Post& post) const
{
    const std::int64_t postDate = newestFirstDate(post);
    if (postDate != date) {
        return postDate < date;
    }
    if (post.orderIndex != orderIndex) {
        return post.orderIndex > orderIndex;
    }
    // Date and index are the same, so neither can decide. A post not yet loaded from this place
    // still belongs to the next page, and leaving it out here would lose it between two pages.
    return !loadedAtPlace.contains(&post);
}

// Keys computed once: comparing QDateTimes inside the sort costs more than the sort.
void sortNewestFirst(std::vector<PostPtr>& result)
{
    // The defaulted comparison goes through the members in declaration order, so their order is
    // the sorting rule: later date first, then smaller orderIndex, then the earlier position in
    // the input.
    struct Key
    {
        // Negated so that one ascending comparison serves all members: dates 300 and 200 become
        // -300 and -200, which puts 300 first.
        std::int64_t negatedDate;
        std::int64_t orderIndex;
        // Posts with equal date and index keep their input order through this, although std::sort
        // is not stable. It also leads from the sorted key back to the post.
        std::size_t position;
        auto operator<=>(const Key& other) const = default;
    };

    std::vector<Key> keys;
    keys.reserve(result.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        const Post& post = *result[i];
        keys.push_back(
            {.negatedDate = -newestFirstDate(post), .orderIndex = post.orderIndex, .position = i});
    }
    // Posts are stored in document order, which is mostly newest first: checking that costs less
    // than sorting. Keys are unique (position), so this gives exactly the order of one sort.
    if (!std::is_sorted(keys.begin(), keys.end())) {
        std::sort(keys.begin(), keys.end());
    }
    std::vector<PostPtr> sorted;
    sorted.reserve(result.size());
    for (const Key& key : keys) {
        // Each position occurs in exactly one key, so no pointer is moved from twice. Until the
        // assignment below, result holds emptied pointers.
        sorted.push_back(std::move(result[key.position]));
    }
    result = std::move(sorted);
}

// Searched from the back because a feed can be marked more than once before a save, and the latest
// mark counts: read followed by unread gives false. No mark gives nullopt, which callers must keep
// apart from false.
std::optional<bool> ModelContext::Private::pendingReadOfFeed(const QUuid& feedID) const
{
    for (auto it = feedReadChanges.rbegin(); it != feedReadChanges.rend(); ++it) {
        if (it->first == feedID) {
            return it->second;
        }
    }
    return std::nullopt;
}

// Runs a statement whose parameters are already bound and appends its records to out in row order.
// On an error it returns false and leaves the records read so far in out, so the caller decides
// whether a partial result is of use.
template <typename Record, typename Snapshot, typename ReadRow>
bool ModelContext::Private::collect(SQLiteStatement& statement,
                                    RecordSet<Record, Snapshot>& set,
                                    ReadRow readRow,
                                    std::vector<std::shared_ptr<const Record>>& out)
{
    const bool hasDeletions = !set.pending.deletions.empty();
    for (;;) {
        switch (statement.step()) {
        case SQLiteStatement::Step::Done:
            return true;
        case SQLiteStatement::Step::Error:
            // The warning is logged only when noteDamage returns false for the error code.
            if (!store.noteDamage(store.db.extendedErrorCode())) {
                qCWarning(lcStore) << "fetch failed:" << store.db.errorMessage();
            }
            return false;
        case SQLiteStatement::Step::Row:
            break;
        }
        const QUuid id = schema::readID(statement);
        // A deletion not yet saved leaves its row in the file, so the row is passed over here.
        // Callers that count rows have to allow for these gaps, as fetchPage does.
        if (hasDeletions && set.pending.deletions.contains(id)) {
            continue;
        }
        // Going through the identity set gives one object per id, which the pointer comparisons in
        // the fetches rely on. The row is parsed only inside the callback, so a record already
        // held keeps its unsaved changes.
        out.push_back(set.identity.findOrAdd(id, [&] {
            auto record = std::make_shared<Record>(readRow(statement));
            // Decided at compile time, because the same template is also used for Feed, which has
            // neither isRead nor feedID.
            if constexpr (std::is_same_v<Record, Post>) {
                // A whole feed marked but not yet saved: the row is older than the mark.
                if (!feedReadChanges.empty()) {
                    record->isRead = pendingReadOfFeed(record->feedID).value_or(record->isRead);
                }
            }
            return record;
        }));
    }
}

std::vector<FeedPtr> ModelContext::fetchFeeds(FeedOrder order)
{
    std::vector<FeedPtr> result;
    {
        StatementUse use(d->store.sql.selectFeeds);
        // A failed read gives an empty list, not a partial one, and the unsaved feeds are left out
        // as well.
        if (!d->collect(d->store.sql.selectFeeds, d->feeds, schema::readFeed, result)) {
            return {};
        }
    }
    // Unsaved feeds have no row yet. They follow the stored ones unless the title order below
    // rearranges them.
    result.insert(result.end(), d->feeds.pending.inserts.begin(), d->feeds.pending.inserts.end());
    if (order == FeedOrder::TitleAscending) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Case is ignored, so titles such as "News" and "news" can compare equal; the stable sort
        // then leaves them in the order they were fetched.
        std::stable_sort(result.begin(), result.end(), [&](const FeedPtr& a, const FeedPtr& b) {
            return collator.compare(displayTitle(*a), displayTitle(*b)) < 0;
        });
    }
    return result;
}

std::vector<PostPtr> ModelContext::fetchPosts(std::optional<QUuid> feedID, PostOrder order)
{
    std::vector<PostPtr> result;
    {
        SQLiteStatement& statement =
            feedID ? d->store.sql.selectPostsOfFeed : d->store.sql.selectPosts;
        StatementUse use(statement);
        // Only the one-feed statement gets a parameter here; the statement for all posts is run
        // without one.
        if (feedID) {
            statement.bindUtf8(1, schema::uuidText(*feedID));
        }
        const auto read = [&feedID](const SQLiteStatement& row) {
            return schema::readPost(row, feedID);
        };
        if (!d->collect(statement, d->posts, read, result)) {
            return {};
        }
    }
    // New posts are known to memory alone. Without the newest first order they stand after all the
    // stored rows.
    for (const auto& post : d->posts.pending.inserts) {
        if (!feedID || post->feedID == *feedID) {
            result.push_back(post);
        }
    }
    if (order == PostOrder::NewestFirst) {
        sortNewestFirst(result);
    }
    return result;
}

// Joins three sources: the statement's rows, the changed records and the new ones. A post stored
// as unread but since read comes back as a row and fails the rule; one stored as read but since
// marked unread is missing from the rows and is found among the updates.
template <typename Matches>
std::vector<PostPtr> ModelContext::Private::fetchMatching(SQLiteStatement& statement,
                                                          Matches matches)
{
    // The file's rows as of the last save; the records, which may have changed since, decide.
    std::vector<PostPtr> rows;
    {
        StatementUse use(statement);
        const auto read = [](const SQLiteStatement& row) {
            return schema::readPost(row, std::nullopt);
        };
        if (!collect(statement, posts, read, rows)) {
            return {};
        }
    }
    std::vector<PostPtr> result;
    std::unordered_set<const Post*> taken;
    const auto take = [&](const PostPtr& post) {
        // The insertion into taken comes last, so only posts that pass the other tests are noted.
        // It is needed because a changed post can come both from the rows and from the updates.
        if (matches(*post) && !posts.pending.deletions.contains(post->id) &&
            taken.insert(post.get()).second) {
            result.push_back(post);
        }
    };
    for (const PostPtr& post : rows) {
        take(post);
    }
    // Changed in memory since: rows the statement could not see.
    for (const auto& update : posts.pending.updates) {
        take(update.second.record);
    }
    for (const auto& post : posts.pending.inserts) {
        take(post);
    }
    return result;
}

std::vector<PostPtr> ModelContext::fetchUnreadPosts(PostOrder order)
{
    std::vector<PostPtr> result = d->fetchMatching(d->store.sql.selectUnreadPosts,
                                                   [](const Post& post) { return !post.isRead; });
    // A feed marked unread as a whole and not yet saved: its rows say read still.
    std::unordered_set<QUuid, UuidHash> markedUnread;
    for (const auto& [feedID, isRead] : d->feedReadChanges) {
        // Only the latest mark decides, so a feed marked unread and then read again is passed over
        // here. Comparing an empty optional with false yields false, so a missing mark would not
        // count as unread either.
        if (!isRead && d->pendingReadOfFeed(feedID) == false) {
            markedUnread.insert(feedID);
        }
    }
    if (!markedUnread.empty()) {
        // Starts from the posts already in the result, because a marked feed may also hold posts
        // the file itself stored as unread.
        std::unordered_set<const Post*> taken;
        for (const PostPtr& post : result) {
            taken.insert(post.get());
        }
        for (const QUuid& feedID : markedUnread) {
            for (PostPtr& post : fetchPosts(feedID)) {
                // The record is asked again, since a post may have been read singly after its feed
                // was marked unread.
                if (!post->isRead && taken.insert(post.get()).second) {
                    result.push_back(std::move(post));
                }
            }
        }
    }
    if (order == PostOrder::NewestFirst) {
        sortNewestFirst(result);
    }
    return result;
}

std::vector<PostPtr> ModelContext::fetchStarredPosts(PostOrder order)
{
    // Whole-feed marks change the read state only, so unlike the unread list this one needs no
    // second pass over marked feeds.
    std::vector<PostPtr> result = d->fetchMatching(d->store.sql.selectStarredPosts,
                                                   [](const Post& post) { return post.isStarred; });
    if (order == PostOrder::NewestFirst) {
        sortNewestFirst(result);
    }
    return result;
}

std::vector<PostPtr> ModelContext::fetchPosts(const std::vector<QUuid>& feedIDs, PostOrder order)
{
    std::vector<PostPtr> result;
    // Without sorting, the posts stand feed by feed in the order of feedIDs. Nothing removes
    // duplicates, so each feed should be named once.
    for (const QUuid& feedID : feedIDs) {
        std::vector<PostPtr> posts = fetchPosts(feedID);
        result.insert(result.end(),
                      std::make_move_iterator(posts.begin()),
                      std::make_move_iterator(posts.end()));
    }
    if (order == PostOrder::NewestFirst) {
        sortNewestFirst(result);
    }
    return result;
}

// The callback binds everything but the limit and returns the parameter index for the limit, which
// lets statements with different parameters share this code. Rule, place and deletions are then
// tested on the records, not on the rows.
template <typename Bind, typename Matches>
PostPage ModelContext::Private::fetchPage(SQLiteStatement& statement,
                                          Bind bind,
                                          Matches matches,
                                          std::size_t limit,
                                          const PagePlace* after)
{
    // Rows changed or deleted since the save may hold places of the file's order that their
    // records no longer hold: with that many rows more, the file's first rows contain every
    // unchanged record of the first `limit`; the changed and new records are added from memory.
    // From a place on, the rows of that place already loaded come first too.
    const std::size_t fileLimit = limit + posts.pending.updates.size() +
                                  posts.pending.deletions.size() +
                                  (after ? after->loadedAtPlace.size() : 0);
    std::vector<PostPtr> rows;
    {
        StatementUse use(statement);
        const int limitParameter = bind(statement);
        // For a limit of 50 with 3 pending updates, 2 deletions and 4 posts loaded at the place,
        // 59 rows are asked for. The cap keeps a huge limit from turning negative in the signed
        // parameter.
        statement.bindInt64(limitParameter,
                            static_cast<std::int64_t>(std::min<std::size_t>(
                                fileLimit, std::numeric_limits<std::int64_t>::max())));
        const auto read = [](const SQLiteStatement& row) {
            return schema::readPost(row, std::nullopt);
        };
        if (!collect(statement, posts, read, rows)) {
            return {};
        }
    }
    // Rows of deleted posts were skipped by collect, so adding the deletions gives the most rows
    // the statement can have returned. With 59 asked and 2 deletions, 56 rows make 58 and prove
    // the file had no more; 57 make 59 and prove nothing, so the page then counts as incomplete.
    const bool fileIsWhole = rows.size() + posts.pending.deletions.size() < fileLimit;
    PostPage page;
    std::unordered_set<const Post*> taken;
    const auto take = [&](const PostPtr& post) {
        // The place is tested again on the record, because a pending change may have moved a post
        // before it, and the updates and inserts never went through the statement.
        if (matches(*post) && (!after || after->precedes(*post)) &&
            !posts.pending.deletions.contains(post->id) && taken.insert(post.get()).second) {
            page.posts.push_back(post);
        }
    };
    for (const PostPtr& post : rows) {
        take(post);
    }
    for (const auto& update : posts.pending.updates) {
        take(update.second.record);
    }
    for (const auto& post : posts.pending.inserts) {
        take(post);
    }
    // Must come before the cut: changed and new posts were appended at the end, and cutting first
    // could drop one that belongs at the top.
    sortNewestFirst(page.posts);
    // Worked out before the resize, while the surplus still shows: with limit 50, 50 posts from a
    // whole file are complete, 51 are not.
    page.isComplete = fileIsWhole && page.posts.size() <= limit;
    if (page.posts.size() > limit) {
        page.posts.resize(limit);
    }
    return page;
}

PostPage ModelContext::fetchPostsPage(const QUuid& feedID, std::size_t limit)
{
    // Tests whether there is a mark, not its value: a feed marked unread holds false and takes
    // this path too.
    if (d->pendingReadOfFeed(feedID)) {
        // Marked as a whole and not yet saved: rows and records disagree until the save.
        std::vector<PostPtr> all = fetchPosts(feedID, PostOrder::NewestFirst);
        // The limit does not apply here. The list is handed over in full, so there is nothing left
        // to ask for.
        return {.posts = std::move(all), .isComplete = true};
    }
    const QByteArray feedText = schema::uuidText(feedID);
    return d->fetchPage(
        d->store.sql.selectPostsOfFeedPage,
        [&feedText](SQLiteStatement& statement) {
            statement.bindUtf8(1, feedText);
            // The feed is parameter 1, so the limit goes to 2.
            return 2;
        },
        [&feedID](const Post& post) { return post.feedID == feedID; },
        limit);
}

namespace {

// The first `limit` posts of several feeds, from each feed's own page.
template <typename PageOfFeed>
PostPage pageOfFeeds(const std::vector<QUuid>& feedIDs, PageOfFeed pageOfFeed, std::size_t limit)
{
    PostPage page;
    for (const QUuid& feedID : feedIDs) {
        PostPage ofFeed = pageOfFeed(feedID);
        // One feed with more posts to give makes the combined page incomplete.
        page.isComplete = page.isComplete && ofFeed.isComplete;
        page.posts.insert(page.posts.end(),
                          std::make_move_iterator(ofFeed.posts.begin()),
                          std::make_move_iterator(ofFeed.posts.end()));
    }
    sortNewestFirst(page.posts);
    // A complete page is left longer than the limit, since cutting it would drop posts while still
    // calling it complete. Two complete feeds of 30 posts with limit 50 give all 60; if either is
    // incomplete, the page is cut to 50.
    if (!page.isComplete && page.posts.size() > limit) {
        page.posts.resize(limit);
    }
    return page;
}

} // namespace

// A post among the first 50 of the merged list has fewer than 50 posts before it in its own feed,
// so that feed's page of 50 contains it. That is why each feed is asked for the full limit and not
// for a fraction.
PostPage ModelContext::fetchPostsPage(const std::vector<QUuid>& feedIDs, std::size_t limit)
{
    // Each feed's first `limit` posts hold its share of the first `limit` of them all.
    return pageOfFeeds(
        feedIDs, [&](const QUuid& feedID) { return fetchPostsPage(feedID, limit); }, limit);
}

namespace {

// A whole list in place of what follows some of its posts.
PostPage wholeList(std::vector<PostPtr> whole)
{
    // fromStart tells the receiver that these posts replace the loaded ones; appending them would
    // show the loaded posts twice.
    return {.posts = std::move(whole), .isComplete = true, .fromStart = true};
}

// Binds a place's date key and document position from `first` on; the index after them.
int bindPlace(SQLiteStatement& statement, int first, const PagePlace& place)
{
    // Takes two consecutive parameters, date before index. Starting at 2, after a feed id, the
    // date is 2, the index 3 and the returned limit position 4; starting at 1 the limit is 3.
    statement.bindInt64(first, place.date);
    statement.bindInt64(first + 1, place.orderIndex);
    return first + 2;
}

} // namespace

// loaded may hold posts of other feeds as well: only its last place matters, and a place in the
// merged list is just as valid for continuing a single feed.
PostPage ModelContext::fetchPostsPageAfter(const QUuid& feedID,
                                           const std::vector<PostPtr>& loaded,
                                           std::size_t limit)
{
    if (d->pendingReadOfFeed(feedID)) {
        return wholeList(fetchPosts(feedID, PostOrder::NewestFirst));
    }
    const PagePlace place = PagePlace::after(loaded);
    const QByteArray feedText = schema::uuidText(feedID);
    return d->fetchPage(
        d->store.sql.selectPostsOfFeedAfter,
        [&](SQLiteStatement& statement) {
            statement.bindUtf8(1, feedText);
            return bindPlace(statement, 2, place);
        },
        [&feedID](const Post& post) { return post.feedID == feedID; },
        limit,
        &place);
}

namespace {

// All Unread and Starred page alike, by the view's own statement and rule: from the start, or
// (with `loaded`) from the last loaded post's place. While a feed marked as a whole is unsaved
// the whole list is read instead; after loaded posts it replaces them, since the mark can move
// posts before that place.
template <typename Context, typename Rule, typename Whole>
PostPage viewPage(Context& d,
                  SQLiteStatement& statement,
                  Rule rule,
                  Whole whole,
                  const std::vector<PostPtr>* loaded,
                  std::size_t limit)
{
    // A mark on any feed is enough, because these views span all feeds.
    if (!d.feedReadChanges.empty()) {
        return loaded ? wholeList(whole()) : PostPage{.posts = whole(), .isComplete = true};
    }
    if (!loaded) {
        // Without a place to bind, the limit is the statement's first parameter.
        return d.fetchPage(
            statement, [](SQLiteStatement&) { return 1; }, rule, limit);
    }
    const PagePlace place = PagePlace::after(*loaded);
    return d.fetchPage(
        statement,
        [&place](SQLiteStatement& bound) { return bindPlace(bound, 1, place); },
        rule,
        limit,
        &place);
}

} // namespace

namespace {

bool isUnread(const Post& post)
{
    return !post.isRead;
}

bool isStarred(const Post& post)
{
    return post.isStarred;
}

} // namespace

PostPage ModelContext::fetchUnreadPostsPage(std::size_t limit)
{
    return viewPage(
        *d,
        d->store.sql.selectUnreadPostsPage,
        isUnread,
        [this] { return fetchUnreadPosts(PostOrder::NewestFirst); },
        nullptr,
        limit);
}

PostPage ModelContext::fetchStarredPostsPage(std::size_t limit)
{
    return viewPage(
        *d,
        d->store.sql.selectStarredPostsPage,
        isStarred,
        [this] { return fetchStarredPosts(PostOrder::NewestFirst); },
        nullptr,
        limit);
}

PostPage ModelContext::fetchUnreadPostsPageAfter(const std::vector<PostPtr>& loaded,
                                                 std::size_t limit)
{
    // Statement and loaded pointer have to be chosen together: this statement expects date, index
    // and limit, while the one for the first page expects the limit alone.
    return viewPage(
        *d,
        d->store.sql.selectUnreadPostsAfter,
        isUnread,
        [this] { return fetchUnreadPosts(PostOrder::NewestFirst); },
        &loaded,
        limit);
}

PostPage ModelContext::fetchStarredPostsPageAfter(const std::vector<PostPtr>& loaded,
                                                  std::size_t limit)
{
    return viewPage(
        *d,
        d->store.sql.selectStarredPostsAfter,
        isStarred,
        [this] { return fetchStarredPosts(PostOrder::NewestFirst); },
        &loaded,
        limit);
}

PostPage ModelContext::fetchPostsPageAfter(const std::vector<QUuid>& feedIDs,
                                           const std::vector<PostPtr>& loaded,
                                           std::size_t limit)
{
    // Checked for all feeds before paging. Otherwise a marked feed would answer with its whole
    // list while the others gave only their next posts, and pageOfFeeds does not pass fromStart
    // on.
    for (const QUuid& feedID : feedIDs) {
        if (d->pendingReadOfFeed(feedID)) {
            return wholeList(fetchPosts(feedIDs, PostOrder::NewestFirst));
        }
    }
    // Each feed's next `limit` posts hold its share of the next `limit` of them all.
    return pageOfFeeds(
        feedIDs,
        [&](const QUuid& feedID) { return fetchPostsPageAfter(feedID, loaded, limit); },
        limit);
}

PostPtr ModelContext::post(const QUuid& id)
{
    // Comes first because a deleted post's record may still be held by a view and its row is still
    // in the file until the save.
    if (d->posts.pending.deletions.contains(id)) {
        return nullptr;
    }
    if (d->posts.pending.isInserted(id)) {
        for (const auto& pending : d->posts.pending.inserts) {
            if (pending->id == id) {
                return pending;
            }
        }
    }
    // Held records come before the query, as they carry changes the file does not have yet.
    if (PostPtr held = d->posts.identity.find(id)) {
        return held;
    }
    std::vector<PostPtr> found;
    StatementUse use(d->store.sql.selectPostByID);
    d->store.sql.selectPostByID.bindUtf8(1, schema::uuidText(id));
    const auto read = [](const SQLiteStatement& row) {
        return schema::readPost(row, std::nullopt);
    };
    // The outcome needs no check here: an error leaves found empty, and the caller gets null just
    // as for an unknown id.
    d->collect(d->store.sql.selectPostByID, d->posts, read, found);
    return found.empty() ? nullptr : found.front();
}

FeedPtr ModelContext::feed(const QUuid& id)
{
    // As in post(), an unsaved deletion has to win over records still held and rows still stored.
    if (d->feeds.pending.deletions.contains(id)) {
        return nullptr;
    }
    // Answered from the records held, without a query, whenever it can be.
    if (FeedPtr held = d->feeds.identity.find(id)) {
        return held;
    }
    if (d->feeds.pending.isInserted(id)) {
        for (const auto& pending : d->feeds.pending.inserts) {
            if (pending->id == id) {
                return pending;
            }
        }
    }
    std::vector<FeedPtr> found;
    StatementUse use(d->store.sql.selectFeedByID);
    d->store.sql.selectFeedByID.bindUtf8(1, schema::uuidText(id));
    d->collect(d->store.sql.selectFeedByID, d->feeds, schema::readFeed, found);
    return found.empty() ? nullptr : found.front();
}

// Looks at the stored rows, then the changed records, then the new ones, and returns the first
// match. If the query fails, the unsaved feeds are still searched.
FeedPtr ModelContext::feedWithURL(const QString& url)
{
    std::vector<FeedPtr> found;
    {
        StatementUse use(d->store.sql.selectFeedsByURL);
        d->store.sql.selectFeedsByURL.bindText(1, url);
        d->collect(d->store.sql.selectFeedsByURL, d->feeds, schema::readFeed, found);
    }
    // The file's url may be older than the record's pending change.
    for (const FeedPtr& feed : found) {
        // If a feed's url was changed from a to b and not saved, a search for a finds its row, but
        // the record says b and is passed over; a search for b finds it among the updates below.
        if (feed->url == url) {
            return feed;
        }
    }
    for (const auto& update : d->feeds.pending.updates) {
        if (update.second.record->url == url) {
            return update.second.record;
        }
    }
    for (const auto& pending : d->feeds.pending.inserts) {
        if (pending->url == url) {
            return pending;
        }
    }
    return nullptr;
}

// Fills storedCounts once and then returns at once. False means there are no counts to work with.
bool ModelContext::Private::readPostCounts()
{
    if (storedCounts) {
        return true;
    }
    // Collected in a local table and moved over only after the last row, so an error midway leaves
    // storedCounts unset and the next call counts again.
    QHash<QUuid, PostCounts> counts;
    SQLiteStatement& statement = store.sql.countPostsByFeed;
    StatementUse use(statement);
    for (;;) {
        const SQLiteStatement::Step step = statement.step();
        if (step == SQLiteStatement::Step::Error) {
            if (!store.noteDamage(store.db.extendedErrorCode())) {
                qCWarning(lcStore) << "counting failed:" << store.db.errorMessage();
            }
            return false;
        }
        if (step == SQLiteStatement::Step::Done) {
            break;
        }
        counts.insert(QUuid::fromString(statement.columnText(0)),
                      {.total = static_cast<int>(statement.columnInt64(1)),
                       .unread = static_cast<int>(statement.columnInt64(2)),
                       .starred = static_cast<int>(statement.columnInt64(3))});
    }
    storedCounts = std::move(counts);
    return true;
}

// Needs storedCounts to be filled, so readPostCounts() must have succeeded before. Starts from the
// stored numbers, applies the feed marks, and then for each changed post takes away its stored
// share and adds its present one. The stored counts themselves stay as they are.
QHash<QUuid, PostCounts> ModelContext::Private::countsAfterSave(const QSet<QUuid>* only) const
{
    QHash<QUuid, PostCounts> counts;
    if (only) {
        for (const QUuid& feedID : *only) {
            // value() gives default counts for a feed with no entry, so a feed without stored
            // posts needs no special case.
            counts.insert(feedID, storedCounts->value(feedID));
        }
    } else {
        counts = *storedCounts;
    }
    const auto wanted = [only](const QUuid& feedID) {
        return !only || only->contains(feedID);
    };
    // A whole feed marked sets every row the file holds for it.
    for (const auto& [feedID, isRead] : feedReadChanges) {
        if (wanted(feedID)) {
            PostCounts& feed = counts[feedID];
            // With 10 stored posts, a mark as read gives 0 unread and a mark as unread gives 10.
            // Total and starred are untouched. Repeated marks are applied in order, so the last
            // one stands, as in pendingReadOfFeed().
            feed.unread = feed.total * countsOfPost(isRead, false).unread;
        }
    }
    // A stored row as it counts now: its feed's mark, if any, else as it was read.
    const auto countsAsStored = [this](const PostSnapshot& stored) {
        // Keeps the subtraction in step with the marks. If a feed is marked read and one of its
        // stored unread posts is then marked unread again, the feed stands at 0, the stored row
        // takes away 0 and the record adds 1. Subtracting the old unread state would end at 0.
        return countsOfPost(pendingReadOfFeed(stored.feedID).value_or(stored.isRead),
                            stored.isStarred);
    };
    for (const auto& [id, update] : posts.pending.updates) {
        // The old and the new feed are tested separately, since the record may name another feed
        // than the stored row and only one of the two may be wanted.
        if (wanted(update.stored.feedID)) {
            counts[update.stored.feedID] -= countsAsStored(update.stored);
        }
        if (wanted(update.record->feedID)) {
            counts[update.record->feedID] +=
                countsOfPost(update.record->isRead, update.record->isStarred);
        }
    }
    for (const auto& [id, stored] : posts.pending.deletions) {
        if (wanted(stored.feedID)) {
            counts[stored.feedID] -= countsAsStored(stored);
        }
    }
    // New posts have no stored share to take away, so they are only added.
    for (const auto& post : posts.pending.inserts) {
        if (wanted(post->feedID)) {
            counts[post->feedID] += countsOfPost(post->isRead, post->isStarred);
        }
    }
    return counts;
}

// One count of each feed's posts, feeds with none left out. Counted in SQL once; from then on
// every save brings the counts along with what it wrote.
QHash<QUuid, int> ModelContext::Private::nonZeroCounts(int PostCounts::*count,
                                                       const QSet<QUuid>* only)
{
    // An empty result can therefore also mean that counting failed, not just that no feed has such
    // posts.
    if (!readPostCounts()) {
        return {};
    }
    QHash<QUuid, int> result;
    const QHash<QUuid, PostCounts> counts = countsAfterSave(only);
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // The member pointer selects the number to report. The test is needed because marks,
        // updates and the feeds asked for can leave entries at zero.
        if ((*it).*count > 0) {
            result.insert(it.key(), (*it).*count);
        }
    }
    return result;
}

QHash<QUuid, int> ModelContext::unreadCounts(const QSet<QUuid>& feeds)
{
    return d->nonZeroCounts(&PostCounts::unread, &feeds);
}

QHash<QUuid, int> ModelContext::unreadCounts()
{
    return d->nonZeroCounts(&PostCounts::unread);
}

QHash<QUuid, int> ModelContext::starredCounts(const QSet<QUuid>& feeds)
{
    return d->nonZeroCounts(&PostCounts::starred, &feeds);
}

QHash<QUuid, int> ModelContext::starredCounts()
{
    return d->nonZeroCounts(&PostCounts::starred);
}

} // namespace tramlo::model

namespace tramlo::model {

std::optional<PostContent> ModelContext::content(const QUuid& postID)
{
    // Unsaved content comes before the query, since the file would answer with older content or
    // none.
    if (const auto it = d->pendingContent.find(postID); it != d->pendingContent.end()) {
        return it->second.content;
    }
    // The row of a post deleted but not yet saved is still there and would otherwise be returned.
    if (d->posts.pending.deletions.contains(postID)) {
        return std::nullopt;
    }
    SQLiteStatement& statement = d->store.sql.selectContent;
    StatementUse use(statement);
    statement.bindUtf8(1, schema::uuidText(postID));
    switch (statement.step()) {
    case SQLiteStatement::Step::Row:
        return schema::readContent(statement);
    case SQLiteStatement::Step::Error:
        if (!d->store.noteDamage(d->store.db.extendedErrorCode())) {
            qCWarning(lcStore) << "reading a post's content failed:" << d->store.db.errorMessage();
        }
        return std::nullopt;
    case SQLiteStatement::Step::Done:
        break;
    }
    // No row: the post has no stored content. This returns the same value as an error, but without
    // a log entry.
    return std::nullopt;
}

QHash<QUuid, QByteArray> ModelContext::Private::contentDigestsOfFeed(const QUuid& feedID)
{
    QHash<QUuid, QByteArray> digests;
    SQLiteStatement& statement = store.sql.selectContentDigestsOfFeed;
    StatementUse use(statement);
    statement.bindUtf8(1, schema::uuidText(feedID));
    while (statement.step() == SQLiteStatement::Step::Row) {
        int size = 0;
        const char* digest = statement.columnUtf8(1, size);
        // QByteArray copies the bytes, which is needed because the pointer belongs to the current
        // row and the next step may invalidate it.
        digests.insert(schema::readID(statement), QByteArray(digest, size));
    }
    for (const auto& [postID, pending] : pendingContent) {
        // Runs after the rows so that an unsaved digest replaces the stored one. Pending content
        // is not filtered by feed, so look digests up by post id and do not take the keys as a
        // list of this feed's posts.
        digests.insert(postID, pending.digest);
    }
    return digests;
}

} // namespace tramlo::model
