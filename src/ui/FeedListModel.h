#pragma once

// The sidebar's rows below the views: each folder followed by its feeds (unless collapsed), then
// the feeds outside folders, over the live query of all feeds by title. Changes are applied as row
// moves, inserts and removals, so selections and persistent indexes follow their row through
// re-sorting; the model never writes a record.

#include "SidebarSelection.h"

#include "model/Feed.h"
#include "model/Folder.h"
#include "model/LiveQuery.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>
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
        RowKindRole,                // int, a RowKind
        IsInFolderRole,             // bool: a feed row shown inside its folder
        IsCollapsedRole,            // bool: a folder row whose feeds are hidden
        FolderIDRole,               // QUuid: a folder row's folder, a feed row's folder or null
    };

    enum RowKind {
        FeedRow,
        FolderRow,
        AllUnreadRow, // the views' rows, in a list of their own (ViewListModel)
        StarredRow,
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
    // Feed rows can be dragged and folders take them; the drop itself is the sidebar's.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data,
                         Qt::DropAction action,
                         int row,
                         int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data,
                      Qt::DropAction action,
                      int row,
                      int column,
                      const QModelIndex& parent) override;

    model::FeedPtr feedAt(int row) const; // null for rows that are no feed
    int rowOf(const QUuid& feedID) const; // -1 when no row shows that feed

    SidebarSelection selectionAt(int row) const;
    int rowOf(const SidebarSelection& selection) const; // -1 when no row shows it

    // The folders to show, in their order; a feed naming no listed folder is at the top level.
    void setFolders(const std::vector<model::Folder>& folders);

    const std::vector<model::Folder>& folders() const { return m_folders; }

    // A collapsed folder hides its feeds' rows.
    void setCollapsed(const QUuid& folderID, bool collapsed);

    bool isCollapsed(const QUuid& folderID) const { return m_collapsed.contains(folderID); }

    // The feeds of a folder as the sidebar lists them, filter or not.
    std::vector<model::FeedPtr> feedsInFolder(const QUuid& folderID) const;
    // Every stored feed in sidebar order (folders first, collapsed or not), filter or not.
    std::vector<model::FeedPtr> feedsInSidebarOrder() const;

    // Where Qt::DecorationRole takes each feed's site icon from; without one, or while a feed has
    // none, every row gets the generic feed symbol. Not owned.
    void setIcons(sync::FeedIcons* icons);

    // Rows for the feeds whose title or address contains `text` (ignoring case and accents);
    // empty lists every feed.
    void setFilterText(const QString& text);

    bool isFiltering() const { return !m_filterKey.isEmpty(); }

    // Whether the filter, not the store, hides this feed.
    bool isHiddenByFilter(const QUuid& feedID) const;
    // Whether the feed is stored but has no row (the filter, or its closed folder, hides it).
    bool isStoredButHidden(const QUuid& feedID) const;

    // Unread posts per feed (as counted by the store); rows whose count changed repaint.
    void setUnreadCounts(const QHash<QUuid, int>& counts);
    // The counts of these feeds only (a feed absent from `counts` has none unread).
    void updateUnreadCounts(const QSet<QUuid>& feeds, const QHash<QUuid, int>& counts);

    int totalUnread() const { return m_totalUnread; }

    // Whether a feed is being refreshed now (its row shows a spinner): asked of whoever refreshes,
    // which holds that state; refreshStateChanged() repaints the feed's row.
    void setRefreshState(std::function<bool(const QUuid&)> isRefreshing);
    void refreshStateChanged(const QUuid& feedID);

    // Every stored feed, whether or not the filter lists it.
    int feedCount() const { return m_query ? static_cast<int>(m_query->results().size()) : 0; }

private:
    // What a feed's row shows of its record. A change in place that leaves it as it was (a
    // refresh's times and validators) repaints and measures nothing.
    struct Shown
    {
        QString title;
        QString url;
        QUuid folderID;
        bool isGone = false;
        std::optional<QString> error;
        std::optional<QDateTime> lastSuccess; // shown while the feed fails
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    static Shown shownOf(const model::Feed& feed);

    struct Row
    {
        RowKind kind = FeedRow;
        QUuid id; // the feed's or the folder's
        model::FeedPtr feed;
        bool isInFolder = false;
        Shown shown{}; // a feed row's, as the views were last told
    };

    void follow(const std::vector<model::FeedPtr>& results);
    std::vector<Row> wantedRows(const std::vector<model::FeedPtr>& results) const;
    void update(const QList<int>& positions);
    void indexRows() const;
    bool passes(const model::FeedPtr& feed) const;
    bool hasFolder(const QUuid& folderID) const;
    const model::Folder* folderOf(const QUuid& folderID) const;
    int folderUnread(const QUuid& folderID) const;

    QPointer<model::FeedQuery> m_query;
    std::vector<Row> m_rows;
    std::vector<model::Folder> m_folders;
    mutable QHash<QUuid, QUuid> m_groupOf; // each feed's folder (or null) as the rows show it
    QSet<QUuid> m_collapsed;

    QPointer<sync::FeedIcons> m_icons;
    mutable QHash<QUuid, QIcon> m_iconCache; // converted once from the icon's image
    QString m_filterKey;
    QHash<QUuid, int> m_unread;
    int m_totalUnread = 0;             // of m_unread, kept with it
    mutable QHash<QUuid, int> m_rowOf; // m_rows by id, made again at the first ask after a change
    mutable bool m_rowsIndexed = false;
    std::function<bool(const QUuid&)> m_isRefreshing;
};

} // namespace tramlo::ui
