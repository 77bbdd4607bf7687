/*
 * Checks that a store file written under an older schema keeps its contents when it is opened now.
 * An old file is made either from literal SQL or by running the upgrade steps only up to a chosen
 * version, and its rows go in over a raw SQLite connection. Opening it through Store then runs the
 * remaining steps, and the outcome is read both through the ModelContext and raw from the file.
 * The order matters: old rows must be in place before the first Store open, because after it the
 * file has the current schema. Each test works in a temporary folder of its own.
 */
#include "UpgradeTest.h"

#include "StoreFixture.h"

#include "model/ModelContext.h"
#include "model/Schema.h"
#include "model/SyncLedger.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>

using namespace tramlo;
using namespace tramlo::model;

namespace {

// A store exactly as the first release wrote it: its pragmas, its tables, version 1, and rows
// covering absent and empty values alike. Returns the file's bytes (the log merged in).
QByteArray writeFirstReleaseStore(const QString& path, const char* extraStatement = nullptr)
{
    // Plain SQLite calls and literal SQL, not the schema code: a later change to the upgrade steps
    // cannot change what a first-release file looks like here.
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The rows hold the values an upgrade could bend: a URL with spaces around it, an empty title,
    // a NULL date, a date before 1970 (-1.5), an empty description beside a NULL one, and an order
    // index that leaves a gap. The two hex escapes are the UTF-8 bytes of é, and the quote after
    // them ends the second escape.
    const char* script =
        "PRAGMA journal_mode = WAL;"
        "PRAGMA synchronous = FULL;"
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS Feed (id TEXT NOT NULL, url TEXT NOT NULL, "
        "title TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS Post (id TEXT NOT NULL, feedID TEXT NOT NULL, "
        "title TEXT NOT NULL, link TEXT NOT NULL, publicationDate REAL, "
        "postDescription TEXT, orderIndex INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS Post_feedID ON Post (feedID);"
        "PRAGMA user_version = 1;"
        "COMMIT;"
        "INSERT INTO Feed VALUES ('0b6e1f8a-3c2d-4e5f-9a1b-2c3d4e5f6a7b', "
        "'https://harbour.example/feed.xml', 'Harbour Notes');"
        "INSERT INTO Feed VALUES ('1c7f2a9b-4d3e-4f60-8b2c-3d4e5f6a7b8c', ' https://x.example/ ', "
        "'');"
        "INSERT INTO Post VALUES ('2d8a3b0c-5e4f-4071-9c3d-4e5f6a7b8c9d', "
        "'0b6e1f8a-3c2d-4e5f-9a1b-2c3d4e5f6a7b', 'Tide tables', 'https://harbour.example/1', "
        "1700000000.123, 'Low water at noon', 0);"
        "INSERT INTO Post VALUES ('3e9b4c1d-6f50-4182-8d4e-5f6a7b8c9d0e', "
        "'0b6e1f8a-3c2d-4e5f-9a1b-2c3d4e5f6a7b', 'Untitled', '', NULL, '', 1);"
        "INSERT INTO Post VALUES ('4fac5d2e-7061-4293-9e5f-6a7b8c9d0e1f', "
        "'1c7f2a9b-4d3e-4f60-8b2c-3d4e5f6a7b8c', 'Caf\xc3\xa9', 'https://x.example/2', -1.5, "
        "NULL, 7);";
    // sqlite3_exec runs the statements in turn and stops at the first that fails. The extra
    // statement comes after the script, so it meets a file that already has its tables and rows.
    sqlite3_exec(db, script, nullptr, nullptr, nullptr);
    if (extraStatement) {
        sqlite3_exec(db, extraStatement, nullptr, nullptr, nullptr);
    }
    sqlite3_close(db); // the last connection merges the log into the file
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A store file with the tables as they were at `version`, built by the earlier steps' own SQL.
bool buildStoreAt(const QString& path, int version)
{
    // The error text and the number of the failed step are only there to satisfy the call; callers
    // learn no more than whether it worked.
    SQLiteDatabase db;
    QString error;
    int failedStep = 0;
    // Runs the steps from version 0 and stops at the given one, so a call with 3 leaves
    // user_version 3 and nothing of the later steps. The && keeps the steps away from a database
    // that did not open.
    return db.open(path, true) == SQLITE_OK &&
           schema::upgrade(db, 0, error, failedStep, version) == SQLITE_OK;
}

// Gives a UTC moment from milliseconds since 1970. The file holds seconds, so 1700000000.123 there
// is at(1700000000123) here, and -1.5 is at(-1500).
QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

// Makes every warning a failure, since the pattern matches any text. A test that expects a warning
// has to catch it first, as the failing upgrade does with LogCapture; the warning openStore()
// prints for a store that does not open counts as a failure too.
void UpgradeTest::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// Compares whole Feed and Post values, not chosen fields, so a new field whose default after the
// upgrade differs from that of a fresh object shows up here.
void UpgradeTest::firstReleaseStoreKeepsEveryFieldThroughTheUpgrade()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    writeFirstReleaseStore(path);

    // The upgrade stamps the posts with its own time, which the test can only bracket. A
    // millisecond of slack on each side keeps a stamp inside the window when it is rounded on its
    // way through the file.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    auto store = test::openStore(path);
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    // QVERIFY returns from the test when it fails, so the dereference below is reached only with a
    // store.
    QVERIFY(store);
    ModelContext& context = store->mainContext();

    const std::vector<FeedPtr> feeds = context.fetchFeeds();
    // The size is checked before the indexes are used; the comparisons below also expect the feeds
    // in the order the script inserted them.
    QCOMPARE(feeds.size(), 2u);
    Feed harbour;
    harbour.id = QUuid::fromString(QStringLiteral("0b6e1f8a-3c2d-4e5f-9a1b-2c3d4e5f6a7b"));
    harbour.url = QStringLiteral("https://harbour.example/feed.xml");
    harbour.title = QStringLiteral("Harbour Notes");
    // The title stays unset: a null QString equals an empty one, so it matches the '' in the file.
    // The spaces around the URL must come back untrimmed.
    Feed untitled;
    untitled.id = QUuid::fromString(QStringLiteral("1c7f2a9b-4d3e-4f60-8b2c-3d4e5f6a7b8c"));
    untitled.url = QStringLiteral(" https://x.example/ ");
    // Status fields start absent, validators and home page empty.
    QCOMPARE(*feeds[0], harbour);
    QCOMPARE(*feeds[1], untitled);

    const std::vector<PostPtr> posts = context.fetchPosts();
    QCOMPARE(posts.size(), 3u);
    for (const PostPtr& post : posts) {
        // Each post is checked against the window before its firstSeen is copied into the expected
        // value, where it could no longer fail.
        QVERIFY2(post->firstSeen >= before && post->firstSeen <= after,
                 qPrintable(post->firstSeen.toString(Qt::ISODateWithMs)));
    }
    // Unread, without a key, first seen at the upgrade; the rest as the first release wrote it.
    const auto expected = [&posts](std::size_t i,
                                   const char* id,
                                   const QUuid& feedID,
                                   const QString& title,
                                   const QString& link,
                                   std::optional<QDateTime> date,
                                   std::optional<QString> description,
                                   std::int64_t orderIndex) {
        Post post;
        post.id = QUuid::fromString(QLatin1StringView(id));
        post.feedID = feedID;
        post.title = title;
        post.link = link;
        post.publicationDate = std::move(date);
        post.postDescription = std::move(description);
        post.orderIndex = orderIndex;
        // Taken from the post under test, because the moment of the upgrade cannot be known
        // beforehand. This makes the comparison blind to firstSeen, which the window check above
        // covers.
        post.firstSeen = posts[i]->firstSeen;
        return post;
    };
    QCOMPARE(*posts[0],
             expected(0,
                      "2d8a3b0c-5e4f-4071-9c3d-4e5f6a7b8c9d",
                      harbour.id,
                      QStringLiteral("Tide tables"),
                      QStringLiteral("https://harbour.example/1"),
                      at(1700000000123),
                      QStringLiteral("Low water at noon"),
                      0));
    QCOMPARE(*posts[1],
             expected(1,
                      "3e9b4c1d-6f50-4182-8d4e-5f6a7b8c9d0e",
                      harbour.id,
                      QStringLiteral("Untitled"),
                      QString(),
                      std::nullopt,
                      QString(), // empty, not absent
                      1));
    // The script stores '' for this post and NULL for the third one; the two must stay apart after
    // the upgrade.
    QVERIFY(posts[1]->postDescription.has_value());
    // The date before 1970 must keep its sign and its half second, and the order index stays 7
    // although the file has only three posts.
    QCOMPARE(*posts[2],
             expected(2,
                      "4fac5d2e-7061-4293-9e5f-6a7b8c9d0e1f",
                      untitled.id,
                      QStringLiteral("Café"),
                      QStringLiteral("https://x.example/2"),
                      at(-1500),
                      std::nullopt,
                      7));

    // The counts the file keeps start from the posts it had.
    const QHash<QUuid, int> unread{{harbour.id, 2}, {untitled.id, 1}};
    // The first release had no read state, so all three posts count as unread: two in the first
    // feed, one in the second.
    QCOMPARE(context.unreadCounts(), unread);

    // Upgraded once: the next start finds the current version and changes nothing.
    const QDateTime firstSeen = posts[0]->firstSeen;
    // The store is let go before the raw look and the second open, so that what follows is a new
    // start reading from the file and not a second store beside the first.
    store.reset();
    {
        test::RawDatabase raw(path);
        QCOMPARE(raw.integer("PRAGMA user_version"), schema::currentVersion);
        QCOMPARE(raw.integer("SELECT count(*) FROM Post"), 3);
    }
    store = test::openStore(path);
    QVERIFY(store);
    // A step that ran again would stamp the posts with a later time, so an unchanged firstSeen
    // shows that the second open left them alone.
    QCOMPARE(store->mainContext().fetchPosts().front()->firstSeen, firstSeen);
}

// Expects all or nothing: a step that cannot finish gives no store, one log line and a file with
// the same bytes as before, which can still be upgraded once the cause is gone.
void UpgradeTest::failingUpgradeLeavesTheFileAsItWas()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    // Someone added a table with the sqlite3 shell whose name the upgrade needs for an index.
    const QByteArray original = writeFirstReleaseStore(path, "CREATE TABLE Post_id (note TEXT);");
    // SQLite keeps tables and indexes in one namespace, so a table named Post_id makes creating an
    // index of that name fail. The bytes were read after the connection closed, which makes them a
    // fair copy to compare with later.
    QVERIFY(!original.isEmpty());

    // While the capture lives, messages go to it and not to Qt Test, where init() would turn the
    // expected warning into a failure. The optional lets it end before the checks; std::in_place
    // builds it there because LogCapture cannot be copied.
    std::optional<test::LogCapture> capture(std::in_place);
    // Calls Store::open directly: openStore() would throw the result's error away and log a line
    // of its own, which would break the count of one below.
    StoreOpenResult result = Store::open(path);
    // The lines are copied out here because reset() destroys the list they live in.
    const QStringList logged = capture->lines();
    capture.reset();

    QVERIFY(!result.store);
    QVERIFY(result.keptAsidePath.isEmpty()); // old is not unreadable: never moved aside
    QVERIFY2(result.error.contains(QStringLiteral("upgrade")), qPrintable(result.error));
    QCOMPARE(logged.size(), 1);
    // LogCapture writes an entry as "category: text", so the check covers the logging category as
    // well as the start of the message.
    QVERIFY2(logged.front().startsWith(QStringLiteral("tramlo.model.store: cannot upgrade")) &&
                 logged.front().contains(QStringLiteral("left as it was")),
             qPrintable(logged.front()));
    {
        // Version 1 with all three posts means that the steps done before the failure were undone
        // too. The braces close this connection before the file's bytes are read.
        test::RawDatabase raw(path);
        QCOMPARE(raw.integer("PRAGMA user_version"), 1);
        QCOMPARE(raw.integer("SELECT count(*) FROM Post"), 3);
    }
    // The last connection has merged any log into the file: what it holds now is all there is.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Stricter than the version and the row count: any table, index or page left behind by the
        // attempt would change the bytes.
        QCOMPARE(file.readAll(), original);
    }
    // The unnamed RawDatabase lives only for this statement, so its connection is closed again
    // before the store opens the file.
    QVERIFY(test::RawDatabase(path).execute("DROP TABLE Post_id"));
    // With the obstacle gone the same file upgrades.
    auto store = test::openStore(path);
    QVERIFY(store);
    QCOMPARE(store->mainContext().fetchPosts().size(), 3u);
}

