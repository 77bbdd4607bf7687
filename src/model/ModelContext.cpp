#include "model/ModelContext.h"

#include "IdentityMap.h"
#include "PendingChanges.h"
#include "StorePrivate.h"

#include <QCollator>
#include <QCoreApplication>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <compare>

namespace tramlo::model {

namespace {

using namespace std::chrono_literals;

// Changes are saved this long after the first of them, so a burst becomes one transaction.
constexpr auto autosaveDelay = 250ms;
// After a failed automatic save, the next try waits this long, doubling up to the maximum.
constexpr auto firstRetryDelay = 1s;
constexpr auto maximumRetryDelay = 30s;

// What the file says about a record whose change is pending: enough to correct counts.
struct FeedSnapshot
{};

struct PostSnapshot
{
    QUuid feedID;
    bool isRead = false;
};

FeedSnapshot snapshotOf(const Feed&)
{
    return {};
}

PostSnapshot snapshotOf(const Post& post)
{
    return {.feedID = post.feedID, .isRead = post.isRead};
}

template <typename Record, typename Snapshot>
struct RecordSet
{
    IdentityMap<Record> identity;
    PendingChanges<Record, Snapshot> pending;
    bool changeUnannounced = false;
    bool updateUnannounced = false;
    std::uint64_t announcedUpdates = 0;
};

bool hasEventLoop()
{
    return QCoreApplication::instance() != nullptr;
}

// Why a write failed, in words for the person whose changes wait.
QString describeFailure(int rc, const QString& detail)
{
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_READONLY:
        return QStringLiteral("the store file is read-only");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("another program is using the store");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("the store file is damaged; it will be kept aside at the next start");
    case SQLITE_IOERR:
        return QStringLiteral("the disk could not be written (%1)").arg(detail);
    case SQLITE_CANTOPEN:
        return QStringLiteral("the store file cannot be opened");
    default:
        return detail;
    }
}

} // namespace

struct ModelContext::Private
{
    explicit Private(Store::Private& s)
        : store(s)
    {}

    Store::Private& store;
    RecordSet<Feed, FeedSnapshot> feeds;
    RecordSet<Post, PostSnapshot> posts;
    // setAllRead calls not yet saved, in order: (feedID, isRead).
    std::vector<std::pair<QUuid, bool>> feedReadChanges;
    QTimer announceTimer;
    QTimer autosaveTimer;
    bool autosaveEnabled = true;
    bool lastSaveFailed = false;
    std::chrono::milliseconds retryDelay = firstRetryDelay;

    template <typename Record, typename Snapshot>
    void insert(RecordSet<Record, Snapshot>& set, const std::shared_ptr<const Record>& record);
    template <typename Record, typename Snapshot>
    void remove(RecordSet<Record, Snapshot>& set, const std::shared_ptr<const Record>& record);
    template <typename Record, typename Snapshot, typename Change>
    void update(RecordSet<Record, Snapshot>& set,
                const std::shared_ptr<const Record>& record,
                const Change& change);
    template <typename Record, typename Snapshot, typename ReadRow>
    bool collect(SQLiteStatement& statement,
                 RecordSet<Record, Snapshot>& set,
                 ReadRow readRow,
                 std::vector<std::shared_ptr<const Record>>& out);
    std::optional<bool> pendingReadOfFeed(const QUuid& feedID) const;
    void changed(bool& unannounced);
    void scheduleAutosave(std::chrono::milliseconds delay);
    bool write(QString& error);
};

void ModelContext::Private::changed(bool& unannounced)
{
    unannounced = true;
    if (hasEventLoop() && !announceTimer.isActive()) {
        announceTimer.start();
    }
    if (autosaveEnabled) {
        scheduleAutosave(autosaveDelay);
    }
}

void ModelContext::Private::scheduleAutosave(std::chrono::milliseconds delay)
{
    // Not restarted by later changes: the first pending change reaches the file in time.
    if (hasEventLoop() && !autosaveTimer.isActive()) {
        autosaveTimer.start(delay);
    }
}

template <typename Record>
std::shared_ptr<Record> pendingInsert(const std::vector<std::shared_ptr<Record>>& inserts,
                                      const std::shared_ptr<const Record>& record)
{
    const auto it = std::find(inserts.begin(), inserts.end(), record);
    return it == inserts.end() ? nullptr : *it;
}

