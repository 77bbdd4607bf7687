#include "SubscribeTest.h"

#include "ManagerFixture.h"
#include "support/StdoutCapture.h"

#include "sync/FeedAddress.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::model::FeedPtr;
using tramlo::sync::AddFeedResult;
using tramlo::test::LoopbackHttpServer;
using tramlo::test::ManagerFixture;
using tramlo::test::rss;
using tramlo::test::StdoutCapture;
using Response = LoopbackHttpServer::Response;

namespace {

const QString invalidAddress = u"That doesn't look like a web address."_s;
const QString noFeedFound = u"No feed was found at this address."_s;
const QByteArray threeItems = rss("Channel", {"One", "Two", "Three"});

} // namespace

void FeedAddressTest::readsTypedAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: not an address we fetch

    QTest::newRow("http") << u"http://example.com/feed.xml"_s << u"http://example.com/feed.xml"_s;
    QTest::newRow("https, upper-case scheme")
        << u"HTTPS://example.com/feed"_s << u"HTTPS://example.com/feed"_s;
    QTest::newRow("surrounding white space")
        << u"  \thttp://example.com/feed \n"_s << u"http://example.com/feed"_s;
    QTest::newRow("no scheme means https")
        << u"example.com/feed"_s << u"https://example.com/feed"_s;
    QTest::newRow("host and port, no scheme")
        << u"localhost:8080/rss"_s << u"https://localhost:8080/rss"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only spaces") << u"   "_s << QString();
    QTest::newRow("words") << u"not an address"_s << QString();
    QTest::newRow("ftp") << u"ftp://example.com/feed"_s << QString();
    QTest::newRow("file") << u"file:///etc/passwd"_s << QString();
    QTest::newRow("mailto") << u"mailto:someone@example.com"_s << QString();
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
    QTest::newRow("scheme without host") << u"http://"_s << QString();
    // what a browser hands over for a subscribe link
    QTest::newRow("feed: then https")
        << u"feed:https://example.com/feed.xml"_s << u"https://example.com/feed.xml"_s;
    QTest::newRow("feed: then http")
        << u"FEED:http://example.com/a?b=c"_s << u"http://example.com/a?b=c"_s;
    QTest::newRow("feed://host/path")
        << u"feed://example.com/rss"_s << u"https://example.com/rss"_s;
    QTest::newRow("feed: host named feed, with a port")
        << u"feed:8080/rss"_s << u"https://feed:8080/rss"_s;
    QTest::newRow("feed: then another scheme") << u"feed:ftp://example.com/rss"_s << QString();
    QTest::newRow("feed: twice") << u"feed:feed://example.com/rss"_s << QString();
    QTest::newRow("feed: alone") << u"feed:"_s << QString();
    QTest::newRow("feed:// alone") << u"feed://"_s << QString();
    // the length limit, just inside and just beyond
    const QString prefix = u"https://example.com/"_s;
    const QString longest =
        prefix + QString(tramlo::sync::maxFeedAddressLength - prefix.size(), u'a');
    QTest::newRow("8 KiB") << longest << longest;
    QTest::newRow("8 KiB and one") << longest + u'a' << QString();
}

void FeedAddressTest::namesWhyAnAddressIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");

    const QString tooLong = u"That address is longer than 8 KiB; no feed's is."_s;
    QTest::newRow("read") << u"example.com/feed"_s << QString();
    QTest::newRow("no address") << u"not an address"_s << invalidAddress;
    QTest::newRow("40 KiB") << u"https://example.com/"_s + QString(40 * 1024, u'a') << tooLong;
    QTest::newRow("8 KiB of spaces around an address")
        << QString(9000, u' ') + u"example.com/feed"_s << QString();
}

void FeedAddressTest::namesWhyAnAddressIsRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, problem);

    QCOMPARE(tramlo::sync::feedAddressProblem(typed), problem);
}

void SubscribeTest::aTooLongAddressIsRefusedWithoutADownload()
{
    ManagerFixture f;
    f.server.route("/feed.xml", {.body = threeItems});
    const QString address = f.server.url("/feed.xml").toString() + u"?"_s + QString(9 * 1024, u'x');

    const AddFeedResult result = QCoro::waitFor(f.manager->addFeed(address));

    QVERIFY(!result.succeeded());
    QCOMPARE(result.errorMessage, u"That address is longer than 8 KiB; no feed's is."_s);
    QCOMPARE(f.server.totalHits(), 0);
    QVERIFY(f.context().fetchFeeds().empty());
}

