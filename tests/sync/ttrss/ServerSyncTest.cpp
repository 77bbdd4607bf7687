// A sync against the real server, each "home" a real store file of its own: the first sync, read
// state both ways, two homes on one account, changes made offline, feeds subscribed and deleted
// through the app, signing out, and how few requests a sync with nothing new makes.

#include "sync/ServerSync.h"

#include "TTRSSServer.h"
#include "support/TestMain.h"

#include "model/Store.h"
#include "model/SyncLedger.h"
#include "sync/FeedApply.h"
#include "sync/TTRSSClient.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace tramlo;
using namespace tramlo::sync;
using tramlo::test::TTRSSServer;

namespace {

// Blocks a test on a coroutine: QCoro::waitFor spins a local event loop until the task ends, so
// network replies are still delivered meanwhile. The task is taken by value and moved on because a
// QCoro::Task can't be copied.
template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// One machine: a store file, a client, the apply step.
struct Home
{
    // The initialisers run in the order the fields are declared, so `dir` exists before the store
    // opens a file in it. The network manager is borrowed: it must outlive the home.
    explicit Home(QNetworkAccessManager& network, const TTRSSAccount& account)
        : store(model::Store::open(dir.filePath(QStringLiteral("store.sqlite"))).store)
        , client(std::make_unique<TTRSSClient>(network, account))
    {
        // With autosave off, a test decides by its own save() calls when a change is written to
        // the file.
        store->mainContext().setAutosaveEnabled(false);
    }

    // Builds a new ServerSync for each call, so whatever one sync has to remember for the next
    // must live in the store, the client or `apply`. The client is looked up afresh each time,
    // which lets a test swap it between two syncs.
    SyncResult<SyncSummary> sync()
    {
        ServerSync serverSync(*store, *client, apply);
        return wait(serverSync.run());
    }

    // The posts of the feed at `address`, by title.
    std::vector<model::PostPtr> posts(const QString& address)
    {
        // An unknown address gives an empty list, the same as a feed without posts. Tests that
        // care about the difference also ask feedWithURL().
        const model::FeedPtr feed = store->mainContext().feedWithURL(address);
        if (!feed) {
            return {};
        }
        std::vector<model::PostPtr> all = store->mainContext().fetchPosts(feed->id);
        // Titles are compared as text, not as numbers: with up to ten posts index and number
        // agree, but in a feed of 250 the post ending in -10 comes before the one ending in -2.
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a->title < b->title;
        });
        return all;
    }

    // Null when the feed or the title isn't there. The feed is fetched and sorted again on each
    // call, so the answer reflects the context as it is now.
    model::PostPtr post(const QString& address, const QString& title)
    {
        for (const model::PostPtr& p : posts(address)) {
            if (p->title == title) {
                return p;
            }
        }
        return nullptr;
    }

    // Changes the post in the main context only, without saving; a test that needs the change in
    // the file calls save() itself.
    void setRead(const QString& address, const QString& title, bool isRead)
    {
        const model::PostPtr p = post(address, title);
        // QVERIFY returns from this helper alone: a missing post is recorded as a failure, but the
        // calling test carries on.
        QVERIFY(p);
        store->mainContext().setRead(p, isRead);
    }

    // Declared first so that it is destroyed last: the store has let go of its file before the
    // directory is deleted.
    QTemporaryDir dir;
    // A pointer, so that a test can close the store and open the same file again, as a restart of
    // the app would.
    std::unique_ptr<model::Store> store;
    // Replaceable apart from the store: pointing it at another address changes the server while
    // the local data stays.
    std::unique_ptr<TTRSSClient> client;
    FeedApply apply;
};

} // namespace

// The tests share one server and one account, and nothing clears the feeds in between. Each test
// therefore uses feed names of its own, and totals over the whole account are checked as lower
// bounds or differences. SQL statements pick their rows by title or feed address for the same
// reason.
class ServerSyncTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once before the tests; if it fails or skips, none of them run.
    void initTestCase();
    void firstSyncBringsTheServersFeedsAndPosts();
    void readStateGoesBothWays();
    void starsGoBothWays();
    void categoriesAreFolders();
    void twoHomesOnOneAccountAgree();
    void changesMadeOfflineAreDeliveredLater();
    void syncWithNothingNewIsAHandfulOfRequests();
    void feedSubscribedAndDeletedThroughTheApp();
    void signingOutKeepsTheFeedsAndPosts();

