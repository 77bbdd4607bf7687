/*
 * Runs refreshes through the manager against loopback servers and reads the outcome back from the
 * fixture's context. The usual path is to route a document, store a feed with its URL, refresh it,
 * then change the route and refresh again, comparing the posts before and after. A finished
 * refresh shows in the context at once, but saving follows a little later, so checks on unsaved
 * changes poll. Failures are printed to stdout, which is why tests start a capture after their
 * setup, just before the step they examine. The later tests cover refreshing all feeds together
 * and the timer that sets this off.
 */
#include "RefreshTest.h"

#include "ManagerFixture.h"
#include "support/ResponsivenessProbe.h"
#include "support/StdoutCapture.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::model::FeedPtr;
using tramlo::test::LoopbackHttpServer;
using tramlo::test::ManagerFixture;
using tramlo::test::rss;
using tramlo::test::StdoutCapture;
using Response = LoopbackHttpServer::Response;

namespace {

// Compares posts by identity, leaving out order and content, so equal sets mean the very same
// posts and not new ones with the same titles.
QSet<QUuid> idsOf(const std::vector<tramlo::model::PostPtr>& posts)
{
    QSet<QUuid> ids;
    for (const auto& post : posts) {
        ids.insert(post->id);
    }
    return ids;
}

// A feed at `path` on the fixture's server, refreshed once from `body`.
FeedPtr feedWithPosts(ManagerFixture& f, const QByteArray& path, const QByteArray& body)
{
    // Setting a path again replaces its answer, which the tests rely on to change a document
    // between refreshes. Each call stores a new feed, even for a URL that is already stored.
    f.server.route(path, {.body = body});
    FeedPtr feed = f.storeFeed(f.server.url(path));
    // Blocks until the refresh is over while the event loop keeps running, so the posts can be
    // read on return.
    QCoro::waitFor(f.manager->refreshFeed(feed));
    return feed;
}

} // namespace

void RefreshTest::refreshPutsTheDocumentFirstAndKeepsUnreadPostsThatLeft()
{
    ManagerFixture f;
    const FeedPtr feed = feedWithPosts(f, "/feed.xml", rss("Channel", {"Old 1", "Old 2", "Old 3"}));
    // A second feed that isn't refreshed again, to show that a refresh changes only its own feed's
    // posts.
    const FeedPtr other = feedWithPosts(f, "/other.xml", rss("Other", {"Keep"}));
    const QSet<QUuid> oldIDs = idsOf(f.postsOf(feed));
    QCOMPARE(oldIDs.size(), 3);

    // Shares no entry with the first document and also changes the channel's title.
    f.server.route("/feed.xml", {.body = rss("Renamed", {"New 1", "New 2"})});
    StdoutCapture capture;
    QCoro::waitFor(f.manager->refreshFeed(feed));

    // The document's entries first, in its order; the unread posts that left it stay behind.
    QCOMPARE(f.postTitles(feed),
             QStringList({u"New 1"_s, u"New 2"_s, u"Old 1"_s, u"Old 2"_s, u"Old 3"_s}));
    const auto posts = f.postsOf(feed);
    QCOMPARE(posts[0]->orderIndex, 0);
    QCOMPARE(posts[1]->orderIndex, 1);
    // The new entries get posts of their own; the ids of the three old posts are neither reused
    // nor replaced.
    QVERIFY(!idsOf({posts[0], posts[1]}).intersects(oldIDs));
    QCOMPARE(idsOf({posts[2], posts[3], posts[4]}), oldIDs);
    QCOMPARE(feed->title, u"Stored"_s); // a refresh never renames the feed
    QCOMPARE(f.postTitles(other), QStringList({u"Keep"_s}));
    QTRY_VERIFY(!f.context().hasChanges()); // saved by the batch a moment later
    QCOMPARE(capture.text(), QString());
}

