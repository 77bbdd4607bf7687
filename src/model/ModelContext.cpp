#include "model/ModelContext.h"

#include "StorePrivate.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <compare>
#include <unordered_map>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcContext, "tramlo.model.context")

namespace tramlo::model {

namespace {

using namespace std::chrono_literals;

// Changes are saved this long after the first of them, so a burst becomes one transaction.
constexpr auto autosaveDelay = 250ms;
// After a failed automatic save, the next try waits this long, doubling up to the maximum.
constexpr auto firstRetryDelay = 1s;
constexpr auto maximumRetryDelay = 30s;

QByteArray uuidText(const QUuid& id)
{
    return id.toByteArray(QUuid::WithoutBraces); // canonical, lower-case
}

// Digit values of the hexadecimal characters, -1 for every other byte. A table, not branches:
// the digits of random ids defeat branch prediction.
constexpr std::array<std::int8_t, 256> hexDigitValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int c = 0; c < 10; ++c) {
        values[static_cast<std::size_t>('0' + c)] = static_cast<std::int8_t>(c);
    }
    for (int c = 0; c < 6; ++c) {
        values[static_cast<std::size_t>('a' + c)] = static_cast<std::int8_t>(10 + c);
        values[static_cast<std::size_t>('A' + c)] = static_cast<std::int8_t>(10 + c);
    }
    return values;
}();

