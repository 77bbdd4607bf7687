#include "ContentView.h"

#include "AddFeedSheet.h"
#include "BannerView.h"
#include "FeedListModel.h"
#include "FeedSidebar.h"
#include "PostListView.h"
#include "PostRowView.h"
#include "SidebarFoot.h"
#include "Toolkit.h"
#include "ViewListModel.h"
#include "WindowLayout.h"

#include "model/ModelContext.h"
#include "sync/RSSManager.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

QColor mix(const QColor& from, const QColor& to, qreal amount)
{
    const auto blend = [amount](float a, float b) {
        return a + (b - a) * static_cast<float>(amount);
    };
    return QColor::fromRgbF(blend(from.redF(), to.redF()),
                            blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()));
}

constexpr int toolbarIconSize = 18;
constexpr int initialWindowWidth = 1000;
constexpr int initialWindowHeight = 680;
constexpr int filterMargin = 8;
constexpr int startUpPassLatestDelay = 300; // milliseconds after a showing

} // namespace

ContentView::ContentView(model::ModelContext& modelContext,
                         sync::RSSManager& rssManager,
                         QWidget* parent)
    : QMainWindow(parent)
    , m_modelContext(modelContext)
    , m_rssManager(&rssManager)
    , m_feeds(model::feedsByTitle(modelContext, this))
    , m_feedModel(new FeedListModel(*m_feeds, this))
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);

    // The sidebar column: its toolbar above the list, one surface with no line between them.
    m_sidebarColumn = new QWidget(m_splitter);
    m_sidebarColumn->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_sidebarColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolbar();
    column->addWidget(m_toolbar);
    m_feedFilter = new QLineEdit(m_sidebarColumn);
    m_feedFilter->setObjectName(QStringLiteral("feedFilter"));
    m_feedFilter->setPlaceholderText(tr("Filter Feeds"));
    m_feedFilter->setAccessibleName(tr("Filter Feeds"));
    // Its clear button comes with the first text: the button's bitmap is read on the way to the
    // first paint otherwise.
    connect(m_feedFilter, &QLineEdit::textChanged, m_feedFilter, [field = m_feedFilter] {
        field->setClearButtonEnabled(true);
    });
    m_feedFilter->installEventFilter(this);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(filterMargin, filterMargin / 2, filterMargin, filterMargin / 2);
    filterRow->addWidget(m_feedFilter);
    column->addLayout(filterRow);
    // The selected feed stays in the detail area while the filter hides its row: said here, so
    // the list does not seem to have lost it.
    m_filterNote = new QLabel(tr("The selected feed is hidden by the filter"), m_sidebarColumn);
    m_filterNote->setObjectName(QStringLiteral("filterNote"));
    m_filterNote->setWordWrap(true);
    m_filterNote->setContentsMargins(filterMargin, 0, filterMargin, filterMargin / 2);
    m_filterNote->setFont(roleFont(FontRole::Caption));
    m_filterNote->hide();
    column->addWidget(m_filterNote);

    // Connected before the list view's own handlers: when the selected row goes, the view would
    // move the selection to a neighbour, but a deleted feed leaves nothing selected.
    connect(m_feedModel,
            &QAbstractItemModel::rowsAboutToBeRemoved,
            this,
            [this](const QModelIndex&, int first, int last) {
                const int row = m_feedModel->rowOf(m_selection);
                m_selectedRowGoing = row >= first && row <= last;
            });
    m_viewModel = new ViewListModel(this);
    m_views = new FeedSidebar(m_sidebarColumn);
    m_views->setObjectName(QStringLiteral("viewList"));
    m_views->setAccessibleName(tr("Views"));
    m_views->setModel(m_viewModel);
    m_views->setFitsItsRows(true);
    // Reached from the feeds with the arrow keys (one list to the keyboard), so Tab skips it.
    m_views->setFocusPolicy(Qt::ClickFocus);
    m_views->setDragDropMode(QAbstractItemView::NoDragDrop);
    column->addWidget(m_views);
    m_sidebar = new FeedSidebar(m_sidebarColumn);
    m_sidebar->setModel(m_feedModel);
    column->addWidget(m_sidebar, 1);
    // One list to the keyboard: Up from the first feed reaches the views, Down from the last
    // view the feeds.
    connect(m_sidebar, &FeedSidebar::movedPastTop, this, [this] {
        m_views->setFocus(Qt::OtherFocusReason);
        setSelection(m_viewModel->selectionAt(m_viewModel->rowCount() - 1));
    });
    connect(m_views, &FeedSidebar::movedPastBottom, this, [this] {
        if (m_feedModel->rowCount() > 0) {
            m_sidebar->setFocus(Qt::OtherFocusReason);
            setSelection(m_feedModel->selectionAt(0));
        }
    });
    m_sidebarFoot = new SidebarFoot(m_sidebarColumn);
    column->addWidget(m_sidebarFoot);
    m_splitter->addWidget(m_sidebarColumn);

    m_detail = new QStackedWidget(m_splitter);
    m_placeholder = new PlaceholderView(QStringLiteral("newspaper"),
                                        tr("Select a Feed"),
                                        tr("Choose a feed from the sidebar to view posts"),
                                        m_detail);
    connect(m_placeholder->setButton(tr("Add Feed")),
            &QPushButton::clicked,
            this,
            &ContentView::showAddFeed);
    m_detail->addWidget(m_placeholder);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes(
        {FeedSidebar::idealSidebarWidth, initialWindowWidth - FeedSidebar::idealSidebarWidth});
    // The store's banner above both columns: it is about the whole window, not one feed.
    auto* central = new QWidget(this);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The banner itself is made when first needed: most starts never show one.
    m_storeBannerRow = new QHBoxLayout;
    m_storeBannerRow->setContentsMargins(filterMargin, filterMargin, filterMargin, filterMargin);
    rows->addLayout(m_storeBannerRow);
    rows->addWidget(m_splitter, 1);
    setCentralWidget(central);
    connect(&m_modelContext, &model::ModelContext::saveFailed, this, &ContentView::showSaveFailed);
    connect(&m_modelContext,
            &model::ModelContext::saveRecovered,
            this,
            &ContentView::showSaveRecovered);
    applyColours();

    connect(m_sidebar->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &ContentView::followSidebarSelection);
    connect(m_views->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &ContentView::followViewSelection);
    connect(m_views,
            &FeedSidebar::contextMenuRequested,
            this,
            [this](const QModelIndex& index, const QPoint& where) {
                if (QMenu* menu = viewMenu(m_viewModel->selectionAt(index.row()))) {
                    menu->popup(where);
                }
            });
    connect(m_sidebar, &FeedSidebar::deleteRequested, this, [this] {
        if (m_selection.kind == SidebarSelection::Kind::Folder) {
            deleteFolder(m_selection.id); // asks first, and deletes no feed
        } else {
            deleteFeed();
        }
    });
    connect(m_sidebar, &FeedSidebar::contextMenuRequested, this, &ContentView::showFeedMenu);
    connect(m_feedFilter, &QLineEdit::textChanged, m_feedModel, &FeedListModel::setFilterText);

    m_findAction = new QAction(tr("Find"), this);
    m_findAction->setShortcut(QKeySequence::Find);
    m_findAction->setEnabled(false);
    connect(m_findAction, &QAction::triggered, this, [this] {
        if (auto* posts = qobject_cast<PostListView*>(m_postList.data())) {
            posts->showFind();
        }
    });
    addAction(m_findAction);

    m_loadImagesAction = new QAction(tr("Load Images"), this);
    m_loadImagesAction->setCheckable(true);
    m_loadImagesAction->setChecked(PostListView::isLoadingImages());
    connect(m_loadImagesAction, &QAction::toggled, this, [this](bool on) {
        PostListView::setLoadingImages(on);
        if (auto* posts = qobject_cast<PostListView*>(m_postList.data()); posts && on) {
            posts->loadShownImages();
        }
    });

    m_markAllReadAction = new QAction(tr("Mark All as Read"), this);
    m_markAllReadAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    m_markAllReadAction->setEnabled(false);
    connect(m_markAllReadAction, &QAction::triggered, this, [this] { markAllRead(m_selection); });
    addAction(m_markAllReadAction);

    m_undoMarkAllReadAction = new QAction(tr("Undo Mark All as Read"), this);
    m_undoMarkAllReadAction->setShortcut(QKeySequence::Undo);
    m_undoMarkAllReadAction->setEnabled(false);
    connect(m_undoMarkAllReadAction, &QAction::triggered, this, &ContentView::undoMarkAllRead);
    addAction(m_undoMarkAllReadAction);

    m_nextUnreadAction = new QAction(tr("Next Unread"), this);
    m_nextUnreadAction->setShortcut(QKeySequence(Qt::Key_N));
    connect(m_nextUnreadAction, &QAction::triggered, this, &ContentView::nextUnread);
    addAction(m_nextUnreadAction);

    m_newFolderAction = new QAction(tr("New Folder\u2026"), this);
    connect(m_newFolderAction, &QAction::triggered, this, [this] { newFolder(); });
    addAction(m_newFolderAction);

    connect(
        m_sidebar, &FeedSidebar::collapseToggleRequested, this, [this](const QModelIndex& index) {
            toggleFolder(index.data(FeedListModel::FolderIDRole).toUuid());
        });
    connect(m_sidebar,
            &FeedSidebar::feedDropped,
            this,
            [this](const QUuid& feedID, const QUuid& folderID) {
                if (const model::FeedPtr feed = m_modelContext.feed(feedID)) {
                    m_modelContext.moveFeed(feed, folderID);
                }
            });
    connect(
        &m_modelContext, &model::ModelContext::foldersChanged, this, &ContentView::followFolders);
    followFolders();

    // Counted again when a count may differ: a mark, posts that came or went, a deleted feed;
    // only the feeds whose posts changed, so a refreshed feed costs the same with 30,000 feeds.
    connect(&m_modelContext, &model::ModelContext::postsChanged, this, [this] {
        const model::ChangeSet& changes = m_modelContext.announcedPostChanges();
        const bool read = changes.touchesReadState();
        const bool starred = changes.touchesStarredState();
        if (!read && !starred) {
            return;
        }
        // A post that may have moved between feeds counts all.
        QSet<QUuid> feeds(changes.markedFeeds().begin(), changes.markedFeeds().end());
        for (const model::RecordChange& change : changes.changes()) {
            if (change.kind == model::ChangeKind::Updated && (change.parts & model::MovedPart)) {
                updateUnreadCounts();
                return;
            }
            feeds.insert(change.owner);
        }
        if (starred) {
            m_viewModel->updateStarredCounts(feeds, m_modelContext.starredCounts(feeds));
        }
        if (read) {
            m_feedModel->updateUnreadCounts(feeds, m_modelContext.unreadCounts(feeds));
            m_viewModel->setUnreadCount(m_feedModel->totalUnread());
            updateWindowTitle();
        }
    });
    connect(&m_modelContext, &model::ModelContext::feedsChanged, this, [this] {
        if (m_modelContext.announcedFeedChanges().hasInsertsOrRemovals()) {
            updateUnreadCounts();
        }
    });
    for (const auto signal :
         {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted}) {
        connect(m_feedModel, signal, this, &ContentView::followFeedList);
    }
    connect(m_feedModel, &QAbstractItemModel::layoutChanged, this, &ContentView::followFeedList);
    connect(m_feedModel, &QAbstractItemModel::modelReset, this, &ContentView::followFeedList);
    connect(m_feedModel,
            &QAbstractItemModel::dataChanged,
            this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // A count alone changes only the total, which updateUnreadCounts shows itself.
                if (!roles.contains(FeedListModel::UnreadCountRole)) {
                    updateWindowTitle();
                }
            });

    setTabOrder(m_toolbar->widgetForAction(m_addFeedAction),
                m_toolbar->widgetForAction(m_deleteFeedAction));
    setTabOrder(m_toolbar->widgetForAction(m_deleteFeedAction),
                m_toolbar->widgetForAction(m_refreshAllAction));
    setTabOrder(m_toolbar->widgetForAction(m_refreshAllAction), m_feedFilter);
    setTabOrder(m_feedFilter, m_sidebar);
    setTabOrder(m_sidebar, m_detail);

    resize(initialWindowWidth, initialWindowHeight);
    showSelection({});
    updatePlaceholder();
    updateUnreadCounts();
    followRefreshes();
}