// One row for each way an entry is recognised: guid, Atom id, link, or title together with date.
// The second document changes other parts of the entry, so only that key can match; in the guid
// row, for instance, both title and link differ. The fresh entry on top moves the known one from
// index 0 to 1, which rules out matching by position.
void RefreshTest::refreshKeepsEachPostWhoseEntryStays_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second"); // the entry "One" edited, another entry on top

    const auto rssOf = [](const QByteArray& items) {
        return "<rss version=\"2.0\"><channel><title>C</title>" + items + "</channel></rss>";
    };
    const auto atomOf = [](const QByteArray& entries) {
        return "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>C</title>" + entries + "</feed>";
    };
    const QByteArray fresh = "<item><title>Fresh</title><link>https://a.example/f</link></item>";
    QTest::newRow("guid")
        << rssOf("<item><guid>urn:one</guid><title>One</title><link>https://a.example/1</link>"
                 "</item>")
        << rssOf(fresh + "<item><guid>urn:one</guid><title>One, edited</title>"
                         "<link>https://a.example/moved</link></item>");
    QTest::newRow("Atom id")
        << atomOf("<entry><id>tag:a.example,2026:1</id><title>One</title></entry>")
        << atomOf("<entry><id>tag:a.example,2026:0</id><title>Fresh</title></entry>"
                  "<entry><id>tag:a.example,2026:1</id><title>One, edited</title></entry>");
    QTest::newRow("link")
        << rssOf("<item><title>One</title><link>https://a.example/1</link></item>")
        << rssOf(fresh + "<item><title>One, edited</title><link>https://a.example/1</link></item>");
    QTest::newRow("title and date")
        << rssOf("<item><title>One</title><pubDate>Tue, 22 Dec 2026 07:00:00 GMT</pubDate>"
                 "<description>first</description></item>")
        << rssOf(fresh + "<item><title>One</title><pubDate>Tue, 22 Dec 2026 07:00:00 GMT</pubDate>"
                         "<description>edited</description></item>");
}

void RefreshTest::refreshKeepsEachPostWhoseEntryStays()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    ManagerFixture f;
    const FeedPtr feed = feedWithPosts(f, "/feed.xml", first);
    QCOMPARE(f.postsOf(feed).size(), size_t(1));
    const tramlo::model::PostPtr one = f.postsOf(feed).front();
    // A copy, because the refresh writes into the object that `one` points to and the old values
    // would be gone.
    const tramlo::model::Post before = *one;
    f.context().setRead(one, true);
    // Saved before the refresh, so any unsaved changes seen later come from the refresh itself.
    QVERIFY(f.context().save());

    f.server.route("/feed.xml", {.body = second});
    QCoro::waitFor(f.manager->refreshFeed(feed));

    const auto posts = f.postsOf(feed);
    QCOMPARE(posts.size(), size_t(2));
    // Looks for the same pointer: the post has to be updated in place, not swapped for an equal
    // one, so that whoever holds it sees the new content.
    const auto kept = std::find(posts.begin(), posts.end(), one);
    QVERIFY(kept != posts.end());
    QCOMPARE((*kept)->orderIndex, 1); // in the document's order
    QVERIFY((*kept)->isRead);
    // The entry was seen before, so an edit must not make it look newly arrived.
    QCOMPARE((*kept)->firstSeen, before.firstSeen);
    QVERIFY(!(before == **kept)); // its edited fields were written
    const auto added = posts[0] == one ? posts[1] : posts[0];
    QVERIFY(!added->isRead);
    QCOMPARE(added->orderIndex, 0);
    QTRY_VERIFY(!f.context().hasChanges()); // saved with the next batch
}