template <typename Record, typename Snapshot>
void ModelContext::Private::insert(RecordSet<Record, Snapshot>& set,
                                   const std::shared_ptr<const Record>& record)
{
    if (!record) {
        return;
    }
    if (set.identity.stored(record)) {
        // Stored already: inserting again only takes back a pending deletion.
        if (set.pending.deletions.erase(record->id) > 0) {
            changed(set.changeUnannounced);
        }
        return;
    }
    if (set.pending.isInserted(record->id) || set.identity.find(record->id)) {
        if (!pendingInsert(set.pending.inserts, record)) {
            qCWarning(lcStore) << "not inserted: another record has the id" << record->id;
        }
        return;
    }
    // The context's handle may write: records are created mutable and handed out as const.
    set.pending.insertedIDs.insert(record->id);
    set.pending.inserts.push_back(std::const_pointer_cast<Record>(record));
    changed(set.changeUnannounced);
}

template <typename Record, typename Snapshot>
void ModelContext::Private::remove(RecordSet<Record, Snapshot>& set,
                                   const std::shared_ptr<const Record>& record)
{
    if (!record) {
        return;
    }
    if (pendingInsert(set.pending.inserts, record)) {
        std::erase(set.pending.inserts, record);
        set.pending.insertedIDs.erase(record->id);
        changed(set.changeUnannounced);
        return;
    }
    if (!set.identity.stored(record) || set.pending.deletions.contains(record->id)) {
        return;
    }
    Snapshot stored = snapshotOf(*record);
    if (const auto it = set.pending.updates.find(record->id); it != set.pending.updates.end()) {
        stored = it->second.stored;
        set.pending.updates.erase(it);
    }
    set.pending.deletions.emplace(record->id, stored);
    changed(set.changeUnannounced);
}

template <typename Record, typename Snapshot, typename Change>
void ModelContext::Private::update(RecordSet<Record, Snapshot>& set,
                                   const std::shared_ptr<const Record>& record,
                                   const Change& change)
{
    if (!record) {
        return;
    }
    std::shared_ptr<Record> writable = pendingInsert(set.pending.inserts, record);
    const bool isStored = !writable;
    if (isStored) {
        writable = set.identity.stored(record);
        if (!writable || set.pending.deletions.contains(record->id)) {
            qCWarning(lcStore) << "not updated: the record is not in the store" << record->id;
            return;
        }
    }
    Record changedRecord = *writable;
    change(changedRecord);
    changedRecord.id = writable->id; // a record's name never changes
    if (changedRecord == *writable) {
        return; // nothing to write, nothing to announce
    }
    if (isStored && !set.pending.updates.contains(writable->id)) {
        set.pending.updates.emplace(writable->id,
                                    typename PendingChanges<Record, Snapshot>::Update{
                                        .record = writable, .stored = snapshotOf(*writable)});
    }
    *writable = std::move(changedRecord);
    set.updateUnannounced = true;
    changed(set.changeUnannounced);
}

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
        std::shared_ptr<Record> record = set.identity.find(id);
        if (!record) {
            record = std::make_shared<Record>(readRow(statement));
            if constexpr (std::is_same_v<Record, Post>) {
                // A whole feed marked but not yet saved: the row is older than the mark.
                if (!feedReadChanges.empty()) {
                    record->isRead = pendingReadOfFeed(record->feedID).value_or(record->isRead);
                }
            }
            set.identity.add(record);
        }
        out.push_back(std::move(record));
    }
}