void FeedAddressTest::readsTypedAddresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    const auto address = tramlo::sync::readFeedAddress(typed);
    if (stored.isEmpty()) {
        QVERIFY2(!address, qPrintable(address ? address->text : QString()));
        return;
    }
    QVERIFY(address);
    QCOMPARE(address->text, stored);
    QVERIFY(address->url.isValid());
    QCOMPARE(address->url.toString(), QUrl(stored).toString());
}

void SubscribeTest::nothingHappensWithoutAModelContext()
{
    ManagerFixture f;
    f.server.route("/feed.xml", {.body = threeItems});
    const tramlo::model::FeedPtr stored = f.storeFeed(f.server.url("/feed.xml"));
    f.manager->modelContext = nullptr;
    QSignalSpy loading(f.manager.get(), &tramlo::sync::RSSManager::isLoadingChanged);

    StdoutCapture capture;
    const AddFeedResult result =
        QCoro::waitFor(f.manager->addFeed(f.server.url("/feed.xml").toString()));
    QCoro::waitFor(f.manager->refreshFeed(stored));
    QCoro::waitFor(f.manager->refreshAllFeeds());
    f.manager->deleteFeed(stored);

    QVERIFY(!result.succeeded());
    QCOMPARE(loading.count(), 0);
    QCOMPARE(f.server.totalHits(), 0);
    QCOMPARE(capture.text(), QString());
    QCOMPARE(f.context().fetchFeeds().size(), size_t(1));
}

void SubscribeTest::subscribingStoresTheFeedAndItsPosts()
{
    ManagerFixture f;
    f.server.route("/feed.xml", {.body = threeItems});
    QSignalSpy loading(f.manager.get(), &tramlo::sync::RSSManager::isLoadingChanged);

    StdoutCapture capture;
    const AddFeedResult result =
        QCoro::waitFor(f.manager->addFeed(f.server.url("/feed.xml").toString()));

    QVERIFY(result.succeeded());
    QCOMPARE(result.errorMessage, QString());
    const auto feeds = f.context().fetchFeeds();
    QCOMPARE(feeds.size(), size_t(1));
    QCOMPARE(feeds[0], result.feed);
    QCOMPARE(result.feed->title, u"Channel"_s);
    QCOMPARE(result.feed->url, f.server.url("/feed.xml").toString());
    QCOMPARE(f.postTitles(result.feed), QStringList({u"One"_s, u"Two"_s, u"Three"_s}));
    const auto posts = f.postsOf(result.feed);
    for (std::size_t k = 0; k < posts.size(); ++k) {
        QCOMPARE(posts[k]->orderIndex, std::int64_t(k));
        QCOMPARE(posts[k]->feedID, result.feed->id);
    }
    QCOMPARE(posts[1]->link, u"http://example.com/Two"_s);
    QCOMPARE(posts[1]->postDescription, std::optional(u"About Two"_s));
    QCOMPARE(f.server.hits("/feed.xml"), 1); // one reading gives the title and the posts
    QCOMPARE(loading.count(), 2);
    QCOMPARE(loading.first().first().toBool(), true);
    QCOMPARE(loading.last().first().toBool(), false);
    QVERIFY(!f.manager->isLoading());
    QCOMPARE(capture.text(), QString());

    // Saved: a second store on the same file sees the feed and its posts.
    const QString path = f.store->filePath();
    f.manager.reset();
    f.downloader.reset();
    f.store.reset();
    auto reopened = tramlo::model::Store::open(path);
    QVERIFY(reopened.store);
    QCOMPARE(reopened.store->mainContext().fetchFeeds().size(), size_t(1));
    QCOMPARE(reopened.store->mainContext().fetchPosts().size(), size_t(3));
}

void SubscribeTest::storedAddressIsTheTrimmedText()
{
    ManagerFixture f;
    f.server.route("/feed.xml", {.body = threeItems});
    const QString address = f.server.url("/feed.xml").toString();
    const AddFeedResult result = QCoro::waitFor(f.manager->addFeed(u"  "_s + address + u" \n"_s));
    QVERIFY(result.succeeded());
    QCOMPARE(result.feed->url, address);
    QCOMPARE(f.postsOf(result.feed).size(), size_t(3)); // the refresh reads the stored address
}