// Each row pairs an answer with the text expected both on stdout and as the feed's stored error.
void RefreshTest::failedDownloadKeepsThePosts_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("description");

    QTest::newRow("500") << Response{.status = 500} << false
                         << u"The server answered 500 Internal Server Error"_s;
    // The status decides before the body is read: this valid feed without entries must not count
    // as an update.
    QTest::newRow("404 with a feed body") << Response{.status = 404, .body = rss("Gone", {})}
                                          << false << u"The server answered 404 Not Found"_s;
    QTest::newRow("never answers")
        << Response{.neverAnswer = true} << false << u"No answer from the server for 0.3 s"_s;
    // The response is never sent, since the server is gone before the second refresh.
    QTest::newRow("connection refused")
        << Response{} << true << u"The server refused the connection"_s;
}

void RefreshTest::failedDownloadKeepsThePosts()
{
    QFETCH(Response, response);
    QFETCH(bool, refused);
    QFETCH(QString, description);

    // Only the server that never answers needs the short timeout.
    ManagerFixture f(tramlo::sync::RSSManager::defaultRefreshInterval,
                     response.neverAnswer ? tramlo::test::shortSilenceTimeout : 30s);
    // A server of its own in an optional, so the refused row can destroy it halfway through while
    // the fixture's server stays up.
    std::optional<LoopbackHttpServer> host(std::in_place);
    host->route("/feed.xml", {.body = rss("Channel", {"A", "B"})});
    const FeedPtr feed = f.storeFeed(host->url("/feed.xml"));
    QCoro::waitFor(f.manager->refreshFeed(feed));
    const QSet<QUuid> before = idsOf(f.postsOf(feed));
    // Makes sure there are posts to lose; comparing two empty sets later would prove nothing.
    QCOMPARE(before.size(), 2);

    host->route("/feed.xml", response);
    if (refused) {
        // Closes the port but leaves the feed's URL as it was, so the next connection is refused.
        host.reset();
    }
    StdoutCapture capture;
    QCoro::waitFor(f.manager->refreshFeed(feed));

    const QString flushed = capture.flushedText(); // the line is out before the refresh ends
    const QString line =
        u"Error refreshing feed: Stored ("_s + feed->url + u"): "_s + description + u'\n';
    // Compared as a whole, so a second line or any other output would fail the test too.
    QCOMPARE(capture.text(), line);
    QCOMPARE(flushed, line);
    QCOMPARE(idsOf(f.postsOf(feed)), before);
    // The error reaches the feed a little after the refresh ends, so the feed is looked up again
    // by its id until the text is there. It is the same text that was printed after the colon.
    QTRY_COMPARE_WITH_TIMEOUT(
        f.context().feed(feed->id)->lastRefreshError, std::optional(description), 5000);
}

// These answers arrive as successful downloads, so only reading the document can tell that
// something is wrong. An empty body counts as no feed, not as a feed without entries.
void RefreshTest::bodyThatIsNoFeedKeepsThePosts_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("login portal") << QByteArray("<html><body><form>Sign in</form></body></html>");
    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("plain text") << QByteArray("Service temporarily unavailable");
    QTest::newRow("other XML") << QByteArray("<?xml version=\"1.0\"?><error>busy</error>");
}

void RefreshTest::bodyThatIsNoFeedKeepsThePosts()
{
    QFETCH(QByteArray, body);
    ManagerFixture f;
    const FeedPtr feed = feedWithPosts(f, "/feed.xml", rss("Channel", {"A", "B"}));
    const QSet<QUuid> before = idsOf(f.postsOf(feed));

    f.server.route("/feed.xml", {.body = body});
    StdoutCapture capture;
    QCoro::waitFor(f.manager->refreshFeed(feed));

    QCOMPARE(capture.text(),
             u"Error refreshing feed: Stored ("_s + feed->url +
                 u"): The document is not a feed\n"_s);
    // Unlike a real feed without entries, a body that is no feed says nothing about which posts
    // are gone, so both stay.
    QCOMPARE(idsOf(f.postsOf(feed)), before);
}

