/*
 * Checks that a query's result list stays true to its context while records are inserted, changed,
 * removed and saved. Each case opens a store, takes its main context and changes records there;
 * where announcements matter, a QSignalSpy on the query counts them. Changes to records are
 * announced on a later turn of the event loop or at once by save, so a case has to wait on its spy
 * or save before it looks at a query that already exists. The later cases fetch a list page by
 * page and hold it against the whole list fetched in one go.
 */
#include "LiveQueryTest.h"

#include "StoreFixture.h"

#include "model/LiveQuery.h"
#include "model/Store.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace tramlo::model;

namespace {

// Comparisons use titles where the order matters, because a failed QCOMPARE of two string lists
// reports the strings that differ, while pointers would say little. The order is kept, and a feed
// with an empty title still takes its place in the list.
QStringList titlesOf(const std::vector<FeedPtr>& feeds)
{
    QStringList titles;
    for (const FeedPtr& feed : feeds) {
        titles << feed->title;
    }
    return titles;
}

// The same for posts, as an overload, so that results of either kind of query can be passed.
// Nothing is merged: a post listed twice gives its title twice and fails the comparison.
QStringList titlesOf(const std::vector<PostPtr>& posts)
{
    QStringList titles;
    for (const PostPtr& post : posts) {
        titles << post->title;
    }
    return titles;
}

// Gives noon UTC on day d of December 2026 plus ms milliseconds, so day(3, 1) is one millisecond
// newer than day(3). Fixed times keep the expected order independent of the clock and the local
// time zone. Keep d within 1 to 31 and ms within 0 to 999, the ranges QDate and QTime accept.
QDateTime day(int d, int ms = 0)
{
    return QDateTime(QDate(2026, 12, d), QTime(12, 0, 0, ms), Qt::UTC);
}

} // namespace

void LiveQueryTest::init()
{
    // The effect of failOnWarning ends with the test it was set in, so it is set again before each
    // one. The pattern matches any text: a single warning fails a test even if all its comparisons
    // hold.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void LiveQueryTest::feedsByTitleFollowsInsertDeleteAndSave()
{
    // Only the store is taken from the open result. If opening failed it is null, and the check
    // below ends the test before the context is touched.
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    // With autosave off, the explicit saves below are the only ones, so each announcement can be
    // put down to the step just before it.
    context.setAutosaveEnabled(false);
    // Declared after the store and therefore destroyed before it, so the query does not outlive
    // the context it was built on.
    std::unique_ptr<FeedQuery> query(feedsByTitle(context));
    QSignalSpy changes(query.get(), &LiveQueryBase::resultsChanged);
    QVERIFY(query->results().empty());

    const FeedPtr b = makeFeed(QStringLiteral("b"), QStringLiteral("B"));
    const FeedPtr a = makeFeed(QStringLiteral("a"), QStringLiteral("A"));
    // Inserted against the order of their titles, so {a, b} below shows that the query sorts. The
    // spy's wait counts only signals that arrive once it has started, so it would time out if
    // insert announced by itself.
    context.insert(b);
    context.insert(a);
    // Announced once for both inserts, on the next turn of the event loop.
    QVERIFY(changes.wait(10000));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(query->results(), (std::vector<FeedPtr>{a, b}));

    // Saving what is already shown changes nothing in the list.
    QVERIFY(context.save());
    QCOMPARE(changes.count(), 1);

    context.remove(b);
    QVERIFY(context.save()); // save announces at once
    QCOMPARE(changes.count(), 2);
    QCOMPARE(query->results(), std::vector<FeedPtr>{a});

    const FeedPtr c = makeFeed(QStringLiteral("c"), QStringLiteral("C"));
    context.insert(c);
    QVERIFY(context.save());
    QCOMPARE(changes.count(), 3);
    QCOMPARE(query->results(), (std::vector<FeedPtr>{a, c}));
    QTest::qWait(50); // no late duplicate announcement
    QCOMPARE(changes.count(), 3);
}

void LiveQueryTest::feedsAreSortedByTitleIgnoringCase()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    // The list has a case pair and an empty title. Sorting by character codes would give "",
    // "Alpha", "Gamma", "alpha", "beta"; the expected order puts "Gamma" last and keeps "Alpha"
    // before "alpha" only because it was added first. All five share one address, which must not
    // make them one feed.
    for (const char* title : {"beta", "Alpha", "", "alpha", "Gamma"}) {
        context.insert(makeFeed(QStringLiteral("u"), QString::fromUtf8(title)));
    }
    QVERIFY(context.save());
    std::unique_ptr<FeedQuery> query(feedsByTitle(context));
    // Equal titles (ignoring case) keep the order they were added in.
    QCOMPARE(titlesOf(query->results()),
             QStringList({QString(),
                          QStringLiteral("Alpha"),
                          QStringLiteral("alpha"),
                          QStringLiteral("beta"),
                          QStringLiteral("Gamma")}));
}