// Gives the fields values that are easy to lose or mangle, saves them, and compares whole objects
// after a second open.
void UpgradeTest::newFieldsRoundTripThroughTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    auto feed = std::make_shared<Feed>();
    feed->id = QUuid::createUuid();
    feed->url = QStringLiteral("https://a.example/feed");
    feed->title = QStringLiteral("A");
    feed->homePage = QStringLiteral("https://a.example/");
    feed->lastRefreshAttempt = at(1700000000500);
    feed->lastRefreshSuccess = at(1690000000000);
    // Present but empty, which must not come back as absent; the check after the second open looks
    // for exactly this.
    feed->lastRefreshError = QString();
    feed->retryNotBefore = at(1700003600000);
    feed->isGone = true;
    feed->httpETag = QStringLiteral("W/\"abc\"");
    feed->httpLastModified = QStringLiteral("Tue, 22 Dec 2026 07:00:00 GMT");
    feed->iconURL = QStringLiteral("https://a.example/icon.png");
    // No folder with this ID is made in the test, so the feed must keep the bare ID even though
    // nothing stands behind it.
    feed->folderID = QUuid::createUuid();
    // Markup and an ampersand must come back as typed, neither stripped nor escaped.
    feed->userTitle = QStringLiteral("<b>Mine</b> & yours");
    auto post = std::make_shared<Post>();
    post->id = QUuid::createUuid();
    post->feedID = feed->id;
    post->title = QStringLiteral("T");
    post->orderIndex = 3;
    post->entryKey = QStringLiteral("urn:x\nwith a line");
    post->isRead = true;
    // One odd millisecond, 1600000000.001 in seconds, shows whether the fraction survives being
    // stored.
    post->firstSeen = at(1600000000001);
    post->isStarred = true;
    // Copies by value, taken before the context gets the shared objects, so the comparison at the
    // end does not depend on what the context does with them.
    const Feed feedFields = *feed;
    const Post postFields = *post;
    {
        // The store ends with this block. The one opened after it has to read from the file, so
        // nothing can pass just because it was still in memory.
        auto store = test::openStore(path);
        QVERIFY(store);
        store->mainContext().insert(FeedPtr(feed));
        store->mainContext().insert(PostPtr(post));
        QVERIFY(store->mainContext().save());
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    const FeedPtr read = store->mainContext().feed(feedFields.id);
    QVERIFY(read);
    QCOMPARE(*read, feedFields);
    QVERIFY(read->lastRefreshError.has_value()); // empty, not absent
    QCOMPARE(*store->mainContext().fetchPosts(feedFields.id).front(), postFields);
}

