/*
 * Refreshes a stored feed against a loopback server and reads back what the store then holds. The
 * usual course is a good refresh first, then a new answer routed on the same path, then a second
 * refresh whose effect on status and posts is compared with the first. Status-only changes reach
 * the records in batches, so the tests poll for them, while posts and the status of a refresh that
 * brought posts are read at once. The server's hit count tells a refresh that was skipped from one
 * that went out. The subscription tests at the end go through addFeed instead and check what is
 * stored, or that nothing is.
 */
#include "RefreshOutcomeTest.h"

#include "ManagerFixture.h"
#include "support/StdoutCapture.h"

#include "parsing/ParsedFeed.h"

#include <QCoroTask>
#include <QSignalSpy>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::model::FeedPtr;
using tramlo::sync::AddFeedResult;
using tramlo::sync::RefreshTrigger;
using tramlo::sync::RSSManager;
using tramlo::test::LoopbackHttpServer;
using tramlo::test::ManagerFixture;
using tramlo::test::rss;
using tramlo::test::StdoutCapture;
using Response = LoopbackHttpServer::Response;

namespace {

// The good document of most tests. Its posts come out in document order, A before B.
const QByteArray twoItems = rss("Channel", {"A", "B"});

// A set, so order plays no part. Comparing ids before and after shows that the posts are the same
// ones and not equal copies made anew.
QSet<QUuid> idsOf(const std::vector<tramlo::model::PostPtr>& posts)
{
    QSet<QUuid> ids;
    for (const auto& post : posts) {
        ids.insert(post->id);
    }
    return ids;
}

// A stored feed with the posts of one good refresh.
FeedPtr refreshedFeed(ManagerFixture& f, const QByteArray& path = "/feed.xml")
{
    f.server.route(path, {.body = twoItems});
    const FeedPtr feed = f.storeFeed(f.server.url(path));
    // This is the server's first hit. Tests that start from here therefore expect 2 after one more
    // refresh and still 2 after one that was held back.
    QCoro::waitFor(f.manager->refreshFeed(feed));
    return feed;
}

// The batched status writes have reached the records.
bool statusLanded(ManagerFixture& f)
{
    // Only means something once the refresh has been awaited: before that, nothing may be pending
    // simply because no answer has come yet.
    return !f.manager->hasPendingStatus();
}

} // namespace

void RefreshOutcomeTest::failureIsRecordedWithAMessage_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("overTLS");
    QTest::addColumn<QString>("message");
    QTest::newRow("404") << Response{.status = 404} << false
                         << u"The server answered 404 Not Found"_s;
    // The 0.3 s in the message is shortSilenceTimeout, 300 ms; change the constant and this text
    // has to change with it.
    QTest::newRow("silent server")
        << Response{.neverAnswer = true} << false << u"No answer from the server for 0.3 s"_s;
    QTest::newRow("no feed") << Response{.body = "<html><body>Sign in</body></html>"} << false
                             << u"The document is not a feed"_s;
    // Only the scheme changes to https. The port stays the same, and there the server speaks plain
    // HTTP.
    QTest::newRow("TLS to a plain server")
        << Response{.body = twoItems} << true
        << u"This server doesn't offer HTTPS; try the address with http://"_s;
    // The expected message has the standard phrase for 500 in place of the words the server sent,
    // so the control characters among them can't reach the terminal that way.
    QTest::newRow("reason phrase with terminal escapes")
        << Response{.status = 500, .reason = "Oops\x1b]0;pwned\x07\x1b[31m"} << false
        << u"The server answered 500 Internal Server Error"_s;
}