void LiveQueryTest::postsOfFeedFollowsItsFeedOnly()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    // Bare ids are enough here: no feed record is inserted for either, and the query is made
    // before its feed has a single post.
    const QUuid mine = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    std::unique_ptr<PostQuery> query(postsOfFeed(context, mine));
    QSignalSpy changes(query.get(), &LiveQueryBase::resultsChanged);

    const PostPtr post = makePost(mine, QStringLiteral("mine"), {}, day(1), {}, 0);
    context.insert(post);
    QVERIFY(context.save());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(query->results(), std::vector<PostPtr>{post});

    context.insert(makePost(other, QStringLiteral("other"), {}, day(2), {}, 0));
    QVERIFY(context.save());
    QCOMPARE(changes.count(), 1); // another feed's posts leave this list alone

    context.remove(post);
    QVERIFY(changes.wait(10000)); // a pending deletion is seen before any save
    QVERIFY(query->results().empty());
}

void LiveQueryTest::postsAreNewestFirstThenByOrderIndexUndatedWhereFirstSeen()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const QUuid feedID = QUuid::createUuid();

    // One post per row. An empty date means an undated post, which is placed by firstSeen instead;
    // orderIndex decides only between equal times, the smaller one first.
    struct Row
    {
        const char* title;
        std::optional<QDateTime> date;
        qint64 orderIndex;
        QDateTime firstSeen;
    };

    // Dated rows are first seen on day 4 to show that this does not count for them: "old", dated
    // day 1, still comes last. Three rows meet at noon of day 2, namely "middle" with index -1 and
    // the undated ones with 1 and 5, and must come out in that order. One millisecond is enough to
    // put "new + 1 ms" ahead of the other two of day 3, although its index 9 is the highest.
    const Row rows[] = {
        {"undated 5, seen day 2", std::nullopt, 5, day(2)},
        {"old", day(1), 0, day(4)},
        {"new, index 2", day(3), 2, day(4)},
        {"undated 1, seen day 2", std::nullopt, 1, day(2)},
        {"new, index 1", day(3), 1, day(4)},
        {"new + 1 ms", day(3, 1), 9, day(4)},
        {"middle", day(2), -1, day(4)},
        {"undated, seen day 5", std::nullopt, 7, day(5)},
    };
    for (const Row& row : rows) {
        // The record behind a PostPtr is const, so firstSeen is set on a copy, and that copy is
        // the only one the context gets to know.
        Post post =
            *makePost(feedID, QString::fromUtf8(row.title), {}, row.date, {}, row.orderIndex);
        post.firstSeen = row.firstSeen;
        context.insert(std::make_shared<const Post>(post));
    }
    const QStringList expected{QStringLiteral("undated, seen day 5"),
                               QStringLiteral("new + 1 ms"),
                               QStringLiteral("new, index 1"),
                               QStringLiteral("new, index 2"),
                               QStringLiteral("middle"),
                               QStringLiteral("undated 1, seen day 2"),
                               QStringLiteral("undated 5, seen day 2"),
                               QStringLiteral("old")};
    std::unique_ptr<PostQuery> query(postsOfFeed(context, feedID));
    QCOMPARE(titlesOf(query->results()), expected); // pending
    QVERIFY(context.save());
    // The first query already holds its list from before the save, so a second one is made to
    // fetch the saved posts. The last comparison asks for the same objects in both lists: a save
    // must not replace records that are already in use.
    std::unique_ptr<PostQuery> afterSave(postsOfFeed(context, feedID));
    QCOMPARE(titlesOf(afterSave->results()), expected); // stored
    QCOMPARE(afterSave->results(), query->results());
}