ContentView::~ContentView()
{
    saveWindowLayout(*this); // also when the app quits without closing the window
}

sync::RSSManager& ContentView::rssManager()
{
    return *m_rssManager;
}

model::FeedPtr ContentView::selectedFeed() const
{
    return m_selectedFeed;
}

QWidget* ContentView::detailView() const
{
    return m_detail->currentWidget();
}

void ContentView::buildToolbar()
{
    m_toolbar = new QToolBar(tr("Toolbar"), m_sidebarColumn);
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setIconSize({toolbarIconSize, toolbarIconSize});

    m_addFeedAction = m_toolbar->addAction(symbol(QStringLiteral("plus")), tr("Add Feed"));
    m_addFeedAction->setToolTip(tr("Add Feed"));
    connect(m_addFeedAction, &QAction::triggered, this, &ContentView::showAddFeed);

    m_deleteFeedAction = m_toolbar->addAction(symbol(QStringLiteral("trash")), tr("Delete Feed"));
    m_deleteFeedAction->setToolTip(tr("Delete Feed"));
    connect(m_deleteFeedAction, &QAction::triggered, this, &ContentView::deleteFeed);

    // At the trailing end, as a symbol alone: three labelled buttons do not fit the sidebar.
    m_refreshAllAction =
        m_toolbar->addAction(symbol(QStringLiteral("arrow.clockwise")), tr("Refresh All"));
    m_refreshAllAction->setToolTip(tr("Refresh All"));
    m_refreshAllAction->setShortcuts(
        {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
    connect(m_refreshAllAction, &QAction::triggered, this, [this] {
        m_rssManager->modelContext = &m_modelContext;
        m_rssManager->refreshAllNow();
    });

    if (auto* button = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(m_refreshAllAction))) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }

    for (QAction* action : {m_refreshAllAction, m_addFeedAction, m_deleteFeedAction}) {
        QWidget* button = m_toolbar->widgetForAction(action);
        button->setAccessibleName(action->text());
        button->setFocusPolicy(Qt::TabFocus);
    }
    // The button the toolbar shows when its buttons do not fit has no text of its own.
    if (auto* overflow =
            m_toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        overflow->setAccessibleName(tr("More Toolbar Buttons"));
    }
}

