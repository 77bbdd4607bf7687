#include "ChangeTest.h"

#include "StoreFixture.h"

#include "model/LiveQuery.h"
#include "model/ModelContext.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace tramlo;
using namespace tramlo::model;

namespace {

std::vector<PostPtr> addPosts(ModelContext& context, const FeedPtr& feed, int count)
{
    std::vector<PostPtr> posts;
    for (int i = 0; i < count; ++i) {
        posts.push_back(makePost(feed->id,
                                 QStringLiteral("Post %1").arg(i),
                                 QStringLiteral("https://a.example/%1").arg(i),
                                 std::nullopt,
                                 std::nullopt,
                                 i,
                                 QStringLiteral("key %1").arg(i)));
        context.insert(posts.back());
    }
    return posts;
}

// Unread posts per feed as the file says, read around the store.
QHash<QUuid, int> unreadInFile(const QString& path)
{
    test::RawDatabase raw(path);
    QHash<QUuid, int> counts;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw.handle(),
                       "SELECT feedID, count(*) FROM Post WHERE isRead = 0 GROUP BY feedID",
                       -1,
                       &stmt,
                       nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        counts.insert(QUuid::fromString(QLatin1StringView(
                          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))),
                      sqlite3_column_int(stmt, 1));
    }
    sqlite3_finalize(stmt);
    return counts;
}

} // namespace

void ChangeTest::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void ChangeTest::updateChangesTheSharedRecordAndIsSavedAndAnnouncedOncePerTurn()
{
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    const FeedPtr feed = makeFeed(QStringLiteral("https://a.example/"), QStringLiteral("Old"));
    context.insert(feed);
    const std::vector<PostPtr> posts = addPosts(context, feed, 2);
    const FeedPtr other = makeFeed(QStringLiteral("https://b.example/"), QStringLiteral("Other"));
    context.insert(other);
    addPosts(context, other, 2);
    QVERIFY(context.save());
    const QUuid id = feed->id;

    FeedQuery* feeds = feedsByTitle(context, &context);
    PostQuery* postsOfFeed = model::postsOfFeed(context, id, &context);
    PostQuery* postsOfOther = model::postsOfFeed(context, other->id, &context);
    QSignalSpy feedsChanged(&context, &ModelContext::feedsChanged);
    QSignalSpy feedResults(feeds, &LiveQueryBase::resultsChanged);
    QSignalSpy postResults(postsOfFeed, &LiveQueryBase::resultsChanged);
    QSignalSpy otherResults(postsOfOther, &LiveQueryBase::resultsChanged);
    QSignalSpy feedRows(feeds, &LiveQueryBase::recordsUpdated);
    QSignalSpy postRows(postsOfFeed, &LiveQueryBase::recordsUpdated);
    QSignalSpy otherRows(postsOfOther, &LiveQueryBase::recordsUpdated);

    context.update(feed, [](Feed& f) {
        f.title = QStringLiteral("New");
        f.id = QUuid::createUuid(); // ignored: a record's id never changes
    });
    context.update(feed, [](Feed& f) { f.lastRefreshError = QStringLiteral("Timed out"); });
    context.update(posts[1], [](Post& p) { p.title = QStringLiteral("Edited"); });
    QCOMPARE(feed->title, QStringLiteral("New")); // the one shared object, changed at once
    QCOMPARE(feed->id, id);
    QVERIFY(context.hasChanges());
    QCOMPARE(feedsChanged.count(), 0); // announced with the next turn, not at each call
    QTRY_COMPARE(feedsChanged.count(), 1);
    // Same lists, changed records: exactly their rows must redraw, and the lists stay.
    QCOMPARE(feedResults.count(), 0);
    QCOMPARE(postResults.count(), 0);
    QCOMPARE(feedRows.count(), 1);
    QCOMPARE(feedRows.front().front().value<QList<int>>(), QList<int>{0}); // "New" before "Other"
    QCOMPARE(postRows.count(), 1);
    const auto& shown = postsOfFeed->results();
    const int edited = int(std::find(shown.begin(), shown.end(), posts[1]) - shown.begin());
    QCOMPARE(postRows.front().front().value<QList<int>>(), QList<int>{edited});
    QCOMPARE(otherResults.count(), 0); // none of its posts changed
    QCOMPARE(otherRows.count(), 0);
    QTest::qWait(20);
    QCOMPARE(feedsChanged.count(), 1);

    QVERIFY(context.save());
    QCOMPARE(feedRows.count(), 1); // nothing new to announce
    QCOMPARE(feedResults.count(), 0);
    store.reset();
    store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    const FeedPtr read = store->mainContext().feed(id);
    QVERIFY(read);
    QCOMPARE(read->title, QStringLiteral("New"));
    QCOMPARE(read->lastRefreshError, std::optional<QString>(QStringLiteral("Timed out")));
    QCOMPARE(store->mainContext().fetchFeeds().size(), 2u);
    QCOMPARE(store->mainContext().fetchPosts(id).at(1)->title, QStringLiteral("Edited"));
    QCOMPARE(store->mainContext().fetchPosts(id).at(0)->title, QStringLiteral("Post 0"));
}