void RefreshTest::feedWithoutEntriesEmptiesTheFeed()
{
    ManagerFixture f;
    const FeedPtr feed = feedWithPosts(f, "/feed.xml", rss("Channel", {"A", "B"}));
    // Without this rule A and B would stay, because unread posts that leave the document are
    // otherwise kept.
    f.context().setHistoryRule({.maximumKept = 0}); // nothing kept beyond the document
    f.server.route("/feed.xml", {.body = rss("Channel", {})});
    StdoutCapture capture;
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QVERIFY(f.postsOf(feed).empty());
    // A feed without entries is a valid answer and must not be reported as an error.
    QCOMPARE(capture.text(), QString());
}

void RefreshTest::overlappingRefreshesNeverMixTheirPosts()
{
    ManagerFixture f;
    const FeedPtr feed = f.storeFeed(f.server.url("/feed.xml"));
    f.context().setHistoryRule({.maximumKept = 0}); // each refresh's entries alone
    // Tells the two downloads apart by their order of arrival. The handler refers to this
    // variable, so it has to outlive the requests.
    int requests = 0;
    f.server.route("/feed.xml", [&](const LoopbackHttpServer::Request&) {
        // The first download waits until released; the second one overtakes it.
        return ++requests == 1 ? Response{.body = rss("C", {"A1", "A2", "A3"}), .held = true}
                               : Response{.body = rss("C", {"B1", "B2"})};
    });

    auto first = f.manager->refreshFeed(feed);
    // The first request must be at the server before the second refresh starts, or the two could
    // arrive the other way round and the wrong one would be held.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.heldCount(), 1, 10000);
    // Runs from start to end while the first download is still out, so a waiting refresh doesn't
    // block another one of the same feed.
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QCOMPARE(f.postTitles(feed), QStringList({u"B1"_s, u"B2"_s}));

    f.server.release();
    QCoro::waitFor(std::move(first));
    // The one that finished last decides, whole.
    QCOMPARE(f.postTitles(feed), QStringList({u"A1"_s, u"A2"_s, u"A3"_s}));
    // Counts the posts of the whole context: 3 and not 5, so B1 and B2 are gone for good and not
    // just missing from the feed's list.
    QCOMPARE(f.context().fetchPosts().size(), size_t(3));
}

void RefreshTest::feedDeletedWhileItsRefreshWaitsStoresNothing()
{
    ManagerFixture f;
    const FeedPtr feed = feedWithPosts(f, "/feed.xml", rss("Channel", {"A", "B"}));
    f.server.route("/feed.xml", {.body = rss("Channel", {"C", "D"}), .held = true});

    auto refresh = f.manager->refreshFeed(feed);
    // Deleting only once the request is at the server ensures that the answer comes in after the
    // feed is gone.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.heldCount(), 1, 10000);
    f.manager->deleteFeed(feed);
    StdoutCapture capture;
    f.server.release();
    // The refresh still has to end normally, though it has no feed left to write to.
    QCoro::waitFor(std::move(refresh));

    QVERIFY(f.context().fetchFeeds().empty());
    // Neither the deleted A and B nor the late C and D are there; a post stored now would belong
    // to no feed.
    QVERIFY(f.context().fetchPosts().empty());
    QTRY_VERIFY(!f.context().hasChanges());
    QCOMPARE(capture.text(), QString());
}

void RefreshTest::eventLoopTurnsWhileASlowRefreshWaits()
{
    ManagerFixture f;
    // The delay gives the probe time to collect its ticks. If the refresh blocked the thread while
    // waiting, the event loop would stand still and the ticks would be missing.
    f.server.route("/feed.xml", {.body = rss("Channel", {"A"}), .delay = 300ms});
    const FeedPtr feed = f.storeFeed(f.server.url("/feed.xml"));
    tramlo::test::ResponsivenessProbe probe;
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QCOMPARE(f.postsOf(feed).size(), size_t(1));
    QVERIFY2(probe.ticks() >= 3, qPrintable(QString::number(probe.ticks())));
}

