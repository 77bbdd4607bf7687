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
        FeedIDRole,                 // QUuid
    };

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

private:
    void follow(const std::vector<model::FeedPtr>& results);

    QPointer<model::FeedQuery> m_query;
    std::vector<model::FeedPtr> m_rows;
    QPointer<sync::FeedIcons> m_icons;
    mutable QHash<QUuid, QIcon> m_iconCache; // converted once from the icon's image
};

} // namespace tramlo::ui
