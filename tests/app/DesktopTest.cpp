// The app on a private session bus (dbus-run-session): new posts announced to a stand-in
// notification service, a click on the announcement, no service at all, and the tray's item
// registering with a stand-in StatusNotifierWatcher, all checked by the calls they receive.

#include "DesktopStandIns.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestMain.h"

#include "app/DesktopNotifier.h"
#include "app/Tramlo_FeedApp.h"
#include "app/TrayIcon.h"
#include "model/Store.h"
#include "sync/RSSManager.h"
#include "ui/ContentView.h"
#include "ui/SidebarSelection.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;
using tramlo::app::Tramlo_FeedApp;
using tramlo::test::LoopbackHttpServer;

namespace {

// Items 1..count, newer with each number.
QByteArray document(int count)
{
    // A longer document starts with the same guids as a shorter one, so serving document(6) after
    // document(2) adds posts 3 to 6 and leaves the first two as the ones already stored.
    QByteArray xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Notes</title>"
                     "<link>https://example.com/</link>";
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The item's number is its day of the month, padded to two digits: item 7 is dated 07 Dec.
        // The count must therefore stay at 31 or below.
        xml += "<item><title>Post " + n + "</title><link>https://example.com/" + n +
               "</link><guid>post-" + n + "</guid><pubDate>Tue, " + (i < 10 ? "0" : "") + n +
               " Dec 2026 10:00:00 GMT</pubDate></item>";
    }
    return xml + "</channel></rss>";
}

// Every message sent before this on the app's connection has reached the service once it returns.
bool roundTrip()
{
    // The bus daemon answers GetId itself, so this works as well while no notification service is
    // registered.
    const QDBusMessage ping = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s,
                                                             u"/org/freedesktop/DBus"_s,
                                                             u"org.freedesktop.DBus"_s,
                                                             u"GetId"_s);
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ping));
    QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
    return done.wait(10000) || watcher.isFinished();
}

// Asks a tray item for its ToolTip property and returns it as "title|text". A failure comes back
// as text in brackets, so a failed comparison shows the reason. The call is asynchronous because
// the item asked belongs to this same process: a blocking call on the main thread would keep it
// from answering.
QString toolTipTitle(QDBusConnection& bus, const QString& service)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, u"/StatusNotifierItem"_s, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.kde.StatusNotifierItem"_s << u"ToolTip"_s;
    QDBusPendingCallWatcher watcher(bus.asyncCall(get));
    QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished() && !done.wait(10000)) {
        return u"(no answer)"_s;
    }
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return u"(error) "_s + reply.errorMessage();
    }
    const QDBusArgument tip =
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    QString icon;
    QString title;
    QString text;
    // The fields have to be read in the order they were sent: icon name, array of pixmaps, title,
    // text. The pixmaps are read and dropped because the title behind them can't be reached
    // otherwise.
    tip.beginStructure();
    tip >> icon;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        tip.beginStructure();
        tip >> width >> height >> bytes;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return title + u'|' + text;
}

} // namespace

class DesktopTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void aPassWithNewPostsIsAnnouncedWithCountsAndTitles();
    void nothingIsAnnounced_data();
    void nothingIsAnnounced();
    void aClickRaisesTheWindowOnTheFeed();
    void withNoServiceNothingHappensAndOneLineSaysSo();
    void theTrayItemRegistersAndShowsTheUnreadCount();

private:
    void openApp(bool notifications = true);
    tramlo::model::FeedPtr storeFeed(bool fetchedBefore);
    void refreshAllAndWait();

    // Its ids go on counting from test to test, since init() clears only the calls; compare ids
    // with lastID, not with fixed numbers.
    tramlo::test::NotificationServiceStandIn m_service;
    tramlo::test::StatusNotifierWatcherStandIn* m_watcher = nullptr; // lives on its own thread
    QThread m_watcherThread; // Qt asks the watcher with blocking calls: it answers from here
    // Declared so that the app is destroyed first, then the server it fetches from, then the
    // folder with its store.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<Tramlo_FeedApp> m_app;
};

void DesktopTest::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        QSKIP("no session bus: run under dbus-run-session");
    }
    // The watcher first: Qt asks once whether the desktop has a tray.
    m_watcher = new tramlo::test::StatusNotifierWatcherStandIn;
    m_watcher->moveToThread(&m_watcherThread);
    m_watcherThread.start();
    bool watching = false;
    // start() has to run on the watcher's thread, so it is sent there; the blocking call returns
    // once `watching` is set, and needs the thread to have been started.
    QMetaObject::invokeMethod(
        m_watcher, [&] { watching = m_watcher->start(); }, Qt::BlockingQueuedConnection);
    QVERIFY(watching);
    QVERIFY(m_service.start());
    Tramlo_FeedApp::configureApplication();
}

void DesktopTest::cleanupTestCase()
{
    // Still null when initTestCase() skipped for want of a bus; cleanupTestCase() runs even then.
    if (!m_watcher) {
        return;
    }
    // Has to come before quit(): without an event loop on that thread the blocking call would
    // never return.
    QMetaObject::invokeMethod(
        m_watcher,
        [&] {
            m_watcher->stop();
            delete m_watcher; // on its own thread, where the bus knows it
        },
        Qt::BlockingQueuedConnection);
    m_watcherThread.quit();
    m_watcherThread.wait();
}

void DesktopTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<LoopbackHttpServer>();
    m_server->route("/feed.xml", {.body = document(2)});
    m_service.calls.clear();
    // The settings file lies outside m_dir, so settings applied by one test would otherwise reach
    // the next.
    QFile::remove(tramlo::ui::preferencesPath());
}

void DesktopTest::cleanup()
{
    m_app.reset();
    m_server.reset();
    m_dir.reset();
}

void DesktopTest::openApp(bool notifications)
{
    m_app = std::make_unique<Tramlo_FeedApp>();
    QString error;
    QVERIFY2(m_app->open(m_dir->filePath(u"feeds.sqlite"_s), error), qPrintable(error));
    tramlo::ui::Preferences preferences = m_app->preferences();
    preferences.showNotifications = notifications;
    m_app->applyPreferences(preferences);
}

// The feed with the two posts of the first document; "fetched before" as a refresh leaves it.
tramlo::model::FeedPtr DesktopTest::storeFeed(bool fetchedBefore)
{
    auto& context = m_app->store().mainContext();
    const auto feed = tramlo::model::makeFeed(m_server->url("/feed.xml").toString(), u"Notes"_s);
    context.insert(feed);
    // Fetches the server's two posts and marks them read, so a later pass with a longer document
    // has just the added posts as news.
    if (fetchedBefore) {
        refreshAllAndWait();
        // QCOMPARE returns without a value on failure, which a function returning a FeedPtr
        // doesn't allow; the lambda gives it a void function to leave. The failure is recorded,
        // and storeFeed() carries on.
        [&] {
            QCOMPARE(context.fetchPosts(feed->id).size(), std::size_t(2));
        }();
        context.setAllRead(feed->id, true);
    }
    context.save();
    return feed;
}

void DesktopTest::refreshAllAndWait()
{
    // The pass has to end from the event loop: a signal sent inside trigger() would be recorded by
    // the spy but not counted by wait().
    QSignalSpy finished(&m_app->window().rssManager(),
                        &tramlo::sync::RSSManager::refreshPassFinished);
    m_app->window().refreshAllAction()->trigger();
    QVERIFY(finished.wait(20000));
}

void DesktopTest::aPassWithNewPostsIsAnnouncedWithCountsAndTitles()
{
    openApp();
    storeFeed(true);
    QVERIFY(roundTrip());
    QCOMPARE(m_service.calls.size(), 0); // the feed's first posts are no news

    // Posts 1 and 2 are stored, so the six served make four new ones.
    m_server->route("/feed.xml", {.body = document(6)});
    refreshAllAndWait();
    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 1, 10000);
    const tramlo::test::NotifyCall& call = m_service.calls.first();
    QCOMPARE(call.appName, u"Tramlo Feed"_s);
    QCOMPARE(call.summary, u"4 new posts in 1 feed"_s);
    QCOMPARE(call.body, u"Post 6\nPost 5\nPost 4"_s); // three titles, newest first
    QVERIFY(call.actions.contains(u"default"_s));
    QCOMPARE(call.hints.value(u"desktop-entry"_s).toString(), u"io.github.tramlo.TramloFeed"_s);

    // The next one replaces the one still shown.
    m_server->route("/feed.xml", {.body = document(7)});
    refreshAllAndWait();
    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 2, 10000);
    QCOMPARE(m_service.calls.at(1).summary, u"1 new post in 1 feed"_s);
    QCOMPARE(m_service.calls.at(1).replacesID, m_service.lastID - 1);
}

void DesktopTest::nothingIsAnnounced_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("turned off") << u"off"_s;
    QTest::newRow("the window is active") << u"active"_s;
    QTest::newRow("the feed's first fetch (an import)") << u"first"_s;
    QTest::newRow("no new posts") << u"none"_s;
}

void DesktopTest::nothingIsAnnounced()
{
    QFETCH(QString, why);
    openApp(why != u"off"_s);
    // In the "first" row the feed is stored but not yet fetched, so all five posts served later
    // belong to its first fetch.
    storeFeed(why != u"first"_s);
    if (why == u"active"_s) {
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
        m_app->window().activateWindow(); // no window manager gives it the focus
        QVERIFY(QTest::qWaitForWindowActive(&m_app->window()));
    }
    if (why != u"none"_s) {
        m_server->route("/feed.xml", {.body = document(5)});
    }
    refreshAllAndWait();
    // A zero proves something only after the round trip: before it, a call might still be on its
    // way.
    QVERIFY(roundTrip());
    QCOMPARE(m_service.calls.size(), 0);
}

