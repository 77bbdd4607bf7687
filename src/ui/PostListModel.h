#pragma once

// One feed's posts as an item model, in the live query's order; follows the query.

#include "model/LiveQuery.h"

#include <QAbstractListModel>

#include <vector>

namespace tramlo::ui {

class PostListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostListModel)

public:
    // Reads the query's results now and again each time they change; the query must outlive it.
    explicit PostListModel(model::PostQuery& query, QObject* parent = nullptr);
    ~PostListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    model::PostPtr post(int row) const;

private:
    void reload();

    model::PostQuery& m_query;
    // A copy, so the rows stay as announced until the next reset.
    std::vector<model::PostPtr> m_posts;
};

} // namespace tramlo::ui
