// The Tiny Tiny RSS client against the real server, started around this program by
// ttrss-server.sh: sign-in answers, pages of headlines, state written and read back both ways,
// an expired session, subscribing; and against a loopback server, the answers tt-rss gives when
// something is wrong.

#include "sync/TTRSSClient.h"

#include "TTRSSServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestMain.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QTest>

#include <algorithm>
#include <set>

using namespace tramlo::sync;
using tramlo::test::LoopbackHttpServer;
using tramlo::test::TTRSSServer;

// Lets the sign-in table carry an expected SyncError as a test column, where an empty optional
// means that no error is expected.
Q_DECLARE_METATYPE(std::optional<tramlo::sync::SyncError>)

namespace {

// Runs a coroutine to its end from an ordinary test function. QCoro::waitFor spins an event loop
// meanwhile, so network replies still arrive although the caller is blocked.
template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Reduces a list of articles to an ordered set of ids. Comparing two such sets ignores the order
// of the answers, a set smaller than its list reveals a repeated article, and the last element is
// the newest id.
std::set<ServerID> idsOf(const std::vector<ServerArticle>& articles)
{
    std::set<ServerID> ids;
    for (const ServerArticle& article : articles) {
        ids.insert(article.id);
    }
    return ids;
}

} // namespace

// Most of these tests share one running server whose state is not reset between them, so each test
// that writes a feed uses a feed name of its own, and one that turns the API off turns it on again
// before checking anything. The broken-answer, unreachable and address tests work without that
// server. A slot ending in _data fills the table of rows for the slot of the same name.
class TTRSSClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void signInAnswers_data();
    void signInAnswers();
    void subscribedFeedArrivesInPagesAndSinceID();
    void stateWrittenByTheClientIsReadBackAsFullSets();
    void changesMadeOnTheServerMoveTheCounters();
    void expiredSessionSignsInOnceMoreAndRetries();
    void subscribeAnswersAreSentences_data();
    void subscribeAnswersAreSentences();
    void unsubscribeRemovesTheFeed();
    void brokenAnswersAreErrors_data();
    void brokenAnswersAreErrors();
    void unreachableServerIsANetworkError();
    void apiAddressAppendsApi_data();
    void apiAddressAppendsApi();

private:
    TTRSSAccount account() const { return {QUrl(m_server.url), m_server.user, m_server.password}; }

    // Takes its address, account and paths from environment variables once, when the test object
    // is made.
    TTRSSServer m_server;
    // One manager serves the clients of all tests. They are locals of the test functions, so it
    // outlives them.
    QNetworkAccessManager m_network;
};

// Runs before every test function and again before every data row, and decides whether that test
// can run at all.
void TTRSSClientTest::init()
{
    // These need no sync server.
    const QByteArray name = QTest::currentTestFunction();
    // The choice goes by the start of the function name. A new test that needs no sync server has
    // to begin with one of these prefixes, or it is skipped whenever the server is not there.
    if (name.startsWith("apiAddress") || name.startsWith("broken") ||
        name.startsWith("unreachable")) {
        return;
    }
    // Has to stand directly in init(): the macro uses QSKIP, which returns from the function it is
    // written in, and a skip in init() skips the test function too.
    TRAMLO_REQUIRE_TTRSS(m_server);
}

void TTRSSClientTest::signInAnswers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("isAPIOn");
    QTest::addColumn<std::optional<SyncError>>("error");
    QTest::addColumn<QString>("errorText");

    const QString wrong = QStringLiteral("Wrong user name or password.");
    const QString disabled = QStringLiteral(
        "The server doesn't allow apps to connect: turn on its API in its preferences.");
    // The table is built before init() runs. Without a server these are empty strings, and init()
    // then skips every row.
    const QString user = TTRSSServer().user;
    const QString password = TTRSSServer().password;
    QTest::newRow("right password")
        << user << password << true << std::optional<SyncError>() << QString();
    QTest::newRow("wrong password")
        << user << QStringLiteral("guess") << true << std::optional(SyncError::WrongLogin) << wrong;
    QTest::newRow("no such user") << QStringLiteral("nobody-here") << password << true
                                  << std::optional(SyncError::WrongLogin) << wrong;
    // User and password are right here, so the refusal can only come from the API switch.
    QTest::newRow("API turned off")
        << user << password << false << std::optional(SyncError::APIDisabled) << disabled;
}