// A store as the release of each earlier schema wrote it: the upgrade steps up to that version,
// then rows in the columns every version has (the later ones take their defaults).
void UpgradeTest::everyEarlierSchemaUpgradesKeepingEveryFeedAndPost_data()
{
    QTest::addColumn<int>("version");
    // Runs up to but not including the current version: a new schema step adds a row for the
    // version before it with no change here.
    for (int version = 1; version < schema::currentVersion; ++version) {
        QTest::addRow("from schema %d", version) << version;
    }
}

void UpgradeTest::everyEarlierSchemaUpgradesKeepingEveryFeedAndPost()
{
    QFETCH(int, version);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const QUuid feedA = QUuid::createUuid();
    const QUuid feedB = QUuid::createUuid();
    // Only the steps up to this row's version run, so the raw inserts below may name only columns
    // that exist in every version.
    QVERIFY(buildStoreAt(path, version));
    {
        test::RawDatabase raw(path);
        QCOMPARE(raw.integer("PRAGMA user_version"), version);
        const QByteArray insert =
            QStringLiteral("INSERT INTO Feed (id, url, title) VALUES ('%1', 'https://a.example/', "
                           "'A & B'), ('%2', 'https://b.example/', '');")
                .arg(QString::fromLatin1(schema::uuidText(feedA)),
                     QString::fromLatin1(schema::uuidText(feedB)))
                .toUtf8();
        QVERIFY(raw.execute(insert.constData()));
        // Posts p0, p1 and p2 go to feed A, p3 and p4 to feed B, with dates one second apart in
        // the same order. Later checks lean on this: three and two posts, and p0 the oldest.
        for (int i = 0; i < 5; ++i) {
            // The two-string arg() fills %1 and %2 at once. Each later arg() fills the lowest
            // number still left, in all its places, so i becomes both the title's number and the
            // order index, and the date comes last.
            const QByteArray post =
                QStringLiteral("INSERT INTO Post (id, feedID, title, link, publicationDate, "
                               "postDescription, orderIndex) VALUES ('%1', '%2', 'p%3', '', %4, "
                               "NULL, %3);")
                    .arg(QString::fromLatin1(schema::uuidText(QUuid::createUuid())),
                         QString::fromLatin1(schema::uuidText(i < 3 ? feedA : feedB)))
                    .arg(i)
                    .arg(1700000000 + i)
                    .toUtf8();
            QVERIFY(raw.execute(post.constData()));
        }
        if (version >= 2) { // read state came with schema 2
            // At version 1 the column does not exist and the statement would fail.
            QVERIFY(raw.execute("UPDATE Post SET isRead = 1 WHERE title = 'p0'"));
        }
    }

    auto store = test::openStore(path);
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const std::vector<FeedPtr> feeds = context.fetchFeeds();
    QCOMPARE(feeds.size(), 2u);
    QCOMPARE(feeds[0]->id, feedA);
    QCOMPARE(feeds[0]->title, u"A & B"_qs);
    // No feed has a title of the user's own yet, so the display title is the feed's title, with
    // its ampersand as it stands.
    QCOMPARE(displayTitle(*feeds[0]), u"A & B"_qs);
    QVERIFY(feeds[0]->folderID.isNull());
    QCOMPARE(context.fetchPosts(feedA).size(), 3u);
    QCOMPARE(context.fetchPosts(feedB).size(), 2u);
    // From version 2 on, p0 was marked read, which leaves 2 of feed A's 3 posts unread; at version
    // 1 all 3 are. Feed B always adds 2, so the unread list holds 4 or 5 posts.
    const int unreadA = version >= 2 ? 2 : 3;
    QCOMPARE(context.unreadCounts(), (QHash<QUuid, int>{{feedA, unreadA}, {feedB, 2}}));
    QVERIFY(context.starredCounts().isEmpty());
    QVERIFY(context.folders().empty());
    QCOMPARE(context.fetchUnreadPosts().size(), static_cast<std::size_t>(unreadA + 2));

    // The new fields are written and read back, and the counts the file keeps follow them.
    const PostPtr first = context.fetchPosts(feedA, PostOrder::NewestFirst).back();
    // This is p0: the dates rise with the number, so the last post of the newest-first list is the
    // oldest.
    context.setStarred(first, true);
    // Puts feed B into a folder made in the same breath, so one save has to write the star, the
    // folder and the feed's link to it.
    context.moveFeed(feeds[1], context.addFolder(u"News"_qs));
    QVERIFY(context.save());
    store.reset();
    QCOMPARE(test::RawDatabase(path).integer("PRAGMA user_version"), schema::currentVersion);
    // Read from the file's own count table with the store closed: the one star set above must have
    // reached it.
    QCOMPARE(test::RawDatabase(path).integer("SELECT sum(starred) FROM PostCount"), 1);
    store = test::openStore(path);
    QVERIFY(store);
    ModelContext& again = store->mainContext();
    QCOMPARE(again.starredCounts(), (QHash<QUuid, int>{{feedA, 1}}));
    QCOMPARE(again.fetchStarredPosts().size(), 1u);
    QCOMPARE(again.fetchStarredPosts().front()->id, first->id);
    // Compares the feed's folder with the ID read back for the folder, so the link has to hold in
    // the file and not only between objects in memory.
    QCOMPARE(again.feed(feedB)->folderID, again.folders().at(0).id);
    QCOMPARE(again.fetchPosts().size(), 5u);
}