void RefreshOutcomeTest::failureIsRecordedWithAMessage()
{
    QFETCH(Response, response);
    QFETCH(bool, overTLS);
    QFETCH(QString, message);

    // Only the silent row gets the short timeout. For the others it would turn a slow machine into
    // a failure with the wrong message.
    ManagerFixture f(RSSManager::defaultRefreshInterval,
                     response.neverAnswer ? tramlo::test::shortSilenceTimeout : 30s);
    const FeedPtr feed = refreshedFeed(f);
    const QSet<QUuid> before = idsOf(f.postsOf(feed));
    // Taken after the good refresh, so that the failure below can be shown to leave it alone.
    const std::optional<QDateTime> succeeded = f.current(feed)->lastRefreshSuccess;
    QVERIFY(succeeded);

    QUrl url = f.server.url("/feed.xml");
    if (overTLS) {
        url.setScheme(u"https"_s);
        // The refresh below is still asked for with the pointer taken before this update, yet the
        // printed line must show the https address.
        f.context().update(feed, [&](tramlo::model::Feed& record) { record.url = url.toString(); });
    }
    f.server.route("/feed.xml", response);
    // Made after the good refresh, so it counts only the failing one.
    QSignalSpy finished(f.manager.get(), &RSSManager::feedRefreshFinished);
    StdoutCapture capture;
    QCoro::waitFor(f.manager->refreshFeed(feed));

    const QString printed = capture.text();
    // The whole output is compared, so a second line would fail the test too. "Stored" is the
    // title storeFeed gives when none is named.
    QCOMPARE(printed,
             u"Error refreshing feed: Stored ("_s + url.toString() + u"): "_s + message + u'\n');
    QVERIFY(!printed.contains(u'\x1b'));
    QCOMPARE(finished.count(), 1);
    // The signal's second argument says whether the refresh succeeded.
    QCOMPARE(finished.first().at(1).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(statusLanded(f), 5000);
    const FeedPtr now = f.current(feed);
    QCOMPARE(now->lastRefreshError, std::optional(message));
    QCOMPARE(now->lastRefreshSuccess, succeeded); // unchanged
    QVERIFY(!now->isGone);
    // A failed refresh neither removes posts nor replaces them.
    QCOMPARE(idsOf(f.postsOf(feed)), before);
}

void RefreshOutcomeTest::successClearsTheMessage()
{
    ManagerFixture f;
    f.server.route("/feed.xml", {.status = 500});
    const FeedPtr feed = f.storeFeed(f.server.url("/feed.xml"));
    StdoutCapture capture;
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QTRY_VERIFY_WITH_TIMEOUT(f.current(feed)->lastRefreshError.has_value(), 5000);
    // This feed has never been refreshed well, so the failure must leave the success time empty
    // rather than fill it with the attempt's.
    QCOMPARE(f.current(feed)->lastRefreshSuccess, std::nullopt);

    f.server.route("/feed.xml", {.body = twoItems});
    QSignalSpy finished(f.manager.get(), &RSSManager::feedRefreshFinished);
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(1).toBool(), true);
    const FeedPtr now = f.current(feed);
    // Read without polling, unlike the failure above: a refresh that brings posts has its status
    // in the record by the time it returns.
    QCOMPARE(now->lastRefreshError, std::nullopt);
    QVERIFY(now->lastRefreshSuccess);
    QCOMPARE(now->lastRefreshAttempt, now->lastRefreshSuccess);
    QCOMPARE(f.postTitles(feed), QStringList({u"A"_s, u"B"_s}));
}

void RefreshOutcomeTest::unchangedFeedWritesNoPost()
{
    ManagerFixture f;
    f.server.route("/feed.xml", {.body = twoItems, .etag = "W/\"abc\""});
    const FeedPtr feed = f.storeFeed(f.server.url("/feed.xml"));
    QCoro::waitFor(f.manager->refreshFeed(feed));
    // Wait until the first refresh is saved, so that the spy made next and the second hasChanges()
    // check see only what the second refresh does.
    QTRY_VERIFY(!f.context().hasChanges());
    const auto posts = f.postsOf(feed);
    const QDateTime firstSuccess = *f.current(feed)->lastRefreshSuccess;

    QSignalSpy postsChanged(&f.context(), &tramlo::model::ModelContext::postsChanged);
    // Without the pause both successes could fall in the same millisecond, and the strict
    // comparison below would never come true.
    QTest::qWait(5); // a later instant
    QCoro::waitFor(f.manager->refreshFeed(feed));

    QCOMPARE(f.server.hits("/feed.xml"), 2);
    // The tag goes back exactly as it came, with its W/ prefix and its quotes.
    QCOMPARE(f.server.lastRequest("/feed.xml").headers.value("if-none-match"), "W/\"abc\"");
    // The feed didn't change, but the success time still moves on: the status is written without
    // touching a post.
    QTRY_VERIFY_WITH_TIMEOUT(*f.current(feed)->lastRefreshSuccess > firstSuccess, 5000);
    QTRY_VERIFY(!f.context().hasChanges());
    QCOMPARE(postsChanged.count(), 0);
    QCOMPARE(f.postsOf(feed), posts); // the very same records
}

