#pragma once

// The sidebar's rows: an item model over the live query of all feeds by title. Changes of the
// query are applied as row moves, inserts and removals, so selections and persistent indexes
// follow their feed through re-sorting; the model never writes a record.

#include "model/Feed.h"
#include "model/LiveQuery.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>

#include <functional>
#include <vector>

namespace tramlo::sync {
class FeedIcons;
}

namespace tramlo::ui {

class FeedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedListModel)

public:
    enum Role {
        URLRole = Qt::UserRole + 1, // QString, the feed's address as stored
        ShownAddressRole,           // QString, the address as shown: without its password
        FeedIDRole,                 // QUuid
        UnreadCountRole,            // int, 0 when every post is read
        StatusRole,                 // int, a FeedStatus
    };

    enum FeedStatus {
        Fine,
        Refreshing, // a refresh of it is under way
        Failed,     // its last refresh failed
        Gone,       // its server said it is gone for good
    };

    // What a feed's row says about its last refresh, e.g. for its tooltip and banner.
    static FeedStatus statusOf(const model::Feed& feed, bool isRefreshing = false);
    // "Last updated 3 hours ago", relative to `now`; "Not updated yet" without a success.
    static QString lastUpdatedText(const model::Feed& feed, const QDateTime& now);

    // Follows `query` until it is destroyed; does not own it.
    explicit FeedListModel(model::FeedQuery& query, QObject* parent = nullptr);
    ~FeedListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    model::FeedPtr feedAt(int row) const;
    int rowOf(const QUuid& feedID) const; // -1 when no row shows that feed

    // Where Qt::DecorationRole takes each feed's site icon from; without one, or while a feed has
    // none, every row gets the generic feed symbol. Not owned.
    void setIcons(sync::FeedIcons* icons);

    // Rows for the feeds whose title or address contains `text` (ignoring case and accents);
    // empty lists every feed.
    void setFilterText(const QString& text);

    bool isFiltering() const { return !m_filterKey.isEmpty(); }

    // Whether the filter, not the store, hides this feed.
    bool isHiddenByFilter(const QUuid& feedID) const;

    // Unread posts per feed (as counted by the store); rows whose count changed repaint.
    void setUnreadCounts(const QHash<QUuid, int>& counts);
    int totalUnread() const;

    // Whether a feed is being refreshed now (its row shows a spinner): asked of whoever refreshes,
    // which holds that state; refreshStateChanged() repaints the feed's row.
    void setRefreshState(std::function<bool(const QUuid&)> isRefreshing);
    void refreshStateChanged(const QUuid& feedID);

    // Every stored feed, whether or not the filter lists it.
    int feedCount() const { return m_query ? static_cast<int>(m_query->results().size()) : 0; }

private:
    void follow(const std::vector<model::FeedPtr>& results);
    void update(const QList<int>& positions);
    void indexRows() const;
    bool passes(const model::FeedPtr& feed) const;

    QPointer<model::FeedQuery> m_query;
    std::vector<model::FeedPtr> m_rows;
    QPointer<sync::FeedIcons> m_icons;
    mutable QHash<QUuid, QIcon> m_iconCache; // converted once from the icon's image
    QString m_filterKey;
    QHash<QUuid, int> m_unread;
    mutable QHash<QUuid, int> m_rowOf; // m_rows by id, made again at the first ask after a change
    mutable bool m_rowsIndexed = false;
    std::function<bool(const QUuid&)> m_isRefreshing;
};

} // namespace tramlo::ui