// A showing is a show() of a hidden window; the spontaneous show events of a window restored
// from the minimised state (or mapped by the window manager) are not new showings.
void ContentView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        if (!focusWidget()) {
            m_sidebar->setFocus(Qt::OtherFocusReason); // arrow keys work from the first moment
        }
        startUp();
    }
}

bool ContentView::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Paint && m_startUpPassPending) {
        QTimer::singleShot(0, this, &ContentView::startUpPassAfterPaint);
    }
    return handled;
}

void ContentView::startUpPassAfterPaint()
{
    if (m_startUpPassPending) {
        m_startUpPassPending = false;
        refreshEveryFeed();
    }
}

void ContentView::showSyncProblem(const QString& text)
{
    if (!m_syncBanner) {
        if (text.isEmpty()) {
            return;
        }
        // Beside the store's banner, across the window: it is about every server feed.
        m_syncBanner = new BannerView(centralWidget());
        m_syncBanner->setObjectName(QStringLiteral("syncBanner"));
        m_storeBannerRow->addWidget(m_syncBanner);
    }
    m_syncBanner->setText(text);
    m_syncBanner->setVisible(!text.isEmpty());
}

BannerView& ContentView::ensureStoreBanner()
{
    if (!m_storeBanner) {
        m_storeBanner = new BannerView(centralWidget());
        m_storeBanner->setObjectName(QStringLiteral("storeBanner"));
        m_storeBanner->hide();
        m_storeBannerRow->addWidget(m_storeBanner);
    }
    return *m_storeBanner;
}

