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
constexpr int alertTextWidth = 320;
constexpr int initialWindowWidth = 1000;
constexpr int initialWindowHeight = 680;
constexpr int filterMargin = 8;

QString appName()
{
    return ContentView::tr("Tramlo Feed");
}

// "[*]" in a window title marks unsaved changes in Qt; a record text is shown as stored.
QString literalTitle(QString text)
{
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

} // namespace

ContentView::ContentView(model::ModelContext& modelContext,
                         sync::Downloader& downloader,
                         QWidget* parent)
    : QMainWindow(parent)
    , m_modelContext(modelContext)
    , m_rssManager(new sync::RSSManager(downloader, sync::RSSManager::defaultRefreshInterval, this))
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
    m_feedFilter->setClearButtonEnabled(true);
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
    m_storeBanner = new BannerView(central);
    m_storeBanner->setObjectName(QStringLiteral("storeBanner"));
    m_storeBanner->hide();
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(filterMargin, filterMargin, filterMargin, filterMargin);
    bannerRow->addWidget(m_storeBanner);
    rows->addLayout(bannerRow);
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

    // Counted in SQL each time posts or feeds change: a mark, a refresh, a deletion.
    connect(&m_modelContext,
            &model::ModelContext::postsChanged,
            this,
            &ContentView::updateUnreadCounts);
    connect(&m_modelContext,
            &model::ModelContext::feedsChanged,
            this,
            &ContentView::updateUnreadCounts);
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

void ContentView::closeEvent(QCloseEvent* event)
{
    saveWindowLayout(*this);
    QMainWindow::closeEvent(event);
}

void ContentView::showKeptAsideStore(const QString& path)
{
    if (path.isEmpty() || m_saveFailing) {
        return; // a failing save is the more urgent news
    }
    m_storeBanner->setKind(BannerView::Kind::Notice);
    m_storeBanner->setText(
        tr("The feed store could not be read, so a new one was started. The old file was kept "
           "as %1.")
            .arg(path));
    m_storeBanner->setDetail(QString());
    m_storeBanner->setButtonText(QString());
    m_storeBanner->setDismissible(true);
    m_storeBanner->show();
}

void ContentView::showSaveFailed(const QString& reason)
{
    m_saveFailing = true;
    QString why = reason.trimmed();
    while (why.endsWith(QLatin1Char('.'))) {
        why.chop(1);
    }
    m_storeBanner->setKind(BannerView::Kind::Warning);
    m_storeBanner->setText(why.isEmpty() ? tr("Changes can't be saved.")
                                         : tr("Changes can't be saved: %1.").arg(why));
    m_storeBanner->setDetail(QString());
    m_storeBanner->setButtonText(QString());
    m_storeBanner->setDismissible(false); // it stays until a save works again
    m_storeBanner->show();
}

void ContentView::showSaveRecovered()
{
    if (m_saveFailing) {
        m_saveFailing = false;
        m_storeBanner->hide();
    }
}

void ContentView::setQuitAction(QAction* quit)
{
    m_quitAction = quit;
    // Added to each modal below; an application shortcut reaches it there whichever window has
    // the focus, as long as no modal shadows the widget it is added to.
    quit->setShortcutContext(Qt::ApplicationShortcut);
}