// Starts from schema 3 with filled columns, where the test over all versions uses only the columns
// they share.
void UpgradeTest::thirdSchemaStoreGainsTheIconAddress()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    Feed feedFields;
    feedFields.id = QUuid::createUuid();
    feedFields.url = QStringLiteral("https://a.example/feed");
    feedFields.title = QStringLiteral("A");
    feedFields.homePage = QStringLiteral("https://a.example/");
    feedFields.lastRefreshSuccess = at(1690000000000);
    feedFields.httpETag = QStringLiteral("\"v1\"");
    // What schema 3 had: its steps, then a feed and a read post in its columns.
    QVERIFY(buildStoreAt(path, 3));
    {
        test::RawDatabase raw(path);
        // The first ID fills both %1 places, the feed's own ID and the post's feedID. The date is
        // 1690000000 in seconds, against 1690000000000 milliseconds in the expected feed, and the
        // ETag keeps its quotes as part of the value.
        const QByteArray rows =
            QStringLiteral("INSERT INTO Feed (id, url, title, homePage, lastRefreshSuccess, "
                           "httpETag) VALUES ('%1', 'https://a.example/feed', 'A', "
                           "'https://a.example/', 1690000000, '\"v1\"');"
                           "INSERT INTO Post (id, feedID, title, link, orderIndex, isRead) "
                           "VALUES ('%2', '%1', 'p', '', 0, 1);")
                .arg(QString::fromLatin1(schema::uuidText(feedFields.id)),
                     QString::fromLatin1(schema::uuidText(QUuid::createUuid())))
                .toUtf8();
        QVERIFY(raw.execute(rows.constData()));
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    const FeedPtr read = store->mainContext().feed(feedFields.id);
    QVERIFY(read);
    QCOMPARE(*read, feedFields); // every field kept; the new one empty
    QVERIFY(read->iconURL.isEmpty());
    QCOMPARE(store->mainContext().fetchPosts(feedFields.id).size(), 1u);
    QVERIFY(store->mainContext().fetchPosts(feedFields.id).front()->isRead);
    store->mainContext().update(
        read, [](Feed& f) { f.iconURL = QStringLiteral("https://a.example/i.png"); });
    QVERIFY(store->mainContext().save());
    // Opened while the store is still open. A separate connection sees only committed data, so the
    // address must be in the file by the time save() has returned.
    test::RawDatabase raw(path);
    QCOMPARE(raw.integer("PRAGMA user_version"), schema::currentVersion);
    QCOMPARE(raw.integer("SELECT count(*) FROM Feed WHERE iconURL = 'https://a.example/i.png'"), 1);
}