void ContentView::closeEvent(QCloseEvent* event)
{
    saveWindowLayout(*this);
    QMainWindow::closeEvent(event);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_feedFilter && event->type() == QEvent::PaletteChange) {
        updateFilterPlaceholder(); // the field's own colours may come later than the window's
    }
    if (watched == m_feedFilter && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && !m_feedFilter->text().isEmpty()) {
            m_feedFilter->clear();
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            m_sidebar->setFocus(Qt::TabFocusReason); // from the filter into its results
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void ContentView::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
    }
}

// The sidebar column a shade apart from the detail area, a hairline between the two, and toolbar
// buttons that show a frame only under the pointer or with keyboard focus: one calm surface.
void ContentView::applyColours()
{
    const QPalette& base = palette();
    const QColor window = base.color(QPalette::Window);
    const QColor text = base.color(QPalette::WindowText);
    const bool dark = window.lightnessF() < 0.5;
    const QColor sidebar = mix(window, text, dark ? 0.04 : 0.035);
    QPalette column = m_sidebarColumn->palette();
    column.setColor(QPalette::Window, sidebar);
    column.setColor(QPalette::Base, sidebar);
    m_sidebarColumn->setPalette(column);
    m_sidebar->setPalette(column);
    updateFilterPlaceholder();
    // One sheet for the splitter and the toolbar inside it: each sheet set on a widget restyles
    // its whole subtree, so a second one cost the start-up a second pass over the toolbar.
    m_splitter->setStyleSheet(
        QStringLiteral("QSplitter::handle { background: %1; }"
                       "QToolBar#mainToolbar { border: none; background: transparent;"
                       "  padding: 8px 6px 2px 6px; spacing: 0px; }"
                       "QToolBar#mainToolbar QToolButton { border: 1px solid transparent;"
                       "  border-radius: 6px; padding: 4px 6px; color: %2; }"
                       "QToolBar#mainToolbar QToolButton:hover { background: %3; }"
                       "QToolBar#mainToolbar QToolButton:pressed { background: %4; }"
                       "QToolBar#mainToolbar QToolButton:focus { border: 1px solid %5; }"
                       "QToolBar#mainToolbar QToolButton:disabled { color: %6; }")
            .arg(mix(window, text, dark ? 0.07 : 0.12).name(),
                 text.name(),
                 mix(sidebar, text, 0.08).name(),
                 mix(sidebar, text, 0.15).name(),
                 base.color(QPalette::Highlight).name(),
                 mix(sidebar, text, 0.4).name()));
}

