/*
 * Refreshes many feeds as one pass and checks the order, the bounds and the progress of the pass.
 * Feeds are stored directly, each with its own route, then refreshAllFeeds or refreshFeeds queues
 * them. What ran when is judged from the servers' side, by arrival order, hit counts and the peak
 * of requests being answered, and from the manager's signals. Most passes are looked at twice,
 * while still under way and after being awaited. The last test refreshes one very large feed and
 * watches whether the event loop keeps turning.
 */
#include "RefreshPassTest.h"

#include "ManagerFixture.h"
#include "support/ResponsivenessProbe.h"
#include "support/StdoutCapture.h"

#include "parsing/ParsedFeed.h"
#include "sync/RefreshQueue.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::model::FeedPtr;
using tramlo::sync::QueueLimits;
using tramlo::sync::RefreshTrigger;
using tramlo::sync::RSSManager;
using tramlo::test::LoopbackHttpServer;
using tramlo::test::ManagerFixture;
using tramlo::test::rss;
using Response = LoopbackHttpServer::Response;

namespace {

// Replaces the manager along with the queue, so it has to come before any spy is connected and
// before any setting made on the manager.
void useLimits(ManagerFixture& f, QueueLimits limits)
{
    f.useQueue(limits);
}

} // namespace

void RefreshPassTest::passStartsInTitleOrderAndReportsProgress()
{
    ManagerFixture f;
    // With one download at a time, the order in which requests arrive is the order in which the
    // queue starts them.
    useLimits(f, {.running = 1, .perServer = 1});
    QList<QByteArray> arrivals;
    for (const QByteArray name : {"charlie", "alpha", "bravo"}) {
        // `name` is copied, because the loop variable is gone when the request comes; `arrivals`
        // is shared by all handlers and outlives the pass.
        f.server.route("/" + name, [&arrivals, name](const LoopbackHttpServer::Request&) {
            arrivals.append(name);
            return Response{.body = rss(name, {name + "-1"})};
        });
    }
    f.storeFeed(f.server.url("/charlie"), u"Charlie"_s);
    // Lower case on purpose: a plain comparison would sort it behind Bravo and Charlie, but it
    // must come first.
    f.storeFeed(f.server.url("/alpha"), u"alpha"_s);
    f.storeFeed(f.server.url("/bravo"), u"Bravo"_s);

    QSignalSpy progress(f.manager.get(), &RSSManager::refreshProgressChanged);
    QSignalSpy started(f.manager.get(), &RSSManager::feedRefreshStarted);
    QSignalSpy finished(f.manager.get(), &RSSManager::feedRefreshFinished);
    QSignalSpy passFinished(f.manager.get(), &RSSManager::refreshPassFinished);
    QVERIFY(!f.manager->lastPassFinished());
    auto pass = f.manager->refreshAllFeeds();
    QVERIFY(f.manager->isRefreshPassRunning());
    QCOMPARE(started.count(), 3); // all queued at once: each shows its spinner
    QVERIFY(f.manager->isRefreshing(started.first().first().toUuid()));
    QCoro::waitFor(std::move(pass));

    QCOMPARE(arrivals, QList<QByteArray>({"alpha", "bravo", "charlie"}));
    QList<QPair<int, int>> steps;
    for (const auto& signal : progress) {
        steps.append({signal.at(0).toInt(), signal.at(1).toInt()});
    }
    // One step when the pass begins and one for each feed done, so three feeds give four.
    QCOMPARE(steps, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    QCOMPARE(finished.count(), 3);
    QCOMPARE(passFinished.count(), 1);
    QVERIFY(!f.manager->isRefreshPassRunning());
    QVERIFY(f.manager->lastPassFinished());
    QVERIFY(!f.manager->isRefreshing(started.first().first().toUuid()));
}

// A pass longer than a slice starts the rest in later event-loop turns, still in title order;
// a second pass asked for meanwhile asks none of them again, started or not.
void RefreshPassTest::longPassStartsInSlicesAndAsksEachFeedOnce()
{
    ManagerFixture f;
    useLimits(f, {.running = 1, .perServer = 1});
    // Five feeds in slices of two start as two, two and one.
    f.manager->setPassStartSlice(2);
    QList<QByteArray> arrivals;
    for (const QByteArray name : {"echo", "delta", "charlie", "bravo", "alpha"}) {
        f.server.route("/" + name, [&arrivals, name](const LoopbackHttpServer::Request&) {
            arrivals.append(name);
            return Response{.body = rss(name, {name + "-1"})};
        });
        // Stored in reverse title order, so starting the feeds in the order they were stored would
        // fail the check on arrivals.
        f.storeFeed(f.server.url("/" + name), QString::fromLatin1(name));
    }
    QSignalSpy started(f.manager.get(), &RSSManager::feedRefreshStarted);
    QSignalSpy passFinished(f.manager.get(), &RSSManager::refreshPassFinished);
    auto pass = f.manager->refreshAllFeeds();
    QCOMPARE(started.count(), 2); // the first slice; the rest after the window's next turn
    auto again = f.manager->refreshAllFeeds(RefreshTrigger::Manual);
    // The second call came while three feeds had not yet started, and it started none of them.
    QCOMPARE(started.count(), 2);
    QCoro::waitFor(std::move(pass));
    QCoro::waitFor(std::move(again));

    QCOMPARE(started.count(), 5);
    QCOMPARE(arrivals, QList<QByteArray>({"alpha", "bravo", "charlie", "delta", "echo"}));
    // Both calls end with the same single pass.
    QCOMPARE(passFinished.count(), 1);
    QCOMPARE(f.context().fetchPosts().size(), size_t(5));
}

void RefreshPassTest::passStaysWithinTheBoundsCountedOnTheServers()
{
    ManagerFixture f;
    std::vector<std::unique_ptr<LoopbackHttpServer>> hosts;
    int peak = 0;
    for (int s = 0; s < 4; ++s) {
        // All servers exist before the first route is set, as each handler adds up the requests
        // being answered on every one of them.
        hosts.push_back(std::make_unique<LoopbackHttpServer>());
    }
    int feedNumber = 0;
    for (auto& host : hosts) {
        for (int i = 0; i < 5; ++i) {
            const QByteArray path = "/feed" + QByteArray::number(i);
            host->route(path, [&, path](const LoopbackHttpServer::Request&) {
                int answering = 0;
                for (auto& each : hosts) {
                    answering += each->answering();
                }
                peak = std::max(peak, answering);
                // Held long enough that all six requests are in flight even on a starved machine.
                return Response{.body = rss("F", {path}), .delay = 400ms};
            });
            // Two digits make title order equal to number order, so a server's five feeds stand
            // next to each other: Feed 00 to Feed 04 on the first, Feed 05 to Feed 09 on the
            // second. To have six under way, the queue must pass over 02 to 04 while their server
            // is busy with 00 and 01.
            f.storeFeed(host->url(path), u"Feed %1"_s.arg(feedNumber++, 2, 10, QChar(u'0')));
        }
    }
    QCoro::waitFor(f.manager->refreshAllFeeds());
    for (auto& host : hosts) {
        QCOMPARE(host->totalHits(), 5);
        QCOMPARE(host->peakAnswering(), 2);
    }
    // Four servers at two each would allow eight, so a peak of six shows the bound on the whole
    // queue. Exact values also catch a queue that runs fewer than it may.
    QCOMPARE(peak, 6);
    QCOMPARE(f.context().fetchPosts().size(), size_t(20));
}

void RefreshPassTest::hangingServerHoldsUpOnlyItsOwnFeed()
{
    ManagerFixture f;
    LoopbackHttpServer hanging;
    hanging.route("/feed.xml", {.neverAnswer = true});
    // The title sorts first, so the stuck feed takes its place in the queue before the others. It
    // has a server to itself, which leaves both places on f.server free.
    const FeedPtr stuck = f.storeFeed(hanging.url("/feed.xml"), u"Aardvark first"_s);
    std::vector<FeedPtr> others;
    for (int i = 0; i < 10; ++i) {
        const QByteArray path = "/feed" + QByteArray::number(i);
        f.server.route(path, {.body = rss("F", {"Item"})});
        others.push_back(f.storeFeed(f.server.url(path), u"Feed %1"_s.arg(i)));
    }
    // Never awaited, as it can't end before the silence timeout of 30 s. The fixture ends the
    // hanging download when it goes.
    auto pass = f.manager->refreshAllFeeds();
    QTRY_COMPARE_WITH_TIMEOUT(f.context().fetchPosts().size(), size_t(10), 10000);
    QVERIFY(f.manager->isRefreshing(stuck->id));
    QVERIFY(f.manager->isRefreshPassRunning());
    QVERIFY(!pass.isReady());
    for (const FeedPtr& feed : others) {
        QVERIFY(!f.manager->isRefreshing(feed->id));
    }
}

void RefreshPassTest::iconDownloadsShareTheQueue()
{
    ManagerFixture f;
    f.server.route("/a.xml", {.body = rss("A", {"A1"}), .held = true});
    f.server.route("/b.xml", {.body = rss("B", {"B1"}), .held = true});
    f.server.route("/favicon.ico", {.body = "icon"});
    f.storeFeed(f.server.url("/a.xml"), u"A"_s);
    f.storeFeed(f.server.url("/b.xml"), u"B"_s);
    auto pass = f.manager->refreshAllFeeds();
    // Both places on this server are now taken, so the icon asked for next has to wait.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.heldCount(), 2, 10000);
    auto icon = f.manager->fetchThroughQueue(f.server.url("/favicon.ico"), 1024);
    // Long enough for a request sent too early to show up in the count.
    QTest::qWait(100);
    QCOMPARE(f.server.hits("/favicon.ico"), 0); // the server already has two
    // Frees one place while /b.xml is still held, and the icon takes it.
    f.server.release("/a.xml");
    const auto result = QCoro::waitFor(std::move(icon));
    QVERIFY2(!result.error, qPrintable(result.errorText));
    QCOMPARE(result.body, QByteArray("icon"));
    // Lets go of the request still held, so that the pass can end.
    f.server.release();
    QCoro::waitFor(std::move(pass));
}

void RefreshPassTest::importedFeedsAreRefreshedAsAPass()
{
    ManagerFixture f;
    std::vector<FeedPtr> imported;
    for (int i = 0; i < 3; ++i) {
        const QByteArray path = "/feed" + QByteArray::number(i);
        f.server.route(path, {.body = rss("F", {"Item"})});
        imported.push_back(f.storeFeed(f.server.url(path), u"Imported %1"_s.arg(i)));
    }
    // Stored but not handed over: refreshFeeds must leave it alone, which the hit count at the end
    // proves.
    f.storeFeed(f.server.url("/not-imported"), u"Other"_s);
    QSignalSpy passFinished(f.manager.get(), &RSSManager::refreshPassFinished);
    QSignalSpy progress(f.manager.get(), &RSSManager::refreshProgressChanged);
    f.manager->refreshFeeds(imported);
    QVERIFY(f.manager->isRefreshPassRunning());
    QVERIFY(passFinished.wait(10000));
    QCOMPARE(progress.last().at(0).toInt(), 3);
    QCOMPARE(progress.last().at(1).toInt(), 3);
    QCOMPARE(f.context().fetchPosts().size(), size_t(3));
    QCOMPARE(f.server.hits("/not-imported"), 0);
}

void RefreshPassTest::largeDocumentIsReadOffTheGUIThread()
{
    // About 30 MB: entries with long descriptions, so reading it is the heavy part.
    QByteArray document = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Big</title>";
    // 45 bytes × 2000 is 90,000 bytes a description, so some 330 entries fill the 30 MB. The &amp;
    // gives the parser an entity to resolve in each sentence.
    const QByteArray words =
        QByteArray("Lorem ipsum dolor sit amet &amp; more words. ").repeated(2000);
    for (int i = 0; document.size() < 30 * 1000 * 1000; ++i) {
        document += "<item><guid>" + QByteArray::number(i) + "</guid><title>Entry " +
                    QByteArray::number(i) + "</title><description>" + words +
                    "</description></item>";
    }
    document += "</channel></rss>";

    // How long reading it takes when it blocks the loop, measured here in the same run.
    QElapsedTimer blocking;
    blocking.start();
    const auto parsed = tramlo::parsing::readFeedDocument(document, QUrl());
    const qint64 readingTime = blocking.elapsed();
    QVERIFY(parsed.isFeed);

    ManagerFixture f;
    f.server.route("/big.xml", {.body = document});
    const FeedPtr feed = f.storeFeed(f.server.url("/big.xml"));
    tramlo::test::ResponsivenessProbe probe(5ms);
    auto refresh = f.manager->refreshFeed(feed);
    // Still suspended: no nested event loop ran the refresh to its end inside the call.
    QVERIFY(!refresh.isReady());
    QCoro::waitFor(std::move(refresh));
    QCOMPARE(f.postsOf(feed).size(), parsed.entries.size());
    // If reading took 400 ms, the loop may never have stood still for 200 ms; reading on this
    // thread would have stopped it for about the full 400. The limit is a share of the measured
    // time, so it fits slow and fast machines alike.
    QVERIFY2(
        probe.longestGap() < readingTime / 2,
        qPrintable(u"longest gap %1 ms, reading %2 ms"_s.arg(probe.longestGap()).arg(readingTime)));
}
