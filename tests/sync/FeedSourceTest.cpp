/*
 * Runs the feed manager against a scripted source and against web feeds from the fixture's local
 * server, then checks what the store holds afterwards. A test queues answers in the source and
 * starts a refresh; the manager asks the source for a request, fetches with it, and applies the
 * answer to the feed and its posts. Answers have to be queued before the refresh that uses them,
 * one for each expected fetch. Feed status is written in batches, so some tests wait until nothing
 * is pending before they read it back.
 */
#include "FeedSourceTest.h"

#include "ManagerFixture.h"

#include "sync/FeedSource.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <deque>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::model::FeedPtr;
using tramlo::sync::FeedRequest;
using tramlo::sync::FetchedFeed;
using tramlo::sync::FetchFailure;
using tramlo::test::ManagerFixture;
using tramlo::test::rss;

namespace {

// A source of feeds named "sync:<id>", answering from a list the test fills; never touches the
// network.
class ListedSource final : public tramlo::sync::FeedSource
{
public:
    // Returning nothing means the feed is not this source's, which leaves it to be fetched over
    // HTTP.
    std::optional<FeedRequest> requestFor(const tramlo::model::Feed& feed) const override
    {
        if (!feed.url.startsWith(u"sync:"_s)) {
            return std::nullopt;
        }
        // "sync:" has five characters, so "sync:7" becomes the id "7". The stored ETag goes along,
        // which lets a test see what the manager remembered.
        return FeedRequest{.remoteID = feed.url.mid(5), .etag = feed.httpETag};
    }

    // The request is taken by value, so the coroutine has its own copy whatever happens to the
    // caller's.
    QCoro::Task<FetchedFeed> fetch(FeedRequest request) override
    {
        asked.push_back(request);
        // The queue must not be empty here: front() on an empty deque is undefined. A test that
        // expects no fetch checks the size of asked.
        FetchedFeed answer = answers.front();
        answers.pop_front();
        co_return answer;
    }

    std::deque<FetchedFeed> answers;
    // One element for each fetch, in order, so the size tells how often the source was asked.
    std::vector<FeedRequest> asked;
};

// The key also ends the link. Two entries with the same key but different titles therefore stand
// for one post that was edited.
tramlo::parsing::ParsedEntry entry(const QString& key, const QString& title)
{
    tramlo::parsing::ParsedEntry made;
    made.entryKey = key;
    made.title = title;
    made.link = u"https://example.com/"_s + key;
    return made;
}

// A successful answer. Without an etag argument the tag stays empty, as from a server that sends
// none.
FetchedFeed document(std::vector<tramlo::parsing::ParsedEntry> entries, const QString& etag = {})
{
    FetchedFeed fetched;
    fetched.outcome = FetchedFeed::Outcome::Document;
    fetched.document.isFeed = true;
    fetched.document.feedTitle = u"Server feed"_s;
    fetched.document.homePage = u"https://example.com/"_s;
    fetched.document.iconURL = u"https://example.com/icon.png"_s;
    fetched.document.entries = std::move(entries);
    fetched.etag = etag;
    return fetched;
}

QStringList titlesOf(ManagerFixture& f, const FeedPtr& feed)
{
    return f.postTitles(feed);
}

} // namespace

void FeedSourceTest::anotherSourceFeedsTheStoreThroughTheApplyStep()
{
    ManagerFixture f;
    ListedSource source;
    f.manager->addSource(source);
    f.server.route("/feed.xml", {.body = rss("Web", {"W"})});
    const FeedPtr web = f.storeFeed(f.server.url("/feed.xml"), u"Web"_s);
    const FeedPtr remote = f.storeFeed(QUrl(u"sync:7"_s), u"Remote"_s);

    source.answers.push_back(
        document({entry(u"id-1"_s, u"One"_s), entry(u"id-2"_s, u"Two"_s)}, u"\"s1\""_s));
    // One pass covers both feeds, and each has to find its own way: the sync feed to the source,
    // the web feed to the server.
    QCoro::waitFor(f.manager->refreshAllFeeds());
    QCOMPARE(source.asked.size(), std::size_t(1)); // only its own feed
    QCOMPARE(source.asked.front().remoteID, u"7"_s);
    QCOMPARE(f.server.hits("/feed.xml"), 1); // the web feed still went over HTTP
    QCOMPARE(titlesOf(f, web), QStringList{u"W"_s});
    QCOMPARE(titlesOf(f, remote), (QStringList{u"One"_s, u"Two"_s}));
    QCOMPARE(f.current(remote)->httpETag, u"\"s1\""_s);
    QCOMPARE(f.current(remote)->homePage, u"https://example.com/"_s);
    QCOMPARE(f.current(remote)->iconURL, u"https://example.com/icon.png"_s);
    QVERIFY(f.current(remote)->lastRefreshSuccess);

    // The source's ids are the posts' identity: a read post stays read when its entry moves.
    const auto posts = f.postsOf(remote);
    // Marks "One", the first post, whose entry comes second and with a new title in the next
    // document.
    f.context().setRead(posts.front(), true);
    source.answers.push_back(
        document({entry(u"id-2"_s, u"Two"_s), entry(u"id-1"_s, u"One, edited"_s)}));
    QCoro::waitFor(f.manager->refreshFeed(remote));
    QCOMPARE(source.asked.back().etag, u"\"s1\""_s); // what the store remembered
    const auto after = f.postsOf(remote);
    QCOMPARE(titlesOf(f, remote), (QStringList{u"Two"_s, u"One, edited"_s}));
    // The same id in the store shows that the post was updated in place and not deleted and added
    // again.
    QCOMPARE(after.back()->id, posts.front()->id);
    QVERIFY(after.back()->isRead);
    // The read mark followed the entry's id and not its position, so "Two" does not inherit it by
    // moving to the front.
    QVERIFY(!after.front()->isRead);
}