// The canonical form the store writes, read without QUuid::fromString's general parser (a
// large share of a fetch). Anything else goes to that parser, so the result is always its own.
std::optional<QUuid> canonicalUuid(const char* text, int size)
{
    constexpr int canonicalSize = 36;
    if (size != canonicalSize) {
        return std::nullopt;
    }
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    // Where each of the 16 bytes starts in "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
    constexpr std::array<std::uint8_t, 16> starts{
        0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    std::array<std::uint8_t, 16> bytes{};
    int invalid = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigitValues[static_cast<std::uint8_t>(text[starts[i]])];
        const int low = hexDigitValues[static_cast<std::uint8_t>(text[starts[i] + 1])];
        invalid |= high | low; // negative once any is -1
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (invalid < 0) {
        return std::nullopt;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
}

QUuid uuidColumn(const SQLiteStatement& statement, int column)
{
    int size = 0;
    const char* text = statement.columnUtf8(column, size);
    if (const auto id = canonicalUuid(text, size)) {
        return *id;
    }
    return QUuid::fromString(QLatin1StringView(text, size));
}

double secondsSinceEpoch(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}

// One record type's identity map: while anyone holds a record, a fetch hands out that same
// object. Keyed by rowid, the stored record's identity.
template <typename Record>
class IdentityMap
{
public:
    using RecordPtr = std::shared_ptr<Record>;

    RecordPtr find(std::int64_t row) const
    {
        const auto it = m_byRow.find(row);
        return it == m_byRow.end() ? nullptr : it->second.lock();
    }

    // The rowid of a stored record, or absent for one never saved (or deleted since).
    std::optional<std::int64_t> rowOf(const RecordPtr& record) const
    {
        const auto it = m_rowOf.find(record.get());
        if (it == m_rowOf.end()) {
            return std::nullopt;
        }
        const auto known = m_byRow.find(it->second);
        // The same control block, not only the same address: a dead record's address can be
        // taken by a new object.
        if (known == m_byRow.end() || known->second.owner_before(record) ||
            record.owner_before(known->second)) {
            return std::nullopt;
        }
        return it->second;
    }

    void add(std::int64_t row, const RecordPtr& record)
    {
        purgeWhenLarge();
        m_byRow[row] = record;
        m_rowOf[record.get()] = row;
    }

    void erase(std::int64_t row)
    {
        const auto it = m_byRow.find(row);
        if (it == m_byRow.end()) {
            return;
        }
        if (const RecordPtr record = it->second.lock()) {
            m_rowOf.erase(record.get());
        }
        m_byRow.erase(it);
    }

private:
    // Records nobody holds any more leave the map now and then, so it does not grow forever.
    void purgeWhenLarge()
    {
        if (m_byRow.size() < m_purgeAt) {
            return;
        }
        for (auto it = m_rowOf.begin(); it != m_rowOf.end();) {
            const auto known = m_byRow.find(it->second);
            // Also drops an address whose row has since been handed out as another object.
            if (known == m_byRow.end() || known->second.lock().get() != it->first) {
                it = m_rowOf.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(m_byRow, [](const auto& entry) { return entry.second.expired(); });
        m_purgeAt = std::max<std::size_t>(minimumPurgeSize, 2 * m_byRow.size());
    }

    static constexpr std::size_t minimumPurgeSize = 4096;
    std::unordered_map<std::int64_t, std::weak_ptr<Record>> m_byRow;
    std::unordered_map<const Record*, std::int64_t> m_rowOf;
    std::size_t m_purgeAt = minimumPurgeSize;
};

// One record type's changes not yet saved.
template <typename Record>
struct PendingChanges
{
    std::vector<std::shared_ptr<Record>> inserts; // in insertion order
    std::unordered_set<const Record*> inserted;
    std::unordered_set<std::int64_t> deletedRows;

    bool isEmpty() const { return inserts.empty() && deletedRows.empty(); }

    void clear()
    {
        inserts.clear();
        inserted.clear();
        deletedRows.clear();
    }
};

template <typename Record>
struct RecordSet
{
    IdentityMap<Record> identity;
    PendingChanges<Record> pending;
    bool changeUnannounced = false;
};

Feed readFeed(const SQLiteStatement& row)
{
    return Feed{.id = uuidColumn(row, 1), .url = row.columnText(2), .title = row.columnText(3)};
}

// A fetch by feed passes its feedID: every row it reads holds that id's very text.
Post readPost(const SQLiteStatement& row, const std::optional<QUuid>& feedID)
{
    Post post{.id = uuidColumn(row, 1),
              .feedID = feedID ? *feedID : uuidColumn(row, 2),
              .title = row.columnText(3),
              .link = row.columnText(4),
              .publicationDate = std::nullopt,
              .postDescription = std::nullopt,
              .orderIndex = row.columnInt64(7)};
    if (!row.isNull(5)) {
        post.publicationDate = dateFromSeconds(row.columnDouble(5));
    }
    if (!row.isNull(6)) {
        post.postDescription = row.columnText(6);
    }
    return post;
}

void bindFeed(SQLiteStatement& statement, const Feed& feed)
{
    statement.bindUtf8(1, uuidText(feed.id));
    statement.bindText(2, feed.url);
    statement.bindText(3, feed.title);
}

void bindPost(SQLiteStatement& statement, const Post& post)
{
    statement.bindUtf8(1, uuidText(post.id));
    statement.bindUtf8(2, uuidText(post.feedID));
    statement.bindText(3, post.title);
    statement.bindText(4, post.link);
    // An invalid date is no instant: it is stored as absent.
    if (post.publicationDate && post.publicationDate->isValid()) {
        statement.bindDouble(5, secondsSinceEpoch(*post.publicationDate));
    } else {
        statement.bindNull(5);
    }
    if (post.postDescription) {
        statement.bindText(6, *post.postDescription);
    } else {
        statement.bindNull(6);
    }
    statement.bindInt64(7, post.orderIndex);
}

bool hasEventLoop()
{
    return QCoreApplication::instance() != nullptr;
}

} // namespace

struct ModelContext::Private
{
    explicit Private(Store::Private& s)
        : store(s)
    {}

    Store::Private& store;
    RecordSet<Feed> feeds;
    RecordSet<Post> posts;
    QTimer announceTimer;
    QTimer autosaveTimer;
    bool autosaveEnabled = true;
    std::chrono::milliseconds retryDelay = firstRetryDelay;

    template <typename Record>
    void insert(RecordSet<Record>& set, std::shared_ptr<Record> record);
    template <typename Record>
    void remove(RecordSet<Record>& set, const std::shared_ptr<Record>& record);
    template <typename Record, typename ReadRow>
    bool collect(SQLiteStatement& statement,
                 RecordSet<Record>& set,
                 ReadRow readRow,
                 std::vector<std::shared_ptr<Record>>& out);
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
void ModelContext::Private::insert(RecordSet<Record>& set, std::shared_ptr<Record> record)
{
    if (!record) {
        return;
    }
    if (const auto row = set.identity.rowOf(record)) {
        // Stored already: inserting again only takes back a pending deletion.
        if (set.pending.deletedRows.erase(*row) > 0) {
            changed(set.changeUnannounced);
        }
        return;
    }
    if (!set.pending.inserted.insert(record.get()).second) {
        return;
    }
    set.pending.inserts.push_back(std::move(record));
    changed(set.changeUnannounced);
}

template <typename Record>
void ModelContext::Private::remove(RecordSet<Record>& set, const std::shared_ptr<Record>& record)
{
    if (!record) {
        return;
    }
    if (set.pending.inserted.erase(record.get()) > 0) {
        std::erase(set.pending.inserts, record);
        changed(set.changeUnannounced);
        return;
    }
    if (const auto row = set.identity.rowOf(record)) {
        if (set.pending.deletedRows.insert(*row).second) {
            changed(set.changeUnannounced);
        }
    }
}

template <typename Record, typename ReadRow>
bool ModelContext::Private::collect(SQLiteStatement& statement,
                                    RecordSet<Record>& set,
                                    ReadRow readRow,
                                    std::vector<std::shared_ptr<Record>>& out)
{
    for (;;) {
        switch (statement.step()) {
        case SQLiteStatement::Step::Done:
            return true;
        case SQLiteStatement::Step::Error:
            qCWarning(lcContext) << "fetch failed:" << store.db.errorMessage();
            return false;
        case SQLiteStatement::Step::Row:
            break;
        }
        const std::int64_t row = statement.columnInt64(0);
        if (set.pending.deletedRows.contains(row)) {
            continue;
        }
        std::shared_ptr<Record> record = set.identity.find(row);
        if (!record) {
            record = std::make_shared<Record>(readRow(statement));
            set.identity.add(row, record);
        }
        out.push_back(std::move(record));
    }
}

bool ModelContext::Private::write(QString& error)
{
    SQLiteDatabase& db = store.db;
    const auto run = [&](SQLiteStatement& statement) {
        if (statement.step() == SQLiteStatement::Step::Error) {
            error = db.errorMessage();
            statement.reset();
            return false;
        }
        statement.reset();
        return true;
    };
    if (!run(store.begin)) {
        return false;
    }
    std::vector<std::int64_t> feedRows;
    std::vector<std::int64_t> postRows;
    bool ok = true;
    for (auto it = feeds.pending.deletedRows.begin(); ok && it != feeds.pending.deletedRows.end();
         ++it) {
        store.deleteFeed.bindInt64(1, *it);
        ok = run(store.deleteFeed);
    }
    for (auto it = posts.pending.deletedRows.begin(); ok && it != posts.pending.deletedRows.end();
         ++it) {
        store.deletePost.bindInt64(1, *it);
        ok = run(store.deletePost);
    }
    for (auto it = feeds.pending.inserts.begin(); ok && it != feeds.pending.inserts.end(); ++it) {
        bindFeed(store.insertFeed, **it);
        ok = run(store.insertFeed);
        feedRows.push_back(db.lastInsertRowID());
    }
    for (auto it = posts.pending.inserts.begin(); ok && it != posts.pending.inserts.end(); ++it) {
        bindPost(store.insertPost, **it);
        ok = run(store.insertPost);
        postRows.push_back(db.lastInsertRowID());
    }
    ok = ok && run(store.commit);
    if (!ok) {
        if (db.isInTransaction()) {
            run(store.rollback);
        }
        return false;
    }

    // Only now, with the transaction on disk, does the context take the new rows as stored.
    // Deleted rows leave the map first: SQLite may give their numbers to the new rows.
    for (const std::int64_t row : feeds.pending.deletedRows) {
        feeds.identity.erase(row);
    }
    for (const std::int64_t row : posts.pending.deletedRows) {
        posts.identity.erase(row);
    }
    for (std::size_t i = 0; i < feedRows.size(); ++i) {
        feeds.identity.add(feedRows[i], feeds.pending.inserts[i]);
    }
    for (std::size_t i = 0; i < postRows.size(); ++i) {
        posts.identity.add(postRows[i], posts.pending.inserts[i]);
    }
    feeds.pending.clear();
    posts.pending.clear();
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
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (hasChanges()) {
                save();
            }
        });
    }
}

ModelContext::~ModelContext()
{
    if (hasChanges()) {
        save();
    }
}

void ModelContext::insert(FeedPtr feed)
{
    d->insert(d->feeds, std::move(feed));
}

void ModelContext::insert(PostPtr post)
{
    d->insert(d->posts, std::move(post));
}

void ModelContext::remove(const FeedPtr& feed)
{
    d->remove(d->feeds, feed);
}

void ModelContext::remove(const PostPtr& post)
{
    d->remove(d->posts, post);
}

bool ModelContext::save()
{
    if (hasChanges()) {
        QString error;
        if (!d->write(error)) {
            qCWarning(lcContext) << "save failed:" << error;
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
    }
    announceChanges();
    return true;
}

bool ModelContext::hasChanges() const
{
    return !d->feeds.pending.isEmpty() || !d->posts.pending.isEmpty();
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
        StatementUse use(d->store.selectFeeds);
        if (!d->collect(d->store.selectFeeds, d->feeds, readFeed, result)) {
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
        SQLiteStatement& statement = feedID ? d->store.selectPostsOfFeed : d->store.selectPosts;
        StatementUse use(statement);
        if (feedID) {
            statement.bindUtf8(1, uuidText(*feedID));
        }
        const auto read = [&feedID](const SQLiteStatement& row) {
            return readPost(row, feedID);
        };
        if (!d->collect(statement, d->posts, read, result)) {
            return {};
        }
    }
    for (const PostPtr& post : d->posts.pending.inserts) {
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
    for (const FeedPtr& pending : d->feeds.pending.inserts) {
        if (pending->id == id) {
            return pending;
        }
    }
    std::vector<FeedPtr> found;
    StatementUse use(d->store.selectFeedByID);
    d->store.selectFeedByID.bindUtf8(1, uuidText(id));
    d->collect(d->store.selectFeedByID, d->feeds, readFeed, found);
    return found.empty() ? nullptr : found.front();
}

void ModelContext::announceChanges()
{
    d->announceTimer.stop();
    if (std::exchange(d->feeds.changeUnannounced, false)) {
        Q_EMIT feedsChanged();
    }
    if (std::exchange(d->posts.changeUnannounced, false)) {
        Q_EMIT postsChanged();
    }
}

} // namespace tramlo::model
