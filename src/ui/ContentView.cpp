#include "ContentView.h"

#include "AddFeedSheet.h"
#include "BannerView.h"
#include "FeedListModel.h"
#include "FeedSidebar.h"
#include "PostListView.h"
#include "PostRowView.h"
#include "SidebarFoot.h"
#include "Toolkit.h"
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

    // Connected before the list view's own handlers: when the selected row goes, the view would
    // move the selection to a neighbour, but a deleted feed leaves nothing selected.
    connect(m_feedModel,
            &QAbstractItemModel::rowsAboutToBeRemoved,
            this,
            [this](const QModelIndex&, int first, int last) {
                const int row = m_selectedFeed ? m_feedModel->rowOf(m_selectedFeed->id) : -1;
                m_selectedRowGoing = row >= first && row <= last;
            });
    m_sidebar = new FeedSidebar(m_sidebarColumn);
    m_sidebar->setModel(m_feedModel);
    column->addWidget(m_sidebar, 1);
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
    connect(m_sidebar, &FeedSidebar::deleteRequested, this, &ContentView::deleteFeed);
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

    m_markAllReadAction = new QAction(tr("Mark All as Read"), this);
    m_markAllReadAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    m_markAllReadAction->setEnabled(false);
    connect(m_markAllReadAction, &QAction::triggered, this, [this] {
        if (m_selectedFeed) {
            m_modelContext.setAllRead(m_selectedFeed->id, true);
        }
    });
    addAction(m_markAllReadAction);

    // Counted again when a count may differ: a mark, posts that came or went, a deleted feed.
    connect(&m_modelContext, &model::ModelContext::postsChanged, this, [this] {
        if (m_modelContext.announcedPostChanges().touchesReadState()) {
            updateUnreadCounts();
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
    showSelection(nullptr);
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
    const int row = feed ? m_feedModel->rowOf(feed->id) : -1;
    m_selecting = true;
    if (row < 0) {
        m_sidebar->selectionModel()->clear();
    } else {
        m_sidebar->selectionModel()->setCurrentIndex(m_feedModel->index(row),
                                                     QItemSelectionModel::ClearAndSelect);
    }
    m_selecting = false;
    showSelection(row < 0 ? nullptr : m_feedModel->feedAt(row));
}

void ContentView::followSidebarSelection()
{
    if (m_selecting || m_selectedRowGoing) {
        return;
    }
    const QModelIndexList rows = m_sidebar->selectionModel()->selectedRows();
    showSelection(rows.isEmpty() ? nullptr : m_feedModel->feedAt(rows.first().row()));
}

// The rows moved, came or went: keep the selected feed selected wherever its row is now, and drop
// the selection only when the feed itself is gone.
void ContentView::followFeedList()
{
    m_selectedRowGoing = false;
    if (m_selectedFeed) {
        const int row = m_feedModel->rowOf(m_selectedFeed->id);
        const QModelIndexList rows = m_sidebar->selectionModel()->selectedRows();
        if (row < 0 && m_feedModel->isHiddenByFilter(m_selectedFeed->id)) {
            // Only filtered out: the feed stays shown until another is chosen.
            m_selecting = true;
            m_sidebar->selectionModel()->clear();
            m_selecting = false;
        } else if (row < 0) {
            setSelectedFeed(nullptr);
        } else if (rows.size() != 1 || rows.first().row() != row) {
            setSelectedFeed(m_feedModel->feedAt(row));
        }
    }
    updateWindowTitle();
    updatePlaceholder();
}

void ContentView::showSelection(const model::FeedPtr& feed)
{
    const bool sameFeed = feed && m_selectedFeed && feed->id == m_selectedFeed->id;
    m_selectedFeed = feed;
    m_deleteFeedAction->setEnabled(feed != nullptr);
    m_findAction->setEnabled(feed != nullptr);
    m_markAllReadAction->setEnabled(feed != nullptr);
    if (!sameFeed) {
        if (m_postList) {
            m_postList->deleteLater();
            m_detail->removeWidget(m_postList);
        }
        if (feed) {
            auto* postList = new PostListView(m_modelContext, feed, m_detail);
            connect(postList, &PostListView::tryAgainRequested, this, &ContentView::tryAgain);
            m_detail->addWidget(postList);
            m_postList = postList;
            m_detail->setCurrentWidget(postList);
        } else {
            m_detail->setCurrentWidget(m_placeholder);
        }
        Q_EMIT selectedFeedChanged(feed);
    }
    updateWindowTitle();
}

} // namespace tramlo::ui