// Outcomes travel as int and are cast back in the test. The httpStatus column goes into the answer
// only for the Failed rows; for the others it just shows the status that would go with them.
void FeedSourceTest::anotherSourceRecordsEachOutcome_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("waits");
    QTest::addColumn<QString>("message");

    QTest::newRow("unchanged") << int(FetchedFeed::Outcome::NotModified) << 304 << true << false
                               << QString();
    QTest::newRow("failed") << int(FetchedFeed::Outcome::Failed) << 500 << false << false
                            << u"The server answered 500"_s;
    QTest::newRow("asked to wait") << int(FetchedFeed::Outcome::Failed) << 503 << false << true
                                   << u"The server answered 503"_s;
    QTest::newRow("no feed") << int(FetchedFeed::Outcome::NotAFeed) << 200 << false << false
                             << u"The document is not a feed"_s;
}

void FeedSourceTest::anotherSourceRecordsEachOutcome()
{
    QFETCH(int, outcome);
    QFETCH(int, httpStatus);
    QFETCH(bool, succeeds);
    QFETCH(bool, waits);
    QFETCH(QString, message);

    ManagerFixture f;
    ListedSource source;
    f.manager->addSource(source);
    const FeedPtr remote = f.storeFeed(QUrl(u"sync:1"_s), u"Remote"_s);
    // A first successful refresh stores one post, so there is something the second answer could
    // wrongly remove.
    source.answers.push_back(document({entry(u"a"_s, u"A"_s)}));
    QCoro::waitFor(f.manager->refreshFeed(remote));

    FetchedFeed answer;
    answer.outcome = FetchedFeed::Outcome(outcome);
    if (answer.outcome == FetchedFeed::Outcome::Failed) {
        answer.failure = FetchFailure{
            .error = tramlo::sync::DownloadError::HTTPStatus,
            .message = message,
            .httpStatus = httpStatus,
            .retryAfter =
                waits ? std::optional(QDateTime::currentDateTimeUtc().addSecs(600)) : std::nullopt};
    } else {
        answer.failure.message = message;
    }
    source.answers.push_back(answer);
    // Created after the first refresh, so it counts the second one alone.
    QSignalSpy finished(f.manager.get(), &tramlo::sync::RSSManager::feedRefreshFinished);
    QCoro::waitFor(f.manager->refreshFeed(remote));
    QCOMPARE(finished.count(), 1);
    // The signal's second argument tells whether the refresh succeeded.
    QCOMPARE(finished.front().at(1).toBool(), succeeds);
    // The status may still be waiting for its batch when the refresh returns, and the checks below
    // read it from the store.
    QTRY_VERIFY(!f.manager->hasPendingStatus());

    const FeedPtr stored = f.current(remote);
    QCOMPARE(titlesOf(f, remote), QStringList{u"A"_s}); // never lost to a failure
    QCOMPARE(stored->lastRefreshError.has_value(), !succeeds);
    if (!succeeds) {
        // Only the beginning is compared, which leaves room for more text after the source's
        // message.
        QVERIFY(stored->lastRefreshError->startsWith(message));
    }
    QCOMPARE(stored->retryNotBefore.has_value(), waits);
}