// Posts alike in date and index keep the order they were stored in, and pending ones follow in
// the order they were inserted, however the fetch finds them.
void LiveQueryTest::equalDatesAndIndexesKeepStoredThenPendingOrder()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const QUuid feedID = QUuid::createUuid();
    // Undated posts stand where they were first seen: here older than every dated one.
    const auto add = [&](const char* title, std::optional<QDateTime> date, qint64 orderIndex) {
        // All posts share firstSeen, so the undated ones fall on one moment. Together with index 0
        // for them and index 3 for the posts of day 2, each group is a complete tie that only the
        // order of arrival can settle.
        Post post = *makePost(feedID, QString::fromUtf8(title), {}, date, {}, orderIndex);
        post.firstSeen = day(1);
        context.insert(std::make_shared<const Post>(post));
    };
    add("stored undated a", std::nullopt, 0);
    add("stored dated a", day(2), 3);
    add("stored dated b", day(2), 3);
    add("stored undated b", std::nullopt, 0);
    add("stored newer", day(3), 7);
    QVERIFY(context.save());
    // Arrival counts only among equals: "pending dated" must follow the two stored posts of day 2,
    // while "pending newest" goes to the top because day 4 is later than every other date.
    add("pending dated", day(2), 3);
    add("pending undated", std::nullopt, 0);
    add("pending newest", day(4), 0);

    const std::unique_ptr<PostQuery> query(postsOfFeed(context, feedID));
    QCOMPARE(titlesOf(query->results()),
             QStringList({QStringLiteral("pending newest"),
                          QStringLiteral("stored newer"),
                          QStringLiteral("stored dated a"),
                          QStringLiteral("stored dated b"),
                          QStringLiteral("pending dated"),
                          QStringLiteral("stored undated a"),
                          QStringLiteral("stored undated b"),
                          QStringLiteral("pending undated")}));
}

void LiveQueryTest::postsOfFeedFollowsAReplacementOfAllPosts()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const QUuid feedID = QUuid::createUuid();
    for (int i = 0; i < 3; ++i) {
        context.insert(makePost(feedID, QStringLiteral("old %1").arg(i), {}, {}, {}, i));
    }
    QVERIFY(context.save());
    std::unique_ptr<PostQuery> query(postsOfFeed(context, feedID));
    QSignalSpy changes(query.get(), &LiveQueryBase::resultsChanged);

    // Removals and inserts follow each other without a save or a wait in between, so that an empty
    // or half-replaced list is never announced.
    for (const PostPtr& old : context.fetchPosts(feedID)) {
        context.remove(old);
    }
    // Dated alike, so document order decides however slowly the two are made.
    for (int i = 0; i < 2; ++i) {
        context.insert(makePost(feedID, QStringLiteral("new %1").arg(i), {}, day(1), {}, i));
    }
    QVERIFY(context.save());
    // One announcement for the whole replacement, and the list is current as save returns.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(titlesOf(query->results()),
             QStringList({QStringLiteral("new 0"), QStringLiteral("new 1")}));
}