void RefreshTest::deleteRemovesExactlyTheFeedsPosts()
{
    ManagerFixture f;
    const FeedPtr first = feedWithPosts(f, "/feed.xml", rss("Same", {"A", "B", "C"}));
    // Same URL, same titles, but a feed of its own with its own posts. Deleting by URL or by title
    // would take these along, so the deletion has to go by the feed itself.
    const FeedPtr twin = feedWithPosts(f, "/feed.xml", rss("Same", {"A", "B", "C"}));
    const FeedPtr other = feedWithPosts(f, "/other.xml", rss("Other", {"X", "Y"}));
    QCOMPARE(first->url, twin->url);

    f.manager->deleteFeed(first);

    // Checked without polling: the posts are gone from the context as soon as deleteFeed returns,
    // and only the saving comes later.
    QVERIFY(f.postsOf(first).empty());
    QCOMPARE(f.postsOf(twin).size(), size_t(3));
    QCOMPARE(f.postsOf(other).size(), size_t(2));
    const auto feeds = f.context().fetchFeeds();
    QCOMPARE(feeds.size(), size_t(2));
    QVERIFY(std::find(feeds.begin(), feeds.end(), first) == feeds.end());
    QTRY_VERIFY(!f.context().hasChanges()); // handed to the writer, saved a moment later
}

void RefreshAllTest::refreshesSideBySideAndGoesOnAfterAFailure()
{
    ManagerFixture f;
    QList<int> waitingAtArrival; // held answers still out when each request arrived
    // Builds a route that notes how many answers are held and then holds its own. The response is
    // captured by copy because the parameter is gone once heldRoute returns, while the list and
    // the fixture are captured by reference and outlive the routes.
    auto heldRoute = [&](Response response) {
        response.held = true;
        return [&, response](const LoopbackHttpServer::Request&) {
            waitingAtArrival.append(f.server.heldCount());
            return response;
        };
    };
    f.server.route("/a.xml", heldRoute({.body = rss("A", {"A1", "A2"})}));
    f.server.route("/b.xml", heldRoute({.status = 503}));
    f.server.route("/c.xml", heldRoute({.body = rss("C", {"C1"})}));
    const FeedPtr a = f.storeFeed(f.server.url("/a.xml"), u"A"_s);
    const FeedPtr b = f.storeFeed(f.server.url("/b.xml"), u"B"_s);
    const FeedPtr c = f.storeFeed(f.server.url("/c.xml"), u"C"_s);

    StdoutCapture capture;
    auto run = f.manager->refreshAllFeeds();
    // Two at once on this one server; the third starts when one of them ends.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.heldCount(), 2, 10000);
    // Two requests and no more: the third feed isn't even asked for while both places on this
    // server are taken.
    QCOMPARE(f.server.totalHits(), 2);
    // Lets both answers go, the 503 among them. The third request can then start, so a failed feed
    // gives its place back like any other.
    f.server.release();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.heldCount(), 1, 10000);
    f.server.release();
    QCoro::waitFor(std::move(run));

    // The arriving request isn't counted yet: the first finds 0 held, the second finds 1, and the
    // third finds 0 because both earlier answers have been released.
    QCOMPARE(waitingAtArrival, QList<int>({0, 1, 0}));
    QCOMPARE(capture.text(),
             u"Error refreshing feed: B ("_s + b->url +
                 u"): The server answered 503 Service Unavailable\n"_s);
    // The failure of B costs neither the feed before it nor the one after it any posts.
    QCOMPARE(f.postTitles(a), QStringList({u"A1"_s, u"A2"_s}));
    QCOMPARE(f.postTitles(c), QStringList({u"C1"_s}));
}