bool ModelContext::Private::write(QString& error)
{
    SQLiteDatabase& db = store.db;
    schema::Statements& sql = store.sql;
    if (store.isDamaged) {
        error = describeFailure(SQLITE_CORRUPT, {});
        return false;
    }
    const auto run = [&](SQLiteStatement& statement) {
        if (statement.step() == SQLiteStatement::Step::Error) {
            const int rc = db.extendedErrorCode();
            error = describeFailure(rc, db.errorMessage());
            store.noteDamage(rc);
            statement.reset();
            return false;
        }
        statement.reset();
        return true;
    };
    if (!run(sql.begin)) {
        return false;
    }
    bool ok = true;
    for (auto it = feeds.pending.deletions.begin(); ok && it != feeds.pending.deletions.end();
         ++it) {
        sql.deleteFeed.bindUtf8(1, schema::uuidText(it->first));
        ok = run(sql.deleteFeed);
    }
    for (auto it = posts.pending.deletions.begin(); ok && it != posts.pending.deletions.end();
         ++it) {
        sql.deletePost.bindUtf8(1, schema::uuidText(it->first));
        ok = run(sql.deletePost);
    }
    // Whole feeds first: a post changed on its own carries its read state after the mark.
    for (auto it = feedReadChanges.begin(); ok && it != feedReadChanges.end(); ++it) {
        sql.setReadOfFeed.bindUtf8(1, schema::uuidText(it->first));
        sql.setReadOfFeed.bindInt64(2, it->second ? 1 : 0);
        ok = run(sql.setReadOfFeed);
    }
    for (auto it = feeds.pending.updates.begin(); ok && it != feeds.pending.updates.end(); ++it) {
        schema::bindFeed(sql.updateFeed, *it->second.record);
        ok = run(sql.updateFeed);
    }
    for (auto it = posts.pending.updates.begin(); ok && it != posts.pending.updates.end(); ++it) {
        schema::bindPost(sql.updatePost, *it->second.record);
        ok = run(sql.updatePost);
    }
    for (auto it = feeds.pending.inserts.begin(); ok && it != feeds.pending.inserts.end(); ++it) {
        schema::bindFeed(sql.insertFeed, **it);
        ok = run(sql.insertFeed);
    }
    for (auto it = posts.pending.inserts.begin(); ok && it != posts.pending.inserts.end(); ++it) {
        schema::bindPost(sql.insertPost, **it);
        ok = run(sql.insertPost);
    }
    ok = ok && run(sql.commit);
    if (!ok) {
        if (db.isInTransaction()) {
            QString ignored;
            std::swap(ignored, error);
            run(sql.rollback);
            std::swap(ignored, error);
        }
        return false;
    }

    // Only now, with the transaction on disk, does the context take the new rows as stored.
    for (const auto& deletion : feeds.pending.deletions) {
        feeds.identity.erase(deletion.first);
    }
    for (const auto& deletion : posts.pending.deletions) {
        posts.identity.erase(deletion.first);
    }
    for (const auto& feed : feeds.pending.inserts) {
        feeds.identity.add(feed);
    }
    for (const auto& post : posts.pending.inserts) {
        posts.identity.add(post);
    }
    feeds.pending.clear();
    posts.pending.clear();
    feedReadChanges.clear();
    return true;
}

ModelContext::ModelContext(Store& store)
    : d(std::make_unique<Private>(*store.d))
{
    d->announceTimer.setSingleShot(true);
    d->announceTimer.setInterval(0);
    connect(&d->announceTimer, &QTimer::timeout, this, [this] { announceChanges(); });
    d->autosaveTimer.setSingleShot(true);
    connect(&d->autosaveTimer, &QTimer::timeout, this, [this] {
        if (hasChanges()) {
            save();
        }
    });
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { saveBeforeQuitting(); });
    }
}

ModelContext::~ModelContext()
{
    saveBeforeQuitting();
}

void ModelContext::saveBeforeQuitting()
{
    if (!hasChanges()) {
        return;
    }
    // A failed save is tried once more at once: the last chance before the changes are gone.
    if (save() || save()) {
        return;
    }
    const auto count = [](const auto& pending) {
        return pending.inserts.size() + pending.updates.size() + pending.deletions.size();
    };
    qCCritical(lcStore).noquote()
        << QStringLiteral("Changes could not be saved and are lost: %1 to feeds, %2 to posts%3.")
               .arg(count(d->feeds.pending))
               .arg(count(d->posts.pending))
               .arg(d->feedReadChanges.empty() ? QString()
                                               : QStringLiteral(", %1 feeds marked read or unread")
                                                     .arg(d->feedReadChanges.size()));
}

void ModelContext::insert(FeedPtr feed)
{
    d->insert(d->feeds, feed);
}

void ModelContext::insert(PostPtr post)
{
    d->insert(d->posts, post);
}

void ModelContext::remove(const FeedPtr& feed)
{
    d->remove(d->feeds, feed);
}

void ModelContext::remove(const PostPtr& post)
{
    d->remove(d->posts, post);
}

void ModelContext::update(const FeedPtr& feed, const std::function<void(Feed&)>& change)
{
    d->update(d->feeds, feed, change);
}

void ModelContext::update(const PostPtr& post, const std::function<void(Post&)>& change)
{
    d->update(d->posts, post, change);
}

void ModelContext::setRead(const PostPtr& post, bool isRead)
{
    d->update(d->posts, post, [isRead](Post& changed) { changed.isRead = isRead; });
}