// The filter's placeholder, half-way from its field to its text by default, reads too faintly:
// made just dark (or light) enough to read at 4.5:1 on the field as it is painted.
void ContentView::updateFilterPlaceholder()
{
    QPalette field = m_feedFilter->palette();
    const QColor fieldBase = field.color(QPalette::Base);
    const QColor placeholder =
        readableOn(mix(fieldBase, field.color(QPalette::Text), 0.5), fieldBase);
    if (field.color(QPalette::PlaceholderText) != placeholder) { // setting it changes the palette
        field.setColor(QPalette::PlaceholderText, placeholder);
        m_feedFilter->setPalette(field);
    }
}

void ContentView::startUp()
{
    m_rssManager->modelContext = &m_modelContext;
    m_rssManager->startUpdateTimer();
    // Once the window has painted (or a moment later, should it not paint), so queueing every
    // feed and the network stack's first use do not delay the first picture; the pass then runs
    // on by itself.
    m_startUpPassPending = true;
    QTimer::singleShot(startUpPassLatestDelay, this, &ContentView::startUpPassAfterPaint);
}

QCoro::Task<> ContentView::refreshEveryFeed()
{
    // Through the manager's queue, side by side and started in title order; feeds deleted
    // before their turn are skipped there. The window, and with it the manager, may be gone.
    const QPointer<ContentView> self(this);
    co_await m_rssManager->refreshAllFeeds();
    if (self) {
        Q_EMIT self->startUpPassFinished();
    }
}

void ContentView::setSelectedFeed(const model::FeedPtr& feed)
{
    setSelection(feed ? SidebarSelection::feed(feed->id) : SidebarSelection());
}

void ContentView::setSelection(const SidebarSelection& wanted)
{
    SidebarSelection selection = wanted;
    if (selection.kind == SidebarSelection::Kind::Feed) {
        const model::FeedPtr feed = m_modelContext.feed(selection.id);
        if (feed && m_feedModel->rowOf(selection) < 0) {
            // Shown where it is: its folder opens, the filter that hides it goes.
            if (m_feedModel->isCollapsed(feed->folderID)) {
                toggleFolder(feed->folderID);
            }
            if (m_feedModel->rowOf(selection) < 0) {
                m_feedFilter->clear();
            }
        }
    }
    // The views and the feeds are two lists with one selection between them.
    const int viewRow = m_viewModel->rowOf(selection);
    const int row = m_feedModel->rowOf(selection);
    m_selecting = true;
    if (viewRow < 0) {
        m_views->selectionModel()->clear();
    } else {
        m_views->selectionModel()->setCurrentIndex(m_viewModel->index(viewRow),
                                                   QItemSelectionModel::ClearAndSelect);
    }
    if (row < 0) {
        m_sidebar->selectionModel()->clear();
    } else {
        m_sidebar->selectionModel()->setCurrentIndex(m_feedModel->index(row),
                                                     QItemSelectionModel::ClearAndSelect);
    }
    m_selecting = false;
    showSelection(row < 0 && viewRow < 0 ? SidebarSelection() : selection);
    updateFilterNote();
}

