#include "ContextTest.h"

#include "StoreFixture.h"

#include "model/ModelContext.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unordered_set>

using namespace tramlo;
using namespace tramlo::model;

namespace {

PostPtr postOf(const FeedPtr& feed, int orderIndex)
{
    return makePost(feed->id,
                    QStringLiteral("Post %1").arg(orderIndex),
                    QStringLiteral("https://a.example/%1").arg(orderIndex),
                    std::nullopt,
                    std::nullopt,
                    orderIndex);
}

} // namespace

void ContextTest::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void ContextTest::recordFetchedTwiceIsTheSameObject()
{
    QTemporaryDir dir;
    {
        auto store = test::openStore(test::storePath(dir));
        QVERIFY(store);
        store->mainContext().insert(makeFeed(QStringLiteral("u"), QStringLiteral("t")));
        store->mainContext().insert(postOf(makeFeed({}, {}), 0));
        QVERIFY(store->mainContext().save());
    }
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const std::vector<FeedPtr> first = context.fetchFeeds();
    const std::vector<FeedPtr> second = context.fetchFeeds(FeedOrder::TitleAscending);
    QCOMPARE(first.size(), 1u);
    QCOMPARE(second.front(), first.front());
    QCOMPARE(context.feed(first.front()->id), first.front());
    const std::vector<PostPtr> posts = context.fetchPosts();
    QCOMPARE(context.fetchPosts(posts.front()->feedID).front(), posts.front());
    // Hashing follows identity as well.
    const std::unordered_set<FeedPtr> set(first.begin(), first.end());
    QVERIFY(set.contains(second.front()));
}

void ContextTest::equalFieldsDoNotMakeEqualRecords()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr a = makeFeed(QStringLiteral("https://a.example/"), QStringLiteral("A"));
    const FeedPtr b = makeFeed(QStringLiteral("https://a.example/"), QStringLiteral("A"));
    context.insert(a);
    context.insert(b);
    QVERIFY(context.save());
    const std::vector<FeedPtr> feeds = context.fetchFeeds();
    QCOMPARE(feeds.size(), 2u);
    QVERIFY(feeds[0] != feeds[1]);
    QVERIFY(a->id != b->id);
    // Writes name records by id: a copy carrying a held record's id is not a second record.
    const FeedPtr copy = std::make_shared<Feed>(*a);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^not inserted: another record")));
    context.insert(copy);
    QVERIFY(!context.hasChanges());
    QCOMPARE(context.fetchFeeds(), feeds);
}

void ContextTest::fetchWithFeedIDGivesOnlyThatFeedsPosts()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr a = makeFeed(QStringLiteral("a"), QStringLiteral("A"));
    const FeedPtr b = makeFeed(QStringLiteral("b"), QStringLiteral("B"));
    std::vector<PostPtr> postsOfA;
    for (int i = 0; i < 3; ++i) {
        postsOfA.push_back(postOf(a, i));
        context.insert(postsOfA.back());
        context.insert(postOf(b, i));
    }
    QVERIFY(context.save());
    const PostPtr pending = postOf(a, 3);
    context.insert(pending);
    postsOfA.push_back(pending);

    QCOMPARE(context.fetchPosts(a->id), postsOfA); // stored in insertion order, then pending
    QCOMPARE(context.fetchPosts(b->id).size(), 3u);
    QCOMPARE(context.fetchPosts().size(), 7u);
    QVERIFY(context.fetchPosts(QUuid::createUuid()).empty());
}

void ContextTest::pendingChangesAreVisibleButReachTheFileOnlyOnSave()
{
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    test::RawDatabase raw(test::storePath(dir));

    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    QVERIFY(!context.hasChanges());
    context.insert(feed);
    QVERIFY(context.hasChanges());
    QCOMPARE(context.fetchFeeds(), std::vector<FeedPtr>{feed});
    QCOMPARE(raw.integer("SELECT count(*) FROM Feed"), 0);
    QVERIFY(context.save());
    QVERIFY(!context.hasChanges());
    QCOMPARE(raw.integer("SELECT count(*) FROM Feed"), 1);

    context.remove(feed);
    QVERIFY(context.hasChanges());
    QVERIFY(context.fetchFeeds().empty());
    QCOMPARE(raw.integer("SELECT count(*) FROM Feed"), 1);
    QVERIFY(context.save());
    QCOMPARE(raw.integer("SELECT count(*) FROM Feed"), 0);
    QVERIFY(context.fetchFeeds().empty());
}

