// What the app does beside its window: the preferences applied at once, the tray's icon and
// count, and the desktop notification after a refresh pass that brought new posts.

#include "DesktopNotifier.h"
#include "NewPostWatch.h"
#include "SyncController.h"
#include "Tramlo_FeedApp.h"
#include "TrayIcon.h"

#include "model/Store.h"
#include "sync/RSSManager.h"
#include "ui/ContentView.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"
#include "ui/PreferencesDialog.h"

#include <QAction>
#include <QApplication>
#include <QSystemTrayIcon>

namespace tramlo::app {

namespace {

sync::RefreshSchedule scheduleOf(const ui::Preferences& preferences)
{
    const auto milliseconds = [](const ui::RefreshInterval& interval) {
        return interval ? sync::RefreshSchedule::Interval(*interval)
                        : sync::RefreshSchedule::Interval();
    };
    sync::RefreshSchedule schedule;
    schedule.defaultInterval = milliseconds(preferences.refreshInterval);
    for (auto it = preferences.feedIntervals.cbegin(); it != preferences.feedIntervals.cend();
         ++it) {
        schedule.feedIntervals.insert(it.key(), milliseconds(it.value()));
    }
    return schedule;
}

} // namespace

void Tramlo_FeedApp::applyPreferences(const ui::Preferences& preferences)
{
    m_preferences = preferences;
    ui::writePreferences(preferences);
    m_manager->setSchedule(scheduleOf(preferences));
    // A sync account follows the same interval as the feeds the app fetches itself.
    m_sync->setInterval(preferences.refreshInterval);
    // Read posts that left their feed's document are kept this long by the next merges.
    m_store->mainContext().setKeepPeriod(preferences.keepReadPosts);
    if (m_window->loadImagesAction()->isChecked() != preferences.loadImages) {
        m_window->loadImagesAction()->setChecked(preferences.loadImages);
    }

    const bool tray = preferences.showInTray && QSystemTrayIcon::isSystemTrayAvailable();
    if (tray && !m_tray) {
        m_showWindow = new QAction(tr("&Show Tramlo Feed"), m_window.get());
        QObject::connect(
            m_showWindow, &QAction::triggered, m_window.get(), [this] { openArgument(QString()); });
        m_tray = std::make_unique<TrayIcon>(*m_showWindow, *m_window->refreshAllAction(), *m_quit);
        QObject::connect(m_tray.get(), &TrayIcon::showRequested, m_showWindow, &QAction::trigger);
        m_tray->setUnreadCount(
            static_cast<ui::FeedListModel*>(m_window->sidebar()->model())->totalUnread());
        m_tray->setVisible(true);
    } else if (!tray && m_tray) {
        m_tray.reset();
        if (!m_window->isVisible()) {
            m_window->show(); // closed into the tray: with no tray, the window comes back
        }
    }
    // With the tray, closing the window keeps the app and its refreshes running.
    QApplication::setQuitOnLastWindowClosed(!tray);
    if (m_preferencesDialog && m_preferencesDialog->preferences() != preferences) {
        m_preferencesDialog->setPreferences(preferences);
    }
}

// The tray follows the total the window shows in its title, which changes with every count.
void Tramlo_FeedApp::followUnreadCount()
{
    auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    QObject::connect(m_window.get(), &QWidget::windowTitleChanged, m_window.get(), [this, feeds] {
        if (m_tray) {
            m_tray->setUnreadCount(feeds->totalUnread());
        }
    });
    m_newPosts = std::make_unique<NewPostWatch>(m_store->mainContext(), *m_manager);
    QObject::connect(m_newPosts.get(),
                     &NewPostWatch::newPostsArrived,
                     m_window.get(),
                     [this](const NewPosts& posts) { announce(posts); });
}

DesktopNotifier& Tramlo_FeedApp::notifier()
{
    if (!m_notifier) {
        m_notifier = std::make_unique<DesktopNotifier>();
        QObject::connect(m_notifier.get(),
                         &DesktopNotifier::clicked,
                         m_window.get(),
                         [this](const QUuid& feedID) { showNewPosts(feedID); });
    }
    return *m_notifier;
}

void Tramlo_FeedApp::announce(const NewPosts& posts)
{
    // The person is looking at the window already: its counts say it.
    if (!m_preferences.showNotifications || posts.postCount == 0 || m_window->isActiveWindow()) {
        return;
    }
    notifier().show(posts.summary(), posts.titles, posts.onlyFeed);
}

// The window, raised on the feed the news came to, or on All Unread for news of several feeds.
void Tramlo_FeedApp::showNewPosts(const QUuid& feedID)
{
    openArgument(QString());
    if (!feedID.isNull() && m_store->mainContext().feed(feedID)) {
        m_window->selectFeed(feedID);
    } else {
        m_window->selectAllUnread();
    }
}

} // namespace tramlo::app