private:
    TTRSSAccount account() const { return {QUrl(m_server.url), m_server.user, m_server.password}; }

    // A fresh feed on the server, fetched by it; its address.
    QString serverFeed(const QString& name, int count);

    TTRSSServer m_server;
    // Shared by every client made here. Homes are locals of the tests, so it outlives them.
    QNetworkAccessManager m_network;
};

void ServerSyncTest::initTestCase()
{
    TRAMLO_REQUIRE_TTRSS(m_server);
}

// Works through a client of its own, so neither its session nor its requests count towards a
// home's client. The caller gets a feed whose posts are already on the server, ready for a home's
// next sync.
QString ServerSyncTest::serverFeed(const QString& name, int count)
{
    TTRSSClient client(m_network, account());
    // The file has to be there before the subscription: the server refuses an address it can't
    // download.
    const QString address = m_server.writeFeed(name, count);
    const SyncResult<ServerID> subscribed = wait(client.subscribe(address));
    // Only a warning, as QVERIFY can't be used in a function that returns a value. The address is
    // returned all the same, and the caller's own checks then fail.
    if (!subscribed.ok()) {
        qWarning("cannot subscribe: %s", qPrintable(subscribed.errorText));
    }
    // Makes the server fetch its feeds now, so that the posts don't depend on its own schedule.
    m_server.update();
    return address;
}

void ServerSyncTest::firstSyncBringsTheServersFeedsAndPosts()
{
    const QString first = serverFeed(QStringLiteral("first-a"), 3);
    const QString second = serverFeed(QStringLiteral("first-b"), 250); // more than a page
    // Read on the server before this home ever synced.
    m_server.sql(QStringLiteral("UPDATE ttrss_user_entries SET unread = false WHERE ref_id IN "
                                "(SELECT id FROM ttrss_entries WHERE title = 'first-a-1')"));

    Home home(m_network, account());
    const SyncResult<SyncSummary> result = home.sync();
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    // 3 + 250 posts from the two feeds above; more if the account holds other feeds.
    QVERIFY(result.value.newPosts >= 253);
    QCOMPARE(result.value.changesSent, 0);

    const auto posts = home.posts(first);
    // Post numbers start at 0, so the three are first-a-0 to first-a-2, and the index equals the
    // number.
    QCOMPARE(posts.size(), 3u);
    QCOMPARE(posts[0]->title, QStringLiteral("first-a-0"));
    QCOMPARE(posts[0]->link, QStringLiteral("http://[::1]/first-a/0"));
    QCOMPARE(posts[0]->postDescription, std::optional<QString>(u"Post first-a-0"_qs));
    QVERIFY(posts[0]->entryKey.startsWith(u"ttrss:"));
    QVERIFY(!posts[0]->isRead);
    QVERIFY(posts[1]->isRead); // first-a-1
    QCOMPARE(home.store->mainContext().feedWithURL(first)->title, QStringLiteral("first-a"));
    // All 250 have to be here: stopping after the first page would leave fewer.
    QCOMPARE(home.posts(second).size(), 250u);
    // The sync's own writes of the server's state are not sent back.
    QVERIFY(model::SyncLedger(*home.store).outbox().empty());
    // The counts come from the result, as the feed total depends on what else the account holds.
    // The plural words are right in any case: at least two feeds and 253 posts arrived.
    QCOMPARE(summaryText(result.value),
             QStringLiteral("Synced %1 feeds: %2 new posts, 0 changes sent.")
                 .arg(result.value.feeds)
                 .arg(result.value.newPosts));
}

void ServerSyncTest::readStateGoesBothWays()
{
    const QString address = serverFeed(QStringLiteral("both"), 4);
    Home home(m_network, account());
    // The posts must be here before one can be marked; the changes below start from four unread
    // posts on both sides.
    QVERIFY(home.sync().ok());

    // Here → server.
    home.setRead(address, u"both-0"_qs, true);
    QVERIFY(home.store->mainContext().save());
    const SyncResult<SyncSummary> sent = home.sync();
    QVERIFY2(sent.ok(), qPrintable(sent.errorText));
    // Exactly one: the three posts left alone are not sent along.
    QCOMPARE(sent.value.changesSent, 1);
    // Asks the database itself, not the API, so the change is known to be stored. It prints
    // booleans as `t` and `f`.
    QCOMPARE(m_server.sql(u"SELECT unread FROM ttrss_user_entries JOIN ttrss_entries ON "
                          "ref_id = id WHERE title = 'both-0'"_qs),
             QStringLiteral("f"));

    // Server → here, both ways: another client reads two and marks the first unread again.
    m_server.sql(u"UPDATE ttrss_user_entries SET unread = (SELECT title FROM ttrss_entries WHERE "
                 "id = ref_id) NOT IN ('both-2', 'both-3') WHERE ref_id IN (SELECT id FROM "
                 "ttrss_entries WHERE title LIKE 'both-%')"_qs);
    // The statement above sets unread to true for both-0 and both-1 and to false for both-2 and
    // both-3. The feed's unread count goes from 3 to 2, so the counters show the sync that there
    // is something to take.
    QVERIFY(home.sync().ok());
    // The post this home marked read itself: once delivered, that change no longer outranks the
    // server's newer state.
    QVERIFY(!home.post(address, u"both-0"_qs)->isRead);
    QVERIFY(!home.post(address, u"both-1"_qs)->isRead);
    QVERIFY(home.post(address, u"both-2"_qs)->isRead);
    QVERIFY(home.post(address, u"both-3"_qs)->isRead);
    // Taking the server's state is no change to send back.
    QVERIFY(model::SyncLedger(*home.store).outbox().empty());
}

