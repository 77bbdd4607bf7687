#pragma once

// The two rows above the feeds: "All Unread" and "Starred", each with its count. Drawn by the
// sidebar's own row delegate, so they look like feeds; never writes a record.

#include "FeedListModel.h"
#include "SidebarSelection.h"

#include <QAbstractListModel>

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

    // Unread posts of every feed, and starred ones; rows whose count changed repaint.
    void setCounts(int unread, int starred);

    int unreadCount() const { return m_unread; }

    int starredCount() const { return m_starred; }

private:
    int m_unread = 0;
    int m_starred = 0;
};

} // namespace tramlo::ui