void ChangeTest::updateOfAPendingInsertIsWrittenByTheInsert()
{
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    context.insert(feed);
    context.update(feed, [](Feed& f) { f.homePage = QStringLiteral("https://home.example/"); });
    QVERIFY(context.save());
    test::RawDatabase raw(test::storePath(dir));
    QCOMPARE(raw.integer("SELECT count(*) FROM Feed WHERE homePage = 'https://home.example/'"), 1);
    QCOMPARE(raw.integer("SELECT count(*) FROM Feed"), 1);
}

void ChangeTest::updateThatChangesNothingLeavesNothingToSave()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    context.insert(feed);
    QVERIFY(context.save());
    QSignalSpy changed(&context, &ModelContext::feedsChanged);
    context.update(feed, [](Feed& f) { f.title = QStringLiteral("t"); });
    QVERIFY(!context.hasChanges());
    QTest::qWait(10);
    QCOMPARE(changed.count(), 0);
}

void ChangeTest::recordNotInTheStoreIsNotUpdated()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr stranger = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    const FeedPtr deleted = makeFeed(QStringLiteral("v"), QStringLiteral("t"));
    context.insert(deleted);
    QVERIFY(context.save());
    context.remove(deleted);
    for (const FeedPtr& feed : {stranger, deleted}) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^not updated: ")));
        context.update(feed, [](Feed& f) { f.title = QStringLiteral("changed"); });
        QCOMPARE(feed->title, QStringLiteral("t"));
    }
    QVERIFY(context.save());
    QVERIFY(context.fetchFeeds().empty());
}

void ChangeTest::readStateOfOnePostAndOfAWholeFeed()
{
    QTemporaryDir dir;
    std::vector<QUuid> ids;
    {
        auto store = test::openStore(test::storePath(dir));
        QVERIFY(store);
        ModelContext& context = store->mainContext();
        const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
        context.insert(feed);
        const FeedPtr other = makeFeed(QStringLiteral("o"), QStringLiteral("o"));
        context.insert(other);
        addPosts(context, other, 2);
        for (const PostPtr& post : addPosts(context, feed, 4)) {
            ids.push_back(post->id);
        }
        QVERIFY(context.save());
        ids.push_back(feed->id);
    }
    const QUuid id = ids.back();
    ids.pop_back();
    {
        auto store = test::openStore(test::storePath(dir));
        QVERIFY(store);
        ModelContext& context = store->mainContext();
        // Only one post is held; the others are rows the mark reaches in the file.
        const PostPtr held = context.fetchPosts(id).at(1);
        context.setAllRead(id, true);
        QVERIFY(held->isRead);
        context.setRead(held, false);
        QVERIFY(context.save());
    }
    test::RawDatabase raw(test::storePath(dir));
    QCOMPARE(raw.integer("SELECT count(*) FROM Post WHERE isRead = 1"), 3);
    QCOMPARE(raw.integer(("SELECT isRead FROM Post WHERE id = '" +
                          ids[1].toByteArray(QUuid::WithoutBraces) + "'")
                             .constData()),
             0);
}