void ServerSyncTest::starsGoBothWays()
{
    const QString address = serverFeed(QStringLiteral("stars"), 3);
    Home home(m_network, account());
    QVERIFY(home.sync().ok());

    const model::PostPtr first = home.post(address, u"stars-0"_qs);
    QVERIFY(first);
    // Follows the same path as a read change: set in the context, saved, then sent by the next
    // sync.
    home.store->mainContext().setStarred(first, true);
    QVERIFY(home.store->mainContext().save());
    const SyncResult<SyncSummary> sent = home.sync();
    QVERIFY2(sent.ok(), qPrintable(sent.errorText));
    QCOMPARE(sent.value.changesSent, 1);
    QCOMPARE(m_server.sql(u"SELECT marked FROM ttrss_user_entries JOIN ttrss_entries ON "
                          "ref_id = id WHERE title = 'stars-0'"_qs),
             QStringLiteral("t"));

    // Another client stars one more and unstars the first.
    m_server.sql(u"UPDATE ttrss_user_entries SET marked = (SELECT title FROM ttrss_entries WHERE "
                 "id = ref_id) IN ('stars-1', 'stars-2') WHERE ref_id IN (SELECT id FROM "
                 "ttrss_entries WHERE title LIKE 'stars-%')"_qs);
    // The statement above leaves stars-0 unmarked and marks stars-1 and stars-2, so both
    // directions are covered by one sync, and the starred count goes from 1 to 2.
    QVERIFY(home.sync().ok());
    QVERIFY(!home.post(address, u"stars-0"_qs)->isStarred);
    QVERIFY(home.post(address, u"stars-1"_qs)->isStarred);
    QVERIFY(home.post(address, u"stars-2"_qs)->isStarred);
    QVERIFY(model::SyncLedger(*home.store).outbox().empty());
}

void ServerSyncTest::categoriesAreFolders()
{
    // Two feeds, of which only the first gets a category, so that a sync putting everything into
    // one folder would fail.
    const QString filed = serverFeed(QStringLiteral("filed"), 1);
    const QString loose = serverFeed(QStringLiteral("loose"), 1);
    m_server.sql(u"INSERT INTO ttrss_feed_categories (owner_uid, title) SELECT id, 'News & Views' "
                 "FROM ttrss_users; UPDATE ttrss_feeds SET cat_id = (SELECT max(id) FROM "
                 "ttrss_feed_categories) WHERE feed_url LIKE '%/filed.xml'"_qs);
    Home home(m_network, account());
    QVERIFY(home.sync().ok());

    model::ModelContext& context = home.store->mainContext();
    const auto folders = context.folders();
    // The title has to match exactly, ampersand included: an escaped form of it would not be
    // found.
    const auto news = std::find_if(folders.begin(), folders.end(), [](const model::Folder& f) {
        return f.title == u"News & Views";
    });
    QVERIFY(news != folders.end());
    QCOMPARE(context.feedWithURL(filed)->folderID, news->id);
    // A null folder ID means the top level.
    QVERIFY(context.feedWithURL(loose)->folderID.isNull());

    // Moved back to the top level on the server: here too, and the folder stays.
    m_server.sql(u"UPDATE ttrss_feeds SET cat_id = NULL WHERE feed_url LIKE '%/filed.xml'"_qs);
    m_server.sql(u"UPDATE ttrss_user_entries SET unread = NOT unread WHERE feed_id = (SELECT id "
                 "FROM ttrss_feeds WHERE feed_url LIKE '%/filed.xml')"_qs); // the counters move
    // The feed has one post, so flipping it takes the unread count from 1 to 0. The move alone
    // leaves that count as it was, and a sync that finds nothing new in the counters asks for
    // nothing more.
    QVERIFY(home.sync().ok());
    QVERIFY(context.feedWithURL(filed)->folderID.isNull());
    // Compared with the list taken before the move: the folder is kept although its only feed has
    // left it.
    QCOMPARE(context.folders().size(), folders.size());
}