// What the All Unread and Starred views list, and their counts, before and after each save: the
// file's partial indexes and the changes still pending must agree.
void LiveQueryTest::unreadAndStarredViewsFollowReadsStarsAndRemovals()
{
    // Declared before the store so that it is destroyed after it: the directory has to exist until
    // the store has closed its file.
    QTemporaryDir dir;
    auto store = tramlo::test::openStore(dir.filePath(QStringLiteral("store.sqlite")));
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    std::vector<PostPtr> posts;
    // p0 and p1 belong to feed a, p2 and p3 to feed b, dated day 1 to day 4, so newest first means
    // p3 down to p0.
    for (int i = 0; i < 4; ++i) {
        posts.push_back(
            makePost(i < 2 ? a : b, QStringLiteral("p%1").arg(i), {}, day(i + 1), {}, i));
        context.insert(posts.back());
    }
    // Makes the same comparisons twice, first with the latest changes pending and then after a
    // save. Of the counts only the sums are compared, with the lengths of the lists. QVERIFY and
    // QCOMPARE return from the function they stand in, here the lambda, so a failure is recorded
    // but the steps after it still run; for the same reason the lambda may not return a value.
    const auto check = [&](const QStringList& unread, const QStringList& starred) {
        for (const bool saved : {false, true}) {
            if (saved) {
                QVERIFY(context.save());
            }
            QCOMPARE(titlesOf(context.fetchUnreadPosts(PostOrder::NewestFirst)), unread);
            QCOMPARE(titlesOf(context.fetchStarredPosts(PostOrder::NewestFirst)), starred);
            int unreadTotal = 0;
            for (const int count : context.unreadCounts()) {
                unreadTotal += count;
            }
            int starredTotal = 0;
            for (const int count : context.starredCounts()) {
                starredTotal += count;
            }
            QCOMPARE(unreadTotal, unread.size());
            QCOMPARE(starredTotal, starred.size());
        }
    };
    check({u"p3"_qs, u"p2"_qs, u"p1"_qs, u"p0"_qs}, {});
    context.setRead(posts[2], true);
    context.setStarred(posts[0], true);
    context.setStarred(posts[2], true);
    check({u"p3"_qs, u"p1"_qs, u"p0"_qs}, {u"p2"_qs, u"p0"_qs});
    // Takes p0 and p1 out of the unread list and leaves p3 of feed b. p0 keeps its star, since
    // being read and being starred do not depend on each other.
    context.setAllRead(a, true);
    check({u"p3"_qs}, {u"p2"_qs, u"p0"_qs});
    // p0 and p1 become unread again. p2 belongs to feed b and stays read; without its star it is
    // now in neither list.
    context.setAllRead(a, false);
    context.setStarred(posts[2], false);
    check({u"p3"_qs, u"p1"_qs, u"p0"_qs}, {u"p0"_qs});
    // p0 was both unread and starred, p3 only unread, so the removals shorten both lists and leave
    // p1 alone.
    context.remove(posts[0]);
    context.remove(posts[3]);
    check({u"p1"_qs}, {});
}