void TTRSSClientTest::signInAnswers()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, isAPIOn);
    QFETCH(std::optional<SyncError>, error);
    QFETCH(QString, errorText);

    if (!isAPIOn) {
        m_server.run({QStringLiteral("api-access"), QStringLiteral("off")});
    }
    TTRSSClient client(m_network, {QUrl(m_server.url), user, password});
    const SyncResult<bool> result = wait(client.signIn());
    // Turned on again before the comparisons, because a failed QCOMPARE leaves the function at
    // once and the later tests would find the API still off.
    if (!isAPIOn) {
        m_server.run({QStringLiteral("api-access"), QStringLiteral("on")});
    }
    QCOMPARE(result.error, error);
    QCOMPARE(result.errorText, errorText);
}

// Follows one feed from subscribing to its articles: first the whole list, which takes several
// requests, then only what is newer than a known id.
void TTRSSClientTest::subscribedFeedArrivesInPagesAndSinceID()
{
    // There is no signIn() call here: the client gets its session by itself when the first request
    // needs one.
    TTRSSClient client(m_network, account());
    const QString address = m_server.writeFeed(QStringLiteral("paged"), 450);
    const SyncResult<ServerID> feedID = wait(client.subscribe(address));
    QVERIFY2(feedID.ok(), qPrintable(feedID.errorText));
    // The update comes after subscribing, so that the server has this feed on its list when it
    // fetches.
    m_server.update();

    const SyncResult<std::vector<ServerFeed>> feeds = wait(client.feeds());
    QVERIFY(feeds.ok());
    const auto feed = std::find_if(feeds.value.begin(), feeds.value.end(), [&](const auto& f) {
        return f.id == feedID.value;
    });
    QVERIFY(feed != feeds.value.end());
    QCOMPARE(feed->url, address);
    QCOMPARE(feed->title, QStringLiteral("paged"));

    // Counted as a difference, since subscribing and listing the feeds have already used requests
    // of their own.
    const int before = client.requestCount();
    const SyncResult<std::vector<ServerArticle>> all =
        wait(client.headlines(feedID.value, u"all_articles"_qs, 0, ArticleFields::Full));
    QVERIFY2(all.ok(), qPrintable(all.errorText));
    QCOMPARE(all.value.size(), 450u);
    QCOMPARE(idsOf(all.value).size(), 450u);     // no article twice across pages
    QCOMPARE(client.requestCount() - before, 3); // 200 + 200 + 50
    // writeFeed() gives item 7 the title paged-7 and the link ending in /paged/7. A new article
    // has to come as unread and not starred.
    const auto first = std::find_if(
        all.value.begin(), all.value.end(), [](const auto& a) { return a.title == u"paged-7"; });
    QVERIFY(first != all.value.end());
    QCOMPARE(first->link, QStringLiteral("http://[::1]/paged/7"));
    QVERIFY(first->content.contains(u"Post paged-7"));
    QVERIFY(first->isUnread);
    QVERIFY(!first->isMarked);

    // Five more arrive: since the newest id known, only they come.
    const ServerID newest = *idsOf(all.value).rbegin();
    // Overwrites the same file with items 0 to 454. The first 450 keep their guids, so the server
    // knows them already and only 450 to 454 are new.
    m_server.writeFeed(QStringLiteral("paged"), 455);
    m_server.update();
    const SyncResult<std::vector<ServerArticle>> fresh =
        wait(client.headlines(feedID.value, u"all_articles"_qs, newest, ArticleFields::Full));
    QVERIFY(fresh.ok());
    QCOMPARE(fresh.value.size(), 5u);
    // The since-id is exclusive: the newest article already known must not come again.
    for (const ServerArticle& article : fresh.value) {
        QVERIFY(article.id > newest);
    }
}