void ServerSyncTest::twoHomesOnOneAccountAgree()
{
    const QString address = serverFeed(QStringLiteral("homes"), 3);
    // Two stores and two sessions that share nothing but the account, so all they learn of each
    // other passes through the server.
    Home laptop(m_network, account());
    Home desktop(m_network, account());
    QVERIFY(laptop.sync().ok());
    QVERIFY(desktop.sync().ok());

    laptop.setRead(address, u"homes-1"_qs, true);
    desktop.setRead(address, u"homes-2"_qs, true);
    // The order matters. The laptop sends homes-1; the desktop sends homes-2 and takes homes-1;
    // the laptop's second sync takes homes-2, which wasn't on the server at its first.
    QVERIFY(laptop.sync().ok());
    QVERIFY(desktop.sync().ok());
    QVERIFY(laptop.sync().ok());

    for (Home* home : {&laptop, &desktop}) {
        // Neither home touched this one, so it must still be unread in both.
        QVERIFY(!home->post(address, u"homes-0"_qs)->isRead);
        QVERIFY(home->post(address, u"homes-1"_qs)->isRead);
        QVERIFY(home->post(address, u"homes-2"_qs)->isRead);
    }
}

void ServerSyncTest::changesMadeOfflineAreDeliveredLater()
{
    const QString address = serverFeed(QStringLiteral("offline"), 3);
    auto home = std::make_unique<Home>(m_network, account());
    QVERIFY(home->sync().ok());

    // The server is out of reach while the post is read.
    home->setRead(address, u"offline-1"_qs, true);
    QVERIFY(home->store->mainContext().save());
    QTcpServer closed;
    // Listening without a port number lets the system pick a free one. Once closed, nothing
    // answers there, and the connection is refused at once instead of running into a timeout.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    home->client = std::make_unique<TTRSSClient>(
        m_network,
        TTRSSAccount{QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)),
                     m_server.user,
                     m_server.password});
    const SyncResult<SyncSummary> offline = home->sync();
    QCOMPARE(offline.error, std::optional(SyncError::Network));
    // A failed sync must not roll back what was done here.
    QVERIFY(home->post(address, u"offline-1"_qs)->isRead);

    // Quit: the change is in the file, not in memory.
    const QString path = home->store->filePath();
    // Closed before the file is opened again: a plain assignment would open the second store while
    // the first still held the file.
    home->store.reset();
    home->store = model::Store::open(path).store;
    QVERIFY(home->store);
    // The one change is offline-1; it survived both the failed sync and the reopening.
    QCOMPARE(model::SyncLedger(*home->store).outbox().size(), 1u);

    // Back online: delivered, and the server's older "unread" did not undo it.
    home->client = std::make_unique<TTRSSClient>(m_network, account());
    const SyncResult<SyncSummary> later = home->sync();
    QVERIFY2(later.ok(), qPrintable(later.errorText));
    QCOMPARE(later.value.changesSent, 1);
    QVERIFY(home->post(address, u"offline-1"_qs)->isRead);
    QCOMPARE(m_server.sql(u"SELECT unread FROM ttrss_user_entries JOIN ttrss_entries ON "
                          "ref_id = id WHERE title = 'offline-1'"_qs),
             QStringLiteral("f"));
    QVERIFY(model::SyncLedger(*home->store).outbox().empty());
}

void ServerSyncTest::syncWithNothingNewIsAHandfulOfRequests()
{
    serverFeed(QStringLiteral("quiet-a"), 2);
    serverFeed(QStringLiteral("quiet-b"), 2);
    Home home(m_network, account());
    QVERIFY(home.sync().ok());
    m_server.update(); // fetched again, nothing new

    // A running total for the client, so the first sync's requests have to be subtracted. That
    // sync also signed in, which the quiet one doesn't need to repeat.
    const int before = home.client->requestCount();
    const SyncResult<SyncSummary> quiet = home.sync();
    QVERIFY(quiet.ok());
    QCOMPARE(home.client->requestCount() - before, 1); // the counters, on the open session
    QCOMPARE(quiet.value.newPosts, 0);
    // The summary still counts the feeds, though their list was not asked for again.
    QVERIFY(quiet.value.feeds >= 2);

    // Something new: found.
    m_server.writeFeed(QStringLiteral("quiet-a"), 3);
    m_server.update();
    const SyncResult<SyncSummary> fresh = home.sync();
    QVERIFY(fresh.ok());
    QCOMPARE(fresh.value.newPosts, 1);
}