void LiveQueryTest::changesInPlaceUpdateRowsWithoutAFetch()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    const QUuid feedID = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    for (int i = 0; i < 4; ++i) {
        context.insert(makePost(feedID, QStringLiteral("p%1").arg(i), {}, day(10 - i), {}, i));
    }
    context.insert(makePost(other, QStringLiteral("elsewhere"), {}, day(1), {}, 0));
    QVERIFY(context.save());

    // Counts how often the query goes back to the context for its list; the first fetch happens in
    // the constructor. The query cannot look into the function it is given, so the feed's id is
    // passed separately as well.
    int fetches = 0;
    PostQuery query(
        context,
        [&](ModelContext& c) {
            ++fetches;
            return c.fetchPosts(feedID, PostOrder::NewestFirst);
        },
        feedID);
    QSignalSpy lists(&query, &LiveQueryBase::resultsChanged);
    QSignalSpy rows(&query, &LiveQueryBase::recordsUpdated);
    QCOMPARE(fetches, 1);
    // A copy of the list as first shown. Records are changed in place, so these pointers stay good
    // through all steps, and shown[i] is row i until the last step moves a post.
    const std::vector<PostPtr> shown = query.results();

    // fetchesAfter and listsAfter are running totals since the query was made, so adding or moving
    // a step shifts the numbers of those behind it. rowsUpdated belongs to its own step.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        int fetchesAfter;
        int listsAfter;
        QList<int> rowsUpdated; // empty: no row announcement
    };

    const PostPtr elsewhere = context.fetchPosts(other).front();
    // Rows 0 to 3 are p0 to p3, dated day 10 down to day 7. Flags and texts do not affect the
    // order and need no fetch; rows changed as 3, then 0 are announced together as {0, 3}. Marking
    // the feed reports row 2 too, though it was read already. A new date does need a fetch: day(8,
    // 5) is still 5 ms later than p2, so row 1 stays and is only updated, while day(20) lifts row
    // 3 to the top and is announced as a new list.
    const std::vector<Step> steps{
        {"a read flag", [&] { context.setRead(shown[2], true); }, 1, 0, {2}},
        {"two texts",
         [&] {
             context.update(shown[3], [](Post& p) { p.title = QStringLiteral("edited"); });
             context.update(shown[0], [](Post& p) { p.link = QStringLiteral("https://x/"); });
         },
         1,
         0,
         {0, 3}},
        {"another feed's post", [&] { context.setRead(elsewhere, true); }, 1, 0, {}},
        {"another feed's new post",
         [&] { context.insert(makePost(other, QStringLiteral("new"), {}, {}, {}, 1)); },
         1,
         0,
         {}},
        {"the whole feed marked", [&] { context.setAllRead(feedID, true); }, 1, 0, {0, 1, 2, 3}},
        {"a date that keeps the order",
         [&] { context.update(shown[1], [](Post& p) { p.publicationDate = day(8, 5); }); },
         2,
         0,
         {1}},
        {"a date that moves the post",
         [&] { context.update(shown[3], [](Post& p) { p.publicationDate = day(20); }); },
         3,
         1,
         {}},
    };
    for (const Step& step : steps) {
        // Taken before the change, so that the step is held to exactly one row announcement, or
        // none, however many rows it touched.
        const qsizetype rowsBefore = rows.count();
        step.change();
        QVERIFY(context.save()); // delivers the announcement at once
        QVERIFY2(fetches == step.fetchesAfter, step.what);
        QVERIFY2(lists.count() == step.listsAfter, step.what);
        if (step.rowsUpdated.isEmpty()) {
            QVERIFY2(rows.count() == rowsBefore, step.what);
        } else {
            QVERIFY2(rows.count() == rowsBefore + 1, step.what);
            QCOMPARE(rows.back().front().value<QList<int>>(), step.rowsUpdated);
        }
    }
    // This is the post retitled in the second step; the title set without a fetch must survive the
    // two fetches since.
    QCOMPARE(titlesOf(query.results()).front(), QStringLiteral("edited")); // moved to the top
}

namespace {

// Posts of two feeds, p<first> on, in an order that tests ties: dates equal to the millisecond,
// undated ones seen at those dates, and with `equalIndexes` equal document positions; some read,
// some starred.
void addMixedPosts(ModelContext& context,
                   const QUuid& feedID,
                   const QUuid& other,
                   int first,
                   int count,
                   bool equalIndexes)
{
    // The remainders make times collide on purpose. p5 is undated and first seen on day 6, and p33
    // is dated day 6, both at noon sharp: by their own indexes p5 comes first, but with
    // equalIndexes p33 does, having index 3 against 5. p1 and p43 then agree in everything that
    // sorts, with day 2 plus 1 ms and index 1. Every fourth post goes to the other feed.
    for (int i = first; i < first + count; ++i) {
        std::optional<QDateTime> date;
        if (i % 5 != 0) {
            date = day(1 + (i % 7), i % 3);
        }
        Post post = *makePost(i % 4 == 0 ? other : feedID,
                              QStringLiteral("p%1").arg(i),
                              {},
                              date,
                              {},
                              equalIndexes ? i % 6 : i);
        post.firstSeen = day(1 + (i % 9));
        post.isRead = i % 3 == 0;
        post.isStarred = i % 7 == 0;
        context.insert(std::make_shared<const Post>(post));
    }
}

} // namespace

