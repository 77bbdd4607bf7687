// The sync account in the real window (offscreen), against the real server and a private Secret
// Service: File ▸ "Sync Account…" signs in and the server's feeds and posts arrive; a wrong
// password is said in the sheet; an unreachable server puts up the banner while reading goes on.

#include "TTRSSServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestMain.h"

#include "app/Tramlo_FeedApp.h"
#include "model/Store.h"
#include "sync/TTRSSClient.h"
#include "ui/BannerView.h"
#include "ui/ContentView.h"
#include "ui/SyncAccountSheet.h"

#include <QAction>
#include <QApplication>
#include <QCoroTask>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace tramlo;
using tramlo::test::LoopbackHttpServer;
using tramlo::test::TTRSSServer;

// Each test drives a complete app of its own through its actions, fields and buttons. The app
// works asynchronously in this same process, so results are waited for with QTRY macros, which
// keep the event loop running. The server is shared by all tests, and a second client or SQL plays
// the other side.
class SyncWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signingInThroughTheSheetBringsTheServersFeeds();
    void feedsAddedAndDeletedInTheWindowReachTheServer();
    void wrongPasswordIsSaidInTheSheet();
    void unreachableServerPutsUpTheBanner();

private:
    ui::SyncAccountSheet* openSheet();
    void signIn(const QString& address, const QString& password);

    TTRSSServer m_server;
    // Declared before the app, so that it goes after it even when cleanup() hasn't run.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<app::Tramlo_FeedApp> m_app;
};

void SyncWindowTest::initTestCase()
{
    TRAMLO_REQUIRE_TTRSS(m_server);
}

void SyncWindowTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_app = std::make_unique<app::Tramlo_FeedApp>();
    QString error;
    QVERIFY2(m_app->open(m_dir->filePath(QStringLiteral("store.sqlite")), error),
             qPrintable(error));
    m_app->show();
}

// The account is kept outside the store's folder, so a new store alone would not start the next
// test signed out. Signing out goes through the sheet, as a person would do it.
void SyncWindowTest::cleanup()
{
    if (ui::SyncAccountSheet* sheet = openSheet()) {
        // The button shows only while signed in; otherwise the sheet is just closed.
        if (sheet->signOutButton()->isVisible()) {
            sheet->signOutButton()->click();
        } else {
            sheet->reject();
        }
    }
    // The app goes first, as it has its store open in this directory.
    m_app.reset();
    m_dir.reset();
}

// Triggers the menu action and returns the sheet, or null if none came up. This relies on the
// sheet not blocking: with a nested exec(), trigger() would return only after it had closed.
ui::SyncAccountSheet* SyncWindowTest::openSheet()
{
    for (QAction* action : m_app->fileMenu().actions()) {
        // Ampersands mark keyboard shortcuts in action texts and are removed before comparing. The
        // last character is a single ellipsis, not three dots.
        if (QString(action->text()).remove(u'&') == u"Sync Account\u2026") {
            action->trigger();
        }
    }
    return m_app->window().findChild<ui::SyncAccountSheet*>();
}

// Returns right after the click, before the server has answered. Callers wait for the outcome
// themselves: the sheet goes away on success and shows an error otherwise.
void SyncWindowTest::signIn(const QString& address, const QString& password)
{
    ui::SyncAccountSheet* sheet = openSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    sheet->addressField()->setText(address);
    sheet->userField()->setText(m_server.user);
    sheet->passwordField()->setText(password);
    // Clicking a disabled button does nothing, which would only show up later as a timeout.
    QVERIFY(sheet->signInButton()->isEnabled());
    sheet->signInButton()->click();
}

void SyncWindowTest::signingInThroughTheSheetBringsTheServersFeeds()
{
    QNetworkAccessManager network;
    // A client apart from the app's, so the feed reaches the account without the window knowing of
    // it.
    sync::TTRSSClient client(network, {QUrl(m_server.url), m_server.user, m_server.password});
    const QString address = m_server.writeFeed(QStringLiteral("window"), 3);
    QVERIFY(QCoro::waitFor(client.subscribe(address)).ok());
    m_server.update();

    signIn(m_server.url, m_server.password);
    QTRY_VERIFY(!m_app->window().findChild<ui::SyncAccountSheet*>());
    model::ModelContext& context = m_app->store().mainContext();
    // The feed can arrive before its posts, so each is waited for; the next line also needs a feed
    // that isn't null.
    QTRY_VERIFY(context.feedWithURL(address));
    QTRY_COMPARE(context.fetchPosts(context.feedWithURL(address)->id).size(), 3u);
    // The banner may not have been made at all, which is as good as hidden.
    QVERIFY(!m_app->window().syncBanner() || !m_app->window().syncBanner()->isVisible());

    // Reading here reaches the server with the next sync (Refresh All).
    const model::PostPtr post = context.fetchPosts(context.feedWithURL(address)->id).front();
    context.setRead(post, true);
    QVERIFY(context.save());
    m_app->window().refreshAllAction()->trigger();
    // The sync runs in the background, so the database is asked again until the one read post
    // shows.
    QTRY_COMPARE(m_server.sql(u"SELECT count(*) FROM ttrss_user_entries JOIN ttrss_entries ON "
                              "ref_id = id WHERE title LIKE 'window-%' AND NOT unread"_qs),
                 QStringLiteral("1"));
}

