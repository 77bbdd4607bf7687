// The context's folders: a short list held whole, changed in memory and written whole by the
// next save.

#include "ContextPrivate.h"

#include <algorithm>

namespace tramlo::model {

std::vector<Folder>& ModelContext::Private::heldFolders()
{
    if (!folders) {
        folders.emplace();
        SQLiteStatement& statement = store.sql.selectFolders;
        StatementUse use(statement);
        while (statement.step() == SQLiteStatement::Step::Row) {
            folders->push_back(schema::readFolder(statement));
        }
    }
    return *folders;
}

std::vector<Folder> ModelContext::folders()
{
    return d->heldFolders();
}

QUuid ModelContext::addFolder(const QString& title)
{
    std::vector<Folder>& held = d->heldFolders();
    std::int64_t orderIndex = 0;
    for (const Folder& folder : held) {
        orderIndex = std::max(orderIndex, folder.orderIndex + 1);
    }
    const QUuid id = QUuid::createUuid();
    held.push_back({.id = id, .title = title, .orderIndex = orderIndex});
    d->noteFoldersChanged();
    d->changed(d->foldersUnannounced);
    return id;
}

void ModelContext::renameFolder(const QUuid& id, const QString& title)
{
    for (Folder& folder : d->heldFolders()) {
        if (folder.id == id && folder.title != title) {
            folder.title = title;
            d->noteFoldersChanged();
            d->changed(d->foldersUnannounced);
        }
    }
}

void ModelContext::removeFolder(const QUuid& id)
{
    std::vector<Folder>& held = d->heldFolders();
    if (std::erase_if(held, [&id](const Folder& folder) { return folder.id == id; }) == 0) {
        return;
    }
    for (const FeedPtr& feed : fetchFeeds()) {
        if (feed->folderID == id) {
            update(feed, [](Feed& changed) { changed.folderID = QUuid(); });
        }
    }
    d->noteFoldersChanged();
    d->changed(d->foldersUnannounced);
}

void ModelContext::moveFeed(const FeedPtr& feed, const QUuid& folderID)
{
    const std::vector<Folder>& held = d->heldFolders();
    const bool known = std::any_of(held.begin(), held.end(), [&folderID](const Folder& folder) {
        return folder.id == folderID;
    });
    const QUuid target = known ? folderID : QUuid();
    update(feed, [&target](Feed& changed) { changed.folderID = target; });
}

} // namespace tramlo::model
