#include "AppShellTest.h"

#include "app/AppNotifications.h"
#include "app/StoreProblem.h"
#include "model/Store.h"
#include "ui/AddFeedSheet.h"
#include "ui/BannerView.h"
#include "ui/ContentView.h"
#include "ui/FeedSidebar.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

using tramlo::app::AppNotifications;
using tramlo::app::Tramlo_FeedApp;
using tramlo::model::makeFeed;

namespace {

// Offscreen Qt 6.4 says these when a window is shown or raised; nothing else may warn.
const QRegularExpression unexpectedWarning(
    QStringLiteral("^(?!This plugin does not support (propagateSizeHints|raise)\\(\\)).*"));

// A menu item's text as a person reads it: the access-key mark left out.
QString plainText(const QAction& action)
{
    QString text = action.text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

QStringList actionTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts << (action->isSeparator() ? QStringLiteral("---") : plainText(*action));
    }
    return texts;
}

// The letter after the single "&" of an item's text, lower-cased; empty when there is none.
QString accessKey(const QAction& action)
{
    const QString text = QString(action.text()).replace(QStringLiteral("&&"), QString());
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    return at < 0 || at + 1 >= text.size() ? QString() : text.mid(at + 1, 1).toLower();
}

// Every item of the menu and its submenus has an access key of its own within its menu.
void verifyAccessKeys(const QMenu& menu)
{
    QStringList seen;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            continue;
        }
        const QString key = accessKey(*action);
        QVERIFY2(!key.isEmpty(), qPrintable(menu.title() + QStringLiteral(": ") + action->text()));
        QVERIFY2(!seen.contains(key), qPrintable(menu.title() + QStringLiteral(": ") + key));
        seen << key;
        if (action->menu()) {
            Q_EMIT action->menu()->aboutToShow(); // submenus built as they open
            verifyAccessKeys(*action->menu());
        }
    }
}

} // namespace

void AppShellTest::initTestCase()
{
    Tramlo_FeedApp::configureApplication();
}

void AppShellTest::init()
{
    QTest::failOnWarning(unexpectedWarning);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void AppShellTest::cleanup()
{
    m_app.reset();
    m_dir.reset();
}

void AppShellTest::openApp(const QString& storePath)
{
    m_app = std::make_unique<Tramlo_FeedApp>();
    QString error;
    QVERIFY2(m_app->open(storePath, error), qPrintable(error));
    QVERIFY(error.isEmpty());
}

void AppShellTest::storeAndCacheLiveInTheAppFolders()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
             dataHome + QStringLiteral("/tramlo-feed"));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
             cacheHome + QStringLiteral("/tramlo-feed"));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("io.github.tramlo.TramloFeed"));

    openApp(tramlo::model::Store::defaultPath());
    const QString file = m_app->store().filePath();
    QVERIFY2(file.startsWith(dataHome + QStringLiteral("/tramlo-feed/")), qPrintable(file));
    QVERIFY(QFile::exists(file));
    QVERIFY(m_app->store().mainContext().isAutosaveEnabled());
    QVERIFY(m_app->keptAsidePath().isEmpty());

    QVERIFY(!m_app->window().windowIcon().isNull());
    const QImage icon = m_app->window().windowIcon().pixmap(QSize(48, 48)).toImage();
    QCOMPARE(icon.size(), QSize(48, 48));
    QVERIFY(icon.pixelColor(24, 24).alpha() > 0); // drawn, not an empty square
    QFile::remove(file);
}

