#pragma once

// One feed's posts as an item model, in the live query's order; follows the query. A search text
// narrows the rows to the posts whose title or description contains it.

#include "model/LiveQuery.h"

#include <QAbstractListModel>
#include <QHash>

#include <functional>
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
    int rowOf(const model::PostPtr& post) const; // -1 when the post is not shown

    // Rows whose title or description contains `text`, ignoring case and accents; empty shows
    // every post.
    void setSearchText(const QString& text);

    QString searchText() const { return m_searchText; }

    bool isSearching() const { return !m_searchKey.isEmpty(); }

    // Posts of the feed, whether or not the search shows them.
    int postCount() const { return static_cast<int>(m_all.size()); }

    // Names each post's feed on its card, for lists of several feeds; without it cards name none.
    using FeedTitles = std::function<QString(const QUuid& feedID)>;
    void setFeedTitles(FeedTitles titles);
    QString feedTitle(const model::Post& post) const;

    // Whether another shown post was published on the same local day: its card then shows the
    // time beside the date, so the two tell apart.
    bool sharesDayWithAnother(const model::Post& post) const;

Q_SIGNALS:
    // The query's posts were read again (not only narrowed by the search): what was measured of
    // the old ones no longer holds.
    void postsReloaded();

private:
    void reload();
    void update(const QList<int>& positions);
    void narrow();

    model::PostQuery& m_query;
    // Copies, so the rows stay as announced until the next reset.
    std::vector<model::PostPtr> m_all;
    std::vector<model::PostPtr> m_posts;
    // The search keys of m_all's posts, made at the first search after a reload.
    std::vector<QString> m_keys;
    QString m_searchText;
    QString m_searchKey;
    FeedTitles m_feedTitles;
    // Shown posts by local calendar day, counted at the first question after the rows changed.
    mutable QHash<qint64, int> m_postsByDay;
    mutable bool m_postsByDayCounted = false;
};

} // namespace tramlo::ui
