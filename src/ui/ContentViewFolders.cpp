// The main window's commands on what the sidebar holds beyond single feeds: marking a selection
// read (and taking that back), moving to the next unread post, folders, and a feed's own title.
// (ContentView.cpp builds the window; ContentViewCommands.cpp has the feed's commands.)

#include "ContentView.h"
#include "FeedListModel.h"
#include "FeedSidebar.h"
#include "PostListView.h"
#include "Toolkit.h"
#include "WindowLayout.h"

#include "model/ModelContext.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>

namespace tramlo::ui {

namespace {

// Turns menu and shortcut commands into changes of the store, and keeps in the window only what
// has to outlast a command. Questions do not block: the dialogs are shown with open(), which
// returns at once, and the change is made later in a callback that holds ids and not records.
// markAllRead() leaves the posts it changed in m_markedRead, and undoMarkAllRead() uses them up.
// Closed folders make a round trip through the window layout file under this key: toggleFolder()
// writes them, followFolders() reads them back when folders first appear in the model.
const QString collapsedFoldersKey = QStringLiteral("sidebar/collapsedFolders");
constexpr int nameFieldWidth = 320;

// Keeps the order of the feeds; a null entry is not allowed, as each one is dereferenced.
std::vector<QUuid> idsOf(const std::vector<model::FeedPtr>& feeds)
{
    std::vector<QUuid> ids;
    ids.reserve(feeds.size());
    for (const model::FeedPtr& feed : feeds) {
        ids.push_back(feed->id);
    }
    return ids;
}

} // namespace

// Works in three steps whose order matters: collect the posts, drop those already read, then mark.
// Filtering after marking could no longer tell which posts this command changed, and the undo
// needs exactly those. The selection is a parameter, so a menu can mark a folder or view that is
// not the selected one.
void ContentView::markAllRead(const SidebarSelection& selection)
{
    using Kind = SidebarSelection::Kind;
    std::vector<model::PostPtr> posts;
    std::vector<QUuid> wholeFeeds; // marked with one statement each
    switch (selection.kind) {
    case Kind::Feed:
        posts = m_modelContext.fetchPosts(selection.id);
        wholeFeeds = {selection.id};
        break;
    case Kind::Folder:
        wholeFeeds = idsOf(m_feedModel->feedsInFolder(selection.id));
        posts = m_modelContext.fetchPosts(wholeFeeds);
        break;
    case Kind::AllUnread: {
        posts = m_modelContext.fetchUnreadPosts();
        // One entry per feed, in order of first appearance: unread posts from feeds A, B, A give
        // wholeFeeds {A, B}, so A is marked once.
        QSet<QUuid> feeds;
        for (const model::PostPtr& post : posts) {
            if (!feeds.contains(post->feedID)) {
                feeds.insert(post->feedID);
                wholeFeeds.push_back(post->feedID);
            }
        }
        break;
    }
    case Kind::Starred:
        // wholeFeeds stays empty here on purpose: marking a starred post's whole feed would also
        // mark its posts without a star.
        posts = m_modelContext.fetchStarredPosts();
        break;
    case Kind::Nothing:
        return;
    }
    std::erase_if(posts, [](const model::PostPtr& post) { return post->isRead; });
    // Nothing was unread: leave before m_markedRead is replaced, so that a command without effect
    // does not overwrite what an earlier one stored for its undo.
    if (posts.empty()) {
        return;
    }
    if (wholeFeeds.empty()) {
        for (const model::PostPtr& post : posts) {
            m_modelContext.setRead(post, true);
        }
    } else {
        for (const QUuid& feedID : wholeFeeds) {
            m_modelContext.setAllRead(feedID, true);
        }
    }
    // Replaces the posts of an earlier mark: there is one level of undo, not a history.
    m_markedRead = std::move(posts);
    m_undoMarkAllReadAction->setEnabled(true);
}

void ContentView::undoMarkAllRead()
{
    // Only the posts the mark changed, and only those still stored.
    for (const model::PostPtr& post : std::exchange(m_markedRead, {})) {
        // Compares the record and not only the id, so a post that is gone, or whose id now leads
        // to another record, is left alone. The exchange above has already emptied m_markedRead,
        // so nothing that setRead() sets off can change the list being walked.
        if (m_modelContext.post(post->id) == post) {
            m_modelContext.setRead(post, false);
        }
    }
    m_undoMarkAllReadAction->setEnabled(false);
}

// First asks the post list on show; only when that has no further unread post does it go round the
// feeds, at most once, and select the first one with something unread. With none found the
// selection stays as it is.
void ContentView::nextUnread()
{
    auto* posts = qobject_cast<PostListView*>(m_postList.data());
    if (posts && posts->moveToNextUnread()) {
        return;
    }
    // On to the next feed with unread posts, in sidebar order, after the selected feed (or the
    // selected folder's last feed), starting over at the top.
    const std::vector<model::FeedPtr> feeds = m_feedModel->feedsInSidebarOrder();
    // Stays 0 for a view, for no selection, or when the selected feed is not in the list: the
    // search then begins at the top.
    std::size_t start = 0;
    if (m_selection.kind == SidebarSelection::Kind::Feed ||
        m_selection.kind == SidebarSelection::Kind::Folder) {
        for (std::size_t i = 0; i < feeds.size(); ++i) {
            const bool mine = m_selection.kind == SidebarSelection::Kind::Feed
                                  ? feeds[i]->id == m_selection.id
                                  : feeds[i]->folderID == m_selection.id;
            if (mine) {
                // No break, so the last match counts. With feeds A, B, C, D and a selected folder
                // holding B and C, start ends as 3 and the search runs D, A, B, C.
                start = i + 1;
            }
        }
    }
    const QHash<QUuid, int> unread = m_modelContext.unreadCounts();
    for (std::size_t step = 0; step < feeds.size(); ++step) {
        // start may equal feeds.size() when the last feed matched; the remainder wraps it to 0. An
        // empty list never gets here, so there is no division by zero.
        const model::FeedPtr& feed = feeds[(start + step) % feeds.size()];
        // The selected feed comes round last and is skipped, as its own list was already asked
        // above. Feeds of a selected folder are not skipped.
        const bool isShown =
            m_selection.kind == SidebarSelection::Kind::Feed && feed->id == m_selection.id;
        if (!isShown && unread.value(feed->id) > 0) {
            setSelection(SidebarSelection::feed(feed->id));
            // m_postList is read again, since changing the selection may have put another list in
            // place of the one held in `posts`.
            if (auto* shown = qobject_cast<PostListView*>(m_postList.data())) {
                shown->moveToNextUnread();
            }
            return;
        }
    }
}

// Opens the question and returns; `done` gets the typed text, untrimmed, only if the dialog is
// accepted. While another name question is open the call does nothing and `done` is dropped.
void ContentView::askForName(const QString& title,
                             const QString& label,
                             const QString& text,
                             std::function<void(const QString&)> done)
{
    if (m_nameQuestion) {
        return;
    }
    auto* dialog = new QInputDialog(this);
    if (m_quitAction) {
        dialog->addAction(m_quitAction);
    }
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setOkButtonText(tr("Save"));
    dialog->setCancelButtonText(tr("Cancel"));
    if (auto* field = dialog->findChild<QLineEdit*>()) {
        field->setMinimumWidth(nameFieldWidth);
    }
    connect(dialog, &QInputDialog::textValueSelected, this, std::move(done));
    // Besides freeing the dialog, this resets m_nameQuestion, a QPointer; a dialog left alive
    // would keep the next question from opening.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    m_nameQuestion = dialog;
    dialog->open();
}

void ContentView::renameFeed(const QUuid& feedID)
{
    const model::FeedPtr feed = m_modelContext.feed(feedID);
    if (!feed) {
        return;
    }
    askForName(tr("Rename Feed"),
               tr("Name (empty for the feed's own title):"),
               model::displayTitle(*feed),
               [this, feedID](const QString& typed) {
                   // Looked up again: the feed may have been deleted while the question was open.
                   const model::FeedPtr stored = m_modelContext.feed(feedID);
                   if (!stored) {
                       return;
                   }
                   // Cleared, or the document's own title again: the document names it.
                   const QString title = typed.trimmed();
                   // For a feed titled "News", typing " News " is trimmed to "News" and stores an
                   // empty userTitle; so does an empty field. Typing "Morning" stores "Morning".
                   const QString userTitle = title == stored->title ? QString() : title;
                   // userTitle is captured by reference, which relies on update() running the
                   // function before it returns.
                   m_modelContext.update(stored, [&userTitle](model::Feed& changed) {
                       changed.userTitle = userTitle;
                   });
               });
}

// With a feed given, that feed moves into the new folder once it exists; by default withFeed is
// the null id and only the folder is added. Cancelling, or a name of blanks, changes neither.
void ContentView::newFolder(const QUuid& withFeed)
{
    askForName(tr("New Folder"), tr("Name:"), QString(), [this, withFeed](const QString& typed) {
        const QString title = typed.trimmed();
        if (title.isEmpty()) {
            return;
        }
        const QUuid folderID = m_modelContext.addFolder(title);
        if (const model::FeedPtr feed = m_modelContext.feed(withFeed)) {
            m_modelContext.moveFeed(feed, folderID);
        }
    });
}

void ContentView::renameFolder(const QUuid& folderID)
{
    const QString current =
        m_feedModel->index(m_feedModel->rowOf(SidebarSelection::folder(folderID)))
            .data()
            .toString();
    askForName(tr("Rename Folder"), tr("Name:"), current, [this, folderID](const QString& typed) {
        // Unlike a feed, a folder has no title of its own to fall back on, so an empty name keeps
        // the old one.
        if (const QString title = typed.trimmed(); !title.isEmpty()) {
            m_modelContext.renameFolder(folderID, title);
        }
    });
}

void ContentView::deleteFolder(const QUuid& folderID)
{
    // Shared with deleteFeed(): one delete question at a time, whichever kind it is.
    if (m_deleteConfirmation) {
        return;
    }
    QMessageBox* alert = newDeleteQuestion(tr("Delete Folder")); // a folder's name is plain text
    const QString name =
        boundedTitle(m_feedModel->index(m_feedModel->rowOf(SidebarSelection::folder(folderID)))
                         .data()
                         .toString());
    alert->setText(tr("Delete the folder \u201c%1\u201d?").arg(name));
    alert->setInformativeText(tr("Its feeds move to the top level; no feed or post is deleted."));
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = alert->addButton(tr("Delete Folder"), QMessageBox::DestructiveRole);
    // Return and Escape both choose "Cancel", so deleting takes a deliberate press of the other
    // button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    connect(alert,
            &QMessageBox::buttonClicked,
            this,
            [this, remove, folderID](QAbstractButton* button) {
                if (button == remove) {
                    m_modelContext.removeFolder(folderID);
                }
            });
    alert->open();
}