void ContentView::followViewSelection()
{
    if (m_selecting) {
        return;
    }
    const QModelIndexList rows = m_views->selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        setSelection(m_viewModel->selectionAt(rows.first().row()));
    } else if (m_selection.isView()) {
        showSelection({});
    }
}

void ContentView::followSidebarSelection()
{
    if (m_selecting || m_selectedRowGoing) {
        return;
    }
    const QModelIndexList rows = m_sidebar->selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        setSelection(m_feedModel->selectionAt(rows.first().row()));
    } else if (!m_selection.isView()) {
        showSelection({});
    }
}

// The rows moved, came or went: keep the selected feed selected wherever its row is now, and drop
// the selection only when the feed itself is gone.
void ContentView::followFeedList()
{
    m_selectedRowGoing = false;
    if (!m_selection.isNothing() && !m_selection.isView()) {
        const int row = m_feedModel->rowOf(m_selection);
        const QModelIndexList rows = m_sidebar->selectionModel()->selectedRows();
        const bool hidden = m_selection.kind == SidebarSelection::Kind::Feed &&
                            m_feedModel->isStoredButHidden(m_selection.id);
        if (row < 0 && hidden) {
            // Only filtered out or folded away: the feed stays shown until another is chosen.
            m_selecting = true;
            m_sidebar->selectionModel()->clear();
            m_selecting = false;
        } else if (row < 0) {
            setSelection({});
        } else if (rows.size() != 1 || rows.first().row() != row) {
            setSelection(m_selection);
        }
    }
    updateWindowTitle();
    updatePlaceholder();
    updateFilterNote();
}

void ContentView::updateFilterNote()
{
    m_filterNote->setVisible(m_selection.kind == SidebarSelection::Kind::Feed &&
                             m_feedModel->isHiddenByFilter(m_selection.id));
}

void ContentView::setPostImages(sync::PostImages* images)
{
    m_postImages = images;
    if (auto* posts = qobject_cast<PostListView*>(m_postList.data())) {
        posts->setPostImages(images);
    }
}

void ContentView::showSelection(const SidebarSelection& selection)
{
    const model::FeedPtr feed = selection.kind == SidebarSelection::Kind::Feed
                                    ? m_modelContext.feed(selection.id)
                                    : nullptr;
    const bool same = selection == m_selection && !selection.isNothing();
    const bool feedChanged = feed != m_selectedFeed;
    m_selectedFeed = feed;
    m_selection =
        feed || selection.kind != SidebarSelection::Kind::Feed ? selection : SidebarSelection();
    m_deleteFeedAction->setEnabled(feed != nullptr);
    m_findAction->setEnabled(!m_selection.isNothing());
    m_markAllReadAction->setEnabled(!m_selection.isNothing());
    if (!same) {
        // An undo belongs to what was shown when the mark was made.
        m_markedRead.clear();
        m_undoMarkAllReadAction->setEnabled(false);
        if (m_postList) {
            m_postList->deleteLater();
            m_detail->removeWidget(m_postList);
        }
        if (!m_selection.isNothing()) {
            auto* postList = feed ? new PostListView(m_modelContext, feed, m_detail)
                                  : new PostListView(m_modelContext, m_selection, m_detail);
            postList->setPostImages(m_postImages);
            connect(postList, &PostListView::noMoreUnread, this, &ContentView::nextUnread);
            connect(postList, &PostListView::tryAgainRequested, this, &ContentView::tryAgain);
            m_detail->addWidget(postList);
            // Tab runs as the window is laid out: from the feeds to the banner above the posts,
            // the search, then the posts.
            QWidget* banner = postList->statusBanner()->button();
            setTabOrder(m_sidebar, banner);
            setTabOrder(banner, postList->searchField());
            setTabOrder(postList->searchField(), postList->cardList());
            m_postList = postList;
            m_detail->setCurrentWidget(postList);
        } else {
            m_detail->setCurrentWidget(m_placeholder);
        }
        Q_EMIT selectionChanged(m_selection);
    }
    if (feedChanged) {
        Q_EMIT selectedFeedChanged(feed);
    }
    updateWindowTitle();
}

} // namespace tramlo::ui