void UpgradeTest::storeBeforeContentKeepsEveryPostAndGainsContent()
{
    // The last schema before posts kept their content, written by the earlier steps themselves.
    constexpr int versionBeforeContent = 5;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const QUuid feedID = QUuid::createUuid();
    QVERIFY(buildStoreAt(path, versionBeforeContent));
    {
        test::RawDatabase raw(path);
        QCOMPARE(raw.integer("PRAGMA user_version"), versionBeforeContent);
        QVERIFY(raw.execute(QStringLiteral("INSERT INTO Feed (id, url, title) VALUES ('%1', "
                                           "'https://a.example/', 'A');")
                                .arg(QString::fromLatin1(schema::uuidText(feedID)))
                                .toUtf8()
                                .constData()));
        // One number makes each post recognisable in its title, link, description, order index and
        // key. Only the second post, p1, is read, so a mix-up of rows would also show in the read
        // state.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(raw.execute(
                QStringLiteral("INSERT INTO Post (id, feedID, title, link, publicationDate, "
                               "postDescription, orderIndex, entryKey, isRead) VALUES ('%1', "
                               "'%2', 'p%3', 'https://a.example/%3', %4, 'd%3', %3, 'k%3', %5);")
                    .arg(QString::fromLatin1(schema::uuidText(QUuid::createUuid())),
                         QString::fromLatin1(schema::uuidText(feedID)))
                    .arg(i)
                    .arg(1700000000 + i)
                    .arg(i == 1 ? 1 : 0)
                    .toUtf8()
                    .constData()));
        }
    }
    // Copied as values, because the store that gives them is closed at the end of the block. This
    // first open does the upgrade, and the second one must find the same posts, firstSeen
    // included.
    std::vector<Post> written;
    {
        // What the earlier schema held, as this build reads it once upgraded.
        auto store = test::openStore(path);
        QVERIFY(store);
        for (const PostPtr& post : store->mainContext().fetchPosts(feedID)) {
            written.push_back(*post);
        }
    }
    QCOMPARE(written.size(), 3u);
    QCOMPARE(written[1].title, QStringLiteral("p1"));
    QVERIFY(written[1].isRead);
    // The length is above 4294967295 and so needs more than 32 bits, and the second enclosure has
    // neither type nor length. Both must come back as they are.
    const PostContent content{
        .contentHTML = QStringLiteral("<p>Whole <b>post</b> \u00e9</p>"),
        .contentBase = QStringLiteral("https://a.example/posts/"),
        .author = QStringLiteral("Ann"),
        .enclosures = {{.url = QStringLiteral("https://a.example/ep.mp3"),
                        .type = QStringLiteral("audio/mpeg"),
                        .length = 12345678901},
                       {.url = QStringLiteral("https://a.example/x"), .type = {}, .length = {}}}};
    {
        auto store = test::openStore(path);
        QVERIFY(store);
        ModelContext& context = store->mainContext();
        const std::vector<PostPtr> posts = context.fetchPosts(feedID);
        QCOMPARE(posts.size(), written.size());
        for (std::size_t i = 0; i < posts.size(); ++i) {
            QCOMPARE(*posts[i], written[i]);         // every field, read state included
            QVERIFY(!context.content(posts[i]->id)); // none yet: the feed was not read again
        }
        context.setContent(posts[0]->id, content);
        // Asked before save(), so the answer cannot come from the file alone.
        QCOMPARE(context.content(posts[0]->id), content); // pending reads see it
        QVERIFY(context.save());
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    // Looked up by the ID copied earlier, in a store opened afresh. The second post was given no
    // content and must still have none.
    QCOMPARE(context.content(written[0].id), content);
    QVERIFY(!context.content(written[1].id));
    // The content goes with its post, whoever deletes it.
    QVERIFY(test::RawDatabase(path).execute("DELETE FROM Post WHERE entryKey = 'k0'"));
    // The raw connection runs none of the store's code, so the rule that content goes with its
    // post has to live in the file itself. Only the post with key k0 had content, which is why
    // nothing is left.
    QCOMPARE(test::RawDatabase(path).integer("SELECT count(*) FROM PostContent"), 0);
    QCOMPARE(test::RawDatabase(path).integer("PRAGMA user_version"), schema::currentVersion);
}