// Writes read and starred marks through the client, then asks the server for the resulting lists
// and compares whole sets, so an article changed by mistake is noticed as well as one left out.
void TTRSSClientTest::stateWrittenByTheClientIsReadBackAsFullSets()
{
    TTRSSOptions options;
    // Set low so that the list of read articles does not fit into one request and the splitting is
    // exercised.
    options.idsPerUpdate = 100;
    TTRSSClient client(m_network, account(), options);
    const SyncResult<ServerID> feedID =
        wait(client.subscribe(m_server.writeFeed(QStringLiteral("state"), 250)));
    QVERIFY(feedID.ok());
    m_server.update();
    const auto all =
        wait(client.headlines(feedID.value, u"all_articles"_qs, 0, ArticleFields::State));
    QCOMPARE(all.value.size(), 250u);

    std::vector<ServerID> read;
    std::vector<ServerID> starred;
    // Of 250 articles, the even indexes give 125 to mark as read and every fifth gives 50 to star.
    // The 25 at multiples of ten are in both lists, which shows that writing one mark leaves the
    // other alone.
    for (std::size_t i = 0; i < all.value.size(); ++i) {
        if (i % 2 == 0) {
            read.push_back(all.value[i].id);
        }
        if (i % 5 == 0) {
            starred.push_back(all.value[i].id);
        }
    }
    int before = client.requestCount();
    // The field is Unread, so false marks the articles as read.
    QVERIFY(wait(client.updateArticles(read, ArticleField::Unread, false)).ok());
    QCOMPARE(client.requestCount() - before, 2); // 125 ids, 100 per request
    QVERIFY(wait(client.updateArticles(starred, ArticleField::Starred, true)).ok());

    const auto unread = wait(client.headlines(feedID.value, u"unread"_qs, 0, ArticleFields::State));
    // Starts from all 250 ids and takes away the 125 read ones, leaving the 125 at odd indexes.
    std::set<ServerID> expectedUnread = idsOf(all.value);
    for (ServerID id : read) {
        expectedUnread.erase(id);
    }
    QCOMPARE(idsOf(unread.value), expectedUnread);

    // -1 is the server's starred view, across feeds; this test's feed holds all of them.
    const auto marked = wait(client.headlines(-1, u"all_articles"_qs, 0, ArticleFields::State));
    // Only this feed's articles are compared, so stars in other feeds could not upset the result.
    std::set<ServerID> markedHere;
    for (const ServerArticle& article : marked.value) {
        if (article.feedID == feedID.value) {
            markedHere.insert(article.id);
        }
    }
    QCOMPARE(markedHere, std::set<ServerID>(starred.begin(), starred.end()));

    // And back: unread and unstarred again.
    QVERIFY(wait(client.updateArticles(read, ArticleField::Unread, true)).ok());
    QVERIFY(wait(client.updateArticles(starred, ArticleField::Starred, false)).ok());
    const auto unreadAgain =
        wait(client.headlines(feedID.value, u"unread"_qs, 0, ArticleFields::State));
    // All 250 are unread again: the 125 never touched and the 125 just set back.
    QCOMPARE(unreadAgain.value.size(), 250u);
}