void ContentView::toggleFolder(const QUuid& folderID)
{
    // The null id stands for the top level, which is no folder and cannot be closed.
    if (folderID.isNull()) {
        return;
    }
    m_feedModel->setCollapsed(folderID, !m_feedModel->isCollapsed(folderID));
    // The whole list is written anew from the model's current folders: closing B while A is closed
    // stores both, and ids of folders that no longer exist drop out.
    QStringList collapsed;
    for (const model::Folder& folder : m_feedModel->folders()) {
        if (m_feedModel->isCollapsed(folder.id)) {
            collapsed << folder.id.toString(QUuid::WithoutBraces);
        }
    }
    QSettings(windowLayoutPath(), QSettings::IniFormat).setValue(collapsedFoldersKey, collapsed);
}

void ContentView::followFolders()
{
    const std::vector<model::Folder> folders = m_modelContext.folders();
    // Only on the step from no folders to some; later calls keep what the user has opened and
    // closed since. It has to run before setFolders(), after which the model's list is no longer
    // empty and this test would fail.
    if (m_feedModel->folders().empty() && !folders.empty()) {
        // The folders closed when the window last showed them.
        const QStringList collapsed = QSettings(windowLayoutPath(), QSettings::IniFormat)
                                          .value(collapsedFoldersKey)
                                          .toStringList();
        for (const QString& id : collapsed) {
            m_feedModel->setCollapsed(QUuid(id), true);
        }
    }
    m_feedModel->setFolders(folders);
    // The title shows a selected folder's name, which may just have changed.
    updateWindowTitle();
}