// Follows the outbox through its life: what gets in, how entries are numbered, and how they are
// removed. The steps share one ledger, so each part starts from what the one before left behind.
void UpgradeTest::storeBeforeTheSyncStepGainsTheOutbox()
{
    constexpr int versionBeforeSync = 6;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const FeedPtr feed = makeFeed(QStringLiteral("https://a.example/feed"), QStringLiteral("A"));
    // What the schema before the sync step had: its steps, a feed, a post of a server's
    // article and one of the feed's own document.
    QVERIFY(buildStoreAt(path, versionBeforeSync));
    {
        test::RawDatabase raw(path);
        // The two posts differ in their keys: order index 0 has 'ttrss:17', a server's article,
        // and order index 1 has 'guid-1', the feed's own. Everything below relies on posts[0]
        // being the server's.
        const QByteArray rows =
            QStringLiteral("INSERT INTO Feed (id, url, title) VALUES ('%1', '%2', 'A');"
                           "INSERT INTO Post (id, feedID, title, link, orderIndex, entryKey) "
                           "VALUES ('%3', '%1', 's', '', 0, 'ttrss:17'), "
                           "('%4', '%1', 'o', '', 1, 'guid-1');")
                .arg(QString::fromLatin1(schema::uuidText(feed->id)),
                     feed->url,
                     QString::fromLatin1(schema::uuidText(QUuid::createUuid())),
                     QString::fromLatin1(schema::uuidText(QUuid::createUuid())))
                .toUtf8();
        QVERIFY(raw.execute(rows.constData()));
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    QCOMPARE(context.fetchPosts(feed->id).size(), 2u);

    // A read change of a server's post is in the outbox as soon as it is saved; one of the
    // app's own posts, or of a feed no server serves, is not.
    const auto posts = context.fetchPosts(feed->id);
    context.setRead(posts[0], true);
    context.setRead(posts[1], true);
    QVERIFY(context.save());
    SyncLedger ledger(*store);
    // The feed is not yet tied to a server feed, so even the post with the server's key leaves
    // nothing to send.
    QVERIFY(ledger.outbox().empty());
    // From here on both conditions can hold: the feed is tied to a server feed, and posts[0] has a
    // server's key. Each later round changes both posts and expects an entry for that one only.
    QVERIFY(ledger.setServerFeed(feed->id, 5));
    for (const PostPtr& post : posts) {
        context.setRead(post, false);
    }
    QVERIFY(context.save());
    QCOMPARE(ledger.outbox().size(), 1u);
    // Empties the outbox through its last sequence, so the next round counts from nothing.
    QVERIFY(ledger.removeOutboxUpTo(ledger.lastOutboxSequence()));
    for (const PostPtr& post : posts) {
        context.setRead(post, true);
    }
    QVERIFY(context.save());
    std::vector<OutboxEntry> outbox = ledger.outbox();
    QCOMPARE(outbox.size(), 1u);
    // The article number comes from the post's key: 'ttrss:17' gives 17.
    QCOMPARE(outbox[0].articleID, 17);
    QCOMPARE(outbox[0].field, QStringLiteral("read"));
    QVERIFY(outbox[0].value);
    for (const PostPtr& post : posts) {
        context.setRead(post, false);
    }
    QVERIFY(context.save());
    outbox = ledger.outbox();
    // Marking unread after marking read adds a second entry and leaves the first; the entries come
    // in the order of the changes, the later one with the higher sequence.
    QCOMPARE(outbox.size(), 2u);
    QVERIFY(outbox[1].sequence > outbox[0].sequence);
    QVERIFY(!outbox[1].value);

    // Sent: gone, and sequences are never given twice.
    const std::int64_t last = ledger.lastOutboxSequence();
    QVERIFY(ledger.removeOutboxUpTo(last));
    QVERIFY(ledger.outbox().empty());
    // The last sequence is remembered after its row is gone. Taking it from the rows still there
    // would start again at the bottom and give old numbers to new changes.
    QCOMPARE(ledger.lastOutboxSequence(), last);

    // Starring too.
    for (const PostPtr& post : posts) {
        context.setStarred(post, true);
    }
    QVERIFY(context.save());
    outbox = ledger.outbox();
    QCOMPARE(outbox.size(), 1u);
    QCOMPARE(outbox[0].articleID, 17);
    QCOMPARE(outbox[0].field, QStringLiteral("starred"));
    QVERIFY(outbox[0].value);
    // A change made after the outbox was emptied must still be numbered above everything sent
    // before.
    QVERIFY(outbox[0].sequence > last);
    QVERIFY(ledger.clearOutbox());

    QVERIFY(ledger.setServerFeed(feed->id, 5));
    QVERIFY(ledger.setServerFeed(feed->id, 6));
    // Tying the same feed to 6 replaces its tie to 5, so the map has one entry and not two.
    QCOMPARE(ledger.serverFeeds(), (QHash<std::int64_t, QUuid>{{6, feed->id}}));
    QVERIFY(ledger.clearServerFeeds());
    QVERIFY(ledger.serverFeeds().isEmpty());
    QVERIFY(ledger.setState(u"k"_qs, u"v"_qs));
    QCOMPARE(ledger.state(u"k"_qs), u"v"_qs);
    QVERIFY(ledger.clearState());
    // A key with no stored state reads as an empty string.
    QCOMPARE(ledger.state(u"k"_qs), QString());
}

// A store written before the newest-first indexes keeps every post through the step, and its lists
// newest first then read their pages through those indexes: SQLite's own plan for each page
// statement names the index and sorts nothing.
void UpgradeTest::storeBeforeTheNewestFirstIndexesKeepsEveryPostAndPagesByThem()
{
    // The file before the step is written by the earlier steps themselves.
    constexpr int versionBeforeIndexes = 7;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const QUuid feedA = QUuid::createUuid();
    const QUuid feedB = QUuid::createUuid();
    constexpr int postCount = 30;
    QVERIFY(buildStoreAt(path, versionBeforeIndexes));
    {
        test::RawDatabase raw(path);
        QCOMPARE(raw.integer("PRAGMA user_version"), versionBeforeIndexes);
        const QByteArray feeds =
            QStringLiteral("INSERT INTO Feed (id, url, title) VALUES ('%1', 'https://a.example/', "
                           "'A'), ('%2', 'https://b.example/', 'B');")
                .arg(QString::fromLatin1(schema::uuidText(feedA)),
                     QString::fromLatin1(schema::uuidText(feedB)))
                .toUtf8();
        QVERIFY(raw.execute(feeds.constData()));
        // Builds 30 posts with overlapping traits: feed B gets every third (10, leaving 20 for A),
        // the odd ones are read (15 unread), and every fourth is starred (8).
        for (int i = 0; i < postCount; ++i) {
            // Undated posts (every fifth) stand where they were first seen; dates repeat.
            const QString date =
                i % 5 == 0 ? QStringLiteral("NULL") : QString::number(1700000000 + (i % 7) * 3600);
            // The date goes in without quotes, so the word NULL becomes a real NULL. Dated posts
            // have only seven different dates, and firstSeen rises by half an hour per post
            // through the same hours, so undated posts fall among the dated ones and many
            // neighbours tie.
            const QByteArray post =
                QStringLiteral("INSERT INTO Post (id, feedID, title, link, publicationDate, "
                               "postDescription, orderIndex, isRead, isStarred, firstSeen) VALUES "
                               "('%1', '%2', 'p%3', '', %4, 'd%3', %3, %5, %6, %7);")
                    .arg(QString::fromLatin1(schema::uuidText(QUuid::createUuid())),
                         QString::fromLatin1(schema::uuidText(i % 3 == 0 ? feedB : feedA)))
                    .arg(i)
                    .arg(date)
                    .arg(i % 2)
                    .arg(i % 4 == 0 ? 1 : 0)
                    .arg(1700000000 + i * 1800)
                    .toUtf8();
            QVERIFY(raw.execute(post.constData()));
        }
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    QCOMPARE(test::RawDatabase(path).integer("PRAGMA user_version"), schema::currentVersion);
    const std::vector<PostPtr> all = context.fetchPosts();
    QCOMPARE(all.size(), std::size_t(postCount));
    QCOMPARE(context.fetchUnreadPosts().size(), std::size_t(postCount / 2));
    // Rounds up, because the count starts at post 0: (30 + 3) / 4 is 8, for posts 0, 4 and so on
    // to 28.
    QCOMPARE(context.fetchStarredPosts().size(), std::size_t((postCount + 3) / 4));
    for (const PostPtr& post : all) {
        // Title and description share their number, p12 with d12, so a description that ended up
        // with another post would be noticed.
        QCOMPARE(post->postDescription, QStringLiteral("d") + post->title.mid(1));
    }
    // Each list by the page, its first page and the rest after it, is the whole list.
    const auto byPages = [](PostPage first,
                            const std::function<PostPage(const std::vector<PostPtr>&)>& after) {
        // Moves out only the posts; isComplete is still read by the loop below. The variable is
        // then used again for each following page.
        std::vector<PostPtr> posts = std::move(first.posts);
        while (!first.isComplete) {
            // The next page is asked for with everything loaded so far, and the loop ends only
            // when a page says it is complete.
            first = after(posts);
            posts.insert(posts.end(), first.posts.begin(), first.posts.end());
        }
        return posts;
    };
    // With pages of 4, feed A's 20 posts and the 8 starred ones fill their pages exactly, while
    // the 15 unread ones end in a page of 3. Both kinds of ending are covered.
    constexpr std::size_t pageSize = 4;
    // Equality with the whole list catches a post that is skipped or given twice where a page ends
    // between posts of the same date.
    QCOMPARE(byPages(context.fetchPostsPage(feedA, pageSize),
                     [&](const std::vector<PostPtr>& loaded) {
                         return context.fetchPostsPageAfter(feedA, loaded, pageSize);
                     }),
             context.fetchPosts(feedA, PostOrder::NewestFirst));
    QCOMPARE(byPages(context.fetchUnreadPostsPage(pageSize),
                     [&](const std::vector<PostPtr>& loaded) {
                         return context.fetchUnreadPostsPageAfter(loaded, pageSize);
                     }),
             context.fetchUnreadPosts(PostOrder::NewestFirst));
    QCOMPARE(byPages(context.fetchStarredPostsPage(pageSize),
                     [&](const std::vector<PostPtr>& loaded) {
                         return context.fetchStarredPostsPageAfter(loaded, pageSize);
                     }),
             context.fetchStarredPosts(PostOrder::NewestFirst));

    // Prepares the schema's own statements on a separate connection, so that the plans below are
    // made for their real text and not for a copy that could drift.
    SQLiteDatabase db;
    QCOMPARE(db.open(path, false), SQLITE_OK);
    schema::Statements statements;
    QCOMPARE(statements.prepare(db), SQLITE_OK);

    const struct
    {
        // Held by reference, so the prepared statements have to outlive this table.
        const SQLiteStatement& statement;
        const char* index;
    } pages[] = {
        {statements.selectPostsOfFeedPage, "Post_feedNewest"},
        {statements.selectPostsOfFeedAfter, "Post_feedNewest"},
        {statements.selectUnreadPostsPage, "Post_unreadNewest"},
        {statements.selectUnreadPostsAfter, "Post_unreadNewest"},
        {statements.selectStarredPostsPage, "Post_starredNewest"},
        {statements.selectStarredPostsAfter, "Post_starredNewest"},
    };

    test::RawDatabase raw(path);
    for (const auto& page : pages) {
        // With this prefix SQLite describes how it would run the statement and does not run it, so
        // no parameters need to be bound.
        const QByteArray explain = "EXPLAIN QUERY PLAN " + page.statement.text();
        sqlite3_stmt* plan = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw.handle(), explain.constData(), -1, &plan, nullptr),
                 SQLITE_OK);
        QStringList steps;
        while (sqlite3_step(plan) == SQLITE_ROW) {
            // Column 3 of a plan row is its readable text. SQLite may free that text at the next
            // step, so it is copied at once.
            steps.append(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))));
        }
        // Freed before the checks, because a failing QVERIFY2 returns from the test.
        sqlite3_finalize(plan);
        // The rows come from the index in its order, and nothing is sorted.
        const QString usesIndex = QStringLiteral("USING INDEX ") + QLatin1String(page.index);
        // Exactly one step must use the index. On failure the whole plan is printed, which shows
        // what SQLite chose instead.
        QVERIFY2(steps.filter(usesIndex).size() == 1, qPrintable(steps.join(u" | ")));
        // SQLite reports a sort as a step using a temporary B-tree, so no such step means that the
        // index order is used as it is.
        QVERIFY2(steps.filter(u"TEMP B-TREE"_qs).isEmpty(), qPrintable(steps.join(u" | ")));
    }
}