void ContextTest::insertAndRemoveAreIdempotent()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    context.insert(feed);
    context.insert(feed);
    QVERIFY(context.save());
    context.insert(feed); // already stored
    QVERIFY(!context.hasChanges());
    QCOMPARE(context.fetchFeeds().size(), 1u);

    context.remove(feed);
    context.remove(feed);
    context.insert(feed); // takes the deletion back
    QVERIFY(!context.hasChanges());
    QCOMPARE(context.fetchFeeds().size(), 1u);

    context.remove(feed);
    QVERIFY(context.save());
    context.remove(feed); // no longer stored: nothing to do
    QVERIFY(!context.hasChanges());
    context.remove(makeFeed({}, {})); // never stored
    context.remove(FeedPtr());
    context.insert(FeedPtr());
    QVERIFY(!context.hasChanges());
    QVERIFY(context.fetchFeeds().empty());
}

void ContextTest::removingAPendingInsertLeavesNothing()
{
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const PostPtr post = postOf(makeFeed({}, {}), 0);
    context.insert(post);
    context.remove(post);
    QVERIFY(!context.hasChanges());
    QVERIFY(context.save());
    QVERIFY(context.fetchPosts().empty());
    QCOMPARE(test::RawDatabase(test::storePath(dir)).integer("SELECT count(*) FROM Post"), 0);
}

void ContextTest::feedIsFoundByIDUntilDeleted()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    QCOMPARE(context.feed(feed->id), FeedPtr());
    context.insert(feed);
    QCOMPARE(context.feed(feed->id), feed); // pending
    QVERIFY(context.save());
    QCOMPARE(context.feed(feed->id), feed); // stored
    context.remove(feed);
    QCOMPARE(context.feed(feed->id), FeedPtr()); // deletion pending
    QVERIFY(context.save());
    QCOMPARE(context.feed(feed->id), FeedPtr());
    // A handed-out record stays readable after its deletion.
    QCOMPARE(feed->title, QStringLiteral("t"));
}

void ContextTest::deletedRecordIsNeverHandedOutAgain()
{
    // SQLite gives a deleted row's number to the next insert; a record someone still holds must
    // not come back in its place.
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr first = makeFeed(QStringLiteral("1"), QStringLiteral("first"));
    context.insert(first);
    QVERIFY(context.save());
    context.remove(first);
    const FeedPtr second = makeFeed(QStringLiteral("2"), QStringLiteral("second"));
    context.insert(second);
    QVERIFY(context.save()); // deletion and insert in one transaction
    QCOMPARE(context.fetchFeeds(), std::vector<FeedPtr>{second});

    context.remove(second);
    QVERIFY(context.save());
    const FeedPtr third = makeFeed(QStringLiteral("3"), QStringLiteral("third"));
    context.insert(third);
    QVERIFY(context.save()); // and in two
    QCOMPARE(context.fetchFeeds(), std::vector<FeedPtr>{third});
    context.remove(second); // long deleted: must not delete the row now holding `third`
    QVERIFY(!context.hasChanges());
    QCOMPARE(context.fetchFeeds(), std::vector<FeedPtr>{third});
}

void ContextTest::deletingAFeedLeavesItsPosts()
{
    QTemporaryDir dir;
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    {
        auto store = test::openStore(test::storePath(dir));
        QVERIFY(store);
        ModelContext& context = store->mainContext();
        context.insert(feed);
        context.insert(postOf(feed, 0));
        context.insert(postOf(feed, 1));
        QVERIFY(context.save());
        context.remove(feed);
        QVERIFY(context.save());
        QCOMPARE(context.fetchPosts(feed->id).size(), 2u);
    }
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    QVERIFY(store->mainContext().fetchFeeds().empty());
    QCOMPARE(store->mainContext().fetchPosts(feed->id).size(), 2u);
}

void ContextTest::recordsSurviveReopening()
{
    QTemporaryDir dir;
    const FeedPtr kept = makeFeed(QStringLiteral("kept"), QStringLiteral("Kept"));
    const FeedPtr deleted = makeFeed(QStringLiteral("gone"), QStringLiteral("Gone"));
    {
        auto store = test::openStore(test::storePath(dir));
        QVERIFY(store);
        ModelContext& context = store->mainContext();
        context.insert(kept);
        context.insert(deleted);
        for (int i = 0; i < 5; ++i) {
            context.insert(postOf(kept, i));
        }
        QVERIFY(context.save());
        context.remove(deleted);
        QVERIFY(context.save());
    }
    for (int run = 0; run < 2; ++run) { // and again: opening changes nothing
        auto store = test::openStore(test::storePath(dir));
        QVERIFY(store);
        const std::vector<FeedPtr> feeds = store->mainContext().fetchFeeds();
        QCOMPARE(feeds.size(), 1u);
        QCOMPARE(feeds.front()->id, kept->id);
        const std::vector<PostPtr> posts = store->mainContext().fetchPosts(kept->id);
        QCOMPARE(posts.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(posts[i]->orderIndex, i);
        }
    }
}