void AppShellTest::menusHoldTheCommandsEachWithItsAccessKey()
{
    openApp(m_dir->filePath(QStringLiteral("feeds.sqlite")));
    const QList<QAction*> menus = m_app->window().menuBar()->actions();
    QStringList titles;
    for (const QAction* menu : menus) {
        titles << menu->text();
    }
    QCOMPARE(titles,
             (QStringList{QStringLiteral("&File"),
                          QStringLiteral("&Edit"),
                          QStringLiteral("&View"),
                          QStringLiteral("Fee&d"),
                          QStringLiteral("&Help")}));
    QCOMPARE(menus.first()->menu(), &m_app->fileMenu());
    // Edit: the undo of a mark, the focused text's commands, Find, Preferences.
    QCOMPARE(actionTexts(*menus.at(1)->menu()),
             (QStringList{QStringLiteral("Undo Mark All as Read"),
                          QStringLiteral("---"),
                          QStringLiteral("Undo"),
                          QStringLiteral("Redo"),
                          QStringLiteral("---"),
                          QStringLiteral("Cut"),
                          QStringLiteral("Copy"),
                          QStringLiteral("Paste"),
                          QStringLiteral("Select All"),
                          QStringLiteral("---"),
                          QStringLiteral("Find"),
                          QStringLiteral("---"),
                          QStringLiteral("Preferences\u2026")}));
    QCOMPARE(m_app->preferencesAction().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // View: the filter, and "Load Images", on by default.
    QCOMPARE(actionTexts(*menus.at(2)->menu()),
             (QStringList{QStringLiteral("Filter Feeds"), QStringLiteral("Load Images")}));
    QVERIFY(menus.at(2)->menu()->actions().last()->isChecked());
    QCOMPARE(actionTexts(*menus.at(3)->menu()),
             (QStringList{QStringLiteral("Refresh All"),
                          QStringLiteral("Mark All as Read"),
                          QStringLiteral("Next Unread"),
                          QStringLiteral("---"),
                          QStringLiteral("New Folder\u2026"),
                          QStringLiteral("---"),
                          QStringLiteral("Refresh Every")}));
    QCOMPARE(actionTexts(*menus.at(4)->menu()),
             (QStringList{QStringLiteral("Keyboard Shortcuts"),
                          QStringLiteral("---"),
                          QStringLiteral("About Tramlo Feed")}));
    QVERIFY(!menus.at(3)->menu()->actions().last()->isEnabled()); // no feed selected
    for (const QAction* menu : menus) {
        verifyAccessKeys(*menu->menu());
    }
    QCOMPARE(actionTexts(m_app->fileMenu()),
             (QStringList{QStringLiteral("New Feed"),
                          QStringLiteral("Delete Feed"),
                          QStringLiteral("---"),
                          QStringLiteral("Import Subscriptions\u2026"),
                          QStringLiteral("Export Subscriptions\u2026"),
                          QStringLiteral("---"),
                          QStringLiteral("Sync Account\u2026"),
                          QStringLiteral("---"),
                          QStringLiteral("Quit")}));
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Quit)) {
        QVERIFY(m_app->quitAction().shortcuts().contains(keys));
    }
    QVERIFY(!m_app->quitAction().shortcuts().isEmpty());
    // "Delete Feed" is disabled without a selection, like the toolbar's button.
    QVERIFY(!m_app->deleteFeedAction().isEnabled());
    QVERIFY(m_app->window().selectedFeed() == nullptr);
}

void AppShellTest::commandsPostNotificationsTheWindowReceives_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("byShortcut");
    QTest::addColumn<bool>("withSelection");
    QTest::addColumn<bool>("expectSheet");
    QTest::addColumn<bool>("expectAlert");
    QTest::addColumn<bool>("expectPosted"); // "Delete Feed" is disabled with nothing selected

    const QString newFeed = QStringLiteral("New Feed");
    const QString deleteFeed = QStringLiteral("Delete Feed");
    QTest::newRow("Ctrl+N") << newFeed << true << false << true << false << true;
    QTest::newRow("Ctrl+N, a feed selected") << newFeed << true << true << true << false << true;
    QTest::newRow("menu New Feed") << newFeed << false << false << true << false << true;
    QTest::newRow("Ctrl+Backspace, nothing selected")
        << deleteFeed << true << false << false << false << false;
    QTest::newRow("Ctrl+Backspace, a feed selected")
        << deleteFeed << true << true << false << true << true;
    QTest::newRow("menu Delete Feed, nothing selected")
        << deleteFeed << false << false << false << false << false;
    QTest::newRow("menu Delete Feed, a feed selected")
        << deleteFeed << false << true << false << true << true;
}