void RefreshOutcomeTest::permanentRedirectsMoveTheAddress_data()
{
    QTest::addColumn<QList<int>>("chain");
    QTest::addColumn<bool>("moves");
    QTest::newRow("301") << QList<int>{301} << true;
    QTest::newRow("308 then 301") << QList<int>{308, 301} << true;
    // One temporary hop keeps the address as it was. It doesn't even move to /hop0, which the
    // permanent redirect named.
    QTest::newRow("301 then 302") << QList<int>{301, 302} << false;
    QTest::newRow("307") << QList<int>{307} << false;
    QTest::newRow("303") << QList<int>{303} << false;
}

void RefreshOutcomeTest::permanentRedirectsMoveTheAddress()
{
    QFETCH(QList<int>, chain);
    QFETCH(bool, moves);
    ManagerFixture f;
    f.server.route("/new.xml", {.body = twoItems});
    QByteArray from = "/old.xml";
    // Links the hops one by one. For {308, 301}, /old.xml leads to /hop0 with 308 and /hop0 to
    // /new.xml with 301; a chain of one goes straight from /old.xml to /new.xml.
    for (qsizetype hop = 0; hop < chain.size(); ++hop) {
        const QByteArray to =
            hop + 1 == chain.size() ? QByteArray("/new.xml") : "/hop" + QByteArray::number(hop);
        f.server.redirect(from, to, chain[hop]);
        from = to;
    }
    const FeedPtr feed = f.storeFeed(f.server.url("/old.xml"));
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QCOMPARE(f.postTitles(feed), QStringList({u"A"_s, u"B"_s}));
    // The posts arrive whether or not the address moves; only the stored address tells the rows
    // apart.
    QCOMPARE(f.current(feed)->url, f.server.url(moves ? "/new.xml" : "/old.xml").toString());
}

void RefreshOutcomeTest::goneFeedWaitsForAManualRefresh()
{
    ManagerFixture f;
    const FeedPtr feed = refreshedFeed(f);
    f.server.route("/feed.xml", {.status = 410});
    StdoutCapture capture;
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QTRY_VERIFY_WITH_TIMEOUT(f.current(feed)->isGone, 5000);
    // Only the start is compared, because the message may go on after the status.
    QVERIFY(f.current(feed)->lastRefreshError->startsWith(u"The server answered 410 Gone"_s));
    QCOMPARE(f.postsOf(feed).size(), size_t(2));

    // Automatic refreshes leave it alone, one by one and in a pass.
    QCoro::waitFor(f.manager->refreshFeed(f.current(feed)));
    QCoro::waitFor(f.manager->refreshAllFeeds());
    // One hit from the good refresh and one from the 410; the two automatic refreshes added none.
    QCOMPARE(f.server.hits("/feed.xml"), 2);

    // The person asks: it goes, and a success clears the mark.
    f.server.route("/feed.xml", {.body = rss("Channel", {"C"})});
    QCoro::waitFor(f.manager->refreshFeed(f.current(feed), RefreshTrigger::Manual));
    QCOMPARE(f.server.hits("/feed.xml"), 3);
    QVERIFY(!f.current(feed)->isGone);
    QCOMPARE(f.current(feed)->lastRefreshError, std::nullopt);
    // The unread posts that left the document stay behind its entry.
    QCOMPARE(f.postTitles(feed), QStringList({u"C"_s, u"A"_s, u"B"_s}));
}

