#pragma once

// The two rows above the feeds: "All Unread" and "Starred", each with its count. Drawn by the
// sidebar's own row delegate, so they look like feeds; never writes a record.

#include "FeedListModel.h"
#include "SidebarSelection.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QUuid>

namespace tramlo::ui {

class ViewListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ViewListModel)

public:
    explicit ViewListModel(QObject* parent = nullptr);
    ~ViewListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    SidebarSelection selectionAt(int row) const;
    int rowOf(const SidebarSelection& selection) const; // -1 for anything but a view

    // Unread posts of every feed; the row repaints when the number changed.
    void setUnreadCount(int unread);
    // Starred posts per feed (feeds without any may be absent), all of them or those of these
    // feeds only (a feed absent from `counts` has none): a change of a few feeds costs a few.
    void setStarredCounts(const QHash<QUuid, int>& counts);
    void updateStarredCounts(const QSet<QUuid>& feeds, const QHash<QUuid, int>& counts);

    int unreadCount() const { return m_unread; }

    int starredCount() const { return m_starred; }

private:
    void announceStarred(int before);

    int m_unread = 0;
    int m_starred = 0; // of m_starredByFeed, kept with it
    QHash<QUuid, int> m_starredByFeed;
};

} // namespace tramlo::ui
