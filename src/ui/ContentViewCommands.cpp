// The main window's commands and what it shows of the store and the refreshes: the feed's menu,
// the store's banner, the sidebar's counts, spinners and foot. (ContentView.cpp builds the window
// and follows the selection.)

#include "BannerView.h"
#include "ContentView.h"
#include "FeedListModel.h"
#include "FeedSidebar.h"
#include "PostRowView.h"
#include "SidebarFoot.h"
#include "Toolkit.h"
#include "ViewListModel.h"

#include "model/ModelContext.h"
#include "sync/RSSManager.h"
#include "sync/TerminalText.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace tramlo::ui {

namespace {

constexpr int alertTextWidth = 320;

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

void ContentView::showKeptAsideStore(const QString& path)
{
    if (path.isEmpty() || m_saveFailing) {
        return; // a failing save is the more urgent news
    }
    ensureStoreBanner();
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
    ensureStoreBanner();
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
    if (m_saveFailing && m_storeBanner) {
        m_saveFailing = false;
        m_storeBanner->hide();
    }
}

QMenu* ContentView::feedMenu(const model::FeedPtr& feed)
{
    if (!feed) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* refresh = menu->addAction(symbol(QStringLiteral("arrow.clockwise")), tr("&Refresh"));
    connect(refresh, &QAction::triggered, this, [this, id = feed->id] {
        if (const model::FeedPtr stored = m_modelContext.feed(id)) {
            m_rssManager->modelContext = &m_modelContext;
            m_rssManager->refreshFeedNow(stored);
        }
    });
    QAction* markAll = menu->addAction(tr("&Mark All as Read"));
    markAll->setEnabled(m_feedModel->index(m_feedModel->rowOf(feed->id))
                            .data(FeedListModel::UnreadCountRole)
                            .toInt() > 0);
    connect(markAll, &QAction::triggered, this, [this, id = feed->id] {
        m_modelContext.setAllRead(id, true);
    });
    if (const QUrl home(feed->homePage);
        !feed->homePage.isEmpty() && PostRowView::readMoreURL(feed->homePage)) {
        QAction* open = menu->addAction(tr("Open &Home Page"));
        connect(open, &QAction::triggered, this, [home] { QDesktopServices::openUrl(home); });
    }
    menu->addSeparator();
    QAction* rename = menu->addAction(tr("Re&name\u2026"));
    connect(rename, &QAction::triggered, this, [this, id = feed->id] { renameFeed(id); });
    addMoveMenu(menu, feed);
    menu->addSeparator();
    QAction* copy = menu->addAction(tr("&Copy Feed Address"));
    connect(copy, &QAction::triggered, this, [url = feed->url] {
        QGuiApplication::clipboard()->setText(url);
    });
    Q_EMIT feedMenuBuilt(menu, feed); // the app adds what it owns (how often it is refreshed)
    menu->addSeparator();
    QAction* remove = menu->addAction(symbol(QStringLiteral("trash")), tr("&Delete Feed…"));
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
    const SidebarSelection row = m_feedModel->selectionAt(index.row());
    QMenu* menu = nullptr;
    switch (row.kind) {
    case SidebarSelection::Kind::Feed:
        menu = feedMenu(m_feedModel->feedAt(index.row()));
        break;
    case SidebarSelection::Kind::Folder:
        menu = folderMenu(row.id);
        break;
    case SidebarSelection::Kind::AllUnread:
    case SidebarSelection::Kind::Starred:
        menu = viewMenu(row);
        break;
    case SidebarSelection::Kind::Nothing:
        break;
    }
    if (menu) {
        menu->popup(where);
    }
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
    // The manager holds which feeds are under way; the rows ask it.
    m_feedModel->setRefreshState(
        [manager = m_rssManager](const QUuid& id) { return manager->isRefreshing(id); });
    connect(m_rssManager, &sync::RSSManager::feedRefreshStarted, this, [this](const QUuid& id) {
        m_feedModel->refreshStateChanged(id);
        m_sidebar->setSpinning(true);
    });
    connect(
        m_rssManager, &sync::RSSManager::feedRefreshFinished, this, [this](const QUuid& id, bool) {
            m_feedModel->refreshStateChanged(id);
            m_sidebar->setSpinning(m_rssManager->isAnyFeedRefreshing());
            // A feed refreshed alone ("Refresh", "Try Again") is an update the foot tells of.
            if (!m_rssManager->isRefreshPassRunning()) {
                m_sidebarFoot->showLastUpdate(QDateTime::currentDateTimeUtc());
            }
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
        // With no feeds nothing was updated: a first start's foot says nothing.
        m_sidebarFoot->showLastUpdate(
            m_feeds->results().empty() ? std::nullopt : m_rssManager->lastPassFinished());
    }
}

void ContentView::updateUnreadCounts()
{
    m_feedModel->setUnreadCounts(m_modelContext.unreadCounts());
    updateViewCounts();
    updateWindowTitle();
}

void ContentView::updateViewCounts()
{
    m_viewModel->setStarredCounts(m_modelContext.starredCounts());
    m_viewModel->setUnreadCount(m_feedModel->totalUnread());
}

void ContentView::setQuitAction(QAction* quit)
{
    m_quitAction = quit;
    // Added to each modal below; an application shortcut reaches it there whichever window has
    // the focus, as long as no modal shadows the widget it is added to.
    quit->setShortcutContext(Qt::ApplicationShortcut);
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
    QMessageBox* alert = newDeleteQuestion(tr("Delete Feed"));
    alert->setText(
        tr("Delete \u201c%1\u201d?").arg(boundedTitle(model::displayTitle(*m_selectedFeed))));
    // Starred posts are what a person keeps on purpose: the question counts them.
    const int starred = m_modelContext.starredCounts().value(m_selectedFeed->id);
    alert->setInformativeText(
        starred == 0
            ? tr("Are you sure you want to delete this feed? This action cannot be undone.")
        : starred == 1
            ? tr("Delete the feed and its starred post?")
            : tr("Delete the feed and its %1 starred posts?").arg(QLocale().toString(starred)));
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
    alert->open();
}

QMessageBox* ContentView::newDeleteQuestion(const QString& title)
{
    auto* alert = new QMessageBox(this);
    if (m_quitAction) {
        alert->addAction(m_quitAction);
    }
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(title);
    alert->setTextFormat(Qt::PlainText);
    connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
    m_deleteConfirmation = alert;
    return alert;
}

void ContentView::confirmDelete(const model::FeedPtr& feed)
{
    if (!feed || feed != m_selectedFeed) {
        return;
    }
    // The next feed takes its place in the selection (the previous one for the last).
    const int row = m_feedModel->rowOf(feed->id);
    const int rows = m_feedModel->rowCount();
    const int neighbour = row + 1 < rows ? row + 1 : row - 1;
    const model::FeedPtr next =
        row >= 0 && neighbour >= 0 ? m_feedModel->feedAt(neighbour) : nullptr;
    m_rssManager->deleteFeed(feed);
    setSelectedFeed(next);
}

void ContentView::updateWindowTitle()
{
    QString shown;
    switch (m_selection.kind) {
    case SidebarSelection::Kind::Feed:
        shown = m_selectedFeed ? sync::withoutPasswords(model::displayTitle(*m_selectedFeed))
                               : QString();
        break;
    case SidebarSelection::Kind::Folder:
        shown = m_feedModel->index(m_feedModel->rowOf(m_selection)).data().toString();
        break;
    case SidebarSelection::Kind::AllUnread:
        shown = tr("All Unread");
        break;
    case SidebarSelection::Kind::Starred:
        shown = tr("Starred");
        break;
    case SidebarSelection::Kind::Nothing:
        break;
    }
    QString title =
        m_selection.isNothing()
            ? appName()
            : tr("%1 — Tramlo Feed").arg(isolatedTitle(literalTitle(boundedTitle(shown))));
    // The unread posts of every feed, first, so a taskbar shows them even when it cuts the rest.
    if (const int unread = m_feedModel->totalUnread(); unread > 0) {
        title = tr("(%1) %2").arg(QLocale().toString(unread), title);
    }
    setWindowTitle(title);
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