void ModelContext::setAllRead(const QUuid& feedID, bool isRead)
{
    // The records in memory change at once; the file's rows with one statement at the save.
    const auto mark = [&](Post& post) {
        if (post.feedID == feedID && post.isRead != isRead &&
            !d->posts.pending.deletions.contains(post.id)) {
            post.isRead = isRead;
        }
    };
    d->posts.identity.forEachHeld(mark);
    for (const auto& post : d->posts.pending.inserts) {
        mark(*post);
    }
    d->feedReadChanges.emplace_back(feedID, isRead);
    d->posts.updateUnannounced = true;
    d->changed(d->posts.changeUnannounced);
}

bool ModelContext::save()
{
    if (hasChanges()) {
        QString error;
        if (!d->write(error)) {
            qCWarning(lcStore).noquote() << "save failed:" << error;
            d->lastSaveFailed = true;
            if (d->autosaveEnabled) {
                d->scheduleAutosave(d->retryDelay);
                d->retryDelay =
                    std::min<std::chrono::milliseconds>(2 * d->retryDelay, maximumRetryDelay);
            }
            Q_EMIT saveFailed(error);
            return false;
        }
        d->retryDelay = firstRetryDelay;
        d->autosaveTimer.stop();
        if (std::exchange(d->lastSaveFailed, false)) {
            Q_EMIT saveRecovered();
        }
    }
    announceChanges();
    return true;
}

bool ModelContext::hasChanges() const
{
    return !d->feeds.pending.isEmpty() || !d->posts.pending.isEmpty() ||
           !d->feedReadChanges.empty();
}

void ModelContext::setAutosaveEnabled(bool enabled)
{
    d->autosaveEnabled = enabled;
    if (!enabled) {
        d->autosaveTimer.stop();
    } else if (hasChanges()) {
        d->scheduleAutosave(autosaveDelay);
    }
}

bool ModelContext::isAutosaveEnabled() const
{
    return d->autosaveEnabled;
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

QHash<QUuid, int> ModelContext::unreadCounts()
{
    QHash<QUuid, int> counts;
    SQLiteStatement& statement = d->store.sql.countPostsByFeed;
    {
        StatementUse use(statement);
        for (;;) {
            const SQLiteStatement::Step step = statement.step();
            if (step == SQLiteStatement::Step::Error) {
                if (!d->store.noteDamage(d->store.db.extendedErrorCode())) {
                    qCWarning(lcStore) << "counting failed:" << d->store.db.errorMessage();
                }
                return {};
            }
            if (step == SQLiteStatement::Step::Done) {
                break;
            }
            const QUuid feedID = QUuid::fromString(statement.columnText(0));
            const auto total = static_cast<int>(statement.columnInt64(1));
            const auto unread = static_cast<int>(statement.columnInt64(2));
            const std::optional<bool> marked = d->pendingReadOfFeed(feedID);
            counts.insert(feedID, marked ? (*marked ? 0 : total) : unread);
        }
    }
    // What the file will say after the save: rows as they are there, then the pending changes.
    const auto storedUnread = [this](const PostSnapshot& stored) {
        const std::optional<bool> marked = d->pendingReadOfFeed(stored.feedID);
        return marked ? !*marked : !stored.isRead;
    };
    for (const auto& [id, update] : d->posts.pending.updates) {
        counts[update.stored.feedID] -= storedUnread(update.stored) ? 1 : 0;
        counts[update.record->feedID] += update.record->isRead ? 0 : 1;
    }
    for (const auto& [id, stored] : d->posts.pending.deletions) {
        counts[stored.feedID] -= storedUnread(stored) ? 1 : 0;
    }
    for (const auto& post : d->posts.pending.inserts) {
        if (!post->isRead) {
            counts[post->feedID] += 1;
        }
    }
    counts.removeIf([](const auto& entry) { return entry.value() <= 0; });
    return counts;
}

std::uint64_t ModelContext::feedUpdateCount() const
{
    return d->feeds.announcedUpdates;
}

std::uint64_t ModelContext::postUpdateCount() const
{
    return d->posts.announcedUpdates;
}

void ModelContext::announceChanges()
{
    d->announceTimer.stop();
    if (std::exchange(d->feeds.updateUnannounced, false)) {
        ++d->feeds.announcedUpdates;
    }
    if (std::exchange(d->posts.updateUnannounced, false)) {
        ++d->posts.announcedUpdates;
    }
    if (std::exchange(d->feeds.changeUnannounced, false)) {
        Q_EMIT feedsChanged();
    }
    if (std::exchange(d->posts.changeUnannounced, false)) {
        Q_EMIT postsChanged();
    }
}

} // namespace tramlo::model