void RefreshOutcomeTest::serverAskingToWaitIsHonoured_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("asHTTPDate"); // Retry-After names the instant, made when the row runs
    // The wait expected in the record, which isn't always the one in the header: a week, 604800 s,
    // is cut to 86400.
    QTest::addColumn<qint64>("waitSeconds");
    QTest::addColumn<QString>("says");
    QTest::newRow("429, seconds") << Response{.status = 429, .headers = {{"Retry-After", "1800"}}}
                                  << false << qint64(1800)
                                  << u"the server asked us to wait until"_s;
    // Has no header yet; the test adds one that names a moment 7200 s after its own start.
    QTest::newRow("429, HTTP date") << Response{.status = 429} << true << qint64(7200)
                                    << u"the server asked us to wait until"_s;
    QTest::newRow("503, seconds") << Response{.status = 503, .headers = {{"Retry-After", "600"}}}
                                  << false << qint64(600) << u"the server asked us to wait until"_s;
    QTest::newRow("429, a week: a day at most")
        << Response{.status = 429, .headers = {{"Retry-After", "604800"}}} << false << qint64(86400)
        << u"the server asked us to wait until"_s;
    // The server named no time, so the message must not say that it asked for one.
    QTest::newRow("429 naming no time: an hour")
        << Response{.status = 429} << false << qint64(3600) << u"automatic refreshes wait until"_s;
}

void RefreshOutcomeTest::serverAskingToWaitIsHonoured()
{
    QFETCH(Response, response);
    QFETCH(bool, asHTTPDate);
    QFETCH(qint64, waitSeconds);
    QFETCH(QString, says);
    ManagerFixture f;
    const FeedPtr feed = refreshedFeed(f);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    if (asHTTPDate) {
        // Made now, not when the table was: earlier rows take a while on a busy machine.
        const QByteArray httpDate =
            QLocale::c()
                .toString(start.addSecs(waitSeconds), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s)
                .toLatin1();
        // Replaces the row's headers, which are empty for the row that gets here.
        response.headers = {{"Retry-After", httpDate}};
    }
    f.server.route("/feed.xml", response);
    StdoutCapture capture;
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QTRY_VERIFY_WITH_TIMEOUT(statusLanded(f), 5000);
    const QDateTime end = QDateTime::currentDateTimeUtc();
    const FeedPtr now = f.current(feed);
    QVERIFY(now->retryNotBefore);
    // The wait counts from the moment of the answer, which lies between start and end; a second
    // either way for the whole seconds of the header and of the stored instant.
    const QDateTime until = *now->retryNotBefore;
    // For example, with 1800 s, a start at 12:00:00 and an end at 12:00:01, the stored instant
    // must lie between 12:29:59 and 12:30:02.
    QVERIFY2(start.addSecs(waitSeconds - 1) <= until && until <= end.addSecs(waitSeconds + 1),
             qPrintable(u"%1 s after the start, %2 s after the end"_s.arg(start.secsTo(until))
                            .arg(end.secsTo(until))));
    QVERIFY2(now->lastRefreshError->contains(says), qPrintable(*now->lastRefreshError));
    QCOMPARE(f.postsOf(feed).size(), size_t(2));

    QCoro::waitFor(f.manager->refreshAllFeeds()); // automatic: waits
    QCOMPARE(f.server.hits("/feed.xml"), 2);
    // Goes out although the wait has hardly begun: the wait binds automatic refreshes only.
    QCoro::waitFor(f.manager->refreshFeed(now, RefreshTrigger::Manual)); // asked for: goes
    QCOMPARE(f.server.hits("/feed.xml"), 3);
}

