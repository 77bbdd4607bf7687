#include "Schema.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <optional>
#include <span>

namespace tramlo::model::schema {

namespace {

// Column names are the record fields; ids are lower-case UUID text, dates REAL seconds since the
// Unix epoch, absent values NULL. Nothing is unique and there is no foreign key: a post only
// names its feed by value.

// The tables exactly as the first release created them.
constexpr SQLText createVersion1[] = {
    "CREATE TABLE IF NOT EXISTS Feed (id TEXT NOT NULL, url TEXT NOT NULL, title TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS Post (id TEXT NOT NULL, feedID TEXT NOT NULL, "
    "title TEXT NOT NULL, link TEXT NOT NULL, publicationDate REAL, postDescription TEXT, "
    "orderIndex INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS Post_feedID ON Post (feedID)",
};

// Feed status and validators, post identity and read state. Posts stored before get the time of
// the upgrade as firstSeen. Writes name records by id, so ids are indexed; the feed-and-read index
// answers unread counts without reading the posts.
constexpr SQLText upgradeTo2[] = {
    "ALTER TABLE Feed ADD COLUMN homePage TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE Feed ADD COLUMN lastRefreshAttempt REAL",
    "ALTER TABLE Feed ADD COLUMN lastRefreshSuccess REAL",
    "ALTER TABLE Feed ADD COLUMN lastRefreshError TEXT",
    "ALTER TABLE Feed ADD COLUMN retryNotBefore REAL",
    "ALTER TABLE Feed ADD COLUMN isGone INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE Feed ADD COLUMN httpETag TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE Feed ADD COLUMN httpLastModified TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE Post ADD COLUMN entryKey TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE Post ADD COLUMN isRead INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE Post ADD COLUMN firstSeen REAL NOT NULL DEFAULT 0",
    "UPDATE Post SET firstSeen = (julianday('now') - 2440587.5) * 86400.0",
    "CREATE INDEX Feed_id ON Feed (id)",
    "CREATE INDEX Feed_url ON Feed (url)",
    "CREATE INDEX Post_id ON Post (id)",
    "DROP INDEX Post_feedID",
    "CREATE INDEX Post_feedID_isRead ON Post (feedID, isRead)",
};

// Post counts per feed kept by the file itself, so the unread count of every feed is one short
// read at start-up however many posts there are; triggers keep it exact for every writer, the
// sqlite3 shell included.
constexpr SQLText upgradeTo3[] = {
    "CREATE TABLE PostCount (feedID TEXT NOT NULL PRIMARY KEY, total INTEGER NOT NULL, "
    "unread INTEGER NOT NULL) WITHOUT ROWID",
    "INSERT INTO PostCount (feedID, total, unread) "
    "SELECT feedID, count(*), sum(isRead = 0) FROM Post GROUP BY feedID",
    "CREATE TRIGGER Post_countInsert AFTER INSERT ON Post BEGIN "
    "INSERT INTO PostCount (feedID, total, unread) VALUES (NEW.feedID, 1, NEW.isRead = 0) "
    "ON CONFLICT (feedID) DO UPDATE SET total = total + 1, unread = unread + (NEW.isRead = 0); "
    "END",
    "CREATE TRIGGER Post_countDelete AFTER DELETE ON Post BEGIN "
    "UPDATE PostCount SET total = total - 1, unread = unread - (OLD.isRead = 0) "
    "WHERE feedID = OLD.feedID; END",
    "CREATE TRIGGER Post_countUpdate AFTER UPDATE OF feedID, isRead ON Post "
    "WHEN OLD.feedID IS NOT NEW.feedID OR OLD.isRead IS NOT NEW.isRead BEGIN "
    "UPDATE PostCount SET total = total - 1, unread = unread - (OLD.isRead = 0) "
    "WHERE feedID = OLD.feedID; "
    "INSERT INTO PostCount (feedID, total, unread) VALUES (NEW.feedID, 1, NEW.isRead = 0) "
    "ON CONFLICT (feedID) DO UPDATE SET total = total + 1, unread = unread + (NEW.isRead = 0); "
    "END",
};

// The document's own icon address, kept from the parse so the icon lookup never downloads the
// document again.
constexpr SQLText upgradeTo4[] = {
    "ALTER TABLE Feed ADD COLUMN iconURL TEXT NOT NULL DEFAULT ''",
};

// Starred posts, folders one level deep and titles the person gave. The counts the file keeps
// gain the starred posts (none before this step). Unread and starred posts of every feed at once
// (the views above the feeds) are read through partial indexes, which cost nothing for the many
// read, unstarred posts.
constexpr SQLText starsFoldersAndTitles[] = {
    "ALTER TABLE Post ADD COLUMN isStarred INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE Feed ADD COLUMN folderID TEXT",
    "ALTER TABLE Feed ADD COLUMN userTitle TEXT NOT NULL DEFAULT ''",
    "CREATE TABLE Folder (id TEXT NOT NULL, title TEXT NOT NULL, orderIndex INTEGER NOT NULL)",
    "ALTER TABLE PostCount ADD COLUMN starred INTEGER NOT NULL DEFAULT 0",
    "DROP TRIGGER Post_countInsert",
    "DROP TRIGGER Post_countDelete",
    "DROP TRIGGER Post_countUpdate",
    "CREATE TRIGGER Post_countInsert AFTER INSERT ON Post BEGIN "
    "INSERT INTO PostCount (feedID, total, unread, starred) "
    "VALUES (NEW.feedID, 1, NEW.isRead = 0, NEW.isStarred <> 0) "
    "ON CONFLICT (feedID) DO UPDATE SET total = total + 1, unread = unread + (NEW.isRead = 0), "
    "starred = starred + (NEW.isStarred <> 0); END",
    "CREATE TRIGGER Post_countDelete AFTER DELETE ON Post BEGIN "
    "UPDATE PostCount SET total = total - 1, unread = unread - (OLD.isRead = 0), "
    "starred = starred - (OLD.isStarred <> 0) WHERE feedID = OLD.feedID; END",
    "CREATE TRIGGER Post_countUpdate AFTER UPDATE OF feedID, isRead, isStarred ON Post "
    "WHEN OLD.feedID IS NOT NEW.feedID OR OLD.isRead IS NOT NEW.isRead "
    "OR OLD.isStarred IS NOT NEW.isStarred BEGIN "
    "UPDATE PostCount SET total = total - 1, unread = unread - (OLD.isRead = 0), "
    "starred = starred - (OLD.isStarred <> 0) WHERE feedID = OLD.feedID; "
    "INSERT INTO PostCount (feedID, total, unread, starred) "
    "VALUES (NEW.feedID, 1, NEW.isRead = 0, NEW.isStarred <> 0) "
    "ON CONFLICT (feedID) DO UPDATE SET total = total + 1, unread = unread + (NEW.isRead = 0), "
    "starred = starred + (NEW.isStarred <> 0); END",
    "CREATE INDEX Post_unread ON Post (feedID) WHERE isRead = 0",
    "CREATE INDEX Post_starred ON Post (feedID) WHERE isStarred <> 0",
};

// A post's whole text beside the post, read only when the post is shown, so lists of posts stay
// as light as before. Removed with its post by the file itself, for every writer. Posts stored
// before have none until their feed is read again.
constexpr SQLText upgradeTo6[] = {
    "CREATE TABLE IF NOT EXISTS PostContent (postID TEXT NOT NULL PRIMARY KEY, contentHTML TEXT "
    "NOT NULL, "
    "contentBase TEXT NOT NULL, author TEXT NOT NULL, enclosures TEXT NOT NULL, "
    "digest TEXT NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS Post_contentDelete AFTER DELETE ON Post BEGIN "
    "DELETE FROM PostContent WHERE postID = OLD.id; END",
};

// A sync server's bookkeeping. SyncFeed names the server's id of each feed it serves (a post
// names its article by its entryKey, "ttrss:<article id>"). Outbox holds the read and starred
// changes of such posts the server has not learnt yet, in order; the triggers write them in the
// same transaction as the change, whichever code made it. SyncState keeps what the last sync learnt
// (the server's counters, the newest article seen).
constexpr SQLText syncServerBookkeeping[] = {
    "CREATE TABLE SyncState (key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID",
    "CREATE TABLE SyncFeed (feedID TEXT PRIMARY KEY, serverID INTEGER) WITHOUT ROWID",
    "CREATE TABLE Outbox (sequence INTEGER PRIMARY KEY AUTOINCREMENT, articleID INTEGER, "
    "field TEXT, value INTEGER)",
    // Kept short: the whole schema should stay within the file's first page.
    "CREATE TRIGGER Post_outbox AFTER UPDATE OF isRead, isStarred ON Post "
    "WHEN NEW.entryKey GLOB 'ttrss:[0-9]*' AND NEW.feedID IN (SELECT feedID FROM SyncFeed) BEGIN "
    "INSERT INTO Outbox (articleID, field, value) "
    "SELECT substr(NEW.entryKey, 7), 'read', NEW.isRead WHERE OLD.isRead IS NOT NEW.isRead "
    "UNION ALL SELECT substr(NEW.entryKey, 7), 'starred', NEW.isStarred <> 0 "
    "WHERE OLD.isStarred IS NOT NEW.isStarred; END",
};

// Lists newest first (a feed's posts, every unread post, every starred post) read their first
// rows, and the rows after any post, straight from an index in that order instead of sorting
// every row of the list. The key is the one the lists order by, written the same way, so the
// index serves it; ties fall in storage order, as each index keeps.
constexpr SQLText newestFirstIndexes[] = {
    "CREATE INDEX Post_feedNewest ON Post "
    "(feedID, ROUND(COALESCE(publicationDate, firstSeen) * 1000) DESC, orderIndex)",
    "CREATE INDEX Post_unreadNewest ON Post "
    "(ROUND(COALESCE(publicationDate, firstSeen) * 1000) DESC, orderIndex) WHERE isRead = 0",
    "CREATE INDEX Post_starredNewest ON Post "
    "(ROUND(COALESCE(publicationDate, firstSeen) * 1000) DESC, orderIndex) WHERE isStarred <> 0",
};

// The counts the file keeps are written by the context with each save, from the one rule it
// counts pending changes by; the triggers that said the rule again in SQL go. Counted afresh once
// from the posts, so a file whose counts were ever off starts right.
constexpr SQLText countsWrittenBySaves[] = {
    "DROP TRIGGER Post_countInsert",
    "DROP TRIGGER Post_countDelete",
    "DROP TRIGGER Post_countUpdate",
    "DELETE FROM PostCount",
    "INSERT INTO PostCount (feedID, total, unread, starred) "
    "SELECT feedID, count(*), sum(isRead = 0), sum(isStarred <> 0) FROM Post GROUP BY feedID",
};

struct Step
{
    int version; // the version the step ends at
    std::span<const SQLText> statements;
    SQLText setVersion; // a PRAGMA takes no parameters: each step writes its own number
};

// Append a step here (and raise currentVersion) for every change of the tables; never edit one
// that has shipped.
constexpr Step steps[] = {
    {1, createVersion1, "PRAGMA user_version = 1"},
    {2, upgradeTo2, "PRAGMA user_version = 2"},
    {3, upgradeTo3, "PRAGMA user_version = 3"},
    {4, upgradeTo4, "PRAGMA user_version = 4"},
    {5, starsFoldersAndTitles, "PRAGMA user_version = 5"},
    {6, upgradeTo6, "PRAGMA user_version = 6"},
    {7, syncServerBookkeeping, "PRAGMA user_version = 7"},
    {8, newestFirstIndexes, "PRAGMA user_version = 8"},
    {9, countsWrittenBySaves, "PRAGMA user_version = 9"},
};
static_assert(steps[std::size(steps) - 1].version == currentVersion, "the last step is current");

int runStep(SQLiteDatabase& db, const Step& step)
{
    int rc = db.execute("BEGIN IMMEDIATE");
    for (const SQLText& statement : step.statements) {
        if (rc != SQLITE_OK) {
            break;
        }
        rc = db.execute(statement);
    }
    if (rc == SQLITE_OK) {
        rc = db.execute(step.setVersion);
    }
    if (rc == SQLITE_OK) {
        rc = db.execute("COMMIT");
    }
    return rc;
}

// The column lists, written once.
#define TRAMLO_FEED_COLUMNS                                                                        \
    "id, url, title, homePage, lastRefreshAttempt, lastRefreshSuccess, lastRefreshError, "         \
    "retryNotBefore, isGone, httpETag, httpLastModified, iconURL, folderID, userTitle"
#define TRAMLO_POST_COLUMNS                                                                        \
    "id, feedID, title, link, publicationDate, postDescription, orderIndex, entryKey, isRead, "    \
    "firstSeen, isStarred"
#define TRAMLO_NEWEST_KEY "ROUND(COALESCE(publicationDate, firstSeen) * 1000)"
#define TRAMLO_NEWEST_FIRST "ORDER BY " TRAMLO_NEWEST_KEY " DESC, orderIndex, rowid"
// Rows at or after the place of a date key and document position in that order; the first
// comparison alone bounds the index's range.
#define TRAMLO_FROM_PLACE(date, position)                                                          \
    TRAMLO_NEWEST_KEY " <= " date " AND (" TRAMLO_NEWEST_KEY " < " date                            \
                      " OR orderIndex >= " position ")"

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

std::optional<QDateTime> optionalDate(const SQLiteStatement& row, int column)
{
    if (row.isNull(column)) {
        return std::nullopt;
    }
    return dateFromSeconds(row.columnDouble(column));
}

std::optional<QString> optionalText(const SQLiteStatement& row, int column)
{
    if (row.isNull(column)) {
        return std::nullopt;
    }
    return row.columnText(column);
}

// An invalid date is no instant: it is stored as absent.
void bindDate(SQLiteStatement& statement, int index, const std::optional<QDateTime>& date)
{
    if (date && date->isValid()) {
        statement.bindDouble(index, secondsSinceEpoch(*date));
    } else {
        statement.bindNull(index);
    }
}

void bindText(SQLiteStatement& statement, int index, const std::optional<QString>& text)
{
    if (text) {
        statement.bindText(index, *text);
    } else {
        statement.bindNull(index);
    }
}

} // namespace

int upgrade(SQLiteDatabase& db, int fromVersion, QString& error, int& failedStep, int toVersion)
{
    for (const Step& step : steps) {
        if (step.version <= fromVersion || step.version > toVersion) {
            continue;
        }
        const int rc = runStep(db, step);
        if (rc != SQLITE_OK) {
            error = db.errorMessage();
            failedStep = step.version;
            if (db.isInTransaction()) {
                db.execute("ROLLBACK");
            }
            return rc;
        }
    }
    return SQLITE_OK;
}

int Statements::prepare(const SQLiteDatabase& db)
{
    struct Entry
    {
        SQLiteStatement& statement;
        SQLText sql;
    };

    const Entry entries[] = {
        {begin, "BEGIN IMMEDIATE"},
        {commit, "COMMIT"},
        {rollback, "ROLLBACK"},
        {insertFeed,
         "INSERT INTO Feed (" TRAMLO_FEED_COLUMNS
         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"},
        {updateFeed,
         "UPDATE Feed SET url = ?2, title = ?3, homePage = ?4, lastRefreshAttempt = ?5, "
         "lastRefreshSuccess = ?6, lastRefreshError = ?7, retryNotBefore = ?8, isGone = ?9, "
         "httpETag = ?10, httpLastModified = ?11, iconURL = ?12, folderID = ?13, userTitle = ?14 "
         "WHERE id = ?1"},
        {deleteFeed, "DELETE FROM Feed WHERE id = ?1"},
        {selectFeeds, "SELECT " TRAMLO_FEED_COLUMNS " FROM Feed ORDER BY rowid"},
        {selectFeedByID, "SELECT " TRAMLO_FEED_COLUMNS " FROM Feed WHERE id = ?1 ORDER BY rowid"},
        {selectFeedsByURL,
         "SELECT " TRAMLO_FEED_COLUMNS " FROM Feed WHERE url = ?1 ORDER BY rowid"},
        {insertPost,
         "INSERT INTO Post (" TRAMLO_POST_COLUMNS
         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"},
        // feedID, isRead and isStarred apart: the counting trigger runs only for a statement that
        // sets them. Bound by bindPost, which also binds the numbers this statement leaves out.
        {updatePost,
         "UPDATE Post SET title = ?3, link = ?4, publicationDate = ?5, postDescription = ?6, "
         "orderIndex = ?7, entryKey = ?8, firstSeen = ?10 WHERE id = ?1"},
        {updatePostState, "UPDATE Post SET feedID = ?2, isRead = ?3, isStarred = ?4 WHERE id = ?1"},
        {deletePost, "DELETE FROM Post WHERE id = ?1"},
        {selectPosts, "SELECT " TRAMLO_POST_COLUMNS " FROM Post ORDER BY rowid"},
        {selectPostsOfFeed,
         "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE feedID = ?1 ORDER BY rowid"},
        {setReadOfFeed, "UPDATE Post SET isRead = ?2 WHERE feedID = ?1 AND isRead <> ?2"},
        {setReadOfPost, "UPDATE Post SET isRead = ?2 WHERE id = ?1"},
        {setStarredOfPost, "UPDATE Post SET isStarred = ?2 WHERE id = ?1"},
        {countPostsByFeed, "SELECT feedID, total, unread, starred FROM PostCount"},
        {upsertPostCount,
         "INSERT INTO PostCount (feedID, total, unread, starred) VALUES (?1, ?2, ?3, ?4) "
         "ON CONFLICT (feedID) DO UPDATE SET total = excluded.total, unread = excluded.unread, "
         "starred = excluded.starred"},
        // The partial indexes serve these by themselves; naming them (INDEXED BY) would make a
        // file that lost one fail to open.
        {selectUnreadPosts, "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE isRead = 0"},
        {selectStarredPosts, "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE isStarred <> 0"},
        {selectPostByID, "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE id = ?1"},
        // Newest first as sortNewestFirst orders (dates to the millisecond, undated by firstSeen,
        // then document order, then storage order). The newest-first indexes hold the rows in
        // that order, so each reads just the rows it keeps, from the start or from a post's
        // place on; without them (a file that lost one) SQLite sorts, and the result is the same.
        {selectPostsOfFeedPage,
         "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE feedID = ?1 " TRAMLO_NEWEST_FIRST
         " LIMIT ?2"},
        {selectUnreadPostsPage,
         "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE isRead = 0 " TRAMLO_NEWEST_FIRST
         " LIMIT ?1"},
        {selectStarredPostsPage,
         "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE isStarred <> 0 " TRAMLO_NEWEST_FIRST
         " LIMIT ?1"},
        {selectPostsOfFeedAfter,
         "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE feedID = ?1 AND " TRAMLO_FROM_PLACE(
             "?2", "?3") " " TRAMLO_NEWEST_FIRST " LIMIT ?4"},
        {selectUnreadPostsAfter,
         "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE isRead = 0 AND " TRAMLO_FROM_PLACE(
             "?1", "?2") " " TRAMLO_NEWEST_FIRST " LIMIT ?3"},
        {selectStarredPostsAfter,
         "SELECT " TRAMLO_POST_COLUMNS " FROM Post WHERE isStarred <> 0 AND " TRAMLO_FROM_PLACE(
             "?1", "?2") " " TRAMLO_NEWEST_FIRST " LIMIT ?3"},
        {selectFolders, "SELECT id, title, orderIndex FROM Folder ORDER BY orderIndex, rowid"},
        {deleteFolders, "DELETE FROM Folder"},
        {insertFolder, "INSERT INTO Folder (id, title, orderIndex) VALUES (?1, ?2, ?3)"},
        {upsertContent,
         "INSERT INTO PostContent (postID, contentHTML, contentBase, author, enclosures, digest) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (postID) DO UPDATE SET "
         "contentHTML = ?2, contentBase = ?3, author = ?4, enclosures = ?5, digest = ?6"},
        {selectContent,
         "SELECT contentHTML, contentBase, author, enclosures FROM PostContent WHERE postID = ?1"},
        {selectContentDigestsOfFeed,
         "SELECT PostContent.postID, PostContent.digest FROM PostContent JOIN Post "
         "ON Post.id = PostContent.postID WHERE Post.feedID = ?1"},
    };
    for (const Entry& entry : entries) {
        const int rc = entry.statement.prepare(db, entry.sql);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    return SQLITE_OK;
}

#undef TRAMLO_FEED_COLUMNS
#undef TRAMLO_POST_COLUMNS
#undef TRAMLO_NEWEST_KEY
#undef TRAMLO_NEWEST_FIRST
#undef TRAMLO_FROM_PLACE

QByteArray uuidText(const QUuid& id)
{
    return id.toByteArray(QUuid::WithoutBraces);
}

QUuid readID(const SQLiteStatement& row)
{
    return uuidColumn(row, 0);
}

Feed readFeed(const SQLiteStatement& row)
{
    return Feed{
        .id = uuidColumn(row, 0),
        .url = row.columnText(1),
        .title = row.columnText(2),
        .homePage = row.columnText(3),
        .lastRefreshAttempt = optionalDate(row, 4),
        .lastRefreshSuccess = optionalDate(row, 5),
        .lastRefreshError = optionalText(row, 6),
        .retryNotBefore = optionalDate(row, 7),
        .isGone = row.columnInt64(8) != 0,
        .httpETag = row.columnText(9),
        .httpLastModified = row.columnText(10),
        .iconURL = row.columnText(11),
        .folderID = row.isNull(12) ? QUuid() : uuidColumn(row, 12),
        .userTitle = row.columnText(13),
    };
}

Post readPost(const SQLiteStatement& row, const std::optional<QUuid>& feedID)
{
    return Post{
        .id = uuidColumn(row, 0),
        .feedID = feedID ? *feedID : uuidColumn(row, 1),
        .title = row.columnText(2),
        .link = row.columnText(3),
        .publicationDate = optionalDate(row, 4),
        .postDescription = optionalText(row, 5),
        .orderIndex = row.columnInt64(6),
        .entryKey = row.columnText(7),
        .isRead = row.columnInt64(8) != 0,
        .firstSeen = dateFromSeconds(row.columnDouble(9)),
        .isStarred = row.columnInt64(10) != 0,
    };
}

void bindFeed(SQLiteStatement& statement, const Feed& feed)
{
    statement.bindUtf8(1, uuidText(feed.id));
    statement.bindText(2, feed.url);
    statement.bindText(3, feed.title);
    statement.bindText(4, feed.homePage);
    bindDate(statement, 5, feed.lastRefreshAttempt);
    bindDate(statement, 6, feed.lastRefreshSuccess);
    bindText(statement, 7, feed.lastRefreshError);
    bindDate(statement, 8, feed.retryNotBefore);
    statement.bindInt64(9, feed.isGone ? 1 : 0);
    statement.bindText(10, feed.httpETag);
    statement.bindText(11, feed.httpLastModified);
    statement.bindText(12, feed.iconURL);
    if (feed.folderID.isNull()) {
        statement.bindNull(13);
    } else {
        statement.bindUtf8(13, uuidText(feed.folderID));
    }
    statement.bindText(14, feed.userTitle);
}

Folder readFolder(const SQLiteStatement& row)
{
    return Folder{
        .id = uuidColumn(row, 0),
        .title = row.columnText(1),
        .orderIndex = row.columnInt64(2),
    };
}

void bindFolder(SQLiteStatement& statement, const Folder& folder)
{
    statement.bindUtf8(1, uuidText(folder.id));
    statement.bindText(2, folder.title);
    statement.bindInt64(3, folder.orderIndex);
}

void bindPostState(SQLiteStatement& statement, const Post& post)
{
    statement.bindUtf8(1, uuidText(post.id));
    statement.bindUtf8(2, uuidText(post.feedID));
    statement.bindInt64(3, post.isRead ? 1 : 0);
    statement.bindInt64(4, post.isStarred ? 1 : 0);
}

void bindPost(SQLiteStatement& statement, const Post& post)
{
    statement.bindUtf8(1, uuidText(post.id));
    statement.bindUtf8(2, uuidText(post.feedID));
    statement.bindText(3, post.title);
    statement.bindText(4, post.link);
    bindDate(statement, 5, post.publicationDate);
    bindText(statement, 6, post.postDescription);
    statement.bindInt64(7, post.orderIndex);
    statement.bindText(8, post.entryKey);
    statement.bindInt64(9, post.isRead ? 1 : 0);
    // Never NULL in the table: a record without a valid time counts as first seen at the epoch.
    statement.bindDouble(10, post.firstSeen.isValid() ? secondsSinceEpoch(post.firstSeen) : 0.0);
    statement.bindInt64(11, post.isStarred ? 1 : 0);
}

} // namespace tramlo::model::schema

namespace tramlo::model {

QByteArray contentDigest(const PostContent& content)
{
    return schema::contentDigest(content);
}

} // namespace tramlo::model

namespace tramlo::model::schema {

namespace {

// Enclosures as one JSON array of {"url", "type", "length"}: read back whole, never queried.
QByteArray enclosuresText(const std::vector<PostEnclosure>& enclosures)
{
    QJsonArray array;
    for (const PostEnclosure& enclosure : enclosures) {
        QJsonObject object{{u"url"_qs, enclosure.url}, {u"type"_qs, enclosure.type}};
        if (enclosure.length) {
            object.insert(u"length"_qs, double(*enclosure.length));
        }
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::vector<PostEnclosure> enclosuresFromText(const QString& text)
{
    std::vector<PostEnclosure> enclosures;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonObject object = value.toObject();
        PostEnclosure enclosure{.url = object.value(u"url").toString(),
                                .type = object.value(u"type").toString(),
                                .length = std::nullopt};
        if (object.contains(u"length")) {
            enclosure.length = qint64(object.value(u"length").toDouble());
        }
        enclosures.push_back(std::move(enclosure));
    }
    return enclosures;
}

} // namespace

void bindContent(SQLiteStatement& statement,
                 const QUuid& postID,
                 const PostContent& content,
                 const QByteArray& digest)
{
    statement.bindUtf8(1, uuidText(postID));
    statement.bindText(2, content.contentHTML);
    statement.bindText(3, content.contentBase);
    statement.bindText(4, content.author);
    statement.bindUtf8(5, enclosuresText(content.enclosures));
    statement.bindUtf8(6, digest);
}

PostContent readContent(const SQLiteStatement& row)
{
    return PostContent{.contentHTML = row.columnText(0),
                       .contentBase = row.columnText(1),
                       .author = row.columnText(2),
                       .enclosures = enclosuresFromText(row.columnText(3))};
}

QByteArray contentDigest(const PostContent& content)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString* text : {&content.contentHTML, &content.contentBase, &content.author}) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(text->utf16()),
                                    text->size() * qsizetype(sizeof(char16_t))));
        hash.addData(QByteArrayView("\0", 1));
    }
    hash.addData(enclosuresText(content.enclosures));
    return hash.result().toHex();
}

} // namespace tramlo::model::schema