void ChangeTest::readFlagIsWrittenAloneAndAnnouncedAsSuch()
{
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    const FeedPtr feed = makeFeed(QStringLiteral("https://a.example/"), QStringLiteral("A"));
    context.insert(feed);
    const std::vector<PostPtr> posts = addPosts(context, feed, 3);
    QVERIFY(context.save());
    // Every write of a post's other columns leaves a mark in the file.
    test::RawDatabase raw(test::storePath(dir));
    QVERIFY(raw.execute("CREATE TABLE RowWrites (id TEXT)"));
    QVERIFY(raw.execute("CREATE TRIGGER RowWrite AFTER UPDATE OF title, link, publicationDate, "
                        "postDescription, orderIndex, entryKey, firstSeen ON Post BEGIN "
                        "INSERT INTO RowWrites VALUES (NEW.id); END"));

    QSignalSpy postsChanged(&context, &ModelContext::postsChanged);
    context.setRead(posts[1], true);
    QVERIFY(context.save());
    QCOMPARE(postsChanged.count(), 1);
    const RecordChange* change = context.announcedPostChanges().find(posts[1]->id);
    QVERIFY(change);
    QVERIFY(change->onlyTouches(ReadPart));
    QCOMPARE(change->owner, feed->id);
    QCOMPARE(context.announcedPostChanges().changes().size(), std::size_t(1));
    QVERIFY(context.announcedPostChanges().touchesReadState());
    QCOMPARE(raw.integer("SELECT count(*) FROM RowWrites"), 0);
    QCOMPARE(raw.integer("SELECT count(*) FROM Post WHERE isRead = 1"), 1);
    QCOMPARE(raw.integer("SELECT unread FROM PostCount"), 2); // the count followed the flag

    // A text changed with the flag: the row is written, and the change is no flag alone.
    context.update(posts[2], [](Post& p) {
        p.title = QStringLiteral("Edited");
        p.isRead = true;
    });
    QVERIFY(context.save());
    change = context.announcedPostChanges().find(posts[2]->id);
    QVERIFY(change);
    QVERIFY(!change->onlyTouches(ReadPart));
    QVERIFY(change->parts & ReadPart);
    QCOMPARE(raw.integer("SELECT count(*) FROM RowWrites"), 1);
    QCOMPARE(raw.integer("SELECT unread FROM PostCount"), 1);
}

void ChangeTest::unreadCountsBeforeTheSaveMatchTheFileAfterIt_data()
{
    using Steps = std::function<void(ModelContext&, const FeedPtr&, const std::vector<PostPtr>&)>;
    QTest::addColumn<Steps>("steps");
    for (const char* when : {"", ", counted before"}) {
        const auto row = [when](const char* name) -> QTestData& {
            return QTest::newRow((QByteArray(name) + when).constData());
        };
        row("nothing pending") << Steps([](auto&, auto&, auto&) {});
        row("one read") << Steps([](ModelContext& c, auto&, auto& p) { c.setRead(p[0], true); });
        row("a feed read, one unread again")
            << Steps([](ModelContext& c, const FeedPtr& f, auto& p) {
                   c.setAllRead(f->id, true);
                   c.setRead(p[2], false);
               });
        row("one read, then the feed unread")
            << Steps([](ModelContext& c, const FeedPtr& f, auto& p) {
                   c.setRead(p[0], true);
                   c.setAllRead(f->id, false);
               });
        row("the read post unread, then the feed unread")
            << Steps([](ModelContext& c, const FeedPtr& f, auto& p) {
                   c.setRead(p[3], false);
                   c.setAllRead(f->id, false);
               });
        row("a read post and an unread post deleted") << Steps([](ModelContext& c, auto&, auto& p) {
            c.setRead(p[0], true);
            c.remove(p[0]);
            c.remove(p[1]);
        });
        row("new posts, one read") << Steps([](ModelContext& c, const FeedPtr& f, auto&) {
            const PostPtr added = makePost(f->id, QStringLiteral("n"), {}, {}, {}, 9);
            c.insert(added);
            c.insert(makePost(f->id, QStringLiteral("m"), {}, {}, {}, 10));
            c.setRead(added, true);
        });
        row("the whole feed read, a new post after it")
            << Steps([](ModelContext& c, const FeedPtr& f, auto&) {
                   c.setAllRead(f->id, true);
                   c.insert(makePost(f->id, QStringLiteral("n"), {}, {}, {}, 9));
               });
    }
}

