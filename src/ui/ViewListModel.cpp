/*
 * Serves two fixed rows whose counts are pushed in from outside and read back through data(). A
 * setter stores the new numbers first and then emits dataChanged for its row, only when the number
 * shown differs. The starred total is kept beside a per-feed table, so a partial update adjusts it
 * by differences instead of summing everything again. selectionAt() and rowOf() translate between
 * rows and sidebar selections.
 */
#include "ViewListModel.h"

#include "Toolkit.h"

#include <QLocale>

namespace tramlo::ui {

namespace {

// data() treats a valid row other than allUnreadRow as Starred, so a third row needs a branch
// there as well as in both switches.
constexpr int allUnreadRow = 0;
constexpr int starredRow = 1;
constexpr int viewRows = 2;

} // namespace

ViewListModel::ViewListModel(QObject* parent)
    : QAbstractListModel(parent)
{}

ViewListModel::~ViewListModel() = default;

int ViewListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is one of the rows, and rows of a flat list have no children.
    return parent.isValid() ? 0 : viewRows;
}

QVariant ViewListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= viewRows) {
        return {};
    }
    const bool unread = index.row() == allUnreadRow;
    const QString title = unread ? tr("All Unread") : tr("Starred");
    const int count = unread ? m_unread : m_starred;
    switch (role) {
    case Qt::DisplayRole:
        return title;
    case FeedListModel::UnreadCountRole:
        return count;
    case FeedListModel::RowKindRole:
        return static_cast<int>(unread ? FeedListModel::AllUnreadRow : FeedListModel::StarredRow);
    case FeedListModel::StatusRole:
        return static_cast<int>(FeedListModel::Fine);
    case Qt::DecorationRole:
        return symbol(unread ? QStringLiteral("tray") : QStringLiteral("star"));
    case Qt::AccessibleTextRole:
        // A count of zero is left out of the spoken text; 1234 in a US English locale gives
        // "Starred, 1,234".
        return count > 0 ? tr("%1, %2").arg(title, QLocale().toString(count)) : title;
    default:
        return {};
    }
}

SidebarSelection ViewListModel::selectionAt(int row) const
{
    switch (row) {
    case allUnreadRow:
        return SidebarSelection::allUnread();
    case starredRow:
        return SidebarSelection::starred();
    default:
        return {};
    }
}

int ViewListModel::rowOf(const SidebarSelection& selection) const
{
    switch (selection.kind) {
    case SidebarSelection::Kind::AllUnread:
        return allUnreadRow;
    case SidebarSelection::Kind::Starred:
        return starredRow;
    default:
        return -1;
    }
}

void ViewListModel::setUnreadCount(int unread)
{
    if (std::exchange(m_unread, unread) != unread) {
        Q_EMIT dataChanged(index(allUnreadRow),
                           index(allUnreadRow),
                           {FeedListModel::UnreadCountRole, Qt::AccessibleTextRole});
    }
}

void ViewListModel::setStarredCounts(const QHash<QUuid, int>& counts)
{
    const int before = m_starred;
    m_starredByFeed = counts;
    m_starred = 0;
    for (const int count : std::as_const(m_starredByFeed)) {
        m_starred += count;
    }
    announceStarred(before);
}

void ViewListModel::updateStarredCounts(const QSet<QUuid>& feeds, const QHash<QUuid, int>& counts)
{
    const int before = m_starred;
    for (const QUuid& feedID : feeds) {
        const int after = counts.value(feedID);
        // value() gives 0 for a feed not in the table. With a total of 7, a feed going from 3 to 1
        // adds 1 - 3, which leaves 5.
        m_starred += after - m_starredByFeed.value(feedID);
        if (after > 0) {
            m_starredByFeed.insert(feedID, after);
        } else {
            m_starredByFeed.remove(feedID);
        }
    }
    announceStarred(before);
}

void ViewListModel::announceStarred(int before)
{
    // Changes that cancel out, one feed losing a star while another gains one, emit nothing.
    if (before != m_starred) {
        Q_EMIT dataChanged(index(starredRow),
                           index(starredRow),
                           {FeedListModel::UnreadCountRole, Qt::AccessibleTextRole});
    }
}

} // namespace tramlo::ui