QMenu* ContentView::feedMenu(const model::FeedPtr& feed)
{
    if (!feed) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* refresh = menu->addAction(symbol(QStringLiteral("arrow.clockwise")), tr("Refresh"));
    connect(refresh, &QAction::triggered, this, [this, id = feed->id] {
        if (const model::FeedPtr stored = m_modelContext.feed(id)) {
            m_rssManager->modelContext = &m_modelContext;
            m_rssManager->refreshFeedNow(stored);
        }
    });
    QAction* markAll = menu->addAction(tr("Mark All as Read"));
    markAll->setEnabled(m_feedModel->index(m_feedModel->rowOf(feed->id))
                            .data(FeedListModel::UnreadCountRole)
                            .toInt() > 0);
    connect(markAll, &QAction::triggered, this, [this, id = feed->id] {
        m_modelContext.setAllRead(id, true);
    });
    if (const QUrl home(feed->homePage);
        !feed->homePage.isEmpty() && PostRowView::readMoreURL(feed->homePage)) {
        QAction* open = menu->addAction(tr("Open Home Page"));
        connect(open, &QAction::triggered, this, [home] { QDesktopServices::openUrl(home); });
    }
    menu->addSeparator();
    QAction* copy = menu->addAction(tr("Copy Feed Address"));
    connect(copy, &QAction::triggered, this, [url = feed->url] {
        QGuiApplication::clipboard()->setText(url);
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(symbol(QStringLiteral("trash")), tr("Delete Feed…"));
    connect(remove, &QAction::triggered, this, [this, id = feed->id] {
        const int row = m_feedModel->rowOf(id);
        if (row >= 0) {
            setSelectedFeed(m_feedModel->feedAt(row));
            deleteFeed();
        }
    });
    return menu;
}

void ContentView::showFeedMenu(const QModelIndex& index, const QPoint& where)
{
    if (QMenu* menu = feedMenu(m_feedModel->feedAt(index.row()))) {
        menu->popup(where);
    }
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
    refreshEveryFeed(); // runs on by itself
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

void ContentView::showAddFeed()
{
    if (m_addFeedSheet) { // there is never more than one sheet
        return;
    }
    auto* sheet = new AddFeedSheet(*m_rssManager, this);
    if (m_quitAction) {
        sheet->addAction(m_quitAction); // the modal sheet would block the window's shortcut
    }
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    // A new subscription, or the one already held for that address, is shown at once.
    for (const auto signal : {&AddFeedSheet::feedAdded, &AddFeedSheet::alreadySubscribed}) {
        connect(sheet, signal, this, &ContentView::selectSubscribed);
    }
    m_addFeedSheet = sheet;
    sheet->open();
}

void ContentView::deleteFeed()
{
    if (!m_selectedFeed || m_deleteConfirmation) {
        return;
    }
    auto* alert = new QMessageBox(this);
    if (m_quitAction) {
        alert->addAction(m_quitAction);
    }
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(tr("Delete Feed"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(tr("Delete Feed"));
    alert->setInformativeText(
        tr("Are you sure you want to delete this feed? This action cannot be undone."));
    if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setFont(roleFont(FontRole::Headline));
    }
    // The box takes its width from the short title; the question reads better on two lines than
    // wrapped into a narrow column.
    if (auto* question = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        question->setMinimumWidth(alertTextWidth);
    }
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = alert->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    // Return and Escape both land on "Cancel": only a deliberate press of "Delete" deletes.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    QPalette destructive = remove->palette();
    destructive.setColor(QPalette::ButtonText, roleColour(ColourRole::Error, destructive));
    remove->setPalette(destructive);

    const model::FeedPtr feed = m_selectedFeed;
    connect(
        alert, &QMessageBox::buttonClicked, this, [this, remove, feed](QAbstractButton* button) {
            if (button == remove) {
                confirmDelete(feed);
            }
        });
    connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
    m_deleteConfirmation = alert;
    alert->open();
}

void ContentView::confirmDelete(const model::FeedPtr& feed)
{
    if (!feed || feed != m_selectedFeed) {
        return;
    }
    m_rssManager->deleteFeed(feed);
    setSelectedFeed(nullptr);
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

void ContentView::updateWindowTitle()
{
    QString title =
        m_selectedFeed
            ? tr("%1 — Tramlo Feed").arg(literalTitle(boundedTitle(m_selectedFeed->title)))
            : appName();
    // The unread posts of every feed, first, so a taskbar shows them even when it cuts the rest.
    if (const int unread = m_feedModel->totalUnread(); unread > 0) {
        title = tr("(%1) %2").arg(QLocale().toString(unread), title);
    }
    setWindowTitle(title);
}

void ContentView::selectSubscribed(const model::FeedPtr& feed)
{
    if (!feed || m_feedModel->rowOf(feed->id) < 0) {
        // Not listed yet (the query follows on the next turn) or hidden by the filter.
        m_feedFilter->clear();
        QMetaObject::invokeMethod(
            this,
            [this, id = feed ? feed->id : QUuid()] {
                if (const int row = m_feedModel->rowOf(id); row >= 0) {
                    setSelectedFeed(m_feedModel->feedAt(row));
                }
            },
            Qt::QueuedConnection);
        return;
    }
    setSelectedFeed(feed);
}

void ContentView::tryAgain(const model::FeedPtr& feed)
{
    if (feed && m_modelContext.feed(feed->id)) {
        m_rssManager->modelContext = &m_modelContext;
        m_rssManager->refreshFeedNow(feed); // by hand: also a gone feed, also before its wait
    }
}

// The manager's refreshes, as the sidebar shows them: a spinner per feed under way, the pass's
// progress in the foot.
void ContentView::followRefreshes()
{
    connect(m_rssManager, &sync::RSSManager::feedRefreshStarted, this, [this](const QUuid& id) {
        m_feedModel->setRefreshing(id, true);
        m_sidebar->setSpinning(true);
    });
    connect(
        m_rssManager, &sync::RSSManager::feedRefreshFinished, this, [this](const QUuid& id, bool) {
            m_feedModel->setRefreshing(id, m_rssManager->isRefreshing(id));
            bool any = false;
            for (int row = 0; row < m_feedModel->rowCount() && !any; ++row) {
                any = m_rssManager->isRefreshing(m_feedModel->feedAt(row)->id);
            }
            m_sidebar->setSpinning(any);
        });
    connect(m_rssManager,
            &sync::RSSManager::refreshProgressChanged,
            m_sidebarFoot,
            &SidebarFoot::showProgress);
    connect(
        m_rssManager, &sync::RSSManager::refreshPassFinished, this, &ContentView::showPassState);
}

void ContentView::showPassState()
{
    if (!m_rssManager->isRefreshPassRunning()) {
        m_sidebarFoot->showLastUpdate(m_rssManager->lastPassFinished());
    }
}

void ContentView::updateUnreadCounts()
{
    m_feedModel->setUnreadCounts(m_modelContext.unreadCounts());
    updateWindowTitle();
}

// With no feed at all the placeholder says how to add one, instead of asking to choose one.
void ContentView::updatePlaceholder()
{
    const bool noFeeds = m_feeds->results().empty();
    if (noFeeds) {
        m_placeholder->setTexts(tr("No Feeds"), tr("Add a feed with File ▸ New Feed (Ctrl+N)"));
    } else {
        m_placeholder->setTexts(tr("Select a Feed"),
                                tr("Choose a feed from the sidebar to view posts"));
    }
    m_placeholder->button()->setVisible(noFeeds);
}

} // namespace tramlo::ui