void RefreshAllTest::timerIsHourlyAndFirstFiresOneIntervalLater()
{
    ManagerFixture f;
    // No timer exists until startUpdateTimer() is called, so the pointer may be null and callers
    // have to allow for that.
    QCOMPARE(f.manager->updateTimer(), nullptr);
    f.manager->startUpdateTimer();
    const QTimer* timer = f.manager->updateTimer();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 3600 * 1000);
    // Of 3,600,000 ms at least 3,500,000 must be left, which allows the test 100 seconds between
    // starting the timer and this check.
    QVERIFY(timer->remainingTime() > 3500 * 1000); // not at once
}

void RefreshAllTest::timerFiringRefreshesAllFeeds()
{
    ManagerFixture f(50ms);
    f.server.route("/a.xml", {.body = rss("A", {"A1", "A2"})});
    f.server.route("/b.xml", {.body = rss("B", {"B1"})});
    const FeedPtr a = f.storeFeed(f.server.url("/a.xml"));
    const FeedPtr b = f.storeFeed(f.server.url("/b.xml"));

    // Nothing here asks for a refresh directly, so posts can only appear because the timer fired.
    f.manager->startUpdateTimer();
    QTRY_COMPARE_WITH_TIMEOUT(f.postTitles(a), QStringList({u"A1"_s, u"A2"_s}), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(f.postTitles(b), QStringList({u"B1"_s}), 10000);
}

void RefreshAllTest::startingTheTimerAgainRestartsTheOneTimer()
{
    ManagerFixture f;
    f.manager->startUpdateTimer();
    const QTimer* first = f.manager->updateTimer();
    f.manager->startUpdateTimer();
    QCOMPARE(f.manager->updateTimer(), first);
    // The timer is a child of the manager. Counting the children shows that no second timer is
    // left running beside the one returned, which would refresh everything twice.
    QCOMPARE(f.manager->findChildren<QTimer*>().size(), 1);
    QVERIFY(first->isActive());
}

void RefreshAllTest::timerDiesWithTheManager()
{
    ManagerFixture f(50ms);
    f.manager->startUpdateTimer();
    // A QPointer turns null when its object is destroyed, so it can be checked safely after the
    // manager is gone.
    const QPointer<const QTimer> timer = f.manager->updateTimer();
    // Destroying the manager has to take the timer with it; at 50 ms it would otherwise soon fire
    // for a manager that no longer exists.
    f.manager.reset();
    QVERIFY(timer.isNull());
}

// The short description stays on the post, while the full text, author and enclosures are kept in
// a content record looked up by the post's id. The item has both a description and an encoded
// body, so mixing up the two would show.
void RefreshTest::refreshKeepsEachPostsWholeContent()
{
    ManagerFixture f;
    const QByteArray document =
        "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>C</title><item>"
        "<title>One</title><link>https://a.example/1</link><description>Short</description>"
        "<content:encoded><![CDATA[<p>The <b>whole</b> post</p>]]></content:encoded>"
        "<dc:creator>Ann</dc:creator>"
        "<enclosure url=\"https://a.example/1.mp3\" type=\"audio/mpeg\" length=\"1234\"/>"
        "</item></channel></rss>";
    const FeedPtr feed = feedWithPosts(f, "/feed.xml", document);
    const auto posts = f.postsOf(feed);
    QCOMPARE(posts.size(), 1u);
    QCOMPARE(posts[0]->postDescription, u"Short"_s); // the card's text stays the description
    const auto content = f.context().content(posts[0]->id);
    QVERIFY(content);
    QCOMPARE(content->contentHTML, u"<p>The <b>whole</b> post</p>"_s);
    QCOMPARE(content->author, u"Ann"_s);
    // The base is the feed's address, not the entry's link, although this entry has one.
    QCOMPARE(content->contentBase, f.server.url("/feed.xml").toString());
    QCOMPARE(content->enclosures.size(), 1u);
    QCOMPARE(content->enclosures[0].url, u"https://a.example/1.mp3"_s);
    // The length attribute is text in the document and arrives as a number.
    QCOMPARE(content->enclosures[0].length, 1234);
}