void LiveQueryTest::pagesShowEveryPostOnceInOrder_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("pendingChanges");
    QTest::addColumn<bool>("fromLastPlace"); // further pages start after the last post fetched
    // Four lists, two ways of fetching further pages and two states of the store make 16 data
    // rows. "feed" stands for the posts of one feed, "feeds" for those of both together.
    for (const char* list : {"feed", "unread", "starred", "feeds"}) {
        for (const bool fromLastPlace : {false, true}) {
            const char* pages = fromLastPlace ? "from the last place" : "from the start";
            QTest::addRow("%s, saved, %s", list, pages)
                << QString::fromLatin1(list) << false << fromLastPlace;
            QTest::addRow("%s, with changes not saved, %s", list, pages)
                << QString::fromLatin1(list) << true << fromLastPlace;
        }
    }
}

// Scrolled to its end page by page, a list is exactly the whole list fetched at once: every post
// once, in its order, with pending inserts, changes of dates and reads, and deletions.
void LiveQueryTest::pagesShowEveryPostOnceInOrder()
{
    QFETCH(QString, list);
    QFETCH(bool, pendingChanges);
    QFETCH(bool, fromLastPlace);
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    const QUuid feedID = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    // Equal dates and positions fall in storage order, which a feed's list keeps; across feeds
    // and for records changed since the save that order is not one to keep.
    const bool equalIndexes = !pendingChanges && (list == u"feed" || list == u"feeds");
    addMixedPosts(context, feedID, other, 0, 400, equalIndexes);
    QVERIFY(context.save());
    if (pendingChanges) {
        // The different strides spread the changes over the whole list and let some of them meet:
        // stored[55] gets a new date and a flipped read flag, stored[22] a new date and is then
        // removed. The redated posts all share day 20, so their order rests on their indexes,
        // which differ here.
        const std::vector<PostPtr> stored = context.fetchPosts();
        for (std::size_t i = 0; i < stored.size(); i += 11) {
            context.update(stored[i], [](Post& post) { post.publicationDate = day(20); });
        }
        for (std::size_t i = 3; i < stored.size(); i += 13) {
            context.setRead(stored[i], !stored[i]->isRead);
        }
        for (std::size_t i = 5; i < stored.size(); i += 17) {
            context.remove(stored[i]);
        }
        addMixedPosts(context, feedID, other, 400, 30, equalIndexes);
    }

    using Whole = std::function<std::vector<PostPtr>()>;
    using Paged = PostQuery::PageFetch;
    // The context and the query each have a page type of their own; this carries the posts from
    // one to the other without copying the vector.
    const auto page = [](PostPage fetched) {
        return PostQuery::Page{.records = std::move(fetched.posts),
                               .isComplete = fetched.isComplete};
    };
    using Loaded = const std::vector<PostPtr>&;
    Whole whole;
    Paged paged;
    PostQuery::PageContinuation after;
    if (list == u"feed") {
        whole = [&] {
            return context.fetchPosts(feedID, PostOrder::NewestFirst);
        };
        paged = [&](ModelContext& c, std::size_t n) {
            return page(c.fetchPostsPage(feedID, n));
        };
        after = [&](ModelContext& c, Loaded loaded, std::size_t n) {
            return page(c.fetchPostsPageAfter(feedID, loaded, n));
        };
    } else if (list == u"unread") {
        whole = [&] {
            return context.fetchUnreadPosts(PostOrder::NewestFirst);
        };
        paged = [&](ModelContext& c, std::size_t n) {
            return page(c.fetchUnreadPostsPage(n));
        };
        after = [&](ModelContext& c, Loaded loaded, std::size_t n) {
            return page(c.fetchUnreadPostsPageAfter(loaded, n));
        };
    } else if (list == u"starred") {
        whole = [&] {
            return context.fetchStarredPosts(PostOrder::NewestFirst);
        };
        paged = [&](ModelContext& c, std::size_t n) {
            return page(c.fetchStarredPostsPage(n));
        };
        after = [&](ModelContext& c, Loaded loaded, std::size_t n) {
            return page(c.fetchStarredPostsPageAfter(loaded, n));
        };
    } else {
        // This vector ends with the block, but the query calls the functions later, so they
        // capture it by value. The branches above may capture by reference, because what they use
        // lives until the test ends.
        const std::vector<QUuid> both{feedID, other};
        whole = [&context, both] {
            return context.fetchPosts(both, PostOrder::NewestFirst);
        };
        paged = [both, page](ModelContext& c, std::size_t n) {
            return page(c.fetchPostsPage(both, n));
        };
        after = [both, page](ModelContext& c, Loaded loaded, std::size_t n) {
            return page(c.fetchPostsPageAfter(both, loaded, n));
        };
    }
    // The yardstick is fetched in one go before the query exists. More than 40 posts guarantee at
    // least three pages of 16; the shortest of the saved lists, the starred one, has 58 of the
    // 400.
    const std::vector<PostPtr> expected = whole();
    QVERIFY(expected.size() > 40);

    constexpr std::size_t pageSize = 16;
    PostQuery query(context, paged, pageSize);
    // Set after construction, so the first page comes from the plain page function either way. The
    // continuation then receives the posts already loaded and fetches what follows them; both ways
    // have to end in the same list.
    if (fromLastPlace) {
        query.setContinuation(after);
    }
    QSignalSpy lists(&query, &LiveQueryBase::resultsChanged);
    QCOMPARE(query.results().size(), pageSize);
    QVERIFY(!query.isComplete());
    int pages = 1;
    while (!query.isComplete()) {
        query.fetchMore();
        ++pages;
        // Ends the test if the query never reports its end. Even 430 posts fit into 27 pages of
        // 16, so a sound run stays far below the bound.
        QVERIFY(pages < 100);
        // Each page is the list's beginning, the one before it and more.
        const std::size_t fetched = query.results().size();
        QCOMPARE(titlesOf(query.results()),
                 titlesOf(std::vector<PostPtr>(
                     expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(fetched))));
    }
    QCOMPARE(query.results(), expected); // the same objects: one per post
    // The first page was fetched before the spy was attached, which leaves one announcement for
    // each fetchMore.
    QCOMPARE(lists.count(), pages - 1);
    query.fetchMore(); // at the end: nothing more to fetch, nothing announced
    QCOMPARE(lists.count(), pages - 1);
}