// The counters are compared only as whole byte strings: equal means nothing to fetch, different
// means something changed. The test checks both directions.
void TTRSSClientTest::changesMadeOnTheServerMoveTheCounters()
{
    TTRSSClient client(m_network, account());
    const SyncResult<ServerID> feedID =
        wait(client.subscribe(m_server.writeFeed(QStringLiteral("counted"), 3)));
    QVERIFY(feedID.ok());
    m_server.update();

    const SyncResult<QByteArray> first = wait(client.counters());
    QVERIFY(first.ok());
    m_server.update(); // fetched again, nothing new: the feed's clock moves, the counters do not
    const SyncResult<QByteArray> same = wait(client.counters());
    QCOMPARE(same.value, first.value);

    // Another client reads one.
    m_server.sql(QStringLiteral("UPDATE ttrss_user_entries SET unread = false WHERE ref_id = "
                                "(SELECT min(ref_id) FROM ttrss_user_entries WHERE feed_id = %1)")
                     .arg(feedID.value));
    // The row was changed in the database directly, so this client had no part in it. min(ref_id)
    // picks a single article of the feed.
    const SyncResult<QByteArray> afterRead = wait(client.counters());
    QVERIFY(afterRead.value != first.value);

    // A new post arrives.
    m_server.writeFeed(QStringLiteral("counted"), 4);
    // The file now holds items 0 to 3, of which only counted-3 is new to the server.
    m_server.update();
    const SyncResult<QByteArray> afterPost = wait(client.counters());
    // Compared with afterRead and not with first: one article read and one new one bring the
    // unread count from three to two and back to three, the number first was taken with.
    QVERIFY(afterPost.value != afterRead.value);
}

// Ends the session behind the client's back, once when a new sign-in works and once when it is
// refused.
void TTRSSClientTest::expiredSessionSignsInOnceMoreAndRetries()
{
    TTRSSClient client(m_network, account());
    // A sign-in and a working request first, so that the client really holds a session that can
    // expire.
    QVERIFY(wait(client.signIn()).ok());
    QVERIFY(wait(client.feeds()).ok());

    m_server.run({QStringLiteral("end-sessions")});
    const int before = client.requestCount();
    const SyncResult<std::vector<ServerFeed>> feeds = wait(client.feeds());
    QVERIFY2(feeds.ok(), qPrintable(feeds.errorText));
    QCOMPARE(client.requestCount() - before, 3); // refused, signed in, asked again

    // A session that cannot be had again ends with the reason, after one more sign-in only.
    m_server.run({QStringLiteral("end-sessions")});
    m_server.run({QStringLiteral("api-access"), QStringLiteral("off")});
    const int beforeOff = client.requestCount();
    const SyncResult<std::vector<ServerFeed>> refused = wait(client.feeds());
    // Back on before the checks, for the sake of the tests that follow.
    m_server.run({QStringLiteral("api-access"), QStringLiteral("on")});
    QCOMPARE(refused.error, std::optional(SyncError::APIDisabled));
    // One request fewer than above: the refused one and the failed sign-in. Without a session the
    // question is not asked again.
    QCOMPARE(client.requestCount() - beforeOff, 2);
}

void TTRSSClientTest::subscribeAnswersAreSentences_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("errorText");

    // No test here writes a feed named missing, so the address leads to no file.
    QTest::newRow("nothing there (5)")
        << QStringLiteral("http://[::1]/feeds/missing.xml")
        << QStringLiteral("The server couldn't download that address.");
    QTest::newRow("not a web address (2)")
        << QStringLiteral("ftp://[::1]/feed.xml")
        << QStringLiteral("The server says that is not a valid feed address.");
}

// Both rows end in the same SyncError::Refused, so the text is what tells the user the reason.
void TTRSSClientTest::subscribeAnswersAreSentences()
{
    QFETCH(QString, address);
    QFETCH(QString, errorText);

    TTRSSClient client(m_network, account());
    const SyncResult<ServerID> result = wait(client.subscribe(address));
    QCOMPARE(result.error, std::optional(SyncError::Refused));
    QCOMPARE(result.errorText, errorText);
}