void ContextTest::replacingPostsKeepsEveryOtherFeedsPosts()
{
    // The refresh pattern: fetch a feed's posts, delete them, insert new ones, save once.
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr a = makeFeed(QStringLiteral("a"), QStringLiteral("A"));
    const FeedPtr b = makeFeed(QStringLiteral("b"), QStringLiteral("B"));
    for (int i = 0; i < 50; ++i) {
        context.insert(postOf(a, i));
        context.insert(postOf(b, i));
    }
    QVERIFY(context.save());
    for (int round = 0; round < 3; ++round) {
        for (const PostPtr& old : context.fetchPosts(a->id)) {
            context.remove(old);
        }
        std::vector<PostPtr> fresh;
        for (int i = 0; i < 20; ++i) {
            fresh.push_back(postOf(a, i));
            context.insert(fresh.back());
        }
        QVERIFY(context.save());
        QCOMPARE(context.fetchPosts(a->id), fresh);
    }
    QCOMPARE(context.fetchPosts(b->id).size(), 50u);
    test::RawDatabase raw(test::storePath(dir));
    QCOMPARE(raw.integer("SELECT count(*) FROM Post"), 70);
}

void ContextTest::autosaveReachesTheFileWithoutSave()
{
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    QVERIFY(context.isAutosaveEnabled());
    test::RawDatabase raw(test::storePath(dir));
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    context.insert(feed);
    QTRY_COMPARE_WITH_TIMEOUT(raw.integer("SELECT count(*) FROM Feed"), 1, 10000);
    QTRY_VERIFY(!context.hasChanges()); // the confirmation comes on a later turn
    context.remove(feed);
    QTRY_COMPARE_WITH_TIMEOUT(raw.integer("SELECT count(*) FROM Feed"), 0, 10000);
}

void ContextTest::closingTheStoreSavesPendingChanges()
{
    QTemporaryDir dir;
    {
        auto store = test::openStore(test::storePath(dir));
        QVERIFY(store);
        store->mainContext().setAutosaveEnabled(false);
        store->mainContext().insert(makeFeed(QStringLiteral("u"), QStringLiteral("t")));
    }
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    QCOMPARE(store->mainContext().fetchFeeds().size(), 1u);
}

void ContextTest::failedSaveKeepsChangesAndAutosaveRetries()
{
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    QSignalSpy failures(&context, &ModelContext::saveFailed);
    QSignalSpy recoveries(&context, &ModelContext::saveRecovered);

    // Another connection holds the write lock, as the sqlite3 shell might.
    test::RawDatabase other(test::storePath(dir));
    QVERIFY(other.execute("BEGIN IMMEDIATE"));
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    context.insert(feed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^save failed: ")));
    QVERIFY(!context.save());
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.first().first().toString(),
             QStringLiteral("another program is using the store"));
    QCOMPARE(recoveries.count(), 0);
    QVERIFY(context.hasChanges());
    QCOMPARE(context.fetchFeeds(), std::vector<FeedPtr>{feed});

    QVERIFY(other.execute("ROLLBACK"));
    QTRY_VERIFY_WITH_TIMEOUT(!context.hasChanges(), 20000);
    QCOMPARE(other.integer("SELECT count(*) FROM Feed"), 1);
    QCOMPARE(context.fetchFeeds(), std::vector<FeedPtr>{feed});
    QCOMPARE(recoveries.count(), 1); // once, when the retry went through
    context.insert(makeFeed(QStringLiteral("v"), QStringLiteral("t")));
    QVERIFY(context.save());
    QCOMPARE(recoveries.count(), 1);
}

void ContextTest::closingWithChangesThatCannotBeSavedSaysWhatWasLost()
{
    QTemporaryDir dir;
    auto store = test::openStore(test::storePath(dir));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    context.insert(feed);
    QVERIFY(context.save());
    context.setAutosaveEnabled(false);
    context.update(feed, [](Feed& f) { f.title = QStringLiteral("renamed"); });
    context.insert(makePost(feed->id, QStringLiteral("p"), {}, {}, {}, 0));
    context.setAllRead(feed->id, true);

    test::RawDatabase other(test::storePath(dir));
    QVERIFY(other.execute("BEGIN IMMEDIATE"));
    QStringList logged;
    {
        const test::LogCapture capture;
        store.reset(); // tries twice, then says what is lost
        logged = capture.lines();
    }
    QVERIFY(other.execute("ROLLBACK"));
    QCOMPARE(logged.filter(QStringLiteral("save failed")).size(), 2);
    const QStringList lost = logged.filter(QStringLiteral("lost"));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.front(),
             QStringLiteral("tramlo.model.store: Changes could not be saved and are lost: 1 to "
                            "feeds, 1 to posts, 1 feeds marked read or unread."));
    QCOMPARE(other.integer("SELECT count(*) FROM Post"), 0);
}