void AppShellTest::commandsPostNotificationsTheWindowReceives()
{
    QFETCH(QString, command);
    QFETCH(bool, byShortcut);
    QFETCH(bool, withSelection);
    QFETCH(bool, expectSheet);
    QFETCH(bool, expectAlert);
    QFETCH(bool, expectPosted);

    openApp(m_dir->filePath(QStringLiteral("feeds.sqlite")));
    tramlo::ui::ContentView& window = m_app->window();
    m_app->show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    auto& context = m_app->store().mainContext();
    // Added after the window was shown, so its start-up refresh pass never goes to the network.
    const auto feed =
        makeFeed(QStringLiteral("http://127.0.0.1:9/feed.xml"), QStringLiteral("Loopback Notes"));
    if (withSelection) {
        context.insert(feed);
        QVERIFY(context.save());
        QTRY_VERIFY_WITH_TIMEOUT(window.sidebar()->model()->rowCount() == 1, 10000);
        window.setSelectedFeed(feed);
        QTRY_COMPARE(window.selectedFeed(), feed);
    }

    QSignalSpy showAddFeed(&AppNotifications::instance(), &AppNotifications::showAddFeed);
    QSignalSpy deleteFeed(&AppNotifications::instance(), &AppNotifications::deleteFeed);
    const bool isNewFeed = command == QStringLiteral("New Feed");
    QAction& action = isNewFeed ? m_app->newFeedAction() : m_app->deleteFeedAction();
    QCOMPARE(plainText(action), command);
    if (byShortcut) {
        const QKeySequence keys = isNewFeed ? QKeySequence(Qt::CTRL | Qt::Key_N)
                                            : QKeySequence(Qt::CTRL | Qt::Key_Backspace);
        QTest::keySequence(&window, keys);
    } else {
        action.trigger();
    }

    // The notification is synchronous: the window has reacted before the post returns.
    QCOMPARE(showAddFeed.count(), isNewFeed ? 1 : 0);
    QCOMPARE(deleteFeed.count(), !isNewFeed && expectPosted ? 1 : 0);
    QCOMPARE(action.isEnabled(), isNewFeed || withSelection);
    QCOMPARE(window.addFeedSheet() != nullptr, expectSheet);
    QCOMPARE(window.deleteConfirmation() != nullptr, expectAlert);
    if (expectSheet) {
        QTRY_VERIFY(window.addFeedSheet()->isVisible());
    }
    if (expectAlert) {
        QTRY_VERIFY(window.deleteConfirmation()->isVisible());
        // The confirmation deletes nothing by itself.
        QCOMPARE(context.fetchFeeds().size(), std::size_t{1});
        window.deleteConfirmation()->reject();
        QTRY_VERIFY(window.deleteConfirmation() == nullptr ||
                    !window.deleteConfirmation()->isVisible());
        QCOMPARE(context.fetchFeeds().size(), std::size_t{1});
    }
    if (!expectSheet && !expectAlert) {
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
}

void AppShellTest::newFeedWhileTheSheetIsShownChangesNothing()
{
    openApp(m_dir->filePath(QStringLiteral("feeds.sqlite")));
    tramlo::ui::ContentView& window = m_app->window();
    m_app->show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_N));
    QPointer<tramlo::ui::AddFeedSheet> sheet = window.addFeedSheet();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());

    // Once as the sheet's own keys, once posted from the menu while the sheet is up.
    QTest::keySequence(sheet.data(), QKeySequence(Qt::CTRL | Qt::Key_N));
    m_app->newFeedAction().trigger();
    QCOMPARE(window.addFeedSheet(), sheet.data());
    QCOMPARE(window.findChildren<tramlo::ui::AddFeedSheet*>().size(), 1);
    QVERIFY(sheet->isVisible());
    sheet->reject();
}

void AppShellTest::notificationsReachEveryWindow()
{
    // A second shell on a store of its own: the notifications name no sender, so both react.
    openApp(m_dir->filePath(QStringLiteral("feeds.sqlite")));
    Tramlo_FeedApp other;
    QString error;
    QVERIFY2(other.open(m_dir->filePath(QStringLiteral("other.sqlite")), error), qPrintable(error));
    m_app->show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
    QVERIFY(QTest::qWaitForWindowExposed(&other.window()));

    m_app->newFeedAction().trigger();
    QVERIFY(m_app->window().addFeedSheet() != nullptr);
    QVERIFY(other.window().addFeedSheet() != nullptr);
    m_app->window().addFeedSheet()->reject();
    other.window().addFeedSheet()->reject();

    // Once a window is gone, posting reaches the rest and nothing else.
    m_app.reset();
    QSignalSpy deleteFeed(&AppNotifications::instance(), &AppNotifications::deleteFeed);
    AppNotifications::postDeleteFeed();
    QCOMPARE(deleteFeed.count(), 1);
    QVERIFY(other.window().deleteConfirmation() == nullptr); // nothing selected there
}