void ContentView::addMoveMenu(QMenu* menu, const model::FeedPtr& feed)
{
    QMenu* move = menu->addMenu(tr("Mo&ve to"));
    // The outer lambda may capture by reference, as it is used only within this method. The inner
    // one runs when the item is chosen, long after, and so copies the ids.
    const auto addTarget = [&](const QString& title, const QUuid& folderID) {
        QAction* target = move->addAction(boundedTitle(title));
        target->setCheckable(true);
        target->setChecked(feed->folderID == folderID);
        connect(target, &QAction::triggered, this, [this, id = feed->id, folderID] {
            if (const model::FeedPtr stored = m_modelContext.feed(id)) {
                m_modelContext.moveFeed(stored, folderID);
            }
        });
    };
    // A null folderID means "in no folder", so this item is ticked for a feed at the top level.
    addTarget(tr("&Top Level"), QUuid());
    if (!m_feedModel->folders().empty()) {
        move->addSeparator();
    }
    for (const model::Folder& folder : m_feedModel->folders()) {
        // Menu texts treat "&" as a mnemonic: a folder's name is shown as written.
        QString title = folder.title;
        // "R&D" becomes "R&&D", which the menu draws as "R&D". `title` is a copy because replace()
        // changes the string in place.
        addTarget(title.replace(QLatin1Char('&'), QStringLiteral("&&")), folder.id);
    }
    move->addSeparator();
    QAction* create = move->addAction(tr("&New Folder\u2026"));
    connect(create, &QAction::triggered, this, [this, id = feed->id] { newFolder(id); });
}