void UpgradeTest::storeWithCountTriggersIsRecountedAndSavesKeepTheCounts()
{
    // The file before the step is written by the earlier steps themselves.
    constexpr int versionBeforeStep = 8;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const QUuid feedA = QUuid::createUuid();
    const QUuid feedB = QUuid::createUuid();
    QVERIFY(buildStoreAt(path, versionBeforeStep));
    {
        test::RawDatabase raw(path);
        const QByteArray feeds =
            QStringLiteral("INSERT INTO Feed (id, url, title) VALUES ('%1', 'https://a.example/', "
                           "'A'), ('%2', 'https://b.example/', 'B');")
                .arg(QString::fromLatin1(schema::uuidText(feedA)),
                     QString::fromLatin1(schema::uuidText(feedB)))
                .toUtf8();
        QVERIFY(raw.execute(feeds.constData()));
        // Feed A gets posts 0 to 5 and feed B posts 6 to 8. Posts 0, 3 and 6 are read, which
        // leaves 4 unread in A and 2 in B, and post 4 is the only starred one.
        for (int i = 0; i < 9; ++i) {
            const QByteArray post =
                QStringLiteral("INSERT INTO Post (id, feedID, title, link, orderIndex, isRead, "
                               "isStarred) VALUES ('%1', '%2', 'p%3', '', %3, %4, %5);")
                    .arg(QString::fromLatin1(schema::uuidText(QUuid::createUuid())),
                         QString::fromLatin1(schema::uuidText(i < 6 ? feedA : feedB)))
                    .arg(i)
                    .arg(i % 3 == 0 ? 1 : 0)
                    .arg(i == 4 ? 1 : 0)
                    .toUtf8();
            QVERIFY(raw.execute(post.constData()));
        }
        QCOMPARE(raw.integer(test::countsOffInTheFile), 0); // kept by the triggers so far
        // Counts that were off (an older writer's fault): the step counts afresh.
        QVERIFY(raw.execute("UPDATE PostCount SET unread = 99"));
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    // This connection stays open beside the store. Each query is prepared afresh, so it sees what
    // the latest save committed.
    test::RawDatabase raw(path);
    QCOMPARE(raw.integer("PRAGMA user_version"), schema::currentVersion);
    // With the triggers gone, the saves below have to write the counts themselves; otherwise the
    // triggers could hide a save that forgot them.
    QCOMPARE(raw.integer("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name "
                         "LIKE 'Post_count%'"),
             0);
    QCOMPARE(raw.integer(test::countsOffInTheFile), 0);
    QCOMPARE(context.fetchPosts().size(), 9u);
    // The values of the rows as inserted, not the 99 written over them before the upgrade.
    QCOMPARE(context.unreadCounts(), (QHash<QUuid, int>{{feedA, 4}, {feedB, 2}}));
    QCOMPARE(context.starredCounts(), (QHash<QUuid, int>{{feedA, 1}}));

    // Every kind of save writes the counts with the posts.
    const std::vector<PostPtr> postsOfA = context.fetchPosts(feedA, PostOrder::NewestFirst);
    context.setRead(postsOfA.at(1), true);
    context.setStarred(postsOfA.at(2), true);
    // Moving a post has to lower one feed's counts and raise the other's within the same save.
    context.update(postsOfA.at(3), [feedB](Post& post) { post.feedID = feedB; });
    context.remove(postsOfA.at(4));
    context.insert(makePost(feedB, u"new"_qs, {}, {}, {}, 20));
    QVERIFY(context.save());
    // Compares with a fresh count of the posts and not with fixed numbers. By now feed A has lost
    // two of its 6 posts, one moved and one removed, and feed B has grown from 3 to 5.
    QCOMPARE(raw.integer(test::countsOffInTheFile), 0);
    context.setAllRead(feedB, true);
    // Follows the change to the whole feed before any save, so one save has to bring both into the
    // counts in this order: all read, then one unread again.
    context.setRead(context.fetchPosts(feedB).front(), false);
    QVERIFY(context.save());
    QCOMPARE(raw.integer(test::countsOffInTheFile), 0);
    context.setAllRead(feedA, false);
    QVERIFY(context.save());
    QCOMPARE(raw.integer(test::countsOffInTheFile), 0);
    // integer() takes the first row, here the lowest unread count. Feed B has 1 while all 4 posts
    // of feed A are unread; total > 0 leaves out rows of feeds without posts.
    QCOMPARE(raw.integer("SELECT unread FROM PostCount WHERE total > 0 ORDER BY unread"),
             1); // feed B: all read but one
}
