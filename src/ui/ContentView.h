#pragma once

// The main window: the views, folders and feeds in a sidebar, the selected one's posts, the
// add-feed sheet and the delete confirmation. Feeds are added, refreshed and deleted by the
// manager; the reader's own marks (read, starred), folders and titles go to the store.

#include "AddFeedSheet.h"
#include "SidebarSelection.h"

#include "model/Feed.h"
#include "model/LiveQuery.h"

#include <QCoroTask>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace tramlo::model {
class ModelContext;
}

namespace tramlo::sync {
class PostImages;
class RSSManager;
} // namespace tramlo::sync

namespace tramlo::ui {

class BannerView;
class SidebarFoot;
class FeedListModel;
class FeedSidebar;
class PlaceholderView;
class ViewListModel;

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

    // What the sidebar has selected, and selecting by value: a view, a folder, a feed by id (one
    // not stored clears the selection). A feed in a closed folder opens it; one hidden by the
    // filter clears the filter.
    SidebarSelection selection() const { return m_selection; }

    void setSelection(const SidebarSelection& selection);

    void selectAllUnread() { setSelection(SidebarSelection::allUnread()); }

    void selectFeed(const QUuid& feedID) { setSelection(SidebarSelection::feed(feedID)); }

    // "Next Unread" (N): the next unread post of the selection, then of the next feed with
    // unread posts in sidebar order; it becomes the current card and is read.
    QAction* nextUnreadAction() const { return m_nextUnreadAction; }

    // "Undo Mark All as Read" (Ctrl+Z): right after "Mark All as Read", until the selection
    // changes or another mark follows.
    QAction* undoMarkAllReadAction() const { return m_undoMarkAllReadAction; }

    // "New Folder…": asks for its name and adds it below the others.
    QAction* newFolderAction() const { return m_newFolderAction; }

    // The question asked by "Rename…", "New Folder…"; null while none is open.
    QDialog* nameQuestion() const { return m_nameQuestion; }

    // The parts a user acts on, for tests and tools.
    QAction* addFeedAction() const { return m_addFeedAction; }

    QAction* deleteFeedAction() const { return m_deleteFeedAction; }

    FeedSidebar* sidebar() const { return m_sidebar; }

    // The list of the views ("All Unread", "Starred") above the feeds.
    FeedSidebar* viewList() const { return m_views; }

    QSplitter* splitter() const { return m_splitter; }

    AddFeedSheet* addFeedSheet() const { return m_addFeedSheet; } // null while not shown

    QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; } // ditto

    QWidget* detailView() const; // the post list, or the "Select a Feed" placeholder

    // "Refresh All" (F5, Ctrl+R): every feed, now, also gone and waiting ones.
    QAction* refreshAllAction() const { return m_refreshAllAction; }

    // Under the sidebar's list: the refresh pass's progress, or when the last one ended.
    SidebarFoot* sidebarFoot() const { return m_sidebarFoot; }

    // "Mark All as Read" (Ctrl+Shift+A): every post of the selected feed, folder or view.
    QAction* markAllReadAction() const { return m_markAllReadAction; }

    // "Find" (Ctrl+F): the search field above the selected feed's posts.
    QAction* findAction() const { return m_findAction; }

    // View ▸ "Load Images" (on by default, kept in the settings as reading/loadImages): whether
    // the reading pane fetches a post's images.
    QAction* loadImagesAction() const { return m_loadImagesAction; }

    // Where the reading pane gets a post's images from; none: only the images a post carries.
    void setPostImages(sync::PostImages* images);

    // The field at the top of the sidebar that narrows the feeds by title and address.
    QLineEdit* feedFilter() const { return m_feedFilter; }

    // Under the filter, shown while it hides the selected feed.
    QLabel* filterNote() const { return m_filterNote; }

    // The menu of a feed's row: built fresh, not shown; the caller shows or deletes it.
    QMenu* feedMenu(const model::FeedPtr& feed);
    // The same for a folder's row, and for a view's.
    QMenu* folderMenu(const QUuid& folderID);
    QMenu* viewMenu(const SidebarSelection& view);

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
    void selectionChanged(const tramlo::ui::SidebarSelection& selection);
    // The refresh pass that follows a showing of the window has refreshed its last feed.
    void startUpPassFinished();
    // A feed's menu is being built: others may add their items (before its "Delete Feed…").
    void feedMenuBuilt(QMenu* menu, const tramlo::model::FeedPtr& feed);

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
    // A window-modal warning titled so, in plain text, held as the open delete question until it
    // closes; the caller adds its question and buttons, then opens it.
    QMessageBox* newDeleteQuestion(const QString& title);
    void followSidebarSelection();
    void followViewSelection();
    void followFeedList();
    void showSelection(const SidebarSelection& selection);
    void markAllRead(const SidebarSelection& selection);
    void undoMarkAllRead();
    void nextUnread();
    void askForName(const QString& title,
                    const QString& label,
                    const QString& text,
                    std::function<void(const QString&)> done);
    void renameFeed(const QUuid& feedID);
    void newFolder(const QUuid& withFeed = {});
    void renameFolder(const QUuid& folderID);
    void deleteFolder(const QUuid& folderID);
    void toggleFolder(const QUuid& folderID);
    void followFolders();
    void addMoveMenu(QMenu* menu, const model::FeedPtr& feed);
    void updateWindowTitle();
    void updatePlaceholder();
    void updateFilterNote();
    void updateFilterPlaceholder();
    void updateUnreadCounts();
    void updateViewCounts(); // the views' counts: every unread post, every starred one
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
    QAction* m_loadImagesAction = nullptr;
    sync::PostImages* m_postImages = nullptr;
    QAction* m_refreshAllAction = nullptr;
    QAction* m_nextUnreadAction = nullptr;
    QAction* m_undoMarkAllReadAction = nullptr;
    QAction* m_newFolderAction = nullptr;
    // The posts the last "Mark All as Read" marked, for its undo.
    std::vector<model::PostPtr> m_markedRead;
    QPointer<QDialog> m_nameQuestion;
    SidebarFoot* m_sidebarFoot = nullptr;
    QPointer<QAction> m_quitAction;
    QLineEdit* m_feedFilter = nullptr;
    QLabel* m_filterNote = nullptr;
    QSplitter* m_splitter = nullptr;
    BannerView* m_storeBanner = nullptr;
    BannerView* m_syncBanner = nullptr;
    QHBoxLayout* m_storeBannerRow = nullptr;
    bool m_saveFailing = false;
    bool m_startUpPassPending = false; // the start-up pass waits for the window's first paint
    QWidget* m_sidebarColumn = nullptr;
    FeedSidebar* m_sidebar = nullptr;
    FeedSidebar* m_views = nullptr;
    ViewListModel* m_viewModel = nullptr;
    QStackedWidget* m_detail = nullptr;
    PlaceholderView* m_placeholder = nullptr;
    QPointer<QWidget> m_postList;
    QPointer<AddFeedSheet> m_addFeedSheet;
    QPointer<QMessageBox> m_deleteConfirmation;

    // Held as the record itself; the sidebar row is found again by the feed's id.
    model::FeedPtr m_selectedFeed;
    SidebarSelection m_selection;
    bool m_selecting = false;        // the view itself moves the sidebar's selection
    bool m_selectedRowGoing = false; // the selected feed's row is being removed
};

} // namespace tramlo::ui
