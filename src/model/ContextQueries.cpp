// The context's reads: fetches in their orders, lookups by id and address, unread counts.

#include "ContextPrivate.h"

#include <QCollator>

#include <algorithm>
#include <compare>

namespace tramlo::model {

std::optional<bool> ModelContext::Private::pendingReadOfFeed(const QUuid& feedID) const
{
    for (auto it = feedReadChanges.rbegin(); it != feedReadChanges.rend(); ++it) {
        if (it->first == feedID) {
            return it->second;
        }
    }
    return std::nullopt;
}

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
            if (!store.noteDamage(store.db.extendedErrorCode())) {
                qCWarning(lcStore) << "fetch failed:" << store.db.errorMessage();
            }
            return false;
        case SQLiteStatement::Step::Row:
            break;
        }
        const QUuid id = schema::readID(statement);
        if (hasDeletions && set.pending.deletions.contains(id)) {
            continue;
        }
        out.push_back(set.identity.findOrAdd(id, [&] {
            auto record = std::make_shared<Record>(readRow(statement));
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
        if (!d->collect(d->store.sql.selectFeeds, d->feeds, schema::readFeed, result)) {
            return {};
        }
    }
    result.insert(result.end(), d->feeds.pending.inserts.begin(), d->feeds.pending.inserts.end());
    if (order == FeedOrder::TitleAscending) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(result.begin(), result.end(), [&](const FeedPtr& a, const FeedPtr& b) {
            return collator.compare(a->title, b->title) < 0;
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
    for (const auto& post : d->posts.pending.inserts) {
        if (!feedID || post->feedID == *feedID) {
            result.push_back(post);
        }
    }
    if (order == PostOrder::NewestFirst) {
        // Keys computed once: comparing QDateTimes inside the sort costs more than the sort.
        struct Key
        {
            bool undated;
            std::int64_t negatedDate;
            std::int64_t orderIndex;
            std::size_t position;
            auto operator<=>(const Key& other) const = default;
        };

        std::vector<Key> keys;
        keys.reserve(result.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            const Post& post = *result[i];
            const bool dated = post.publicationDate && post.publicationDate->isValid();
            keys.push_back({.undated = !dated,
                            .negatedDate = dated ? -post.publicationDate->toMSecsSinceEpoch() : 0,
                            .orderIndex = post.orderIndex,
                            .position = i});
        }
        // Posts are stored in document order, which is mostly newest first with the undated
        // ones in between: with those moved behind, each part is usually in order already, and
        // checking that costs less than sorting it. Keys are unique (position), so this gives
        // exactly the order of one sort.
        const auto firstUndated = std::stable_partition(
            keys.begin(), keys.end(), [](const Key& key) { return !key.undated; });
        for (const auto& [first, last] :
             {std::pair(keys.begin(), firstUndated), std::pair(firstUndated, keys.end())}) {
            if (!std::is_sorted(first, last)) {
                std::sort(first, last);
            }
        }
        std::vector<PostPtr> sorted;
        sorted.reserve(result.size());
        for (const Key& key : keys) {
            sorted.push_back(std::move(result[key.position]));
        }
        result = std::move(sorted);
    }
    return result;
}

FeedPtr ModelContext::feed(const QUuid& id)
{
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

bool ModelContext::Private::readPostCounts()
{
    if (storedCounts) {
        return true;
    }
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
                       .unread = static_cast<int>(statement.columnInt64(2))});
    }
    storedCounts = std::move(counts);
    return true;
}

QHash<QUuid, PostCounts> ModelContext::Private::countsAfterSave() const
{
    QHash<QUuid, PostCounts> counts = *storedCounts;
    // A whole feed marked sets every row the file holds for it.
    for (const auto& [feedID, isRead] : feedReadChanges) {
        PostCounts& feed = counts[feedID];
        feed.unread = isRead ? 0 : feed.total;
    }
    const auto storedUnread = [this](const PostSnapshot& stored) {
        const std::optional<bool> marked = pendingReadOfFeed(stored.feedID);
        return (marked ? !*marked : !stored.isRead) ? 1 : 0;
    };
    for (const auto& [id, update] : posts.pending.updates) {
        PostCounts& before = counts[update.stored.feedID];
        before.total -= 1;
        before.unread -= storedUnread(update.stored);
        PostCounts& after = counts[update.record->feedID];
        after.total += 1;
        after.unread += update.record->isRead ? 0 : 1;
    }
    for (const auto& [id, stored] : posts.pending.deletions) {
        PostCounts& feed = counts[stored.feedID];
        feed.total -= 1;
        feed.unread -= storedUnread(stored);
    }
    for (const auto& post : posts.pending.inserts) {
        PostCounts& feed = counts[post->feedID];
        feed.total += 1;
        feed.unread += post->isRead ? 0 : 1;
    }
    return counts;
}

QHash<QUuid, int> ModelContext::unreadCounts()
{
    // Counted in SQL once; from then on every save brings the counts along with what it wrote.
    if (!d->readPostCounts()) {
        return {};
    }
    QHash<QUuid, int> unread;
    const QHash<QUuid, PostCounts> counts = d->countsAfterSave();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it->unread > 0) {
            unread.insert(it.key(), it->unread);
        }
    }
    return unread;
}

} // namespace tramlo::model

namespace tramlo::model {

std::optional<PostContent> ModelContext::content(const QUuid& postID)
{
    if (const auto it = d->pendingContent.find(postID); it != d->pendingContent.end()) {
        return it->second.content;
    }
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
        digests.insert(schema::readID(statement), QByteArray(digest, size));
    }
    for (const auto& [postID, pending] : pendingContent) {
        digests.insert(postID, pending.digest);
    }
    return digests;
}

} // namespace tramlo::model
