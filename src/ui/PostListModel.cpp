#include "PostListModel.h"

#include "ui/PostRowView.h"

namespace tramlo::ui {

PostListModel::PostListModel(model::PostQuery& query, QObject* parent)
    : QAbstractListModel(parent)
    , m_query(query)
    , m_posts(query.results())
{
    connect(&m_query, &model::LiveQueryBase::resultsChanged, this, &PostListModel::reload);
}

PostListModel::~PostListModel() = default;

int PostListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_posts.size());
}

QVariant PostListModel::data(const QModelIndex& index, int role) const
{
    const model::PostPtr shown = index.isValid() ? post(index.row()) : nullptr;
    if (!shown) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return shown->title;
    case Qt::AccessibleDescriptionRole:
        return PostRowView::accessibleSummary(*shown);
    default:
        return {};
    }
}

model::PostPtr PostListModel::post(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    return m_posts[static_cast<std::size_t>(row)];
}

void PostListModel::reload()
{
    // A refresh replaces a feed's posts whole, so the rows are rebuilt rather than matched up.
    beginResetModel();
    m_posts = m_query.results();
    endResetModel();
}

} // namespace tramlo::ui