void FeedSourceTest::unchangedPassWritesNoPostAndItsStatusOnce()
{
    ManagerFixture f;
    // One download at a time, each answer after a pause, and a batch interval far longer than
    // the pass: the status writes land as the pass ends only because the pass ends, and in one
    // batch however slow the machine.
    f.useQueue({.running = 1, .perServer = 1});
    f.manager->setStatusBatchInterval(std::chrono::seconds(30));
    std::vector<FeedPtr> feeds;
    for (const QByteArray name : {"a", "b", "c"}) {
        const QByteArray path = "/" + name + ".xml";
        // Each answer takes three of the fixture's batch intervals, and with one download at a
        // time the pass lasts at least nine. At that interval the writes would be spread over
        // several batches.
        f.server.route(path,
                       {.body = rss(name, {name + "1", name + "2"}),
                        .etag = "\"" + name + "\"",
                        .delay = tramlo::test::statusBatchInterval * 3});
        feeds.push_back(f.storeFeed(f.server.url(path), QString::fromLatin1(name)));
    }
    QCoro::waitFor(f.manager->refreshAllFeeds());
    // Saves the first pass completely, so the signals counted below come from the second pass
    // alone.
    QVERIFY(f.context().save());
    std::vector<QDateTime> before;
    for (const FeedPtr& feed : feeds) {
        // The first pass must have succeeded for each feed, as the optional is read without a
        // check.
        before.push_back(*f.current(feed)->lastRefreshSuccess);
    }

    QSignalSpy postsChanged(&f.context(), &tramlo::model::ModelContext::postsChanged);
    QSignalSpy feedsChanged(&f.context(), &tramlo::model::ModelContext::feedsChanged);
    QCoro::waitFor(f.manager->refreshAllFeeds());
    QVERIFY(!f.manager->hasPendingStatus()); // written as the pass ended
    QVERIFY(f.context().save());
    QCOMPARE(postsChanged.count(), 0);
    // Three feeds were refreshed but one change is announced, since their status was written
    // together.
    QCOMPARE(feedsChanged.count(), 1);
    for (std::size_t i = 0; i < feeds.size(); ++i) {
        // The feed's title is also the name in its path and its tag: feed "a" was fetched from
        // "/a.xml" and must send back "a" in quotes.
        QCOMPARE(f.server.lastRequest("/" + feeds[i]->title.toLatin1() + ".xml")
                     .headers.value("if-none-match"),
                 "\"" + feeds[i]->title.toLatin1() + "\"");
        QVERIFY(*f.current(feeds[i])->lastRefreshSuccess >= before[i]);
    }
}

void FeedSourceTest::backOffFollowsTheManagersClock()
{
    ManagerFixture f;
    QDateTime clock = QDateTime::currentDateTimeUtc();
    // The manager reads the variable through a reference, so assigning to clock moves its time at
    // once and hours pass without waiting.
    f.manager->setClock([&clock] { return clock; });
    ListedSource source;
    f.manager->addSource(source);
    const FeedPtr remote = f.storeFeed(QUrl(u"sync:1"_s), u"Remote"_s);
    // No retryAfter is set, so the manager has to choose the wait itself.
    const auto tooMany = [] {
        FetchedFeed answer;
        answer.failure = FetchFailure{.error = tramlo::sync::DownloadError::HTTPStatus,
                                      .message = u"The server answered 429 Too Many Requests"_s,
                                      .httpStatus = 429};
        return answer;
    };
    // Goes through refreshAllFeeds() because that pass leaves out a feed whose wait has not ended.
    const auto refreshAutomatically = [&] {
        QCoro::waitFor(f.manager->refreshAllFeeds());
        QTRY_VERIFY(!f.manager->hasPendingStatus());
    };

    // A 429 without a time: an hour, then twice the wait before; each counted from the clock.
    source.answers.push_back(tooMany());
    refreshAutomatically();
    QCOMPARE(f.current(remote)->lastRefreshAttempt, clock);
    QCOMPARE(f.current(remote)->retryNotBefore, clock.addSecs(3600));

    // One second short of the 3600. No answer is queued, as the source must not be asked.
    clock = clock.addSecs(3599); // not yet: the source is not asked
    refreshAutomatically();
    QCOMPARE(source.asked.size(), std::size_t(1));

    // Now 3601 seconds after the first failure, one second past the wait.
    clock = clock.addSecs(2);
    source.answers.push_back(tooMany());
    refreshAutomatically();
    QCOMPARE(source.asked.size(), std::size_t(2));
    // The doubled wait, 7200 seconds, runs from the second failure and not from the first.
    QCOMPARE(f.current(remote)->retryNotBefore, clock.addSecs(2 * 3600));

    // Then an answer: the wait is gone and the success is dated by the clock.
    clock = clock.addSecs(2 * 3600);
    // The clock now stands exactly at retryNotBefore, so this also shows that the feed is due at
    // that very moment and not only after it.
    source.answers.push_back(document({entry(u"a"_s, u"A"_s)}));
    refreshAutomatically();
    QCOMPARE(source.asked.size(), std::size_t(3));
    QCOMPARE(f.current(remote)->lastRefreshSuccess, clock);
    QCOMPARE(f.current(remote)->retryNotBefore, std::nullopt);
    // The clock stands still during a pass, so its end can be compared for equality.
    QCOMPARE(f.manager->lastPassFinished(), clock);
}