void DesktopTest::aClickRaisesTheWindowOnTheFeed()
{
    openApp();
    const auto feed = storeFeed(true);
    m_server->route("/feed.xml", {.body = document(3)});
    refreshAllAndWait();
    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 1, 10000);
    QVERIFY(!m_app->window().isVisible());
    // An id the service never gave out: the signal is broadcast on the bus, so the app has to
    // compare ids itself.
    m_service.click(m_service.lastID + 100); // another app's notification
    QVERIFY(roundTrip());
    QTest::qWait(0);
    QVERIFY(!m_app->window().isVisible());
    m_service.click(m_service.lastID);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->window().isVisible(), 10000);
    QVERIFY(m_app->window().selectedFeed());
    QCOMPARE(m_app->window().selectedFeed()->id, feed->id);

    // News of several feeds: All Unread.
    m_app->window().hide();
    const auto other = tramlo::model::makeFeed(m_server->url("/other.xml").toString(), u"Other"_s);
    m_server->route("/other.xml", {.body = document(1)});
    auto& context = m_app->store().mainContext();
    context.insert(other);
    // The second feed's first fetch has to come before the pass that counts. Its post is not news
    // and nothing is announced, so the number of calls below goes from one to two.
    refreshAllAndWait();
    context.setAllRead(other->id, true);
    QVERIFY(context.save());
    // The first feed goes from three posts to five and the other from one to two: 2 + 1 = 3 new
    // posts in 2 feeds.
    m_server->route("/feed.xml", {.body = document(5)});
    m_server->route("/other.xml", {.body = document(2)});
    refreshAllAndWait();
    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 2, 10000);
    QCOMPARE(m_service.calls.last().summary, u"3 new posts in 2 feeds"_s);
    m_service.click(m_service.lastID);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->window().isVisible(), 10000);
    QTRY_VERIFY(m_app->window().selection() == tramlo::ui::SidebarSelection::allUnread());
}

namespace {

QStringList notifierLines;

// Keeps the notifier's lines and drops the rest: while it is installed, messages of other
// categories are not passed on to the handler before it.
void collectNotifierLines(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QByteArray(context.category) == "tramlo.app.notifications") {
        notifierLines << message;
    }
}

} // namespace

void DesktopTest::withNoServiceNothingHappensAndOneLineSaysSo()
{
    m_service.stop();
    notifierLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectNotifierLines);
    openApp();
    storeFeed(true);
    // Each pass brings one new post (3, then 4, then 5), so there are three occasions to announce,
    // but a single line is expected.
    for (int pass = 3; pass <= 5; ++pass) {
        m_server->route("/feed.xml", {.body = document(pass)});
        refreshAllAndWait();
        QVERIFY(roundTrip());
        QTRY_VERIFY_WITH_TIMEOUT(m_app->notifier().hasFailed(), 10000);
    }
    qInstallMessageHandler(previous);
    QVERIFY(m_service.start());
    QCOMPARE(notifierLines.size(), 1);
    QVERIFY(notifierLines.first().contains(u"not announced"_s));
}

void DesktopTest::theTrayItemRegistersAndShowsTheUnreadCount()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QSKIP("this platform offers no tray, even with a watcher on the bus");
    }
    openApp();
    QVERIFY(!m_app->trayIcon());
    storeFeed(false);
    refreshAllAndWait(); // two unread posts
    tramlo::ui::Preferences preferences = m_app->preferences();
    preferences.showInTray = true;
    m_app->applyPreferences(preferences);
    QVERIFY(m_app->trayIcon());
    QTRY_COMPARE_WITH_TIMEOUT(m_watcher->registered.size(), 1, 10000);
    // An item may register by bus name or by object path alone. For a path, the caller's unique
    // name is the one to ask; for "name/path" the part before the slash is kept.
    QString service = m_watcher->registered.first();
    if (service.startsWith(u'/')) {
        service = m_watcher->senders.first();
    }
    service = service.section(u'/', 0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(toolTipTitle(m_watcher->bus(), service).section(u'|', 0, 0),
                              u"Tramlo Feed: 2 unread posts"_s,
                              10000);
    QCOMPARE(m_app->trayIcon()->unreadCount(), 2);
    QStringList menu;
    for (const QAction* action : m_app->trayIcon()->menu().actions()) {
        menu << (action->isSeparator() ? u"---"_s : QString(action->text()).remove(u'&'));
    }
    QCOMPARE(menu, (QStringList{u"Show Tramlo Feed"_s, u"Refresh All"_s, u"---"_s, u"Quit"_s}));

    // Closing the window keeps the app: the last window closed no longer quits.
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    // Marks the posts read through the store's context, not through the window or the tray, so the
    // tray has to pick up the change by itself.
    m_app->store().mainContext().setAllRead(m_app->store().mainContext().fetchFeeds().front()->id,
                                            true);
    QTRY_COMPARE_WITH_TIMEOUT(toolTipTitle(m_watcher->bus(), service).section(u'|', 0, 0),
                              u"Tramlo Feed: no unread posts"_s,
                              10000);
    preferences.showInTray = false;
    m_app->applyPreferences(preferences);
    QVERIFY(!m_app->trayIcon());
    QVERIFY(QApplication::quitOnLastWindowClosed());
}

TRAMLO_TEST_MAIN(DesktopTest)

#include "DesktopTest.moc"