// A post not fetched yet changes: the page stays as it is, and the post comes changed when it is
// fetched; a change that moves it into the page brings it there.
void LiveQueryTest::changesBeyondThePageAreSeenWhenFetched()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    const QUuid feedID = QUuid::createUuid();
    // The loop counter serves as the milliseconds of the date, so three pages may hold no more
    // than 1000 posts. All indexes are 0, so the date alone decides, and the post made last comes
    // first.
    for (int i = 0; i < 3 * static_cast<int>(postPageSize); ++i) {
        context.insert(makePost(feedID, QStringLiteral("p%1").arg(i), {}, day(28, i), {}, 0));
    }
    QVERIFY(context.save());
    const std::vector<PostPtr> all = context.fetchPosts(feedID, PostOrder::NewestFirst);
    std::unique_ptr<PostQuery> query(postsOfFeed(context, feedID));
    QSignalSpy lists(query.get(), &LiveQueryBase::resultsChanged);
    QSignalSpy rows(query.get(), &LiveQueryBase::recordsUpdated);
    QCOMPARE(query->results().size(), postPageSize);
    // The eighth post of the second page. Newest first, all[k] is the post numbered all.size() - 1
    // - k: with pages of 100, all[107] of 300 would be p192, and the check below computes the same
    // as 300 - 100 - 8.
    const PostPtr beyond = all[postPageSize + 7];
    QCOMPARE(beyond->title, QStringLiteral("p%1").arg(all.size() - postPageSize - 8));

    context.setRead(beyond, true);
    context.update(beyond, [](Post& post) { post.title = QStringLiteral("retitled"); });
    QVERIFY(context.save());
    QCOMPARE(lists.count(), 0);
    QCOMPARE(rows.count(), 0);
    QCOMPARE(query->results().size(), postPageSize);

    query->fetchMore();
    QCOMPARE(lists.count(), 1);
    const auto& fetched = query->results();
    QCOMPARE(fetched.size(), 2 * postPageSize);
    QCOMPARE(fetched[postPageSize + 7], beyond); // the context's one object, changed
    QVERIFY(fetched[postPageSize + 7]->isRead);
    QCOMPARE(fetched[postPageSize + 7]->title, QStringLiteral("retitled"));

    // Dated newest now: it moves to the top of the page.
    const PostPtr last = all.back();
    context.update(last, [](Post& post) { post.publicationDate = day(29); });
    QVERIFY(context.save());
    QCOMPARE(lists.count(), 2);
    QCOMPARE(query->results().front(), last);
    QCOMPARE(query->results().size(), 2 * postPageSize);
    QCOMPARE(query->results()[1], all[0]);
    query->fetchAll();
    QVERIFY(query->isComplete());
    QCOMPARE(query->results().size(), all.size());
}