void SyncWindowTest::feedsAddedAndDeletedInTheWindowReachTheServer()
{
    QNetworkAccessManager network;
    sync::TTRSSClient client(network, {QUrl(m_server.url), m_server.user, m_server.password});
    const QString leaving = m_server.writeFeed(QStringLiteral("window-leaving"), 1);
    QVERIFY(QCoro::waitFor(client.subscribe(leaving)).ok());
    m_server.update();
    signIn(m_server.url, m_server.password);
    model::ModelContext& context = m_app->store().mainContext();
    QTRY_VERIFY(context.feedWithURL(leaving));

    // Asks the server anew on each call, so QTRY_VERIFY can repeat it until the app's request has
    // arrived.
    const auto serverHas = [&](const QString& address) {
        const auto feeds = QCoro::waitFor(client.feeds());
        return std::any_of(feeds.value.begin(), feeds.value.end(), [&](const auto& f) {
            return f.url == address;
        });
    };
    // Removed straight from the model, with no refresh and no call to the sync: the app has to
    // notice the saved change and pass it on by itself.
    context.remove(context.feedWithURL(leaving));
    QVERIFY(context.save());
    QTRY_VERIFY(!serverHas(leaving));

    const QString arriving = m_server.writeFeed(QStringLiteral("window-arriving"), 1);
    // The same for a new feed: it is only put into the store, and the app has to subscribe to it
    // on the server.
    context.insert(model::makeFeed(arriving, QStringLiteral("arriving")));
    QVERIFY(context.save());
    QTRY_VERIFY(serverHas(arriving));
}

void SyncWindowTest::wrongPasswordIsSaidInTheSheet()
{
    signIn(m_server.url, QStringLiteral("guess"));
    // Looked up, not fetched with openSheet(), which would trigger the menu action a second time.
    ui::SyncAccountSheet* sheet = m_app->window().findChild<ui::SyncAccountSheet*>();
    QVERIFY(sheet);
    QTRY_COMPARE(sheet->errorText(), QStringLiteral("Wrong user name or password."));
    QVERIFY(sheet->isVisible());
    QVERIFY(sheet->signInButton()->isEnabled()); // to try again
    // Closed here, so that cleanup() opens a new one.
    sheet->reject();
}

void SyncWindowTest::unreachableServerPutsUpTheBanner()
{
    // A server that signs in, then goes away.
    auto gone = std::make_unique<LoopbackHttpServer>();
    // One answer for everything below /api/: enough for a login, with a session and an API level,
    // but no real feed data.
    gone->route("/api/",
                {.body = R"({"seq":0,"status":0,"content":{"session_id":"s","api_level":15}})"});
    // Taken while the server still exists; the text is needed after it has gone.
    const QString address = gone->url("/").toString();
    signIn(address, QStringLiteral("pw"));
    QTRY_VERIFY(!m_app->window().findChild<ui::SyncAccountSheet*>());
    // Only after the sheet has closed, which shows that the login succeeded. Any earlier, the
    // sign-in itself would fail and no sync would be set up.
    gone.reset();

    m_app->window().refreshAllAction()->trigger();
    // (The first sync, against a server that answers everything alike, may have said something
    // else before: the banner's last word is what counts.)
    QTRY_VERIFY(m_app->window().syncBanner());
    // Waits for this text and not just for a banner, since an earlier message may be replaced by
    // it.
    QTRY_COMPARE(m_app->window().syncBanner()->text(),
                 QStringLiteral("Can't reach the sync server; your changes will be sent later."));
    QVERIFY(m_app->window().syncBanner()->isVisible());
}

int main(int argc, char** argv)
{
    tramlo::test::isolateEnvironment();
    QApplication application(argc, argv);
    // Done once for the process, before init() builds the first app.
    app::Tramlo_FeedApp::configureApplication();
    SyncWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SyncWindowTest.moc"