QMenu* ContentView::folderMenu(const QUuid& folderID)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* markAll = menu->addAction(tr("&Mark All as Read"));
    // Read once, while the menu is built; a folder that is not listed gives an invalid index,
    // hence 0 and a disabled item.
    markAll->setEnabled(m_feedModel->index(m_feedModel->rowOf(SidebarSelection::folder(folderID)))
                            .data(FeedListModel::UnreadCountRole)
                            .toInt() > 0);
    connect(markAll, &QAction::triggered, this, [this, folderID] {
        markAllRead(SidebarSelection::folder(folderID));
    });
    menu->addSeparator();
    QAction* rename = menu->addAction(tr("Re&name\u2026"));
    connect(rename, &QAction::triggered, this, [this, folderID] { renameFolder(folderID); });
    // The window's own action, not one made for this menu: addAction() does not take ownership, so
    // it outlives the menu, which deletes itself on closing.
    menu->addAction(m_newFolderAction);
    menu->addSeparator();
    QAction* remove = menu->addAction(symbol(QStringLiteral("trash")), tr("&Delete Folder\u2026"));
    connect(remove, &QAction::triggered, this, [this, folderID] { deleteFolder(folderID); });
    return menu;
}

QMenu* ContentView::viewMenu(const SidebarSelection& view)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Left enabled without looking at the counts: markAllRead() simply returns when the view has
    // nothing unread.
    QAction* markAll = menu->addAction(tr("&Mark All as Read"));
    connect(markAll, &QAction::triggered, this, [this, view] { markAllRead(view); });
    return menu;
}

} // namespace tramlo::ui