void SubscribeTest::invalidAddressIsReported_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << QString();
    QTest::newRow("words") << u"not an address"_s;
    QTest::newRow("ftp") << u"ftp://127.0.0.1/feed.xml"_s;
}

void SubscribeTest::invalidAddressIsReported()
{
    QFETCH(QString, typed);
    ManagerFixture f;
    QSignalSpy loading(f.manager.get(), &tramlo::sync::RSSManager::isLoadingChanged);

    StdoutCapture capture;
    const AddFeedResult result = QCoro::waitFor(f.manager->addFeed(typed));

    QVERIFY(!result.succeeded());
    QCOMPARE(result.errorMessage, invalidAddress);
    QVERIFY(f.context().fetchFeeds().empty());
    QCOMPARE(capture.text(), QString()); // an invalid address is no failed download
    QCOMPARE(loading.count(), 2);
    QVERIFY(!f.manager->isLoading());
}

void SubscribeTest::failedDownloadIsReportedAndStoresNothing_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("description");

    QTest::newRow("404") << Response{.status = 404, .body = "<html>Not here</html>"} << false
                         << u"The server answered 404 Not Found"_s;
    QTest::newRow("503 with a feed body") << Response{.status = 503, .body = threeItems} << false
                                          << u"The server answered 503 Service Unavailable"_s;
    QTest::newRow("never answers")
        << Response{.neverAnswer = true} << false << u"No answer from the server for 0.3 s"_s;
    QTest::newRow("connection refused")
        << Response{} << true << u"The server refused the connection"_s;
}

void SubscribeTest::failedDownloadIsReportedAndStoresNothing()
{
    QFETCH(Response, response);
    QFETCH(bool, refused);
    QFETCH(QString, description);

    // Only the server that never answers needs the short timeout.
    ManagerFixture f(tramlo::sync::RSSManager::defaultRefreshInterval,
                     response.neverAnswer ? tramlo::test::shortSilenceTimeout : 30s);
    f.server.route("/feed.xml", response);
    QUrl url = f.server.url("/feed.xml");
    if (refused) {
        LoopbackHttpServer closed;
        url = closed.url("/feed.xml");
    }

    StdoutCapture capture;
    const AddFeedResult result = QCoro::waitFor(f.manager->addFeed(url.toString()));

    QCOMPARE(capture.text(),
             u"Error fetching feed: "_s + url.toString() + u": "_s + description + u'\n');
    QVERIFY(!result.succeeded());
    QCOMPARE(result.errorMessage, u"Couldn't download the feed: "_s + description);
    QVERIFY(f.context().fetchFeeds().empty());
    QVERIFY(f.context().fetchPosts().empty());
    QVERIFY(!f.manager->isLoading());
}

void SubscribeTest::pageWithoutFeedIsReportedAndStoresNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("web page") << QByteArray("<!DOCTYPE html><html><head><title>Shop</title>"
                                            "<link rel=\"stylesheet\" href=\"/s.css\"></head>"
                                            "<body>Welcome</body></html>");
    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("plain text") << QByteArray("hello");
    QTest::newRow("other XML") << QByteArray("<?xml version=\"1.0\"?><note><to>A</to></note>");
    // A page is outside input: the feeds it names off the web are never read.
    QTest::newRow("page naming only feeds off the web")
        << QByteArray("<html><head>"
                      "<link rel=\"alternate\" type=\"application/rss+xml\" "
                      "href=\"file:///etc/hostname\">"
                      "<link rel=\"alternate\" type=\"application/atom+xml\" "
                      "href=\"data:application/rss+xml,%3Crss%2F%3E\">"
                      "<link rel=\"alternate\" type=\"application/rss+xml\" "
                      "href=\"javascript:alert(1)\"></head></html>");
}

void SubscribeTest::pageWithoutFeedIsReportedAndStoresNothing()
{
    QFETCH(QByteArray, body);
    ManagerFixture f;
    f.server.route("/page", {.body = body});

    StdoutCapture capture;
    const AddFeedResult result =
        QCoro::waitFor(f.manager->addFeed(f.server.url("/page").toString()));

    QVERIFY(!result.succeeded());
    QCOMPARE(result.errorMessage, noFeedFound);
    QVERIFY(f.context().fetchFeeds().empty());
    QCOMPARE(capture.text(), QString());
    QVERIFY(!f.manager->isLoading());
}

