#pragma once

// The main window: the feeds in a sidebar, the selected feed's posts, the add-feed sheet and the
// delete confirmation. Changes no record itself; the manager does.

#include "AddFeedSheet.h"

#include "model/Feed.h"
#include "model/LiveQuery.h"

#include <QCoroTask>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace tramlo::model {
class ModelContext;
}

namespace tramlo::sync {
class RSSManager;
}

namespace tramlo::ui {

class BannerView;
class SidebarFoot;
class FeedListModel;
class FeedSidebar;
class PlaceholderView;

class ContentView : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentView)

public:
    // Shows what the context holds and asks the manager (built by the app, outliving the
    // window) for every refresh and subscription.
    ContentView(model::ModelContext& modelContext,
                sync::RSSManager& rssManager,
                QWidget* parent = nullptr);
    ~ContentView() override;

    sync::RSSManager& rssManager();
    model::FeedPtr selectedFeed() const;
    // Selects the feed's row (none for null); a feed that is not listed clears the selection.
    void setSelectedFeed(const model::FeedPtr& feed);

    // The parts a user acts on, for tests and tools.
    QAction* addFeedAction() const { return m_addFeedAction; }

    QAction* deleteFeedAction() const { return m_deleteFeedAction; }

    FeedSidebar* sidebar() const { return m_sidebar; }

    QSplitter* splitter() const { return m_splitter; }

    AddFeedSheet* addFeedSheet() const { return m_addFeedSheet; } // null while not shown

    QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; } // ditto

    QWidget* detailView() const; // the post list, or the "Select a Feed" placeholder

    // "Refresh All" (F5, Ctrl+R): every feed, now, also gone and waiting ones.
    QAction* refreshAllAction() const { return m_refreshAllAction; }

    // Under the sidebar's list: the refresh pass's progress, or when the last one ended.
    SidebarFoot* sidebarFoot() const { return m_sidebarFoot; }

    // "Mark All as Read" (Ctrl+Shift+A): every post of the selected feed.
    QAction* markAllReadAction() const { return m_markAllReadAction; }

    // "Find" (Ctrl+F): the search field above the selected feed's posts.
    QAction* findAction() const { return m_findAction; }

    // The field at the top of the sidebar that narrows the feeds by title and address.
    QLineEdit* feedFilter() const { return m_feedFilter; }

    // The menu of a feed's row: built fresh, not shown; the caller shows or deletes it.
    QMenu* feedMenu(const model::FeedPtr& feed);

    // The application's Quit: also reachable while the sheet or the delete question is open.
    void setQuitAction(QAction* quit);

    // Says once, across the window, that the store could not be read and was moved to `path`.
    void showKeptAsideStore(const QString& path);

    // The banner across the window about the store (saving failed, a store kept aside); null
    // until there was something to say.
    BannerView* storeBanner() const { return m_storeBanner; }

    // The banner about the sync server ("Can't reach the sync server; …"); an empty text hides
    // it. Null until there was something to say.
    void showSyncProblem(const QString& text);

    BannerView* syncBanner() const { return m_syncBanner; }

public Q_SLOTS:
    // The receivers of the two app-wide notifications.
    void showAddFeed();
    void deleteFeed(); // asks for confirmation, only while a feed is selected

Q_SIGNALS:
    void selectedFeedChanged(const tramlo::model::FeedPtr& feed);
    // The refresh pass that follows a showing of the window has refreshed its last feed.
    void startUpPassFinished();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void applyColours();
    void startUp();
    void startUpPassAfterPaint();
    QCoro::Task<> refreshEveryFeed();
    void confirmDelete(const model::FeedPtr& feed);
    void followSidebarSelection();
    void followFeedList();
    void showSelection(const model::FeedPtr& feed);
    void updateWindowTitle();
    void updatePlaceholder();
    void updateUnreadCounts();
    void tryAgain(const model::FeedPtr& feed);
    void selectSubscribed(const model::FeedPtr& feed);
    void followRefreshes();
    void showPassState();
    void showFeedMenu(const QModelIndex& index, const QPoint& where);
    void showSaveFailed(const QString& reason);
    void showSaveRecovered();
    BannerView& ensureStoreBanner();

    model::ModelContext& m_modelContext;
    sync::RSSManager* m_rssManager = nullptr;
    model::FeedQuery* m_feeds = nullptr;
    FeedListModel* m_feedModel = nullptr;

    QToolBar* m_toolbar = nullptr;
    QAction* m_addFeedAction = nullptr;
    QAction* m_deleteFeedAction = nullptr;
    QAction* m_findAction = nullptr;
    QAction* m_markAllReadAction = nullptr;
    QAction* m_refreshAllAction = nullptr;
    SidebarFoot* m_sidebarFoot = nullptr;
    QPointer<QAction> m_quitAction;
    QLineEdit* m_feedFilter = nullptr;
    QSplitter* m_splitter = nullptr;
    BannerView* m_storeBanner = nullptr;
    BannerView* m_syncBanner = nullptr;
    QHBoxLayout* m_storeBannerRow = nullptr;
    bool m_saveFailing = false;
    bool m_startUpPassPending = false; // the start-up pass waits for the window's first paint
    QWidget* m_sidebarColumn = nullptr;
    FeedSidebar* m_sidebar = nullptr;
    QStackedWidget* m_detail = nullptr;
    PlaceholderView* m_placeholder = nullptr;
    QPointer<QWidget> m_postList;
    QPointer<AddFeedSheet> m_addFeedSheet;
    QPointer<QMessageBox> m_deleteConfirmation;

    // Held as the record itself; the sidebar row is found again by the feed's id.
    model::FeedPtr m_selectedFeed;
    bool m_selecting = false;        // the view itself moves the sidebar's selection
    bool m_selectedRowGoing = false; // the selected feed's row is being removed
};

} // namespace tramlo::ui
