#pragma once

// The composition root: opens the on-disk store, builds the refresh engine (downloader, queue,
// manager, icons) and the one main window, hands the window the manager it shows, and gives the
// window its File menu. Owns them all, in dependency order; holds no records.

#include "SingleInstance.h"

#include "ui/Preferences.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>

class QAction;
class QMenu;

namespace tramlo::model {
class Store;
}

namespace tramlo::sync {
class Downloader;
class FeedIcons;
class PostImages;
class RefreshQueue;
class RSSManager;
} // namespace tramlo::sync

namespace tramlo::ui {
class ContentView;
class PreferencesDialog;
class ShortcutsWindow;
} // namespace tramlo::ui

namespace tramlo::app {

class DesktopNotifier;
class NewPostWatch;
class TextEditCommands;
class TrayIcon;
struct NewPosts;
class SyncController;

// The window never gets smaller than this.
inline constexpr int minimumWindowWidth = 600;
inline constexpr int minimumWindowHeight = 400;

class Tramlo_FeedApp
{
    Q_DECLARE_TR_FUNCTIONS(Tramlo_FeedApp)

public:
    // The application's names (so the store lands in ~/.local/share/tramlo-feed and the HTTP cache
    // in ~/.cache/tramlo-feed), its desktop entry id and its icon. Call once the QApplication
    // exists and before anything asks QStandardPaths.
    static void configureApplication();
    // The names alone (no style, no icon): enough for the jobs that need no window.
    static void configureNames();

    Tramlo_FeedApp();
    ~Tramlo_FeedApp();
    Q_DISABLE_COPY_MOVE(Tramlo_FeedApp)

    // Opens (or creates) the store at storePath, with automatic saving, and builds the window
    // without showing it. On failure returns false with one line for the user in `error`.
    bool open(const QString& storePath, QString& error);

    // An unreadable store found by open() was moved here; empty when there was none.
    QString keptAsidePath() const;

    void show();

    // An argument from the command line or a later start: empty shows and raises the window; an
    // OPML file is imported; a local feed file or an address opens the New Feed sheet filled in.
    void openArgument(const QString& argument);
    // The import sheet for this file; the export asks where to write.
    void importSubscriptions(const QString& path);
    // A file handed over by `tramlo-feed --import`: stored at once, its feeds refreshed as an
    // import's are; the summary line (or why nothing was imported) for the sender to print.
    SingleInstance::ImportAnswer importHandedOver(const QString& path);
    void exportSubscriptions();

    // For start-up measurements: quits the event loop once the window has painted for the first
    // time.
    void quitAfterFirstPaint();

    model::Store& store();
    ui::ContentView& window();
    sync::FeedIcons& feedIcons();
    sync::RSSManager& rssManager();
    QMenu& fileMenu();
    QAction& newFeedAction();
    QAction& deleteFeedAction();
    QAction& quitAction();
    QAction& importAction();
    QAction& exportAction();
    QAction& preferencesAction();
    QAction& shortcutsAction();
    QAction& aboutAction();
    TextEditCommands& textCommands();

    // What is set now; a change is written to the settings file and applied at once (refreshes,
    // the tray, notifications). The keep period of read posts is read from here.
    const ui::Preferences& preferences() const { return m_preferences; }

    SyncController& syncController() { return *m_sync; }

    void applyPreferences(const ui::Preferences& preferences);

    // "Preferences…", "Keyboard Shortcuts", "About Tramlo Feed"; null while not shown.
    void showPreferences();
    void showShortcuts();
    void showAbout();
    ui::PreferencesDialog* preferencesDialog() const;
    ui::ShortcutsWindow* shortcutsWindow() const;
    QWidget* aboutBox() const;

    // Shown while the preference is on and the desktop has a tray; null otherwise.
    TrayIcon* trayIcon() const { return m_tray.get(); }

    // After a refresh pass that brought news, while the window is not the active one.
    void announce(const NewPosts& posts);
    DesktopNotifier& notifier();

    // The "About" box's text: version, licence and where the data lives.
    static QString aboutText();

private:
    void buildFileMenu();
    void buildWindowMenus();
    void buildHelpMenu();
    void addRefreshEvery(QMenu& menu, const QUuid& feedID);
    void followUnreadCount();
    void showNewPosts(const QUuid& feedID);
    void raiseWindow();
    void showAddFeed(const QString& address);
    void startFeedIcons();
    void showSyncAccount();

    // Declared in dependency order, so the window goes first and the store last.
    std::unique_ptr<model::Store> m_store;
    std::unique_ptr<sync::Downloader> m_downloader;
    std::unique_ptr<sync::RefreshQueue> m_queue;
    std::unique_ptr<sync::RSSManager> m_manager;
    std::unique_ptr<sync::FeedIcons> m_icons;
    std::unique_ptr<sync::PostImages> m_postImages;
    std::unique_ptr<SyncController> m_sync;
    std::unique_ptr<ui::ContentView> m_window;
    QString m_keptAsidePath;
    QMenu* m_fileMenu = nullptr;
    QAction* m_newFeed = nullptr;
    QAction* m_deleteFeed = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_import = nullptr;
    QAction* m_export = nullptr;
    QAction* m_preferencesAction = nullptr;
    QAction* m_shortcutsAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_showWindow = nullptr;
    TextEditCommands* m_textCommands = nullptr;
    QAction* m_syncAccount = nullptr;
    QSet<QUuid> m_iconsAskedFor; // feeds whose icon this run has looked for
    ui::Preferences m_preferences;
    QPointer<ui::PreferencesDialog> m_preferencesDialog;
    QPointer<ui::ShortcutsWindow> m_shortcutsWindow;
    QPointer<QWidget> m_aboutBox;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<NewPostWatch> m_newPosts;
    std::unique_ptr<TrayIcon> m_tray;
};

} // namespace tramlo::app