void ServerSyncTest::feedSubscribedAndDeletedThroughTheApp()
{
    Home home(m_network, account());
    QVERIFY(home.sync().ok());
    const QString address = m_server.writeFeed(QStringLiteral("through-app"), 2);
    // Works on the same store, client and `apply` as home.sync(), so the two can be used in turn.
    // Each call is waited for before the next begins.
    ServerSync serverSync(*home.store, *home.client, home.apply);

    // Nothing was written at this address, so the server refuses it. The refusal must reach the
    // caller as text and leave no feed behind in the store.
    const SyncResult<model::FeedPtr> missing =
        wait(serverSync.subscribe(u"http://[::1]/feeds/not-there.xml"_qs));
    QCOMPARE(missing.errorText, QStringLiteral("The server couldn't download that address."));
    QVERIFY(!home.store->mainContext().feedWithURL(u"http://[::1]/feeds/not-there.xml"_qs));

    const SyncResult<model::FeedPtr> subscribed = wait(serverSync.subscribe(address));
    QVERIFY2(subscribed.ok(), qPrintable(subscribed.errorText));
    // The feed is here as soon as the subscription succeeds, without a sync. Its posts come only
    // after the server has fetched them and a sync has run.
    QVERIFY(home.store->mainContext().feedWithURL(address));
    m_server.update();
    QVERIFY(home.sync().ok());
    QCOMPARE(home.posts(address).size(), 2u);

    // Takes the store's own feed ID, unlike the client's unsubscribe() further down, which takes
    // the server's. It removes the feed on both sides, with its posts here.
    QVERIFY(wait(serverSync.unsubscribe(subscribed.value->id)).ok());
    QVERIFY(!home.store->mainContext().feedWithURL(address));
    QVERIFY(home.posts(address).empty());
    const auto onServer = wait(home.client->feeds());
    QVERIFY(std::none_of(onServer.value.begin(), onServer.value.end(), [&](const auto& f) {
        return f.url == address;
    }));

    // Deleted on the server by another app: gone here at the next sync.
    const QString elsewhere = serverFeed(QStringLiteral("elsewhere"), 1);
    QVERIFY(home.sync().ok());
    QVERIFY(home.store->mainContext().feedWithURL(elsewhere));
    const auto feeds = wait(home.client->feeds());
    // The server's ID for the feed is needed to delete it there, and the address is what links the
    // two. Calling the client directly leaves the store unaware until the next sync.
    for (const ServerFeed& feed : feeds.value) {
        if (feed.url == elsewhere) {
            QVERIFY(wait(home.client->unsubscribe(feed.id)).ok());
        }
    }
    QVERIFY(home.sync().ok());
    QVERIFY(!home.store->mainContext().feedWithURL(elsewhere));
}

void ServerSyncTest::signingOutKeepsTheFeedsAndPosts()
{
    const QString address = serverFeed(QStringLiteral("kept"), 2);
    Home home(m_network, account());
    QVERIFY(home.sync().ok());
    // Saved but never synced: a change still waiting for the server at the moment of signing out.
    home.setRead(address, u"kept-0"_qs, true);
    QVERIFY(home.store->mainContext().save());

    // Static and given only the store: signing out needs no client and sends no request.
    ServerSync::forgetServer(*home.store);
    model::SyncLedger ledger(*home.store);
    QVERIFY(ledger.serverFeeds().isEmpty());
    QVERIFY(ledger.outbox().empty());
    const auto posts = home.posts(address);
    QCOMPARE(posts.size(), 2u);
    // The read mark stays although the server never heard of it; only the waiting delivery was
    // dropped.
    QVERIFY(posts[0]->isRead);
    // An app's own feed now: its address is the feed's, for the app to fetch.
    QCOMPARE(home.store->mainContext().feedWithURL(address)->url, address);
    // A read change of it is the app's alone now: nothing waits for a server.
    home.setRead(address, u"kept-1"_qs, true);
    QVERIFY(home.store->mainContext().save());
    // The same ledger object is asked again after the save, so it would show a change recorded
    // since.
    QVERIFY(ledger.outbox().empty());
}

// The class is declared in a .cpp file, so its moc code has to be included below for Q_OBJECT to
// link.
TRAMLO_TEST_MAIN(ServerSyncTest)

#include "ServerSyncTest.moc"