void RefreshOutcomeTest::backOffDoublesUpToADay()
{
    ManagerFixture f;
    const FeedPtr feed = refreshedFeed(f);
    f.server.route("/feed.xml", {.status = 429});
    StdoutCapture capture;
    QList<qint64> waits;
    for (int round = 0; round < 7; ++round) {
        // Manual each time, because an automatic refresh would be held back by the wait that the
        // round before it set.
        QCoro::waitFor(f.manager->refreshFeed(f.current(feed), RefreshTrigger::Manual));
        QTRY_VERIFY_WITH_TIMEOUT(statusLanded(f), 5000);
        const FeedPtr now = f.current(feed);
        // Turns seconds into whole hours. The 30 makes up for a second lost in rounding: 3599 + 30
        // = 3629 gives 1, while 3599 alone would give 0.
        waits.append((now->lastRefreshAttempt->secsTo(*now->retryNotBefore) + 30) / 3600);
    }
    // Doubling would give 32 hours in the sixth round; it is cut to 24 and stays there.
    QCOMPARE(waits, QList<qint64>({1, 2, 4, 8, 16, 24, 24}));

    // A success ends the back-off: the next 429 starts again at an hour.
    f.server.route("/feed.xml", {.body = twoItems});
    QCoro::waitFor(f.manager->refreshFeed(f.current(feed), RefreshTrigger::Manual));
    QCOMPARE(f.current(feed)->retryNotBefore, std::nullopt);
    f.server.route("/feed.xml", {.status = 429});
    QCoro::waitFor(f.manager->refreshFeed(f.current(feed), RefreshTrigger::Manual));
    QTRY_VERIFY_WITH_TIMEOUT(statusLanded(f), 5000);
    const FeedPtr now = f.current(feed);
    QCOMPARE((now->lastRefreshAttempt->secsTo(*now->retryNotBefore) + 30) / 3600, 1);
}

void RefreshOutcomeTest::waitLastsAcrossARestart()
{
    ManagerFixture f;
    const FeedPtr feed = refreshedFeed(f);
    f.server.route("/feed.xml", {.status = 503, .headers = {{"Retry-After", "3600"}}});
    StdoutCapture capture;
    // The status isn't waited for, so the restart may come while it is still pending.
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QCOMPARE(f.server.hits("/feed.xml"), 2);

    f.restart(); // the pending status is written on the way out
    // Read anew from the file: `feed` came from the store that the restart closed.
    const auto feeds = f.context().fetchFeeds();
    QCOMPARE(feeds.size(), size_t(1));
    QVERIFY(feeds[0]->retryNotBefore);
    QCoro::waitFor(f.manager->refreshAllFeeds());
    QCOMPARE(f.server.hits("/feed.xml"), 2);
    // There is no task to await here, so the hit is polled for. It shows that the stored wait
    // doesn't hold up a refresh the person asks for.
    f.manager->refreshAllNow();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.hits("/feed.xml"), 3, 10000);
}

void RefreshOutcomeTest::damagedDocumentRemovesNoPost()
{
    ManagerFixture f;
    f.server.route("/feed.xml", {.body = rss("Channel", {"A", "B", "C", "D"})});
    const FeedPtr feed = f.storeFeed(f.server.url("/feed.xml"));
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QCOMPARE(f.postsOf(feed).size(), size_t(4));

    // Cut after the second item, with a Content-Length that matches what is sent.
    QByteArray cut = rss("Channel", {"A", "New", "C", "D"});
    // Cuts just before the third item, leaving A and New whole and the channel unclosed.
    cut.truncate(cut.indexOf("<item><title>C"));
    // The parser flags a document whose root never closed; without the flag the refresh would
    // remove C and D.
    QVERIFY(tramlo::parsing::readFeedDocument(cut, QUrl()).isDamaged);
    f.server.route("/feed.xml", {.body = cut});
    QCoro::waitFor(f.manager->refreshFeed(feed));

    QStringList titles = f.postTitles(feed);
    titles.sort();
    // New is added from the part that could be read, while B, C and D stay although that part
    // lacks them. Sorted, as the order isn't the point here.
    QCOMPARE(titles, QStringList({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"New"_s}));
}

