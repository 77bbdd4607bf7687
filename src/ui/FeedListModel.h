#pragma once

// The sidebar's rows: an item model over the live query of all feeds by title. Changes of the
// query are applied as row moves, inserts and removals, so selections and persistent indexes
// follow their feed through re-sorting; the model never writes a record.

#include "model/Feed.h"
#include "model/LiveQuery.h"

#include <QAbstractListModel>
#include <QPointer>

#include <vector>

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

    // Rows for the feeds whose title or address contains `text` (ignoring case and accents);
    // empty lists every feed.
    void setFilterText(const QString& text);

    bool isFiltering() const { return !m_filterKey.isEmpty(); }

    // Whether the filter, not the store, hides this feed.
    bool isHiddenByFilter(const QUuid& feedID) const;

    // Every stored feed, whether or not the filter lists it.
    int feedCount() const { return m_query ? static_cast<int>(m_query->results().size()) : 0; }

private:
    void follow(const std::vector<model::FeedPtr>& results);
    bool passes(const model::FeedPtr& feed) const;

    QPointer<model::FeedQuery> m_query;
    std::vector<model::FeedPtr> m_rows;
    QString m_filterKey;
};

} // namespace tramlo::ui