// A feed marked unread as a whole and not yet saved can put its posts anywhere in All Unread,
// before the last post fetched too: the next page brings the whole list, in order, not posts
// after that last one.
void LiveQueryTest::aFeedMarkedAsAWholeBringsTheWholeListOnTheNextPage()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    const QUuid feedID = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    addMixedPosts(context, feedID, other, 0, 200, false);
    QVERIFY(context.save());
    // Saved as read first, so that the first page holds posts of feedID only and the later mark
    // contradicts what is stored.
    context.setAllRead(other, true);
    QVERIFY(context.save());

    constexpr std::size_t pageSize = 16;
    PostQuery query(
        context,
        [](ModelContext& c, std::size_t n) {
            PostPage page = c.fetchUnreadPostsPage(n);
            return PostQuery::Page{.records = std::move(page.posts), .isComplete = page.isComplete};
        },
        pageSize);
    // Besides the posts, fromStart is handed on: it lets the query tell a page that begins the
    // list anew from one that continues it.
    query.setContinuation([](ModelContext& c, const std::vector<PostPtr>& loaded, std::size_t n) {
        PostPage page = c.fetchUnreadPostsPageAfter(loaded, n);
        return PostQuery::Page{.records = std::move(page.posts),
                               .isComplete = page.isComplete,
                               .fromStart = page.fromStart};
    });
    QCOMPARE(query.results().size(), pageSize);
    // Neither a save nor a wait follows before fetchMore, so the query still holds its old first
    // page when it asks for the next one.
    context.setAllRead(other, false); // not saved: the rows of `other` still say read
    query.fetchMore();
    // The first page showed 16 of 100 unread posts. The mark adds all 50 posts of the other feed,
    // including those that were read from the beginning, so the list must grow to 150 in one step
    // rather than to 32.
    QCOMPARE(query.results(), context.fetchUnreadPosts(PostOrder::NewestFirst));
    QVERIFY(query.isComplete());
}