void RefreshOutcomeTest::entriesLeftOutAreCountedInTheMessage()
{
    ManagerFixture f;
    const int total = tramlo::parsing::maxEntriesPerDocument + 7;
    QByteArray document = "<rss version=\"2.0\"><channel><title>Many</title>";
    for (int i = 0; i < total; ++i) {
        // The titles are all the same, so only the guid tells the entries apart. Without it they
        // might not count as separate posts.
        document += "<item><guid>" + QByteArray::number(i) + "</guid><title>T</title></item>";
    }
    f.server.route("/feed.xml", {.body = document + "</channel></rss>"});
    const FeedPtr feed = f.storeFeed(f.server.url("/feed.xml"));
    QCoro::waitFor(f.manager->refreshFeed(feed));
    QCOMPARE(f.postsOf(feed).size(), size_t(tramlo::parsing::maxEntriesPerDocument));
    const FeedPtr now = f.current(feed);
    // The error field also carries a note on a refresh that succeeded. The 10000 is
    // maxEntriesPerDocument written out, so the text must follow if that changes.
    QCOMPARE(now->lastRefreshError,
             std::optional(u"Only the first 10000 entries were kept; 7 were left out"_s));
    QCOMPARE(now->lastRefreshSuccess, now->lastRefreshAttempt); // it did succeed
}

void SubscriptionCancelTest::cancelDuringEitherDownloadStoresNothing_data()
{
    QTest::addColumn<bool>("duringFeedDownload"); // else during the page's
    QTest::newRow("the page") << false;
    QTest::newRow("the feed it names") << true;
}

void SubscriptionCancelTest::cancelDuringEitherDownloadStoresNothing()
{
    QFETCH(bool, duringFeedDownload);
    ManagerFixture f;
    // A web page that only names its feed, so subscribing takes two downloads, first the page and
    // then /feed.xml. The row picks which of them the server holds.
    const QByteArray page =
        "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed.xml\">"
        "</head></html>";
    f.server.route("/page.html", {.body = page, .held = !duringFeedDownload});
    f.server.route("/feed.xml", {.body = twoItems, .held = duringFeedDownload});

    StdoutCapture capture;
    auto subscription = f.manager->addFeed(f.server.url("/page.html").toString());
    // addFeed has returned a task still under way. Polling runs the event loop until the chosen
    // download hangs at the server, so the cancel is sure to land in the middle of it.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.heldCount(), 1, 10000);
    QCOMPARE(f.server.hits("/feed.xml"), duringFeedDownload ? 1 : 0);
    f.manager->cancelSubscription();
    // The task is awaited only after the cancel. Before it, the wait would last as long as the
    // server held its answer.
    const AddFeedResult result = QCoro::waitFor(std::move(subscription));

    QVERIFY(result.wasCancelled);
    QVERIFY(!result.succeeded());
    QVERIFY(f.context().fetchFeeds().empty());
    QVERIFY(f.context().fetchPosts().empty());
    QVERIFY(!f.manager->isLoading());
    QTRY_COMPARE_WITH_TIMEOUT(f.server.answering(), 0, 10000); // the download was aborted
    // Same count as before the cancel: cancelled during the page, the subscription never goes on
    // to ask for the feed.
    QCOMPARE(f.server.hits("/feed.xml"), duringFeedDownload ? 1 : 0);
    // A cancelled subscription isn't an error, so nothing is printed.
    QCOMPARE(capture.text(), QString());
}

void SubscriptionCancelTest::permanentRedirectStoresTheFinalAddress()
{
    ManagerFixture f;
    f.server.route("/new.xml", {.body = twoItems});
    f.server.redirect("/old.xml", "/new.xml", 301);
    f.server.redirect("/elsewhere.xml", "/new.xml", 302);
    const AddFeedResult moved =
        QCoro::waitFor(f.manager->addFeed(f.server.url("/old.xml").toString()));
    QVERIFY(moved.succeeded());
    QCOMPARE(moved.feed->url, f.server.url("/new.xml").toString());
    // One download serves both to find the feed and to fill it.
    QCOMPARE(f.server.hits("/new.xml"), 1);

    // Another address that now leads to the same feed, for a while only: kept as typed.
    f.context().remove(moved.feed);
    const AddFeedResult found =
        QCoro::waitFor(f.manager->addFeed(f.server.url("/elsewhere.xml").toString()));
    QVERIFY(found.succeeded());
    QCOMPARE(found.feed->url, f.server.url("/elsewhere.xml").toString());
}