void SubscribeTest::pageNamingAFeedSubscribesToThatFeed_data()
{
    QTest::addColumn<bool>("localFileFirst");
    QTest::newRow("the page's one feed") << false;
    // A page is outside input: a file: link before the web one is passed over, never read.
    QTest::newRow("a local file named first") << true;
}

void SubscribeTest::pageNamingAFeedSubscribesToThatFeed()
{
    QFETCH(bool, localFileFirst);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QByteArray links;
    if (localFileFirst) {
        QFile local(folder.filePath(u"local.xml"_s));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(rss("Local Secrets", {"Secret"}));
        links = "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"" +
                QUrl::fromLocalFile(local.fileName()).toEncoded() + "\">";
    }
    links += "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"feed.xml\">";

    ManagerFixture f;
    f.server.route(
        "/blog/",
        {.body = "<html><head><title>Blog</title>" + links + "</head><body>Hi</body></html>"});
    f.server.route("/blog/feed.xml", {.body = threeItems});

    const AddFeedResult result =
        QCoro::waitFor(f.manager->addFeed(f.server.url("/blog/").toString()));

    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    QCOMPARE(result.feed->url, f.server.url("/blog/feed.xml").toString());
    QCOMPARE(result.feed->title, u"Channel"_s);
    QCOMPARE(f.postsOf(result.feed).size(), size_t(3));
}

// A page naming thousands of feeds gets its first five tried, in its order, and the message
// names each that failed; the rest are never requested.
void SubscribeTest::aPageNamingManyFeedsHasOnlyItsFirstFiveTried()
{
    ManagerFixture f;
    QByteArray links;
    for (int i = 0; i < 2000; ++i) {
        links += "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/f" +
                 QByteArray::number(i) + "\">";
    }
    f.server.route("/page", {.body = "<html><head>" + links + "</head></html>"});
    f.server.route("/f4", {.body = "<html>no feed</html>"});
    f.server.route("/f5", {.body = threeItems}); // the sixth: a feed, never tried

    StdoutCapture capture;
    const AddFeedResult result =
        QCoro::waitFor(f.manager->addFeed(f.server.url("/page").toString()));

    QVERIFY(!result.succeeded());
    QStringList tried;
    for (int i = 0; i < 6; ++i) {
        tried << QString::number(f.server.hits("/f" + QByteArray::number(i)));
    }
    QCOMPARE(tried, QStringList({u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"0"_s}));
    QCOMPARE(f.server.hits("/f1999"), 0);
    const QString base = f.server.url("/").toString();
    QVERIFY2(
        result.errorMessage.startsWith(
            u"None of the first 5 of the page's 2000 feeds could be added: %1f0 ("_s.arg(base)),
        qPrintable(result.errorMessage));
    QVERIFY2(result.errorMessage.contains(u"; %1f3 ("_s.arg(base)),
             qPrintable(result.errorMessage));
    QVERIFY2(result.errorMessage.endsWith(u"; %1f4 (not a feed)."_s.arg(base)),
             qPrintable(result.errorMessage));
    QVERIFY(f.context().fetchFeeds().empty());
}

void SubscribeTest::titleComesFromTheDocumentElseTheAddress_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("titleIsAddress");
    QTest::addColumn<QString>("title");

    QTest::newRow("channel title") << rss("Daily News", {"A"}) << false << u"Daily News"_s;
    QTest::newRow("no channel title")
        << QByteArray("<rss version=\"2.0\"><channel><item><title>A</title></item></channel></rss>")
        << true << QString();
}

void SubscribeTest::titleComesFromTheDocumentElseTheAddress()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, titleIsAddress);
    QFETCH(QString, title);

    ManagerFixture f;
    f.server.route("/feed.xml", {.body = body});
    const QString address = f.server.url("/feed.xml").toString();
    const AddFeedResult result = QCoro::waitFor(f.manager->addFeed(address));
    QVERIFY(result.succeeded());
    QCOMPARE(result.feed->title, titleIsAddress ? address : title);
}