// Only the list of subscriptions matters here, so the feed is never updated and its two items are
// not looked at.
void TTRSSClientTest::unsubscribeRemovesTheFeed()
{
    TTRSSClient client(m_network, account());
    const QString address = m_server.writeFeed(QStringLiteral("leaving"), 2);
    const SyncResult<ServerID> feedID = wait(client.subscribe(address));
    QVERIFY(feedID.ok());
    // Subscribing again is no error and names the same feed.
    QCOMPARE(wait(client.subscribe(address)).value, feedID.value);

    QVERIFY(wait(client.unsubscribe(feedID.value)).ok());
    const SyncResult<std::vector<ServerFeed>> feeds = wait(client.feeds());
    QVERIFY(std::none_of(feeds.value.begin(), feeds.value.end(), [&](const auto& f) {
        return f.id == feedID.value;
    }));
}

void TTRSSClientTest::brokenAnswersAreErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("500, empty body") << 500 << QByteArray();
    QTest::newRow("200, empty body") << 200 << QByteArray();
    QTest::newRow("200, a web page") << 200 << QByteArray("<html><body>Hello</body></html>");
    // This body parses as JSON, so parsing alone must not be taken for a usable answer.
    QTest::newRow("200, JSON that is no object") << 200 << QByteArray("[1,2]");
    // Here the body is a proper JSON object and only the status is wrong, so the status has to be
    // checked too.
    QTest::newRow("404") << 404 << QByteArray("{\"status\":0}");
}

void TTRSSClientTest::brokenAnswersAreErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    LoopbackHttpServer server;
    server.route("/api/", {.status = status, .body = body});
    // The client is given the root address and the request still has to arrive at /api/.
    TTRSSClient client(m_network, {server.url("/"), u"ann"_qs, u"pw"_qs});
    const SyncResult<bool> result = wait(client.signIn());
    QCOMPARE(result.error, std::optional(SyncError::BadAnswer));
    QVERIFY(!result.errorText.isEmpty());
    // Exactly one request: a broken answer is not tried again, unlike an expired session.
    QCOMPARE(server.hits("/api/"), 1);
    const auto request = server.lastRequest("/api/");
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.headers.value("user-agent").startsWith("Tramlo Feed/"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
}

void TTRSSClientTest::unreachableServerIsANetworkError()
{
    QTcpServer closed; // a port that was free a moment ago and is closed now
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // Listening without a port number lets the system choose a free one, which is read before
    // closing because a closed server no longer reports it.
    const quint16 port = closed.serverPort();
    closed.close();
    TTRSSClient client(m_network,
                       {QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), u"a"_qs, u"b"_qs});
    const SyncResult<std::vector<ServerFeed>> result = wait(client.feeds());
    // Nothing answers at all, which has to be told apart from the BadAnswer of a server that
    // answers nonsense.
    QCOMPARE(result.error, std::optional(SyncError::Network));
    QVERIFY(result.errorText.startsWith(u"Can't reach the sync server"));
}

void TTRSSClientTest::apiAddressAppendsApi_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("folder") << u"https://example.org/tt-rss"_qs
                            << u"https://example.org/tt-rss/api/"_qs;
    QTest::newRow("folder with slash")
        << u"https://example.org/tt-rss/"_qs << u"https://example.org/tt-rss/api/"_qs;
    QTest::newRow("root, port") << u"http://127.0.0.1:8080"_qs << u"http://127.0.0.1:8080/api/"_qs;
    // An address that already ends in /api/ stays as it is and does not become /api/api/.
    QTest::newRow("api already") << u"https://example.org/api/"_qs
                                 << u"https://example.org/api/"_qs;
    // A missing scheme is filled in with http, not https.
    QTest::newRow("no scheme") << u"example.org/rss"_qs << u"http://example.org/rss/api/"_qs;
    // An address that cannot be used gives an empty result, the same as no address.
    QTest::newRow("not the web") << u"ftp://example.org/"_qs << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TTRSSClientTest::apiAddressAppendsApi()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // An empty QUrl turns into an empty string, which is how the last two rows express that there
    // is no address.
    QCOMPARE(apiAddress(typed).toString(), expected);
}

TRAMLO_TEST_MAIN(TTRSSClientTest)

#include "TTRSSClientTest.moc"