void ChangeTest::unreadCountsBeforeTheSaveMatchTheFileAfterIt()
{
    using Steps = std::function<void(ModelContext&, const FeedPtr&, const std::vector<PostPtr>&)>;
    QFETCH(Steps, steps);
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    const FeedPtr other = makeFeed(QStringLiteral("o"), QStringLiteral("o"));
    context.insert(feed);
    context.insert(other);
    const std::vector<PostPtr> posts = addPosts(context, feed, 4);
    addPosts(context, other, 3);
    context.setRead(posts[3], true);
    QVERIFY(context.save());

    // Counted once before the changes (the counts then follow each save) or first after them.
    const bool countedBefore = QByteArray(QTest::currentDataTag()).endsWith("counted before");
    if (countedBefore) {
        QCOMPARE(context.unreadCounts(), unreadInFile(test::storePath(dir)));
    }
    steps(context, feed, posts);
    const QHash<QUuid, int> pending = context.unreadCounts();
    // Asked for one feed, the same answer as for all, counted for that feed alone.
    const QHash<QUuid, int> ofFeed = context.unreadCounts(QSet<QUuid>{feed->id});
    QVERIFY(ofFeed.size() <= 1);
    QCOMPARE(ofFeed.value(feed->id), pending.value(feed->id));
    QVERIFY(context.save());
    const QHash<QUuid, int> saved = unreadInFile(test::storePath(dir));
    QCOMPARE(pending, saved);
    QCOMPARE(context.unreadCounts(), saved);
    QCOMPARE(saved.value(other->id), 3);
    // The counts the file keeps for the next start agree as well.
    store.reset();
    store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    QCOMPARE(store->mainContext().unreadCounts(), saved);
}

void ChangeTest::feedWithURLFindsStoredPendingAndChangedFeeds()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const QString a = QStringLiteral("https://a.example/feed");
    const QString b = QStringLiteral("https://b.example/feed");
    const FeedPtr stored = makeFeed(a, QStringLiteral("A"));
    context.insert(stored);
    QVERIFY(context.save());
    QCOMPARE(context.feedWithURL(a), stored);
    QCOMPARE(context.feedWithURL(a + u'/'), FeedPtr()); // exact text
    QCOMPARE(context.feedWithURL(QStringLiteral("HTTPS://a.example/feed")), FeedPtr());

    const FeedPtr pending = makeFeed(b, QStringLiteral("B"));
    context.insert(pending);
    QCOMPARE(context.feedWithURL(b), pending);

    // A moved address is found under its new text before the save, and only there.
    const QString moved = QStringLiteral("https://a.example/new-feed");
    context.update(stored, [&](Feed& f) { f.url = moved; });
    QCOMPARE(context.feedWithURL(moved), stored);
    QCOMPARE(context.feedWithURL(a), FeedPtr());
    context.remove(pending);
    QCOMPARE(context.feedWithURL(b), FeedPtr());
    QVERIFY(context.save());
    QCOMPARE(context.feedWithURL(moved), stored);
    context.remove(stored);
    QCOMPARE(context.feedWithURL(moved), FeedPtr());
}