void SubscribeTest::subscriptionRecordsItsOutcomeAndValidators()
{
    ManagerFixture f;
    f.server.route(
        "/feed.xml",
        {.body = threeItems, .etag = "\"v7\"", .lastModified = "Tue, 10 Jun 2025 04:00:00 GMT"});
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const AddFeedResult result =
        QCoro::waitFor(f.manager->addFeed(f.server.url("/feed.xml").toString()));
    QVERIFY(result.succeeded());
    QCOMPARE(result.feed->httpETag, u"\"v7\""_s);
    QCOMPARE(result.feed->httpLastModified, u"Tue, 10 Jun 2025 04:00:00 GMT"_s);
    QCOMPARE(result.feed->homePage, u"http://example.com/"_s);
    QVERIFY(result.feed->lastRefreshSuccess && *result.feed->lastRefreshSuccess >= before);
    QCOMPARE(result.feed->lastRefreshAttempt, result.feed->lastRefreshSuccess);
    QCOMPARE(result.feed->lastRefreshError, std::nullopt);

    // The next refresh asks with them and, unchanged, reads nothing.
    QCoro::waitFor(f.manager->refreshFeed(result.feed));
    QCOMPARE(f.server.hits("/feed.xml"), 2);
    QCOMPARE(f.server.lastRequest("/feed.xml").headers.value("if-none-match"), "\"v7\"");
    QCOMPARE(f.postsOf(result.feed).size(), size_t(3));
}

void SubscribeTest::subscribingTwiceAnswersWithTheExistingFeed_data()
{
    QTest::addColumn<QString>("secondAddress"); // "%1" is the feed's address as first typed
    QTest::newRow("the same address") << u"%1"_s;
    QTest::newRow("with white space around it") << u"  %1\t"_s;
    QTest::newRow("a page naming the feed") << u"page"_s;
}

void SubscribeTest::subscribingTwiceAnswersWithTheExistingFeed()
{
    QFETCH(QString, secondAddress);
    ManagerFixture f;
    f.server.route("/blog/feed.xml", {.body = threeItems});
    f.server.route("/blog/",
                   {.body = "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" "
                            "href=\"feed.xml\"></head></html>"});
    const QString address = f.server.url("/blog/feed.xml").toString();
    const AddFeedResult first = QCoro::waitFor(f.manager->addFeed(address));
    QVERIFY2(first.succeeded(), qPrintable(first.errorMessage));
    QVERIFY(!first.alreadySubscribed);

    const int feedDownloads = f.server.hits("/blog/feed.xml");
    const QString typed =
        secondAddress == u"page"_s ? f.server.url("/blog/").toString() : secondAddress.arg(address);
    const AddFeedResult second = QCoro::waitFor(f.manager->addFeed(typed));
    QVERIFY(!second.succeeded());
    QVERIFY(second.alreadySubscribed);
    QCOMPARE(second.feed, first.feed);
    QCOMPARE(second.errorMessage, u"You're already subscribed to this feed."_s);
    QCOMPARE(f.server.hits("/blog/feed.xml"), feedDownloads); // nothing fetched to find that out
    QTRY_VERIFY(!f.context().hasChanges()); // handed to the writer, saved a moment later
    QCOMPARE(f.context().fetchFeeds(), std::vector<FeedPtr>{first.feed});
    QCOMPARE(f.postsOf(first.feed).size(), size_t(3));
}

void SubscribeTest::isLoadingStaysTrueWhileAnySubscriptionRuns()
{
    ManagerFixture f;
    f.server.route("/slow.xml", {.body = threeItems, .held = true});
    f.server.route("/quick.xml", {.body = threeItems});
    QSignalSpy loading(f.manager.get(), &tramlo::sync::RSSManager::isLoadingChanged);

    auto slow = f.manager->addFeed(f.server.url("/slow.xml").toString());
    QTRY_COMPARE_WITH_TIMEOUT(f.server.heldCount("/slow.xml"), 1, 10000);
    const AddFeedResult quick =
        QCoro::waitFor(f.manager->addFeed(f.server.url("/quick.xml").toString()));
    QVERIFY(quick.succeeded());
    QVERIFY(f.manager->isLoading()); // the slow one still runs

    // Release the held answer: the slow subscription ends.
    f.server.route("/slow.xml", {.body = threeItems});
    f.server.release();
    const AddFeedResult slowResult = QCoro::waitFor(std::move(slow));
    QVERIFY(slowResult.succeeded());
    QVERIFY(!f.manager->isLoading());

    QList<bool> values;
    for (const QList<QVariant>& signal : loading) {
        values.append(signal.first().toBool());
    }
    QCOMPARE(values, QList<bool>({true, true, true, false}));
}