void AppShellTest::windowIsNeverSmallerThan600By400()
{
    openApp(m_dir->filePath(QStringLiteral("feeds.sqlite")));
    tramlo::ui::ContentView& window = m_app->window();
    QCOMPARE(window.minimumSize(), QSize(600, 400));
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.width() >= 600 && window.height() >= 400);
    window.resize(200, 100);
    QCOMPARE(window.size(), QSize(600, 400));
}

void AppShellTest::recordsArePresentInTheNextRun_data()
{
    QTest::addColumn<bool>("waitForAutosave");
    QTest::newRow("saved by the automatic save") << true;
    QTest::newRow("still pending when the app closes") << false;
}

void AppShellTest::recordsArePresentInTheNextRun()
{
    QFETCH(bool, waitForAutosave);
    const QString path = m_dir->filePath(QStringLiteral("feeds.sqlite"));
    openApp(path);
    auto& context = m_app->store().mainContext();
    const auto feed =
        makeFeed(QStringLiteral("https://example.org/feed.xml"), QStringLiteral("Example Notes"));
    context.insert(feed);
    // No explicit save: the store's automatic saving, or its close, must write it.
    if (waitForAutosave) {
        QTRY_VERIFY_WITH_TIMEOUT(!context.hasChanges(), 10000);
    }
    m_app.reset();

    openApp(path);
    const auto feeds = m_app->store().mainContext().fetchFeeds();
    QCOMPARE(feeds.size(), std::size_t{1});
    QCOMPARE(feeds.front()->id, feed->id);
    QCOMPARE(feeds.front()->title, QStringLiteral("Example Notes"));
    QCOMPARE(feeds.front()->url, QStringLiteral("https://example.org/feed.xml"));
}

void AppShellTest::aStoreKeptAsideIsNamedInTheFirstWindow()
{
    const QString path = m_dir->filePath(QStringLiteral("broken.sqlite"));
    {
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray("this was never a database ").repeated(200));
    }
    openApp(path);
    QVERIFY(!m_app->keptAsidePath().isEmpty());
    const tramlo::ui::BannerView* banner = m_app->window().storeBanner();
    QVERIFY(banner && !banner->isHidden());
    QVERIFY2(banner->text().contains(m_app->keptAsidePath()), qPrintable(banner->text()));

    // The next start finds a good store and says nothing.
    m_app.reset();
    openApp(path);
    QVERIFY(m_app->keptAsidePath().isEmpty());
    QVERIFY(!m_app->window().storeBanner() || m_app->window().storeBanner()->isHidden());
}

// The store's folder cannot be used: a window names it and what is wrong, beside the line on
// standard error, for a person who started the app from a menu.
void AppShellTest::aStoreFolderThatCannotBeUsedIsNamedInAWindow_data()
{
    QTest::addColumn<bool>("readOnlyFolder"); // else a file stands where the folder should be
    QTest::newRow("a file in the folder's place") << false;
    QTest::newRow("a read-only folder") << true;
}

void AppShellTest::aStoreFolderThatCannotBeUsedIsNamedInAWindow()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && ::geteuid() == 0) {
        QSKIP("running as root, which may write into a read-only folder");
    }
    const QString folder = m_dir->filePath(QStringLiteral("tramlo-feed"));
    if (readOnlyFolder) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QString storePath = folder + QStringLiteral("/store.sqlite");
    tramlo::app::Tramlo_FeedApp app;
    QString error;
    QVERIFY(!app.open(storePath, error));

    const auto box = tramlo::app::makeStoreProblemBox(storePath, error);
    box->show();
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QCOMPARE(box->text(),
             QStringLiteral("Tramlo Feed cannot keep your feeds in the folder %1.").arg(folder));
    const QString problem =
        readOnlyFolder ? QStringLiteral("You have no permission to write in %1.").arg(folder)
                       : QStringLiteral("%1 is a file, where a folder should be.").arg(folder);
    QVERIFY2(box->informativeText().startsWith(problem + u'\n' + error),
             qPrintable(box->informativeText()));
    QCOMPARE(box->icon(), QMessageBox::Critical);
}
